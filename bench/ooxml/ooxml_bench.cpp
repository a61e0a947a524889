// xlsx throughput: a workbook of 100,000 x 10 cells, half numbers of 1 to 15 significant
// digits, half short texts (5,000 distinct). Written by ORLA, read back as ORLA writes it, and
// read in other writers' shape (s="0" t="n" on every number, spans on every row). Each read
// and write also runs once in a child process that reports its peak resident size
// (peak_rss_mb), so earlier runs do not hide it.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/streams.h"
#include "common/cf_rules.h"
#include "common/peak_rss.h"
#include "formats/ooxml/ooxml_common.h"
#include "io/zip_utils.h"
#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kRows = 100000;
constexpr uint32_t kCols = 10;

uint32_t Next(uint32_t& x) {
  x ^= x << 13, x ^= x >> 17, x ^= x << 5;
  return x;
}

double NumberAt(uint32_t& x) {
  const int digits = 1 + static_cast<int>(Next(x) % 15);
  double v = static_cast<double>(Next(x) % 1000000000u) * 1000000.0 + Next(x) % 1000000u;
  double scale = 1;
  for (int i = 0; i < 15 - digits; ++i) scale *= 10;
  return static_cast<double>(static_cast<int64_t>(v / scale)) / 100.0;
}

void Fill(TsWorkbook& wb) {
  TsWorksheet* s = wb.AddWorksheet("Data");
  uint32_t x = 2463534242u;
  for (uint32_t r = 0; r < kRows; ++r)
    for (uint32_t c = 0; c < kCols; ++c) {
      if (c % 2 == 0)
        s->WriteNumberAt(r, c, NumberAt(x));
      else
        s->WriteTextAt(r, c, "text" + std::to_string(Next(x) % 5000));
    }
}

const std::string& OrlaFile() {
  static const std::string data = [] {
    TsWorkbook wb;
    Fill(wb);
    TMemoryStream m;
    wb.WriteToStream(m, sfidOOXML);
    return m.TakeData();
  }();
  return data;
}

