// Tables of a workbook: what a table may be, lookup by name and cell, what sheet removals
// and moves and inserted or deleted lines do to them, renaming tables and columns (by typing
// into a header cell too), and undo.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/model/addresses.h"
#include "orla/model/edit_history.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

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


constexpr uint32_t kLastRow = 1048575, kLastCol = 16383;

std::string NamesOf(const TsTable& t) {
  std::string out;
  for (const TsTableColumn& c : t.Columns) out += (out.empty() ? "" : ",") + c.Name;
  return out;
}

std::string RangeOf(const TsCellRange& r) {
  return GetCellString(r.Row1, r.Col1) + ":" + GetCellString(r.Row2, r.Col2);
}

TsTable NamedTable(const std::string& name, TsCellRange range,
                   const std::vector<std::string>& columns, bool totals = false) {
  TsTable t = MakeTable(name, 0, range);
  for (size_t i = 0; i < columns.size() && i < t.Columns.size(); ++i) t.Columns[i].Name = columns[i];
  t.TotalsRow = totals;
  return t;
}

void ChangeLines(TsWorksheet& s, bool rows, bool insert, uint32_t index, uint32_t count) {
  if (rows)
    insert ? s.InsertRows(index, count) : s.DeleteRows(index, count);
  else
    insert ? s.InsertCols(index, count) : s.DeleteCols(index, count);
}

