// The date system of a workbook (the day its date serials count from) through the formats that
// have one: read, kept as the workbook's, written back; every save shows the dates it read,
// with the serials of date cells moved to the system of the file written.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/formats/biff/biff5_writer.h"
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
  EXPECT_NE(content.find("office:value=\"43890\""), std::string::npos);  // two days later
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
