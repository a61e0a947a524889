// Conditional formats in OpenDocument: LibreOffice's file read to the expected rules, written
// and read back, and malformed rules dropped with a log line.
#include <gtest/gtest.h>

#include <expat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../../io/orla_dump_run.h"
#include "ods_package.h"

namespace orla {
namespace {

const std::string kDir = std::string(ORLA_TEST_DIR) + "/formats/ods/data/";

// conditional-libreoffice.ods: LibreOffice 7.4's conversion of an .xlsx with one format of
// each kind (cell value, formula, text, top, average, duplicates, colour scales, data bar,
// icon set, date, blanks, two ranges).
TEST(OdsConditionalFormats, LibreOfficeFixture) {
  int status = 0;
  EXPECT_EQ(test::RunOrlaDump("--conditional " + kDir + "conditional-libreoffice.ods", status),
            test::ReadExpectedDump(kDir + "conditional-libreoffice.dump"));
  EXPECT_EQ(status, 0);
}

// Every kind written by ORLA reads back the same (styles in styles.xml, formulas in OpenFormula).
TEST(OdsConditionalFormats, RoundTrip) {
  const std::string out = (std::filesystem::temp_directory_path() /
                           ("ods-cf-" + std::to_string(::getpid()) + ".ods")).string();
  int status = 0;
  test::RunOrlaDump("--convert " + kDir + "conditional-libreoffice.ods " + out, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(test::RunOrlaDump("--conditional " + out, status),
            test::ReadExpectedDump(kDir + "conditional-libreoffice.dump"));
  std::filesystem::remove(out);
}

std::string Package(const std::string& formats, const std::string& styles) {
  const std::string ns =
      " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
      " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"";
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("styles.xml", "<office:document-styles" + ns + "><office:styles>" + styles +
                               "</office:styles></office:document-styles>");
  z.AddEntry("content.xml", "<office:document-content" + ns +
                                "><office:body><office:spreadsheet><table:table table:name=\"S\">"
                                "<table:table-row><table:table-cell office:value-type=\"float\" "
                                "office:value=\"1\"/></table:table-row>" +
                                formats + "</table:table></office:spreadsheet></office:body></office:document-content>");
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

// Rules of unknown kinds, ranges that do not parse and unknown styles: the rest is read, each
// loss logged; a range past the sheet is cut to it.
TEST(OdsConditionalFormats, BadInput) {
  const std::string formats =
      "<calcext:conditional-formats>"
      "<calcext:conditional-format calcext:target-range-address=\"S.A1:S.B2 nonsense\">"
      "<calcext:condition calcext:apply-style-name=\"Red\" calcext:value=\"&gt;=2\" calcext:base-cell-address=\"S.A1\"/>"
      "<calcext:condition calcext:apply-style-name=\"Red\" calcext:value=\"whatever(1)\" calcext:base-cell-address=\"S.A1\"/>"
      "<calcext:condition calcext:apply-style-name=\"Missing\" calcext:value=\"formula-is([.B2]&gt;0)\" calcext:base-cell-address=\"S.B2\"/>"
      "<calcext:color-scale><calcext:color-scale-entry calcext:type=\"minimum\" calcext:value=\"0\" calcext:color=\"#ff0000\"/></calcext:color-scale>"
      "<calcext:date-is calcext:style=\"Red\" calcext:date=\"someday\"/>"
      "<calcext:unknown/>"
      "</calcext:conditional-format>"
      "<calcext:conditional-format calcext:target-range-address=\"junk\">"
      "<calcext:condition calcext:apply-style-name=\"Red\" calcext:value=\"=1\"/></calcext:conditional-format>"
      "<calcext:conditional-format calcext:target-range-address=\"S.A1:S.XFD1048576\">"
      "<calcext:condition calcext:apply-style-name=\"Red\" calcext:value=\"top-elements(99999999999)\"/>"
      "</calcext:conditional-format>"
      "</calcext:conditional-formats>";
  const std::string styles =
      "<style:style style:name=\"Red\" style:family=\"table-cell\"><style:text-properties fo:color=\"#ff0000\"/></style:style>";
  TsWorkbook wb;
  TMemoryStream in(Package(formats, styles));
  wb.ReadFromStream(in, sfidOpenDocument);
  const TsWorksheet* s = wb.GetWorksheetByIndex(0);
  ASSERT_EQ(s->ConditionalFormats.Count(), 2u);
  const TsConditionalFormat& f = s->ConditionalFormats.Items[0];
  ASSERT_EQ(f.Ranges.size(), 1u);
  ASSERT_EQ(f.Rules.size(), 2u);
  EXPECT_EQ(f.Rules[0].Kind, cfrCellValue);
  EXPECT_EQ(f.Rules[0].Operator, cfoGreaterOrEqual);
  EXPECT_EQ(f.Rules[0].Formulas, std::vector<std::string>{"2"});
  EXPECT_TRUE(f.Rules[0].Format.Fields.Contains(dffFontColor));
  // The base cell B2 is one row below the anchor A1: the reference moves up with it.
  EXPECT_EQ(f.Rules[1].Formulas, std::vector<std::string>{"A1>0"});
  EXPECT_TRUE(f.Rules[1].Format.Empty());
  const TsConditionalFormat& whole = s->ConditionalFormats.Items[1];
  EXPECT_EQ(whole.Rules[0].Rank, 1000000u);
  std::string log;
  for (const std::string& m : wb.ErrorMsgList) log += m + "\n";
  EXPECT_NE(log.find("unknown style \"Missing\""), std::string::npos) << log;
  EXPECT_NE(log.find("4 conditional format rule(s) of unknown kinds dropped"), std::string::npos) << log;
}

// The older form, style:map children of cell styles. conditional-maps.ods is written by hand as
// an older producer writes it: maps in automatic styles and in a common style, two styles with
// the same maps over neighbouring cells, a column's default style, repeated rows, a base cell
// below the anchor and a number format. conditional-maps-libreoffice.ods is LibreOffice 7.4's
// conversion of an .xlsx: both forms, so each rule must come once, and a rule's number format.
// Each reads to its expected dump, and so does ORLA's .ods of it.
TEST(OdsConditionalFormats, StyleMapFixtures) {
  for (const char* name : {"conditional-maps", "conditional-maps-libreoffice"}) {
    SCOPED_TRACE(name);
    const std::string expected = test::ReadExpectedDump(kDir + name + ".dump");
    int status = 0;
    EXPECT_EQ(test::RunOrlaDump(std::string("--conditional ") + kDir + name + ".ods", status), expected);
    EXPECT_EQ(status, 0);
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("ods-cfmap-" + std::to_string(::getpid()) + ".ods")).string();
    test::RunOrlaDump(std::string("--convert ") + kDir + name + ".ods " + out, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(test::RunOrlaDump("--conditional " + out, status), expected);
    std::filesystem::remove(out);
  }
}

// XML whose prefixes are all declared.
bool NamespacesDeclared(const std::string& xml) {
  XML_Parser p = XML_ParserCreateNS("UTF-8", ' ');
  const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

// A rule's number format is a data style in styles.xml (a common style may not name one of
// content.xml) that the styles' namespaces declare; stop-if-true has no place in the format and
// is logged, the rules after it kept.
TEST(OdsConditionalFormats, NumberFormatAndStopIfTrueWritten) {
  TsWorkbook wb;
  TsWorksheet* sheet = wb.AddWorksheet("S");
  sheet->WriteNumberAt(0, 0, 0.5);
  TsConditionalFormat f;
  f.Ranges = {{0, 0, 9, 0}};
  TsCFRule first;
  first.Kind = cfrCellValue;
  first.Operator = cfoGreater;
  first.Formulas = {"0"};
  first.StopIfTrue = true;
  first.Format.Fields.Include(dffNumberFormat);
  first.Format.NumberFormat = "0.00%";
  TsCFRule second = first;
  second.StopIfTrue = false;
  second.Format.NumberFormat = "#,##0.000";
  TsCFRule third = first;
  third.StopIfTrue = false;  // the same code as the first: one data style serves both
  f.Rules = {first, second, third};
  sheet->ConditionalFormats.Add(*sheet, f);
  TMemoryStream out;
  wb.WriteToStream(out, sfidOpenDocument);
  const std::string package = out.TakeData();
  const std::string styles = test::Part(package, "styles.xml");
  EXPECT_TRUE(NamespacesDeclared(styles));
  EXPECT_NE(styles.find("style:name=\"NCF1\""), std::string::npos);
  EXPECT_NE(styles.find("style:name=\"NCF2\""), std::string::npos);
  EXPECT_EQ(styles.find("style:name=\"NCF3\""), std::string::npos);
  std::string log;
  for (const std::string& m : wb.ErrorMsgList) log += m + "\n";
  EXPECT_NE(log.find("1 conditional format rule(s) stop later rules"), std::string::npos) << log;

  TsWorkbook back;
  TMemoryStream in(package);
  back.ReadFromStream(in, sfidOpenDocument);
  const TsWorksheet* s = back.GetWorksheetByIndex(0);
  ASSERT_EQ(s->ConditionalFormats.Count(), 1u);
  const std::vector<TsCFRule>& rules = s->ConditionalFormats.Items[0].Rules;
  ASSERT_EQ(rules.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(rules[i].Format.Fields.Contains(dffNumberFormat)) << i;
    EXPECT_FALSE(rules[i].StopIfTrue) << i;
  }
  EXPECT_EQ(rules[0].Format.NumberFormat, "0.00%");
  EXPECT_EQ(rules[1].Format.NumberFormat, "#,##0.000");
  EXPECT_EQ(rules[2].Format.NumberFormat, "0.00%");
}

// A package of one table "S" whose cells are the given rows; automatic styles and common
// styles as given, calcext formats after the rows.
std::string MapPackage(const std::string& autoStyles, const std::string& rows, const std::string& formats = "") {
  const std::string common =
      "<style:style style:name=\"Red\" style:family=\"table-cell\"><style:text-properties fo:color=\"#ff0000\"/></style:style>"
      "<style:style style:name=\"Blue\" style:family=\"table-cell\"><style:text-properties fo:color=\"#0000ff\"/></style:style>";
  const std::string ns = std::string(test::kNs) +
                         " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("styles.xml", "<office:document-styles" + ns + "><office:styles>" + common +
                               "</office:styles></office:document-styles>");
  z.AddEntry("content.xml", "<office:document-content" + ns + "><office:automatic-styles>" + autoStyles +
                                "</office:automatic-styles><office:body><office:spreadsheet>"
                                "<table:table table:name=\"S\">" + rows + formats +
                                "</table:table></office:spreadsheet></office:body></office:document-content>");
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

std::string MapStyle(const std::string& name, const std::string& maps) {
  return "<style:style style:name=\"" + name + "\" style:family=\"table-cell\">" + maps + "</style:style>";
}

std::string Map(const std::string& condition, const std::string& base, const std::string& style = "Red") {
  return "<style:map style:condition=\"" + condition + "\" style:apply-style-name=\"" + style +
         "\" style:base-cell-address=\"" + base + "\"/>";
}

std::string Log(const TsWorkbook& wb) {
  std::string log;
  for (const std::string& m : wb.ErrorMsgList) log += m + "\n";
  return log;
}

// Conditions that do not parse are dropped with one log line; a base cell outside the sheet
// (or not a cell) takes the formulas at the first cell, logged; an unknown style gives an
// empty format, logged. The rules that read stay.
TEST(OdsConditionalFormats, StyleMapBadInput) {
  const std::string maps =
      Map("cell-content()", "S.A1") + Map("cell-content-is-between(1)", "S.A1") +
      Map("whatever(1)", "S.A1") + Map("cell-content()~5", "S.A1") + Map("", "S.A1") +
      Map("is-true-formula()", "S.A1") +
      Map("is-true-formula([.A1]&gt;0)", "S.XFE1") + Map("is-true-formula([.A1]&gt;0)", "S.A99999999") +
      Map("is-true-formula([.A1]&gt;0)", "junk") + Map("cell-content() &lt;&gt; 2", "S.A1", "Missing") +
      Map("is-true-formula(of:[.B3]&gt;[.$A$1])", "S.B3");
  const std::string rows =
      "<table:table-row><table:table-cell table:style-name=\"ce1\" office:value-type=\"float\" office:value=\"1\"/>"
      "</table:table-row>";
  TsWorkbook wb;
  TMemoryStream in(MapPackage(MapStyle("ce1", maps), rows));
  wb.ReadFromStream(in, sfidOpenDocument);
  const TsWorksheet* s = wb.GetWorksheetByIndex(0);
  ASSERT_EQ(s->ConditionalFormats.Count(), 1u);
  const TsConditionalFormat& f = s->ConditionalFormats.Items[0];
  ASSERT_EQ(f.Ranges.size(), 1u);
  EXPECT_EQ(f.Ranges[0].Row2, 0u);
  ASSERT_EQ(f.Rules.size(), 5u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f.Rules[i].Kind, cfrExpression) << i;
    EXPECT_EQ(f.Rules[i].Formulas, std::vector<std::string>{"A1>0"}) << i;
  }
  EXPECT_EQ(f.Rules[3].Kind, cfrCellValue);
  EXPECT_EQ(f.Rules[3].Operator, cfoNotEqual);
  EXPECT_TRUE(f.Rules[3].Format.Empty());
  EXPECT_TRUE(f.Rules[0].Format.Fields.Contains(dffFontColor));
  // Written at B3 for the cell A1: the relative reference moves with it, the absolute stays.
  EXPECT_EQ(f.Rules[4].Formulas, std::vector<std::string>{"A1>$A$1"});
  const std::string log = Log(wb);
  EXPECT_NE(log.find("6 style condition(s) not read, such as \"cell-content()\""), std::string::npos) << log;
  EXPECT_NE(log.find("3 style condition(s) with a base cell outside the sheet"), std::string::npos) << log;
  EXPECT_NE(log.find("unknown style \"Missing\""), std::string::npos) << log;
}

// Automatic styles of equal content read as one format; a style with maps stays its own, so
// its rules reach only its cells, and the cells of a style equal to it have none.
TEST(OdsConditionalFormats, EqualStylesShareAndMappedOnesStayApart) {
  const std::string bold = "<style:text-properties fo:font-weight=\"bold\"/>";
  const std::string styles = MapStyle("ce1", bold) + MapStyle("ce2", bold) +
                             MapStyle("ce3", bold + Map("cell-content()&gt;1", "S.C1")) +
                             MapStyle("ce4", bold) +
                             MapStyle("ce5", "<style:text-properties fo:font-style=\"italic\"/>");
  std::string rows = "<table:table-row>";
  for (const char* name : {"ce1", "ce2", "ce3", "ce4", "ce5"})
    rows += std::string("<table:table-cell table:style-name=\"") + name +
            "\" office:value-type=\"float\" office:value=\"2\"/>";
  rows += "</table:table-row>";
  TsWorkbook wb;
  TMemoryStream in(MapPackage(styles, rows));
  wb.ReadFromStream(in, sfidOpenDocument);
  const TsWorksheet* s = wb.GetWorksheetByIndex(0);
  auto format = [&](uint32_t col) { return wb.GetPointerToCellFormat(s->FindCell(0, col)->FormatIndex); };
  for (uint32_t col = 0; col < 4; ++col) {
    ASSERT_TRUE(format(col)->UsedFormattingFields.Contains(uffFont)) << col;
    EXPECT_TRUE(wb.GetFont(format(col)->FontIndex)->Style.Contains(fssBold)) << col;
    EXPECT_EQ(s->FindCell(0, col)->FormatIndex, s->FindCell(0, 0)->FormatIndex) << col;
  }
  EXPECT_TRUE(wb.GetFont(format(4)->FontIndex)->Style.Contains(fssItalic));
  ASSERT_EQ(s->ConditionalFormats.Count(), 1u);
  const TsConditionalFormat& f = s->ConditionalFormats.Items[0];
  ASSERT_EQ(f.Ranges.size(), 1u);
  EXPECT_EQ(f.Ranges[0], (TsCellRange{0, 2, 0, 2}));
}

// A table whose calcext rules apply a style has those rules: maps to the same style are not
// read again, maps to other styles are.
TEST(OdsConditionalFormats, StyleMapsBesideCalcext) {
  const std::string styles = MapStyle("ce1", Map("cell-content()&gt;1", "S.A1")) +
                             MapStyle("ce2", Map("cell-content()&gt;2", "S.B1", "Blue"));
  const std::string rows =
      "<table:table-row><table:table-cell table:style-name=\"ce1\" table:number-columns-repeated=\"1\"/>"
      "<table:table-cell table:style-name=\"ce2\"/></table:table-row>";
  const std::string formats =
      "<calcext:conditional-formats><calcext:conditional-format calcext:target-range-address=\"S.A1\">"
      "<calcext:condition calcext:apply-style-name=\"Red\" calcext:value=\"&gt;1\" calcext:base-cell-address=\"S.A1\"/>"
      "</calcext:conditional-format></calcext:conditional-formats>";
  TsWorkbook wb;
  TMemoryStream in(MapPackage(styles, rows, formats));
  wb.ReadFromStream(in, sfidOpenDocument);
  const TsWorksheet* s = wb.GetWorksheetByIndex(0);
  ASSERT_EQ(s->ConditionalFormats.Count(), 2u);
  const TsConditionalFormat& fromMaps = s->ConditionalFormats.Items[1];
  EXPECT_EQ(fromMaps.Ranges[0].Col1, 1u);
  ASSERT_EQ(fromMaps.Rules.size(), 1u);
  EXPECT_EQ(fromMaps.Rules[0].Formulas, std::vector<std::string>{"2"});
  // After the calcext rule.
  EXPECT_EQ(fromMaps.Rules[0].Priority, 2);
}

// 100,000 mapped cells: cells in one column make one range; cells of two styles in a
// checkerboard make a range each, in linear time.
TEST(OdsConditionalFormats, ManyMappedCells) {
  const std::string styles = MapStyle("ce1", Map("cell-content()&gt;1", "S.A1")) +
                             MapStyle("ce2", Map("cell-content()&gt;2", "S.A1", "Blue"));
  struct Case {
    const char* Name;
    const char* Even;  // the row's cells in even and odd rows
    const char* Odd;
    size_t Ranges1, Ranges2;
  } cases[] = {
      {"column", "<table:table-cell table:style-name=\"ce1\"/>", "<table:table-cell table:style-name=\"ce1\"/>", 1, 0},
      {"checkerboard",
       "<table:table-cell table:style-name=\"ce1\"/><table:table-cell table:style-name=\"ce2\"/>",
       "<table:table-cell table:style-name=\"ce2\"/><table:table-cell table:style-name=\"ce1\"/>", 50000, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint32_t rowCount = c.Ranges2 ? 50000 : 100000;
    std::string rows;
    for (uint32_t r = 0; r < rowCount; ++r)
      rows += std::string("<table:table-row>") + (r % 2 ? c.Odd : c.Even) + "</table:table-row>";
    TsWorkbook wb;
    TMemoryStream in(MapPackage(styles, rows));
    wb.ReadFromStream(in, sfidOpenDocument);
    const TsWorksheet* s = wb.GetWorksheetByIndex(0);
    ASSERT_EQ(s->ConditionalFormats.Count(), c.Ranges2 ? 2u : 1u);
    EXPECT_EQ(s->ConditionalFormats.Items[0].Ranges.size(), c.Ranges1);
    if (c.Ranges2) {
      EXPECT_EQ(s->ConditionalFormats.Items[1].Ranges.size(), c.Ranges2);
    }
    const TsCellRange& last = s->ConditionalFormats.Items[0].Ranges.back();
    EXPECT_EQ(last.Row2, rowCount - 1);
  }
}

}  // namespace
}  // namespace orla
