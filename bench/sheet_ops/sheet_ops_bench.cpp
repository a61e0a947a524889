// Sheet operations at scale: a million cells through GetCell, FindCell and the bounds, deleting
// a row near the top of a sheet on every per-cell store (linear in the records, over growing
// sheets), and the string hash list with a million long keys whose hashes all collide.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "orla/model/string_hash_list.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kRows = 100000, kCols = 10;

void BM_GetCell1M(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = std::make_unique<TsWorkbook>();
    TsWorksheet* sheet = wb->AddWorksheet("Sheet1");
    state.ResumeTiming();
    for (uint32_t r = 0; r < kRows; ++r)
      for (uint32_t c = 0; c < kCols; ++c) {
        TCell* cell = sheet->GetCell(r, c);
        cell->ContentType = ctNumber;
        cell->NumberValue = r;
      }
    benchmark::DoNotOptimize(sheet->GetLastRowIndex());
    state.PauseTiming();
    wb.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_GetCell1M)->Unit(benchmark::kMillisecond);

// A sheet of rows x 10 number cells.
std::unique_ptr<TsWorkbook> FilledBook(uint32_t rows) {
  auto wb = std::make_unique<TsWorkbook>();
  TsWorksheet* sheet = wb->AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < kCols; ++c) {
      TCell* cell = sheet->AddCell(r, c);
      cell->ContentType = ctNumber;
      cell->NumberValue = r;
    }
  return wb;
}

void BM_FindCell1M(benchmark::State& state) {
  auto wb = FilledBook(kRows);
  const TsWorksheet* sheet = wb->GetWorksheetByIndex(0);
  for (auto _ : state) {
    double sum = 0;
    for (uint32_t c = 0; c < kCols; ++c)
      for (uint32_t r = 0; r < kRows; ++r) sum += sheet->FindCell(r, c)->NumberValue;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_FindCell1M)->Unit(benchmark::kMillisecond);

void BM_BoundsRecomputed(benchmark::State& state) {
  auto wb = FilledBook(kRows);
  TsWorksheet* sheet = wb->GetWorksheetByIndex(0);
  for (auto _ : state) {
    sheet->UpdateCaches();
    benchmark::DoNotOptimize(sheet->GetLastColIndex() + sheet->GetLastRowIndex());
  }
}
BENCHMARK(BM_BoundsRecomputed)->Unit(benchmark::kMillisecond);

// Every store of a sheet with rows x 10 cells, one comment, hyperlink and formula per row and a
// two-row merge every tenth row: row 2 is deleted from each.
void BM_DeleteRowNearTopAllStores(benchmark::State& state) {
  const auto rows = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = FilledBook(rows);
    TsWorksheet* sheet = wb->GetWorksheetByIndex(0);
    for (uint32_t r = 0; r < rows; ++r) {
      sheet->Comments.AddComment(r, 1, "note");
      sheet->Hyperlinks.AddHyperlink(r, 2, "https://example.org/");
      sheet->Formulas.AddFormula(r, 3, "A1+1");
      if (r % 10 == 0) sheet->MergedCells.AddRange(r, 5, r + 1, 6);
    }
    state.ResumeTiming();
    sheet->Cells.DeleteRowOrCol(2, true);
    sheet->Comments.DeleteRowOrCol(2, true);
    sheet->Hyperlinks.DeleteRowOrCol(2, true);
    sheet->Formulas.DeleteRowOrCol(2, true);
    sheet->MergedCells.DeleteRowOrCol(2, true);
    benchmark::DoNotOptimize(sheet->FindCell(2, 0));
    state.PauseTiming();
    wb.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DeleteRowNearTopAllStores)
    ->RangeMultiplier(2)
    ->Range(25000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Keys of 48 bytes sharing a 40-byte prefix: the list's hash ignores bytes 32 and on, so every
// key has the same hash.
std::vector<std::string> CollidingKeys(int n) {
  std::vector<std::string> keys;
  keys.reserve(n);
  const std::string prefix(40, 'k');
  for (int i = 0; i < n; ++i) {
    std::string digits = std::to_string(i);
    keys.push_back(prefix + std::string(8 - digits.size(), '0') + digits);
  }
  return keys;
}

void BM_StringHashListCollidingKeys(benchmark::State& state) {
  const auto keys = CollidingKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TStringHashList list(true);
    int64_t sum = 0;
    for (const auto& k : keys) sum += list.Add(k);
    for (const auto& k : keys) sum += list.Find(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StringHashListCollidingKeys)
    ->RangeMultiplier(4)
    ->Range(1 << 16, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
