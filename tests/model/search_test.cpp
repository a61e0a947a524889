/*
 * Checks the workbook search engine in two ways: hand-written scenarios on a small fixture, and
 * random workbooks on which its finds are compared with a plain walk over the positions one by
 * one. Both rest on state kept in the workbook, the active sheet and its active cell: a search
 * without sfFromStart begins there, and a find moves the selection to the cell found. Tests
 * therefore reselect a cell before a search whose start matters. Continued searches pass the
 * previous find back in, and the walk steps off it before testing anything.
 */
#include "orla/model/search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Empty text gives a cell of type ctEmpty instead of a text cell of length zero, so the random
// test also covers cells that hold nothing.
void PutText(TsWorksheet* ws, uint32_t row, uint32_t col, const std::string& text) {
  TCell* c = ws->GetCell(row, col);
  c->ContentType = text.empty() ? ctEmpty : ctText;
  c->SetTextValue(text);
}

// The comment goes into the sheet's list and the cell gets a flag for it; both are set so that the
// two agree. RefWalk looks in the list alone.
void PutComment(TsWorksheet* ws, uint32_t row, uint32_t col, const std::string& text) {
  ws->Comments.AddComment(row, col, text);
  ws->GetCell(row, col)->Flags.Include(cfHasComment);
}

using Found = std::tuple<TsWorksheet*, uint32_t, uint32_t>;
// Row and column expected together with a null sheet when nothing is found.
constexpr uint32_t kNone = 0xFFFFFFFF;

class SearchTest : public ::testing::Test {
 protected:
  // Also checks, on each call, that the returned bool and the sheet pointer agree: true goes with
  // a sheet, false with null.
  Found First(const TsSearchParams& p) {
    TsWorksheet* s = nullptr;
    uint32_t r = 0, c = 0;
    const bool ok = engine.FindFirst(p, s, r, c);
    EXPECT_EQ(ok, s != nullptr);
    return {s, r, c};
  }
  // FindNext updates its arguments in place. They are copies here, so the caller's position
  // survives a failed step and can be used again with other flags.
  Found Next(const TsSearchParams& p, Found from) {
    auto [s, r, c] = from;
    engine.FindNext(p, s, r, c);
    return {s, r, c};
  }
  static TsSearchParams Params(std::string text, TsSearchFlags flags,
                               TsSearchScope scope = ssWorksheet) {
    TsSearchParams p;
    p.FindText = std::move(text);
    p.Flags = flags;
    p.Scope = scope;
    return p;
  }

  // Must stay ahead of ws and engine: members are initialised in order of declaration, and both of
  // those use wb.
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
  TsSearchEngine engine{&wb};
  const Found none{nullptr, kNone, kNone};
};

TEST_F(SearchTest, TextMatching) {
  PutText(ws, 0, 1, "xABCx");
  PutText(ws, 0, 2, "ABC");
  // The literal is split because a hex escape takes as many hex digits as follow, and the "e"
  // would become part of it.
  PutText(ws, 0, 3, "Stra\xC3\x9F" "e");
  // Three characters in five bytes. The last pattern of the table asks for exactly three
  // characters, so it fails if the text is matched byte by byte.
  PutText(ws, 0, 4, "\xC3\x89t\xC3\xA9");
  struct Case {
    std::string text;
    TsSearchFlags flags;
    Found want;
  };
  // The four texts lie in one row, so the leftmost match wins: "abc" stops at column 1, and
  // sfWholeCell pushes it on to column 2. "STRASSE" equals the text in column 3 only if the sharp
  // s is folded to "ss". Leaving out sfMatchCase does not make a regular expression ignore case;
  // the pattern has to say (?i) itself.
  const std::vector<Case> cases = {
      {"abc", {sfFromStart, sfRowByRow}, {ws, 0, 1}},
      {"abc", {sfFromStart, sfRowByRow, sfWholeCell}, {ws, 0, 2}},
      {"abc", {sfFromStart, sfRowByRow, sfMatchCase}, none},
      {"ABC", {sfFromStart, sfRowByRow, sfMatchCase, sfWholeCell}, {ws, 0, 2}},
      {"STRASSE", {sfFromStart, sfRowByRow, sfWholeCell}, {ws, 0, 3}},
      {"s", {sfFromStart, sfRowByRow}, {ws, 0, 3}},
      {"\xC3\xA9t\xC3\x89", {sfFromStart, sfRowByRow}, {ws, 0, 4}},
      // The empty text is never found inside another.
      {"", {sfFromStart, sfRowByRow}, none},
      {"^abc$", {sfFromStart, sfRowByRow, sfRegExpr}, none},  // no case modifier
      {"^ABC$", {sfFromStart, sfRowByRow, sfRegExpr}, {ws, 0, 2}},
      {"(?i)^abc$", {sfFromStart, sfRowByRow, sfRegExpr}, {ws, 0, 2}},
      {"^\\p{Lu}.\\p{Ll}$", {sfFromStart, sfRowByRow, sfRegExpr}, {ws, 0, 4}},  // not bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(First(Params(c.text, c.flags)), c.want) << c.text << " " << c.flags.Bits();
  }
}

