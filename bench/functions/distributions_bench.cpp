// NORM.DIST and NORM.INV as a column of 100,000 formulas would call them: each iteration
// evaluates one formula 100,000 times, shifted down one row per call, over values spread across
// the distribution (the far tails included).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "bench_eval.h"

namespace orla {
namespace {

constexpr uint32_t kCalls = 100000;

TsCalcSheetsBook& DistributionBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook();
    TsCells& cells = b->GetSheet(b->AddSheet("Sheet1")).Cells;
    for (uint32_t r = 0; r < kCalls; ++r) {
      // x from -40 to 40 around a mean of 0; p strictly inside (0, 1).
      TCell* x = cells.AddCell(r, 0);
      x->ContentType = ctNumber;
      x->NumberValue = -40.0 + 80.0 * r / kCalls;
      TCell* p = cells.AddCell(r, 1);
      p->ContentType = ctNumber;
      p->NumberValue = (r + 0.5) / kCalls;
    }
    return b;
  }();
  return *book;
}

void EvaluateColumn(benchmark::State& state, const std::string& text) {
  EvaluateDownColumn(state, DistributionBook(), text, kCalls, 3);
}

void BM_NormDist100k(benchmark::State& state) { EvaluateColumn(state, "NORM.DIST(A1,0,1,TRUE)"); }
BENCHMARK(BM_NormDist100k)->Unit(benchmark::kMillisecond);

void BM_NormDistDensity100k(benchmark::State& state) {
  EvaluateColumn(state, "NORM.DIST(A1,0,1,FALSE)");
}
BENCHMARK(BM_NormDistDensity100k)->Unit(benchmark::kMillisecond);

void BM_NormInv100k(benchmark::State& state) { EvaluateColumn(state, "NORM.INV(B1,40,1.5)"); }
BENCHMARK(BM_NormInv100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
