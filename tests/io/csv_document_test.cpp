#include "orla/io/csv_document.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace orla {
namespace {

using Cell = std::tuple<int, int, std::string>;

std::vector<Cell> Parse(std::string_view text, bool trim = false, std::string line_ending = "\r\n") {
  TCSVParser p;
  p.SetDelimiter(';');
  p.TrimOuterBlanks = trim;
  p.LineEnding = line_ending;
  p.SetSource(text);
  std::vector<Cell> cells;
  while (p.ParseNextCell())
    cells.emplace_back(p.CurrentRow(), p.CurrentCol(), std::string(p.CurrentCellText()));
  return cells;
}

TEST(CSVParser, CutsCellsAtDelimitersAndLineBreaks) {
  struct Case {
    const char* input;
    std::vector<Cell> expected;
  } cases[] = {
      {"a;b\r\nc;d", {{0, 0, "a"}, {0, 1, "b"}, {1, 0, "c"}, {1, 1, "d"}}},
      {"a;b\r\nc;d\r\n", {{0, 0, "a"}, {0, 1, "b"}, {1, 0, "c"}, {1, 1, "d"}}},
      {"a\rb\nc", {{0, 0, "a"}, {1, 0, "b"}, {2, 0, "c"}}},
      // LF CR ends two lines; the empty middle line is one empty cell.
      {"a\n\rb", {{0, 0, "a"}, {1, 0, ""}, {2, 0, "b"}}},
      {"a\r\n\r\nb", {{0, 0, "a"}, {1, 0, ""}, {2, 0, "b"}}},
      // An empty first line gives no cell; the data start in row 1.
      {"\r\na", {{1, 0, "a"}}},
      {"a;", {{0, 0, "a"}, {0, 1, ""}}},
      {"a;\r\n", {{0, 0, "a"}, {0, 1, ""}}},
      {";;x", {{0, 0, ""}, {0, 1, ""}, {0, 2, "x"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.input), c.expected) << c.input;
}

TEST(CSVParser, QuotedFields) {
  struct Case {
    const char* input;
    std::vector<Cell> expected;
  } cases[] = {
      {"\"\"", {{0, 0, ""}}},
      {"\"x\"\"y\"", {{0, 0, "x\"y"}}},
      {"\"ab\"cd;e", {{0, 0, "abcd"}, {0, 1, "e"}}},
      {"\"a;b\";c", {{0, 0, "a;b"}, {0, 1, "c"}}},
      // A line break inside quotes becomes the parser's line ending; a carriage return alone
      // is the cell's character and stays.
      {"\"x\r\ny\";z", {{0, 0, "x\r\ny"}, {0, 1, "z"}}},
      {"\"x\ny\"", {{0, 0, "x\r\ny"}}},
      {"\"x\ry\";z", {{0, 0, "x\ry"}, {0, 1, "z"}}},
      {"\"\r\";\"a\r\r\nb\n\rc\r\"", {{0, 0, "\r"}, {0, 1, "a\r\r\nb\r\n\rc\r"}}},
      // A quote inside a plain field is an ordinary character.
      {"ab\"c;d", {{0, 0, "ab\"c"}, {0, 1, "d"}}},
      // An unterminated quote runs to the end without an error.
      {"a;\"bc;d\r\ne", {{0, 0, "a"}, {0, 1, "bc;d\r\ne"}}},
      {"\"", {{0, 0, ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.input), c.expected) << c.input;
  EXPECT_EQ(Parse("\"x\r\ny\"", false, "\n"), (std::vector<Cell>{{0, 0, "x\ny"}}));
}

TEST(CSVParser, TrimOuterBlanks) {
  EXPECT_EQ(Parse("  a  ;\t b\t", true), (std::vector<Cell>{{0, 0, "a"}, {0, 1, "\t b"}}));
  EXPECT_EQ(Parse("  \" a \"  ;b", true), (std::vector<Cell>{{0, 0, " a "}, {0, 1, "b"}}));
  EXPECT_EQ(Parse("  a  ", false), (std::vector<Cell>{{0, 0, "  a  "}}));
}

TEST(CSVParser, NulBytesAreOrdinaryCharacters) {
  std::string input("a\0b;c", 5);
  EXPECT_EQ(Parse(input), (std::vector<Cell>{{0, 0, std::string("a\0b", 3)}, {0, 1, "c"}}));
}

TEST(CSVParser, ReportsTheWidestRow) {
  TCSVParser p;
  p.SetDelimiter(';');
  std::string text = "a\r\nb;c;d\r\ne;f";
  p.SetSource(text);
  while (p.ParseNextCell()) {
  }
  EXPECT_EQ(p.MaxColCount(), 3);
}

std::string Build(const std::vector<std::vector<std::string>>& rows,
                  const std::string& lineEnding = "\n") {
  TCSVBuilder b;
  b.SetDelimiter(';');
  b.LineEnding = lineEnding;
  b.SetOutput(nullptr);
  for (const auto& row : rows) {
    for (const auto& f : row) b.AppendCell(f);
    b.AppendRow();
  }
  return b.Output();
}

TEST(CSVBuilder, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(Build({{"a", "b;c", "d"}}), "a;\"b;c\";d\n");
  EXPECT_EQ(Build({{" a", "b ", "\tc"}}), "\" a\";\"b \";\"\tc\"\n");
  EXPECT_EQ(Build({{"x\"y"}}), "\"x\"\"y\"\n");
  EXPECT_EQ(Build({{"a", "", "b"}}), "a;;b\n");
  EXPECT_EQ(Build({{}}), "\n");
  // Line breaks inside a field force quotes; a line feed takes the builder's line ending, a
  // carriage return (alone or before its line feed) is the cell's and stays.
  EXPECT_EQ(Build({{"x\r\ny\rz"}}), "\"x\r\ny\rz\"\n");
  EXPECT_EQ(Build({{"a\nb\rc\r\nd"}}, "\r\n"), "\"a\r\nb\rc\r\nd\"\r\n");
  EXPECT_EQ(Build({{"a\nb\rc"}}, "\r"), "\"a\rb\rc\"\r");
  EXPECT_EQ(Build({{"\r"}}, ""), "\"\r\"");
}

TEST(CSVBuilder, RoundTripsThroughTheParser) {
  std::vector<std::vector<std::string>> rows = {
      {"plain", " lead", "trail ", "q\"uote", "semi;colon", "multi\r\nline", "x"},
      {"", "", "z"},
  };
  TCSVBuilder b;
  b.SetDelimiter(';');
  std::string out;
  b.SetOutput(&out);
  for (const auto& row : rows) {
    for (const auto& f : row) b.AppendCell(f);
    b.AppendRow();
  }
  TCSVParser p;
  p.SetDelimiter(';');
  p.SetSource(out);
  std::vector<std::vector<std::string>> back;
  while (p.ParseNextCell()) {
    if (static_cast<size_t>(p.CurrentRow()) >= back.size()) back.resize(p.CurrentRow() + 1);
    back[p.CurrentRow()].emplace_back(p.CurrentCellText());
  }
  EXPECT_EQ(back, rows);
}

TEST(CSVHandler, ChangingDelimiterRebuildsQuoting) {
  TCSVBuilder b;
  b.SetDelimiter('\t');
  b.AppendCell("a,b");
  b.AppendCell("c\td");
  EXPECT_EQ(b.Output(), "a,b\t\"c\td\"");
  b.SetQuoteChar('\'');
  b.SetOutput(nullptr);
  b.AppendCell("it's");
  EXPECT_EQ(b.Output(), "'it''s'");
}

TEST(ChangeLineEndings, AllThreeKinds) {
  EXPECT_EQ(ChangeLineEndings("a\r\nb\rc\nd", "|"), "a|b|c|d");
  EXPECT_EQ(ChangeLineEndings("\n\r", "|"), "||");
  EXPECT_EQ(ChangeLineEndings("", "|"), "");
}

// Fields are cut several bytes at a time: a stop at every place in such a block (and after
// bytes above 0x7F, which share their high bit with the search's marks) ends the field there.
TEST(CSVParser, StopsAtEveryOffset) {
  const std::string bytes = "ab\xC3\xA9\xFF\x80;x;";  // a delimiter inside no field
  for (size_t len = 0; len <= 20; ++len) {
    std::string field;
    for (size_t i = 0; i < len; ++i) field.push_back(i % 3 == 2 ? '\xE9' : static_cast<char>('a' + i % 26));
    for (const char* stop : {";", "\n", "\r", "\r\n"}) {
      const std::string text = field + stop + "z";
      const bool sameRow = stop[0] == ';';
      std::vector<Cell> expected{{0, 0, field}, {sameRow ? 0 : 1, sameRow ? 1 : 0, "z"}};
      if (len == 0 && !sameRow) expected.erase(expected.begin());  // an empty line has no cell
      EXPECT_EQ(Parse(text), expected) << len << " " << int(stop[0]);
    }
  }
  EXPECT_EQ(Parse(bytes), (std::vector<Cell>{{0, 0, "ab\xC3\xA9\xFF\x80"}, {0, 1, "x"}, {0, 2, ""}}));
  // Byte values next to the stops' own (a borrow in the search must not flag them).
  const char near[] = "\x0B\x0C\x0E\x3A\x3C\x01\x00\x7F;\x0A";
  EXPECT_EQ(Parse(std::string_view(near, sizeof near - 1)),
            (std::vector<Cell>{{0, 0, std::string(near, 8)}, {0, 1, ""}}));
}

TEST(CSVParser, LongSingleLineIsLinear) {
  // A big unbalanced quote: one cell up to the end, built in one pass.
  std::string text = "\"" + std::string(20'000'000, 'x');
  TCSVParser p;
  p.SetSource(text);
  ASSERT_TRUE(p.ParseNextCell());
  EXPECT_EQ(p.CurrentCellText().size(), 20'000'000u);
  EXPECT_FALSE(p.ParseNextCell());
}

}  // namespace
}  // namespace orla
