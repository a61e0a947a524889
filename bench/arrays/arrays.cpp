// Array formulas: one element-wise product summed over 100,000 rows, and a 100,000-cell
// array result spread over its range.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/formula/calc.h"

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

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
