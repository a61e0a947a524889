// Array formulas: one element-wise product summed over 100,000 rows, and a 100,000-cell
// array result spread over its range. Spills: a million-cell one made afresh (time, and the
// resident bytes it adds per spilled cell), and one input change in a sheet of 10,000 small
// spills (the formulas it calculates, per change). The dynamic-array functions: 10,000 exact
// XLOOKUPs into 100,000 rows, and FILTER, SORT, UNIQUE and SORTBY each over a million rows,
// spilled.
#include <benchmark/benchmark.h>

#include <string>

#include "common/peak_rss.h"
#include "orla/formula/calc.h"
#include "orla/formula/recalc.h"
#include "orla/model/addresses.h"

namespace orla {
namespace {

constexpr uint32_t kRows = 100000;

TsCalcSheetsBook& ColumnsBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook;
    b->AddSheet("Sheet1");
    for (uint32_t r = 0; r < kRows; ++r) {
      for (uint32_t c = 0; c < 2; ++c) {
        TCell* cell = b->GetSheet(0).Cells.AddCell(r, c);
        cell->ContentType = ctNumber;
        cell->NumberValue = r % 7 + c;
      }
    }
    return b;
  }();
  return *book;
}

// {=SUM(A1:A100000*B1:B100000)}: read both columns, multiply, sum, write one cell.
void BM_SumOfProducts100k(benchmark::State& state) {
  TsCalcSheetsBook& book = ColumnsBook();
  TsFormula* f = book.WriteArrayFormula(0, 0, 3, 0, 3, "SUM(A1:A100000*B1:B100000)");
  for (auto _ : state) {
    f->CalcState = 0;
    CalcFormula(book, 0, f);
  }
  benchmark::DoNotOptimize(book.FindCell(0, 0, 3)->NumberValue);
}
BENCHMARK(BM_SumOfProducts100k)->Unit(benchmark::kMillisecond);

// {=A1:A100000*2} over E1:E100000: every cell of the range written.
void BM_SpreadOver100k(benchmark::State& state) {
  TsCalcSheetsBook& book = ColumnsBook();
  TsFormula* f = book.WriteArrayFormula(0, 0, 4, kRows - 1, 4, "A1:A100000*2");
  for (auto _ : state) {
    f->CalcState = 0;
    CalcFormula(book, 0, f);
  }
  benchmark::DoNotOptimize(book.FindCell(0, kRows - 1, 4)->NumberValue);
}
BENCHMARK(BM_SpreadOver100k)->Unit(benchmark::kMillisecond);

// =SEQUENCE(1000000) typed as a spilling formula in B1: the array made and a million cells
// written into a fresh store.
void BM_Spill1M(benchmark::State& state) {
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<TsCalcSheetsBook>();
    book->AddSheet("Sheet1");
    TsFormula* f = book->WriteFormula(0, 0, 1, "SEQUENCE(1000000)");
    f->Dynamic = true;
    const long before = bench::StatusKB("VmRSS:");
    state.ResumeTiming();
    CalcFormula(*book, 0, f);
    state.PauseTiming();
    bytes = (bench::StatusKB("VmRSS:") - before) * 1024.0 / 1e6;
    if (book->FindCell(0, 999999, 1)->NumberValue != 1e6) state.SkipWithError("wrong spill");
    book.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_cell"] = bytes;
}
BENCHMARK(BM_Spill1M)->Unit(benchmark::kMillisecond)->Iterations(5);

