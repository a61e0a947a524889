// The autofilter of a sheet and the outline levels of its rows and columns.
#include <gtest/gtest.h>

#include "orla/model/autofilter.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

TsFilterColumn Column(uint32_t col) {
  TsFilterColumn c;
  c.Col = col;
  c.Values = {"x"};
  return c;
}

TEST(AutoFilter, ColumnsStayInsideTheRange) {
  TsAutoFilter af;
  EXPECT_FALSE(af.SetColumn(Column(0)));  // no range yet
  af.SetRange({9, 5, 2, 2});              // corners in any order
  EXPECT_EQ(af.Range(), (TsCellRange{2, 2, 9, 5}));
  EXPECT_TRUE(af.SetColumn(Column(3)));
  EXPECT_TRUE(af.SetColumn(Column(1)));
  EXPECT_FALSE(af.SetColumn(Column(4)));  // the range is 4 columns wide
  TsFilterColumn changed = Column(1);
  changed.Blank = true;
  EXPECT_TRUE(af.SetColumn(changed));  // replaces, sorted by column
  ASSERT_EQ(af.Columns().size(), 2u);
  EXPECT_EQ(af.Columns()[0], changed);
  EXPECT_EQ(af.Columns()[1].Col, 3u);
  EXPECT_TRUE(af.IsHeaderCell(2, 5));
  EXPECT_FALSE(af.IsHeaderCell(3, 5));
  EXPECT_FALSE(af.IsHeaderCell(2, 6));
  af.SetRange({2, 2, 9, 3});  // narrower: column 3 goes
  ASSERT_EQ(af.Columns().size(), 1u);
  af.RemoveColumn(1);
  EXPECT_TRUE(af.Columns().empty());
  af.Clear();
  EXPECT_FALSE(af.Active());
  EXPECT_FALSE(af.IsHeaderCell(2, 2));
}

// A sheet's "_FilterDatabase" name belongs to its autofilter; another sheet's stays a name.
TEST(AutoFilter, AdoptsTheFilterDatabaseName) {
  TsWorkbook wb;
  TsWorksheet* a = wb.AddWorksheet("A");
  TsWorksheet* b = wb.AddWorksheet("My B");
  TsWorksheet* c = wb.AddWorksheet("C");
  a->AutoFilter.SetRange({0, 0, 4, 1});
  // As the .xls reader leaves it: the width known, the range from the name.
  b->AutoFilter.SetRange({0, 0, 0, 2});
  b->AutoFilter.SetColumn(Column(2));
  b->AutoFilter.RangeFromName = true;
  c->AutoFilter.SetRange({0, 0, 0, 0});
  c->AutoFilter.RangeFromName = true;
  wb.AddDefinedName("_xlnm._FilterDatabase", "A!$A$1:$B$5", 0, true);
  wb.AddDefinedName("_xlnm._FilterDatabase", "'My B'!$C$3:$E$9", 1, true);
  wb.AddDefinedName("_xlnm._FilterDatabase", "A!$A$1:$B$5", 2, true);  // names another sheet
  wb.AddDefinedName("Total", "A!$B$5");
  TsWorksheet* d = wb.AddWorksheet("D");
  wb.AddDefinedName("_xlnm._FilterDatabase", "D!$A$1:$A$3", 3, true);
  AdoptFilterDatabaseNames(wb);
  EXPECT_EQ(a->AutoFilter.Range(), (TsCellRange{0, 0, 4, 1}));
  EXPECT_EQ(b->AutoFilter.Range(), (TsCellRange{2, 2, 8, 4}));
  EXPECT_FALSE(b->AutoFilter.RangeFromName);
  EXPECT_NE(b->AutoFilter.FindColumn(2), nullptr);
  EXPECT_FALSE(c->AutoFilter.Active());
  EXPECT_FALSE(d->AutoFilter.Active());
  EXPECT_EQ(wb.DefinedNames().IndexOf("_xlnm._FilterDatabase", 0), -1);
  EXPECT_EQ(wb.DefinedNames().IndexOf("_xlnm._FilterDatabase", 1), -1);
  EXPECT_EQ(wb.DefinedNames().IndexOf("_xlnm._FilterDatabase", 2), -1);
  EXPECT_GE(wb.DefinedNames().IndexOf("_xlnm._FilterDatabase", 3), 0);  // an advanced filter's
  EXPECT_GE(wb.DefinedNames().IndexOf("Total", -1), 0);
  bool logged = false;
  for (const std::string& m : wb.ErrorMsgList) logged |= m.find("\"C\"") != std::string::npos;
  EXPECT_TRUE(logged);
}

