// Inserting and deleting rows and columns: what moves, what every formula and name of the
// workbook then reads, and what is refused.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>

#include "orla/base/exceptions.h"
#include "orla/model/conditional_format.h"
#include "orla/model/data_validation.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

enum Op { kInsRows, kDelRows, kInsCols, kDelCols };

void Apply(TsWorksheet* ws, Op op, uint32_t index, uint32_t count) {
  switch (op) {
    case kInsRows: ws->InsertRows(index, count); break;
    case kDelRows: ws->DeleteRows(index, count); break;
    case kInsCols: ws->InsertCols(index, count); break;
    case kDelCols: ws->DeleteCols(index, count); break;
  }
}

struct Book {
  TsWorkbook wb;
  TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  TsWorksheet* s3 = wb.AddWorksheet("Sheet3");
  TsWorksheet* Sheet(int i) const { return i == 0 ? s1 : i == 1 ? s2 : s3; }
};

// The text of the only formula of the sheet, wherever it went.
std::string OnlyFormula(const TsWorksheet* ws) {
  const TsFormula* f = ws->Formulas.GetFirst();
  return f ? f->Text : "(none)";
}

struct TextCase {
  const char* formula;  // in Sheet1!AE100
  int sheet;            // the sheet whose lines change
  Op op;
  uint32_t index, count;
  const char* after;  // nullptr: unchanged
};

TEST(WorksheetRowCol, FormulasFollowWhatTheyPointAt) {
  const TextCase cases[] = {
      // Single cells, absolute or relative alike.
      {"A5*2", 0, kInsRows, 2, 2, "A7*2"},
      {"$A$5+A$5+$A5", 0, kInsRows, 4, 1, "$A$6+A$6+$A6"},
      {"A2", 0, kInsRows, 2, 3, nullptr},
      {"A5+1", 0, kDelRows, 0, 2, "A3+1"},
      {"A5", 0, kDelRows, 4, 1, "#REF!"},
      {"C1+$D$2", 0, kInsCols, 1, 1, "D1+$E$2"},
      {"C3", 0, kDelCols, 2, 1, "#REF!"},
      {"A1048576", 0, kInsRows, 0, 1, "#REF!"},  // pushed off the sheet
      // Ranges: an insertion inside grows them, at their first line moves them, right behind
      // them leaves them; a deletion shrinks them, a range deleted whole is #REF!.
      {"SUM(A1:A10)", 0, kInsRows, 4, 1, "SUM(A1:A11)"},
      {"SUM(A5:A10)", 0, kInsRows, 4, 1, "SUM(A6:A11)"},
      {"SUM(A1:A4)", 0, kInsRows, 4, 1, nullptr},
      {"SUM(A1:A10)", 0, kDelRows, 2, 2, "SUM(A1:A8)"},
      {"SUM(A3:A6)", 0, kDelRows, 0, 4, "SUM(A1:A2)"},
      {"SUM(A3:A4)", 0, kDelRows, 2, 2, "SUM(#REF!)"},
      {"SUM(B1:D1)", 0, kDelCols, 2, 1, "SUM(B1:C1)"},
      // Whole columns stay whole under row changes, whole rows under column changes; along
      // their own axis they move like any range.
      {"SUM(A:A)", 0, kInsRows, 0, 5, nullptr},
      {"SUM(A:A)", 0, kDelRows, 3, 2, nullptr},
      {"SUM(1:1)", 0, kInsCols, 0, 1, nullptr},
      {"SUM(3:5)", 0, kInsRows, 3, 1, "SUM(3:6)"},
      {"SUM(A:C)", 0, kDelCols, 1, 1, "SUM(A:B)"},
      // References naming a sheet follow that sheet's change only; a range over several
      // sheets names the same cells on each and stays.
      {"Sheet2!A5", 1, kInsRows, 0, 1, "Sheet2!A6"},
      {"A5+Sheet3!A5", 1, kInsRows, 0, 1, nullptr},
      {"SUM(Sheet1:Sheet3!B2:B4)", 1, kInsRows, 2, 1, nullptr},
      {"SUM(Sheet2:Sheet2!B2:B4)", 1, kInsRows, 2, 1, "SUM(Sheet2!B2:B5)"},
      {"Sheet2!B5", 1, kDelRows, 4, 1, "#REF!"},
      {"Sheet1!A5+A5", 0, kInsRows, 0, 1, "Sheet1!A6+A6"},
      // Names are not references: their definitions follow on their own.
      {"Rate*2", 0, kInsRows, 0, 1, nullptr},
  };
  for (const TextCase& c : cases) {
    Book b;
    b.wb.AddDefinedName("Rate", "Sheet1!$A$1");
    b.s1->WriteFormulaAt(99, 30, c.formula);
    Apply(b.Sheet(c.sheet), c.op, c.index, c.count);
    EXPECT_EQ(OnlyFormula(b.s1), c.after ? c.after : c.formula)
        << c.formula << " op " << c.op << " at " << c.index << " x" << c.count;
  }
}

