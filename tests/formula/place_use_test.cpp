// What of the cell a formula moved there depends on: each answer is checked against the values
// the formula gives over a block of cells (a formula said not to depend on the column gives one
// value along each row), and the formulas conditional formats commonly use are found to depend
// on as little as they do.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint8_t kRow = TsFormulaEngine::kFormulaUsesRow, kCol = TsFormulaEngine::kFormulaUsesCol;
constexpr uint8_t kBoth = kRow | kCol;

std::string Show(const TsFormulaValue& v) {
  switch (v.Type) {
    case ctNumber: return "n" + std::to_string(v.Number);
    case ctBoolean: return v.Bool ? "T" : "F";
    case ctText: return "t" + v.Text;
    case ctError: return "e" + std::to_string(int(v.Error));
    default: return "-";
  }
}

TEST(PlaceUseTest, AnswersHoldOverABlockOfCells) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
  wb.AddWorksheet("Sheet2")->WriteNumberAt(0, 0, 7);
  constexpr uint32_t kSize = 12;
  // Every cell different, so that any dependence shows.
  for (uint32_t r = 0; r < kSize + 4; ++r)
    for (uint32_t c = 0; c < kSize + 4; ++c) ws->WriteNumberAt(r, c, r * 100.0 + c);
  wb.AddDefinedName("Here", "Sheet1!A1");
  const TsFormulaEngine& engine = FormulaEngine();
  const struct {
    const char* formula;
    uint8_t use;
  } cases[] = {
      {"1+2*3", 0},
      {"$A$1>5", 0},
      {"SUM($A$1:$C$3)>10", 0},
      {"Sheet2!$A$1=7", 0},
      {"$A1>500", kRow},
      {"A$1>5", kCol},
      {"A1>5", kBoth},
      // Banding rules: ROW and COLUMN read only their own part of the reference.
      {"MOD(ROW(A1),3)=0", kRow},
      {"MOD(ROW(),2)=0", kRow},
      {"COLUMN()>3", kCol},
      {"ISEVEN(COLUMN(B1))", kCol},
      {"$B1>AVERAGE($B$1:$B$10)", kRow},
      {"SUM($A1:$C1)>300", kRow},
      {"SUM(A1:B2)>0", kBoth},
      // A range read by an operator takes the cell's row or column.
      {"$A$1:$A$10>300", kBoth},
      {"$A$1:$J$1>3", kBoth},
      {"IF(TRUE,$A$1:$A$10)>300", kBoth},
      {"-$A$1:$A$10<-300", kBoth},
      // So is one given where a function wants one value; SUM takes it whole.
      {"ABS($A$1:$A$10)>300", kBoth},
      {"ISNUMBER($A$1:$J$1)", kBoth},
      {"SUM($A$1:$A$10)>300", 0},
      // References made at evaluation, names and random values.
      {"INDIRECT(\"A1\")>0", kBoth},
      {"OFFSET($A$1,0,0)>0", kBoth},
      {"Here>0", kBoth},
      {"RAND()<2", kBoth},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.formula);
    const std::shared_ptr<TsCompiledFormula> f = engine.Parse(*ws, t.formula, false);
    ASSERT_TRUE(f);
    const uint8_t use = engine.PlaceUse(*f);
    EXPECT_EQ(use, t.use);
    // The formula written for A1, moved over the block.
    std::string at[kSize][kSize];
    for (uint32_t r = 0; r < kSize; ++r)
      for (uint32_t c = 0; c < kSize; ++c) at[r][c] = Show(engine.EvaluateAt(wb, 0, *f, r, c, r, c));
    for (uint32_t r = 0; r < kSize; ++r)
      for (uint32_t c = 0; c < kSize; ++c) {
        if (!(use & kCol)) {
          EXPECT_EQ(at[r][c], at[r][0]) << r << "," << c;
        }
        if (!(use & kRow)) {
          EXPECT_EQ(at[r][c], at[0][c]) << r << "," << c;
        }
      }
  }
}

}  // namespace
}  // namespace orla
