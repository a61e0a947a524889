// Criteria under a document's settings: wildcards, regular expressions, plain text, matching
// the whole cell or a part of it. Expected values are LibreOffice's for an .ods file with
// the same calculation settings, except where a regular expression fails.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

enum Mode { Regex, Wild, Plain };

struct Case {
  Mode M;
  bool WholeCell;
  const char* Criterion;
  const char* Expected;  // COUNTIF over the texts and the number
};

TsCriteriaSettings Settings(Mode m, bool whole) {
  TsCriteriaSettings s;
  s.RegularExpressions = m == Regex;
  s.Wildcards = m == Wild;
  s.WholeCell = whole;
  s.PatternsMatchNumbers = true;  // as an .ods file has it
  return s;
}

// A sheet of the book under the settings whose A1:A7 hold 1, a, B, b, abc, a.c, x*y.
TsWorksheet* SettingsSheet(TsWorkbook& wb, Mode m, bool whole) {
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  wb.CriteriaSettings = Settings(m, whole);
  sh->WriteNumberAt(0, 0, 1);
  const char* texts[] = {"a", "B", "b", "abc", "a.c", "x*y"};
  for (uint32_t i = 0; i < 6; ++i) sh->WriteTextAt(i + 1, 0, texts[i]);
  return sh;
}

class CriteriaSettingsTest : public ::testing::TestWithParam<Case> {};

TEST_P(CriteriaSettingsTest, CountIfMatchesUnderTheSettings) {
  const Case& c = GetParam();
  TsWorkbook wb;
  TsWorksheet* sh = SettingsSheet(wb, c.M, c.WholeCell);
  // The same criterion typed and held in a cell.
  sh->WriteTextAt(0, 1, c.Criterion);
  std::string typed = c.Criterion;
  for (size_t p = 0; (p = typed.find('"', p)) != std::string::npos; p += 2) typed.insert(p, "\"");
  sh->WriteFormulaAt(0, 2, "COUNTIF(A1:A7,\"" + typed + "\")");
  sh->WriteFormulaAt(1, 2, "COUNTIF(A1:A7,B1)");
  sh->WriteFormulaAt(2, 2, "COUNTIFS(A1:A7,B1)");
  wb.CalcFormulas();
  EXPECT_EQ(sh->ReadAsTextAt(0, 2), c.Expected) << "typed";
  EXPECT_EQ(sh->ReadAsTextAt(1, 2), c.Expected) << "in a cell";
  EXPECT_EQ(sh->ReadAsTextAt(2, 2), c.Expected) << "COUNTIFS";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CriteriaSettingsTest,
    ::testing::Values(
        // Regular expressions, ignoring case, anchored at both ends; numbers by their text.
        Case{Regex, true, "b", "2"}, Case{Regex, true, ".+", "7"}, Case{Regex, true, "a*", "1"},
        Case{Regex, true, "a.c", "2"}, Case{Regex, true, "b*", "2"},
        Case{Regex, true, "x~*y", "0"}, Case{Regex, true, "x\\*y", "1"},
        Case{Regex, true, "<>a.c", "5"}, Case{Regex, true, ">a.c", "4"},
        Case{Regex, true, "=.*", "7"}, Case{Regex, true, "<>.*", "0"},
        Case{Regex, true, "1", "1"},
        // Wildcards.
        Case{Wild, true, ".+", "0"}, Case{Wild, true, "a*", "3"}, Case{Wild, true, "a.c", "1"},
        Case{Wild, true, "b*", "2"}, Case{Wild, true, "x~*y", "1"},
        Case{Wild, true, "x\\*y", "0"}, Case{Wild, true, "<>a.c", "6"},
        Case{Wild, true, "=.*", "0"}, Case{Wild, true, "<>.*", "7"}, Case{Wild, true, "*", "7"},
        Case{Wild, true, "?", "4"},
        // Plain text.
        Case{Plain, true, ".+", "0"}, Case{Plain, true, "a*", "0"},
        Case{Plain, true, "a.c", "1"}, Case{Plain, true, "b", "2"},
        Case{Plain, true, "<>a.c", "6"}, Case{Plain, true, "<>.*", "7"},
        // A part of the cell.
        Case{Plain, false, "b", "3"}, Case{Plain, false, "c", "2"},
        Case{Plain, false, "a.c", "1"}, Case{Regex, false, "b", "3"},
        Case{Regex, false, "a*", "7"}, Case{Regex, false, "a.c", "2"},
        Case{Regex, false, "c", "2"}, Case{Wild, false, "b", "3"},
        Case{Wild, false, "=.*", "1"}, Case{Wild, false, "<>.*", "6"},
        Case{Wild, false, "b*", "3"},
        // A regular expression that does not compile is an error, not a count of nothing.
        Case{Regex, true, "(", "#VALUE!"}, Case{Regex, true, "a[", "#VALUE!"}));

TEST(CriteriaSettings, BacktrackingRegexStopsAtItsLimitWithAnError) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  wb.CriteriaSettings = Settings(Regex, true);
  sh->WriteTextAt(0, 0, "k");
  for (uint32_t r = 1; r < 200; ++r) sh->WriteTextAt(r, 0, std::string(40 + r % 7, 'a') + "!");
  sh->WriteNumberAt(0, 1, 5);
  sh->WriteTextAt(0, 4, "k");
  sh->WriteTextAt(1, 4, "(a|aa)+");
  sh->WriteFormulaAt(0, 2, "COUNTIF(A1:A200,\"(a|aa)+\")");
  sh->WriteFormulaAt(1, 2, "SUMIFS(B1:B200,A1:A200,\"(a|aa)+\")");
  sh->WriteFormulaAt(2, 2, "DCOUNTA(A1:A200,1,E1:E2)");
  sh->WriteFormulaAt(3, 2, "COUNTIF(A1:A200,\"a+!\")");
  wb.CalcFormulas();
  EXPECT_EQ(sh->ReadAsTextAt(0, 2), "#VALUE!");
  EXPECT_EQ(sh->ReadAsTextAt(1, 2), "#VALUE!");
  EXPECT_EQ(sh->ReadAsTextAt(2, 2), "#VALUE!");
  EXPECT_EQ(sh->ReadAsTextAt(3, 2), "199");
}

