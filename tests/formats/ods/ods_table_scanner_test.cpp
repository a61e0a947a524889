// The rows of content.xml read by the reader's scanner and by expat alone must give the same
// workbook, or the same error: each case is read both ways and the two dumps compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/formats/ods/ods.h"
#include "orla/io/zip_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Builds small spreadsheets as strings, reads them from memory and flattens the result to text.
// Cell and Row make fragments, Rows sets them inside a complete document, Package zips that as
// content.xml, Dump reads the package under one parser setting, and ExpectSame compares the two
// dumps. The setting is a static switch on the reader, so Dump sets it before reading and puts it
// back to true afterwards. The root element is only opened here: the text after it must close it,
// and a prefix not bound here, such as draw, has to be declared in the case itself.
const char* const kRoot =
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">";

// Gives the cases a cell style with a background, ce1, and a bold text style, T1, so that formats
// and rich text runs have something to differ by. The row style ro1 that some rows name is not
// defined here, so those rows refer to a style the document lacks.
const char* const kStyles =
    "<office:automatic-styles>"
    "<style:style style:name=\"ce1\" style:family=\"table-cell\">"
    "<style:table-cell-properties fo:background-color=\"#ffff00\"/></style:style>"
    "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/>"
    "</style:style></office:automatic-styles>";

// Puts the mimetype entry first, as the ODF package format wants it. There is no styles.xml, so
// any style a case relies on must stand in its own content.xml.
std::string Package(const std::string& content) {
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("content.xml", content);
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

// A document of the usual prefixes whose first table has these rows.
std::string Rows(const std::string& rows) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + kRoot + kStyles +
         "<office:body><office:spreadsheet><table:table table:name=\"S\">" + rows +
         "</table:table></office:spreadsheet></office:body></office:document-content>";
}

// An empty body gives the self-closing form. Attributes and body are pasted in raw, so quotes,
// ampersands and the like must already be escaped by the caller, and malformed cases can pass
// broken markup through.
std::string Cell(const std::string& attrs, const std::string& body = {}) {
  return "<table:table-cell " + attrs + (body.empty() ? "/>" : ">" + body + "</table:table-cell>");
}

std::string Row(const std::string& cells) { return "<table:table-row>" + cells + "</table:table-row>"; }

// Seventeen significant digits tell any two different doubles apart, so a value parsed with a
// last-bit difference shows up: 0.1 prints as 0.10000000000000001. The longest such output, with
// sign and exponent, is 24 characters and fits the buffer.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// What a read leaves: every cell with its kind, value, shown text, format, runs, formula,
// comment, link and merge; style ranges, row and column records; the log. An error is its
// text alone.
std::string Dump(const std::string& file, bool scan) {
  // Must come before the read, because the setting is not passed to the workbook or to
  // ReadFromStream.
  TsSpreadOpenDocReader::UseTableScanner(scan);
  TsWorkbook wb;
  std::string out;
  try {
    TMemoryStream in(file);
    wb.ReadFromStream(in, sfidOpenDocument);
  } catch (const EReVuriradedoz& e) {
    // The return below skips the reset after the try block, so the switch is put back here as
    // well. The workbook is dropped with whatever it held, so rows read before the error are not
    // compared.
    TsSpreadOpenDocReader::UseTableScanner(true);
    return std::string("error: ") + e.what();
  }
  TsSpreadOpenDocReader::UseTableScanner(true);
  for (int32_t i = 0; i < wb.GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = wb.GetWorksheetByIndex(i);
    out += "sheet " + sheet->GetName() + "\n";
    for (TCell* cell : sheet->Cells.GetEnumerator()) {
      // Kind and format are printed as bare numbers. Equal dumps therefore need both reads to add
      // their formats in the same order, not just to give cells the same look.
      out += GetCellString(cell->Row, cell->Col) + " kind " + std::to_string(cell->ContentType) + " fmt " +
             std::to_string(cell->FormatIndex) + " [" + sheet->ReadAsText(cell) + "]";
      // The shown text may be rounded by the cell's format, so the stored number is printed beside
      // it. Other kinds of cell are compared through their text alone.
      if (cell->ContentType == ctNumber || cell->ContentType == ctDateTime) out += " " + Num(cell->NumberValue);
      for (const TsRichTextParam& r : cell->RichTextParams())
        out += " run " + std::to_string(r.FirstIndex) + ":" + std::to_string(r.FontIndex);
      const std::string f = sheet->ReadFormula(cell);
      if (!f.empty()) out += " formula " + f;
      if (sheet->HasComment(cell)) out += " comment [" + sheet->ReadComment(cell) + "]";
      if (const TsHyperlink* h = sheet->FindHyperlink(cell)) out += " link " + h->Target.str() + " " + h->Tooltip.str();
      // Filled in by FindMergedRange and read only when it returns true.
      uint32_t r1, c1, r2, c2;
      if (sheet->FindMergedRange(cell, r1, c1, r2, c2)) out += " merged " + GetCellRangeString(r1, c1, r2, c2);
      out += "\n";
    }
    // Runs are printed as they are stored. Two reads that style the same rows but split them into
    // different runs count as different.
    for (const auto& [col, runs] : sheet->StyleRanges.Columns())
      for (const TsStyleRanges::TRun& r : runs)
        out += "styles col " + std::to_string(col) + " rows " + std::to_string(r.First) + "-" +
               std::to_string(r.Last) + " fmt " + std::to_string(r.FormatIndex) + "\n";
    // Each record is printed, even one with format 0 that is not hidden, so a row record made by
    // only one of the reads is noticed.
    for (const auto& [row, rec] : sheet->RowRecords())
      out += "row " + std::to_string(row) + " fmt " + std::to_string(rec.FormatIndex) + " hidden " +
             std::to_string(rec.Hidden) + " height " + Num(rec.Height) + "\n";
    // Looks at the first 20 columns, A to T, and prints only those whose format index is not 0. A
    // case that styles a column further right would need a higher bound.
    for (uint32_t c = 0; c < 20; ++c)
      if (int32_t f = sheet->GetColFormatIndex(c)) out += "col " + std::to_string(c) + " fmt " + std::to_string(f) + "\n";
  }
  // The log and the incomplete mark belong to the workbook, so they come once, after the sheets. A
  // message that only one of the reads gives makes the dumps differ.
  for (const std::string& m : wb.ErrorMsgList) out += "log " + m + "\n";
  if (!wb.LoadIncomplete.empty()) out += "incomplete " + wb.LoadIncomplete + "\n";
  return out;
}

