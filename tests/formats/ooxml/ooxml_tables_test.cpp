// Tables of .xlsx packages: the parts of other programs as read (orla-dump --tables), round
// trips (read back by ORLA, and by openpyxl when it is installed), what the writer mends so
// that the common programs accept the file, and the tables a reader skips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/edit_history.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "ooxml_test_util.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

std::string Data(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/ooxml/data/" + name;
}

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRel + "/" + type + "\" Target=\"" + target +
         "\"/>";
}
std::string Rels(const std::string& items) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         items + "</Relationships>";
}
std::string TablePart(const std::string& name, const std::string& ref,
                      const std::string& columns, const std::string& attrs = {}) {
  return "<table xmlns=\"" + kMain + "\" id=\"1\" name=\"" + name + "\" displayName=\"" + name +
         "\" ref=\"" + ref + "\"" + attrs + "><tableColumns>" + columns +
         "</tableColumns></table>";
}
std::string Columns(std::initializer_list<std::string> names) {
  std::string out;
  int id = 1;
  for (const std::string& n : names)
    out += "<tableColumn id=\"" + std::to_string(id++) + "\" name=\"" + n + "\"/>";
  return out;
}

// One sheet "S" with cells A1:B3 and the table parts given (each gets a relationship; a part
// of empty text is left out of the package).
std::string PackageWithTables(const std::vector<std::string>& tables) {
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                    "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                                    "</sheets></workbook>");
  z.AddEntry("xl/_rels/workbook.xml.rels", Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml")));
  std::string rels, parts;
  for (size_t i = 0; i < tables.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    rels += Rel("rId" + n, "table", "../tables/table" + n + ".xml");
    parts += "<tablePart r:id=\"rId" + n + "\"/>";
    if (!tables[i].empty()) z.AddEntry("xl/tables/table" + n + ".xml", tables[i]);
  }
  z.AddEntry("xl/worksheets/sheet1.xml",
             "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"><sheetData>"
             "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>A</t></is></c>"
             "<c r=\"B1\" t=\"inlineStr\"><is><t>B</t></is></c></row>"
             "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><v>2</v></c></row>"
             "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><f>Good[[#This Row],[A]]*2</f>"
             "<v>6</v></c></row></sheetData><tableParts count=\"" +
                 std::to_string(tables.size()) + "\">" + parts + "</tableParts></worksheet>");
  z.AddEntry("xl/worksheets/_rels/sheet1.xml.rels", Rels(rels));
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

// A sheet "S" with the table Sales over A1:C4 (columns A, B, C): the header row with `headerExtra`
// after its cells, then `rows`.
std::string SalesPackage(const std::string& rows, const std::string& headerExtra) {
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                    "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                                    "</sheets></workbook>");
  z.AddEntry("xl/_rels/workbook.xml.rels", Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml")));
  z.AddEntry("xl/worksheets/sheet1.xml",
             "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"><sheetData>"
             "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>A</t></is></c>"
             "<c r=\"B1\" t=\"inlineStr\"><is><t>B</t></is></c>"
             "<c r=\"C1\" t=\"inlineStr\"><is><t>C</t></is></c>" + headerExtra + "</row>" +
                 rows +
                 "</sheetData><tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>"
                 "</worksheet>");
  z.AddEntry("xl/worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", "table", "../tables/table1.xml")));
  z.AddEntry("xl/tables/table1.xml", TablePart("Sales", "A1:C4", Columns({"A", "B", "C"})));
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

std::string TempPath(const std::string& ext) {
  return (std::filesystem::temp_directory_path() /
          ("orla-tables-" + std::to_string(getpid()) + "-" + std::to_string(rand()) + ext))
      .string();
}

// Every field of a table as text (ids left out when withIds is false), for comparing.
std::string Describe(const TsTable& t, bool withIds = true) {
  std::ostringstream o;
  o << t.Name << " sheet " << t.Sheet << " " << t.Range.Row1 << "," << t.Range.Col1 << ":"
    << t.Range.Row2 << "," << t.Range.Col2 << " header " << t.HeaderRow << " totals "
    << t.TotalsRow << " comment [" << t.Comment << "]";
  if (withIds) o << " id " << t.Id;
  o << "\nstyle [" << t.Style.Name << "] " << t.Style.RowStripes << t.Style.ColumnStripes
    << t.Style.FirstColumn << t.Style.LastColumn << "\n";
  for (const TsTableColumn& c : t.Columns) {
    o << "column [" << c.Name << "]";
    if (withIds) o << " id " << c.Id;
    o << " fn " << int{c.TotalsFunction} << " label [" << c.TotalsLabel << "] totals ["
      << c.TotalsFormula << "] calc [" << c.CalculatedFormula << "]\n";
  }
  if (t.Filter.Active()) {
    const TsCellRange& r = t.Filter.Range();
    o << "filter " << r.Row1 << "," << r.Col1 << ":" << r.Row2 << "," << r.Col2;
    for (const TsFilterColumn& c : t.Filter.Columns())
      o << " col " << c.Col << " kind " << int{c.Kind} << " values " << c.Values.size()
        << " custom " << c.Custom.size();
    o << "\n";
  }
  for (const TsTableSortKey& k : t.Sort) o << "sort " << k.Col << " " << k.Descending << "\n";
  return o.str();
}

// The dump without the log lines of formulas the engine does not read (structured references
// it does not know yet): the tables' lines and their own log lines stay.
std::string WithoutFormulaLog(const std::string& dump) {
  std::istringstream in(dump);
  std::string out, line;
  while (std::getline(in, line))
    if (line.rfind("log Formula error", 0) != 0 &&
        !(line.rfind("log ", 0) == 0 && line.find("formulas could not be read") != std::string::npos))
      out += line + "\n";
  return out;
}

bool HaveOpenpyxl() {
  static const bool have =
      std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0;
  return have;
}

std::string Run(const std::string& cmd, int& status) { return test::RunCommandOutput(cmd, status); }

// openpyxl's view of a package's tables: per table its sheet, name, range, header and totals
// row counts, each column with its calculated and totals formulas, then each formula cell.
std::string OpenpyxlTables(const std::string& path) {
  const std::string script = TempPath(".py");
  std::ofstream(script) <<
      "import sys, openpyxl\n"
      "wb = openpyxl.load_workbook(sys.argv[1])\n"
      "for ws in wb.worksheets:\n"
      "  for name in sorted(ws.tables):\n"
      "    t = ws.tables[name]\n"
      "    print(ws.title, name, t.displayName, t.ref, t.headerRowCount, t.totalsRowCount)\n"
      "    for c in t.tableColumns:\n"
      "      calc = c.calculatedColumnFormula.attr_text if c.calculatedColumnFormula else ''\n"
      "      tot = c.totalsRowFormula.attr_text if c.totalsRowFormula else ''\n"
      "      print(' ', repr(c.name), c.totalsRowFunction, calc, tot)\n"
      "  for row in ws.iter_rows():\n"
      "    for c in row:\n"
      "      if c.data_type == 'f': print(' ', ws.title, c.coordinate, c.value)\n";
  int status;
  const std::string out = Run("/usr/bin/python3 '" + script + "' '" + path + "' 2>&1", status);
  std::remove(script.c_str());
  EXPECT_EQ(status, 0) << out;
  return out;
}

// Fixtures: openpyxl's tables (with and without header and totals rows, a filter, a sort
// state, a column name with a line break, structured references in cells and in the
// calculated and totals formulas) and the same file saved by LibreOffice.
TEST(OOXMLTables, FixturesReadAsTheirDumps) {
  for (const char* name : {"tables_openpyxl", "tables_lo"}) {
    const std::string file = Data(std::string(name) + ".xlsx");
    int status;
    EXPECT_EQ(WithoutFormulaLog(test::RunOrlaDump("--tables " + file, status)),
              test::ReadExpectedDump(Data(std::string(name) + ".tables")))
        << name;
    EXPECT_EQ(status, 0) << name;
    // The cells keep their structured references.
    EXPECT_EQ(test::RunOrlaDump(file, status), test::ReadExpectedDump(Data(std::string(name) + ".dump")))
        << name;
  }
}

// Read, saved and read again: the same tables and formulas; the parts are where the format
// wants them.
TEST(OOXMLTables, RoundTripKeepsTablesAndFormulas) {
  for (const char* name : {"tables_openpyxl.xlsx", "tables_lo.xlsx"}) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.ReadFromFile(Data(name));
    ASSERT_EQ(wb.Tables().Count(), 3u) << name;
    const std::string saved = test::SaveXlsx(wb);
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    test::LoadXlsx(back, saved);
    ASSERT_EQ(back.Tables().Count(), wb.Tables().Count()) << name;
    for (size_t i = 0; i < wb.Tables().Count(); ++i) {
      EXPECT_EQ(Describe(back.Tables().At(i)), Describe(wb.Tables().At(i))) << name;
    }
    for (int32_t s = 0; s < wb.GetWorksheetCount(); ++s) {
      TsWorksheet* sa = wb.GetWorksheetByIndex(s);
      TsWorksheet* sb = back.GetWorksheetByIndex(s);
      for (TCell* c : sa->Cells.GetEnumerator())
        EXPECT_EQ(sb->ReadFormula(sb->FindCell(c->Row, c->Col)), sa->ReadFormula(c))
            << name << " " << sa->GetName() << "!" << c->Row << "," << c->Col;
    }
    // Content type, relationship and tableParts after the page settings.
    EXPECT_NE(test::PartOf(saved, "[Content_Types].xml").find("/xl/tables/table1.xml"),
              std::string::npos);
    const std::string sheet1 = test::PartOf(saved, "xl/worksheets/sheet1.xml");
    const size_t parts = sheet1.find("<tableParts count=\"2\">");
    ASSERT_NE(parts, std::string::npos) << sheet1;
    EXPECT_GT(parts, sheet1.find("<pageMargins"));
    EXPECT_NE(test::PartOf(saved, "xl/worksheets/_rels/sheet1.xml.rels").find("../tables/table"),
              std::string::npos);
  }
}

// What openpyxl reads from ORLA's file is what it reads from the fixture: ranges, names,
// column names, calculated and totals formulas and the formulas of the cells.
TEST(OOXMLTables, OpenpyxlReadsTheSavedTables) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(Data("tables_openpyxl.xlsx"));
  const std::string path = TempPath(".xlsx");
  wb.WriteToFile(path, sfidOOXML, true);
  const std::string want = OpenpyxlTables(Data("tables_openpyxl.xlsx"));
  EXPECT_NE(want.find("Sales Sales A1:D6 1 1"), std::string::npos) << want;
  EXPECT_EQ(OpenpyxlTables(path), want);
  std::remove(path.c_str());
}