TEST(WorksheetRowCol, FormulasMoveWithTheirCellsAndCalculate) {
  Book b;
  b.wb.Options.Include(boAutoCalc);
  b.s1->WriteNumberAt(0, 0, 1);  // A1..A4 = 1..4
  b.s1->WriteNumberAt(1, 0, 2);
  b.s1->WriteNumberAt(2, 0, 3);
  b.s1->WriteNumberAt(3, 0, 4);
  b.s1->WriteFormulaAt(5, 0, "SUM(A1:A4)");  // A6
  b.s2->WriteFormulaAt(0, 0, "Sheet1!A6*10");
  b.wb.CalcFormulas();
  EXPECT_EQ(b.s2->ReadAsNumberAt(0, 0), 100);

  b.s1->DeleteRows(1, 1);  // row 2 goes: A1..A3 = 1, 3, 4
  EXPECT_EQ(b.s1->Formulas.FindFormula(4, 0)->Text, "SUM(A1:A3)");
  EXPECT_EQ(b.s2->Formulas.FindFormula(0, 0)->Text, "Sheet1!A5*10");
  EXPECT_EQ(b.s1->ReadAsNumberAt(4, 0), 8);
  EXPECT_EQ(b.s2->ReadAsNumberAt(0, 0), 80);

  b.s1->InsertRows(0, 2);
  EXPECT_EQ(b.s1->Formulas.FindFormula(6, 0)->Text, "SUM(A3:A5)");
  EXPECT_EQ(b.s2->Formulas.FindFormula(0, 0)->Text, "Sheet1!A7*10");
  EXPECT_EQ(b.s2->ReadAsNumberAt(0, 0), 80);
  // A formula whose value depends on its place is calculated again where it went.
  b.s1->WriteFormulaAt(9, 1, "ROW()");
  b.s1->InsertRows(0, 1);
  EXPECT_EQ(b.s1->ReadAsNumberAt(10, 1), 11);
}

TEST(WorksheetRowCol, DefinedNamesFollowAndBreak) {
  Book b;
  b.wb.AddDefinedName("Data", "Sheet1!$A$1:$A$10");
  b.wb.AddDefinedName("Corner", "Sheet1!$B$2", 1);  // local to Sheet2
  b.wb.AddDefinedName("Here", "Sheet1!A1");          // relative: an offset from its user
  b.s1->WriteFormulaAt(0, 5, "SUM(Data)");
  b.s1->InsertRows(0, 2);
  EXPECT_EQ(b.wb.FindDefinedName("Data")->Formula, "Sheet1!$A$3:$A$12");
  EXPECT_EQ(b.wb.FindDefinedName("Corner", 1)->Formula, "Sheet1!$B$4");
  EXPECT_EQ(b.wb.FindDefinedName("Here")->Formula, "Sheet1!A1");
  EXPECT_EQ(b.s1->Formulas.FindFormula(2, 5)->Text, "SUM(Data)");
  b.s1->DeleteRows(0, 12);
  EXPECT_EQ(b.wb.FindDefinedName("Data")->Formula, "#REF!");
}

