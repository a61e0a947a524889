// The dropdowns users click on the grid: an autofilter header's button (sorting and the
// checklist of the column's values) and the list of a cell's validation, worked in the open
// main window with clicks and keys as a user works them.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../platform/gui_test_env.h"
#include "orla/app/grid/filter_popup.h"
#include "orla/app/window/main_window.h"
#include "main_window_env.h"
#include "orla/model/autofilter.h"
#include "orla/model/data_validation.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

using testing::ProcessEvents;

QWidget* WidgetOf(TMUIRootClass* o) { return tk::ObjectWidget(o->MUIObj); }

class WindowEnv : public TMainWindowEnv {
 public:
  WindowEnv() : TMainWindowEnv(900, true, false) {
    Panel()->setFocus();
    ProcessEvents();
  }

  TsWorksheet* ws() { return w->Document().Sheet(); }
  QPoint InPanel(int32_t x, int32_t y) {
    const TPoint o = g()->DrawPanel->InnerOffset();
    return {x + o.X, y + o.Y};
  }
  void ClickAt(QPoint p) {
    QTest::mouseClick(Panel(), Qt::LeftButton, {}, p);
    ProcessEvents();
  }
  // A click on the dropdown button of the header cell in grid column col, row 1; the pop-up
  // it opened (nullptr when none).
  TFilterPopup* OpenFilter(int32_t col) {
    const TRect r = g()->CellRect(col, 1);
    ClickAt(InPanel(r.Right - 5, r.Bottom - 5));
    TFilterPopup* p = g()->FilterPopup();
    return p && p->Open() ? p : nullptr;
  }
  static QTreeWidget* View(TFilterPopup* p) {
    return qobject_cast<QTreeWidget*>(testing::FindIn(WidgetOf(p), "List.mui"));
  }
  static std::vector<std::string> Lines(TFilterPopup* p) {
    std::vector<std::string> out;
    QTreeWidget* v = View(p);
    for (int i = 0; v && i < v->topLevelItemCount(); ++i) out.push_back(v->topLevelItem(i)->text(0).toStdString());
    return out;
  }
  // A click on the list line whose value is text ("Select All" for the first line).
  static void ClickLine(TFilterPopup* p, const std::string& text) {
    QTreeWidget* v = View(p);
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < v->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = v->topLevelItem(i);
      if (item->text(0).toStdString().substr(4) != text) continue;
      v->scrollToItem(item);
      QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualItemRect(item).center());
      ProcessEvents();
      return;
    }
    ADD_FAILURE() << "no line " << text;
  }
  static void Press(TMUIButton* b) {
    testing::Click(WidgetOf(b));
    ProcessEvents();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Panel(), key, mods);
    ProcessEvents();
  }
  // The sheet rows 1..n hidden, as marks: x hidden, . shown.
  std::string Hidden(uint32_t n) {
    std::string out;
    for (uint32_t r = 1; r <= n; ++r) {
      const TRow* rec = ws()->FindRow(r);
      out += rec && rec->Hidden ? 'x' : '.';
    }
    return out;
  }
  std::string Column(uint32_t col, uint32_t n) {
    std::string out;
    for (uint32_t r = 1; r <= n; ++r) out += (r > 1 ? "," : "") + ws()->ReadAsTextAt(r, col);
    return out;
  }
};

// Name, kind and amount in A1:C7 under an autofilter; the name of row 7 is blank.
void FillTable(TsWorksheet* s) {
  const char* rows[][3] = {{"Name", "Kind", "Amount"}, {"apple", "fruit", "5"}, {"carrot", "veg", "3"},
                           {"pear", "fruit", "8"},     {"leek", "veg", "1"},    {"plum", "fruit", "2"},
                           {"", "nut", "4"}};
  for (uint32_t r = 0; r < 7; ++r)
    for (uint32_t c = 0; c < 3; ++c) {
      if (!*rows[r][c]) continue;
      if (r > 0 && c == 2) s->WriteNumberAt(r, c, std::stod(rows[r][c]));
      else s->WriteTextAt(r, c, rows[r][c]);
    }
  s->AutoFilter.SetRange({0, 0, 6, 2});
}

