// Conditional formats in OpenDocument: LibreOffice's file read to the expected rules, written
// and read back, and malformed rules dropped with a log line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/streams.h"
#include "io/zip_utils.h"
#include "model/workbook.h"
#include "model/worksheet.h"
#include "../../io/orla_dump_run.h"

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

}  // namespace
}  // namespace orla
