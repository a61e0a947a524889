// Cell values of .ods files as LibreOffice writes them: the errors it stores (its own
// "Err:NNN" among them) and dates before year 1; both read back from what ORLA writes.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/formats/ods/ods.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../../io/orla_dump_run.h"
#include "../soffice_oracle.h"
#include "ods_package.h"

namespace orla {
namespace {

using test::kNs;

std::string Data(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/ods/data/" + name;
}

std::string Package(const std::string& rows) {
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("content.xml", std::string("<office:document-content") + kNs +
                                "><office:body><office:spreadsheet><table:table table:name=\"S\">" +
                                rows +
                                "</table:table></office:spreadsheet></office:body></office:document-content>");
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

using test::Load;
using test::Save;

// errors_dates_lo.ods: LibreOffice's own results of formulas failing in its ways (Err:502 of
// SQRT(-1), Err:504 of too many arguments, Err:509 of a missing operator, Err:523 of IRR not
// converging, Err:501 of a bad character, Err:522 of a circular reference) beside the usual
// errors, and dates before year 1 (from errors_dates_lo.fods). Its .xlsx twin is LibreOffice's
// conversion: the errors it chose there for its own are the ones read from the .ods. Both keep
// the formulas no program parses as they were written.
TEST(OdsCellValues, LibreOfficeErrorsAndEarlyDates) {
  const std::string want = test::ReadExpectedDump(Data("errors_dates_lo.dump"));
  for (const char* name : {"errors_dates_lo.ods", "errors_dates_lo.xlsx"}) {
    int status = 0;
    EXPECT_EQ(test::RunOrlaDump(Data(name), status), want) << name;
    EXPECT_EQ(status, 0) << name;
  }
}

// A cell whose stored result is an error reads as that error, and a formula reading the cell
// sees an error.
TEST(OdsCellValues, StoredErrors) {
  struct Case {
    const char* cell;  // attributes and content of A1
    const char* value; // the error read, "" for no error
  } cases[] = {
      {"table:formula=\"of:=SQRT(-1)\" office:value-type=\"string\" office:string-value=\"\" "
       "calcext:value-type=\"error\"><text:p>Err:502</text:p>", "#VALUE!"},
      {"table:formula=\"of:=1+\" office:value-type=\"string\" office:string-value=\"\" "
       "calcext:value-type=\"error\"><text:p>Err:520</text:p>", "#N/A"},
      {"table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" "
       "calcext:value-type=\"error\"><text:p>#DIV/0!</text:p>", "#DIV/0!"},
      {"table:formula=\"of:=X\" office:value-type=\"float\" office:value=\"0\" "
       "calcext:value-type=\"error\"><text:p>Err:532</text:p>", "#DIV/0!"},
      {"table:formula=\"of:=X\" office:value-type=\"string\" office:string-value=\"\" "
       "calcext:value-type=\"error\"><text:p>Fehler:502</text:p>", "#N/A"},
      {"table:formula=\"of:=X\" office:value-type=\"string\" office:string-value=\"\" "
       "calcext:value-type=\"error\"><text:p>Err:99999999</text:p>", "#N/A"},
      // Older files: the error's 0 shown as the error.
      {"table:formula=\"of:=1/0\" office:value-type=\"float\" office:value=\"0\"><text:p>#DIV/0!</text:p>",
       "#DIV/0!"},
      {"table:formula=\"of:=NA()\" office:value-type=\"float\" office:value=\"0\"><text:p>#N/A</text:p>",
       "#N/A"},
      {"table:formula=\"of:=LOG(-1)\" office:value-type=\"float\" office:value=\"0\"><text:p>Err:502</text:p>",
       "#VALUE!"},
      // A number shown so stays a number: no formula, another value, a stated number type.
      {"office:value-type=\"float\" office:value=\"0\"><text:p>#N/A</text:p>", ""},
      {"table:formula=\"of:=1\" office:value-type=\"float\" office:value=\"1\"><text:p>#N/A</text:p>", ""},
      {"table:formula=\"of:=0\" office:value-type=\"float\" office:value=\"0\" "
       "calcext:value-type=\"float\"><text:p>#N/A</text:p>", ""},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    Load(wb, Package(std::string("<table:table-row><table:table-cell ") + c.cell +
                     "</table:table-cell></table:table-row>"));
    TsWorksheet* s = wb.GetWorksheetByIndex(0);
    TCell* cell = s->FindCell(0, 0);
    ASSERT_TRUE(cell) << c.cell;
    if (*c.value) {
      EXPECT_EQ(cell->ContentType, ctError) << c.cell;
      EXPECT_EQ(GetErrorValueStr(cell->ErrorValue), c.value) << c.cell;
    } else {
      EXPECT_EQ(cell->ContentType, ctNumber) << c.cell;
    }
    s->WriteFormulaAt(0, 1, "ISERROR(A1)");
    wb.CalcFormulas();
    EXPECT_EQ(s->ReadAsText(s->FindCell(0, 1)), *c.value ? "TRUE" : "FALSE") << c.cell;
  }
}

// Dates before year 1 as LibreOffice writes them ("-0001" is 1 BC, the year before 0001, in
// the proleptic Gregorian calendar): the serials are the ones LibreOffice shows for them.
TEST(OdsCellValues, DatesBeforeYearOne) {
  struct Case {
    const char* text;
    double serial;
  } cases[] = {
      {"-0001-11-25T00:00:00", -693630},    {"-0001-12-31T00:00:00", -693594},
      {"0001-01-01T00:00:00", -693593},     {"-0002-11-20T18:00:00", -694000.25},
      {"-0839-02-02T00:00:00", -1000000},   {"1582-10-04T00:00:00", -115869},
  };
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("S");
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    TsWorkbook one;
    Load(one, Package(std::string("<table:table-row><table:table-cell office:value-type=\"date\" "
                                  "office:date-value=\"") +
                      cases[i].text + "\"/></table:table-row>"));
    TCell* cell = one.GetWorksheetByIndex(0)->FindCell(0, 0);
    ASSERT_TRUE(cell) << cases[i].text;
    EXPECT_EQ(cell->ContentType, ctDateTime) << cases[i].text;
    EXPECT_EQ(cell->DateTimeValue, cases[i].serial) << cases[i].text;
    ws->WriteDateTimeWithFormat(ws->GetCell(i, 0), cases[i].serial, nfCustom, "yyyy-mm-dd hh:mm:ss");
    ws->WriteFormulaAt(i, 1, "A" + std::to_string(i + 1) + "+0");
    ws->WriteDateTime(ws->GetCell(i, 1), cases[i].serial);
  }
  // Written in the same form, as values and as formula results, and read back.
  const std::string saved = Save(wb);
  const std::string content = test::Part(saved, "content.xml");
  for (const Case& c : cases)
    EXPECT_NE(content.find(std::string("office:date-value=\"") + c.text + "\""), std::string::npos)
        << c.text;
  TsWorkbook back;
  Load(back, saved);
  for (uint32_t i = 0; i < std::size(cases); ++i)
    for (uint32_t col = 0; col < 2; ++col) {
      TCell* cell = back.GetWorksheetByIndex(0)->FindCell(i, col);
      ASSERT_TRUE(cell) << cases[i].text;
      EXPECT_EQ(cell->DateTimeValue, cases[i].serial) << cases[i].text << " col " << col;
    }
  // LibreOffice reads the same days from what ORLA wrote.
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice not installed";
  const std::string lo = test::SofficeConvert(saved, "early.ods", "ods");
  ASSERT_FALSE(lo.empty());
  TsWorkbook relo;
  Load(relo, lo);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    TCell* cell = relo.GetWorksheetByIndex(0)->FindCell(i, 0);
    ASSERT_TRUE(cell) << cases[i].text;
    EXPECT_EQ(cell->DateTimeValue, cases[i].serial) << cases[i].text;
  }
}

// A carriage return in a text is the text's own character, apart from the line feeds that
// part paragraphs: kept alone, before a line feed, in a run of a rich text, in a formula's
// text result and in a comment.
TEST(OdsCellValues, CarriageReturnsInTextStay) {
  const char* const texts[] = {"a\rb", "c\r\nd", "e\nf", "\r", "\r\r\n\n"};
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  TsWorksheet* ws = wb.AddWorksheet("S");
  for (uint32_t i = 0; i < std::size(texts); ++i) ws->WriteTextAt(i, 0, texts[i]);
  const int32_t bold = wb.AddFont("Arial", 10, {fssBold}, scBlack);
  ws->WriteText(ws->GetCell(0, 1), "x\ry\r\nz", {{3, bold, 0}});
  ws->WriteFormulaAt(0, 2, "\"p\"&CHAR(13)&\"q\"");
  ws->WriteCommentAt(0, 3, "n\ro");
  wb.CalcFormulas();
  ASSERT_EQ(ws->ReadAsText(ws->FindCell(0, 2)), "p\rq");

  const std::string saved = Save(wb);
  TsWorkbook back;
  Load(back, saved);
  TsWorksheet* s = back.GetWorksheetByIndex(0);
  for (uint32_t i = 0; i < std::size(texts); ++i)
    EXPECT_EQ(s->ReadAsText(s->FindCell(i, 0)), texts[i]) << i;
  const TCell* rich = s->FindCell(0, 1);
  EXPECT_EQ(s->ReadAsText(rich), "x\ry\r\nz");
  EXPECT_FALSE(rich->RichTextParams().empty());
  EXPECT_EQ(s->ReadAsText(s->FindCell(0, 2)), "p\rq");
  EXPECT_EQ(s->ReadComment(s->FindCell(0, 3)), "n\ro");

  // LibreOffice reads the character too (its CSV export writes it as it is).
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice not installed";
  const std::string csv = test::SofficeConvert(saved, "cr.ods", "csv");
  EXPECT_EQ(csv.substr(0, 6), "\"a\rb\",") << csv;
}

TEST(OdsCellValues, ImpossibleDatesAreRefused) {
  for (const char* text : {"-0000-01-01", "-0001-13-01", "-0001-02-30", "--001-01-01"}) {
    TsWorkbook wb;
    try {
      Load(wb, Package(std::string("<table:table-row><table:table-cell office:value-type=\"date\" "
                                   "office:date-value=\"") +
                       text + "\"/></table:table-row>"));
      ADD_FAILURE() << text;
    } catch (const EReVuriradedozReader& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid date"), std::string::npos) << e.what();
    }
  }
}

// An array formula the engine cannot parse keeps its text over its range, with the values
// read; an .ods save writes it back as an array formula, other formats get the values.
TEST(OdsCellValues, UnparsedArrayFormulaIsKept) {
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  Load(wb, Package(
               "<table:table-row><table:table-cell table:formula=\"of:=[.C1:.D1]+*2\" "
               "table:number-matrix-columns-spanned=\"2\" table:number-matrix-rows-spanned=\"1\" "
               "office:value-type=\"float\" office:value=\"7\"/>"
               "<table:table-cell office:value-type=\"float\" office:value=\"8\"/>"
               "<table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
               "<table:table-cell office:value-type=\"float\" office:value=\"2\"/>"
               "</table:table-row>"));
  auto check = [](TsWorkbook& book, const char* where) {
    book.CalcFormulas();
    TsWorksheet* sh = book.GetWorksheetByIndex(0);
    const TsFormula* f = sh->Formulas.FindFormula(0, 0);
    ASSERT_NE(f, nullptr) << where;
    EXPECT_TRUE(f->IsKept()) << where;
    EXPECT_EQ(f->Text, "[.C1:.D1]+*2") << where;
    EXPECT_TRUE(f->IsArray() && f->ArrayRows == 1 && f->ArrayCols == 2) << where;
    EXPECT_EQ(sh->ReadAsNumberAt(0, 0), 7) << where;
    EXPECT_EQ(sh->ReadAsNumberAt(0, 1), 8) << where;
  };
  check(wb, "read");
  const std::string saved = Save(wb);
  EXPECT_NE(test::Part(saved, "content.xml")
                .find("table:formula=\"of:=[.C1:.D1]+*2\" table:number-matrix-columns-spanned=\"2\""),
            std::string::npos);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  Load(back, saved);
  check(back, "saved as .ods");
  TsWorkbook xlsx;
  Load(xlsx, Save(wb, sfidOOXML), sfidOOXML);
  TsWorksheet* sh = xlsx.GetWorksheetByIndex(0);
  EXPECT_FALSE(HasFormula(sh->FindCell(0, 0)));
  EXPECT_EQ(sh->ReadAsNumberAt(0, 0), 7);
  EXPECT_EQ(sh->ReadAsNumberAt(0, 1), 8);
}

}  // namespace
}  // namespace orla
