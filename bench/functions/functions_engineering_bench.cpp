// Engineering functions as a column of 100,000 formulas would call them: each iteration
// evaluates one formula 100,000 times, shifted down one row per call, over stored numbers.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "bench_eval.h"

namespace orla {
namespace {

// Times conversions and ERF by evaluating one formula down a shared column of numbers, built once
// before timing. This count sets both the stored rows and the calls, so the last shifted reference
// still lands on a stored number.
constexpr uint32_t kCalls = 100000;

TsCalcSheetsBook& EngineeringBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook();
    TsCells& cells = b->GetSheet(b->AddSheet("Sheet1")).Cells;
    for (uint32_t r = 0; r < kCalls; ++r) {
      TCell* n = cells.AddCell(r, 0);
      n->ContentType = ctNumber;
      // Gives -500 to 499, repeating every 1000 rows. This stays inside DEC2BIN's -512 to 511
      // limits; a value beyond them would give an error and end the run.
      n->NumberValue = static_cast<double>(r % 1000) - 500.0;
    }
    return b;
  }();
  return *book;
}

void EvaluateColumn(benchmark::State& state, const std::string& text) {
  EvaluateDownColumn(state, EngineeringBook(), text, kCalls, 3);
}

void BM_Dec2BinRoundTrip(benchmark::State& state) {
  EvaluateColumn(state, "BIN2DEC(DEC2BIN(A1))");
}
BENCHMARK(BM_Dec2BinRoundTrip)->Unit(benchmark::kMillisecond);

void BM_ConvertPrefixed(benchmark::State& state) {
  EvaluateColumn(state, "CONVERT(A1,\"km/h\",\"mph\")");
}
BENCHMARK(BM_ConvertPrefixed)->Unit(benchmark::kMillisecond);

void BM_ConvertTemperature(benchmark::State& state) {
  // Temperature needs an offset as well as a factor: -500 becomes -868.
  EvaluateColumn(state, "CONVERT(A1,\"C\",\"F\")");
}
BENCHMARK(BM_ConvertTemperature)->Unit(benchmark::kMillisecond);

// Dividing by 100 keeps the argument between -5 and 4.99.
void BM_Erf(benchmark::State& state) { EvaluateColumn(state, "ERF(A1/100)"); }
BENCHMARK(BM_Erf)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
