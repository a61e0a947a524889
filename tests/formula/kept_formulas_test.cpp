// Formulas the engine cannot calculate (calls of functions it does not know) keep the values
// read with them; the intersection of references; what is settled once a file is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "orla/formula/parser.h"
#include "orla/formula/read_review.h"
#include "orla/model/edit_history.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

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
    // The calculation of a load.
    wb.ReadWriteFlag = rwfRead;
    wb.CalcFormulas();
    wb.ReadWriteFlag = rwfNormal;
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
    // Changing what it reads recalculates the others, and the call itself gives #NAME?
    // (the cached value is stale now), which its dependents read.
    wb.Options.Include(boAutoCalc);
    sh->WriteNumber(sh->GetCell(0, 3), 50.0);
    wb.RecalcChangedCells();
    EXPECT_EQ(sh->FindCell(0, 0)->ContentType, ctError);
    EXPECT_EQ(sh->FindCell(0, 0)->ErrorValue, errWrongName);
    EXPECT_EQ(sh->FindCell(0, 1)->ErrorValue, errWrongName);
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
  PutReadFormula(s2, 1, 0, "_xlfn.FORECAST.ETS(A1,CUBEVALUE(1,A1:B2,2))");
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
            "CUBEVALUE, GROWTH, _xlfn.FORECAST.ETS, cubevalue.");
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

// A formula read from a file: written while the workbook reads, its value stored after it.
TCell* PutFileFormula(TsWorkbook& wb, TsWorksheet* sh, uint32_t row, uint32_t col,
                      const std::string& text, double value) {
  wb.ReadWriteFlag = rwfRead;
  TCell* c = sh->GetCell(row, col);
  sh->WriteFormula(c, text);
  c->ContentType = ctNumber;
  c->NumberValue = value;
  wb.ReadWriteFlag = rwfNormal;
  return c;
}

bool IsNameError(const TCell* c) { return c->ContentType == ctError && c->ErrorValue == errWrongName; }

// Calls of unknown functions keep the values read through the calculation of a load and of
// changes of rows and sheets; a changed precedent or a calculation asked for gives #NAME?
// (which IFERROR catches, as the other programs do), with one log line naming the functions.
TEST(UnknownFunctions, CachedValueUntilChangedOrRecalculated) {
  enum Action { kLoad, kInsertRow, kAddSheet, kChangePrecedent, kChangeOther, kCalcFormulas };
  const struct {
    Action action;
    bool name;  // the call gives #NAME? afterwards
  } cases[] = {
      {kLoad, false}, {kInsertRow, false}, {kAddSheet, false},
      {kChangePrecedent, true}, {kChangeOther, false}, {kCalcFormulas, true},
  };
  for (const auto& c : cases) {
    TsWorkbook wb;
    wb.Options.Include(boAutoCalc);
    TsWorksheet* sh = wb.AddWorksheet("Sheet1");
    sh->WriteNumberAt(5, 3, 2);  // D6
    sh->WriteNumberAt(5, 4, 1);  // E6
    PutFileFormula(wb, sh, 5, 0, "FOOBAR(D6)", 7);           // A6
    PutFileFormula(wb, sh, 5, 1, "A6*2", 14);                // B6
    PutFileFormula(wb, sh, 5, 2, "IFERROR(FOOBAR(D6),-1)", 3);  // C6
    // The calculation of the load keeps the file's values.
    wb.ReadWriteFlag = rwfRead;
    wb.CalcFormulas();
    wb.ReadWriteFlag = rwfNormal;
    wb.ErrorMsgList.clear();
    switch (c.action) {
      case kLoad: break;
      case kInsertRow: sh->InsertRows(0, 1); break;
      case kAddSheet: wb.AddWorksheet("Sheet2"); break;
      case kChangePrecedent: sh->WriteNumberAt(5, 3, 4); break;
      case kChangeOther: sh->WriteNumberAt(5, 4, 9); break;
      case kCalcFormulas: wb.CalcFormulas(); break;
    }
    const uint32_t row = c.action == kInsertRow ? 6 : 5;
    const TCell* a = sh->FindCell(row, 0);
    const TCell* b = sh->FindCell(row, 1);
    const TCell* iferror = sh->FindCell(row, 2);
    if (c.name) {
      EXPECT_TRUE(IsNameError(a)) << c.action;
      EXPECT_TRUE(IsNameError(b)) << c.action;
      EXPECT_EQ(iferror->NumberValue, -1) << c.action;
    } else {
      EXPECT_EQ(a->NumberValue, 7) << c.action;
      EXPECT_EQ(b->NumberValue, 14) << c.action;
      EXPECT_EQ(iferror->NumberValue, 3) << c.action;
    }
    // The text stays for a save.
    EXPECT_EQ(sh->ReadFormula(a), c.action == kInsertRow ? "FOOBAR(D7)" : "FOOBAR(D6)");
    const bool listed = std::any_of(wb.ErrorMsgList.begin(), wb.ErrorMsgList.end(),
                                    [](const std::string& m) {
                                      return m == std::string(kUnknownCallsLine) +
                                                      " (2 formulas): FOOBAR.";
                                    });
    EXPECT_EQ(listed, c.action == kCalcFormulas) << c.action;
  }
}

