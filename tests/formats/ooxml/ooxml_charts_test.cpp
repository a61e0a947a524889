// Charts of a package: what each type of chart (written by openpyxl) reads into, what a save
// keeps of it (read back by ORLA, openpyxl and LibreOffice), how series references follow
// inserted and deleted lines and renamed sheets, what the other formats log of the charts
// they drop, and what bad chart parts cost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "orla/model/charts.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../save_load.h"
#include "../soffice_oracle.h"
#include "ooxml_test_util.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

// Tests charts in xlsx packages from two sources: fixture files on disk, checked against a table
// of expected facts, and small packages put together in memory from XML strings. Most tests run
// one path: a workbook is read or built, saved to bytes, loaded into a second workbook and
// compared with the first. ExpectFixture serves both the plain read and the round trip, so the two
// are held to the same facts. The hand-made packages come from nested helpers, where Ser goes into
// Chart and both Chart and Anchor go into ChartPackage. What was lost is checked through the
// workbook's message list, joined into one text by LogOf.
const std::string kDir = std::string(ORLA_TEST_DIR) + "/formats/ooxml/data/charts/";
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace of the r:id attributes and as the stem of relationship types, so
// kRel + "/chart" is the type that leads from a drawing to its chart part.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The namespace of the .rels parts themselves, which is not the same as kRel.
const std::string kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kXdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kC = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// Joins the messages with a newline after each, so one find can search them all. A workbook with
// no messages gives an empty string, which is what ChartSheetsAreKept compares with.
std::string LogOf(const TsWorkbook& wb) {
  std::string s;
  for (const std::string& m : wb.ErrorMsgList) s += m + "\n";
  return s;
}

// What one fixture must read into. File is both the file's name without its extension and the
// chart's title. Type and Grouping are also used as array indexes in OpenpyxlReadsTheSavedType.
struct TFixture {
  const char* File;
  TsChartType Type;
  TsChartGrouping Grouping;
  size_t Series;
  const char* Values;      // of the first series
  const char* Categories;  // of the first series (x values of scatter and bubble)
};

// openpyxl's fixtures: one chart at E2 of "Data" per file, titled with the file's name.
const TFixture kFixtures[] = {
    {"column_clustered", ctyColumn, cgClustered, 2, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"column_stacked", ctyColumn, cgStacked, 2, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"column_percent", ctyColumn, cgPercentStacked, 2, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"bar_clustered", ctyBar, cgClustered, 2, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"bar_stacked", ctyBar, cgStacked, 2, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"bar_percent", ctyBar, cgPercentStacked, 2, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"line", ctyLine, cgStandard, 2, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"area", ctyArea, cgStandard, 2, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"radar", ctyRadar, cgStandard, 2, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"pie", ctyPie, cgStandard, 1, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"doughnut", ctyDoughnut, cgStandard, 1, "'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5"},
    {"scatter", ctyScatter, cgStandard, 2, "'Data'!$B$2:$B$5", "'Data'!$D$2:$D$5"},
    {"bubble", ctyBubble, cgStandard, 1, "'Data'!$B$2:$B$5", "'Data'!$C$2:$C$5"},
};

// Checks a workbook against its row of the table, whether it came from the fixture or from a saved
// copy. The counts are asserted before At(0) and Series[0] are used, because those need at least
// one element. A failed ASSERT ends this helper only, not the test that called it.
void ExpectFixture(const TsWorkbook& wb, const TFixture& f) {
  SCOPED_TRACE(f.File);
  ASSERT_EQ(wb.GetWorksheetCount(), 1);
  const TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
  ASSERT_EQ(sheet->Charts.Count(), 1u);
  const TsChart& c = sheet->Charts.At(0);
  EXPECT_EQ(c.Type, f.Type);
  EXPECT_EQ(c.Grouping, f.Grouping);
  EXPECT_EQ(c.Title, f.File);
  // Anchors count from zero, so cell E2 is row 1, column 4.
  EXPECT_EQ(c.Anchor.Row1, 1u);
  EXPECT_EQ(c.Anchor.Col1, 4u);
  EXPECT_GT(c.Anchor.Col2, c.Anchor.Col1);  // 15 cm wide
  EXPECT_GT(c.Anchor.Row2, c.Anchor.Row1);
  ASSERT_EQ(c.Series.size(), f.Series);
  EXPECT_EQ(c.Series[0].Values.Ref, f.Values);
  EXPECT_EQ(c.Series[0].Categories.Ref, f.Categories);
  // One log line with the word "chart" in it fails the fixture, since nothing of these charts may
  // be reported as lost.
  EXPECT_EQ(LogOf(wb).find("chart"), std::string::npos) << LogOf(wb);
}