TEST(FilterDropdown, ValuesHideRowsColumnsCombineAndUndoBringsThemBack) {
  WindowEnv env;
  FillTable(env.ws());
  env.g()->RedrawAll();
  ProcessEvents();
  // A click beside the button selects the header cell as usual.
  const TRect kindCell = env.g()->CellRect(2, 1);
  env.ClickAt(env.InPanel(kindCell.Left + 4, (kindCell.Top + kindCell.Bottom) / 2));
  EXPECT_EQ(env.g()->FilterPopup(), nullptr);
  EXPECT_EQ(env.g()->CurrentCol, 2);
  EXPECT_EQ(env.g()->CurrentRow, 1);

  TFilterPopup* p = env.OpenFilter(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WindowEnv::Lines(p), (std::vector<std::string>{"[x] Select All", "[x] fruit", "[x] nut", "[x] veg"}));
  WindowEnv::ClickLine(p, "Select All");  // none checked: nothing to show, OK waits
  EXPECT_TRUE(p->OkButton->Disabled());
  WindowEnv::ClickLine(p, "fruit");
  EXPECT_FALSE(p->OkButton->Disabled());
  WindowEnv::ClickLine(p, "nut");
  EXPECT_EQ(WindowEnv::Lines(p), (std::vector<std::string>{"[-] Select All", "[x] fruit", "[x] nut", "[ ] veg"}));
  WindowEnv::Press(p->OkButton);
  EXPECT_FALSE(p->Open());
  EXPECT_EQ(env.Hidden(6), ".x.x..");
  const TsFilterColumn* kind = env.ws()->AutoFilter.FindColumn(1);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->Kind, fkValues);
  EXPECT_EQ(kind->Values, (std::vector<std::string>{"fruit", "nut"}));
  EXPECT_FALSE(kind->Blank);
  EXPECT_TRUE(env.w->Document().Modified());
  // The grid shows the hidden rows as hidden.
  EXPECT_EQ(env.g()->GetRowHeight(3), 0);
  EXPECT_GT(env.g()->GetRowHeight(4), 0);

  // The amounts list only what the kinds let through (not 1 and 3); unchecking 8 hides pear
  // too: both columns' criteria hold.
  p = env.OpenFilter(3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WindowEnv::Lines(p),
            (std::vector<std::string>{"[x] Select All", "[x] 2", "[x] 4", "[x] 5", "[x] 8"}));
  WindowEnv::ClickLine(p, "8");
  WindowEnv::Press(p->OkButton);
  EXPECT_EQ(env.Hidden(6), ".xxx..");
  ASSERT_NE(env.ws()->AutoFilter.FindColumn(2), nullptr);
  EXPECT_EQ(env.ws()->AutoFilter.FindColumn(2)->Values, (std::vector<std::string>{"2", "4", "5"}));

  // Names: the blank shows as "(empty)", pear and the vegetables are filtered out elsewhere.
  p = env.OpenFilter(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WindowEnv::Lines(p),
            (std::vector<std::string>{"[x] Select All", "[x] apple", "[x] plum", "[x] (empty)"}));
  WindowEnv::ClickLine(p, "(empty)");
  WindowEnv::Press(p->OkButton);
  EXPECT_EQ(env.Hidden(6), ".xxx.x");
  // Cancel changes nothing.
  p = env.OpenFilter(1);
  ASSERT_NE(p, nullptr);
  WindowEnv::ClickLine(p, "apple");
  WindowEnv::Press(p->CancelButton);
  EXPECT_EQ(env.Hidden(6), ".xxx.x");

  // Each OK was one step, named for the Edit menu.
  ASSERT_NE(env.EditItem("&Undo"), nullptr);
  EXPECT_EQ(env.EditItem("&Undo")->text().section('\t', 0, 0).toStdString(), "&Undo Filter");
  env.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(env.Hidden(6), ".xxx..");
  EXPECT_EQ(env.ws()->AutoFilter.FindColumn(0), nullptr);
  env.Key(Qt::Key_Z, Qt::ControlModifier);
  env.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(env.Hidden(6), "......");
  EXPECT_TRUE(env.ws()->AutoFilter.Columns().empty());
  EXPECT_TRUE(env.ws()->AutoFilter.Active());
  EXPECT_GT(env.g()->GetRowHeight(3), 0);
  env.Key(Qt::Key_Y, Qt::ControlModifier);  // the kinds again
  EXPECT_EQ(env.Hidden(6), ".x.x..");
  ASSERT_NE(env.ws()->AutoFilter.FindColumn(1), nullptr);

  // Select All checks every value again: the column's criteria go, its rows show.
  p = env.OpenFilter(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WindowEnv::Lines(p)[0], "[-] Select All");
  WindowEnv::ClickLine(p, "Select All");
  EXPECT_TRUE(p->AllChecked());
  WindowEnv::Press(p->OkButton);
  EXPECT_EQ(env.ws()->AutoFilter.FindColumn(1), nullptr);
  EXPECT_EQ(env.Hidden(6), "......");
}

