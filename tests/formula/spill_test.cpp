// Dynamic formulas that spill: filling the cells below and right of the anchor, growing and
// shrinking, blocked by a cell in the way and spilling again once it is cleared, the "#" and
// "@" notations, rows inserted inside a spill, and the bounds (the sheet's edge, huge ranges,
// a spill reading itself).
#include <gtest/gtest.h>

#include <string>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../model/sheet_probes.h"

namespace orla {
namespace {

using test::LogOf;
using test::NumberAt;
constexpr double kNone = test::kNoNumber;

bool Error(TsWorksheet* sh, uint32_t row, uint32_t col, TsErrorValue e) {
  const TCell* c = sh->FindCell(row, col);
  return c && c->ContentType == ctError && c->ErrorValue == e;
}

bool Empty(TsWorksheet* sh, uint32_t row, uint32_t col) {
  const TCell* c = sh->FindCell(row, col);
  return !c || (c->ContentType == ctEmpty && !c->Flags.Contains(cfSpill));
}

class SpillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wb.Options.Include(boAutoCalc);
    sh = wb.AddWorksheet("Sheet1");
    for (uint32_t r = 0; r < 3; ++r) sh->WriteNumberAt(r, 0, r + 1);  // A1:A3 1 2 3
  }
  TCell* Dynamic(uint32_t row, uint32_t col, const std::string& text) {
    return sh->WriteFormulaAt(row, col, text, false, true);
  }
  TsCellRange Spill(uint32_t row, uint32_t col) {
    TsCellRange g{};
    EXPECT_TRUE(sh->FindSpillRange(row, col, g)) << row << "," << col;
    return g;
  }
  TsWorkbook wb;
  TsWorksheet* sh = nullptr;
};

TEST_F(SpillTest, FillsTheCellsBelowWithValuesOnly) {
  Dynamic(0, 2, "=A1:A3*2");  // C1
  EXPECT_EQ(NumberAt(sh, 0, 2), 2);
  EXPECT_EQ(NumberAt(sh, 1, 2), 4);
  EXPECT_EQ(NumberAt(sh, 2, 2), 6);
  EXPECT_TRUE(Empty(sh, 3, 2));
  for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(Spill(r, 2), (TsCellRange{0, 2, 2, 2}));
  EXPECT_TRUE(sh->FindCell(1, 2)->Flags.Contains(cfSpill));
  EXPECT_FALSE(sh->FindCell(0, 2)->Flags.Contains(cfSpill));
  EXPECT_EQ(sh->Formulas.FindFormula(1, 2), nullptr);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 2)), "A1:A3*2");
  // A constant array spills right and down.
  Dynamic(5, 0, "={1,2;3,4}");
  EXPECT_EQ(NumberAt(sh, 5, 1), 2);
  EXPECT_EQ(NumberAt(sh, 6, 0), 3);
  EXPECT_EQ(NumberAt(sh, 6, 1), 4);
  EXPECT_EQ(Spill(6, 1), (TsCellRange{5, 0, 6, 1}));
}

// The same text without the dynamic mark (a formula read from a file) keeps the implicit
// intersection: its row of the column, #VALUE! outside the rows.
TEST_F(SpillTest, FormulasWithoutTheMarkDoNotSpill) {
  sh->WriteFormulaAt(1, 2, "=A1:A3*2");
  EXPECT_EQ(NumberAt(sh, 1, 2), 4);
  EXPECT_TRUE(Empty(sh, 2, 2));
  sh->WriteFormulaAt(5, 2, "=A1:A3*2");
  EXPECT_TRUE(Error(sh, 5, 2, errWrongType));
  TsCellRange g;
  EXPECT_FALSE(sh->FindSpillRange(1, 2, g));
}

