// Replacing without a window: one undo step per replace or replace-all, over every sheet it
// touches, the document marked also when no replaced cell is on the shown sheet.
#include "orla/document/search_commands.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace orla {
namespace {

struct ReplaceDoc : ::testing::Test {
  ReplaceDoc() {
    first = doc.Sheet();
    second = doc.Workbook()->AddWorksheet("Second");
    first->WriteTextAt(2, 1, "a1");        // B3
    first->WriteTextAt(6, 3, "a2");        // D7
    second->WriteTextAt(1, 0, "a3");        // A2 of the second sheet
    second->WriteFormulaAt(5, 0, "\"a\"");  // A6: a formula is never replaced
    doc.History()->Clear();
    doc.SetModified(false);
    params.FindText = "a";
    params.Flags.Include(sfFromStart);
    params.Scope = ssWorkbook;
    replace.ReplaceWith = "b";
  }
  std::string Texts() const {
    return first->ReadAsTextAt(2, 1) + "," + first->ReadAsTextAt(6, 3) + "," + second->ReadAsTextAt(1, 0) + "," +
           second->ReadAsTextAt(5, 0);
  }

  TsDocument doc;
  TsWorksheet *first = nullptr, *second = nullptr;
  TsSearchParams params;
  TsReplaceParams replace;
};

TEST_F(ReplaceDoc, ReplaceAllIsOneStepOverEverySheet) {
  // The second sheet is never shown: its change alone must still mark the document.
  first->WriteTextAt(2, 1, "x");
  first->WriteTextAt(6, 3, "y");
  doc.History()->Clear();
  doc.SetModified(false);
  replace.Flags.Include(rpReplaceAll);
  TsWorksheet* sheet = nullptr;
  uint32_t row = 0, col = 0;
  ASSERT_TRUE(ReplaceText(doc, params, replace, false, sheet, row, col));
  EXPECT_EQ(Texts(), "x,y,b3,a");
  EXPECT_TRUE(doc.Modified());

  first->WriteTextAt(2, 1, "a1");
  first->WriteTextAt(6, 3, "a2");
  second->WriteTextAt(1, 0, "a3");
  doc.History()->Clear();
  ASSERT_TRUE(ReplaceText(doc, params, replace, false, sheet, row, col));
  EXPECT_EQ(Texts(), "b1,b2,b3,a");
  EXPECT_EQ(doc.History()->UndoCount(), 1u);
  EXPECT_EQ(doc.History()->UndoName(), "Replace");
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Texts(), "a1,a2,a3,a");
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(Texts(), "b1,b2,b3,a");
}

TEST_F(ReplaceDoc, ReplaceThenNextOneStepEach) {
  TsWorksheet* sheet = nullptr;
  uint32_t row = 0, col = 0;
  ASSERT_TRUE(ReplaceText(doc, params, replace, false, sheet, row, col));
  EXPECT_EQ(sheet, first);
  EXPECT_EQ(row, 2u);
  EXPECT_EQ(col, 1u);
  ASSERT_TRUE(ReplaceText(doc, params, replace, true, sheet, row, col));
  EXPECT_EQ(row, 6u);
  ASSERT_TRUE(ReplaceText(doc, params, replace, true, sheet, row, col));
  EXPECT_EQ(sheet, second);
  EXPECT_EQ(Texts(), "b1,b2,b3,a");
  EXPECT_EQ(doc.History()->UndoCount(), 3u);
  // Behind the last text only the formula matches: no step.
  EXPECT_FALSE(ReplaceText(doc, params, replace, true, sheet, row, col));
  EXPECT_EQ(doc.History()->UndoCount(), 3u);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Texts(), "b1,b2,a3,a");
}

TEST_F(ReplaceDoc, ReplacePassesOverAFormulaBeforeTheText) {
  first->WriteFormulaAt(0, 0, "\"a0\"");  // A1, before B3 in the walk
  doc.Workbook()->CalcFormulas();
  doc.History()->Clear();
  TsWorksheet* sheet = nullptr;
  uint32_t row = 0, col = 0;
  ASSERT_TRUE(ReplaceText(doc, params, replace, false, sheet, row, col));
  EXPECT_EQ(sheet, first);
  EXPECT_EQ(row, 2u);
  EXPECT_EQ(col, 1u);
  EXPECT_EQ(Texts(), "b1,a2,a3,a");
  EXPECT_EQ(first->ReadAsTextAt(0, 0), "a0");
  EXPECT_EQ(doc.History()->UndoCount(), 1u);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Texts(), "a1,a2,a3,a");
}

// The step is gathered without moving the selection: a replace that starts at the current
// cell replaces the first match after it, and no other cell is selected.
TEST_F(ReplaceDoc, ReplaceFromTheCurrentCellSelectsOnlyTheReplacedCell) {
  params.Flags.Exclude(sfFromStart);
  params.Scope = ssWorksheet;
  doc.Workbook()->SelectSheet(first);
  first->SelectCell(0, 0);
  std::vector<std::pair<uint32_t, uint32_t>> selected;
  first->OnSelectCell = [&](TsWorksheet*, uint32_t r, uint32_t c) { selected.emplace_back(r, c); };
  TsWorksheet* sheet = nullptr;
  uint32_t row = 0, col = 0;
  ASSERT_TRUE(ReplaceText(doc, params, replace, false, sheet, row, col));
  EXPECT_EQ(row, 2u);
  EXPECT_EQ(Texts(), "b1,a2,a3,a");
  ASSERT_FALSE(selected.empty());
  for (const auto& cell : selected) EXPECT_EQ(cell, std::make_pair(2u, 1u));
  first->OnSelectCell = nullptr;
}

TEST_F(ReplaceDoc, NothingReplacedChangesNothing) {
  struct Case {
    const char* name;
    const char* find;
    std::vector<TsReplaceAnswer> answers;  // none: no confirmation
  } cases[] = {
      {"no match", "zz", {}},
      {"only a formula matches", "\"", {}},
      {"every match declined", "a", {caSkip, caSkip, caSkip}},
      {"cancelled at once", "a", {caCancel}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TsSearchParams p = params;
    p.FindText = c.find;
    TsReplaceParams r = replace;
    r.Flags.Include(rpReplaceAll);
    size_t asked = 0;
    if (!c.answers.empty()) {
      r.Flags.Include(rpConfirm);
      doc.SearchEngine()->OnConfirmReplacement = [&](TsSearchEngine*, TsWorksheet*, uint32_t, uint32_t,
                                                     const std::string&, const std::string&, TsReplaceAnswer& a) {
        a = asked < c.answers.size() ? c.answers[asked] : caCancel;
        ++asked;
      };
    }
    TsWorksheet* sheet = nullptr;
    uint32_t row = 0, col = 0;
    EXPECT_FALSE(ReplaceText(doc, p, r, false, sheet, row, col));
    EXPECT_EQ(asked, c.answers.size());
    EXPECT_EQ(Texts(), "a1,a2,a3,a");
    EXPECT_FALSE(doc.Modified());
    EXPECT_FALSE(doc.CanUndo());  // no step that would undo nothing
    doc.SearchEngine()->OnConfirmReplacement = nullptr;
  }
}

}  // namespace
}  // namespace orla