// The pop-up without the mouse: Alt+Down opens it on "Select All", the arrows move, Space checks
// and unchecks, Return is OK and Escape leaves it as Cancel does.
TEST(FilterDropdown, UsedWithTheKeyboard) {
  WindowEnv env;
  FillTable(env.ws());
  env.g()->RedrawAll();
  ProcessEvents();
  env.g()->SetCurrentCell(2, 1);  // the Kind header
  env.g()->SelectCurrentOnly();
  auto open = [&] {
    env.Key(Qt::Key_Down, Qt::AltModifier);
    TFilterPopup* p = env.g()->FilterPopup();
    return p && p->Open() ? p : nullptr;
  };
  TFilterPopup* p = open();
  ASSERT_NE(p, nullptr);
  QTreeWidget* v = WindowEnv::View(p);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->hasFocus());
  auto key = [&](Qt::Key k) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : v, k);
    ProcessEvents();
  };
  key(Qt::Key_Down);   // fruit
  key(Qt::Key_Down);   // nut
  key(Qt::Key_Space);  // unchecked
  key(Qt::Key_Down);   // veg
  key(Qt::Key_Space);
  key(Qt::Key_Space);  // checked again
  EXPECT_EQ(WindowEnv::Lines(p), (std::vector<std::string>{"[-] Select All", "[x] fruit", "[ ] nut", "[x] veg"}));
  key(Qt::Key_Return);
  EXPECT_FALSE(p->Open());
  EXPECT_EQ(env.Hidden(6), ".....x");
  // Escape changes nothing.
  p = open();
  ASSERT_NE(p, nullptr);
  key(Qt::Key_Space);  // Select All: none
  key(Qt::Key_Escape);
  EXPECT_FALSE(p->Open());
  EXPECT_EQ(env.Hidden(6), ".....x");
}

TEST(FilterDropdown, SortKeepsTheFilterAndUndoes) {
  WindowEnv env;
  FillTable(env.ws());
  TsFilterColumn fruit;
  fruit.Col = 1;
  fruit.Values = {"fruit"};
  env.g()->ApplyFilterColumn(1, &fruit);
  EXPECT_EQ(env.Hidden(6), ".x.x.x");

  TFilterPopup* p = env.OpenFilter(3);
  ASSERT_NE(p, nullptr);
  WindowEnv::Press(p->SortAscending);
  EXPECT_FALSE(p->Open());
  EXPECT_EQ(env.Column(2, 6), "1,2,3,4,5,8");
  EXPECT_EQ(env.Column(0, 6), "leek,plum,carrot,,apple,pear");
  // The criteria hide the rows their values moved to.
  EXPECT_EQ(env.Hidden(6), "x.xx..");
  EXPECT_EQ(env.EditItem("&Undo")->text().section('\t', 0, 0).toStdString(), "&Undo Sort");

  p = env.OpenFilter(1);
  ASSERT_NE(p, nullptr);
  WindowEnv::Press(p->SortDescending);
  EXPECT_EQ(env.Column(0, 6), "plum,pear,leek,carrot,apple,");

  env.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(env.Column(0, 6), "leek,plum,carrot,,apple,pear");
  env.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(env.Column(0, 6), "apple,carrot,pear,leek,plum,");
  EXPECT_EQ(env.Hidden(6), ".x.x.x");
}

