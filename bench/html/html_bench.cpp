// HTML tables: reading a generated page of rows x 10 cells (numbers, decimals and text) and
// writing a workbook of the same shape. Several sizes, so that the time per byte can be seen
// to stay flat.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "orla/io/html.h"
#include "orla/io/registry.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr int kCols = 10;

std::string CellText(int row, int col) {
  char buf[48];
  switch (col % 3) {
    case 0: std::snprintf(buf, sizeof buf, "%d", row * kCols + col); break;
    case 1: std::snprintf(buf, sizeof buf, "%d.%02d", row % 1000, col * 7 % 100); break;
    default: std::snprintf(buf, sizeof buf, "item %d-%d", row, col); break;
  }
  return buf;
}

std::string Page(int rows) {
  std::string s = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n<table>\n";
  for (int r = 0; r < rows; ++r) {
    s += "<tr>";
    for (int c = 0; c < kCols; ++c) s += "<td>" + CellText(r, c) + "</td>";
    s += "</tr>\n";
  }
  return s + "</table></body></html>\n";
}

void BM_ReadTable(benchmark::State& state) {
  const std::string page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Copying the page into a stream and freeing the workbook are not part of reading.
    state.PauseTiming();
    auto wb = std::make_unique<TsWorkbook>();
    auto stream = std::make_unique<TMemoryStream>(page);
    state.ResumeTiming();
    auto reader = GetSpreadReaderClass(sfidHTML).Create(wb.get());
    reader->ReadFromStream(*stream, "", {});
    benchmark::DoNotOptimize(wb->GetFirstWorksheet()->GetCellCount());
    state.PauseTiming();
    reader.reset();
    wb.reset();
    stream.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ReadTable)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same pages with a table index that names no table: the scan and the tag handling alone,
// without the cell store.
void BM_ScanTable(benchmark::State& state) {
  const std::string page = Page(static_cast<int>(state.range(0)));
  const int32_t saved = HTMLParams().TableIndex;
  HTMLParams().TableIndex = 1;
  for (auto _ : state) {
    TsWorkbook wb;
    auto reader = GetSpreadReaderClass(sfidHTML).Create(&wb);
    TMemoryStream stream(page);
    reader->ReadFromStream(stream, "", {});
  }
  HTMLParams().TableIndex = saved;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ScanTable)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Counts what is written and keeps nothing, so that the figure is the writer's own cost and not
// that of growing a buffer of 100 MB.
class TCountingStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    pos_ += count;
    size_ = std::max(size_, pos_);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    pos_ = origin == soBeginning ? offset : origin == soCurrent ? pos_ + offset : size_ + offset;
    return pos_;
  }
  int64_t GetSize() override { return size_; }

 private:
  int64_t pos_ = 0, size_ = 0;
};

void FillSheet(TsWorkbook& wb, int rows) {
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kCols; ++c) {
      TCell* cell = sh->AddCell(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
      if (c % 3 == 2) {
        cell->SetTextValue(CellText(r, c));
        cell->ContentType = ctText;
      } else {
        cell->NumberValue = std::stod(CellText(r, c));
        cell->ContentType = ctNumber;
      }
    }
}

// The page this program's own writer makes of such a sheet (a class and a style on every
// cell), loaded as a workbook loads a file.
void BM_ReadOwnPage(benchmark::State& state) {
  std::string page;
  {
    TsWorkbook wb;
    FillSheet(wb, static_cast<int>(state.range(0)));
    TMemoryStream out;
    GetSpreadWriterClass(sfidHTML).Create(&wb)->WriteToStream(out, {});
    page = out.TakeData();
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = std::make_unique<TsWorkbook>();
    auto stream = std::make_unique<TMemoryStream>(page);
    state.ResumeTiming();
    wb->ReadFromStream(*stream, sfidHTML);
    benchmark::DoNotOptimize(wb->GetFirstWorksheet()->GetCellCount());
    state.PauseTiming();
    wb.reset();
    stream.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
  state.counters["bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ReadOwnPage)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteTable(benchmark::State& state) {
  TsWorkbook wb;
  const int rows = static_cast<int>(state.range(0));
  FillSheet(wb, rows);
  int64_t bytes = 0;
  for (auto _ : state) {
    auto writer = GetSpreadWriterClass(sfidHTML).Create(&wb);
    TCountingStream stream;
    writer->WriteToStream(stream, {});
    bytes = stream.GetSize();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_WriteTable)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
