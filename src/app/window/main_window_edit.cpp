// Fill, insertion and deletion of rows and columns, and the grid's context menus.
#include <string>
#include <vector>

#include "orla/app/dialogs/insert_cells_win.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/base/exceptions.h"
#include "orla/document/edit_commands.h"
#include "orla/gui/dialog.h"
#include "orla/gui/popup_menu.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// A change of the sheet's shape by a command of the document: a refusal is shown under the
// command's name and changes nothing; afterwards sizes, texts and formats have all moved, so
// every line is measured and painted again. False when refused.
template <class Act>
bool RunShapeCommand(TOfficeGrid& grid, const std::string& stepName, Act act) {
  try {
    act();
  } catch (const EReVuriradedoz& e) {
    // Only this exception type counts as a refusal. Any other passes on to the caller, and the
    // grid is then not told of a new shape.
    ShowMessage(e.what(), stepName);
    return false;
  }
  // The grid reaches the sheet's last line again (the title counts them) and rows measured
  // for their content move with them.
  grid.SheetReshaped();
  // Outside the try block, so an exception raised while the grid adapts is not reported as a
  // refusal of a command that has already run.
  return true;
}

}  // namespace

void TMainWindow::BuildEditCommands(TMUIMenustrip* AStrip, TMUIMenu* AEdit) {
  // Makes one entry and returns it, so that "Fill" can serve as the parent of "Down" and "Right".
  // A null key leaves out the shortcut, and a null handler suits separators and entries that only
  // open a submenu.
  auto item = [this](TMUIFamily* parent, const char* title, const char* key, void (TMainWindow::*handler)(TObject*)) {
    auto* it = new TMUIMenuItem;
    it->SetTitle(title);
    if (key) {
      it->SetShortCut(key);
      // A single letter such as "D" passes false here; a key spelled out, such as "Ctrl+-", passes
      // true.
      it->SetCommandString(std::string(key).size() > 1);
    }
    // The handler is captured by value because the parameter is gone by the time the entry is
    // triggered.
    if (handler) it->OnTrigger = [this, handler](TObject* s) { (this->*handler)(s); };
    it->SetParent(parent);
    return it;
  };
  item(AEdit, "-", nullptr, nullptr);
  auto* fill = item(AEdit, "F_ill", nullptr, nullptr);
  item(fill, "_Down", "D", &TMainWindow::FillDownClick);
  item(fill, "_Right", "R", &TMainWindow::FillRightClick);
  item(AEdit, "Delete Ro_ws", nullptr, &TMainWindow::DeleteRowsClick);
  item(AEdit, "Delete Colu_mns", nullptr, &TMainWindow::DeleteColsClick);
  item(AEdit, "Delete C_ells...", nullptr, &TMainWindow::DeleteCellsClick);
  item(AEdit, "_Delete...", "Ctrl+-", &TMainWindow::DeleteClick);

  auto* insert = new TMUIMenu;
  insert->SetTitle("_Insert");
  insert->SetParent(AStrip);
  item(insert, "_Rows", nullptr, &TMainWindow::InsertRowsClick);
  item(insert, "_Columns", nullptr, &TMainWindow::InsertColsClick);
  item(insert, "C_ells...", nullptr, &TMainWindow::InsertCellsClick);
  item(insert, "_Insert...", "Ctrl++", &TMainWindow::InsertClick);
}

void TMainWindow::InstallGridContextMenu() {
  // A drag of the fill handle changed cells: the cell-text field shows the current one anew.
  Grid->OnFilled = [this](TObject*) { GridCellFocus(this); };
  // The handler installed so far is kept and called from the new one. Assigning OnMouseDown again
  // after this call would drop the context menu.
  auto before = Grid->DrawPanel->OnMouseDown;
  Grid->DrawPanel->OnMouseDown = [this, before](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    if (b != mmbRight) {
      if (before) before(s, b, x, y, eat);
      return;
    }
    eat = true;
    // The event's position includes the panel's inner offset, while GridContextMenu takes one
    // without it. With an offset of 4, an x of 104 becomes 100 here and 104 again when the menu is
    // placed.
    const TPoint o = Grid->DrawPanel->InnerOffset();
    GridContextMenu(x - o.X, y - o.Y);
  };
}

// ---- Fill --------------------------------------------------------------------------------------

void TMainWindow::FillDownClick(TObject*) { Grid->FillSelection(true); }
void TMainWindow::FillRightClick(TObject*) { Grid->FillSelection(false); }

// ---- Insert and delete -------------------------------------------------------------------------