TEST_F(SearchTest, WalkOrderAndScopes) {
  TsWorksheet* ws2 = wb.AddWorksheet("Sheet2");
  PutText(ws, 0, 1, "hit");
  PutText(ws, 1, 0, "hit");
  PutText(ws, 2, 2, "hit");
  PutText(ws2, 0, 0, "hit");
  ws->SelectCell(0, 0);
  EXPECT_EQ(First(Params("hit", {sfRowByRow})), Found(ws, 0, 1));
  // The find above moved the selection to (0, 1). Started from there, the search down the columns
  // would report that cell and not (1, 0).
  ws->SelectCell(0, 0);
  EXPECT_EQ(First(Params("hit", {})), Found(ws, 1, 0));  // down the columns
  // The start cell itself is examined first.
  EXPECT_EQ(ws->ActiveRow, 1u);
  EXPECT_EQ(First(Params("hit", {})), Found(ws, 1, 0));

  const TsSearchParams down = Params("hit", {sfFromStart});
  Found f = First(down);
  EXPECT_EQ(f, Found(ws, 1, 0));
  f = Next(down, f);
  EXPECT_EQ(f, Found(ws, 0, 1));
  f = Next(down, f);
  EXPECT_EQ(f, Found(ws, 2, 2));
  EXPECT_EQ(Next(down, f), none);  // no wrap: the end of the scope
  const TsSearchParams wrap = Params("hit", {sfFromStart, sfWrapAround});
  // f is still (2, 2), because the failed step before worked on a copy.
  EXPECT_EQ(Next(wrap, f), Found(ws, 1, 0));
  EXPECT_EQ(wb.ActiveWorksheet(), ws);
  EXPECT_EQ(ws->ActiveRow, 1u);
  EXPECT_EQ(ws->ActiveCol, 0u);

  // Backwards from the end.
  const TsSearchParams back = Params("hit", {sfFromStart, sfBackward, sfRowByRow});
  f = First(back);
  EXPECT_EQ(f, Found(ws, 2, 2));
  f = Next(back, f);
  EXPECT_EQ(f, Found(ws, 1, 0));
  f = Next(back, f);
  EXPECT_EQ(f, Found(ws, 0, 1));
  EXPECT_EQ(Next(back, f), none);

  // The workbook: sheet after sheet, and around to the first with wrap-around.
  const TsSearchParams book = Params("hit", {sfFromStart, sfRowByRow, sfWrapAround}, ssWorkbook);
  f = Found(ws, 2, 2);
  f = Next(book, f);
  EXPECT_EQ(f, Found(ws2, 0, 0));
  EXPECT_EQ(wb.ActiveWorksheet(), ws2);
  EXPECT_EQ(Next(book, f), Found(ws, 0, 1));

  // One column; along rows the row rule wins and the walk leaves the column.
  wb.SelectSheet(ws);
  ws->SelectCell(0, 0);
  const TsSearchParams col = Params("hit", {}, ssColumn);
  EXPECT_EQ(First(col), Found(ws, 1, 0));
  // The match at (0, 1) is not reported, since the walk ends at the bottom of column 0.
  EXPECT_EQ(Next(col, Found(ws, 1, 0)), none);
  ws->SelectCell(0, 0);
  EXPECT_EQ(First(Params("hit", {sfRowByRow}, ssColumn)), Found(ws, 0, 1));
  ws->SelectCell(2, 0);
  // ssRow goes along the row even without sfRowByRow.
  EXPECT_EQ(First(Params("hit", {}, ssRow)), Found(ws, 2, 2));
  // Row 2 has a single match: the walk leaves (2, 2), wraps to (2, 0) and comes back to it.
  EXPECT_EQ(Next(Params("hit", {sfWrapAround}, ssRow), Found(ws, 2, 2)), Found(ws, 2, 2));
}

