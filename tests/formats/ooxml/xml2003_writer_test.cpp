// XML Spreadsheet 2003 documents: the exact lines written for each kind of content, escaping
// of every model text, date/times, limits, and that the output is always well-formed XML.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <expat.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "../../io/soffice_run.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Serialises in memory, so most tests need no file on disk. The workbook comes in by non-const
// reference because callers save it, change it and save again, and some then read the messages
// that saving left in wb.ErrorMsgList.
std::string Save(TsWorkbook& wb) {
  TMemoryStream out;
  wb.WriteToStream(out, sfidExcelXML);
  return out.TakeData();
}

// Empty when the document is well-formed, else expat's message.
std::string ParseError(const std::string& doc) {
  // A null encoding lets expat decide from the document itself. The declaration the writer emits
  // names no encoding, so the bytes are read as UTF-8, and a malformed sequence in a cell text
  // counts as a parse error too.
  XML_Parser p = XML_ParserCreate(nullptr);
  std::string err;
  // The final argument marks this buffer as the whole document. Without it expat would wait for
  // more input, and a document cut off before its last closing tag would not be reported.
  if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_ERROR)
    err = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
          std::to_string(XML_GetCurrentLineNumber(p));
  // Error code and line number live in the parser, so they must be copied into err before it is
  // freed.
  XML_ParserFree(p);
  return err;
}

// A saved document that must parse.
std::string SaveChecked(TsWorkbook& wb) {
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. After a parse error the caller still gets the text, and its own checks run as well.
  std::string doc = Save(wb);
  EXPECT_EQ(ParseError(doc), "");
  return doc;
}

// Prologue and ending are matched at the very start and end of the output, so stray bytes before
// the declaration or a newline after the closing Workbook tag would fail here.
TEST(XML2003Writer, FrameAndWorkbookProtection) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1")->WriteNumberAt(0, 0, 1);
  std::string doc = SaveChecked(wb);
  EXPECT_THAT(doc, StartsWith("<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
                              "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
                              "          xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
                              "          xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
                              "          xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
                              "          xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n"
                              "  <ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">\n"
                              "    <ProtectStructure>False</ProtectStructure>\n"
                              "    <ProtectWindows>False</ProtectWindows>\n"
                              "  </ExcelWorkbook>\n"));
  EXPECT_THAT(doc, EndsWith("  </Worksheet>\n</Workbook>"));

  // Saving again after a change to the same workbook shows that the flags are read at each save.
  // Only the structure flag may flip; the windows flag has to stay False.
  wb.Protection.Include(bpLockStructure);
  doc = SaveChecked(wb);
  EXPECT_THAT(doc, HasSubstr("    <ProtectStructure>True</ProtectStructure>\n"
                             "    <ProtectWindows>False</ProtectWindows>\n"));
}

