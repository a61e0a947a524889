/*
 * Checks the conversion of zero-based row and column indexes to one-based reference text in A1,
 * R1C1 and OpenDocument notation, and the parsing of A1 text back to indexes. A set of relative
 * flags travels with the indexes: a flag that is present means a relative coordinate, one that is
 * absent prints a "$" or an absolute R1C1 number. The first tests pin the printers, the next ones
 * the parsers with their limits and reset outputs. The last ones run both directions against each
 * other, partly from a table on disk.
 */
#include "orla/model/addresses.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace orla {
namespace {

constexpr TsRelativeFlags kNone{};
// Names the first corner only. A range printed with it keeps an absolute second corner, which is
// why the range tests use rfAllRel when both corners are to be relative.
constexpr TsRelativeFlags kRel{rfRow, rfCol};

// Column letters count without a zero digit, so each extra letter starts after all shorter names:
// 26 one-letter names end at index 25, 676 two-letter names end at 701, and 702 is "AAA". Indexes
// from 0x80000000 up give an empty string.
TEST(Addresses, ColumnLetters) {
  const struct {
    uint32_t col;
    const char* text;
  } cases[] = {{0, "A"},        {25, "Z"},        {26, "AA"},       {51, "AZ"},
               {52, "BA"},      {701, "ZZ"},      {702, "AAA"},     {16383, "XFD"},
               {65533, "CRXN"}, {0xFFFFFFFF, ""}, {0x80000000, ""}, {0x7FFFFFFF, "FXSHRXX"}};
  for (const auto& c : cases) EXPECT_EQ(GetColString(c.col), c.text) << c.col;
}

TEST(Addresses, CellAndRangeText) {
  EXPECT_EQ(GetCellString(0, 0, kNone), "$A$1");
  EXPECT_EQ(GetCellString(0, 0, kRel), "A1");
  EXPECT_EQ(GetCellString(0, 0, {rfRow}), "$A1");
  EXPECT_EQ(GetCellString(0, 0, {rfCol}), "A$1");
  // The printed row is the index plus one, here the largest 32-bit value. One index higher, a
  // 32-bit sum would wrap to 0.
  EXPECT_EQ(GetCellString(0xFFFFFFFE, 0, kRel), "A4294967295");

  // The last argument decides whether a range of one cell shrinks to a single address. With false
  // both corners are written even when they are equal.
  EXPECT_EQ(GetCellRangeString(0, 0, 0, 0, rfAllRel, true), "A1");
  EXPECT_EQ(GetCellRangeString(0, 0, 0, 0, rfAllRel, false), "A1:A1");
  EXPECT_EQ(GetCellRangeString(0, 0, 1, 1, {rfRow, rfCol}, false), "A1:$B$2");
  EXPECT_EQ(GetCellRangeString(0, 0, 1, 1, {rfRow2, rfCol2}, false), "$A$1:B2");
  // No reordering of the corners.
  EXPECT_EQ(GetCellRangeString(4, 3, 1, 1, rfAllRel, true), "D5:B2");
}

// Quotes are needed for a name with punctuation or a space, for one that starts with a digit, and
// for one that could be read as a reference, in A1 form ("Q1") or R1C1 form ("R", "RC"), in either
// case of letters. "Sheet1" is letters plus digits too, but its letters lie far beyond the last
// column the parser accepts.
TEST(Addresses, SheetNameQuoting) {
  const struct {
    const char* name;
    bool quoted;
  } cases[] = {
      {"", false},        {"Sheet1", false},      {"Data_2019", false}, {"Übersicht", false},
      {"My Sheet", true}, {"O'Brien Data", true}, {"2019", true},       {".x", true},
      {"a-b", true},      {"Sum(x)", true},       {"A!B", true},        {"A:B", true},
      {"x.y", true},      {"Q1", true},           {"AB12", true},       {"r1c1", true},
      {"R", true},        {"RC", true},           {"C3", true},         {"Rx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SheetNameNeedsQuotes(c.name), c.quoted) << c.name;
}

TEST(Addresses, SheetQualifiedA1Text) {
  // An apostrophe inside a quoted name is doubled, so the parser can tell it from the closing one.
  EXPECT_EQ(GetSheetCellRangeString("My Sheet", "", 0, 0, 0, 0, kRel, true), "'My Sheet'!A1");
  EXPECT_EQ(GetSheetCellRangeString("O'Brien Data", "", 0, 0, 0, 0, kRel, true),
            "'O''Brien Data'!A1");
  EXPECT_EQ(GetSheetCellRangeString("Sheet1", "", 0, 0, 1, 1, rfAllRel, false), "Sheet1!A1:B2");
  EXPECT_EQ(GetSheetCellRangeString("", "", 0, 0, 1, 1, rfAllRel, false), "A1:B2");
  EXPECT_EQ(GetSheetCellRangeString("Sheet1", "Sheet3", 0, 0, 0, 0, kRel, true),
            "Sheet1:Sheet3!A1");
  // The flag that shrinks a one-cell range also merges two equal sheet names. With false, as in
  // the next check, both the names and the corners stay double.
  EXPECT_EQ(GetSheetCellRangeString("Sheet1", "Sheet1", 0, 0, 0, 0, kRel, true), "Sheet1!A1");
  EXPECT_EQ(GetSheetCellRangeString("Sheet1", "Sheet1", 0, 0, 0, 0, rfAllRel, false),
            "Sheet1:Sheet1!A1:A1");
  // Each sheet name is quoted on its own, with the colon between the two quoted parts.
  EXPECT_EQ(GetSheetCellRangeString("a b", "c'd", 0, 0, 0, 0, kRel, true), "'a b':'c''d'!A1");
}

TEST(Addresses, R1C1Text) {
  // The last two arguments are the base cell. An absolute coordinate ignores it and prints
  // one-based, so row 2 is R3. A relative one prints the offset from the base: row 0 seen from row
  // 2 is R[-2], and an offset of zero has no brackets.
  EXPECT_EQ(GetCellString_R1C1(2, 1, kNone, 0, 0), "R3C2");
  EXPECT_EQ(GetCellString_R1C1(0, 0, kRel, 2, 1), "R[-2]C[-1]");
  EXPECT_EQ(GetCellString_R1C1(2, 1, kRel, 2, 1), "RC");
  EXPECT_EQ(GetCellString_R1C1(4, 1, {rfRow}, 2, 1), "R[2]C2");
  // The offset 4294967294 does not fit a signed 32-bit integer, so the difference has to be taken
  // in a wider type or it would print as R[-2].
  EXPECT_EQ(GetCellString_R1C1(0xFFFFFFFE, 0, kRel, 0, 0), "R[4294967294]C");

  // The second corner follows its own flags: A1:$B$2 seen from A1.
  EXPECT_EQ(GetCellRangeString_R1C1(0, 0, 1, 1, kRel, 0, 0), "RC:R2C2");
  EXPECT_EQ(GetCellRangeString_R1C1(0, 0, 1, 1, rfAllRel, 0, 0), "RC:R[1]C[1]");
  // Equal corners print as one cell here without a flag to ask for it.
  EXPECT_EQ(GetCellRangeString_R1C1(1, 1, 1, 1, rfAllRel, 0, 0), "R[1]C[1]");
  EXPECT_EQ(GetCellRangeString_R1C1(1, 1, 1, 1, kNone, 0, 0), "R2C2");

  EXPECT_EQ(GetSheetCellRangeString_R1C1("", "", 0, 0, 0, 0, kNone, 0, 0), "R1C1");
  EXPECT_EQ(GetSheetCellRangeString_R1C1("Data", "Data", 0, 0, 0, 0, kNone, 0, 0), "Data!R1C1");
  EXPECT_EQ(GetSheetCellRangeString_R1C1("Data", "More", 0, 0, 0, 0, kNone, 0, 0),
            "Data:More!R1C1");
  EXPECT_EQ(GetSheetCellRangeString_R1C1("My Sheet", "", 0, 0, 0, 0, kNone, 0, 0),
            "'My Sheet'!R1C1");
}

TEST(Addresses, OpenDocumentText) {
  EXPECT_EQ(GetCellRangeString_ODS(0, 0, 0, 0, rfAllRel, true), "[.A1]");
  EXPECT_EQ(GetCellRangeString_ODS(0, 0, 0, 0, rfAllRel, false), "[.A1:.A1]");
  EXPECT_EQ(GetCellRangeString_ODS(0, 0, 1, 1, {rfRow, rfCol}, false), "[.A1:.$B$2]");

  // Without a flags argument both corners print as relative; passing kNone, as further down,
  // brings the "$" signs.
  EXPECT_EQ(GetSheetCellRangeString_ODS("", "", 0, 0, 0, 0), "[.A1]");
  EXPECT_EQ(GetSheetCellRangeString_ODS("", "", 0, 0, 1, 1), "[.A1:.B2]");
  EXPECT_EQ(GetSheetCellRangeString_ODS("Sheet1", "", 0, 0, 0, 0), "[Sheet1.A1]");
  // A second sheet equal to the first is left out, but its corner keeps the leading dot.
  EXPECT_EQ(GetSheetCellRangeString_ODS("Sheet1", "Sheet1", 0, 0, 1, 1), "[Sheet1.A1:.B2]");
  EXPECT_EQ(GetSheetCellRangeString_ODS("Sheet1", "Sheet2", 0, 0, 1, 1), "[Sheet1.A1:Sheet2.B2]");
  EXPECT_EQ(GetSheetCellRangeString_ODS("Sheet1", "", 0, 0, 0, 0, kNone), "[Sheet1.$A$1]");
  EXPECT_EQ(GetSheetCellRangeString_ODS("My Sheet", "", 0, 0, 0, 0), "['My Sheet'.A1]");
  // The quoting rule differs from A1 text: "2019" needs quotes there and stands bare here.
  EXPECT_EQ(GetSheetCellRangeString_ODS("2019", "", 0, 0, 0, 0), "[2019.A1]");
}

// The accepted limits are column CRXN (index 65533) and row 4294967295 (index 0xFFFFFFFE); one
// step beyond either fails. The very long letter and digit runs must fail as well, not wrap round
// to a small index. Row 0 is rejected because rows in text start at 1.
TEST(Addresses, ParseCell) {
  const struct {
    const char* text;
    bool ok;
    uint32_t row, col;
    TsRelativeFlags flags;
  } cases[] = {
      {"A1", true, 0, 0, kRel},
      {"$B$3", true, 2, 1, kNone},
      {"b3", true, 2, 1, kRel},
      {"B$3", true, 2, 1, {rfCol}},
      {"$B3", true, 2, 1, {rfRow}},
      {"AAA1", true, 0, 702, kRel},
      {"CRXN1", true, 0, 65533, kRel},
      {"A4294967295", true, 0xFFFFFFFE, 0, kRel},
      // Failures leave every output reset.
      {"CRXO1", false, 0, 0, kNone},
      {"ZZZZ1", false, 0, 0, kNone},
      {"AAAAAAAAAAAAAAAAAAAAAAAA1", false, 0, 0, kNone},
      {"A4294967296", false, 0, 0, kNone},
      {"A99999999999999999999", false, 0, 0, kNone},
      {"A", false, 0, 0, kNone},
      {"A$", false, 0, 0, kNone},
      {"1A", false, 0, 0, kNone},
      {"A1B", false, 0, 0, kNone},
      {"5", false, 0, 0, kNone},
      {"$5", false, 0, 0, kNone},
      {"A0", false, 0, 0, kNone},
      {"", false, 0, 0, kNone},
      {"$", false, 0, 0, kNone},
      {"$$A1", false, 0, 0, kNone},
      {"A$$1", false, 0, 0, kNone},
      {"A-1", false, 0, 0, kNone},
      {"A 1", false, 0, 0, kNone},
      {"Ä1", false, 0, 0, kNone},
  };
  for (const auto& c : cases) {
    // The outputs start with values that no case expects, so a parser that returned without
    // writing them would be caught.
    uint32_t row = 77, col = 77;
    TsRelativeFlags flags{rfRow2};
    EXPECT_EQ(ParseCellStringFlags(c.text, row, col, flags), c.ok) << c.text;
    EXPECT_EQ(row, c.row) << c.text;
    EXPECT_EQ(col, c.col) << c.text;
    EXPECT_EQ(flags, c.flags) << c.text;
    uint32_t r2 = 77, c2 = 77;
    EXPECT_EQ(ParseCellString(c.text, r2, c2), c.ok) << c.text;
    EXPECT_EQ(r2, c.row) << c.text;
  }
}

TEST(Addresses, ParseRange) {
  uint32_t r1, c1, r2, c2;
  TsRelativeFlags f;
  ASSERT_TRUE(ParseCellRangeStringFlags("A1:B2", r1, c1, r2, c2, f));
  EXPECT_EQ(f, rfAllRel);
  EXPECT_EQ((TsCellRange{r1, c1, r2, c2}), (TsCellRange{0, 0, 1, 1}));
  ASSERT_TRUE(ParseCellRangeStringFlags("$A$1:$B$2", r1, c1, r2, c2, f));
  EXPECT_EQ(f, kNone);
  ASSERT_TRUE(ParseCellRangeStringFlags("A$1:$C2", r1, c1, r2, c2, f));
  // The two corners map to separate flags: "A$1" has only its column relative and gives rfCol,
  // "$C2" has only its row relative and gives rfRow2.
  EXPECT_EQ(f, (TsRelativeFlags{rfCol, rfRow2}));
  EXPECT_EQ((TsCellRange{r1, c1, r2, c2}), (TsCellRange{0, 0, 1, 2}));
  // No reordering.
  ASSERT_TRUE(ParseCellRangeString("C3:A1", r1, c1, r2, c2));
  EXPECT_EQ((TsCellRange{r1, c1, r2, c2}), (TsCellRange{2, 2, 0, 0}));

  // The first failing text meets outputs that still hold C3:A1 and the flags of "A$1:$C2", so
  // these checks show that a failure overwrites them. A single cell is not accepted as a range
  // here.
  for (const char* bad : {"A1", "A1:", ":B2", "A1:B2:C3", "A0:B2", "A1:B", "", ":"}) {
    EXPECT_FALSE(ParseCellRangeStringFlags(bad, r1, c1, r2, c2, f)) << bad;
    EXPECT_EQ((TsCellRange{r1, c1, r2, c2}), TsCellRange{}) << bad;
    EXPECT_EQ(f, kNone) << bad;
  }
}

// A single cell leaves the second corner at kNoAddressIndex and sets no flags for it, so callers
// can tell "B2" from "B2:B2". Inside quotes "!" and ":" belong to the name, a doubled apostrophe
// stands for one, and double quotes work as delimiters too.
TEST(Addresses, ParseSheetCellRange) {
  const struct {
    const char* text;
    const char* sheet1;
    const char* sheet2;
    TsCellRange range;
    TsRelativeFlags flags;
  } cases[] = {
      {"'My Sheet'!$A$1", "My Sheet", "", {0, 0, kNoAddressIndex, kNoAddressIndex}, kNone},
      {"Sheet1:Sheet3!A1:B2", "Sheet1", "Sheet3", {0, 0, 1, 1}, rfAllRel},
      {"B2", "", "", {1, 1, kNoAddressIndex, kNoAddressIndex}, kRel},
      {"A1:B2", "", "", {0, 0, 1, 1}, rfAllRel},
      {"'O''Brien Data'!A1", "O'Brien Data", "", {0, 0, kNoAddressIndex, kNoAddressIndex}, kRel},
      {"'A!B:C'!A1", "A!B:C", "", {0, 0, kNoAddressIndex, kNoAddressIndex}, kRel},
      {"'a:b':'c!d'!A1:B2", "a:b", "c!d", {0, 0, 1, 1}, rfAllRel},
      {"\"Two Words\"!A1", "Two Words", "", {0, 0, kNoAddressIndex, kNoAddressIndex}, kRel},
      {"'x'''!A1", "x'", "", {0, 0, kNoAddressIndex, kNoAddressIndex}, kRel},
  };
  for (const auto& c : cases) {
    // The old names must be cleared even when the text has no sheet part, as in "B2".
    std::string s1 = "old", s2 = "old";
    TsCellRange r;
    TsRelativeFlags f;
    ASSERT_TRUE(ParseSheetCellRangeString(c.text, s1, s2, r.Row1, r.Col1, r.Row2, r.Col2, f))
        << c.text;
    EXPECT_EQ(s1, c.sheet1) << c.text;
    EXPECT_EQ(s2, c.sheet2) << c.text;
    EXPECT_EQ(r, c.range) << c.text;
    EXPECT_EQ(f, c.flags) << c.text;
  }
  // The first name comes back empty even where the sheet part was well formed and only the cell
  // failed, as in "Sheet1!A0".
  for (const char* bad : {"'My Sheet!A1", "Sheet1!", "Sheet1!A0", "!", "'x'!A1:B"}) {
    std::string s1 = "old", s2 = "old";
    TsCellRange r;
    TsRelativeFlags f;
    EXPECT_FALSE(ParseSheetCellRangeString(bad, s1, s2, r.Row1, r.Col1, r.Row2, r.Col2, f)) << bad;
    EXPECT_EQ(s1, "") << bad;
  }
}

// Every name the printer produces must come back unchanged through the parser.
TEST(Addresses, SheetNamesRoundTrip) {
  for (const char* name : {"Sheet1", "My Sheet", "O'Brien Data", "2019", ".x", "a-b", "(x)", "A!B",
                           "A:B", "''", "Q1", "R1C1", "x\"y", "Übersicht"}) {
    // Equal corners and the shrinking flag give one absolute cell, for example Sheet1!$C$5, so the
    // parser takes its single-cell path.
    std::string text = GetSheetCellRangeString(name, "", 4, 2, 4, 2, kNone, true);
    std::string s1, s2;
    TsCellRange r;
    TsRelativeFlags f;
    ASSERT_TRUE(ParseSheetCellRangeString(text, s1, s2, r.Row1, r.Col1, r.Row2, r.Col2, f)) << text;
    EXPECT_EQ(s1, name) << text;
    EXPECT_EQ(s2, "") << text;
    EXPECT_EQ(r.Row1, 4u);
    EXPECT_EQ(r.Col1, 2u);

    // With a second sheet the parser has to find the colon between the names and not one inside
    // the first name, as in 'A:B':'Last Sheet'!A1:B2.
    std::string text3d = GetSheetCellRangeString(name, "Last Sheet", 0, 0, 1, 1, rfAllRel);
    ASSERT_TRUE(ParseSheetCellRangeString(text3d, s1, s2, r.Row1, r.Col1, r.Row2, r.Col2, f))
        << text3d;
    EXPECT_EQ(s1, name) << text3d;
    EXPECT_EQ(s2, "Last Sheet") << text3d;
  }
}

TEST(Addresses, ParseSheetCell) {
  std::string sheet = "old";
  uint32_t row, col;
  ASSERT_TRUE(ParseSheetCellString("Sheet1!B3", sheet, row, col));
  EXPECT_EQ(sheet, "Sheet1");
  EXPECT_EQ(row, 2u);
  EXPECT_EQ(col, 1u);
  // The separator between sheet and cell can be chosen and is "!" when left out. A quoted name may
  // contain it, as 'My.Sheet' does below.
  ASSERT_TRUE(ParseSheetCellString("Sheet1.$C$4", sheet, row, col, '.'));
  EXPECT_EQ(sheet, "Sheet1");
  EXPECT_EQ(row, 3u);
  ASSERT_TRUE(ParseSheetCellString("'My.Sheet'.A1", sheet, row, col, '.'));
  EXPECT_EQ(sheet, "My.Sheet");
  ASSERT_TRUE(ParseSheetCellString("D7", sheet, row, col));
  EXPECT_EQ(sheet, "");
  EXPECT_EQ(col, 3u);
  EXPECT_FALSE(ParseSheetCellString("Sheet1!", sheet, row, col));
  EXPECT_FALSE(ParseSheetCellString("Sheet1!7", sheet, row, col));
}

// One optional "$" may come first, and the limits are those of cell addresses. A failure sets the
// output to 0, which is also the value for "$1" and "$A", so only the return value tells them
// apart.
TEST(Addresses, ParseWholeRowsAndColumns) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } rows[] = {{"$1", true, 0},  {"3", true, 2},    {"4294967295", true, 0xFFFFFFFE},
              {"", false, 0},   {"$", false, 0},   {"0", false, 0},
              {"-5", false, 0}, {"$$A", false, 0}, {"4294967296", false, 0},
              {"1x", false, 0}};
  for (const auto& c : rows) {
    uint32_t row = 77;
    EXPECT_EQ(ParseCellRowString(c.text, row), c.ok) << c.text;
    EXPECT_EQ(row, c.value) << c.text;
  }
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cols[] = {{"$A", true, 0},       {"c", true, 2},     {"XFD", true, 16383},
              {"CRXN", true, 65533}, {"CRXO", false, 0}, {"", false, 0},
              {"$", false, 0},       {"A1", false, 0},   {"$$A", false, 0}};
  for (const auto& c : cols) {
    uint32_t col = 77;
    EXPECT_EQ(ParseCellColString(c.text, col), c.ok) << c.text;
    EXPECT_EQ(col, c.value) << c.text;
  }
}

TEST(Addresses, Ordering) {
  int32_t a = 5, b = -3;
  EnsureOrder(a, b);
  EXPECT_EQ(a, -3);
  EXPECT_EQ(b, 5);
  EnsureOrder(a, b);
  EXPECT_EQ(a, -3);

  TsCellRange r;
  // Rows and columns are sorted separately: 9 and 2 swap while 1 and 0xFFFFFFFF stay. The
  // comparison must be unsigned, since as a signed number 0xFFFFFFFF would be -1 and move to the
  // front.
  NormalizeCellRange(r, 9, 1, 2, 0xFFFFFFFF);
  EXPECT_EQ(r, (TsCellRange{2, 1, 9, 0xFFFFFFFF}));
}

// Lower-case letters stand for the first corner and capitals for the second, so "rC" gives rfRow
// and rfCol2. Other characters are ignored, and an empty string gives no flags.
TsRelativeFlags FlagsFromLetters(const std::string& s) {
  TsRelativeFlags f;
  for (char c : s) {
    if (c == 'r') f.Include(rfRow);
    if (c == 'c') f.Include(rfCol);
    if (c == 'R') f.Include(rfRow2);
    if (c == 'C') f.Include(rfCol2);
  }
  return f;
}

// Each reference of the golden table prints as its A1, R1C1 and OpenDocument texts, and the A1
// text parses back to the same reference.
TEST(Addresses, GoldenTable) {
  // ORLA_TEST_DIR must be a string literal, as the path is formed by joining adjacent literals.
  std::ifstream in(ORLA_TEST_DIR "/model/data/addresses_golden.tsv");
  ASSERT_TRUE(in) << "golden table missing";
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
    // The fields are two sheet names, four indexes, the flag letters and the A1, R1C1 and
    // OpenDocument texts. The check must stop the test, because the code below indexes up to f[9].
    // Empty fields between tabs are kept, but an empty last one would be dropped by getline and
    // fail here.
    ASSERT_EQ(f.size(), 10u) << line;
    const std::string &sheet1 = f[0], &sheet2 = f[1];
    const uint32_t r1 = std::stoul(f[2]), c1 = std::stoul(f[3]), r2 = std::stoul(f[4]),
                   c2 = std::stoul(f[5]);
    const TsRelativeFlags flags = FlagsFromLetters(f[6]);
    EXPECT_EQ(GetSheetCellRangeString(sheet1, sheet2, r1, c1, r2, c2, flags, true), f[7]);
    // The R1C1 texts of the table are relative to the base cell at row 2, column 2, which is C3.
    EXPECT_EQ(GetSheetCellRangeString_R1C1(sheet1, sheet2, r1, c1, r2, c2, flags, 2, 2), f[8]);
    EXPECT_EQ(GetSheetCellRangeString_ODS(sheet1, sheet2, r1, c1, r2, c2, flags), f[9]);

    std::string p1, p2;
    TsCellRange r;
    TsRelativeFlags pf;
    ASSERT_TRUE(ParseSheetCellRangeString(f[7], p1, p2, r.Row1, r.Col1, r.Row2, r.Col2, pf))
        << f[7];
    if (r.Row2 == kNoAddressIndex) {  // printed as one cell
      EXPECT_EQ(r.Col2, kNoAddressIndex);
      r.Row2 = r.Row1;
      r.Col2 = r.Col1;
      // The parser sets flags only for the corner it read, so they are copied to the rebuilt
      // second corner before the reference is printed again.
      if (pf.Contains(rfRow)) pf.Include(rfRow2);
      if (pf.Contains(rfCol)) pf.Include(rfCol2);
    }
    EXPECT_EQ(r, (TsCellRange{r1, c1, r2, c2})) << f[7];
    EXPECT_EQ(p1, sheet1) << f[7];
    // Printing again also covers p2 and the flags, which are not compared directly: two equal
    // sheet names may print as one, and p2 then comes back empty.
    EXPECT_EQ(GetSheetCellRangeString(p1, p2, r.Row1, r.Col1, r.Row2, r.Col2, pf, true), f[7]);
    ++count;
  }
  // A table with nothing but comments would otherwise pass without checking anything.
  EXPECT_GT(count, 0);
}

// Printed A1 text parses back to the same cell and flags.
TEST(Addresses, CellTextRoundTrip) {
  // The columns sit where the letter count changes (Z to AA, ZZ to AAA) and at the last one the
  // parser accepts; the rows include the last valid index. The four flag sets are the possible
  // combinations for one cell.
  for (uint32_t col : {0u, 25u, 26u, 701u, 702u, 16383u, 65533u}) {
    for (uint32_t row : {0u, 9u, 1048575u, 0xFFFFFFFEu}) {
      for (TsRelativeFlags f : {kNone, kRel, TsRelativeFlags{rfRow}, TsRelativeFlags{rfCol}}) {
        std::string text = GetCellString(row, col, f);
        uint32_t r, c;
        TsRelativeFlags g;
        ASSERT_TRUE(ParseCellStringFlags(text, r, c, g)) << text;
        EXPECT_EQ(r, row) << text;
        EXPECT_EQ(c, col) << text;
        EXPECT_EQ(g, f) << text;
      }
    }
  }
}

}  // namespace
}  // namespace orla
