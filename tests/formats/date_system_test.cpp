// The date system of a workbook (the day its date serials count from) through the formats that
// have one: read, kept as the workbook's, written back; every save shows the dates it read,
// with the serials of date cells moved to the system of the file written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "orla/base/streams.h"
#include "orla/formats/biff/biff5_writer.h"
#include "orla/formats/common/shared_tables.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "soffice_oracle.h"

namespace orla {
namespace {

std::string DataPath(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/data/" + name;
}

std::string Save(TsWorkbook& wb, TsSpreadFormatID id) {
  TMemoryStream out;
  wb.WriteToStream(out, id);
  return out.TakeData();
}

void Load(TsWorkbook& wb, const std::string& data, TsSpreadFormatID id) {
  wb.Options.Include(boReadFormulas);
  TMemoryStream in(data);
  wb.ReadFromStream(in, id);
}

std::string PartOf(const std::string& package, const std::string& name) {
  TMemoryStream in(package), out;
  if (!UnzipToStream(in, name, out)) return {};
  return out.DataString();
}

// Column A of the fixtures as shown: a date, a date and time on the second day of the 1904
// system (serial 1.5 there, as the duration below it), a duration of 36 hours, a number
// without a date format, a formula adding a day to the first date, a time of day.
const char* const kShown[] = {"2020-03-01", "1904-01-02 12:00", "36:00",
                              "100",        "2020-03-02",       "06:00"};

void ExpectShown(TsWorkbook& wb, const std::string& where) {
  TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
  ASSERT_NE(sheet, nullptr) << where;
  for (uint32_t row = 0; row < std::size(kShown); ++row) {
    const TCell* cell = sheet->FindCell(row, 0);
    ASSERT_NE(cell, nullptr) << where << " row " << row + 1;
    EXPECT_EQ(sheet->ReadAsText(cell), kShown[row]) << where << " row " << row + 1;
  }
}

struct FormatCase {
  const char* Name;
  TsSpreadFormatID Id;
};
const FormatCase kFixtures[] = {{"dates1904.xlsx", sfidOOXML},
                                {"dates1904_lo.xls", sfidBIFF8},
                                {"dates1904_lo.ods", sfidOpenDocument}};
const FormatCase kTargets[] = {{"xlsx", sfidOOXML},
                               {"ods", sfidOpenDocument},
                               {"xls", sfidBIFF8},
                               {"xls (BIFF5)", sfidBIFF5},
                               {"xls (BIFF2)", sfidBIFF2}};

// Every fixture (openpyxl's .xlsx, LibreOffice's .xls and .ods of it) saved in every format
// with a date system: the workbook stays in 1904 and shows the same dates, from the values
// written and after calculating again (the formula's result is a plain number in a date
// format, which moves as a date does).
TEST(DateSystem, A1904WorkbookKeepsItsSystemAndItsDatesInEveryFormat) {
  for (const FormatCase& from : kFixtures) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.ReadFromFile(DataPath(from.Name));
    EXPECT_EQ(wb.NullDate, nd19040101) << from.Name;
    wb.CalcFormulas();
    ExpectShown(wb, from.Name);
    for (const FormatCase& to : kTargets) {
      const std::string where = std::string(from.Name) + " -> " + to.Name;
      TsWorkbook back;
      Load(back, Save(wb, to.Id), to.Id);
      EXPECT_EQ(back.NullDate, nd19040101) << where;
      ExpectShown(back, where);
      back.CalcFormulas();
      ExpectShown(back, where + " (calculated)");
    }
  }
}

// The serials in the files are those of the 1904 system, where the other programs look for
// them: a date 1462 days less, a duration and a time of day as they are.
TEST(DateSystem, SerialsAreWrittenInTheFilesSystem) {
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(DataPath("dates1904.xlsx"));
  wb.CalcFormulas();

  const std::string xlsx = Save(wb, sfidOOXML);
  EXPECT_NE(PartOf(xlsx, "xl/workbook.xml").find("date1904=\"1\""), std::string::npos);
  const std::string sheet = PartOf(xlsx, "xl/worksheets/sheet1.xml");
  for (const char* v : {"<v>42429</v>", "<v>1.5</v>", "<v>100</v>", "<v>42430</v>", "<v>0.25</v>"})
    EXPECT_NE(sheet.find(v), std::string::npos) << v;

  const std::string content = PartOf(Save(wb, sfidOpenDocument), "content.xml");
  EXPECT_NE(content.find("<table:null-date table:date-value=\"1904-01-01\"/>"), std::string::npos);
  // The formula's number in a date format is a float counted from the null date.
  EXPECT_NE(content.find("office:value=\"42430\""), std::string::npos);

  // A workbook of the 1900 system writes neither the setting nor moved serials.
  TsWorkbook plain;
  TsWorksheet* s = plain.AddWorksheet("S");
  s->WriteDateTimeAt(0, 0, 43891.0);
  const std::string plainXlsx = Save(plain, sfidOOXML);
  EXPECT_EQ(PartOf(plainXlsx, "xl/workbook.xml").find("date1904"), std::string::npos);
  EXPECT_NE(PartOf(plainXlsx, "xl/worksheets/sheet1.xml").find("<v>43891</v>"),
            std::string::npos);
  EXPECT_EQ(PartOf(Save(plain, sfidOpenDocument), "content.xml").find("null-date"),
            std::string::npos);
}

// Conversions between systems show the same dates: a 1904 workbook into a format without a
// date system (CSV), the old OpenDocument null date 1900-01-01 into the 1900 system of .xlsx,
// and a 1900 workbook into BIFF5 set to write 1904.
TEST(DateSystem, ConversionsBetweenSystemsKeepTheShownDates) {
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(DataPath("dates1904_lo.ods"));
  EXPECT_EQ(Save(wb, sfidCSV), "2020-03-01\n1904-01-02 12:00\n36:00\n100\n2020-03-02\n06:00\n");

  TsWorkbook old;
  TsWorksheet* s = old.AddWorksheet("S");
  old.NullDate = nd19000101;
  s->WriteDateTimeAt(0, 0, 43891.0);
  s->WriteNumberAt(1, 0, 43892.0);
  s->WriteNumberFormatAt(1, 0, nfShortDate);
  const std::string shown0 = s->ReadAsText(s->FindCell(0, 0));
  const std::string shown1 = s->ReadAsText(s->FindCell(1, 0));
  const std::string ods = Save(old, sfidOpenDocument);
  const std::string content = PartOf(ods, "content.xml");
  EXPECT_NE(content.find("<table:null-date table:date-value=\"1900-01-01\"/>"), std::string::npos);
  // The number in a date format is a serial of the workbook's null date: written as it is.
  EXPECT_NE(content.find("office:value=\"43892\""), std::string::npos);
  TsWorkbook odsBack;
  Load(odsBack, ods, sfidOpenDocument);
  EXPECT_EQ(odsBack.NullDate, nd19000101);
  TsWorkbook xlsxBack;
  Load(xlsxBack, Save(odsBack, sfidOOXML), sfidOOXML);
  EXPECT_EQ(xlsxBack.NullDate, nd18991230);
  for (TsWorkbook* b : {&odsBack, &xlsxBack}) {
    TsWorksheet* t = b->GetWorksheetByIndex(0);
    EXPECT_EQ(t->ReadAsText(t->FindCell(0, 0)), shown0);
    EXPECT_EQ(t->ReadAsText(t->FindCell(1, 0)), shown1);
  }

  TsWorkbook plain;
  plain.Options.Include(boReadFormulas);
  plain.ReadFromFile(DataPath("dates1904.xlsx"));
  plain.NullDate = nd18991230;
  plain.CalcFormulas();
  TExcel5Settings& settings = Excel5Settings();
  const TDateMode before = settings.DateMode;
  settings.DateMode = dm1904;
  const std::string biff5 = Save(plain, sfidBIFF5);
  settings.DateMode = before;
  TsWorkbook back;
  Load(back, biff5, sfidBIFF5);
  EXPECT_EQ(back.NullDate, nd19040101);
  ExpectShown(back, "BIFF5 set to 1904");
}

// Column B of the formula fixtures, row by row, as LibreOffice calculates it in the 1904
// system (the value its file holds: a number or a date as a serial counted from 1904-01-01).
// A1 is the date 2020-01-01, A2 the number 42369 without a date format, A3 the date
// 2020-03-15, A4 a duration of 36 hours, A5 the time 06:00.
const char* const kCalculated[] = {
    "2020",          // YEAR(A2): a number is a serial of the workbook's system
    "42369",         // DATE(2020,1,1)
    "42369",         // A1+0: a date cell is its serial
    "\"2020-01-01\"",  // TEXT(A1,"yyyy-mm-dd")
    "\"2020-01-01\"",  // TEXT(A2,"yyyy-mm-dd")
    "74",            // DATEDIF(A1,A3,"d")
    "53",            // NETWORKDAYS(A1,A3)
    "42428",         // EOMONTH(A1,1)
    "4",             // WEEKDAY(A1)
    "42369",         // VALUE("2020-01-01")
    "TRUE",          // TODAY()-A1>0
    "42369",         // DATEVALUE("2020-01-01")
    "3",             // MONTH(A3)
    "42369",         // "2020-01-01"+0
    "4",             // WEEKDAY(A2)
    "127181",        // SUMIF(A1:A3,">"&DATE(2019,12,31)): dates and the number compare alike
    "74",            // A3-A1
    "42369",         // DATE(2020,1,1) in a date format
    "42369",         // A2+0 in a date format
    "3",             // MATCH(DATE(2020,3,15),A1:A3,0)
    "1",             // MATCH(42369,A1:A3,0)
    "2",             // COUNTIF(A1:A3,"2020-01-01")
    "42400",         // EDATE(A2,1)
    "42376",         // WORKDAY(A1,5)
    "1904",          // YEAR(0)
    "74",            // DAYS(A3,A1)
    "36",            // A4*24: a duration is no day
    "6",             // A5*24: nor is a time of day
    "6",             // HOUR(A5)
    "\"42369\"",     // A1&""
    "42443",         // A3 in a date format
    "1",             // DATE(1904,1,2)
    "\"36:00\"",     // TEXT(A4,"[h]:mm")
    "2",             // DAY(A2+1)
};

// The value a cell holds as a file of the workbook's system stores it.
std::string HeldValue(const TsWorkbook& wb, const TCell* c) {
  if (!c) return "(no cell)";
  char buf[64];
  switch (c->ContentType) {
    case ctNumber:
      std::snprintf(buf, sizeof buf, "%.15g", c->NumberValue);
      return buf;
    case ctDateTime:
      std::snprintf(buf, sizeof buf, "%.15g",
                    CellValueToSerial(wb, c, c->DateTimeValue, DateModeOf(wb)));
      return buf;
    case ctText: return "\"" + std::string(c->TextValue()) + "\"";
    case ctBoolean: return c->BoolValue ? "TRUE" : "FALSE";
    case ctError: return "error";
    default: return "(empty)";
  }
}

void ExpectCalculated(TsWorkbook& wb, const std::string& where) {
  TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
  ASSERT_NE(sheet, nullptr) << where;
  for (uint32_t row = 0; row < std::size(kCalculated); ++row)
    EXPECT_EQ(HeldValue(wb, sheet->FindCell(row, 1)), kCalculated[row])
        << where << " B" << row + 1;
  // Numbers and dates in a date format show the dates LibreOffice shows.
  EXPECT_EQ(sheet->ReadAsTextAt(17, 1), "2020-01-01") << where;
  EXPECT_EQ(sheet->ReadAsTextAt(18, 1), "2020-01-01") << where;
  EXPECT_EQ(sheet->ReadAsTextAt(30, 1), "2020-03-15") << where;
}

// Formulas of a 1904 workbook compute what LibreOffice computes: numbers are serials of the
// workbook's system for the date functions, date cells read as their serials, date texts and
// date results count from 1904. Calculated from a file without results, read with
// LibreOffice's results (which stay), calculated again, and through a save in every format
// with the system.
TEST(DateSystem, FormulasCountInTheWorkbooksSystem) {
  struct Source {
    const char* Name;
    bool Cached;
  };
  const Source sources[] = {{"dates1904_formulas.xlsx", false},
                            {"dates1904_formulas_lo.xlsx", true},
                            {"dates1904_formulas_lo.xls", true},
                            {"dates1904_formulas_lo.ods", true}};
  const FormatCase saves[] = {{"xlsx", sfidOOXML}, {"ods", sfidOpenDocument}, {"xls", sfidBIFF8}};
  for (const Source& from : sources) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.ReadFromFile(DataPath(from.Name));
    ASSERT_EQ(wb.NullDate, nd19040101) << from.Name;
    if (from.Cached) ExpectCalculated(wb, std::string(from.Name) + " (as read)");
    wb.CalcFormulas();
    ExpectCalculated(wb, std::string(from.Name) + " (calculated)");
    for (const FormatCase& to : saves) {
      const std::string where = std::string(from.Name) + " -> " + to.Name;
      TsWorkbook back;
      Load(back, Save(wb, to.Id), to.Id);
      ExpectCalculated(back, where);
      back.CalcFormulas();
      ExpectCalculated(back, where + " (calculated)");
    }
  }
}

