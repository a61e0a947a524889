// Lookups and references under calculation: the cells OFFSET and INDIRECT reach are calculated
// before them and their dependents follow edits of those cells; the index exact lookups keep
// of a line follows every edit of it.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/lookup_cache.h"
#include "orla/formula/recalc.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "test_sizes.h"

namespace orla {
namespace {

// A book whose edits are reported to an engine.
struct Book {
  TsCalcSheetsBook B;
  TsRecalcEngine Engine{B};

  Book() {
    B.AddSheet("S1");
    B.AddSheet("S2");
  }
  TCell* Plain(int32_t s, uint32_t r, uint32_t c) {
    auto& sh = B.GetSheet(s);
    sh.Formulas.Delete(r, c);
    TCell* cell = sh.Cells.FindCell(r, c);
    if (!cell) cell = sh.Cells.AddCell(r, c);
    cell->Flags.Exclude(cfHasFormula);
    cell->ClearText();
    return cell;
  }
  void Number(int32_t s, uint32_t r, uint32_t c, double v) {
    TCell* cell = Plain(s, r, c);
    cell->ContentType = ctNumber;
    cell->NumberValue = v;
    Engine.CellChanged(s, r, c);
  }
  void Text(int32_t s, uint32_t r, uint32_t c, const std::string& t) {
    TCell* cell = Plain(s, r, c);
    cell->ContentType = ctText;
    cell->SetTextValue(t);
    Engine.CellChanged(s, r, c);
  }
  void Formula(int32_t s, uint32_t r, uint32_t c, const std::string& text) {
    B.WriteFormula(s, r, c, text);
    Engine.CellChanged(s, r, c);
  }
  const TCell* Cell(int32_t s, uint32_t r, uint32_t c) const { return B.FindCell(s, r, c); }
  std::string Value(int32_t s, uint32_t r, uint32_t c) const {
    const TCell* cell = Cell(s, r, c);
    if (!cell) return "none";
    switch (cell->ContentType) {
      case ctNumber: return std::to_string(cell->NumberValue);
      case ctText: return "'" + std::string(cell->TextValue()) + "'";
      case ctError: return GetErrorValueStr(cell->ErrorValue);
      case ctEmpty: return "empty";
      default: return "other";
    }
  }
  uint64_t Builds() const { return B.LookupCache ? B.LookupCache->Builds() : 0; }
};

std::string Snapshot(const TsCalcSheetsBook& b) {
  std::string out;
  for (const auto& sh : b.Sheets) {
    out += "sheet " + sh->Name + "\n";
    sh->Cells.ForEach([&](TCell* c) {
      out += std::to_string(c->Row) + "," + std::to_string(c->Col) + " " +
             std::to_string(static_cast<int>(c->ContentType)) + " ";
      switch (c->ContentType) {
        case ctNumber: out += std::to_string(std::bit_cast<uint64_t>(c->NumberValue)); break;
        case ctText: out += c->TextValue(); break;
        case ctError: out += std::to_string(static_cast<int>(c->ErrorValue)); break;
        default: break;
      }
      out += "\n";
    });
  }
  return out;
}

// A formula calculated before the cell it reaches through INDIRECT or OFFSET (store order is
// row by row) still sees that cell's new value, on the first calculation and after edits.
TEST(LookupRecalc, ReachedCellsAreCalculatedFirst) {
  const char* formulas[] = {
      "INDIRECT(\"B5\")*2",
      "INDIRECT(\"S1!R5C2\",FALSE)*2",
      "OFFSET(B1,4,0)*2",
      "SUM(OFFSET(B4,0,0,2,1))*2",
      "SUM(INDIRECT(\"B:B\"))*2",
      "INDEX(OFFSET(B1,0,0,9,1),5)*2",
  };
  for (const char* f : formulas) {
    Book b;
    b.Number(0, 4, 2, 3);         // C5
    b.Formula(0, 4, 1, "C5+1");   // B5
    b.Formula(0, 0, 0, f);        // A1
    b.Formula(0, 9, 0, "A1+1");   // A10: depends on A1 only
    b.Engine.Recalc();
    EXPECT_EQ(b.Value(0, 0, 0), std::to_string(8.0)) << f;
    EXPECT_EQ(b.Value(0, 9, 0), std::to_string(9.0)) << f;
    EXPECT_TRUE(b.B.ErrorLog.empty()) << f;
    // B5 is reached only through the function: its change still arrives.
    b.Number(0, 4, 2, 10);
    b.Engine.Recalc();
    EXPECT_EQ(b.Value(0, 0, 0), std::to_string(22.0)) << f;
    EXPECT_EQ(b.Value(0, 9, 0), std::to_string(23.0)) << f;
    b.Number(0, 4, 1, 1);  // B5 a value now
    b.Engine.Recalc();
    EXPECT_EQ(b.Value(0, 9, 0), std::to_string(3.0)) << f;
  }
}

// A circle made through INDIRECT or OFFSET is found as any circle is: #REF! and a log line,
// never a hang.
TEST(LookupRecalc, CirclesThroughReferencesAreFound) {
  const struct {
    const char* a1;
    const char* b1;  // nullptr: none
  } cases[] = {
      {"INDIRECT(\"A1\")", nullptr},
      {"INDIRECT(\"B1\")+1", "A1+1"},
      {"SUM(OFFSET(B1,0,0,1,1))", "A1*2"},
      {"INDIRECT(\"R1C2\",FALSE)", "INDIRECT(\"A\"&1)"},
      {"SUM(INDIRECT(\"A:A\"))", nullptr},
  };
  for (const auto& c : cases) {
    Book b;
    b.Formula(0, 0, 0, c.a1);
    if (c.b1) b.Formula(0, 0, 1, c.b1);
    CalcFormulas(b.B);
    EXPECT_EQ(b.Value(0, 0, 0), "#REF!") << c.a1;
    ASSERT_FALSE(b.B.ErrorLog.empty()) << c.a1;
    EXPECT_NE(b.B.ErrorLog[0].find("Circular reference"), std::string::npos) << c.a1;
  }
}

// The index of a long key column is made once and answers later lookups; every edit of the
// column (a value, a text, a formula result that changes) gives the new answer.
TEST(LookupRecalc, ExactLookupIndexFollowsEdits) {
  Book b;
  constexpr uint32_t n = 200;
  for (uint32_t r = 0; r < n; ++r) {
    b.Number(0, r, 0, r);                               // A: 0..199
    b.Text(0, r, 1, "v" + std::to_string(r));           // B
  }
  b.Formula(0, 0, 3, "VLOOKUP(50,A1:B200,2,FALSE)");    // D1
  b.Formula(0, 1, 3, "MATCH(E1,A1:A200,0)");            // D2
  b.Formula(0, 2, 3, "VLOOKUP(\"K\",A1:B200,2,FALSE)"); // D3
  b.Number(0, 0, 4, 120);                               // E1
  b.Engine.Recalc();
  EXPECT_EQ(b.Value(0, 0, 3), "'v50'");
  EXPECT_EQ(b.Value(0, 1, 3), std::to_string(121.0));
  EXPECT_EQ(b.Value(0, 2, 3), "#N/A");
  EXPECT_EQ(b.Builds(), 1u);  // one column, one index

  // A lookup value changes: the index stays.
  b.Number(0, 0, 4, 7);
  b.Engine.Recalc();
  EXPECT_EQ(b.Value(0, 1, 3), std::to_string(8.0));
  EXPECT_EQ(b.Builds(), 1u);

  // The key column changes: a value, then a text, then a formula.
  b.Number(0, 50, 0, 999);
  b.Number(0, 170, 0, 50);
  b.Engine.Recalc();
  EXPECT_EQ(b.Value(0, 0, 3), "'v170'");
  b.Text(0, 30, 0, "k");
  b.Engine.Recalc();
  EXPECT_EQ(b.Value(0, 2, 3), "'v30'");
  b.Formula(0, 10, 0, "E2*10");  // A11 = E2*10, E2 empty: 0
  b.Number(0, 0, 4, 199);
  b.Engine.Recalc();
  EXPECT_EQ(b.Value(0, 1, 3), std::to_string(200.0));
  b.Number(0, 1, 4, 5);  // A11 becomes 50: the first 50 now
  b.Engine.Recalc();
  EXPECT_EQ(b.Value(0, 0, 3), "'v10'");
  // A change the engine is not told of, then a full calculation.
  b.B.GetSheet(0).Cells.FindCell(10, 0)->NumberValue = -1;
  b.B.GetSheet(0).Cells.FindCell(10, 0)->Flags.Exclude(cfHasFormula);
  b.B.GetSheet(0).Formulas.Delete(10, 0);
  CalcFormulas(b.B);
  EXPECT_EQ(b.Value(0, 0, 3), "'v170'");
}

// Incremental recalculation with lookups, references made by functions and cycles through
// them gives what a full calculation gives, after every edit.
TEST(LookupRecalc, MatchesFullRecalculationAfterEveryEdit) {
  constexpr int kRows = 40, kCols = 6;
  for (uint32_t seed : {3u, 4u}) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto cell = [&]() {
      return std::string(1, static_cast<char>('A' + pick(kCols))) + std::to_string(pick(kRows) + 1);
    };
    auto expr = [&]() -> std::string {
      switch (pick(10)) {
        case 0: return "VLOOKUP(" + std::to_string(pick(8)) + ",A1:C40,3,FALSE)";
        case 1: return "VLOOKUP(" + cell() + ",B1:D40,2)";
        case 2: return "MATCH(" + cell() + ",C1:C40,0)";
        case 3: return "INDEX(A1:F40," + std::to_string(pick(kRows) + 1) + "," +
                       std::to_string(pick(kCols) + 1) + ")+1";
        case 4: return "INDIRECT(\"" + cell() + "\")*2";
        case 5: return "SUM(OFFSET(A1," + std::to_string(pick(kRows)) + "," +
                       std::to_string(pick(kCols)) + ",3,2))";
        case 6: return "INDIRECT(ADDRESS(" + std::to_string(pick(kRows) + 1) + ",MOD(" + cell() +
                       ",6)+1))";
        case 7: return "HLOOKUP(" + std::to_string(pick(8)) + ",A1:F3,2,FALSE)";
        case 8: return cell() + "+1";
        default: return "IF(" + cell() + ">3,1," + cell() + ")";
      }
    };
    Book inc, full;
    auto both = [&](auto&& f) {
      f(inc);
      f(full);
    };
    for (int i = 0; i < 150; ++i) {
      int32_t r = pick(kRows), c = pick(kCols);
      if (pick(2)) {
        std::string f = expr();
        both([&](Book& b) { b.Formula(0, r, c, f); });
      } else {
        double v = pick(8);
        both([&](Book& b) { b.Number(0, r, c, v); });
      }
    }
    inc.Engine.FullRecalc();
    CalcFormulas(full.B);
    ASSERT_EQ(Snapshot(inc.B), Snapshot(full.B));
    for (int edit = 0; edit < 300 / test::kSizeDivisor; ++edit) {
      int32_t r = pick(kRows), c = pick(kCols);
      int kind = pick(10);
      std::string f = expr();
      double v = pick(8);
      both([&](Book& b) {
        if (kind < 6) b.Number(0, r, c, v);
        else if (kind < 9) b.Formula(0, r, c, f);
        else b.Text(0, r, c, "t");
      });
      inc.Engine.Recalc();
      CalcFormulas(full.B);
      ASSERT_EQ(Snapshot(inc.B), Snapshot(full.B)) << "seed " << seed << " edit " << edit;
    }
  }
}

// In a workbook: an edit of the lookup table reaches a lookup at once.
TEST(LookupRecalc, WorkbookEditsReachLookups) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < 100; ++r) {
    sh->WriteNumberAt(r, 0, r * 2.0);
    sh->WriteNumberAt(r, 1, r * 10.0);
  }
  sh->WriteFormulaAt(0, 3, "VLOOKUP(40,A1:B100,2,FALSE)");
  sh->WriteFormulaAt(1, 3, "SUM(INDIRECT(\"B1:B\"&D3))");
  sh->WriteNumberAt(2, 3, 3);
  EXPECT_EQ(sh->ReadAsNumberAt(0, 3), 200);
  EXPECT_EQ(sh->ReadAsNumberAt(1, 3), 30);
  sh->WriteNumberAt(99, 0, 40);
  sh->WriteNumberAt(20, 0, 41);
  EXPECT_EQ(sh->ReadAsNumberAt(0, 3), 990);
  sh->WriteNumberAt(2, 1, 5);
  EXPECT_EQ(sh->ReadAsNumberAt(1, 3), 15);
  sh->WriteNumberAt(2, 3, 4);
  EXPECT_EQ(sh->ReadAsNumberAt(1, 3), 45);
}

