// Hostile .xlsx files, made here: the cells of a sheet written in reverse order, one cell
// written again and again with a new shared string each time, a million distinct long strings,
// and rows as wide as a sheet (16,384 columns). Each reports the time of a read, the peak
// resident size of one read in a fresh process (peak_rss_mb) and that per cell written
// (rss_bytes_per_cell, over the size of an empty workbook's read): all must stay linear.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "orla/base/streams.h"
#include "common/peak_rss.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

enum TCase : int { kReverse, kSameCell, kDistinctLong, kWideRows, kEmpty };

std::string ColName(uint32_t c) {
  std::string s;
  for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

// The package of a case with n cells written (n shared strings for kDistinctLong).
std::string MakeFile(TCase kind, uint32_t n) {
  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  auto cell = [&](uint32_t r, uint32_t c, const std::string& v, bool text) {
    sheet += "<c r=\"" + ColName(c) + std::to_string(r + 1) + (text ? "\" t=\"s\"><v>" : "\"><v>");
    sheet += v;
    sheet += "</v></c>";
  };
  switch (kind) {
    case kReverse: {
      // Ten columns; rows and the cells in each from the last to the first.
      const uint32_t rows = n / 10;
      for (uint32_t r = rows; r-- > 0;) {
        sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (uint32_t c = 10; c-- > 0;) cell(r, c, std::to_string(r * 10 + c), false);
        sheet += "</row>";
      }
      break;
    }
    case kSameCell:
      // A1 over and over, each time with another of two shared strings.
      sst += "<si><t>first text of the cell</t></si><si><t>second text of the cell</t></si>";
      sheet += "<row r=\"1\">";
      for (uint32_t i = 0; i < n; ++i) cell(0, 0, i % 2 ? "1" : "0", true);
      sheet += "</row>";
      break;
    case kDistinctLong: {
      // n strings of 100 characters, each in one cell.
      for (uint32_t i = 0; i < n; ++i) {
        std::string t = std::to_string(i);
        t.resize(100, static_cast<char>('a' + i % 26));
        sst += "<si><t>" + t + "</t></si>";
      }
      for (uint32_t r = 0; r * 10 < n; ++r) {
        sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (uint32_t c = 0; c < 10 && r * 10 + c < n; ++c) cell(r, c, std::to_string(r * 10 + c), true);
        sheet += "</row>";
      }
      break;
    }
    case kWideRows:
      for (uint32_t r = 0; r * 16384 < n; ++r) {
        sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (uint32_t c = 0; c < 16384 && r * 16384 + c < n; ++c) cell(r, c, std::to_string(c), false);
        sheet += "</row>";
      }
      break;
    case kEmpty:
      break;
  }
  sheet += "</sheetData></worksheet>";
  sst += "</sst>";
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml",
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  z.AddEntry("xl/sharedStrings.xml", sst);
  z.AddEntry("xl/worksheets/sheet1.xml", sheet);
  TMemoryStream m;
  z.SaveToStream(m);
  return m.TakeData();
}

double ChildPeakMB(const std::string& file) {
  return bench::ChildPeakMB({"bench_hostile", "--peak-read", file});
}

double PeakOfFile(const std::string& data) {
  const std::string file = "/tmp/orla-bench-hostile-" + std::to_string(getpid()) + ".xlsx";
  {
    TMemoryStream m(data);
    m.SaveToFile(file);
  }
  const double peak = ChildPeakMB(file);
  std::remove(file.c_str());
  return peak;
}

void BM_Hostile(benchmark::State& state, TCase kind) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const std::string data = MakeFile(kind, n);
  static const double emptyPeak = PeakOfFile(MakeFile(kEmpty, 0));
  const double peak = PeakOfFile(data);
  size_t cells = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TMemoryStream m(data);
    TsWorkbook wb;
    wb.ReadFromStream(m, sfidOOXML);
    cells = wb.GetWorksheetByIndex(0)->GetCellCount();
    benchmark::DoNotOptimize(cells);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["package_mb"] = static_cast<double>(data.size()) / 1e6;
  state.counters["peak_rss_mb"] = peak;
  state.counters["rss_bytes_per_cell"] = (peak - emptyPeak) * 1048576.0 / n;
  state.counters["ns_per_cell"] = seconds * 1e9 / static_cast<double>(state.iterations()) / n;
}

void BM_ReverseOrder(benchmark::State& s) { BM_Hostile(s, kReverse); }
void BM_SameCell(benchmark::State& s) { BM_Hostile(s, kSameCell); }
void BM_DistinctLongStrings(benchmark::State& s) { BM_Hostile(s, kDistinctLong); }
void BM_WideRows(benchmark::State& s) { BM_Hostile(s, kWideRows); }

// Each case also runs at twice a size: the time per cell and the memory per cell must stay
// about the same. The 10M-cell cases take a while to make: --benchmark_filter=-.*/10000000
// leaves them out.
BENCHMARK(BM_ReverseOrder)->Arg(1000000)->Arg(2000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SameCell)->Arg(1000000)->Arg(2000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DistinctLongStrings)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WideRows)->Arg(16384)->Arg(1 << 20)->Arg(1 << 21)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orla

int main(int argc, char** argv) {
  using namespace orla;
  if (argc == 3 && std::string(argv[1]) == "--peak-read") {
    {
      TsWorkbook wb;
      wb.ReadFromFile(argv[2], sfidOOXML);
    }
    bench::PrintPeakMB();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
