// Structured references: the bracket part of "Sales[[#This Row],[Qty]]" read from formula
// text and written back, and a reference resolved against the workbook's tables. Formulas
// keep the names (a file's cell formulas are read before its tables): the cells they stand
// for are looked up at first use, and the reference remembers the table and columns found for
// as long as the tables do not change (TsTables::Stamp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orla/formula/formula.h"
#include "orla/model/tables.h"

namespace orla {

// The column names view the scanned text where they hold no escape, else Own1 and Own2 (the
// names with their escapes taken out): a scan makes no copy for the usual references. Not
// copied (the views would name the source's buffers).
struct TsTableRefSpec {
  std::string_view Column1, Column2;  // both empty: every column; one column: both the same
  uint8_t Items = 0;                  // kTableAll ... kTableThisRow
  std::string Own1, Own2;
  TsTableRefSpec() = default;
  TsTableRefSpec(const TsTableRefSpec&) = delete;
  TsTableRefSpec& operator=(const TsTableRefSpec&) = delete;
};

// Whether the parts make a reference the common programs accept: none (the data rows), one of
// them, or the headers or totals together with the data.
bool ValidTableItems(uint8_t items);

// Reads the bracket part at text[pos] ("[Qty]", "[#All]", "[@[Unit Price]]",
// "[[#Headers],[#Data],[A]:[C]]"; "'" escapes the next character of a column name). On
// success pos is past the closing bracket; else error says what is wrong. Column names longer
// than kMaxTableColumnNameLength are refused. The names spec gets view text (or spec itself):
// they hold while both do.
bool ScanTableSpec(std::string_view text, size_t& pos, TsTableRefSpec& spec, std::string& error);

// The bracket part of a reference as text, for a file (the "[[#This Row],[Qty]]" form) or
// for display ("[@Qty]"). Items 0 and no column: nothing (the table's name alone).
// separator goes between the parts ("[[#Totals];[Qty]]" where ";" separates a function's
// arguments); column names keep their commas.
std::string TableSpecText(std::string_view column1, std::string_view column2, uint8_t items,
                          bool forFile, char separator = ',');
// The same appended to out.
void AppendTableSpecText(std::string& out, std::string_view column1, std::string_view column2,
                         uint8_t items, bool forFile, char separator = ',');

// The cells structured reference node n of f stands for, used in the cell (row, col) of
// sheet: out becomes an absolute cell or range node naming its sheet. #REF! for a table or
// column that does not exist (or a part the table does not show), #VALUE! for "#This Row"
// outside the table's data rows. tables may be null (#REF!).
TsErrorValue ResolveTableRef(const TsTables* tables, const TsCompiledFormula& f,
                             const TsFormulaNode& n, int32_t sheet, uint32_t row, uint32_t col,
                             TsFormulaNode& out);
// The cell of "[@Col]" (this row, one column) used in the cell (row, col) of sheet, while what
// the node remembers still holds: its sheet and column (the row is row). False when
// ResolveTableRef has to answer (another form, a change of the tables, the first use).
inline bool ThisRowCell(const TsTables* tables, const TsFormulaNode& n, int32_t sheet,
                        uint32_t row, uint32_t col, int32_t& outSheet, uint32_t& outCol) {
  const TsFormulaTableRef& ref = n.Table;
  if (ref.Items != kTableThisRow || ref.Col1Length == 0 || ref.CacheCol1 != ref.CacheCol2 ||
      ref.CacheCol1 == 0 || !tables || ref.CacheStamp != tables->Stamp() ||
      ref.CacheTable - 1u >= tables->Count())
    return false;
  const TsTable& t = tables->At(ref.CacheTable - 1);
  if (t.Sheet != sheet || row < t.DataRow1() || row > t.DataRow2() ||
      ref.CacheCol1 > t.Columns.size())
    return false;
  // Without the table's name the reference names the table holding the cell.
  if (ref.NameLength == 0 && (col < t.Range.Col1 || col > t.Range.Col2)) return false;
  outSheet = t.Sheet;
  outCol = t.Range.Col1 + ref.CacheCol1 - 1u;
  return true;
}

// The same for a table named alone as a name ("Table1", written where a defined name could
// stand): its data rows. False when there is no such table.
bool ResolveTableName(const TsTables* tables, std::string_view name, TsFormulaNode& out,
                      TsErrorValue& error);

// Equal names of tables or columns (ASCII letters without case; Unicode case folding when
// that fails).
bool SameTablePartName(std::string_view a, std::string_view b);

}  // namespace orla
