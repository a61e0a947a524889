// Sorting a block of 100,000 rows by 3 columns: numbers, texts, and both keys together.
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Also the divisor behind the items rate, so all three benchmarks report time per filled row.
constexpr uint32_t kRows = 100000;

std::unique_ptr<TsWorkbook> MakeBook(bool textKeys) {
  auto wb = std::make_unique<TsWorkbook>();
  TsWorksheet* ws = wb->AddWorksheet("Sheet1");
  // Any nonzero seed works, but zero would stay zero through the xorshift steps below. Being
  // fixed, it gives every iteration the same cells.
  uint32_t x = 2463534242u;
  for (uint32_t r = 0; r < kRows; ++r) {
    for (uint32_t c = 0; c < 3; ++c) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      TCell* cell = ws->GetCell(r, c);
      if (textKeys && c == 0) {
        cell->ContentType = ctText;
        // 100,000 rows draw from at most 50,000 texts, so about two rows share each one and the
        // second sort key has ties to settle.
        cell->SetTextValue("Item " + std::to_string(x % 50000));
      } else {
        cell->ContentType = ctNumber;
        cell->NumberValue = static_cast<double>(x % 1000000) / 7.0;
      }
    }
  }
  return wb;
}

void Run(benchmark::State& state, bool textKeys, TsSortParams params, uint32_t lastRow = kRows - 1) {
  for (auto _ : state) {
    state.PauseTiming();
    // Sorting reorders the sheet in place, so a reused book would be timed on already sorted rows
    // from the second iteration on.
    auto wb = MakeBook(textKeys);
    TsWorksheet* ws = wb->GetWorksheetByIndex(0);
    state.ResumeTiming();
    ws->Sort(params, 0, 0, lastRow, 2);
    benchmark::DoNotOptimize(ws->FindCell(0, 0));
    state.PauseTiming();
    // Freed while the clock is paused; left to the end of the scope, the destructor would count as
    // sorting time.
    wb.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SortNumbers(benchmark::State& state) {
  TsSortParams p;
  p.Keys.push_back({1, {}});
  Run(state, false, p);
}

void BM_SortTextCaseInsensitiveThenNumber(benchmark::State& state) {
  TsSortParams p;
  p.Keys.push_back({0, {ssoCaseInsensitive}});
  p.Keys.push_back({2, {ssoDescending}});
  Run(state, true, p);
}

// Whole columns, as a grid selects them: 1,048,576 rows of which 100,000 are used.
void BM_SortWholeColumns(benchmark::State& state) {
  TsSortParams p;
  p.Keys.push_back({1, {}});
  // Row indexes are zero-based and inclusive: 1048575 ends a block of 1,048,576 rows, 948,576 of
  // them empty.
  Run(state, false, p, 1048575);
}

BENCHMARK(BM_SortNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortWholeColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortTextCaseInsensitiveThenNumber)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