TEST_F(SearchTest, ReplaceAllReachesEverySheetOfTheWorkbook) {
  // Down columns, a sheet is ordered when the walk first reaches it; within one replace run
  // that must still happen for the sheets after the first.
  TsWorksheet* ws2 = wb.AddWorksheet("Sheet2");
  TsWorksheet* ws3 = wb.AddWorksheet("Sheet3");
  PutText(ws, 0, 0, "ab");
  // Each sheet has its match at a different position, and the "x" here shows that just the matched
  // part is replaced, not the whole cell.
  PutText(ws2, 4, 2, "xab");
  PutText(ws3, 1, 1, "ab");
  TsReplaceParams rp;
  rp.ReplaceWith = "Z";
  rp.Flags.Include(rpReplaceAll);
  TsWorksheet* s = nullptr;
  uint32_t r = 0, c = 0;
  EXPECT_TRUE(engine.ReplaceFirst(Params("ab", {sfFromStart}, ssWorkbook), rp, s, r, c));
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "Z");
  EXPECT_EQ(ws2->ReadAsTextAt(4, 2), "xZ");
  EXPECT_EQ(ws3->ReadAsTextAt(1, 1), "Z");
}

TEST_F(SearchTest, OnlyMatchComesBackAfterAFullCycle) {
  PutText(ws, 1, 1, "only");
  // Stretches the used area to row 3 and column 3, so there are positions to pass on both sides of
  // (1, 1).
  PutText(ws, 3, 3, "other");
  for (bool rowByRow : {false, true})
    for (bool backward : {false, true}) {
      TsSearchFlags flags{sfWrapAround};
      if (rowByRow) flags.Include(sfRowByRow);
      if (backward) flags.Include(sfBackward);
      // The walk steps off (1, 1) first, so the match is found again only if that position is
      // still tested when the cycle closes.
      EXPECT_EQ(Next(Params("only", flags), Found(ws, 1, 1)), Found(ws, 1, 1));
      flags.Exclude(sfWrapAround);
      EXPECT_EQ(Next(Params("only", flags), Found(ws, 1, 1)), none);
    }
}

TEST_F(SearchTest, StartOutsideTheUsedAreaEndsAfterOneCycle) {
  PutText(ws, 0, 0, "a");
  PutText(ws, 2, 2, "b");
  for (TsSearchScope scope : {ssWorkbook, ssWorksheet, ssColumn, ssRow})
    for (bool backward : {false, true})
      for (bool rowByRow : {false, true}) {
        TsSearchFlags flags{sfWrapAround};
        if (backward) flags.Include(sfBackward);
        if (rowByRow) flags.Include(sfRowByRow);
        // Needed in each round, because a successful search for "b" leaves the selection at (2,
        // 2).
        ws->SelectCell(10, 10);
        EXPECT_EQ(First(Params("zzz", flags, scope)), none);
        ws->SelectCell(10, 10);
        // Column 10 and row 10 hold no text, so their own walks find nothing. With sfRowByRow the
        // column scope does reach "b": going forward it wraps to (0, 10), runs off the row to (1,
        // 0) and gets to (2, 2). The comparison with ssWorksheet relies on ssWorkbook and
        // ssWorksheet coming before the other two scopes in the enum.
        EXPECT_EQ(std::get<0>(First(Params("b", flags, scope))) != nullptr,
                  scope <= ssWorksheet || (rowByRow && scope == ssColumn));
      }
  ws->SelectCell(10, 10);
  // A pattern that accepts the empty text matches the empty start position itself.
  EXPECT_EQ(First(Params("", {sfWholeCell})), Found(ws, 10, 10));
}