// The header cells are written from the column names when they differ (a number, another
// text, a formula, no cell), which the log says of the cells that held something; a sheet's
// own autofilter over a table is left out; ids stay unique; a defined name of a table's name
// is not written.
TEST(OOXMLTables, WriterMendsWhatTheCommonProgramsRefuse) {
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(0, 0, 2024);
  s->WriteTextAt(0, 1, "Other");
  s->WriteFormulaAt(0, 2, "\"Q\"&\"ty\"");
  s->WriteTextAt(0, 4, "Same");
  s->WriteCommentAt(9, 9, "note");
  TsTable t;
  t.Name = "TabA";
  t.Range = {0, 0, 3, 4};
  for (const char* n : {"2024", "Name", "Qty", "Empty", "Same"}) {
    TsTableColumn c;
    c.Name = n;
    c.Id = 7;  // all the same: written as distinct ids
    t.Columns.push_back(c);
  }
  t.Id = 5;
  wb.AddTable(t);
  TsTable u = t;
  u.Name = "TabB";
  u.Range = {5, 0, 7, 4};
  wb.AddTable(u);  // the same table id
  s->AutoFilter.SetRange({6, 1, 9, 2});
  wb.AddDefinedName("taba", "S!$A$1");
  wb.AddDefinedName("Rate", "S!$B$1");
  const std::string saved = test::SaveXlsx(wb);
  const std::string log = [&] {
    std::string all;
    for (const std::string& m : wb.ErrorMsgList) all += m + "\n";
    return all;
  }();
  EXPECT_NE(log.find("header cells A1, B1, C1 were written with their column names"),
            std::string::npos) << log;
  EXPECT_NE(log.find("autofilter overlaps table \"TabB\""), std::string::npos) << log;
  const std::string sheet = test::PartOf(saved, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet.find("<autoFilter"), std::string::npos);
  EXPECT_GT(sheet.find("<tableParts"), sheet.find("<legacyDrawing"));
  const std::string t1 = test::PartOf(saved, "xl/tables/table1.xml");
  const std::string t2 = test::PartOf(saved, "xl/tables/table2.xml");
  EXPECT_NE(t1.find(" id=\"5\""), std::string::npos) << t1;
  EXPECT_NE(t2.find(" id=\"6\""), std::string::npos) << t2;
  EXPECT_NE(t1.find("<tableColumn id=\"7\" name=\"2024\"/><tableColumn id=\"8\" name=\"Name\"/>"),
            std::string::npos) << t1;
  const std::string book = test::PartOf(saved, "xl/workbook.xml");
  EXPECT_EQ(book.find("_FilterDatabase"), std::string::npos) << book;
  EXPECT_EQ(book.find("taba"), std::string::npos) << book;
  EXPECT_NE(book.find("Rate"), std::string::npos) << book;
  EXPECT_NE(log.find("The defined name \"taba\" is the name of a table"), std::string::npos) << log;

  TsWorkbook back;
  test::LoadXlsx(back, saved);
  TsWorksheet* b = back.GetWorksheetByIndex(0);
  for (uint32_t row : {0u, 5u})
    for (uint32_t c = 0; c < 5; ++c)
      EXPECT_EQ(b->ReadAsTextAt(row, c), t.Columns[c].Name) << row << "," << c;
  EXPECT_FALSE(b->AutoFilter.Active());
  ASSERT_EQ(back.Tables().Count(), 2u);
  EXPECT_EQ(back.Tables().At(1).Name, "TabB");
}