// Two saves of one workbook: the first has nothing but the default format and must give exactly
// one style, the second adds four cells whose formats each exercise a different child element of
// Style.
TEST(XML2003Writer, Styles) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(0, 0, 1);
  std::string doc = SaveChecked(wb);
  EXPECT_THAT(doc, HasSubstr("  <Styles>\n"
                             "    <Style ss:ID=\"Default\" ss:Name=\"Normal\">\n"
                             "      <Alignment ss:Vertical=\"Bottom\" />\n"
                             "      <Borders />\n"
                             "      <Font ss:FontName=\"Arial\" x:Family=\"Swiss\" ss:Size=\"10\" ss:Color=\"#000000\" />\n"
                             "      <Interior />\n"
                             "      <NumberFormat />\n"
                             "      <Protection />\n"
                             "    </Style>\n"
                             "  </Styles>\n"));

  TCell* a = s->WriteNumberAt(0, 0, 1);
  TsCellFormat plain;  // a format of its own with nothing this format shows
  plain.UsedFormattingFields.Include(uffBiDi);
  plain.BiDiMode = bdRTL;
  s->WriteCellFormatRecord(a, plain);
  // Ties the model's index to the style ID expected below: format 1 is written as s62. If the
  // record were merged with the default format, the later checks on s62 would be testing some
  // other cell's style.
  ASSERT_EQ(a->FormatIndex, 1);
  TCell* b = s->WriteNumberAt(0, 1, 2);
  // Arial 10 is what the Default style already states, so the expected Font element carries just
  // the colour and the bold flag.
  s->WriteFont(b, "Arial", 10, {fssBold}, scRed);
  TCell* c = s->WriteNumberAt(0, 2, 0.5);
  // The percent sign is expected as the character reference &#37;, which a parser turns back into
  // a plain 0.0% format.
  s->WriteNumberFormat(c, nfCustom, "0.0%");
  TCell* d = s->WriteNumberAt(0, 3, 3);
  s->WriteBorders(d, {cbNorth, cbSouth});
  // Restyles the bottom edge alone. The top edge keeps the style it had and is expected with
  // Weight 1, while the hair line is expected with no Weight attribute at all.
  s->WriteBorderStyle(d, cbSouth, {lsHair, scBlack});
  doc = SaveChecked(wb);
  // The double space before the closing slash is part of the exact output. The right-to-left
  // setting leaves no trace in the style, yet the format still gets an entry, so the StyleID on
  // the cell has something to refer to.
  EXPECT_THAT(doc, HasSubstr("    <Style ss:ID=\"s62\">\n"
                             "      <Alignment ss:Vertical=\"Bottom\"  />\n"
                             "    </Style>\n"));
  EXPECT_THAT(doc, HasSubstr("<Cell ss:Index=\"1\" ss:StyleID=\"s62\">"));
  EXPECT_THAT(doc, HasSubstr("      <Font ss:Color=\"#ff0000\" ss:Bold=\"1\" />\n"));
  EXPECT_THAT(doc, HasSubstr("      <NumberFormat ss:Format=\"0.0&#37;\"/>\n"));
  EXPECT_THAT(doc, HasSubstr("      <Borders>\n"
                             "        <Border ss:Position=\"Top\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>\n"
                             "        <Border ss:Position=\"Bottom\" ss:LineStyle=\"Continuous\"/>\n"
                             "      </Borders>\n"));
}

// Values outside the enumerations must stop the save with an exception instead of producing a
// file. Each pass sets one bad alignment in a fresh workbook, so the message proves which of the
// two was rejected.
TEST(XML2003Writer, AlignmentOutsideItsValuesRaises) {
  for (bool horizontal : {true, false}) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    TsCellFormat fmt;
    if (horizontal) {
      fmt.UsedFormattingFields.Include(uffHorAlign);
      fmt.HorAlignment = static_cast<TsHorAlignment>(9);
    } else {
      fmt.UsedFormattingFields.Include(uffVertAlign);
      fmt.VertAlignment = static_cast<TsVertAlignment>(9);
    }
    s->WriteCellFormatRecord(s->WriteNumberAt(0, 0, 1), fmt);
    try {
      Save(wb);
      // Reached only if Save returns normally. The explicit try block is used because the message
      // text is compared as well as the exception type.
      ADD_FAILURE();
    } catch (const EReVuriradedozWriter& e) {
      EXPECT_STREQ(e.what(), horizontal
                                 ? "This horizontal alignment cannot be written to an XML Spreadsheet 2003 file."
                                 : "This vertical alignment cannot be written to an XML Spreadsheet 2003 file.");
    }
  }
}

