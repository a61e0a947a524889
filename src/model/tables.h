// Tables of a workbook: named ranges with a header row of column names, data rows and an
// optional totals row, which formulas address by name and column (structured references:
// "Sales[Amount]", "Sales[[#This Row],[Qty]]"). The workbook owns the list
// (TsWorkbook::Tables); a table's name is unique among the tables and the global defined
// names of the workbook, its column names are unique in the table; both compare without case.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "orla/model/autofilter.h"
#include "orla/model/row_col_change.h"
#include "orla/model/types.h"

namespace orla {

// What the totals row shows under a column. The .xlsx names ("sum", "countNums", ...) are
// TotalsFunctionNames, in this order.
enum TsTotalsFunction : uint8_t {
  ttfNone,
  ttfSum,
  ttfMin,
  ttfMax,
  ttfAverage,
  ttfCount,
  ttfCountNums,
  ttfStdDev,
  ttfVar,
  ttfCustom
};
inline constexpr const char* TotalsFunctionNames[] = {
    "none", "sum", "min", "max", "average", "count", "countNums", "stdDev", "var", "custom"};
// The function of an .xlsx name; false for an unknown one.
bool TotalsFunctionFromName(std::string_view name, TsTotalsFunction& fn);
// The SUBTOTAL function number the totals row uses for fn (109 for sum, ...); 0 for none and
// custom.
int TotalsSubtotalNumber(TsTotalsFunction fn);

struct TsTableColumn {
  std::string Name;  // the header cell's text
  uint32_t Id = 0;   // the file's id of the column (.xlsx), kept for round trips; 0: none
  TsTotalsFunction TotalsFunction = ttfNone;
  std::string TotalsLabel;    // text of the totals row cell when it shows no function
  std::string TotalsFormula;  // ttfCustom: the totals cell's formula, A1 text without "="
  // The formula every data cell of the column holds (a calculated column), A1 text without
  // "="; empty for a column of plain values.
  std::string CalculatedFormula;
  bool operator==(const TsTableColumn&) const = default;
};

struct TsTableStyle {
  std::string Name;  // "TableStyleMedium9"; empty: no style
  bool RowStripes = true;
  bool ColumnStripes = false;
  bool FirstColumn = false;
  bool LastColumn = false;
  bool operator==(const TsTableStyle&) const = default;
};

// One key of a table's sort state: a column relative to the table's first column.
struct TsTableSortKey {
  uint32_t Col = 0;
  bool Descending = false;
  bool operator==(const TsTableSortKey&) const = default;
};

// Longest table name and column name accepted (the common file formats' limit).
inline constexpr size_t kMaxTableNameLength = 255;
inline constexpr size_t kMaxTableColumnNameLength = 255;
// Most tables a workbook holds; readers stop adding (with one log line) past it.
inline constexpr size_t kMaxTables = 65536;

struct TsTable {
  std::string Name;
  int32_t Sheet = 0;
  // The whole table: header row (when HeaderRow), data rows, totals row (when TotalsRow).
  TsCellRange Range;
  bool HeaderRow = true;
  bool TotalsRow = false;
  std::vector<TsTableColumn> Columns;  // one per column of Range, left to right
  TsTableStyle Style;
  // The table's own filter, over the header and data rows (active only with a header row).
  TsAutoFilter Filter;
  std::vector<TsTableSortKey> Sort;
  uint32_t Id = 0;  // the file's id (.xlsx), kept for round trips; 0: none
  std::string Comment;

  // Rows of the parts; DataRow1 > DataRow2 when the table has no data row.
  uint32_t HeaderRowIndex() const { return Range.Row1; }
  uint32_t DataRow1() const { return Range.Row1 + (HeaderRow ? 1 : 0); }
  uint32_t DataRow2() const { return Range.Row2 - (TotalsRow ? 1 : 0); }
  uint32_t TotalsRowIndex() const { return Range.Row2; }
  bool Contains(uint32_t row, uint32_t col) const {
    return row >= Range.Row1 && row <= Range.Row2 && col >= Range.Col1 && col <= Range.Col2;
  }
  // Index of the column (case does not matter), -1 when the table has none of that name.
  int32_t ColumnIndex(std::string_view name) const;
};

// Empty when the name can name a table, else why not (the rules of defined names).
std::string TableNameProblem(std::string_view name);

class TsTables {
 public:
  size_t Count() const { return tables_.size(); }
  bool Empty() const { return tables_.empty(); }
  const TsTable& At(size_t i) const { return tables_[i]; }
  // Change of Name goes through Rename, which keeps the name index; the header index is built
  // again after any change made here. The call counts as a change (Stamp): change the table
  // through the reference before anything is resolved against the tables again.
  TsTable& MutableAt(size_t i) {
    headersDirty_ = spansDirty_ = true;
    stamp_.Value = NextStamp();
    return tables_[i];
  }
  const std::vector<TsTable>& Items() const { return tables_; }
  // Changes with every change of a table (added, removed, renamed, resized, a column renamed,
  // a part shown or hidden: every call of a method here that changes, and every MutableAt),
  // and is never the same for two different states of any tables of the process: what was
  // found for one stamp holds as long as the stamp stays (a copy of the list has the same
  // tables, so it keeps it). A reference that remembers the stamp with the table and columns
  // it found checks one number instead of the names. Never 0.
  uint64_t Stamp() const { return stamp_.Value; }

