// The main window's sheet tabs, name box and status figures, driven as a user works them: mouse
// events on the tab strip, keys and text in the name box, selections in the grid.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "../platform/gui_test_env.h"
#include "orla/app/dialogs/ask_text_win.h"
#include "main_window_env.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/app/window/status_sum.h"
#include "dialog_env.h"
#include "orla/model/addresses.h"
#include "orla/model/charts.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

using testing::Click;
using testing::DriverClock;
using testing::In;
using testing::ProcessEvents;
using testing::ScriptedRequests;
using testing::Type;

QWidget* WidgetOf(TMUIRootClass* o) { return tk::ObjectWidget(o->MUIObj); }

class TabsEnv : public TMainWindowEnv {
 public:
  TabsEnv() : TMainWindowEnv(1000, false, true) {}

  TSheetTabs* tabs() { return w->SheetTabs; }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const TSheetTab& t : tabs()->Tabs()) out.push_back(t.Name);
    return out;
  }
  std::vector<std::string> SheetNames() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < w->Document().SheetCount(); ++i) out.push_back(w->Document().Workbook()->GetWorksheetByIndex(i)->GetName());
    return out;
  }
  // A press and release in the middle of a tab.
  TPoint Middle(int32_t tab) {
    const TRect r = tabs()->TabRect(tab);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void ClickTab(int32_t tab, TMUIMouseBtn btn = mmbLeft) {
    const TPoint p = Middle(tab);
    tabs()->MouseDown(btn, p.X, p.Y);
    tabs()->MouseUp(btn, p.X, p.Y);
    ProcessEvents();
  }
  // The context menu a right click on a tab opens; nullptr when none.
  QMenu* TabMenu(int32_t tab) {
    ClickTab(tab, mmbRight);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  static QAction* Item(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text().section('\t', 0, 0).remove('&') == text) return a;
    return nullptr;
  }
  static std::vector<std::string> Titles(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) out.push_back(a->text().remove('&').toStdString());
    return out;
  }
  // A click on the item as the user makes it; false when the menu lacks it.
  static bool Choose(QMenu* menu, const QString& text) {
    QAction* a = menu ? Item(menu, text) : nullptr;
    if (!a) return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    ProcessEvents();
    return true;
  }
  void DragTab(int32_t tab, int32_t toX) {
    const TPoint p = Middle(tab);
    tabs()->MouseDown(mmbLeft, p.X, p.Y);
    tabs()->MouseMove((p.X + toX) / 2, p.Y);
    tabs()->MouseMove(toX, p.Y);
    tabs()->MouseUp(mmbLeft, toX, p.Y);
    ProcessEvents();
  }
  // The name box's text field (the box offers its list of names beside it).
  QLineEdit* NameBox() {
    QWidget* box = WidgetOf(w->NameBox);
    if (auto* combo = qobject_cast<QComboBox*>(box)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(box);
  }
  // Text into the name box, ended by Return.
  void GoTo(const std::string& text) {
    QLineEdit* box = NameBox();
    box->setFocus();
    box->clear();
    Type(box, text, true);
  }
};

// ---- Sheet tabs ------------------------------------------------------------------------------

TEST(SheetTabs, OneTabPerSheetInItsColourAndAClickShowsItsSheet) {
  TabsEnv env;
  env.w->AddSheetClick(nullptr);
  env.w->AddSheetClick(nullptr);
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"My Worksheet", "New Worksheet", "New Worksheet1"}));
  EXPECT_EQ(env.tabs()->Current(), 2);
  env.w->Document().Workbook()->GetWorksheetByIndex(1)->TabColor = 0x0000FF;  // red
  env.w->UpdateTitle();
  EXPECT_EQ(env.tabs()->Tabs()[1].Color, 0x0000FFu);

  env.ClickTab(0);
  EXPECT_EQ(env.w->Document().SheetIndex(), 0);
  EXPECT_EQ(env.tabs()->Current(), 0);
  // The coloured tab, not shown, is painted in its colour.
  QWidget* strip = WidgetOf(env.tabs());
  ProcessEvents();
  const QImage shot = strip->grab().toImage();
  const TRect r = env.tabs()->TabRect(1);
  const TPoint o = env.tabs()->InnerOffset();
  EXPECT_EQ(shot.pixel(r.Left + 4 + o.X, r.Top + 4 + o.Y) & 0xffffff, 0xFF0000u);

  // A click beside the tabs changes nothing.
  env.tabs()->MouseDown(mmbLeft, env.tabs()->TabRect(2).Right + 20, 5);
  env.tabs()->MouseUp(mmbLeft, env.tabs()->TabRect(2).Right + 20, 5);
  EXPECT_EQ(env.w->Document().SheetIndex(), 0);
}