// INDIRECT reads defined names (the sheet's own before the book's) and names of other sheets.
TEST(LookupRecalc, IndirectReadsNamesAndSheets) {
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
  TsWorksheet* s2 = wb.AddWorksheet("Data 2");
  for (uint32_t r = 0; r < 4; ++r) s2->WriteNumberAt(r, 0, r + 1.0);
  wb.AddDefinedName("Block", "'Data 2'!$A$1:$A$4");
  wb.AddDefinedName("Corner", "'Data 2'!$A$4");
  const struct {
    const char* formula;
    double value;
  } cases[] = {
      {"SUM(INDIRECT(\"Block\"))", 10},
      {"INDIRECT(\"corner\")", 4},
      {"ROWS(INDIRECT(\"Block\"))", 4},
      {"SUM(INDIRECT(\"'Data 2'!A2:A3\"))", 5},
      {"SUM(INDIRECT(\"'Data 2'!R1C1:R2C1\",FALSE))", 3},
  };
  uint32_t row = 0;
  for (const auto& c : cases) {
    s1->WriteFormulaAt(row, 0, c.formula);
    EXPECT_EQ(s1->ReadAsNumberAt(row, 0), c.value) << c.formula;
    ++row;
  }
  // A name that names no reference, and an unknown one.
  wb.AddDefinedName("Rate", "0.5");
  s1->WriteFormulaAt(row, 0, "INDIRECT(\"Rate\")");
  s1->WriteFormulaAt(row + 1, 0, "INDIRECT(\"Nothing\")");
  EXPECT_EQ(s1->ReadAsText(s1->FindCell(row, 0)), "#REF!");
  EXPECT_EQ(s1->ReadAsText(s1->FindCell(row + 1, 0)), "#REF!");
  // The data change: the sums follow.
  s2->WriteNumberAt(1, 0, 20);
  EXPECT_EQ(s1->ReadAsNumberAt(0, 0), 28);
  EXPECT_EQ(s1->ReadAsNumberAt(3, 0), 23);
}