TEST(WorksheetRowCol, RefusalsChangeNothing) {
  struct Refusal {
    const char* what;
    Op op;
    uint32_t index, count;
    bool farCell;  // a cell in the sheet's last row and column
  };
  const Refusal cases[] = {
      {"no lines", kInsRows, 3, 0, false},
      {"no lines", kDelCols, 3, 0, false},
      {"a row past the sheet", kDelRows, 1048576, 1, false},
      {"a column past the sheet", kInsCols, 16384, 1, false},
      {"more rows than the sheet has", kDelRows, 10, 1048576, false},
      {"the last cell pushed off", kInsRows, 0, 1, true},
      {"the last cell pushed off", kInsCols, 5, 3, true},
      {"part of the merged range", kDelRows, 3, 1, false},
      {"part of the merged range", kDelCols, 1, 1, false},
      {"inside the array", kInsRows, 21, 1, false},
      {"inside the array", kInsCols, 3, 1, false},
      {"part of the array", kDelRows, 19, 2, false},
      {"part of the array", kDelCols, 3, 1, false},
  };
  for (const Refusal& c : cases) {
    Book b;
    if (c.farCell) b.s1->WriteNumberAt(1048575, 16383, 7);
    b.s1->MergeCells(2, 0, 3, 1);  // A3:B4
    b.s1->WriteNumberAt(19, 0, 5);
    b.s1->WriteArrayFormula(19, 2, 21, 3, "A20:A22*2");  // C20:D22
    b.s1->WriteFormulaAt(30, 0, "A20+$A$3");
    b.s1->WriteRowHeight(40, 30, suPoints);
    EXPECT_THROW(Apply(b.s1, c.op, c.index, c.count), EReVuriradedoz) << c.what;
    if (c.farCell) {
      EXPECT_EQ(b.s1->ReadAsNumberAt(1048575, 16383), 7) << c.what;
    }
    EXPECT_NE(b.s1->MergedCells.Find(2, 0), nullptr) << c.what;
    EXPECT_NE(b.s1->FindArrayFormula(20, 3), nullptr) << c.what;
    EXPECT_EQ(b.s1->Formulas.FindFormula(30, 0)->Text, "A20+$A$3") << c.what;
    EXPECT_NE(b.s1->FindRow(40), nullptr) << c.what;
  }
}

TEST(WorksheetRowCol, MergedRangesAndArraysMoveGrowOrGo) {
  Book b;
  b.s1->MergeCells(2, 0, 3, 1);  // A3:B4
  b.s1->WriteNumberAt(9, 0, 1);
  b.s1->WriteArrayFormula(9, 2, 10, 2, "A10:A11*2");  // C10:C11
  b.s1->InsertRows(3, 1);                              // inside the merged range: it grows
  const TsCellRange* m = b.s1->MergedCells.Find(2, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Row2, 4u);
  EXPECT_TRUE(b.s1->IsMerged(b.s1->FindCell(3, 1)));
  TsCellRange range;
  ASSERT_TRUE(b.s1->FindArrayRange(11, 2, range));
  EXPECT_EQ(range, (TsCellRange{10, 2, 11, 2}));
  EXPECT_EQ(b.s1->Formulas.FindFormula(10, 2)->Text, "A11:A12*2");
  b.s1->DeleteRows(2, 3);  // the merged range wholly
  EXPECT_TRUE(b.s1->MergedCells.IsEmpty());
  b.s1->DeleteRows(7, 2);  // the array wholly
  EXPECT_EQ(b.s1->FindArrayFormula(7, 2), nullptr);
  EXPECT_EQ(b.s1->Formulas.Count(), 0u);
}