// The single cell is at zero-based row 2, column 1, which gives the expected extent of 3 rows and
// 2 columns. Rows carry no index, so the two empty rows before it must still be written to keep it
// in third place; a fixed height or width also turns auto-fit off.
TEST(XML2003Writer, ColumnsAndRows) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(2, 1, 1);
  s->WriteRowHeight(1, 20, suPoints);
  s->WriteColWidth(1, 30, suPoints);
  std::string doc = SaveChecked(wb);
  EXPECT_THAT(doc, HasSubstr("<Table ss:ExpandedColumnCount=\"2\" ss:ExpandedRowCount=\"3\" "
                             "x:FullColumns=\"1\" x:FullRows=\"1\" "));
  EXPECT_THAT(doc, HasSubstr("      <Column ss:Index=\"1\"  />\n"
                             "      <Column ss:Index=\"2\"  ss:Width=\"30.00\" ss:AutoFitWidth=\"0\" />\n"
                             "      <Row ss:AutoFitHeight=\"1\">\n"
                             "      </Row>\n"
                             "      <Row ss:AutoFitHeight=\"0\" ss:Height=\"20.00\">\n"
                             "      </Row>\n"
                             "      <Row ss:AutoFitHeight=\"1\">\n"
                             "        <Cell ss:Index=\"2\">\n"));
}

// One row of the table below: build fills an empty sheet, and expected is a fragment that must
// occur somewhere in the saved document. A plain function pointer is enough because the lambdas
// capture nothing.
struct TCellCase {
  const char* name;
  void (*build)(TsWorksheet* s);
  const char* expected;
};

TEST(XML2003Writer, Cells) {
  const TCellCase cases[] = {
      {"index of C", [](TsWorksheet* s) {
         s->WriteNumberAt(0, 0, 1);
         s->WriteNumberAt(0, 1, 1);
         // Column 2 counts from zero and ss:Index from one, hence the expected 3.
         s->WriteNumberAt(0, 2, 1);
       }, "        <Cell ss:Index=\"3\">\n"},
      {"number", [](TsWorksheet* s) { s->WriteNumberAt(0, 0, 1234567.89); },
       "          <Data ss:Type=\"Number\">1234567.89</Data>\n"},
      {"shortest number", [](TsWorksheet* s) { s->WriteNumberAt(0, 0, 0.1 + 0.2); },
       ">0.30000000000000004<"},
      {"boolean", [](TsWorksheet* s) { s->WriteBooleanAt(0, 0, true); },
       "        <Cell ss:Index=\"1\"><Data ss:Type=\"Boolean\">1</Data></Cell>\n"},
      {"error", [](TsWorksheet* s) { s->WriteErrorValue(s->GetCell(0, 0), errArgError); },
       "          <Data ss:Type=\"Error\">#N/A</Data>\n"},
      {"line break", [](TsWorksheet* s) { s->WriteTextAt(0, 0, "a\nb"); },
       "          <Data ss:Type=\"String\">a&#10;b</Data>\n"},
      {"link", [](TsWorksheet* s) { s->WriteHyperlinkAt(0, 0, "http://x/?a=1&b=2"); },
       " ss:HRef=\"http://x/?a=1&amp;b=2\""},
      {"comment", [](TsWorksheet* s) {
         // A cell with both a value and a comment must list Data before Comment inside the same
         // Cell element.
         s->WriteNumberAt(0, 0, 5);
         s->WriteCommentAt(0, 0, "a<b");
       }, "          <Data ss:Type=\"Number\">5</Data>\n"
          "          <Comment><Data>a&lt;b</Data></Comment>\n"
          "        </Cell>\n"},
      {"rich text", [](TsWorksheet* s) {
         // The font has to be registered first, since a rich text run refers to it by the index
         // AddFont returns.
         int32_t bold = s->Workbook->AddFont("Arial", 10, {fssBold}, scBlack);
         // Run positions count from one: a run at 3 leaves "ab" plain and makes "c<d" bold. The
         // less-than sign sits inside the run to show that escaping also happens within the HTML
         // tags.
         s->WriteTextAt(0, 0, "abc<d", {{3, bold, 0}});
       }, "          <ss:Data ss:Type=\"String\" xmlns=\"http://www.w3.org/TR/REC-html40\">"
          "ab<B>c&lt;d</B></ss:Data>\n"},
      {"rich text font name", [](TsWorksheet* s) {
         // The ampersand and the quote in the font name would break the html:Face attribute if
         // they were written as they are.
         int32_t f = s->Workbook->AddFont("A&B\"", 10, {}, scBlack);
         s->WriteTextAt(0, 0, "xy", {{2, f, 0}});
       }, "x<Font html:Face=\"A&amp;B&quot;\">y</Font>"},
      {"merge", [](TsWorksheet* s) {
         // Gives all six cells of the range a distinct value, 11 to 13 and 21 to 23, so that a
         // covered cell leaking into the output would be noticed.
         for (uint32_t r = 1; r <= 2; ++r)
           for (uint32_t c = 1; c <= 3; ++c) s->WriteNumberAt(r, c, r * 10 + c);
         // Rows 1 to 2 and columns 1 to 3 become MergeDown 1 and MergeAcross 2, the number of
         // extra cells in each direction. Of the values just 11 is kept, and the second row is
         // written empty although its cells hold numbers.
         s->MergeCells(1, 1, 2, 3);
       }, "      <Row ss:AutoFitHeight=\"1\">\n"
          "        <Cell ss:Index=\"2\" ss:MergeAcross=\"2\" ss:MergeDown=\"1\">\n"
          "          <Data ss:Type=\"Number\">11</Data>\n"
          "        </Cell>\n"
          "      </Row>\n"
          "      <Row ss:AutoFitHeight=\"1\">\n"
          "      </Row>\n"},
  };
  for (const TCellCase& c : cases) {
    SCOPED_TRACE(c.name);
    TsWorkbook wb;
    c.build(wb.AddWorksheet("S"));
    EXPECT_THAT(SaveChecked(wb), HasSubstr(c.expected));
  }
}

