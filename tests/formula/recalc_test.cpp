// Incremental recalculation against full recalculation: after every edit every cell must hold
// what a full recalculation of the same book gives.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "orla/formula/recalc.h"
#include "orla/base/streams.h"
#include "orla/model/search.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "test_sizes.h"

namespace orla {
namespace {

// A book whose edits are reported to an engine.
struct Book {
  TsCalcSheetsBook B;
  TsRecalcEngine Engine{B};

  explicit Book(int sheets = 1) {
    for (int i = 0; i < sheets; ++i) B.AddSheet('S' + std::to_string(i + 1));
  }
  void Number(int32_t s, uint32_t r, uint32_t c, double v) {
    auto& sh = B.GetSheet(s);
    sh.Formulas.Delete(r, c);
    TCell* cell = sh.Cells.FindCell(r, c);
    if (!cell) cell = sh.Cells.AddCell(r, c);
    cell->Flags.Exclude(cfHasFormula);
    cell->ClearText();
    cell->ContentType = ctNumber;
    cell->NumberValue = v;
    Engine.CellChanged(s, r, c);
  }
  void Text(int32_t s, uint32_t r, uint32_t c, const std::string& t) {
    auto& sh = B.GetSheet(s);
    sh.Formulas.Delete(r, c);
    TCell* cell = sh.Cells.FindCell(r, c);
    if (!cell) cell = sh.Cells.AddCell(r, c);
    cell->Flags.Exclude(cfHasFormula);
    cell->ContentType = ctText;
    cell->SetTextValue(t);
    Engine.CellChanged(s, r, c);
  }
  void Erase(int32_t s, uint32_t r, uint32_t c) {
    auto& sh = B.GetSheet(s);
    sh.Formulas.Delete(r, c);
    sh.Cells.DeleteCell(r, c);
    Engine.CellChanged(s, r, c);
  }
  void Formula(int32_t s, uint32_t r, uint32_t c, const std::string& text) {
    B.WriteFormula(s, r, c, text);
    Engine.CellChanged(s, r, c);
  }
  const TCell* Cell(int32_t s, uint32_t r, uint32_t c) const { return B.FindCell(s, r, c); }
  double Num(int32_t s, uint32_t r, uint32_t c) const {
    const TCell* cell = Cell(s, r, c);
    return cell && cell->ContentType == ctNumber ? cell->NumberValue : -999;
  }
};

std::string Describe(const TCell* c) {
  if (!c) return "none";
  std::string s = std::to_string(c->Row) + "," + std::to_string(c->Col) + " type " +
                  std::to_string(static_cast<int>(c->ContentType)) + " ";
  switch (c->ContentType) {
    case ctNumber: return s + std::to_string(std::bit_cast<uint64_t>(c->NumberValue));
    case ctDateTime: return s + std::to_string(std::bit_cast<uint64_t>(c->DateTimeValue));
    case ctText: return s + "'" + std::string(c->TextValue()) + "'";
    case ctBoolean: return s + (c->BoolValue ? "TRUE" : "FALSE");
    case ctError: return s + std::to_string(static_cast<int>(c->ErrorValue));
    default: return s;
  }
}

// Every stored cell of both books, described; equal books give equal texts.
std::string Snapshot(const TsCalcSheetsBook& b) {
  std::string out;
  for (const auto& sh : b.Sheets) {
    out += "sheet " + sh->Name + "\n";
    sh->Cells.ForEach([&](TCell* c) { out += Describe(c) + "\n"; });
  }
  return out;
}

// Random formulas over a small area, so that they refer to each other, form chains and now
// and then cycles; with error values and whole columns and rows among them. With a row limit
// they read rows above it only (whole rows instead of columns): formulas written below the
// rows they read form no cycle.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  int Rows() const { return RowLimit > 0 ? RowLimit : kRows; }
  std::string Ref(bool other) {
    std::string r;
    if (other && Pick(4) == 0) r = "S" + std::to_string(Pick(3) + 1) + "!";
    r += static_cast<char>('A' + Pick(kCols));
    r += std::to_string(Pick(Rows()) + 1);
    return r;
  }
  std::string Range() {
    int c1 = Pick(kCols), r1 = Pick(Rows());
    int c2 = std::min(kCols - 1, c1 + Pick(3)), r2 = std::min(Rows() - 1, r1 + Pick(6));
    std::string sheet = Pick(5) == 0 ? "S" + std::to_string(Pick(3) + 1) + "!" : "";
    return sheet + static_cast<char>('A' + c1) + std::to_string(r1 + 1) + ":" +
           static_cast<char>('A' + c2) + std::to_string(r2 + 1);
  }
  // A whole column ("C:C") or row ("7:7"), now and then on another sheet.
  std::string Whole() {
    std::string sheet = Pick(4) == 0 ? "S" + std::to_string(Pick(3) + 1) + "!" : "";
    if (Pick(3) && RowLimit <= 0) {
      char c = static_cast<char>('A' + Pick(kCols));
      return sheet + c + ':' + c;
    }
    std::string r = std::to_string(Pick(Rows()) + 1);
    return sheet + r + ':' + r;
  }
  // What only the sheets' order decides: ranges over several sheets (by their ends, now and
  // then reversed, or through names) and sheet numbers.
  std::string SheetShaped() {
    const std::string ends[] = {"S1:S3!", "S2:S3!", "S3:S1!", "S1:S2!"};
    const std::string range = Range();
    const std::string over = ends[Pick(4)] + range.substr(range.find('!') + 1);
    // The names read rows 1 to 10.
    const int kind = Pick(7);
    switch (RowLimit > 0 && RowLimit <= 10 && kind >= 4 && kind <= 5 ? 0 : kind) {
      case 0: return "SUM(" + over + ")";
      case 1: return "COUNT(" + over + ")+" + Ref(true);
      case 2: return "SHEET()*10+SHEET(S" + std::to_string(Pick(3) + 1) + "!A1)";
      case 3: return Pick(2) ? "SHEETS()" : "SHEETS(" + ends[Pick(4)] + "A1)";
      case 4: return "SUM(Span)+" + Ref(false);
      case 5: return "Here*2";
      default: return "MAX(" + over + "," + Ref(true) + ")";
    }
  }
  std::string Expr(int depth) {
    if (Sheets && Pick(6) == 0) return SheetShaped();
    if (depth > 2) return Pick(3) ? Ref(true) : std::to_string(Pick(10));
    switch (Pick(13)) {
      // Errors: made here (a division by an empty or zero cell) and read through references.
      case 9: return Ref(true) + "/" + Ref(false);
      case 10: return Pick(2) ? "#DIV/0!" : "#N/A";
      case 11: return "SUM(" + Whole() + ")";
      case 12: return "COUNTIF(" + Whole() + ",\">" + std::to_string(Pick(5)) + "\")";
      case 0: return Ref(true) + "+" + Expr(depth + 1);
      case 1: return Expr(depth + 1) + "*" + Ref(false);
      case 2: return "IF(" + Ref(true) + ">" + std::to_string(Pick(5)) + "," + Expr(depth + 1) +
                     "," + Expr(depth + 1) + ")";
      case 3: return "SUM(" + Range() + ")";
      case 4: return "COUNT(" + Range() + ")+" + Ref(true);
      case 5: return Ref(true) + "&\"x\"";
      case 6: return "-" + Ref(false);
      case 7: return "MAX(" + Range() + "," + Ref(true) + ")";
      default: return "ISBLANK(" + Ref(true) + ")";
    }
  }
  static constexpr int kRows = 40, kCols = 10;
  bool Sheets = false;  // sheet-shaped formulas among the others
  int RowLimit = 0;     // rows read: 1 to RowLimit (0: all)

