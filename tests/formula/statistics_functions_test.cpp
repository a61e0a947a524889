// What the statistics scripts cannot show: FREQUENCY over a very long column of bins answers
// with one count per bin in time proportional to the data, not to data x bins.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "orla/formula/array_value.h"
#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "test_sizes.h"

namespace orla {
namespace {

TEST(StatisticsFunctions, FrequencyOverAMillionBins) {
  const uint32_t bins = 1000000 / test::kSizeDivisor;
  TsCalcSheetsBook book;
  TsCells& cells = book.GetSheet(book.AddSheet("Sheet1")).Cells;
  // Bins in descending order in column A (bins[i] = bins - i), data in column B.
  for (uint32_t r = 0; r < bins; ++r) {
    TCell* c = cells.AddCell(r, 0);
    c->ContentType = ctNumber;
    c->NumberValue = static_cast<double>(bins - r);
  }
  const double data[] = {0.5, 1, 1, 2.5, 1e9};
  for (uint32_t r = 0; r < 5; ++r) {
    TCell* c = cells.AddCell(r, 1);
    c->ContentType = ctNumber;
    c->NumberValue = data[r];
  }
  TsFormulaEnv env;
  env.Context = &book;
  env.SheetIndex = 0;
  auto f = ParseFormula("FREQUENCY(B1:B5,A1:A" + std::to_string(bins) + ")", env);
  TsEvalCall call;
  call.Book = &book;
  call.Row = 0;
  call.Col = 5;
  call.ArrayContext = true;
  TsExpressionResult r = EvaluateFormula(*f, call);
  const TsArrayValue* a = ArrayOf(r);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->Rows, bins + 1);
  ASSERT_EQ(a->Cols, 1u);
  // 0.5, 1 and 1 fall in the bin of 1 (the last row), 2.5 in the bin of 3, 1e9 above all.
  EXPECT_EQ(a->At(bins - 1, 0).Num, 3.0);
  EXPECT_EQ(a->At(bins - 3, 0).Num, 1.0);
  EXPECT_EQ(a->At(bins - 2, 0).Num, 0.0);
  EXPECT_EQ(a->At(bins, 0).Num, 1.0);
  EXPECT_EQ(a->At(0, 0).Num, 0.0);
}

}  // namespace
}  // namespace orla