TEST_F(SearchTest, Comments) {
  PutText(ws, 0, 0, "text");
  PutText(ws, 1, 0, "other");
  PutComment(ws, 1, 0, "the note");
  PutText(ws, 2, 0, "note");
  // The cell text "note" at (2, 0) does not count, as it is not in a comment.
  EXPECT_EQ(First(Params("NOTE", {sfFromStart, sfInComments})), Found(ws, 1, 0));
  // A cell without comment and a position without cell are tested as the empty text.
  EXPECT_EQ(First(Params("", {sfFromStart, sfInComments, sfWholeCell})), Found(ws, 0, 0));
  ws->SelectCell(1, 0);
  EXPECT_EQ(Next(Params("", {sfInComments, sfWholeCell}), Found(ws, 1, 0)), Found(ws, 2, 0));
  EXPECT_EQ(Next(Params("", {sfInComments, sfWholeCell}), Found(ws, 2, 0)), none);
  EXPECT_EQ(Next(Params("", {sfInComments, sfWholeCell, sfWrapAround}), Found(ws, 2, 0)),
            Found(ws, 0, 0));
}

TEST_F(SearchTest, BadRegularExpressions) {
  // Made for the backtracking pattern below: 40 letters can be split into "a" and "aa" in over 165
  // million ways, and the "!" makes all of them fail at the end.
  PutText(ws, 0, 0, std::string(40, 'a') + "!");
  // Returns a fixed text if nothing is thrown, so a missing exception shows up as a failed
  // comparison.
  auto message = [&](const std::string& pattern) -> std::string {
    try {
      First(Params(pattern, {sfFromStart, sfRegExpr}));
    } catch (const EReVuriradedoz& e) {
      return e.what();
    }
    return "(no exception)";
  };
  // Offset 3 is the end of the three-character pattern, where the parenthesis was still open.
  EXPECT_EQ(message("a(b"),
            "Invalid regular expression \"a(b\": missing closing parenthesis (at offset 3).");
  EXPECT_NE(message("[z-a]").find("Invalid regular expression \"[z-a]\""), std::string::npos);
  EXPECT_NE(message("\xFF").find("Invalid regular expression"), std::string::npos);
  // Exponential backtracking is cut off with an error instead of running for ages.
  EXPECT_NE(message("^(a|aa)+$").find("needs too much work"), std::string::npos);
  // Cell text that is not UTF-8 does not fail the search.
  PutText(ws, 1, 0, "b\xFF" "c");
  // The dot does not match the stray byte, while the next pattern still finds the valid start of
  // the same cell.
  EXPECT_EQ(First(Params("b.c", {sfFromStart, sfRegExpr})), none);
  EXPECT_EQ(First(Params("^b", {sfFromStart, sfRegExpr})), Found(ws, 1, 0));
}

// ---------------------------------------------------------------------------------------------
// The engine against the walk run over every position, on small random workbooks.

struct RefWalk {
  // Loop changes the selection in this workbook, although it is const, so it must not be the
  // workbook the engine works on.
  TsWorkbook* wb;
  TsSearchParams p;

  // The row scope forces this direction; the column scope does not force the other one, so
  // sfRowByRow wins there.
  bool AlongRows() const { return p.Flags.Contains(sfRowByRow) || p.Scope == ssRow; }
  bool Back() const { return p.Flags.Contains(sfBackward); }
  TsWorksheet* S(int i) const { return wb->GetWorksheetByIndex(i); }

