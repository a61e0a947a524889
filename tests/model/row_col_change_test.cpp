// Where positions and spans go when rows or columns are inserted or deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "orla/model/autofilter.h"
#include "orla/model/conditional_format.h"
#include "orla/model/data_validation.h"
#include "orla/model/page_layout.h"
#include "orla/model/row_col_change.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kLast = 99;  // a sheet of 100 rows keeps the cases readable

// The second value chooses rows over columns and the third insertion over deletion; Del, Rows and
// Cols below fill the same fields.
TsRowColChange Ins(uint32_t index, uint32_t count, uint32_t last = kLast) {
  return {0, true, true, index, count, last};
}
TsRowColChange Del(uint32_t index, uint32_t count, uint32_t last = kLast) {
  return {0, true, false, index, count, last};
}

// Names the change in a failure message, for example "insert 2 at 5 (last 99)".
std::string Describe(const TsRowColChange& c) {
  return std::string(c.Insert ? "insert " : "delete ") + std::to_string(c.Count) + " at " +
         std::to_string(c.Index) + " (last " + std::to_string(c.Last) + ")";
}

// MoveIndex turns an old index into the new one in place and returns false when the row is gone.
// With two rows inserted at 5, row 97 lands on 99 and is kept, while 98 would land on 100, past
// the last row. A deletion may run over the end: five rows from 98 take just 98 and 99.
TEST(RowColChange, MoveIndex) {
  const struct {
    TsRowColChange Change;
    uint32_t Old;
    // Empty when the row does not survive the change.
    std::optional<uint32_t> New;
  } cases[] = {
      {Ins(5, 2), 4, 4},   {Ins(5, 2), 5, 7},  {Ins(5, 2), 6, 8},
      {Ins(5, 2), 97, 99}, {Ins(5, 2), 98, {}},  // pushed past the last row
      {Ins(0, 1), 0, 1},   {Ins(5, 2), 99, {}},
      {Del(5, 2), 4, 4},   {Del(5, 2), 5, {}}, {Del(5, 2), 6, {}},
      {Del(5, 2), 7, 5},   {Del(5, 2), 99, 97}, {Del(0, 1), 0, {}},
      {Del(0, 1), 1, 0},   {Del(98, 5), 97, 97}, {Del(98, 5), 99, {}},
  };
  for (const auto& c : cases) {
    uint32_t i = c.Old;
    const bool kept = c.Change.MoveIndex(i);
    EXPECT_EQ(kept, c.New.has_value()) << Describe(c.Change) << ", row " << c.Old;
    // Compares the index only when both sides say the row was kept, so a wrong answer is reported
    // above without reading an empty optional.
    if (kept && c.New) {
      EXPECT_EQ(i, *c.New) << Describe(c.Change) << ", row " << c.Old;
    }
  }
}

// The way back: from a row after the change to the one it was before, or false when the row is
// new. After deleting two rows at 5, new row 97 was 99, while 98 would have been 100, which the
// sheet does not have.
TEST(RowColChange, OldIndexUndoesMoveIndex) {
  const struct {
    TsRowColChange Change;
    uint32_t New;
    std::optional<uint32_t> Old;
  } cases[] = {
      {Ins(5, 2), 4, 4}, {Ins(5, 2), 5, {}}, {Ins(5, 2), 6, {}},  // the inserted rows
      {Ins(5, 2), 7, 5}, {Ins(5, 2), 99, 97},
      {Del(5, 2), 4, 4}, {Del(5, 2), 5, 7},   {Del(5, 2), 97, 99},
      {Del(5, 2), 98, {}},  // nothing moves into the rows the deletion frees at the end
  };
  for (const auto& c : cases) {
    uint32_t i = c.New;
    const bool had = c.Change.OldIndex(i);
    EXPECT_EQ(had, c.Old.has_value()) << Describe(c.Change) << ", new row " << c.New;
    if (had && c.Old) {
      EXPECT_EQ(i, *c.Old) << Describe(c.Change) << ", new row " << c.New;
    }
  }
}

