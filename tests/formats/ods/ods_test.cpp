// OpenDocument packages: the parts ORLA writes, what reading files gives, round trips through
// orla-dump, and files that must fail cleanly.
#include <gtest/gtest.h>

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "orla/base/streams.h"
#include "orla/formats/ods/ods.h"
#include "orla/io/zip_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/helpers.h"
#include "orla/numformat/datetime.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../../io/orla_dump_run.h"
#include "ods_package.h"

namespace orla {
namespace {

using test::kNs;

// Builds a package in memory from raw XML. The parts go in exactly as given, so tests can pass
// damaged XML. An empty string leaves its part out altogether: most tests have no styles.xml, and
// BadInput passes empty content to get a package without content.xml. The mimetype entry goes in
// first, as OpenDocument packages want it.
std::string Package(const std::string& content, const std::string& styles = {}) {
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  if (!styles.empty()) z.AddEntry("styles.xml", styles);
  if (!content.empty()) z.AddEntry("content.xml", content);
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

// content.xml around the given tables (or other spreadsheet children).
std::string Content(const std::string& tables, const std::string& autoStyles = {}) {
  // The root carries the declarations in kNs, so snippets can use the usual prefixes without
  // declaring them. Both arguments go in unescaped and must already be valid XML, unless the test
  // wants the reader to stumble over them. The automatic-styles element is written even when it is
  // empty.
  return std::string("<office:document-content") + kNs + "><office:automatic-styles>" + autoStyles +
         "</office:automatic-styles><office:body><office:spreadsheet>" + tables +
         "</office:spreadsheet></office:body></office:document-content>";
}

// Puts the name into the attribute unescaped, so it must hold no quote, ampersand or angle
// bracket. Calls that leave the name out all give "Sheet1"; a test that needs two distinct sheets
// has to name them.
std::string Table(const std::string& rows, const std::string& name = "Sheet1") {
  return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}

using test::Load;
using test::Save;

using test::Part;
using test::WellFormed;

// One line per stored cell: address, kind, value.
std::string Cells(TsWorkbook& wb, int sheetIndex = 0) {
  // The expected strings in the tests depend on the order in which the cells are enumerated, which
  // is row by row: "A1=...;B1=...;A2=...;". A stored blank cell would show as "empty", so a test
  // that expects "" also proves that no blank cells were stored.
  std::string out;
  TsWorksheet* s = wb.GetWorksheetByIndex(sheetIndex);
  for (TCell* c : s->Cells.GetEnumerator()) {
    out += GetCellString(c->Row, c->Col) + "=";
    switch (c->ContentType) {
      // std::to_string gives six decimals, so 1 prints as "1.000000" and differences beyond the
      // sixth decimal are invisible here. Tests that need the exact double compare NumberValue or
      // DateTimeValue themselves.
      case ctNumber: out += "n:" + FormatText("%s", {std::to_string(c->NumberValue)}); break;
      case ctText: out += "t:" + std::string(c->TextValue()); break;
      case ctBoolean: out += c->BoolValue ? "b:TRUE" : "b:FALSE"; break;
      case ctError: out += "e:" + GetErrorValueStr(c->ErrorValue); break;
      // Only the kind is printed, without the value. DatesAndDurations checks the values of date
      // cells.
      case ctDateTime: out += "d"; break;
      default: out += "empty"; break;
    }
    out += ";";
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Package

TEST(OdsWriter, EmptyWorkbookPackage) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  const std::string pkg = Save(wb);
  // The two substrings below end at byte 38 + 46 = 84. Without this stop, a shorter package would
  // make substr throw or compare a truncated string.
  ASSERT_GT(pkg.size(), 90u);
  // A zip local header takes 30 bytes before the file name, so the 8 letters of "mimetype" start
  // at 30 and the data at 38. This holds only if the entry is the first one, is stored
  // uncompressed and has no extra field, which is what lets other programs recognise the file type
  // from its first bytes.
  EXPECT_EQ(pkg.substr(30, 8), "mimetype");
  EXPECT_EQ(pkg.substr(38, 46), "application/vnd.oasis.opendocument.spreadsheet");
  TMemoryStream in(pkg);
  TStreamUnzipper unzip(in);
  // The whole list is compared, so both the set of parts and their order in the package are fixed
  // here. A part added to the writer needs a place in this list.
  EXPECT_EQ(unzip.EntryNames(),
            (std::vector<std::string>{"mimetype", "meta.xml", "settings.xml", "styles.xml",
                                      "content.xml", "META-INF/manifest.xml"}));
  const std::string manifest = Part(pkg, "META-INF/manifest.xml");
  size_t entries = 0;
  // Each search starts one character after the last hit, so every entry is counted once and the
  // loop ends when find returns npos.
  for (size_t p = manifest.find("<manifest:file-entry"); p != std::string::npos;
       p = manifest.find("<manifest:file-entry", p + 1))
    ++entries;
  // The manifest lists five entries while the package holds six parts, so this number does not
  // simply follow the list above.
  EXPECT_EQ(entries, 5u);
  const std::string content = Part(pkg, "content.xml");
  // The first and the last hit are the same position only when there is no second table element.
  // The space after the name matters: without it, "<table:table-row" and "<table:table-cell" would
  // match too.
  EXPECT_EQ(content.find("<table:table "), content.rfind("<table:table "));
  for (const char* part : {"meta.xml", "settings.xml", "styles.xml", "content.xml", "META-INF/manifest.xml"})
    EXPECT_TRUE(WellFormed(Part(pkg, part))) << part;
  EXPECT_NE(Part(pkg, "styles.xml").find("style:page-layout style:name=\"Mpm1\""), std::string::npos);
}

TEST(OdsWriter, ValuesDatesFormulasAndLinks) {
  TsWorkbook wb;
  // A comma as the workbook's decimal separator must not reach the file: the XML still has to say
  // 0.30000000000000004 with a point.
  wb.FormatSettings.DecimalSeparator = ',';
  TsWorksheet* s = wb.AddWorksheet("Sheet1");
  s->WriteNumberAt(0, 0, 1);
  s->WriteNumberAt(1, 0, 2);
  s->WriteNumberAt(2, 0, 3);
  // The sum is not the double nearest to 0.3, and it takes 17 significant digits to write it so
  // that it reads back unchanged. A writer that rounded to 15 digits would give 0.3.
  s->WriteNumberAt(0, 1, 0.1 + 0.2);
  // 1.5 days are 36 hours, so the interval is written as PT36H00M00.000S. Hours are not wrapped at
  // 24.
  s->WriteDateTimeWithFormat(s->GetCell(1, 1), 1.5, nfTimeInterval, "[h]:mm:ss");
  double d, t;
  ASSERT_TRUE(TryEncodeDate(2024, 5, 17, d));
  ASSERT_TRUE(TryEncodeTime(12, 30, 0, 0, t));
  d += t;
  s->WriteDateTimeWithFormat(s->GetCell(2, 1), d, nfCustom, "yyyy-mm-dd hh:mm");
  // The same value as in the cell above, but under a format that shows only the time, so it is
  // written as a duration counted from day zero: 45429 days * 24 + 12 = 1090308 hours and 30
  // minutes.
  s->WriteDateTimeWithFormat(s->GetCell(3, 1), d, nfCustom, "hh:mm");
  s->WriteFormulaAt(3, 0, "=SUM(A1:A3)");
  // Must run before saving: the writer puts the result beside the formula, and the 6 expected for
  // A4 is 1 + 2 + 3 from this calculation.
  wb.CalcFormulas();
  s->WriteTextAt(0, 2, "o");
  // Relative links in an OpenDocument package are resolved from inside the package, so a file
  // lying beside the document is written with a leading "../". The links to a cell and to a web
  // address below get no such prefix; in the latter only the ampersand is escaped.
  s->WriteHyperlink(s->GetCell(0, 2), "other.ods");
  s->WriteTextAt(1, 2, "b");
  s->WriteHyperlink(s->GetCell(1, 2), "#Sheet2!A1");
  s->WriteTextAt(2, 2, "u");
  s->WriteHyperlink(s->GetCell(2, 2), "https://x.org/?a=1&b=2");
  // The texts are searched for anywhere in content.xml, so this checks how values are written and
  // not which cell they end up in. The cells' positions are covered by the round trip tests.
  const std::string c = Part(Save(wb), "content.xml");
  for (const char* want :
       {"office:value=\"0.30000000000000004\"", "office:time-value=\"PT36H00M00.000S\"",
        "office:date-value=\"2024-05-17T12:30:00\"", "office:time-value=\"PT1090308H30M00S\"",
        "table:formula=\"of:=SUM([.A1:.A3])\" office:value-type=\"float\" office:value=\"6\"",
        "xlink:href=\"../other.ods\"", "xlink:href=\"#Sheet2!A1\"",
        "xlink:href=\"https://x.org/?a=1&amp;b=2\""})
    EXPECT_NE(c.find(want), std::string::npos) << want;
  EXPECT_TRUE(WellFormed(c));
}

// ---------------------------------------------------------------------------------------------
// Round trip

void BuildSample(TsWorkbook& wb) {
  // Fills a workbook with the cases that are easily damaged on the way through XML. The first
  // sheet's name needs escaping in attributes, quotes in formulas and a doubled apostrophe inside
  // those quotes. The meta dump expected in DumpsEqual depends on what is set here, so both have
  // to change together.
  TsWorksheet* a = wb.AddWorksheet("R&D's <2>");
  TsWorksheet* b = wb.AddWorksheet("Sheet2");
  a->WriteNumberAt(0, 0, 1.5);
  a->WriteNumberAt(1, 0, 0.1 + 0.2);
  a->WriteNumberAt(2, 0, 1e300);
  a->WriteNumberAt(3, 0, 123456789.125);
  a->WriteTextAt(0, 1, "& < > \" ' %");
  // The cell's text really is the seven characters with "&amp;" in them. Unescaping once too often
  // on reading would turn it into "AT&T".
  a->WriteTextAt(1, 1, "AT&amp;T");
  a->WriteTextAt(2, 1, "x\ty");
  a->WriteTextAt(3, 1, "l1\nl2");
  // OpenDocument collapses runs of spaces and drops leading ones, so these survive only if the
  // writer marks them with their own elements and the reader expands them again.
  a->WriteTextAt(4, 1, " a  b");
  a->WriteBooleanAt(0, 2, true);
  a->WriteErrorValue(a->GetCell(1, 2), errDivideByZero);
  a->WriteErrorValue(a->GetCell(2, 2), errArgError);
  a->WriteDateTimeWithFormat(a->GetCell(3, 2), 45429.520833333336, nfCustom, "yyyy-mm-dd hh:mm");
  a->WriteDateTimeWithFormat(a->GetCell(4, 2), 1.5, nfTimeInterval, "[h]:mm:ss");
  a->WriteNumberAt(0, 3, 1);
  a->WriteNumberAt(1, 3, 2);
  a->WriteNumberAt(2, 3, 3);
  a->WriteFormulaAt(3, 3, "=SUM(D1:D3)");
  a->WriteFormulaAt(4, 3, "=IF(D1>0,\"a<b\",\"x\")");
  // The result is an error value, so a formula whose cached result is no number goes through the
  // round trip as well.
  a->WriteFormulaAt(5, 3, "=1/0");
  // This is F1. Column E stays empty, so the writer has to account for a gap inside the row or the
  // 7 would move to E1.
  a->WriteNumberAt(0, 5, 7);
  b->WriteNumberAt(0, 0, 21);
  // The apostrophe in the sheet name is doubled inside the quotes. The calculated value is 1.5 * 2
  // = 3.
  b->WriteFormulaAt(1, 0, "='R&D''s <2>'!A1*2");
  b->WriteFormulaAt(2, 0, "=Sheet2!A1");
  a->WriteCommentAt(0, 0, "two\nlines");
  a->WriteTextAt(6, 0, "o");
  a->WriteHyperlink(a->GetCell(6, 0), "other.ods", "tip");
  a->WriteTextAt(7, 0, "b");
  a->WriteHyperlink(a->GetCell(7, 0), "#Sheet2!A1");
  a->WriteTextAt(8, 0, "u");
  a->WriteHyperlink(a->GetCell(8, 0), "https://x.org/?a=1&b=2");
  // Indexes count from zero here, so the rectangle is A10:B11. Its cells hold nothing, so the
  // merge must survive without any content to carry it.
  a->MergeCells(9, 0, 10, 1);
  // Index 1 is column B. The next calls hide column C and row 3 and set the height of row 4, in
  // the one-based numbering of the meta dump.
  a->WriteColWidth(1, 40, suMillimeters, cwtCustom);
  a->HideCol(2);
  a->HideRow(2);
  a->WriteRowHeight(3, 30, suPoints, rhtCustom);
  a->PageLayout.SetRepeatedRows(0, 1);
  a->PageLayout.SetRepeatedCols(0, 1);
  // Comes after the last formula, so that both files saved in DumpsEqual carry the same calculated
  // results.
  wb.CalcFormulas();
  // The second sheet is made the active one, because a reader that ignored the setting would
  // probably still come up with the first. The meta dump shows it as "active".
  wb.SelectSheet(b);
}

std::string TempPath(const std::string& name) {
  // The process id keeps test processes running side by side from sharing a file. Within one
  // process the same name gives the same path. Nothing is created here, and the caller removes
  // what it writes.
  return (std::filesystem::temp_directory_path() /
          (name + "-" + std::to_string(::getpid()) + ".ods"))
      .string();
}

TEST(OdsRoundTrip, DumpsEqual) {
  TsWorkbook wb;
  BuildSample(wb);
  const std::string file = TempPath("ods-rt");
  wb.WriteToFile(file, sfidOpenDocument, true);
  // The same workbook as xlsx is the reference: both go through orla-dump.
  const std::string ref = TempPath("ods-rt-ref") + ".xlsx";
  wb.WriteToFile(ref, sfidOOXML, true);
  int st1 = 0, st2 = 0;
  // Comparing two dumps needs no stored expectation: any value, text or formula that only one of
  // the two formats changes shows up as a difference. A change that both formats make alike would
  // not, which is why the meta dump below is spelled out.
  EXPECT_EQ(test::RunOrlaDump(file, st1), test::RunOrlaDump(ref, st2));
  EXPECT_EQ(st1, 0);
  // The structure, which the xlsx writer does not carry in full.
  EXPECT_EQ(test::RunOrlaDump("--meta " + file, st1),
            "sheet \"R&D's <2>\"\n  print rows 1-2\n  print cols A-B\n  col B width 20.43 Custom\n"
            "  col C width 12.97 Default hidden\n  row 3 height 15.00 Default hidden\n"
            "  row 4 height 30.00 Custom\n  comment A1 \"two\\nlines\"\n  merge A10:B11\n"
            "  link A7 \"other.ods\" tooltip \"tip\"\n  link A8 \"#Sheet2!A1\"\n"
            "  link A9 \"https://x.org/?a=1&b=2\"\nsheet \"Sheet2\" active\n");
  // Setting the environment variable ODS_KEEP, to any value, leaves both files in the temporary
  // directory so that they can be opened after a failure.
  if (!getenv("ODS_KEEP")) {
    std::filesystem::remove(file);
    std::filesystem::remove(ref);
  }
}

// ---------------------------------------------------------------------------------------------
// Reader

TEST(OdsReader, RepeatsAndEmptyCells) {
  // Each case is the XML of the rows and the Cells() text expected. The third spans the whole
  // sheet with styled blanks, 1048576 * 16384 or about 17 billion cells, and must store none. In
  // the fourth, "b " and two counted spaces make three spaces, and the second paragraph follows
  // after a line feed. In the last, two repeated blanks and a covered cell take columns A to C, so
  // the value lands in D1.
  struct Case {
    const char* rows;
    const char* cells;
  } cases[] = {
      {"<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\" "
       "table:number-columns-repeated=\"4\"/></table:table-row>",
       "A1=n:1.000000;B1=n:1.000000;C1=n:1.000000;D1=n:1.000000;"},
      {"<table:table-row table:number-rows-repeated=\"3\"><table:table-cell office:value-type=\"string\">"
       "<text:p>x</text:p></table:table-cell></table:table-row>",
       "A1=t:x;A2=t:x;A3=t:x;"},
      {"<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell "
       "table:style-name=\"Default\" table:number-columns-repeated=\"16384\"/></table:table-row>",
       ""},
      {"<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a<text:line-break/>b "
       "<text:s text:c=\"2\"/>c<text:tab/>d <text:span>e</text:span><text:a xlink:href=\"../f.ods\">f"
       "</text:a></text:p><text:p>2</text:p></table:table-cell></table:table-row>",
       "A1=t:a\nb   c\td ef\n2;"},
      {"<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/><table:covered-table-cell/>"
       "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/></table:table-row>",
       "D1=b:TRUE;"},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    // The styles part defines "Default" because the whole-sheet case refers to it by name; the
    // blanks there have a known style and still must not be stored.
    Load(wb, Package(Content(Table(c.rows)), std::string("<office:document-styles") + kNs +
                                                 "><office:styles><style:style style:name=\"Default\" "
                                                 "style:family=\"table-cell\"/></office:styles></office:document-styles>"));
    EXPECT_EQ(Cells(wb), c.cells) << c.rows;
  }
}

TEST(OdsReader, RepeatedTwoThousandAndColumn2000) {
  TsWorkbook wb;
  Load(wb, Package(Content(Table(
               "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"2\" "
               "table:number-columns-repeated=\"2000\"/><table:table-cell office:value-type=\"float\" "
               "office:value=\"3\"/></table:table-row>"))));
  TsWorksheet* s = wb.GetWorksheetByIndex(0);
  // The repeated cell fills columns 0 to 1999 and the next one must start at 2000, so the column
  // position has to move on by the repeat count and not by one.
  EXPECT_EQ(s->GetCellCount(), 2001u);
  ASSERT_TRUE(s->FindCell(0, 2000));
  EXPECT_EQ(s->FindCell(0, 2000)->NumberValue, 3);
}

// Covers three rules: paragraphs and line breaks in a comment both become line feeds, and the
// creator's name is left out of the text; a table without a name gives no sheet; two tables of the
// same name are both kept.
TEST(OdsReader, TablesAndComments) {
  TsWorkbook wb;
  Load(wb, Package(Content(
               Table("<table:table-row><table:table-cell><office:annotation><dc:creator "
                     "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">me</dc:creator><text:p>l1</text:p>"
                     "<text:p>l2</text:p></office:annotation></table:table-cell>"
                     "<table:table-cell><office:annotation><text:p>l1<text:line-break/>l2</text:p>"
                     "</office:annotation></table:table-cell></table:table-row>",
                     "T") +
               "<table:table><table:table-row><table:table-cell office:value-type=\"float\" "
               "office:value=\"9\"/></table:table-row></table:table>" +
               Table("<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"5\"/>"
                     "</table:table-row>",
                     "T"))));
  ASSERT_EQ(wb.GetWorksheetCount(), 2);
  TsWorksheet* s = wb.GetWorksheetByIndex(0);
  EXPECT_EQ(s->ReadComment(s->FindCell(0, 0)), "l1\nl2");
  EXPECT_EQ(s->ReadComment(s->FindCell(0, 1)), "l1\nl2");
  // The second sheet is the third table of the file. A 9 here would mean that the table without a
  // name had been read.
  EXPECT_EQ(Cells(wb, 1), "A1=n:5.000000;");
}

TEST(OdsReader, DatesAndDurations) {
  // Durations and dates are counted in days: 36.5 hours / 24 = 1.5208333, and 30 minutes / 1440 =
  // 0.0208333. The date is day 45429 plus 12.5 hours and 0.25 seconds, which is 45429.5208362. The
  // values are compared exactly, so another order of arithmetic in the reader can fail here by the
  // last bit.
  struct Case {
    const char* attrs;
    double value;
  } cases[] = {
      {"office:value-type=\"time\" office:time-value=\"PT36H30M00S\"", 1.5208333333333335},
      {"office:value-type=\"time\" office:time-value=\"PT30M\"", 0.020833333333333332},
      {"office:value-type=\"date\" office:date-value=\"2024-05-17T12:30:00.250\"", 45429.52083622685},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    Load(wb, Package(Content(Table(std::string("<table:table-row><table:table-cell ") + c.attrs +
                                   "/></table:table-row>"))));
    TCell* cell = wb.GetWorksheetByIndex(0)->FindCell(0, 0);
    ASSERT_TRUE(cell) << c.attrs;
    EXPECT_EQ(cell->ContentType, ctDateTime);
    EXPECT_EQ(cell->DateTimeValue, c.value) << c.attrs;
  }
  // A null date the reader does not handle has to stop the load. Going on would shift every date
  // in the file without a sign of it.
  TsWorkbook wb;
  try {
    Load(wb, Package(Content("<table:calculation-settings><table:null-date table:date-value=\"1901-01-01\"/>"
                             "</table:calculation-settings>" +
                             Table("<table:table-row><table:table-cell/></table:table-row>"))));
    FAIL();
  } catch (const EReVuriradedoz& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "Spreadsheet file corrupt: cannot handle null-date format 1901-01-01"),
              std::string::npos);
  }
}

// The formula stands in A1 of "Sheet1", and "Data" has 4 in A1 for the case that refers across
// sheets. Both arguments are placed in the tag as they are: value holds whole attributes, and
// formula must already be escaped for XML.
std::string FormulaCell(const char* formula, const char* value) {
  return Table(std::string("<table:table-row><table:table-cell table:formula=\"") + formula + "\" " +
                   value + "/></table:table-row>",
               "Sheet1") +
         Table("<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"4\"/>"
               "</table:table-row>",
               "Data");
}

TEST(OdsReader, Formulas) {
  // The value expected is the one stored in the file, since nothing is calculated here: the SUM
  // cases in A1 even include A1 itself and still show 6. A formula that is nothing but an error
  // constant, such as #N/A, becomes a plain error cell without formula text. An unknown function
  // is logged, while an unknown name without parentheses is not.
  struct Case {
    const char* formula;
    const char* value;
    const char* text;  // formula text read, "" none
    const char* cells;
    const char* log;
  } cases[] = {
      {"of:=SUM([.A1:.A3])", "office:value-type=\"float\" office:value=\"6\"", "SUM(A1:A3)", "A1=n:6.000000;", ""},
      {"msoxl:=SUM(A1:A3)", "office:value-type=\"float\" office:value=\"6\"", "SUM(A1:A3)", "A1=n:6.000000;", ""},
      {"of:=FOOBAR(1)", "office:value-type=\"float\" office:value=\"5\"", "FOOBAR(1)", "A1=n:5.000000;",
       "1 formula cannot be calculated here and keep the values read: unknown functions FOOBAR."},
      {"of:=FOOBAR+1", "office:value-type=\"float\" office:value=\"5\"", "FOOBAR+1", "A1=n:5.000000;", ""},
      // Kept as read, with its value.
      {"of:=F$OO(1)", "office:value-type=\"float\" office:value=\"5\"", "F$OO(1)", "A1=n:5.000000;",
       "Formula error in cell \"Sheet1!A1\": Unknown identifier: F$OO"
       "1 formula could not be read (Sheet1!A1) and keep the values read; saved in the same "
       "format they are written back as they were, in another as their values."},
      {"of:#DIV/0!", "", "", "A1=e:#DIV/0!;", ""},
      {"of:=#N/A", "office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"", "",
       "A1=e:#N/A;", ""},
      {"of:=[$Data.A1]*2", "office:value-type=\"float\" office:value=\"8\"", "Data!A1*2", "A1=n:8.000000;", ""},
      {"of:=1/0", "office:value-type=\"string\" office:string-value=\"#DIV/0!\"", "1/0", "A1=e:#DIV/0!;", ""},
  };
  // Each case runs twice. Without boReadFormulas the cells must be the same, but there is no
  // formula text and the log is empty, even for the formulas that cannot be read.
  for (bool read : {true, false}) {
    for (const Case& c : cases) {
      TsWorkbook wb;
      if (read) wb.Options.Include(boReadFormulas);
      Load(wb, Package(Content(FormulaCell(c.formula, c.value))));
      TsWorksheet* s = wb.GetWorksheetByIndex(0);
      EXPECT_EQ(Cells(wb), c.cells) << c.formula;
      TCell* cell = s->FindCell(0, 0);
      ASSERT_TRUE(cell);
      EXPECT_EQ(s->ReadFormula(cell), read ? c.text : "") << c.formula;
      // The messages are joined with nothing between them, which is why the log expected for F$OO
      // is two messages run together in one string.
      std::string log;
      for (const std::string& m : wb.ErrorMsgList) log += m;
      EXPECT_EQ(log, read ? c.log : "") << c.formula;
    }
  }
}

// Elements and attributes are matched by namespace, whatever prefix declares it, wherever
// it is declared; a usual prefix bound to another namespace matches nothing.
TEST(OdsReader, NamespacesNotPrefixes) {
  const std::string kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
  const std::string kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
  // Uses the usual prefixes from the package root. In the last case it follows a cell that rebinds
  // "table" for itself alone, so it is read as a cell only if that binding ends with its element.
  const std::string cell = "<table:table-cell office:value-type=\"float\" office:value=\"5\"/>";
  // In the second case the repeat count has no prefix. A default namespace does not apply to
  // attributes, so the count belongs to no namespace, is ignored, and only A1 is filled instead of
  // A1 to C1.
  struct Case {
    std::string rows, cells;
  } cases[] = {
      // Declared on the table, under another prefix.
      {"<tb:table-row xmlns:tb=\"" + kTable + "\"><tb:table-cell office:value-type=\"float\" "
       "office:value=\"1\" tb:number-columns-repeated=\"2\"/></tb:table-row>",
       "A1=n:1.000000;B1=n:1.000000;"},
      // As the default namespace: elements take it, attributes without a prefix do not.
      {"<table-row xmlns=\"" + kTable + "\"><table-cell office:value-type=\"float\" office:value=\"2\" "
       "number-columns-repeated=\"3\"/></table-row>",
       "A1=n:2.000000;"},
      // The usual prefix bound to another namespace, then back to the table's inside.
      {"<table:table-row xmlns:table=\"urn:other\"><table:table-cell/></table:table-row>"
       "<table:table-row><x:table-cell xmlns:x=\"" + kTable + "\" xmlns:table=\"urn:other\" xmlns:o=\"" + kOffice +
       "\" o:value-type=\"float\" o:value=\"3\"/>" + cell + "</table:table-row>",
       "A1=n:3.000000;B1=n:5.000000;"},  // the first "row" is none
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    Load(wb, Package(Content(Table(c.rows))));
    EXPECT_EQ(Cells(wb), c.cells) << c.rows;
  }
}

// Formulas are written back with the formula namespace they were read with, declared in the
// content, in that namespace's notation (A1 text for the one of the common spreadsheet files);
// a prefix is resolved through the root's declarations, so another prefix for OpenFormula's
// namespace writes "of:", and formulas typed afterwards are OpenFormula's.
TEST(OdsWriter, FormulasKeepTheirNamespace) {
  const std::string kXl = "http://schemas.microsoft.com/office/excel/formula";
  const std::string kOooc = "http://openoffice.org/2004/calc";
  // Two prefixes, msoxl and xl, stand for the same namespace, and each must come back as it was
  // read. The table elements use "tb", so the reader cannot rely on the usual prefix for them
  // either.
  const std::string root = std::string("<office:document-content") + kNs + " xmlns:msoxl=\"" + kXl +
                           "\" xmlns:xl=\"" + kXl + "\" xmlns:oooc=\"" + kOooc +
                           "\" xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\"" +
                           " xmlns:tb=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">";
  // The notation follows the namespace: OpenFormula separates arguments with a semicolon and puts
  // references in brackets, so "SUM([.A2];1)" is "SUM(A2,1)" in the model. A prefix that nobody
  // declares is read as OpenFormula and written back as "of:".
  struct Case {
    const char* read;     // the cell's table:formula
    const char* text;     // the formula in the model
    const char* written;  // table:formula written back
  } cases[] = {
      {"msoxl:=SUM(A2:A3,Sheet1!A2)*2", "SUM(A2:A3,Sheet1!A2)*2", "msoxl:=SUM(A2:A3,Sheet1!A2)*2"},
      {"xl:=IF(A2&gt;1,&quot;big&quot;,&quot;small&quot;)", "IF(A2>1,\"big\",\"small\")",
       "xl:=IF(A2&gt;1,&quot;big&quot;,&quot;small&quot;)"},
      {"msoxl:=_xlfn.NOTAFUNC(A2)", "_xlfn.NOTAFUNC(A2)", "msoxl:=_xlfn.NOTAFUNC(A2)"},
      {"oooc:=[.A2]*[.A3]", "A2*A3", "oooc:=[.A2]*[.A3]"},
      {"o:=SUM([.A2];1)", "SUM(A2,1)", "of:=SUM([.A2];1)"},
      {"of:=[.A2]+1", "A2+1", "of:=[.A2]+1"},
      {"undeclared:=[.A2]+2", "A2+2", "of:=[.A2]+2"},
  };
  for (const Case& c : cases) {
    const std::string content =
        root + "<office:body><office:spreadsheet><tb:table tb:name=\"Sheet1\"><tb:table-row>"
               "<tb:table-cell tb:formula=\"" + c.read + "\" office:value-type=\"float\" office:value=\"5\"/>"
               "</tb:table-row><tb:table-row><tb:table-cell office:value-type=\"float\" office:value=\"2\"/>"
               "</tb:table-row><tb:table-row><tb:table-cell office:value-type=\"float\" office:value=\"3\"/>"
               "</tb:table-row></tb:table></office:spreadsheet></office:body></office:document-content>";
    TsWorkbook wb;
    // Must be set before loading. Without it the formula is not kept, and the text compared below
    // would be empty.
    wb.Options.Include(boReadFormulas);
    Load(wb, Package(content));
    TsWorksheet* s = wb.GetWorksheetByIndex(0);
    ASSERT_TRUE(s) << c.read;
    EXPECT_EQ(s->ReadFormula(s->FindCell(0, 0)), c.text) << c.read;
    // Goes to A4, below the three rows of the file, so that a formula from the file and one
    // entered later are saved together. The namespace has to be remembered per formula; a single
    // setting for the sheet would write this one with the wrong prefix.
    s->WriteFormulaAt(3, 0, "A2*4");  // typed: OpenFormula's
    const std::string written = Part(Save(wb), "content.xml");
    EXPECT_TRUE(WellFormed(written)) << c.read;
    // The attribute is looked for under the "table" prefix although it was read under "tb": the
    // writer uses its own prefixes for elements and attributes and keeps only the formula's.
    EXPECT_NE(written.find(std::string("table:formula=\"") + c.written + "\""), std::string::npos)
        << c.read << "\n" << written;
    EXPECT_NE(written.find("table:formula=\"of:=[.A2]*4\""), std::string::npos) << c.read;
    const std::string prefix = std::string(c.written).substr(0, std::string(c.written).find(':'));
    // These two are checked for their declaration because a prefix inside an attribute's value is
    // plain text to an XML parser: WellFormed would pass even if nothing declared it.
    if (prefix == "msoxl" || prefix == "xl") {
      EXPECT_NE(written.find(" xmlns:" + prefix + "=\"" + kXl + "\""), std::string::npos) << c.read;
    }
    // Read back: the same formula, the same namespace again.
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    TMemoryStream in(Save(wb));
    back.ReadFromStream(in, sfidOpenDocument);
    TsWorksheet* b = back.GetWorksheetByIndex(0);
    ASSERT_TRUE(b) << c.read;
    EXPECT_EQ(b->ReadFormula(b->FindCell(0, 0)), c.text) << c.read;
    // Saving what was read back must give the identical content.xml. This catches anything that
    // would drift a little with each load and save, beyond the one formula compared above.
    EXPECT_EQ(Part(Save(back), "content.xml"), written) << c.read;
  }
}

// A number under a text format ("@") stays a number in the model and in what is written
// (textfmt.ods: LibreOffice's, from an .xlsx with "@" on 12, 30 and the text 007).
// A formula's namespace prefix declared below the root is honoured where it is in force: the
// same prefix means another namespace in the next table, and nothing after its element ends.
TEST(OdsReader, FormulaPrefixesDeclaredBelowTheRoot) {
  const std::string kXl = "http://schemas.microsoft.com/office/excel/formula";
  // Sheets A and C use this same XML. On A, x stands for the namespace with plain A1 references
  // and commas; on C no declaration of x is in force any more. Sheet B binds x to OpenFormula, so
  // its bracketed reference is read as A2.
  const std::string cell =
      "<table:table-row><table:table-cell table:formula=\"x:=SUM(A2,1)\" office:value-type=\"float\" "
      "office:value=\"1\"/></table:table-row><table:table-row><table:table-cell "
      "office:value-type=\"float\" office:value=\"2\"/></table:table-row>";
  const std::string tables =
      "<table:table table:name=\"A\" xmlns:x=\"" + kXl + "\">" + cell + "</table:table>"
      "<table:table table:name=\"B\" xmlns:x=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\">" +
      "<table:table-row><table:table-cell table:formula=\"x:=[.A2]+1\" office:value-type=\"float\" "
      "office:value=\"3\"/></table:table-row><table:table-row><table:table-cell "
      "office:value-type=\"float\" office:value=\"2\"/></table:table-row></table:table>"
      "<table:table table:name=\"C\">" + cell + "</table:table>";
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  Load(wb, Package(Content(tables)));
  const struct {
    const char* sheet;
    const char* formula;
  } want[] = {{"A", "SUM(A2,1)"}, {"B", "A2+1"}, {"C", "SUM(A2,1)"}};  // C's kept as read
  for (const auto& w : want) {
    const TsWorksheet* s = wb.GetWorksheetByName(w.sheet);
    ASSERT_TRUE(s) << w.sheet;
    EXPECT_EQ(s->ReadFormula(s->FindCell(0, 0)), w.formula) << w.sheet;
  }
}

TEST(OdsReader, TextFormattedNumbersStayNumbers) {
  std::ifstream f(std::string(ORLA_TEST_DIR) + "/formats/ods/data/textfmt.ods", std::ios::binary);
  std::stringstream file;
  file << f.rdbuf();
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  Load(wb, file.str());
  // 12 and 30 are numbers despite their text format, while 007 is text and keeps its zeros.
  // Reading the format instead of the stored value type would turn all of them into text.
  const std::string cells = "A1=n:12.000000;B1=n:42.000000;A2=n:30.000000;A3=t:007;";
  EXPECT_EQ(Cells(wb), cells);
  TsWorksheet* s = wb.GetWorksheetByIndex(0);
  EXPECT_EQ(s->ReadAsText(s->FindCell(0, 0)), "12");
  // Saving and loading again must not let the text format win either: the file still has to carry
  // 30 as a number, and the second workbook must show the same kinds and values as the first.
  const std::string saved = Save(wb);
  const std::string content = Part(saved, "content.xml");
  EXPECT_NE(content.find("office:value=\"30\""), std::string::npos);
  TsWorkbook back;
  Load(back, saved);
  EXPECT_EQ(Cells(back), cells);
}

// Content the reader skips is logged once per kind; empty forms, which files always carry,
// are not.
TEST(OdsReader, SkippedContentIsLoggedByKind) {
  const std::string cell = "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>";
  // The body is a complete table, because the skipped elements sit inside it before or after the
  // rows. An entry, if given, is an extra part of the package. The second case has several kinds
  // of empty containers and one real button, and only the button counts.
  struct Case {
    std::string body, entry;
    std::vector<std::string> kinds;
  } cases[] = {
      {"<table:table table:name=\"S\"><office:forms><form:form/></office:forms>" + cell + "</table:table>", "", {}},
      {"<table:table table:name=\"S\"><office:forms><form:form><form:button/></form:form></office:forms>" + cell +
           "<calcext:conditional-formats/></table:table><table:content-validations/>"
           "<table:table table:name=\"T\"><calcext:conditional-formats/></table:table>",
       "", {"form controls"}},
      // A Basic module is kept (TsWorkbook::Macros), so not logged as lost on reading.
      {"<table:table table:name=\"S\">" + cell + "</table:table>", "Basic/Standard/Module1.xml", {}},
      {"<table:table table:name=\"S\">" + cell + "</table:table>", "Scripts/python/a.py", {"macros"}},
  };
  for (const Case& c : cases) {
    TStreamZipper z;
    z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    z.AddEntry("content.xml", Content(c.body));
    // Both script entries get the same content, so the difference between the two results comes
    // from the path alone.
    if (!c.entry.empty()) z.AddEntry(c.entry, "<module/>");
    TMemoryStream out;
    z.SaveToStream(out);
    TsWorkbook wb;
    Load(wb, out.TakeData());
    // The whole list is compared, so a kind reported twice or one too many fails as well. The
    // check after it makes sure that skipping the content did not disturb the cell.
    EXPECT_EQ(wb.DroppedKinds, c.kinds) << c.body;
    EXPECT_EQ(Cells(wb), "A1=n:1.000000;");
  }
}

TEST(OdsReader, BadInput) {
  struct Case {
    std::string package;
    const char* message;
  } cases[] = {
      {Package("", "<x/>"), "Defective internal structure of content.xml file."},
      {Package(std::string("<office:document-content") + kNs + "/>"),
       "The file is damaged or no spreadsheet: it has no \"office:body\"."},
      {Package(Content(Table("<table:table-row table:number-rows-repeated=\"x\"/>"))), "Invalid count"},
      {Package("<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY a \"aa\"><!ENTITY b \"&a;&a;\">]><a/>"),
       "Error in content.xml at line 2: DOCTYPE is not allowed"},
      {Package("<office:document-content"), "Error in content.xml at line 1"},
      {Package(Content(Table("<table:table-row><table:table-cell/><table:table-cell office:value-type=\"float\" "
                             "office:value=\"1x\"/></table:table-row>", "Data"))),
       "Invalid number \"1x\" in cell B1 of sheet \"Data\"."},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    TMemoryStream in(c.package);
    // The reader is run directly instead of through Load, so what is caught is the exception it
    // throws itself.
    TsSpreadOpenDocReader reader(&wb);
    reader.AfterConstruction();
    try {
      reader.ReadFromStream(in, "", {});
      // Records the failure without leaving the test, so the cases after this one still run. FAIL
      // would return from the function here.
      ADD_FAILURE() << c.message;
    } catch (const EReVuriradedozReader& e) {
      // Only a part of the message is compared, since some of them go on with details, such as the
      // parser's own words after the line number.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Data that is no zip at all must be answered with false and not with an exception.
  TMemoryStream notZip(std::string("not a zip file"));
  EXPECT_FALSE(TsSpreadOpenDocReader::CheckFileFormat(notZip));
}

TEST(OdsReader, HostileCountsAreBounded) {
  // Counts of 2^31 and -1, a span over the whole sheet, a full row repeated a million times
  // under a lowered budget with partial loads, and deep nesting: each ends in a bounded read.
  std::string deep = "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>";
  // A hundred thousand open elements inside one cell: a reader that called itself once per level
  // could run out of stack here.
  for (int i = 0; i < 100000; ++i) deep += "<text:span>";
  deep += "x";
  for (int i = 0; i < 100000; ++i) deep += "</text:span>";
  deep += "</text:p></table:table-cell></table:table-row>";
  // The third entry is used again below by its index, so the order of this list matters.
  const std::string rows[] = {
      "<table:table-row table:number-rows-repeated=\"2147483648\"><table:table-cell "
      "table:number-columns-repeated=\"-1\" office:value-type=\"float\" office:value=\"1\"/></table:table-row>",
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\" "
      "table:number-columns-spanned=\"16384\" table:number-rows-spanned=\"1048576\"/></table:table-row>",
      "<table:table-row table:number-rows-repeated=\"1000000\"><table:table-cell office:value-type=\"float\" "
      "office:value=\"1\" table:number-columns-repeated=\"16384\"/></table:table-row>",
      deep,
  };
  for (const std::string& r : rows) {
    TsWorkbook wb;
    wb.RepeatCellBudget = 100000;
    wb.PartialLoads = true;
    Load(wb, Package(Content(Table(r))));
    // The budget covers only the cells made from repeat counts. The cell written in the file is
    // not charged, hence 100000 + 1.
    EXPECT_LE(wb.GetWorksheetByIndex(0)->GetCellCount(), 100001u);
  }
  TsWorkbook wb;
  wb.RepeatCellBudget = 100000;
  wb.PartialLoads = true;
  // The first row uses 16383 of the budget and leaves 83617. Each further row costs 16384, so five
  // fit, with 1697 left over. A row that does not fit whole is not begun, which makes six rows on
  // the sheet and row 7 the first one the message names.
  Load(wb, Package(Content(Table(rows[2]))));
  // The first row whole (its written cell and 16383 copies), then the 5 copies of it that fit.
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->GetCellCount(), 6u * 16384u);
  EXPECT_EQ(wb.LoadIncomplete,
            "Sheet \"Sheet1\" from row 7: cells repeated beyond the budget of 100000 cells made "
            "from repeat counts were not loaded.");
}

// A merge reaching past the sheet's edge (a span of 2^32 columns, or of more rows than the
// sheet has) is cut at the edge and logged once per sheet; one ending at the edge is no loss.
TEST(OdsReader, SpansPastTheSheetAreCutAndLogged) {
  // Compared as a whole string by std::count below, so a change in the wording makes the count
  // zero.
  const std::string cut =
      "Sheet \"Sheet1\": the merged cells from B1 reach past the sheet's edge (16384 columns, "
      "1048576 rows); the merge was cut there.";
  // row2 and col2 are the expected last row and column, counted from zero. The merge starts in B1,
  // so 16384 columns would end at 1 + 16384 - 1 = 16384, one past the last column 16383, and are
  // cut. 16383 columns end exactly on it and give no message. The span of 2^32 would become 0 if
  // it were cut down to 32 bits.
  struct Case {
    const char* spans;  // attributes of B1
    uint32_t row2, col2;
    bool logged;
  } cases[] = {
      {"table:number-columns-spanned=\"4294967296\"", 0, 16383, true},
      {"table:number-columns-spanned=\"16384\" table:number-rows-spanned=\"2\"", 1, 16383, true},
      {"table:number-rows-spanned=\"1048577\"", 1048575, 1, true},
      {"table:number-columns-spanned=\"16383\" table:number-rows-spanned=\"3\"", 2, 16383, false},
  };
  for (const Case& c : cases) {
    const std::string cell = std::string("<table:table-cell office:value-type=\"float\" office:value=\"1\" ") +
                             c.spans + "/>";
    TsWorkbook wb;
    Load(wb, Package(Content(Table("<table:table-row><table:table-cell/>" + cell +
                                   "</table:table-row>"))));
    TsWorksheet* s = wb.GetWorksheetByIndex(0);
    // The start values match no expected corner, so the checks below cannot pass by accident if
    // the search leaves them untouched.
    uint32_t r1 = 9, c1 = 9, r2 = 0, c2 = 0;
    ASSERT_TRUE(s->FindMergedRange(s->FindCell(0, 1), r1, c1, r2, c2)) << c.spans;
    EXPECT_EQ(r1, 0u) << c.spans;
    EXPECT_EQ(c1, 1u) << c.spans;
    EXPECT_EQ(r2, c.row2) << c.spans;
    EXPECT_EQ(c2, c.col2) << c.spans;
    const auto n = std::count(wb.ErrorMsgList.begin(), wb.ErrorMsgList.end(), cut);
    EXPECT_EQ(n, c.logged ? 1 : 0) << c.spans;
  }
  // Another such merge on the same sheet is cut without a second line.
  const std::string row =
      "<table:table-row><table:table-cell/><table:table-cell office:value-type=\"float\" "
      "office:value=\"1\" table:number-columns-spanned=\"4294967296\"/></table:table-row>";
  TsWorkbook wb;
  Load(wb, Package(Content(Table(row + row))));
  // The second merge must really have been made up to the last column. With only the single
  // message checked, a reader that dropped it would pass as well.
  EXPECT_TRUE(wb.GetWorksheetByIndex(0)->IsMerged(wb.GetWorksheetByIndex(0)->FindCell(1, 16383)));
  EXPECT_EQ(std::count(wb.ErrorMsgList.begin(), wb.ErrorMsgList.end(), cut), 1);
}

// ---------------------------------------------------------------------------------------------
// Virtual mode and saving

TEST(OdsVirtual, WriteAndReadWithoutStoredCells) {
  TsWorkbook wb;
  wb.Options.Include(boVirtualMode);
  TsWorksheet* s = wb.AddWorksheet("V");
  // The sheet's size comes from these two counts, since no cell is stored. Three rows of two
  // columns make the six calls expected at the end.
  s->VirtualRowCount = 3;
  s->VirtualColCount = 2;
  // Hiding is a matter of display: row 2 must still be written with its values, and A2=10 and
  // B2=11 are expected on reading.
  s->HideRow(1);
  s->OnWriteCellData = [](TsWorksheet*, uint32_t r, uint32_t c, TsVirtualCellValue& v, TCell*&) {
    v = static_cast<double>(r * 10 + c);
  };
  const std::string pkg = Save(wb);
  TsWorkbook back;
  back.Options.Include(boVirtualMode);
  std::vector<std::string> seen;
  // Each cell read is handed to this function instead of being kept, so the sheet ends with no
  // stored cells while the list has all six, row by row. The cell's value is copied into the list
  // during the call.
  back.OnReadCellData = [&](TsWorksheet*, uint32_t r, uint32_t c, const TCell* cell) {
    seen.push_back(GetCellString(r, c) + "=" + std::to_string(static_cast<int>(cell->NumberValue)));
  };
  Load(back, pkg);
  EXPECT_EQ(back.GetWorksheetByIndex(0)->GetCellCount(), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"A1=0", "B1=1", "A2=10", "B2=11", "A3=20", "B3=21"}));
}

TEST(OdsWriter, FailedSaveKeepsOldFile) {
  const std::string file = TempPath("ods-atomic");
  {
    std::ofstream f(file, std::ios::binary);
    f << "old";
  }
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(0, 0, 1);
  s->OnWriteCellData = nullptr;
  wb.Options.Include(boVirtualMode);
  s->VirtualRowCount = 2;
  s->VirtualColCount = 1;
  // The first row succeeds and the second throws, so the save fails when it is already under way
  // and not before it has begun.
  s->OnWriteCellData = [](TsWorksheet*, uint32_t r, uint32_t, TsVirtualCellValue& v, TCell*&) {
    if (r == 1) throw EReVuriradedozWriter("stop");
    v = 1.0;
  };
  // The callback's exception has to reach the caller and may not be swallowed by the writer.
  // EXPECT_THROW also accepts types derived from the one named.
  EXPECT_THROW(wb.WriteToFile(file, sfidOpenDocument, true), EReVuriradedoz);
  std::ifstream f(file, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  // The file on disk must be untouched by the failed save. Writing straight into the target would
  // leave it empty or cut short here.
  EXPECT_EQ(ss.str(), "old");
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Files of other programs, each with orla-dump's expected output beside it. sample.fods was
// converted by LibreOffice 7.4 (soffice --convert-to ods) into libreoffice.ods, which Gnumeric
// 1.12 saved as gnumeric.ods (ssconvert -T Gnumeric_OpenCalc:odf); orla-roundtrip.ods is the
// round-trip workbook as ORLA writes it. The programs' own CSV exports of each lie beside them:
// the dumps hold the same values. libreoffice-tb.ods is libreoffice.ods with other namespace
// prefixes (table -> tb, text -> tx, office -> o, style -> st, ...; scripts/rename-prefixes.py):
// it reads the same. losses.ods is LibreOffice's conversion of ../../ooxml/data/losses.xlsx:
// what the reader leaves out (charts, data validation) is in its log lines.
TEST(OdsFixtures, DumpsMatch) {
  // The first name is the .ods file, the second the dump it must match. The copy with other
  // prefixes shares the dump of the file it was made from, so a difference there means that a
  // prefix made a difference.
  const std::pair<const char*, const char*> files[] = {{"libreoffice", "libreoffice"},
                                                       {"gnumeric", "gnumeric"},
                                                       {"orla-roundtrip", "orla-roundtrip"},
                                                       {"libreoffice-tb", "libreoffice"},
                                                       {"textfmt", "textfmt"},
                                                       {"losses", "losses"}};
  for (const auto& [name, expected] : files) {
    const std::string dir = std::string(ORLA_TEST_DIR) + "/formats/ods/data/";
    std::ifstream f(dir + expected + ".dump", std::ios::binary);
    std::stringstream want;
    want << f.rdbuf();
    int status = 0;
    EXPECT_EQ(test::RunOrlaDump(dir + name + ".ods", status), want.str()) << name;
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Named expressions after the tables (the workbook's) and inside a table (the sheet's own),
// read once every table exists; text that does not parse is kept and logged.
TEST(OdsReader, NamedRangesAndExpressions) {
  // In the range the second corner has no sheet name and takes that of the first. "Broken" ends in
  // the middle of a call and is kept as text. "bad name" contains a space, is logged and gets no
  // entry.
  const std::string names =
      "<table:named-expressions>"
      "<table:named-range table:name=\"Total\" table:base-cell-address=\"$Sheet1.$A$1\" "
      "table:cell-range-address=\"$Data.$A$1:.$A$2\"/>"
      "<table:named-expression table:name=\"Rate\" table:base-cell-address=\"$Sheet1.$A$1\" "
      "table:expression=\"of:=[$Data.$A$1]*0.5\"/>"
      "<table:named-expression table:name=\"Broken\" table:base-cell-address=\"$Sheet1.$A$1\" "
      "table:expression=\"of:=SUM(1;\"/>"
      "<table:named-expression table:name=\"bad name\" table:expression=\"of:=1\"/>"
      "</table:named-expressions>";
  // The name "Rate" exists twice: here as the sheet's own with 0.1, and above as the workbook's
  // with half of Data!A1. Its expression has no prefix and no equals sign, and must still be read.
  const std::string local =
      "<table:named-expressions><table:named-expression table:name=\"Rate\" "
      "table:base-cell-address=\"$Data.$A$1\" table:expression=\"0.1\"/></table:named-expressions>";
  // The stored 30 is deliberately not what the formula gives, so the check after calculating can
  // tell a fresh result from the one in the file.
  const std::string cell =
      "<table:table-row><table:table-cell table:formula=\"of:=SUM(Total)*Rate\" "
      "office:value-type=\"float\" office:value=\"30\"/></table:table-row>";
  // B1 uses both names at once: "Rate" alone means the sheet's own, while "$Sheet1.Rate" reaches
  // the workbook's, since Sheet1 has none of that name.
  const std::string data =
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"4\"/>"
      "<table:table-cell table:formula=\"of:=Rate+$Sheet1.Rate\" office:value-type=\"float\" "
      "office:value=\"2.1\"/></table:table-row>"
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"8\"/>"
      "</table:table-row>";
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  // The workbook's names stand after both tables, so the formulas of the cells are met before the
  // names they use are known.
  Load(wb, Package(Content(Table(cell, "Sheet1") + "<table:table table:name=\"Data\">" + data +
                           local + "</table:table>" + names)));
  std::string list;
  for (const TsDefinedName& n : wb.DefinedNames().Items())
    list += n.Name + "@" + std::to_string(n.Scope) + "=" + n.Formula + ";";
  // Scope -1 is the workbook and 1 the index of the sheet "Data". The sheet's own name comes first
  // because it stands inside its table, ahead of the others in the file. The last semicolon after
  // "SUM(1;" is the separator added by the loop.
  EXPECT_EQ(list, "Rate@1=0.1;Total@-1=Data!$A$1:$A$2;Rate@-1=Data!$A$1*0.5;Broken@-1=SUM(1;;");
  std::string log;
  for (const std::string& m : wb.ErrorMsgList) log += m + "\n";
  EXPECT_NE(log.find("defined name \"Broken\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"bad name\" is not a valid defined name"), std::string::npos) << log;
  TsWorksheet* s1 = wb.GetWorksheetByIndex(0);
  TsWorksheet* s2 = wb.GetWorksheetByIndex(1);
  EXPECT_EQ(s1->ReadFormula(s1->FindCell(0, 0)), "SUM(Total)*Rate");
  EXPECT_EQ(s2->ReadFormula(s2->FindCell(0, 1)), "Rate+Sheet1!Rate");
  wb.CalcFormulas();
  // The sum of Total is 4 + 8 = 12 and the workbook's Rate is 4 * 0.5 = 2, which gives 24. With
  // the rate of "Data" it would be 1.2.
  EXPECT_EQ(s1->ReadAsTextAt(0, 0), "24");
  // The sheet's own 0.1 plus the workbook's 2.
  EXPECT_EQ(s2->ReadAsTextAt(0, 1), "2.1");
}

}  // namespace
}  // namespace orla