TEST(XML2003Writer, Formulas) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(0, 0, 1);
  // An absolute reference turns into fixed R1C1 coordinates, whichever cell holds the formula.
  s->WriteFormulaAt(0, 1, "=$A$1*2");
  std::string doc = SaveChecked(wb);
  // Not calculated: the formula is kept, with an empty result.
  EXPECT_THAT(doc, HasSubstr("        <Cell ss:Index=\"2\" ss:Formula=\"=R1C1*2\">\n"
                             "          <Data ss:Type=\"String\"></Data>\n"
                             "        </Cell>\n"));
  wb.CalcFormulas();
  doc = SaveChecked(wb);
  EXPECT_THAT(doc, HasSubstr("        <Cell ss:Index=\"2\" ss:Formula=\"=R1C1*2\">\n"
                             "          <Data ss:Type=\"Number\">2</Data>\n"));
  // Seen from C1, the relative A1 is two columns to the left, hence RC[-2]. The quotes, the
  // ampersand and the less-than sign all need escaping in the attribute, and the ampersand again
  // in the string result.
  s->WriteFormulaAt(0, 2, "=IF(A1<2,\"a&b\",\"c\")");
  wb.CalcFormulas();
  doc = SaveChecked(wb);
  EXPECT_THAT(doc, HasSubstr("ss:Formula=\"=IF(RC[-2]&lt;2,&quot;a&amp;b&quot;,&quot;c&quot;)\">\n"
                             "          <Data ss:Type=\"String\">a&amp;b</Data>\n"));
  // An array formula: its range relative to the anchor; the other cells hold their values.
  s->WriteArrayFormula(1, 0, 2, 1, "=A1:B1*3");
  wb.CalcFormulas();
  doc = SaveChecked(wb);
  EXPECT_THAT(doc, HasSubstr("<Cell ss:Index=\"1\" ss:Formula=\"=R[-1]C:R[-1]C[1]*3\" "
                             "ss:ArrayRange=\"RC:R[1]C[1]\">\n"
                             "          <Data ss:Type=\"Number\">3</Data>\n"));
  EXPECT_THAT(doc, HasSubstr("<Cell ss:Index=\"2\">\n          <Data ss:Type=\"Number\">6</Data>"));
}