void TMainWindow::InsertOrDelete(bool AColumns, bool ADelete) {
  // Both are set only when SelectedSheetLines returns true. They are zero-based sheet lines, with
  // the grid's header lines already subtracted.
  uint32_t first, last;
  if (!SelectedSheetLines(AColumns, first, last)) return;
  // The lines as the command's selection: whole lines selected may reach past the grid's end.
  TsSelection lines;
  lines.Sheet = Document().Sheet();
  if (AColumns) lines.Col = first;
  else lines.Row = first;
  // The order is first row, first column, last row, last column, and the axis that does not matter
  // stays at 0. Columns C to E give {0, 2, 0, 4}; rows 3 to 5 give {2, 0, 4, 0}.
  lines.Ranges = {AColumns ? TsCellRange{0, first, 0, last} : TsCellRange{first, 0, last, 0}};
  const std::string stepName = std::string(ADelete ? "Delete " : "Insert ") + (AColumns ? "Columns" : "Rows");
  const bool done = RunShapeCommand(*Grid, stepName, [&] {
    if (ADelete) DeleteLines(Document(), lines, AColumns);
    else InsertLines(Document(), lines, AColumns);
  });
  if (!done) return;
  UpdateTitle();
  // The current cell may hold other content now that lines have moved, so its text is shown anew,
  // as after a fill.
  GridCellFocus(this);
}

void TMainWindow::InsertRowsClick(TObject*) { InsertOrDelete(false, false); }
void TMainWindow::InsertColsClick(TObject*) { InsertOrDelete(true, false); }
void TMainWindow::DeleteRowsClick(TObject*) { InsertOrDelete(false, true); }
void TMainWindow::DeleteColsClick(TObject*) { InsertOrDelete(true, true); }

namespace {

// Whole rows or columns selected decide (0 rows, 1 columns); -1 for neither.
int32_t SelectedLines(TOfficeGrid& g) {
  int32_t a, b;
  // Rows are asked first, so they win if the grid reports both whole rows and whole columns. The
  // bounds in a and b are not used; InsertOrDelete works them out itself.
  if (g.SelectedRows(a, b)) return 0;
  if (g.SelectedColumns(a, b)) return 1;
  return -1;
}

}  // namespace

void TMainWindow::InsertClick(TObject* s) {
  const int32_t lines = SelectedLines(*Grid);
  // 0 or 1 acts at once, with 1 turning into AColumns = true. With -1 the dialog asks what to do.
  if (lines >= 0) InsertOrDelete(lines == 1, false);
  else InsertCellsClick(s);
}

void TMainWindow::DeleteClick(TObject* s) {
  const int32_t lines = SelectedLines(*Grid);
  if (lines >= 0) InsertOrDelete(lines == 1, true);
  else DeleteCellsClick(s);
}

namespace {

// The window's preset: entire rows or columns when those are selected, else a shift.
TInsertCellsWin::TChoice Preset(TOfficeGrid& g) {
  switch (SelectedLines(g)) {
    case 0: return TInsertCellsWin::icEntireRow;
    case 1: return TInsertCellsWin::icEntireColumn;
    default: return TInsertCellsWin::icShiftVertical;
  }
}

}  // namespace

void TMainWindow::InsertCellsClick(TObject*) {
  if (!InsertCellsWin || !Document().Sheet()) return;
  // The preset is only the dialog's starting choice; what comes back decides. A negative result
  // leaves the sheet as it is.
  const int32_t choice = InsertCellsWin->Execute(false, Preset(*Grid));
  if (choice >= 0) ShiftCells(false, choice);
}

void TMainWindow::DeleteCellsClick(TObject*) {
  if (!InsertCellsWin || !Document().Sheet()) return;
  const int32_t choice = InsertCellsWin->Execute(true, Preset(*Grid));
  if (choice >= 0) ShiftCells(true, choice);
}

void TMainWindow::ShiftCells(bool ADelete, int32_t AChoice) {
  // Entire lines take the same path as the row and column commands, which read the selection
  // again. With B3:D5 selected, "entire column" therefore acts on columns B to D.
  if (AChoice == TInsertCellsWin::icEntireRow || AChoice == TInsertCellsWin::icEntireColumn) {
    InsertOrDelete(AChoice == TInsertCellsWin::icEntireColumn, ADelete);
    return;
  }
  TsWorksheet* sheet = Document().Sheet();
  if (!sheet || Grid->CurrentCol < Grid->FixedCols || Grid->CurrentRow < Grid->FixedRows) return;
  int32_t col1, row1, col2, row2;
  SelectionBox(col1, row1, col2, row2);
  TsSelection cells;
  cells.Sheet = sheet;
  // Grid indexes count the header lines and sheet indexes do not: with one fixed row, grid row 3
  // is sheet row 2, shown to the user as row 3.
  cells.Row = uint32_t(row1 - Grid->FixedRows);
  cells.Col = uint32_t(col1 - Grid->FixedCols);
  cells.Ranges = {{cells.Row, cells.Col, uint32_t(row2 - Grid->FixedRows), uint32_t(col2 - Grid->FixedCols)}};
  const bool vertical = AChoice == TInsertCellsWin::icShiftVertical;
  const bool done = RunShapeCommand(*Grid, ADelete ? "Delete Cells" : "Insert Cells", [&] {
    if (ADelete) DeleteCells(Document(), cells, vertical);
    else InsertCells(Document(), cells, vertical);
  });
  if (!done) return;
  UpdateTitle();
  GridCellFocus(this);
}