// MoveSpan changes both ends in place and returns false when nothing of the span is left. An
// insertion at or above the first row moves the span, one further in widens it, even at its last
// row, and one below leaves it alone. So two rows inserted at 8 turn 5..8 into 5..10, but at 9
// they change nothing.
TEST(RowColChange, MoveSpan) {
  struct Span {
    uint32_t First, Last;
  };
  // The end of the sheet needs rules of its own. A span over the whole axis stays whole under
  // insertion and deletion. One that merely reaches the end keeps reaching it: 10..99 with five
  // rows deleted at the top becomes 5..99, not 5..94. If the deletion takes the end rows
  // themselves, the span shrinks, here to 10..94. Growing or moving past the last row is cut off
  // there, and a span whose first row would pass it is gone.
  const struct {
    const char* Name;
    TsRowColChange Change;
    Span Old;
    std::optional<Span> New;
  } cases[] = {
      {"insert before", Ins(3, 2), {5, 8}, Span{7, 10}},
      {"insert at the first row moves it", Ins(5, 2), {5, 8}, Span{7, 10}},
      {"insert inside grows it", Ins(6, 2), {5, 8}, Span{5, 10}},
      {"insert at the last row grows it", Ins(8, 2), {5, 8}, Span{5, 10}},
      {"insert just after", Ins(9, 2), {5, 8}, Span{5, 8}},
      {"insert far after", Ins(40, 2), {5, 8}, Span{5, 8}},
      {"insert at a single row moves it", Ins(5, 1), {5, 5}, Span{6, 6}},
      {"insert below a single row", Ins(6, 1), {5, 5}, Span{5, 5}},
      {"growing stops at the last row", Ins(95, 10), {90, 99}, Span{90, 99}},
      {"moving cuts at the last row", Ins(0, 3), {95, 98}, Span{98, 99}},
      {"pushed past the last row", Ins(0, 2), {98, 99}, std::nullopt},
      {"whole axis, insert at the top", Ins(0, 4), {0, kLast}, Span{0, kLast}},
      {"whole axis, insert inside", Ins(50, 4), {0, kLast}, Span{0, kLast}},
      {"delete before", Del(1, 2), {5, 8}, Span{3, 6}},
      {"delete over the first row", Del(4, 2), {5, 8}, Span{4, 6}},
      {"delete at the first row", Del(5, 2), {5, 8}, Span{5, 6}},
      {"delete inside", Del(6, 2), {5, 8}, Span{5, 6}},
      {"delete at the end", Del(7, 2), {5, 8}, Span{5, 6}},
      {"delete over the last row", Del(8, 2), {5, 8}, Span{5, 7}},
      {"delete after", Del(9, 2), {5, 8}, Span{5, 8}},
      {"delete exactly the span", Del(5, 4), {5, 8}, std::nullopt},
      {"delete around the span", Del(3, 10), {5, 8}, std::nullopt},
      {"delete a single row", Del(5, 1), {5, 5}, std::nullopt},
      {"delete all but one row", Del(5, 3), {5, 8}, Span{5, 5}},
      {"whole axis, delete", Del(0, 10), {0, kLast}, Span{0, kLast}},
      {"to the end but not whole", Del(0, 5), {10, kLast}, Span{5, kLast}},
      {"to the end, deleted inside", Del(20, 5), {10, kLast}, Span{10, kLast}},
      {"to the end, its end deleted", Del(kLast - 4, 5), {10, kLast}, Span{10, kLast - 5}},
  };
  for (const auto& c : cases) {
    // Copies, because MoveSpan overwrites both ends and the table is constant.
    uint32_t first = c.Old.First, last = c.Old.Last;
    const bool kept = c.Change.MoveSpan(first, last);
    EXPECT_EQ(kept, c.New.has_value()) << c.Name;
    if (kept && c.New) {
      EXPECT_EQ(first, c.New->First) << c.Name;
      EXPECT_EQ(last, c.New->Last) << c.Name;
    }
  }
}

// Every span and change of a small sheet: a span holds what its surviving rows moved to, and
// an insertion inside it (not at its first row) widens it by the rows inserted.
TEST(RowColChange, MoveSpanAgreesWithMoveIndex) {
  // Twelve rows give 78 changes of each kind and 78 spans, so 12168 combinations are tried, few
  // enough to run them all.
  constexpr uint32_t last = 11;
  for (int insert = 0; insert < 2; ++insert)
    for (uint32_t index = 0; index <= last; ++index)
      for (uint32_t count = 1; count <= last + 1 - index; ++count) {
        const TsRowColChange change = insert ? Ins(index, count, last) : Del(index, count, last);
        for (uint32_t first = 0; first <= last; ++first)
          for (uint32_t end = first; end <= last; ++end) {
            // The lowest and highest new index among the rows that survive. Both stay empty when
            // none does, which is when MoveSpan must return false.
            std::optional<uint32_t> lo, hi;
            for (uint32_t i = first; i <= end; ++i) {
              uint32_t j = i;
              // A deleted row, or one pushed off the end, adds nothing to the expected span.
              if (!change.MoveIndex(j)) continue;
              lo = lo ? std::min(*lo, j) : j;
              hi = hi ? std::max(*hi, j) : j;
            }
            // The cases where the surviving rows alone give the wrong span; the whole axis comes
            // first as it overrides the others, even when every row is deleted. Inserting 3 rows
            // at 10 in span 8..10 pushes old row 10 off the sheet and leaves rows 8 and 9, yet the
            // span grows to min(13, 11) = 11. Deleting 2 rows at 6 from 5..11 leaves rows 5..9,
            // yet the span still ends at 11.
            if (first == 0 && end == last) lo = 0, hi = last;  // whole rows stay whole
            else if (insert && index > first && index <= end)
              hi = std::min(end + count, last);
            else if (!insert && lo && end == last && index + count <= last)
              hi = last;  // a span to the sheet's end keeps reaching it
            uint32_t f = first, l = end;
            const bool kept = change.MoveSpan(f, l);
            const std::string what = Describe(change) + ", span " + std::to_string(first) +
                                     ".." + std::to_string(end);
            // Asserts rather than expects, so that one broken rule stops at its first combination
            // instead of printing thousands.
            ASSERT_EQ(kept, lo.has_value()) << what;
            if (kept) {
              ASSERT_EQ(f, *lo) << what;
              ASSERT_EQ(l, *hi) << what;
            }
          }
      }
}