// Column names and labels with line breaks, control characters and a literal "_x0041_" come
// back as they were; so do the totals row and the style flags.
TEST(OOXMLTables, NamesAndTotalsRoundTrip) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  TsTable t;
  t.Name = "Odd";
  t.Range = {2, 1, 5, 3};
  t.TotalsRow = true;
  const char* names[] = {"Line\nBreak", "Tab\there _x0041_", "A&B <c> \"d\""};
  for (const char* n : names) {
    TsTableColumn c;
    c.Name = n;
    t.Columns.push_back(c);
  }
  t.Columns[0].TotalsLabel = "Sum\nof";
  t.Columns[1].TotalsFunction = ttfStdDev;
  t.Columns[2].TotalsFunction = ttfCustom;
  t.Columns[2].TotalsFormula = "SUM(Odd[[#Data],['#Tag]])";
  t.Columns[2].CalculatedFormula = "Odd[@[Tab\there _x0041_]]&\"<\"";
  t.Style = {"TableStyleDark2", false, true, true, true};
  t.Sort = {{2, true}, {0, false}};
  t.Filter.SetRange({2, 1, 4, 3});
  TsFilterColumn f;
  f.Col = 1;
  f.Kind = fkCustom;
  f.Custom = {{foGreater, "3"}};
  t.Filter.SetColumn(f);
  t.Comment = "made here";
  wb.AddTable(t);
  for (uint32_t c = 0; c < 3; ++c) s->WriteTextAt(2, c + 1, names[c]);
  TsWorkbook back;
  test::LoadXlsx(back, test::SaveXlsx(wb));
  ASSERT_EQ(back.Tables().Count(), 1u);
  EXPECT_EQ(Describe(back.Tables().At(0), false), Describe(t, false));
}