// What stands for something not computed here keeps the value whenever the file has one.
// MULTIPLE.OPERATIONS is computed: its value follows the cells it reads.
TEST(UnknownFunctions, ExemptCallsKeepTheirValues) {
  for (const char* formula :
       {"DDE(\"app\",\"topic\",\"item\")", "TABLE(D1,D2)", "MULTIPLE.OPERATIONS(D1,D2,D3)",
        "GETPIVOTDATA(\"x\",D1)", "_xlfn.WEBSERVICE(\"http://example.com\")+D1"}) {
    const bool computed = std::string_view(formula).starts_with("MULTIPLE.");
    TsWorkbook wb;
    wb.Options.Include(boAutoCalc);
    TsWorksheet* sh = wb.AddWorksheet("Sheet1");
    sh->WriteNumberAt(0, 3, 1);
    wb.ReadWriteFlag = rwfRead;
    TCell* c = sh->GetCell(0, 0);
    sh->WriteFormula(c, formula);
    c->ContentType = ctNumber;
    c->NumberValue = 42;
    wb.ReadWriteFlag = rwfNormal;
    if (!HasFormula(c)) continue;  // a form the parser does not take: kept as read instead
    wb.CalcFormulas();
    sh->WriteNumberAt(0, 3, 2);
    EXPECT_EQ(sh->FindCell(0, 0)->ContentType, ctNumber) << formula;
    EXPECT_EQ(sh->FindCell(0, 0)->NumberValue, computed ? 2 : 42) << formula;
  }
}

// Typed in (no value from a file), what stands for something not computed here is evaluated:
// no pivot table is #REF!, no web request #VALUE!, and the error goes on as any other.
TEST(UnknownFunctions, ExemptCallsTypedInGiveTheirErrors) {
  const struct {
    const char* formula;
    const char* shown;
  } cases[] = {
      {"GETPIVOTDATA(\"x\",D1)", "#REF!"},
      {"WEBSERVICE(\"http://example.invalid/\")", "#VALUE!"},
      {"_xlfn.WEBSERVICE(\"x\")+D1", "#VALUE!"},
      {"IFERROR(GETPIVOTDATA(\"x\",D1),D1+6)", "7"},
      {"ISERROR(WEBSERVICE(\"x\"))", "TRUE"},
      {"GETPIVOTDATA(\"x\",D1)&FOOBAR()", "#REF!"},
      {"FOOBAR()&GETPIVOTDATA(\"x\",D1)", "#NAME?"},
  };
  for (const auto& c : cases) {
    TsWorkbook wb;
    wb.Options.Include(boAutoCalc);
    TsWorksheet* sh = wb.AddWorksheet("Sheet1");
    sh->WriteNumberAt(0, 3, 1);
    sh->WriteFormulaAt(0, 0, c.formula);
    wb.CalcFormulas();
    EXPECT_EQ(sh->ReadAsText(sh->FindCell(0, 0)), c.shown) << c.formula;
  }
}

// A formula the parser cannot read keeps its text and value through calculation, row
// insertion (its text cannot follow: logged), copies and undo.
TEST(KeptAsRead, SurvivesCalculationInsertionCopyAndUndo) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteNumberAt(0, 0, 5);
  TCell* kept = PutFileFormula(wb, sh, 0, 1, "A1+*2", 7);  // B1
  PutFileFormula(wb, sh, 0, 2, "B1*10", 70);                // C1
  ASSERT_TRUE(HasFormula(kept));
  EXPECT_EQ(sh->ReadFormula(kept), "A1+*2");
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(wb.ErrorMsgList[0].rfind("Formula error in cell \"Sheet1!B1\": ", 0), 0u);

  wb.CalcFormulas();
  EXPECT_EQ(sh->ReadAsNumberAt(0, 1), 7);
  EXPECT_EQ(sh->ReadAsNumberAt(0, 2), 70);
  sh->WriteNumberAt(0, 0, 6);  // what it reads changed: nothing to recalculate it with
  EXPECT_EQ(sh->ReadAsNumberAt(0, 1), 7);

  wb.ErrorMsgList.clear();
  sh->InsertRows(0, 2);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(2, 1)), "A1+*2");
  EXPECT_EQ(sh->ReadAsNumberAt(2, 1), 7);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(2, 2)), "B3*10");
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(wb.ErrorMsgList[0],
            "1 formula kept as read from the file (Sheet1!B3) did not follow the inserted rows: "
            "their references stay as they were.");

  // A copy names the same cells; it keeps the value it was copied with.
  sh->CopyCell(sh->FindCell(2, 1), sh->GetCell(9, 5));
  const TCell* copy = sh->FindCell(9, 5);
  EXPECT_EQ(sh->ReadFormula(copy), "A1+*2");
  EXPECT_EQ(sh->Formulas.FindFormula(copy)->Kept, kfExcelText);
  EXPECT_EQ(copy->NumberValue, 7);

  TsEditHistory history(&wb);
  {
    TsEditStepGuard step(&history, "Typing", sh, {{2, 1, 2, 1}});
    sh->WriteNumberAt(2, 1, 1);
  }
  EXPECT_FALSE(HasFormula(sh->FindCell(2, 1)));
  EXPECT_EQ(sh->ReadAsNumberAt(2, 2), 10);
  history.Undo();
  const TCell* back = sh->FindCell(2, 1);
  ASSERT_TRUE(HasFormula(back));
  EXPECT_EQ(sh->Formulas.FindFormula(back)->Kept, kfExcelText);
  EXPECT_EQ(sh->ReadFormula(back), "A1+*2");
  EXPECT_EQ(sh->ReadAsNumberAt(2, 1), 7);
  EXPECT_EQ(sh->ReadAsNumberAt(2, 2), 70);
  wb.CalcFormulas();
  EXPECT_EQ(sh->ReadAsNumberAt(2, 1), 7);
}

}  // namespace
}  // namespace orla
