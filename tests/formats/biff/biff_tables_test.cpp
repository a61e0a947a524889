// Tables saved as .xls, which has none: each table's data rows become a defined name of its
// name, its filter the sheet's autofilter where the sheet has none, and formulas with
// structured references the ranges they stand for, with a line in the log. Read back here,
// by xlrd and by LibreOffice where they are installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "../save_load.h"
#include "biff_soffice_util.h"
#include "orla/model/formula_engine.h"
#include "orla/model/tables.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

using test::Load;
using test::Save;

bool Logged(const TsWorkbook& wb, const std::string& text) {
  for (const std::string& m : wb.ErrorMsgList)
    if (m.find(text) != std::string::npos) return true;
  return false;
}

TsTable Table(const std::string& name, int32_t sheet, TsCellRange range,
              std::vector<std::string> columns) {
  TsTable t;
  t.Name = name;
  t.Sheet = sheet;
  t.Range = range;
  for (std::string& c : columns) t.Columns.emplace_back().Name = std::move(c);
  return t;
}

TsFilterColumn Custom(uint32_t col, TsFilterOperator op, const std::string& value) {
  TsFilterColumn c;
  c.Col = col;
  c.Kind = fkCustom;
  c.Custom = {{op, value}};
  return c;
}

// Sheet "My Data": table Sales (B2:D7, header, 4 data rows, totals row) with a filter on Qty,
// and Notes (F1:F3) with a filter of its own; sheet "Plain": its own autofilter and table
// Keys with a filter beside it, and Empty, a header row alone.
void BuildTables(TsWorkbook& wb) {
  TsWorksheet* s = wb.AddWorksheet("My Data");
  const char* heads[] = {"Name", "Qty", "Price"};
  for (uint32_t c = 0; c < 3; ++c) s->WriteTextAt(1, 1 + c, heads[c]);
  for (uint32_t r = 2; r < 6; ++r) {
    s->WriteTextAt(r, 1, std::string(1, static_cast<char>('a' + r)));
    s->WriteNumberAt(r, 2, r * 2);
    s->WriteNumberAt(r, 3, r + 0.5);
  }
  s->WriteTextAt(6, 1, "Total");
  TsTable sales = Table("Sales", 0, {1, 1, 6, 3}, {"Name", "Qty", "Price"});
  sales.TotalsRow = true;
  sales.Filter.SetRange({1, 1, 5, 3});
  sales.Filter.SetColumn(Custom(1, foGreater, "5"));
  wb.AddTable(std::move(sales));
  s->WriteTextAt(0, 5, "Note");
  TsTable notes = Table("Notes", 0, {0, 5, 2, 5}, {"Note"});
  notes.Filter.SetRange({0, 5, 2, 5});
  notes.Filter.SetColumn(Custom(0, foEqual, "x"));
  wb.AddTable(std::move(notes));

  TsWorksheet* p = wb.AddWorksheet("Plain");
  p->WriteTextAt(0, 0, "k");
  p->AutoFilter.SetRange({0, 0, 3, 0});
  p->WriteTextAt(0, 2, "v");
  TsTable keys = Table("Keys", 1, {0, 2, 3, 2}, {"v"});
  keys.Filter.SetRange({0, 2, 3, 2});
  keys.Filter.SetColumn(Custom(0, foLess, "3"));
  wb.AddTable(std::move(keys));
  wb.AddTable(Table("Empty", 1, {10, 0, 10, 1}, {"a", "b"}));
}

const TsDefinedName* Name(const TsWorkbook& wb, const std::string& name) {
  const int32_t i = wb.DefinedNames().IndexOf(name, -1);
  return i < 0 ? nullptr : &wb.DefinedNames().At(static_cast<size_t>(i));
}

TEST(BiffTables, DataRowsBecomeNamesAndAFilterTheSheetsAutofilter) {
  for (const TsSpreadFormatID id : {sfidBIFF8, sfidBIFF5}) {
    TsWorkbook wb;
    BuildTables(wb);
    TsWorkbook back;
    Load(back, Save(wb, id), id);
    const TsDefinedName* sales = Name(back, "Sales");
    ASSERT_NE(sales, nullptr) << id;
    EXPECT_EQ(sales->Formula, "'My Data'!$B$3:$D$6") << id;
    const TsDefinedName* keys = Name(back, "Keys");
    ASSERT_NE(keys, nullptr) << id;
    EXPECT_EQ(keys->Formula, "Plain!$C$2:$C$4") << id;
    EXPECT_NE(Name(back, "Notes"), nullptr) << id;
    EXPECT_EQ(Name(back, "Empty"), nullptr) << id;
    EXPECT_TRUE(Logged(wb, "Table \"Empty\" has no data rows: no name of it is saved.")) << id;
    if (id != sfidBIFF8) continue;
    // The first table's filter on a sheet without one; the sheet's own filter stays.
    const TsAutoFilter& af = back.GetWorksheetByIndex(0)->AutoFilter;
    ASSERT_TRUE(af.Active());
    EXPECT_EQ(af.Range(), (TsCellRange{1, 1, 5, 3}));
    EXPECT_EQ(af.Columns(), wb.Tables().At(0).Filter.Columns());
    EXPECT_TRUE(Logged(wb, "The filter of table \"Notes\" was not saved: this format has one "
                           "filter per sheet."));
    const TsAutoFilter& plain = back.GetWorksheetByIndex(1)->AutoFilter;
    ASSERT_TRUE(plain.Active());
    EXPECT_EQ(plain.Range(), (TsCellRange{0, 0, 3, 0}));
    EXPECT_TRUE(plain.Columns().empty());
    EXPECT_TRUE(Logged(wb, "The filter of table \"Keys\" was not saved"));
  }
}