// Two sheets that look each other up row by row: each row reads the row above on the other
// sheet, so no formula reads itself, although each table holds formulas of the other's chain.
// Only what a lookup reads makes a circle; the same lookups within one row do make one.
TEST(LookupRecalc, LookupsMakeCirclesOnlyThroughTheCellsTheyRead) {
  const struct {
    const char* claims;  // Claims!B(r) for r > 1; {prev} is row r-1, {row} row r
    const char* costs;   // Costs!B(r)
    bool circle;
  } cases[] = {
      {"VLOOKUP(A{prev},CostTable,2,FALSE)+1", "VLOOKUP(A{row},ClaimTable,2,FALSE)*10", false},
      {"VLOOKUP(A{prev},Costs!$A$1:$B$6,2)+1", "INDEX(Claims!$B$1:$B$6,{row})*10", false},
      {"INDEX(CostTable,{prev},2)+1", "VLOOKUP(A{row},Claims!A:B,2,FALSE)*10", false},
      {"VLOOKUP(A{row},CostTable,2,FALSE)+1", "VLOOKUP(A{row},ClaimTable,2,FALSE)*10", true},
  };
  auto fill = [](std::string t, uint32_t row) {
    for (auto [key, v] : {std::pair{"{prev}", row - 1}, std::pair{"{row}", row}})
      for (size_t p; (p = t.find(key)) != std::string::npos;)
        t.replace(p, std::string_view(key).size(), std::to_string(v));
    return t;
  };
  for (const auto& c : cases) {
    TsWorkbook wb;
    TsWorksheet* claims = wb.AddWorksheet("Claims");
    TsWorksheet* costs = wb.AddWorksheet("Costs");
    wb.AddDefinedName("ClaimTable", "Claims!$A$1:$B$6");
    wb.AddDefinedName("CostTable", "Costs!$A$1:$B$6");
    auto put = [](TsWorksheet* sh, uint32_t row, const std::string& text) {
      TCell* cell = sh->GetCell(row, 1);
      cell->ContentType = ctFormula;
      cell->Flags.Include(cfHasFormula);
      sh->Formulas.AddFormula(row, 1, text);
    };
    claims->WriteNumberAt(0, 1, 1);
    for (uint32_t r = 1; r <= 6; ++r) {
      for (TsWorksheet* sh : {claims, costs}) sh->WriteNumberAt(r - 1, 0, r);
      if (r > 1) put(claims, r - 1, fill(c.claims, r));
      put(costs, r - 1, fill(c.costs, r));
    }
    wb.CalcFormulas();
    if (c.circle) {
      EXPECT_EQ(costs->ReadAsText(costs->FindCell(5, 1)), "#REF!") << c.claims;
      ASSERT_FALSE(wb.ErrorMsgList.empty()) << c.claims;
      EXPECT_NE(wb.ErrorMsgList[0].find("Circular reference"), std::string::npos);
      continue;
    }
    // 1, 10, 11, 110, 111, ...: Claims!B6 = 111111, Costs!B6 = 1111110.
    EXPECT_EQ(claims->ReadAsNumberAt(5, 1), 111111) << c.claims;
    EXPECT_EQ(costs->ReadAsNumberAt(5, 1), 1111110) << c.claims;
    EXPECT_TRUE(wb.ErrorMsgList.empty()) << c.claims << ": " << wb.ErrorMsgList[0];
  }
}

