/*
 * Exercises the search and replace window against a real document and grid, mostly by clicking and
 * typing into its widgets as a user would. Each test fills cells, opens the window with
 * ShowSearch, sets options and texts, then presses Find or Find Next. Results are read back from
 * the grid's current cell, the cell texts, the document's modified flag and the message requests.
 * Those requests must be answered by a script or hook installed before the click that raises them.
 * Cell access counts rows and columns from 0, while grid positions count from 1.
 */
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "orla/app/dialogs/search_win.h"
#include "dialog_env.h"
#include "grid_env.h"
#include "orla/document/sheet_commands.h"

namespace orla {
namespace {

using namespace testing;

class SearchDialog : public ::testing::Test {
 protected:
  SearchDialog() {
    g = env.g;
    win = new TSearchWin;
    g->OnSheetShown = [this](TObject*) { ++sheetShown; };
  }
  // The body runs before the members are destroyed, so the window closes while the document and
  // grid in env still exist. Clearing the hook matters because a test may have installed a lambda
  // that refers to its own locals.
  ~SearchDialog() override {
    win->Close();
    tk::SetRequestHook(nullptr);
  }

  // The index counts from 0 in workbook order, whichever sheet is shown.
  TsWorksheet* Sheet(int i) { return env.doc.Workbook()->GetWorksheetByIndex(i); }
  std::string Text(int sheet, uint32_t row, uint32_t col) { return Sheet(sheet)->ReadAsTextAt(row, col); }
  // Clears the field first because Type adds keystrokes to what is there. Only the field changes:
  // a search already started keeps its old text until Find is clicked.
  void SetSearch(const std::string& text) {
    auto* e = qobject_cast<QLineEdit*>(tk::ObjectWidget(win->SearchEdit->MUIObj));
    e->clear();
    Type(e, text);
  }
  void SetReplace(const std::string& text) {
    auto* e = qobject_cast<QLineEdit*>(tk::ObjectWidget(win->ReplaceEdit->MUIObj));
    e->clear();
    Type(e, text);
  }
  // A click toggles, so a second call on the same box switches it off again. Options set earlier
  // in a test stay on until clicked once more.
  void Check(TMUICheckmark* c) { Click(tk::ObjectWidget(c->MUIObj)); }
  void Find() { Click(tk::ObjectWidget(win->FindButton->MUIObj)); }
  void FindNext() { Click(tk::ObjectWidget(win->FindNextButton->MUIObj)); }
  std::string Caption(TMUIButton* b) { return LabelOf(tk::ObjectWidget(b->MUIObj)); }
  bool Shown(TMUIArea* a) { return tk::ObjectWidget(a->MUIObj)->isVisible(); }
  // Takes the column before the row, the reverse of Text, and both count from 1. Text written at
  // (4, 2) is C5 and is expected here as column 3, row 5.
  void ExpectAt(int sheet, int32_t col, int32_t row) {
    EXPECT_EQ(env.doc.SheetIndex(), sheet);
    EXPECT_EQ(g->CurrentCol, col);
    EXPECT_EQ(g->CurrentRow, row);
  }

