// ods throughput: 1,000,000 number cells (100,000 x 10; even columns r*1.5+c, odd columns
// random 17-digit doubles) written and read back; the read beside a baseline that only inflates
// content.xml into expat with empty handlers; and a sparse file whose fillers repeat a last row
// to the end of the sheet and cells to the last column; a few hundred bytes whose three sheets
// repeat a row of 16 numbers to the end of the sheet (the read ends with the repeat budget's
// error); a row of data followed by a million repeated rows whose first ten cells carry a
// style. Each read and write also runs once in a child process that reports its peak resident
// size (peak_rss_mb).

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "common/peak_rss.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// kRows times kCols is the 1,000,000 cells that the cells_per_s counters assume.
constexpr uint32_t kRows = 100000;
constexpr uint32_t kCols = 10;

// A xorshift step that advances the caller's state in place; the state must start nonzero or it
// stays zero.
uint64_t Next(uint64_t& x) {
  x ^= x << 13, x ^= x >> 7, x ^= x << 17;
  return x;
}

void Fill(TsWorkbook& wb) {
  TsWorksheet* s = wb.AddWorksheet("Data");
  // The fixed seed makes the workbook filled in the child process equal to the one filled here.
  uint64_t x = 88172645463325252ull;
  for (uint32_t r = 0; r < kRows; ++r)
    for (uint32_t c = 0; c < kCols; ++c) {
      if (c % 2 == 0) {
        // Short decimals, such as 6.5 for r = 3 and c = 2, in contrast to the long ones in odd
        // columns.
        s->WriteNumberAt(r, c, r * 1.5 + c);
      } else {
        // 17 significant digits between 0.1 and 1.
        const double v = static_cast<double>(Next(x) % 90000000000000000ull + 10000000000000000ull) / 1e17;
        s->WriteNumberAt(r, c, v);
      }
    }
}

const std::string& OrlaFile() {
  static const std::string data = [] {
    TsWorkbook wb;
    Fill(wb);
    TMemoryStream m;
    wb.WriteToStream(m, sfidOpenDocument);
    return m.TakeData();
  }();
  return data;
}

const std::string& SparseFile() {
  static const std::string data = [] {
    // One real cell; the fillers complete the sheet: 1 + 16383 = 16384 columns and 1 + 1048575 =
    // 1048576 rows. Expanding them cell by cell would mean about 17 billion cells.
    const std::string content =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"S\"><table:table-column table:number-columns-repeated=\"16384\"/>"
        "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
        "<table:table-cell table:number-columns-repeated=\"16383\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell "
        "table:number-columns-repeated=\"16384\"/></table:table-row></table:table>"
        "</office:spreadsheet></office:body></office:document-content>";
    TStreamZipper z;
    // The ODF package format wants the mimetype entry first, so it is added before the content.
    z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    z.AddEntry("content.xml", content);
    TMemoryStream m;
    z.SaveToStream(m);
    return m.TakeData();
  }();
  return data;
}

// Wraps table elements into a complete package. The body is inserted as it stands, so it must be
// well-formed XML, and it may use the cell style ce1 declared here.
std::string Package(const std::string& body) {
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:automatic-styles>"
      "<style:style style:name=\"ce1\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:background-color=\"#ffff00\"/></style:style></office:automatic-styles>"
      "<office:body><office:spreadsheet>" + body + "</office:spreadsheet></office:body></office:document-content>";
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("content.xml", content);
  TMemoryStream m;
  z.SaveToStream(m);
  return m.TakeData();
}

const std::string& RepeatedNumbersFile() {
  static const std::string data = [] {
    // 1048576 rows of 16 numbers are 16,777,216 cells per sheet, about 50 million over the three
    // sheets, from a very short text.
    std::string row = "<table:table-row table:number-rows-repeated=\"1048576\">";
    for (int i = 0; i < 16; ++i) row += "<table:table-cell office:value-type=\"float\" office:value=\"1\"/>";
    row += "</table:table-row>";
    std::string body;
    for (const char* name : {"A", "B", "C"}) body += std::string("<table:table table:name=\"") + name + "\">" + row + "</table:table>";
    return Package(body);
  }();
  return data;
}

const std::string& StyledEmptyRowsFile() {
  // The repeated row carries 10 styled cells and 16374 plain ones, 16384 in total. Over 1048575
  // rows that makes 10,485,750 styled cells without a value.
  static const std::string data = Package(
      "<table:table table:name=\"S\"><table:table-row><table:table-cell office:value-type=\"float\" "
      "office:value=\"1\"/></table:table-row><table:table-row table:number-rows-repeated=\"1048575\">"
      "<table:table-cell table:style-name=\"ce1\" table:number-columns-repeated=\"10\"/>"
      "<table:table-cell table:number-columns-repeated=\"16374\"/></table:table-row></table:table>");
  return data;
}

// The peak is taken in a fresh process because a peak never falls: in this one it would include
// the generated data and earlier benchmarks. The file argument is passed even when there is none,
// since main enters the task branch with exactly four arguments.
double ChildPeakMB(const char* task, const std::string& file = {}) {
  return bench::ChildPeakMB({"bench_ods", "--peak-task", task, file});
}

std::string SaveTemp(const std::string& data) {
  // The name depends on the process id alone, so a second call overwrites the first file. Callers
  // remove it once the child has finished.
  const std::string file = "/tmp/orla-bench-ods-" + std::to_string(getpid()) + ".ods";
  TMemoryStream m(data);
  m.SaveToFile(file);
  return file;
}

