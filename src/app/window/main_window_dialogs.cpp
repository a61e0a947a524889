// The main-window commands that run through the dialog windows.
#include "orla/app/dialogs/ask_text_win.h"
#include "orla/app/dialogs/format_win.h"
#include "orla/app/dialogs/insert_cells_win.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/document/edit_commands.h"
#include "orla/gui/dialog.h"
#include "orla/app/dialogs/search_win.h"
#include "orla/app/dialogs/set_size_win.h"
#include "orla/app/dialogs/sort_win.h"
#include "orla/app/dialogs/table_win.h"

namespace orla {

// Runs the window's commands that need a dialog, through dialog objects shared as global pointers.
// CreateDialogWindows has to come first: while a pointer is null, before that call or after
// ForgetDialogWindows, its click command returns without effect. Rename and sort wait for Execute
// and go on only if it returns true. Set-size instead installs callbacks, and its work continues
// in SetSizeOK or SetSizeAuto.
TSetSizeWin* SetSizeWin = nullptr;
TFormatWin* FormatWin = nullptr;
TAskTextWin* AskTextWin = nullptr;
TSortWin* SortWin = nullptr;
TSearchWin* SearchWin = nullptr;
TInsertCellsWin* InsertCellsWin = nullptr;
TTableWin* TableWin = nullptr;

void CreateDialogWindows() {
  SetSizeWin = new TSetSizeWin;
  FormatWin = new TFormatWin;
  AskTextWin = new TAskTextWin;
  SortWin = new TSortWin;
  SearchWin = new TSearchWin;
  InsertCellsWin = new TInsertCellsWin;
  TableWin = new TTableWin;
}

// Clears the pointers without deleting the windows, so later commands find null instead of an old
// address.
void ForgetDialogWindows() {
  SetSizeWin = nullptr;
  FormatWin = nullptr;
  AskTextWin = nullptr;
  SortWin = nullptr;
  SearchWin = nullptr;
  InsertCellsWin = nullptr;
  TableWin = nullptr;
}

void TMainWindow::RenameSheetClick(TObject*) {
  if (!AskTextWin || !Document().Sheet()) return;
  if (AskTextWin->Execute("Select Sheet Title", "New Sheet Title", Document().Sheet()->GetName()))
    RenameSheet(AskTextWin->GetText());
}

void TMainWindow::SetSizeClick(TObject*) {
  if (!SetSizeWin) return;
  // Set again at each opening, so the shared dialog answers to the window that opened it last.
  SetSizeWin->OnOK = [this](TObject* s) { SetSizeOK(s); };
  SetSizeWin->OnAuto = [this](TObject* s) { SetSizeAuto(s); };
  SetSizeWin->ShowSize(Grid->NumCols(), Grid->NumRows());
}

void TMainWindow::SetSizeOK(TObject*) { ApplySize(SetSizeWin->Columns(), SetSizeWin->Rows()); }

// Fills only the dialog's fields; the grid keeps its size until SetSizeOK applies them.
void TMainWindow::SetSizeAuto(TObject*) {
  const TPoint size = ProposedSize();
  SetSizeWin->SetColumns(size.X);
  SetSizeWin->SetRows(size.Y);
}

void TMainWindow::FormatClick(TObject*) {
  if (!FormatWin) return;
  // An open window is closed before its document and grid are replaced.
  if (FormatWin->Open()) FormatWin->Close();
  FormatWin->Document = &Document();
  FormatWin->Grid = Grid;
  FormatWin->ShowFormat();
}

void TMainWindow::SortClick(TObject*) {
  if (!SortWin) return;
  int32_t col1, row1, col2, row2;
  SelectionBox(col1, row1, col2, row2);
  if (col1 == col2 && row1 == row2 && Document().Sheet() && col1 >= Grid->FixedCols && row1 >= Grid->FixedRows) {
    // One cell sorts the data region around it, which becomes the selection.
    const TsCellRange r = DataRegion(*Document().Sheet(), uint32_t(row1 - Grid->FixedRows), uint32_t(col1 - Grid->FixedCols));
    // A region of one cell leaves nothing to sort, and returning here keeps the selection as it
    // was.
    if (r.Row1 == r.Row2 && r.Col1 == r.Col2) {
      ShowMessage("There is nothing beside this cell to sort: select the range to sort.", "Message");
      return;
    }
    // Sheet indexes start at 0 and grid indexes count the fixed cells: with FixedCols 1, sheet
    // column 2 is grid column 3.
    col1 = int32_t(r.Col1) + Grid->FixedCols;
    row1 = int32_t(r.Row1) + Grid->FixedRows;
    col2 = int32_t(r.Col2) + Grid->FixedCols;
    row2 = int32_t(r.Row2) + Grid->FixedRows;
    Grid->SelectBlock(col1, row1, col2, row2);
  }
  if (!SortWin->Execute(row1, col1, row2, col2)) return;
  TsSortParams params;
  SortWin->GetSortParams(params);
  // Back to indexes from 0: grid rows 2 to 6 are passed as 1 to 5.
  Grid->Sort(uint32_t(row1 - 1), uint32_t(col1 - 1), uint32_t(row2 - 1), uint32_t(col2 - 1), params);
}

void TMainWindow::SearchClick(TObject*) {
  if (SearchWin) SearchWin->ShowSearch(Document(), Grid);
}

}  // namespace orla