// The table B2:D6 (header row 2, data rows 3 to 6; with a totals row B2:D7) against inserted
// and deleted rows and columns. Inserted lines inside grow it, at or before its first line
// move it, after its last line leave it; a row inserted right below it does not join it (the
// common programs grow a table there only when the user types below it).
TEST(Tables, FollowInsertedAndDeletedLines) {
  const TsCellRange abc{1, 1, 5, 3}, withTotals{1, 1, 6, 3};
  const std::vector<std::string> ABC{"A", "B", "C"};
  const struct {
    const char* what;
    TsCellRange range;
    bool totals;
    std::vector<std::string> names;
    bool rows, insert;
    uint32_t index, count;
    const char* range2;  // nullptr: the table is gone
    bool totals2;
    const char* names2;
  } cases[] = {
      {"rows inserted above", abc, false, ABC, true, true, 0, 2, "B4:D8", false, "A,B,C"},
      {"rows inserted at the header", abc, false, ABC, true, true, 1, 2, "B4:D8", false, "A,B,C"},
      {"rows inserted at the first data row", abc, false, ABC, true, true, 2, 2, "B2:D8", false,
       "A,B,C"},
      {"a row inserted at the last data row", abc, false, ABC, true, true, 5, 1, "B2:D7", false,
       "A,B,C"},
      {"a row inserted right below", abc, false, ABC, true, true, 6, 1, "B2:D6", false, "A,B,C"},
      {"a row inserted at the totals row", withTotals, true, ABC, true, true, 6, 1, "B2:D8", true,
       "A,B,C"},
      {"rows deleted above", abc, false, ABC, true, false, 0, 1, "B1:D5", false, "A,B,C"},
      {"data rows deleted", abc, false, ABC, true, false, 2, 2, "B2:D4", false, "A,B,C"},
      {"rows deleted across its end", abc, false, ABC, true, false, 4, 5, "B2:D4", false,
       "A,B,C"},
      {"every data row deleted: one is left", abc, false, ABC, true, false, 2, 4, "B2:D3", false,
       "A,B,C"},
      {"every data row deleted, with a totals row", withTotals, true, ABC, true, false, 2, 4,
       nullptr, false, ""},
      {"the totals row deleted", withTotals, true, ABC, true, false, 6, 1, "B2:D6", false,
       "A,B,C"},
      {"the header row deleted", abc, false, ABC, true, false, 1, 1, nullptr, false, ""},
      {"every row deleted", abc, false, ABC, true, false, 0, 10, nullptr, false, ""},
      {"a row below deleted", abc, false, ABC, true, false, 6, 1, "B2:D6", false, "A,B,C"},
      {"a column inserted before", abc, false, ABC, false, true, 1, 1, "C2:E6", false, "A,B,C"},
      {"columns inserted inside", abc, false, ABC, false, true, 2, 2, "B2:F6", false,
       "A,Column1,Column2,B,C"},
      {"a column inserted right of it", abc, false, ABC, false, true, 4, 1, "B2:D6", false,
       "A,B,C"},
      {"a new column takes a free name", abc, false, {"Column1", "column2", "x"}, false, true, 3,
       1, "B2:E6", false, "Column1,column2,Column3,x"},
      {"a column deleted inside", abc, false, ABC, false, false, 2, 1, "B2:C6", false, "A,C"},
      {"columns deleted across its start", abc, false, ABC, false, false, 0, 2, "A2:B6", false,
       "B,C"},
      {"every column deleted", abc, false, ABC, false, false, 1, 3, nullptr, false, ""},
      {"pushed against the last row: cut", {kLastRow - 2, 1, kLastRow, 3}, false, ABC, true, true,
       0, 1, "B1048575:D1048576", false, "A,B,C"},
      {"pushed against the last row: no data row left", {kLastRow - 1, 1, kLastRow, 3}, false,
       ABC, true, true, 0, 1, nullptr, false, ""},
      {"pushed off the last row", {kLastRow - 1, 1, kLastRow, 3}, false, ABC, true, true, 0, 5,
       nullptr, false, ""},
      {"its totals row pushed off the last row", {kLastRow - 3, 1, kLastRow, 3}, true, ABC, true,
       true, kLastRow - 1, 1, "B1048573:D1048576", false, "A,B,C"},
      {"grown at the last column: cut", {1, kLastCol - 1, 5, kLastCol}, false, {"A", "B"}, false,
       true, kLastCol, 1, "XFC2:XFD6", false, "A,Column1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("Sheet1");
    wb.AddTable(NamedTable("T", c.range, c.names, c.totals));
    ChangeLines(*s, c.rows, c.insert, c.index, c.count);
    if (!c.range2) {
      EXPECT_EQ(wb.Tables().Count(), 0u);
      EXPECT_EQ(wb.Tables().IndexOf("T"), -1);
      continue;
    }
    ASSERT_EQ(wb.Tables().Count(), 1u);
    const TsTable& t = wb.Tables().At(0);
    EXPECT_EQ(RangeOf(t.Range), c.range2);
    EXPECT_EQ(t.TotalsRow, c.totals2);
    EXPECT_EQ(NamesOf(t), c.names2);
    EXPECT_TRUE(t.Range.Row2 <= kLastRow && t.Range.Col2 <= kLastCol);
  }
}

TEST(Tables, KeepOnlyAFreeRowWhenEveryDataRowIsDeleted) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Sheet1");
  wb.AddTable(NamedTable("Upper", {1, 1, 3, 3}, {"A", "B", "C"}));
  wb.AddTable(NamedTable("Lower", {5, 2, 7, 4}, {"A", "B", "C"}));
  wb.AddTable(NamedTable("Beside", {1, 6, 3, 6}, {"A"}));
  s->DeleteRows(2, 3);  // the data rows of Upper and Beside and the row above Lower
  // Lower's header now follows Upper's: Upper has no row to keep and goes.
  ASSERT_EQ(wb.Tables().Count(), 2u);
  EXPECT_EQ(wb.Tables().IndexOf("Upper"), -1);
  EXPECT_EQ(RangeOf(wb.Tables().At(size_t(wb.Tables().IndexOf("Lower"))).Range), "C3:E5");
  EXPECT_EQ(RangeOf(wb.Tables().At(size_t(wb.Tables().IndexOf("Beside"))).Range), "G2:G3");
}

