/*
 * Operates the sort dialog through its combo boxes, radio buttons and keys and checks the sort
 * parameters that result. Run queues a test's input with an Ok click behind it, calls Execute,
 * which returns when the dialog has ended, and then fetches the parameters with GetSortParams.
 * Tests of other endings queue their step and call Execute themselves. One window serves several
 * uses in a test, because direction, order and case outlive a use while the criteria do not.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/app/dialogs/sort_win.h"
#include "dialog_env.h"

namespace orla {
namespace {

using namespace testing;

class SortDialog : public ::testing::Test {
 protected:
  // Gives null both when the cycle does not exist and when its group is hidden, so the tests read
  // null as "not offered". i counts from 0.
  QComboBox* Criterion(int i) {
    TMUICycle* c = win->CriterionCycles[i];
    return c && win->CriterionGroups[i]->ShowMe() ? qobject_cast<QComboBox*>(tk::ObjectWidget(c->MUIObj)) : nullptr;
  }
  std::vector<std::string> Entries(int i) {
    std::vector<std::string> out;
    QComboBox* c = Criterion(i);
    // A criterion that is not shown gives an empty list.
    for (int k = 0; c && k < c->count(); ++k) out.push_back(c->itemText(k).toStdString());
    return out;
  }
  // Chooses an entry with the arrow keys, as a user does.
  void Choose(int i, const std::string& entry) {
    QComboBox* c = Criterion(i);
    ASSERT_NE(c, nullptr) << "criterion " << i + 1 << " not shown";
    const int want = c->findText(QString::fromStdString(entry));
    ASSERT_GE(want, 0) << entry;
    // The direction is worked out anew before each key, and the entries in between are selected on
    // the way: from "Column A" to "Column D" the choice passes over B and C.
    while (c->currentIndex() != want) {
      const int key = c->currentIndex() < want ? Qt::Key_Down : Qt::Key_Up;
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(c, &press);
    }
    ProcessEvents();
  }
  void ClickRadio(TMUIRadio* r, const std::string& text) {
    for (auto* b : tk::ObjectWidget(r->MUIObj)->findChildren<QRadioButton*>())
      if (b->text().toStdString() == text) return Click(b);
    ADD_FAILURE() << "no radio button " << text;
  }
  void Ok() { Click(In(win, "Text.mui", "Ok")); }

  // Runs one use of the dialog: the actions, then Ok; returns the answers.
  TsSortParams Run(int32_t r1, int32_t c1, int32_t r2, int32_t c2, std::function<void()> actions, bool* ok = nullptr) {
    // Queued first because Execute does not return until the dialog has closed; the captured
    // references stay valid, as Run is still waiting then. A failed ASSERT inside actions leaves
    // just that lambda, so Ok is still clicked and the dialog ends.
    clock.Then([&] {
      actions();
      Ok();
    });
    const bool result = win->Execute(r1, c1, r2, c2);
    if (ok) *ok = result;
    TsSortParams p;
    win->GetSortParams(p);
    return p;
  }

  AppEnv env;
  TSortWin* win = new TSortWin;
  DriverClock clock{[this] { win->Close(); }};
};

TEST_F(SortDialog, OneCellBlockGetsAMessageAndNoWindow) {
  ScriptedRequests req;
  // The answer has to be ready before Execute, which puts up the message itself.
  req.Answer("OK");
  EXPECT_FALSE(win->Execute(3, 2, 3, 2));
  EXPECT_FALSE(win->Open());
  ASSERT_EQ(req.Shown().size(), 1u);
  EXPECT_EQ(req.Shown()[0].text, "Select range to sort.");
  EXPECT_EQ(req.Shown()[0].title, "Message");
}

TEST_F(SortDialog, ByColumnOffersTheBlocksColumns) {
  bool ok = false;
  // Rows and columns are passed counting from 1, row first: 2, 2 to 5, 4 is B2:D5.
  TsSortParams p = Run(2, 2, 5, 4, [&] {
    EXPECT_EQ(win->Title(), "Sort B2:D5");
    EXPECT_EQ(Entries(0), (std::vector<std::string>{"Nothing", "Column B", "Column C", "Column D"}));
    EXPECT_EQ(Criterion(1), nullptr);
    Choose(0, "Column C");
    EXPECT_EQ(Entries(1), (std::vector<std::string>{"Nothing", "Column B", "Column C", "Column D"}));
    ClickRadio(win->OrderRadios[0], "Descending");
  }, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(p.SortByCols);
  EXPECT_EQ(p.Priority, spNumAlpha);
  ASSERT_EQ(p.Keys.size(), 1u);
  // Key indexes count from 0 and from the edge of the sheet, not of the block: column C is 2,
  // though it is the block's second column.
  EXPECT_EQ(p.Keys[0].ColRowIndex, 2);
  EXPECT_TRUE(p.Keys[0].Options.Contains(ssoDescending));
  EXPECT_TRUE(p.Keys[0].Options.Contains(ssoCaseInsensitive));
}

TEST_F(SortDialog, ByRowAndSettingsThatSurvive) {
  TsSortParams p = Run(3, 1, 5, 4, [&] {
    // The space at the end belongs to the label; ClickRadio compares the whole text.
    ClickRadio(win->DirectionRadio, "by Row ");
    EXPECT_EQ(Entries(0), (std::vector<std::string>{"Nothing", "Row 3", "Row 4", "Row 5"}));
    Choose(0, "Row 4");
    ClickRadio(win->OrderRadios[0], "Descending");
    Click(tk::ObjectWidget(win->CaseChecks[0]->MUIObj));  // case sensitive
  });
  EXPECT_FALSE(p.SortByCols);
  ASSERT_EQ(p.Keys.size(), 1u);
  EXPECT_EQ(p.Keys[0].ColRowIndex, 3);
  EXPECT_TRUE(p.Keys[0].Options.Contains(ssoDescending));
  EXPECT_FALSE(p.Keys[0].Options.Contains(ssoCaseInsensitive));

  // The next use keeps direction, order and case; the criteria start again at Nothing.
  p = Run(3, 1, 5, 4, [&] {
    EXPECT_EQ(Entries(0), (std::vector<std::string>{"Nothing", "Row 3", "Row 4", "Row 5"}));
    Choose(0, "Row 5");
  });
  EXPECT_FALSE(p.SortByCols);
  ASSERT_EQ(p.Keys.size(), 1u);
  EXPECT_EQ(p.Keys[0].ColRowIndex, 4);
  EXPECT_TRUE(p.Keys[0].Options.Contains(ssoDescending));
  EXPECT_FALSE(p.Keys[0].Options.Contains(ssoCaseInsensitive));
}

TEST_F(SortDialog, CriteriaChainRebuildAndHide) {
  bool ok = false;
  TsSortParams p = Run(1, 1, 9, 5, [] {}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(p.Keys.empty());

  // Criteria 1-3 set, then criterion 1 changed: 2 starts again at Nothing, 3 keeps its choice.
  p = Run(1, 1, 9, 5, [&] {
    Choose(0, "Column A");
    Choose(1, "Column B");
    Choose(2, "Column C");
    Choose(0, "Column D");
    ASSERT_NE(Criterion(1), nullptr);
    EXPECT_EQ(Criterion(1)->currentText().toStdString(), "Nothing");
    ASSERT_NE(Criterion(2), nullptr);
  });
  ASSERT_EQ(p.Keys.size(), 2u);
  EXPECT_EQ(p.Keys[0].ColRowIndex, 3);
  // Criterion 2 stands at Nothing and gives no key, so the keys close up: this one comes from
  // criterion 3, column C.
  EXPECT_EQ(p.Keys[1].ColRowIndex, 2);

  // Criterion 1 back to Nothing hides 2 and 3; they no longer count.
  p = Run(1, 1, 9, 5, [&] {
    Choose(0, "Column A");
    Choose(1, "Column B");
    Choose(2, "Column C");
    Choose(0, "Nothing");
    EXPECT_EQ(Criterion(1), nullptr);
    EXPECT_EQ(Criterion(2), nullptr);
  });
  EXPECT_TRUE(p.Keys.empty());
}

TEST_F(SortDialog, CancelAndCloseReturnFalse) {
  // Run would click Ok after the actions, so this step is queued directly.
  clock.Then([&] { Click(In(win, "Text.mui", "Cancel")); });
  EXPECT_FALSE(win->Execute(1, 1, 2, 2));
  clock.Then([&] { CloseGadget(win); });
  EXPECT_FALSE(win->Execute(1, 1, 2, 2));
}

// Return in the window sorts as Ok does, from whichever gadget has the keyboard.
TEST_F(SortDialog, ReturnSortsAsOk) {
  bool ok = false;
  clock.Then([&] {
    Choose(0, "Column B");
    QComboBox* c = Criterion(0);
    c->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the combo box and not to the window, so the dialog has to act on Return even while a
    // gadget holds the keyboard.
    QApplication::sendEvent(c, &press);
    ProcessEvents();
  });
  ok = win->Execute(1, 1, 3, 2);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(win->Open());
  TsSortParams p;
  win->GetSortParams(p);
  ASSERT_EQ(p.Keys.size(), 1u);
  EXPECT_EQ(p.Keys[0].ColRowIndex, 1);
}

}  // namespace
}  // namespace orla
