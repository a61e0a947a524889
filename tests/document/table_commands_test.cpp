// Format as Table without a window: the block or the data region becomes a table whose header
// cells hold its column names, with a totals row when asked; one undo step takes it all back.
#include "orla/document/table_commands.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "orla/base/exceptions.h"
#include "orla/model/tables.h"

namespace orla {
namespace {

// Rows 2..5 (A2:C5): a header and three rows of names, kinds and amounts; row 1 and the
// rows below 5 empty.
void FillData(TsWorksheet* s) {
  const char* rows[][3] = {{"Name", "Amount", "Amount"}, {"apple", "5", "x"}, {"pear", "8", "y"}, {"plum", "2", "z"}};
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 3; ++c) {
      if (c == 1 && r > 0) s->WriteNumberAt(r + 1, c, std::stod(rows[r][c]));
      else s->WriteTextAt(r + 1, c, rows[r][c]);
    }
}

std::string Row(const TsWorksheet* s, uint32_t row) {
  std::string out;
  for (uint32_t c = 0; c < 3; ++c) out += (c ? "|" : "") + s->ReadAsTextAt(row, c);
  return out;
}

std::string Names(const TsTable& t) {
  std::string out;
  for (const TsTableColumn& c : t.Columns) out += (out.empty() ? "" : ",") + c.Name;
  return out;
}

struct Case {
  const char* Name;
  TsCellRangeArray Ranges;  // selected; empty: the current cell B3 alone
  TsTableOptions Options;
  TsCellRange Range;       // the table made
  const char* Columns;     // its column names
  uint32_t HeaderRow;      // and the cells of its header row
  const char* Header;
  const char* Totals;  // the totals row's cells; "" without one
};

TEST(FormatAsTable, MakesTheTableAndOneStepTakesItBack) {
  const Case cases[] = {
      {"block with headers", {{1, 0, 4, 2}}, {}, {1, 0, 4, 2}, "Name,Amount,Amount2", 1, "Name|Amount|Amount2", ""},
      {"data region around the cell", {}, {}, {1, 0, 4, 2}, "Name,Amount,Amount2", 1, "Name|Amount|Amount2", ""},
      {"names above a block without headers",
       {{2, 0, 4, 1}},
       {false, false},
       {1, 0, 4, 1},
       "Column1,Column2",
       1,
       "Column1|Column2|Amount",
       ""},
      {"totals sum the numbers", {{1, 0, 4, 1}}, {true, true}, {1, 0, 5, 1}, "Name,Amount", 1, "Name|Amount|Amount", "Total|15|"},
      {"totals count the texts", {{1, 0, 4, 2}}, {true, true}, {1, 0, 5, 2}, "Name,Amount,Amount2", 1, "Name|Amount|Amount2", "Total||3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TsDocument doc;
    TsWorksheet* sheet = doc.Sheet();
    // Without headers the header row is taken from row 2: clear it first.
    FillData(sheet);
    if (!c.Options.HasHeaders)
      for (uint32_t col = 0; col < 2; ++col) sheet->DeleteCell(sheet->FindCell(1, col));
    const std::string before = Row(sheet, 1);
    doc.SetModified(false);
    const size_t index = FormatAsTable(doc, TsSelection{sheet, 2, 1, c.Ranges}, c.Options);
    const TsTables& tables = doc.Workbook()->Tables();
    ASSERT_EQ(tables.Count(), 1u);
    const TsTable& t = tables.At(index);
    EXPECT_EQ(t.Name, "Table1");
    EXPECT_EQ(t.Range, c.Range);
    EXPECT_EQ(t.Style.Name, "TableStyleMedium2");
    EXPECT_TRUE(t.Style.RowStripes);
    EXPECT_TRUE(t.HeaderRow);
    EXPECT_EQ(t.TotalsRow, c.Options.TotalsRow);
    EXPECT_TRUE(t.Filter.Active());
    EXPECT_EQ(t.Filter.Range(), (TsCellRange{c.Range.Row1, c.Range.Col1, t.DataRow2(), c.Range.Col2}));
    EXPECT_EQ(Names(t), c.Columns);
    EXPECT_EQ(Row(sheet, c.HeaderRow), c.Header);
    if (*c.Totals) {
      EXPECT_EQ(Row(sheet, c.Range.Row2), c.Totals);
    }
    EXPECT_TRUE(doc.Modified());
    EXPECT_EQ(doc.UndoName(), "Format as Table");

    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(doc.Workbook()->Tables().Count(), 0u);
    EXPECT_EQ(Row(sheet, 1), before);
    EXPECT_EQ(Row(sheet, 5), "||");
    ASSERT_TRUE(doc.Redo());
    ASSERT_EQ(doc.Workbook()->Tables().Count(), 1u);
    EXPECT_EQ(doc.Workbook()->Tables().At(0).Range, c.Range);
    EXPECT_EQ(Row(sheet, c.HeaderRow), c.Header);
    if (*c.Totals) {
      EXPECT_EQ(Row(sheet, c.Range.Row2), c.Totals);
    }
  }
}

// What cannot be a table is refused before anything changes: no table, no step.
TEST(FormatAsTable, RefusedWithoutAChange) {
  const struct {
    const char* Name;
    TsCellRange Block;
    TsTableOptions Options;
    const char* Message;  // part of it
  } cases[] = {
      {"no row above for the names", {0, 0, 2, 1}, {false, false}, "row above"},
      {"the row above is filled", {2, 0, 4, 1}, {false, false}, "row above"},
      {"the row below is filled", {1, 0, 3, 1}, {true, true}, "row below"},
      {"over a table", {9, 0, 12, 1}, {}, "overlaps table \"Table1\""},
      {"a merged cell", {1, 4, 4, 5}, {}, "merged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TsDocument doc;
    TsWorksheet* sheet = doc.Sheet();
    FillData(sheet);
    sheet->WriteTextAt(0, 0, "title");
    sheet->MergeCells(2, 5, 3, 5);
    sheet->WriteTextAt(10, 0, "k");
    sheet->WriteTextAt(11, 0, "v");
    if (std::string(c.Name) == "over a table") FormatAsTable(doc, TsSelection{sheet, 10, 0, {{10, 0, 11, 0}}}, {});
    doc.SetModified(false);
    const size_t tables = doc.Workbook()->Tables().Count();
    const std::string undo = doc.UndoName();
    try {
      FormatAsTable(doc, TsSelection{sheet, c.Block.Row1, c.Block.Col1, {c.Block}}, c.Options);
      ADD_FAILURE() << "not refused";
    } catch (const EReVuriradedoz& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(doc.Workbook()->Tables().Count(), tables);
    EXPECT_EQ(doc.UndoName(), undo);
    EXPECT_FALSE(doc.Modified());
    EXPECT_EQ(Row(sheet, 1), "Name|Amount|Amount");
  }
}

// Names a table or a global name has are passed over; the totals formula names the table.
TEST(FormatAsTable, FirstFreeNameAndItsTotals) {
  TsDocument doc;
  TsWorksheet* sheet = doc.Sheet();
  FillData(sheet);
  doc.Workbook()->AddDefinedName("Table2", "Sheet1!$A$1");
  sheet->WriteTextAt(10, 0, "k");
  sheet->WriteTextAt(11, 0, "v");
  FormatAsTable(doc, TsSelection{sheet, 10, 0, {{10, 0, 11, 0}}}, {});
  ASSERT_EQ(doc.Workbook()->Tables().At(0).Name, "Table1");
  FormatAsTable(doc, TsSelection{sheet, 1, 0, {{1, 0, 4, 1}}}, {true, true});
  const TsTable& t = doc.Workbook()->Tables().At(1);
  EXPECT_EQ(t.Name, "Table3");
  const TCell* total = sheet->FindCell(5, 1);
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(sheet->ReadFormula(total), "SUBTOTAL(109,Table3[Amount])");
  // A changed amount changes the total.
  sheet->WriteNumberAt(2, 1, 105);
  doc.Workbook()->CalcFormulas();
  EXPECT_EQ(sheet->ReadAsTextAt(5, 1), "115");
}

// The table made, saved as .xlsx, as openpyxl reads it: name, range, style and stripes, header
// and totals rows, column names and totals, the filter's range, the header and totals cells.
TEST(FormatAsTable, OpenpyxlReadsTheMadeTable) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  TsDocument doc;
  TsWorksheet* sheet = doc.Sheet();
  FillData(sheet);
  FormatAsTable(doc, TsSelection{sheet, 2, 1, {}}, {true, true});
  const std::string path =
      (std::filesystem::temp_directory_path() / ("orla-format-as-table-" + std::to_string(::getpid()) + ".xlsx")).string();
  doc.Save(path);
  const std::string script =
      "import openpyxl\n"
      "wb = openpyxl.load_workbook('" + path + "')\n"
      "ws = wb.active\n"
      "for t in ws.tables.values():\n"
      "    s = t.tableStyleInfo\n"
      "    print(t.displayName, t.ref, s.name, s.showRowStripes, s.showColumnStripes, t.headerRowCount, t.totalsRowCount)\n"
      "    print([(c.name, c.totalsRowFunction, c.totalsRowLabel) for c in t.tableColumns])\n"
      "    print(t.autoFilter.ref)\n"
      "print([[c.value for c in row] for row in ws['A2:C2']], [[c.value for c in row] for row in ws['A6:C6']])\n";
  const std::string cmd = "/usr/bin/python3 -c \"" + script + "\" 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  std::filesystem::remove(path);
  EXPECT_EQ(out,
            "Table1 A2:C6 TableStyleMedium2 True False 1 1\n"
            "[('Name', None, 'Total'), ('Amount', None, None), ('Amount2', 'count', None)]\n"
            "A2:C5\n"
            "[['Name', 'Amount', 'Amount2']] [['Total', None, '=SUBTOTAL(103,Table1[Amount2])']]\n");
}

}  // namespace
}  // namespace orla