  GridEnv env;
  TOfficeGrid* g = nullptr;
  TSearchWin* win = nullptr;
  int sheetShown = 0;
};

TEST_F(SearchDialog, CaptionsFollowTheReplaceOptions) {
  win->ShowSearch(env.doc, g);
  ASSERT_TRUE(win->Open());
  EXPECT_EQ(win->Title(), "Search & Replace");
  EXPECT_TRUE(win->ReplaceEdit->Disabled());
  EXPECT_EQ(Caption(win->FindButton), "Find");
  EXPECT_EQ(Caption(win->FindNextButton), "Find Next");
  Check(win->ReplaceCheck);
  EXPECT_FALSE(win->ReplaceEdit->Disabled());
  EXPECT_EQ(Caption(win->FindButton), "Replace");
  EXPECT_EQ(Caption(win->FindNextButton), "Replace Next");
  EXPECT_TRUE(Shown(win->FindNextButton));
  // Replace All leaves no next match to step to, so the second button is hidden rather than
  // renamed.
  Check(win->ReplaceAllCheck);
  EXPECT_EQ(Caption(win->FindButton), "Replace All");
  EXPECT_FALSE(Shown(win->FindNextButton));
  // Replace All is still ticked here, yet the captions and the second button return to plain
  // searching: that option counts only while Replace is on.
  Check(win->ReplaceCheck);  // off again
  EXPECT_TRUE(win->ReplaceEdit->Disabled());
  EXPECT_EQ(Caption(win->FindButton), "Find");
  EXPECT_EQ(Caption(win->FindNextButton), "Find Next");
  EXPECT_TRUE(Shown(win->FindNextButton));
}

TEST_F(SearchDialog, FindWalksEverySheetFromTheFirst) {
  AddSheet(env.doc);
  Sheet(0)->WriteTextAt(4, 2, "an APPLE pie");  // C5
  Sheet(1)->WriteTextAt(2, 1, "Apple");         // B3
  Sheet(1)->WriteTextAt(0, 0, "pear");
  // Showing the second sheet first proves that Find starts at the first sheet and not at the shown
  // one.
  g->ShowWorksheet(1);
  win->ShowSearch(env.doc, g);
  ScriptedRequests req;

  FindNext();  // before any Find: nothing
  EXPECT_TRUE(req.Shown().empty());

  SetSearch("apple");
  Find();
  ExpectAt(0, 3, 5);
  SetSearch("pear");  // Find Next keeps looking for the old text
  const int shownBefore = sheetShown;
  FindNext();
  ExpectAt(1, 2, 3);
  EXPECT_GT(sheetShown, shownBefore);  // the sheet label can follow
  req.Answer("OK");
  FindNext();
  ASSERT_EQ(req.Shown().size(), 1u);
  EXPECT_EQ(req.Shown()[0].text, "No more matches found");
  EXPECT_EQ(req.Shown()[0].title, "Message");
  FindNext();  // nothing until the next Find
  EXPECT_EQ(req.Shown().size(), 1u);

  req.Answer("OK");
  SetSearch("banana");
  Find();
  ASSERT_EQ(req.Shown().size(), 2u);
  EXPECT_EQ(req.Shown()[1].text, "Nothing found.");
}

// Each search text holds a character that is special in patterns or format strings, or a byte that
// is not valid UTF-8, and must still be found exactly as written.
TEST_F(SearchDialog, SearchTextsAreLiteral) {
  struct Case {
    std::string cell, find;
  };
  const std::vector<Case> cases = {
      {"50% off", "%"}, {"say \"hi\"", "\"hi\""}, {"a.c", "a.c"}, {"x(1)*[2]", "(1)*["}, {"bad \xff byte", "\xff"}};
  int32_t row = 1;
  // Texts go to 0-based rows 2, 4, 6, 8 and 10, which are grid rows 3, 5, 7, 9 and 11. For the
  // first case the check below computes 1 * 2 + 1 = 3.
  for (const Case& c : cases) Sheet(0)->WriteTextAt(static_cast<uint32_t>(row++ * 2), 0, c.cell);
  // Being in A1, this cell comes before the real "a.c" in row 7, so a wildcard dot would stop the
  // search at row 1.
  Sheet(0)->WriteTextAt(0, 0, "abc");  // would match "a.c" as a pattern
  g->RedrawAll();
  win->ShowSearch(env.doc, g);
  row = 1;
  for (const Case& c : cases) {
    win->SearchEdit->SetContents(c.find);
    Find();
    EXPECT_EQ(g->CurrentRow, row++ * 2 + 1) << c.find;
  }
}

TEST_F(SearchDialog, ConfirmedReplaceAllAsksPerCellOnItsSheet) {
  AddSheet(env.doc);
  g->ShowWorksheet(0);
  Sheet(0)->WriteTextAt(2, 1, "a1");  // B3
  Sheet(0)->WriteTextAt(6, 3, "a2");  // D7
  Sheet(1)->WriteTextAt(1, 0, "a3");  // A2 of the second sheet
  Sheet(1)->WriteTextAt(3, 0, "a4");
  win->ShowSearch(env.doc, g);
  struct Asked {
    std::string title, text;
    int sheet, col, row;
  };
  std::vector<Asked> asked;
  const std::vector<std::string> answers = {"Yes", "No", "Yes", "Cancel"};
  tk::SetRequestHook([&](const tk::RequestInfo& info) {
    // The sheet and current cell are recorded while the question is open, which shows that the
    // grid moves to the cell before asking.
    asked.push_back({info.title, info.text, env.doc.SheetIndex(), g->CurrentCol, g->CurrentRow});
    EXPECT_EQ(info.buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
    // The push above makes the size at least 1, so the index starts at 0. Any question beyond the
    // fourth would get "Cancel" again and end the run.
    const std::string& a = answers[std::min(asked.size(), answers.size()) - 1];
    for (size_t i = 0; i < info.buttons.size(); ++i)
      if (info.buttons[i] == a) return static_cast<int32_t>(i);
    return 0;
  });
  Check(win->ReplaceCheck);
  Check(win->ReplaceAllCheck);
  Check(win->ConfirmCheck);
  SetSearch("a");
  SetReplace("b");
  Find();
  ASSERT_EQ(asked.size(), 4u);  // Cancel stopped the run before a4
  EXPECT_EQ(asked[0].title, "Search & Replace");
  EXPECT_EQ(asked[0].text, "Replace \"a\" with \"b\" in cell B3");
  EXPECT_EQ(asked[1].text, "Replace \"a\" with \"b\" in cell D7");
  EXPECT_EQ(asked[2].text, "Replace \"a\" with \"b\" in cell A2");
  // Sheet from 0, then column and row from 1, in the order visited: B3 and D7, then A2 and A4 of
  // the second sheet.
  const int where[4][3] = {{0, 2, 3}, {0, 4, 7}, {1, 1, 2}, {1, 1, 4}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(asked[i].sheet, where[i][0]) << i;
    EXPECT_EQ(asked[i].col, where[i][1]) << i;
    EXPECT_EQ(asked[i].row, where[i][2]) << i;
  }
  EXPECT_EQ(Text(0, 2, 1), "b1");
  EXPECT_EQ(Text(0, 6, 3), "a2");
  EXPECT_EQ(Text(1, 1, 0), "b3");
  EXPECT_EQ(Text(1, 3, 0), "a4");
  EXPECT_TRUE(env.doc.Modified());
}

// Answering "No" declines a replacement, but a match was found: no "Nothing found." after it,
// and Replace Next goes on behind the declined cell.
TEST_F(SearchDialog, DeclinedReplacementIsNoFailedSearch) {
  Sheet(0)->WriteTextAt(1, 0, "a1");  // A2
  Sheet(0)->WriteTextAt(3, 0, "a2");  // A4
  win->ShowSearch(env.doc, g);
  Check(win->ReplaceCheck);
  Check(win->ConfirmCheck);
  SetSearch("a");
  SetReplace("b");
  {
    // A new script per block starts its list of shown requests from zero, so the counts below
    // cover that block alone.
    ScriptedRequests req;
    req.Answer("No");
    Find();
    ASSERT_EQ(req.Shown().size(), 1u);
    EXPECT_EQ(req.Shown()[0].text, "Replace \"a\" with \"b\" in cell A2");
    EXPECT_EQ(Text(0, 1, 0), "a1");
    ExpectAt(0, 1, 2);
    req.Answer("No");
    FindNext();
    ASSERT_EQ(req.Shown().size(), 2u);
    EXPECT_EQ(req.Shown()[1].text, "Replace \"a\" with \"b\" in cell A4");
    ExpectAt(0, 1, 4);
    req.Answer("OK");
    FindNext();  // nothing behind A4
    ASSERT_EQ(req.Shown().size(), 3u);
    EXPECT_EQ(req.Shown()[2].text, "No more matches found");
  }
  {
    // Replace All, every cell declined.
    Check(win->ReplaceAllCheck);
    ScriptedRequests req;
    // One answer for each matching cell. A "Nothing found." message after them would appear as a
    // third request and fail the count.
    req.Answer("No");
    req.Answer("No");
    Find();
    ASSERT_EQ(req.Shown().size(), 2u);
    EXPECT_EQ(req.Shown()[1].text, "Replace \"a\" with \"b\" in cell A4");
    EXPECT_EQ(Text(0, 1, 0), "a1");
    EXPECT_EQ(Text(0, 3, 0), "a2");
  }
  {
    ScriptedRequests req;
    req.Answer("OK");
    SetSearch("zz");
    Find();
    ASSERT_EQ(req.Shown().size(), 1u);
    EXPECT_EQ(req.Shown()[0].text, "Nothing found.");
  }
}

TEST_F(SearchDialog, ReplaceAllWithoutConfirmationRepaintsAndMarks) {
  // Every replaced cell of the shown sheet shows its new text, not only the last one.
  for (uint32_t r = 0; r < 5; ++r) Sheet(0)->WriteTextAt(r, 0, "WWWWWWWW");
  // This cell is the last match, so rows 1 to 5 checked below are all earlier replacements.
  Sheet(0)->WriteTextAt(9, 2, "WWWWWWWW");
  g->RedrawAll();
  // Reset after the cells are filled, so that the flag checked later can only come from the
  // replacement.
  env.doc.SetModified(false);
  const QImage before = env.Shot();
  win->ShowSearch(env.doc, g);
  ScriptedRequests req;  // no question may come
  Check(win->ReplaceCheck);
  Check(win->ReplaceAllCheck);
  // Lower case against upper case cells: matching ignores case. Swapping wide letters for dots
  // makes the change easy to see in the pixels.
  SetSearch("wwwwwwww");
  SetReplace("........");
  Find();
  EXPECT_TRUE(req.Shown().empty());
  for (uint32_t r = 0; r < 5; ++r) EXPECT_EQ(Text(0, r, 0), "........") << r;
  EXPECT_EQ(Text(0, 9, 2), "........");
  EXPECT_TRUE(env.doc.Modified());
  const QImage after = env.Shot();
  for (int32_t row = 1; row <= 5; ++row) {
    // Column 0 holds the row headers, so column 1 is column A.
    const TRect cell = g->CellRect(1, row);
    int changed = 0;
    for (int y = cell.Top; y < cell.Bottom; ++y)
      for (int x = cell.Left; x < cell.Right; ++x) changed += env.Px(before, x, y) != env.Px(after, x, y);
    EXPECT_GT(changed, 0) << "row " << row;
  }

  // When the last replacement lies on a sheet never shown, the document is still marked, so
  // that closing asks.
  AddSheet(env.doc);
  g->ShowWorksheet(0);
  Sheet(0)->WriteTextAt(0, 1, "Q");
  Sheet(1)->WriteTextAt(9, 2, "Q");
  env.doc.SetModified(false);
  // Replace and Replace All are still ticked from above; clicking them here would switch them off.
  SetSearch("q");
  SetReplace("R");
  Find();
  EXPECT_EQ(Text(0, 0, 1), "R");
  EXPECT_EQ(Text(1, 9, 2), "R");
  EXPECT_TRUE(env.doc.Modified());
}

TEST_F(SearchDialog, NewDocumentForgetsTheMatchAndKeepsAsking) {
  Sheet(0)->WriteTextAt(0, 0, "x");
  Sheet(0)->WriteTextAt(1, 0, "x");
  win->ShowSearch(env.doc, g);
  SetSearch("x");
  Find();
  ASSERT_NE(win->FoundSheet, nullptr);
  g->NewWorkbook(20, 40);  // the window stays open; the old workbook is gone
  // The pointer referred to a sheet of the replaced workbook, so it must be cleared before Find
  // Next could follow it.
  EXPECT_EQ(win->FoundSheet, nullptr);
  ScriptedRequests req;
  FindNext();  // nothing
  EXPECT_TRUE(req.Shown().empty());

  // The search field still holds "x", so only the replacement text has to be typed below.
  Sheet(0)->WriteTextAt(2, 1, "x");
  Check(win->ReplaceCheck);
  Check(win->ConfirmCheck);
  SetReplace("y");
  req.Answer("Yes");
  Find();
  ASSERT_EQ(req.Shown().size(), 1u);
  EXPECT_EQ(req.Shown()[0].text, "Replace \"x\" with \"y\" in cell B3");
  EXPECT_EQ(Text(0, 2, 1), "y");

  // The same after a load.
  const std::string path = ::testing::TempDir() + "orla_search_" + std::to_string(::getpid()) + ".csv";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before it is loaded.
  std::ofstream(path) << "x\nx\n";
  ASSERT_NE(win->FoundSheet, nullptr);
  g->LoadFromFile(path);
  std::remove(path.c_str());
  EXPECT_EQ(win->FoundSheet, nullptr);
  FindNext();
  EXPECT_EQ(req.Shown().size(), 1u);
  req.Answer("Yes");
  Find();
  ASSERT_EQ(req.Shown().size(), 2u);
  EXPECT_EQ(req.Shown()[1].text, "Replace \"x\" with \"y\" in cell A1");
  EXPECT_EQ(Text(0, 0, 0), "y");
  // Replace All is off, so one Find replaces one match and A2 keeps its text.
  EXPECT_EQ(Text(0, 1, 0), "x");
}

}  // namespace
}  // namespace orla
