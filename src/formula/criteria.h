// The criteria aggregator shared by COUNTIF, SUMIF and AVERAGEIF: a criterion ("b", ">2",
// "<>", a number or a cell) tested against every cell of a range, and the cells of a second
// range at the same positions summed.
#pragma once

#include <string>

#include "formula/eval.h"
#include "formula/result.h"
#include "base/format_settings.h"
#include "model/helpers.h"
#include "model/types.h"

namespace orla {

enum class TsCriterionKind : uint8_t { Empty, Number, Text };

// One criterion: an operator and a value. Texts compare byte by byte, case-sensitively and
// without wildcards; numbers match number, date/time and boolean cells only.
struct TsCriterion {
  TsCompareOperator Op = copEqual;
  TsCriterionKind Kind = TsCriterionKind::Empty;
  double Number = 0.0;
  std::string Text;

  // Whether a stored cell (nullptr: no cell at the position) meets the criterion.
  bool Matches(const TCell* cell) const;
  // Whether positions without a stored cell meet it.
  bool MatchesMissing() const { return Kind == TsCriterionKind::Empty && Op == copEqual; }
};

// Reads a criterion argument. Text is split into its leading operator and a value, which is a
// number, date or time when it reads as one under the settings. An error argument or error
// cell gives its error; an ordering operator with nothing to compare gives #N/A.
TsErrorValue ReadCriterion(const TsExpressionResult& arg, const TFormatSettings& settings,
                           TsCriterion& criterion);

enum class TsCriteriaMode : uint8_t { Count, Sum, Average };

// COUNTIF(range, criterion), SUMIF and AVERAGEIF(range, criterion [, sum range]). Only the top
// left cell of a sum range counts: it is walked with the size of the criteria range.
TsExpressionResult AggregateByCriterion(TsExprArgs args, TsCriteriaMode mode);

}  // namespace orla