// Reads from memory, so no file access is timed; building and destroying the workbook are.
void Read(const std::string& data) {
  TMemoryStream m(data);
  TsWorkbook wb;
  wb.ReadFromStream(m, sfidOpenDocument);
  benchmark::DoNotOptimize(wb.GetWorksheetByIndex(0)->GetCellCount());
}

void BM_Read(benchmark::State& state) {
  const std::string& data = OrlaFile();
  const std::string file = SaveTemp(data);
  // Runs before the loop, so the child's time does not enter the measurement.
  const double peak = ChildPeakMB("read", file);
  std::remove(file.c_str());
  for (auto _ : state) Read(data);
  state.counters["peak_rss_mb"] = peak;
  state.counters["package_mb"] = static_cast<double>(data.size()) / 1e6;
  // The library multiplies this value by the iteration count and divides by the time, so cells per
  // iteration is the right number to give.
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(kRows) * kCols,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

// What any reader pays: inflating content.xml and expat's tokenising, handlers empty.
void BM_ReadBaseline(benchmark::State& state) {
  // The same package as in BM_Read, so the difference between the two times is the reader's own
  // work.
  const std::string& data = OrlaFile();
  for (auto _ : state) {
    TMemoryStream m(data);
    TStreamUnzipper unzip(m);
    std::unique_ptr<TStream> member = unzip.OpenMember("content.xml");
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(p, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(p, [](void*, const XML_Char*, int) {});
    for (;;) {
      // Reading straight into expat's own buffer saves a copy of each 64 KiB block.
      void* buf = XML_GetBuffer(p, 1 << 16);
      const int64_t n = member->Read(buf, 1 << 16);
      // The final flag is set by a read that returns nothing, so expat gets one last empty call to
      // finish the document before the loop ends.
      XML_ParseBuffer(p, n > 0 ? static_cast<int>(n) : 0, n <= 0);
      if (n <= 0) break;
    }
    XML_ParserFree(p);
  }
}

void BM_Write(benchmark::State& state) {
  TsWorkbook wb;
  Fill(wb);
  // The child fills its own workbook before writing, so this peak covers the cells in memory as
  // well as the output.
  const double peak = ChildPeakMB("write");
  int64_t bytes = 0;
  for (auto _ : state) {
    TMemoryStream m;
    wb.WriteToStream(m, sfidOpenDocument);
    // Summed over the iterations, which is why SetBytesProcessed below takes it without
    // multiplying.
    bytes += m.GetSize();
  }
  state.counters["peak_rss_mb"] = peak;
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(kRows) * kCols,
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(bytes);
}

void BM_ReadSparse(benchmark::State& state) {
  const std::string& data = SparseFile();
  for (auto _ : state) Read(data);
}

// Ends with the budget's error.
void ReadOverBudget(const std::string& data) {
  TMemoryStream m(data);
  TsWorkbook wb;
  try {
    // The exception is the expected end of this read and its cost is part of the measurement. An
    // exception of another type still leaves the function.
    wb.ReadFromStream(m, sfidOpenDocument);
  } catch (const EReVuriradedozReader&) {
  }
}

void BM_ReadRepeatedNumbers(benchmark::State& state) {
  const std::string& data = RepeatedNumbersFile();
  const std::string file = SaveTemp(data);
  // Uses the budget task because the read task has no handler, so the reader's error would end the
  // child before it printed its peak.
  const double peak = ChildPeakMB("budget", file);
  std::remove(file.c_str());
  for (auto _ : state) ReadOverBudget(data);
  state.counters["peak_rss_mb"] = peak;
  // Given in bytes rather than megabytes, since the package is tiny beside the cells it describes.
  state.counters["package_bytes"] = static_cast<double>(data.size());
}

void BM_ReadStyledEmptyRows(benchmark::State& state) {
  const std::string& data = StyledEmptyRowsFile();
  const std::string file = SaveTemp(data);
  const double peak = ChildPeakMB("read", file);
  std::remove(file.c_str());
  for (auto _ : state) Read(data);
  state.counters["peak_rss_mb"] = peak;
}

// At least two seconds each, for steadier figures on the three benchmarks that handle the million
// cells.
BENCHMARK(BM_ReadBaseline)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadSparse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRepeatedNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStyledEmptyRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

int main(int argc, char** argv) {
  using namespace orla;
  // Tested before the benchmark library sees the arguments, so a child does its one task and exits
  // without running benchmarks. The four arguments are the program, the flag, the task and the
  // file.
  if (argc == 4 && std::string(argv[1]) == "--peak-task") {
    const std::string task = argv[2];
    if (task == "write") {
      TsWorkbook wb;
      Fill(wb);
      TMemoryStream m;
      wb.WriteToStream(m, sfidOpenDocument);
    } else if (task == "budget") {
      TMemoryStream m;
      m.LoadFromFile(argv[3]);
      ReadOverBudget(m.TakeData());
    } else {
      // Any other task name lands here; in this program that is read.
      TsWorkbook wb;
      wb.ReadFromFile(argv[3], sfidOpenDocument);
    }
    // Printed after the task's objects are gone, which does no harm because the peak keeps its
    // highest value.
    bench::PrintPeakMB();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
