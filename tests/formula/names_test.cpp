// Defined names in formulas: parsing and printing in every notation, evaluation as the
// reference or value a name stands for, local before global, cycles and deep chains, and
// recalculation when a named cell or the name itself changes.
#include <gtest/gtest.h>

#include <string>

#include "orla/formula/formula.h"
#include "orla/formula/parser.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wb.Options.Include(boAutoCalc);
    s1 = wb.AddWorksheet("Sheet1");
    s2 = wb.AddWorksheet("Sheet2");
    for (uint32_t r = 0; r < 4; ++r) s1->WriteNumberAt(r, 0, r + 1.0);  // A1:A4 = 1..4
  }
  std::string Value(TsWorksheet* s, uint32_t row, uint32_t col) {
    return s->ReadAsTextAt(row, col);
  }
  TsWorkbook wb;
  TsWorksheet* s1 = nullptr;
  TsWorksheet* s2 = nullptr;
};

TEST_F(NamesTest, NamesEvaluateAsWhatTheyStandFor) {
  wb.AddDefinedName("Total", "Sheet1!$A$1:$A$4");
  wb.AddDefinedName("Rate", "0.2");
  wb.AddDefinedName("First", "Sheet1!$A$1");
  wb.AddDefinedName("Twice", "SUM(Total)*0+Rate*2");  // a name using names
  wb.AddDefinedName("Broken", "SUM(1,");
  const struct {
    const char* formula;
    const char* value;
  } cases[] = {
      {"SUM(Total)", "10"},          {"Sheet1!A4*Rate", "0.8"},       {"COUNT(total)", "4"},
      {"First+RATE", "1.2"},         {"Twice", "0.4"},         {"Nothing+1", "#NAME?"},
      {"Broken", "#NAME?"},          {"Sheet1!Rate*10", "2"},  {"Missing!Rate", "#REF!"},
  };
  uint32_t row = 0;
  for (const auto& c : cases) {
    s2->WriteFormulaAt(row, 1, c.formula);
    EXPECT_EQ(Value(s2, row, 1), c.value) << c.formula;
    ++row;
  }
}

// A name of a column range where one value is wanted stands for the cell in the formula's row
// (#VALUE! outside the range's rows); a table taken as a range stays whole.
TEST_F(NamesTest, NamedColumnGivesTheCellOfTheFormulasRow) {
  for (uint32_t r = 0; r < 4; ++r) s1->WriteTextAt(r, 1, std::string(1, char('w' + r)));
  wb.AddDefinedName("Keys", "Sheet1!$A$1:$A$4");
  const struct {
    uint32_t row;
    const char* formula;
    const char* value;
  } cases[] = {
      {2, "VLOOKUP(Keys,Sheet1!$A$1:$B$4,2,0)", "y"},
      {3, "TANH(Keys)*0+Keys", "4"},
      {6, "VLOOKUP(Keys,Sheet1!$A$1:$B$4,2,0)", "#VALUE!"},
      {6, "SUM(Keys)", "10"},
  };
  for (const auto& c : cases) {
    s2->WriteFormulaAt(c.row, 2, c.formula);
    EXPECT_EQ(Value(s2, c.row, 2), c.value) << c.formula << " in row " << c.row + 1;
  }
}

// A name that computes a line is searched as the array it makes, in any row; a line given
// as a plain range beside it is searched as it is.
TEST_F(NamesTest, LookupsSearchTheLineANameComputes) {
  wb.AddDefinedName("Doubled", "Sheet1!$A$1:$A$4*2");
  const struct {
    uint32_t row;
    const char* formula;
    const char* value;
  } cases[] = {
      {0, "MATCH(6,Doubled,0)", "3"},
      {9, "MATCH(6,Doubled,0)", "3"},
      {9, "LOOKUP(5,Doubled,Sheet1!$A$1:$A$4)", "2"},
      {9, "MATCH(3,Sheet1!$A$1:$A$4,0)+MATCH(6,Doubled,0)", "6"},
  };
  for (const auto& c : cases) {
    s2->WriteFormulaAt(c.row, 3, c.formula);
    EXPECT_EQ(Value(s2, c.row, 3), c.value) << c.formula << " in row " << c.row + 1;
  }
}