// ---- Context menus -----------------------------------------------------------------------------

void TMainWindow::GridContextMenu(int32_t X, int32_t Y) {
  const TPoint p = Grid->MouseToCell(X, Y);
  // Nothing opens outside the cells or on the corner where both headers meet. Past this test at
  // most one of colHeader and rowHeader is true.
  if (!Grid->CellExists(p.X, p.Y) || (p.X < Grid->FixedCols && p.Y < Grid->FixedRows)) return;
  const bool colHeader = p.Y < Grid->FixedRows, rowHeader = p.X < Grid->FixedCols;
  // Outside the selection the right click first selects what a left click there would.
  bool inside;
  int32_t a, b;
  // A header counts as inside only when whole lines are selected and the clicked one is among
  // them. A block of cells below the header is not enough, so the click then selects the column.
  if (colHeader) inside = Grid->SelectedColumns(a, b) && p.X >= a && p.X <= b;
  else if (rowHeader) inside = Grid->SelectedRows(a, b) && p.Y >= a && p.Y <= b;
  else inside = Grid->IsSelected(p.X, p.Y) || (p.X == Grid->CurrentCol && p.Y == Grid->CurrentRow);
  if (!inside) {
    const TRect R = Grid->CellRect(p.X, p.Y);
    // The middle of the cell keeps the simulated click off its borders. Press and release are both
    // sent, so that the selection is finished before the menu opens.
    const int32_t cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
    bool eat = false;
    Grid->MouseDown(Grid, mmbLeft, cx, cy, eat);
    Grid->MouseUp(Grid, mmbLeft, cx, cy, eat);
  }
  auto run = [this](void (TMainWindow::*handler)(TObject*)) {
    return [this, handler](TObject* s) { (this->*handler)(s); };
  };
  std::vector<TPopupMenuItem> items{
      {"Cu_t", "Ctrl+X", run(&TMainWindow::CutClick)},
      {"_Copy", "Ctrl+C", run(&TMainWindow::CopyClick)},
      {"_Paste", "Ctrl+V", run(&TMainWindow::PasteClick)},
      {"-", "", nullptr},
  };
  if (colHeader) {
    items.push_back({"_Insert Columns", "", run(&TMainWindow::InsertColsClick)});
    items.push_back({"_Delete Columns", "", run(&TMainWindow::DeleteColsClick)});
    // HideLines takes two flags, columns and hide, so it cannot go through run, which wraps
    // handlers taking just the sender.
    items.push_back({"_Hide Columns", "", [this](TObject*) { HideLines(true, true); }});
    items.push_back({"_Show Columns", "", [this](TObject*) { HideLines(true, false); }});
  } else if (rowHeader) {
    items.push_back({"_Insert Rows", "", run(&TMainWindow::InsertRowsClick)});
    items.push_back({"_Delete Rows", "", run(&TMainWindow::DeleteRowsClick)});
    items.push_back({"_Hide Rows", "", [this](TObject*) { HideLines(false, true); }});
    items.push_back({"_Show Rows", "", [this](TObject*) { HideLines(false, false); }});
  } else {
    // InsertClick and DeleteClick look at the selection again when chosen, so with whole rows or
    // columns still selected they act on those without asking.
    items.push_back({"_Insert...", "Ctrl++", run(&TMainWindow::InsertClick)});
    items.push_back({"_Delete...", "Ctrl+-", run(&TMainWindow::DeleteClick)});
  }
  items.push_back({"Clear Co_ntents", "Delete", run(&TMainWindow::EraseClick)});
  items.push_back({"-", "", nullptr});
  items.push_back({"_Format Cells...", "Ctrl+K", run(&TMainWindow::FormatClick)});
  const TPoint o = Grid->DrawPanel->InnerOffset();
  PopupMenu(Grid->DrawPanel, X + o.X, Y + o.Y, std::move(items));
}

}  // namespace orla