TEST(Tables, FilterAndSortFollowTheColumns) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Sheet1");
  TsTable t = NamedTable("T", {1, 1, 5, 3}, {"A", "B", "C"});
  t.Filter.SetRange({1, 1, 5, 3});
  TsFilterColumn criteria;
  criteria.Col = 2;
  criteria.Values = {"x"};
  t.Filter.SetColumn(criteria);
  t.Sort = {{2, true}, {1, false}};
  wb.AddTable(t);
  s->DeleteCols(2, 1);  // B goes with its sort key; C's criteria and key move to offset 1
  const TsTable& now = wb.Tables().At(0);
  EXPECT_EQ(RangeOf(now.Filter.Range()), "B2:C6");
  ASSERT_NE(now.Filter.FindColumn(1), nullptr);
  EXPECT_EQ(now.Filter.FindColumn(1)->Values, std::vector<std::string>{"x"});
  ASSERT_EQ(now.Sort.size(), 1u);
  EXPECT_EQ(now.Sort[0].Col, 1u);
  EXPECT_TRUE(now.Sort[0].Descending);
  s->InsertRows(3, 2);
  s->InsertCols(0, 1);
  EXPECT_EQ(RangeOf(wb.Tables().At(0).Range), "C2:D8");
  EXPECT_EQ(RangeOf(wb.Tables().At(0).Filter.Range()), "C2:D8");
  EXPECT_NE(wb.Tables().At(0).Filter.FindColumn(1), nullptr);
}

// Cells shifted in a band: a table wholly in it follows as for whole lines; one partly in the
// cells that move is refused, and nothing changes.
TEST(Tables, ShiftedCellsMoveWholeTablesOnly) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Sheet1");
  s->WriteTextAt(9, 2, "below");
  wb.AddTable(NamedTable("T", {1, 1, 5, 3}, {"A", "B", "C"}));
  s->InsertCells({3, 1, 4, 3}, true);
  EXPECT_EQ(RangeOf(wb.Tables().At(0).Range), "B2:D8");
  EXPECT_THROW(s->InsertCells({3, 2, 3, 5}, true), EReVuriradedoz);
  EXPECT_THROW(s->DeleteCells({0, 0, 0, 2}, true), EReVuriradedoz);
  EXPECT_EQ(s->ReadAsTextAt(11, 2), "below");
  s->InsertCells({3, 5, 3, 6}, true);  // beside it
  s->DeleteCells({3, 1, 4, 3}, true);
  EXPECT_EQ(RangeOf(wb.Tables().At(0).Range), "B2:D6");
  EXPECT_EQ(s->ReadAsTextAt(9, 2), "below");
}

// Many tables: one change of lines and a header edit stay linear in their number.
TEST(Tables, ManyTables) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Sheet1");
  std::vector<TsTable> tables;
  constexpr uint32_t kCount = 100000;
  for (uint32_t i = 0; i < kCount; ++i) {
    const uint32_t row = i / (kLastCol + 1) * 3, col = i % (kLastCol + 1);
    tables.push_back(MakeTable("Table_" + std::to_string(i), 0, {row, col, row + 1, col}));
  }
  wb.Tables().Assign(std::move(tables));
  s->InsertRows(1, 1);  // the first band grows, the others move
  ASSERT_EQ(wb.Tables().Count(), kCount);
  EXPECT_EQ(RangeOf(wb.Tables().At(5).Range), "F1:F3");
  EXPECT_EQ(RangeOf(wb.Tables().At(kCount - 1).Range), "BMF20:BMF21");
  const size_t renamed = 5 * 16384 + 16000;  // header in WQK17
  s->WriteTextAt(16, 16000, "Renamed");
  EXPECT_EQ(wb.Tables().At(renamed).Columns[0].Name, "Renamed");
  s->WriteTextAt(17, 16000, "data");
  s->WriteTextAt(16, 16001, "next");
  EXPECT_EQ(wb.Tables().At(renamed).Columns[0].Name, "Renamed");
  EXPECT_EQ(wb.Tables().At(renamed + 1).Columns[0].Name, "next");
}

