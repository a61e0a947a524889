// The scanner of a worksheet's cells against expat alone: every sheet is read both ways and
// must give the same cells, rows, log and error, line numbers included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "ooxml_test_util.h"

namespace orla {
namespace {

const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
    "<dimension ref=\"A1\"/>\n<sheetData>";
// The merge after the cells shows that reading goes on correctly once sheetData is closed. With
// zero-based rows and columns, H1:I2 comes out of Summary as "merge 0 7 1 8".
const char* const kTail = "</sheetData>\n<mergeCells count=\"1\"><mergeCell ref=\"H1:I2\"/></mergeCells>\n</worksheet>";

// Wraps a sheet part in the smallest workbook the cases need. There are three shared strings, so
// t="s" may use 0 to 2 and an index of 3 is an error; string 1 has two runs, "bo" in bold and
// "ld". There are three cell formats, so s="1" is a date and s="2" has two decimals. Adding or
// removing entries here shifts the meaning of the indexes in the cases.
std::string Package(const std::string& sheet) {
  std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                    "<si><t>zero</t></si><si><r><rPr><b/></rPr><t>bo</t></r><r><t>ld</t></r></si>"
                    "<si><t>two</t></si></sst>";
  return test::MakePackage(
      {{"xl/workbook.xml",
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/styles.xml",
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
        "<xf numFmtId=\"2\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>"},
       {"xl/sharedStrings.xml", sst},
       {"xl/worksheets/sheet1.xml", sheet}});
}

// What a read gives: cells with their values, formulas, formats and runs, row records,
// merges, the log, or the error.
std::string Summary(const std::string& package, bool scanner) {
  // The switch is global, not per workbook, so each call sets it for its own read and sets it to
  // true again before returning. That lets callers make the two reads in either order.
  ooxml::SetSheetScannerEnabled(scanner);
  std::string out;
  // Nothing is added to the text until the load has finished, so when loading throws, the summary
  // is the error alone. Cells read before the error are not compared.
  try {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    test::LoadXlsx(wb, package);
    for (int32_t s = 0; s < wb.GetWorksheetCount(); ++s) {
      TsWorksheet* sheet = wb.GetWorksheetByIndex(s);
      for (TCell* cell : sheet->Cells.GetEnumerator()) {
        // The content type and format index are written as numbers beside the displayed text,
        // because two cells can look the same and still differ in kind, such as the number 1 and
        // the string "1".
        out += GetCellString(cell->Row, cell->Col) + " " + std::to_string(cell->ContentType) + " " +
               std::to_string(cell->FormatIndex) + " [" + sheet->ReadAsText(cell) + "]";
        // The displayed text depends on the format: 45000.25 in a date format hides its fraction.
        // Seventeen significant digits tell any two different doubles apart, so a difference in
        // the last bit of a parsed number still shows.
        if (cell->ContentType == ctNumber || cell->ContentType == ctDateTime)
          out += FormatText(" %.17g", {cell->NumberValue});
        const std::string formula = sheet->ReadFormula(cell);
        if (!formula.empty()) out += " " + formula;
        // Only the start of each run is compared, not its font.
        for (const TsRichTextParam& r : cell->RichTextParams())
          out += FormatText(" run@%d", {r.FirstIndex});
        out += "\n";
      }
      // Rows have their own records, so height, hidden state and row format are compared even for
      // a row without cells, such as row 2 of the "row attributes" case.
      for (const auto& [r, row] : sheet->RowRecords())
        out += FormatText("row %u %.2f %d %d %d\n", {r, static_cast<double>(row.Height),
                                                   static_cast<int>(row.RowHeightType),
                                                   static_cast<int>(row.Hidden), row.FormatIndex});
      sheet->MergedCells.ForEach([&](TsCellRange* m) {
        out += FormatText("merge %u %u %u %u\n", {m->Row1, m->Col1, m->Row2, m->Col2});
      });
    }
    // Messages logged by a load that succeeds count as part of the result, so a reader that drops
    // or adds a warning fails the comparison.
    for (const std::string& m : wb.ErrorMsgList) out += "log " + m + "\n";
  } catch (const EReVuriradedozReader& e) {
    // The prefix brings the kind of exception into the comparison: the same message thrown as a
    // reader error and as another exception gives different summaries.
    out += std::string("reader error: ") + e.what();
  } catch (const std::exception& e) {
    out += std::string("other error: ") + e.what();
  }
  // Reached after an error too, since both handlers fall through to here; later tests then start
  // with the scanner on.
  ooxml::SetSheetScannerEnabled(true);
  return out;
}

// One row of the table in GivesWhatExpatGives. It holds no expected cells or messages, since the
// expat read of the same package supplies them; the name only labels a failure.
struct TCase {
  const char* name;
  std::string sheet;  // sheetData's content, or a whole part when it starts with '<?' or '\xEF'
  bool scanned;       // the scanner reads at least one cell
};

// Searching backwards from position 0 can match only at the start, so this is a prefix test. The
// truncated cases begin with kHead, which itself starts with "<?", so they pass through unchanged
// and no tail is added to close what they leave open.
std::string Part(const TCase& c) {
  if (c.sheet.rfind("<?", 0) == 0 || c.sheet.rfind("\xEF\xBB\xBF", 0) == 0) return c.sheet;
  return kHead + c.sheet + kTail;
}

TEST(OOXMLSheetScanner, GivesWhatExpatGives) {
  // The main namespace is bound to a prefix here instead of being the default, so each element
  // name arrives as x:row, x:c and so on.
  const std::string prefixed =
      "<?xml version=\"1.0\"?>\n<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<x:sheetData>\n<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>2</x:v></x:c>"
      "<x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t>in</x:t></x:is></x:c><x:c r=\"C1\"><x:f>1+2</x:f><x:v>3</x:v></x:c>"
      "</x:row></x:sheetData></x:worksheet>";
  const std::vector<TCase> cases = {
      {"plain", "<row r=\"1\"><c r=\"A1\"><v>1.5</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>"
                "<c r=\"C1\" t=\"b\"><v>1</v></c><c r=\"D1\" t=\"e\"><v>#DIV/0!</v></c>"
                "<c r=\"E1\" t=\"str\"><v>s</v></c><c r=\"F1\" s=\"1\"><v>45000.25</v></c>"
                "<c r=\"G1\" s=\"2\"/></row>", true},
      {"prefixes", prefixed, true},
      {"quotes, spaces, order",
       "<row r='1' spans = \"1:2\" ><c  t = \"s\"\n r = 'A1' s='0' ><v >1</v ></c >\n\t"
       "<c s=\"2\" r=\"B1\"><v> 7 </v></c></row >", true},
      {"entities", "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a &lt;b&gt; &amp; &quot;q&quot; &apos;</v></c>"
                   "<c r=\"B1\" t=\"inlineStr\"><is><t>&#65;&#x42;&#x1F600;&#233;\xC3\xA9</t></is></c>"
                   "<c r=\"C1\" t=\"str\"><v>_x0041_ x]y</v></c></row>", true},
      {"inline strings", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t><t xml:space=\"preserve\"> b</t></is></c>"
                         "<c r=\"B1\" t=\"inlineStr\"><is/></c><c r=\"C1\" t=\"inlineStr\"><is><t/></is></c>"
                         "<c r=\"D1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>bold</t></r><r><t> plain</t></r></is></c>"
                         "<c r=\"E1\" t=\"inlineStr\"><is><t>after</t></is></c></row>", true},
      {"rich shared string", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>", true},
      {"formulas", "<row r=\"1\"><c r=\"A1\"><f>1+2</f><v>3</v></c>"
                   "<c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"0\">A1*2</f><v>6</v></c>"
                   "<c r=\"C1\"><f t=\"array\" ref=\"C1:C2\">A1:A2*2</f><v>6</v></c>"
                   "<c r=\"D1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c></row>"
                   "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>0</v></c>"
                   "<c r=\"D2\"><f t=\"shared\" si=\"7\"/><v>1</v></c></row>"
                   "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"></f><v>0</v></c></row>", true},
      {"empty values", "<row r=\"1\"><c r=\"A1\"><v/></c><c r=\"B1\" t=\"s\"><v></v></c><c r=\"C1\" t=\"b\"><v/></c>"
                       "<c r=\"D1\" t=\"str\"><v/></c><c r=\"E1\" t=\"e\"><v></v></c><c r=\"F1\"></c></row>", true},
      {"missing r", "<row><c><v>1</v></c><c t=\"b\"><v>0</v></c><c r=\"E1\"><v>5</v></c><c><v>6</v></c></row>"
                    "<row spans=\"1:1\"><c><v>2</v></c></row><row r=\"9\"/><row><c><v>10</v></c></row>", true},
      {"huge r", "<row r=\"99999999\"><c r=\"A99999999\"><v>1</v></c></row>"
                 "<row r=\"4294967296\"><c><v>2</v></c></row><row r=\"3\"><c r=\"XFE3\"><v>3</v></c>"
                 "<c r=\"ZZZZZZZZZZZZ3\"><v>4</v></c><c r=\"A0\"><v>5</v></c></row>", true},
      {"row attributes", "<row r=\"1\" ht=\"30\" customHeight=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                         "<row r=\"2\" hidden=\"true\" s=\"2\" customFormat=\"1\"/>"
                         "<row r=\"3\" ht=\"12.5\"><c r=\"A3\"><v>1</v></c></row>", true},
      {"odd but valid", "<row r=\"1\"><c r=\"G1\"><v>0</v></c><!-- note --><c r=\"A1\"><v>1</v></c><?pi x?>"
                        "<c r=\"B1\" t=\"str\"><v><![CDATA[<cdata>]]></v></c>"
                        "<c r=\"C1\"><v>2</v><extLst><ext/></extLst></c><c r=\"D1\"><v>3</v></c></row>"
                        "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>line\r\nbreak</v></c></row>"
                        "<row r=\"3\"><c r=\"A3\" t=\"str\"><v>&#13;&#10;</v></c></row>", true},
      {"handover within a row", "<row><c><v>1</v></c><c t=\"b\"><v>1</v></c><!-- x --><c><v>3</v></c></row>"
                                "<row><c><v>4</v></c><c><v>5</v><!-- y --></c><c><v>6</v></c></row>", true},
      {"other encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<worksheet><sheetData><row r=\"1\">"
       "<c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row></sheetData></worksheet>", false},
      {"byte order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<worksheet><sheetData><row r=\"1\">"
       "<c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>", true},
      {"sheetData in a comment",
       "<?xml version=\"1.0\"?>\n<worksheet><!-- <sheetData> --><sheetData><row r=\"1\">"
       "<c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>", false},
      {"empty sheetData", "<?xml version=\"1.0\"?>\n<worksheet><sheetData/><mergeCells>"
                          "<mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>", false},
      // Errors: the same class, message and line either way.
      {"truncated in a cell", std::string(kHead) + "<row r=\"1\">\n<c r=\"A1\"><v>1</v></c>\n<c r=\"B1\"><v>2", true},
      {"truncated in a tag", std::string(kHead) + "<row r=\"1\">\n<c r=\"A1\"><v>1</v></c>\n<c r=\"B", true},
      {"truncated after sheetData", std::string(kHead) + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\n</sheetData>\n<merge", true},
      {"mismatched tag", "<row r=\"1\">\n<c r=\"A1\"><v>1</v></c>\n<c r=\"B1\"><v>2</v></x></row>", true},
      {"mismatched row", "<row r=\"1\">\n<c r=\"A1\"><v>1</v></c>\n</rowx>", true},
      {"invalid number", "<row r=\"1\">\n<c r=\"A1\"><v>1</v></c>\n<c r=\"B1\"><v>1,5</v></c></row>", true},
      {"bad string index", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>", false},
      {"bad style", "<row r=\"1\"><c r=\"A1\" s=\"x\"><v>1</v></c></row>", false},
      {"unknown type", "<row r=\"1\"><c r=\"A1\" t=\"q\"><v>1</v></c></row>", false},
      {"duplicate attribute", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>\n<c r=\"B1\" r=\"C1\"><v>1</v></c></row>", true},
      {"unknown entity", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>\n<c r=\"B1\" t=\"str\"><v>&bogus;</v></c></row>", true},
      {"bad character reference", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>\n<c r=\"B1\" t=\"str\"><v>&#1;</v></c></row>", true},
      {"control character", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>\n<c r=\"B1\" t=\"str\"><v>a\x01</v></c></row>", true},
      {"bad UTF-8", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>\n<c r=\"B1\" t=\"str\"><v>\xC3\x28</v></c>"
                    "<c r=\"C1\" t=\"str\"><v>\xED\xA0\x80</v></c></row>", true},
      {"lt in attribute", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>\n<c r=\"B<1\"><v>1</v></c></row>", true},
      {"no space between attributes", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>\n<c r=\"B1\"s=\"0\"><v>1</v></c></row>", true},
      {"bare ampersand", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>\n<c r=\"B1\" t=\"str\"><v>a & b</v></c></row>", true},
      {"text in sheetData", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\nstray<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>", true},
      {"cdata end in text", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>\n<c r=\"B1\" t=\"str\"><v>a]]>b</v></c></row>", true},
      {"doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet>\n<worksheet><sheetData/></worksheet>", false},
  };
  for (const TCase& c : cases) {
    const std::string package = Package(Part(c));
    const std::string expat = Summary(package, false);
    // The count is a running total over all reads, so only its growth across the next read says
    // anything. It must be taken after the expat read and before the scanner's.
    const uint64_t before = ooxml::SheetScannerCellCount();
    EXPECT_EQ(Summary(package, true), expat) << c.name;
    // Equal summaries alone would also pass if the scanner never took part. This checks that it
    // did where expected, and that it read no cell in the cases marked false.
    EXPECT_EQ(ooxml::SheetScannerCellCount() > before, c.scanned) << c.name;
  }
}

// Cells across the buffer steps of the scanner and of the inflate thread, and an error far
// into the part: its line number must survive the scanner's dropped buffers.
TEST(OOXMLSheetScanner, LargeSheetsMatchExpat) {
  std::string cells;
  // A fixed seed gives the same sequence at every run, so a failure can be repeated. It must not
  // be zero, since the shifts and xors below would then return zero forever.
  uint32_t x = 2463534242u;
  // A 32-bit xorshift generator: the comma operator runs the three steps from left to right, and
  // the last value of x is returned.
  auto next = [&x] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
  for (uint32_t r = 1; r <= 20000; ++r) {
    // Each row takes exactly three line breaks: one here and two around its end tag. Changing that
    // changes the line number expected below.
    cells += "<row r=\"" + std::to_string(r) + "\" spans=\"1:6\">\n";
    const std::string n = std::to_string(r);
    cells += "<c r=\"A" + n + "\"><v>" + std::to_string(next() % 100000) + "." + std::to_string(next() % 1000) + "</v></c>";
    // The remainder stays within the three shared strings of Package; an index of 3 would turn the
    // good sheet into an error.
    cells += "<c r=\"B" + n + "\" t=\"s\"><v>" + std::to_string(next() % 3) + "</v></c>";
    // The 0 to 39 trailing letters vary the row length, so buffer ends fall at different places in
    // the markup, and the entity makes every row need decoding.
    cells += "<c r=\"C" + n + "\" t=\"inlineStr\"><is><t>t&amp;" + std::string(next() % 40, 'x') + "</t></is></c>";
    // Happens in 20 rows, the last being 19940, each with a single value of 300000 characters.
    if (r % 997 == 0) cells += "<c r=\"D" + n + "\" t=\"str\"><v>" + std::string(300000, 'L') + "</v></c>";
    cells += "<c r=\"E" + n + "\"><f>A" + n + "*2</f><v>0</v></c>";
    // A comment inside a cell, in every thousandth row, puts markup other than plain cells deep
    // into the sheet again and again.
    if (r % 1000 == 0) cells += "<c r=\"F" + n + "\"><!-- c --><v>1</v></c>";
    cells += "\n</row>\n";
  }
  const std::string good = Package(kHead + cells + kTail);
  const uint64_t before = ooxml::SheetScannerCellCount();
  EXPECT_EQ(Summary(good, true), Summary(good, false));
  EXPECT_GT(ooxml::SheetScannerCellCount(), before);
  const std::string bad = Package(kHead + cells + "<row r=\"20001\"><c><v>1</v></x></row>" + kTail);
  // The expat read is the reference. Its line is also checked against a fixed number, so two
  // readers that agree on a wrong line still fail.
  const std::string error = Summary(bad, false);
  EXPECT_NE(error.find("line 60004"), std::string::npos) << error.substr(0, 200);
  EXPECT_EQ(Summary(bad, true), error);
}

// Damaged copies of a sheet (a byte changed, or the part cut short) give the same cells or
// the same error either way.
TEST(OOXMLSheetScanner, DamagedSheetsMatchExpat) {
  // Small but mixed: a date, shared and inline strings, entities, plain and shared formulas, and
  // cells with and without r, so that a random position is likely to hit a different construct
  // each time.
  const std::string cells =
      "<row r=\"1\" ht=\"20\" customHeight=\"1\">\n<c r=\"A1\" s=\"1\"><v>45000.5</v></c>"
      "<c r=\"B1\" t=\"s\"><v>2</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>x &amp; y &#233;</t></is></c>"
      "<c r=\"D1\"><f>A1+1</f><v>45001.5</v></c></row>\n<row r=\"2\"><c t=\"b\"><v>1</v></c>"
      "<c t=\"e\"><v>#N/A</v></c><c t=\"str\"><f t=\"shared\" ref=\"C2:C3\" si=\"0\">\"a\"</f><v>a</v></c></row>\n"
      "<row r=\"3\"><c r=\"C3\"><f t=\"shared\" si=\"0\"/><v>a</v></c><c r=\"D3\"><v>-1.5E+3</v></c></row>\n";
  const std::string part = kHead + cells + kTail;
  const size_t from = part.find("<sheetData>");
  // The 12 is the length of the end tag, so damage can hit both sheetData tags and everything
  // between them, while the head before them stays intact.
  const size_t to = part.find("</sheetData>") + 12;
  uint32_t x = 88172645u;
  auto next = [&x] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
  // Markup delimiters, line ends that shift line numbers, and bytes that are not valid UTF-8 by
  // themselves. It is a list and not a string literal, so the zero byte is an ordinary entry and
  // sizeof gives exactly the 20 entries.
  const char kBytes[] = {'<', '>', '/', '"', '\'', '&', ';', '=', ' ', '\n', '\r', 'x', ':', '1', '#', '\0',
                         '\x80', '\xC3', '\xFF', ']'};
  for (int i = 0; i < 400; ++i) {
    std::string damaged = part;
    const size_t at = from + next() % (to - from);
    // Every fifth round cuts the part, giving 80 cut and 320 changed copies. A cut also drops the
    // tail, so the part ends in the middle of the document.
    if (i % 5 == 4)
      damaged.resize(at);
    else
      damaged[at] = kBytes[next() % sizeof kBytes];
    const std::string package = Package(damaged);
    // A new byte can equal the old one or leave the sheet valid, so neither success nor an error
    // is expected, only agreement. The scanner's cell count is not checked, as the damage may come
    // before the first cell. The round and position in the message identify the copy.
    EXPECT_EQ(Summary(package, true), Summary(package, false)) << i << " at " << at << "\n" << damaged.substr(from);
  }
}

}  // namespace
}  // namespace orla
