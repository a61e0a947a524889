// Full and incremental recalculation: chains, a grid of neighbours, prefix sums, and an edit
// with few dependents in a big book next to the full recalculation of the same edit.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orla/formula/recalc.h"
#include "orla/model/addresses.h"

namespace orla {
namespace {

std::string Ref(uint32_t row, uint32_t col) { return GetColString(col) + std::to_string(row + 1); }

struct Book {
  TsCalcSheetsBook B;
  TsRecalcEngine Engine{B};
  Book() { B.AddSheet("Sheet1"); }
  void Number(uint32_t r, uint32_t c, double v) {
    TCell* cell = B.GetSheet(0).Cells.FindCell(r, c);
    if (!cell) cell = B.GetSheet(0).Cells.AddCell(r, c);
    cell->ContentType = ctNumber;
    cell->NumberValue = v;
    Engine.CellChanged(0, r, c);
  }
  void Formula(uint32_t r, uint32_t c, const std::string& text) { B.WriteFormula(0, r, c, text); }
};

std::unique_ptr<Book> Chain(uint32_t n) {
  auto b = std::make_unique<Book>();
  b->Number(0, 0, 1);
  for (uint32_t i = 1; i < n; ++i) b->Formula(i, 0, Ref(i - 1, 0) + "+1");
  return b;
}

// The whole calculation alone, as every edit did before the index existed.
void BM_ChainCalcFormulas(benchmark::State& state) {
  auto b = Chain(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) CalcFormulas(b->B);
}
BENCHMARK(BM_ChainCalcFormulas)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The full recalculation of the engine: the whole calculation plus a fresh index.
void BM_ChainFullRecalc(benchmark::State& state) {
  auto b = Chain(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) b->Engine.FullRecalc();
}
BENCHMARK(BM_ChainFullRecalc)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Editing the head of the chain: everything after it is recalculated incrementally.
void BM_ChainEditHead(benchmark::State& state) {
  auto b = Chain(static_cast<uint32_t>(state.range(0)));
  b->Engine.FullRecalc();
  double v = 1;
  for (auto _ : state) {
    b->Number(0, 0, ++v);
    b->Engine.Recalc();
  }
}
BENCHMARK(BM_ChainEditHead)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Grid300(benchmark::State& state) {
  constexpr uint32_t n = 300;
  Book b;
  for (uint32_t i = 0; i < n; ++i) {
    b.Number(0, i, 1);
    b.Number(i, 0, 1);
  }
  for (uint32_t r = 1; r < n; ++r)
    for (uint32_t c = 1; c < n; ++c) b.Formula(r, c, Ref(r, c - 1) + "+" + Ref(r - 1, c));
  for (auto _ : state) b.Engine.FullRecalc();
}
BENCHMARK(BM_Grid300)->Unit(benchmark::kMillisecond);

void BM_PrefixSums10k(benchmark::State& state) {
  constexpr uint32_t n = 10000;
  Book b;
  for (uint32_t i = 0; i < n; ++i) {
    b.Number(i, 0, i);
    b.Formula(i, 1, "SUM(A$1:A" + std::to_string(i + 1) + ")");
  }
  for (auto _ : state) b.Engine.FullRecalc();
}
BENCHMARK(BM_PrefixSums10k)->Unit(benchmark::kMillisecond);

// A book of 100,000 independent formulas and one input with 10 dependents: the edit alone
// (incremental) against the full recalculation the same edit used to cost.
std::unique_ptr<Book> TenDependents() {
  auto b = std::make_unique<Book>();
  for (uint32_t i = 0; i < 100000; ++i) {
    b->Number(i, 0, i);
    b->Formula(i, 1, Ref(i, 0) + "*2");
  }
  b->Number(0, 3, 1);
  for (uint32_t i = 0; i < 10; ++i) b->Formula(i, 4, "D1+" + std::to_string(i));
  b->Engine.FullRecalc();
  return b;
}

void BM_EditWithTenDependents(benchmark::State& state) {
  auto b = TenDependents();
  double v = 1;
  uint64_t before = b->B.CalcEvaluations;
  for (auto _ : state) {
    b->Number(0, 3, ++v);
    b->Engine.Recalc();
  }
  state.counters["formulas_per_edit"] =
      static_cast<double>(b->B.CalcEvaluations - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EditWithTenDependents)->Unit(benchmark::kMicrosecond);

void BM_EditWithTenDependentsFull(benchmark::State& state) {
  auto b = TenDependents();
  double v = 1;
  for (auto _ : state) {
    b->Number(0, 3, ++v);
    CalcFormulas(b->B);
  }
}
BENCHMARK(BM_EditWithTenDependentsFull)->Unit(benchmark::kMicrosecond);

// The running-total shape: numbers in A and B, C=A+B, D=C*2+D above, E=SUM($A$1:A row),
// three formulas a row. Filling the book and its first calculation, as a book built from an
// array of values and formula texts would be.
void FillRunningTotals(Book& b, uint32_t rows) {
  for (uint32_t i = 0; i < rows; ++i) {
    const std::string r = std::to_string(i + 1);
    b.Number(i, 0, i % 100);
    b.Number(i, 1, (i * 7) % 13);
    b.Formula(i, 2, "A" + r + "+B" + r);
    b.Formula(i, 3, i == 0 ? "C1*2" : "C" + r + "*2+D" + std::to_string(i));
    b.Formula(i, 4, "SUM($A$1:A" + r + ")");
  }
}

void BM_RunningTotalsBuild(benchmark::State& state) {
  const auto rows = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    Book b;
    FillRunningTotals(b, rows);
    b.Engine.FullRecalc();
    benchmark::DoNotOptimize(b.B.CalcEvaluations);
  }
}
BENCHMARK(BM_RunningTotalsBuild)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The full recalculation alone, of a book filled once.
void BM_RunningTotalsFullRecalc(benchmark::State& state) {
  Book b;
  FillRunningTotals(b, static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) b.Engine.FullRecalc();
}
BENCHMARK(BM_RunningTotalsFullRecalc)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One input at the top changed: every D and E below it is recalculated.
void BM_RunningTotalsEditTop(benchmark::State& state) {
  Book b;
  FillRunningTotals(b, static_cast<uint32_t>(state.range(0)));
  b.Engine.FullRecalc();
  double v = 1;
  for (auto _ : state) {
    b.Number(0, 0, ++v);
    b.Engine.Recalc();
  }
}
BENCHMARK(BM_RunningTotalsEditTop)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Bad input: a running total over a million rows whose column holds, halfway down, a formula
// reading the total of its own row. One circle, reported once; the totals below show the error.
void BM_RunningTotalWithCircle(benchmark::State& state) {
  const auto rows = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    Book b;
    for (uint32_t i = 0; i < rows; ++i) {
      const std::string r = std::to_string(i + 1);
      if (i == rows / 2) b.Formula(i, 0, "B" + r);
      else b.Number(i, 0, 1);
      b.Formula(i, 1, "SUM($A$1:A" + r + ")");
    }
    b.Engine.FullRecalc();
    if (b.B.ErrorLog.size() != 1) state.SkipWithError("expected one circular reference");
  }
}
BENCHMARK(BM_RunningTotalWithCircle)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