// Tables added one by one, as readers add them, up to the workbook's limit: each overlap
// check looks at the neighbours only, and the one past the limit is refused.
TEST(Tables, AddsUpToTheLimitWithoutAWalkOverAll) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  for (uint32_t i = 0; i < kMaxTables; ++i) {
    const uint32_t row = i / kLastCol * 3, col = i % kLastCol;
    wb.AddTable(MakeTable("T_" + std::to_string(i), 0, {row, col, row + 1, col}));
  }
  EXPECT_THROW(wb.AddTable(MakeTable("Over", 0, {1040000, 0, 1040001, 0})), EReVuriradedoz);
  wb.Tables().Remove(5);
  // Overlaps T_6 only, which starts in the same row.
  EXPECT_THROW(wb.AddTable(MakeTable("Clash", 0, {1, 5, 1, 6})), EReVuriradedoz);
  EXPECT_NO_THROW(wb.AddTable(MakeTable("Free", 0, {0, 5, 1, 5})));
}

// Typing into a header cell renames its column to the cell's text, made unique as the common
// programs make it; the cell then shows the name.
TEST(Tables, TypingIntoAHeaderCellRenamesTheColumn) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Sheet1");
  wb.AddTable(NamedTable("Sales", {1, 1, 5, 3}, {"Amount", "Qty", "Column1"}));
  const struct {
    const char* what;
    std::string text;
    std::string name;
  } cases[] = {
      {"a new name", "Price", "Price"},
      {"its own name in other case", "QTY", "QTY"},
      {"another column's name", "amount", "amount2"},
      {"empty", "", "Column2"},
      {"too long", std::string(300, 'x'), std::string(255, 'x')},
      {"cut inside a character", std::string(254, 'x') + "\xC3\xA9", std::string(254, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wb.RenameTableColumn(0, 1, "Qty");
    EXPECT_EQ(s->ReadAsTextAt(1, 2), "Qty");
    s->WriteTextAt(1, 2, c.text);
    EXPECT_EQ(wb.Tables().At(0).Columns[1].Name, c.name);
    EXPECT_EQ(s->ReadAsTextAt(1, 2), c.name);
  }
  EXPECT_FALSE(wb.ErrorMsgList.empty());  // the cut text is logged
  wb.RenameTableColumn(0, 1, "Qty");
  s->WriteNumberAt(1, 1, 5);
  EXPECT_EQ(wb.Tables().At(0).Columns[0].Name, "5");
  // Not header cells: a data cell, a cell beside the header.
  s->WriteTextAt(2, 2, "data");
  s->WriteTextAt(1, 4, "beside");
  EXPECT_EQ(NamesOf(wb.Tables().At(0)), "5,Qty,Column1");
  // The header row moves with inserted rows, and so does what names the columns.
  s->InsertRows(0, 2);
  s->WriteTextAt(1, 3, "Old row");
  s->WriteTextAt(3, 3, "Total");
  EXPECT_EQ(NamesOf(wb.Tables().At(0)), "5,Qty,Total");
}

// Every change of the tables gives them a new stamp (structured references trust what they
// found while it stays); looking up changes nothing. A copy keeps the stamp, a move leaves the
// emptied list another.
TEST(Tables, StampChangesWithEveryChange) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Sheet1");
  wb.AddWorksheet("Sheet2");
  wb.AddTable(NamedTable("Sales", {1, 1, 5, 2}, {"Amount", "Qty"}));
  wb.AddTable(NamedTable("Other", {10, 1, 12, 2}, {"A", "B"}));
  TsTables& tables = wb.Tables();
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"table added", [&] { wb.AddTable(NamedTable("Third", {20, 1, 22, 1}, {"X"})); }},
      {"table renamed", [&] { wb.RenameTable(0, "Orders"); }},
      {"column renamed", [&] { wb.RenameTableColumn(0, 1, "Count"); }},
      {"header typed over", [&] { s->WriteTextAt(1, 1, "Price"); }},
      {"header row hidden", [&] { tables.MutableAt(0).HeaderRow = false; }},
      {"rows inserted", [&] { s->InsertRows(3, 1); }},
      {"rows deleted", [&] { s->DeleteRows(11, 1); }},
      {"columns inserted", [&] { s->InsertCols(2, 1); }},
      {"sheet moved", [&] { wb.MoveWorksheet(0, 1); }},
      {"table removed", [&] { tables.Remove(tables.Count() - 1); }},
      {"tables put back", [&] { tables.Assign(tables.Items()); }},
      {"cleared", [&] { tables.Clear(); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    const uint64_t before = tables.Stamp();
    change();
    EXPECT_NE(tables.Stamp(), before);
  }
  wb.AddTable(NamedTable("Sales", {1, 1, 5, 2}, {"Amount", "Qty"}));
  const uint64_t now = tables.Stamp();
  EXPECT_EQ(tables.IndexOf("sales"), 0);
  EXPECT_EQ(tables.AtCell(0, 2, 1), 0);
  EXPECT_EQ(tables.AtHeaderCell(0, 1, 1), 0);
  EXPECT_EQ(tables.Stamp(), now);
  TsTables copy = tables;
  EXPECT_EQ(copy.Stamp(), now);
  TsTables moved = std::move(copy);
  EXPECT_EQ(moved.Stamp(), now);
  EXPECT_NE(copy.Stamp(), now);  // NOLINT(bugprone-use-after-move): emptied, not the same
}

