// Aggregates under criteria calculated in full, as a book recalculates them: 1,000 SUMIFS,
// COUNTIFS and AVERAGEIFS with two criteria over the same million rows, a single SUMIFS over
// them, and a million SUMIFS over one cell each.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orla/formula/calc.h"

namespace orla {
namespace {

constexpr uint32_t kRows = 1000000;
constexpr uint32_t kFormulas = 1000;
constexpr uint32_t kRegions = 100;

// A: one of 100 region names, B: a year 2015..2024, C: an amount. Criteria in H (a region)
// and I (a year) for each formula row.
void FillData(TsCalcSheetsBook& b) {
  TsCells& cells = b.GetSheet(b.AddSheet("Sheet1")).Cells;
  for (uint32_t r = 0; r < kRows; ++r) {
    TCell* a = cells.AddCell(r, 0);
    a->ContentType = ctText;
    a->SetTextValue("Region" + std::to_string((r * 7919u) % kRegions));
    TCell* y = cells.AddCell(r, 1);
    y->ContentType = ctNumber;
    y->NumberValue = 2015 + (r / 7) % 10;
    TCell* v = cells.AddCell(r, 2);
    v->ContentType = ctNumber;
    v->NumberValue = static_cast<double>((r * 13u) % 977) + 0.25;
  }
}

const char* const kIfs[] = {
    "SUMIFS($C$1:$C$1000000,$A$1:$A$1000000,H#,$B$1:$B$1000000,\">=\"&I#)",
    "COUNTIFS($A$1:$A$1000000,H#,$B$1:$B$1000000,I#)",
    "AVERAGEIFS($C$1:$C$1000000,$A$1:$A$1000000,H#,$B$1:$B$1000000,\"<=\"&I#)",
};

std::string Row(const char* text, uint32_t row) {
  std::string s(text), n = std::to_string(row + 1);
  for (size_t p; (p = s.find('#')) != std::string::npos;) s.replace(p, 1, n);
  return s;
}

std::unique_ptr<TsCalcSheetsBook> ManyIfsBook() {
  auto b = std::make_unique<TsCalcSheetsBook>();
  FillData(*b);
  TsCells& cells = b->GetSheet(0).Cells;
  for (uint32_t i = 0; i < kFormulas; ++i) {
    TCell* h = cells.AddCell(i, 7);
    h->ContentType = ctText;
    h->SetTextValue("region" + std::to_string(i % kRegions));
    TCell* y = cells.AddCell(i, 8);
    y->ContentType = ctNumber;
    y->NumberValue = 2015 + i % 10;
    b->WriteFormula(0, i, 5, Row(kIfs[i % 3], i));
  }
  return b;
}

bool Numbers(const TsCalcSheetsBook& b, uint32_t rows, uint32_t col) {
  for (uint32_t r = 0; r < rows; ++r) {
    const TCell* c = b.FindCell(0, r, col);
    if (!c || c->ContentType != ctNumber) return false;
  }
  return true;
}

void BM_Ifs1000TwoCriteria1MRows(benchmark::State& state) {
  auto b = ManyIfsBook();
  for (auto _ : state) CalcFormulas(*b);
  if (!Numbers(*b, kFormulas, 5)) state.SkipWithError("a formula gave no number");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFormulas);
}
BENCHMARK(BM_Ifs1000TwoCriteria1MRows)->Unit(benchmark::kMillisecond)->Iterations(1);

// One formula over the million rows: nothing shares its reading.
void OnceOver1MRows(benchmark::State& state, const char* formula) {
  TsCalcSheetsBook b;
  FillData(b);
  b.WriteFormula(0, 0, 5, formula);
  for (auto _ : state) CalcFormulas(b);
  if (!Numbers(b, 1, 5)) state.SkipWithError("the formula gave no number");
}
void BM_SumIfsOnce1MRows(benchmark::State& state) {
  OnceOver1MRows(state, "SUMIFS(C1:C1000000,A1:A1000000,\"region7\",B1:B1000000,\">2018\")");
}
BENCHMARK(BM_SumIfsOnce1MRows)->Unit(benchmark::kMillisecond);
void BM_CountIfsOnce1MRows(benchmark::State& state) {
  OnceOver1MRows(state, "COUNTIFS(A1:A1000000,\"region7\",B1:B1000000,2019)");
}
BENCHMARK(BM_CountIfsOnce1MRows)->Unit(benchmark::kMillisecond);
void BM_AverageIfsOnce1MRows(benchmark::State& state) {
  OnceOver1MRows(state,
                 "AVERAGEIFS(C1:C1000000,A1:A1000000,\"region7\",B1:B1000000,\"<=2020\")");
}
BENCHMARK(BM_AverageIfsOnce1MRows)->Unit(benchmark::kMillisecond);

// Each formula reads the cells of its own row: no index is worth making.
void BM_SumIfsOneCellEach1M(benchmark::State& state) {
  TsCalcSheetsBook b;
  FillData(b);
  for (uint32_t r = 0; r < kRows; ++r)
    b.WriteFormula(0, r, 5, Row("SUMIFS(C#,A#,\"region7\",B#,\">2018\")", r));
  for (auto _ : state) CalcFormulas(b);
  if (!Numbers(b, kRows, 5)) state.SkipWithError("a formula gave no number");
}
BENCHMARK(BM_SumIfsOneCellEach1M)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orla