// The same cells as other programs write them.
const std::string& OtherFile() {
  static const std::string data = [] {
    std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    uint32_t x = 2463534242u;
    char buf[64];
    for (uint32_t r = 0; r < kRows; ++r) {
      sheet += "<row r=\"" + std::to_string(r + 1) + "\" spans=\"1:10\" x14ac:dyDescent=\"0.25\">";
      for (uint32_t c = 0; c < kCols; ++c) {
        sheet += "<c r=\"";
        sheet += static_cast<char>('A' + c);
        sheet += std::to_string(r + 1);
        if (c % 2 == 0) {
          std::snprintf(buf, sizeof buf, "%.15g", NumberAt(x));
          sheet += "\" s=\"0\" t=\"n\"><v>";
          sheet += buf;
        } else {
          sheet += "\" s=\"0\" t=\"s\"><v>" + std::to_string(Next(x) % 5000);
        }
        sheet += "</v></c>";
      }
      sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "count=\"500000\" uniqueCount=\"5000\">";
    for (int i = 0; i < 5000; ++i) sst += "<si><t>text" + std::to_string(i) + "</t></si>";
    sst += "</sst>";
    TStreamZipper z;
    z.AddEntry("xl/workbook.xml",
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    z.AddEntry("xl/styles.xml",
               "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
               "<cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs></styleSheet>");
    z.AddEntry("xl/sharedStrings.xml", sst);
    z.AddEntry("xl/worksheets/sheet1.xml", sheet);
    TMemoryStream m;
    z.SaveToStream(m);
    return m.TakeData();
  }();
  return data;
}

// Peak resident size in MB of one task (see main) run by this program in a fresh process:
// reading the package file, or building the workbook and writing it (the workbook's own
// memory included).
double ChildPeakMB(const char* task, const std::string& file = {}) {
  return bench::ChildPeakMB({"bench_ooxml", "--peak-task", task, file});
}

void Read(const std::string& data) {
  TMemoryStream m(data);
  TsWorkbook wb;
  wb.ReadFromStream(m, sfidOOXML);
  benchmark::DoNotOptimize(wb.GetWorksheetByIndex(0)->GetCellCount());
}

void ReadBench(benchmark::State& state, const std::string& data) {
  // The package file is read from memory; its size is the bytes processed.
  const std::string file = "/tmp/orla-bench-ooxml-" + std::to_string(getpid()) + ".xlsx";
  {
    TMemoryStream m(data);
    m.SaveToFile(file);
  }
  const double peak = ChildPeakMB("read", file);
  std::remove(file.c_str());
  for (auto _ : state) Read(data);
  state.counters["peak_rss_mb"] = peak;
  state.counters["package_mb"] = static_cast<double>(data.size()) / 1e6;
  state.counters["cells_per_s"] =
      benchmark::Counter(static_cast<double>(kRows) * kCols, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
}

void BM_ReadOrlaShape(benchmark::State& state) { ReadBench(state, OrlaFile()); }
void BM_ReadOtherShape(benchmark::State& state) { ReadBench(state, OtherFile()); }
// The same read with the cells parsed by expat instead of the scanner.
void BM_ReadOrlaShapeExpat(benchmark::State& state) {
  ooxml::SetSheetScannerEnabled(false);
  ReadBench(state, OrlaFile());
  ooxml::SetSheetScannerEnabled(true);
}

void BM_Write(benchmark::State& state) {
  TsWorkbook wb;
  Fill(wb);
  const double peak = ChildPeakMB("write");
  int64_t bytes = 0;
  for (auto _ : state) {
    TMemoryStream m;
    wb.WriteToStream(m, sfidOOXML);
    bytes += m.GetSize();
  }
  state.counters["peak_rss_mb"] = peak;
  state.counters["cells_per_s"] =
      benchmark::Counter(static_cast<double>(kRows) * kCols, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(bytes);
}

// Distinct shared strings of 20 to 60 characters, each used by one cell: the time per string
// should not grow with their number.
void BM_SharedStrings(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::string data;
  {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    uint32_t x = 88172645u;
    for (int64_t i = 0; i < n; ++i) {
      std::string t = std::to_string(i) + ":";
      const size_t len = 20 + Next(x) % 41;
      while (t.size() < len) t += static_cast<char>('a' + Next(x) % 26);
      s->WriteTextAt(static_cast<uint32_t>(i / 10), static_cast<uint32_t>(i % 10), t);
    }
    TMemoryStream m;
    wb.WriteToStream(m, sfidOOXML);
    data = m.TakeData();
  }
  double ns = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Read(data);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["ns_per_string"] = ns / static_cast<double>(state.iterations()) / static_cast<double>(n);
}

// A sheet with n conditional-format ranges (one cell each, a comparison with its own
// differential format and a colour scale), loaded and saved: the time per range should not
// grow with their number.
void BM_ConditionalFormats(benchmark::State& state) {
  const int64_t n = state.range(0);
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t row = static_cast<uint32_t>(i / 10), col = static_cast<uint32_t>(i % 10);
    s->WriteNumberAt(row, col, static_cast<double>(i));
    TsConditionalFormat f;
    f.Ranges.push_back({row, col, row, col});
    TsCFRule r = GreaterThanRule(i);
    TsCFRule scale;
    scale.Kind = cfrColorScale;
    scale.Stops.resize(2);
    scale.Stops[1].Value.Kind = cfvMax;
    f.Rules = {r, scale};
    s->ConditionalFormats.Add(*s, f);
  }
  TMemoryStream m;
  wb.WriteToStream(m, sfidOOXML);
  const std::string data = m.TakeData();
  double ns = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    TsWorkbook back;
    TMemoryStream in(data);
    back.ReadFromStream(in, sfidOOXML);
    TMemoryStream out;
    back.WriteToStream(out, sfidOOXML);
    benchmark::DoNotOptimize(out.GetSize());
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["ns_per_range"] = ns / static_cast<double>(state.iterations()) / static_cast<double>(n);
}

BENCHMARK(BM_SharedStrings)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOrlaShape)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadOtherShape)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadOrlaShapeExpat)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ConditionalFormats)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

int main(int argc, char** argv) {
  using namespace orla;
  if (argc == 4 && std::string(argv[1]) == "--peak-task") {
    const std::string task = argv[2];
    if (task == "write") {
      TsWorkbook wb;
      Fill(wb);
      TMemoryStream m;
      wb.WriteToStream(m, sfidOOXML);
    } else {
      TsWorkbook wb;
      wb.ReadFromFile(argv[3], sfidOOXML);
    }
    bench::PrintPeakMB();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
