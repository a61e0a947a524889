// Formulas the engine cannot calculate (calls of functions it does not know) keep the values
// read with them; the intersection of references; what is settled once a file is read.
#include <gtest/gtest.h>

#include <string>

#include "formula/parser.h"
#include "formula/read_review.h"
#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {
namespace {

// A formula cell as a reader leaves it: the formula, then the value cached in the file.
TCell* PutReadFormula(TsWorksheet* sh, uint32_t row, uint32_t col, const std::string& text) {
  TCell* c = sh->GetCell(row, col);
  sh->WriteFormula(c, text);
  return c;
}

void PutNumber(TsWorksheet* sh, uint32_t row, uint32_t col, double v) {
  TCell* c = sh->GetCell(row, col);
  c->ContentType = ctNumber;
  c->NumberValue = v;
}

TEST(KeptFormulas, CachedValuesStayAndDependentsCalculateFromThem) {
  const struct {
    TCellContentType type;
    double number;
    const char* text;
    TsErrorValue error;
  } cases[] = {
      {ctNumber, 7, "", errOK},
      {ctText, 0, "found", errOK},
      {ctBoolean, 1, "", errOK},
      {ctError, 0, "", errArgError},
  };
  for (const auto& c : cases) {
    TsWorkbook wb;
    wb.Options.Exclude(boAutoCalc);
    TsWorksheet* sh = wb.AddWorksheet("Sheet1");
    PutNumber(sh, 0, 3, 5);  // D1
    TCell* a1 = PutReadFormula(sh, 0, 0, "CUBEVALUE(D1,D1:E9,2,FALSE)");
    a1->ContentType = c.type;
    if (c.type == ctNumber) a1->NumberValue = c.number;
    if (c.type == ctText) a1->SetTextValue(c.text);
    if (c.type == ctBoolean) a1->BoolValue = true;
    if (c.type == ctError) a1->ErrorValue = c.error;
    PutReadFormula(sh, 0, 1, "A1");    // B1
    PutReadFormula(sh, 0, 2, "D1*2");  // C1
    wb.CalcFormulas();
    const TCell* kept = sh->FindCell(0, 0);
    const TCell* copy = sh->FindCell(0, 1);
    ASSERT_EQ(kept->ContentType, c.type);
    ASSERT_EQ(copy->ContentType, c.type);
    switch (c.type) {
      case ctNumber: EXPECT_EQ(copy->NumberValue, 7); break;
      case ctText: EXPECT_EQ(copy->TextValue(), "found"); break;
      case ctBoolean: EXPECT_TRUE(copy->BoolValue); break;
      default: EXPECT_EQ(copy->ErrorValue, errArgError); break;
    }
    EXPECT_EQ(sh->FindCell(0, 2)->NumberValue, 10);
    // The formula text is shown as it was.
    EXPECT_EQ(sh->ReadFormula(kept), "CUBEVALUE(D1,D1:E9,2,FALSE)");
    // Changing what it reads recalculates the others, never the kept value.
    wb.Options.Include(boAutoCalc);
    sh->WriteNumber(sh->GetCell(0, 3), 50.0);
    wb.RecalcChangedCells();
    EXPECT_EQ(sh->FindCell(0, 0)->ContentType, c.type);
    EXPECT_EQ(sh->FindCell(0, 2)->NumberValue, 100);
  }
}

TEST(KeptFormulas, TypedFormulaWithoutValueShowsNameError) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteFormulaAt(0, 0, "=GROWTH(1/0,2)");
  sh->WriteFormulaAt(0, 1, "=A1");
  wb.CalcFormulas();
  EXPECT_EQ(sh->FindCell(0, 0)->ContentType, ctError);
  EXPECT_EQ(sh->FindCell(0, 0)->ErrorValue, errWrongName);
  EXPECT_EQ(sh->FindCell(0, 1)->ErrorValue, errWrongName);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 0)), "GROWTH(1/0,2)");
}

