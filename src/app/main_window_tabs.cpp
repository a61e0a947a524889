// The main window's sheet tabs: kept in line with the workbook's sheets, and the commands they
// give (switch, rename, move, the tab menu's insert, delete and rename).
#include <string>
#include <vector>

#include "app/main_window.h"
#include "base/exceptions.h"
#include "gui/dialog.h"
#include "gui/group.h"
#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {

void TMyWindow::RefreshSheetTabs() {
  if (!SheetTabs) return;
  std::vector<TSheetTab> tabs;
  if (TsWorkbook* book = Grid->Workbook.get()) {
    tabs.reserve(size_t(book->GetWorksheetCount()));
    for (int32_t i = 0; i < book->GetWorksheetCount(); ++i) {
      const TsWorksheet* s = book->GetWorksheetByIndex(i);
      tabs.push_back({s->GetName(), s->TabColor});
    }
  }
  SheetTabs->SetTabs(std::move(tabs), Grid->SheetIndex());
}

void TMyWindow::MoveSheet(int32_t AFrom, int32_t ATo) {
  TsWorkbook* book = Grid->Workbook.get();
  if (!book || AFrom == ATo) return;
  try {
    book->MoveWorksheet(AFrom, ATo);
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), "Move Sheet");
    return;
  }
  if (Grid->History) Grid->History->RecordMoveSheet("Move Sheet", AFrom, ATo);
  Grid->Modified = true;
  // Formula results may have changed with the sheets a range covers.
  Grid->RedrawAll();
  UpdateTitle();
}

void TMyWindow::InsertSheetAt(int32_t AIndex) {
  Grid->AddSheet();
  const int32_t last = Grid->SheetCount() - 1;
  if (AIndex >= 0 && AIndex < last) MoveSheet(last, AIndex);
  UpdateTitle();
}

void TMyWindow::BuildTabMenu() {
  FTabMenuParking = new TMUIWindow;
  FTabMenuParking->SetBorderless(true);
  FTabMenuContents = new TMUIGroup;
  FTabMenuContents->SetParent(FTabMenuParking);
  auto item = [this](const char* caption, auto action) {
    auto* b = new TMUIButton(caption);
    b->OnClick = [this, action](TObject*) {
      const int32_t sheet = TabMenuSheet;
      TabMenuWin->Close();
      action(sheet);
    };
    b->SetParent(FTabMenuContents);
    return b;
  };
  // Delete and rename act on the sheet the menu was opened on, which is shown first.
  auto show = [this](int32_t sheet) {
    if (sheet >= 0 && sheet != Grid->SheetIndex()) {
      Grid->ShowWorksheet(sheet);
      UpdateTitle();
    }
  };
  TabInsertButton = item("Insert Sheet", [this](int32_t sheet) { InsertSheetAt(sheet < 0 ? Grid->SheetCount() : sheet); });
  TabDeleteButton = item("Delete Sheet", [this, show](int32_t sheet) {
    show(sheet);
    RemoveSheetClick(this);
  });
  TabRenameButton = item("Rename Sheet...", [this, show](int32_t sheet) {
    show(sheet);
    RenameSheetClick(this);
  });
  TabMenuWin = new TMUIWindow;
}

void TMyWindow::ShowTabMenu(int32_t AIndex, int32_t X, int32_t Y) {
  TabMenuSheet = AIndex;
  int32_t x = SheetTabs->LeftEdge() + X, y = SheetTabs->TopEdge() + Y;
  if (TMUIWindow* w = SheetTabs->WindowObject()) {
    x += w->LeftEdge();
    y += w->TopEdge();
  }
  // A fresh pop-up at the pointer, as the colour buttons open theirs.
  FTabMenuContents->SetParent(FTabMenuParking);
  delete TabMenuWin;
  TabMenuWin = new TMUIWindow;
  TabMenuWin->SetBorderless(true);
  TabMenuWin->SetCloseGadget(false);
  TabMenuWin->SetDragBar(false);
  TabMenuWin->SetDepthGadget(false);
  TabMenuWin->SetSizeGadget(false);
  TabMenuWin->SetLeftEdge(x);
  TabMenuWin->SetTopEdge(y);
  TabMenuWin->OnDeactivate = [this](TObject*) { TabMenuWin->Close(); };
  FTabMenuContents->SetParent(TabMenuWin);
  // Only an existing sheet can be deleted or renamed.
  TabDeleteButton->SetDisabled(AIndex < 0);
  TabRenameButton->SetDisabled(AIndex < 0);
  TabMenuWin->Show();
}

}  // namespace orla
