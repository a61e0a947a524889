// The complex-number and Bessel functions as a column of 100,000 formulas would call them:
// each iteration evaluates one formula 100,000 times, shifted down one row per call. The
// complex numbers are texts in cells (parsed and written back each call); Bessel's x runs
// from 0 to 50 and its order from 0 to 9.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "bench_eval.h"

namespace orla {
namespace {

constexpr uint32_t kCalls = 100000;

TsCalcSheetsBook& ComplexBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook();
    TsCells& cells = b->GetSheet(b->AddSheet("Sheet1")).Cells;
    for (uint32_t r = 0; r < kCalls; ++r) {
      TCell* z = cells.AddCell(r, 0);
      z->ContentType = ctText;
      z->SetTextValue(std::to_string(r % 997) + "." + std::to_string(r % 13) + "-" +
                      std::to_string(r % 89) + ".25i");
      TCell* x = cells.AddCell(r, 1);
      x->ContentType = ctNumber;
      x->NumberValue = 50.0 * r / kCalls;
      TCell* n = cells.AddCell(r, 2);
      n->ContentType = ctNumber;
      n->NumberValue = r % 10;
    }
    return b;
  }();
  return *book;
}

void EvaluateColumn(benchmark::State& state, const std::string& text, bool textResult = false) {
  EvaluateDownColumn(state, ComplexBook(), text, kCalls, 4, textResult);
}

void BM_ImProduct100k(benchmark::State& state) {
  EvaluateColumn(state, "IMPRODUCT(A1,\"2-3i\")", true);
}
BENCHMARK(BM_ImProduct100k)->Unit(benchmark::kMillisecond);

void BM_ImSum100k(benchmark::State& state) {
  EvaluateColumn(state, "IMSUM(A1,A2,\"1+i\")", true);
}
BENCHMARK(BM_ImSum100k)->Unit(benchmark::kMillisecond);

void BM_BesselJ100k(benchmark::State& state) { EvaluateColumn(state, "BESSELJ(B1,C1)"); }
BENCHMARK(BM_BesselJ100k)->Unit(benchmark::kMillisecond);

void BM_BesselK100k(benchmark::State& state) { EvaluateColumn(state, "BESSELK(B1+0.1,C1)"); }
BENCHMARK(BM_BesselK100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