TEST_F(SpillTest, GrowsAndShrinksWithItsResult) {
  sh->WriteNumberAt(0, 4, 2);                   // E1: the height
  Dynamic(0, 2, "=OFFSET(A1,0,0,E1,1)*10");     // C1
  EXPECT_EQ(Spill(0, 2), (TsCellRange{0, 2, 1, 2}));
  EXPECT_TRUE(Empty(sh, 2, 2));
  sh->WriteNumberAt(0, 4, 4);
  EXPECT_EQ(Spill(0, 2), (TsCellRange{0, 2, 3, 2}));
  EXPECT_EQ(NumberAt(sh, 2, 2), 30);
  EXPECT_EQ(NumberAt(sh, 3, 2), 0);  // A4 is empty
  sh->WriteNumberAt(0, 4, 1);   // one value: no spill left
  EXPECT_EQ(NumberAt(sh, 0, 2), 10);
  TsCellRange g;
  EXPECT_FALSE(sh->FindSpillRange(0, 2, g));
  for (uint32_t r = 1; r < 4; ++r) EXPECT_TRUE(Empty(sh, r, 2)) << r;
  // A rewritten formula spills as its new result says.
  Dynamic(0, 2, "=A1:A2+1");
  EXPECT_EQ(Spill(0, 2), (TsCellRange{0, 2, 1, 2}));
  EXPECT_EQ(NumberAt(sh, 1, 2), 3);
}

TEST_F(SpillTest, ACellInTheWayBlocksUntilItIsCleared) {
  Dynamic(0, 2, "=A1:A3*2");
  sh->WriteTextAt(1, 2, "mine");  // typed into a spilled cell
  EXPECT_TRUE(Error(sh, 0, 2, errSpill));
  EXPECT_EQ(sh->ReadAsTextAt(1, 2), "mine");
  EXPECT_TRUE(Empty(sh, 2, 2));
  EXPECT_TRUE(sh->SpillBlocked(0, 2));
  sh->EraseCell(sh->FindCell(1, 2));
  EXPECT_EQ(NumberAt(sh, 1, 2), 4);
  EXPECT_EQ(NumberAt(sh, 2, 2), 6);
  EXPECT_FALSE(sh->SpillBlocked(0, 2));
  // A blocker there before the formula, a formula among them: untouched.
  sh->WriteNumberAt(6, 3, 99);        // D7
  sh->WriteFormulaAt(7, 2, "=1+1");   // C8
  Dynamic(5, 2, "={1,2;3,4;5,6}");    // C6:D8 wanted
  EXPECT_TRUE(Error(sh, 5, 2, errSpill));
  EXPECT_EQ(NumberAt(sh, 6, 3), 99);
  EXPECT_EQ(NumberAt(sh, 7, 2), 2);
  EXPECT_TRUE(Empty(sh, 5, 3));
  sh->WriteBlankAt(6, 3);
  EXPECT_TRUE(Error(sh, 5, 2, errSpill));  // C8's formula is still in the way
  sh->EraseCell(sh->FindCell(7, 2));
  EXPECT_EQ(NumberAt(sh, 7, 3), 6);
  // Formats alone block nothing.
  sh->WriteBackgroundColorAt(12, 2, scRed);
  Dynamic(11, 2, "=A1:A2");
  EXPECT_EQ(NumberAt(sh, 12, 2), 2);
}

TEST_F(SpillTest, DeletingTheAnchorClearsItsSpill) {
  Dynamic(0, 2, "=A1:A3*2");
  sh->EraseCell(sh->FindCell(0, 2));
  for (uint32_t r = 0; r < 3; ++r) EXPECT_TRUE(Empty(sh, r, 2)) << r;
  Dynamic(0, 2, "=A1:A3*2");
  sh->WriteNumberAt(0, 2, 7);  // a value over the anchor
  EXPECT_TRUE(Empty(sh, 1, 2));
  Dynamic(0, 2, "=A1:A3*2");
  sh->WriteFormulaAt(0, 2, "=A1:A3*2");  // the same text without the mark
  EXPECT_TRUE(Empty(sh, 1, 2));
}

