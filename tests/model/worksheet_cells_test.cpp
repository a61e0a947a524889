// Inserting and deleting the cells of a range: what moves in the band, what stays beside it,
// what formulas then read, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/exceptions.h"
#include "orla/model/conditional_format.h"
#include "orla/model/data_validation.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

struct Shift {
  bool insert;
  bool vertical;  // down/up, else right/left
  TsCellRange range;
};

void Apply(TsWorksheet* ws, const Shift& s) {
  if (s.insert) ws->InsertCells(s.range, s.vertical);
  else ws->DeleteCells(s.range, s.vertical);
}

// Where the old cell (row, col) goes, independent of the sheet's code; false when deleted.
bool Expected(const Shift& s, uint32_t& row, uint32_t& col) {
  const TsCellRange& r = s.range;
  uint32_t& line = s.vertical ? row : col;
  const uint32_t other = s.vertical ? col : row;
  const uint32_t b1 = s.vertical ? r.Col1 : r.Row1, b2 = s.vertical ? r.Col2 : r.Row2;
  const uint32_t first = s.vertical ? r.Row1 : r.Col1, last = s.vertical ? r.Row2 : r.Col2;
  const uint32_t count = last - first + 1;
  if (other < b1 || other > b2 || line < first) return true;
  if (s.insert) {
    line += count;
    return true;
  }
  if (line <= last) return false;
  line -= count;
  return true;
}

TEST(WorksheetCells, ValuesInTheBandMoveTheRestStays) {
  const Shift cases[] = {
      {true, true, {2, 1, 3, 2}},    // B3:C4 down
      {false, true, {2, 1, 3, 2}},   // B3:C4 up
      {true, false, {1, 1, 2, 2}},   // B2:C3 right
      {false, false, {1, 1, 2, 2}},  // B2:C3 left
      {true, true, {0, 0, 0, 0}},    // A1 down: a band at the sheet's edge
      {false, false, {5, 0, 7, 0}},  // A6:A8 left: the last rows of the block
      {false, true, {0, 3, 7, 4}},   // D1:E8 up: all the block's rows of the band
  };
  constexpr uint32_t kRows = 8, kCols = 5;
  for (const Shift& s : cases) {
    SCOPED_TRACE(std::to_string(s.insert) + std::to_string(s.vertical) + " " +
                 std::to_string(s.range.Row1) + "," + std::to_string(s.range.Col1));
    TsWorkbook wb;
    TsWorksheet* ws = wb.AddWorksheet("Sheet1");
    for (uint32_t r = 0; r < kRows; ++r)
      for (uint32_t c = 0; c < kCols; ++c) ws->WriteNumberAt(r, c, 100 * r + c);
    Apply(ws, s);
    size_t kept = 0;
    for (uint32_t r = 0; r < kRows; ++r)
      for (uint32_t c = 0; c < kCols; ++c) {
        uint32_t nr = r, nc = c;
        if (!Expected(s, nr, nc)) continue;
        ++kept;
        const TCell* cell = ws->FindCell(nr, nc);
        ASSERT_NE(cell, nullptr) << r << "," << c << " -> " << nr << "," << nc;
        EXPECT_EQ(ws->ReadAsNumberAt(nr, nc), 100.0 * r + c) << nr << "," << nc;
      }
    EXPECT_EQ(ws->GetCellCount(), kept);
  }
}

