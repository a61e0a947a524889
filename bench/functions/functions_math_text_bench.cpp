// Math and text functions as a column of 100,000 formulas would call them (each iteration
// evaluates one formula 100,000 times, shifted down one row per call), TEXTJOIN over a column
// of 100,000 stored cells in a whole-column reference, and SEARCH with patterns made to
// backtrack on the longest texts.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "bench_eval.h"

namespace orla {
namespace {

constexpr uint32_t kCalls = 100000;

TsCalcSheetsBook& MathTextBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook();
    TsCells& cells = b->GetSheet(b->AddSheet("Sheet1")).Cells;
    for (uint32_t r = 0; r < kCalls; ++r) {
      TCell* n = cells.AddCell(r, 0);
      n->ContentType = ctNumber;
      n->NumberValue = r * 12.375 + 0.001;
      TCell* t = cells.AddCell(r, 1);
      t->ContentType = ctText;
      t->SetTextValue("Größe " + std::to_string(r) + " Stück");
    }
    return b;
  }();
  return *book;
}

void EvaluateColumn(benchmark::State& state, const std::string& text) {
  EvaluateDownColumn(state, MathTextBook(), text, kCalls, 3);
}

void EvaluateOnce(benchmark::State& state, const std::string& text, bool errorExpected) {
  EvaluateInBook(state, MathTextBook(), text, kCalls + 1, 5, errorExpected);
}

void BM_RoundUp100k(benchmark::State& state) { EvaluateColumn(state, "ROUNDUP(A1,1)"); }
BENCHMARK(BM_RoundUp100k)->Unit(benchmark::kMillisecond);

void BM_CeilingMath100k(benchmark::State& state) {
  EvaluateColumn(state, "CEILING.MATH(A1,0.25)");
}
BENCHMARK(BM_CeilingMath100k)->Unit(benchmark::kMillisecond);

void BM_Find100k(benchmark::State& state) { EvaluateColumn(state, "FIND(\"Stück\",B1)"); }
BENCHMARK(BM_Find100k)->Unit(benchmark::kMillisecond);

void BM_SearchWildcard100k(benchmark::State& state) {
  EvaluateColumn(state, "SEARCH(\"g?*st\",B1)");
}
BENCHMARK(BM_SearchWildcard100k)->Unit(benchmark::kMillisecond);

void BM_Fixed100k(benchmark::State& state) { EvaluateColumn(state, "FIXED(A1,1)"); }
BENCHMARK(BM_Fixed100k)->Unit(benchmark::kMillisecond);

void BM_Dollar100k(benchmark::State& state) { EvaluateColumn(state, "DOLLAR(A1)"); }
BENCHMARK(BM_Dollar100k)->Unit(benchmark::kMillisecond);

void BM_Roman100k(benchmark::State& state) { EvaluateColumn(state, "ROMAN(MOD(A1,4000),2)"); }
BENCHMARK(BM_Roman100k)->Unit(benchmark::kMillisecond);

// 100,000 short texts joined: the result is too long, which is found as it grows.
void BM_TextJoinWholeColumn(benchmark::State& state) {
  EvaluateOnce(state, "TEXTJOIN(\",\",TRUE,B:B)", true);
}
BENCHMARK(BM_TextJoinWholeColumn)->Unit(benchmark::kMillisecond);

// Only the stored cells of the column are visited: the empty rows are counted, not walked.
void BM_TextJoinSparseColumn(benchmark::State& state) {
  EvaluateOnce(state, "LEN(TEXTJOIN(\"\",FALSE,C:C,A1:A10))", false);
}
BENCHMARK(BM_TextJoinSparseColumn)->Unit(benchmark::kMillisecond);

void BM_SearchHostileAny(benchmark::State& state) {
  EvaluateOnce(state, "SEARCH(\"?\"&REPT(\"a\",16000)&\"b\",REPT(\"a\",32767))", true);
}
BENCHMARK(BM_SearchHostileAny)->Unit(benchmark::kMillisecond);

void BM_SearchHostileLiteral(benchmark::State& state) {
  EvaluateOnce(state, "SEARCH(REPT(\"a\",16000)&\"b\",REPT(\"a\",32767))", true);
}
BENCHMARK(BM_SearchHostileLiteral)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
