// Inserting and deleting one row at the top of a sheet of 1,000,000 cells (100,000 rows of 10
// columns) of which 100,000 are formulas (=A{r}+B{r} in the last column): every cell moves and
// every formula is rewritten once.
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kRows = 100000;
constexpr uint32_t kCols = 10;

std::unique_ptr<TsWorkbook> MakeBook() {
  auto wb = std::make_unique<TsWorkbook>();
  TsWorksheet* ws = wb->AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < kRows; ++r) {
    for (uint32_t c = 0; c + 1 < kCols; ++c) {
      TCell* cell = ws->GetCell(r, c);
      cell->ContentType = ctNumber;
      cell->NumberValue = r * 10.0 + c;
    }
    ws->WriteFormulaAt(r, kCols - 1, "A" + std::to_string(r + 1) + "+B" + std::to_string(r + 1));
  }
  wb->CalcFormulas();
  return wb;
}

void Run(benchmark::State& state, bool insert) {
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = MakeBook();
    TsWorksheet* ws = wb->GetWorksheetByIndex(0);
    state.ResumeTiming();
    if (insert)
      ws->InsertRows(0, 1);
    else
      ws->DeleteRows(0, 1);
    benchmark::DoNotOptimize(ws->Formulas.GetFirst());
    state.PauseTiming();
    wb.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}

void BM_InsertRowAtTop(benchmark::State& state) { Run(state, true); }
void BM_DeleteRowAtTop(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_InsertRowAtTop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteRowAtTop)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
