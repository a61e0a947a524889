// The one criteria matcher of the engine: COUNTIF, SUMIF, AVERAGEIF, the functions under
// several criteria (COUNTIFS ... MINIFS, func_conditional.cpp) and the criteria rows of the
// database functions (func_database.cpp) read a criterion ("b", ">2", "<>", "=", a number, a
// cell holding any of these) with ReadCriterion and test cells with TsCriterion::Matches.
// How texts match follows the workbook's criteria settings (wildcards, regular expressions,
// whole cell); numbers compare under ApproxCompare.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "orla/base/approx.h"
#include "orla/formula/eval.h"
#include "orla/formula/result.h"
#include "orla/base/format_settings.h"
#include "orla/model/helpers.h"
#include "orla/model/types.h"

namespace orla {

struct TsCriteriaSettings;  // model/workbook.h

enum class TsCriterionKind : uint8_t { Empty, Number, Text };

// A text pattern of a criterion, folded for case: "*" stands for any run of characters, "?"
// for any one character, "~" makes the next character stand for itself. Without wildcards
// every character stands for itself; a pattern for part of a cell may have anything before
// and after it. Matching takes at most pattern length x text length steps (it backtracks only
// to the last "*").
class TsTextPattern {
 public:
  TsTextPattern() = default;
  explicit TsTextPattern(std::string_view pattern, bool wildcards = true, bool wholeCell = true);
  bool Matches(std::string_view text) const;
  bool HasWildcards() const { return wildcards_; }
  // A pattern without wildcards as UTF-8 text, folded: what a text must fold to (code point
  // by code point) to match it. Empty for a pattern with wildcards.
  std::string Literal() const;

 private:
  static constexpr char32_t kAnyOne = 0xFFFFFFFE, kAnyRun = 0xFFFFFFFF;
  std::u32string tokens_;  // folded code points and the two wildcard tokens
  bool wildcards_ = false;
};

class TsCriterionRegex;

// A cell's value as criteria read it: cells that hold the same value match the same criteria,
// so an index can test a value once for all the cells holding it.
enum TsCriterionValueKind : uint8_t {
  cvEmpty,    // no cell, or a cell holding nothing
  cvOther,    // a formula without result, an error: matches no value
  cvNumber,   // a number cell
  cvDate,     // a date cell: Number is its serial
  cvBoolean,  // Number is 1 or 0
  cvText,
};
struct TsCriterionValue {
  TsCriterionValueKind K = cvEmpty;
  double Number = 0.0;
  std::string_view Text;  // Text: the cell's text (valid as long as the cell or index is)
};

// The value of a stored cell (nullptr: none); a date as its serial under the current base.
TsCriterionValue CriterionValueOf(const TCell* cell);

// One criterion: an operator and a value. Texts compare ignoring case; "=" and "<>" take the
// text as a pattern of the settings (wildcards, a regular expression, plain text). Numbers
// match number, date/time and boolean cells, and a typed criterion such as "10" also the text
// cells that read the same.
struct TsCriterion {
  TsCompareOperator Op = copEqual;
  TsCriterionKind Kind = TsCriterionKind::Empty;
  double Number = 0.0;
  std::string Text;         // Text: the value; Number: the typed text, when AlsoText
  TsTextPattern Pattern;    // Text: the value as a pattern (without a regular expression)
  std::shared_ptr<const TsCriterionRegex> Regex;  // Text: the value as a regular expression
  bool AlsoText = false;
  bool NumbersAsText = false;  // Text patterns also match number cells by their text
  // Set when a regular expression needed more work on a cell than its limit allows: the
  // answer is then an error, not a count that left cells out.
  mutable bool Failed = false;

  // Whether a stored cell (nullptr: no cell at the position) meets the criterion.
  bool Matches(const TCell* cell) const;
  // The same for a cell's value (CriterionValueOf): every match goes through here.
  bool Matches(const TsCriterionValue& value) const;
  // Matches for a number cell holding v: a number criterion compares here without a call,
  // as the walks over long ranges test most cells.
  bool MatchesNumberCell(double v) const {
    if (Kind == TsCriterionKind::Number) [[likely]]
      return Holds(Op, ApproxCompareBanded(v, Number, std::fabs(Number) * kApproxEpsilon));
    return Matches(TsCriterionValue{cvNumber, v, {}});
  }
  // Whether a text meets a Text criterion's "=" (its pattern or regular expression).
  bool MatchesText(std::string_view text) const;
  // Whether positions without a stored cell meet it.
  bool MatchesMissing() const {
    return Kind == TsCriterionKind::Empty ? Op == copEqual : Op == copNotEqual;
  }

 private:
  bool MatchesAs(TsCompareOperator op, const TsCriterionValue& value) const;
  int CompareNumber(double v) const;
  // Whether a comparison's result (-1, 0, 1) meets the operator.
  static bool Holds(TsCompareOperator op, int cmp) {
    switch (op) {
      case copEqual: return cmp == 0;
      case copNotEqual: return cmp != 0;
      case copLess: return cmp < 0;
      case copGreater: return cmp > 0;
      case copLessEqual: return cmp <= 0;
      case copGreaterEqual: return cmp >= 0;
      default: return false;
    }
  }
};

// The settings criteria match under: the book's, or the defaults (wildcards, whole cell).
const TsCriteriaSettings& CriteriaSettingsOf(const TsCalcBook* book);

// A text as an "=" criterion under the settings, with no operator read from it (the text a
// lookup searches for). errWrongType for a regular expression that does not compile.
TsErrorValue MakeTextCriterion(std::string_view text, const TsCriteriaSettings& matching,
                               TsCriterion& crit);

// Reads a criterion argument. Text, typed or held in a cell, is split into its leading
// operator and a value, which is a number, date or time when it reads as one under the
// settings; "=" alone asks for empty cells. A number (or a cell holding one) is that number,
// an empty cell 0. An error argument or error cell gives its error; an ordering operator with
// nothing to compare gives #N/A; a text too long for a criterion, or a regular expression
// that does not compile, #VALUE!.
TsErrorValue ReadCriterion(const TsExpressionResult& arg, const TFormatSettings& settings,
                           const TsCriteriaSettings& matching, TsCriterion& criterion);
// The criterion of a stored cell (a criteria cell of a database function); a number is also
// its text.
TsErrorValue ReadCellCriterion(const TCell& cell, const TFormatSettings& settings,
                               const TsCriteriaSettings& matching, TsCriterion& criterion);

enum class TsCriteriaMode : uint8_t { Count, Sum, Average };

// COUNTIF(range, criterion), SUMIF and AVERAGEIF(range, criterion [, sum range]). Only the top
// left cell of a sum range counts: it is walked with the size of the criteria range. The
// average of no matching cell is #DIV/0!.
TsExpressionResult AggregateByCriterion(TsExprArgs args, TsCriteriaMode mode);

}  // namespace orla