TEST(KeptFormulas, IntersectionEvaluates) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  TsWorksheet* other = wb.AddWorksheet("Other");
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) PutNumber(sh, r, c, 10.0 * r + c);  // A1:D4
  PutNumber(other, 1, 1, 1000);
  const struct {
    const char* formula;
    double number;           // when no error
    TsErrorValue error;
  } cases[] = {
      {"SUM(A1:B1 B1:B2)", 1, errOK},             // the one cell B1
      {"A1:B1 B1:B2", 1, errOK},                  // a cell as the result
      {"SUM(A1:C3 B2:D4)", 11 + 12 + 21 + 22, errOK},
      {"SUM(A1:D4 B2:D4 C3)", 22, errOK},
      {"-(A2:D2 C1:C4)", -12, errOK},
      {"SUM(A1:A3 B1:B3)", 0, errEmptyIntersection},
      {"Sheet1!A1:B2 Other!A1:B2", 0, errEmptyIntersection},
      {"Other!A1:C3 Other!B2", 1000, errOK},
      {"SUM((A1:B2) (B2:C3))", 11, errOK},
      {"SUM(A1:B2 #REF!)", 0, errIllegalRef},
  };
  uint32_t row = 10;
  for (const auto& c : cases) {
    sh->WriteFormulaAt(row, 0, c.formula);
    ++row;
  }
  // Not references: #VALUE!.
  TCell* bad = sh->GetCell(row, 0);
  sh->WriteFormula(bad, "A1:B2 B2");
  wb.CalcFormulas();
  row = 10;
  for (const auto& c : cases) {
    const TCell* cell = sh->FindCell(row++, 0);
    if (c.error == errOK) {
      EXPECT_EQ(cell->ContentType, ctNumber) << c.formula;
      EXPECT_EQ(cell->NumberValue, c.number) << c.formula;
    } else {
      EXPECT_EQ(cell->ContentType, ctError) << c.formula;
      EXPECT_EQ(cell->ErrorValue, c.error) << c.formula;
    }
  }
  EXPECT_EQ(sh->FindCell(row, 0)->NumberValue, 11);
}

TEST(KeptFormulas, ReviewAfterReadingLogsOnceAndTypesBooleans) {
  TsWorkbook wb;
  wb.Options.Exclude(boAutoCalc);
  TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  const struct {
    const char* formula;
    double cached;
    bool boolean;  // read back as a boolean
  } cases[] = {
      {"TRUE()", 1, true},         {"A9>0", 0, true},          {"(ISNUMBER(A9))", 1, true},
      {"AND(1,1)", 1, true},       {"NOT(0)", 1, true},        {"_xlfn.XOR(1,0)", 1, true},
      {"IF(A9,1,0)", 1, false},    {"SUM(1)", 1, false},       {"TRUE()", 2, false},
      {"GROWTH(1,2)", 1, false}, {"A9=1", 0.5, false},
  };
  uint32_t row = 0;
  for (const auto& c : cases) {
    TCell* cell = PutReadFormula(s1, row++, 0, c.formula);
    cell->ContentType = ctNumber;
    cell->NumberValue = c.cached;
  }
  TCell* t = PutReadFormula(s2, 0, 0, "cubevalue(1,A1:B2,2)+GROWTH(1,2)");
  t->SetTextValue("x");
  t->ContentType = ctText;
  PutReadFormula(s2, 1, 0, "_xlfn.T.TEST(A1,CUBEVALUE(1,A1:B2,2))");
  wb.ErrorMsgList.clear();
  ReviewReadFormulas(wb);
  row = 0;
  for (const auto& c : cases) {
    const TCell* cell = s1->FindCell(row++, 0);
    EXPECT_EQ(cell->ContentType, c.boolean ? ctBoolean : ctNumber) << c.formula;
    if (c.boolean) {
      EXPECT_EQ(cell->BoolValue, c.cached == 1) << c.formula;
    }
  }
  EXPECT_EQ(s2->FindCell(0, 0)->TextValue(), "x");
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(wb.ErrorMsgList[0],
            "3 formulas cannot be calculated here and keep the values read: unknown functions "
            "CUBEVALUE, GROWTH, _xlfn.T.TEST, cubevalue.");
}

// A file calling thousands of distinct names gets one line of bounded length.
TEST(KeptFormulas, LogLineNamesTheFirstFunctionsOnly) {
  TsWorkbook wb;
  wb.Options.Exclude(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (uint32_t i = 0; i < 3000; ++i) {
    TCell* c = PutReadFormula(sh, i, 0, "F" + std::to_string(10000 + i) + "X(1)+F10000X(2)");
    c->ContentType = ctNumber;
  }
  wb.ErrorMsgList.clear();
  ReviewReadFormulas(wb);
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  const std::string& line = wb.ErrorMsgList[0];
  EXPECT_EQ(line.rfind("3000 formulas cannot be calculated here", 0), 0u);
  EXPECT_NE(line.find("F10000X, F10001X, "), std::string::npos);
  EXPECT_NE(line.find("F10049X and 2950 more."), std::string::npos);
  EXPECT_LT(line.size(), 1000u);
}

}  // namespace
}  // namespace orla