// A defined name a sheet has under the table's name stays the only one of that scope; the
// table's global name is written beside it.
TEST(BiffTables, ALocalNameOfTheTablesNameStays) {
  TsWorkbook wb;
  BuildTables(wb);
  wb.AddDefinedName("Sales", "'My Data'!$A$1", 0);
  TsWorkbook back;
  Load(back, Save(wb, sfidBIFF8), sfidBIFF8);
  const int32_t local = back.DefinedNames().IndexOf("Sales", 0);
  ASSERT_GE(local, 0);
  EXPECT_EQ(back.DefinedNames().At(static_cast<size_t>(local)).Formula, "'My Data'!$A$1");
  ASSERT_NE(Name(back, "Sales"), nullptr);
  EXPECT_EQ(Name(back, "Sales")->Formula, "'My Data'!$B$3:$D$6");
}

// Formulas with structured references: the ranges they stand for, the values the same, one
// line in the log counting them. Needs the engine's structured references.
TEST(BiffTables, StructuredReferencesWrittenAsRangesAndLogged) {
  for (const TsSpreadFormatID id : {sfidBIFF8, sfidBIFF5, sfidBIFF2}) {
    TsWorkbook wb;
    BuildTables(wb);
    TsWorksheet* s = wb.GetWorksheetByIndex(0);
    try {
      s->WriteFormulaAt(10, 1, "SUM(Sales[Qty])");
      s->WriteFormulaAt(11, 1, "COUNTA(Sales[[#Headers],[Name]:[Price]])");
    } catch (const std::exception&) {
      GTEST_SKIP() << "the formula engine reads no structured references";
    }
    s->WriteFormulaAt(12, 1, "SUM(C3:C6)");
    const TsFormula* f = s->Formulas.FindFormula(s->FindCell(10, 1));
    const TsFormulaEngine* engine = FormulaEngineOrNull();
    if (!f || !f->Parser || !engine || !engine->HasTableReferences(*f->Parser))
      GTEST_SKIP() << "the formula engine reads no structured references";
    wb.CalcFormulas();
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    Load(back, Save(wb, id), id);
    EXPECT_TRUE(Logged(wb, "2 formulas refer to tables, which this format does not have: their "
                           "structured references were written as cell ranges."))
        << id;
    const TsWorksheet& b = *back.GetWorksheetByIndex(0);
    const TCell* sum = b.FindCell(10, 1);
    ASSERT_NE(sum, nullptr) << id;
    // Absolute or not, as the engine lowers them.
    auto plain = [&](const TCell* c) {
      std::string text = b.ReadFormula(c);
      std::erase(text, '$');
      return text;
    };
    EXPECT_EQ(plain(sum), "SUM(C3:C6)") << id;
    EXPECT_EQ(plain(b.FindCell(11, 1)), "COUNTA(B2:D2)") << id;
    back.CalcFormulas();
    EXPECT_EQ(b.ReadAsNumberAt(10, 1), 4 + 6 + 8 + 10) << id;
    EXPECT_EQ(b.ReadAsNumberAt(11, 1), 3) << id;
  }
}

// Where is a python3 that imports module ("" for none): the first on the path, then the
// system's.
std::string PythonWith(const std::string& module) {
  for (const char* py : {"python3", "/usr/bin/python3"})
    if (std::system((std::string(py) + " -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0)
      return py;
  return {};
}

std::string RunCommand(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(BiffTables, XlrdReadsTheNames) {
  const std::string py = PythonWith("xlrd");
  if (py.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  TsWorkbook wb;
  BuildTables(wb);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orla-tables-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "t.xls", std::ios::binary) << Save(wb, sfidBIFF8);
  // The global names: name, first row, row past the last, first column, column past the last.
  std::ofstream(dir / "names.py") << "import sys, xlrd\n"
                                     "b = xlrd.open_workbook(sys.argv[1])\n"
                                     "for n in sorted(b.name_obj_list, key=lambda n: n.name):\n"
                                     "  if n.scope == -1: print(n.name, *n.area2d(clipped=False)[1:])\n";
  const std::string out =
      RunCommand(py + " '" + (dir / "names.py").string() + "' '" + (dir / "t.xls").string() + "' 2>&1");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(out, "Keys 1 4 2 3\nNotes 1 3 5 6\nSales 2 6 1 4\n");
}

// LibreOffice's .xlsx of ORLA's .xls: the names and the table's filter on the sheet.
TEST(BiffTables, LibreOfficeReadsThem) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice not installed";
  TsWorkbook wb;
  BuildTables(wb);
  const std::string xlsx = test::SofficeConvert(Save(wb, sfidBIFF8), "tables.xls", "xlsx");
  ASSERT_FALSE(xlsx.empty());
  TsWorkbook back;
  Load(back, xlsx, sfidOOXML);
  ASSERT_NE(Name(back, "Sales"), nullptr);
  EXPECT_EQ(Name(back, "Sales")->Formula, "'My Data'!$B$3:$D$6");
  const TsAutoFilter& af = back.GetWorksheetByIndex(0)->AutoFilter;
  ASSERT_TRUE(af.Active());
  EXPECT_EQ(af.Range(), (TsCellRange{1, 1, 5, 3}));
  ASSERT_NE(af.FindColumn(1), nullptr);
  EXPECT_EQ(af.FindColumn(1)->Custom, (std::vector<TsCustomFilter>{{foGreater, "5"}}));
}

}  // namespace
}  // namespace orla
