// MEDIAN, PERCENTILE and LARGE over a million cells of one column: the order statistics select
// rather than sort.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "orla/formula/calc.h"
#include "bench_eval.h"

namespace orla {
namespace {

constexpr uint32_t kStatRows = 1000000;

TsCalcSheetsBook& StatBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook();
    TsCells& cells = b->GetSheet(b->AddSheet("Sheet1")).Cells;
    // Scattered values (a multiplicative walk), so that no order helps the selection.
    uint64_t x = 88172645463325252ull;
    for (uint32_t r = 0; r < kStatRows; ++r) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      TCell* c = cells.AddCell(r, 0);
      c->ContentType = ctNumber;
      c->NumberValue = static_cast<double>(x % 1000003) / 7.0;
    }
    return b;
  }();
  return *book;
}

void EvaluateStat(benchmark::State& state, const std::string& text) {
  EvaluateInBook(state, StatBook(), text, kStatRows + 1, 3);
}

void BM_Median1M(benchmark::State& state) { EvaluateStat(state, "MEDIAN(A1:A1000000)"); }
BENCHMARK(BM_Median1M)->Unit(benchmark::kMillisecond);

void BM_Percentile1M(benchmark::State& state) {
  EvaluateStat(state, "PERCENTILE(A1:A1000000,0.37)");
}
BENCHMARK(BM_Percentile1M)->Unit(benchmark::kMillisecond);

void BM_PercentileExcWholeColumn(benchmark::State& state) {
  EvaluateStat(state, "PERCENTILE.EXC(A:A,0.9)");
}
BENCHMARK(BM_PercentileExcWholeColumn)->Unit(benchmark::kMillisecond);

void BM_Large1M(benchmark::State& state) { EvaluateStat(state, "LARGE(A1:A1000000,1000)"); }
BENCHMARK(BM_Large1M)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
