// BIFF5 against BIFF8 on one workbook of 15,000 rows x 40 columns (the BIFF8 writer benchmark's
// cell pattern: texts in columns 3 and 7 of every ten, numbers elsewhere): writes into memory,
// reads of our own files at 7,500 and 15,000 rows, and a read of the same workbook saved as
// BIFF5 by Gnumeric (skipped when ssconvert is not installed).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "grid_fill.h"

namespace {

using namespace orla;

constexpr uint32_t kCols = 40;

void Fill(TsWorkbook& wb, uint32_t rows) { bench::FillGrid(wb, rows, kCols); }

// The saved bytes of the workbook of that many rows, once per format and size.
const std::string& Saved(TsSpreadFormatID format, uint32_t rows) {
  static std::map<std::pair<int, uint32_t>, std::string> cache;
  auto key = std::make_pair(static_cast<int>(format), rows);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  TsWorkbook wb;
  Fill(wb, rows);
  TMemoryStream m;
  wb.WriteToStream(m, format);
  return cache[key] = m.DataString();
}

void Write(benchmark::State& state, TsSpreadFormatID format) {
  TsWorkbook wb;
  Fill(wb, static_cast<uint32_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    TMemoryStream m;
    wb.WriteToStream(m, format);
    bytes = static_cast<size_t>(m.GetSize());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void Read(benchmark::State& state, TsSpreadFormatID format, const std::string& data) {
  for (auto _ : state) {
    TMemoryStream m(data);
    TsWorkbook wb;
    try {
      wb.ReadFromStream(m, format);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    benchmark::DoNotOptimize(wb.GetWorksheetCount());
  }
}

void BM_BIFF5Write(benchmark::State& state) { Write(state, sfidBIFF5); }
void BM_BIFF8Write(benchmark::State& state) { Write(state, sfidBIFF8); }
void BM_BIFF5Read(benchmark::State& state) {
  Read(state, sfidBIFF5, Saved(sfidBIFF5, static_cast<uint32_t>(state.range(0))));
}
void BM_BIFF8Read(benchmark::State& state) {
  Read(state, sfidBIFF8, Saved(sfidBIFF8, static_cast<uint32_t>(state.range(0))));
}

// Our BIFF8 file converted by Gnumeric into its BIFF5 form; empty without ssconvert.
std::string GnumericBIFF5(uint32_t rows) {
  if (std::system("command -v ssconvert >/dev/null 2>&1") != 0) return {};
  const std::string base = "/tmp/orla-bench-biff5-" + std::to_string(getpid());
  const std::string in = base + "-in.xls", out = base + "-out.xls";
  {
    const std::string& data = Saved(sfidBIFF8, rows);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(in.c_str(), "wb"), std::fclose);
    if (!f || std::fwrite(data.data(), 1, data.size(), f.get()) != data.size()) return {};
  }
  const std::string cmd = "ssconvert -T Gnumeric_Excel:excel_biff7 " + in + " " + out +
                          " >/dev/null 2>&1";
  std::string result;
  if (std::system(cmd.c_str()) == 0) {
    TFileStream f(out, fmOpenRead);
    result = f.ReadRest();
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return result;
}

void BM_BIFF5ReadGnumeric(benchmark::State& state) {
  static const std::string data = GnumericBIFF5(static_cast<uint32_t>(state.range(0)));
  if (data.empty()) {
    state.SkipWithError("ssconvert not installed");
    return;
  }
  Read(state, sfidBIFF5, data);
}

BENCHMARK(BM_BIFF5Write)->Arg(15000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BIFF8Write)->Arg(15000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BIFF5Read)->Arg(7500)->Arg(15000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BIFF8Read)->Arg(7500)->Arg(15000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BIFF5ReadGnumeric)->Arg(15000)->Unit(benchmark::kMillisecond);

}  // namespace