// Tables a reader skips, each with one log line, while the rest of the workbook loads: the
// cells, the good table and the formula that names it.
TEST(OOXMLTables, BadTablesAreSkippedAndLogged) {
  const std::string good = TablePart("Good", "A1:B3", Columns({"A", "B"}));
  const struct {
    const char* what;
    std::string part;
    const char* log;
  } cases[] = {
      {"same name", TablePart("GOOD", "D1:E3", Columns({"A", "B"})), "Duplicate table name"},
      {"overlap", TablePart("Other", "B2:C4", Columns({"A", "B"})), "overlaps table \"Good\""},
      {"past the last row", TablePart("Other", "D1048575:E1048577", Columns({"A", "B"})),
       "reaches past the sheet"},
      {"past the last column", TablePart("Other", "XFD1:XFE3", Columns({"A", "B"})),
       "reaches past the sheet"},
      {"column name of 10000 characters",
       TablePart("Other", "D1:E3", Columns({"A", std::string(10000, 'n')})), "longer than"},
      {"two same columns", TablePart("Other", "D1:E3", Columns({"A", "a"})), "two columns"},
      {"too few columns", TablePart("Other", "D1:F3", Columns({"A", "B"})), "column names for"},
      {"no range", TablePart("Other", "here", Columns({"A", "B"})), "is no range"},
      {"bad name", TablePart("1x y", "D1:E3", Columns({"A", "B"})), "Table \"1x y\""},
      {"missing part", "", "is missing"},
      {"malformed part", "<table xmlns=\"" + kMain + "\"><tableColumns>", "was not read"},
      {"no table", "<worksheet xmlns=\"" + kMain + "\"/>", "holds no table"},
  };
  for (const auto& c : cases) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    test::LoadXlsx(wb, PackageWithTables({good, c.part}));
    ASSERT_EQ(wb.Tables().Count(), 1u) << c.what;
    EXPECT_EQ(wb.Tables().At(0).Name, "Good") << c.what;
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->ReadAsNumberAt(2, 1), 6) << c.what;
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->ReadFormula(wb.GetWorksheetByIndex(0)->FindCell(2, 1)),
              "Good[[#This Row],[A]]*2")
        << c.what;
    size_t lines = 0;
    std::string all;
    for (const std::string& m : wb.ErrorMsgList) {
      all += m + "\n";
      if (m.find(c.log) != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 1u) << c.what << "\n" << all;
    EXPECT_EQ(wb.DroppedKinds, std::vector<std::string>{}) << c.what;
  }
}

