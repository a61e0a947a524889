// A sheet's autofilter: the filtered range with a dropdown in each header cell and the criteria
// of its columns. The rows a filter hides are ordinary hidden rows of the sheet; the criteria
// are kept so that files keep them on save (they are not evaluated here).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orla/model/row_col_change.h"
#include "orla/model/types.h"

namespace orla {

class TsWorkbook;
class TsWorksheet;
struct TsDefinedName;

enum TsFilterOperator : uint8_t {
  foEqual,
  foNotEqual,
  foGreater,
  foGreaterEqual,
  foLess,
  foLessEqual
};
// The names the .xlsx format uses ("equal", "notEqual", ...).
inline constexpr const char* FilterOperatorNames[] = {"equal",    "notEqual",           "greaterThan",
                                                      "greaterThanOrEqual", "lessThan", "lessThanOrEqual"};
// The operator of an .xlsx name; false for an unknown one.
bool FilterOperatorFromName(std::string_view name, TsFilterOperator& op);

enum TsFilterKind : uint8_t {
  fkValues,  // show the rows whose value is one of Values (or blank, with Blank)
  fkCustom,  // one or two comparisons
  fkTop10    // the top (bottom) N items or N percent
};

// One comparison: the value is text as the user typed it; text may hold the wildcards * and ?.
struct TsCustomFilter {
  TsFilterOperator Op = foEqual;
  std::string Value;
  bool operator==(const TsCustomFilter&) const = default;
};

struct TsFilterColumn {
  uint32_t Col = 0;  // relative to the first column of the range
  TsFilterKind Kind = fkValues;
  // fkValues
  std::vector<std::string> Values;
  bool Blank = false;
  // fkCustom: one or two comparisons, joined by "and" or "or"
  std::vector<TsCustomFilter> Custom;
  bool And = false;
  // fkTop10
  bool Top = true;
  bool Percent = false;
  double Top10Value = 10;
  bool operator==(const TsFilterColumn&) const = default;
};

// Bounds that file readers keep to: more is dropped with one line in the error log.
inline constexpr size_t kMaxFilterValues = 100000;  // values of one column's list
inline constexpr size_t kMaxFilterColumns = 16384;  // columns with criteria

class TsAutoFilter {
 public:
  // Follows an insertion or deletion of rows or columns of its sheet: the range moves, grows
  // or shrinks, column criteria move with their columns; a filter whose range is deleted goes.
  void ApplyRowColChange(const TsRowColChange& change);

  bool Active() const { return FActive; }
  const TsCellRange& Range() const { return FRange; }
  // Sets the range (corners in any order) and removes the criteria of columns outside it.
  void SetRange(const TsCellRange& range);
  void Clear();

  const std::vector<TsFilterColumn>& Columns() const { return FColumns; }
  // The criteria of the column (relative to the range), nullptr when it has none.
  const TsFilterColumn* FindColumn(uint32_t col) const;
  // Replaces the column's criteria; a column outside the range is ignored (false).
  bool SetColumn(const TsFilterColumn& column);
  void RemoveColumn(uint32_t col);
  // True for a cell of the range's first row: the header cells that show a dropdown.
  bool IsHeaderCell(uint32_t row, uint32_t col) const {
    return FActive && row == FRange.Row1 && col >= FRange.Col1 && col <= FRange.Col2;
  }

  // .xls readers learn the range only from the sheet's "_FilterDatabase" name.
  bool RangeFromName = false;

 private:
  bool FActive = false;
  TsCellRange FRange;
  std::vector<TsFilterColumn> FColumns;  // sorted by Col
};

// Which data rows of the filter's range (the rows below its header row) its criteria hide:
// flag i stands for sheet row Range().Row1 + 1 + i, up to the sheet's last row with a cell
// (rows past it are left as they are). A row shows when its cells pass the
// criteria of every column that has some; values compare with the cells' shown text (case
// does not matter), custom comparisons with numbers where both sides are numbers, top 10 with
// the column's numbers. skipCol (relative to the range) leaves that column's criteria out: its
// dropdown lists what the other columns let through. Each column with criteria is one pass
// over its cells. Empty without an active filter.
std::vector<bool> FilterHiddenRows(const TsWorksheet& sheet, const TsAutoFilter& filter,
                                   int64_t skipCol = -1);

// Whether text matches a pattern with the wildcards * (any run) and ? (one character); "~"
// takes the next character as it is. ASCII letters compare without case.
bool FilterWildcardMatch(std::string_view text, std::string_view pattern);

// The built-in name that holds the range of a sheet's autofilter in .xlsx and .xls files.
inline constexpr std::string_view kFilterDatabaseName = "_xlnm._FilterDatabase";

// True for a sheet's "_FilterDatabase" name while the sheet has an autofilter: writers write
// the autofilter's own name in its place.
bool IsAutoFilterName(const TsWorkbook& book, const TsDefinedName& name);

// After a file is read: the sheet-local "_FilterDatabase" names of sheets with an autofilter
// are taken over by it (a range the reader still needs is taken from them) and removed from
// the defined names, so that writers write them once, from the autofilter. The names of sheets
// without an autofilter (an advanced filter's database) stay.
void AdoptFilterDatabaseNames(TsWorkbook& book);

// The highest outline level rows and columns may have; a file's higher levels are clamped.
inline constexpr uint8_t kMaxOutlineLevel = 7;

}  // namespace orla