 private:
  std::mt19937 rng_;
};

// Applies the same edit to both books.
struct Pair {
  Book Inc{3}, Full{3};
  template <class F>
  void Both(F&& f) {
    f(Inc);
    f(Full);
  }
};

TEST(Recalc, MatchesFullRecalculationAfterEveryEdit) {
  for (uint32_t seed : {1u, 2u}) {
    Generator g(seed);
    Pair p;
    for (int i = 0; i < 1200 / test::kSizeDivisor; ++i) {
      int32_t s = g.Pick(3);
      uint32_t r = static_cast<uint32_t>(g.Pick(Generator::kRows)),
               c = static_cast<uint32_t>(g.Pick(Generator::kCols));
      if (g.Pick(3)) {
        std::string f = g.Expr(0);
        p.Both([&](Book& b) { b.Formula(s, r, c, f); });
      } else {
        double v = g.Pick(7);
        p.Both([&](Book& b) { b.Number(s, r, c, v); });
      }
    }
    p.Inc.Engine.FullRecalc();
    CalcFormulas(p.Full.B);
    ASSERT_EQ(Snapshot(p.Inc.B), Snapshot(p.Full.B));
    for (int edit = 0; edit < 200; ++edit) {
      int32_t s = g.Pick(3);
      uint32_t r = static_cast<uint32_t>(g.Pick(Generator::kRows)),
               c = static_cast<uint32_t>(g.Pick(Generator::kCols));
      int kind = g.Pick(10);
      std::string f = g.Expr(0);
      double v = g.Pick(9) - 2;
      p.Both([&](Book& b) {
        if (kind < 5) b.Number(s, r, c, v);
        else if (kind < 8) b.Formula(s, r, c, f);
        else if (kind < 9) b.Text(s, r, c, "t");
        else b.Erase(s, r, c);
      });
      p.Inc.Engine.Recalc();
      CalcFormulas(p.Full.B);
      ASSERT_EQ(Snapshot(p.Inc.B), Snapshot(p.Full.B)) << "seed " << seed << " edit " << edit;
    }
  }
}

TEST(Recalc, LongChainsBothWays) {
  // Long enough that a recursive calculation would overflow the stack.
  constexpr uint32_t n = 100000 / test::kSizeDivisor;
  for (bool reversed : {false, true}) {
    Book b;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t row = reversed ? n - 1 - i : i;
      if (i == 0) b.Number(0, row, 0, 1);
      else b.Formula(0, row, 0, 'A' + std::to_string((reversed ? row + 2 : row)) + "+1");
    }
    b.Engine.Recalc();
    uint32_t last = reversed ? 0 : n - 1;
    EXPECT_EQ(b.Num(0, last, 0), n);
    // Editing the head recalculates the whole chain, and only it.
    uint64_t before = b.B.CalcEvaluations;
    b.Number(0, reversed ? n - 1 : 0, 0, 10);
    b.Engine.Recalc();
    EXPECT_EQ(b.B.CalcEvaluations - before, n - 1);
    EXPECT_EQ(b.Num(0, last, 0), n + 9);
  }
}

TEST(Recalc, CalculatesOnlyWhatAChangeReaches) {
  Book b;
  b.Number(0, 0, 0, 1);                // A1
  b.Formula(0, 0, 1, "A1*2");          // B1
  b.Formula(0, 1, 1, "SUM(A1:A3)");    // B2
  b.Formula(0, 2, 1, "RAND()");        // B3
  b.Formula(0, 3, 1, "B3+1");          // B4
  b.Engine.Recalc();
  EXPECT_EQ(b.B.CalcEvaluations, 4u);

  struct Case {
    const char* what;
    uint32_t row, col;
    uint64_t evaluations;  // the volatile B3 and its dependent B4 always count
  } cases[] = {
      {"a cell nothing refers to", 9, 9, 2},
      {"A1: B1 and B2", 0, 0, 4},
      {"A3 inside the range: B2", 2, 0, 3},
  };
  for (const Case& c : cases) {
    uint64_t before = b.B.CalcEvaluations;
    b.Number(0, c.row, c.col, 5);
    b.Engine.Recalc();
    EXPECT_EQ(b.B.CalcEvaluations - before, c.evaluations) << c.what;
  }
  EXPECT_EQ(b.Num(0, 0, 1), 10);  // A1*2
  EXPECT_EQ(b.Num(0, 1, 1), 10);  // SUM(A1:A3) = 5 + 5
  EXPECT_EQ(b.Engine.FullRecalcCount(), 1u);
}

