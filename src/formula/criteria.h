// The criteria aggregator shared by COUNTIF, SUMIF and AVERAGEIF: a criterion ("b", ">2",
// "<>", a number or a cell) tested against every cell of a range, and the cells of a second
// range at the same positions summed.
#pragma once

#include <string>
#include <string_view>

#include "formula/eval.h"
#include "formula/result.h"
#include "base/format_settings.h"
#include "model/helpers.h"
#include "model/types.h"

namespace orla {

enum class TsCriterionKind : uint8_t { Empty, Number, Text };

// A text pattern of a criterion, folded for case: "*" stands for any run of characters, "?"
// for any one character, "~" makes the next character stand for itself. Matching takes at
// most pattern length x text length steps (it backtracks only to the last "*").
class TsTextPattern {
 public:
  TsTextPattern() = default;
  explicit TsTextPattern(std::string_view pattern);
  bool Matches(std::string_view text) const;
  bool HasWildcards() const { return wildcards_; }

 private:
  static constexpr char32_t kAnyOne = 0xFFFFFFFE, kAnyRun = 0xFFFFFFFF;
  std::u32string tokens_;  // folded code points and the two wildcard tokens
  bool wildcards_ = false;
};

// One criterion: an operator and a value. Texts compare ignoring case; "=" and "<>" take the
// wildcards of TsTextPattern. Numbers match number, date/time and boolean cells, and a typed
// criterion such as "10" also the text cells that read the same.
struct TsCriterion {
  TsCompareOperator Op = copEqual;
  TsCriterionKind Kind = TsCriterionKind::Empty;
  double Number = 0.0;
  std::string Text;         // Text: the value; Number: the typed text, when AlsoText
  TsTextPattern Pattern;    // Text: the value as a pattern
  bool AlsoText = false;

  // Whether a stored cell (nullptr: no cell at the position) meets the criterion.
  bool Matches(const TCell* cell) const;
  // Whether positions without a stored cell meet it.
  bool MatchesMissing() const {
    return Kind == TsCriterionKind::Empty ? Op == copEqual : Op == copNotEqual;
  }

 private:
  bool MatchesAs(TsCompareOperator op, const TCell* cell) const;
};

// Reads a criterion argument. Text is split into its leading operator and a value, which is a
// number, date or time when it reads as one under the settings. An error argument or error
// cell gives its error; an ordering operator with nothing to compare gives #N/A.
TsErrorValue ReadCriterion(const TsExpressionResult& arg, const TFormatSettings& settings,
                           TsCriterion& criterion);

enum class TsCriteriaMode : uint8_t { Count, Sum, Average };

// COUNTIF(range, criterion), SUMIF and AVERAGEIF(range, criterion [, sum range]). Only the top
// left cell of a sum range counts: it is walked with the size of the criteria range. The
// average of no matching cell is #DIV/0!.
TsExpressionResult AggregateByCriterion(TsExprArgs args, TsCriteriaMode mode);

}  // namespace orla
