// Tables of a workbook: named ranges with a header row of column names, data rows and an
// optional totals row, which formulas address by name and column (structured references:
// "Sales[Amount]", "Sales[[#This Row],[Qty]]"). The workbook owns the list
// (TsWorkbook::Tables); a table's name is unique among the tables and the global defined
// names of the workbook, its column names are unique in the table; both compare without case.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/autofilter.h"
#include "model/types.h"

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
  // Change of Name, Sheet or Range goes through Rename and SetRange, which keep the indexes.
  TsTable& MutableAt(size_t i) { return tables_[i]; }
  const std::vector<TsTable>& Items() const { return tables_; }

  // Index of the table of that name (case does not matter), -1 when there is none.
  int32_t IndexOf(std::string_view name) const;
  // Index of the table that holds the cell of the sheet, -1 when none does.
  int32_t AtCell(int32_t sheet, uint32_t row, uint32_t col) const;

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
  // After sheet index was removed: its tables go, later sheets move down by one.
  void SheetRemoved(int32_t sheet);
  // After a sheet moved from index from to index to.
  void SheetMoved(int32_t from, int32_t to);

  static std::string Fold(std::string_view name);

 private:
  void Reindex();
  std::vector<TsTable> tables_;
  absl::flat_hash_map<std::string, size_t> index_;  // folded name -> index
};

}  // namespace orla