TEST(Recalc, IgnoredFormulasAreNotCalculated) {
  Book b;
  b.B.IgnoreFormulas = true;
  b.Number(0, 0, 0, 1);
  b.Formula(0, 0, 1, "A1+1");
  b.Engine.Recalc();
  EXPECT_EQ(b.B.CalcEvaluations, 0u);
  EXPECT_FALSE(b.Engine.HasPendingChanges());
}

TEST(Recalc, CyclesGetTheFullCalculationsResult) {
  Pair p;
  p.Both([](Book& b) {
    b.Formula(0, 0, 0, "B1+1");  // A1
    b.Formula(0, 0, 1, "A1+C1");  // B1
    b.Number(0, 0, 2, 1);        // C1
    b.Formula(0, 5, 0, "B1*2");  // A6, outside the cycle
  });
  p.Inc.Engine.Recalc();
  CalcFormulas(p.Full.B);
  EXPECT_EQ(Snapshot(p.Inc.B), Snapshot(p.Full.B));
  p.Both([](Book& b) { b.Number(0, 0, 2, 7); });
  p.Inc.Engine.Recalc();
  CalcFormulas(p.Full.B);
  EXPECT_EQ(Snapshot(p.Inc.B), Snapshot(p.Full.B));
  // Breaking the cycle.
  p.Both([](Book& b) { b.Number(0, 0, 0, 3); });
  p.Inc.Engine.Recalc();
  CalcFormulas(p.Full.B);
  EXPECT_EQ(Snapshot(p.Inc.B), Snapshot(p.Full.B));
  EXPECT_EQ(p.Inc.Num(0, 5, 0), 20);
}

TEST(Recalc, ChangedSettingsRecalculateEverything) {
  Book b;
  b.Number(0, 0, 0, 1.5);
  b.Formula(0, 0, 1, "TEXT(A1,\"0.0\")");
  b.Formula(0, 0, 2, "VALUE(\"2,5\")");
  b.Engine.Recalc();
  b.B.Settings.DecimalSeparator = ',';
  b.B.Settings.ThousandSeparator = '.';
  uint64_t full = b.Engine.FullRecalcCount();
  b.Number(0, 5, 5, 0);  // an edit nothing refers to
  b.Engine.Recalc();
  EXPECT_EQ(b.Engine.FullRecalcCount(), full + 1);
}

TEST(Recalc, MovedRecordsRebuildTheIndex) {
  Book b;
  b.Number(0, 0, 0, 1);
  b.Formula(0, 2, 0, "A1+1");
  b.Engine.Recalc();
  // Deleting row 2 moves the formula to row 1; its reference is not rewritten here, so only
  // the positions change, which the engine must notice.
  auto& sh = b.B.GetSheet(0);
  sh.Cells.DeleteRowOrCol(1, true);
  sh.Formulas.DeleteRowOrCol(1, true);
  uint64_t full = b.Engine.FullRecalcCount();
  b.Number(0, 0, 0, 4);
  b.Engine.Recalc();
  EXPECT_EQ(b.Engine.FullRecalcCount(), full + 1);
  EXPECT_EQ(b.Num(0, 1, 0), 5);
}

}  // namespace
}  // namespace orla

// The workbook recalculates through the engine as cells are written.
namespace orla {
namespace {

// A random edit of one cell by its kind (0..9): a number, a formula, a text or the cell removed.
void WriteByKind(TsWorksheet& sh, int kind, uint32_t r, uint32_t c, const std::string& f, double v) {
  if (kind < 5) sh.WriteNumberAt(r, c, v);
  else if (kind < 8) sh.WriteFormulaAt(r, c, f);
  else if (kind < 9) sh.WriteTextAt(r, c, "t");
  else if (TCell* cell = sh.FindCell(r, c)) sh.DeleteCell(cell);
}

TEST(WorkbookRecalc, EditsRecalculateWhatTheyReach) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteNumberAt(0, 0, 1);
  for (uint32_t r = 1; r < 50; ++r) sh->WriteFormulaAt(r, 0, 'A' + std::to_string(r) + "+1");
  sh->WriteFormulaAt(0, 1, "SUM(A1:A50)");
  EXPECT_EQ(sh->ReadAsNumberAt(49, 0), 50);
  EXPECT_EQ(sh->ReadAsNumberAt(0, 1), 1275);

  struct Case {
    const char* what;
    uint32_t row, col;
    uint64_t formulas;
  } cases[] = {
      {"a cell nothing refers to", 70, 5, 0},
      {"the head of the chain", 0, 0, 50},
      {"the middle of the chain", 25, 0, 25},
  };
  for (const Case& c : cases) {
    uint64_t before = wb.FormulasCalculated();
    sh->WriteNumberAt(c.row, c.col, 2);
    EXPECT_EQ(wb.FormulasCalculated() - before, c.formulas) << c.what;
  }
  EXPECT_EQ(sh->ReadAsNumberAt(49, 0), 26);  // A26 = 2, then +1 per row
}

// Work that must not be done: a save with calculation before saving calculates once, a sort
// of rows no formula reads calculates nothing, a sort of rows formulas read calculates those
// formulas (with the results of a full calculation), and a sheet's calculation calculates
// that sheet.
TEST(WorkbookRecalc, SaveSortAndSheetCalculationDoOnlyTheirShare) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  for (int s = 0; s < 3; ++s) {
    TsWorksheet* sh = wb.AddWorksheet("S" + std::to_string(s));
    for (uint32_t r = 0; r < 10; ++r) {
      sh->WriteNumberAt(r, 0, 10.0 - r);
      sh->WriteFormulaAt(r, 1, 'A' + std::to_string(r + 1) + "*2");
    }
    for (uint32_t r = 0; r < 10; ++r) sh->WriteNumberAt(r, 5, 10.0 - r);  // read by nobody
  }
  TsWorksheet* s0 = wb.GetWorksheetByIndex(0);
  s0->WriteFormulaAt(20, 0, "SUM(A1:A3)");

