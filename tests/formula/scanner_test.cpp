/*
 * Checks the formula scanner on short texts: which tokens it cuts them into, which cell references
 * it recognises and which message it throws for bad input. Scan drives a new scanner until tkEnd
 * and collects the tokens, and ScanError wraps Scan to turn a thrown EExprScanner into its text.
 * The reference and position tests step a scanner by hand instead, because they read the fields
 * the last GetToken call left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/formula/exceptions.h"
#include "orla/formula/scanner.h"

namespace orla {
namespace {

struct Tok {
  TsTokenKind kind;
  std::string text;
  bool operator==(const Tok&) const = default;
};

// The end token is not stored, so a text without tokens gives an empty vector.
std::vector<Tok> Scan(const std::string& text, char listSep = ',', char decSep = '.') {
  TsExpressionScanner s;
  s.SetSeparators(listSep, decSep);
  s.SetSource(text);
  std::vector<Tok> out;
  while (s.GetToken() != tkEnd) out.push_back({s.TokenType(), s.Token()});
  return out;
}

// Only EExprScanner is caught; another exception type escapes and fails the calling test. The
// fixed return text makes input that scans without error show up as a message mismatch.
std::string ScanError(const std::string& text) {
  try {
    Scan(text);
  } catch (const EExprScanner& e) {
    return e.what();
  }
  return "no error";
}

TEST(Scanner, Operators) {
  EXPECT_EQ(Scan("<>"), (std::vector<Tok>{{tkNotEqual, "<>"}}));
  EXPECT_EQ(Scan("><"), (std::vector<Tok>{{tkGreater, ">"}, {tkLess, "<"}}));
  EXPECT_EQ(Scan(">>"), (std::vector<Tok>{{tkGreater, ">"}, {tkGreater, ">"}}));
  EXPECT_EQ(Scan("<= >="), (std::vector<Tok>{{tkLessEqual, "<="}, {tkGreaterEqual, ">="}}));
  EXPECT_EQ(Scan("%&^"), (std::vector<Tok>{{tkPercent, "%"}, {tkConcat, "&"}, {tkPower, "^"}}));
}

TEST(Scanner, NumbersAndSeparators) {
  EXPECT_EQ(Scan("1,5;2", ';', ','),
            (std::vector<Tok>{{tkNumber, "1,5"}, {tkListSep, ";"}, {tkNumber, "2"}}));
  // both separators ",": the list separator wins
  EXPECT_EQ(Scan("1,5", ',', ','),
            (std::vector<Tok>{{tkNumber, "1"}, {tkListSep, ","}, {tkNumber, "5"}}));
  // The sign after the exponent letter belongs to the number, and the spaces between numbers yield
  // no tokens.
  EXPECT_EQ(Scan("1E+5 1e-3 2.5E3 .5"),
            (std::vector<Tok>{{tkNumber, "1E+5"}, {tkNumber, "1e-3"}, {tkNumber, "2.5E3"},
                              {tkNumber, ".5"}}));
}

TEST(Scanner, StringsErrorsBooleans) {
  // Unescaped, the source is "a""b""c": the outer quotes go and each doubled quote becomes one.
  EXPECT_EQ(Scan("\"a\"\"b\"\"c\""), (std::vector<Tok>{{tkString, "a\"b\"c"}}));
  EXPECT_EQ(Scan("true TRUE True"),
            (std::vector<Tok>{{tkTrue, "true"}, {tkTrue, "true"}, {tkTrue, "true"}}));
  // A following parenthesis makes the word a function name, so it is no longer tkTrue.
  EXPECT_EQ(Scan("TRUE("), (std::vector<Tok>{{tkIdentifier, "true"}, {tkLeftParen, "("}}));
  EXPECT_EQ(Scan("#DIV/0!"), (std::vector<Tok>{{tkError, "#DIV/0!"}}));
  // Lower-case text matches no error literal, so the first token is the bare "#"; the tokens after
  // it are not checked.
  EXPECT_EQ(Scan("#div")[0], (Tok{tkError, "#"}));
  // a complete error text ends the literal: the division stays an operator
  EXPECT_EQ(Scan("#N/A/2"), (std::vector<Tok>{{tkError, "#N/A"}, {tkDiv, "/"}, {tkNumber, "2"}}));
  EXPECT_EQ(Scan("#REF!/2")[1], (Tok{tkDiv, "/"}));
}

TEST(Scanner, A1References) {
  TsExpressionScanner s;
  for (const char* t : {"A1:B2", "$A$1", "Sheet1!A1", "'My Sheet'!B3"}) {
    s.SetSource(t);
    EXPECT_EQ(s.GetToken(), tkCell) << t;
  }
  s.SetSource("'My Sheet'!B3");
  s.GetToken();
  EXPECT_EQ(s.SheetName, "My Sheet");
  // Rows and columns count from zero: B3 is row 2, column 1.
  EXPECT_EQ(s.Row, 2);
  EXPECT_EQ(s.Col, 1);
  // -1 means no second corner. The same scanner read A1:B2 earlier, so this also shows the old
  // corner is gone.
  EXPECT_EQ(s.Row2, -1);
  // doubled quotes keep a quoted name open
  s.SetSource("'O''Brien Data'!A1");
  ASSERT_EQ(s.GetToken(), tkCell);
  EXPECT_EQ(s.SheetName, "O'Brien Data");
  s.SetSource("A1B");
  EXPECT_EQ(s.GetToken(), tkIdentifier);
  // LOG10 could be column LOG, row 10; the parenthesis makes it a function name.
  s.SetSource("LOG10(");
  EXPECT_EQ(s.GetToken(), tkIdentifier);
  s.SetSource("A0");
  EXPECT_EQ(s.GetToken(), tkIdentifier);
}

TEST(Scanner, OpenDocumentReferences) {
  TsExpressionScanner s;
  s.SetSource("[.A1]");
  ASSERT_EQ(s.GetToken(), tkCell);
  EXPECT_EQ(s.Row, 0);
  EXPECT_EQ(s.Col, 0);
  EXPECT_EQ(s.Flags, (TsRelativeFlags{rfRow, rfCol}));
  s.SetSource("[.AA10]");
  ASSERT_EQ(s.GetToken(), tkCell);
  // A to Z take columns 0 to 25, so AA is 26.
  EXPECT_EQ(s.Col, 26);
  EXPECT_EQ(s.Row, 9);
  s.SetSource("[.$B$2:.C3]");
  ASSERT_EQ(s.GetToken(), tkCell);
  EXPECT_EQ(s.Row, 1);
  EXPECT_EQ(s.Col, 1);
  EXPECT_EQ(s.Row2, 2);
  EXPECT_EQ(s.Col2, 2);
  // The flags list relative parts only: $B$2 adds none, C3 adds both for the second corner.
  EXPECT_EQ(s.Flags, (TsRelativeFlags{rfRow2, rfCol2}));
  s.SetSource("[Sheet1.A1:Sheet2.B2]");
  ASSERT_EQ(s.GetToken(), tkCell);
  EXPECT_EQ(s.SheetName, "Sheet1");
  EXPECT_EQ(s.SheetName2, "Sheet2");
  s.SetSource("['My sheet'.A1]");
  ASSERT_EQ(s.GetToken(), tkCell);
  EXPECT_EQ(s.SheetName, "My sheet");
  s.SetSource("[$'O''Brien'.A1]");
  ASSERT_EQ(s.GetToken(), tkCell);
  EXPECT_EQ(s.SheetName, "O'Brien");
}

TEST(Scanner, Errors) {
  // Messages are compared in full, so rewording one in the scanner means changing it here too.
  // Positions in them count from one: the "?" in "1 ?" is at 3.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1E ", "Unexpected character in number :  "},
      {"1A", "Unexpected character in number : A"},
      {"1E", "Invalid numerical value : 1E"},
      {"1.2.3", "Invalid numerical value : 1.2.3"},
      {"\"abc", "Unterminated string"},
      {"1 ?", "Unknown character at pos 3: \"?\""},
      {"[.A0]", "Illegal structure of an OpenDocument cell range."},
      {"[.B2x]", "Illegal structure of an OpenDocument cell range."},
      {"[.B2#]", "Illegal structure of an OpenDocument cell range."},
      {"[.B2$]", "Illegal structure of an OpenDocument cell range."},
      {"[.B-2]", "Illegal structure of an OpenDocument cell range."},
      {"[.false6]", "Illegal structure of an OpenDocument cell range."},
      {"[.A1:.B2C]", "Illegal structure of an OpenDocument cell range."},
      {"[.A]", "Illegal structure of an OpenDocument cell range."},
      {"[.A1.B2]", "Illegal structure of an OpenDocument cell range."},
      {"[.ZZZZZZZZZ1]", "Illegal structure of an OpenDocument cell range."},
      {"[.A99999999999]", "Illegal structure of an OpenDocument cell range."},
      {"[.A1", "Expected right square bracket at positon 5, but got "},
      {"['abc", "Unexpected end of expression"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanError(c.text), c.message) << c.text;
}

TEST(Scanner, EmptyAndPositions) {
  TsExpressionScanner s;
  s.SetSource("");
  EXPECT_EQ(s.GetToken(), tkEnd);
  EXPECT_EQ(s.Pos(), 0u);
  s.SetSource("1*");
  s.GetToken();
  s.GetToken();
  EXPECT_EQ(s.GetToken(), tkEnd);
  // At the end Pos is one past the last character, 3 for two characters, while an empty source
  // gives 0.
  EXPECT_EQ(s.Pos(), 3u);
}

}  // namespace
}  // namespace orla
