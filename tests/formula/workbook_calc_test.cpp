// Formulas in the cells of a workbook: calculation through the sheets, the error log, and
// failures that spoil only their own formula.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "orla/formula/args.h"
#include "orla/formula/calc.h"
#include "orla/formula/exceptions.h"
#include "orla/formula/parser.h"
#include "orla/model/fill.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Stores formula text in a cell the way readers do: the record holds the text, the parser is
// made when the formula is first calculated.
TsFormula* PutFormula(TsWorksheet* sh, uint32_t row, uint32_t col, const std::string& text) {
  TCell* c = sh->GetCell(row, col);
  c->ContentType = ctFormula;
  c->Flags.Include(cfHasFormula);
  return sh->Formulas.AddFormula(row, col, text);
}

void PutNumber(TsWorksheet* sh, uint32_t row, uint32_t col, double v) {
  TCell* c = sh->GetCell(row, col);
  c->ContentType = ctNumber;
  c->NumberValue = v;
}

TEST(WorkbookCalc, FormulasInCellsCalculateInDependencyOrderAcrossSheets) {
  TsWorkbook wb;
  TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
  TsWorksheet* s2 = wb.AddWorksheet("Data Sheet");
  PutFormula(s1, 0, 0, "'Data Sheet'!A1*2");   // A1
  PutFormula(s2, 0, 0, "B1+1");                // 'Data Sheet'!A1
  PutNumber(s2, 0, 1, 4);
  PutFormula(s1, 1, 0, "IF(A1>9,\"big\",\"small\")");
  PutFormula(s1, 2, 0, "ISNUMBER(A1)");
  PutFormula(s1, 3, 0, "1/0");
  PutFormula(s1, 4, 0, "Z99");                 // a reference to nothing: blank result
  wb.CalcFormulas();

  EXPECT_EQ(s1->FindCell(0, 0)->ContentType, ctNumber);
  EXPECT_EQ(s1->FindCell(0, 0)->NumberValue, 10);
  EXPECT_EQ(s2->FindCell(0, 0)->NumberValue, 5);
  EXPECT_EQ(s1->FindCell(1, 0)->TextValue(), "big");
  EXPECT_EQ(s1->FindCell(2, 0)->ContentType, ctBoolean);
  EXPECT_TRUE(s1->FindCell(2, 0)->BoolValue);
  EXPECT_EQ(s1->FindCell(3, 0)->ContentType, ctError);
  EXPECT_EQ(s1->FindCell(3, 0)->ErrorValue, errDivideByZero);
  EXPECT_EQ(s1->FindCell(4, 0)->ContentType, ctEmpty);
  // The formulas stay, with their text and a parser made once.
  for (uint32_t r = 0; r < 5; ++r) {
    EXPECT_TRUE(s1->FindCell(r, 0)->Flags.Contains(cfHasFormula));
    ASSERT_NE(s1->Formulas.FindFormula(r, 0), nullptr);
    EXPECT_NE(s1->Formulas.FindFormula(r, 0)->Parser, nullptr);
    EXPECT_EQ(s1->Formulas.FindFormula(r, 0)->CalcState, 2);
  }
  EXPECT_TRUE(wb.ErrorMsgList.empty());
  EXPECT_EQ(wb.CalculationLock, 0);
  EXPECT_EQ(wb.FormulaLock, 0);

  // A changed input and a second calculation.
  PutNumber(s2, 0, 1, -10);
  wb.CalcFormulas();
  EXPECT_EQ(s1->FindCell(0, 0)->NumberValue, -18);
  EXPECT_EQ(s1->FindCell(1, 0)->TextValue(), "small");
}

TEST(WorkbookCalc, CircularReferenceGivesRefAndOneLogLine) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  PutFormula(sh, 0, 0, "B1");
  PutFormula(sh, 0, 1, "A1");
  PutFormula(sh, 0, 2, "1+1");
  wb.CalcFormulas();
  EXPECT_EQ(sh->FindCell(0, 0)->ErrorValue, errIllegalRef);
  EXPECT_EQ(sh->FindCell(0, 1)->ErrorValue, errIllegalRef);
  EXPECT_EQ(sh->FindCell(0, 2)->NumberValue, 2);
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(wb.ErrorMsgList[0],
            "Circular reference found when calculating worksheet formula in cell A1");
}

