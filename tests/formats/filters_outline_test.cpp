// Autofilters and outline groups: read from files another program made, written to each
// format and read back, and bounded on bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../io/orla_dump_run.h"
#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "soffice_oracle.h"

namespace orla {
namespace {

std::string Data(const std::string& name) { return std::string(ORLA_TEST_DIR) + "/formats/data/" + name; }

TsFilterColumn Values(uint32_t col, std::vector<std::string> values, bool blank) {
  TsFilterColumn c;
  c.Col = col;
  c.Kind = fkValues;
  c.Values = std::move(values);
  c.Blank = blank;
  return c;
}

TsFilterColumn Custom(uint32_t col, std::vector<TsCustomFilter> filters, bool isAnd) {
  TsFilterColumn c;
  c.Col = col;
  c.Kind = fkCustom;
  c.Custom = std::move(filters);
  c.And = isAnd;
  return c;
}

TsFilterColumn Top10(uint32_t col, bool top, bool percent, double value) {
  TsFilterColumn c;
  c.Col = col;
  c.Kind = fkTop10;
  c.Top = top;
  c.Percent = percent;
  c.Top10Value = value;
  return c;
}

std::string Save(TsWorkbook& wb, TsSpreadFormatID id) {
  TMemoryStream out;
  wb.WriteToStream(out, id);
  return out.TakeData();
}

void Load(TsWorkbook& wb, const std::string& data, TsSpreadFormatID id) {
  TMemoryStream in(data);
  wb.ReadFromStream(in, id);
}

// The package with one part's text changed.
std::string Patched(const std::string& package, const std::string& part, const std::string& from,
                    const std::string& to) {
  TMemoryStream in(package);
  TStreamUnzipper unzip(in);
  TStreamZipper z;
  for (const std::string& name : unzip.EntryNames()) {
    TMemoryStream src(package), data;
    UnzipToStream(src, name, data);
    std::string text = data.DataString();
    if (name == part) {
      const size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    z.AddEntry(name, text, name != "mimetype");
  }
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

std::string PartOf(const std::string& package, const std::string& name) {
  TMemoryStream in(package), out;
  if (!UnzipToStream(in, name, out)) return {};
  return out.DataString();
}

// Sheet "F": an autofilter over A1:D9 of a list of values, comparisons joined by "and" and by
// "or" with wildcards, and a bottom-percent filter; rows 3 and 5 hidden by it. Sheet "G": row
// groups 2-7 (level 1) with 3-4 (level 2, closed: hidden, the button on row 5), empty rows
// 20-24 grouped too, and column groups B-D / C-D (closed, button on E); summaries above.
void BuildSample(TsWorkbook& wb, bool twoValues) {
  TsWorksheet* f = wb.AddWorksheet("F");
  const char* names[] = {"Name", "a", "b", "c", "an", "b", "d", "bank", "a"};
  for (uint32_t r = 0; r < 9; ++r) {
    f->WriteTextAt(r, 0, names[r]);
    if (r > 0) {
      f->WriteNumberAt(r, 1, r * 1.5);
      f->WriteNumberAt(r, 2, r * 10);
      f->WriteTextAt(r, 3, r % 2 ? "x" : "y");
    }
  }
  f->AutoFilter.SetRange({0, 0, 8, 3});
  f->AutoFilter.SetColumn(twoValues ? Values(0, {"a"}, true) : Values(0, {"a", "b", "an"}, true));
  f->AutoFilter.SetColumn(Custom(1, {{foGreaterEqual, "2"}, {foLess, "8.5"}}, true));
  f->AutoFilter.SetColumn(Custom(2, {{foEqual, "*an*"}, {foNotEqual, "b*"}}, false));
  f->AutoFilter.SetColumn(Top10(3, false, true, 25));
  f->HideRow(2);
  f->HideRow(4);
  TsWorksheet* g = wb.AddWorksheet("G");
  for (uint32_t r = 0; r < 11; ++r)
    for (uint32_t c = 0; c < 6; ++c) g->WriteNumberAt(r, c, r * 10 + c);
  for (uint32_t r = 1; r <= 6; ++r) g->GetRow(r)->OutlineLevel = 1;
  for (uint32_t r = 2; r <= 3; ++r) {
    g->GetRow(r)->OutlineLevel = 2;
    g->GetRow(r)->Hidden = true;
  }
  g->GetRow(4)->Collapsed = true;
  for (uint32_t r = 19; r <= 23; ++r) g->GetRow(r)->OutlineLevel = r == 21 ? 2 : 1;
  g->GetCol(1)->OutlineLevel = 1;
  for (uint32_t c = 2; c <= 3; ++c) {
    g->GetCol(c)->OutlineLevel = 2;
    g->GetCol(c)->Hidden = true;
  }
  g->GetCol(4)->Collapsed = true;
}

struct TOutlineItem {
  uint32_t Index;
  uint8_t Level;
  bool Collapsed, Hidden;
  bool operator==(const TOutlineItem&) const = default;
};

template <class Records>
std::vector<TOutlineItem> OutlineOf(const Records& recs) {
  std::vector<TOutlineItem> out;
  for (const auto& [i, r] : recs)
    if (r.OutlineLevel || r.Collapsed) out.push_back({i, r.OutlineLevel, r.Collapsed, r.Hidden});
  return out;
}

std::string Describe(const TsFilterColumn& c) {
  std::string s = std::to_string(c.Col) + " kind " + std::to_string(c.Kind);
  for (const std::string& v : c.Values) s += " '" + v + "'";
  if (c.Blank) s += " blank";
  for (const TsCustomFilter& f : c.Custom) s += " " + std::string(FilterOperatorNames[f.Op]) + " '" + f.Value + "'";
  if (c.Kind == fkCustom) s += c.And ? " and" : " or";
  if (c.Kind == fkTop10)
    s += std::string(c.Top ? " top " : " bottom ") + std::to_string(c.Top10Value) + (c.Percent ? "%" : "");
  return s;
}

TEST(FiltersOutline, SurviveEachFormat) {
  const struct {
    TsSpreadFormatID id;
    bool twoValues;  // the format holds at most two values of a list
  } formats[] = {{sfidOOXML, false}, {sfidOpenDocument, false}, {sfidBIFF8, true}};
  for (const auto& [id, twoValues] : formats) {
    TsWorkbook wb;
    BuildSample(wb, twoValues);
    wb.GetWorksheetByIndex(1)->OutlineSummaryBelow = id == sfidOpenDocument;  // no such setting there
    TsWorkbook back;
    Load(back, Save(wb, id), id);
    ASSERT_EQ(back.GetWorksheetCount(), 2) << id;
    const TsWorksheet& f = *back.GetWorksheetByIndex(0);
    const TsWorksheet& want = *wb.GetWorksheetByIndex(0);
    ASSERT_TRUE(f.AutoFilter.Active()) << id;
    EXPECT_EQ(f.AutoFilter.Range(), (TsCellRange{0, 0, 8, 3})) << id;
    ASSERT_EQ(f.AutoFilter.Columns().size(), 4u) << id;
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(Describe(f.AutoFilter.Columns()[i]), Describe(want.AutoFilter.Columns()[i])) << id;
    for (uint32_t r = 0; r < 9; ++r) EXPECT_EQ(f.FindRow(r) && f.FindRow(r)->Hidden, r == 2 || r == 4) << id << " row " << r;
    // The range is the autofilter's: no name of it is kept besides.
    EXPECT_EQ(back.DefinedNames().IndexOf("_xlnm._FilterDatabase", 0), -1) << id;
    const TsWorksheet& g = *back.GetWorksheetByIndex(1);
    const TsWorksheet& gw = *wb.GetWorksheetByIndex(1);
    EXPECT_EQ(OutlineOf(g.RowRecords()), OutlineOf(gw.RowRecords())) << id;
    EXPECT_EQ(OutlineOf(g.ColRecords()), OutlineOf(gw.ColRecords())) << id;
    EXPECT_EQ(g.OutlineSummaryBelow, gw.OutlineSummaryBelow) << id;
    EXPECT_TRUE(g.OutlineSummaryRight) << id;
    EXPECT_FALSE(back.GetWorksheetByIndex(1)->AutoFilter.Active()) << id;
  }
}

// A list of more values than .xls holds saves the filter without that column's criteria.
TEST(FiltersOutline, XlsDropsLongValueListsLogged) {
  TsWorkbook wb;
  BuildSample(wb, false);
  TsWorkbook back;
  Load(back, Save(wb, sfidBIFF8), sfidBIFF8);
  bool logged = false;
  for (const std::string& m : wb.ErrorMsgList) logged |= m.find("more than two values") != std::string::npos;
  EXPECT_TRUE(logged);
  const TsAutoFilter& af = back.GetWorksheetByIndex(0)->AutoFilter;
  ASSERT_TRUE(af.Active());
  EXPECT_EQ(af.FindColumn(0), nullptr);
  EXPECT_NE(af.FindColumn(1), nullptr);
}

// The writer nests the groups around the rows it writes: the level-2 group inside the level-1
// one, closed, and empty grouped rows written one by one rather than as one repeated run.
TEST(FiltersOutline, OdsNestsGroups) {
  TsWorkbook wb;
  BuildSample(wb, false);
  const std::string content = PartOf(Save(wb, sfidOpenDocument), "content.xml");
  const size_t g = content.find("table:name=\"G\"");
  ASSERT_NE(g, std::string::npos);
  const std::string table = content.substr(g, content.find("</table:table>", g) - g);
  EXPECT_NE(table.find("<table:table-column-group><table:table-column"), std::string::npos) << table;
  EXPECT_NE(table.find("<table:table-column-group table:display=\"false\">"), std::string::npos);
  EXPECT_NE(table.find("<table:table-row-group><table:table-row"), std::string::npos);
  EXPECT_NE(table.find("<table:table-row-group table:display=\"false\">"), std::string::npos);
  size_t opened = 0, closed = 0;
  for (size_t at = 0; (at = table.find("<table:table-row-group", at)) != std::string::npos; ++at) ++opened;
  for (size_t at = 0; (at = table.find("</table:table-row-group>", at)) != std::string::npos; ++at) ++closed;
  EXPECT_EQ(opened, 4u);  // 2-7, 3-4, 20-24 and 22
  EXPECT_EQ(closed, opened);
}

// Rows the filter hid are written as such, a row hidden by hand (outside the data rows, or the
// header row) as collapsed; both read back hidden.
TEST(FiltersOutline, OdsMarksRowsTheFilterHid) {
  TsWorkbook wb;
  BuildSample(wb, false);
  TsWorksheet* f = wb.GetWorksheetByIndex(0);
  f->HideRow(0);
  f->HideRow(8);
  f->HideRow(9);
  f->HideRow(12);  // an empty row
  const std::string ods = Save(wb, sfidOpenDocument);
  const std::string content = PartOf(ods, "content.xml");
  const size_t at = content.find("table:name=\"F\"");
  ASSERT_NE(at, std::string::npos);
  const std::string table = content.substr(at, content.find("</table:table>", at) - at);
  std::vector<std::string> seen;
  for (size_t p = 0; (p = table.find("<table:table-row ", p)) != std::string::npos; ++p) {
    const std::string tag = table.substr(p, table.find('>', p) - p);
    const size_t v = tag.find("table:visibility=\"");
    seen.push_back(v == std::string::npos ? "" : tag.substr(v + 18, tag.find('"', v + 18) - v - 18));
  }
  // Rows 11-12 are one repeated element.
  const std::vector<std::string> want = {"collapse", "", "filter", "", "filter", "", "", "",
                                         "filter", "collapse", "", "collapse"};
  ASSERT_GE(seen.size(), want.size());
  seen.resize(want.size());
  EXPECT_EQ(seen, want);
  TsWorkbook back;
  Load(back, ods, sfidOpenDocument);
  auto hidden = [&](uint32_t r) {
    const TRow* row = back.GetWorksheetByIndex(0)->FindRow(r);
    return row && row->Hidden;
  };
  for (uint32_t r : {0u, 2u, 4u, 8u, 9u, 12u}) EXPECT_TRUE(hidden(r)) << r;
  EXPECT_FALSE(hidden(1));
}

// One workbook saved by LibreOffice in each format: three sheets with an autofilter each (a
// list of values with blanks, two comparisons, top 3) and the rows it hid, and a sheet of nested
// row and column groups with a closed one. Its .xls keeps two values of the list.
TEST(FiltersOutline, ReadFromLibreOfficeFiles) {
  for (const char* ext : {"xlsx", "ods", "xls"}) {
    const std::string path = Data(std::string("filters_lo.") + ext);
    const std::string expected = std::string(ext) == "xls" ? "filters_lo_xls.filters" : "filters_lo.filters";
    int status = 0;
    EXPECT_EQ(test::RunOrlaDump("--filters " + path, status), test::ReadExpectedDump(Data(expected)))
        << ext;
    EXPECT_EQ(status, 0) << ext;
  }
}

// LibreOffice reads what ORLA wrote: its own .xlsx of each file shows the filter and the
// groups. (It saves the first filtered column of a range only, and reads no list of values from
// .xls: the comparisons are what all three carry through.)
TEST(FiltersOutline, LibreOfficeReadsThem) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice not installed";
  for (const auto& [ext, id] : {std::pair<const char*, TsSpreadFormatID>{"xlsx", sfidOOXML},
                                {"ods", sfidOpenDocument}, {"xls", sfidBIFF8}}) {
    TsWorkbook wb;
    BuildSample(wb, true);
    for (uint32_t col : {0u, 2u, 3u}) wb.GetWorksheetByIndex(0)->AutoFilter.RemoveColumn(col);
    const std::string lo = test::SofficeConvert(Save(wb, id), std::string("sample.") + ext, "xlsx");
    ASSERT_FALSE(lo.empty()) << ext;
    const std::string sheet1 = PartOf(lo, "xl/worksheets/sheet1.xml");
    const std::string sheet2 = PartOf(lo, "xl/worksheets/sheet2.xml");
    EXPECT_NE(sheet1.find("<autoFilter ref=\"A1:D9\""), std::string::npos) << ext << sheet1;
    EXPECT_NE(sheet1.find("<customFilters and=\"true\">"), std::string::npos) << ext << sheet1;
    EXPECT_NE(sheet2.find("outlineLevelRow=\"2\""), std::string::npos) << ext;
    EXPECT_NE(sheet2.find("outlineLevelCol=\"2\""), std::string::npos) << ext;
    const size_t row4 = sheet2.find("<row r=\"4\"");
    ASSERT_NE(row4, std::string::npos) << ext;
    const std::string tag = sheet2.substr(row4, sheet2.find('>', row4) - row4);
    EXPECT_NE(tag.find("hidden=\"true\""), std::string::npos) << ext << tag;
    EXPECT_NE(tag.find("outlineLevel=\"2\""), std::string::npos) << ext << tag;
  }
}

// Levels beyond the highest, an autofilter beyond the sheet, columns outside the range and
// absurd counts are bounded and logged; the cells stay.
TEST(FiltersOutline, BadInputBoundedAndLogged) {
  auto logged = [](const TsWorkbook& wb, const std::string& text) {
    for (const std::string& m : wb.ErrorMsgList)
      if (m.find(text) != std::string::npos) return true;
    return false;
  };
  TsWorkbook wb;
  BuildSample(wb, true);
  const std::string xlsx = Save(wb, sfidOOXML);
  {
    TsWorkbook back;
    Load(back, Patched(Patched(xlsx, "xl/worksheets/sheet2.xml", "outlineLevel=\"1\"", "outlineLevel=\"255\""),
                       "xl/worksheets/sheet2.xml", "outlineLevel=\"2\"", "outlineLevel=\"x\""),
         sfidOOXML);
    const TsWorksheet& g = *back.GetWorksheetByIndex(1);
    EXPECT_EQ(g.MaxColOutlineLevel(), kMaxOutlineLevel);  // column B's
    EXPECT_TRUE(logged(back, "Invalid outline level \"255\""));
    EXPECT_EQ(g.ReadAsNumberAt(10, 0), 100);
  }
  {
    TsWorkbook back;
    Load(back, Patched(xlsx, "xl/worksheets/sheet1.xml", "<autoFilter ref=\"A1:D9\"", "<autoFilter ref=\"A1:XFE9\""),
         sfidOOXML);
    EXPECT_FALSE(back.GetWorksheetByIndex(0)->AutoFilter.Active());
    EXPECT_TRUE(logged(back, "lies outside the sheet"));
    EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(1, 0), "a");
  }
  {
    TsWorkbook back;
    Load(back, Patched(xlsx, "xl/worksheets/sheet1.xml", "<filterColumn colId=\"3\">", "<filterColumn colId=\"70000\">"),
         sfidOOXML);
    EXPECT_EQ(back.GetWorksheetByIndex(0)->AutoFilter.Columns().size(), 3u);
    EXPECT_TRUE(logged(back, "Invalid autofilter column \"70000\""));
  }
  {
    // Groups nested twelve deep in .ods: read as the deepest level the model has.
    std::string groups, ends;
    for (int i = 0; i < 12; ++i) {
      groups += "<table:table-row-group>";
      ends += "</table:table-row-group>";
    }
    const std::string content =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"S\">" + groups +
        "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>" +
        ends + "</table:table></office:spreadsheet></office:body></office:document-content>";
    TStreamZipper z;
    z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    z.AddEntry("content.xml", content);
    TMemoryStream out;
    z.SaveToStream(out);
    TsWorkbook back;
    Load(back, out.TakeData(), sfidOpenDocument);
    EXPECT_TRUE(logged(back, "nest deeper than 7 levels"));
    ASSERT_NE(back.GetWorksheetByIndex(0)->FindRow(0), nullptr);
    EXPECT_EQ(back.GetWorksheetByIndex(0)->FindRow(0)->OutlineLevel, kMaxOutlineLevel);
    EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsNumberAt(0, 0), 1);
  }
  {
    // AUTOFILTERINFO with 65535 columns: the format's sheet has 256.
    std::string xls = Save(wb, sfidBIFF8);
    const std::string info("\x9D\x00\x02\x00\x04\x00", 6);
    const size_t at = xls.find(info);
    ASSERT_NE(at, std::string::npos);
    xls[at + 4] = '\xFF';
    xls[at + 5] = '\xFF';
    TsWorkbook back;
    Load(back, xls, sfidBIFF8);
    EXPECT_FALSE(back.GetWorksheetByIndex(0)->AutoFilter.Active());
    EXPECT_TRUE(logged(back, "has 65535 columns"));
    // Its name stays a name when no autofilter takes it.
    EXPECT_GE(back.DefinedNames().IndexOf("_xlnm._FilterDatabase", 0), 0);
  }
}

}  // namespace
}  // namespace orla