// The rows a filter's criteria hide. The sheet: a header row, then rows 1..8 of
// (name, amount) with a blank name in row 6 and a blank amount in row 7.
TEST(AutoFilter, HiddenRowsFollowTheCriteria) {
  TsWorkbook wb;
  TsWorksheet& s = *wb.AddWorksheet("S");
  s.WriteTextAt(0, 0, "Name");
  s.WriteTextAt(0, 1, "Amount");
  const char* names[] = {"apple", "Pear", "apricot", "plum", "Apple", "", "kiwi", "a*b"};
  const double amounts[] = {5, 12, 7.5, 30, 1, 8, -1, 2};
  for (uint32_t i = 0; i < 8; ++i) {
    if (*names[i]) s.WriteTextAt(i + 1, 0, names[i]);
    if (i != 6) s.WriteNumberAt(i + 1, 1, amounts[i]);
  }
  s.WriteTextAt(4, 2, "outside");  // beyond the range's columns
  auto values = [](uint32_t col, std::vector<std::string> v, bool blank = false) {
    TsFilterColumn c;
    c.Col = col;
    c.Values = std::move(v);
    c.Blank = blank;
    return c;
  };
  auto custom = [](uint32_t col, std::vector<TsCustomFilter> v, bool both = false) {
    TsFilterColumn c;
    c.Col = col;
    c.Kind = fkCustom;
    c.Custom = std::move(v);
    c.And = both;
    return c;
  };
  auto top = [](bool topItems, bool percent, double n) {
    TsFilterColumn c;
    c.Col = 1;
    c.Kind = fkTop10;
    c.Top = topItems;
    c.Percent = percent;
    c.Top10Value = n;
    return c;
  };
  struct Case {
    const char* name;
    std::vector<TsFilterColumn> columns;
    std::string hidden;  // one mark per data row: x hidden, . shown
  } cases[] = {
      {"no criteria", {}, "........"},
      {"values, case ignored", {values(0, {"APPLE", "plum"})}, ".xx..xxx"},
      {"values with blanks", {values(0, {"kiwi"}, true)}, "xxxxx..x"},
      {"numbers by their shown text", {values(1, {"7.5", "30"})}, "xx..xxxx"},
      {"two columns combine", {values(0, {"apple", "Apple", "Pear"}), values(1, {"5", "12"})}, "..xxxxxx"},
      {"custom greater or equal", {custom(1, {{foGreaterEqual, "8"}})}, "x.x.x.xx"},
      {"custom between (and)", {custom(1, {{foGreater, "1"}, {foLess, "10"}}, true)}, ".x.xx.x."},
      {"custom either (or)", {custom(1, {{foLess, "2"}, {foGreater, "20"}})}, "xxx..xxx"},
      {"wildcards", {custom(0, {{foEqual, "a*"}})}, ".x.x.xx."},
      {"escaped wildcard", {custom(0, {{foEqual, "a~*b"}})}, "xxxxxxx."},
      {"question mark", {custom(0, {{foEqual, "p???"}})}, "x.x.xxxx"},
      {"not equal keeps blanks", {custom(0, {{foNotEqual, "apple"}})}, "x...x..."},
      {"equal empty is the blanks", {custom(0, {{foEqual, ""}})}, "xxxxx.xx"},
      {"text does not order against numbers", {custom(0, {{foGreater, "5"}})}, "xxxxxxxx"},
      {"top 2", {top(true, false, 2)}, "x.x.xxxx"},
      {"bottom 3", {top(false, false, 3)}, ".xxx.xx."},
      {"top 30 percent of 7 numbers", {top(true, true, 30)}, "x.x.xxxx"},
      {"top more than there are", {top(true, false, 50)}, "......x."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.AutoFilter.Clear();
    s.AutoFilter.SetRange({0, 0, 8, 1});
    for (const TsFilterColumn& col : c.columns) ASSERT_TRUE(s.AutoFilter.SetColumn(col));
    const std::vector<bool> hidden = FilterHiddenRows(s, s.AutoFilter);
    std::string got;
    for (bool h : hidden) got += h ? 'x' : '.';
    EXPECT_EQ(got, c.hidden);
  }
  // A column's own dropdown leaves its criteria out.
  s.AutoFilter.Clear();
  s.AutoFilter.SetRange({0, 0, 8, 1});
  s.AutoFilter.SetColumn(values(0, {"kiwi"}));
  s.AutoFilter.SetColumn(custom(1, {{foGreater, "6"}}));
  std::string got;
  for (bool h : FilterHiddenRows(s, s.AutoFilter, 0)) got += h ? 'x' : '.';
  EXPECT_EQ(got, "x...x.xx");
  // A range over whole columns ends at the last row with a cell: empty rows past it stay.
  s.AutoFilter.SetRange({0, 0, 1048575, 1});
  EXPECT_EQ(FilterHiddenRows(s, s.AutoFilter).size(), 8u);
  // No data rows, no filter: nothing to hide.
  s.AutoFilter.SetRange({0, 0, 0, 1});
  EXPECT_TRUE(FilterHiddenRows(s, s.AutoFilter).empty());
  s.AutoFilter.Clear();
  EXPECT_TRUE(FilterHiddenRows(s, s.AutoFilter).empty());
}

// In a 1904 workbook a criterion's number is a serial there: a date cell compares as its
// serial, among the numbers of its column.
TEST(AutoFilter, DateCellsCompareAsSerialsOfTheWorkbooksDateSystem) {
  TsWorkbook wb;
  wb.NullDate = nd19040101;
  TsWorksheet& s = *wb.AddWorksheet("S");
  s.WriteTextAt(0, 0, "When");
  s.WriteDateTime(s.GetCell(1, 0), 43831);  // 2020-01-01, serial 42369
  s.WriteNumberAt(2, 0, 42000);
  s.WriteNumberAt(3, 0, 43000);
  auto column = [](TsFilterColumn c) {
    c.Col = 0;
    return c;
  };
  TsFilterColumn greater, top;
  greater.Kind = fkCustom;
  greater.Custom = {{foGreater, "42500"}};
  top.Kind = fkTop10;
  top.Top = false;
  top.Top10Value = 2;
  struct Case {
    const char* name;
    TsFilterColumn column;
    std::string hidden;
  } cases[] = {
      {"custom greater", column(greater), "xx."},
      {"bottom 2", column(top), "..x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.AutoFilter.Clear();
    s.AutoFilter.SetRange({0, 0, 3, 0});
    ASSERT_TRUE(s.AutoFilter.SetColumn(c.column));
    std::string got;
    for (bool h : FilterHiddenRows(s, s.AutoFilter)) got += h ? 'x' : '.';
    EXPECT_EQ(got, c.hidden);
  }
}

TEST(AutoFilter, WildcardMatching) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"", "", true},        {"", "*", true},         {"abc", "a*", true},      {"abc", "*c", true},
      {"abc", "*b*", true},  {"abc", "a?c", true},    {"abc", "a?", false},     {"ABC", "abc", true},
      {"a*c", "a~*c", true}, {"abc", "a~*c", false},  {"a?", "a~?", true},      {"ab", "a~?", false},
      {"aXbXc", "a*b*c", true}, {"aaab", "*ab", true}, {"abab", "*ab*ab", true}, {"ab", "*ab*ab", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FilterWildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

TEST(Outline, RowAndColumnInfoKeepLevels) {
  TsWorkbook wb;
  TsWorksheet& sheet = *wb.AddWorksheet("S");
  TRow row;
  row.OutlineLevel = 200;
  row.Collapsed = true;
  sheet.WriteRowInfo(4, row);
  EXPECT_EQ(sheet.FindRow(4)->OutlineLevel, kMaxOutlineLevel);
  EXPECT_TRUE(sheet.FindRow(4)->Collapsed);
  TCol col;
  col.OutlineLevel = 3;
  sheet.WriteColInfo(2, col);
  EXPECT_EQ(sheet.MaxRowOutlineLevel(), kMaxOutlineLevel);
  EXPECT_EQ(sheet.MaxColOutlineLevel(), 3);
  // The records keep their size: a byte and a flag more fit in their padding.
  EXPECT_LE(sizeof(TRow), 20u);
  EXPECT_LE(sizeof(TCol), 20u);
}

}  // namespace
}  // namespace orla
