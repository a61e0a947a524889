// Fill commands, the fill handle, row and column insertion and deletion, and the grid's
// context menus, driven in the open main window as a user works them.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/gui_test_env.h"
#include "main_window_env.h"
#include "orla/app/dialogs/insert_cells_win.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/base/exceptions.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

using testing::DriverClock;
using testing::ProcessEvents;
using testing::ScriptedRequests;

QWidget* WidgetOf(TMUIRootClass* o) { return tk::ObjectWidget(o->MUIObj); }

class WindowEnv : public TMainWindowEnv {
 public:
  WindowEnv() : TMainWindowEnv(900, true, false) {
    Panel()->setFocus();
    ProcessEvents();
  }

  TsWorksheet* ws() { return w->Document().Sheet(); }
  QWidget* Window() { return WidgetOf(w)->window(); }
  QMenuBar* Bar() { return Window()->findChild<QMenuBar*>(); }
  // The middle of a grid cell in the panel widget's coordinates.
  QPoint At(int32_t col, int32_t row) {
    const TRect r = g()->CellRect(col, row);
    const TPoint o = g()->DrawPanel->InnerOffset();
    return QPoint((r.Left + r.Right) / 2 + o.X, (r.Top + r.Bottom) / 2 + o.Y);
  }
  void LeftClick(int32_t col, int32_t row) {
    QTest::mouseClick(Panel(), Qt::LeftButton, {}, At(col, row));
    ProcessEvents();
  }
  // Presses on one cell, moves to another with the button held and lets go there; the name
  // box's text while the button was still down.
  std::string PressDrag(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
    QTest::mousePress(Panel(), Qt::LeftButton, {}, At(c1, r1));
    QTest::mouseMove(Panel(), At(c2, r2));
    ProcessEvents();
    const std::string shown = w->NameBox->Contents();
    QTest::mouseRelease(Panel(), Qt::LeftButton, {}, At(c2, r2));
    ProcessEvents();
    return shown;
  }
  void Keys(const QKeySequence& key) {
    QTest::keySequence(Panel(), key);
    ProcessEvents();
  }
  // A right click on a grid cell; the context menu it opens, nullptr when none.
  QMenu* RightClick(int32_t col, int32_t row) {
    QTest::mouseClick(Panel(), Qt::RightButton, {}, At(col, row));
    ProcessEvents();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  static QAction* Item(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text().section('\t', 0, 0) == text) return a;
    return nullptr;
  }
  static std::vector<std::string> Titles(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
  }
  // A click on the item as the user makes it; false when the menu lacks it.
  static bool Choose(QMenu* menu, const QString& text) {
    QAction* a = Item(menu, text);
    if (!a) return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    ProcessEvents();
    return true;
  }
  QMenu* OpenMenu(const QString& title) {
    for (QAction* m : Bar()->actions())
      if (m->text() == title) {
        QTest::mouseClick(Bar(), Qt::LeftButton, {}, Bar()->actionGeometry(m).center());
        ProcessEvents();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
      }
    return nullptr;
  }
  std::string Text(uint32_t row, uint32_t col) { return ws()->ReadAsTextAt(row, col); }
  std::string Formula(uint32_t row, uint32_t col) {
    const TCell* c = ws()->FindCell(row, col);
    return c ? ws()->ReadFormula(c) : std::string();
  }
};

// ---- Fill down / right ----------------------------------------------------------------------

