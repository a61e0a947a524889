// Formatting a whole column of a sheet of 1,000,000 rows (a header click and then Bold): an
// empty column beside the data, a column full of cells, and the toggle back. The formatting
// of an empty column must not depend on the rows; a full one pays one write per stored cell.
// Also sorting 100,000 rows that each carry a formula of their own row.
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kRows = 1000000;

// Numbers in columns A and C, rows 0..kRows-1; B stays empty.
std::unique_ptr<TsWorkbook> MakeBook() {
  auto wb = std::make_unique<TsWorkbook>();
  TsWorksheet* ws = wb->AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < kRows; ++r) {
    for (uint32_t c : {0u, 2u}) {
      TCell* cell = ws->GetCell(r, c);
      cell->ContentType = ctNumber;
      cell->NumberValue = r;
    }
  }
  return wb;
}

void Run(benchmark::State& state, uint32_t col) {
  auto wb = MakeBook();
  TsWorksheet* ws = wb->GetWorksheetByIndex(0);
  const uint64_t cells = ws->GetCellCount();
  bool on = true;
  for (auto _ : state) {
    ws->ChangeColFormats(col, col, ws->FontStyleEdit(fssBold, on));
    on = !on;
  }
  if (ws->GetCellCount() != cells) state.SkipWithError("cells were created");
  state.counters["rows"] = kRows;
}

void BM_BoldEmptyColumnOf1MRowSheet(benchmark::State& state) { Run(state, 1); }
void BM_BoldFullColumnOf1MRows(benchmark::State& state) { Run(state, 0); }

BENCHMARK(BM_BoldEmptyColumnOf1MRowSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoldFullColumnOf1MRows)->Unit(benchmark::kMillisecond);

// 100,000 rows: A a descending key, B =An*2; sorting moves every formula with its row.
void BM_SortRowsWithFormulas(benchmark::State& state) {
  constexpr uint32_t kSortRows = 100000;
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = std::make_unique<TsWorkbook>();
    TsWorksheet* ws = wb->AddWorksheet("Sheet1");
    for (uint32_t r = 0; r < kSortRows; ++r) {
      ws->WriteNumberAt(r, 0, kSortRows - r);
      ws->WriteFormulaAt(r, 1, "A" + std::to_string(r + 1) + "*2");
    }
    TsSortParams p;
    p.SortByCols = true;
    p.Keys.push_back({0, {}});
    state.ResumeTiming();
    ws->Sort(p, 0, 0, kSortRows - 1, 1);
    benchmark::DoNotOptimize(ws->FindCell(0, 1));
    state.PauseTiming();
    wb.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSortRows);
}
BENCHMARK(BM_SortRowsWithFormulas)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
