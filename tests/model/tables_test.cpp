// Tables of a workbook: what a table may be, lookup by name and cell, and what sheet removals
// and moves do to them.
#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.h"
#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {
namespace {

TsTable MakeTable(const std::string& name, int32_t sheet, TsCellRange range) {
  TsTable t;
  t.Name = name;
  t.Sheet = sheet;
  t.Range = range;
  for (uint32_t c = range.Col1; c <= range.Col2; ++c) {
    TsTableColumn column;
    column.Name = "Column" + std::to_string(c - range.Col1 + 1);
    t.Columns.push_back(column);
  }
  return t;
}

TEST(Tables, RefusesWhatCannotBeATable) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  wb.AddTable(MakeTable("Sales", 0, {0, 0, 9, 2}));
  wb.AddDefinedName("Rate", "Sheet1!$Z$1");
  TsTable twoSameColumns = MakeTable("Dup", 0, {20, 0, 22, 1});
  twoSameColumns.Columns[1].Name = "COLUMN1";
  TsTable fewColumns = MakeTable("Few", 0, {20, 0, 22, 1});
  fewColumns.Columns.pop_back();
  TsTable longColumn = MakeTable("Long", 0, {20, 0, 22, 1});
  longColumn.Columns[0].Name = std::string(10000, 'x');
  TsTable noDataRow = MakeTable("Thin", 0, {20, 0, 20, 1});
  noDataRow.TotalsRow = true;
  const struct {
    const char* what;
    TsTable table;
  } cases[] = {
      {"same name, other case", MakeTable("SALES", 0, {20, 0, 22, 1})},
      {"name of a defined name", MakeTable("rate", 0, {20, 0, 22, 1})},
      {"invalid name", MakeTable("A1", 0, {20, 0, 22, 1})},
      {"overlap", MakeTable("Other", 0, {5, 2, 12, 4})},
      {"no such sheet", MakeTable("Other", 3, {20, 0, 22, 1})},
      {"past the last row", MakeTable("Other", 0, {1048570, 0, 1048576, 1})},
      {"two same columns", twoSameColumns},
      {"too few column names", fewColumns},
      {"column name of 10000 characters", longColumn},
      {"header and totals row only", noDataRow},
  };
  for (const auto& c : cases) EXPECT_THROW(wb.AddTable(c.table), EReVuriradedoz) << c.what;
  EXPECT_EQ(wb.Tables().Count(), 1u);
  // The same range on another sheet is no overlap.
  wb.AddWorksheet("Sheet2");
  EXPECT_NO_THROW(wb.AddTable(MakeTable("Other", 1, {5, 2, 12, 4})));
}

TEST(Tables, FindsByNameAndCellAndFollowsSheets) {
  TsWorkbook wb;
  wb.AddWorksheet("A");
  wb.AddWorksheet("B");
  wb.AddWorksheet("C");
  wb.AddTable(MakeTable("OnA", 0, {0, 0, 4, 1}));
  wb.AddTable(MakeTable("OnC", 2, {10, 3, 14, 5}));
  EXPECT_EQ(wb.Tables().IndexOf("onc"), 1);
  EXPECT_EQ(wb.Tables().IndexOf("none"), -1);
  EXPECT_EQ(wb.Tables().AtCell(2, 12, 4), 1);
  EXPECT_EQ(wb.Tables().AtCell(0, 12, 4), -1);
  EXPECT_EQ(wb.Tables().At(0).ColumnIndex("COLUMN2"), 1);
  EXPECT_EQ(wb.Tables().At(0).ColumnIndex("Column3"), -1);

  wb.MoveWorksheet(2, 0);  // C, A, B
  EXPECT_EQ(wb.Tables().At(0).Sheet, 1);
  EXPECT_EQ(wb.Tables().At(1).Sheet, 0);
  wb.RemoveWorksheet(wb.GetWorksheetByIndex(1));  // A goes with its table
  ASSERT_EQ(wb.Tables().Count(), 1u);
  EXPECT_EQ(wb.Tables().At(0).Name, "OnC");
  EXPECT_EQ(wb.Tables().IndexOf("OnC"), 0);
  EXPECT_EQ(wb.Tables().IndexOf("OnA"), -1);
}

}  // namespace
}  // namespace orla