// MoveRange applies the span rules to the pair of ends on the changed axis and leaves the other
// pair as it is. Inserting two rows at 6 makes rows 5..8 into 5..10 while the columns stay 2..4.
// Deleting columns 1 and 2 leaves columns 3 and 4, which become 1 and 2. The range is gone once
// its span on the changed axis is gone.
TEST(RowColChange, MoveRangeChangesOneAxis) {
  // The order is first row, first column, last row, last column, all counted from 0; the tables
  // below use it throughout.
  const TsCellRange range{5, 2, 8, 4};  // C6:E9
  const struct {
    const char* Name;
    TsRowColChange Change;
    std::optional<TsCellRange> New;
  } cases[] = {
      {"rows inserted inside", {0, true, true, 6, 2, kLast}, TsCellRange{5, 2, 10, 4}},
      {"rows deleted above", {0, true, false, 0, 3, kLast}, TsCellRange{2, 2, 5, 4}},
      {"columns inserted inside", {0, false, true, 3, 2, kLast}, TsCellRange{5, 2, 8, 6}},
      {"columns inserted at the first column", {0, false, true, 2, 1, kLast},
       TsCellRange{5, 3, 8, 5}},
      {"columns deleted over the first", {0, false, false, 1, 2, kLast}, TsCellRange{5, 1, 8, 2}},
      {"columns deleted wholly", {0, false, false, 2, 3, kLast}, std::nullopt},
      {"columns inserted after it", {0, false, true, 20, 1, kLast}, range},
  };
  for (const auto& c : cases) {
    TsCellRange r = range;
    const bool kept = c.Change.MoveRange(r);
    EXPECT_EQ(kept, c.New.has_value()) << c.Name;
    if (kept && c.New) {
      EXPECT_EQ(r, *c.New) << c.Name;
    }
  }
}

// The side structures of a sheet, on a sheet of the common size.
TsRowColChange Rows(bool insert, uint32_t index, uint32_t count) {
  // The last index is the real one, so a range down to kMaxArrayRow counts as a whole column and
  // stays whole.
  return {0, true, insert, index, count, kMaxArrayRow};
}
TsRowColChange Cols(bool insert, uint32_t index, uint32_t count) {
  return {0, false, insert, index, count, kMaxArrayCol};
}

// Stands in for the workbook's formula adjuster: records each call and marks the text.
struct AdjustCall {
  // The formula as it read before the change, with the cell it was anchored at before and the one
  // it is anchored at after.
  std::string Text;
  uint32_t OldRow, OldCol, NewRow, NewCol;
  // Lets whole lists of calls be compared, which checks their order and number too.
  bool operator==(const AdjustCall&) const = default;
};
// Used by the test library to print a call when a comparison fails.
std::ostream& operator<<(std::ostream& os, const AdjustCall& c) {
  return os << c.Text << " (" << c.OldRow << "," << c.OldCol << ")->(" << c.NewRow << ","
            << c.NewCol << ")";
}

struct RecordingAdjuster {
  std::vector<AdjustCall> Calls;
  TsFormulaTextAdjuster Fn() {
    // The function holds a pointer to this object, so the recorder must outlive every use of it.
    return [this](const std::string& text, uint32_t oldRow, uint32_t oldCol, uint32_t newRow,
                  uint32_t newCol) {
      Calls.push_back({text, oldRow, oldCol, newRow, newCol});
      // The mark shows that the caller stored the returned text and did not just make the call.
      return "adj:" + text;
    };
  }
};

// Rewrites the texts it knows, as the real adjuster would for the change a test makes.
TsFormulaTextAdjuster Rewriting(std::map<std::string, std::string> texts) {
  // The map is copied into the function, so the caller's table may go away. A text that is not in
  // it comes back unchanged.
  return [texts](const std::string& text, uint32_t, uint32_t, uint32_t, uint32_t) {
    auto it = texts.find(text);
    return it == texts.end() ? text : it->second;
  };
}

using Ranges = std::vector<TsCellRange>;

// A bold rule, so that a test can tell from the resulting font style whether it applied. Callers
// that need another kind change the rule afterwards.
TsCFRule Expression(std::string formula) {
  TsCFRule r;
  r.Kind = cfrExpression;
  r.Formulas = {std::move(formula)};
  r.Format.Fields.Include(dffBold);
  r.Format.FontStyle.Include(fssBold);
  return r;
}