TEST(SheetTabs, DragMovesTheSheetAndItsReferencesFollow) {
  TabsEnv env;
  env.w->RenameSheet("One");
  env.w->AddSheetClick(nullptr);
  env.w->RenameSheet("Two");
  env.w->AddSheetClick(nullptr);
  env.w->RenameSheet("Three");
  TsWorkbook& book = *env.w->Document().Workbook();
  book.GetWorksheetByName("Two")->WriteNumberAt(0, 0, 2);
  book.GetWorksheetByName("Three")->WriteNumberAt(0, 0, 3);
  TsWorksheet* one = book.GetWorksheetByName("One");
  TCell* sum = one->WriteFormulaAt(0, 1, "=SUM(One:Two!A1)");
  env.w->Document().SetModified(false);

  // Three before One: a sheet outside the range stays outside.
  env.DragTab(2, env.tabs()->TabRect(0).Left + 2);
  EXPECT_EQ(env.SheetNames(), (std::vector<std::string>{"Three", "One", "Two"}));
  EXPECT_EQ(env.Names(), env.SheetNames());
  EXPECT_EQ(env.w->Document().Sheet()->GetName(), "Three");  // the pressed tab is shown and stays so
  EXPECT_EQ(env.tabs()->Current(), 0);
  EXPECT_TRUE(env.w->Document().Modified());
  EXPECT_EQ(one->ReadFormula(sum), "SUM(One:Two!A1)");

  // Three dropped between One and Two: now inside the range.
  env.DragTab(0, env.tabs()->TabRect(2).Left + 2);
  EXPECT_EQ(env.SheetNames(), (std::vector<std::string>{"One", "Three", "Two"}));
  book.CalcFormulas();
  EXPECT_EQ(sum->NumberValue, 5);

  // A press that hardly moves is a click, not a move; the command moves too.
  const TPoint p = env.Middle(2);
  env.tabs()->MouseDown(mmbLeft, p.X, p.Y);
  env.tabs()->MouseMove(p.X + 3, p.Y);
  env.tabs()->MouseUp(mmbLeft, p.X + 3, p.Y);
  EXPECT_EQ(env.SheetNames(), (std::vector<std::string>{"One", "Three", "Two"}));
  EXPECT_EQ(env.w->Document().Sheet()->GetName(), "Two");
  env.w->MoveSheet(2, 0);
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Two", "One", "Three"}));
  EXPECT_EQ(env.tabs()->Current(), 0);
}

// A tab that is not the shown one, pressed and dragged with the mouse: its sheet is shown and
// moved, as the common programs do (the press used to rebuild the tabs and lose the drag).
TEST(SheetTabs, DraggingAnotherTabShowsAndMovesItsSheet) {
  TabsEnv env;
  env.w->RenameSheet("One");
  env.w->AddSheetClick(nullptr);
  env.w->RenameSheet("Two");
  env.w->AddSheetClick(nullptr);
  env.w->RenameSheet("Three");
  env.ClickTab(0);
  ASSERT_EQ(env.tabs()->Current(), 0);
  QWidget* strip = WidgetOf(env.tabs());
  const TPoint o = env.tabs()->InnerOffset();
  const TPoint from = env.Middle(2);
  const QPoint a(from.X + o.X, from.Y + o.Y);
  const QPoint b(env.tabs()->TabRect(0).Left + 2 + o.X, a.y());
  QTest::mousePress(strip, Qt::LeftButton, {}, a);
  ProcessEvents();
  QTest::mouseMove(strip, (a + b) / 2);
  QTest::mouseMove(strip, b);
  QTest::mouseRelease(strip, Qt::LeftButton, {}, b);
  ProcessEvents();
  EXPECT_EQ(env.SheetNames(), (std::vector<std::string>{"Three", "One", "Two"}));
  EXPECT_EQ(env.w->Document().Sheet()->GetName(), "Three");
  EXPECT_EQ(env.tabs()->Current(), 0);
  EXPECT_EQ(env.w->Document().UndoName(), "Move Sheet");
}