  wb.Options.Include(boCalcBeforeSaving);
  uint64_t before = wb.FormulasCalculated();
  TMemoryStream out;
  wb.WriteToStream(out, sfidCSV);
  EXPECT_EQ(wb.FormulasCalculated() - before, 31u);

  TsSortParams byF;
  byF.Keys.push_back({5, {}});
  before = wb.FormulasCalculated();
  wb.GetWorksheetByIndex(1)->Sort(byF, 0, 5, 9, 5);
  EXPECT_EQ(wb.FormulasCalculated() - before, 0u);
  EXPECT_EQ(wb.GetWorksheetByIndex(1)->ReadAsNumberAt(0, 5), 1);

  // Sorting A1:B10 moves the formulas with their rows (each reads its own row again);
  // SUM(A1:A3) sees the new order.
  TsSortParams byA;
  byA.Keys.push_back({0, {}});
  before = wb.FormulasCalculated();
  s0->Sort(byA, 0, 0, 9, 1);
  EXPECT_LE(wb.FormulasCalculated() - before, 11u);
  EXPECT_EQ(s0->ReadAsNumberAt(20, 0), 6);
  for (uint32_t r = 0; r < 10; ++r) {
    EXPECT_EQ(s0->ReadFormula(s0->FindCell(r, 1)), 'A' + std::to_string(r + 1) + "*2");
    EXPECT_EQ(s0->ReadAsNumberAt(r, 1), 2 * (r + 1.0)) << r;
  }

  before = wb.FormulasCalculated();
  wb.GetWorksheetByIndex(2)->CalcSheet();
  EXPECT_EQ(wb.FormulasCalculated() - before, 10u);
  EXPECT_EQ(wb.GetWorksheetByIndex(2)->ReadAsNumberAt(0, 1), 20);
}

TEST(WorkbookRecalc, OnCalcWorkbookAloneIsCalledAndIgnoredFormulasStayUncalculated) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteNumberAt(0, 0, 1);
  sh->WriteFormulaAt(0, 1, "A1+1");
  int calls = 0;
  wb.OnCalcWorkbook = [&](TsWorkbook*) { ++calls; };
  uint64_t before = wb.FormulasCalculated();
  sh->WriteNumberAt(0, 0, 5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(wb.FormulasCalculated(), before);
  EXPECT_EQ(sh->ReadAsNumberAt(0, 1), 2);

  wb.OnCalcWorkbook = nullptr;
  wb.Options.Include(boIgnoreFormulas);
  sh->WriteNumberAt(0, 0, 7);
  EXPECT_EQ(wb.FormulasCalculated(), before);
  wb.Options.Exclude(boIgnoreFormulas);
  sh->WriteNumberAt(0, 0, 8);
  EXPECT_EQ(sh->ReadAsNumberAt(0, 1), 9);
}

// Paste and replace-all write many cells in one batch: every written cell must reach its
// dependents, not only the one the batch reports at its end.
TEST(WorkbookRecalc, BatchedWritesReachEveryDependent) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < 4; ++r) sh->WriteNumberAt(r, 0, 1);
  sh->WriteFormulaAt(0, 2, "SUM(A1:A4)");
  sh->WriteFormulaAt(1, 2, "A1*10");
  sh->WriteFormulaAt(2, 2, "A4*10");
  EXPECT_EQ(sh->ReadAsNumberAt(0, 2), 4);

  TsSearchEngine engine(&wb);
  TsSearchParams find;
  find.FindText = "1";
  find.Flags.Include(sfWholeCell);
  find.Flags.Include(sfFromStart);
  TsReplaceParams replace;
  replace.ReplaceWith = "2";
  replace.Flags.Include(rpReplaceAll);
  TsWorksheet* at = nullptr;
  uint32_t row = 0, col = 0;
  engine.ReplaceFirst(find, replace, at, row, col);
  EXPECT_EQ(sh->ReadAsNumberAt(0, 2), 8);
  EXPECT_EQ(sh->ReadAsNumberAt(1, 2), 20);
  EXPECT_EQ(sh->ReadAsNumberAt(2, 2), 20);

  sh->SetSelection({{0, 0, 0, 0}});
  sh->SelectCell(0, 0);
  TMemoryStream block(std::string("5\n6\n7\n8\n"));
  wb.PasteFromClipboardStream(&block, sfidCSV, coCopyCell);
  EXPECT_EQ(sh->ReadAsNumberAt(0, 2), 26);
  EXPECT_EQ(sh->ReadAsNumberAt(1, 2), 50);
  EXPECT_EQ(sh->ReadAsNumberAt(2, 2), 80);
}

TEST(WorkbookRecalc, RemovingASheetRecalculatesEverything) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  TsWorksheet* s3 = wb.AddWorksheet("Sheet3");
  s3->WriteNumberAt(0, 0, 3);
  s1->WriteFormulaAt(0, 0, "Sheet3!A1*2");
  EXPECT_EQ(s1->ReadAsNumberAt(0, 0), 6);
  wb.RemoveWorksheet(s2);
  s3->WriteNumberAt(0, 0, 4);
  EXPECT_EQ(s1->ReadAsNumberAt(0, 0), 8);
}