// Reads the fixtures from disk without saving, so a failure here points at the reader, while a
// failure only in the round trip points at the writer.
TEST(OOXMLCharts, EveryTypeIsRead) {
  for (const TFixture& f : kFixtures) {
    TsWorkbook wb;
    wb.ReadFromFile(kDir + f.File + ".xlsx");
    ExpectFixture(wb, f);
  }
  // What some types say beyond their series.
  TsWorkbook bar;
  bar.ReadFromFile(kDir + "bar_stacked.xlsx");
  const TsChart& b = bar.GetWorksheetByIndex(0)->Charts.At(0);
  EXPECT_EQ(b.XAxis.Title, "Month");
  EXPECT_EQ(b.YAxis.Title, "Sales");
  // References are compared as text: the name has no dollar signs, while the value ranges do, and
  // the reader must not bring them into one form.
  EXPECT_EQ(b.Series[0].Name.Ref, "'Data'!B1");
  EXPECT_EQ(b.Legend, clpRight);
  TsWorkbook xy;
  xy.ReadFromFile(kDir + "scatter.xlsx");
  const TsChart& s = xy.GetWorksheetByIndex(0)->Charts.At(0);
  // The limits are optional: the flag says whether the file gave one, and the number counts only
  // when the flag is set.
  EXPECT_TRUE(s.XAxis.HasMin && s.XAxis.HasMax);
  EXPECT_EQ(s.XAxis.Max, 5);
  EXPECT_TRUE(s.YAxis.HasMajorUnit);
  EXPECT_EQ(s.YAxis.MajorUnit, 5);
  EXPECT_EQ(s.Series[1].Marker, "circle");
  EXPECT_EQ(s.Style, 13);
  TsWorkbook bubble;
  bubble.ReadFromFile(kDir + "bubble.xlsx");
  const TsChartSeries& z = bubble.GetWorksheetByIndex(0)->Charts.At(0).Series[0];
  // The three columns of a bubble series must not be mixed up: the table expects y values from
  // column B and x values from column C, which leaves column D for the sizes.
  EXPECT_EQ(z.BubbleSizes.Ref, "'Data'!$D$2:$D$5");
  EXPECT_EQ(z.Name.Texts, std::vector<std::string>{"North"});
}