// A sheet hidden in the file has no tab; the tabs and their commands count the sheets that
// show. View > Hide Sheet hides the shown one, View > Show Sheet... lists the hidden ones.
TEST(SheetTabs, HiddenSheetsHaveNoTabAndTheViewMenuHidesAndShows) {
  TabsEnv env;
  env.w->RenameSheet("One");
  for (const char* name : {"Two", "Three", "Four"}) {
    env.w->AddSheetClick(nullptr);
    env.w->RenameSheet(name);
  }
  TsWorkbook& book = *env.w->Document().Workbook();
  book.GetWorksheetByName("One")->Options.Include(soHidden);
  book.GetWorksheetByName("Three")->Options.Include(soHidden);
  book.GetWorksheetByName("Three")->Options.Include(soVeryHidden);
  env.w->Grid->ShowWorksheet(-1);  // as after a load: the first sheet that shows
  env.w->UpdateTitle();
  EXPECT_EQ(env.w->Document().Sheet()->GetName(), "Two");
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Two", "Four"}));
  EXPECT_EQ(env.tabs()->Current(), 0);
  env.ClickTab(1);
  EXPECT_EQ(env.w->Document().Sheet()->GetName(), "Four");
  // A drag of Four before Two moves it before Two among the sheets, hidden ones in place.
  env.DragTab(1, env.tabs()->TabRect(0).Left + 2);
  EXPECT_EQ(env.SheetNames(), (std::vector<std::string>{"One", "Four", "Two", "Three"}));
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Four", "Two"}));

  QMenuBar* bar = WidgetOf(env.w)->window()->findChild<QMenuBar*>();
  auto view = [&] {
    for (QAction* m : bar->actions())
      if (m->text() == "&View") {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(m).center());
        ProcessEvents();
      }
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  ASSERT_TRUE(TabsEnv::Choose(view(), "Hide Sheet"));
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Two"}));
  EXPECT_EQ(env.w->Document().Sheet()->GetName(), "Two");
  EXPECT_EQ(env.w->Document().UndoName(), "Hide Sheet");
  {
    // The last sheet that shows stays.
    ScriptedRequests requests;
    requests.Answer("OK");
    ASSERT_TRUE(TabsEnv::Choose(view(), "Hide Sheet"));
    ASSERT_EQ(requests.Shown().size(), 1u);
    EXPECT_NE(requests.Shown()[0].text.find("only visible"), std::string::npos);
    EXPECT_EQ(env.Names(), (std::vector<std::string>{"Two"}));
  }
  // Show Sheet... lists One and Four, not the very hidden Three.
  ASSERT_TRUE(TabsEnv::Choose(view(), "Show Sheet..."));
  QMenu* list = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(TabsEnv::Titles(list), (std::vector<std::string>{"One", "Four"}));
  ASSERT_TRUE(TabsEnv::Choose(list, "One"));
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(env.w->Document().Sheet()->GetName(), "One");
  EXPECT_EQ(env.tabs()->Current(), 0);
  EXPECT_EQ(env.w->Document().UndoName(), "Show Sheet");
  // Undo hides it again and the tabs follow.
  env.w->UndoClick(nullptr);
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Two"}));
  EXPECT_EQ(env.w->Document().Sheet()->GetName(), "Two");
  env.w->UndoClick(nullptr);
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Four", "Two"}));
}

TEST(SheetTabs, DoubleClickRenamesAndTheTabMenuInsertsDeletesAndRenames) {
  TabsEnv env;
  env.w->AddSheetClick(nullptr);
  DriverClock clock{[] { AskTextWin->Close(); }};
  auto rename = [&](const std::string& name) {
    clock.Then([name] {
      QLineEdit* field = qobject_cast<QLineEdit*>(In(AskTextWin, "String.mui"));
      ASSERT_NE(field, nullptr);
      field->selectAll();
      Type(field, name);
      Click(In(AskTextWin, "Text.mui", "Ok"));
    });
  };
  // Double click on the first tab: that sheet is shown and renamed.
  rename("Data");
  const TPoint p = env.Middle(0);
  env.tabs()->MouseDown(mmbLeft, p.X, p.Y);
  env.tabs()->MouseUp(mmbLeft, p.X, p.Y);
  env.tabs()->DblClick(mmbLeft, p.X, p.Y);
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Data", "New Worksheet"}));
  EXPECT_EQ(env.w->Document().SheetIndex(), 0);

  // The menu on the second tab: Insert puts a new sheet in front of it.
  QMenu* menu = env.TabMenu(1);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(TabsEnv::Titles(menu), (std::vector<std::string>{"Insert Sheet", "Delete Sheet", "Rename Sheet..."}));
  EXPECT_TRUE(TabsEnv::Item(menu, "Delete Sheet")->isEnabled());
  ASSERT_TRUE(TabsEnv::Choose(menu, "Insert Sheet"));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Data", "New Worksheet1", "New Worksheet"}));
  EXPECT_EQ(env.tabs()->Current(), 1);

  // Rename and Delete act on the tab the menu was opened on.
  rename("Last");
  ASSERT_TRUE(TabsEnv::Choose(env.TabMenu(2), "Rename Sheet..."));
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Data", "New Worksheet1", "Last"}));
  {
    ScriptedRequests requests;
    requests.Answer("Remove");
    ASSERT_TRUE(TabsEnv::Choose(env.TabMenu(0), "Delete Sheet"));
    ASSERT_EQ(requests.Shown().size(), 1u);
    EXPECT_EQ(requests.Shown()[0].text, "Remove the sheet \"Data\" with all its cells?");
  }
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"New Worksheet1", "Last"}));

  // Beside the tabs the menu only inserts, at the end.
  const TRect last = env.tabs()->TabRect(1);
  env.tabs()->MouseDown(mmbRight, last.Right + 30, 5);
  ProcessEvents();
  menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(TabsEnv::Item(menu, "Delete Sheet")->isEnabled());
  EXPECT_FALSE(TabsEnv::Item(menu, "Rename Sheet...")->isEnabled());
  ASSERT_TRUE(TabsEnv::Choose(menu, "Insert Sheet"));
  EXPECT_EQ(env.Names().size(), 3u);
  EXPECT_EQ(env.tabs()->Current(), 2);
}

