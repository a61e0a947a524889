// Text, date and lookup functions called with hostile arguments: wrong types, too few and too
// many arguments, huge numbers, errors and megabyte texts. Every call must end in a value or
// an error value, never an escaping exception or unbounded text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/formula/args.h"
#include "orla/formula/calc.h"
#include "orla/formula/exceptions.h"
#include "orla/formula/parser.h"
#include "orla/formula/text_utils.h"

namespace orla {
namespace {

class FunctionInput : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet_ = book_.AddSheet("Sheet1");
    TsCells& cells = book_.GetSheet(sheet_).Cells;
    // A1: 1 MB of ASCII, A2: 1 MB of two-byte characters, A3: a number, A4: an error.
    TCell* c = cells.AddCell(0, 0);
    c->ContentType = ctText;
    c->SetTextValue(std::string(1 << 20, 'a'));
    c = cells.AddCell(1, 0);
    c->ContentType = ctText;
    std::string wide;
    for (int i = 0; i < (1 << 19); ++i) wide += "\xC3\xA4";
    c->SetTextValue(wide);
    c = cells.AddCell(2, 0);
    c->ContentType = ctNumber;
    c->NumberValue = 3;
    c = cells.AddCell(3, 0);
    c->ContentType = ctError;
    c->ErrorValue = errDivideByZero;
  }

  // Evaluates when the text parses (argument counts the parser refuses are fine).
  void Eval(const std::string& formula) {
    TsFormulaEnv env;
    env.Context = &book_;
    env.SheetIndex = sheet_;
    std::shared_ptr<TsCompiledFormula> f;
    try {
      f = ParseFormula(formula, env);
    } catch (const EExprParser&) {
      return;
    }
    TFormatSettings settings = ExprFormatSettingsFor(book_.Settings);
    TsEvalCall call;
    call.Book = &book_;
    call.Sheet = sheet_;
    call.Row = 10;
    call.Settings = &settings;
    TsExpressionResult r = EvaluateFormula(*f, call);
    if (r.ResultType == rtString || r.ResultType == rtHyperlink) {
      EXPECT_FALSE(IsTextTooLong(r.ResString)) << formula.substr(0, 80);
    }
    if (r.ResultType == rtFloat) {
      EXPECT_TRUE(std::isfinite(r.ResFloat)) << formula.substr(0, 80);
    }
  }

  TsCalcSheetsBook book_;
  int32_t sheet_ = 0;
};

TEST_F(FunctionInput, HostileArgumentsGiveValuesOrErrors) {
  const char* const functions[] = {
      "CHAR",  "CODE",       "CONCATENATE", "EXACT", "LEFT",  "LEN",      "LOWER",
      "MID",   "REPLACE",    "REPT",        "RIGHT", "SUBSTITUTE", "TEXT", "TRIM",
      "UPPER", "VALUE",      "DATE",        "DATEDIF", "DATEVALUE", "DAY", "HOUR",
      "MINUTE", "MONTH",     "NOW",         "SECOND", "TIME",  "TIMEVALUE", "TODAY",
      "WEEKDAY", "YEAR",     "COLUMN",      "HYPERLINK", "MATCH", "ROW"};
  const std::string bigLiteral = "\"" + std::string(100000, 'x') + "\"";
  const std::vector<std::string> values = {
      "A1", "A2", "A1:A4", "A4", "#N/A", "1E308", "-1E308", "2E9", "-2147483649", "0.5",
      "\"abc\"", "\"\"", "TRUE", "", "Z99", bigLiteral, "\"*?*?*?*?*?*?*?*?*b\"", "1/0"};
  for (const char* fn : functions) {
    for (size_t arity = 0; arity <= 5; ++arity) {
      for (size_t pos = 0; pos < std::max<size_t>(arity, 1); ++pos) {
        for (const std::string& v : values) {
          std::string f = std::string(fn) + "(";
          for (size_t i = 0; i < arity; ++i) {
            if (i) f += ",";
            f += i == pos ? v : "2";
          }
          f += ")";
          Eval(f);
        }
      }
    }
  }
}

// Long texts in, short results out: these must not be refused for their input's size.
TEST_F(FunctionInput, LongInputsWithShortResults) {
  struct Case {
    const char* Formula;
    TsResultType Type;
    int64_t Int;
  } const cases[] = {
      {"LEN(A1)", rtInteger, 1 << 20},
      {"LEN(A2)", rtInteger, 1 << 19},
      {"CODE(A2)", rtInteger, 228},
      {"LEN(LEFT(A2,5))", rtInteger, 5},
      {"LEN(MID(A2,1000,7))", rtInteger, 7},
      {"LEN(RIGHT(A1,3))", rtInteger, 3},
      {"EXACT(A1,A1)", rtBoolean, 1},
      {"LEN(A1&\"\")", rtError, 0},
      {"LEN(\"\"&A2&A1)", rtError, 0},
      {"LEN(UPPER(A1))", rtError, 0},
      {"LEN(SUBSTITUTE(A1,\"a\",\"\"))", rtError, 0},
      {"MATCH(\"*a?*b\",A1:A2,0)", rtError, 0},
      {"MATCH(\"*\",A1:A2,0)", rtInteger, 1},
      {"MATCH(A1,A1:A2,0)", rtError, 0},
  };
  for (const Case& c : cases) {
    TsFormulaEnv env;
    env.Context = &book_;
    env.SheetIndex = sheet_;
    auto f = ParseFormula(c.Formula, env);
    TFormatSettings settings = ExprFormatSettingsFor(book_.Settings);
    TsEvalCall call;
    call.Book = &book_;
    call.Settings = &settings;
    TsExpressionResult r = EvaluateFormula(*f, call);
    ASSERT_EQ(r.ResultType, c.Type) << c.Formula;
    if (c.Type == rtInteger) {
      EXPECT_EQ(r.ResInteger, c.Int) << c.Formula;
    }
    if (c.Type == rtBoolean) {
      EXPECT_EQ(r.ResBoolean, c.Int != 0) << c.Formula;
    }
  }
}

// A function known by name that nothing computes is #FORMULA? (every built-in has a handler,
// so a parser's own definition stands in).
TEST(FunctionCall, WithoutHandlerIsNotSupported) {
  TsCalcSheetsBook book;
  book.AddSheet("Sheet1");
  TsSpreadsheetParser p(&book, 0);
  p.Identifiers().AddFunction("NOTHING", 'F', "", -1, TsExprFunctionCallBack(nullptr));
  p.SetExpression("NOTHING()");
  TsEvalCall call;
  call.Book = &book;
  TsExpressionResult r = EvaluateFormula(*p.Formula(), call);
  ASSERT_EQ(r.ResultType, rtError);
  EXPECT_EQ(r.ResError, errFormulaNotSupported);
}

}  // namespace
}  // namespace orla
