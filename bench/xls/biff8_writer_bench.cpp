// The BIFF8 writer: a 60,000 x 10 workbook (numbers and short texts) saved to a file,
// compound file included; and 10,000 / 20,000 distinct 300-byte texts through the
// shared-string table, from cells and in virtual mode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "grid_fill.h"

namespace {

using namespace orla;

std::string TempName(const char* tag) {
  return "/tmp/orla-bench-" + std::string(tag) + "-" + std::to_string(getpid()) + ".xls";
}

void Fill600k(TsWorkbook& wb) { bench::FillGrid(wb, 60000, 10); }

void BM_BIFF8Write600kCells(benchmark::State& state) {
  TsWorkbook wb;
  Fill600k(wb);
  const std::string file = TempName("600k");
  for (auto _ : state) wb.WriteToFile(file, sfidBIFF8, true);
  std::remove(file.c_str());
}
BENCHMARK(BM_BIFF8Write600kCells)->Unit(benchmark::kMillisecond);

// The same without the file system (no write-out, no sync).
void BM_BIFF8Write600kCellsToMemory(benchmark::State& state) {
  TsWorkbook wb;
  Fill600k(wb);
  for (auto _ : state) {
    TMemoryStream m;
    wb.WriteToStream(m, sfidBIFF8);
    benchmark::DoNotOptimize(m.GetSize());
  }
}
BENCHMARK(BM_BIFF8Write600kCellsToMemory)->Unit(benchmark::kMillisecond);

std::string LongText(int64_t i) {
  std::string t = std::to_string(i) + ":";
  t.append(300 - t.size(), static_cast<char>('a' + i % 26));
  return t;
}

// Arg 0: number of texts; arg 1: 0 cells, 1 virtual mode.
void BM_BIFF8WriteLongTexts(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bool virt = state.range(1) != 0;
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Texts");
  if (virt) {
    wb.Options.Include(boVirtualMode);
    s->VirtualRowCount = static_cast<uint32_t>(n);
    s->VirtualColCount = 1;
    s->OnWriteCellData = [](TsWorksheet*, uint32_t r, uint32_t, TsVirtualCellValue& v, TCell*&) {
      v = LongText(r);
    };
  } else {
    for (int64_t i = 0; i < n; ++i) s->WriteTextAt(static_cast<uint32_t>(i), 0, LongText(i));
  }
  const std::string file = TempName("texts");
  for (auto _ : state) wb.WriteToFile(file, sfidBIFF8, true);
  std::remove(file.c_str());
}
BENCHMARK(BM_BIFF8WriteLongTexts)
    ->Args({10000, 0})
    ->Args({20000, 0})
    ->Args({10000, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
