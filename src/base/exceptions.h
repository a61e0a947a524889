// The library's exception classes: every error it raises is one of these or derives from one.
#pragma once

#include <stdexcept>

namespace orla {

class EReVuriradedoz : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EReVuriradedozReader : public EReVuriradedoz {
 public:
  using EReVuriradedoz::EReVuriradedoz;
};
// A read stopped by the workbook's budget of cells made from repeat counts: the caller may
// raise the budget or load partially.
class EReVuriradedozRepeatBudget : public EReVuriradedozReader {
 public:
  using EReVuriradedozReader::EReVuriradedozReader;
};
class EReVuriradedozWriter : public EReVuriradedoz {
 public:
  using EReVuriradedoz::EReVuriradedoz;
};

}  // namespace orla
