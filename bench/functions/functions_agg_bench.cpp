// SUMIFS with two criteria and SUMPRODUCT of a boolean product over a million rows, and
// MMULT of two 100 x 100 blocks: each evaluated as a formula of the book.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "bench_eval.h"

namespace orla {
namespace {

// Times single formulas over one shared book, built on first use before the timed loop and kept
// for the whole run. Each case passes its text to EvaluateAgg, which fails the run if the result
// is an error. The formula texts spell out this row count, so change them together.
constexpr uint32_t kAggRows = 1000000;

TsCalcSheetsBook& AggBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook();
    TsCells& cells = b->GetSheet(b->AddSheet("Sheet1")).Cells;
    static const char* const kRegions[] = {"north", "South", "east", "west"};
    for (uint32_t r = 0; r < kAggRows; ++r) {
      TCell* a = cells.AddCell(r, 0);
      a->ContentType = ctNumber;
      // The cast to int comes before the subtraction, which would wrap in unsigned arithmetic.
      // Values run from -300 to 699: row 0 gives -300, row 43 gives 1.
      a->NumberValue = static_cast<double>(static_cast<int>((r * 7) % 1000) - 300);
      TCell* v = cells.AddCell(r, 1);
      v->ContentType = ctNumber;
      v->NumberValue = static_cast<double>((r * 13) % 977);
      TCell* t = cells.AddCell(r, 2);
      t->ContentType = ctText;
      t->SetTextValue(kRegions[r % 4]);
    }
    TsCells& block = b->GetSheet(b->AddSheet("Block")).Cells;
    for (uint32_t r = 0; r < 100; ++r)
      for (uint32_t c = 0; c < 100; ++c) {
        TCell* x = block.AddCell(r, c);
        x->ContentType = ctNumber;
        x->NumberValue = static_cast<double>((r * 31 + c * 17) % 10);
      }
    return b;
  }();
  return *book;
}

void EvaluateAgg(benchmark::State& state, const std::string& text) {
  // Column F lies outside the columns the formulas read, so B:B or C:C cannot include the
  // formula's own cell.
  EvaluateInBook(state, AggBook(), text, kAggRows + 1, 5);
}

void BM_SumIfsTwoCriteria1M(benchmark::State& state) {
  EvaluateAgg(state, "SUMIFS(B1:B1000000,A1:A1000000,\">0\",C1:C1000000,\"s*\")");
}
BENCHMARK(BM_SumIfsTwoCriteria1M)->Unit(benchmark::kMillisecond);

void BM_SumIfsWholeColumns1M(benchmark::State& state) {
  EvaluateAgg(state, "SUMIFS(B:B,A:A,\">0\",C:C,\"s*\")");
}
BENCHMARK(BM_SumIfsWholeColumns1M)->Unit(benchmark::kMillisecond);

void BM_SumProductBooleanProduct1M(benchmark::State& state) {
  // The comparison yields booleans that the product turns into 0 or 1; row index 43 is the first
  // to count, adding 559.
  EvaluateAgg(state, "SUMPRODUCT((A1:A1000000>0)*B1:B1000000)");
}
BENCHMARK(BM_SumProductBooleanProduct1M)->Unit(benchmark::kMillisecond);

void BM_MMult100(benchmark::State& state) {
  // CV is column 100; SUM reduces the product matrix to one number.
  EvaluateAgg(state, "SUM(MMULT(Block!A1:CV100,Block!A1:CV100))");
}
BENCHMARK(BM_MMult100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