// Small serials count from 1899-12-31, so 0.5 is noon on that day, whereas 45429 gives 2024-05-17
// only when counted from 1899-12-30. The extra day is 29 February 1900, which the serial system
// counts and the calendar lacks. The carried case is under 0.1 ms short of midnight, so rounding
// to milliseconds must move the date on too; 0.1234 s rounds to .123.
TEST(XML2003Writer, DateTimes) {
  struct {
    double value;
    const char* format;
    const char* expected;
  } const cases[] = {
      {0.5, "hh:mm:ss", ">1899-12-31T12:00:00.000<"},
      {1.5, "[h]:mm", ">1900-01-01T12:00:00.000<"},
      {45429.5, "hh:mm", ">2024-05-17T12:00:00.000<"},
      {45429.5, "yyyy-mm-dd", ">2024-05-17T12:00:00.000<"},
      {45429.999999999, "yyyy-mm-dd hh:mm", ">2024-05-18T00:00:00.000<"},  // carried
      {45429.25 + 0.1234 / 86400, "yyyy-mm-dd hh:mm:ss", ">2024-05-17T06:00:00.123<"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The workbook's time separator is for display. The written value must use colons even when
    // the separator is a dot, so both settings share one expected text.
    for (char sep : {':', '.'}) {
      TsWorkbook wb;
      wb.FormatSettings.TimeSeparator = sep;
      TsWorksheet* s = wb.AddWorksheet("S");
      s->WriteDateTimeWithFormat(s->GetCell(0, 0), c.value, nfCustom, c.format);
      std::string doc = SaveChecked(wb);
      EXPECT_THAT(doc, HasSubstr("<Data ss:Type=\"DateTime\">"));
      EXPECT_THAT(doc, HasSubstr(c.expected));
    }
  }
}

// Dates that cannot be expressed, one negative and one past the year 9999, fall back to plain
// numbers despite their date format. Infinity and NaN have no number to write, so they are logged
// by cell address instead.
TEST(XML2003Writer, UnshowableValuesStayNumbers) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteDateTimeWithFormat(s->GetCell(0, 0), -3.25, nfCustom, "yyyy-mm-dd");
  s->WriteDateTimeWithFormat(s->GetCell(1, 0), 3e6, nfCustom, "yyyy-mm-dd");
  s->WriteNumberAt(2, 0, std::numeric_limits<double>::infinity());
  // Gives the cell a date format first, so that the NaN stored next takes the date path and not
  // that of an ordinary number.
  s->WriteDateTimeWithFormat(s->GetCell(3, 0), 1, nfCustom, "yyyy-mm-dd");
  s->WriteDateTime(s->GetCell(3, 0), std::numeric_limits<double>::quiet_NaN());
  std::string doc = SaveChecked(wb);
  EXPECT_THAT(doc, HasSubstr("<Data ss:Type=\"Number\">-3.25</Data>"));
  EXPECT_THAT(doc, HasSubstr("<Data ss:Type=\"Number\">3e+06</Data>"));
  EXPECT_THAT(doc, Not(HasSubstr("DateTime")));
  EXPECT_THAT(wb.ErrorMsgList, ::testing::ElementsAre("Non-finite number in cell A3 written as #NUM!.",
                                                      "Non-finite number in cell A4 written as #NUM!."));
}