TEST(Tables, RenameRefusesBadNames) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  wb.AddTable(NamedTable("Sales", {1, 1, 5, 2}, {"Amount", "Qty"}));
  wb.AddTable(NamedTable("Other", {10, 1, 12, 2}, {"A", "B"}));
  wb.AddDefinedName("Rate", "Sheet1!$Z$1");
  EXPECT_THROW(wb.RenameTable(0, "A1"), EReVuriradedoz);
  EXPECT_THROW(wb.RenameTable(0, "other"), EReVuriradedoz);
  EXPECT_THROW(wb.RenameTable(0, "RATE"), EReVuriradedoz);
  EXPECT_THROW(wb.RenameTable(0, ""), EReVuriradedoz);
  EXPECT_THROW(wb.RenameTable(7, "X"), EReVuriradedoz);
  EXPECT_THROW(wb.RenameTableColumn(0, 0, ""), EReVuriradedoz);
  EXPECT_THROW(wb.RenameTableColumn(0, 0, "qty"), EReVuriradedoz);
  EXPECT_THROW(wb.RenameTableColumn(0, 0, std::string(256, 'x')), EReVuriradedoz);
  EXPECT_THROW(wb.RenameTableColumn(0, 2, "X"), EReVuriradedoz);
  EXPECT_EQ(NamesOf(wb.Tables().At(0)), "Amount,Qty");
  wb.RenameTable(0, "Orders");
  EXPECT_EQ(wb.Tables().IndexOf("orders"), 0);
  EXPECT_EQ(wb.Tables().IndexOf("Sales"), -1);
  wb.RenameTable(0, "ORDERS");  // its own name in other case
  EXPECT_EQ(wb.Tables().At(0).Name, "ORDERS");
}

// The installed engine with structured references of its own: a formula "refers" to a table
// or column when its text holds the name, and a rename replaces the name in the text it
// prints. What the model asks of the engine shows in the calls and the texts.
class TRenamingEngine final : public TsFormulaEngine {
 public:
  struct Call {
    std::string Table, Column, NewName;
  };
  const TsFormulaEngine& Real;
  const TsWorksheet* Sheet = nullptr;  // where the texts print
  mutable std::vector<Call> Calls;
  mutable int NamesChanged = 0;

  explicit TRenamingEngine(const TsFormulaEngine& real) : Real(real) {}

