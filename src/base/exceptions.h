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
class EReVuriradedozWriter : public EReVuriradedoz {
 public:
  using EReVuriradedoz::EReVuriradedoz;
};

}  // namespace orla
