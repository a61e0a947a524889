// What the function scripts cannot show: random results, volatility under incremental
// recalculation, the workbook's locale in the texts of numbers, and bounded work on hostile
// text.
#include <gtest/gtest.h>

#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/recalc.h"

namespace orla {
namespace {

const TCell* Calc(TsCalcSheetsBook& b, uint32_t row, uint32_t col) {
  CalcFormulas(b);
  return b.FindCell(0, row, col);
}

std::string TextAt(TsCalcSheetsBook& b, uint32_t row, uint32_t col, const std::string& formula) {
  b.WriteFormula(0, row, col, formula);
  const TCell* c = Calc(b, row, col);
  if (!c) return "<none>";
  if (c->ContentType == ctError) return "#" + std::to_string(static_cast<int>(c->ErrorValue));
  return c->ContentType == ctText ? std::string(c->TextValue()) : "<number " + std::to_string(c->NumberValue) + ">";
}

TEST(RandBetween, StaysWithinTheBoundsAndReachesBoth) {
  TsCalcSheetsBook b;
  b.AddSheet("S");
  b.WriteFormula(0, 0, 0, "RANDBETWEEN(-1.5,1.5)");  // -1, 0 or 1
  bool low = false, high = false;
  for (int i = 0; i < 300; ++i) {
    const TCell* c = Calc(b, 0, 0);
    ASSERT_TRUE(c && c->ContentType == ctNumber);
    double v = c->NumberValue;
    ASSERT_TRUE(v == -1 || v == 0 || v == 1) << v;
    low = low || v == -1;
    high = high || v == 1;
  }
  EXPECT_TRUE(low && high);
}

// A random cell is calculated again on every recalculation, and so are its dependents.
TEST(RandBetween, IsVolatile) {
  TsCalcSheetsBook b;
  b.AddSheet("S");
  TsRecalcEngine engine(b);
  b.WriteFormula(0, 0, 1, "RANDBETWEEN(1,1000000000)");  // B1
  b.WriteFormula(0, 1, 1, "B1*2");                       // B2
  b.WriteFormula(0, 2, 1, "ROUNDUP(7.1,0)");             // B3: not volatile
  engine.CellChanged(0, 0, 1);
  engine.CellChanged(0, 1, 1);
  engine.CellChanged(0, 2, 1);
  engine.Recalc();
  double first = b.FindCell(0, 0, 1)->NumberValue;
  bool changed = false;
  for (int i = 0; i < 5 && !changed; ++i) {
    uint64_t before = b.CalcEvaluations;
    TCell* x = b.CalcGetCell(0, 9, 9);  // an edit nothing refers to
    x->ContentType = ctNumber;
    x->NumberValue = i;
    engine.CellChanged(0, 9, 9);
    engine.Recalc();
    EXPECT_EQ(b.CalcEvaluations - before, 2u);
    changed = b.FindCell(0, 0, 1)->NumberValue != first;
    EXPECT_EQ(b.FindCell(0, 1, 1)->NumberValue, 2 * b.FindCell(0, 0, 1)->NumberValue);
  }
  EXPECT_TRUE(changed);
}

// FIXED, DOLLAR and NUMBERVALUE read and write numbers as the workbook's locale does.
TEST(NumberTexts, FollowTheWorkbookSettings) {
  TsCalcSheetsBook b;
  b.AddSheet("S");
  b.Settings.DecimalSeparator = ',';
  b.Settings.ThousandSeparator = '.';
  b.Settings.CurrencyString = "€";
  b.Settings.CurrencyFormat = 3;  // "1 €"
  b.Settings.NegCurrFormat = 8;   // "-1 €"
  struct Case {
    const char* formula;
    const char* text;
  } cases[] = {
      {"FIXED(1234.567,1)", "1.234,6"},
      {"FIXED(1234.567,1,TRUE)", "1234,6"},
      {"DOLLAR(1234.567)", "1.234,57 €"},
      {"DOLLAR(-1234.567,0)", "-1.235 €"},
      {"TEXT(NUMBERVALUE(\"1.234,5\")*2,\"0.0\")", "2469,0"},
      {"TEXT(NUMBERVALUE(\"1,234.5\",\".\",\",\")*2,\"0.0\")", "2469,0"},
  };
  uint32_t row = 0;
  for (const Case& c : cases) EXPECT_EQ(TextAt(b, row++, 0, c.formula), c.text) << c.formula;
}

// Patterns built to make a naive search backtrack, on the longest texts: answered, with work
// bounded (bench_functions times them).
TEST(Search, HostilePatternsStayBounded) {
  TsCalcSheetsBook b;
  b.AddSheet("S");
  const char* formulas[] = {
      "SEARCH(REPT(\"a\",16000)&\"b\",REPT(\"a\",32767))",
      "FIND(REPT(\"a\",16000)&\"b\",REPT(\"a\",32767))",
      "SEARCH(REPT(\"a*\",8000)&\"b\",REPT(\"a\",32767))",
      "SEARCH(REPT(\"?\",16000)&\"b\",REPT(\"a\",32767))",
      "SEARCH(\"?\"&REPT(\"a\",16000)&\"b\",REPT(\"a\",32767))",
  };
  uint32_t row = 0;
  for (const char* f : formulas)
    EXPECT_EQ(TextAt(b, row++, 0, f), "#" + std::to_string(static_cast<int>(errWrongType))) << f;
  // And where they do match, at the first place.
  EXPECT_EQ(TextAt(b, row++, 0, "TEXT(SEARCH(\"?\"&REPT(\"a\",100)&\"?b\",REPT(\"a\",300)&\"xb\"),0)"),
            "200");
}

}  // namespace
}  // namespace orla