// Names of unions of references hand the areas on; names of unions of such names cannot make
// the areas grow without bound.
TEST_F(NamesTest, UnionsThroughNames) {
  wb.AddDefinedName("Two", "(Sheet1!$A$1,Sheet1!$A$3)");
  wb.AddDefinedName("Four", "(Two,Two)");
  s2->WriteFormulaAt(0, 1, "SUM(Four)+AREAS(Four)");
  EXPECT_EQ(Value(s2, 0, 1), "12");
  std::string many = "(Sheet1!$A$1";
  for (int i = 0; i < 999; ++i) many += ",Sheet1!$A$1";
  wb.AddDefinedName("Many0_", many + ")");
  for (int level = 1; level < 4; ++level) {
    const std::string below = "Many" + std::to_string(level - 1) + "_";
    std::string f = "(" + below;
    for (int i = 0; i < 99; ++i) f += "," + below;
    wb.AddDefinedName("Many" + std::to_string(level) + "_", f + ")");
  }
  s2->WriteFormulaAt(1, 1, "AREAS(Many3_)");
  const std::string v = Value(s2, 1, 1);
  EXPECT_TRUE(v == "#VALUE!" || v == "#REF!") << v;
}

TEST_F(NamesTest, FunctionNamesWithoutBracketAreNames) {
  wb.AddDefinedName("Left", "Sheet1!$A$2");
  wb.AddDefinedName("Pi", "3");
  const struct {
    const char* formula;
    const char* text;
    const char* value;
  } cases[] = {
      {"Left*2", "Left*2", "4"},
      {"PI+Pi()", "PI+PI()", "6.14159265358979"},
      {"LEFT(\"ab\",1)&Left", "LEFT(\"ab\",1)&Left", "a2"},
      {"SUM (Left,1)", "SUM (Left,1)", "3"},  // the spacing as written
  };
  uint32_t row = 0;
  for (const auto& c : cases) {
    TCell* cell = s2->WriteFormulaAt(row, 0, c.formula);
    EXPECT_EQ(s2->ReadFormula(cell), c.text) << c.formula;
    EXPECT_EQ(Value(s2, row, 0), c.value) << c.formula;
    ++row;
  }
}

TEST_F(NamesTest, PrintedAsWrittenInEveryNotation) {
  wb.AddDefinedName("Total", "Sheet1!$A$1:$A$4");
  TCell* c = s2->WriteFormulaAt(0, 0, "SUM(toTal)+Sheet1!Total");
  EXPECT_EQ(s2->ReadFormula(c), "SUM(toTal)+Sheet1!Total");
  EXPECT_EQ(s2->ReadFormulaAsString(c, fdExcelR1C1), "SUM(toTal)+Sheet1!Total");
  EXPECT_EQ(s2->ReadFormulaAsString(c, fdOpenDocument), "SUM(toTal)+$Sheet1.Total");

  // OpenDocument text reads back to the same nodes.
  TsSheetListContext sheets({"Sheet1", "Sheet2"});
  TsFormulaEnv env;
  env.Context = &sheets;
  env.SheetIndex = 1;
  env.Dialect = fdOpenDocument;
  env.ListSeparator = ';';
  auto parsed = ParseFormula("SUM(toTal;[.A1])+$Sheet1.Total+My.Name", env);
  ASSERT_TRUE(parsed);
  env.Dialect = fdExcelA1;
  env.ListSeparator = ',';
  EXPECT_EQ(FormulaToString(*parsed, env), "SUM(toTal,A1)+Sheet1!Total+My.Name");
  // Through RPN and back.
  auto back = FormulaFromRPN(FormulaToRPN(*parsed, env), env);
  EXPECT_EQ(FormulaToString(*back, env), "SUM(toTal,A1)+Sheet1!Total+My.Name");
}

TEST_F(NamesTest, SheetLocalNameBeforeGlobal) {
  wb.AddDefinedName("Rate", "0.2");
  wb.AddDefinedName("Rate", "0.5", 1);
  s1->WriteFormulaAt(0, 2, "Rate*10");
  s2->WriteFormulaAt(0, 2, "Rate*10");
  s2->WriteFormulaAt(1, 2, "Sheet1!Rate*10");
  EXPECT_EQ(Value(s1, 0, 2), "2");
  EXPECT_EQ(Value(s2, 0, 2), "5");
  EXPECT_EQ(Value(s2, 1, 2), "2");
}