// The content is a whole content.xml, not just rows, so a case can also put text before or after
// the document or use a root of its own.
struct TCase {
  const char* name;
  std::string content;
};

// Both reads of each case give the same dump; expectError says whether that dump is an error.
void ExpectSame(const std::vector<TCase>& cases, bool expectError) {
  // One package serves both reads, and the trace names the case in any failure. The checks are
  // EXPECT, not ASSERT, so a failing case does not stop those after it.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Package(c.content);
    const std::string expat = Dump(file, false);
    const std::string scanned = Dump(file, true);
    EXPECT_EQ(scanned, expat);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It is needed besides the comparison: two equal error texts would otherwise pass for a case
    // that is meant to be read, and two equal workbooks for one that is meant to fail.
    EXPECT_EQ(scanned.rfind("error: ", 0) == 0, expectError) << scanned;
  }
}

// A std::string, so that it can be joined to literals on either side. It already holds
// office:value-type and office:value, and a cell that repeats one of them is malformed XML.
const std::string kNum = "office:value-type=\"float\" office:value=\"1.5\" calcext:value-type=\"float\"";

// Well-formed input in the forms where a hand-written scanner could part from a full XML parser:
// quoting, references, repeats, nested text, namespaces, comments, CDATA and line ends.
TEST(OdsTableScanner, ReadsWhatExpatReads) {
  // Some cases carry numbers worth knowing. In "references" the value is written as two character
  // references, 49 and hexadecimal 32, and must be read as 12. In "repeats" the rows add up to 1 +
  // 3 + 4 + 1048560 = 1048568, just under 2 to the power 20, so the empty tail must not be taken
  // for filled cells. The two cases about prefixes write out their document by hand, because Rows
  // fixes the prefixes and the table around the rows.
  const std::vector<TCase> cases = {
      {"numbers and texts",
       Rows("<table:table-column table:number-columns-repeated=\"3\"/>" +
            Row(Cell(kNum, "<text:p>1.5</text:p>") +
                Cell("office:value-type=\"string\" calcext:value-type=\"string\"", "<text:p>beta32</text:p>") +
                Cell("table:style-name=\"ce1\" office:value-type=\"percentage\" office:value=\"0.25\"")))},
      {"attribute quotes, order and whitespace",
       Rows("<table:table-row\n  table:style-name='ro1' ><table:table-cell office:value='7'\n"
            "  office:value-type = \"float\"\t/><table:table-cell\ttable:style-name=\"ce1\" "
            "office:value-type='string'><text:p >x</text:p ></table:table-cell ></table:table-row >")},
      {"references",
       Rows(Row(Cell("office:value-type=\"string\"", "<text:p>a&lt;b&amp;c&gt;&quot;&apos;&#65;&#x42;&#x20AC;&#x1F600;&#10;z</text:p>") +
                Cell("office:value-type=\"string\" office:string-value=\"&#9;q&amp;\" table:formula=\"of:=&quot;q&quot;\"",
                     "<text:p>q</text:p>") +
                Cell("office:value-type=\"float\" office:value=\"&#49;&#x32;\"")))},
      {"non-ASCII text",
       Rows(Row(Cell("office:value-type=\"string\"", "<text:p>Größe ≤ 5 € — 日本 \xF0\x9F\x98\x80</text:p>")))},
      {"repeats",
       Rows(Row(Cell(kNum + " table:number-columns-repeated=\"3\"") + Cell("table:style-name=\"ce1\" table:number-columns-repeated=\"4\"") +
                Cell(kNum)) +
            "<table:table-row table:number-rows-repeated=\"3\">" + Cell(kNum, "<text:p>1.5</text:p>") +
            Cell("table:number-columns-repeated=\"2\"") + Cell("office:value-type=\"string\"", "<text:p>r</text:p>") +
            "</table:table-row><table:table-row table:number-rows-repeated=\"4\">" +
            Cell("table:style-name=\"ce1\" table:number-columns-repeated=\"3\"") + "</table:table-row>" +
            "<table:table-row table:number-rows-repeated=\"1048560\"><table:table-cell "
            "table:number-columns-repeated=\"1024\"/></table:table-row>")},
      {"spaces, tabs, breaks, paragraphs and spans",
       Rows(Row(Cell("office:value-type=\"string\"",
                     "<text:p>a<text:s/>b<text:s text:c=\"3\"/>c<text:tab/>d<text:line-break/>e</text:p>"
                     "<text:p>second <text:span text:style-name=\"T1\">bold <text:span>inner</text:span> "
                     "still</text:span> plain</text:p><text:p/>") +
                Cell("office:value-type=\"string\"", "<text:p><text:span text:style-name=\"T1\">all</text:span></text:p>")))},
      {"formulas, errors, dates, booleans",
       Rows(Row(Cell("table:formula=\"of:=[.A2]*2\" " + kNum, "<text:p>1.5</text:p>") +
                Cell("table:formula=\"of:=1/0\" office:value-type=\"float\" office:value=\"0\" "
                     "calcext:value-type=\"error\"", "<text:p>#DIV/0!</text:p>") +
                Cell("table:formula=\"of:=#N/A\"") +
                Cell("table:formula=\"msoxl:=A1\" office:value-type=\"string\" office:string-value=\"s\"") +
                Cell("table:number-matrix-columns-spanned=\"1\" table:number-matrix-rows-spanned=\"2\" "
                     "table:formula=\"of:={1;2}\" " + kNum)) +
            Row(Cell("office:value-type=\"date\" office:date-value=\"2024-05-17T12:30:00\"") +
                Cell("office:value-type=\"time\" office:time-value=\"PT36H30M00S\"") +
                Cell("office:value-type=\"boolean\" office:boolean-value=\"true\"") +
                Cell("office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"-3\"")))},
      {"annotations, links, merges, frames",
       Rows(Row(Cell(kNum, "<office:annotation><dc:creator>me</dc:creator><text:p>note &amp; "
                           "<text:s text:c=\"2\"/>more</text:p><text:p>two</text:p></office:annotation><text:p>1.5</text:p>") +
                Cell("office:value-type=\"string\"",
                     "<text:p>see <text:a xlink:href=\"../x.ods#S.A1\" office:title=\"t\">here</text:a></text:p>") +
                Cell("table:number-columns-spanned=\"2\" table:number-rows-spanned=\"2\" " + kNum) +
                "<table:covered-table-cell/><table:covered-table-cell><text:p>hidden</text:p></table:covered-table-cell>") +
            Row("<table:covered-table-cell table:number-columns-repeated=\"2\"/>" +
                Cell("", "<draw:frame xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"/>")))},
      {"groups, header rows, hidden and styled rows, a second table",
       Rows("<table:table-header-rows>" + Row(Cell(kNum)) + "</table:table-header-rows><table:table-row-group>" +
            "<table:table-row table:visibility=\"collapse\" table:style-name=\"ro1\">" + Cell(kNum) +
            "</table:table-row></table:table-row-group>" + Row(Cell(kNum)) +
            "</table:table><table:table table:name=\"T\">" + Row(Cell(kNum)) + "<table:table-row/>" + Row(Cell(kNum)))},
      {"empty rows where expat hands over",
       Rows("<table:table-row table:number-rows-repeated=\"2\"/>" + Row(Cell(kNum)) + "<!-- -->" +
            "<table:table-row/>" + Row(Cell(kNum)) + "</table:table><table:table table:name=\"T\"><table:table-row/>")},
      {"comments, instructions and CDATA in rows",
       Rows("<!-- c -->" + Row("<!-- in a row -->" + Cell("office:value-type=\"string\"", "<text:p>a<!--x-->b<?pi x?>c<![CDATA[<d>]]></text:p>")) +
            Row(Cell(kNum)))},
      {"line ends: CR LF between and inside",
       Rows("\r\n" + Row("\r\n  " + Cell("office:value-type=\"string\"", "<text:p>a\r\nb\rc</text:p>")) + "\r\n" +
            Row(Cell("office:value-type=\"string\"", "<text:p>x\ny\tz</text:p>")))},
      {"declarations in the rows",
       Rows("<table:table-row xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">"
            "<t:table-cell office:value-type=\"float\" office:value=\"2\"/></table:table-row>" +
            Row("<table:table-cell xmlns:x=\"urn:x\" x:a=\"1\" office:value-type=\"float\" office:value=\"3\"/>" +
                Cell(kNum)))},
      {"other prefixes for the usual namespaces",
       "<o:document-content xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
       " xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
       " xmlns:p=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><o:body><o:spreadsheet>"
       "<t:table t:name=\"S\"><t:table-row><t:table-cell o:value-type=\"float\" o:value=\"4\"><p:p>4</p:p>"
       "</t:table-cell><t:table-cell o:value-type=\"string\"><p:p>x<p:s p:c=\"2\"/>y</p:p></t:table-cell>"
       "</t:table-row></t:table></o:spreadsheet></o:body></o:document-content>"},
      {"the usual prefix bound to another namespace",
       std::string(kRoot) + "<office:body><office:spreadsheet><table:table table:name=\"S\">" +
           Row("<text:p xmlns:text=\"urn:other\">x</text:p>" + Cell(kNum)) +
           "<table:table-row xmlns:table=\"urn:other\"><table:table-cell/></table:table-row>" +
           "</table:table></office:spreadsheet></office:body></office:document-content>"},
      {"names with other letters and odd names",
       Rows(Row(Cell(kNum + " table:é=\"1\"") + "<table:table-cell.x a=\"1\"/>" + Cell(kNum)))},
  };
  ExpectSame(cases, false);
  // A part in UTF-16 is expat's alone.
  std::string utf16 = "\xFF\xFE";
  // After the little-endian byte order mark, each byte is followed by a zero byte. That gives
  // right UTF-16 only for ASCII, so the rows used here must stay free of other letters.
  for (char c : Rows(Row(Cell(kNum)) + Row(Cell(kNum)))) {
    utf16 += c;
    utf16 += '\0';
  }
  const std::string file = Package(utf16);
  EXPECT_EQ(Dump(file, true), Dump(file, false));
}

// Compares the whole error text, so the two reads must agree on the message and on any position it
// holds, not merely on failing.
TEST(OdsTableScanner, MalformedGivesTheSameError) {
  const std::string ok = Row(Cell(kNum, "<text:p>1.5</text:p>")) + "\n";
  // Most faults are in the XML itself, but "bad count" and "bad number" are well-formed and fail
  // only when the value is converted. The cuts are counted back from the table's end tag: 30 bytes
  // back falls inside the cell's end tag, 50 bytes back falls right after the paragraph's start
  // tag, and 0 keeps both rows whole but leaves the table open. In "doctype" the text put in front
  // also moves the XML declaration away from the start, where XML does not allow it.
  const std::vector<TCase> cases = {
      {"mismatched end tag", Rows(ok + ok + Row(Cell(kNum, "<text:p>x</text:span>")))},
      {"end tag of the table too soon", Rows(ok + "<table:table-row>" + Cell(kNum) + "</table:table>")},
      {"undefined entity", Rows(ok + Row(Cell("office:value-type=\"string\"", "<text:p>a&nbsp;b</text:p>")))},
      {"bad character reference", Rows(ok + Row(Cell("office:value-type=\"string\"", "<text:p>&#0;</text:p>")))},
      {"reference in capitals", Rows(ok + Row(Cell("office:value-type=\"string\"", "<text:p>&#X41;</text:p>")))},
      {"control character", Rows(ok + Row(Cell("office:value-type=\"string\"", "<text:p>a\x01</text:p>")))},
      {"bad UTF-8", Rows(ok + Row(Cell("office:value-type=\"string\"", "<text:p>a\xC3\x28</text:p>")))},
      {"surrogate in UTF-8", Rows(ok + Row(Cell("office:value-type=\"string\"", "<text:p>\xED\xA0\x80</text:p>")))},
      {"]]> in text", Rows(ok + Row(Cell("office:value-type=\"string\"", "<text:p>a]]>b</text:p>")))},
      {"< in a value", Rows(ok + Row(Cell("office:value-type=\"str<ing\"")))},
      {"duplicate attribute", Rows(ok + Row(Cell("office:value=\"1\" office:value=\"2\"")))},
      {"no space between attributes", Rows(ok + Row(Cell("office:value=\"1\"office:value-type=\"float\"")))},
      {"unquoted value", Rows(ok + Row(Cell("office:value=1")))},
      {"bad count", Rows(ok + Row(Cell("table:number-columns-repeated=\"x\"")))},
      {"bad number", Rows(ok + Row(Cell("office:value-type=\"float\" office:value=\"1,5\"")))},
      {"truncated in a cell", Rows(ok + ok).substr(0, Rows(ok + ok).find("</table:table>") - 30)},
      {"truncated in a tag", Rows(ok + ok).substr(0, Rows(ok + ok).find("</table:table>") - 50)},
      {"truncated after a row", Rows(ok + ok).substr(0, Rows(ok + ok).find("</table:table>"))},
      {"junk after the document", Rows(ok) + "<x/>"},
      {"doctype", "<!DOCTYPE x>" + Rows(ok)},
  };
  // Demands an error from each case, so a fault that both reads let pass fails the test too.
  ExpectSame(cases, true);
}

// Tokens across the steps the part is read in: texts, tags and references cut at every kind of
// place, a text longer than the scanner takes, and an error far into the part with its line.
TEST(OdsTableScanner, LargePartsReadAcrossSteps) {
  std::string rows;
  // Texts of different length and kind: plain, references, two-byte letters, a nested element and
  // a four-byte character. The changing lengths shift the later tokens, so that step boundaries
  // fall at varied places.
  const char* texts[] = {"plain", "a&amp;b&#x20AC;", "Größe", "x<text:s text:c=\"2\"/>y", "\xF0\x9F\x98\x80"};
  for (int r = 0; r < 6000; ++r) {
    std::string cells;
    for (int c = 0; c < 6; ++c) {
      // Numbers and texts alternate like a chessboard. Row 1, column 1 holds 1 * 7 + 1 with .25
      // added, so 8.25, while row 1, column 2 holds text number 3. The style in column 2 therefore
      // appears only in even rows.
      if ((r + c) % 2 == 0)
        cells += Cell("office:value-type=\"float\" office:value=\"" + std::to_string(r * 7 + c) + ".25\"" +
                      (c == 2 ? " table:style-name=\"ce1\"" : ""));
      else
        cells += Cell("office:value-type=\"string\"", std::string("<text:p>") + texts[(r + c) % 5] + "</text:p>");
    }
    rows += Row(cells);
    // Newlines come after rows 0, 97, 194 and so on up to 5917, which makes 62. Lines are thus few
    // and very long, and a line count has to be carried across many steps.
    if (r % 97 == 0) rows += "\n";
  }
  // 1300 KiB, that is 1331200 bytes, in a single text without markup or newline. The number cell
  // after it shows that reading goes on properly once the long text is over.
  const std::string longText(1300 << 10, 'w');
  const std::string big = rows + Row(Cell("office:value-type=\"string\"", "<text:p>" + longText + "</text:p>") + Cell(kNum));
  ExpectSame({{"many rows and a long text", Rows(big)}}, false);
  ExpectSame({{"an error far in", Rows(big + "\n\n" + Row(Cell(kNum, "<text:p>x</text:q>")))},
              {"cut far in", Rows(big).substr(0, Rows(big).size() / 2)}},
             true);
}

}  // namespace
}  // namespace orla