// A formula may name its own cell where only the address is taken: that is no circle.
TEST(WorkbookCalc, OwnCellForItsAddressIsNoCircle) {
  const struct {
    uint32_t row, col;
    const char* text;
    double want;
  } cases[] = {
      {0, 0, "ROW(A1)", 1},
      {0, 1, "COLUMN(B1)*10", 20},
      {0, 2, "ROWS(A1:C5)+COLUMNS(C1)", 6},
      {0, 3, "OFFSET(D1,1,0)", 7},            // D2 holds 7
      {0, 4, "SUM(OFFSET(E1,1,0,2,1))", 5},   // E2:E3
      {0, 5, "IF(ISREF(F1),1,0)", 1},
      {0, 6, "ROWS(G1:G3)*COLUMNS(A1:G1)", 21},
      {0, 7, "SHEET(H1)", 1},
  };
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  PutNumber(sh, 1, 3, 7);
  PutNumber(sh, 1, 4, 2);
  PutNumber(sh, 2, 4, 3);
  for (const auto& c : cases) PutFormula(sh, c.row, c.col, c.text);
  PutFormula(sh, 5, 0, "A6+1");  // a real circle still is one
  wb.CalcFormulas();
  for (const auto& c : cases) {
    const TCell* cell = sh->FindCell(c.row, c.col);
    ASSERT_EQ(cell->ContentType, ctNumber) << c.text;
    EXPECT_EQ(cell->NumberValue, c.want) << c.text;
  }
  EXPECT_EQ(sh->FindCell(5, 0)->ContentType, ctError);
}

// Filled with their cells, the copies of a running count still read their own cells for the
// address only: the moved references stay arguments of that kind, and no circle is found.
TEST(WorkbookCalc, OwnCellForItsAddressStaysSoWhenFilled) {
  const struct {
    const char* text;
    TsCellRange block;  // the first cell holds the formula
    bool down;
  } cases[] = {
      {"ROWS($B$1:B1)", {0, 1, 4, 1}, true},
      {"COLUMNS($A$7:A7)*ROWS(A7:A$7)", {6, 0, 6, 4}, false},
  };
  for (const auto& c : cases) {
    TsWorkbook wb;
    TsWorksheet* sh = wb.AddWorksheet("Sheet1");
    sh->WriteFormulaAt(c.block.Row1, c.block.Col1, c.text);
    if (c.down) FillDown(*sh, c.block);
    else FillRight(*sh, c.block);
    wb.CalcFormulas();
    for (uint32_t i = 0; i < 5; ++i) {
      const TCell* cell =
          c.down ? sh->FindCell(c.block.Row1 + i, c.block.Col1) : sh->FindCell(c.block.Row1, c.block.Col1 + i);
      ASSERT_TRUE(cell) << c.text << " " << i;
      ASSERT_EQ(cell->ContentType, ctNumber) << sh->ReadFormula(cell);
      EXPECT_EQ(cell->NumberValue, i + 1) << sh->ReadFormula(cell);
    }
    EXPECT_TRUE(wb.ErrorMsgList.empty()) << c.text;
  }
}

// SHEETS() and SHEET() follow sheets added and removed, incrementally as well.
TEST(WorkbookCalc, SheetCountFollowsSheetsAddedAndRemoved) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  PutFormula(sh, 0, 0, "SHEETS()");
  wb.CalcFormulas();
  EXPECT_EQ(sh->FindCell(0, 0)->NumberValue, 1);
  TsWorksheet* two = wb.AddWorksheet("Sheet2");
  PutFormula(two, 0, 0, "SHEET()");
  wb.RecalcChangedCells();
  EXPECT_EQ(sh->FindCell(0, 0)->NumberValue, 2);
  EXPECT_EQ(two->FindCell(0, 0)->NumberValue, 2);
  wb.AddWorksheet("Sheet3");
  wb.RecalcChangedCells();
  EXPECT_EQ(sh->FindCell(0, 0)->NumberValue, 3);
  wb.RemoveWorksheet(wb.GetWorksheetByIndex(2));
  wb.RecalcChangedCells();
  EXPECT_EQ(sh->FindCell(0, 0)->NumberValue, 2);
}