  static std::string Lower(std::string s) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // A missing cell, or a cell without a comment when comments are searched, counts as empty text.
  // Regular expressions are not handled, so the caller has to keep that flag out.
  bool Match(int sheet, uint32_t r, uint32_t c) const {
    const TsWorksheet* ws = S(sheet);
    const TCell* cell = ws->FindCell(r, c);
    std::string text;
    if (cell) {
      if (p.Flags.Contains(sfInComments)) {
        const TsComment* cm = ws->Comments.FindComment(r, c);
        text = cm ? cm->Text : "";
      } else {
        text = ws->ReadAsText(cell);
      }
    }
    std::string find = p.FindText;
    if (!p.Flags.Contains(sfMatchCase)) {
      text = Lower(text);
      find = Lower(find);
    }
    if (p.Flags.Contains(sfWholeCell)) return text == find;
    // std::string::find reports an empty text at position 0, so it has to be ruled out first.
    return !find.empty() && text.find(find) != std::string::npos;
  }
  // Moves one position within the sheet and returns false on leaving it. By then r and c may
  // already lie past the edge, so the caller must either let MoveScope set them anew or stop.
  bool MoveIn(int s, uint32_t& r, uint32_t& c) const {
    const uint32_t lr = S(s)->GetLastRowIndex(), lc = S(s)->GetLastColIndex();
    if (AlongRows()) {
      if (!Back()) {
        // A start right of the used area drops to the next row at once: with lc = 2, column 10
        // becomes 11 and then column 0.
        if (++c <= lc) return true;
        if (p.Scope == ssRow) return false;
        c = 0;
        return ++r <= lr;
      }
      // Tested before the decrement because the indexes are unsigned and 0 would wrap to the
      // largest value.
      if (c > 0) return --c, true;
      if (p.Scope == ssRow) return false;
      c = lc;
      if (r > 0) return --r, true;
      return false;
    }
    if (!Back()) {
      if (++r <= lr) return true;
      // Only the column scope needs a stop here, since the row scope never walks down columns.
      if (p.Scope == ssColumn) return false;
      r = 0;
      return ++c <= lc;
    }
    if (r > 0) return --r, true;
    if (p.Scope == ssColumn) return false;
    r = lr;
    if (c > 0) return --c, true;
    return false;
  }
  // Called once MoveIn has left the sheet. In the workbook scope the neighbouring sheet follows
  // without wrap-around, which matters just at the first or last sheet; the other scopes have
  // nowhere to go without it.
  bool MoveScope(int& s, uint32_t& r, uint32_t& c) const {
    const bool wrap = p.Flags.Contains(sfWrapAround);
    if (p.Scope == ssWorkbook) {
      int n = s + (Back() ? -1 : 1);
      if (n < 0 || n >= wb->GetWorksheetCount()) {
        if (!wrap) return false;
        n = Back() ? wb->GetWorksheetCount() - 1 : 0;
      }
      s = n;
      r = Back() ? S(s)->GetLastRowIndex() : 0;
      c = Back() ? S(s)->GetLastColIndex() : 0;
      return true;
    }
    if (!wrap) return false;
    TsWorksheet* ws = S(s);
    if (p.Scope == ssColumn) {
      r = Back() ? ws->GetLastRowIndex() : 0;
      // Re-enters at the active column, not at the one the walk reached, which can differ when it
      // goes along rows.
      c = ws->ActiveCol;
    } else if (p.Scope == ssRow) {
      r = ws->ActiveRow;
      c = Back() ? ws->GetLastColIndex() : 0;
    } else {
      r = Back() ? ws->GetLastRowIndex() : 0;
      c = Back() ? ws->GetLastColIndex() : 0;
    }
    return true;
  }
  // The loop as defined, with a cap on the steps instead of the test for the start position.
  Found Loop(int s, uint32_t r, uint32_t c) const {
    const int s0 = s;
    const uint32_t r0 = r, c0 = c;
    // A start outside the used area may never be met again: from (6, 6) a forward walk wraps to
    // (0, 0) and then circles within the used area. The cap ends such a search.
    for (int steps = 0; steps < 2000; ++steps) {
      if (Match(s, r, c)) {
        // The selection has to follow the finds as it does in the engine, because MoveScope takes
        // the row or column to re-enter from it.
        wb->SelectSheet(S(s));
        S(s)->SelectCell(r, c);
        return {S(s), r, c};
      }
      if (!MoveIn(s, r, c) && !MoveScope(s, r, c)) break;
      // Comes after the move, so the start position has been tested once before it can end the
      // loop.
      if (s == s0 && r == r0 && c == c0) break;
    }
    return {nullptr, kNone, kNone};
  }
};