// Removing a sheet calculates what read it (a broken reference, a range over sheets that
// shrank) and the sheet count; the rest keeps its values, and edits after the removal reach
// their dependents on the renumbered sheets.
TEST(WorkbookRecalc, RemovingASheetCalculatesWhatReadIt) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* s[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = wb.AddWorksheet("Sheet" + std::to_string(i + 1));
    s[i]->WriteNumberAt(0, 0, std::pow(10, i));
  }
  TCell* broken = s[0]->WriteFormulaAt(1, 0, "Sheet2!A1+1");
  TCell* span = s[0]->WriteFormulaAt(2, 0, "SUM(Sheet1:Sheet3!A1)");
  TCell* count = s[0]->WriteFormulaAt(3, 0, "SHEETS()");
  TCell* later = s[0]->WriteFormulaAt(4, 0, "Sheet4!A1*2");
  TCell* own = s[3]->WriteFormulaAt(1, 0, "A1+Sheet3!A1");
  const uint64_t before = wb.FormulasCalculated();
  wb.RemoveWorksheet(s[1]);
  EXPECT_EQ(wb.FormulasCalculated() - before, 3u);
  EXPECT_EQ(broken->ContentType, ctError);
  EXPECT_EQ(span->NumberValue, 101);
  EXPECT_EQ(count->NumberValue, 3);
  EXPECT_EQ(later->NumberValue, 2000);
  EXPECT_EQ(own->NumberValue, 1100);
  s[3]->WriteNumberAt(0, 0, 5);
  s[2]->WriteNumberAt(0, 0, 7);
  EXPECT_EQ(later->NumberValue, 10);
  EXPECT_EQ(own->NumberValue, 12);
  EXPECT_EQ(span->NumberValue, 8);
}

// Rows and columns inserted and deleted: the incremental calculation follows the moved
// positions and gives what a full calculation of the same book gives.
std::string Snapshot(const TsWorkbook& wb) {
  std::string out;
  for (int32_t i = 0; i < wb.GetWorksheetCount(); ++i) {
    const TsWorksheet* sh = wb.GetWorksheetByIndex(i);
    out += "sheet " + sh->GetName() + "\n";
    sh->Cells.ForEach([&](TCell* c) { out += Describe(c) + "\n"; });
    sh->Formulas.ForEach([&](TsFormula* f) {
      out += std::to_string(f->Row) + "," + std::to_string(f->Col) + " =" + f->Text + "\n";
    });
  }
  return out;
}

// Sheets are moved and added among the edits too, with formulas over several sheets (by their
// ends and through a name), sheet numbers and a sheet-local name.
TEST(WorkbookRecalc, MatchesFullRecalculationAcrossInsertsAndDeletes) {
  for (uint32_t seed : {3u, 4u}) {
    Generator g(seed);
    g.Sheets = true;
    TsWorkbook inc, full;
    for (TsWorkbook* wb : {&inc, &full}) {
      for (int i = 0; i < 3; ++i) wb->AddWorksheet("S" + std::to_string(i + 1));
      wb->AddDefinedName("Span", "S1:S3!$A$1:$B$10");
      wb->AddDefinedName("Here", "$C$3+S1!$A$1", 1);  // local to S2
    }
    auto both = [&](auto&& edit) {
      edit(inc);
      edit(full);
    };
    int added = 0;
    auto cellEdit = [&](bool formulasOnly) {
      const int32_t s = g.Pick(inc.GetWorksheetCount());
      const uint32_t r = static_cast<uint32_t>(g.Pick(Generator::kRows)),
                     c = static_cast<uint32_t>(g.Pick(Generator::kCols));
      const int kind = formulasOnly ? 5 : g.Pick(10);
      const std::string f = g.Expr(0);
      const double v = g.Pick(9) - 2;
      both([&](TsWorkbook& wb) {
        WriteByKind(*wb.GetWorksheetByIndex(s), kind, r, c, f, v);
      });
    };
    for (int i = 0; i < 600 / test::kSizeDivisor; ++i) cellEdit(g.Pick(3) != 0);
    inc.CalcFormulas();
    full.CalcFormulas();
    ASSERT_EQ(Snapshot(inc), Snapshot(full));
    for (int edit = 0; edit < 150; ++edit) {
      if (g.Pick(5) == 0) {
        // A sheet moved (into or out of the ranges over sheets, or one of their ends), now and
        // then one added after the last.
        const int32_t count = inc.GetWorksheetCount();
        const int sheetOp = g.Pick(6);
        if (count < 6 && sheetOp == 0) {
          const std::string name = "N" + std::to_string(++added);
          both([&](TsWorkbook& wb) { wb.AddWorksheet(name); });
        } else if (count > 2 && sheetOp == 1) {
          const int32_t s = g.Pick(count);
          both([&](TsWorkbook& wb) { wb.RemoveWorksheet(wb.GetWorksheetByIndex(s)); });
        } else {
          const int32_t from = g.Pick(count), to = g.Pick(count);
          both([&](TsWorkbook& wb) { wb.MoveWorksheet(from, to); });
        }
      } else if (g.Pick(3) == 0) {
        const int32_t s = g.Pick(inc.GetWorksheetCount());
        // Whole rows and columns, or the cells of a range shifting their band.
        const int op = g.Pick(8);
        const bool rows = op % 4 < 2;
        const uint32_t index = static_cast<uint32_t>(g.Pick(rows ? Generator::kRows + 5
                                                                 : Generator::kCols + 2));
        const uint32_t count = 1 + static_cast<uint32_t>(g.Pick(3));
        const uint32_t band = static_cast<uint32_t>(g.Pick(rows ? Generator::kCols
                                                                : Generator::kRows));
        const uint32_t width = static_cast<uint32_t>(g.Pick(2));
        const TsCellRange cells = rows ? TsCellRange{index, band, index + count - 1, band + width}
                                       : TsCellRange{band, index, band + width, index + count - 1};
        both([&](TsWorkbook& wb) {
          TsWorksheet* sh = wb.GetWorksheetByIndex(s);
          switch (op) {
            case 0: sh->InsertRows(index, count); break;
            case 1: sh->DeleteRows(index, count); break;
            case 2: sh->InsertCols(index, count); break;
            case 3: sh->DeleteCols(index, count); break;
            case 4: sh->InsertCells(cells, true); break;
            case 5: sh->DeleteCells(cells, true); break;
            case 6: sh->InsertCells(cells, false); break;
            default: sh->DeleteCells(cells, false); break;
          }
        });
      } else {
        cellEdit(false);
      }
      inc.RecalcChangedCells();
      full.CalcFormulas();
      ASSERT_EQ(Snapshot(inc), Snapshot(full)) << "seed " << seed << " edit " << edit;
    }
  }
}

