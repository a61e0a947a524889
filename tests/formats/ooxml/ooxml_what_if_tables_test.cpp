// What-if tables of a package: the "f" of type dataTable on a table's first cell reads as
// TABLE(row input, column input) on every cell of its range, computed as LibreOffice computes
// the same file; a save writes the table back on its first cell, the values on every cell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../../io/orla_dump_run.h"
#include "../save_load.h"
#include "../soffice_oracle.h"
#include "ooxml_test_util.h"

namespace orla {
namespace {

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The MULTIPLE.OPERATIONS formulas of an OpenDocument text, one a line.
std::string MultipleOperations(const std::string& xml) {
  std::string out;
  for (size_t at = 0; (at = xml.find("of:=MULTIPLE.OPERATIONS(", at)) != std::string::npos;) {
    const size_t end = xml.find('"', at);
    out += xml.substr(at, end - at) + "\n";
    at = end;
  }
  return out;
}

// A whole package, as LibreOffice needs one.
std::string Package(const std::string& rows) {
  const std::string rels = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string types = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  return test::MakePackage(
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/"
        "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
            types + "sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" "
            "ContentType=\"" + types + "worksheet+xml\"/></Types>"},
       {"_rels/.rels", "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" +
                           kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
       {"xl/_rels/workbook.xml.rels",
        "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
            "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
       {"xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                               "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                               "</sheets></workbook>"},
       {"xl/worksheets/sheet1.xml",
        "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + rows + "</sheetData></worksheet>"}});
}

std::string C(const std::string& ref, const std::string& v, const std::string& f = {}) {
  return "<c r=\"" + ref + "\">" + f + "<v>" + v + "</v></c>";
}

// The three layouts, each with its table in B2:C3 (saved values 9) and E3 = E1*10+E2 computed
// from the inputs E1 and E2:
//   two inputs: A1 =E3, the row input's values 1, 2 in B1:C1, the column input's 3, 4 in A2:A3;
//   a row table: the values 1, 2 in B1:C1, the formulas A2 =E1*2 and A3 =E3+100;
//   a column table: the values 3, 4 in A2:A3, the formulas B1 =E2*2 and C1 =E3+100.
struct TLayout {
  const char* What;
  const char* Attrs;  // of the dataTable "f"
  std::string Line1, A2, A3;
  const char* Formula;  // each cell's, as read
  // LibreOffice's values of B2 C2 B3 C3 for the file (converted by soffice), after the edit
  // named (the same file edited and converted again), and after E3 became E1*100+E2*3.
  const char* Values;
  const char* Edit;
  const char* Edited;
  const char* NewFormula;
  // LibreOffice's own formulas of B2 and C3 for the table, in an OpenDocument file.
  const char* OdsB2;
  const char* OdsC3;
};

const TLayout kLayouts[] = {
    {"two inputs", "dt2D=\"1\" dtr=\"1\" r1=\"E1\" r2=\"E2\"",
     C("A1", "0", "<f>E3</f>") + C("B1", "1") + C("C1", "2"), C("A2", "3"), C("A3", "4"),
     "TABLE(E1,E2)", "13 23 14 24", "C1=5", "13 53 14 54", "109 209 112 212",
     "of:=MULTIPLE.OPERATIONS([.$A$1];[.$E$2];[.$A2];[.$E$1];[.B$1])",
     "of:=MULTIPLE.OPERATIONS([.$A$1];[.$E$2];[.$A3];[.$E$1];[.C$1])"},
    {"a row table", "dt2D=\"0\" dtr=\"1\" r1=\"E1\"", C("B1", "1") + C("C1", "2"),
     C("A2", "0", "<f>E1*2</f>"), C("A3", "100", "<f>E3+100</f>"), "TABLE(E1,)",
     "2 4 110 120", "C1=5", "2 10 110 150", "2 4 200 300",
     "of:=MULTIPLE.OPERATIONS([.$A2];[.$E$1];[.B$1])", "of:=MULTIPLE.OPERATIONS([.$A3];[.$E$1];[.C$1])"},
    {"a column table", "dt2D=\"0\" dtr=\"0\" r1=\"E2\"",
     C("B1", "0", "<f>E2*2</f>") + C("C1", "100", "<f>E3+100</f>"), C("A2", "3"), C("A3", "4"),
     "TABLE(,E2)", "6 103 8 104", "A3=7", "6 103 14 107", "6 109 8 112",
     "of:=MULTIPLE.OPERATIONS([.B$1];[.$E$2];[.$A2])", "of:=MULTIPLE.OPERATIONS([.C$1];[.$E$2];[.$A3])"},
};

// attrs: those of the dataTable "f" on B2.
std::string Rows(const TLayout& l, const std::string& attrs) {
  return "<row r=\"1\">" + l.Line1 + C("E1", "0") + "</row><row r=\"2\">" + l.A2 +
         C("B2", "9", "<f t=\"dataTable\" " + attrs + "/>") + C("C2", "9") +
         C("E2", "0") + "</row><row r=\"3\">" + l.A3 + C("B3", "9") + C("C3", "9") +
         C("E3", "0", "<f>E1*10+E2</f>") + "</row>";
}

std::string Ref(const TLayout& l) { return std::string("ref=\"B2:C3\" ") + l.Attrs; }

std::string TableValues(TsWorksheet& sh) {
  std::string out;
  for (auto [row, col] : {std::pair<uint32_t, uint32_t>{1, 1}, {1, 2}, {2, 1}, {2, 2}})
    out += (out.empty() ? "" : " ") + sh.ReadAsTextAt(row, col);
  return out;
}

void Load(TsWorkbook& wb, const std::string& package) {
  wb.Options.Include(boReadFormulas);
  test::LoadXlsx(wb, package);
}

// "C1=5": the cell takes the number.
void Apply(TsWorksheet& sh, const std::string& edit) {
  uint32_t row, col;
  ASSERT_TRUE(ParseCellString(edit.substr(0, edit.find('=')), row, col));
  sh.WriteNumberAt(row, col, std::stod(edit.substr(edit.find('=') + 1)));
}

TEST(OOXMLWhatIfTables, ReadAsTableCallsComputedAsLibreOfficeComputes) {
  for (const TLayout& l : kLayouts) {
    SCOPED_TRACE(l.What);
    TsWorkbook wb;
    Load(wb, Package(Rows(l, Ref(l))));
    TsWorksheet* sh = wb.GetWorksheetByIndex(0);
    for (uint32_t row : {1u, 2u})
      for (uint32_t col : {1u, 2u}) EXPECT_EQ(sh->ReadFormula(sh->FindCell(row, col)), l.Formula);
    EXPECT_EQ(TableValues(*sh), "9 9 9 9") << "the saved values stay until a calculation";
    EXPECT_THAT(wb.ErrorMsgList, testing::IsEmpty());
    wb.CalcFormulas();
    EXPECT_EQ(TableValues(*sh), l.Values);
    EXPECT_EQ(sh->ReadAsTextAt(1, 4), "0") << "the inputs keep their values";
    Apply(*sh, l.Edit);
    wb.CalcFormulas();
    EXPECT_EQ(TableValues(*sh), l.Edited) << l.Edit;

    TsWorkbook other;
    Load(other, Package(Rows(l, Ref(l))));
    TsWorksheet* o = other.GetWorksheetByIndex(0);
    o->WriteFormulaAt(2, 4, "E1*100+E2*3");
    other.CalcFormulas();
    EXPECT_EQ(TableValues(*o), l.NewFormula) << "the formula cell changed";
  }
}

// Saved again, a table is its first cell's "f" with the attributes it was read with and every
// cell's value; read back it is the same table. openpyxl reads the "f" back.
TEST(OOXMLWhatIfTables, WrittenBackOnTheFirstCell) {
  std::string expected;
  const std::string dir = std::filesystem::temp_directory_path() /
                          ("orla-what-if-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const TLayout& l : kLayouts) {
    SCOPED_TRACE(l.What);
    TsWorkbook wb;
    Load(wb, Package(Rows(l, Ref(l))));
    wb.CalcFormulas();
    const std::string saved = test::SaveXlsx(wb);
    const std::string sheet = test::PartOf(saved, "xl/worksheets/sheet1.xml");
    EXPECT_THAT(sheet, testing::HasSubstr("<c r=\"B2\"><f t=\"dataTable\" ref=\"B2:C3\" " +
                                          std::string(l.Attrs) + "/><v>"));
    EXPECT_EQ(sheet.find("TABLE"), std::string::npos);
    for (const char* cell : {"C2", "B3", "C3"})
      EXPECT_THAT(sheet, testing::ContainsRegex(std::string("<c r=\"") + cell +
                                                "\"><v>[0-9]+</v></c>"));
    TsWorkbook back;
    Load(back, saved);
    TsWorksheet* b = back.GetWorksheetByIndex(0);
    EXPECT_EQ(b->ReadFormula(b->FindCell(2, 2)), l.Formula);
    EXPECT_EQ(TableValues(*b), l.Values) << "the values saved";
    EXPECT_THAT(back.ErrorMsgList, testing::IsEmpty());
    const std::string name = "t" + std::to_string(n++) + ".xlsx";
    std::ofstream(dir + "/" + name, std::ios::binary) << saved;
    expected += name + " True " + l.Values + "\n";
  }
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  }
  std::ofstream(dir + "/t.py") <<
      "import sys, openpyxl\n"
      "for name in sys.argv[2:]:\n"
      "  path = sys.argv[1] + '/' + name\n"
      "  f = openpyxl.load_workbook(path).active['B2'].value\n"
      "  # a formula cell; where openpyxl keeps a table's attributes, its range\n"
      "  table = getattr(f, 'ref', 'B2:C3') == 'B2:C3' and (hasattr(f, 'ref') or f == '=')\n"
      "  ws = openpyxl.load_workbook(path, data_only=True).active\n"
      "  print(name, table, *[ws[c].value for c in ('B2', 'C2', 'B3', 'C3')])\n";
  int status;
  const std::string out = test::RunCommandOutput(
      "/usr/bin/python3 '" + dir + "/t.py' '" + dir + "' t0.xlsx t1.xlsx t2.xlsx", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, expected);
  std::filesystem::remove_all(dir);
}

// LibreOffice reads the saved table as the same MULTIPLE.OPERATIONS it reads from the file the
// table came from.
TEST(OOXMLWhatIfTables, LibreOfficeReadsTheSavedTableAsTheFirst) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  for (const TLayout& l : kLayouts) {
    SCOPED_TRACE(l.What);
    const std::string package = Package(Rows(l, Ref(l)));
    TsWorkbook wb;
    Load(wb, package);
    const std::string first = MultipleOperations(test::SofficeConvert(package, "first.xlsx", "fods"));
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 4) << first;
    EXPECT_EQ(MultipleOperations(test::SofficeConvert(test::SaveXlsx(wb), "saved.xlsx", "fods")), first);
  }
}

// Saved as .ods, a table's cells are the MULTIPLE.OPERATIONS LibreOffice makes of it; read
// back they compute the same values. A cell calling TABLE with no table laid out around it
// is written as its value, said once.
TEST(OOXMLWhatIfTables, SavedAsOdsAsLibreOfficesFormulas) {
  for (const TLayout& l : kLayouts) {
    SCOPED_TRACE(l.What);
    TsWorkbook wb;
    Load(wb, Package(Rows(l, Ref(l))));
    TMemoryStream ods, content;
    wb.WriteToStream(ods, sfidOpenDocument);
    ASSERT_TRUE(UnzipToStream(ods, "content.xml", content));
    const std::string formulas = MultipleOperations(content.DataString());
    EXPECT_EQ(std::count(formulas.begin(), formulas.end(), '\n'), 4) << formulas;
    EXPECT_THAT(formulas, testing::StartsWith(std::string(l.OdsB2) + "\n"));
    EXPECT_THAT(formulas, testing::EndsWith(std::string(l.OdsC3) + "\n"));
    EXPECT_THAT(wb.ErrorMsgList, testing::IsEmpty());
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    ods.SetPosition(0);
    back.ReadFromStream(ods, sfidOpenDocument);
    back.CalcFormulas();
    EXPECT_EQ(TableValues(*back.GetWorksheetByIndex(0)), l.Values);
  }
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("S");
  wb.ReadWriteFlag = rwfRead;
  TCell* c = sh->GetCell(0, 0);
  sh->WriteFormula(c, "TABLE(E1,E2)");
  c->ContentType = ctNumber;
  c->NumberValue = 42;
  wb.ReadWriteFlag = rwfNormal;
  TMemoryStream ods, content;
  wb.WriteToStream(ods, sfidOpenDocument);
  ASSERT_TRUE(UnzipToStream(ods, "content.xml", content));
  EXPECT_EQ(content.DataString().find("TABLE"), std::string::npos);
  EXPECT_THAT(content.DataString(), testing::HasSubstr("office:value=\"42\""));
  EXPECT_THAT(wb.ErrorMsgList, testing::ElementsAre(testing::HasSubstr("values only")));
}

// .xls keeps a table only as read from .xls (its TABLE record): one from a package goes there
// as its values, each cell said, never as a TABLE call the other programs show as #NAME?.
TEST(OOXMLWhatIfTables, SavedAsXlsAsValues) {
  for (const TLayout& l : kLayouts) {
    SCOPED_TRACE(l.What);
    TsWorkbook wb;
    Load(wb, Package(Rows(l, Ref(l))));
    wb.CalcFormulas();
    TsWorkbook back;
    test::SaveAndReadFormulas(wb, back, sfidBIFF8);
    EXPECT_THAT(wb.ErrorMsgList, testing::Contains(testing::HasSubstr("TABLE() of a what-if table")));
    TsWorksheet& sh = *back.GetWorksheetByIndex(0);
    EXPECT_EQ(TableValues(sh), l.Values);
    for (auto [row, col] : {std::pair<uint32_t, uint32_t>{1, 1}, {2, 2}})
      EXPECT_FALSE(HasFormula(sh.FindCell(row, col))) << row << "," << col;
  }
}

// A table the reader cannot take keeps its cells' values, without formulas, and says why; a
// table whose first cell lies in another's range leaves that one whole but for the cell.
TEST(OOXMLWhatIfTables, BadTablesKeepTheirValues) {
  const TLayout& l = kLayouts[0];
  const std::string inputs = " dt2D=\"1\" r1=\"E1\" r2=\"E2\"";
  const struct {
    const char* Attrs;
    const char* Logged;
  } cases[] = {
      {"ref=\"A1:C3\" dt2D=\"1\" r1=\"E1\" r2=\"E2\"", "does not start at the cell"},
      {"dt2D=\"1\" r1=\"E1\" r2=\"E2\"", "has no valid range"},
      {"ref=\"B2:XFE3\" dt2D=\"1\" r1=\"E1\" r2=\"E2\"", "reaches past the sheet"},
      {"ref=\"B2:C1048577\" dt2D=\"1\" r1=\"E1\" r2=\"E2\"", "reaches past the sheet"},
      {"ref=\"B2:XFD1048576\" dt2D=\"1\" r1=\"E1\" r2=\"E2\"", "is larger than"},
      {"ref=\"B2:C3\" dt2D=\"1\" r1=\"E1\" r2=\"S!E2\"", "has an input that is no cell"},
      {"ref=\"B2:C3\" dt2D=\"1\" r1=\"E1\"", "has an input that is no cell"},
      {"ref=\"B2:C3\" dt2D=\"0\" dtr=\"1\" r1=\"XFE1\"", "has an input that is no cell"},
      {"ref=\"B2:C3\" dt2D=\"1\" r1=\"E1\" r2=\"E2\" del2=\"1\"", "has lost an input cell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Attrs);
    TsWorkbook wb;
    Load(wb, Package(Rows(l, c.Attrs)));
    TsWorksheet* sh = wb.GetWorksheetByIndex(0);
    for (uint32_t row : {1u, 2u})
      for (uint32_t col : {1u, 2u}) EXPECT_FALSE(HasFormula(sh->FindCell(row, col)));
    wb.CalcFormulas();
    EXPECT_EQ(TableValues(*sh), "9 9 9 9");
    EXPECT_THAT(wb.ErrorMsgList, testing::ElementsAre(testing::AllOf(
                                     testing::HasSubstr("\"S!B2\""), testing::HasSubstr(c.Logged))));
  }

  // A second table on C3, inside B2:C3, or on A3 reaching into it.
  const std::string second[] = {
      "<c r=\"C3\"><f t=\"dataTable\" ref=\"C3:D4\"" + inputs + "/><v>9</v></c>",
      "<c r=\"A3\"><f t=\"dataTable\" ref=\"A3:B4\"" + inputs + "/><v>4</v></c>"};
  for (const std::string& cell : second) {
    SCOPED_TRACE(cell);
    std::string rows = Rows(l, "ref=\"B2:C3\"" + inputs);
    const std::string cellRef = cell.substr(6, 2);
    const size_t at = rows.find("<c r=\"" + cellRef + "\"");
    rows.replace(at, rows.find("</c>", at) + 4 - at, cell);
    TsWorkbook wb;
    Load(wb, Package(rows));
    TsWorksheet* sh = wb.GetWorksheetByIndex(0);
    uint32_t row, col;
    ASSERT_TRUE(ParseCellString(cellRef, row, col));
    EXPECT_FALSE(HasFormula(sh->FindCell(row, col)));
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(1, 1)), "TABLE(E1,E2)");
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(2, 1)), "TABLE(E1,E2)");
    EXPECT_THAT(wb.ErrorMsgList, testing::ElementsAre(testing::HasSubstr("overlaps another table")));
  }
}

// A table whose cells no longer make a rectangle of alike calls (one edited) is written as its
// values, said once.
TEST(OOXMLWhatIfTables, ABrokenTableIsWrittenAsValues) {
  TsWorkbook wb;
  Load(wb, Package(Rows(kLayouts[0], Ref(kLayouts[0]))));
  wb.CalcFormulas();
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  sh->WriteNumberAt(2, 2, 7);
  const std::string sheet = test::PartOf(test::SaveXlsx(wb), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet.find("dataTable"), std::string::npos);
  EXPECT_EQ(sheet.find("TABLE"), std::string::npos);
  EXPECT_THAT(sheet, testing::HasSubstr("<c r=\"B2\"><v>13</v></c><c r=\"C2\"><v>23</v></c>"));
  EXPECT_THAT(wb.ErrorMsgList, testing::ElementsAre(testing::AllOf(
                                   testing::HasSubstr("\"S!B2\""),
                                   testing::HasSubstr("values only"))));
}

}  // namespace
}  // namespace orla