// Formula texts after a shift of cells, as the common programs write them: a reference moves
// when it lies wholly inside the band, a range partly in the band stays, whole rows and
// columns stay, a reference to a deleted cell is #REF!.
TEST(WorksheetCells, FormulasFollowOnlyWhatMoved) {
  struct Case {
    const char* formula;  // in Sheet1!K20, outside every band below
    Shift shift;
    const char* after;  // nullptr: unchanged
  };
  const TsCellRange b3c3{2, 1, 2, 2}, b2b3{1, 1, 2, 1};
  const Case cases[] = {
      {"B5", {true, true, b3c3}, "B6"},
      {"D5", {true, true, b3c3}, nullptr},
      {"SUM(B1:C10)", {true, true, b3c3}, "SUM(B1:C11)"},
      {"SUM(A1:C10)", {true, true, b3c3}, nullptr},
      {"SUM(B3:B3)", {true, true, b3c3}, "SUM(B4:B4)"},
      {"SUM($B$4:C6)", {true, true, b3c3}, "SUM($B$5:C7)"},
      {"B2+SUM(B1:B2)", {true, true, b3c3}, nullptr},
      {"SUM(B:B)+SUM(3:3)", {true, true, b3c3}, nullptr},
      {"B5", {false, true, b3c3}, "B4"},
      {"B3+1", {false, true, b3c3}, "#REF!+1"},
      {"SUM(B1:C10)", {false, true, b3c3}, "SUM(B1:C9)"},
      {"SUM(A1:C10)", {false, true, b3c3}, nullptr},
      {"SUM(B3:C3)", {false, true, b3c3}, "SUM(#REF!)"},
      {"C2", {true, false, b2b3}, "D2"},
      {"C4", {true, false, b2b3}, nullptr},
      {"SUM(A2:E3)", {true, false, b2b3}, "SUM(A2:F3)"},
      {"SUM(A2:E4)", {true, false, b2b3}, nullptr},
      {"SUM(B2:C2)", {true, false, b2b3}, "SUM(C2:D2)"},
      {"C2", {false, false, b2b3}, "B2"},
      {"B2", {false, false, b2b3}, "#REF!"},
      {"SUM(A2:E3)", {false, false, b2b3}, "SUM(A2:D3)"},
      {"SUM(A2:C2)", {false, false, b2b3}, "SUM(A2:B2)"},
      {"Sheet1!B5+Sheet2!B5", {true, true, b3c3}, "Sheet1!B6+Sheet2!B5"},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
    TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
    s1->WriteFormulaAt(19, 10, c.formula);
    s2->WriteFormulaAt(0, 0, std::string("Sheet1!") + (c.shift.vertical ? "B5" : "C2"));
    Apply(s1, c.shift);
    const TsFormula* f = s1->Formulas.FindFormula(19, 10);
    ASSERT_NE(f, nullptr) << c.formula;
    EXPECT_EQ(f->Text, c.after ? c.after : c.formula) << c.formula;
    // Another sheet's reference into the band follows as well.
    const std::string other = s2->Formulas.FindFormula(0, 0)->Text;
    if (c.shift.vertical)
      EXPECT_EQ(other, c.shift.insert ? "Sheet1!B6" : "Sheet1!B4") << c.formula;
    else
      EXPECT_EQ(other, c.shift.insert ? "Sheet1!D2" : "Sheet1!B2") << c.formula;
  }
}

TEST(WorksheetCells, FormulasThatMoveAndTheirValues) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < 4; ++r) ws->WriteNumberAt(r, 1, r + 1);  // B1:B4 = 1..4
  ws->WriteFormulaAt(5, 1, "SUM(B1:B4)");                            // B6, in the band
  ws->WriteFormulaAt(5, 0, "B6*10");                                 // A6, beside it
  ws->WriteFormulaAt(5, 2, "SUM(A1:B4)");                            // C6, partly
  wb.CalcFormulas();
  ws->DeleteCells({1, 1, 1, 1}, true);  // B2 up: B1:B3 = 1, 3, 4
  EXPECT_EQ(ws->Formulas.FindFormula(4, 1)->Text, "SUM(B1:B3)");
  EXPECT_EQ(ws->Formulas.FindFormula(5, 0)->Text, "B5*10");
  EXPECT_EQ(ws->Formulas.FindFormula(5, 2)->Text, "SUM(A1:B4)");
  EXPECT_EQ(ws->ReadAsNumberAt(4, 1), 8);
  EXPECT_EQ(ws->ReadAsNumberAt(5, 0), 80);
  EXPECT_EQ(ws->ReadAsNumberAt(5, 2), 8);
  ws->WriteNumberAt(0, 1, 11);
  EXPECT_EQ(ws->ReadAsNumberAt(5, 0), 180);
  ws->InsertCells({0, 1, 1, 1}, true);  // two cells at B1 down: B3:B5 = 11, 3, 4
  EXPECT_EQ(ws->Formulas.FindFormula(6, 1)->Text, "SUM(B3:B5)");
  EXPECT_EQ(ws->ReadAsNumberAt(5, 0), 180);
  EXPECT_EQ(ws->ReadAsNumberAt(5, 2), 14);  // A1:B4 now holds 11 and 3 of column B
}