// Sheets moved, added and removed in a book without cycles, so that the calculation follows
// each change instead of calculating everything: ranges over sheets a move changes or not,
// references a removal breaks, sheet numbers, a name over sheets and a sheet-local one (not in
// the last book: names make a removal calculate everything), among cell edits and column
// inserts and deletes.
TEST(WorkbookRecalc, MatchesFullRecalculationAcrossSheetMoves) {
  for (uint32_t seed : {5u, 6u, 7u}) {
    Generator g(seed);
    g.Sheets = true;
    TsWorkbook inc, full;
    for (TsWorkbook* wb : {&inc, &full}) {
      for (int i = 0; i < 3; ++i) wb->AddWorksheet("S" + std::to_string(i + 1));
      if (seed == 7) continue;
      wb->AddDefinedName("Span", "S1:S3!$A$1:$B$10");
      wb->AddDefinedName("Here", "$C$3+S1!$A$1", 1);  // local to S2
    }
    auto both = [&](auto&& edit) {
      edit(inc);
      edit(full);
    };
    // A formula reads only rows above its own.
    auto cellEdit = [&](bool formulasOnly) {
      const int32_t s = g.Pick(inc.GetWorksheetCount());
      const uint32_t r = static_cast<uint32_t>(g.Pick(Generator::kRows)),
                     c = static_cast<uint32_t>(g.Pick(Generator::kCols));
      const int kind = formulasOnly ? 5 : g.Pick(10);
      g.RowLimit = static_cast<int>(r);
      const std::string f = r > 0 ? g.Expr(0) : "7";
      const double v = g.Pick(9) - 2;
      both([&](TsWorkbook& wb) {
        WriteByKind(*wb.GetWorksheetByIndex(s), kind, r, c, f, v);
      });
    };
    for (int i = 0; i < 600 / test::kSizeDivisor; ++i) cellEdit(g.Pick(3) != 0);
    inc.CalcFormulas();
    full.CalcFormulas();
    ASSERT_EQ(Snapshot(inc), Snapshot(full));
    int added = 0;
    for (int edit = 0; edit < 300; ++edit) {
      const int op = g.Pick(6);
      const int32_t count = inc.GetWorksheetCount();
      const int sheetOp = g.Pick(3);
      if (op == 0 && count < 6 && sheetOp == 0) {
        const std::string name = "N" + std::to_string(++added);
        both([&](TsWorkbook& wb) { wb.AddWorksheet(name); });
      } else if (op == 0 && count > 2 && sheetOp == 1) {
        const int32_t s = g.Pick(count);
        both([&](TsWorkbook& wb) { wb.RemoveWorksheet(wb.GetWorksheetByIndex(s)); });
      } else if (op <= 1) {
        const int32_t from = g.Pick(count), to = g.Pick(count);
        both([&](TsWorkbook& wb) { wb.MoveWorksheet(from, to); });
      } else if (op == 2) {
        const int32_t s = g.Pick(count);
        const uint32_t index = static_cast<uint32_t>(g.Pick(Generator::kCols + 2));
        const bool insert = g.Pick(2);
        both([&](TsWorkbook& wb) {
          TsWorksheet* sh = wb.GetWorksheetByIndex(s);
          insert ? sh->InsertCols(index, 1) : sh->DeleteCols(index, 1);
        });
      } else {
        cellEdit(false);
      }
      inc.RecalcChangedCells();
      full.CalcFormulas();
      ASSERT_EQ(Snapshot(inc), Snapshot(full)) << "seed " << seed << " edit " << edit;
    }
  }
}

// A range over several sheets stays where it is while the lines of one of them move under
// it: what it reads changes, and the formulas reading it are calculated again.
TEST(WorkbookRecalc, RangesOverSheetsReadWhatMovedUnderThem) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* s[3] = {wb.AddWorksheet("Sheet1"), wb.AddWorksheet("Sheet2"),
                       wb.AddWorksheet("Sheet3")};
  for (int i = 0; i < 3; ++i)
    for (uint32_t r = 0; r < 8; ++r) s[i]->WriteNumberAt(r, 0, (i + 1) * 100 + r + 1);
  s[0]->WriteFormulaAt(20, 3, "SUM(Sheet1:Sheet3!A5)");
  s[0]->WriteFormulaAt(21, 3, "SUM(Sheet1:Sheet3!A2:A3)");
  EXPECT_EQ(s[0]->ReadAsNumberAt(20, 3), 105 + 205 + 305);
  s[1]->DeleteRows(2, 1);  // Sheet2: 206 is in A5 now, 204 in A3
  EXPECT_EQ(s[0]->Formulas.FindFormula(20, 3)->Text, "SUM(Sheet1:Sheet3!A5)");
  EXPECT_EQ(s[0]->ReadAsNumberAt(20, 3), 105 + 206 + 305);
  EXPECT_EQ(s[0]->ReadAsNumberAt(21, 3), 102 + 103 + 202 + 204 + 302 + 303);
  s[2]->InsertRows(0, 1);  // Sheet3: 304 is in A5 now
  EXPECT_EQ(s[0]->ReadAsNumberAt(20, 3), 105 + 206 + 304);
}

