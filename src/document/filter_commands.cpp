/*
 * Changes the criteria of one autofilter column or sorts the filter's data rows, then brings the
 * rows' Hidden flags in line with what FilterHiddenRows reports. Both commands check the sheet,
 * the active filter and the column before they change anything. The criteria change goes into the
 * history as two closures that share one list of rows, while the sort runs inside an edit step
 * guard that covers its cells and row records.
 */
#include "orla/document/filter_commands.h"

#include <memory>

#include "orla/model/edit_history.h"
#include "orla/model/worksheet.h"

namespace orla {

TsFilterChange ApplyFilterColumn(TsDocument& ADoc, const TsSelection& ASel, uint32_t ACol,
                                 const TsFilterColumn* ACriteria) {
  TsFilterChange out;
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet || !sheet->AutoFilter.Active() || ADoc.Workbook()->GetWorksheetIndex(sheet) < 0) return out;
  // A copy, because the sheet's own filter is overwritten below and undo needs the old one.
  const TsAutoFilter before = sheet->AutoFilter;
  const TsCellRange range = before.Range();
  if (ACol < range.Col1 || ACol > range.Col2) return out;
  TsAutoFilter after = before;
  if (ACriteria) {
    TsFilterColumn c = *ACriteria;
    // Criteria are kept relative to the range's first column: for a range starting at column 2,
    // sheet column 5 becomes 3.
    c.Col = ACol - range.Col1;
    after.SetColumn(c);
  } else {
    after.RemoveColumn(ACol - range.Col1);
  }
  // The rows whose hidden state changes: undo and redo turn the same rows over.
  const std::vector<bool> hidden = FilterHiddenRows(*sheet, after);
  auto rows = std::make_shared<std::vector<uint32_t>>();
  for (size_t i = 0; i < hidden.size(); ++i) {
    // Entry 0 stands for the row below the header: with Row1 = 4, hidden[0] is row 5.
    const uint32_t row = range.Row1 + 1 + uint32_t(i);
    const TRow* rec = sheet->FindRow(row);
    // A row without a record counts as visible, so it is listed only when the new criteria hide
    // it.
    if ((rec && rec->Hidden) != hidden[i]) rows->push_back(row);
  }
  TsDocument* doc = &ADoc;
  TsWorkbook* book = ADoc.Workbook();
  const int32_t index = book->GetWorksheetIndex(sheet);
  // Flips Hidden instead of setting it, so calls must alternate between after and before; running
  // the same direction twice would reverse the rows. The sheet is looked up by index on each run.
  auto apply = [doc, book, index, rows](const TsAutoFilter& filter) {
    TsWorksheet* s = book->GetWorksheetByIndex(index);
    if (!s) return;
    s->AutoFilter = filter;
    for (uint32_t row : *rows) {
      const TRow* rec = s->FindRow(row);
      TRow r = rec ? *rec : TRow{};
      r.Hidden = !r.Hidden;
      s->WriteRowInfo(row, r);
    }
    // Undo and redo show the sheet they change.
    if (doc->Workbook() == book && s != doc->Sheet()) doc->ShowSheet(s);
  };
  apply(after);
  if (ADoc.History())
    ADoc.History()->RecordCustom(
        "Filter", [apply, before] { apply(before); }, [apply, after] { apply(after); },
        rows->capacity() * sizeof(uint32_t) + (before.Columns().size() + after.Columns().size()) * sizeof(TsFilterColumn));
  ADoc.SetModified(true);
  out.Done = true;
  out.Rows = *rows;
  return out;
}

bool SortFilterColumn(TsDocument& ADoc, const TsSelection& ASel, uint32_t ACol, bool ADescending) {
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet || !sheet->AutoFilter.Active() || ADoc.Workbook()->GetWorksheetIndex(sheet) < 0) return false;
  const TsAutoFilter& filter = sheet->AutoFilter;
  const TsCellRange range = filter.Range();
  // A range of the header row alone has no data rows to sort.
  if (range.Row2 <= range.Row1 || ACol < range.Col1 || ACol > range.Col2) return false;
  const uint32_t row1 = range.Row1 + 1, row2 = range.Row2;
  TsSortParams params;
  params.SortByCols = true;
  params.Priority = spNumAlpha;
  TsSortKey key;
  key.ColRowIndex = ACol;
  key.Options.Include(ssoCaseInsensitive);
  if (ADescending) key.Options.Include(ssoDescending);
  params.Keys.push_back(key);
  {
    // The rows' records join the step: the criteria hide the rows that fail them after the sort.
    TsEditStepGuard step(ADoc.History(), "Sort", sheet, {{row1, range.Col1, row2, range.Col2}}, {{row1, row2}});
    sheet->Sort(params, row1, range.Col1, row2, range.Col2);
    if (!filter.Columns().empty()) {
      // Computed after the sort, since the values have moved to other rows by then.
      const std::vector<bool> hidden = FilterHiddenRows(*sheet, filter);
      for (size_t i = 0; i < hidden.size(); ++i) {
        const uint32_t row = row1 + uint32_t(i);
        const TRow* rec = sheet->FindRow(row);
        if ((rec && rec->Hidden) == hidden[i]) continue;
        TRow r = rec ? *rec : TRow{};
        r.Hidden = hidden[i];
        sheet->WriteRowInfo(row, r);
      }
    }
  }
  ADoc.SetModified(true);
  return true;
}

}  // namespace orla