  std::shared_ptr<TsCompiledFormula> Parse(const TsWorksheet& sheet, const std::string& text,
                                           bool localized) const override {
    auto parsed = Real.Parse(sheet, text, localized);
    renamed_.erase(parsed.get());  // a new form where an old one may have been
    return parsed;
  }
  std::string ToText(const TsWorksheet& sheet, const TsCompiledFormula& f) const override {
    std::string text = Real.ToText(sheet, f);
    if (auto it = renamed_.find(&f); it != renamed_.end())
      for (const auto& [from, to] : it->second)
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
          text.replace(at, from.size(), to);
    return text;
  }
  bool RenameTableReferences(TsCompiledFormula& f, std::string_view table,
                             std::string_view column, std::string_view newName) const override {
    Calls.push_back({std::string(table), std::string(column), std::string(newName)});
    const std::string from(column.empty() ? table : column);
    if (ToText(*Sheet, f).find(from) == std::string::npos) return false;
    renamed_[&f].emplace_back(from, std::string(newName));
    return true;
  }
  std::string ToDialectText(const TsWorksheet& sheet, const TsCompiledFormula& f,
                            TsFormulaDialect dialect, uint32_t row, uint32_t col) const override {
    return Real.ToDialectText(sheet, f, dialect, row, col);
  }
  TsRPNFormula ToRPN(const TsWorksheet& sheet, const TsCompiledFormula& f,
                     const TsFormulaPlace& place) const override {
    return Real.ToRPN(sheet, f, place);
  }
  std::shared_ptr<TsCompiledFormula> FromRPN(const TsWorksheet& sheet,
                                             const TsRPNFormula& rpn) const override {
    return Real.FromRPN(sheet, rpn);
  }
  bool Has3DLinks(const TsCompiledFormula& f) const override { return Real.Has3DLinks(f); }
  bool RemoveSheetReferences(TsCompiledFormula& f, int32_t sheet) const override {
    return Real.RemoveSheetReferences(f, sheet);
  }
  std::shared_ptr<TsCompiledFormula> MovedWithCell(const TsCompiledFormula& f, int64_t dRow,
                                                   int64_t dCol) const override {
    return Real.MovedWithCell(f, dRow, dCol);
  }
  std::shared_ptr<TsCompiledFormula> AdjustedForRowColChange(
      const TsCompiledFormula& f, int32_t sheet, const TsRowColChange& change) const override {
    return Real.AdjustedForRowColChange(f, sheet, change);
  }
  void CalcFormula(TsWorkbook& book, int32_t sheet, TsFormula* f) const override {
    Real.CalcFormula(book, sheet, f);
  }
  std::unique_ptr<TsWorkbookCalculator> CreateCalculator(TsWorkbook& book) const override {
    // The workbook's calculator, counting what it is told of names.
    struct Counting final : TsWorkbookCalculator {
      std::unique_ptr<TsWorkbookCalculator> In;
      int* Names;
      void FullRecalc(bool u) override { In->FullRecalc(u); }
      void Recalc() override { In->Recalc(); }
      void DropChanges() override { In->DropChanges(); }
      void CellChanged(int32_t s, uint32_t r, uint32_t c) override { In->CellChanged(s, r, c); }
      uint64_t Evaluations() const override { return In->Evaluations(); }
      bool HasPendingChanges() const override { return In->HasPendingChanges(); }
      void WindowMoved(int32_t s, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) override {
        In->WindowMoved(s, r1, c1, r2, c2);
      }
      void CalcSheet(int32_t s) override { In->CalcSheet(s); }
      void NamesChanged() override {
        ++*Names;
        In->NamesChanged();
      }
      void RowsColsChanged(const TsRowColChange& c) override { In->RowsColsChanged(c); }
      void SheetMoved(int32_t f, int32_t t) override { In->SheetMoved(f, t); }
      void SheetAdded(int32_t i) override { In->SheetAdded(i); }
      void SheetRemoved(int32_t i) override { In->SheetRemoved(i); }
    };
    auto calc = std::make_unique<Counting>();
    calc->In = Real.CreateCalculator(book);
    calc->Names = &NamesChanged;
    return calc;
  }

 private:
  mutable std::map<const TsCompiledFormula*, std::vector<std::pair<std::string, std::string>>>
      renamed_;
};

// Installs the renaming engine for a test's lifetime.
struct TRenamingEngineScope {
  const TsFormulaEngine& Real = FormulaEngine();
  TRenamingEngine Engine{Real};
  TRenamingEngineScope() { InstallFormulaEngine(&Engine); }
  ~TRenamingEngineScope() { InstallFormulaEngine(&Real); }
};

