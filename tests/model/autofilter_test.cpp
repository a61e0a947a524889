// The autofilter of a sheet and the outline levels of its rows and columns.
#include <gtest/gtest.h>

#include "model/autofilter.h"
#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {
namespace {

TsFilterColumn Column(uint32_t col) {
  TsFilterColumn c;
  c.Col = col;
  c.Values = {"x"};
  return c;
}

TEST(AutoFilter, ColumnsStayInsideTheRange) {
  TsAutoFilter af;
  EXPECT_FALSE(af.SetColumn(Column(0)));  // no range yet
  af.SetRange({9, 5, 2, 2});              // corners in any order
  EXPECT_EQ(af.Range(), (TsCellRange{2, 2, 9, 5}));
  EXPECT_TRUE(af.SetColumn(Column(3)));
  EXPECT_TRUE(af.SetColumn(Column(1)));
  EXPECT_FALSE(af.SetColumn(Column(4)));  // the range is 4 columns wide
  TsFilterColumn changed = Column(1);
  changed.Blank = true;
  EXPECT_TRUE(af.SetColumn(changed));  // replaces, sorted by column
  ASSERT_EQ(af.Columns().size(), 2u);
  EXPECT_EQ(af.Columns()[0], changed);
  EXPECT_EQ(af.Columns()[1].Col, 3u);
  EXPECT_TRUE(af.IsHeaderCell(2, 5));
  EXPECT_FALSE(af.IsHeaderCell(3, 5));
  EXPECT_FALSE(af.IsHeaderCell(2, 6));
  af.SetRange({2, 2, 9, 3});  // narrower: column 3 goes
  ASSERT_EQ(af.Columns().size(), 1u);
  af.RemoveColumn(1);
  EXPECT_TRUE(af.Columns().empty());
  af.Clear();
  EXPECT_FALSE(af.Active());
  EXPECT_FALSE(af.IsHeaderCell(2, 2));
}

// A sheet's "_FilterDatabase" name belongs to its autofilter; another sheet's stays a name.
TEST(AutoFilter, AdoptsTheFilterDatabaseName) {
  TsWorkbook wb;
  TsWorksheet* a = wb.AddWorksheet("A");
  TsWorksheet* b = wb.AddWorksheet("My B");
  TsWorksheet* c = wb.AddWorksheet("C");
  a->AutoFilter.SetRange({0, 0, 4, 1});
  // As the .xls reader leaves it: the width known, the range from the name.
  b->AutoFilter.SetRange({0, 0, 0, 2});
  b->AutoFilter.SetColumn(Column(2));
  b->AutoFilter.RangeFromName = true;
  c->AutoFilter.SetRange({0, 0, 0, 0});
  c->AutoFilter.RangeFromName = true;
  wb.AddDefinedName("_xlnm._FilterDatabase", "A!$A$1:$B$5", 0, true);
  wb.AddDefinedName("_xlnm._FilterDatabase", "'My B'!$C$3:$E$9", 1, true);
  wb.AddDefinedName("_xlnm._FilterDatabase", "A!$A$1:$B$5", 2, true);  // names another sheet
  wb.AddDefinedName("Total", "A!$B$5");
  TsWorksheet* d = wb.AddWorksheet("D");
  wb.AddDefinedName("_xlnm._FilterDatabase", "D!$A$1:$A$3", 3, true);
  AdoptFilterDatabaseNames(wb);
  EXPECT_EQ(a->AutoFilter.Range(), (TsCellRange{0, 0, 4, 1}));
  EXPECT_EQ(b->AutoFilter.Range(), (TsCellRange{2, 2, 8, 4}));
  EXPECT_FALSE(b->AutoFilter.RangeFromName);
  EXPECT_NE(b->AutoFilter.FindColumn(2), nullptr);
  EXPECT_FALSE(c->AutoFilter.Active());
  EXPECT_FALSE(d->AutoFilter.Active());
  EXPECT_EQ(wb.DefinedNames().IndexOf("_xlnm._FilterDatabase", 0), -1);
  EXPECT_EQ(wb.DefinedNames().IndexOf("_xlnm._FilterDatabase", 1), -1);
  EXPECT_EQ(wb.DefinedNames().IndexOf("_xlnm._FilterDatabase", 2), -1);
  EXPECT_GE(wb.DefinedNames().IndexOf("_xlnm._FilterDatabase", 3), 0);  // an advanced filter's
  EXPECT_GE(wb.DefinedNames().IndexOf("Total", -1), 0);
  bool logged = false;
  for (const std::string& m : wb.ErrorMsgList) logged |= m.find("\"C\"") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(Outline, RowAndColumnInfoKeepLevels) {
  TsWorkbook wb;
  TsWorksheet& sheet = *wb.AddWorksheet("S");
  TRow row;
  row.OutlineLevel = 200;
  row.Collapsed = true;
  sheet.WriteRowInfo(4, row);
  EXPECT_EQ(sheet.FindRow(4)->OutlineLevel, kMaxOutlineLevel);
  EXPECT_TRUE(sheet.FindRow(4)->Collapsed);
  TCol col;
  col.OutlineLevel = 3;
  sheet.WriteColInfo(2, col);
  EXPECT_EQ(sheet.MaxRowOutlineLevel(), kMaxOutlineLevel);
  EXPECT_EQ(sheet.MaxColOutlineLevel(), 3);
  // The records keep their size: a byte and a flag more fit in their padding.
  EXPECT_LE(sizeof(TRow), 20u);
  EXPECT_LE(sizeof(TCol), 20u);
}

}  // namespace
}  // namespace orla