TEST(WorksheetRowCol, EverythingTheSheetKeepsMoves) {
  Book b;
  TsWorksheet* ws = b.s1;
  ws->WriteCommentAt(5, 1, "note");
  ws->WriteHyperlinkAt(6, 1, "https://example.org");
  ws->WriteRowHeight(5, 40, suPoints);
  ws->HideRow(8);
  ws->WriteColWidth(3, 20, suChars);
  ws->StyleRanges.Set(4, 2, 9, 2, 1);  // C5:C10
  ws->WriteImage(7, 1, 0);
  ws->TopPaneHeight = 3;
  ws->SelectCell(6, 1);
  ws->SetSelection({TsCellRange{5, 1, 9, 2}});

  ws->InsertRows(2, 2);  // inside the frozen rows, above everything else
  EXPECT_NE(ws->Comments.FindComment(7, 1), nullptr);
  EXPECT_NE(ws->Hyperlinks.FindHyperlink(8, 1), nullptr);
  EXPECT_NE(ws->FindRow(7), nullptr);
  EXPECT_EQ(ws->FindRow(5), nullptr);
  EXPECT_TRUE(ws->FindRow(10) && ws->FindRow(10)->Hidden);
  EXPECT_EQ(ws->StyleRanges.Get(6, 2), 1);
  EXPECT_EQ(ws->StyleRanges.Get(11, 2), 1);
  EXPECT_EQ(ws->StyleRanges.Get(5, 2), 0);
  EXPECT_EQ(ws->GetImage(0).Row, 9u);
  EXPECT_EQ(ws->TopPaneHeight, 5);
  EXPECT_EQ(ws->ActiveRow, 8u);
  EXPECT_EQ(ws->Selection[0], (TsCellRange{7, 1, 11, 2}));

  ws->DeleteCols(0, 2);  // column B goes with its comment and link; D moves to B
  EXPECT_EQ(ws->Comments.Count(), 0u);
  EXPECT_EQ(ws->Hyperlinks.Count(), 0u);
  EXPECT_NE(ws->FindCol(1), nullptr);
  EXPECT_EQ(ws->StyleRanges.Get(6, 0), 1);
  EXPECT_EQ(ws->GetImage(0).Col, 0u);
  EXPECT_EQ(ws->ActiveCol, 0u);
  EXPECT_EQ(ws->Selection[0], (TsCellRange{7, 0, 11, 0}));
}

