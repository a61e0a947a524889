#include "orla/document/table_commands.h"

#include <algorithm>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/model/edit_history.h"
#include "orla/model/tables.h"

namespace orla {

namespace {

// The common file formats' last row and column.
constexpr uint32_t kLastRow = 1048575, kLastCol = 16383;

bool Filled(const TsWorksheet& sheet, uint32_t row, uint32_t col) {
  const TCell* c = sheet.FindCell(row, col);
  return c && c->ContentType != ctEmpty;
}

bool RowFree(const TsWorksheet& sheet, uint32_t row, uint32_t col1, uint32_t col2) {
  for (uint32_t c = col1; c <= col2; ++c)
    if (Filled(sheet, row, c)) return false;
  return true;
}

// The first "TableN" that neither a table nor a global defined name has.
std::string FreeTableName(const TsWorkbook& book) {
  for (int n = 1;; ++n) {
    std::string name = "Table" + std::to_string(n);
    if (book.Tables().IndexOf(name) < 0 && book.DefinedNames().IndexOf(name, -1) < 0) return name;
  }
}

// A column name inside a structured reference: its brackets, "#" and "'" escaped by "'".
std::string ReferencedColumn(const std::string& name) {
  std::string out;
  for (char ch : name) {
    if (ch == '[' || ch == ']' || ch == '#' || ch == '\'') out += '\'';
    out += ch;
  }
  return out;
}

}  // namespace

TsCellRange TableBlockOf(const TsSelection& ASel) {
  const TsCellRange b = ASel.Block();
  if (!ASel.Sheet || b.Row1 != b.Row2 || b.Col1 != b.Col2) return b;
  TsWorksheet& ws = *ASel.Sheet;
  const TsWorksheet& s = ws;
  // Grows the rectangle while a filled cell touches one of its sides (corners included).
  TsCellRange r = b;
  const uint32_t lastRow = std::min(ws.GetLastRowIndex(), kLastRow), lastCol = std::min(ws.GetLastColIndex(), kLastCol);
  auto colFree = [&](uint32_t col) {
    const uint32_t r1 = r.Row1 > 0 ? r.Row1 - 1 : 0, r2 = std::min(r.Row2 + 1, lastRow);
    for (uint32_t row = r1; row <= r2; ++row)
      if (Filled(s, row, col)) return false;
    return true;
  };
  auto rowFree = [&](uint32_t row) {
    return RowFree(s, row, r.Col1 > 0 ? r.Col1 - 1 : 0, std::min(r.Col2 + 1, lastCol));
  };
  // Each side goes as far as it can before the next; a round that grew nothing ends it.
  for (bool grown = true; grown;) {
    grown = false;
    while (r.Row1 > 0 && !rowFree(r.Row1 - 1)) --r.Row1, grown = true;
    while (r.Row2 < lastRow && !rowFree(r.Row2 + 1)) ++r.Row2, grown = true;
    while (r.Col1 > 0 && !colFree(r.Col1 - 1)) --r.Col1, grown = true;
    while (r.Col2 < lastCol && !colFree(r.Col2 + 1)) ++r.Col2, grown = true;
  }
  return r;
}

size_t FormatAsTable(TsDocument& ADoc, const TsSelection& ASel, const TsTableOptions& AOptions) {
  TsWorksheet* sheet = ASel.Sheet;
  TsWorkbook* book = ADoc.Workbook();
  const int32_t index = book ? book->GetWorksheetIndex(sheet) : -1;
  if (!sheet || index < 0) throw EReVuriradedoz("Format as Table needs a sheet of the document.");
  const TsCellRange block = TableBlockOf(ASel);
  if (block.Row2 > kLastRow || block.Col2 > kLastCol)
    throw EReVuriradedoz("The table would reach past the sheet's last row or column.");
  TsTable t;
  t.Name = FreeTableName(*book);
  t.Sheet = index;
  t.Range = block;
  t.HeaderRow = true;
  t.TotalsRow = AOptions.TotalsRow;
  t.Style.Name = AOptions.StyleName;
  t.Style.RowStripes = true;
  // Without headers the names go into the row above; the totals go into the row below.
  if (!AOptions.HasHeaders) {
    if (block.Row1 == 0 || !RowFree(*sheet, block.Row1 - 1, block.Col1, block.Col2))
      throw EReVuriradedoz("The row above the selection must be empty to take the table's column names.");
    --t.Range.Row1;
  }
  if (AOptions.TotalsRow) {
    if (block.Row2 >= kLastRow || !RowFree(*sheet, block.Row2 + 1, block.Col1, block.Col2))
      throw EReVuriradedoz("The row below the selection must be empty to take the table's totals row.");
    ++t.Range.Row2;
  }
  // The filter buttons over the header and data rows.
  t.Filter.SetRange({t.Range.Row1, t.Range.Col1, t.DataRow2(), t.Range.Col2});
  if (!sheet->MergedCells.FindOverlapping(t.Range.Row1, t.Range.Col1, t.Range.Row2, t.Range.Col2).empty())
    throw EReVuriradedoz("A table cannot hold merged cells.");
  for (const TsTable& other : book->Tables().Items())
    if (other.Sheet == index && other.Range.Row1 <= t.Range.Row2 && t.Range.Row1 <= other.Range.Row2 &&
        other.Range.Col1 <= t.Range.Col2 && t.Range.Col1 <= other.Range.Col2)
      throw EReVuriradedoz(FormatText("The selection overlaps table \"%s\".", {other.Name}));

  // Column names: the header cells' texts, unique; "Column1", ... for empty ones.
  const uint32_t headerRow = t.Range.Row1;
  for (uint32_t col = t.Range.Col1; col <= t.Range.Col2; ++col) {
    TsTableColumn c;
    c.Id = col - t.Range.Col1 + 1;
    c.Name = TsTables::UniqueColumnName(t, AOptions.HasHeaders ? sheet->ReadAsTextAt(headerRow, col) : "");
    t.Columns.push_back(std::move(c));
  }
  const uint32_t last = t.Range.Col2 - t.Range.Col1;
  bool numbers = true;  // the last column holds numbers only: its total is a sum, else a count
  if (AOptions.TotalsRow) {
    t.Columns[0].TotalsLabel = "Total";
    for (uint32_t row = t.DataRow1(); row <= t.DataRow2(); ++row)
      if (const TCell* c = sheet->FindCell(row, t.Range.Col2);
          c && c->ContentType != ctEmpty && c->ContentType != ctNumber)
        numbers = false;
    if (last > 0) t.Columns[last].TotalsFunction = numbers ? ttfSum : ttfCount;
  }

  TsTableStyle style = t.Style;
  std::vector<std::string> names;
  for (const TsTableColumn& c : t.Columns) names.push_back(c.Name);
  size_t added = 0;
  {
    TsEditStepGuard step(ADoc.History(), "Format as Table", sheet, {t.Range});
    if (ADoc.History()) ADoc.History()->KeepSheetTables();
    // The header cells hold the names as texts (a number there becomes its text).
    for (uint32_t col = t.Range.Col1; col <= t.Range.Col2; ++col) {
      const std::string& name = names[col - t.Range.Col1];
      const TCell* c = sheet->FindCell(headerRow, col);
      if (!c || c->ContentType != ctText || sheet->ReadAsTextAt(headerRow, col) != name)
        sheet->WriteTextAt(headerRow, col, name);
    }
    const TsTable made = t;
    added = book->AddTable(std::move(t));
    if (made.TotalsRow) {
      const uint32_t row = made.TotalsRowIndex();
      sheet->WriteTextAt(row, made.Range.Col1, "Total");
      if (last > 0) {
        const int fn = TotalsSubtotalNumber(made.Columns[last].TotalsFunction);
        sheet->WriteFormulaAt(row, made.Range.Col2,
                              FormatText("SUBTOTAL(%d,%s[%s])", {fn, made.Name, ReferencedColumn(made.Columns[last].Name)}));
      }
    }
  }
  ADoc.SetModified(true);
  return added;
}

}  // namespace orla
