// Tables in .ods files: LibreOffice's named database ranges read as tables (name, range,
// header row, filter buttons, filter and sort), the ones that are no table kept as before and
// logged, tables written back so that LibreOffice and this reader find them again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../soffice_oracle.h"
#include "orla/formats/ods/ods_tables.h"
#include "orla/model/formula_engine.h"
#include "orla/model/tables.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "ods_package.h"

namespace orla {
namespace {

std::string Data(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/ods/data/" + name;
}

bool Logged(const TsWorkbook& wb, const std::string& text) {
  for (const std::string& m : wb.ErrorMsgList)
    if (m.find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> ColumnNames(const TsTable& t) {
  std::vector<std::string> out;
  for (const TsTableColumn& c : t.Columns) out.push_back(c.Name);
  return out;
}

const TsTable* Find(const TsWorkbook& wb, const std::string& name) {
  const int32_t i = wb.Tables().IndexOf(name);
  return i < 0 ? nullptr : &wb.Tables().At(static_cast<size_t>(i));
}

// A package of one content.xml with sheets "S" (a header row a..d over four rows) and "T",
// and the database ranges given.
std::string Package(const std::string& ranges) {
  std::string rows;
  for (int r = 0; r < 4; ++r) {
    rows += "<table:table-row>";
    for (const char* h : {"a", "b", "c", "d"})
      rows += r == 0 ? std::string("<table:table-cell office:value-type=\"string\"><text:p>") + h +
                           "</text:p></table:table-cell>"
                     : "<table:table-cell office:value-type=\"float\" office:value=\"" +
                           std::to_string(r) + "\"/>";
    rows += "</table:table-row>";
  }
  const std::string content =
      std::string("<office:document-content") + test::kNs +
      "><office:body><office:spreadsheet><table:table table:name=\"S\">" + rows +
      "</table:table><table:table table:name=\"T\">" + rows +
      "</table:table><table:database-ranges>" + ranges +
      "</table:database-ranges></office:spreadsheet></office:body></office:document-content>";
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("content.xml", content);
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

std::string Range(const std::string& name, const std::string& target, const std::string& more = "") {
  return "<table:database-range table:name=\"" + name + "\" table:target-range-address=\"" +
         target + "\"" + more + "/>";
}

// LibreOffice's own file: "Sales" with a comparison and two sort keys, "Dupes" whose header
// row has an empty, a repeated and a numeric cell, "NoHead" without a header row (no table,
// not kept, logged), and the sheet filter of "Other" beside them.
TEST(OdsTables, ReadFromLibreOfficeDatabaseRanges) {
  TsWorkbook wb;
  wb.ReadFromFile(Data("tables-libreoffice.ods"));
  ASSERT_EQ(wb.Tables().Count(), 2u);
  const TsTable* sales = Find(wb, "Sales");
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->Sheet, 0);
  EXPECT_EQ(sales->Range, (TsCellRange{0, 0, 4, 2}));
  EXPECT_TRUE(sales->HeaderRow);
  EXPECT_FALSE(sales->TotalsRow);
  EXPECT_EQ(ColumnNames(*sales), (std::vector<std::string>{"Name", "Qty", "Price"}));
  ASSERT_TRUE(sales->Filter.Active());
  EXPECT_EQ(sales->Filter.Range(), (TsCellRange{0, 0, 4, 2}));
  ASSERT_EQ(sales->Filter.Columns().size(), 1u);
  const TsFilterColumn& qty = sales->Filter.Columns()[0];
  EXPECT_EQ(qty.Col, 1u);
  EXPECT_EQ(qty.Kind, fkCustom);
  ASSERT_EQ(qty.Custom.size(), 1u);
  EXPECT_EQ(qty.Custom[0], (TsCustomFilter{foGreater, "1"}));
  EXPECT_EQ(sales->Sort, (std::vector<TsTableSortKey>{{2, true}, {0, false}}));
  // A table's filter is its own: the sheet has none.
  EXPECT_FALSE(wb.GetWorksheetByIndex(0)->AutoFilter.Active());

  const TsTable* dupes = Find(wb, "Dupes");
  ASSERT_NE(dupes, nullptr);
  EXPECT_EQ(dupes->Sheet, 1);
  EXPECT_EQ(dupes->Range, (TsCellRange{0, 0, 2, 3}));
  EXPECT_EQ(ColumnNames(*dupes), (std::vector<std::string>{"x", "Column2", "x2", "5"}));
  EXPECT_FALSE(dupes->Filter.Active());
  EXPECT_TRUE(dupes->Sort.empty());

  const TsAutoFilter& other = wb.GetWorksheetByIndex(1)->AutoFilter;
  ASSERT_TRUE(other.Active());
  EXPECT_EQ(other.Range(), (TsCellRange{0, 5, 2, 5}));
  EXPECT_EQ(Find(wb, "NoHead"), nullptr);
  EXPECT_TRUE(Logged(wb, "Database range \"NoHead\" is no table (it has no header row): not kept."));
}

// openpyxl's tables saved as .ods by LibreOffice: the filter of values comes along; LibreOffice
// marks no totals row (its range holds it as a data row) and writes no sort of a table.
TEST(OdsTables, ReadFromLibreOfficeConversionOfXlsxTables) {
  TsWorkbook wb;
  wb.ReadFromFile(Data("tables-openpyxl-libreoffice.ods"));
  ASSERT_EQ(wb.Tables().Count(), 2u);
  const TsTable* sales = Find(wb, "Sales");
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->Range, (TsCellRange{0, 0, 4, 3}));
  EXPECT_EQ(ColumnNames(*sales), (std::vector<std::string>{"Name", "Qty", "Price", "Total"}));
  ASSERT_TRUE(sales->Filter.Active());
  ASSERT_EQ(sales->Filter.Columns().size(), 1u);
  EXPECT_EQ(sales->Filter.Columns()[0].Values, (std::vector<std::string>{"a", "c"}));
  const TsTable* lookup = Find(wb, "Lookup");
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup->Sheet, 1);
  EXPECT_EQ(ColumnNames(*lookup), (std::vector<std::string>{"Key", "Value"}));
  EXPECT_TRUE(lookup->Filter.Active());
  EXPECT_FALSE(wb.GetWorksheetByIndex(0)->AutoFilter.Active());
  EXPECT_FALSE(wb.GetWorksheetByIndex(1)->AutoFilter.Active());
}

TEST(OdsTables, ColumnNamesFromHeaderTexts) {
  const struct {
    std::vector<std::string> headers, names;
  } cases[] = {
      {{"a", "b"}, {"a", "b"}},
      {{"", "b", ""}, {"Column1", "b", "Column3"}},
      {{"Qty", "qty", "QTY"}, {"Qty", "qty2", "QTY3"}},
      // A made-up name steps over a header text further right.
      {{"", "Column1"}, {"Column2", "Column1"}},
      {{"x", "x", "x2"}, {"x", "x3", "x2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ods::TableColumnNames(c.headers), c.names);
  // Thousands of equal headers stay linear and unique.
  const std::vector<std::string> many = ods::TableColumnNames(std::vector<std::string>(16384, "v"));
  EXPECT_EQ(many.back(), "v16384");
}

// A workbook with a table of every kind of part on a sheet whose name needs quotes, beside the
// sheet's own filter; a second table without filter buttons.
void BuildTables(TsWorkbook& wb) {
  TsWorksheet* s = wb.AddWorksheet("My Data");
  const char* heads[] = {"Name", "Qty", "Price"};
  for (uint32_t c = 0; c < 3; ++c) s->WriteTextAt(1, 1 + c, heads[c]);
  for (uint32_t r = 2; r < 6; ++r) {
    s->WriteTextAt(r, 1, std::string(1, static_cast<char>('a' + r)));
    s->WriteNumberAt(r, 2, r * 2);
    s->WriteNumberAt(r, 3, r + 0.5);
  }
  s->WriteTextAt(6, 1, "Total");
  s->WriteFormulaAt(6, 2, "SUBTOTAL(109,C3:C6)");
  TsTable t;
  t.Name = "Sales";
  t.Sheet = 0;
  t.Range = {1, 1, 6, 3};
  t.TotalsRow = true;
  for (const char* h : heads) t.Columns.emplace_back().Name = h;
  t.Filter.SetRange({1, 1, 5, 3});
  TsFilterColumn qty;
  qty.Col = 1;
  qty.Kind = fkCustom;
  qty.Custom = {{foGreaterEqual, "6"}, {foLess, "10"}};
  qty.And = true;
  t.Filter.SetColumn(qty);
  TsFilterColumn name;
  name.Col = 0;
  name.Kind = fkValues;
  name.Values = {"c", "d"};
  t.Filter.SetColumn(name);
  t.Sort = {{2, true}, {0, false}};
  wb.AddTable(std::move(t));
  s->WriteTextAt(0, 6, "k");
  s->WriteNumberAt(1, 6, 1);
  TsTable plain;
  plain.Name = "Keys";
  plain.Sheet = 0;
  plain.Range = {0, 6, 1, 6};
  plain.Columns.emplace_back().Name = "k";
  wb.AddTable(std::move(plain));
  s->WriteTextAt(10, 0, "f");
  s->WriteTextAt(11, 0, "p");
  s->AutoFilter.SetRange({10, 0, 12, 0});
}

TEST(OdsTables, RoundTripKeepsTablesBesideTheSheetFilter) {
  TsWorkbook wb;
  BuildTables(wb);
  const std::string ods = test::Save(wb);
  const std::string content = test::Part(ods, "content.xml");
  // After the sheets and the names, in one element with the sheet's own range.
  const size_t ranges = content.find("<table:database-ranges>");
  ASSERT_NE(ranges, std::string::npos);
  EXPECT_GT(ranges, content.rfind("</table:table>"));
  EXPECT_EQ(content.find("<table:database-ranges>", ranges + 1), std::string::npos);
  EXPECT_NE(content.find("table:name=\"__Anonymous_Sheet_DB__0\"", ranges), std::string::npos);
  EXPECT_NE(content.find("<table:database-range table:name=\"Sales\" table:target-range-address="
                         "\"&apos;My Data&apos;.B2:&apos;My Data&apos;.D7\" table:contains-header=\"true\" "
                         "loext:contains-footer=\"true\" table:display-filter-buttons=\"true\">"),
            std::string::npos)
      << content.substr(ranges);
  EXPECT_TRUE(test::WellFormed(content));

  TsWorkbook back;
  test::Load(back, ods);
  EXPECT_TRUE(back.ErrorMsgList.empty()) << back.ErrorMsgList.front();
  ASSERT_EQ(back.Tables().Count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const TsTable& want = wb.Tables().At(i);
    const TsTable* got = Find(back, want.Name);
    ASSERT_NE(got, nullptr) << want.Name;
    EXPECT_EQ(got->Sheet, want.Sheet) << want.Name;
    EXPECT_EQ(got->Range, want.Range) << want.Name;
    EXPECT_EQ(got->HeaderRow, want.HeaderRow) << want.Name;
    EXPECT_EQ(got->TotalsRow, want.TotalsRow) << want.Name;
    EXPECT_EQ(ColumnNames(*got), ColumnNames(want)) << want.Name;
    EXPECT_EQ(got->Filter.Active(), want.Filter.Active()) << want.Name;
    EXPECT_EQ(got->Filter.Columns(), want.Filter.Columns()) << want.Name;
    if (want.Filter.Active()) {
      EXPECT_EQ(got->Filter.Range(), want.Filter.Range()) << want.Name;
    }
    EXPECT_EQ(got->Sort, want.Sort) << want.Name;
  }
  const TsAutoFilter& af = back.GetWorksheetByIndex(0)->AutoFilter;
  ASSERT_TRUE(af.Active());
  EXPECT_EQ(af.Range(), (TsCellRange{10, 0, 12, 0}));
}

// A formula naming a table goes to .ods and back as a live reference to the same cells (in
// whichever form the engine writes it there): its value follows an edit of the column.
// Needs the engine's structured references.
TEST(OdsTables, StructuredReferencesRoundTrip) {
  TsWorkbook wb;
  BuildTables(wb);
  TsWorksheet* s = wb.GetWorksheetByIndex(0);
  try {
    s->WriteFormulaAt(20, 1, "SUM(Sales[Qty])");
  } catch (const std::exception&) {
    GTEST_SKIP() << "the formula engine reads no structured references";
  }
  const TsFormula* f = s->Formulas.FindFormula(s->FindCell(20, 1));
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (!f || !f->Parser || !engine || !engine->HasTableReferences(*f->Parser))
    GTEST_SKIP() << "the formula engine reads no structured references";
  wb.CalcFormulas();
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  test::Load(back, test::Save(wb));
  TsWorksheet& b = *back.GetWorksheetByIndex(0);
  const TCell* cell = b.FindCell(20, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_FALSE(b.ReadFormula(cell).empty());
  back.CalcFormulas();
  EXPECT_EQ(b.ReadAsNumberAt(20, 1), 4 + 6 + 8 + 10);
  b.WriteNumberAt(2, 2, 104);
  back.CalcFormulas();
  EXPECT_EQ(b.ReadAsNumberAt(20, 1), 104 + 6 + 8 + 10) << b.ReadFormula(cell);
}

// Database ranges that are no table: what they were before (a sheet filter when they show
// buttons, else nothing), each logged; the cells stay.
TEST(OdsTables, BadRangesStayWhatTheyWereAndAreLogged) {
  const std::string buttons = " table:display-filter-buttons=\"true\"";
  const struct {
    const char* what;
    std::string ranges;
    std::vector<std::string> tables;
    bool sheetFilter;  // sheet S ends with an autofilter
    std::string log;
  } cases[] = {
      {"two of one name", Range("A", "S.A1:S.B4") + Range("a", "T.A1:T.B4", buttons), {"A"}, false,
       "Database range \"a\" is no table (Duplicate table name \"a\"): read as its sheet's filter."},
      {"overlap", Range("A", "S.A1:S.B4") + Range("B", "S.B1:S.C4", buttons), {"A"}, true,
       "Database range \"B\" is no table (Table \"B\" overlaps table \"A\"): read as its sheet's "
       "filter."},
      {"outside the sheet", Range("Far", "S.A1:S.XFE4", buttons), {}, false,
       "Database range \"Far\" is no table (it lies outside the sheet): read as its sheet's filter."},
      {"no sheet", Range("Lost", "Nowhere.A1:Nowhere.B2"), {}, false,
       "Database range \"Lost\" is no table (no sheet \"Nowhere\"): not kept."},
      {"bad name", Range("A1", "S.A1:S.B4", buttons), {}, true,
       "Database range \"A1\" is no table ("},
      {"bad address", Range("X", "S.A1:T.B4"), {}, false,
       "Database range \"X\" is no table (invalid address \"S.A1:T.B4\"): not kept."},
  };
  for (const auto& c : cases) {
    TsWorkbook wb;
    test::Load(wb, Package(c.ranges));
    std::vector<std::string> names;
    for (const TsTable& t : wb.Tables().Items()) names.push_back(t.Name);
    EXPECT_EQ(names, c.tables) << c.what;
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->AutoFilter.Active(), c.sheetFilter) << c.what;
    EXPECT_TRUE(Logged(wb, c.log)) << c.what << ": " << (wb.ErrorMsgList.empty() ? "" : wb.ErrorMsgList.back());
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->ReadAsTextAt(0, 1), "b") << c.what;
  }
}

// Ten thousand database ranges on one sheet: the ones that fit are tables, the overlapping
// rest is logged in a bounded number of lines.
TEST(OdsTables, TenThousandRangesBoundedAndLogged) {
  std::string ranges;
  for (int i = 0; i < 10000; ++i) ranges += Range("T" + std::to_string(i), "S.A1:S.D4");
  TsWorkbook wb;
  test::Load(wb, Package(ranges));
  EXPECT_EQ(wb.Tables().Count(), 1u);
  EXPECT_LE(wb.ErrorMsgList.size(), 25u);
  EXPECT_TRUE(Logged(wb, "9979 more database ranges are no tables."));
}

// LibreOffice reads the tables ORLA wrote as its database ranges: its .xlsx of them has the
// tables with their filters, and its .ods keeps the sort keys.
TEST(OdsTables, LibreOfficeReadsThem) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice not installed";
  TsWorkbook wb;
  BuildTables(wb);
  const std::string ods = test::Save(wb);
  const std::string xlsx = test::SofficeConvert(ods, "tables.ods", "xlsx");
  ASSERT_FALSE(xlsx.empty());
  std::string all;
  for (int i = 1; i <= 2; ++i) all += test::Part(xlsx, "xl/tables/table" + std::to_string(i) + ".xml");
  EXPECT_NE(all.find("name=\"Sales\""), std::string::npos) << all;
  EXPECT_NE(all.find("ref=\"B2:D7\""), std::string::npos) << all;
  EXPECT_NE(all.find("<filterColumn colId=\"1\"><customFilters and=\"true\">"), std::string::npos) << all;
  EXPECT_NE(all.find("name=\"Keys\""), std::string::npos) << all;
  EXPECT_NE(all.find("<tableColumn id=\"2\" name=\"Qty\"/>"), std::string::npos) << all;
  const std::string again = test::Part(test::SofficeConvert(ods, "tables.ods", "ods"), "content.xml");
  EXPECT_NE(again.find("<table:sort-by table:field-number=\"2\" table:order=\"descending\""),
            std::string::npos)
      << again;
  TsWorkbook back;
  test::Load(back, test::SofficeConvert(ods, "tables.ods", "ods"));
  const TsTable* sales = Find(back, "Sales");
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->Sort, (std::vector<TsTableSortKey>{{2, true}, {0, false}}));
  EXPECT_EQ(sales->Filter.Columns(), wb.Tables().At(0).Filter.Columns());
}

}  // namespace
}  // namespace orla
