// The main window's sheet tabs: kept in line with the workbook's sheets, and the commands they
// give (switch, rename, move, the tab menu's insert, delete and rename).
#include <algorithm>
#include <string>
#include <vector>

#include "orla/app/dialogs/ask_text_win.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/base/exceptions.h"
#include "orla/document/chart_commands.h"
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
  FTabSheets.clear();
  int32_t current = -1;
  if (TsWorkbook* book = Document().Workbook()) {
    // A hidden sheet has no tab, unless it is shown (a file whose sheets are all hidden).
    const TsWorksheet* shown = Document().Sheet();
    const int32_t shownChart = Document().ChartSheetIndex();
    const int32_t count = book->GetWorksheetCount();
    // Chart sheets stand in file order among the worksheets: each after as many worksheets
    // as its position says.
    auto chartsAt = [&](int32_t position) {
      for (size_t k = 0; k < book->ChartSheets.size(); ++k) {
        const TsChartSheet& cs = book->ChartSheets[k];
        if (std::clamp(cs.Position, 0, count) != position || (cs.Hidden && int32_t(k) != shownChart)) continue;
        if (int32_t(k) == shownChart) current = int32_t(tabs.size());
        tabs.push_back({cs.Name, scTransparent});
        FTabSheets.push_back(-2 - int32_t(k));
      }
    };
    for (int32_t i = 0; i < count; ++i) {
      chartsAt(i);
      const TsWorksheet* s = book->GetWorksheetByIndex(i);
      if (SheetHidden(s) && s != shown) continue;
      if (s == shown) current = int32_t(tabs.size());
      tabs.push_back({s->GetName(), s->TabColor});
      FTabSheets.push_back(i);
    }
    chartsAt(count);
  }
  SheetTabs->SetTabs(std::move(tabs), current);
}

int32_t TMainWindow::TabSheet(int32_t ATab) const {
  return ATab >= 0 && size_t(ATab) < FTabSheets.size() && FTabSheets[size_t(ATab)] >= 0 ? FTabSheets[size_t(ATab)] : -1;
}

int32_t TMainWindow::TabChartSheet(int32_t ATab) const {
  return ATab >= 0 && size_t(ATab) < FTabSheets.size() && FTabSheets[size_t(ATab)] <= -2
             ? -2 - FTabSheets[size_t(ATab)]
             : -1;
}

int32_t TMainWindow::SheetTab(int32_t ASheet) const {
  for (size_t i = 0; i < FTabSheets.size(); ++i)
    if (FTabSheets[i] == ASheet) return int32_t(i);
  return -1;
}

void TMainWindow::ShowTab(int32_t ATab) {
  if (const int32_t chart = TabChartSheet(ATab); chart >= 0)
    Grid->ShowChartSheet(chart);
  else if (TabSheet(ATab) >= 0)
    Grid->ShowWorksheet(TabSheet(ATab));
  UpdateTitle();
}

void TMainWindow::DeleteChartSheetClick() {
  const TsChartSheet* cs = Document().ChartSheet();
  if (!cs) return;
  if (MessageBox("Remove Sheet", "Remove the chart sheet \"" + cs->Name + "\" with its chart?", {"Remove", "Cancel"}) != 1)
    return;
  DeleteChartSheet(Document(), Document().ChartSheetIndex());
  if (Document().ChartSheetIndex() >= 0)
    Grid->ShowChartSheet(Document().ChartSheetIndex());
  else
    Grid->ShowWorksheet(Document().SheetIndex());
  UpdateTitle();
}

void TMainWindow::HideSheetClick(TObject*) {
  if (!Document().Sheet()) return;
  try {
    if (!SetSheetHidden(Document(), Document().Sheet(), true)) return;
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), "Hide Sheet");
    return;
  }
  Grid->ShowWorksheet(Document().SheetIndex());
  UpdateTitle();
}

bool TMainWindow::UnhideSheet(const std::string& AName) {
  TsWorkbook* book = Document().Workbook();
  TsWorksheet* sheet = book ? book->GetWorksheetByName(AName) : nullptr;
  if (!sheet || !sheet->Options.Contains(soHidden) || sheet->Options.Contains(soVeryHidden)) {
    ShowMessage("There is no hidden sheet \"" + AName + "\".", "Show Sheet");
    return false;
  }
  SetSheetHidden(Document(), sheet, false);
  Grid->ShowWorksheet(Document().SheetIndex());
  UpdateTitle();
  return true;
}

void TMainWindow::ShowSheetClick(TObject*) {
  TsWorkbook* book = Document().Workbook();
  if (!book) return;
  // Very hidden sheets stay hidden: only an edit of the file shows them.
  std::vector<std::string> names;
  for (int32_t i = 0; i < book->GetWorksheetCount(); ++i) {
    const TsWorksheet* s = book->GetWorksheetByIndex(i);
    if (s->Options.Contains(soHidden) && !s->Options.Contains(soVeryHidden)) names.push_back(s->GetName());
  }
  if (names.empty()) {
    ShowMessage("No sheet of this workbook is hidden.", "Show Sheet");
    return;
  }
  // A pop-up of the hidden sheets over the grid's corner; a long list ends in a question for
  // the name, as a menu of thousands of sheets helps nobody.
  constexpr size_t kMaxListed = 200;
  std::vector<TPopupMenuItem> items;
  for (size_t i = 0; i < names.size() && i < kMaxListed; ++i)
    items.push_back({"_" + names[i], "", [this, name = names[i]](TObject*) { UnhideSheet(name); }});
  if (names.size() > kMaxListed)
    items.push_back({"_" + std::to_string(names.size() - kMaxListed) + " more: name the sheet...", "", [this](TObject*) {
                       if (AskTextWin && AskTextWin->Execute("Show Sheet", "Sheet name", ""))
                         UnhideSheet(AskTextWin->GetText());
                     }});
  const TPoint o = Grid->DrawPanel->InnerOffset();
  PopupMenu(Grid->DrawPanel, o.X + 20, o.Y + 20, std::move(items));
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

void TMainWindow::ShowChartTabMenu(int32_t AChartSheet, int32_t X, int32_t Y) {
  // A chart sheet can be deleted; it has no cells to insert a sheet before by index, and its
  // name stays as the file gave it.
  if (AChartSheet != Document().ChartSheetIndex()) {
    Grid->ShowChartSheet(AChartSheet);
    UpdateTitle();
  }
  std::vector<TPopupMenuItem> items{
      {"_Insert Sheet", "", [this](TObject*) { InsertSheetAt(Document().SheetCount()); }},
      {"_Delete Sheet", "", [this](TObject*) { DeleteChartSheetClick(); }},
      {"_Rename Sheet...", "", nullptr, false},
  };
  const TPoint o = SheetTabs->InnerOffset();
  PopupMenu(SheetTabs, X + o.X, Y + o.Y, std::move(items));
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