TEST(SearchWalk, SameFindsAsTheWalkOverEveryPosition) {
  // The fixed seed repeats the same 400 rounds on each run, so a round number in a failure message
  // can be reproduced.
  std::mt19937 rng(11);
  const std::vector<std::string> texts = {"a", "A", "ba", "b", "", "ab", "c"};
  const std::vector<std::string> finds = {"a", "b", "ab", "", "B"};
  for (int round = 0; round < 400; ++round) {
    // Two workbooks with the same content, one for the engine and one for the reference, so that
    // neither sees the selection left by the other.
    TsWorkbook wa, wr;
    const int nsheets = 1 + static_cast<int>(rng() % 3);
    for (int s = 0; s < nsheets; ++s) {
      TsWorksheet* a = wa.AddWorksheet('S' + std::to_string(s));
      TsWorksheet* r = wr.AddWorksheet('S' + std::to_string(s));
      const int ncells = static_cast<int>(rng() % 8);
      for (int i = 0; i < ncells; ++i) {
        const uint32_t row = rng() % 5, col = rng() % 5;
        const std::string& t = texts[rng() % texts.size()];
        PutText(a, row, col, t);
        PutText(r, row, col, t);
        if (rng() % 4 == 0) {
          // The added "c" makes a comment differ from its cell text and never empty, so mixing up
          // the two sources can change the result.
          PutComment(a, row, col, t + "c");
          PutComment(r, row, col, t + "c");
        }
      }
    }
    const int active = static_cast<int>(rng() % nsheets);
    // Cells lie in rows and columns 0 to 4 but the start can be up to 6, so some searches begin
    // outside the used area.
    const uint32_t ar = rng() % 7, ac = rng() % 7;
    wa.SelectSheet(wa.GetWorksheetByIndex(active));
    wr.SelectSheet(wr.GetWorksheetByIndex(active));
    wa.GetWorksheetByIndex(active)->SelectCell(ar, ac);
    wr.GetWorksheetByIndex(active)->SelectCell(ar, ac);

    TsSearchParams p;
    p.FindText = finds[rng() % finds.size()];
    p.Flags = TsSearchFlags::FromBits(rng() & 0xFB);  // no regular expressions
    p.Scope = static_cast<TsSearchScope>(rng() % 4);
    TsSearchEngine engine(&wa);
    RefWalk ref{&wr, p};

    TsWorksheet* s = nullptr;
    uint32_t r = 0, c = 0;
    engine.FindFirst(p, s, r, c);
    // The reference start position.
    TsWorksheet* refActive = wr.ActiveWorksheet();
    int rs = wr.GetWorksheetIndex(refActive);
    uint32_t rr = refActive->ActiveRow, rc = refActive->ActiveCol;
    if (p.Flags.Contains(sfFromStart)) {
      const bool back = p.Flags.Contains(sfBackward);
      // Settled before the last row and column are read, as a backward search starts at the far
      // corner of the last sheet.
      if (p.Scope == ssWorkbook) rs = back ? nsheets - 1 : 0;
      TsWorksheet* w = wr.GetWorksheetByIndex(rs);
      const uint32_t lr = w->GetLastRowIndex(), lc = w->GetLastColIndex();
      // The column scope keeps the active column and moves just the row to the edge; the row scope
      // does the reverse.
      if (p.Scope == ssColumn) {
        rr = back ? lr : 0;
      } else if (p.Scope == ssRow) {
        rc = back ? lc : 0;
      } else {
        rr = back ? lr : 0;
        rc = back ? lc : 0;
      }
    }
    Found want = ref.Loop(rs, rr, rc);
    // The sheets belong to different workbooks, so their pointers can't be compared; names can,
    // with "-" for no find.
    auto name = [](TsWorksheet* w) { return w ? w->GetName() : std::string("-"); };
    ASSERT_EQ(name(s), name(std::get<0>(want))) << "round " << round;
    ASSERT_EQ(r, std::get<1>(want)) << "round " << round;
    ASSERT_EQ(c, std::get<2>(want)) << "round " << round;
    for (int k = 0; k < 4 && s; ++k) {
      engine.FindNext(p, s, r, c);
      auto [ws2, r2, c2] = want;
      int i2 = wr.GetWorksheetIndex(ws2);
      // MoveScope runs only if MoveIn has left the sheet. Loop then starts one position past the
      // last find and meets that find again only after a full cycle.
      if (ref.MoveIn(i2, r2, c2) || ref.MoveScope(i2, r2, c2))
        want = ref.Loop(i2, r2, c2);
      else
        want = {nullptr, kNone, kNone};
      ASSERT_EQ(name(s), name(std::get<0>(want))) << "round " << round << " next " << k;
      ASSERT_EQ(r, std::get<1>(want)) << "round " << round << " next " << k;
      ASSERT_EQ(c, std::get<2>(want)) << "round " << round << " next " << k;
    }
  }
}

}  // namespace
}  // namespace orla
