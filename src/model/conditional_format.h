// Conditional formats of a sheet: ranges with ordered rules, each rule giving a differential
// format (or a colour scale, data bar or icon set) to the cells it holds for. Rule formulas are
// kept as text relative to the top-left cell of the format's first range and evaluated through
// the formula interface (model/formula_engine.h) at each cell's offset from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orla/model/row_col_change.h"
#include "orla/model/types.h"

namespace orla {

class TsCompiledFormula;

enum TsCFRuleKind : uint8_t {
  cfrCellValue,   // the cell's value compared with one or two formula operands
  cfrExpression,  // a formula that is true for the cell
  cfrText,        // contains / not contains / begins with / ends with
  cfrTop,         // top or bottom N, or N percent
  cfrAverage,     // above or below the average (or some standard deviations from it)
  cfrDuplicate,
  cfrUnique,
  cfrBlanks,
  cfrNoBlanks,
  cfrErrors,
  cfrNoErrors,
  cfrTimePeriod,
  cfrColorScale,
  cfrDataBar,
  cfrIconSet
};

enum TsCFOperator : uint8_t {
  cfoBetween,
  cfoNotBetween,
  cfoEqual,
  cfoNotEqual,
  cfoGreater,
  cfoLess,
  cfoGreaterOrEqual,
  cfoLessOrEqual
};

enum TsCFTextOperator : uint8_t { cftContains, cftNotContains, cftBeginsWith, cftEndsWith };

enum TsCFTimePeriod : uint8_t {
  cfpToday,
  cfpYesterday,
  cfpTomorrow,
  cfpLast7Days,
  cfpThisWeek,
  cfpLastWeek,
  cfpNextWeek,
  cfpThisMonth,
  cfpLastMonth,
  cfpNextMonth
};

// Where a colour-scale, data-bar or icon-set stop sits.
enum TsCFValueKind : uint8_t { cfvMin, cfvMax, cfvNumber, cfvPercent, cfvPercentile, cfvFormula };

struct TsCFValue {
  TsCFValueKind Kind = cfvMin;
  std::string Value;  // a number, or formula text for cfvFormula; empty for min and max
  bool GreaterOrEqual = true;  // icon sets: the stop is reached at >= (else >)
  bool operator==(const TsCFValue&) const = default;
};

struct TsCFColorStop {
  TsCFValue Value;
  TsColor Color = scBlack;
  bool operator==(const TsCFColorStop&) const = default;
};

// What a differential format sets; everything else the cell's own format keeps.
enum TsDiffFormatField : uint8_t {
  dffFontColor,
  dffBold,
  dffItalic,
  dffUnderline,
  dffStrike,
  dffFill,
  dffNumberFormat
};
using TsDiffFormatFields = TSet<TsDiffFormatField>;

struct TsDiffFormat {
  TsDiffFormatFields Fields;
  TsColor FontColor = scBlack;
  TsFontStyles FontStyle;  // the state of the styles named in Fields
  TsFillPattern Fill;      // dffFill: the pattern (a solid fill shows BgColor)
  TsCellBorders Borders;   // the borders set, each with its style
  TsCellBorderStyles BorderStyles{};
  std::string NumberFormat;
  bool Empty() const { return Fields.Empty() && Borders.Empty(); }
  // The fields the other one sets overwrite this one's (a later rule does not override an
  // earlier one: merge the lower priority rule first).
  void MergeFrom(const TsDiffFormat& other);
  bool operator==(const TsDiffFormat&) const = default;
};

struct TsCFRule {
  TsCFRuleKind Kind = cfrExpression;
  TsCFOperator Operator = cfoEqual;
  TsCFTextOperator TextOperator = cftContains;
  std::string Text;  // cfrText
  // Formula texts without "=": cfrCellValue's one or two operands, cfrExpression's formula;
  // other kinds may carry the formula a file gave them (kept for writing, not evaluated).
  std::vector<std::string> Formulas;
  uint32_t Rank = 10;  // cfrTop
  bool Bottom = false;
  bool Percent = false;
  bool Below = false;         // cfrAverage
  bool EqualAverage = false;  // the average itself counts
  int32_t StdDev = 0;         // 0: the average; n: n standard deviations away
  TsCFTimePeriod Period = cfpToday;
  // cfrColorScale: 2 or 3 stops; cfrDataBar: min and max (the bar's colour is the first
  // stop's); cfrIconSet: one stop per icon.
  std::vector<TsCFColorStop> Stops;
  std::string IconSet = "3TrafficLights1";
  bool Reverse = false;
  bool ShowValue = true;  // data bars and icon sets
  int32_t Priority = 0;   // lower runs first; equal ones in their order
  bool StopIfTrue = false;
  TsDiffFormat Format;
  bool operator==(const TsCFRule&) const = default;
};

// The state evaluation keeps between calls; rebuilt when the sheet or workbook changed.
struct TsCFCache;

struct TsConditionalFormat {
  TsConditionalFormat();
  ~TsConditionalFormat();
  TsConditionalFormat(const TsConditionalFormat& o);
  TsConditionalFormat& operator=(const TsConditionalFormat& o);
  TsConditionalFormat(TsConditionalFormat&&) noexcept;
  TsConditionalFormat& operator=(TsConditionalFormat&&) noexcept;

  TsCellRangeArray Ranges;  // the first range's top-left cell anchors the formulas
  std::vector<TsCFRule> Rules;
  bool Contains(uint32_t row, uint32_t col) const;
  uint32_t BaseRow() const { return Ranges.empty() ? 0 : Ranges[0].Row1; }
  uint32_t BaseCol() const { return Ranges.empty() ? 0 : Ranges[0].Col1; }