TEST(WorksheetCells, RefusalsChangeNothing) {
  struct Refusal {
    const char* what;
    Shift shift;
  };
  const Refusal cases[] = {
      {"merged range across the band's edge", {true, true, {0, 1, 0, 1}}},    // B1 down, A3:B4
      {"merged range split", {true, true, {3, 0, 3, 1}}},                      // A4:B4 down
      {"merged range cut", {false, true, {2, 0, 2, 1}}},                       // A3:B3 up
      {"merged range across the rows", {false, false, {3, 0, 4, 0}}},          // A4:A5 left
      {"array across the band's edge", {true, true, {0, 3, 0, 3}}},            // D1 down
      {"array split", {true, false, {19, 3, 21, 3}}},                          // D20:D22 right
      {"array cut", {false, true, {21, 2, 21, 3}}},                            // C22:D22 up
      {"pushed past the last row", {true, true, {100, 6, 100, 6}}},            // G101 down
      {"pushed past the last column", {true, false, {7, 0, 7, 0}}},            // A8 right
      {"outside the sheet", {true, true, {1048576, 0, 1048576, 0}}},
      {"an array's end pushed past the last row", {true, true, {1, 5, 1, 5}}},  // F2 down
  };
  for (const Refusal& c : cases) {
    TsWorkbook wb;
    TsWorksheet* ws = wb.AddWorksheet("Sheet1");
    ws->MergeCells(2, 0, 3, 1);  // A3:B4
    ws->WriteNumberAt(19, 0, 5);
    ws->WriteArrayFormula(19, 2, 21, 3, "A20:A22*2");  // C20:D22
    ws->WriteNumberAt(1048575, 6, 7);                   // G1048576
    ws->WriteNumberAt(7, 16383, 8);                     // XFD8
    ws->WriteFormulaAt(30, 0, "A20+$A$3+G1048576");
    ws->WriteArrayFormula(1048570, 5, 1048575, 5, "1");  // F1048571:F1048576
    EXPECT_THROW(Apply(ws, c.shift), EReVuriradedoz) << c.what;
    EXPECT_NE(ws->MergedCells.Find(2, 0), nullptr) << c.what;
    EXPECT_NE(ws->FindArrayFormula(20, 3), nullptr) << c.what;
    EXPECT_EQ(ws->ReadAsNumberAt(1048575, 6), 7) << c.what;
    EXPECT_EQ(ws->ReadAsNumberAt(7, 16383), 8) << c.what;
    EXPECT_EQ(ws->Formulas.FindFormula(30, 0)->Text, "A20+$A$3+G1048576") << c.what;
  }
  // Beside the band the far cells do not stop a shift.
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
  ws->WriteNumberAt(1048575, 6, 7);
  ws->InsertCells({0, 5, 0, 5}, true);
  EXPECT_EQ(ws->ReadAsNumberAt(1048575, 6), 7);
}