// The old OpenDocument null date 1900-01-01 counts two days less, as LibreOffice does; a
// workbook of the 1900 system is unchanged.
TEST(DateSystem, FormulasCountFromEachNullDate) {
  struct Case {
    TsNullDate NullDate;
    const char* Date;   // DATE(2020,1,1)+0
    const char* Year;   // YEAR(43831)
    const char* Shown;  // 43831 in a date format
  };
  const Case cases[] = {{nd18991230, "43831", "2020", "2020-01-01"},
                        {nd19000101, "43829", "2020", "2020-01-03"},
                        {nd19040101, "42369", "2024", "2024-01-02"}};
  for (const Case& c : cases) {
    TsWorkbook wb;
    wb.NullDate = c.NullDate;
    TsWorksheet* s = wb.AddWorksheet("S");
    s->WriteFormulaAt(0, 0, "=DATE(2020,1,1)+0");
    s->WriteFormulaAt(1, 0, "=YEAR(43831)");
    s->WriteNumberAt(2, 0, 43831.0);
    s->WriteNumberFormatAt(2, 0, nfCustom, "yyyy-mm-dd");
    wb.CalcFormulas();
    const std::string where = "null date " + std::to_string(c.NullDate);
    EXPECT_EQ(s->ReadAsTextAt(0, 0), c.Date) << where;
    EXPECT_EQ(s->ReadAsTextAt(1, 0), c.Year) << where;
    EXPECT_EQ(s->ReadAsTextAt(2, 0), c.Shown) << where;
  }
}

// LibreOffice shows ORLA's saves of a 1904 workbook with the dates ORLA shows.
TEST(DateSystem, LibreOfficeShowsTheSameDates) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(DataPath("dates1904.xlsx"));
  wb.CalcFormulas();
  const FormatCase saves[] = {{"d.xlsx", sfidOOXML},
                              {"d.ods", sfidOpenDocument},
                              {"d.xls", sfidBIFF8},
                              {"d5.xls", sfidBIFF5}};
  for (const FormatCase& c : saves) {
    const std::string csv = test::SofficeConvert(Save(wb, c.Id), c.Name, "csv");
    EXPECT_EQ(csv, "2020-03-01\n1904-01-02 12:00:00\n36:00:00\n100\n2020-03-02\n06:00:00 AM\n")
        << c.Name;
  }
}

}  // namespace
}  // namespace orla
