// The main window's sheet tabs: kept in line with the workbook's sheets, and the commands they
// give (switch, rename, move, the tab menu's insert, delete and rename).
#include <string>
#include <vector>

#include "orla/app/window/main_window.h"
#include "orla/base/exceptions.h"
#include "orla/document/sheet_commands.h"
#include "orla/gui/dialog.h"
#include "orla/gui/group.h"
#include "orla/gui/popup_menu.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

void TMainWindow::RefreshSheetTabs() {
  if (!SheetTabs) return;
  std::vector<TSheetTab> tabs;
  if (TsWorkbook* book = Document().Workbook()) {
    tabs.reserve(size_t(book->GetWorksheetCount()));
    for (int32_t i = 0; i < book->GetWorksheetCount(); ++i) {
      const TsWorksheet* s = book->GetWorksheetByIndex(i);
      tabs.push_back({s->GetName(), s->TabColor});
    }
  }
  SheetTabs->SetTabs(std::move(tabs), Document().SheetIndex());
}

void TMainWindow::MoveSheet(int32_t AFrom, int32_t ATo) {
  try {
    if (!orla::MoveSheet(Document(), AFrom, ATo)) return;
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), "Move Sheet");
    return;
  }
  // Formula results may have changed with the sheets a range covers.
  Grid->RedrawAll();
  UpdateTitle();
}

void TMainWindow::InsertSheetAt(int32_t AIndex) {
  orla::AddSheet(Document());
  Grid->RedrawAll();
  const int32_t last = Document().SheetCount() - 1;
  if (AIndex >= 0 && AIndex < last) MoveSheet(last, AIndex);
  UpdateTitle();
}

void TMainWindow::ShowTabMenu(int32_t AIndex, int32_t X, int32_t Y) {
  // Delete and rename act on the sheet the menu was opened on, which is shown first.
  auto show = [this](int32_t sheet) {
    if (sheet >= 0 && sheet != Document().SheetIndex()) {
      Grid->ShowWorksheet(sheet);
      UpdateTitle();
    }
  };
  // Beside the tabs only Insert applies (at the end); delete and rename need a sheet.
  std::vector<TPopupMenuItem> items{
      {"_Insert Sheet", "",
       [this, AIndex](TObject*) { InsertSheetAt(AIndex < 0 ? Document().SheetCount() : AIndex); }},
      {"_Delete Sheet", "",
       [this, AIndex, show](TObject*) {
         show(AIndex);
         RemoveSheetClick(this);
       },
       AIndex >= 0},
      {"_Rename Sheet...", "",
       [this, AIndex, show](TObject*) {
         show(AIndex);
         RenameSheetClick(this);
       },
       AIndex >= 0},
  };
  const TPoint o = SheetTabs->InnerOffset();
  PopupMenu(SheetTabs, X + o.X, Y + o.Y, std::move(items));
}

}  // namespace orla