TEST(CriteriaSettings, WorkbooksOfOtherFormatsUseWildcardsOnTextsOnly) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteNumberAt(0, 0, 1);
  sh->WriteTextAt(1, 0, "a.c");
  sh->WriteTextAt(2, 0, "abc");
  sh->WriteFormulaAt(0, 1, "COUNTIF(A1:A3,\"*\")");
  sh->WriteFormulaAt(1, 1, "COUNTIF(A1:A3,\"a.c\")");
  sh->WriteFormulaAt(2, 1, "COUNTIF(A1:A3,\"a?c\")");
  wb.CalcFormulas();
  EXPECT_EQ(sh->ReadAsTextAt(0, 1), "2");
  EXPECT_EQ(sh->ReadAsTextAt(1, 1), "1");
  EXPECT_EQ(sh->ReadAsTextAt(2, 1), "2");
}

// MATCH and VLOOKUP of a text follow the settings too, and then also find number cells by
// their text. Expected: LibreOffice's MATCH over A1:A7 = 1, a, B, b, abc, a.c, x*y (0: #N/A).
TEST(CriteriaSettings, ExactLookupsMatchUnderTheSettings) {
  const struct {
    Mode M;
    bool WholeCell;
    std::vector<std::pair<const char*, int>> Found;
  } cases[] = {
      {Regex, true, {{"b", 3}, {".+", 1}, {"a*", 2}, {"a.c", 5}, {"x~*y", 0}, {"x\\*y", 7},
                     {"c", 0}, {"[", 0}, {"1", 1}, {"*", 0}, {"1*", 1}, {"x*y", 0}}},
      {Wild, true, {{"b", 3}, {".+", 0}, {"a*", 2}, {"a.c", 6}, {"x~*y", 7}, {"c", 0},
                    {"?", 1}, {"1", 1}, {"*", 1}, {"x*y", 7}}},
      {Plain, true, {{"b", 3}, {"a*", 0}, {"a.c", 6}, {"?", 0}, {"1", 1}, {"*", 0},
                     {"x*y", 7}}},
      {Plain, false, {{"b", 3}, {"c", 5}, {"1", 1}, {"*", 7}, {"1*", 0}}},
      {Regex, false, {{".+", 1}, {"a.c", 5}, {"c", 5}, {"[", 0}, {"*", 7}}},
      {Wild, false, {{"a*", 2}, {"x~*y", 7}, {"c", 5}, {"?", 1}}},
  };
  for (const auto& c : cases) {
    TsWorkbook wb;
    TsWorksheet* sh = SettingsSheet(wb, c.M, c.WholeCell);
    uint32_t row = 0;
    for (const auto& [text, found] : c.Found) {
      sh->WriteTextAt(row, 2, text);
      sh->WriteFormulaAt(row, 3, "MATCH(C" + std::to_string(row + 1) + ",A1:A7,0)");
      sh->WriteFormulaAt(row, 4, "VLOOKUP(C" + std::to_string(row + 1) + ",A1:A7,1,FALSE)");
      ++row;
    }
    wb.CalcFormulas();
    row = 0;
    for (const auto& [text, found] : c.Found) {
      const std::string where = std::to_string(c.M) + (c.WholeCell ? " whole " : " part ") + text;
      EXPECT_EQ(sh->ReadAsTextAt(row, 3), found ? std::to_string(found) : "#N/A") << where;
      EXPECT_EQ(sh->ReadAsTextAt(row, 4), found ? sh->ReadAsTextAt(found - 1, 0) : "#N/A")
          << where;
      ++row;
    }
  }
  // A long line has an index: a number is found by its text there too, and the file's
  // default (no numbers by text) keeps text and numbers apart.
  for (bool numbersAsText : {true, false}) {
    TsWorkbook wb;
    TsWorksheet* sh = wb.AddWorksheet("Sheet1");
    wb.CriteriaSettings = Settings(Wild, true);
    wb.CriteriaSettings.PatternsMatchNumbers = numbersAsText;
    for (uint32_t r = 0; r < 300; ++r) sh->WriteNumberAt(r, 0, r + 1000.5);
    sh->WriteTextAt(100, 0, "1250.5");  // a text before the number that reads the same
    sh->WriteFormulaAt(0, 1, "MATCH(\"1250.5\",A1:A300,0)");
    sh->WriteFormulaAt(1, 1, "MATCH(\"1200.5\",A1:A300,0)");
    sh->WriteFormulaAt(2, 1, "MATCH(\"1200.50\",A1:A300,0)");
    wb.CalcFormulas();
    EXPECT_EQ(sh->ReadAsTextAt(0, 1), "101");
    EXPECT_EQ(sh->ReadAsTextAt(1, 1), numbersAsText ? "201" : "#N/A");
    EXPECT_EQ(sh->ReadAsTextAt(2, 1), "#N/A");
  }
}

}  // namespace
}  // namespace orla