// Rule formulas kept as text follow through the engine: on their own sheet with their anchor,
// also when the anchor's own row goes, and on another sheet that names the changed one.
TEST(WorksheetRowCol, RuleFormulasFollowTheirSheetAndOthers) {
  struct Case {
    const char* name;
    int ruleSheet;       // where the format is
    TsCellRange range;   // its only range
    const char* formula;
    Op op;
    uint32_t index, count;  // on Sheet1
    TsCellRange rangeAfter;
    const char* after;
  };
  const Case cases[] = {
      {"rows inserted above", 0, {1, 0, 4, 0}, "A2>$B$1", kInsRows, 0, 2, {3, 0, 6, 0}, "A4>$B$3"},
      {"anchor row deleted", 0, {0, 0, 4, 0}, "A1>0", kDelRows, 0, 1, {0, 0, 3, 0}, "A1>0"},
      {"anchor row deleted, absolute", 0, {0, 0, 4, 0}, "A1>$C$10", kDelRows, 0, 1, {0, 0, 3, 0},
       "A1>$C$9"},
      {"column deleted before", 0, {0, 2, 3, 2}, "C1=B1", kDelCols, 0, 1, {0, 1, 3, 1}, "B1=A1"},
      {"another sheet names Sheet1", 1, {0, 0, 3, 0}, "A1>Sheet1!B5", kInsRows, 2, 3,
       {0, 0, 3, 0}, "A1>Sheet1!B8"},
      {"another sheet without names", 1, {0, 0, 3, 0}, "A1>B5", kInsRows, 2, 3, {0, 0, 3, 0},
       "A1>B5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Book b;
    TsWorksheet* owner = b.Sheet(c.ruleSheet);
    TsConditionalFormat f;
    f.Ranges = {c.range};
    TsCFRule rule;
    rule.Kind = cfrExpression;
    rule.Formulas = {c.formula};
    f.Rules.push_back(rule);
    ASSERT_TRUE(owner->ConditionalFormats.Add(*owner, std::move(f)));
    TsDataValidation v;
    v.Ranges = {c.range};
    v.Kind = TsValidationKind::Custom;
    v.Formula1 = c.formula;
    owner->DataValidations.Add(v);
    Apply(b.s1, c.op, c.index, c.count);
    ASSERT_EQ(owner->ConditionalFormats.Count(), 1u);
    EXPECT_EQ(owner->ConditionalFormats.Items[0].Ranges[0], c.rangeAfter);
    EXPECT_EQ(owner->ConditionalFormats.Items[0].Rules[0].Formulas[0], c.after);
    ASSERT_EQ(owner->DataValidations.Count(), 1u);
    EXPECT_EQ(owner->DataValidations.At(0).Formula1, c.after);
  }
}

// The extremes: a whole sheet's worth of rows inserted or deleted, and one formula with
// 10,000 references adjusted at once.
TEST(WorksheetRowCol, WholeSheetChangesAndLongFormulas) {
  Book b;
  b.s1->WriteNumberAt(0, 0, 1);
  EXPECT_THROW(b.s1->InsertRows(0, 1048576), EReVuriradedoz);
  EXPECT_EQ(b.s1->ReadAsNumberAt(0, 0), 1);
  b.s2->InsertRows(0, 1048576);  // an empty sheet takes it: nothing moves off
  EXPECT_EQ(b.s2->GetCellCount(), 0u);

  std::string sum = "A2";
  for (int r = 3; r <= 10001; ++r) sum += "+A" + std::to_string(r);
  b.s1->WriteFormulaAt(0, 1, sum);
  b.s1->InsertRows(1, 1);
  const std::string after = OnlyFormula(b.s1);
  EXPECT_EQ(after.substr(0, 12), "A3+A4+A5+A6+");
  EXPECT_EQ(after.substr(after.size() - 7), "+A10002");

  b.s3->WriteFormulaAt(0, 0, "Sheet1!A1*2");
  b.s1->DeleteRows(0, 1048576);  // every row
  EXPECT_EQ(b.s1->GetCellCount(), 0u);
  EXPECT_EQ(OnlyFormula(b.s3), "#REF!*2");
}

// Random insertions and deletions against a map of what each position should hold; the cells
// that survive keep their records (pointers to them stay valid).
TEST(WorksheetRowCol, CellsKeepTheirValuesAtShiftedPositions) {
  std::mt19937 rng(7);
  auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
  std::map<std::pair<uint32_t, uint32_t>, double> expect;
  for (int i = 0; i < 300; ++i) {
    const uint32_t r = pick(40), c = pick(12);
    ws->WriteNumberAt(r, c, i);
    expect[{r, c}] = i;
  }
  std::map<std::pair<uint32_t, uint32_t>, TCell*> handles;
  for (const auto& [pos, v] : expect) handles[pos] = ws->FindCell(pos.first, pos.second);
  for (int step = 0; step < 60; ++step) {
    const Op op = static_cast<Op>(pick(4));
    const bool rows = op == kInsRows || op == kDelRows;
    const bool insert = op == kInsRows || op == kInsCols;
    const uint32_t index = pick(rows ? 45 : 14), count = 1 + pick(3);
    Apply(ws, op, index, count);
    std::map<std::pair<uint32_t, uint32_t>, double> moved;
    std::map<std::pair<uint32_t, uint32_t>, TCell*> movedHandles;
    for (const auto& [pos, v] : expect) {
      auto [r, c] = pos;
      uint32_t& line = rows ? r : c;
      if (line >= index) {
        if (!insert && line < index + count) continue;
        line = insert ? line + count : line - count;
      }
      moved[{r, c}] = v;
      movedHandles[{r, c}] = handles[pos];
    }
    expect = std::move(moved);
    handles = std::move(movedHandles);
    ASSERT_EQ(ws->GetCellCount(), expect.size()) << "step " << step;
    for (const auto& [pos, v] : expect) {
      TCell* cell = ws->FindCell(pos.first, pos.second);
      ASSERT_NE(cell, nullptr) << "step " << step;
      ASSERT_EQ(cell, handles[pos]) << "step " << step;
      ASSERT_EQ(cell->NumberValue, v) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace orla