  mutable std::unique_ptr<TsCFCache> Cache;
};

// What the rules that hold for a cell give it.
struct TsCFEffect {
  TsDiffFormat Format;
  bool HasScaleColor = false;
  TsColor ScaleColor = scTransparent;
  bool HasBar = false;
  double BarFraction = 0.0;  // 0..1 of the cell's width
  TsColor BarColor = scBlack;
  bool HasIcon = false;
  int32_t Icon = 0;  // 0 the lowest stop's icon
  int32_t IconCount = 0;
  std::string IconSet;
  bool ShowValue = true;  // false: a data bar or icon hides the value
  bool Any() const { return !Format.Empty() || HasScaleColor || HasBar || HasIcon; }
};

// The most formats and rules a sheet takes from a file; more are dropped with one log line.
inline constexpr size_t kMaxConditionalFormats = 100000;
inline constexpr size_t kMaxConditionalRules = 100000;
inline constexpr size_t kMaxConditionalRanges = 1000000;

class TsCFEvaluation;

class TsConditionalFormats {
 public:
  // Follows an insertion or deletion of rows or columns of its sheet: ranges move, grow,
  // shrink or go; rule formulas are rewritten through adjust.
  void ApplyRowColChange(const TsRowColChange& change, const TsFormulaTextAdjuster& adjust);
  // Another sheet's rows or columns changed: the ranges stay, rule formulas (which may refer
  // to that sheet) are rewritten through adjust with their anchor unmoved.
  void AdjustFormulas(const TsFormulaTextAdjuster& adjust);

  std::vector<TsConditionalFormat> Items;

  bool Empty() const { return Items.empty(); }
  size_t Count() const { return Items.size(); }
  // Appends the format when the sheet's limits allow (true); a format beyond them is dropped
  // and, once per sheet, logged. Ranges are ordered and clipped to the sheet's last row and
  // column; a format without rules or ranges left is dropped silently.
  bool Add(TsWorksheet& sheet, TsConditionalFormat format);
  void Clear() {
    Items.clear();
    rules_ = ranges_ = 0;
    index_count_ = SIZE_MAX;
    limit_logged_ = false;
    NoteChange();
  }

  // Something on the sheet changed: cached range statistics and rule results are stale.
  void NoteChange() { ++change_stamp_; }
  uint64_t ChangeStamp() const { return change_stamp_; }

  // The effect of every format holding the cell, rules merged by priority with stop-if-true.
  // False when nothing applies.
  bool Evaluate(TsWorksheet& sheet, uint32_t row, uint32_t col, TsCFEffect& effect) const;
  // The formats that touch the window, for a painter that evaluates many cells of it.
  std::vector<const TsConditionalFormat*> InWindow(uint32_t row1, uint32_t col1, uint32_t row2,
                                                   uint32_t col2) const;
  // Evaluate over a list found with InWindow.
  bool EvaluateIn(TsWorksheet& sheet, const std::vector<const TsConditionalFormat*>& formats,
                  uint32_t row, uint32_t col, TsCFEffect& effect) const;

 private:
  friend class TsCFEvaluation;
  // The formats by blocks of rows, so that a cell looks at the few that may hold it: a format
  // whose ranges span many blocks is kept in one list every cell checks instead.
  void BuildIndex() const;
  static constexpr uint32_t kIndexBlockShift = 8;
  static constexpr uint32_t kIndexMaxBlocks = 64;
  mutable std::vector<std::vector<uint32_t>> index_blocks_;
  mutable std::vector<uint32_t> index_wide_;
  mutable size_t index_count_ = SIZE_MAX;
  mutable const TsConditionalFormat* index_data_ = nullptr;

  uint64_t change_stamp_ = 1;
  bool limit_logged_ = false;
  size_t rules_ = 0, ranges_ = 0;
};

// The rules of a sheet's formats evaluated for cell after cell while nothing on the sheet
// changes (a paint of a view): what belongs to the sheet, its formats and their rules is set up
// once instead of for every cell. Answers as TsConditionalFormats::Evaluate.
class TsCFEvaluation {
 public:
  explicit TsCFEvaluation(TsWorksheet& sheet);
  ~TsCFEvaluation();
  TsCFEvaluation(const TsCFEvaluation&) = delete;
  TsCFEvaluation& operator=(const TsCFEvaluation&) = delete;
  bool Evaluate(uint32_t row, uint32_t col, TsCFEffect& effect);
  // The same for a cell the caller has found already: cell is what the sheet holds at row, col
  // (nullptr: nothing).
  bool Evaluate(uint32_t row, uint32_t col, const TCell* cell, TsCFEffect& effect);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// File texts of the enumerations ("between", "containsText", "last7Days", "percentile", ...)
// as .xlsx writes them, and back (false for an unknown text).
const char* CFOperatorName(TsCFOperator op);
bool CFOperatorFromName(std::string_view name, TsCFOperator& op);
const char* CFTimePeriodName(TsCFTimePeriod p);
bool CFTimePeriodFromName(std::string_view name, TsCFTimePeriod& p);
const char* CFValueKindName(TsCFValueKind k);
bool CFValueKindFromName(std::string_view name, TsCFValueKind& k);
// The icon count of a set name ("3Arrows" 3, "5Quarters" 5); 3 for unknown names.
int32_t CFIconCount(std::string_view iconSet);

}  // namespace orla