TEST_F(NamesTest, CyclesAndDeepChainsGiveErrors) {
  wb.AddDefinedName("Ping", "Pong+1");
  wb.AddDefinedName("Pong", "Ping+1");
  wb.AddDefinedName("Self", "Self");
  s1->WriteFormulaAt(0, 2, "Ping");
  s1->WriteFormulaAt(1, 2, "SUM(Self)");
  EXPECT_EQ(Value(s1, 0, 2), "#REF!");
  EXPECT_EQ(Value(s1, 1, 2), "#REF!");

  // A chain of 100,000 names: evaluated to a bounded depth, never through the whole chain.
  TsWorkbook deep;
  TsWorksheet* s = deep.AddWorksheet("Sheet1");
  const int kChain = 100000;
  for (int i = 0; i < kChain; ++i)
    deep.AddDefinedName("N" + std::to_string(i) + "_", "N" + std::to_string(i + 1) + "_");
  deep.AddDefinedName("N" + std::to_string(kChain) + "_", "1");
  s->WriteFormulaAt(0, 0, "N0_");
  s->WriteFormulaAt(1, 0, "N" + std::to_string(kChain - 10) + "_");
  deep.CalcFormulas();
  EXPECT_EQ(s->ReadAsTextAt(0, 0), "#REF!");
  EXPECT_EQ(s->ReadAsTextAt(1, 0), "1");

  // Names that use another name many times cannot blow up an evaluation.
  TsWorkbook wide;
  TsWorksheet* w = wide.AddWorksheet("Sheet1");
  for (int i = 0; i < 40; ++i)
    wide.AddDefinedName("W" + std::to_string(i) + "_",
                        "W" + std::to_string(i + 1) + "_+W" + std::to_string(i + 1) + "_");
  wide.AddDefinedName("W40_", "1");
  w->WriteFormulaAt(0, 0, "W0_");
  wide.CalcFormulas();
  EXPECT_EQ(w->ReadAsTextAt(0, 0), "#REF!");
}

TEST_F(NamesTest, RecalculatedWhenNamedCellsOrTheNameChange) {
  wb.AddDefinedName("Total", "Sheet1!$A$1:$A$4");
  wb.AddDefinedName("Rate", "Sheet2!$A$1");
  s2->WriteNumberAt(0, 0, 0.5);
  s2->WriteFormulaAt(1, 1, "SUM(Total)*Rate");
  s1->WriteFormulaAt(5, 0, "Sheet2!B2+1");  // depends on the formula that uses names
  EXPECT_EQ(Value(s2, 1, 1), "5");
  EXPECT_EQ(Value(s1, 5, 0), "6");

  s1->WriteNumberAt(0, 0, 11);  // a named cell changes
  EXPECT_EQ(Value(s2, 1, 1), "10");
  EXPECT_EQ(Value(s1, 5, 0), "11");
  s2->WriteNumberAt(0, 0, 2);  // the cell of a named value
  EXPECT_EQ(Value(s2, 1, 1), "40");

  wb.ChangeDefinedName("Total", -1, "Sheet1!$A$2:$A$3");  // the name itself
  EXPECT_EQ(Value(s2, 1, 1), "10");
  EXPECT_EQ(Value(s1, 5, 0), "11");
  wb.RemoveDefinedName("Rate", -1);
  EXPECT_EQ(Value(s2, 1, 1), "#NAME?");
}

TEST_F(NamesTest, NamedFormulaCellsAreCalculatedFirst) {
  // The name refers to a formula cell that comes later in calculation order.
  wb.AddDefinedName("Later", "Sheet2!$C$9");
  s1->WriteFormulaAt(0, 3, "Later*2");
  s2->WriteFormulaAt(8, 2, "SUM(Sheet1!A1:A4)");
  wb.CalcFormulas();
  EXPECT_EQ(Value(s1, 0, 3), "20");
  // A cell that reaches itself through a name is a circular reference.
  wb.AddDefinedName("Loop", "Sheet1!$E$1");
  s1->WriteFormulaAt(0, 4, "Loop+1");
  EXPECT_EQ(Value(s1, 0, 4), "#REF!");
}