TEST(XML2003Writer, EveryModelTextIsEscapedAndRepaired) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("R&D");
  // Seven bytes with three different defects: a control character, a byte that is never valid in
  // UTF-8, and U+FFFE, which is well-formed UTF-8 but not allowed in XML. The first is expected
  // back as U+2395, the other two as U+FFFD.
  s->WriteTextAt(0, 0, std::string("a\x01z\xff\xef\xbf\xbe", 7));
  s->WriteFont(s->WriteNumberAt(0, 1, 1), "F&<\x02", 12, {}, scBlack);
  s->PageLayout.SetHeaders(1, "&L\"x\"&R'y'");
  // Carriage return and line feed must come out as character references, because an XML parser
  // would otherwise normalise the pair to a single line feed.
  s->WriteCommentAt(0, 2, std::string("c\x03\r\n", 4));
  std::string doc = SaveChecked(wb);
  EXPECT_THAT(doc, HasSubstr("ss:Name=\"R&amp;D\""));
  EXPECT_THAT(doc, HasSubstr(">a\u2395z\ufffd\ufffd</Data>"));
  EXPECT_THAT(doc, HasSubstr("ss:FontName=\"F&amp;&lt;\u2395\""));
  EXPECT_THAT(doc, HasSubstr("x:Data=\"&amp;L&quot;x&quot;&amp;R&apos;y&apos;\""));
  EXPECT_THAT(doc, HasSubstr("<Comment><Data>c\u2395&#13;&#10;</Data></Comment>"));
  // The list is matched exactly: repairing the cell text is reported, while the repairs in the
  // font name and the comment add no message.
  EXPECT_THAT(wb.ErrorMsgList, ::testing::ElementsAre("Invalid character(s) in cell A1."));
}

// Two sheets with opposite settings, so that each option is checked both where it is set and where
// it is not. Only B is selected, protected and landscape; only A has frozen panes and hidden grid
// lines.
TEST(XML2003Writer, WorksheetOptions) {
  TsWorkbook wb;
  TsWorksheet* a = wb.AddWorksheet("A");
  TsWorksheet* b = wb.AddWorksheet("B");
  a->Options.Include(soHasFrozenPanes);
  // One frozen row and no frozen column, which is why a horizontal split of 1 is expected with
  // pane 2 active.
  a->TopPaneHeight = 1;
  a->Options.Exclude(soShowGridLines);
  b->PageLayout.Orientation = spoLandscape;
  b->Options.Include(soProtected);
  wb.SelectSheet(b);
  std::string doc = SaveChecked(wb);
  const size_t split = doc.find("<Worksheet ss:Name=\"B\"");
  // Has to be fatal, since substr would throw if the second sheet's tag had not been found.
  ASSERT_NE(split, std::string::npos);
  const std::string sa = doc.substr(0, split), sb = doc.substr(split);
  EXPECT_THAT(sa, HasSubstr("        <Layout/>\n"));
  EXPECT_THAT(sa, HasSubstr("      <ProtectObjects>0</ProtectObjects>\n"
                            "      <ProtectScenarios>0</ProtectScenarios>\n"
                            "      <FreezePanes/>\n"
                            "      <FrozenNoSplit/>\n"
                            "      <SplitHorizontal>1</SplitHorizontal>\n"
                            "      <TopRowBottomPane>1</TopRowBottomPane>\n"
                            "      <ActivePane>2</ActivePane>\n"
                            "      <DoNotDisplayGridlines/>\n"));
  EXPECT_THAT(sa, Not(HasSubstr("<Selected/>")));
  EXPECT_THAT(sb, HasSubstr("<Worksheet ss:Name=\"B\" ss:Protected=\"1\">"));
  EXPECT_THAT(sb, HasSubstr("        <Layout x:Orientation=\"Landscape\"/>\n"));
  EXPECT_THAT(sb, HasSubstr("      <Selected/>\n"
                            "      <ProtectObjects>1</ProtectObjects>\n"
                            "      <ProtectScenarios>1</ProtectScenarios>\n"));
  EXPECT_THAT(sb, Not(HasSubstr("DoNotDisplayGridlines")));
}