TEST(WorkbookRecalc, InsertingRowsCalculatesOnlyWhatMoves) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  constexpr uint32_t n = 200;
  for (uint32_t r = 0; r < n; ++r) {
    sh->WriteNumberAt(r, 0, r);
    const std::string row = std::to_string(r + 1);
    sh->WriteFormulaAt(r, 1, "A" + row + "*2");
  }
  sh->WriteFormulaAt(0, 2, "SUM(B1:B200)");
  sh->WriteFormulaAt(1, 2, "ROW()");
  sh->WriteFormulaAt(2, 2, "B1");
  struct Case {
    const char* what;
    bool rows, insert;
    uint32_t index;
    uint64_t formulas;  // calculated by the change
  } cases[] = {
      // The products and C3 only move with what they read; the sum and ROW() stand elsewhere.
      {"a row at the top", true, true, 0, 2},
      {"a row inside the sum", true, true, 100, 1},
      {"a row below everything", true, true, 500, 0},
      {"a column right of everything", false, true, 10, 0},
      // The sum shrinks and reads one product less.
      {"a row inside the sum, deleted", true, false, 50, 1},
  };
  for (const Case& c : cases) {
    const uint64_t before = wb.FormulasCalculated();
    if (c.rows)
      c.insert ? sh->InsertRows(c.index, 1) : sh->DeleteRows(c.index, 1);
    else
      c.insert ? sh->InsertCols(c.index, 1) : sh->DeleteCols(c.index, 1);
    EXPECT_EQ(wb.FormulasCalculated() - before, c.formulas) << c.what;
  }
  // Rows 1 and 101 inserted, row 51 deleted: the sum reads the 199 products left.
  EXPECT_EQ(sh->ReadAsNumberAt(1, 2), 2 * (199.0 * 200 / 2 - 49));
  EXPECT_EQ(sh->ReadAsNumberAt(2, 2), 3);
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Running totals tall enough that the calculation finds the formulas of a range through its
// column index and sums a growing range from the part read before: column C sums A from the
// top, D sums the formulas of B (=A*3), and S2 sums S1's column A. The model keeps what A
// holds (a number, a text, an error, nothing) and gives the totals with the same additions in
// the same order, so they must agree to the bit.
struct RunningTotals {
  enum Kind { kNumber, kText, kError, kEmpty };
  struct Value {
    Kind K = kEmpty;
    double V = 0;
  };
  TsWorkbook inc, full;
  std::vector<Value> a;

  explicit RunningTotals(uint32_t rows, bool upwards = false) {
    for (TsWorkbook* wb : {&inc, &full}) {
      TsWorksheet* s1 = wb->AddWorksheet("S1");
      TsWorksheet* s2 = wb->AddWorksheet("S2");
      for (uint32_t i = 0; i < rows; ++i) {
        const std::string r = std::to_string(i + 1), below = std::to_string(i + 2);
        s1->WriteNumberAt(i, 0, 0.1 * i + 1.0 / 3);
        s1->WriteFormulaAt(i, 1, "A" + r + "*3");
        // Upwards each total first waits for the one below it: the sums come longest first.
        const std::string wait = upwards ? "+IF(ISERROR(C" + below + "),0,0)" : "";
        s1->WriteFormulaAt(i, 2, "SUM($A$1:A" + r + ")" + wait);
        s1->WriteFormulaAt(i, 3, "SUM($B$1:B" + r + ")");
        s2->WriteFormulaAt(i, 0, "SUM(S1!$A$1:A" + r + ")");
      }
      wb->CalcFormulas();
    }
    for (uint32_t i = 0; i < rows; ++i) a.push_back({kNumber, 0.1 * i + 1.0 / 3});
  }
  TsWorksheet& S1(TsWorkbook& wb) { return *wb.GetWorksheetByIndex(0); }
  template <class F>
  void Both(F&& edit) {
    edit(inc);
    edit(full);
    inc.RecalcChangedCells();
    full.CalcFormulas();
  }
  // The totals of A (col 2) or of A*3 (col 3) down to each row, as the sheet should show them.
  void Check(const std::string& what) {
    for (int col : {2, 3}) {
      double sum = 0;
      bool error = false;
      for (uint32_t i = 0; i < a.size(); ++i) {
        const Value& v = a[i];
        if (v.K == kError || (col == 3 && v.K == kText)) error = true;
        if (!error && v.K == kNumber) sum += col == 2 ? v.V : v.V * 3;
        const TCell* c = S1(inc).FindCell(i, static_cast<uint32_t>(col));
        ASSERT_NE(c, nullptr) << what;
        if (error) {
          ASSERT_EQ(c->ContentType, ctError) << what << " row " << i + 1 << " col " << col;
        } else {
          ASSERT_EQ(c->ContentType, ctNumber) << what << " row " << i + 1 << " col " << col;
          ASSERT_EQ(c->NumberValue, sum) << what << " row " << i + 1 << " col " << col;
        }
      }
    }
    ASSERT_EQ(Snapshot(inc), Snapshot(full)) << what;
  }
};

