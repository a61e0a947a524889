// The window's view commands: hiding and showing rows or columns, freezing the panes above and
// left of the cursor.
#include <algorithm>

#include "orla/app/window/main_window.h"
#include "orla/document/format_commands.h"
#include "orla/model/worksheet.h"

namespace orla {

bool TMainWindow::SelectedSheetLines(bool AColumns, uint32_t& AFirst, uint32_t& ALast) {
  if (!Document().Sheet() || Grid->CurrentCol < Grid->FixedCols || Grid->CurrentRow < Grid->FixedRows) return false;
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
  uint32_t first, last;
  if (!SelectedSheetLines(AColumns, first, last)) return;
  TsSelection sel;
  sel.Sheet = Document().Sheet();
  sel.Row = AColumns ? 0 : first;
  sel.Col = AColumns ? first : 0;
  sel.Ranges = {AColumns ? TsCellRange{0, first, 0, last} : TsCellRange{first, 0, last, 0}};
  if (!SetLinesHidden(Document(), sel, AColumns, AHide)) return;
  Grid->RecalcSize();
  UpdateTitle();
}

void TMainWindow::FreezePanesClick(TObject*) {
  // The rows above and the columns left of the cursor stay in view.
  if (Grid->CurrentCol < Grid->FixedCols || Grid->CurrentRow < Grid->FixedRows) return;
  if (!FreezePanes(Document(), Grid->Selection())) return;
  Grid->FrozenPanesChanged();
  Grid->RedrawAll();
  UpdateTitle();
}

void TMainWindow::UnfreezePanesClick(TObject*) {
  if (!UnfreezePanes(Document(), Document().Sheet())) return;
  Grid->FrozenPanesChanged();
  Grid->RedrawAll();
  UpdateTitle();
}

}  // namespace orla
