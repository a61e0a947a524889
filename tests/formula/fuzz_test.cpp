// Grammar-built and random formula texts and RPN arrays: the parser may refuse them only with
// its own exceptions, and what it accepts must print, re-parse and convert stably.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "orla/formula/exceptions.h"
#include "orla/formula/parser.h"
#include "test_sizes.h"

namespace orla {
namespace {

// Feeds generated texts and RPN arrays to the formula parser and checks that what it accepts
// settles. Operand and Expr build nested text by calling each other, and Check takes a text
// through printing, re-parsing and the RPN form and back. The generator is part of the fixture, so
// each test starts again from the same seed and its inputs do not depend on the tests run before
// it.
class Fuzz : public ::testing::Test {
 protected:
  TsSheetListContext sheets{{"Sheet1", "Sheet2", "My Sheet", "O'Brien"}};
  std::mt19937 rng{12345};

  // The bounds of the distribution are inclusive, so n must be at least 1.
  int Rand(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  std::string Operand(int depth) {
    static const char* const leaves[] = {
        "1", "2.5", "1E3", "\"x\"", "\"a\"\"b\"", "TRUE", "false", "#N/A", "#DIV/0!", "A1",
        "$B$2", "C$3:D4", "Sheet2!A1", "'My Sheet'!B2:C3", "'O''Brien'!A1", "Sheet1:Sheet2!A1",
        "Nowhere!A1", "[.A1]", "[Sheet2.$B$2:.C3]", "PI()", "AND()", "ROW()", "0.1"};
    // Past depth 6 a leaf is certain, which ends the recursion, since the calls below reach
    // Operand only with a greater depth.
    if (depth > 6 || Rand(3) == 0) return leaves[Rand(sizeof leaves / sizeof *leaves)];
    switch (Rand(6)) {
      case 0: return '(' + Expr(depth + 1) + ')';
      case 1: return std::string(Rand(2) ? "-" : "+") + Operand(depth + 1);
      case 2: return Operand(depth + 1) + "%";
      case 3: return "SUM(" + Expr(depth + 1) + "," + Expr(depth + 1) + ")";
      case 4: return "IF(" + Expr(depth + 1) + "," + (Rand(2) ? Expr(depth + 1) : "") + "," +
                     Expr(depth + 1) + ")";
      default: return "ROUND(" + Expr(depth + 1) + "," + Expr(depth + 1) + ")";
    }
  }
  std::string Expr(int depth) {
    static const char* const ops[] = {"+", "-", "*", "/", "^", "&", "=", "<>", "<", ">=", "<="};
    std::string s = Operand(depth);
    int n = Rand(3);
    for (int i = 0; i < n; ++i) s += std::string(ops[Rand(11)]) + Operand(depth + 1);
    return s;
  }

  // Parses; when accepted, printing and re-parsing and the RPN round trip must agree.
  void Check(const std::string& text, TsFormulaDialect d) {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetDialect(d);
    try {
      p.SetExpression(text);
    } catch (const EExprParser&) {
      return;
    }
    std::string printed = p.Expression();
    TsSpreadsheetParser q(&sheets, 0);
    q.SetDialect(d);
    ASSERT_NO_THROW(q.SetExpression(printed)) << text << " -> " << printed;
    std::string again = q.Expression();
    TsSpreadsheetParser r(&sheets, 0);
    r.SetDialect(d);
    r.SetExpression(again);
    // Only the second printing has to be stable: printed may still differ from again, but a
    // further round must give again unchanged.
    EXPECT_EQ(r.Expression(), again) << text;
    // The RPN form holds the cells a structured reference stands for, not its names.
    if (q.HasFormula())
      for (const TsFormulaNode& n : q.Formula()->Nodes())
        if (n.Kind == nkTableRef) return;
    TsRPNFormula rpn;
    try {
      rpn = q.GetRPNFormula();
    } catch (const EExprParser&) {
      return;
    }
    TsSpreadsheetParser s(&sheets, 0);
    s.SetDialect(d);
    // No catch here: elements the parser produced itself must be accepted back, so an exception
    // fails the test.
    s.SetRPNFormula(rpn);
    EXPECT_EQ(s.Expression(), again) << text;
  }
};

TEST_F(Fuzz, GrammarBuilt) {
  for (int i = 0; i < 3000 / test::kSizeDivisor; ++i) {
    std::string e = Expr(0);
    Check(e, fdExcelA1);
    // the same text in the OpenDocument dialect: list separator ";"
    std::string ods = e;
    // No leaf has a comma inside a string or sheet name, so every comma replaced here separates
    // arguments.
    for (char& c : ods)
      if (c == ',') c = ';';
    Check(ods, fdOpenDocument);
  }
}

TEST_F(Fuzz, RandomAndMutatedText) {
  static const char alphabet[] = "0123456789.,;:!$'\"#()[]+-*/^&%<>= ABCDEFINRSUabcexy\t\x80\xff";
  for (int i = 0; i < 6000; ++i) {
    std::string s;
    if (i % 2 == 0) {
      int n = Rand(24);
      for (int k = 0; k < n; ++k) s += alphabet[Rand(sizeof alphabet - 1)];
    } else {
      s = Expr(3);
      // Counts down to 0 inclusive, so one to four edits are made.
      for (int m = Rand(4); m >= 0; --m) {
        // Rand(0) would ask for an invalid range; position 0 still lets the insertion work on an
        // empty text.
        size_t at = s.empty() ? 0 : static_cast<size_t>(Rand(static_cast<int>(s.size())));
        switch (Rand(3)) {
          case 0: s.insert(at, 1, alphabet[Rand(sizeof alphabet - 1)]); break;
          case 1: if (!s.empty()) s.erase(at, 1); break;
          default: if (!s.empty()) s[at] = alphabet[Rand(sizeof alphabet - 1)]; break;
        }
      }
    }
    if (i % 7 == 0) s.push_back('\0');
    // Two and three share no factor, so random and mutated texts both meet both dialects.
    Check(s, i % 3 == 0 ? fdOpenDocument : fdExcelA1);
  }
}

TEST_F(Fuzz, RandomRPNArrays) {
  static const char* const names[] = {"SUM", "IF", "ROUND", "PI", "LOG", "AND", "NOSUCH"};
  for (int i = 0; i < 5000; ++i) {
    TsRPNFormula rpn(static_cast<size_t>(Rand(8)));
    for (TsFormulaElement& e : rpn) {
      e.ElementKind = static_cast<TsFormulaElementKind>(Rand(33));
      e.Row = Rand(6) - 1;
      e.Col = Rand(6) - 1;
      // The second corner runs from -2 to 3 against -1 to 4 for the first, so reversed ranges
      // occur.
      e.Row2 = Rand(6) - 2;
      e.Col2 = Rand(6) - 2;
      // The context lists four sheets, so index 4 is past the end and -1 before the start.
      e.Sheet = Rand(6) - 1;
      e.Sheet2 = Rand(6) - 1;
      e.IntValue = Rand(12) - 1;
      // The product overflows to infinity, so about a third of the elements carry a value that is
      // not finite.
      e.DoubleValue = Rand(3) == 0 ? 1e308 * 10 : Rand(100) / 7.0;
      e.RelFlags = TsRelativeFlags::FromBits(static_cast<uint32_t>(Rand(16)));
      e.FuncName = names[Rand(7)];
      e.ParamsNum = static_cast<uint8_t>(Rand(2) ? Rand(4) : 255);
    }
    TsSpreadsheetParser p(&sheets, 0);
    try {
      p.SetRPNFormula(rpn);
    } catch (const EExprParser&) {
      continue;
    }
    if (p.HasFormula()) Check(p.Expression(), fdExcelA1);
  }
}

}  // namespace
}  // namespace orla