// Three formats: C3:D4 with a rule formula and a comparison with a constant and a cell; A10:A12
// with C20, a colour scale with a formula stop; and the whole column E.
TEST(RowColChangeSheet, ConditionalFormatsMoveAndRewriteTheirRules) {
  // Expected anchors are the top left cell of a format's first range, before and after. When that
  // range is deleted the next one takes over: deleting rows 2 to 13 removes A10:A12 and moves C20
  // to row 7, so the anchor goes from (9,0) to (7,2). A formula is offered even when its anchor
  // stays put, because the cells it refers to may have moved. A format with no range left
  // disappears and its formulas are not offered at all.
  const struct {
    const char* Name;
    TsRowColChange Change;
    std::vector<Ranges> Formats;  // the ranges of the formats left, in order
    std::vector<AdjustCall> Calls;
  } cases[] = {
      {"rows inserted above",
       Rows(true, 0, 2),
       {{{4, 2, 5, 3}}, {{11, 0, 13, 0}, {21, 2, 21, 2}}, {{0, 4, kMaxArrayRow, 4}}},
       {{"$A1>B$2", 2, 2, 4, 2}, {"$B$1", 2, 2, 4, 2}, {"$A$5/2", 9, 0, 11, 0}}},
      {"a row inserted inside the first",
       Rows(true, 3, 1),
       {{{2, 2, 4, 3}}, {{10, 0, 12, 0}, {20, 2, 20, 2}}, {{0, 4, kMaxArrayRow, 4}}},
       {{"$A1>B$2", 2, 2, 2, 2}, {"$B$1", 2, 2, 2, 2}, {"$A$5/2", 9, 0, 10, 0}}},
      {"rows deleted: all of the first, the second's first range",
       Rows(false, 2, 12),
       {{{7, 2, 7, 2}}, {{0, 4, kMaxArrayRow, 4}}},
       {{"$A$5/2", 9, 0, 7, 2}}},
      {"a column inserted at the first one's left edge",
       Cols(true, 2, 1),
       {{{2, 3, 3, 4}}, {{9, 0, 11, 0}, {19, 3, 19, 3}}, {{0, 5, kMaxArrayRow, 5}}},
       {{"$A1>B$2", 2, 2, 2, 3}, {"$B$1", 2, 2, 2, 3}, {"$A$5/2", 9, 0, 9, 0}}},
      {"column A deleted",
       Cols(false, 0, 1),
       {{{2, 1, 3, 2}}, {{19, 1, 19, 1}}, {{0, 3, kMaxArrayRow, 3}}},
       {{"$A1>B$2", 2, 2, 2, 1}, {"$B$1", 2, 2, 2, 1}, {"$A$5/2", 9, 0, 19, 1}}},
      {"rows past everything", Rows(false, 100, 5),
       {{{2, 2, 3, 3}}, {{9, 0, 11, 0}, {19, 2, 19, 2}}, {{0, 4, kMaxArrayRow, 4}}},
       {{"$A1>B$2", 2, 2, 2, 2}, {"$B$1", 2, 2, 2, 2}, {"$A$5/2", 9, 0, 9, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TsWorkbook wb;
    TsWorksheet* ws = wb.AddWorksheet("S");
    TsConditionalFormat f0;
    f0.Ranges = {{2, 2, 3, 3}};
    f0.Rules.push_back(Expression("$A1>B$2"));
    // Starts as an expression rule and is turned into a comparison between the constant 2 and the
    // cell $B$1.
    TsCFRule between = Expression("2");
    between.Kind = cfrCellValue;
    between.Operator = cfoBetween;
    between.Formulas.push_back("$B$1");
    f0.Rules.push_back(between);
    TsConditionalFormat f1;
    f1.Ranges = {{9, 0, 11, 0}, {19, 2, 19, 2}};
    // This rule keeps its formula in a colour stop and not in Formulas, so the stops must be
    // walked as well. The minimum stop has no formula and brings no call.
    TsCFRule scale;
    scale.Kind = cfrColorScale;
    scale.Stops = {{{cfvMin, ""}, scRed}, {{cfvFormula, "$A$5/2"}, scBlue}};
    f1.Rules.push_back(scale);
    TsConditionalFormat f2;
    f2.Ranges = {{0, 4, kMaxArrayRow, 4}};
    // A rule without any formula: its range must follow the change and the adjuster must hear
    // nothing of it.
    TsCFRule noBlanks;
    noBlanks.Kind = cfrNoBlanks;
    f2.Rules.push_back(noBlanks);
    for (TsConditionalFormat* f : {&f0, &f1, &f2})
      ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, *f));

    RecordingAdjuster adjuster;
    ws->ConditionalFormats.ApplyRowColChange(c.Change, adjuster.Fn());
    const std::vector<TsConditionalFormat>& items = ws->ConditionalFormats.Items;
    ASSERT_EQ(items.size(), c.Formats.size());
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].Ranges, c.Formats[i]) << i;
    EXPECT_EQ(adjuster.Calls, c.Calls);
    // What the adjuster gave is what the rules keep; the constant is never offered to it.
    if (items.size() == 3) {
      EXPECT_EQ(items[0].Rules[0].Formulas[0], "adj:$A1>B$2");
      EXPECT_EQ(items[0].Rules[1].Formulas, (std::vector<std::string>{"2", "adj:$B$1"}));
      EXPECT_EQ(items[1].Rules[0].Stops[1].Value.Value, "adj:$A$5/2");
    }
  }
}

