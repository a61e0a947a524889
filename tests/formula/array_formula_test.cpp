// Array formulas in a workbook: storing one over a range, refusing writes into part of it,
// removing it whole, and recalculating the whole range when an input changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

double Num(TsWorksheet* sh, uint32_t row, uint32_t col) {
  const TCell* c = sh->FindCell(row, col);
  return c && c->ContentType == ctNumber ? c->NumberValue : -1e300;
}

class ArrayFormulaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wb.Options.Include(boAutoCalc);
    sh = wb.AddWorksheet("Sheet1");
    for (uint32_t r = 0; r < 3; ++r) {
      sh->WriteNumberAt(r, 0, r + 1);  // A1:A3 1 2 3
      sh->WriteNumberAt(r, 1, r + 4);  // B1:B3 4 5 6
    }
    sh->WriteArrayFormula(0, 3, 2, 3, "=A1:A3*B1:B3");  // D1:D3
  }
  TsWorkbook wb;
  TsWorksheet* sh = nullptr;
};

TEST_F(ArrayFormulaTest, FillsItsRangeAndIsFoundFromEveryCell) {
  EXPECT_EQ(Num(sh, 0, 3), 4);
  EXPECT_EQ(Num(sh, 1, 3), 10);
  EXPECT_EQ(Num(sh, 2, 3), 18);
  for (uint32_t r = 0; r < 3; ++r) {
    TsCellRange range;
    ASSERT_TRUE(sh->FindArrayRange(r, 3, range)) << r;
    EXPECT_EQ(range, (TsCellRange{0, 3, 2, 3}));
    EXPECT_TRUE(sh->FindCell(r, 3)->Flags.Contains(cfArray));
    EXPECT_EQ(sh->FindArrayFormula(r, 3), sh->Formulas.FindFormula(0, 3));
  }
  TsCellRange none;
  EXPECT_FALSE(sh->FindArrayRange(3, 3, none));
  EXPECT_FALSE(sh->FindArrayRange(0, 2, none));
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 3)), "A1:A3*B1:B3");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(1, 3)), "");
}

// Every kind of write into part of the array is refused and changes nothing.
TEST_F(ArrayFormulaTest, RefusesWritesIntoPartOfTheArray) {
  const std::function<void(TCell*)> writes[] = {
      [this](TCell* c) { sh->WriteNumber(c, 1); },
      [this](TCell* c) { sh->WriteText(c, "x"); },
      [this](TCell* c) { sh->WriteBlank(c); },
      [this](TCell* c) { sh->WriteFormula(c, "=1"); },
      [this](TCell* c) { sh->WriteCellValueAsString(c, "5"); },
      [this](TCell* c) { sh->EraseCell(c); },
      [this](TCell* c) { sh->DeleteCell(c); },
      [this](TCell* c) { sh->CopyCell(sh->FindCell(0, 0), c); },
      [this](TCell* c) { sh->CopyValue(sh->FindCell(0, 0), c); },
  };
  for (uint32_t row : {0u, 1u}) {
    for (size_t i = 0; i < std::size(writes); ++i) {
      try {
        writes[i](sh->FindCell(row, 3));
        ADD_FAILURE() << "write " << i << " at row " << row << " was not refused";
      } catch (const EReVuriradedoz& e) {
        EXPECT_STREQ(e.what(), "Cannot change part of an array.");
      }
      EXPECT_EQ(Num(sh, row, 3), row == 0 ? 4 : 10) << i;
    }
  }
  EXPECT_TRUE(HasFormula(sh->FindCell(0, 3)));
  // A block that cuts the array is refused too; one that holds it replaces it.
  EXPECT_THROW(sh->WriteArrayFormula(2, 3, 3, 3, "1"), EReVuriradedoz);
  sh->WriteArrayFormula(0, 3, 3, 4, "A1:B4+1");
  EXPECT_EQ(Num(sh, 1, 4), 6);
  EXPECT_EQ(Num(sh, 3, 3), 1);  // A4 is empty
  TsCellRange range;
  ASSERT_TRUE(sh->FindArrayRange(2, 3, range));
  EXPECT_EQ(range, (TsCellRange{0, 3, 3, 4}));
  // Sorting a block with an array would tear it apart.
  TsSortParams params;
  params.SortByCols = true;
  params.Keys.push_back({3, {}});
  EXPECT_THROW(sh->Sort(params, 0, 0, 3, 4), EReVuriradedoz);
}

TEST_F(ArrayFormulaTest, RemovedWholeAndOneCellArraysAreOrdinaryCells) {
  EXPECT_FALSE(sh->RemoveArrayFormula(5, 5));
  EXPECT_TRUE(sh->RemoveArrayFormula(1, 3));
  for (uint32_t r = 0; r < 3; ++r) {
    const TCell* c = sh->FindCell(r, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ContentType, ctEmpty);
    EXPECT_FALSE(c->Flags.Contains(cfArray));
    EXPECT_FALSE(HasFormula(c));
  }
  sh->WriteNumberAt(1, 3, 9);  // no longer refused
  EXPECT_EQ(Num(sh, 1, 3), 9);
  // A one-cell array is the whole array: writing it makes an ordinary cell.
  sh->WriteArrayFormula(5, 0, 5, 0, "SUM(A1:A3*B1:B3)");
  EXPECT_EQ(Num(sh, 5, 0), 32);
  sh->WriteNumberAt(5, 0, 1);
  EXPECT_EQ(sh->FindArrayFormula(5, 0), nullptr);
  EXPECT_EQ(Num(sh, 5, 0), 1);
}

TEST_F(ArrayFormulaTest, InputChangeRecalculatesTheWholeArrayAndItsReaders) {
  sh->WriteFormulaAt(0, 5, "D3+1");       // F1 reads a cell of the array
  sh->WriteFormulaAt(1, 5, "SUM(D1:D3)");  // F2 a range over it
  EXPECT_EQ(Num(sh, 0, 5), 19);
  EXPECT_EQ(Num(sh, 1, 5), 32);
  sh->WriteNumberAt(2, 1, 10);  // B3: 6 -> 10
  EXPECT_EQ(Num(sh, 2, 3), 30);
  EXPECT_EQ(Num(sh, 0, 5), 31);
  EXPECT_EQ(Num(sh, 1, 5), 44);
  sh->WriteNumberAt(0, 0, 2);  // A1: 1 -> 2
  EXPECT_EQ(Num(sh, 0, 3), 8);
  EXPECT_EQ(Num(sh, 1, 5), 48);
}

TEST_F(ArrayFormulaTest, BlocksBeyondTheSheetOrTooLargeAreRefused) {
  EXPECT_THROW(sh->WriteArrayFormula(0, 10, kMaxArrayRow + 1, 10, "1"), EReVuriradedoz);
  EXPECT_THROW(sh->WriteArrayFormula(0, 10, 0, kMaxArrayCol + 1, "1"), EReVuriradedoz);
  EXPECT_THROW(sh->WriteArrayFormula(0, 10, kMaxArrayRow, kMaxArrayCol, "1"), EReVuriradedoz);
  EXPECT_THROW(sh->WriteArrayFormula(0, 10, 1, 10, "SUM("), std::exception);
  EXPECT_EQ(sh->FindArrayFormula(0, 10), nullptr);
  EXPECT_EQ(sh->FindCell(0, 10), nullptr);
}

}  // namespace
}  // namespace orla