// A table "Sales" (A1:C4: columns A and B of numbers, C their product by structured
// references) and, outside it, E1 = SUM(Sales[C]) and E2 = the header of B. The formulas are
// calculated once, so that the references have found their table, then the table changes:
// the formula texts follow the change and the values are those of the table as it is now.
TEST(OOXMLTables, ChangesAfterTheLoadReachTheFormulas) {
  const std::string product = "Sales[[#This Row],[A]]*Sales[[#This Row],[B]]";
  std::string rows;
  for (int r = 2; r <= 4; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r - 1) +
            "</v></c><c r=\"B" + n + "\"><v>" + std::to_string((r - 1) * 10) + "</v></c><c r=\"C" +
            n + "\"><f>" + product + "</f></c>" +
            (r == 2 ? "<c r=\"E2\"><f>Sales[[#Headers],[B]]</f></c>" : "") + "</row>";
  }
  const std::string package = SalesPackage(rows, "<c r=\"E1\"><f>SUM(Sales[C])</f></c>");

  struct Case {
    const char* what;
    std::function<void(TsWorkbook&, TsWorksheet&)> change;
    // Formula texts of C3 (the second data row, wherever it is now), E1 and E2, then the
    // values of C3, E1 and E2.
    std::string c3, e1, e2, values;
    uint32_t c3Row;
  };
  const Case cases[] = {
      {"nothing", [](TsWorkbook&, TsWorksheet&) {}, product, "SUM(Sales[C])",
       "Sales[[#Headers],[B]]", "40 140 B", 2},
      {"table renamed", [](TsWorkbook& wb, TsWorksheet&) { wb.RenameTable(0, "Orders"); },
       "Orders[[#This Row],[A]]*Orders[[#This Row],[B]]", "SUM(Orders[C])",
       "Orders[[#Headers],[B]]", "40 140 B", 2},
      {"column renamed", [](TsWorkbook& wb, TsWorksheet&) { wb.RenameTableColumn(0, 1, "Price"); },
       "Sales[[#This Row],[A]]*Sales[[#This Row],[Price]]", "SUM(Sales[C])",
       "Sales[[#Headers],[Price]]", "40 140 Price", 2},
      {"header typed", [](TsWorkbook&, TsWorksheet& s) { s.WriteTextAt(0, 1, "Price"); },
       "Sales[[#This Row],[A]]*Sales[[#This Row],[Price]]", "SUM(Sales[C])",
       "Sales[[#Headers],[Price]]", "40 140 Price", 2},
      // A row inserted in the table: it grows, the sum reaches the new row's 7.
      {"row inserted",
       [](TsWorkbook&, TsWorksheet& s) {
         s.InsertRows(2, 1);
         s.WriteNumberAt(2, 2, 7);
       },
       product, "SUM(Sales[C])", "Sales[[#Headers],[B]]", "40 147 B", 3},
      // The last data row deleted: the table and the sum lose its 90.
      {"row deleted", [](TsWorkbook&, TsWorksheet& s) { s.DeleteRows(3, 1); }, product,
       "SUM(Sales[C])", "Sales[[#Headers],[B]]", "40 50 B", 2},
      {"table removed", [](TsWorkbook& wb, TsWorksheet&) { wb.Tables().Remove(0); }, product,
       "SUM(Sales[C])", "Sales[[#Headers],[B]]", "#REF! #REF! #REF!", 2},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    test::LoadXlsx(wb, package);
    ASSERT_EQ(wb.Tables().Count(), 1u) << c.what;
    TsWorksheet& s = *wb.GetWorksheetByIndex(0);
    wb.CalcFormulas();
    ASSERT_EQ(s.ReadAsTextAt(3, 2) + " " + s.ReadAsTextAt(0, 4), "90 140") << c.what;
    c.change(wb, s);
    wb.CalcFormulas();
    EXPECT_EQ(s.ReadFormula(s.FindCell(c.c3Row, 2)), c.c3) << c.what;
    EXPECT_EQ(s.ReadFormula(s.FindCell(0, 4)), c.e1) << c.what;
    EXPECT_EQ(s.ReadFormula(s.FindCell(1, 4)), c.e2) << c.what;
    EXPECT_EQ(s.ReadAsTextAt(c.c3Row, 2) + " " + s.ReadAsTextAt(0, 4) + " " + s.ReadAsTextAt(1, 4),
              c.values)
        << c.what;
  }
}