// Chart sheets read from .xlsx: a tab each among the worksheets' where the file has it; its tab
// shows the chart over the whole view, no cells, and what needs cells (typing, menus of cells)
// does nothing; a click and Delete remove the chart sheet, undo gives it back with its series;
// saving keeps it.
TEST(SheetTabs, ChartSheetsHaveTabsAndShowTheirChartWithoutCells) {
  TabsEnv env;
  const std::string path = ::testing::TempDir() + "orla_chart_tabs_" + std::to_string(::getpid()) + ".xlsx";
  {
    TsWorkbook wb;
    TsWorksheet* data = wb.AddWorksheet("Data");
    for (uint32_t r = 0; r < 4; ++r) data->WriteNumberAt(r, 0, r + 1.0);
    wb.AddWorksheet("Other");
    TsChartSheet cs;
    cs.Name = "Sales Chart";
    cs.Position = 2;
    cs.Chart.Legend = clpNone;
    TsChartSeries series;
    series.Values.Ref = "Data!$A$1:$A$4";
    series.HasColor = true;
    series.Color = 0x30A010;  // 0xBBGGRR
    cs.Chart.Series.push_back(series);
    wb.ChartSheets.push_back(cs);
    wb.WriteToFile(path, sfidOOXML, true);
  }
  ASSERT_TRUE(env.w->LoadFile(path));
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Data", "Other", "Sales Chart"}));
  // Where the file puts it among the worksheets, there is its tab.
  env.w->Document().Workbook()->ChartSheets[0].Position = 1;
  env.w->UpdateTitle();
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Data", "Sales Chart", "Other"}));
  EXPECT_EQ(env.w->TabChartSheet(1), 0);
  EXPECT_EQ(env.w->TabSheet(1), -1);
  EXPECT_EQ(env.w->TabSheet(2), 1);

  env.ClickTab(1);
  EXPECT_EQ(env.w->Document().ChartSheetIndex(), 0);
  EXPECT_EQ(env.w->Document().Sheet(), nullptr);
  EXPECT_EQ(env.tabs()->Current(), 1);
  // The chart fills the view: its series' colour shows, no header or grid line is drawn.
  QWidget* panel = TMainWindowEnv::Widget(env.g()->DrawPanel);
  ProcessEvents();
  QImage shot = panel->grab().toImage();
  const TRect r = env.g()->ChartSheetRect();
  ASSERT_GT(r.Right - r.Left, 100);
  const TPoint o = env.g()->DrawPanel->InnerOffset();
  int series = 0;
  for (int y = r.Top; y < r.Bottom; y += 2)
    for (int x = r.Left; x < r.Right; x += 2) series += (shot.pixel(x + o.X, y + o.Y) & 0xffffff) == 0x10A030u;
  EXPECT_GT(series, 200);
  EXPECT_NE(shot.pixel(o.X + 2, o.Y + 2) & 0xffffff, 0xFFFFFFu);  // the margin, not a header cell

  // Keys and cell commands find no cells: nothing changes.
  testing::Type(panel, "42", true);
  for (const auto& [menu, item] : std::vector<std::pair<std::string, std::string>>{
           {"Edit", "Copy"}, {"Edit", "Paste"}, {"Edit", "Fill Down"}, {"Edit", "Delete Rows"},
           {"Insert", "Rows"}, {"View", "Freeze Panes"}, {"View", "Hide Sheet"}})
    if (QAction* a = MenuAction(env.w, menu, item)) a->trigger();
  ProcessEvents();
  EXPECT_EQ(env.w->Document().ChartSheetIndex(), 0);
  EXPECT_FALSE(env.w->Document().Modified());
  EXPECT_FALSE(env.w->Document().CanUndo());

  // Saved while shown: the chart sheet stays in the file.
  env.w->Document().Save(path);
  {
    TsWorkbook back;
    back.ReadFromFile(path, sfidOOXML);
    ASSERT_EQ(back.ChartSheets.size(), 1u);
    EXPECT_EQ(back.ChartSheets[0].Name, "Sales Chart");
    ASSERT_EQ(back.ChartSheets[0].Chart.Series.size(), 1u);
    EXPECT_EQ(back.ChartSheets[0].Chart.Series[0].Values.Ref, "Data!$A$1:$A$4");
  }

  // A click on the chart selects it; Delete deletes the chart sheet, undo brings it back shown.
  testing::Click(panel, QPoint((r.Left + r.Right) / 2 + o.X, (r.Top + r.Bottom) / 2 + o.Y));
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent key(type, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(panel, &key);
  }
  ProcessEvents();
  EXPECT_TRUE(env.w->Document().Workbook()->ChartSheets.empty());
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Data", "Other"}));
  EXPECT_EQ(env.w->Document().SheetIndex(), 0);
  env.w->UndoClick(nullptr);
  ProcessEvents();
  EXPECT_EQ(env.Names(), (std::vector<std::string>{"Data", "Sales Chart", "Other"}));
  EXPECT_EQ(env.w->Document().ChartSheetIndex(), 0);
  EXPECT_EQ(env.tabs()->Current(), 1);
  ASSERT_EQ(env.w->Document().Workbook()->ChartSheets[0].Chart.Series.size(), 1u);

  // A worksheet's tab shows its cells again.
  env.ClickTab(0);
  EXPECT_EQ(env.w->Document().SheetIndex(), 0);
  EXPECT_EQ(env.w->Document().ChartSheetIndex(), -1);
  std::remove(path.c_str());
}

