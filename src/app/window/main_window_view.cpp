// The window's view commands: hiding and showing rows or columns, freezing the panes above and
// left of the cursor.
#include <algorithm>
#include <map>
#include <vector>

#include "orla/app/window/main_window.h"
#include "orla/model/edit_history.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// The hidden lines among first..last: only the records there are visited, so a whole-sheet
// selection costs what the sheet keeps, not a million lines.
template <class Line>
std::vector<uint32_t> HiddenIn(const std::map<uint32_t, Line>& records, uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  for (auto it = records.lower_bound(first); it != records.end() && it->first <= last; ++it)
    if (it->second.Hidden) out.push_back(it->first);
  return out;
}

}  // namespace

bool TMainWindow::SelectedSheetLines(bool AColumns, uint32_t& AFirst, uint32_t& ALast) {
  if (!Grid->Worksheet() || Grid->CurrentCol < Grid->FixedCols || Grid->CurrentRow < Grid->FixedRows) return false;
  int32_t col1, row1, col2, row2;
  SelectionBox(col1, row1, col2, row2);
  // Whole lines selected (a header click, the name box) may reach past the grid's last line:
  // the lines asked for count, not only the cells shown of them.
  int32_t line1, line2;
  if (AColumns ? Grid->SelectedColumns(line1, line2) : Grid->SelectedRows(line1, line2))
    (AColumns ? col1 : row1) = line1, (AColumns ? col2 : row2) = line2;
  const int32_t fixed = AColumns ? Grid->FixedCols : Grid->FixedRows;
  const int32_t a = std::max(AColumns ? col1 : row1, fixed), b = AColumns ? col2 : row2;
  if (b < a) return false;
  AFirst = uint32_t(a - fixed);
  ALast = uint32_t(b - fixed);
  return true;
}

void TMainWindow::HideLines(bool AColumns, bool AHide) {
  TsWorksheet* sheet = Grid->Worksheet();
  uint32_t first, last;
  if (!SelectedSheetLines(AColumns, first, last)) return;
  std::vector<uint32_t> lines;
  if (AHide) {
    for (uint32_t l = first; l <= last; ++l) lines.push_back(l);
  } else {
    lines = AColumns ? HiddenIn(sheet->ColRecords(), first, last) : HiddenIn(sheet->RowRecords(), first, last);
  }
  if (lines.empty()) return;
  const TsLineSpans span{{first, last}};
  const char* name = AHide ? (AColumns ? "Hide Columns" : "Hide Rows") : (AColumns ? "Show Columns" : "Show Rows");
  {
    TsEditStepGuard step(Grid->History(), name, sheet, {}, AColumns ? TsLineSpans{} : span,
                         AColumns ? span : TsLineSpans{});
    for (uint32_t l : lines) {
      if (AColumns) {
        TCol c = *sheet->GetCol(l);
        c.Hidden = AHide;
        sheet->WriteColInfo(l, c);
      } else {
        TRow r = *sheet->GetRow(l);
        r.Hidden = AHide;
        sheet->WriteRowInfo(l, r);
      }
    }
  }
  Grid->Document().SetModified(true);
  Grid->RecalcSize();
  UpdateTitle();
}

void TMainWindow::FreezePanesClick(TObject*) {
  TsWorksheet* sheet = Grid->Worksheet();
  if (!sheet || Grid->CurrentCol < Grid->FixedCols || Grid->CurrentRow < Grid->FixedRows) return;
  // The rows above and the columns left of the cursor stay in view.
  const int32_t cols = Grid->CurrentCol - Grid->FixedCols, rows = Grid->CurrentRow - Grid->FixedRows;
  if (cols == 0 && rows == 0) return;
  sheet->LeftPaneWidth = cols;
  sheet->TopPaneHeight = rows;
  sheet->Options.Include(soHasFrozenPanes);
  Grid->FrozenPanesChanged();
  Grid->Document().SetModified(true);
  Grid->RedrawAll();
  UpdateTitle();
}

void TMainWindow::UnfreezePanesClick(TObject*) {
  TsWorksheet* sheet = Grid->Worksheet();
  if (!sheet || !sheet->Options.Contains(soHasFrozenPanes)) return;
  sheet->Options.Exclude(soHasFrozenPanes);
  sheet->LeftPaneWidth = sheet->TopPaneHeight = 0;
  Grid->FrozenPanesChanged();
  Grid->Document().SetModified(true);
  Grid->RedrawAll();
  UpdateTitle();
}

}  // namespace orla