// The tag keeps the tests of one process apart and the process id keeps parallel runs apart. A
// directory that exists already is no error. The caller removes it.
std::string TempDir(const std::string& tag) {
  const auto dir = std::filesystem::temp_directory_path() / ("orla-charts-" + tag + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Sends the error stream into the returned text, so a Python traceback shows up in the failure
// message. It also means that a warning printed by the script would break an exact comparison of
// the output.
std::string RunCapture(const std::string& cmd, int& status) {
  return test::RunCommandOutput(cmd + " 2>&1", status);
}

// Saved by ORLA and read again, every fixture is the chart it was: by ORLA, and by openpyxl
// with the same type, grouping, series references and anchor.
TEST(OOXMLCharts, SavedChartsKeepTypeSeriesAndAnchor) {
  const std::string dir = TempDir("rt");
  std::string expected;
  for (const TFixture& f : kFixtures) {
    TsWorkbook wb;
    wb.ReadFromFile(kDir + f.File + ".xlsx");
    // The same bytes are used twice: loaded back here and written to disk for openpyxl, so both
    // readers judge one and the same save.
    const std::string saved = test::SaveXlsx(wb);
    TsWorkbook back;
    test::LoadXlsx(back, saved);
    ExpectFixture(back, f);
    const TsChart& a = wb.GetWorksheetByIndex(0)->Charts.At(0);
    const TsChart& b = back.GetWorksheetByIndex(0)->Charts.At(0);
    // ExpectFixture checks the lower right corner only for being beyond the upper left one; the
    // exact cell comes from the first workbook.
    EXPECT_EQ(b.Anchor.Row2, a.Anchor.Row2) << f.File;
    EXPECT_EQ(b.Anchor.Col2, a.Anchor.Col2) << f.File;
    EXPECT_NEAR(b.Anchor.OffsetX2, a.Anchor.OffsetX2, 1e-4) << f.File;  // written in whole EMUs
    EXPECT_EQ(b.Series[0].Name.Ref, a.Series[0].Name.Ref) << f.File;
    EXPECT_EQ(b.XAxis.Title, a.XAxis.Title) << f.File;
    EXPECT_EQ(b.Legend, a.Legend) << f.File;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before Python opens it.
    std::ofstream(dir + "/" + f.File + ".xlsx", std::ios::binary) << saved;
    // Builds the line the script must print, for example "pie 1 'Data'!$B$2:$B$5 'Data'!$A$2:$A$5
    // 1 4", where the last two numbers are the zero-based row and column of E2.
    expected += std::string(f.File) + " " + std::to_string(f.Series) + " " + f.Values + " " +
                f.Categories + " 1 4\n";
  }
  // Asked only now, so ORLA's own round trip is checked on machines without openpyxl too. The
  // directory has to be removed first, because GTEST_SKIP returns from the test.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  }
  // The names go to the script in table order, the order in which expected was built; the two
  // texts are compared as a whole, so the orders must agree.
  std::string names;
  for (const TFixture& f : kFixtures) names += std::string(" ") + f.File;
  // Scatter and bubble series keep their data in xVal and yVal, the others in cat and val, so the
  // script takes whichever is set. Categories may be a number or a text reference, hence the
  // choice between numRef and strRef.
  std::ofstream(dir + "/c.py") <<
      "import sys, openpyxl\n"
      "for name in sys.argv[2:]:\n"
      "  c = openpyxl.load_workbook(sys.argv[1] + '/' + name + '.xlsx').active._charts[0]\n"
      "  s = c.series[0]\n"
      "  cat = s.xVal if s.xVal is not None else s.cat\n"
      "  val = s.yVal if s.yVal is not None else s.val\n"
      "  frm = c.anchor._from\n"
      "  print(name, len(c.series), val.numRef.f, (cat.numRef or cat.strRef).f, frm.row, frm.col)\n";
  int status;
  // The directory is quoted for the shell. The names are not, so a fixture's name must stay free
  // of spaces and shell characters.
  const std::string out = RunCapture("/usr/bin/python3 '" + dir + "/c.py' '" + dir + "'" + names, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, expected);
  std::filesystem::remove_all(dir);
}

// The type and grouping openpyxl reads back (its chart's tag and grouping).
TEST(OOXMLCharts, OpenpyxlReadsTheSavedType) {
  // Asked before the directory is made, so skipping leaves nothing to remove.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  const std::string dir = TempDir("types");
  std::string expected, names;
  for (const TFixture& f : kFixtures) {
    TsWorkbook wb;
    wb.ReadFromFile(kDir + f.File + ".xlsx");
    std::ofstream(dir + "/" + f.File + ".xlsx", std::ios::binary) << test::SaveXlsx(wb);
    names += std::string(" ") + f.File;
  }
  // Prints name, tag, type and grouping, with "-" where the chart object has no such attribute;
  // column_stacked should give "column_stacked barChart col stacked".
  std::ofstream(dir + "/c.py") <<
      "import sys, openpyxl\n"
      "for name in sys.argv[2:]:\n"
      "  c = openpyxl.load_workbook(sys.argv[1] + '/' + name + '.xlsx').active._charts[0]\n"
      "  print(name, c.tagname, getattr(c, 'type', '-'), getattr(c, 'grouping', '-'))\n";
  int status;
  const std::string out = RunCapture("/usr/bin/python3 '" + dir + "/c.py' '" + dir + "'" + names, status);
  EXPECT_EQ(status, 0) << out;
  for (const TFixture& f : kFixtures) {
    SCOPED_TRACE(f.File);
    const std::string name = f.File;
    const size_t at = out.find(name + " ");
    // Must stop the test here, because substr throws when it starts at npos.
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    // Indexed by the value of TsChartType, so the order must follow that enum. Column and bar
    // share the tag barChart and are told apart by the direction below.
    static const char* kTags[] = {"barChart", "barChart", "lineChart", "areaChart", "pieChart",
                                  "doughnutChart", "scatterChart", "bubbleChart", "radarChart"};
    EXPECT_NE(line.find(std::string(" ") + kTags[f.Type] + " "), std::string::npos) << line;
    if (f.Type == ctyColumn || f.Type == ctyBar) {
      EXPECT_NE(line.find(f.Type == ctyBar ? " bar " : " col "), std::string::npos) << line;
      // Indexed by the value of TsChartGrouping, so it must follow that enum's order as well.
      static const char* kGroups[] = {"standard", "clustered", "stacked", "percentStacked"};
      // The grouping ends the line, so no space follows it in the search. The space in front keeps
      // " stacked" from matching "percentStacked".
      EXPECT_NE(line.find(std::string(" ") + kGroups[f.Grouping]), std::string::npos) << line;
    }
  }
  std::filesystem::remove_all(dir);
}

// A chart on "Data" over its own cells and one on another sheet over them: inserted rows,
// deleted columns and a rename move both charts' references; the anchors move with their
// sheet's lines only.
TEST(OOXMLCharts, SeriesReferencesFollowLinesAndNames) {
  TsWorkbook wb;
  TsWorksheet* data = wb.AddWorksheet("Data");
  TsWorksheet* other = wb.AddWorksheet("Other");
  for (uint32_t r = 0; r < 5; ++r) data->WriteNumberAt(r, 1, r * 2.0);
  TsChart c;
  // The anchor starts at row 2, column 4, counted from zero; the rows and columns in the steps
  // below are reckoned from there.
  c.Anchor = {2, 4, 12, 9, 0, 0, 0, 0};
  TsChartSeries s;
  s.Values.Ref = "Data!$B$2:$B$5";
  s.Categories.Ref = "Data!$A$2:$A$5";
  s.Name.Ref = "Data!$B$1";
  c.Series.push_back(s);
  data->Charts.Add(c);
  other->Charts.Add(c);
  // The steps build on one another, so their order matters. Two rows inserted at the top turn
  // $B$2:$B$5 into $B$4:$B$7 and the anchor's row 2 into 4. Deleting column A turns B into A and
  // the anchor's column 4 into 3. A row inserted at index 4, which is row 5, lies inside rows 4 to
  // 7 and stretches them to 4 to 8, while the name in row 3 stays. The new sheet name has a space
  // and so gets quotes.
  struct Step {
    std::function<void()> Change;
    const char* Values;
    const char* Name;
    uint32_t AnchorRow1, AnchorCol1;
  } steps[] = {
      {[&] { data->InsertRows(0, 2); }, "Data!$B$4:$B$7", "Data!$B$3", 4, 4},
      {[&] { data->DeleteCols(0, 1); }, "Data!$A$4:$A$7", "Data!$A$3", 4, 3},
      {[&] { data->InsertRows(4, 1); }, "Data!$A$4:$A$8", "Data!$A$3", 5, 3},  // inside: grows
      {[&] { data->SetName("New Data"); }, "'New Data'!$A$4:$A$8", "'New Data'!$A$3", 5, 3},
  };
  for (const Step& step : steps) {
    step.Change();
    SCOPED_TRACE(step.Values);
    // Both charts read "Data", so the same texts are expected of both, whichever sheet holds the
    // chart.
    for (TsWorksheet* sheet : {data, other}) {
      const TsChartSeries& got = sheet->Charts.At(0).Series[0];
      EXPECT_EQ(got.Values.Ref, step.Values);
      EXPECT_EQ(got.Name.Ref, step.Name);
    }
    EXPECT_EQ(data->Charts.At(0).Anchor.Row1, step.AnchorRow1);
    EXPECT_EQ(data->Charts.At(0).Anchor.Col1, step.AnchorCol1);
    EXPECT_EQ(other->Charts.At(0).Anchor.Row1, 2u);  // its own sheet did not change
  }
  // Deleting every row a series reads leaves an error reference rather than other cells.
  data->DeleteRows(3, 5);
  // Index 3 with a count of 5 removes rows 4 to 8, exactly the range the series had after the
  // steps above.
  EXPECT_NE(data->Charts.At(0).Series[0].Values.Ref.find("#REF!"), std::string::npos)
      << data->Charts.At(0).Series[0].Values.Ref;
}

// Every format but the package names each chart it drops; the package writes them.
TEST(OOXMLCharts, OtherFormatsLogEachDroppedChart) {
  struct Case {
    TsSpreadFormatID Format;
    const char* Label;
  } cases[] = {{sfidOpenDocument, "ods"}, {sfidBIFF8, "xls"}, {sfidBIFF5, "xls5"},
               {sfidBIFF2, "xls2"},       {sfidExcelXML, "xml"}, {sfidCSV, "csv"},
               {sfidHTML, "html"},        {sfidWikiTableWikiMedia, "wiki"}, {sfidOOXML, "xlsx"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Label);
    TsWorkbook wb;
    TsWorksheet* sheet = wb.AddWorksheet("Data");
    sheet->WriteNumberAt(0, 0, 1);
    TsChart c;
    c.Name = "Sales";
    c.Type = ctyPie;
    sheet->Charts.Add(c);
    // A chart with nothing set: the log is expected to call it "Chart 2", after its place on the
    // sheet, and to give its type as column.
    sheet->Charts.Add(TsChart{});
    // Chart sheets are held by the workbook and not by a worksheet, so their message names no
    // sheet they belong to.
    TsChartSheet cs;
    cs.Name = "Summary";
    wb.ChartSheets.push_back(cs);
    test::Save(wb, k.Format);
    const std::string log = LogOf(wb);
    const bool drops = k.Format != sfidOOXML;
    // Comparing the search result with drops tests both ways: the message must be there for
    // formats without charts and must be absent for xlsx.
    EXPECT_EQ(log.find("Not saved: chart \"Sales\" (pie) of sheet \"Data\": this format holds "
                       "no charts.") != std::string::npos, drops) << log;
    EXPECT_EQ(log.find("Not saved: chart \"Chart 2\" (column) of sheet \"Data\"") !=
                  std::string::npos, drops) << log;
    EXPECT_EQ(log.find("Not saved: chart sheet \"Summary\" (column)") != std::string::npos, drops)
        << log;
  }
}

// A chart sheet goes back as a chart sheet, after the worksheets.
TEST(OOXMLCharts, ChartSheetsAreKept) {
  TsWorkbook wb;
  TsWorksheet* sheet = wb.AddWorksheet("Data");
  sheet->WriteNumberAt(0, 0, 3);
  TsChartSheet cs;
  cs.Name = "Overview";
  // Positions count from zero, so 1 places it right after the only worksheet.
  cs.Position = 1;
  cs.Chart.Type = ctyLine;
  cs.Chart.Grouping = cgStandard;
  cs.Chart.HasTitle = true;
  cs.Chart.Title = "Trend";
  TsChartSeries s;
  s.Values.Ref = "Data!$A$1:$A$3";
  // Only A1 is filled on the sheet, so 4 and 5 can come back only from the numbers saved with the
  // chart, not from the cells.
  s.Values.Numbers = {3, 4, 5};
  cs.Chart.Series.push_back(s);
  wb.ChartSheets.push_back(cs);
  TsWorkbook back;
  test::LoadXlsx(back, test::SaveXlsx(wb));
  EXPECT_EQ(LogOf(back), "");
  // The chart sheet must not turn up as a second, empty worksheet.
  ASSERT_EQ(back.GetWorksheetCount(), 1);
  ASSERT_EQ(back.ChartSheets.size(), 1u);
  const TsChartSheet& got = back.ChartSheets[0];
  EXPECT_EQ(got.Name, "Overview");
  EXPECT_EQ(got.Position, 1);
  EXPECT_EQ(got.Chart.Type, ctyLine);
  EXPECT_EQ(got.Chart.Title, "Trend");
  ASSERT_EQ(got.Chart.Series.size(), 1u);
  EXPECT_EQ(got.Chart.Series[0].Values.Ref, "Data!$A$1:$A$3");
  EXPECT_EQ(got.Chart.Series[0].Values.Numbers, (std::vector<double>{3, 4, 5}));
}

// Caches, literal values, colours, line styles, labels and axis scaling go back as they were.
TEST(OOXMLCharts, LookAndCachesRoundTrip) {
  // Sets values that differ from one another and are awkward to write, so that a property dropped
  // or swapped on the way shows up in the comparison.
  TsWorkbook wb;
  TsWorksheet* sheet = wb.AddWorksheet("S");
  TsChart c;
  c.Type = ctyScatter;
  c.ScatterStyle = "lineMarker";
  c.Legend = clpBottom;
  c.XAxis.HasLogBase = true;
  c.XAxis.LogBase = 10;
  c.XAxis.Reversed = true;
  c.YAxis.HasMin = true;
  c.YAxis.Min = -2.5;
  c.YAxis.NumberFormat = "0.0%";
  c.YAxis.MajorGridlines = true;
  c.YAxis.Visible = false;
  TsChartSeries s;
  s.Name.IsText = true;
  // The angle brackets and the ampersand must be escaped in the XML and come back as plain
  // characters.
  s.Name.Texts = {"Literal <name> & co"};
  s.Values.Ref = "S!$B$1:$B$3";
  // NaN marks a point without a number. The gap has to keep its place, or 1e-300 would come back
  // as the second point instead of the third. The tiny number also shows whether exponents survive
  // being written as text.
  s.Values.Numbers = {1.5, std::numeric_limits<double>::quiet_NaN(), 1e-300};
  s.Values.FormatCode = "0.00";
  s.Categories.IsText = true;
  // The empty text in the middle must keep its place as well, so that "c" stays with the third
  // value.
  s.Categories.Texts = {"a", "", "c"};  // literal texts
  s.HasColor = true;
  // The three colour bytes differ, so a swap of red and blue would be noticed.
  s.Color = 0x00336699;
  s.LineWidth = 2.25;
  s.Dash = cdDash;
  s.Marker = "diamond";
  s.MarkerSize = 9;
  s.Smooth = true;
  s.Labels.Value = true;
  c.Series.push_back(s);
  sheet->Charts.Add(c);
  TsWorkbook back;
  test::LoadXlsx(back, test::SaveXlsx(wb));
  ASSERT_EQ(back.GetWorksheetByIndex(0)->Charts.Count(), 1u);
  const TsChart& g = back.GetWorksheetByIndex(0)->Charts.At(0);
  EXPECT_EQ(g.Legend, clpBottom);
  EXPECT_TRUE(g.XAxis.HasLogBase && g.XAxis.Reversed);
  EXPECT_TRUE(g.YAxis.HasMin);
  EXPECT_EQ(g.YAxis.Min, -2.5);
  EXPECT_EQ(g.YAxis.NumberFormat, "0.0%");
  EXPECT_TRUE(g.YAxis.MajorGridlines);
  EXPECT_FALSE(g.YAxis.Visible);
  const TsChartSeries& t = g.Series.at(0);
  EXPECT_EQ(t.Name.Texts, s.Name.Texts);
  EXPECT_EQ(t.Values.Ref, s.Values.Ref);
  ASSERT_EQ(t.Values.Numbers.size(), 3u);
  EXPECT_EQ(t.Values.Numbers[0], 1.5);
  // NaN is not equal to itself, so EXPECT_EQ could not be used here.
  EXPECT_TRUE(std::isnan(t.Values.Numbers[1]));
  EXPECT_EQ(t.Values.Numbers[2], 1e-300);
  EXPECT_EQ(t.Values.FormatCode, "0.00");
  EXPECT_EQ(t.Categories.Texts, s.Categories.Texts);
  // Literal texts must not gain a cell reference on the way.
  EXPECT_TRUE(t.Categories.Ref.empty());
  EXPECT_TRUE(t.HasColor);
  EXPECT_EQ(t.Color, s.Color);
  EXPECT_EQ(t.LineWidth, 2.25);
  EXPECT_EQ(t.Dash, cdDash);
  EXPECT_EQ(t.Marker, "diamond");
  EXPECT_EQ(t.MarkerSize, 9);
  EXPECT_TRUE(t.Smooth);
  EXPECT_TRUE(t.Labels.Value);
  // Only the value label was switched on; the save must not switch on others with it.
  EXPECT_FALSE(t.Labels.Percent);
}

// A package with one chart frame in the sheet's drawing and the chart part given.
std::string ChartPackage(const std::string& anchor, const std::string& chart, bool withChart = true) {
  // The frame finds its chart by r:id, which the drawing's .rels part resolves. The anchor
  // argument must be text from Anchor, which leaves its element open; the drawing part below puts
  // the frame in and closes it.
  const std::string frame =
      "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/>"
      "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><a:graphic><a:graphicData uri=\"" + kC +
      "\"><c:chart xmlns:c=\"" + kC + "\" r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
  // The parts form a chain in which each is found through the .rels of the one before: workbook,
  // sheet1, drawing1, chart1. The sheet holds 5 in A1, so a test can see that the cells survive a
  // bad chart.
  std::vector<std::pair<std::string, std::string>> parts = {
      {"xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                              "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                                         kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                       "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c></row></sheetData>"
                                       "<drawing r:id=\"rId1\"/></worksheet>"},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
           "/drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>"},
      {"xl/drawings/drawing1.xml", "<xdr:wsDr xmlns:xdr=\"" + kXdr + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" + kRel +
                                       "\">" + anchor + frame + "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>"},
      {"xl/drawings/_rels/drawing1.xml.rels",
       "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
           "/chart\" Target=\"../charts/chart1.xml\"/></Relationships>"}};
  // Without the chart part, the drawing's relationship still points to it, which is the broken
  // link the "missing chart part" case needs.
  if (withChart) parts.push_back({"xl/charts/chart1.xml", chart});
  TStreamZipper z;
  for (const auto& [name, bytes] : parts) z.AddEntry(name, bytes);
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

// Gives only the start of a twoCellAnchor, with both corners but no closing tag. Rows and columns
// count from zero and are not checked, so positions beyond the sheet can be written. The arguments
// take the row first, while the XML has the column first.
std::string Anchor(int64_t row1, int64_t col1, int64_t row2, int64_t col2) {
  auto at = [](const char* tag, int64_t row, int64_t col) {
    return "<xdr:" + std::string(tag) + "><xdr:col>" + std::to_string(col) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row) +
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + tag + ">";
  };
  return "<xdr:twoCellAnchor>" + at("from", row1, col1) + at("to", row2, col2);
}

// A clustered column chart whose axis ids 1 and 2 match the two axes declared after it. The extra
// text lands in the plot area after the bar chart, where a second chart type would stand.
std::string Chart(const std::string& series, const std::string& extra = "") {
  return "<c:chartSpace xmlns:c=\"" + kC + "\" xmlns:a=\"" + kA + "\"><c:chart><c:plotArea>"
         "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" + series +
         "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>" + extra +
         "<c:catAx><c:axId val=\"1\"/></c:catAx><c:valAx><c:axId val=\"2\"/></c:valAx>"
         "</c:plotArea></c:chart></c:chartSpace>";
}

// One series with two cached points, 1 and 2. The reference is put in unescaped, so it must be
// valid XML text. The extra text goes before the values; the trendline case uses it.
std::string Ser(const std::string& ref, const std::string& extra = "") {
  return "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/>" + extra + "<c:val><c:numRef><c:f>" + ref +
         "</c:f><c:numCache><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt>"
         "<c:pt idx=\"1\"><c:v>2</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>";
}

// Bad charts keep what can be kept and say what they lost; the cells always stay.
TEST(OOXMLCharts, BadChartsAreBoundedAndLogged) {
  // Far above the limit of 1024, so the reader has to cut the list and still report the full
  // count.
  std::string many;
  for (int i = 0; i < 10000; ++i) many += Ser("S!$A$1:$A$2");
  // Charts and Series are what must remain after loading, and Line is a piece of text the log must
  // contain. The tests after the loop take cases 0 and 6 by index, so new cases belong at the end.
  struct Case {
    const char* Label;
    std::string Package;
    size_t Charts, Series;
    std::string Line;
  } cases[] = {
      {"another workbook", ChartPackage(Anchor(1, 1, 5, 5), Chart(Ser("[1]Sheet1!$A$1:$A$2"))), 1, 1,
       "Sheet \"S\": chart \"Chart 1\": the chart's series refer to another workbook: their references "
       "are kept as written and follow no change."},
      {"10,000 series", ChartPackage(Anchor(1, 1, 5, 5), Chart(many)), 1, 1024,
       "Sheet \"S\": chart \"Chart 1\": the chart's series beyond 1024 were not read (it has 10000)."},
      {"beyond the sheet", ChartPackage(Anchor(2000000, 1, 2000010, 20000), Chart(Ser("S!$A$1:$A$2"))), 1, 1,
       "Sheet \"S\": chart \"Chart 1\" was anchored beyond the sheet's last row or column: it was moved "
       "inside the sheet."},
      {"missing chart part", ChartPackage(Anchor(1, 1, 5, 5), "", false), 0, 0,
       "Sheet \"S\": chart \"Chart 1\": its chart part \"xl/charts/chart1.xml\" is missing: the chart "
       "was not read."},
      {"not a chart", ChartPackage(Anchor(1, 1, 5, 5), "<c:nothing xmlns:c=\"" + kC + "\"/>"), 0, 0,
       "Sheet \"S\": chart \"Chart 1\": \"xl/charts/chart1.xml\" is not a chart: it was not read."},
      {"malformed", ChartPackage(Anchor(1, 1, 5, 5), "<c:chartSpace"), 0, 0,
       "Sheet \"S\": chart \"Chart 1\": its chart part \"xl/charts/chart1.xml\" was not read:"},
      {"trendline and a second type",
       ChartPackage(Anchor(1, 1, 5, 5),
                    Chart(Ser("S!$A$1:$A$2", "<c:trendline/>"),
                          "<c:lineChart><c:grouping val=\"standard\"/></c:lineChart>")),
       1, 1, "Not loaded: chart trendlines."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Label);
    TsWorkbook wb;
    test::LoadXlsx(wb, k.Package);
    ASSERT_EQ(wb.GetWorksheetCount(), 1);
    const TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
    EXPECT_EQ(sheet->ReadAsNumberAt(0, 0), 5);
    ASSERT_EQ(sheet->Charts.Count(), k.Charts);
    // With no chart kept there is no series or anchor to look at, so Series is not used in those
    // cases.
    if (k.Charts > 0) {
      EXPECT_EQ(sheet->Charts.At(0).Series.size(), k.Series);
      const TsChartAnchor& a = sheet->Charts.At(0).Anchor;
      // A sheet has 1048576 rows and 16384 columns, so the last valid indexes are 1048575 and
      // 16383. The case anchored at rows 2000000 to 2000010 and up to column 20000 must be moved
      // below both limits.
      EXPECT_LT(a.Row2, 1048576u);
      EXPECT_LT(a.Col2, 16384u);
    }
    EXPECT_NE(LogOf(wb).find(k.Line), std::string::npos) << LogOf(wb);
    // The general message would hide which chart was affected; the log has to name the particular
    // loss instead.
    EXPECT_EQ(LogOf(wb).find("Not loaded: charts."), std::string::npos) << LogOf(wb);
  }
  // The reference of another workbook goes back as written.
  TsWorkbook ext;
  test::LoadXlsx(ext, cases[0].Package);
  TsWorkbook back;
  test::LoadXlsx(back, test::SaveXlsx(ext));
  ASSERT_EQ(back.GetWorksheetByIndex(0)->Charts.Count(), 1u);
  // The saved text must still have the [1] prefix, as it is kept without being interpreted.
  EXPECT_EQ(back.GetWorksheetByIndex(0)->Charts.At(0).Series[0].Values.Ref, "[1]Sheet1!$A$1:$A$2");
  // The second type of a combination is named too.
  TsWorkbook combo;
  // The loop looks for one line per case, and for this package that was the trendline, so it is
  // loaded again to look for the other.
  test::LoadXlsx(combo, cases[6].Package);
  EXPECT_NE(LogOf(combo).find("Not loaded: charts' second chart types (combination charts)."),
            std::string::npos) << LogOf(combo);
}

// LibreOffice opens ORLA's package with a chart and keeps the chart in its own format.
TEST(OOXMLCharts, LibreOfficeConvertsTheChart) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  TsWorkbook wb;
  wb.ReadFromFile(kDir + "column_stacked.xlsx");
  const std::string ods = test::SofficeConvert(test::SaveXlsx(wb), "chart.xlsx", "fods");
  ASSERT_FALSE(ods.empty());
  EXPECT_NE(ods.find("<chart:chart"), std::string::npos);
  // OpenDocument uses the class chart:bar for columns as well as bars, so this is right for a
  // column chart.
  EXPECT_NE(ods.find("chart:class=\"chart:bar\""), std::string::npos);
  // The same range as 'Data'!$B$2:$B$5, in OpenDocument's notation with a dot after the sheet
  // name.
  EXPECT_NE(ods.find("chart:values-cell-range-address=\"Data.B2:Data.B5\""), std::string::npos)
      << ods.substr(ods.find("<chart:series"), 400);
}

}  // namespace
}  // namespace orla