TEST(RangeDependencies, RunningTotalsFollowEveryEdit) {
  struct Edit {
    const char* what;
    std::function<void(RunningTotals&)> apply;
  };
  auto number = [](uint32_t row, double v) {
    return [row, v](RunningTotals& t) {
      t.Both([&](TsWorkbook& wb) { t.S1(wb).WriteNumberAt(row, 0, v); });
      t.a[row] = {RunningTotals::kNumber, v};
    };
  };
  const Edit edits[] = {
      {"a number inside every range but the first ones", number(150, 7.25)},
      {"the first cell", number(0, -3.5)},
      {"a number near the end", number(298, 1e6)},
      {"a text, which sums pass over", [](RunningTotals& t) {
         t.Both([&t](TsWorkbook& wb) { t.S1(wb).WriteTextAt(200, 0, "x"); });
         t.a[200] = {RunningTotals::kText, 0};
       }},
      {"an error, which every total below it shows", [](RunningTotals& t) {
         t.Both([&t](TsWorkbook& wb) { t.S1(wb).WriteFormulaAt(220, 0, "1/0"); });
         t.a[220] = {RunningTotals::kError, 0};
       }},
      {"the error replaced", number(220, 2)},
      {"the text replaced", number(200, 0.7)},
      {"a cell erased", [](RunningTotals& t) {
         t.Both([&t](TsWorkbook& wb) { t.S1(wb).DeleteCell(t.S1(wb).FindCell(10, 0)); });
         t.a[10] = {RunningTotals::kEmpty, 0};
       }},
      {"an edit undone by writing the old value back", number(150, 0.1 * 150 + 1.0 / 3)},
      {"rows inserted: the ranges below grow", [](RunningTotals& t) {
         t.Both([&t](TsWorkbook& wb) { t.S1(wb).InsertRows(100, 2); });
         t.a.insert(t.a.begin() + 100, 2, RunningTotals::Value{});
         // The new rows hold no formulas: the totals there come back.
         t.Both([&t](TsWorkbook& wb) {
           for (uint32_t r : {100u, 101u}) {
             const std::string n = std::to_string(r + 1);
             t.S1(wb).WriteFormulaAt(r, 1, "A" + n + "*3");
             t.S1(wb).WriteFormulaAt(r, 2, "SUM($A$1:A" + n + ")");
             t.S1(wb).WriteFormulaAt(r, 3, "SUM($B$1:B" + n + ")");
           }
         });
       }},
      {"a number in an inserted row", number(101, 12.5)},
      {"the row a range ends on deleted", [](RunningTotals& t) {
         t.Both([&t](TsWorkbook& wb) { t.S1(wb).DeleteRows(250, 1); });
         t.a.erase(t.a.begin() + 250);
       }},
      {"a number after the deletion", number(260, -1)},
  };
  for (bool upwards : {false, true}) {
    RunningTotals t(300, upwards);
    t.Check("as built");
    for (const Edit& e : edits) {
      e.apply(t);
      t.Check(std::string(e.what) + (upwards ? " (upwards)" : ""));
      if (HasFatalFailure()) return;
    }
  }
}

// Sums over ranges reached through INDIRECT read cells whose formulas are calculated only
// after the first evaluation; the sums kept of those cells must not outlive them.
TEST(RangeDependencies, IndirectRangesSumTheCalculatedCells) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("S1");
  constexpr uint32_t rows = 100, reach = 200;
  for (uint32_t i = 0; i < rows + reach; ++i) sh->WriteFormulaAt(i, 0, "ROW()/4");
  // Written after column A: the sums come first in the store and each reaches one row
  // further than the one before.
  for (uint32_t i = 0; i < rows; ++i)
    sh->WriteFormulaAt(i, 2, "SUM(INDIRECT(\"A1:A\"&(ROW()+" + std::to_string(reach) + ")))");
  wb.CalcFormulas();
  double sum = 0;
  for (uint32_t k = 1; k <= rows + reach; ++k) {
    sum += k / 4.0;
    if (k > reach) {
      ASSERT_EQ(sh->ReadAsNumberAt(k - reach - 1, 2), sum) << "row " << k - reach;
    }
  }
}

// An array formula anchored left of the summed column spills into it: the longest totals,
// calculated first, must wait for it however the formulas of the range are found.
TEST(RangeDependencies, TotalsWaitForAnArraySpillingIntoTheirColumn) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("S1");
  constexpr uint32_t rows = 400;
  for (uint32_t i = 0; i < rows; ++i) {
    const std::string r = std::to_string(i + 1), below = std::to_string(i + 2);
    if (i < 250 || i > 252) sh->WriteNumberAt(i, 2, 1);
    sh->WriteFormulaAt(i, 3, "SUM($C$1:C" + r + ")+IF(ISERROR(D" + below + "),0,0)");
  }
  sh->WriteArrayFormula(250, 1, 252, 2, "={1,10;2,20;3,30}");  // B251:C253, 10 20 30 in C
  // Calculated first: its walks over empty columns make the column index worth its making
  // before the totals are reached.
  sh->WriteFormulaAt(0, 0, "SUM(F1:F1000)+SUM(G1:G1000)");
  wb.CalcFormulas();
  EXPECT_EQ(sh->ReadAsNumberAt(250, 2), 10);
  EXPECT_EQ(sh->ReadAsNumberAt(251, 2), 20);
  EXPECT_EQ(sh->ReadAsNumberAt(252, 2), 30);
  EXPECT_EQ(sh->ReadAsNumberAt(rows - 1, 3), rows - 3 + 60);
  EXPECT_EQ(sh->ReadAsNumberAt(251, 3), 250 + 30);
}

// A running total whose column holds a formula reading the total itself: the circle is
// reported once, the totals from it on show the error, those above keep their values, and an
// edit that breaks the circle brings the numbers back.
TEST(RangeDependencies, CircleInARunningTotal) {
  constexpr uint32_t rows = 20000 / test::kSizeDivisor, middle = rows / 2;
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("S1");
  for (uint32_t i = 0; i < rows; ++i) {
    const std::string r = std::to_string(i + 1);
    if (i == middle) sh->WriteFormulaAt(i, 0, "B" + r);
    else sh->WriteNumberAt(i, 0, 1);
    sh->WriteFormulaAt(i, 1, "SUM($A$1:A" + r + ")");
  }
  wb.CalcFormulas();
  EXPECT_EQ(sh->ReadAsNumberAt(middle - 1, 1), middle);
  for (uint32_t i : {middle, middle + 1, rows - 1}) {
    const TCell* c = sh->FindCell(i, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ContentType, ctError) << i;
  }
  sh->WriteNumberAt(middle, 0, 1);
  wb.RecalcChangedCells();
  EXPECT_EQ(sh->ReadAsNumberAt(rows - 1, 1), rows);
}

}  // namespace
}  // namespace orla