// Other formulas read the spill: through "#", a spilled cell, or a range over it; each follows
// the anchor when an input changes.
TEST_F(SpillTest, OtherFormulasReadTheSpill) {
  Dynamic(0, 2, "=A1:A3*2");
  TCell* sum = sh->WriteFormulaAt(0, 4, "=SUM(C1#)");          // E1
  TCell* rows = sh->WriteFormulaAt(1, 4, "=ROWS(C1#)");        // E2
  TCell* cell = sh->WriteFormulaAt(2, 4, "=C3+1");             // E3
  TCell* range = sh->WriteFormulaAt(3, 4, "=SUM(C2:C10)");     // E4
  EXPECT_EQ(sh->ReadFormula(sum), "SUM(C1#)");
  EXPECT_EQ(sum->NumberValue, 12);
  EXPECT_EQ(rows->NumberValue, 3);
  EXPECT_EQ(cell->NumberValue, 7);
  EXPECT_EQ(range->NumberValue, 10);
  sh->WriteNumberAt(2, 0, 10);  // A3
  EXPECT_EQ(sum->NumberValue, 26);
  EXPECT_EQ(cell->NumberValue, 21);
  EXPECT_EQ(range->NumberValue, 24);
  // The spill grows under formulas that read cells it now reaches.
  TCell* below = sh->WriteFormulaAt(4, 4, "=C4+1");  // E5 reads C4, not spilled yet
  EXPECT_EQ(below->NumberValue, 1);
  sh->WriteNumberAt(3, 0, 5);  // A4
  Dynamic(0, 2, "=A1:A4*2");
  EXPECT_EQ(NumberAt(sh, 3, 2), 10);
  EXPECT_EQ(below->NumberValue, 11);
  EXPECT_EQ(rows->NumberValue, 4);
  // A cell that is no dynamic formula has no spill to name.
  TCell* none = sh->WriteFormulaAt(5, 4, "=SUM(A1#)");
  EXPECT_EQ(none->ContentType, ctError);
  EXPECT_EQ(none->ErrorValue, errIllegalRef);
}

TEST_F(SpillTest, AtAsksForTheImplicitIntersection) {
  TCell* c = Dynamic(1, 2, "=@A1:A3*2");  // C2: A2 * 2
  EXPECT_EQ(c->NumberValue, 4);
  EXPECT_TRUE(Empty(sh, 2, 2));
  EXPECT_EQ(sh->ReadFormula(c), "@A1:A3*2");
  c = Dynamic(1, 3, "=SUM(@A1:A3)+@{5,6}");  // D2: A2 + 5
  EXPECT_EQ(c->NumberValue, 7);
  c = Dynamic(6, 3, "=@A1:A3");  // outside the rows
  EXPECT_EQ(c->ErrorValue, errWrongType);
}

// A spill past the last row or column, or over more cells than any array may have, is
// #SPILL! with nothing written: the size is checked before a value is read (the other programs
// answer a spill that does not fit the sheet with #SPILL! too).
TEST_F(SpillTest, SpillsBeyondTheSheetAreRefused) {
  const uint32_t lastRow = 1048575, lastCol = 16383;
  Dynamic(lastRow - 1, 5, "=A1:A3");
  EXPECT_TRUE(Error(sh, lastRow - 1, 5, errSpill));
  EXPECT_TRUE(Empty(sh, lastRow, 5));
  Dynamic(5, lastCol, "={1,2}");
  EXPECT_TRUE(Error(sh, 5, lastCol, errSpill));
  wb.AddWorksheet("Sheet2");
  const uint32_t before = sh->GetCellCount();
  Dynamic(10, 5, "=Sheet2!A1:XFD65536");  // a billion cells
  EXPECT_TRUE(Error(sh, 10, 5, errSpill));
  EXPECT_EQ(sh->GetCellCount(), before + 1);  // the anchor alone
}

// A spill that reads itself through "#" is a circular reference: an error and a log line,
// and it stays one on recalculation.
TEST_F(SpillTest, ASpillReadingItselfIsCircular) {
  TCell* c = Dynamic(0, 2, "=C1#+1");
  EXPECT_EQ(c->ContentType, ctError);
  EXPECT_TRUE(Empty(sh, 1, 2));
  c = Dynamic(0, 3, "=SUM(D1#)");
  EXPECT_EQ(c->ContentType, ctError);
  sh->WriteNumberAt(0, 0, 5);
  EXPECT_EQ(sh->FindCell(0, 3)->ContentType, ctError);
  EXPECT_NE(LogOf(wb).find("Circular reference"), std::string::npos);
}