TEST(SheetTabs, ArrowsScrollTabsThatDoNotFit) {
  TabsEnv env;
  for (int i = 0; i < 20; ++i) env.w->AddSheetClick(nullptr);
  WidgetOf(env.tabs())->grab();  // painted: the strip's width is known
  env.w->UpdateTitle();
  // The shown (last) tab is in view, so the first ones are scrolled out.
  const int32_t first = env.tabs()->FirstShown();
  EXPECT_GT(first, 0);
  EXPECT_TRUE(env.tabs()->CanScrollLeft());
  EXPECT_FALSE(env.tabs()->CanScrollRight());
  EXPECT_LE(env.tabs()->TabRect(20).Right, env.tabs()->ViewWidth());
  EXPECT_EQ(env.tabs()->TabAt(env.tabs()->TabRect(first).Left + 1, 5), first);

  const TRect left = env.tabs()->LeftArrowRect(), right = env.tabs()->RightArrowRect();
  env.tabs()->MouseDown(mmbLeft, left.Left + 2, 5);
  EXPECT_EQ(env.tabs()->FirstShown(), first - 1);
  EXPECT_TRUE(env.tabs()->CanScrollRight());
  env.tabs()->MouseDown(mmbLeft, right.Left + 2, 5);
  EXPECT_EQ(env.tabs()->FirstShown(), first);
  // Scrolling changes no sheet; clicking the first tab after scrolling back shows it.
  EXPECT_EQ(env.w->Document().SheetIndex(), 20);
  for (int i = 0; i < 30; ++i) env.tabs()->MouseDown(mmbLeft, left.Left + 2, 5);
  EXPECT_EQ(env.tabs()->FirstShown(), 0);
  env.ClickTab(0);
  EXPECT_EQ(env.w->Document().SheetIndex(), 0);
}

// ---- Name box --------------------------------------------------------------------------------

class NameBoxTest : public ::testing::Test {
 protected:
  NameBoxTest() {
    env.w->AddSheetClick(nullptr);
    env.w->RenameSheet("My Data");
    env.g()->ShowWorksheet(0);
    env.w->UpdateTitle();
    TsWorkbook& b = *env.w->Document().Workbook();
    b.AddDefinedName("Rate", "'My Data'!$D$4");
    b.AddDefinedName("Block", "$B$2:$C$3", 0);  // local to the first sheet, without a sheet
    b.AddDefinedName("Tax", "0.2");
    env.g()->SetCurrentCell(2, 2);
    env.g()->SelectCurrentOnly();
    ProcessEvents();
  }
  TabsEnv env;
};