// Which format holds a cell is answered from a row index and cached parsed rules: both follow
// the change, so a cell finds its format at its new place and the rule's new text is evaluated.
TEST(RowColChangeSheet, ConditionalFormatLookupsAfterTheChange) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("S");
  TsConditionalFormat self;  // B301:B302, bold when the cell is over 4
  self.Ranges = {{300, 1, 301, 1}};
  self.Rules.push_back(Expression("B301>4"));
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, self));
  TsConditionalFormat other;  // D5
  other.Ranges = {{4, 3, 4, 3}};
  other.Rules.push_back(Expression("TRUE"));
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, other));
  ws->WriteNumberAt(300, 1, 10);
  // True when a format applies to the cell and makes it bold; the effect starts empty on each
  // call.
  auto bold = [&](uint32_t row, uint32_t col) {
    TsCFEffect e;
    return ws->ConditionalFormats.Evaluate(*ws, row, col, e) &&
           e.Format.FontStyle.Contains(fssBold);
  };
  // Asked before the change so that the row index and the parsed rules are already in place; left
  // over, they would give wrong answers below.
  ASSERT_TRUE(bold(300, 1));
  ASSERT_TRUE(bold(4, 3));
  struct Cell {
    uint32_t Row, Col;
    bool Bold;
  };
  // The steps run one after the other on the same sheet, so the second starts from what the first
  // left. The values in column B are picked to expose an old formula: after the first step B301
  // holds 1, so a rule still reading it would not be bold at B601. After the second, B601 holds 2,
  // so an unchanged "B601>4" would fail at B600.
  const struct {
    const char* Name;
    TsRowColChange Change;
    std::map<std::string, std::string> Texts;  // what the workbook's adjuster would write
    std::vector<std::pair<uint32_t, double>> ColumnB;  // the cells of B as the sheet moved them
    size_t Formats;
    std::vector<Cell> Cells;
  } steps[] = {
      {"300 rows inserted at the top", Rows(true, 0, 300), {{"B301>4", "B601>4"}},
       {{600, 10}, {300, 1}}, 2,
       {{600, 1, true}, {601, 1, false}, {300, 1, false}, {304, 3, true}, {4, 3, false}}},
      {"then D305's row deleted", Rows(false, 304, 1), {{"B601>4", "B600>4"}},
       {{599, 10}, {600, 2}}, 1,
       {{599, 1, true}, {600, 1, false}, {304, 3, false}, {303, 3, false}}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Name);
    ws->ConditionalFormats.ApplyRowColChange(s.Change, Rewriting(s.Texts));
    // The call above moves the formats and not the cells, so the test writes the values where a
    // real change would have put them.
    for (auto [row, value] : s.ColumnB) ws->WriteNumberAt(row, 1, value);
    EXPECT_EQ(ws->ConditionalFormats.Count(), s.Formats);
    // The rule's reference is relative: the second cell of the range reads the cell below, which
    // is blank or 2, and so is not bold.
    for (const Cell& c : s.Cells) EXPECT_EQ(bold(c.Row, c.Col), c.Bold) << c.Row << "," << c.Col;
  }
}

// The second operand stays empty for kinds that need just one formula.
TsDataValidation Validation(Ranges ranges, TsValidationKind kind, std::string f1,
                            std::string f2 = {}) {
  TsDataValidation v;
  v.Ranges = std::move(ranges);
  v.Kind = kind;
  v.Formula1 = std::move(f1);
  v.Formula2 = std::move(f2);
  return v;
}

