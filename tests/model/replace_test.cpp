/*
 * Runs the search engine's replace over small in-memory sheets and checks what each cell holds
 * afterwards, along with the reported position, the events raised and the workbook's lock
 * counters. A test fills cells, builds search and replace parameters with the fixture's helpers,
 * and runs the engine. The engine writes the position it reached into the fixture's sheet, row and
 * col, and ReplaceNext goes on from those same variables, so the order of calls within a test
 * matters. Cells that show a calculated text need CalcFormulas before the search, since the search
 * matches what a cell shows.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "orla/model/search.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

class ReplaceTest : public ::testing::Test {
 protected:
  // Adds sfFromStart to whatever flags the caller gives, so a run does not depend on the active
  // cell. A test that wants to start at the selection has to exclude the flag again.
  static TsSearchParams Find(std::string text, TsSearchFlags flags = {}) {
    TsSearchParams p;
    p.FindText = std::move(text);
    p.Flags = flags;
    p.Flags.Include(sfFromStart);
    p.Scope = ssWorksheet;
    return p;
  }
  static TsReplaceParams With(std::string text, TsReplaceFlags flags = {}) {
    TsReplaceParams r;
    r.ReplaceWith = std::move(text);
    r.Flags = flags;
    return r;
  }
  // Leaves the position in the fixture's variables, where a following ReplaceNext picks it up.
  bool ReplaceFirst(const TsSearchParams& p, const TsReplaceParams& r) {
    return engine.ReplaceFirst(p, r, sheet, row, col);
  }

  // Members are initialised in declaration order, so the workbook must stay ahead of the sheet and
  // the engine, which are both made from it.
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
  TsSearchEngine engine{&wb};
  TsWorksheet* sheet = nullptr;
  uint32_t row = 0, col = 0;
};

TEST_F(ReplaceTest, NewTextOfOneCell) {
  struct Case {
    std::string cell, find;
    TsSearchFlags flags;
    std::string with;
    TsReplaceFlags rflags;
    std::string want;
  };
  // The literal with the two-byte sharp s is split because a hex escape takes in every hex digit
  // after it, and the "e" would become part of it. "SS" matches that one letter when case is
  // ignored, so both bytes give way to a single "s".
  const std::vector<Case> cases = {
      {"banana", "a", {}, "b", {}, "bbnana"},  // the first occurrence only
      {"BANANA", "an", {}, "-", {}, "B-ANA"},
      {"Stra\xC3\x9F" "e", "SS", {}, "s", {}, "Strase"},
      {"banana", "A", {sfMatchCase}, "b", {}, "banana"},
      {"banana", "banana", {sfWholeCell}, "kiwi", {}, "kiwi"},
      {"banana", "nan", {}, "kiwi", {rpWholeCell}, "kiwi"},
      // A regular expression: its match is replaced, not the pattern's text.
      {"banana", "n.+$", {sfRegExpr}, "X", {}, "baX"},
      {"a+b", "a+b", {sfRegExpr}, "X", {}, "a+b"},
      {"item 42", "\\d+", {sfRegExpr}, "7", {}, "item 7"},
      // Written as typed.
      {"x12", "x", {}, "", {}, "12"},
      {"a", "a", {sfWholeCell}, "=1+2", {}, "=1+2"},
  };
  // Each case gets its own workbook. The return value is not checked, as some cases expect the
  // cell to stay as it was.
  for (const Case& c : cases) {
    TsWorkbook book;
    TsWorksheet* s = book.AddWorksheet("S");
    s->WriteTextAt(0, 0, c.cell);
    TsSearchEngine e(&book);
    TsSearchParams p = Find(c.find, c.flags);
    TsWorksheet* fs;
    uint32_t r, cc;
    e.ReplaceFirst(p, With(c.with, c.rflags), fs, r, cc);
    const TCell* cell = s->FindCell(0, 0);
    // The "=" is put back in front of a formula's text, so that a stored "=1+2" can be told from a
    // cell that just shows 3.
    std::string got = HasFormula(cell) ? "=" + s->ReadFormula(cell) : s->ReadAsText(cell);
    EXPECT_EQ(got, c.want) << c.cell << " / " << c.find;
    // Text and number read the same as a string, so the type is checked too: "x12" without its "x"
    // must be stored as a number.
    if (c.want == "12") {
      EXPECT_EQ(cell->ContentType, ctNumber);
    }
  }
}

TEST_F(ReplaceTest, FormulasAndUnchangedTextsAreNotRewritten) {
  ws->WriteNumberAt(0, 0, 2);
  ws->WriteFormulaAt(0, 1, "=A1*21");  // shows 42
  ws->WriteNumberAt(1, 0, 3.14159265);
  ws->WriteNumberFormatAt(1, 0, nfFixed, "0.00");  // shows 3.14
  ws->WriteCommentAt(1, 0, "pi and 4");
  ws->WriteNumberAt(2, 0, 14);
  wb.CalcFormulas();
  ASSERT_EQ(ws->ReadAsTextAt(0, 1), "42");

  // Three shown texts hold a 4: "42", "3.14" and "14". The formula is passed over, and the two
  // numbers become 3.15 and 15.
  EXPECT_TRUE(ReplaceFirst(Find("4", {sfRowByRow}), With("5", {rpReplaceAll})));
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 1)), "A1*21");
  EXPECT_EQ(ws->ReadAsNumberAt(1, 0), 3.15);  // the shown text changed: written as typed
  EXPECT_EQ(ws->ReadAsNumberAt(2, 0), 15);
  // Found through the comment, but the cell text holds no "pi": the number keeps its digits.
  ws->WriteNumberAt(1, 0, 3.14159265);
  EXPECT_FALSE(ReplaceFirst(Find("pi", {sfInComments}), With("x", {rpReplaceAll})));
  EXPECT_EQ(ws->ReadAsNumberAt(1, 0), 3.14159265);
}

// A single replace passes over the matches it does not replace in (a formula showing the text,
// a text the replacement leaves as it was) and replaces the next match, as replace-all does.
TEST_F(ReplaceTest, SingleReplaceGoesOnPastCellsItLeavesAlone) {
  ws->WriteFormulaAt(0, 0, "=\"a1\"");  // A1 shows a1
  ws->WriteTextAt(1, 0, "A2");           // unchanged by "a" -> "A"
  ws->WriteTextAt(2, 0, "a3");
  ws->WriteTextAt(3, 0, "a4");
  wb.CalcFormulas();
  ASSERT_EQ(ws->ReadAsTextAt(0, 0), "a1");

  // Case is ignored, so "a" also finds "A2", but replacing gives "A2" again. Rows 0 and 1 are
  // therefore passed over and row 2 is the first to change.
  ASSERT_TRUE(ReplaceFirst(Find("a"), With("A")));
  EXPECT_EQ(sheet, ws);
  EXPECT_EQ(row, 2u);
  EXPECT_EQ(ws->ActiveRow, 2u);
  EXPECT_EQ(ws->ReadAsTextAt(2, 0), "A3");
  EXPECT_EQ(ws->ReadAsTextAt(3, 0), "a4");  // one cell per replace
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 0)), "\"a1\"");
  ASSERT_TRUE(engine.ReplaceNext(Find("a"), With("A"), sheet, row, col));
  EXPECT_EQ(row, 3u);
  EXPECT_EQ(ws->ReadAsTextAt(3, 0), "A4");

  // Round the sheet past nothing but cells left alone: nothing found, and a finite run.
  TsSearchParams wrap = Find("a", {sfWrapAround});
  EXPECT_FALSE(engine.ReplaceNext(wrap, With("A"), sheet, row, col));
  EXPECT_EQ(sheet, nullptr);
  EXPECT_EQ(row, kNone);
  EXPECT_FALSE(ReplaceFirst(wrap, With("A")));
  EXPECT_EQ(sheet, nullptr);

  // A match the confirmation declines stops the replace there, past the formula before it.
  ws->WriteTextAt(2, 0, "a3");
  std::vector<uint32_t> asked;
  engine.OnConfirmReplacement = [&](TsSearchEngine*, TsWorksheet*, uint32_t r, uint32_t, const std::string&,
                                    const std::string&, TsReplaceAnswer& answer) {
    asked.push_back(r);
    answer = caSkip;
  };
  EXPECT_FALSE(ReplaceFirst(Find("a"), With("A", {rpConfirm})));
  EXPECT_EQ(asked, (std::vector<uint32_t>{2}));
  // False with a sheet set means a match was declined, unlike the null sheet of a run that found
  // nothing.
  EXPECT_EQ(sheet, ws);
  EXPECT_EQ(row, 2u);
  EXPECT_EQ(ws->ReadAsTextAt(2, 0), "a3");
}

TEST_F(ReplaceTest, Confirmation) {
  for (uint32_t r = 0; r < 4; ++r) ws->WriteTextAt(r, 0, "a" + std::to_string(r));
  // Caught by hand rather than with EXPECT_THROW so that the message can be compared as well.
  try {
    ReplaceFirst(Find("a"), With("b", {rpConfirm}));
    FAIL() << "no exception";
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "Replacing with confirmation needs an OnConfirmReplacement handler.");
  }
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "a0");

  // Taken in the order of the questions. The last entry must stay unused: had the run gone on
  // after caCancel, row 3 would read "b3".
  std::vector<TsReplaceAnswer> answers = {caSkip, caReplace, caCancel, caReplace};
  std::vector<uint32_t> asked;
  engine.OnConfirmReplacement = [&](TsSearchEngine*, TsWorksheet* s, uint32_t r, uint32_t,
                                    const std::string& find, const std::string& with,
                                    TsReplaceAnswer& answer) {
    EXPECT_EQ(s, ws);
    EXPECT_EQ(find, "a");
    EXPECT_EQ(with, "b");
    // The engine presets the answer to caReplace, so a handler that leaves it alone agrees to the
    // replacement.
    EXPECT_EQ(answer, caReplace);
    answer = answers[asked.size()];
    asked.push_back(r);
  };
  EXPECT_TRUE(ReplaceFirst(Find("a"), With("b", {rpConfirm, rpReplaceAll})));
  EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1, 2}));  // stopped at the cancel
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "a0");
  EXPECT_EQ(ws->ReadAsTextAt(1, 0), "b1");
  EXPECT_EQ(ws->ReadAsTextAt(2, 0), "a2");
  EXPECT_EQ(ws->ReadAsTextAt(3, 0), "a3");
}

TEST_F(ReplaceTest, ReplaceAllRecalculatesOnceWithoutEvents) {
  for (uint32_t r = 0; r < 100; ++r) ws->WriteTextAt(r, 0, 'n' + std::to_string(r));
  ws->WriteFormulaAt(0, 1, "=SUM(A1:A100)");
  // Switched on after the cells are filled, and the counters are hooked up later still, so they
  // count the replace alone.
  wb.Options.Include(boAutoCalc);
  int calcs = 0, changes = 0, selects = 0;
  wb.OnCalcWorkbook = [&](TsWorkbook*) { ++calcs; };
  ws->OnChangeCell = [&](TsWorksheet*, uint32_t, uint32_t) { ++changes; };
  ws->OnSelectCell = [&](TsWorksheet*, uint32_t, uint32_t) { ++selects; };
  // Taking the "n" out turns "n0" to "n99" into the numbers 0 to 99, each of which feeds the SUM,
  // yet one recalculation has to do for all of them.
  EXPECT_TRUE(ReplaceFirst(Find("n"), With("", {rpReplaceAll})));
  EXPECT_EQ(calcs, 1);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(selects, 1);  // the last replaced cell, once the run is over
  EXPECT_EQ(ws->ActiveRow, 99u);
  EXPECT_EQ(ws->ReadAsNumberAt(57, 0), 57);
  // The search went on to the end: no position.
  EXPECT_EQ(sheet, nullptr);
  EXPECT_EQ(row, kNone);
  EXPECT_EQ(wb.NotificationLock, 0);
  EXPECT_EQ(wb.CalculationLock, 0);
}

TEST_F(ReplaceTest, ConfirmedReplaceAllNotifiesEachCellAndRecalculatesOnce) {
  for (uint32_t r = 0; r < 10; ++r) ws->WriteTextAt(r, 0, 'n' + std::to_string(r));
  wb.Options.Include(boAutoCalc);
  int calcs = 0, changes = 0;
  wb.OnCalcWorkbook = [&](TsWorkbook*) { ++calcs; };
  ws->OnChangeCell = [&](TsWorksheet*, uint32_t, uint32_t) { ++changes; };
  // An empty handler keeps the preset caReplace, so all ten cells are replaced.
  engine.OnConfirmReplacement = [](TsSearchEngine*, TsWorksheet*, uint32_t, uint32_t,
                                   const std::string&, const std::string&, TsReplaceAnswer&) {};
  EXPECT_TRUE(ReplaceFirst(Find("n"), With("m", {rpReplaceAll, rpConfirm})));
  EXPECT_EQ(calcs, 1);
  // A lower bound: each of the ten cells must be reported, and further events are allowed.
  EXPECT_GE(changes, 10);
  EXPECT_EQ(ws->ReadAsTextAt(9, 0), "m9");
}

TEST_F(ReplaceTest, FailuresLeaveTheLocksReleased) {
  ws->WriteTextAt(0, 0, "a");
  ws->WriteTextAt(1, 0, "a");
  // The open bracket has no partner, so the pattern itself is invalid.
  EXPECT_THROW(ReplaceFirst(Find("a(", {sfRegExpr}), With("b", {rpReplaceAll})), EReVuriradedoz);
  engine.OnConfirmReplacement = [](TsSearchEngine*, TsWorksheet*, uint32_t r, uint32_t,
                                   const std::string&, const std::string&, TsReplaceAnswer&) {
    // Row 0 is accepted by the preset answer, so the exception comes in the middle of a run.
    if (r == 1) throw std::runtime_error("stop");
  };
  EXPECT_THROW(ReplaceFirst(Find("a"), With("b", {rpReplaceAll, rpConfirm})), std::runtime_error);
  // A replacement that is a broken formula.
  EXPECT_ANY_THROW(ReplaceFirst(Find("a"), With("=1+", {rpReplaceAll})));
  EXPECT_EQ(wb.NotificationLock, 0);
  EXPECT_EQ(wb.CalculationLock, 0);
}

TEST_F(ReplaceTest, WrapAroundRunEndsWhenItComesRound) {
  ws->WriteTextAt(0, 0, "a");
  ws->WriteTextAt(3, 1, "xa");
  ws->WriteTextAt(5, 0, "1");
  TsSearchParams p = Find("a", {sfWrapAround});
  // Starts the search at the selected A3. It meets B4 first and reaches A1 after wrapping round.
  p.Flags.Exclude(sfFromStart);
  ws->SelectCell(2, 0);
  // The new text contains the searched one, so a second visit would show up as "aaa" or "xaaa".
  EXPECT_TRUE(engine.ReplaceFirst(p, With("aa", {rpReplaceAll}), sheet, row, col));
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "aa");
  EXPECT_EQ(ws->ReadAsTextAt(3, 1), "xaa");  // each cell once
  // The same with every match left unchanged: still a finite run.
  EXPECT_FALSE(engine.ReplaceFirst(Find("1", {sfWrapAround}), With("1", {rpReplaceAll}), sheet,
                                   row, col));
}

}  // namespace
}  // namespace orla