TEST(WorksheetCells, WhatTheSheetKeepsMovesInTheBandOnly) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
  ws->WriteCommentAt(5, 1, "note");
  ws->WriteHyperlinkAt(6, 1, "https://example.org");
  ws->WriteCommentAt(5, 0, "beside");
  ws->MergeCells(8, 1, 9, 2);            // B9:C10, wholly in the band
  ws->WriteArrayFormula(12, 1, 13, 2, "1");  // B13:C14
  ws->StyleRanges.Set(4, 0, 9, 3, 1);    // A5:D10
  ws->WriteRowHeight(5, 40, suPoints);
  ws->InsertCells({2, 1, 3, 2}, true);  // B3:C4 down by two
  EXPECT_NE(ws->Comments.FindComment(7, 1), nullptr);
  EXPECT_NE(ws->Comments.FindComment(5, 0), nullptr);
  EXPECT_NE(ws->Hyperlinks.FindHyperlink(8, 1), nullptr);
  const TsCellRange* m = ws->MergedCells.Find(10, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(*m, (TsCellRange{10, 1, 11, 2}));
  EXPECT_TRUE(ws->IsMerged(ws->FindCell(11, 2)));
  TsCellRange array;
  ASSERT_TRUE(ws->FindArrayRange(15, 2, array));
  EXPECT_EQ(array, (TsCellRange{14, 1, 15, 2}));
  // The format block: columns B:C moved two rows down, A and D stayed.
  for (uint32_t c : {0u, 3u}) {
    EXPECT_EQ(ws->StyleRanges.Get(4, c), 1) << c;
    EXPECT_EQ(ws->StyleRanges.Get(10, c), 0) << c;
  }
  for (uint32_t c : {1u, 2u}) {
    EXPECT_EQ(ws->StyleRanges.Get(4, c), 0) << c;
    EXPECT_EQ(ws->StyleRanges.Get(6, c), 1) << c;
    EXPECT_EQ(ws->StyleRanges.Get(11, c), 1) << c;
    EXPECT_EQ(ws->StyleRanges.Get(12, c), 0) << c;
  }
  EXPECT_NE(ws->FindRow(5), nullptr);  // heights stay with their rows
  EXPECT_EQ(ws->FindRow(7), nullptr);

  ws->DeleteCells({0, 0, 1, 3}, false);  // A1:D2 left: only rows 1-2, nothing there
  ws->DeleteCells({4, 0, 12, 0}, false);  // A5:A13 left: B..D of those rows move to A..C
  EXPECT_EQ(ws->Comments.FindComment(5, 0), nullptr);  // "beside" was deleted
  EXPECT_NE(ws->Comments.FindComment(7, 0), nullptr);
  EXPECT_EQ(ws->StyleRanges.Get(4, 2), 1);   // from D5
  EXPECT_EQ(ws->StyleRanges.Get(4, 3), 0);
  EXPECT_EQ(ws->StyleRanges.Get(11, 0), 1);  // from B12
  ASSERT_NE(ws->MergedCells.Find(10, 0), nullptr);
  EXPECT_EQ(*ws->MergedCells.Find(10, 0), (TsCellRange{10, 0, 11, 1}));
}

// Rule formulas (conditional formats, validations) written as at their range's first cell:
// the range moves when wholly in the band, the references in it when they point into it.
TEST(WorksheetCells, RuleRangesAndFormulas) {
  struct Case {
    const char* name;
    TsCellRange range;
    const char* formula;
    Shift shift;
    TsCellRange rangeAfter;
    const char* after;
  };
  const TsCellRange b3c3{2, 1, 2, 2};
  const Case cases[] = {
      {"in the band", {4, 1, 6, 2}, "B5>$C$9", {true, true, b3c3}, {5, 1, 7, 2}, "B6>$C$10"},
      {"partly in the band, its first cell moved", {4, 1, 6, 3}, "B5>0", {true, true, b3c3},
       {4, 1, 6, 3}, "B6>0"},
      {"beside the band", {4, 4, 6, 4}, "B5>E5", {true, true, b3c3}, {4, 4, 6, 4}, "B6>E5"},
      {"its first cell deleted", {2, 1, 5, 2}, "B3>0", {false, true, b3c3}, {2, 1, 4, 2},
       "B3>0"},
      {"partly in the band, its first cell deleted", {2, 1, 5, 3}, "B3>0",
       {false, true, b3c3}, {2, 1, 5, 3}, "#REF!>0"},
      {"shifted left", {1, 3, 2, 4}, "D2<E2", {false, false, {1, 1, 2, 1}}, {1, 2, 2, 3},
       "C2<D2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TsWorkbook wb;
    TsWorksheet* ws = wb.AddWorksheet("Sheet1");
    TsConditionalFormat f;
    f.Ranges = {c.range};
    TsCFRule rule;
    rule.Kind = cfrExpression;
    rule.Formulas = {c.formula};
    f.Rules.push_back(rule);
    ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, std::move(f)));
    TsDataValidation v;
    v.Ranges = {c.range};
    v.Kind = TsValidationKind::Custom;
    v.Formula1 = c.formula;
    ws->DataValidations.Add(v);
    Apply(ws, c.shift);
    ASSERT_EQ(ws->ConditionalFormats.Count(), 1u);
    EXPECT_EQ(ws->ConditionalFormats.Items[0].Ranges[0], c.rangeAfter);
    EXPECT_EQ(ws->ConditionalFormats.Items[0].Rules[0].Formulas[0], c.after);
    ASSERT_EQ(ws->DataValidations.Count(), 1u);
    EXPECT_EQ(ws->DataValidations.At(0).Ranges[0], c.rangeAfter);
    EXPECT_EQ(ws->DataValidations.At(0).Formula1, c.after);
  }
}

}  // namespace
}  // namespace orla
