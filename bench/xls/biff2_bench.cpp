// BIFF2 against BIFF8 on the same workbook in the same run: 15,000 rows x 40 columns (numbers,
// and short texts in every tenth column from the fourth and eighth on, as in the BIFF8 writer
// benchmark), written to memory; and read back from our own files at 7,500 and 15,000 rows to
// show that reading grows with the rows.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "grid_fill.h"

namespace {

using namespace orla;

constexpr uint32_t kCols = 40;

void Fill(TsWorkbook& wb, uint32_t rows) { bench::FillGrid(wb, rows, kCols); }

// The saved file of a workbook of that many rows, once per format and size.
const std::string& File(TsSpreadFormatID format, uint32_t rows) {
  static std::string files[2][2];
  std::string& f = files[format == sfidBIFF2 ? 0 : 1][rows == 15000 ? 1 : 0];
  if (f.empty()) {
    TsWorkbook wb;
    Fill(wb, rows);
    TMemoryStream m;
    wb.WriteToStream(m, format);
    f = m.DataString();
  }
  return f;
}

// Arg: format id (0 BIFF2, 2 BIFF8).
void BM_Write15000x40(benchmark::State& state) {
  const auto format = static_cast<TsSpreadFormatID>(state.range(0));
  TsWorkbook wb;
  Fill(wb, 15000);
  int64_t size = 0;
  for (auto _ : state) {
    TMemoryStream m;
    wb.WriteToStream(m, format);
    size = m.GetSize();
    benchmark::DoNotOptimize(size);
  }
  state.counters["file_mb"] = static_cast<double>(size) / 1e6;
  state.SetLabel(format == sfidBIFF2 ? "BIFF2" : "BIFF8");
}
BENCHMARK(BM_Write15000x40)->Arg(sfidBIFF2)->Arg(sfidBIFF8)->Unit(benchmark::kMillisecond);

// Args: format id, rows.
void BM_Read40Cols(benchmark::State& state) {
  const auto format = static_cast<TsSpreadFormatID>(state.range(0));
  const auto rows = static_cast<uint32_t>(state.range(1));
  const std::string& file = File(format, rows);
  for (auto _ : state) {
    TsWorkbook wb;
    TMemoryStream m(file);
    wb.ReadFromStream(m, format);
    benchmark::DoNotOptimize(wb.GetWorksheetByIndex(0)->GetCellCount());
  }
  state.counters["file_mb"] = static_cast<double>(file.size()) / 1e6;
  state.SetLabel(format == sfidBIFF2 ? "BIFF2" : "BIFF8");
}
BENCHMARK(BM_Read40Cols)
    ->Args({sfidBIFF2, 7500})
    ->Args({sfidBIFF2, 15000})
    ->Args({sfidBIFF8, 7500})
    ->Args({sfidBIFF8, 15000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