// Positions are zero-based, so row 69999 means 70000 rows. Exceeding one limit is enough to drop a
// cell, and the declared extent is capped at 65536 by 256. With both exceeded, the row message
// comes before the column message; the two-billion row also shows that the work must not grow with
// the last row number.
TEST(XML2003Writer, CellsPastTheLimitsAreLeftOut) {
  struct {
    uint32_t row, col;
    std::vector<std::string> log;
    const char* counts;
  } const cases[] = {
      {69999, 0,
       {"This workbook contains 70000 rows, but the selected file format does not support more "
        "than 65536 rows."},
       "ss:ExpandedColumnCount=\"1\" ss:ExpandedRowCount=\"65536\""},
      {0, 299,
       {"This workbook contains 300 columns, but the selected file format does not support more "
        "than 256 columns."},
       "ss:ExpandedColumnCount=\"256\" ss:ExpandedRowCount=\"1\""},
      {1999999999, 16383,
       {"This workbook contains 2000000000 rows, but the selected file format does not support "
        "more than 65536 rows.",
        "This workbook contains 16384 columns, but the selected file format does not support more "
        "than 256 columns."},
       "ss:ExpandedColumnCount=\"256\" ss:ExpandedRowCount=\"65536\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    s->WriteTextAt(0, 0, "in");
    s->WriteTextAt(c.row, c.col, "out");
    std::string doc = SaveChecked(wb);
    EXPECT_THAT(doc, HasSubstr(c.counts));
    EXPECT_THAT(doc, Not(HasSubstr(">out<")));
    EXPECT_THAT(doc, HasSubstr(">in<"));
    EXPECT_EQ(wb.ErrorMsgList, c.log);
  }
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// A sheet index of -1 puts a name at workbook level, and 1 puts it on the second sheet. References
// become R1C1 with a leading equals sign, and the quotes around R&D are escaped along with its
// ampersand.
TEST(XML2003Writer, DefinedNamesInR1C1AtWorkbookAndSheetLevel) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  wb.AddWorksheet("R&D");
  wb.AddDefinedName("Total", "Sheet1!$A$1:$A$4");
  wb.AddDefinedName("Rate", "0.2*'R&D'!$B$2", -1, true);
  wb.AddDefinedName("Mine", "'R&D'!$C$3", 1);
  const std::string doc = SaveChecked(wb);
  EXPECT_THAT(doc, HasSubstr("  </Styles>\n  <Names>\n"
                             "    <NamedRange ss:Name=\"Total\" ss:RefersTo=\"=Sheet1!R1C1:R4C1\"/>\n"
                             "    <NamedRange ss:Name=\"Rate\" ss:RefersTo=\"=0.2*&apos;R&amp;D&apos;!R2C2\" "
                             "ss:Hidden=\"1\"/>\n  </Names>\n"));
  EXPECT_THAT(doc, HasSubstr("<Worksheet ss:Name=\"R&amp;D\">\n    <Names>\n"
                             "      <NamedRange ss:Name=\"Mine\" ss:RefersTo=\"=&apos;R&amp;D&apos;!R3C3\"/>\n"
                             "    </Names>\n"));
  // The first Names block in the document must also be the last one before the second sheet, which
  // proves that Sheet1, having no names of its own, gets no empty block.
  EXPECT_EQ(doc.find("<Names>"), doc.rfind("<Names>", doc.find("<Worksheet ss:Name=\"R&amp;D\"")));
}

TEST(XML2003Writer, RelativeNamesWriteTheOffsetsTheyStandFor) {
  // Names keep relative references relative to A1, wrapping around the sheet; R1C1 text
  // shows the offsets from the using cell.
  const struct {
    const char* formula;
    const char* refersTo;
  } cases[] = {
      {"Sheet1!XFD1", "=Sheet1!RC[-1]"},
      {"Sheet1!$B1048576", "=Sheet1!R[-1]C2"},
      {"Sheet1!A1048574:C3", "=Sheet1!R[-3]C:R[2]C[2]"},
      {"Sheet1!B2*2", "=Sheet1!R[1]C[1]*2"},
  };
  // The wrap follows the model's sheet of 1048576 rows by 16384 columns, not this format's smaller
  // limits. XFD is column 16384, one step left of A, hence C[-1]; row 1048574 is three steps above
  // row 1, hence R[-3]. In $B1048576 the column is absolute and stays C2.
  for (const auto& c : cases) {
    TsWorkbook wb;
    wb.AddWorksheet("Sheet1");
    wb.AddDefinedName("N", c.formula);
    EXPECT_THAT(SaveChecked(wb),
                HasSubstr(std::string("ss:Name=\"N\" ss:RefersTo=\"") + c.refersTo + "\""))
        << c.formula;
  }
}

// A solid fill shows its pattern colour, whatever the background behind it (as an .xlsx solid
// fill reads: fgColor red over bgColor yellow); other patterns are drawn in the pattern colour
// over the background.
constexpr TsColor kYellow = 0x0000FFFF;  // BGR

// Shared by the direct check of the XML and the LibreOffice round trip, so both judge the same
// three fills: solid with a differing background, a 50% pattern, and solid set through the shorter
// call.
void FillSamples(TsWorksheet* s) {
  s->WriteBackground(s->WriteNumberAt(0, 0, 1), fsSolidFill, scRed, kYellow);
  s->WriteBackground(s->WriteNumberAt(0, 1, 2), fsGray50, scBlue, kYellow);
  s->WriteBackgroundColor(s->WriteNumberAt(0, 2, 3), scGreen);
}

// The meaning of ss:Color depends on the pattern. For a solid fill it holds the pattern colour and
// yellow must not appear; for Gray50 it holds the yellow background, and the blue moves to
// ss:PatternColor.
TEST(XML2003Writer, FillColours) {
  TsWorkbook wb;
  FillSamples(wb.AddWorksheet("S"));
  const std::string doc = SaveChecked(wb);
  EXPECT_THAT(doc, HasSubstr("<Interior ss:Color=\"#ff0000\" ss:Pattern=\"Solid\"/>")) << doc;
  EXPECT_THAT(doc, HasSubstr("<Interior ss:Color=\"#ffff00\" ss:PatternColor=\"#0000ff\" "
                             "ss:Pattern=\"Gray50\"/>"));
  EXPECT_THAT(doc, HasSubstr("<Interior ss:Color=\"#00ff00\" ss:Pattern=\"Solid\"/>"));
}

// Checks the colour choice against an independent reader: the XML file is converted to .xlsx by
// LibreOffice and read back into a second workbook.
TEST(XML2003Writer, LibreOfficeReadsSolidFills) {
  ORLA_NEED_SOFFICE();
  const std::string dir = test::SofficeWorkDir("xml2003-fills");
  TsWorkbook wb;
  FillSamples(wb.AddWorksheet("S"));
  wb.WriteToFile(dir + "/fills.xml", sfidExcelXML, true);
  // The import filter is named explicitly, as the .xml extension alone does not say what kind of
  // document this is. A failed conversion ends the test, since there would be no result to read.
  ASSERT_TRUE(test::SofficeConvert({dir + "/fills.xml"}, "xlsx", dir, "MS Excel 2003 XML"));
  TsWorkbook back;
  back.ReadFromFile(dir + "/fills.xlsx");
  TsWorksheet* s = back.GetWorksheetByIndex(0);
  // Only the solid fills in columns 0 and 2 are compared; the Gray50 cell in column 1 is left out.
  // Red must survive as the foreground colour even though its cell also had a yellow background.
  for (auto [col, colour] : {std::pair{0u, scRed}, {2u, scGreen}}) {
    const TsCellFormat* f = back.GetPointerToCellFormat(s->FindCell(0, col)->FormatIndex);
    EXPECT_EQ(f->Background.Style, fsSolidFill) << col;
    EXPECT_EQ(f->Background.FgColor, colour) << col;
  }
}

}  // namespace
}  // namespace orla
