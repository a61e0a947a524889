// Aggregates over a million stored cells: SUM, COUNTIF and SUMIF each walk one column of
// numbers (SUMIF a second column for the sums), evaluated as formulas of the book; SUM and a
// wildcard COUNTIF over whole columns (of numbers, of texts) visit the stored cells only;
// COUNTIF with its criterion in a cell costs what the typed criterion does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "bench_eval.h"

namespace orla {
namespace {

constexpr uint32_t kRows = 1000000;

TsCalcSheetsBook& Book() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook();
    int32_t s = b->AddSheet("Sheet1");
    TsCells& cells = b->GetSheet(s).Cells;
    for (uint32_t r = 0; r < kRows; ++r) {
      for (uint32_t c = 0; c < 2; ++c) {
        TCell* cell = cells.AddCell(r, c);
        cell->ContentType = ctNumber;
        cell->NumberValue = static_cast<double>((r * 7 + c) % 1000);
      }
    }
    // A second sheet of texts, so that the walks above see the same store as before.
    TsCells& words = b->GetSheet(b->AddSheet("Words")).Cells;
    static const char* const kWords[] = {"banana", "Bob", "apple", "b", "cherry", "Brie"};
    for (uint32_t r = 0; r < kRows; ++r) {
      TCell* text = words.AddCell(r, 0);
      text->ContentType = ctText;
      text->SetTextValue(kWords[r % 6]);
    }
    // A criterion held in a cell, on a sheet of its own.
    TCell* crit = b->GetSheet(b->AddSheet("Criteria")).Cells.AddCell(0, 0);
    crit->ContentType = ctText;
    crit->SetTextValue(">500");
    return b;
  }();
  return *book;
}

void Evaluate(benchmark::State& state, const std::string& text) {
  EvaluateInBook(state, Book(), text, kRows + 1, 0);
}

void BM_Sum1M(benchmark::State& state) { Evaluate(state, "SUM(A1:A1000000)"); }
BENCHMARK(BM_Sum1M)->Unit(benchmark::kMillisecond);

void BM_CountIf1M(benchmark::State& state) { Evaluate(state, "COUNTIF(A1:A1000000,\">500\")"); }
BENCHMARK(BM_CountIf1M)->Unit(benchmark::kMillisecond);

// The same criterion held in a cell: it costs what the typed one does.
void BM_CountIfCellCriterion1M(benchmark::State& state) {
  Evaluate(state, "COUNTIF(A1:A1000000,Criteria!A1)");
}
BENCHMARK(BM_CountIfCellCriterion1M)->Unit(benchmark::kMillisecond);

void BM_SumIf1M(benchmark::State& state) {
  Evaluate(state, "SUMIF(A1:A1000000,\">500\",B1:B1000000)");
}
BENCHMARK(BM_SumIf1M)->Unit(benchmark::kMillisecond);

void BM_SumWholeColumn1M(benchmark::State& state) { Evaluate(state, "SUM(A:A)"); }
BENCHMARK(BM_SumWholeColumn1M)->Unit(benchmark::kMillisecond);

void BM_CountIfWildcardWholeColumn1M(benchmark::State& state) {
  Evaluate(state, "COUNTIF(Words!A:A,\"b*\")");
}
BENCHMARK(BM_CountIfWildcardWholeColumn1M)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