// The values of a large column are listed once each, at most the list's bound, with a note;
// values beyond it keep their state when others are unchecked.
TEST(FilterDropdown, LargeColumnsAreBounded) {
  WindowEnv env;
  TsWorksheet* s = env.ws();
  s->WriteTextAt(0, 0, "N");
  const uint32_t rows = 12000;
  for (uint32_t r = 1; r <= rows; ++r) s->WriteNumberAt(r, 0, double(r % 11000));
  s->AutoFilter.SetRange({0, 0, rows, 0});
  TFilterPopup* p = env.OpenFilter(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Entries.size(), kMaxFilterListEntries);
  ASSERT_NE(p->Note, nullptr);
  EXPECT_EQ(p->Note->Contents(), "Only the first 10,000 values are listed; 1,000 more keep their state.");
  EXPECT_EQ(p->Entries.front().Text, "0");
  WindowEnv::ClickLine(p, "0");
  WindowEnv::Press(p->OkButton);
  const TsFilterColumn* c = s->AutoFilter.FindColumn(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Values.size(), 10999u);  // every value but 0, the unlisted ones included
  const std::string hidden = env.Hidden(rows);
  EXPECT_EQ(hidden.find('x'), 10999u);  // row 11000 holds 0
  EXPECT_EQ(std::count(hidden.begin(), hidden.end(), 'x'), 1);
}

// ---- Validation lists ------------------------------------------------------------------------

TsDataValidation ListOn(TsCellRange r, std::vector<std::string> items, std::string source = {}) {
  TsDataValidation v;
  v.Ranges = {r};
  v.Kind = TsValidationKind::List;
  v.ListItems = std::move(items);
  v.Formula1 = std::move(source);
  return v;
}

QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

std::vector<std::string> MenuTitles(QMenu* m) {
  std::vector<std::string> out;
  for (QAction* a : m->actions()) out.push_back(a->text().toStdString());
  return out;
}

TEST(ListDropdown, PickWritesAsTypingAndUndoes) {
  WindowEnv env;
  TsWorksheet* s = env.ws();
  s->DataValidations.Add(ListOn({1, 1, 4, 1}, {"Yes", "No", "Maybe"}));  // B2:B5
  s->WriteTextAt(0, 7, "red");                                           // H1:H3
  s->WriteTextAt(1, 7, "green");
  s->WriteNumberAt(2, 7, 42);
  s->DataValidations.Add(ListOn({1, 3, 1, 3}, {}, "$H$1:$H$3"));  // D2
  TsDataValidation off = ListOn({1, 4, 1, 4}, {"a", "b"});      // E2: no dropdown
  off.ShowDropdown = false;
  s->DataValidations.Add(off);

  struct Case {
    const char* name;
    int32_t col;       // grid column on row 2
    bool button;       // a button is offered
    bool byKey;        // Alt+Down, else a click on the button
    std::vector<std::string> items;
    const char* pick;  // the item chosen
    const char* want;  // the cell's text afterwards
  } cases[] = {
      {"inline list by click", 2, true, false, {"&Yes", "&No", "&Maybe"}, "&No", "No"},
      {"range source by key", 4, true, true, {"&red", "&green", "&42"}, "&42", "42"},
      {"dropdown turned off", 5, false, true, {}, "", ""},
      {"no validation", 3, false, true, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.ClickAt([&] {
      const TRect r = env.g()->CellRect(c.col, 2);
      return env.InPanel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }());
    TRect b;
    ASSERT_EQ(env.g()->ListButtonRect(b), c.button);
    if (c.byKey) {
      env.Key(Qt::Key_Down, Qt::AltModifier);
    } else {
      env.ClickAt(env.InPanel((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2));
    }
    QMenu* m = OpenMenu();
    if (!c.button) {
      EXPECT_EQ(m, nullptr);
      if (m) m->close();
      continue;
    }
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MenuTitles(m), c.items);
    QAction* chosen = nullptr;
    for (QAction* a : m->actions())
      if (a->text().toStdString() == c.pick) chosen = a;
    ASSERT_NE(chosen, nullptr);
    QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(chosen).center());
    ProcessEvents();
    EXPECT_EQ(s->ReadAsTextAt(1, uint32_t(c.col - 1)), c.want);
    EXPECT_EQ(env.EditItem("&Undo")->text().section('\t', 0, 0).toStdString(), "&Undo Pick from List");
    env.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s->ReadAsTextAt(1, uint32_t(c.col - 1)), "");
  }
  // The number went in as a number, as typed, and the pick alone marks the document.
  env.w->Document().SetModified(false);
  env.g()->PickListItem(4, 2, "42");
  const TCell* cell = s->FindCell(1, 3);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->ContentType, ctNumber);
  EXPECT_TRUE(env.w->Document().Modified());
  EXPECT_EQ(env.EditItem("&Undo")->text().section('\t', 0, 0).toStdString(), "&Undo Pick from List");
}

}  // namespace
}  // namespace orla