  // Index of the table of that name (case does not matter), -1 when there is none.
  int32_t IndexOf(std::string_view name) const;
  // Index of the table that holds the cell of the sheet, -1 when none does.
  int32_t AtCell(int32_t sheet, uint32_t row, uint32_t col) const;
  // Index of the table whose header row holds the cell, -1 when none does. A search in an
  // index of the header rows (built again after the tables changed), not a walk over them.
  int32_t AtHeaderCell(int32_t sheet, uint32_t row, uint32_t col) const;

  // Raises EReVuriradedoz for an invalid or duplicate name, a range that has no data row
  // place (one row only with both header and totals row), a column count other than the
  // range's width, empty or duplicate column names, and a range that overlaps another
  // table of the sheet. The workbook checks the sheet and the defined names
  // (TsWorkbook::AddTable).
  size_t Add(TsTable table);
  void Remove(size_t index);
  void Clear();
  // Raises EReVuriradedoz for an invalid name or one another table has.
  void Rename(size_t index, std::string_view name);
  // Raises EReVuriradedoz for a column index the table has not, an empty name, one longer
  // than kMaxTableColumnNameLength or one another column of the table has.
  void RenameColumn(size_t index, uint32_t col, std::string_view name);
  // The tables in place of the present ones, unchecked (they were checked when they came in:
  // undo puts back what was).
  void Assign(std::vector<TsTable> tables);
  // Follows an insertion or deletion of rows or columns (TsWorkbook::RowsColsChanged): a
  // table grows when lines are inserted after its first line and up to its last one (at its
  // header row it moves down, below its last row it stays), and shrinks by the lines deleted
  // in it. New columns are named "Column1", "Column2"... as no other column is; deleted ones
  // go with their names, totals and criteria. A table goes when its header row, all its
  // columns or all its rows are deleted; one whose totals row is deleted loses it. A table
  // whose data rows are all deleted keeps one data row, the row that now follows its header,
  // as long as that row is free and it has no totals row; else it goes. A table pushed
  // past the sheet's end is cut there, or goes when nothing of it is left. Only tables wholly
  // in a change's band follow it (the sheet refuses shifts of cells that cut a table). True
  // when a table changed or went.
  bool ApplyRowColChange(const TsRowColChange& change);
  // After sheet index was removed: its tables go, later sheets move down by one.
  void SheetRemoved(int32_t sheet);
  // After a sheet moved from index from to index to.
  void SheetMoved(int32_t from, int32_t to);

  static std::string Fold(std::string_view name);
  // The name a column of the table gets for wanted text, as the common programs give it:
  // the text itself when no other column (but column except) has it, else the text with the
  // first free number from 2 on ("Amount2"); "Column1", "Column2"... for an empty text. Text
  // longer than a column name may be is cut (at a character boundary) first.
  static std::string UniqueColumnName(const TsTable& table, std::string_view wanted,
                                      int64_t except = -1);

 private:
  static uint64_t NextStamp();
  // A copy keeps the stamp; a move takes it and leaves the emptied list a fresh one.
  struct TStamp {
    uint64_t Value = NextStamp();
    TStamp() = default;
    TStamp(const TStamp&) = default;
    TStamp& operator=(const TStamp&) = default;
    TStamp(TStamp&& o) noexcept : Value(o.Value) { o.Value = NextStamp(); }
    TStamp& operator=(TStamp&& o) noexcept {
      Value = o.Value;
      o.Value = NextStamp();
      return *this;
    }
  };
  void Reindex();
  void IndexHeaders() const;
  std::vector<TsTable> tables_;
  TStamp stamp_;
  absl::flat_hash_map<std::string, size_t> index_;  // folded name -> index
  // The header rows of the tables that show one, sorted by sheet, row and first column.
  struct THeader {
    int32_t Sheet;
    uint32_t Row, Col1, Col2;
    uint32_t Table;
  };
  mutable std::vector<THeader> headers_;
  mutable bool headersDirty_ = true;
  // The tables by sheet, first row and first column, and the greatest height and width (rows
  // - 1, columns - 1) of each sheet's tables: what an overlap check needs without a walk over every table.
  mutable std::map<std::tuple<int32_t, uint32_t, uint32_t>, size_t> spans_;
  mutable absl::flat_hash_map<int32_t, std::pair<uint32_t, uint32_t>> extent_;
  mutable bool spansDirty_ = true;
  void AddSpan(size_t index) const;
  // Index of a table of the sheet that overlaps r, -1 when none does.
  int32_t Overlapping(int32_t sheet, const TsCellRange& r) const;
};

}  // namespace orla
