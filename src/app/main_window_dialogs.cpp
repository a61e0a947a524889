// The main-window commands that run through the dialog windows.
#include "app/main_window.h"

namespace orla {

// The dialogs are wired when they exist; until then these commands do nothing.
void TMyWindow::RenameSheetClick(TObject*) {}
void TMyWindow::SetSizeClick(TObject*) {}
void TMyWindow::SetSizeOK(TObject*) {}
void TMyWindow::SetSizeAuto(TObject*) {}
void TMyWindow::FormatClick(TObject*) {}
void TMyWindow::SortClick(TObject*) {}
void TMyWindow::SearchClick(TObject*) {}

}  // namespace orla