// Every formula of the workbook goes through the engine's rename: cells of every sheet,
// defined names, rule formulas of formats and validations, the tables' own formulas.
TEST(Tables, RenamesReachEveryFormula) {
  TRenamingEngineScope scope;
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Sheet1");
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  scope.Engine.Sheet = s;
  // Names that stand in for the structured references the engine would hold.
  wb.AddDefinedName("Sales_Qty", "Sheet1!$C$3:$C$6");
  wb.AddDefinedName("Sales_Amount", "Sheet1!$B$3:$B$6");
  wb.AddDefinedName("Biggest", "MAX(Sales_Qty)");
  TsTable t = NamedTable("Sales", {1, 1, 5, 3}, {"Amount", "Qty", "Price"});
  t.Columns[2].CalculatedFormula = "Sales_Qty*2";
  t.Columns[2].TotalsFormula = "SUM(Sales_Amount)";
  wb.AddTable(t);
  s->WriteFormulaAt(10, 0, "=SUM(Sales_Qty)+1");
  s2->WriteFormulaAt(0, 0, "=SUM(Sales_Qty)");
  s2->WriteFormulaAt(1, 0, "=SUM(Sales_Amount)");
  TsConditionalFormat format;
  format.Ranges = {{2, 1, 5, 1}};
  format.Rules.emplace_back();
  format.Rules[0].Formulas = {"B3>Sales_Qty"};
  s->ConditionalFormats.Add(*s, format);
  TsDataValidation v;
  v.Ranges = {{2, 4, 5, 4}};
  v.Kind = TsValidationKind::WholeNumber;
  v.Formula1 = "MIN(Sales_Qty)";
  v.Formula2 = "MAX(Sales_Amount)";
  s->DataValidations.Add(v);
  wb.CalcFormulas();
  const int namesBefore = scope.Engine.NamesChanged;

  s->WriteTextAt(1, 2, "Count");  // the header of Qty
  EXPECT_EQ(NamesOf(wb.Tables().At(0)), "Amount,Count,Price");
  ASSERT_FALSE(scope.Engine.Calls.empty());
  for (const auto& call : scope.Engine.Calls) {
    EXPECT_EQ(call.Table, "Sales");
    EXPECT_EQ(call.Column, "Qty");
    EXPECT_EQ(call.NewName, "Count");
  }
  EXPECT_EQ(s->ReadFormula(s->FindCell(10, 0)), "SUM(Sales_Count)+1");
  EXPECT_EQ(s2->ReadFormula(s2->FindCell(0, 0)), "SUM(Sales_Count)");
  EXPECT_EQ(s2->ReadFormula(s2->FindCell(1, 0)), "SUM(Sales_Amount)");
  EXPECT_EQ(wb.FindDefinedName("Biggest")->Formula, "MAX(Sales_Count)");
  EXPECT_EQ(s->ConditionalFormats.Items[0].Rules[0].Formulas[0], "B3>Sales_Count");
  EXPECT_EQ(s->DataValidations.Items()[0].Formula1, "MIN(Sales_Count)");
  EXPECT_EQ(s->DataValidations.Items()[0].Formula2, "MAX(Sales_Amount)");
  EXPECT_EQ(wb.Tables().At(0).Columns[2].CalculatedFormula, "Sales_Count*2");
  EXPECT_EQ(wb.Tables().At(0).Columns[2].TotalsFormula, "SUM(Sales_Amount)");
  EXPECT_GT(scope.Engine.NamesChanged, namesBefore);

  scope.Engine.Calls.clear();
  wb.RenameTable(0, "Orders");
  ASSERT_FALSE(scope.Engine.Calls.empty());
  EXPECT_EQ(scope.Engine.Calls[0].Table, "Sales");
  EXPECT_EQ(scope.Engine.Calls[0].Column, "");
  EXPECT_EQ(s2->ReadFormula(s2->FindCell(1, 0)), "SUM(Orders_Amount)");
  EXPECT_EQ(wb.Tables().At(0).Columns[2].TotalsFormula, "SUM(Orders_Amount)");

  // A change of the table's lines tells the calculator too.
  const int namesNow = scope.Engine.NamesChanged;
  s->InsertRows(3, 1);
  EXPECT_GT(scope.Engine.NamesChanged, namesNow);
}