TEST(WorkbookCalc, SheetCalcFormulaAndIgnoredFormulas) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  PutNumber(sh, 0, 0, 3);
  TsFormula* f = PutFormula(sh, 0, 1, "A1*A1");
  sh->CalcFormula(f);
  EXPECT_EQ(sh->FindCell(0, 1)->NumberValue, 9);
  sh->CalcFormula(nullptr);  // nothing

  // Text that does not parse reaches the caller; the formula is not left half-calculated.
  TsFormula* bad = PutFormula(sh, 1, 0, "1+");
  EXPECT_THROW(sh->CalcFormula(bad), EExprParser);
  EXPECT_EQ(bad->CalcState, 0);

  wb.Options.Include(boIgnoreFormulas);
  PutNumber(sh, 0, 0, 5);
  sh->CalcFormula(f);
  wb.CalcFormulas();
  EXPECT_EQ(sh->FindCell(0, 1)->NumberValue, 9);
}

// A function that raises spoils only its own formula: an error value, one log line naming the
// cell, and the formulas after it still calculate.
TEST(WorkbookCalc, FailingFunctionGivesErrorAndLogLine) {
  TsCalcSheetsBook book;
  book.AddSheet("Sheet1");
  TsSpreadsheetParser p(&book, 0);
  TsExprFunctionCallBack boomFn = [](TsExpressionResult&, const TsExprParameterArray&) {
    throw std::runtime_error("bad");
  };
  p.Identifiers().AddFunction("BOOM", 'F', "F", -1, boomFn);
  p.SetExpression("BOOM(1)");
  TsFormula* boom = book.GetSheet(0).Formulas.AddFormula(2, 1, "BOOM(1)", p.Formula());
  TCell* c = book.GetSheet(0).Cells.AddCell(2, 1);
  c->ContentType = ctFormula;
  c->Flags.Include(cfHasFormula);
  book.WriteFormula(0, 3, 1, "B3+1");
  book.WriteFormula(0, 4, 1, "2*3");
  CalcFormulas(book);

  EXPECT_EQ(boom->CalcState, 2);
  EXPECT_EQ(book.FindCell(0, 2, 1)->ContentType, ctError);
  EXPECT_EQ(book.FindCell(0, 2, 1)->ErrorValue, errOverflow);
  EXPECT_EQ(book.FindCell(0, 3, 1)->ErrorValue, errOverflow);  // the error travels on
  EXPECT_EQ(book.FindCell(0, 4, 1)->NumberValue, 6);
  ASSERT_EQ(book.ErrorLog.size(), 1u);
  EXPECT_NE(book.ErrorLog[0].find("Sheet1!B3"), std::string::npos) << book.ErrorLog[0];
}

// Bad input for the calculation: none of these may overflow the stack, hang or abort.
class CalcLimits : public ::testing::Test {
 protected:
  void SetUp() override { book.AddSheet("Sheet1"); }
  TsCalcSheetsBook book;
};

// Far longer than any recursion could go (the benchmark runs chains of 100,000 and more).
TEST_F(CalcLimits, LongChainReferringToLaterCells) {
  constexpr uint32_t n = 100000;
  for (uint32_t r = 0; r < n; ++r)
    book.WriteFormula(0, r, 0, 'A' + std::to_string(r + 2) + "+1");
  CalcFormulas(book);
  EXPECT_EQ(book.FindCell(0, 0, 0)->NumberValue, n);
  EXPECT_EQ(book.FindCell(0, n - 1, 0)->NumberValue, 1);
  EXPECT_TRUE(book.ErrorLog.empty());
}

TEST_F(CalcLimits, LongCycleGivesRefEverywhereAndOneLogLine) {
  constexpr uint32_t n = 10000;
  for (uint32_t r = 0; r < n; ++r)
    book.WriteFormula(0, r, 0, 'A' + std::to_string((r + 1) % n + 1));
  book.WriteFormula(0, 0, 1, "A5000+1");  // outside the cycle, reading it
  CalcFormulas(book);
  for (uint32_t r : {0u, 1u, n / 2, n - 1}) {
    EXPECT_EQ(book.FindCell(0, r, 0)->ContentType, ctError) << r;
    EXPECT_EQ(book.FindCell(0, r, 0)->ErrorValue, errIllegalRef) << r;
  }
  EXPECT_EQ(book.FindCell(0, 0, 1)->ErrorValue, errIllegalRef);  // the error travels on
  ASSERT_EQ(book.ErrorLog.size(), 1u);
  EXPECT_EQ(book.ErrorLog[0],
            "Circular reference found when calculating worksheet formula in cell A1");
}

