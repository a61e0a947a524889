// SUBTOTAL and AGGREGATE over hidden rows of a worksheet, recalculation of SUMPRODUCT and
// SUMIFS after edits, names inside array-taking calls, and the bounds of hostile sizes.
#include <gtest/gtest.h>

#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

double Number(const TsWorksheet* sh, uint32_t row, uint32_t col) {
  const TCell* c = sh->FindCell(row, col);
  EXPECT_NE(c, nullptr);
  if (!c) return 0.0;
  EXPECT_EQ(c->ContentType, ctNumber) << "row " << row << " col " << col;
  return c->NumberValue;
}

TsErrorValue Error(const TsWorksheet* sh, uint32_t row, uint32_t col) {
  const TCell* c = sh->FindCell(row, col);
  return c && c->ContentType == ctError ? c->ErrorValue : errOK;
}

TEST(AggFunctions, HiddenRowsPassedOverOnRequest) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < 6; ++r) sh->WriteNumberAt(r, 0, r + 1.0);  // 1..6
  sh->WriteFormulaAt(6, 0, "=SUBTOTAL(9,A1:A6)");
  sh->HideRow(1);
  sh->HideRow(4);
  struct Case {
    const char* formula;
    double expected;
  } cases[] = {
      {"=SUBTOTAL(9,A1:A7)", 21},     // nested subtotal passed over, hidden rows counted
      {"=SUBTOTAL(109,A1:A7)", 14},   // 1+3+4+6
      {"=SUBTOTAL(102,A1:A7)", 4},
      {"=SUBTOTAL(104,A2)", 0},       // a hidden single cell
      {"=SUBTOTAL(109,A1:A3,A5)", 4},
      {"=AGGREGATE(9,5,A1:A7)", 35},  // hidden rows passed over, the nested total counted
      {"=AGGREGATE(9,1,A1:A7)", 14},
      {"=AGGREGATE(9,4,A1:A7)", 42},
      {"=AGGREGATE(14,1,A1:A7,1)", 6},
      {"=AGGREGATE(15,3,A1:A7,2)", 3},
  };
  uint32_t row = 10;
  for (const Case& c : cases) sh->WriteFormulaAt(row++, 1, c.formula);
  wb.CalcFormulas();
  row = 10;
  for (const Case& c : cases) EXPECT_EQ(Number(sh, row++, 1), c.expected) << c.formula;
}

TEST(AggFunctions, RecalculatedAfterEdits) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < 4; ++r) {
    sh->WriteNumberAt(r, 0, r % 2 == 0 ? 1.0 : -1.0);  // 1, -1, 1, -1
    sh->WriteNumberAt(r, 1, 10.0 * (r + 1));            // 10, 20, 30, 40
  }
  sh->WriteFormulaAt(0, 3, "=SUMPRODUCT((A1:A4>0)*B1:B4)");
  sh->WriteFormulaAt(1, 3, "=SUMIFS(B1:B4,A1:A4,\">0\",B1:B4,\"<35\")");
  sh->WriteFormulaAt(2, 3, "=SUBTOTAL(9,B1:B4)");
  sh->WriteFormulaAt(3, 3, "=MDETERM(A1:B2)");
  wb.CalcFormulas();
  EXPECT_EQ(Number(sh, 0, 3), 40);
  EXPECT_EQ(Number(sh, 1, 3), 40);
  EXPECT_EQ(Number(sh, 2, 3), 100);
  EXPECT_EQ(Number(sh, 3, 3), 30);  // 1*20 - 10*(-1)
  sh->WriteNumber(sh->GetCell(1, 0), 1.0);
  wb.RecalcChangedCells();
  EXPECT_EQ(Number(sh, 0, 3), 60);
  EXPECT_EQ(Number(sh, 1, 3), 60);
  EXPECT_EQ(Number(sh, 3, 3), 10);
}

// A name used inside SUMPRODUCT is evaluated as an array, and its arrays do not overwrite
// those of the formula using it.
TEST(AggFunctions, NamesInsideArrayArguments) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < 3; ++r) {
    sh->WriteNumberAt(r, 0, r + 1.0);  // 1, 2, 3
    sh->WriteNumberAt(r, 1, 2.0);
  }
  wb.AddDefinedName("Big", "Sheet1!$A$1:$A$3>1");
  wb.AddDefinedName("Weights", "{1;10;100}");
  sh->WriteFormulaAt(0, 3, "=SUMPRODUCT((B1:B3>0)*Big*Weights)");
  sh->WriteFormulaAt(1, 3, "=SUMPRODUCT(A1:A3*B1:B3,Weights)");
  wb.CalcFormulas();
  EXPECT_EQ(Number(sh, 0, 3), 110);
  EXPECT_EQ(Number(sh, 1, 3), 2 + 40 + 600);
}

TEST(AggFunctions, HostileSizesAreBounded) {
  TsWorkbook wb;
  TsWorksheet* data = wb.AddWorksheet("Data");
  TsWorksheet* sh = wb.AddWorksheet("Sheet2");
  data->WriteNumberAt(0, 0, 1.0);
  // Refused by size before any element is read: a clear error and one log line each.
  sh->WriteFormulaAt(0, 0, "=MMULT(Data!A1:GJH5000,Data!A1:GJH5000)");
  sh->WriteFormulaAt(1, 0, "=MMULT(Data!A:A,Data!1:1)");
  sh->WriteFormulaAt(2, 0, "=MINVERSE(Data!A1:ALL1000)");
  sh->WriteFormulaAt(3, 0, "=SUMPRODUCT(Data!A:XFD)");
  // Nested AGGREGATE calls 200 deep.
  std::string nested = "Data!A1";
  for (int i = 0; i < 200; ++i) nested = "AGGREGATE(9,0," + nested + ")";
  sh->WriteFormulaAt(4, 0, "=" + nested);
  std::string nestedArray = "Data!A1";
  for (int i = 0; i < 200; ++i) nestedArray = "AGGREGATE(14,6," + nestedArray + "*1,1)";
  sh->WriteFormulaAt(5, 0, "=" + nestedArray);
  wb.ErrorMsgList.clear();
  wb.CalcFormulas();
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(Error(sh, r, 0), errOverflow) << r;
  EXPECT_EQ(Number(sh, 4, 0), 1);
  EXPECT_EQ(Number(sh, 5, 0), 1);
  int logged = 0;
  for (const std::string& line : wb.ErrorMsgList)
    logged += line.find("too large") != std::string::npos ? 1 : 0;
  EXPECT_EQ(logged, 3);
}

}  // namespace
}  // namespace orla