// Hostile input gives error values at once: a reference text of 100,000 characters, blocks
// past the sheet, a deep chain of INDIRECT calls.
TEST(LookupRecalc, BadInputGivesErrors) {
  Book b;
  TCell* big = b.Plain(0, 0, 0);
  big->ContentType = ctText;
  big->SetTextValue("A" + std::string(100000, '1'));
  b.Formula(0, 0, 1, "INDIRECT(A1)");
  b.Formula(0, 1, 1, "INDIRECT(A1,FALSE)");
  b.Formula(0, 2, 1, "SUM(OFFSET(A1,1048575,0,2,1))");
  b.Formula(0, 3, 1, "OFFSET(A1,0,0,2000000,1)");
  b.Formula(0, 4, 1, "INDEX(A:A,2000000)");
  // Each cell of column C reads the one below it through INDIRECT, the last a value.
  constexpr uint32_t n = 2000 / test::kSizeDivisor;
  for (uint32_t r = 0; r < n; ++r)
    b.Formula(0, r, 2, "INDIRECT(\"C" + std::to_string(r + 2) + "\")+1");
  b.Number(0, n, 2, 0);
  b.Engine.Recalc();
  for (uint32_t r = 0; r < 5; ++r) EXPECT_EQ(b.Value(0, r, 1), "#REF!") << r;
  EXPECT_EQ(b.Value(0, 0, 2), std::to_string(double{n}));
  EXPECT_TRUE(b.B.ErrorLog.empty());
}

}  // namespace
}  // namespace orla