// 10,000 inputs in A, each spilled three times to the right by =A<r>*{1,2,3} in C:E, and F
// reading the last spilled cell of its row: one input changed and the book recalculated.
void BM_Recalc10kSpills(benchmark::State& state) {
  constexpr uint32_t kSpills = 10000;
  TsCalcSheetsBook book;
  book.AddSheet("Sheet1");
  TsRecalcEngine engine(book);
  for (uint32_t r = 0; r < kSpills; ++r) {
    TCell* cell = book.GetSheet(0).Cells.AddCell(r, 0);
    cell->ContentType = ctNumber;
    cell->NumberValue = r;
    const std::string row = std::to_string(r + 1);
    book.WriteFormula(0, r, 2, "A" + row + "*{1,2,3}")->Dynamic = true;
    book.WriteFormula(0, r, 5, "E" + row + "+1");
  }
  engine.FullRecalc();
  const uint64_t before = book.CalcEvaluations;
  double v = 0;
  for (auto _ : state) {
    TCell* cell = book.GetSheet(0).Cells.FindCell(kSpills / 2, 0);
    cell->NumberValue = ++v;
    engine.CellChanged(0, kSpills / 2, 0);
    engine.Recalc();
  }
  if (book.GetSheet(0).Cells.FindCell(kSpills / 2, 5)->NumberValue != v * 3 + 1)
    state.SkipWithError("wrong value");
  state.counters["evaluations_per_change"] =
      static_cast<double>(book.CalcEvaluations - before) / static_cast<double>(state.iterations());
  state.counters["full_recalcs"] = static_cast<double>(engine.FullRecalcCount());
}
BENCHMARK(BM_Recalc10kSpills)->Unit(benchmark::kMicrosecond);

// A million rows in A: r mod 1000 (so UNIQUE keeps a thousand), for FILTER, SORT, UNIQUE and
// SORTBY.
TsCalcSheetsBook& MillionRowsBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook;
    b->AddSheet("Sheet1");
    for (uint32_t r = 0; r < 1000000; ++r) {
      TCell* cell = b->GetSheet(0).Cells.AddCell(r, 0);
      cell->ContentType = ctNumber;
      cell->NumberValue = (r * 7919u) % 1000;
    }
    return b;
  }();
  return *book;
}

// One spilling formula in row 1 of its own column over the million rows, calculated afresh
// each time (its spill written again).
void BM_ArrayFunction1M(benchmark::State& state, uint32_t col, const char* text) {
  TsCalcSheetsBook& book = MillionRowsBook();
  TsFormula* f = book.WriteFormula(0, 0, col, text);
  f->Dynamic = true;
  for (auto _ : state) {
    f->CalcState = 0;
    CalcFormula(book, 0, f);
  }
  if (book.FindCell(0, 1, col) == nullptr) state.SkipWithError("no spill");
}
BENCHMARK_CAPTURE(BM_ArrayFunction1M, FILTER, 2, "FILTER(A1:A1000000,A1:A1000000>500)")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ArrayFunction1M, SORT, 3, "SORT(A1:A1000000)")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ArrayFunction1M, UNIQUE, 4, "UNIQUE(A1:A1000000)")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ArrayFunction1M, SORTBY, 5, "SORTBY(A1:A1000000,A1:A1000000,-1)")
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// 100,000 keys in A (their values in B), and 10,000 exact XLOOKUPs of keys spread over them
// in D, recalculated in full.
void BM_XLookup10kIn100k(benchmark::State& state) {
  TsCalcSheetsBook book;
  book.AddSheet("Sheet1");
  TsRecalcEngine engine(book);
  for (uint32_t r = 0; r < kRows; ++r) {
    TCell* key = book.GetSheet(0).Cells.AddCell(r, 0);
    key->ContentType = ctNumber;
    key->NumberValue = r * 3 + 1;
    TCell* value = book.GetSheet(0).Cells.AddCell(r, 1);
    value->ContentType = ctNumber;
    value->NumberValue = r;
  }
  for (uint32_t r = 0; r < 10000; ++r)
    book.WriteFormula(0, r, 3, "XLOOKUP(" + std::to_string((r * 97 % kRows) * 3 + 1) +
                                   ",A1:A100000,B1:B100000)");
  for (auto _ : state) engine.FullRecalc();
  if (book.GetSheet(0).Cells.FindCell(9999, 3)->NumberValue != 9999 * 97 % kRows)
    state.SkipWithError("wrong value");
}
BENCHMARK(BM_XLookup10kIn100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
