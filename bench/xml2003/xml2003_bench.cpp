// XML Spreadsheet 2003 saves: a full sheet of 65,536 rows x 10 numbers plus a text column
// (with the CSV writer on the same workbook as a baseline), a sparse sheet holding only A1 and
// IV65536, and a cell far beyond the limits. Output goes to a stream that only counts bytes,
// so the figures are the writers' own. The writer's own memory is measured in a child process
// (see main): the peak resident size during the save above the size before it (writer_mb).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orla/base/streams.h"
#include "common/peak_rss.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kRows = 65536;
constexpr uint32_t kNumberCols = 10;

class TCountingStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    size_ += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return size_; }
  int64_t GetSize() override { return size_; }
  int64_t size_ = 0;
};

void FillLarge(TsWorkbook& wb) {
  TsWorksheet* s = wb.AddWorksheet("Data");
  uint32_t x = 2463534242u;
  for (uint32_t r = 0; r < kRows; ++r) {
    for (uint32_t c = 0; c < kNumberCols; ++c) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      s->WriteNumberAt(r, c, static_cast<double>(x % 10000000) / 100.0);
    }
    s->WriteTextAt(r, kNumberCols, "row " + std::to_string(r) + " & text");
  }
}

void FillSparse(TsWorkbook& wb) {
  TsWorksheet* s = wb.AddWorksheet("Sparse");
  s->WriteNumberAt(0, 0, 1);
  s->WriteNumberAt(65535, 255, 2);
}

void FillFar(TsWorkbook& wb) {
  TsWorksheet* s = wb.AddWorksheet("Far");
  s->WriteNumberAt(0, 0, 1);
  s->WriteNumberAt(1999999999, 16383, 2);
}

// Runs "--peak-task format" in a fresh process; its answer in MB.
double ChildWriterMB(const char* format) {
  return bench::ChildPeakMB({"bench_xml2003", "--peak-task", format});
}

void Write(benchmark::State& state, void (*fill)(TsWorkbook&), TsSpreadFormatID format,
           const char* peakTask = nullptr) {
  TsWorkbook wb;
  fill(wb);
  const double writerMB = peakTask ? ChildWriterMB(peakTask) : 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    TCountingStream out;
    wb.WriteToStream(out, format);
    bytes = out.size_;
    wb.ErrorMsgList.clear();
  }
  state.counters["output_mb"] = static_cast<double>(bytes) / 1e6;
  if (peakTask) state.counters["writer_mb"] = writerMB;
  state.SetBytesProcessed(bytes * state.iterations());
}

void BM_LargeXML2003(benchmark::State& state) { Write(state, FillLarge, sfidExcelXML, "xml"); }
void BM_LargeCSVBaseline(benchmark::State& state) { Write(state, FillLarge, sfidCSV, "csv"); }
void BM_SparseXML2003(benchmark::State& state) { Write(state, FillSparse, sfidExcelXML); }
void BM_FarCellXML2003(benchmark::State& state) { Write(state, FillFar, sfidExcelXML); }

BENCHMARK(BM_LargeXML2003)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LargeCSVBaseline)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SparseXML2003)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarCellXML2003)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

int main(int argc, char** argv) {
  using namespace orla;
  if (argc == 3 && std::string(argv[1]) == "--peak-task") {
    TsWorkbook wb;
    FillLarge(wb);
    // Start the high-water mark afresh at the workbook's size (Linux: "5" resets it).
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    const long before = bench::StatusKB("VmRSS:");
    TCountingStream out;
    wb.WriteToStream(out, std::string(argv[2]) == "csv" ? sfidCSV : sfidExcelXML);
    const long peak = bench::StatusKB("VmHWM:");
    std::printf("%.1f\n", static_cast<double>(peak - before) / 1024.0);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
