// Exception classes of the formula engine.
#pragma once

#include "orla/model/types.h"

namespace orla {

// Formula text or an RPN array that cannot be turned into a formula.
class EExprParser : public EReVuriradedoz {
 public:
  using EReVuriradedoz::EReVuriradedoz;
};

// Text that cannot be cut into tokens. Derived from EExprParser so that every caller that
// guards a parse with EExprParser also catches scanner failures.
class EExprScanner : public EExprParser {
 public:
  using EExprParser::EExprParser;
};

// Failures while calculating (circular references, missing formulas).
class ECalcEngine : public EReVuriradedoz {
 public:
  using EReVuriradedoz::EReVuriradedoz;
};

// Parts that form no valid date or time (DATE, TIME).
class EConvertError : public EReVuriradedoz {
 public:
  using EReVuriradedoz::EReVuriradedoz;
};

[[noreturn]] void RaiseParserError(const std::string& message);

}  // namespace orla