// Three validations: C3:D4 with a custom formula, A10:A12 with C20 between a constant and a
// cell, and an inline list over F1:F3.
TEST(RowColChangeSheet, ValidationsMoveAndRewriteTheirOperands) {
  // Index is the position of the validation that covers the cell, or -1 where there is none.
  struct Lookup {
    uint32_t Row, Col;
    int32_t Index;
  };
  // A validation left without ranges is removed and the later ones move up: with rows 2 to 13
  // deleted, the list goes from position 2 to 1 and its F1:F3 shrinks to F1:F2. Calls list neither
  // the constant "1" nor the inline list, as neither has a reference to rewrite. The anchor passes
  // to the next range here too, from (9,0) to (7,2).
  const struct {
    const char* Name;
    TsRowColChange Change;
    std::vector<Ranges> Items;
    std::vector<AdjustCall> Calls;
    std::vector<Lookup> Lookups;
  } cases[] = {
      {"rows inserted above",
       Rows(true, 0, 2),
       {{{4, 2, 5, 3}}, {{11, 0, 13, 0}, {21, 2, 21, 2}}, {{2, 5, 4, 5}}},
       {{"$A1>B$2", 2, 2, 4, 2}, {"$B$1", 9, 0, 11, 0}},
       {{2, 2, -1}, {4, 2, 0}, {5, 3, 0}, {9, 0, -1}, {13, 0, 1}, {21, 2, 1}, {0, 5, -1},
        {4, 5, 2}}},
      {"rows deleted: all of the first, the second's first range",
       Rows(false, 2, 12),
       {{{7, 2, 7, 2}}, {{0, 5, 1, 5}}},
       {{"$B$1", 9, 0, 7, 2}},
       {{2, 2, -1}, {7, 2, 0}, {0, 5, 1}, {1, 5, 1}, {2, 5, -1}}},
      {"column A deleted",
       Cols(false, 0, 1),
       {{{2, 1, 3, 2}}, {{19, 1, 19, 1}}, {{0, 4, 2, 4}}},
       {{"$A1>B$2", 2, 2, 2, 1}, {"$B$1", 9, 0, 19, 1}},
       {{2, 1, 0}, {3, 3, -1}, {9, 0, -1}, {19, 1, 1}, {1, 4, 2}}},
      {"a column inserted inside the first",
       Cols(true, 3, 2),
       {{{2, 2, 3, 5}}, {{9, 0, 11, 0}, {19, 2, 19, 2}}, {{0, 7, 2, 7}}},
       {{"$A1>B$2", 2, 2, 2, 2}, {"$B$1", 9, 0, 9, 0}},
       {{3, 5, 0}, {3, 6, -1}, {10, 0, 1}, {0, 7, 2}, {0, 5, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TsDataValidations dvs;
    dvs.Add(Validation({{2, 2, 3, 3}}, TsValidationKind::Custom, "$A1>B$2"));
    dvs.Add(Validation({{9, 0, 11, 0}, {19, 2, 19, 2}}, TsValidationKind::WholeNumber, "1", "$B$1"));
    TsDataValidation list = Validation({{0, 5, 2, 5}}, TsValidationKind::List, "");
    list.ListItems = {"a", "b"};
    dvs.Add(list);
    ASSERT_EQ(dvs.IndexAt(2, 2), 0);  // the index is built before the change

    RecordingAdjuster adjuster;
    dvs.ApplyRowColChange(c.Change, adjuster.Fn());
    ASSERT_EQ(dvs.Count(), c.Items.size());
    for (size_t i = 0; i < c.Items.size(); ++i) EXPECT_EQ(dvs.At(i).Ranges, c.Items[i]) << i;
    EXPECT_EQ(adjuster.Calls, c.Calls);
    // Cells at old places are looked up as well as new ones, since an outdated index would still
    // find something there.
    for (const Lookup& l : c.Lookups)
      EXPECT_EQ(dvs.IndexAt(l.Row, l.Col), l.Index) << l.Row << "," << l.Col;
    // Searched by kind, because the position of this validation depends on whether the first one
    // was removed.
    for (const TsDataValidation& v : dvs.Items())
      if (v.Kind == TsValidationKind::WholeNumber) {
        EXPECT_EQ(v.Formula1, "1");
        EXPECT_EQ(v.Formula2, "adj:$B$1");
      }
  }
}

// Operands are parsed once and kept: after the change a check reads the rewritten operand.
TEST(RowColChangeSheet, ValidationChecksReadTheRewrittenOperands) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("S");
  // Both bounds are written up front, as moving the validations does not move any cells.
  ws->WriteNumberAt(0, 1, 10);   // B1, the bound before
  ws->WriteNumberAt(2, 1, 100);  // B3, what B1 holds after two rows are inserted above
  TsDataValidations& dvs = ws->DataValidations;
  dvs.Add(Validation({{4, 0, 4, 0}}, TsValidationKind::WholeNumber, "1", "$B$1"));
  TsValidationInput fifty;
  fifty.Type = TsValidationInput::viNumber;
  fifty.Number = 50;
  // With B1 as the upper bound, 50 is over 10 and fails. This check also gets the operands parsed
  // before they are rewritten.
  ASSERT_FALSE(dvs.Check(*ws, 4, 0, fifty));
  dvs.ApplyRowColChange(Rows(true, 0, 2), Rewriting({{"$B$1", "$B$3"}}));
  // A5 has become A7 and its bound is read from B3, so 50 is now within 1 to 100. A kept copy of
  // the old operand would still refuse it.
  EXPECT_TRUE(dvs.Check(*ws, 6, 0, fifty));
  EXPECT_TRUE(dvs.Check(*ws, 4, 0, fifty));  // no validation there any more
}

// Rows of another sheet changed: formats and validations stay where they are, and their
// formulas (which may read that sheet) are rewritten at their own anchor and read afresh.
TEST(RowColChangeSheet, FormulasReadingAnotherSheet) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("S");
  TsWorksheet* other = wb.AddWorksheet("Other");
  // Both values are chosen so that the answer flips with the reference: 1 fails the rule and the
  // validation, 10 passes both.
  other->WriteNumberAt(0, 0, 1);   // Other!A1 before two rows are inserted above it
  other->WriteNumberAt(2, 0, 10);  // where it is after
  TsConditionalFormat f;
  f.Ranges = {{1, 1, 2, 1}};  // B2:B3
  f.Rules.push_back(Expression("Other!$A$1>4"));
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));
  ws->DataValidations.Add(Validation({{4, 2, 4, 2}}, TsValidationKind::WholeNumber, "1",
                                     "Other!$A$1"));  // C5
  TsValidationInput five;
  five.Type = TsValidationInput::viNumber;
  five.Number = 5;
  TsCFEffect e;
  // Evaluated once while the formulas still read Other!A1, so that a result or parse kept from
  // here would show after the rewrite.
  ASSERT_FALSE(ws->ConditionalFormats.Evaluate(*ws, 1, 1, e));
  ASSERT_FALSE(ws->DataValidations.Check(*ws, 4, 2, five));

  std::vector<AdjustCall> calls;
  const TsFormulaTextAdjuster adjust = [&](const std::string& text, uint32_t oldRow,
                                           uint32_t oldCol, uint32_t newRow, uint32_t newCol) {
    calls.push_back({text, oldRow, oldCol, newRow, newCol});
    // Works on a copy of the text. It counts on the reference being there: without a match,
    // replace would throw for a position out of range.
    return std::string(text).replace(text.find("$A$1"), 4, "$A$3");
  };
  // AdjustFormulas is the counterpart of ApplyRowColChange for a change on a different sheet. It
  // takes no change, so nothing moves and the old and new anchor are the same cell.
  ws->ConditionalFormats.AdjustFormulas(adjust);
  ws->DataValidations.AdjustFormulas(adjust);
  EXPECT_EQ(calls, (std::vector<AdjustCall>{{"Other!$A$1>4", 1, 1, 1, 1},
                                            {"Other!$A$1", 4, 2, 4, 2}}));
  EXPECT_EQ(ws->ConditionalFormats.Items[0].Ranges, (Ranges{{1, 1, 2, 1}}));
  EXPECT_EQ(ws->DataValidations.At(0).Ranges, (Ranges{{4, 2, 4, 2}}));
  // Other!A3 holds 10, so 10>4 applies the format and 5 lies within 1 to 10. The reference is
  // absolute, which makes B3 answer just as B2 would.
  EXPECT_TRUE(ws->ConditionalFormats.Evaluate(*ws, 2, 1, e));
  EXPECT_TRUE(ws->DataValidations.Check(*ws, 4, 2, five));
}

