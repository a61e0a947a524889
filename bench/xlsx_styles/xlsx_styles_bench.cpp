// xlsx formatting costs: many distinct cell formats written and read back (time per format
// should not grow with their number), shared strings of three runs each (time per string), and
// a 1M-cell file whose cells use 1,000 distinct formats against the same file unstyled.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "orla/base/streams.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Format i: one of 50 fonts, one of 40 fills and one of 26 borders; all combinations distinct
// up to 52,000.
TsCellFormat FormatNo(TsWorkbook& wb, int i) {
  // The number is split like mixed digits: i % 50 picks the font, i / 50 the fill and i / 2000 the
  // border. Each part that is set also has its flag included in UsedFormattingFields.
  TsCellFormat f;
  InitFormatRecord(f);
  f.FontIndex = wb.AddFont("Arial", 8.0f + static_cast<float>(i % 50) * 0.5f, {}, scBlack);
  f.UsedFormattingFields.Include(uffFont);
  // Style and colour together tell the 40 fills of a block of 2,000 apart. The style repeats after
  // 18 steps, when the colour moves on: i = 50 gives style 2 with 0x10, i = 950 gives style 2 with
  // 0x20.
  f.Background = {static_cast<TsFillStyle>(1 + (i / 50) % 18), static_cast<TsColor>(0x10 * ((i / 50) % 40 / 18 + 1)), scBlack};
  f.UsedFormattingFields.Include(uffBackground);
  f.Border = {cbNorth, cbSouth};
  // 13 line styles in two colours make the 26 borders: i = 24,000 gives style 12 with colour 0, i
  // = 26,000 style 0 with colour 1.
  for (auto& b : f.BorderStyles) b = {static_cast<TsLineStyle>((i / 2000) % 13), static_cast<TsColor>((i / 2000) / 13)};
  f.UsedFormattingFields.Include(uffBorder);
  return f;
}

std::string Save(TsWorkbook& wb) {
  TMemoryStream m;
  wb.WriteToStream(m, sfidOOXML);
  return m.TakeData();
}

// Starts from a new workbook on each call, so no formats carry over; its destruction also falls
// within the caller's timing.
void Load(const std::string& data) {
  TMemoryStream in(data);
  TsWorkbook wb;
  wb.ReadFromStream(in, sfidOOXML);
  benchmark::DoNotOptimize(wb.GetNumCellFormats());
}

void BM_DistinctFormats(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TsWorkbook wb;
  TsWorksheet* sheet = wb.AddWorksheet("S");
  // One cell a row, each with its own format, so the number of cells grows along with the formats.
  for (int i = 0; i < n; ++i) {
    TCell* cell = sheet->WriteNumberAt(static_cast<uint32_t>(i), 0, i);
    cell->FormatIndex = wb.AddCellFormat(FormatNo(wb, i));
  }
  double ns = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The whole round trip is timed, writing as well as reading.
    Load(Save(wb));
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["formats"] = wb.GetNumCellFormats();
  // Total time over passes and formats; similar values for 5,000 and 50,000 mean linear cost.
  state.counters["ns_per_format"] = ns / static_cast<double>(state.iterations()) / n;
}
BENCHMARK(BM_DistinctFormats)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RichStrings(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Filled in an inner scope, so the source workbook is gone before the reads are timed.
  std::string data;
  {
    TsWorkbook wb;
    TsWorksheet* sheet = wb.AddWorksheet("S");
    const int32_t bold = wb.AddFont("Arial", 10, {fssBold}, scBlack);
    const int32_t red = wb.AddFont("Arial", 10, {fssItalic}, 0x0000FF);
    // The number makes each text different, so none can be shared. Even the shortest, "ab0cdef",
    // is long enough for the run starting at 5.
    for (int i = 0; i < n; ++i)
      sheet->WriteText(sheet->GetCell(static_cast<uint32_t>(i), 0), "ab" + std::to_string(i) + "cdef",
                       {{1, bold, 0}, {3, red, 0}, {5, 0, 0}});
    data = Save(wb);
  }
  double ns = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Load(data);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["ns_per_string"] = ns / static_cast<double>(state.iterations()) / n;
}
BENCHMARK(BM_RichStrings)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100,000 x 10 cells as in bench_ooxml; styled: format i % 1000 per cell.
const std::string& MillionCells(bool styled) {
  // Each variant is built once, on first use, and kept for later runs.
  static std::string files[2];
  std::string& data = files[styled ? 1 : 0];
  if (data.empty()) {
    TsWorkbook wb;
    TsWorksheet* sheet = wb.AddWorksheet("Data");
    // Multiples of 37 up to 36,963 stay within FormatNo's distinct range while varying font, fill
    // and border.
    std::vector<int32_t> formats;
    if (styled)
      for (int i = 0; i < 1000; ++i) formats.push_back(wb.AddCellFormat(FormatNo(wb, i * 37)));
    uint32_t k = 0;
    for (uint32_t r = 0; r < 100000; ++r)
      for (uint32_t c = 0; c < 10; ++c, ++k) {
        TCell* cell = c % 2 == 0 ? sheet->WriteNumberAt(r, c, r * 0.25 + c)
                                 : sheet->WriteTextAt(r, c, "text" + std::to_string(k % 5000));
        // Neighbouring cells get different formats, and the pattern repeats every 100 rows: row
        // 100, column 0 has k = 1000 and takes formats[0] again.
        if (styled) cell->FormatIndex = formats[k % 1000];
      }
    data = Save(wb);
  }
  return data;
}

void BM_MillionCellsRead(benchmark::State& state) {
  const bool styled = state.range(0) != 0;
  const std::string& data = MillionCells(styled);
  for (auto _ : state) Load(data);
  state.SetLabel(styled ? "1,000 formats" : "unstyled");
}
// The variants alternate and run twice; the second pair reuses the cached files.
BENCHMARK(BM_MillionCellsRead)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
