/*
 * Keeps a sheet's filter range and its column criteria consistent with each other, and takes over
 * a range that a file stored as a sheet-local name. TsAutoFilter holds criteria by column offset
 * within the range, sorted and with one entry per offset; SetColumn, SetRange and
 * ApplyRowColChange preserve this, and the binary search in FindColumn depends on it. After
 * loading, AdoptFilterDatabaseNames reads a pending range from the name through NameRange, hands
 * it to SetRange and then removes the name.
 */
#include "orla/model/autofilter.h"

#include <algorithm>

#include "orla/base/text.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

bool FilterOperatorFromName(std::string_view name, TsFilterOperator& op) {
  for (size_t i = 0; i < std::size(FilterOperatorNames); ++i) {
    if (name == FilterOperatorNames[i]) {
      // The index is the enum value, so FilterOperatorNames must keep the order of
      // TsFilterOperator. Matching is exact, and op is untouched when nothing matches.
      op = static_cast<TsFilterOperator>(i);
      return true;
    }
  }
  return false;
}

void TsAutoFilter::SetRange(const TsCellRange& range) {
  NormalizeCellRange(FRange, range.Row1, range.Col1, range.Row2, range.Col2);
  FActive = true;
  // Offset of the last column, not a count: columns 1 to 3 give 2, and criteria at offset 3 are
  // dropped.
  const uint32_t width = FRange.Col2 - FRange.Col1;
  std::erase_if(FColumns, [width](const TsFilterColumn& c) { return c.Col > width; });
}

void TsAutoFilter::Clear() {
  FActive = false;
  FRange = {};
  FColumns.clear();
  RangeFromName = false;
}

void TsAutoFilter::ApplyRowColChange(const TsRowColChange& change) {
  if (!FActive) return;
  // MoveRange updates FRange in place, while the stored offsets still refer to the old first
  // column.
  const TsCellRange old = FRange;
  if (!change.MoveRange(FRange)) {
    Clear();
    return;
  }
  if (change.Rows) return;
  // Criteria are kept by their column's offset in the range: each follows its sheet column,
  // and goes with it when it is deleted.
  std::vector<TsFilterColumn> columns;
  columns.reserve(FColumns.size());
  for (TsFilterColumn& c : FColumns) {
    uint32_t col = old.Col1 + c.Col;
    if (!change.MoveIndex(col) || col < FRange.Col1 || col > FRange.Col2) continue;
    // For a range of columns 1 to 3 with column 2 deleted, the criteria at offset 2 move from
    // column 3 to 2, and their offset becomes 2 - 1 = 1.
    c.Col = col - FRange.Col1;
    columns.push_back(std::move(c));
  }
  FColumns = std::move(columns);
}

const TsFilterColumn* TsAutoFilter::FindColumn(uint32_t col) const {
  auto it = std::lower_bound(FColumns.begin(), FColumns.end(), col,
                             [](const TsFilterColumn& c, uint32_t v) { return c.Col < v; });
  // The pointer goes into FColumns, so it must not be kept across a change of the criteria.
  return it != FColumns.end() && it->Col == col ? &*it : nullptr;
}

bool TsAutoFilter::SetColumn(const TsFilterColumn& column) {
  if (!FActive || column.Col > FRange.Col2 - FRange.Col1) return false;
  auto it = std::lower_bound(FColumns.begin(), FColumns.end(), column.Col,
                             [](const TsFilterColumn& c, uint32_t v) { return c.Col < v; });
  if (it != FColumns.end() && it->Col == column.Col) *it = column;
  else FColumns.insert(it, column);
  return true;
}

void TsAutoFilter::RemoveColumn(uint32_t col) {
  std::erase_if(FColumns, [col](const TsFilterColumn& c) { return c.Col == col; });
}

namespace {

// "Sheet1!$A$1:$C$9" (or one cell) of the name's own sheet; false for anything else.
bool NameRange(const TsDefinedName& name, const std::string& sheetName, TsCellRange& range) {
  std::string sheet1, sheet2;
  uint32_t r1, c1, r2, c2;
  TsRelativeFlags flags;
  if (!ParseSheetCellRangeString(name.Formula, sheet1, sheet2, r1, c1, r2, c2, flags))
    return false;
  if (!sheet1.empty() && !SameText(sheet1, sheetName)) return false;
  if (!sheet2.empty() && !SameText(sheet2, sheetName)) return false;
  // Must come before NormalizeCellRange, whose max would otherwise make kNoAddressIndex the last
  // row and column.
  if (r2 == kNoAddressIndex) r2 = r1, c2 = c1;
  NormalizeCellRange(range, r1, c1, r2, c2);
  return true;
}

}  // namespace

bool IsAutoFilterName(const TsWorkbook& book, const TsDefinedName& name) {
  if (name.Scope < 0 || !SameText(name.Name, kFilterDatabaseName)) return false;
  const TsWorksheet* sheet = book.GetWorksheetByIndex(name.Scope);
  return sheet && sheet->AutoFilter.Active();
}

void AdoptFilterDatabaseNames(TsWorkbook& book) {
  const TsDefinedNames& names = book.DefinedNames();
  if (names.Empty()) return;
  std::vector<std::pair<std::string, int32_t>> drop;
  for (const TsDefinedName& n : names.Items()) {
    if (n.Scope < 0 || !SameText(n.Name, kFilterDatabaseName)) continue;
    TsWorksheet* sheet = book.GetWorksheetByIndex(n.Scope);
    if (!sheet || !sheet->AutoFilter.Active()) continue;
    if (sheet->AutoFilter.RangeFromName) {
      TsCellRange range;
      if (NameRange(n, sheet->GetName(), range)) {
        sheet->AutoFilter.SetRange(range);
        // SetRange leaves this flag alone; left true, the last loop would drop the filter as
        // having no range.
        sheet->AutoFilter.RangeFromName = false;
      } else {
        book.AddErrorMsgFmt("The autofilter range \"%s\" of sheet \"%s\" is no range of the sheet: "
                            "the autofilter is dropped.", {n.Formula, sheet->GetName()});
        sheet->AutoFilter.Clear();
      }
    }
    drop.emplace_back(n.Name, n.Scope);
  }
  // Removed only now, since removing inside the loop would change the list it walks. The entries
  // in drop own copies of the names, so they outlast the removed items.
  for (const auto& [name, scope] : drop) book.RemoveDefinedName(name, scope);
  // A sheet whose range never came keeps no half autofilter.
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    if (sheet->AutoFilter.Active() && sheet->AutoFilter.RangeFromName) {
      book.AddErrorMsgFmt("The autofilter of sheet \"%s\" has no range: dropped.", {sheet->GetName()});
      sheet->AutoFilter.Clear();
    }
  }
}

}  // namespace orla