TEST_F(NameBoxTest, GoesToCellsRangesSheetsAndNames) {
  struct Case {
    const char* text;
    int32_t sheet;
    int32_t col, row;  // the current cell (grid)
    const char* shown;  // the name box afterwards
    int32_t selected;
  } cases[] = {
      {"B200", 0, 2, 200, "B200", 1},
      {"  c5 ", 0, 3, 5, "C5", 1},
      {"A1:C5", 0, 1, 1, "A1:C5", 15},
      {"C5:A1", 0, 1, 1, "A1:C5", 15},
      // A name local to the first sheet, while it is shown.
      {"Block", 0, 2, 2, "B2:C3", 4},
      {"'My Data'!$B$3", 1, 2, 3, "B3", 1},
      {"my data!A2:B2", 1, 1, 2, "A2:B2", 2},
      {"Rate", 1, 4, 4, "D4", 1},
      {"XFD1048576", 1, 16384, 1048576, "XFD1048576", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedRequests requests;
    env.GoTo(c.text);
    EXPECT_TRUE(requests.Shown().empty());
    EXPECT_EQ(env.w->Document().SheetIndex(), c.sheet);
    EXPECT_EQ(env.w->SheetTabs->Current(), c.sheet);
    EXPECT_EQ(env.g()->CurrentCol, c.col);
    EXPECT_EQ(env.g()->CurrentRow, c.row);
    EXPECT_EQ(env.g()->SelectionCount(), c.selected);
    EXPECT_EQ(env.w->NameBox->Contents(), c.shown);
    // The keyboard is back in the grid.
    EXPECT_TRUE(WidgetOf(env.g()->DrawPanel)->hasFocus());
  }
}

TEST_F(NameBoxTest, BadEntriesAreReportedAndChangeNothing) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"hello", "\"hello\" is not a cell, a range or a defined name."},
      {"A1:", "\"A1:\" is not a cell, a range or a defined name."},
      {"One:Two!A1", "\"One:Two!A1\" is not a cell, a range or a defined name."},
      {"Nope!A1", "There is no sheet \"Nope\"."},
      {"Tax", "The name \"Tax\" does not refer to a block of cells (0.2)."},
      {"A1048577", "\"A1048577\" lies outside the sheet (its last cell is XFD1048576)."},
      {"XFE1", "\"XFE1\" lies outside the sheet (its last cell is XFD1048576)."},
      {"0:3", "\"0:3\" is not a cell, a range or a defined name."},
      {"3:x", "\"3:x\" is not a cell, a range or a defined name."},
      {"C:3", "\"C:3\" is not a cell, a range or a defined name."},
      {"3:1048577", "\"3:1048577\" lies outside the sheet (its last cell is XFD1048576)."},
      {"Nope!3:4", "There is no sheet \"Nope\"."},
  };
  const int32_t rows = env.g()->NumRows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedRequests requests;
    requests.Answer("OK");
    env.GoTo(c.text);
    ASSERT_EQ(requests.Shown().size(), 1u);
    EXPECT_EQ(requests.Shown()[0].title, "Go To");
    EXPECT_EQ(requests.Shown()[0].text, c.message);
    EXPECT_EQ(env.w->Document().SheetIndex(), 0);
    EXPECT_EQ(env.g()->CurrentCol, 2);
    EXPECT_EQ(env.g()->CurrentRow, 2);
    EXPECT_EQ(env.g()->NumRows(), rows);
    EXPECT_EQ(env.w->NameBox->Contents(), "B2");
  }
}

