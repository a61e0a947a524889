// Text functions as a column of 100,000 formulas would call them: each benchmark iteration
// evaluates one formula 100,000 times, shifted down one row per call (as copied down), over
// a column of numbers (A) and a column of texts (B).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "bench_eval.h"

namespace orla {
namespace {

constexpr uint32_t kCalls = 100000;

TsCalcSheetsBook& TextBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook();
    int32_t s = b->AddSheet("Sheet1");
    TsCells& cells = b->GetSheet(s).Cells;
    for (uint32_t r = 0; r < kCalls; ++r) {
      TCell* n = cells.AddCell(r, 0);
      n->ContentType = ctNumber;
      n->NumberValue = r * 12.375;
      TCell* t = cells.AddCell(r, 1);
      t->ContentType = ctText;
      t->SetTextValue("Größe " + std::to_string(r));
    }
    return b;
  }();
  return *book;
}

void EvaluateColumn(benchmark::State& state, const std::string& text) {
  EvaluateDownColumn(state, TextBook(), text, kCalls, 3, true);
}

void BM_Text100k(benchmark::State& state) { EvaluateColumn(state, "TEXT(A1,\"#,##0.00\")"); }
BENCHMARK(BM_Text100k)->Unit(benchmark::kMillisecond);

void BM_Left100k(benchmark::State& state) { EvaluateColumn(state, "LEFT(B1,4)"); }
BENCHMARK(BM_Left100k)->Unit(benchmark::kMillisecond);

void BM_Concatenate100k(benchmark::State& state) {
  EvaluateColumn(state, "CONCATENATE(B1,\": \",A1)");
}
BENCHMARK(BM_Concatenate100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