TEST_F(NamesTest, RelativeReferencesPointFromTheCellUsingTheName) {
  // Relative parts are kept relative to A1 and wrap around the sheet: XFD is the column left
  // of the using cell, row 1048576 the row above it.
  for (uint32_t r = 0; r < 6; ++r) s1->WriteNumberAt(r, 1, (r + 1) * 10.0);  // B1:B6
  wb.AddDefinedName("Left", "Sheet1!XFD1");
  wb.AddDefinedName("Up", "Sheet1!$B1048576");
  wb.AddDefinedName("Above3", "Sheet1!$B1048574:$B1048576");  // the three rows above
  wb.AddDefinedName("Same", "A1");                           // the cell itself, any sheet
  wb.AddDefinedName("LeftTwice", "Left*2");                  // through another name
  wb.AddDefinedName("Fixed", "Sheet1!$A$1");
  const struct {
    TsWorksheet* sheet;
    uint32_t row, col;
    const char* formula;
    const char* value;
  } cases[] = {
      {s1, 4, 2, "Left", "50"},       // C5 -> B5
      {s1, 4, 3, "Up", "40"},         // D5 -> B4
      {s1, 5, 2, "SUM(Above3)", "120"},  // C6 -> B3:B5
      {s1, 2, 2, "LeftTwice", "60"},  // C3 -> B3 * 2
      {s1, 3, 4, "Fixed+Left", "1"},  // E4 -> A1 + D4 (empty)
      {s1, 0, 1, "Left", "1"},        // B1 -> A1
      {s2, 1, 0, "Same", "#REF!"},    // a circular reference through the name
      {s2, 5, 5, "Sheet1!B3+LeftTwice", "30"},
  };
  for (const auto& c : cases) c.sheet->WriteFormulaAt(c.row, c.col, c.formula);
  wb.CalcFormulas();
  for (const auto& c : cases)
    EXPECT_EQ(Value(c.sheet, c.row, c.col), c.value)
        << c.formula << " at " << c.row << "," << c.col;
  // From column A the column left wraps to the sheet's last one.
  s1->WriteNumberAt(9, 16383, 7);
  s1->WriteFormulaAt(9, 0, "Left+1");
  EXPECT_EQ(Value(s1, 9, 0), "8");
}

TEST_F(NamesTest, UsersRecalculateWhenWhatTheNameReachesChanges) {
  // Formulas using names depend on the cells the names reach from them, not on everything.
  wb.AddDefinedName("Left", "Sheet1!XFD1");
  wb.AddDefinedName("Total", "Sheet1!$A$1:$A$4");
  wb.AddDefinedName("Twice", "SUM(Total)*2");
  wb.AddDefinedName("Noise", "RAND()*0+Sheet1!$A$1");
  s1->WriteNumberAt(9, 1, 5);
  s1->WriteFormulaAt(9, 2, "Left+1");      // C10 reads B10
  s1->WriteFormulaAt(10, 2, "Twice+0");    // C11
  s1->WriteFormulaAt(11, 2, "Noise");       // C12: volatile through the name
  EXPECT_EQ(Value(s1, 9, 2), "6");
  EXPECT_EQ(Value(s1, 10, 2), "20");
  const struct {
    uint32_t row, col;
    double value;
    uint64_t evaluations;  // formulas calculated by the change
    const char* c10;
    const char* c11;
  } cases[] = {
      {20, 5, 1, 1, "6", "20"},   // unrelated: the volatile one only
      {9, 1, 7, 2, "8", "20"},    // B10, left of C10
      {2, 0, 13, 2, "8", "40"},   // A3, inside Total through Twice
      {9, 0, 1, 1, "8", "40"},    // A10, not left of C10
  };
  for (const auto& c : cases) {
    const uint64_t before = wb.FormulasCalculated();
    s1->WriteNumberAt(c.row, c.col, c.value);
    EXPECT_EQ(wb.FormulasCalculated() - before, c.evaluations) << c.row << "," << c.col;
    EXPECT_EQ(Value(s1, 9, 2), c.c10) << c.row << "," << c.col;
    EXPECT_EQ(Value(s1, 10, 2), c.c11) << c.row << "," << c.col;
  }
  // A name changed through the API recalculates its users.
  wb.ChangeDefinedName("Left", -1, "Sheet1!XFC1");  // two columns left: A10
  EXPECT_EQ(Value(s1, 9, 2), "2");
}

TEST_F(NamesTest, RelativeNamesOrderTheCellsTheyReach) {
  // The cell left of each user is a formula calculated later in store order; a change of
  // the input reaches the users through the name.
  wb.AddDefinedName("Left", "XFD1");
  s1->WriteFormulaAt(0, 5, "Left*2");   // F1 uses E1
  s1->WriteFormulaAt(0, 4, "D1+1");     // E1
  s1->WriteFormulaAt(0, 3, "Sheet1!A3*10");  // D1
  wb.CalcFormulas();
  EXPECT_EQ(Value(s1, 0, 5), "62");
  s1->WriteNumberAt(2, 0, 5);
  EXPECT_EQ(Value(s1, 0, 5), "102");
}

}  // namespace
}  // namespace orla
