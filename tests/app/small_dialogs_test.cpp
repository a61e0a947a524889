/*
 * Drives two dialogs through their widgets and key events and checks what they report back.
 * TSetSizeWin is opened with ShowSize, which returns while the window is still open, so its tests
 * act on it line by line and learn of OK and Auto through handlers. TAskTextWin is run by Execute,
 * which returns when the dialog has ended, so its tests queue their input with clock.Then first
 * and read the answer afterwards.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/app/dialogs/ask_text_win.h"
#include "orla/app/dialogs/set_size_win.h"
#include "dialog_env.h"

namespace orla {
namespace {

using namespace testing;

// w must be a QLineEdit, since the result of the cast is used directly.
std::string Field(QWidget* w) { return qobject_cast<QLineEdit*>(w)->text().toStdString(); }

// Selects everything and types over it, as a user does.
void SetField(QWidget* w, const std::string& text) {
  QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QApplication::sendEvent(w, &all);
  // Typing would replace the selection by itself, but an empty text types nothing; Backspace
  // clears the field in that case too.
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(w, &del);
  Type(w, text);
}

TEST(SetSizeWin, FieldsButtonsAndEvents) {
  AppEnv env;
  auto* win = new TSetSizeWin;
  int oks = 0, autos = 0;
  win->OnOK = [&](TObject*) {
    EXPECT_FALSE(win->Open());  // closed before the handler runs
    ++oks;
  };
  // Plays a caller that works out a size: the handler writes its values into the window while it
  // is open.
  win->OnAuto = [&](TObject*) {
    ++autos;
    win->SetColumns(7);
    win->SetRows(9);
  };
  win->ShowSize(20, 40);
  ASSERT_TRUE(win->Open());
  EXPECT_EQ(win->Title(), "Set Size");
  QWidget* cols = In(win, "String.mui", {}, 0);
  QWidget* rows = In(win, "String.mui", {}, 1);
  EXPECT_EQ(Field(cols), "20");
  EXPECT_EQ(Field(rows), "40");

  // Letters are refused, digits are taken.
  SetField(cols, "1a2b");
  EXPECT_EQ(Field(cols), "12");
  EXPECT_EQ(win->Columns(), 12);

  // Auto keeps the window open; Revert restores the opening values.
  Click(In(win, "Text.mui", "Auto"));
  EXPECT_EQ(autos, 1);
  EXPECT_TRUE(win->Open());
  EXPECT_EQ(win->Columns(), 7);
  EXPECT_EQ(win->Rows(), 9);
  // Revert goes back to the 20 and 40 given to ShowSize, not to the 12 typed or the values the
  // Auto handler set.
  Click(In(win, "Text.mui", "Revert"));
  EXPECT_EQ(win->Columns(), 20);
  EXPECT_EQ(win->Rows(), 40);

  // Opening again while open refills both fields.
  win->ShowSize(5, 6);
  ASSERT_TRUE(win->Open());
  EXPECT_EQ(Field(In(win, "String.mui", {}, 0)), "5");
  EXPECT_EQ(Field(In(win, "String.mui", {}, 1)), "6");

  Click(In(win, "Text.mui", "Cancel"));
  EXPECT_FALSE(win->Open());
  win->ShowSize(5, 6);
  CloseGadget(win);
  EXPECT_FALSE(win->Open());
  EXPECT_EQ(oks, 0);

  win->ShowSize(5, 6);
  Click(In(win, "Text.mui", "OK"));
  EXPECT_FALSE(win->Open());
  EXPECT_EQ(oks, 1);
}

TEST(SetSizeWin, FieldReadings) {
  AppEnv env;
  auto* win = new TSetSizeWin;
  win->ShowSize(20, 40);
  QWidget* cols = In(win, "String.mui", {}, 0);
  struct Case {
    std::string typed;
    int32_t read;
  };
  // Small values read as 2; long digit strings saturate instead of wrapping to a small count.
  for (const Case& c : std::vector<Case>{{"", 2},
                                         {"0", 2},
                                         {"1", 2},
                                         {"2", 2},
                                         {"300", 300},
                                         {"3000000000", 2147483647},
                                         {"5000000000", 2147483647},
                                         {"123456789012345678901234567890", 2147483647}}) {
    SetField(cols, c.typed);
    // Cut to 32 signed bits, 3000000000 would be negative and 5000000000 would be 705032704; the
    // 30 digits do not fit 64 bits either. The typed text is printed on failure to tell the cases
    // apart.
    EXPECT_EQ(win->Columns(), c.read) << c.typed;
  }
  // The minimum of 2 also holds for a value set from code.
  win->SetRows(-5);
  EXPECT_EQ(win->Rows(), 2);
  win->Close();
}

class AskText : public ::testing::Test {
 protected:
  AppEnv env;
  TAskTextWin* win = new TAskTextWin;
  // Declared after env and win, so it is built last and destroyed first, while the members its
  // callback reaches through this still exist.
  DriverClock clock{[this] { win->Close(); }};
};

TEST_F(AskText, ShowsTitlePromptAndNameAndOkReturnsTheText) {
  clock.Then([&] {
    EXPECT_EQ(win->Title(), "Select Sheet Title");
    EXPECT_NE(In(win, "Text.mui", "New Sheet Title"), nullptr);
    QWidget* field = In(win, "String.mui");
    EXPECT_EQ(Field(field), "My Worksheet");
    // The preset text starts out selected, so typing at once would leave just "2"; End drops the
    // selection and puts the cursor behind the last letter.
    QTest::keyClick(field, Qt::Key_End);
    Type(field, "2");
    Click(In(win, "Text.mui", "Ok"));
  });
  EXPECT_TRUE(win->Execute("Select Sheet Title", "New Sheet Title", "My Worksheet"));
  EXPECT_FALSE(win->Open());
  EXPECT_EQ(win->GetText(), "My Worksheet2");
  EXPECT_FALSE(win->CloseGadget());
}

// As in any rename box: the preset text is selected in a focused field, typing replaces it,
// Return takes it and Escape leaves as Cancel does.
TEST_F(AskText, TypingReplacesReturnTakesEscapeCancels) {
  clock.Then([&] {
    QWidget* field = In(win, "String.mui");
    EXPECT_EQ(WindowWidget(win)->focusWidget(), field);
    EXPECT_EQ(qobject_cast<QLineEdit*>(field)->selectedText().toStdString(), "Old name");
    QTest::keyClicks(field, "New");
    QTest::keyClick(field, Qt::Key_Return);
    ProcessEvents();
  });
  EXPECT_TRUE(win->Execute("T", "P", "Old name"));
  EXPECT_EQ(win->GetText(), "New");
  clock.Then([&] {
    QTest::keyClicks(In(win, "String.mui"), "x");
    QTest::keyClick(In(win, "String.mui"), Qt::Key_Escape);
    ProcessEvents();
  });
  EXPECT_FALSE(win->Execute("T", "P", "Kept"));
  EXPECT_FALSE(win->Open());
}

TEST_F(AskText, CancelReturnsFalseAndEveryUseStartsAfresh) {
  clock.Then([&] {
    Type(In(win, "String.mui"), "x");
    Click(In(win, "Text.mui", "Cancel"));
  });
  EXPECT_FALSE(win->Execute("T1", "P1", "a"));
  clock.Then([&] {
    EXPECT_EQ(win->Title(), "T2");
    // Neither the first use's preset "a" nor the "x" typed into it is left over.
    EXPECT_EQ(Field(In(win, "String.mui")), "b");
    Click(In(win, "Text.mui", "Ok"));
  });
  EXPECT_TRUE(win->Execute("T2", "P2", "b"));
  EXPECT_EQ(win->GetText(), "b");
}

TEST_F(AskText, TakesTheFocusBack) {
  auto* other = new TMUIWindow;
  other->Show();
  clock.Then([&] {
    WindowWidget(win)->activateWindow();
    ProcessEvents();
    WindowWidget(other)->activateWindow();
    ProcessEvents();
    ProcessEvents();
  });
  // Runs within the same Execute as the step before, which left the other window activated last.
  // Nothing here activates the dialog, so it must have taken the focus back by itself.
  clock.Then([&] {
    ProcessEvents();
    EXPECT_TRUE(WindowWidget(win)->isActiveWindow());
    Click(In(win, "Text.mui", "Ok"));
  });
  EXPECT_TRUE(win->Execute("T", "P", ""));
  other->Close();
}

}  // namespace
}  // namespace orla