TEST_F(CalcLimits, DeeplyNestedFunctionsAndLongOperatorChains) {
  std::string ifs;
  for (int i = 1; i < kMaxFormulaNesting; ++i) ifs += "IF(TRUE,";
  ifs += "7" + std::string(kMaxFormulaNesting - 1, ')');
  book.WriteFormula(0, 0, 0, ifs);
  // Each operand of "&" is evaluated once, so 60 terms take 60 steps, not 2^60.
  std::string cat = "B1";
  for (int i = 0; i < 60; ++i) cat += "&B1";
  book.WriteFormula(0, 1, 0, cat);
  TCell* b1 = book.GetSheet(0).Cells.AddCell(0, 1);
  b1->ContentType = ctText;
  b1->SetTextValue("ab");
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  book.WriteFormula(0, 2, 0, sum);
  CalcFormulas(book);
  EXPECT_EQ(book.FindCell(0, 0, 0)->NumberValue, 7);
  EXPECT_EQ(book.FindCell(0, 1, 0)->TextValue().size(), 122u);
  EXPECT_EQ(book.FindCell(0, 2, 0)->NumberValue, 100001);

  std::string tooDeep;
  for (int i = 0; i < 300; ++i) tooDeep += "IF(TRUE,";
  tooDeep += "1" + std::string(300, ')');
  EXPECT_THROW(book.WriteFormula(0, 3, 0, tooDeep), EExprParser);
}

// Whole-sheet references nested as deep as formulas go visit the stored cells once per level,
// never the 17 billion positions; a wildcard pattern full of stars matches in a bounded number
// of steps per cell; a whole sheet around its own formula is a cycle.
TEST_F(CalcLimits, WholeSheetReferencesAndStarPatterns) {
  book.AddSheet("Sheet2");
  book.AddSheet("Sheet3");
  TsCells& cells = book.GetSheet(0).Cells;
  for (uint32_t r = 0; r < 2000; ++r) {
    TCell* c = cells.AddCell(r * 7, r % 300);
    c->ContentType = ctNumber;
    c->NumberValue = 1;
  }
  for (uint32_t r = 0; r < 20; ++r) {
    TCell* t = cells.AddCell(r, 400);
    t->ContentType = ctText;
    t->SetTextValue(std::string(20000, 'a') + "b");
  }
  const int depth = kMaxFormulaNesting - 1;
  std::string nested;
  for (int i = 0; i < depth; ++i) nested += "SUM(Sheet1!A:XFD,";
  nested += "0" + std::string(depth, ')');
  book.WriteFormula(1, 0, 0, nested);
  book.WriteFormula(1, 1, 0, "COUNTIF(Sheet1!1:1048576,\"" + std::string(127, '*') +
                                 std::string(126, '?') + "*b\")");
  std::string alternating;
  for (int i = 0; i < 127; ++i) alternating += "*a";
  book.WriteFormula(1, 2, 0, "COUNTIF(Sheet1!OK:OK,\"" + alternating + "*\")");
  book.WriteFormula(1, 3, 0, "COUNTBLANK(Sheet1!A:XFD)");
  book.WriteFormula(2, 0, 500, "SUM(A:XFD)");
  CalcFormulas(book);
  EXPECT_EQ(book.FindCell(1, 0, 0)->NumberValue, 2000.0 * depth);
  EXPECT_EQ(book.FindCell(1, 1, 0)->NumberValue, 20);
  EXPECT_EQ(book.FindCell(1, 2, 0)->NumberValue, 20);
  EXPECT_EQ(book.FindCell(1, 3, 0)->NumberValue, 1048576.0 * 16384 - 2020);
  EXPECT_EQ(book.FindCell(2, 0, 500)->ErrorValue, errIllegalRef);
}

}  // namespace
}  // namespace orla