// The column is counted from the filter's first column, not from the sheet's: in B2:E10, column D
// is 2.
TsFilterColumn Criteria(uint32_t col, std::string value) {
  TsFilterColumn c;
  c.Col = col;
  c.Values = {std::move(value)};
  return c;
}

// A filter over B2:E10 with criteria on B, D and E.
TEST(RowColChangeSheet, AutoFilterFollowsItsColumns) {
  struct Column {
    uint32_t Col;
    std::string Value;
  };
  // A criterion follows its sheet column, and its number is worked out again from the new first
  // column. Inserting a column at C moves D from offset 2 to 3, while inserting at B moves the
  // whole filter and leaves the offsets alone. With A and B deleted, the criterion on B goes and D
  // becomes offset 1. In the last case B and C land on the final two columns, D and E fall off the
  // sheet, and their criteria go with them.
  const struct {
    const char* Name;
    TsRowColChange Change;
    std::optional<TsCellRange> Range;  // none: the filter is cleared
    std::vector<Column> Columns;
  } cases[] = {
      {"rows inserted above", Rows(true, 0, 3), TsCellRange{4, 1, 12, 4},
       {{0, "B"}, {2, "D"}, {3, "E"}}},
      {"rows deleted inside", Rows(false, 4, 2), TsCellRange{1, 1, 7, 4},
       {{0, "B"}, {2, "D"}, {3, "E"}}},
      {"the header row deleted", Rows(false, 1, 1), TsCellRange{1, 1, 8, 4},
       {{0, "B"}, {2, "D"}, {3, "E"}}},
      {"every row deleted", Rows(false, 0, 20), std::nullopt, {}},
      {"a column inserted inside", Cols(true, 2, 1), TsCellRange{1, 1, 9, 5},
       {{0, "B"}, {3, "D"}, {4, "E"}}},
      {"a column inserted at the first", Cols(true, 1, 1), TsCellRange{1, 2, 9, 5},
       {{0, "B"}, {2, "D"}, {3, "E"}}},
      {"column D deleted", Cols(false, 3, 1), TsCellRange{1, 1, 9, 3}, {{0, "B"}, {2, "E"}}},
      {"columns A and B deleted", Cols(false, 0, 2), TsCellRange{1, 0, 9, 2},
       {{1, "D"}, {2, "E"}}},
      {"columns B to E deleted", Cols(false, 1, 4), std::nullopt, {}},
      {"columns pushed past the last", Cols(true, 0, kMaxArrayCol - 2),
       TsCellRange{1, kMaxArrayCol - 1, 9, kMaxArrayCol}, {{0, "B"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TsAutoFilter af;
    af.SetRange({1, 1, 9, 4});
    // Each value names the column its criterion began on, so the checks can tell which criteria
    // survived and not just how many.
    for (const Column& col : {Column{0, "B"}, Column{2, "D"}, Column{3, "E"}})
      ASSERT_TRUE(af.SetColumn(Criteria(col.Col, col.Value)));
    af.ApplyRowColChange(c.Change);
    ASSERT_EQ(af.Active(), c.Range.has_value());
    // A cleared filter must drop its criteria as well; there is no range left to compare.
    if (!c.Range) {
      EXPECT_TRUE(af.Columns().empty());
      continue;
    }
    EXPECT_EQ(af.Range(), *c.Range);
    ASSERT_EQ(af.Columns().size(), c.Columns.size());
    for (size_t i = 0; i < c.Columns.size(); ++i) {
      EXPECT_EQ(af.Columns()[i].Col, c.Columns[i].Col) << i;
      EXPECT_EQ(af.Columns()[i].Values, std::vector<std::string>{c.Columns[i].Value}) << i;
    }
  }
}

// Print ranges A1:C3 and B10:C12, rows 1-2 and column A repeated.
TEST(RowColChangeSheet, PrintRangesAndRepeatedRowsAndColumns) {
  // A default range stands for nothing repeated, which is what a fully deleted repeat must turn
  // into.
  const TsRowColRange none;
  // Print ranges and repeated rows and columns follow the same span rules. A row inserted at 1
  // falls inside rows 0..1 and widens them to 0..2, while a column inserted at 0 moves the
  // repeated column to 1. Deleting rows 0 to 2 removes the first print range and the repeated rows
  // together, and the second range moves from 9..11 to 6..8.
  const struct {
    const char* Name;
    TsRowColChange Change;
    Ranges Print;
    TsRowColRange RepeatedRows, RepeatedCols;
  } cases[] = {
      {"rows inserted at the top", Rows(true, 0, 2), {{2, 0, 4, 2}, {11, 1, 13, 2}}, {2, 3}, {0, 0}},
      {"a row inserted between the repeated ones", Rows(true, 1, 1), {{0, 0, 3, 2}, {10, 1, 12, 2}},
       {0, 2}, {0, 0}},
      {"rows 1-3 deleted", Rows(false, 0, 3), {{6, 1, 8, 2}}, none, {0, 0}},
      {"row 2 deleted", Rows(false, 1, 1), {{0, 0, 1, 2}, {8, 1, 10, 2}}, {0, 0}, {0, 0}},
      {"column A deleted", Cols(false, 0, 1), {{0, 0, 2, 1}, {9, 0, 11, 1}}, {0, 1}, none},
      {"columns B and C deleted", Cols(false, 1, 2), {{0, 0, 2, 0}}, {0, 1}, {0, 0}},
      {"a column inserted at A", Cols(true, 0, 1), {{0, 1, 2, 3}, {9, 2, 11, 3}}, {0, 1}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TsPageLayout p;
    p.AddPrintRange(0, 0, 2, 2);
    p.AddPrintRange(9, 1, 11, 2);
    p.SetRepeatedRows(0, 1);
    p.SetRepeatedCols(0, 0);
    p.ApplyRowColChange(c.Change);
    EXPECT_EQ(p.PrintRanges, c.Print);
    EXPECT_EQ(p.RepeatedRows, c.RepeatedRows);
    EXPECT_EQ(p.RepeatedCols, c.RepeatedCols);
    // The flag must agree with the range, also when a deletion has taken all the repeated rows.
    EXPECT_EQ(p.HasRepeatedRows(), c.RepeatedRows != none);
  }
}

// Many formats and validations follow one change in one pass; every one is found at its new
// place, the ones on the deleted row are gone and the numbering closes up.
TEST(RowColChangeSheet, ManyFormatsAndValidations) {
  constexpr uint32_t kCount = 10000;
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("S");
  // Item i sits alone on row 2i, in one of seven columns. The odd rows stay empty, which the
  // lookups at the end rely on.
  for (uint32_t i = 0; i < kCount; ++i) {
    TsConditionalFormat f;
    f.Ranges = {{i * 2, i % 7, i * 2, i % 7}};
    f.Rules.push_back(Expression("TRUE"));
    ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));
    // The formula carries the item's number, so a lookup can prove which item it found.
    ws->DataValidations.Add(Validation({{i * 2, i % 7, i * 2, i % 7}}, TsValidationKind::Custom,
                                       "A1=" + std::to_string(i)));
  }
  size_t adjusted = 0;
  // Counts the formulas offered and hands each back unchanged.
  const TsFormulaTextAdjuster count = [&adjusted](const std::string& text, uint32_t, uint32_t,
                                                  uint32_t, uint32_t) {
    ++adjusted;
    return text;
  };
  // Row 3 (index 2) holds item 1; every later item moves up one row.
  ws->ConditionalFormats.ApplyRowColChange(Rows(false, 2, 1), count);
  ws->DataValidations.ApplyRowColChange(Rows(false, 2, 1), count);
  // Each surviving format and validation has one formula, so 2 * 9999 = 19998 calls. A second
  // pass, or a call for the removed item, would change the count.
  EXPECT_EQ(adjusted, 2 * (kCount - 1));
  ASSERT_EQ(ws->ConditionalFormats.Count(), kCount - 1);
  ASSERT_EQ(ws->DataValidations.Count(), kCount - 1);
  // A sample is enough, and 37 is not a multiple of 7, so the columns vary as well. The steps do
  // not hit item 1, which is gone.
  for (uint32_t i = 0; i < kCount; i += 37) {
    // For item 37 the old row 74 becomes 73, the column is 2 and the position drops from 37 to 36.
    // Item 0 lies above the deleted row and keeps everything.
    const uint32_t row = i == 0 ? 0 : i * 2 - 1, col = i % 7;
    const int32_t index = i == 0 ? 0 : static_cast<int32_t>(i - 1);
    EXPECT_EQ(ws->DataValidations.IndexAt(row, col), index) << i;
    EXPECT_EQ(ws->DataValidations.At(static_cast<size_t>(index)).Formula1,
              "A1=" + std::to_string(i));
    TsCFEffect e;
    EXPECT_TRUE(ws->ConditionalFormats.Evaluate(*ws, row, col, e)) << i;
    // For every sampled item but the first, the row below is the one it held before the change, so
    // a format left behind would be found here.
    EXPECT_FALSE(ws->ConditionalFormats.Evaluate(*ws, row + 1, col, e)) << i;
  }
}

}  // namespace
}  // namespace orla