TEST_F(SpillTest, RowsInsertedInsideASpillSpillAgain) {
  Dynamic(0, 2, "=A1:A3*2");
  TCell* sum = sh->WriteFormulaAt(0, 4, "=SUM(C1#)");
  sh->InsertRows(1, 1);  // A1:A3 -> A1,A3,A4; the formula reads A1:A4
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 2)), "A1:A4*2");
  EXPECT_EQ(Spill(0, 2), (TsCellRange{0, 2, 3, 2}));
  EXPECT_EQ(NumberAt(sh, 1, 2), 0);
  EXPECT_EQ(NumberAt(sh, 2, 2), 4);
  EXPECT_EQ(NumberAt(sh, 3, 2), 6);
  EXPECT_TRUE(sh->FindCell(1, 2)->Flags.Contains(cfSpill));
  EXPECT_EQ(sum->NumberValue, 12);
  sh->DeleteRows(1, 1);
  EXPECT_EQ(Spill(0, 2), (TsCellRange{0, 2, 2, 2}));
  EXPECT_EQ(NumberAt(sh, 2, 2), 6);
  EXPECT_TRUE(Empty(sh, 3, 2));
}

// Every kind of element lands in its cell, whether the cell is new, only formatted, or holds
// another kind from the spill before (a text over a number and back); formats stay.
TEST_F(SpillTest, EveryKindLandsInNewFormattedAndRespilledCells) {
  auto text = [&](uint32_t r, uint32_t c) {
    const TCell* x = sh->FindCell(r, c);
    return x && x->ContentType == ctText ? std::string(x->TextValue()) : std::string("?");
  };
  auto boolean = [&](uint32_t r, uint32_t c) {
    const TCell* x = sh->FindCell(r, c);
    return x && x->ContentType == ctBoolean ? int(x->BoolValue) : -1;
  };
  sh->WriteBackgroundColorAt(1, 3, scRed);  // D2
  sh->WriteBackgroundColorAt(3, 2, scRed);  // C4
  sh->WriteNumberAt(0, 5, 1);               // F1 picks the array
  Dynamic(0, 2, "=IF(F1=1,{1,\"a\";TRUE,#N/A;\"b\",2;3,FALSE},{\"x\",3;4,\"y\";5,6;\"z\",TRUE})");
  EXPECT_EQ(Spill(3, 3), (TsCellRange{0, 2, 3, 3}));
  EXPECT_EQ(NumberAt(sh, 0, 2), 1);
  EXPECT_EQ(text(0, 3), "a");
  EXPECT_EQ(boolean(1, 2), 1);
  EXPECT_TRUE(Error(sh, 1, 3, errArgError));
  EXPECT_EQ(text(2, 2), "b");
  EXPECT_EQ(NumberAt(sh, 2, 3), 2);
  EXPECT_EQ(NumberAt(sh, 3, 2), 3);
  EXPECT_EQ(boolean(3, 3), 0);
  sh->WriteNumberAt(0, 5, 2);
  EXPECT_EQ(text(0, 2), "x");
  EXPECT_EQ(NumberAt(sh, 0, 3), 3);
  EXPECT_EQ(NumberAt(sh, 1, 2), 4);
  EXPECT_EQ(text(1, 3), "y");
  EXPECT_EQ(NumberAt(sh, 2, 2), 5);
  EXPECT_EQ(NumberAt(sh, 2, 3), 6);
  EXPECT_EQ(text(3, 2), "z");
  EXPECT_EQ(boolean(3, 3), 1);
  sh->WriteNumberAt(0, 5, 1);
  EXPECT_EQ(text(0, 3), "a");
  EXPECT_EQ(NumberAt(sh, 3, 2), 3);
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 2; c < 4; ++c)
      EXPECT_EQ(sh->FindCell(r, c)->Flags.Contains(cfSpill), r || c != 2) << r << "," << c;
  EXPECT_NE(sh->FindCell(1, 3)->FormatIndex, 0);
  EXPECT_NE(sh->FindCell(3, 2)->FormatIndex, 0);
}

TEST_F(SpillTest, LegacyArrayFormulasKeepTheirRange) {
  sh->WriteArrayFormula(0, 2, 1, 2, "=A1:A3*2");  // C1:C2 only
  EXPECT_EQ(NumberAt(sh, 1, 2), 4);
  EXPECT_TRUE(Empty(sh, 2, 2));
  TsCellRange g;
  EXPECT_FALSE(sh->FindSpillRange(0, 2, g));
  EXPECT_THROW(sh->WriteNumberAt(1, 2, 1), EReVuriradedoz);
}

}  // namespace
}  // namespace orla