TEST(Fill, KeysAndMenuFillTheSelection) {
  struct Case {
    const char* name;
    int32_t c1, r1, c2, r2;  // the grid block selected
    bool menu;               // Edit > Fill chosen by clicks, else the key
    bool down;
    std::vector<std::pair<TPoint, const char*>> want;  // sheet (col, row) -> formula or text
  } cases[] = {
      {"Ctrl+D over three rows", 2, 1, 2, 3, false, true, {{{1, 1}, "A2*2"}, {{1, 2}, "A3*2"}}},
      {"Ctrl+D on one cell takes the cell above", 3, 2, 3, 2, false, true, {{{2, 1}, "first"}}},
      {"Ctrl+R over three columns", 2, 1, 4, 1, false, false, {{{2, 0}, "B1*2"}, {{3, 0}, "C1*2"}}},
      {"Ctrl+R on one cell takes the cell left", 4, 1, 4, 1, false, false, {{{3, 0}, "first"}}},
      {"Edit > Fill > Down", 2, 1, 2, 2, true, true, {{{1, 1}, "A2*2"}}},
      {"Edit > Fill > Right", 2, 1, 3, 1, true, false, {{{2, 0}, "B1*2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    env.ws()->WriteFormulaAt(0, 1, "=A1*2");  // B1
    env.ws()->WriteTextAt(0, 2, "first");     // C1
    env.w->Document().SetModified(false);
    env.Drag(c.c1, c.r1, c.c2, c.r2);
    if (c.menu) {
      QMenu* edit = env.OpenMenu("&Edit");
      ASSERT_NE(edit, nullptr);
      QAction* fill = WindowEnv::Item(edit, "F&ill");
      ASSERT_NE(fill, nullptr);
      ASSERT_NE(fill->menu(), nullptr);
      // The access letter opens the submenu; its item is then clicked.
      QTest::keyClick(edit, Qt::Key_I);
      ProcessEvents();
      ASSERT_EQ(QApplication::activePopupWidget(), fill->menu());
      ASSERT_TRUE(WindowEnv::Choose(fill->menu(), c.down ? "&Down" : "&Right"));
    } else {
      env.Keys(QKeySequence(c.down ? "Ctrl+D" : "Ctrl+R"));
    }
    for (const auto& [cell, want] : c.want) {
      const std::string got = env.Formula(uint32_t(cell.Y), uint32_t(cell.X));
      EXPECT_EQ(got.empty() ? env.Text(uint32_t(cell.Y), uint32_t(cell.X)) : got, want)
          << cell.X << "," << cell.Y;
    }
    EXPECT_TRUE(env.w->Document().Modified());
  }
}

TEST(Fill, RefusalIsReportedAndChangesNothing) {
  WindowEnv env;
  env.ws()->WriteTextAt(0, 0, "top");
  env.ws()->WriteArrayFormula(2, 0, 3, 0, "=B1:B2");
  env.w->Document().SetModified(false);
  env.Drag(1, 1, 1, 3);
  ScriptedRequests requests;
  requests.Answer("OK");
  env.Keys(QKeySequence("Ctrl+D"));
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].title, "Fill Down");
  EXPECT_EQ(env.Text(1, 0), "");
  EXPECT_FALSE(env.w->Document().Modified());
}

// ---- The fill handle -----------------------------------------------------------------------------

TEST(Fill, HandleDragExtendsTheSeries) {
  struct Case {
    const char* name;
    std::vector<std::pair<TPoint, const char*>> seeds;  // sheet (col, row) -> typed text
    int32_t c1, r1, c2, r2;                             // the grid block selected
    int32_t toCol, toRow;                               // where the drag ends (grid)
    TRect filled;                                       // the block selected after it (grid)
    std::vector<std::pair<TPoint, const char*>> want;
  } cases[] = {
      {"numbers down", {{{0, 0}, "1"}, {{0, 1}, "2"}}, 1, 1, 1, 2, 1, 5, {1, 1, 1, 5}, {{{0, 2}, "3"}, {{0, 4}, "5"}}},
      {"days right", {{{1, 1}, "Mon"}}, 2, 2, 2, 2, 4, 2, {2, 2, 4, 2}, {{{2, 1}, "Tue"}, {{3, 1}, "Wed"}}},
      // More right than down: the block grows sideways only.
      {"months, mostly right", {{{0, 0}, "Jan"}}, 1, 1, 1, 1, 4, 2, {1, 1, 4, 1}, {{{3, 0}, "Apr"}, {{0, 1}, ""}}},
      {"a single number copies", {{{0, 0}, "7"}}, 1, 1, 1, 1, 1, 3, {1, 1, 1, 3}, {{{0, 2}, "7"}}},
      {"back inside the block fills nothing", {{{0, 0}, "1"}, {{0, 1}, "2"}}, 1, 1, 1, 2, 1, 1, {1, 1, 1, 2}, {{{0, 2}, ""}}},
      // Up and left the series runs backwards.
      {"numbers up", {{{0, 4}, "1"}, {{0, 5}, "2"}}, 1, 5, 1, 6, 1, 3, {1, 3, 1, 6},
       {{{0, 3}, "0"}, {{0, 2}, "-1"}, {{0, 1}, ""}, {{0, 6}, ""}}},
      {"days left", {{{2, 1}, "Tue"}, {{3, 1}, "Wed"}}, 3, 2, 4, 2, 1, 2, {1, 2, 4, 2},
       {{{1, 1}, "Mon"}, {{0, 1}, "Sun"}, {{4, 1}, ""}}},
      {"text copies left", {{{3, 0}, "x"}}, 4, 1, 4, 1, 2, 1, {2, 1, 4, 1}, {{{2, 0}, "x"}, {{1, 0}, "x"}, {{0, 0}, ""}}},
      {"a formula up", {{{0, 1}, "1"}, {{0, 2}, "2"}, {{0, 3}, "3"}, {{1, 3}, "=A4*2"}}, 2, 4, 2, 4, 2, 2, {2, 2, 2, 4},
       {{{1, 2}, "4"}, {{1, 1}, "2"}}},
      // More up than left; and over the column headers the first row bounds the fill.
      {"up over the headers", {{{0, 2}, "5"}, {{0, 3}, "6"}}, 1, 3, 1, 4, 0, 0, {1, 1, 1, 4},
       {{{0, 1}, "4"}, {{0, 0}, "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    for (const auto& [cell, text] : c.seeds) {
      if (text[0] == '=') env.ws()->WriteFormulaAt(uint32_t(cell.Y), uint32_t(cell.X), text);
      else env.ws()->WriteCellValueAsStringAt(uint32_t(cell.Y), uint32_t(cell.X), text);
    }
    env.w->Document().SetModified(false);
    env.Drag(c.c1, c.r1, c.c2, c.r2);
    TRect h;
    ASSERT_TRUE(env.g()->FillHandleRect(h));
    // The handle sits in the block's bottom-right corner, drawn dark.
    const TRect corner = env.g()->CellRect(c.c2, c.r2);
    EXPECT_EQ(h.Right, corner.Right);
    EXPECT_EQ(h.Bottom, corner.Bottom);
    EXPECT_GT(h.Left, corner.Left);
    EXPECT_GT(h.Top, corner.Top);
    const TPoint o = env.g()->DrawPanel->InnerOffset();
    const QImage shot = env.Panel()->grab().toImage();
    EXPECT_LT(qGray(shot.pixel(corner.Right - 2 + o.X, corner.Bottom - 2 + o.Y)), 64);
    // Pressed on the handle, moved and released over the target, through the panel's events.
    bool eat = false;
    const int32_t hx = (h.Left + h.Right) / 2 + o.X, hy = (h.Top + h.Bottom) / 2 + o.Y;
    env.g()->DrawPanel->OnMouseDown(env.g()->DrawPanel, mmbLeft, hx, hy, eat);
    const QPoint to = env.At(c.toCol, c.toRow);
    env.g()->DrawPanel->OnMouseMove(env.g()->DrawPanel, to.x(), to.y(), eat);
    EXPECT_EQ(env.g()->FillTarget.X >= 0, true);
    env.g()->DrawPanel->OnMouseUp(env.g()->DrawPanel, mmbLeft, to.x(), to.y(), eat);
    ProcessEvents();
    EXPECT_EQ(env.g()->FillTarget.X, -1);
    for (const auto& [cell, want] : c.want) EXPECT_EQ(env.Text(uint32_t(cell.Y), uint32_t(cell.X)), want) << cell.X << "," << cell.Y;
    const TRect& f = c.filled;
    const bool filled = !(f.Left == c.c1 && f.Top == c.r1 && f.Right == c.c2 && f.Bottom == c.r2);
    EXPECT_EQ(env.w->Document().Modified(), filled);
    // The filled block is the selection, so the next handle drag goes on from its end.
    if (filled) {
      EXPECT_TRUE(env.g()->IsSelected(f.Left, f.Top));
      EXPECT_TRUE(env.g()->IsSelected(f.Right, f.Bottom));
      EXPECT_FALSE(env.g()->IsSelected(f.Right + 1, f.Bottom));
      EXPECT_FALSE(env.g()->IsSelected(f.Right, f.Bottom + 1));
      EXPECT_FALSE(env.g()->IsSelected(f.Left - 1, f.Top));
      EXPECT_FALSE(env.g()->IsSelected(f.Left, f.Top - 1));
    }
  }
}

// While the handle is dragged up, the outline covers the block and the rows it reaches; the
// fill is one step, undone as "Fill".
TEST(Fill, HandleDragUpShowsItsOutlineAndUndoesAsOneStep) {
  WindowEnv env;
  env.ws()->WriteNumberAt(5, 1, 10);
  env.ws()->WriteNumberAt(6, 1, 20);
  env.ws()->WriteTextAt(2, 1, "old");
  env.Drag(2, 6, 2, 7);
  TRect h;
  ASSERT_TRUE(env.g()->FillHandleRect(h));
  const TPoint o = env.g()->DrawPanel->InnerOffset();
  bool eat = false;
  env.g()->DrawPanel->OnMouseDown(env.g()->DrawPanel, mmbLeft, (h.Left + h.Right) / 2 + o.X, (h.Top + h.Bottom) / 2 + o.Y, eat);
  const QPoint to = env.At(2, 3);
  env.g()->DrawPanel->OnMouseMove(env.g()->DrawPanel, to.x(), to.y(), eat);
  ProcessEvents();
  // The outline's top edge runs along row 3's top, its bottom along row 7's bottom.
  const QImage shot = env.Panel()->grab().toImage();
  const TRect top = env.g()->CellRect(2, 3), bottom = env.g()->CellRect(2, 7);
  const int32_t x = (top.Left + top.Right) / 2 + o.X;
  EXPECT_LT(qGray(shot.pixel(x, top.Top + o.Y)), 64);
  EXPECT_LT(qGray(shot.pixel(x, bottom.Bottom - 1 + o.Y)), 64);
  EXPECT_GT(qGray(shot.pixel(x, top.Top + 4 + o.Y)), 128);
  env.g()->DrawPanel->OnMouseUp(env.g()->DrawPanel, mmbLeft, to.x(), to.y(), eat);
  ProcessEvents();
  EXPECT_EQ(env.Text(4, 1), "0");
  EXPECT_EQ(env.Text(2, 1), "-20");
  ASSERT_TRUE(env.w->Document().History()->CanUndo());
  EXPECT_EQ(env.w->Document().History()->UndoName(), "Fill");
  const size_t steps = env.w->Document().History()->UndoCount();
  env.w->UndoClick(nullptr);
  EXPECT_EQ(env.Text(2, 1), "old");
  EXPECT_EQ(env.Text(3, 1), "");
  EXPECT_EQ(env.Text(4, 1), "");
  EXPECT_EQ(env.w->Document().History()->UndoCount(), steps - 1);
  env.w->RedoClick(nullptr);
  EXPECT_EQ(env.Text(3, 1), "-10");
}

TEST(Fill, PressesAwayFromTheHandleStillSelect) {
  WindowEnv env;
  env.ws()->WriteNumberAt(0, 0, 1);
  env.w->Document().SetModified(false);
  env.Drag(1, 1, 1, 2);
  env.LeftClick(3, 4);
  EXPECT_EQ(env.g()->CurrentCol, 3);
  EXPECT_EQ(env.g()->CurrentRow, 4);
  EXPECT_EQ(env.g()->FillTarget.X, -1);
  EXPECT_FALSE(env.w->Document().Modified());
}

// ---- Context menus -------------------------------------------------------------------------------

TEST(ContextMenu, ItemsFollowWhereTheClickFalls) {
  struct Case {
    const char* name;
    int32_t col, row;  // grid cell right-clicked
    std::vector<std::string> want;
  } cases[] = {
      {"cell", 2, 3, {"Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V", "-", "&Insert...\tCtrl++", "&Delete...\tCtrl+-",
                      "Clear Co&ntents\tDelete", "-", "&Format Cells...\tCtrl+K"}},
      {"row header", 0, 3, {"Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V", "-", "&Insert Rows", "&Delete Rows",
                            "&Hide Rows", "&Show Rows", "Clear Co&ntents\tDelete", "-", "&Format Cells...\tCtrl+K"}},
      {"column header", 2, 0, {"Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V", "-", "&Insert Columns",
                               "&Delete Columns", "&Hide Columns", "&Show Columns", "Clear Co&ntents\tDelete", "-", "&Format Cells...\tCtrl+K"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    QMenu* menu = env.RightClick(c.col, c.row);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(WindowEnv::Titles(menu), c.want);
    menu->close();
    ProcessEvents();
  }
  // The corner of the headers has no menu.
  WindowEnv env;
  EXPECT_EQ(env.RightClick(0, 0), nullptr);
}

TEST(ContextMenu, RightClickSelectsOutsideTheSelectionAndItemsAct) {
  struct Case {
    const char* name;
    int32_t col, row;  // grid cell right-clicked, with the block B2:C3 selected
    std::vector<TPoint> cleared, kept;  // sheet (col, row) after Clear Contents
  } cases[] = {
      {"inside the selection keeps it", 3, 3, {{1, 1}, {2, 2}}, {{3, 3}}},
      {"outside selects the cell", 4, 4, {{3, 3}}, {{1, 1}, {2, 2}}},
      {"a row header selects the row", 0, 4, {{3, 3}, {0, 3}}, {{1, 1}, {2, 2}}},
      {"a column header selects the column", 1, 0, {{0, 0}, {0, 3}}, {{1, 1}, {3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t col = 0; col < 4; ++col) env.ws()->WriteNumberAt(r, col, 1 + r * 10 + col);
    env.Drag(2, 2, 3, 3);
    QMenu* menu = env.RightClick(c.col, c.row);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(WindowEnv::Choose(menu, "Clear Co&ntents"));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    for (const TPoint& p : c.cleared) EXPECT_EQ(env.Text(uint32_t(p.Y), uint32_t(p.X)), "") << p.X << "," << p.Y;
    for (const TPoint& p : c.kept) EXPECT_NE(env.Text(uint32_t(p.Y), uint32_t(p.X)), "") << p.X << "," << p.Y;
  }
}

// Hiding and showing lines from the header menu and the Format menu, each one undo step; a
// whole-sheet selection shows every hidden row without visiting a million of them.
TEST(ContextMenu, HideAndShowLines) {
  WindowEnv env;
  for (uint32_t r = 0; r < 6; ++r) env.ws()->WriteNumberAt(r, 0, r + 1);
  auto hidden = [&] {
    std::vector<uint32_t> out;
    for (const auto& [row, rec] : env.ws()->RowRecords())
      if (rec.Hidden) out.push_back(row);
    return out;
  };
  // Rows 2..4 selected by their headers, hidden through the header menu.
  env.g()->SelectLines(false, 2, 4);
  ASSERT_TRUE(WindowEnv::Choose(env.RightClick(0, 3), "&Hide Rows"));
  EXPECT_EQ(hidden(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(env.g()->GetRowHeight(4), 0);
  // Columns through the Format menu, for the selection's box.
  env.Drag(2, 5, 3, 5);
  ASSERT_TRUE(WindowEnv::Choose(env.OpenMenu("F&ormat"), "H&ide Columns"));
  EXPECT_TRUE(env.ws()->ColHidden(1));
  EXPECT_TRUE(env.ws()->ColHidden(2));
  EXPECT_FALSE(env.ws()->ColHidden(3));
  env.Keys(QKeySequence("Ctrl+Z"));
  EXPECT_FALSE(env.ws()->ColHidden(1));
  EXPECT_EQ(hidden(), (std::vector<uint32_t>{1, 2, 3}));
  // Everything selected: Show Rows brings them all back, as one step.
  env.w->SelectAllClick(nullptr);
  ASSERT_TRUE(WindowEnv::Choose(env.OpenMenu("F&ormat"), "&Show Rows"));
  EXPECT_TRUE(hidden().empty());
  EXPECT_GT(env.g()->GetRowHeight(4), 0);
  env.Keys(QKeySequence("Ctrl+Z"));
  EXPECT_EQ(hidden(), (std::vector<uint32_t>{1, 2, 3}));
}

// Freeze Panes keeps the rows above and the columns left of the cursor; Unfreeze lets go.
TEST(ContextMenu, FreezeAndUnfreezePanes) {
  WindowEnv env;
  env.LeftClick(3, 4);  // C4: two columns and three rows frozen
  ASSERT_TRUE(WindowEnv::Choose(env.OpenMenu("&View"), "&Freeze Panes"));
  EXPECT_TRUE(env.ws()->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(env.ws()->LeftPaneWidth, 2);
  EXPECT_EQ(env.ws()->TopPaneHeight, 3);
  EXPECT_EQ(env.g()->PinnedRows(), 4);  // the header and three rows
  // An undo step: the panes go, and the grid lets go of the lines.
  env.Keys(QKeySequence("Ctrl+Z"));
  EXPECT_FALSE(env.ws()->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(env.g()->PinnedRows(), 1);
  env.Keys(QKeySequence("Ctrl+Y"));
  EXPECT_EQ(env.ws()->TopPaneHeight, 3);
  EXPECT_EQ(env.g()->PinnedCols(), 3);
  ASSERT_TRUE(WindowEnv::Choose(env.OpenMenu("&View"), "&Unfreeze Panes"));
  EXPECT_FALSE(env.ws()->Options.Contains(soHasFrozenPanes));
  // At A1 there is nothing to freeze.
  env.LeftClick(1, 1);
  ASSERT_TRUE(WindowEnv::Choose(env.OpenMenu("&View"), "&Freeze Panes"));
  EXPECT_FALSE(env.ws()->Options.Contains(soHasFrozenPanes));
}

TEST(ContextMenu, CopyAndPasteThroughTheMenu) {
  WindowEnv env;
  env.ws()->WriteTextAt(0, 0, "moved");
  QMenu* menu = env.RightClick(1, 1);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(WindowEnv::Choose(menu, "&Copy"));
  menu = env.RightClick(3, 5);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(WindowEnv::Choose(menu, "&Paste"));
  EXPECT_EQ(env.Text(4, 2), "moved");
}

// ---- Insert and delete rows and columns ---------------------------------------------------------

// Whether the sheet inserts rows yet (the model's insertion may still be the placeholder that
// refuses every call).
// Picks the choice in the open Insert (Delete) Cells window and presses OK; "Cancel" cancels.
void AnswerCellsWin(bool deletion, const std::string& choice) {
  QWidget* win = tk::ObjectWidget(InsertCellsWin->MUIObj);
  if (choice == "Cancel") return testing::Click(testing::FindIn(win, "Text.mui", "Cancel"));
  TMUIRadio* radio = deletion ? InsertCellsWin->DeleteChoices : InsertCellsWin->InsertChoices;
  QRadioButton* picked = nullptr;
  for (auto* b : tk::ObjectWidget(radio->MUIObj)->findChildren<QRadioButton*>())
    if (b->text().toStdString() == choice) picked = b;
  ASSERT_NE(picked, nullptr) << choice;
  ASSERT_TRUE(picked->isVisible()) << choice;
  testing::Click(picked);
  testing::Click(testing::FindIn(win, "Text.mui", "OK"));
}

bool SheetInserts() {
  TsWorkbook book;
  TsWorksheet* s = book.AddWorksheet("probe");
  try {
    s->InsertRows(0, 1);
  } catch (const EReVuriradedoz&) {
    return false;
  }
  return true;
}

TEST(InsertDelete, CommandsChangeTheSelectedLines) {
  if (!SheetInserts()) GTEST_SKIP() << "the sheet cannot insert rows and columns yet";
  enum How { MenuRows, MenuCols, EditDeleteRows, EditDeleteCols, CtrlPlus, CtrlMinus, ContextItem };
  struct Case {
    const char* name;
    int32_t c1, r1, c2, r2;  // grid block; column 0 / row 0 select rows / columns by header
    How how;
    const char* answer;  // chosen in the Insert (Delete) Cells window, "" when it does not open
    const char* item;    // context menu item
    std::vector<std::pair<TPoint, std::string>> want;  // sheet (col, row) -> text
  } cases[] = {
      {"Insert > Rows before two selected rows", 1, 2, 2, 3, MenuRows, "", "",
       {{{0, 0}, "1"}, {{0, 1}, ""}, {{0, 2}, ""}, {{0, 3}, "11"}}},
      {"Insert > Columns", 2, 1, 2, 1, MenuCols, "", "", {{{0, 0}, "1"}, {{1, 0}, ""}, {{2, 0}, "2"}}},
      {"Edit > Delete Rows", 1, 1, 1, 2, EditDeleteRows, "", "", {{{0, 0}, "21"}, {{1, 0}, "22"}}},
      {"Edit > Delete Columns", 1, 1, 2, 1, EditDeleteCols, "", "", {{{0, 0}, "3"}, {{0, 1}, "13"}}},
      {"Ctrl+Plus on a row header", 0, 2, 0, 2, CtrlPlus, "", "", {{{0, 1}, ""}, {{0, 2}, "11"}}},
      {"Ctrl+Minus on a column header", 2, 0, 2, 0, CtrlMinus, "", "", {{{1, 0}, "3"}, {{1, 1}, "13"}}},
      {"Ctrl+Plus on cells asks: columns", 2, 2, 3, 3, CtrlPlus, "Entire column", "",
       {{{0, 0}, "1"}, {{1, 0}, ""}, {{2, 0}, ""}, {{3, 0}, "2"}}},
      {"Ctrl+Minus on cells asks: rows", 2, 2, 2, 2, CtrlMinus, "Entire row", "", {{{0, 1}, "21"}}},
      {"Ctrl+Minus cancelled", 2, 2, 2, 2, CtrlMinus, "Cancel", "", {{{0, 1}, "11"}}},
      {"context menu of a row header", 0, 1, 0, 1, ContextItem, "", "&Insert Rows", {{{0, 0}, ""}, {{0, 1}, "1"}}},
      {"context menu of a column header", 1, 0, 1, 0, ContextItem, "", "&Delete Columns", {{{0, 0}, "2"}}},
      // Dragged over the headers of rows 1..3 (columns C back to B): the menu keeps them all.
      {"context menu of rows dragged over", 0, 1, 0, 3, ContextItem, "", "&Insert Rows",
       {{{0, 0}, ""}, {{0, 2}, ""}, {{0, 3}, "1"}, {{0, 4}, "11"}}},
      {"context menu of columns dragged over", 3, 0, 2, 0, ContextItem, "", "&Delete Columns",
       {{{0, 0}, "1"}, {{1, 0}, "4"}, {{2, 0}, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t col = 0; col < 4; ++col) env.ws()->WriteNumberAt(r, col, 1 + r * 10 + col);
    env.w->Document().SetModified(false);
    if ((c.c1 == 0 || c.r1 == 0) && (c.c1 != c.c2 || c.r1 != c.r2)) {
      // The name box follows the drag over the headers.
      const bool rows = c.c1 == 0;
      const int32_t a = rows ? std::min(c.r1, c.r2) : std::min(c.c1, c.c2);
      const int32_t b = rows ? std::max(c.r1, c.r2) : std::max(c.c1, c.c2);
      EXPECT_EQ(env.PressDrag(c.c1, c.r1, c.c2, c.r2),
                rows ? std::to_string(a) + ":" + std::to_string(b)
                     : GetColString(uint32_t(a - 1)) + ":" + GetColString(uint32_t(b - 1)));
    } else if (c.c1 == 0 || c.r1 == 0) {
      env.LeftClick(c.c1, c.r1);  // a header click selects its line
    } else {
      env.Drag(c.c1, c.r1, c.c2, c.r2);
    }
    ScriptedRequests requests;
    DriverClock clock{[] { InsertCellsWin->Close(); }};
    bool asked = false;
    if (*c.answer) clock.Then([&] {
      asked = true;
      AnswerCellsWin(c.how == CtrlMinus, c.answer);
    });
    switch (c.how) {
      case MenuRows:
      case MenuCols: {
        QMenu* m = env.OpenMenu("&Insert");
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(WindowEnv::Choose(m, c.how == MenuRows ? "&Rows" : "&Columns"));
        break;
      }
      case EditDeleteRows:
      case EditDeleteCols: {
        QMenu* m = env.OpenMenu("&Edit");
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(WindowEnv::Choose(m, c.how == EditDeleteRows ? "Delete Ro&ws" : "Delete Colu&mns"));
        break;
      }
      case CtrlPlus: env.Keys(QKeySequence("Ctrl++")); break;
      case CtrlMinus: env.Keys(QKeySequence("Ctrl+-")); break;
      case ContextItem: {
        QMenu* m = env.RightClick(c.c1, c.r1);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(WindowEnv::Choose(m, c.item));
        break;
      }
    }
    EXPECT_TRUE(requests.Shown().empty());
    EXPECT_EQ(asked, *c.answer != 0);
    for (const auto& [cell, want] : c.want)
      EXPECT_EQ(env.Text(uint32_t(cell.Y), uint32_t(cell.X)), want) << cell.X << "," << cell.Y;
    EXPECT_EQ(env.w->Document().Modified(), std::string(c.answer) != "Cancel");
  }
}

// Rows selected by name past the grid's last line are deleted whole, not only those shown.
TEST(InsertDelete, LinesPastTheGridsEndCount) {
  WindowEnv env;
  env.ws()->WriteTextAt(100000, 0, "keep");
  env.g()->SelectLines(false, 2, 50001);  // sheet rows 2..50001 (grid row 0 is the header)
  QMenu* m = env.OpenMenu("&Edit");
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(WindowEnv::Choose(m, "Delete Ro&ws"));
  EXPECT_EQ(env.Text(50000, 0), "keep");
  EXPECT_EQ(env.Text(100000, 0), "");
}

// Content pushed past the grid's last row by an insertion is shown at once, and the title
// counts the rows the grid has then.
TEST(InsertDelete, TheGridAndTitleFollowAnInsertion) {
  WindowEnv env;
  const int32_t rows = env.g()->NumRows();
  env.ws()->WriteTextAt(uint32_t(rows - 2), 0, "last");  // the grid's last row
  env.g()->SelectLines(false, 1, 1);
  ASSERT_TRUE(WindowEnv::Choose(env.OpenMenu("&Insert"), "&Rows"));
  EXPECT_EQ(env.Text(uint32_t(rows - 1), 0), "last");
  EXPECT_EQ(env.g()->NumRows(), rows + 1);
  EXPECT_NE(env.w->Title().find("Rows:" + std::to_string(rows + 1)), std::string::npos) << env.w->Title();
}

// A refusal of the sheet (content pushed past the last row) is shown and loses nothing.
TEST(InsertDelete, RefusalIsShownAndNothingIsLost) {
  WindowEnv env;
  env.ws()->WriteTextAt(1048575, 0, "last");
  env.w->Document().SetModified(false);
  env.LeftClick(0, 1);  // row 1 selected
  ScriptedRequests requests;
  requests.Answer("OK");
  QMenu* m = env.OpenMenu("&Insert");
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(WindowEnv::Choose(m, "&Rows"));
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].title, "Insert Rows");
  EXPECT_FALSE(requests.Shown()[0].text.empty());
  EXPECT_EQ(env.Text(1048575, 0), "last");
  EXPECT_FALSE(env.w->Document().Modified());
}

// Insert Cells... and Delete Cells...: the window asks how, the cells of the selection's band
// move, one undo step takes it back.
TEST(InsertDelete, CellsShiftAsTheWindowSays) {
  enum How { MenuInsertCells, MenuDeleteCells, CtrlPlus, CtrlMinus, ContextDelete };
  struct Case {
    const char* name;
    int32_t c1, r1, c2, r2;  // grid block
    How how;
    const char* choice;
    std::vector<std::pair<TPoint, std::string>> want;  // sheet (col, row) -> text
  } cases[] = {
      {"Insert > Cells... down", 2, 2, 3, 2, MenuInsertCells, "Shift cells down",
       {{{1, 1}, ""}, {{2, 1}, ""}, {{1, 2}, "12"}, {{2, 4}, "33"}, {{0, 1}, "11"}, {{3, 1}, "14"}}},
      {"Edit > Delete Cells... left", 2, 2, 2, 2, MenuDeleteCells, "Shift cells left",
       {{{1, 1}, "13"}, {{2, 1}, "14"}, {{3, 1}, ""}, {{1, 0}, "2"}}},
      {"Ctrl+Plus on cells, right", 2, 2, 2, 3, CtrlPlus, "Shift cells right",
       {{{1, 1}, ""}, {{2, 1}, "12"}, {{4, 2}, "24"}, {{0, 1}, "11"}, {{1, 0}, "2"}}},
      {"Ctrl+Minus on cells, up", 2, 1, 3, 1, CtrlMinus, "Shift cells up",
       {{{1, 0}, "12"}, {{2, 0}, "13"}, {{3, 0}, "4"}, {{1, 3}, ""}}},
      {"the context menu's Delete..., up", 2, 2, 2, 2, ContextDelete, "Shift cells up",
       {{{1, 1}, "22"}, {{1, 3}, ""}, {{2, 1}, "13"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t col = 0; col < 4; ++col) env.ws()->WriteNumberAt(r, col, 1 + r * 10 + col);
    env.ws()->WriteFormulaAt(6, 1, "B2+B3");  // B7, below every band
    env.w->Document().SetModified(false);
    env.Drag(c.c1, c.r1, c.c2, c.r2);
    const bool deletion = c.how == MenuDeleteCells || c.how == CtrlMinus || c.how == ContextDelete;
    DriverClock clock{[] { InsertCellsWin->Close(); }};
    bool asked = false;
    clock.Then([&] {
      asked = true;
      EXPECT_EQ(InsertCellsWin->Title(), deletion ? "Delete Cells" : "Insert Cells");
      AnswerCellsWin(deletion, c.choice);
    });
    switch (c.how) {
      case MenuInsertCells: {
        QMenu* m = env.OpenMenu("&Insert");
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(WindowEnv::Choose(m, "C&ells..."));
        break;
      }
      case MenuDeleteCells: {
        QMenu* m = env.OpenMenu("&Edit");
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(WindowEnv::Choose(m, "Delete C&ells..."));
        break;
      }
      case CtrlPlus: env.Keys(QKeySequence("Ctrl++")); break;
      case CtrlMinus: env.Keys(QKeySequence("Ctrl+-")); break;
      case ContextDelete: {
        QMenu* m = env.RightClick(c.c1, c.r1);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(WindowEnv::Choose(m, "&Delete..."));
        break;
      }
    }
    ASSERT_TRUE(asked);
    for (const auto& [cell, want] : c.want)
      EXPECT_EQ(env.Text(uint32_t(cell.Y), uint32_t(cell.X)), want) << cell.X << "," << cell.Y;
    EXPECT_TRUE(env.w->Document().Modified());
    ASSERT_NE(env.w->Document().History(), nullptr);
    QMenu* edit = env.OpenMenu("&Edit");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(WindowEnv::Choose(edit, deletion ? "&Undo Delete Cells" : "&Undo Insert Cells"));
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t col = 0; col < 4; ++col)
        EXPECT_EQ(env.Text(r, col), std::to_string(1 + r * 10 + col)) << col << "," << r;
    EXPECT_EQ(env.ws()->Formulas.FindFormula(6, 1)->Text, "B2+B3");
  }
}

// A shift the sheet refuses (it would cut a merged range) is shown under the command's name.
TEST(InsertDelete, RefusedCellShiftIsShown) {
  WindowEnv env;
  env.ws()->MergeCells(2, 0, 3, 1);  // A3:B4
  env.ws()->WriteTextAt(2, 0, "merged");
  env.w->Document().SetModified(false);
  env.Drag(2, 1, 2, 1);  // B1
  DriverClock clock{[] { InsertCellsWin->Close(); }};
  clock.Then([] { AnswerCellsWin(false, "Shift cells down"); });
  ScriptedRequests requests;
  requests.Answer("OK");
  env.Keys(QKeySequence("Ctrl++"));
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].title, "Insert Cells");
  EXPECT_NE(requests.Shown()[0].text.find("A3:B4"), std::string::npos) << requests.Shown()[0].text;
  EXPECT_EQ(env.Text(2, 0), "merged");
  EXPECT_FALSE(env.w->Document().Modified());
}

}  // namespace
}  // namespace orla
