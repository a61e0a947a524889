// MULTIPLE.OPERATIONS over chains of formulas: a chain is evaluated again under the assumed
// input as deep as a bound allows, deeper ones give #VALUE! at once; a two-way what-if table
// follows both of its inputs.
#include <gtest/gtest.h>

#include <string>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

TEST(MultipleOperations, ChainsAreFollowedUpToABound) {
  const struct {
    uint32_t length;
    const char* shown;
  } cases[] = {{150, "152"}, {5000, "#VALUE!"}};
  for (const auto& c : cases) {
    TsWorkbook wb;
    TsWorksheet* sh = wb.AddWorksheet("Sheet1");
    sh->WriteNumberAt(0, 0, 1);  // A1, the input
    for (uint32_t r = 1; r < c.length; ++r)
      sh->WriteFormulaAt(r, 0, "A" + std::to_string(r) + "+1");
    sh->WriteNumberAt(0, 1, 3);  // B1, the value assumed
    sh->WriteFormulaAt(0, 2, "MULTIPLE.OPERATIONS(A" + std::to_string(c.length) + ",A1,B1)");
    wb.CalcFormulas();
    EXPECT_EQ(sh->ReadAsText(sh->FindCell(0, 2)), c.shown) << c.length;
    EXPECT_EQ(sh->ReadAsNumberAt(c.length - 1, 0), c.length) << "the chain keeps its values";
  }
}

// A table of the formula B1*B2 over row values 1..6 (C3:H3 the inputs of B1) and column
// values 1..5 (B4:B8 those of B2), each cell one call as LibreOffice keeps such a table.
TEST(MultipleOperations, TwoWayTableFollowsItsInputsAndFormula) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteNumberAt(0, 1, 10);          // B1
  sh->WriteNumberAt(1, 1, 20);          // B2
  sh->WriteFormulaAt(2, 1, "B1*B2");    // B3, the formula
  for (uint32_t c = 0; c < 6; ++c) sh->WriteNumberAt(2, 2 + c, c + 1.0);
  for (uint32_t r = 0; r < 5; ++r) sh->WriteNumberAt(3 + r, 1, r + 1.0);
  for (uint32_t r = 0; r < 5; ++r)
    for (uint32_t c = 0; c < 6; ++c) {
      const std::string col(1, static_cast<char>('C' + c));
      sh->WriteFormulaAt(3 + r, 2 + c, "MULTIPLE.OPERATIONS($B$3,$B$1," + col + "$3,$B$2,$B" +
                                           std::to_string(4 + r) + ")");
    }
  wb.CalcFormulas();
  EXPECT_EQ(sh->ReadAsNumberAt(3, 2), 1);
  EXPECT_EQ(sh->ReadAsNumberAt(7, 7), 30);
  EXPECT_EQ(sh->ReadAsNumberAt(5, 4), 9);
  sh->WriteNumberAt(2, 4, 10);  // E3
  EXPECT_EQ(sh->ReadAsNumberAt(5, 4), 30);
  sh->WriteFormulaAt(2, 1, "B1+B2");
  EXPECT_EQ(sh->ReadAsNumberAt(5, 4), 13);
  EXPECT_EQ(sh->ReadAsNumberAt(7, 7), 11);
  EXPECT_EQ(sh->ReadAsNumberAt(2, 1), 30) << "the formula cell keeps its own value";
}

}  // namespace
}  // namespace orla
