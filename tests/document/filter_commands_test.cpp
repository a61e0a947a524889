// The autofilter's commands without a window: criteria hide and show rows, sorting keeps the
// criteria, each is one undo step that shows the sheet it changes.
#include "orla/document/filter_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orla/base/exceptions.h"

namespace orla {
namespace {

// A1:C7 with an autofilter over it: names, kinds, amounts.
void FillTable(TsWorksheet* s) {
  const char* rows[][3] = {{"Name", "Kind", "Amount"}, {"apple", "fruit", "5"}, {"carrot", "veg", "3"},
                           {"pear", "fruit", "8"},     {"leek", "veg", "1"},    {"plum", "fruit", "2"},
                           {"", "nut", "4"}};
  for (uint32_t r = 0; r < 7; ++r)
    for (uint32_t c = 0; c < 3; ++c) {
      if (!*rows[r][c]) continue;
      if (r > 0 && c == 2) s->WriteNumberAt(r, c, std::stod(rows[r][c]));
      else s->WriteTextAt(r, c, rows[r][c]);
    }
  s->AutoFilter.SetRange({0, 0, 6, 2});
}

// The data rows 2..7: 'x' hidden, '.' shown.
std::string Hidden(const TsWorksheet* s) {
  std::string out;
  for (uint32_t r = 1; r <= 6; ++r) {
    const TRow* rec = s->FindRow(r);
    out += rec && rec->Hidden ? 'x' : '.';
  }
  return out;
}

std::string Column(const TsWorksheet* s, uint32_t col) {
  std::string out;
  for (uint32_t r = 1; r <= 6; ++r) out += (r > 1 ? "," : "") + s->ReadAsTextAt(r, col);
  return out;
}

TsFilterColumn Values(std::vector<std::string> values, bool blank = false) {
  TsFilterColumn c;
  c.Kind = fkValues;
  c.Values = std::move(values);
  c.Blank = blank;
  return c;
}

struct FilterDoc : ::testing::Test {
  FilterDoc() {
    sheet = doc.Sheet();
    FillTable(sheet);
    doc.SetModified(false);
  }
  TsSelection Sel() const { return TsSelection{sheet, 0, 0, {}}; }
  TsDocument doc;
  TsWorksheet* sheet = nullptr;
};

TEST_F(FilterDoc, CriteriaHideRowsCombineAndUndo) {
  const TsFilterColumn fruit = Values({"fruit"});
  TsFilterChange ch = ApplyFilterColumn(doc, Sel(), 1, &fruit);
  EXPECT_TRUE(ch.Done);
  EXPECT_EQ(ch.Rows, (std::vector<uint32_t>{2, 4, 6}));
  EXPECT_EQ(Hidden(sheet), ".x.x.x");
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(doc.History()->UndoName(), "Filter");
  ASSERT_NE(sheet->AutoFilter.FindColumn(1), nullptr);

  // Both columns' criteria hold; only the rows that turn over are reported.
  const TsFilterColumn amounts = Values({"2", "5"});
  ch = ApplyFilterColumn(doc, Sel(), 2, &amounts);
  EXPECT_EQ(ch.Rows, (std::vector<uint32_t>{3}));
  EXPECT_EQ(Hidden(sheet), ".xxx.x");

  // Removing a column's criteria shows what the others let through.
  ch = ApplyFilterColumn(doc, Sel(), 1, nullptr);
  EXPECT_EQ(Hidden(sheet), ".xxx.x");  // the amounts alone hide the same rows
  EXPECT_EQ(sheet->AutoFilter.FindColumn(1), nullptr);
  EXPECT_TRUE(ch.Rows.empty());
  EXPECT_TRUE(ch.Done);

  ASSERT_TRUE(doc.Undo());
  ASSERT_NE(sheet->AutoFilter.FindColumn(1), nullptr);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Hidden(sheet), ".x.x.x");
  EXPECT_EQ(sheet->AutoFilter.FindColumn(2), nullptr);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Hidden(sheet), "......");
  EXPECT_TRUE(sheet->AutoFilter.Columns().empty());
  EXPECT_TRUE(sheet->AutoFilter.Active());
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(Hidden(sheet), ".x.x.x");
}