// A calculated column repeats one text without the table's name ("[@A]*[@B]") in every row,
// and once more below the table (C6, where it names no table: #REF!). The reader lets the
// rows share what it parsed; every change of the table after the load, whether the formulas
// were calculated before it or not, reaches each row and leaves the cell below alone.
TEST(OOXMLTables, SharedFormulasOfACalculatedColumnFollowTheTable) {
  std::string rows;
  for (int r = 2; r <= 4; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r - 1) +
            "</v></c><c r=\"B" + n + "\"><v>" + std::to_string((r - 1) * 10) + "</v></c><c r=\"C" +
            n + "\"><f>[@A]*[@B]</f></c></row>";
  }
  rows += "<row r=\"6\"><c r=\"A6\"><v>5</v></c><c r=\"B6\"><v>5</v></c><c r=\"C6\"><f>[@A]*[@B]</f>"
          "</c></row>";
  const std::string package = SalesPackage(rows, "");

  struct Case {
    const char* what;
    std::function<void(TsWorkbook&, TsWorksheet&, TsEditHistory&)> change;
    // Where the column's cells are now: their column, rows, and the row of the cell below.
    uint32_t col;
    std::vector<uint32_t> rows;
    uint32_t below;
    // Their formulas and values, the cell below's after "|".
    std::string formulas, values;
  };
  const std::string kOld = "[@A]*[@B] [@A]*[@B] [@A]*[@B] | [@A]*[@B]";
  auto insertRow = [](TsWorkbook&, TsWorksheet& s, TsEditHistory& h) {
    h.BeginRowColStep("Insert", &s, true, true, 2, 1);
    s.InsertRows(2, 1);
    h.EndStep();
  };
  const Case cases[] = {
      {"nothing", [](TsWorkbook&, TsWorksheet&, TsEditHistory&) {}, 2, {1, 2, 3}, 5, kOld,
       "10 40 90 | #REF!"},
      {"table renamed",
       [](TsWorkbook& wb, TsWorksheet&, TsEditHistory&) { wb.RenameTable(0, "Orders"); }, 2,
       {1, 2, 3}, 5, kOld, "10 40 90 | #REF!"},
      {"column renamed by its header",
       [](TsWorkbook&, TsWorksheet& s, TsEditHistory&) { s.WriteTextAt(0, 0, "Qty"); }, 2,
       {1, 2, 3}, 5, "[@Qty]*[@B] [@Qty]*[@B] [@Qty]*[@B] | [@A]*[@B]", "10 40 90 | #REF!"},
      {"column renamed, then another named as it was",
       [](TsWorkbook& wb, TsWorksheet&, TsEditHistory&) {
         wb.RenameTableColumn(0, 0, "Qty");
         wb.RenameTableColumn(0, 1, "A");
       },
       2, {1, 2, 3}, 5, "[@Qty]*[@A] [@Qty]*[@A] [@Qty]*[@A] | [@A]*[@B]", "10 40 90 | #REF!"},
      // The new row of the table holds no formula; the rows below it moved with theirs.
      {"row inserted", insertRow, 2, {1, 2, 3, 4}, 6,
       "[@A]*[@B]  [@A]*[@B] [@A]*[@B] | [@A]*[@B]", "10  40 90 | #REF!"},
      {"row inserted and undone",
       [&](TsWorkbook& wb, TsWorksheet& s, TsEditHistory& h) {
         insertRow(wb, s, h);
         wb.CalcFormulas();
         h.Undo();
       },
       2, {1, 2, 3}, 5, kOld, "10 40 90 | #REF!"},
      {"column inserted before B",
       [](TsWorkbook&, TsWorksheet& s, TsEditHistory&) {
         s.InsertCols(1, 1);
         s.WriteNumberAt(1, 1, 1000);
       },
       3, {1, 2, 3}, 5, kOld, "10 40 90 | #REF!"},
      // Now the table reaches the cell below: its formula finds the table.
      {"table grown over the cell below",
       [](TsWorkbook& wb, TsWorksheet&, TsEditHistory&) { wb.Tables().MutableAt(0).Range.Row2 = 5; },
       2, {1, 2, 3}, 5, kOld, "10 40 90 | 25"},
      {"table removed",
       [](TsWorkbook& wb, TsWorksheet&, TsEditHistory&) { wb.Tables().Remove(0); }, 2, {1, 2, 3},
       5, kOld, "#REF! #REF! #REF! | #REF!"},
  };
  for (const bool calculated : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (calculated ? ", calculated before" : ", right after the load"));
      TsWorkbook wb;
      wb.Options.Include(boReadFormulas);
      test::LoadXlsx(wb, package);
      ASSERT_EQ(wb.Tables().Count(), 1u);
      TsWorksheet& s = *wb.GetWorksheetByIndex(0);
      if (calculated) wb.CalcFormulas();
      TsEditHistory history(&wb);
      c.change(wb, s, history);
      wb.CalcFormulas();
      std::string formulas, values;
      for (uint32_t r : c.rows) {
        formulas += (r > 1 ? " " : "") + s.ReadFormula(s.FindCell(r, c.col));
        values += (r > 1 ? " " : "") + s.ReadAsTextAt(r, c.col);
      }
      formulas += " | " + s.ReadFormula(s.FindCell(c.below, c.col));
      values += " | " + s.ReadAsTextAt(c.below, c.col);
      EXPECT_EQ(formulas, c.formulas);
      EXPECT_EQ(values, c.values);
    }
  }
}

}  // namespace
}  // namespace orla
