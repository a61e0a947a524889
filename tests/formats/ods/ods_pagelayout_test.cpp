/*
 * Checks page layouts and print ranges of .ods sheets, both by writing and reading back and with
 * hand-written fragments. The page tests hand XML to TStyles, which reads page layouts and then
 * master pages, and look the result up by master page name. Print ranges take another path: they
 * are strings made from a sheet's layout and are read straight into a sheet. The model holds
 * margins in millimetres, so inches in the XML are expected back multiplied by 25.4.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "orla/formats/ods/ods_pagelayout.h"
#include "orla/formats/ods/ods_printranges.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Keeps the parsed document and the reader together for a whole test, because the tests go on
// using layout pointers obtained from the reader.
struct TStyles {
  pugi::xml_document doc;
  std::unique_ptr<TsOdsPageStylesReader> reader;
  TStyles(TsWorkbook& into, const std::string& automatic, const std::string& master) {
    // A document needs one root, and the two fragments are siblings. Either may be empty; child()
    // then gives a null node.
    const std::string xml = "<r>" + automatic + master + "</r>";
    const pugi::xml_parse_result r = doc.load_string(xml.c_str());
    EXPECT_TRUE(r) << r.description() << "\n" << xml;
    reader = std::make_unique<TsOdsPageStylesReader>(into);
    // Layouts have to be read first, since master pages refer to them by name.
    reader->ReadPageLayouts(doc.first_child().child("office:automatic-styles"));
    reader->ReadMasterPages(doc.first_child().child("office:master-styles"));
  }
};

TEST(OdsPageLayout, RoundTrip) {
  TsWorkbook wb;
  TsWorksheet* s1 = wb.AddWorksheet("My Sheet");
  TsWorksheet* s2 = wb.AddWorksheet("S2");
  TsPageLayout& p = s1->PageLayout;
  p.Orientation = spoLandscape;
  p.TopMargin = 20;
  p.BottomMargin = 25;
  p.LeftMargin = p.RightMargin = 15;
  p.HeaderMargin = 8;
  p.FooterMargin = 9;
  p.SetScalingFactor(85);
  p.SetStartPageNumber(3);
  for (TsPrintOption o : {poCenterHorizontally, poCenterVertically, poGridLines, poHeadings,
                          poPrintComments, poPagesByRows, poOddEvenHeaders})
    p.Options.Include(o);
  p.SetHeaders(1, "&LLeft&CPage &P of &N&RRight");
  p.SetFooters(1, "&C&A");
  // Index 2 holds the text for even pages, used along with poOddEvenHeaders; index 1 holds the one
  // for odd pages.
  p.SetHeaders(2, "&C&\"Courier New\"&B&12Even &D");
  s2->PageLayout.SetFitWidthToPages(1);
  s2->PageLayout.SetFitHeightToPages(2);
  s2->PageLayout.Options.Include(poFitToPages);

  TsOdsPageStylesWriter w(wb);
  const std::string automatic = w.AutomaticStylesXML(), master = w.MasterStylesXML();
  // The underscore is escaped by its hex code in the style name, giving "_5f_", while the display
  // name keeps it as it is. Lookups after reading use the escaped name.
  for (const char* part : {"style:name=\"Mpm1\"", "style:name=\"Mpm3\"", "style:name=\"Mpm4\"",
                           "style:name=\"MT1\"", "<style:master-page style:name=\"Default\"",
                           "style:name=\"PageStyle_5f_My Sheet\" style:display-name="
                           "\"PageStyle_My Sheet\" style:page-layout-name=\"Mpm3\"",
                           "style:name=\"PageStyle_5f_S2\""})
    EXPECT_NE((automatic + master).find(part), std::string::npos) << part;

  // A fresh workbook, so that nothing checked below can come from the one written.
  TsWorkbook back;
  TStyles st(back, automatic, master);
  const TsPageLayout* q = st.reader->FindMasterPage("PageStyle_5f_My Sheet");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Orientation, spoLandscape);
  // The lengths pass through decimal text in the file, hence a tolerance instead of equality.
  EXPECT_NEAR(q->TopMargin, 20, 0.01);
  EXPECT_NEAR(q->BottomMargin, 25, 0.01);
  EXPECT_NEAR(q->LeftMargin, 15, 0.01);
  EXPECT_NEAR(q->RightMargin, 15, 0.01);
  EXPECT_NEAR(q->HeaderMargin, 8, 0.01);
  EXPECT_NEAR(q->FooterMargin, 9, 0.01);
  EXPECT_EQ(q->ScalingFactor, 85);
  EXPECT_EQ(q->StartPageNumber, 3);
  // Compares the whole set, so an option the reader adds on its own fails just as a lost one does.
  EXPECT_EQ(q->Options, p.Options);
  EXPECT_EQ(q->Headers[1], p.Headers[1]);
  EXPECT_EQ(q->Footers[1], p.Footers[1]);
  // The reader puts the size before the bold mark, so "&B&12" returns as "&12&B"; both give the
  // same formatting.
  EXPECT_EQ(q->Headers[2], "&C&\"Courier New\"&12&BEven &D");
  const TsPageLayout* q2 = st.reader->FindMasterPage("PageStyle_5f_S2");
  ASSERT_NE(q2, nullptr);
  EXPECT_TRUE(q2->Options.Contains(poFitToPages));
  EXPECT_EQ(q2->FitWidthToPages, 1);
  EXPECT_EQ(q2->FitHeightToPages, 2);
}

// Margins as LibreOffice writes them: the page margin is the header's, the body begins after
// the header's height and gap.
TEST(OdsPageLayout, ReadsHeaderMargins) {
  TsWorkbook wb;
  TStyles st(wb,
             "<office:automatic-styles><style:page-layout style:name=\"pm1\">"
             "<style:page-layout-properties fo:margin-top=\"0.79in\" style:scale-to-X=\"1\"/>"
             "<style:header-style><style:header-footer-properties svg:height=\"0.25in\" "
             "fo:margin-bottom=\"0.1in\"/></style:header-style></style:page-layout>"
             "</office:automatic-styles>",
             "<office:master-styles><style:master-page style:name=\"Bad\" "
             "style:page-layout-name=\"nope\"/><style:master-page style:name=\"M\" "
             "style:page-layout-name=\"pm1\"><style:header><text:p>Title</text:p></style:header>"
             "</style:master-page></office:master-styles>");
  const TsPageLayout* q = st.reader->FindMasterPage("M");
  ASSERT_NE(q, nullptr);
  // The page margin alone: 0.79 in * 25.4 = 20.066 mm.
  EXPECT_NEAR(q->HeaderMargin, 20.066, 1e-9);
  // Margin, header height and gap together: (0.79 + 0.25 + 0.1) in * 25.4 = 28.956 mm.
  EXPECT_NEAR(q->TopMargin, 28.956, 1e-9);
  // Header text outside any region counts as centred.
  EXPECT_EQ(q->Headers[1], "&CTitle");
  // A master page naming an unknown layout is not an error, but it cannot be found afterwards.
  EXPECT_EQ(st.reader->FindMasterPage("Bad"), nullptr);
}

TEST(OdsPageLayout, BadValues) {
  TsWorkbook wb;
  // Both values are valid numbers, yet far beyond what a scaling factor or a margin can hold. They
  // must load within bounds, whereas the text "x" further down raises.
  TStyles st(wb,
             "<office:automatic-styles><style:page-layout style:name=\"pm1\">"
             "<style:page-layout-properties style:scale-to=\"1e300%\" fo:margin-left=\"1e30pt\"/>"
             "</style:page-layout></office:automatic-styles>",
             "<office:master-styles><style:master-page style:name=\"M\" "
             "style:page-layout-name=\"pm1\"/></office:master-styles>");
  const TsPageLayout* q = st.reader->FindMasterPage("M");
  ASSERT_NE(q, nullptr);
  EXPECT_LE(q->ScalingFactor, 1000);
  EXPECT_TRUE(std::isfinite(q->LeftMargin));
  TsWorkbook wb2;
  EXPECT_THROW(TStyles(wb2,
                       "<office:automatic-styles><style:page-layout style:name=\"p\">"
                       "<style:page-layout-properties style:scale-to-X=\"x\"/></style:page-layout>"
                       "</office:automatic-styles>",
                       ""),
               EReVuriradedozReader);
}

TEST(OdsPrintRanges, WriteAndRead) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("My Sheet");
  // Arguments are zero-based and run first row, first column, last row, last column: 0, 0, 19, 3
  // is A1:D20.
  s->PageLayout.AddPrintRange(0, 0, 19, 3);
  s->PageLayout.AddPrintRange(0, 5, 4, 6);
  EXPECT_EQ(OdsPrintAreaExpression(*s), "[$'My Sheet'.$A$1:.$D$20];[$'My Sheet'.$F$1:.$G$5]");
  const std::string attr = OdsPrintRangesAttr(*s);
  // The quotes around the sheet name are escaped for the attribute. The reader below gets them
  // plain, as an XML parser would deliver them.
  EXPECT_EQ(attr, " table:print-ranges=\"&apos;My Sheet&apos;.A1:&apos;My Sheet&apos;.D20 "
                  "&apos;My Sheet&apos;.F1:&apos;My Sheet&apos;.G5\"");

  TsWorkbook back;
  TsWorksheet* b = back.AddWorksheet("My Sheet");
  back.AddWorksheet("It's.x");
  ReadOdsPrintRanges("'My Sheet'.A1:'My Sheet'.D20 'My Sheet'.F1:'My Sheet'.G5", *b);
  // The end cell ".D20" names no sheet and takes that of the start cell. The range on Other is
  // left out with a logged message, so three ranges remain instead of four.
  ReadOdsPrintRanges("$'My Sheet'.A1:.D20 Other.A1:Other.B2", *b);
  ASSERT_EQ(b->PageLayout.NumPrintRanges(), 3);
  EXPECT_EQ(b->PageLayout.GetPrintRange(1), (TsCellRange{0, 5, 4, 6}));
  EXPECT_EQ(b->PageLayout.GetPrintRange(2), (TsCellRange{0, 0, 19, 3}));
  ASSERT_EQ(back.ErrorMsgList.size(), 1u);
  EXPECT_EQ(back.ErrorMsgList[0], "Print range \"Other.A1:Other.B2\" requires a different worksheet.");
  // Names holding "." and doubled quotes.
  TsWorksheet* d = back.GetWorksheetByIndex(1);
  // The dot inside the quotes belongs to the name and the doubled quote stands for one, so this is
  // the sheet "It's.x"; B2:C3 is {1, 1, 2, 2} zero-based.
  ReadOdsPrintRanges("'It''s.x'.$B$2:.$C$3", *d);
  ASSERT_EQ(d->PageLayout.NumPrintRanges(), 1);
  EXPECT_EQ(d->PageLayout.GetPrintRange(0), (TsCellRange{1, 1, 2, 2}));
}

}  // namespace
}  // namespace orla