TEST_F(NameBoxTest, WholeRowsAndColumnsGoAndShowAsLines) {
  struct Case {
    const char* text;
    int32_t sheet;
    bool cols;
    int32_t first, last;  // grid lines selected
    const char* shown;
  } cases[] = {
      {"3:5", 0, false, 3, 5, "3:5"},
      {"5:3", 0, false, 3, 5, "3:5"},
      {"$7:$7", 0, false, 7, 7, "7:7"},
      {"c:e", 0, true, 3, 5, "C:E"},
      {"$B:$B", 0, true, 2, 2, "B:B"},
      // Past the grid's end: the grid shows the first lines, the selection names them all.
      {"500:100000", 0, false, 500, 100000, "500:100000"},
      {"1:1048576", 0, false, 1, 1048576, "1:1048576"},
      {"A:XFD", 0, true, 1, 16384, "A:XFD"},
      {"'My Data'!2:4", 1, false, 2, 4, "2:4"},
      {"my data!AA:AB", 1, true, 27, 28, "AA:AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedRequests requests;
    env.GoTo(c.text);
    EXPECT_TRUE(requests.Shown().empty());
    EXPECT_EQ(env.w->Document().SheetIndex(), c.sheet);
    int32_t a = -1, b = -1;
    EXPECT_TRUE(c.cols ? env.g()->SelectedColumns(a, b) : env.g()->SelectedRows(a, b));
    EXPECT_EQ(a, c.first);
    EXPECT_EQ(b, c.last);
    EXPECT_EQ(env.w->NameBox->Contents(), c.shown);
    // The first line's first cell is current and in view; the grid never grows to a million.
    EXPECT_EQ(env.g()->CurrentCol, c.cols ? c.first : 1);
    EXPECT_EQ(env.g()->CurrentRow, c.cols ? 1 : c.first);
    EXPECT_LE(env.g()->NumRows(), 1000);
    EXPECT_TRUE(env.g()->IsSelected(c.cols ? c.first : env.g()->NumCols() - 1, c.cols ? env.g()->NumRows() - 1 : c.first));
  }
}

TEST_F(NameBoxTest, HeaderClicksAndCtrlAShowLines) {
  QWidget* panel = WidgetOf(env.g()->DrawPanel);
  panel->setFocus();
  ProcessEvents();
  auto header = [&](int32_t col, int32_t row, bool shift) {
    if (shift) QTest::keyPress(panel, Qt::Key_Shift);
    ProcessEvents();
    const TRect h = env.g()->CellRect(col, row);
    bool eat = false;
    env.g()->MouseDown(env.g(), mmbLeft, (h.Left + h.Right) / 2, (h.Top + h.Bottom) / 2, eat);
    env.g()->MouseUp(env.g(), mmbLeft, (h.Left + h.Right) / 2, (h.Top + h.Bottom) / 2, eat);
    if (shift) QTest::keyRelease(panel, Qt::Key_Shift);
    ProcessEvents();
    return env.w->NameBox->Contents();
  };
  EXPECT_EQ(header(0, 3, false), "3:3");
  EXPECT_EQ(header(0, 5, true), "3:5");
  EXPECT_EQ(header(0, 1, true), "1:3");  // Shift extends from the line first clicked
  EXPECT_EQ(header(3, 0, false), "C:C");
  EXPECT_EQ(header(5, 0, true), "C:E");
  // Shift on a row header after columns starts over.
  EXPECT_EQ(header(0, 4, true), "4:4");
  // A block that happens to span the grid's width is still a block.
  env.Drag(1, 2, env.g()->NumCols() - 1, 2);
  EXPECT_EQ(env.w->NameBox->Contents(), "A2:" + GetCellString(1, uint32_t(env.g()->NumCols() - 2), {rfRow, rfCol}));

  // Ctrl+A: every row of the sheet, also those past the grid's end.
  env.w->Document().Sheet()->WriteNumberAt(1048575, 2, 4);
  env.w->Document().Sheet()->WriteNumberAt(0, 0, 1);
  QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
  ProcessEvents();
  EXPECT_EQ(env.w->NameBox->Contents(), "1:1048576");
  EXPECT_EQ(env.w->SumLabel->Contents(), "Sum=5   Average=2.5   Count=2");
}

TEST_F(NameBoxTest, CtrlGFocusesItAndItShowsTheSelection) {
  QWidget* panel = WidgetOf(env.g()->DrawPanel);
  panel->setFocus();
  ProcessEvents();
  QTest::keyClick(panel, Qt::Key_G, Qt::ControlModifier);
  ProcessEvents();
  EXPECT_TRUE(env.NameBox()->hasFocus());
  EXPECT_EQ(env.NameBox()->selectedText().toStdString(), "B2");

  env.Drag(1, 1, 3, 5);
  EXPECT_EQ(env.w->NameBox->Contents(), "A1:C5");
  env.Drag(3, 5, 3, 5);
  EXPECT_EQ(env.w->NameBox->Contents(), "C5");
}

// ---- Status figures --------------------------------------------------------------------------

TEST(StatusSums, FiguresOfTheSelection) {
  TabsEnv env;
  TsWorksheet& s = *env.w->Document().Sheet();
  s.WriteNumberAt(0, 0, 0.1);
  s.WriteNumberAt(1, 0, 0.2);
  s.WriteTextAt(2, 0, "x");
  s.WriteBooleanAt(0, 1, true);
  s.WriteFormulaAt(1, 1, "=A1+A2");
  s.WriteDateTimeAt(4, 0, 2.0);
  s.WriteBackgroundColorAt(5, 0, 0x00FF00);  // a formatted empty cell does not count
  env.w->Document().Workbook()->CalcFormulas();
  struct Case {
    int32_t c1, r1, c2, r2;  // grid cells
    const char* text;
  } cases[] = {
      {1, 1, 1, 4, "Sum=0.3   Average=0.15   Count=3"},
      {1, 1, 2, 2, "Sum=0.6   Average=0.2   Count=4"},
      {1, 3, 1, 3, "Count=1"},
      {4, 4, 5, 9, ""},
      {1, 1, 1, 6, "Sum=2.3   Average=0.7666666667   Count=4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.c1) + "," + std::to_string(c.r1));
    env.Drag(c.c1, c.r1, c.c2, c.r2);
    EXPECT_EQ(env.w->SumLabel->Contents(), c.text);
  }
  // A whole column from its header; the input message keeps its place beside the figures.
  bool eat = false;
  const TRect h = env.g()->CellRect(1, 0);
  env.g()->MouseDown(env.g(), mmbLeft, (h.Left + h.Right) / 2, (h.Top + h.Bottom) / 2, eat);
  ProcessEvents();
  EXPECT_EQ(env.w->SumLabel->Contents(), "Sum=2.3   Average=0.7666666667   Count=4");
  EXPECT_NE(env.w->InputMessageLabel, nullptr);
  // The average reads as the current cell shows numbers; the sum stays in the general form.
  struct Formatted {
    const char* code;
    const char* text;
  } formats[] = {
      {"0.00", "Sum=2.3   Average=0.77   Count=4"},
      {"0.0%", "Sum=2.3   Average=76.7%   Count=4"},
      {"General", "Sum=2.3   Average=0.7666666667   Count=4"},
  };
  for (const Formatted& f : formats) {
    SCOPED_TRACE(f.code);
    s.WriteNumberFormatAt(0, 0, nfCustom, f.code);
    env.Drag(1, 1, 1, 6);
    EXPECT_EQ(env.w->SumLabel->Contents(), f.text);
  }
  // Erasing the selection updates the figures without a new selection.
  env.Drag(1, 1, 1, 2);
  env.w->EraseClick(nullptr);
  EXPECT_EQ(env.w->SumLabel->Contents(), "");
}

// The figures follow changes of the selected cells' values that leave the selection as it is:
// a fill, a recalculation, undo and redo.
TEST(StatusSums, FiguresFollowChangesOfTheSelectedValues) {
  TabsEnv env;
  TsWorksheet& s = *env.w->Document().Sheet();
  s.WriteNumberAt(0, 0, 5);
  s.WriteNumberAt(1, 0, 1);
  s.WriteNumberAt(2, 0, 1);
  s.WriteFormulaAt(0, 2, "=A1*10");
  s.WriteFormulaAt(1, 2, "=A2*10");
  QWidget* panel = WidgetOf(env.g()->DrawPanel);
  env.Drag(1, 1, 1, 3);
  EXPECT_EQ(env.w->SumLabel->Contents(), "Sum=7   Average=2.333333333   Count=3");
  panel->setFocus();
  QTest::keyClick(panel, Qt::Key_D, Qt::ControlModifier);  // A1 down over A2:A3
  ProcessEvents();
  EXPECT_EQ(s.ReadAsNumberAt(2, 0), 5);
  EXPECT_EQ(env.w->SumLabel->Contents(), "Sum=15   Average=5   Count=3");
  QTest::keyClick(panel, Qt::Key_Z, Qt::ControlModifier);
  ProcessEvents();
  EXPECT_EQ(env.w->SumLabel->Contents(), "Sum=7   Average=2.333333333   Count=3");
  QTest::keyClick(panel, Qt::Key_Y, Qt::ControlModifier);
  ProcessEvents();
  EXPECT_EQ(env.w->SumLabel->Contents(), "Sum=15   Average=5   Count=3");

  // The formulas selected; a cell they depend on is written (by the sheet's own call, as the
  // search window or any other writer does): their new results count.
  env.Drag(3, 1, 3, 2);
  EXPECT_EQ(env.w->SumLabel->Contents(), "Sum=100   Average=50   Count=2");
  s.WriteNumberAt(1, 0, 2);
  EXPECT_EQ(env.w->SumLabel->Contents(), "Sum=70   Average=35   Count=2");
  // A change outside the selection that changes no result selected leaves them right too.
  s.WriteNumberAt(9, 9, 1000);
  EXPECT_EQ(env.w->SumLabel->Contents(), "Sum=70   Average=35   Count=2");
}

TEST(StatusSums, RangeSumsVisitOnlyStoredCells) {
  TsWorkbook book;
  TsWorksheet* s = book.AddWorksheet("S");
  s->WriteNumberAt(0, 0, 1);
  s->WriteNumberAt(1048575, 16383, 2);
  s->WriteTextAt(500000, 7, "t");
  s->WriteNumberAt(500000, 8, 4);  // outside the second range
  TSelectionSums all;
  AddRangeSums(*s, {0, 0, 1048575, 16383}, all);
  EXPECT_EQ(all.Count, 4u);
  EXPECT_EQ(all.Numbers, 3u);
  EXPECT_EQ(all.Sum, 7);
  TSelectionSums part;
  AddRangeSums(*s, {1, 0, 1048575, 7}, part);
  EXPECT_EQ(part.Count, 1u);
  EXPECT_EQ(part.Numbers, 0u);
  EXPECT_EQ(SumsText(part, book.FormatSettings), "Count=1");
  book.FormatSettings.DecimalSeparator = ',';
  EXPECT_EQ(SumsText(all, book.FormatSettings), "Sum=7   Average=2,333333333   Count=4");
  // In a 1904 workbook a date counts as its serial there (1/1/2020 is 42369), a time as itself.
  s->WriteDateTimeAt(2, 0, 43831);
  s->WriteDateTimeAt(3, 0, 0.5);
  TSelectionSums dates;
  dates.DateOffset = NullDateOffset(nd19040101);
  AddRangeSums(*s, {2, 0, 3, 0}, dates);
  EXPECT_EQ(dates.Sum, 42369.5);
}

}  // namespace
}  // namespace orla