// Blank cells are a value of their own.
TEST_F(FilterDoc, BlankCells) {
  const TsFilterColumn blanks = Values({}, true);
  ApplyFilterColumn(doc, Sel(), 0, &blanks);
  EXPECT_EQ(Hidden(sheet), "xxxxx.");
  const TsFilterColumn apple = Values({"apple"}, true);
  ApplyFilterColumn(doc, Sel(), 0, &apple);
  EXPECT_EQ(Hidden(sheet), ".xxxx.");
}

// A filter over its header row alone has nothing to sort.
TEST_F(FilterDoc, HeaderRowOnlyHasNothingToSort) {
  sheet->AutoFilter.SetRange({6, 0, 6, 2});
  EXPECT_FALSE(SortFilterColumn(doc, Sel(), 1, false));
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.Modified());
}

TEST_F(FilterDoc, NothingToFilterChangesNothing) {
  const TsFilterColumn fruit = Values({"fruit"});
  TsDocument other;
  struct Case {
    const char* name;
    std::function<void()> setUp;
    TsSelection sel;
    uint32_t col;
  } cases[] = {
      {"column right of the range", nullptr, Sel(), 3},
      {"no sheet", nullptr, TsSelection{}, 1},
      {"a sheet of another document", [&] { FillTable(other.Sheet()); }, TsSelection{other.Sheet(), 0, 0, {}}, 1},
      {"filter turned off", [&] { sheet->AutoFilter.Clear(); }, Sel(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setUp) c.setUp();
    EXPECT_FALSE(ApplyFilterColumn(doc, c.sel, c.col, &fruit).Done);
    EXPECT_FALSE(SortFilterColumn(doc, c.sel, c.col, false));
    EXPECT_EQ(Hidden(sheet), "......");
    EXPECT_EQ(Hidden(other.Sheet()), "......");
    EXPECT_EQ(Column(sheet, 0), "apple,carrot,pear,leek,plum,");
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_FALSE(doc.Modified());
  }
}

// Undo and redo of a filter make its sheet the shown one.
TEST_F(FilterDoc, UndoShowsTheFilteredSheet) {
  const TsFilterColumn fruit = Values({"fruit"});
  ApplyFilterColumn(doc, Sel(), 1, &fruit);
  TsWorksheet* second = doc.Workbook()->AddWorksheet("Second");
  doc.ShowSheet(second);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.Sheet(), sheet);
  EXPECT_EQ(Hidden(sheet), "......");
  doc.ShowSheet(second);
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(doc.Sheet(), sheet);
  EXPECT_EQ(Hidden(sheet), ".x.x.x");
}

TEST_F(FilterDoc, SortKeepsTheCriteriaAndUndoes) {
  const TsFilterColumn fruit = Values({"fruit"});
  ApplyFilterColumn(doc, Sel(), 1, &fruit);
  ASSERT_TRUE(SortFilterColumn(doc, Sel(), 2, false));
  EXPECT_EQ(Column(sheet, 2), "1,2,3,4,5,8");
  EXPECT_EQ(Column(sheet, 0), "leek,plum,carrot,,apple,pear");
  // The criteria hide the rows their values moved to.
  EXPECT_EQ(Hidden(sheet), "x.xx..");
  EXPECT_EQ(doc.History()->UndoName(), "Sort");
  // Texts without case, blanks last; descending turns the order round.
  ASSERT_TRUE(SortFilterColumn(doc, Sel(), 0, true));
  EXPECT_EQ(Column(sheet, 0), "plum,pear,leek,carrot,apple,");

  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Column(sheet, 0), "leek,plum,carrot,,apple,pear");
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Column(sheet, 0), "apple,carrot,pear,leek,plum,");
  EXPECT_EQ(Hidden(sheet), ".x.x.x");
  EXPECT_EQ(doc.History()->UndoName(), "Filter");
}

// A range the sheet refuses to sort is reported and left as it was, with no step.
TEST_F(FilterDoc, RefusedSortChangesNothing) {
  sheet->MergeCells(2, 0, 3, 0);
  doc.SetModified(false);
  EXPECT_THROW(SortFilterColumn(doc, Sel(), 2, false), EReVuriradedoz);
  EXPECT_EQ(Column(sheet, 2), "5,3,8,1,2,4");
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.Modified());
}

}  // namespace
}  // namespace orla