// Undo puts back a table's range and columns after inserted or deleted lines, and a column's
// name after a header edit.
TEST(Tables, UndoRestoresRangesAndNames) {
  const struct {
    const char* what;
    bool rows, insert;
    uint32_t index, count;
  } cases[] = {
      {"rows inserted inside", true, true, 3, 2},
      {"the header row deleted", true, false, 1, 1},
      {"the totals row deleted", true, false, 6, 1},
      {"every data row deleted", true, false, 2, 4},
      {"a column inserted inside", false, true, 2, 1},
      {"columns deleted", false, false, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("Sheet1");
    for (uint32_t col = 1; col <= 3; ++col)
      s->WriteTextAt(1, col, std::string(1, char('A' + col - 1)));
    wb.AddTable(NamedTable("T", {1, 1, 6, 3}, {"A", "B", "C"}, true));
    const TsTable before = wb.Tables().At(0);
    TsEditHistory history(&wb);
    history.BeginRowColStep(c.what, s, c.rows, c.insert, c.index, c.count);
    ChangeLines(*s, c.rows, c.insert, c.index, c.count);
    history.EndStep();
    const std::vector<TsTable> after = wb.Tables().Items();
    ASSERT_TRUE(history.Undo());
    ASSERT_EQ(wb.Tables().Count(), 1u);
    EXPECT_EQ(RangeOf(wb.Tables().At(0).Range), RangeOf(before.Range));
    EXPECT_EQ(NamesOf(wb.Tables().At(0)), "A,B,C");
    EXPECT_EQ(wb.Tables().At(0).TotalsRow, true);
    EXPECT_EQ(wb.Tables().IndexOf("T"), 0);
    ASSERT_TRUE(history.Redo());
    ASSERT_EQ(wb.Tables().Count(), after.size());
    if (!after.empty()) {
      EXPECT_EQ(RangeOf(wb.Tables().At(0).Range), RangeOf(after[0].Range));
    }
  }

  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Sheet1");
  s->WriteTextAt(1, 1, "Amount");
  wb.AddTable(NamedTable("T", {1, 1, 4, 1}, {"Amount"}));
  TsEditHistory history(&wb);
  {
    TsEditStepGuard step(&history, "Typing", s, {{1, 1, 1, 1}});
    s->WriteTextAt(1, 1, "Total");
  }
  EXPECT_EQ(wb.Tables().At(0).Columns[0].Name, "Total");
  history.Undo();
  EXPECT_EQ(wb.Tables().At(0).Columns[0].Name, "Amount");
  EXPECT_EQ(s->ReadAsTextAt(1, 1), "Amount");
  history.Redo();
  EXPECT_EQ(wb.Tables().At(0).Columns[0].Name, "Total");

  // A removed sheet comes back with its tables, in their places in the list.
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  wb.AddTable(MakeTable("Later", 1, {0, 0, 2, 0}));
  history.MoveSheet = [&wb](int32_t from, int32_t to) { wb.MoveWorksheet(from, to); };
  history.BeginRemoveSheet("Remove", s);
  wb.RemoveWorksheet(s);
  history.EndStep();
  ASSERT_EQ(wb.Tables().Count(), 1u);
  EXPECT_EQ(wb.Tables().At(0).Sheet, 0);
  history.Undo();
  ASSERT_EQ(wb.Tables().Count(), 2u);
  EXPECT_EQ(wb.Tables().At(0).Name, "T");
  EXPECT_EQ(wb.Tables().At(0).Sheet, 0);
  EXPECT_EQ(wb.Tables().At(1).Sheet, 1);
  EXPECT_EQ(wb.GetWorksheetIndex(s2), 1);
  EXPECT_EQ(wb.Tables().AtHeaderCell(0, 1, 1), 0);
}

}  // namespace
}  // namespace orla
