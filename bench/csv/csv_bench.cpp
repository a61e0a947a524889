// CSV throughput end to end: a generated 100,000 x 10 file (integers, floats, short strings)
// read from disk into a workbook with number detection, and the sheet written back to disk.
// Each read touches about 100 MB of fresh memory; where page faults are dear (virtual
// machines) the allocator's return of that memory between reads dominates. Running with
// GLIBC_TUNABLES=glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=4294967295
// shows the reader's own cost.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "orla/io/csv.h"
#include "orla/io/csv_document.h"
#include "orla/model/typed_text.h"
#include "orla/io/registry.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr int kRows = 100000;
constexpr int kCols = 10;

const std::string& CSVText() {
  static const std::string text = [] {
    std::string s;
    s.reserve(8 << 20);
    uint32_t x = 2463534242u;
    char buf[64];
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "\"quoted; text\"",
                                        "epsilon", "zeta", "eta"};
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        int n = 0;
        switch (c % 3) {
          case 0: n = std::snprintf(buf, sizeof buf, "%u", x % 1000000); break;
          case 1: n = std::snprintf(buf, sizeof buf, "%u.%02u", x % 10000, (x >> 8) % 100); break;
          default: n = std::snprintf(buf, sizeof buf, "%s", words[x % 8]); break;
        }
        s.append(buf, static_cast<size_t>(n));
        s += c + 1 < kCols ? ';' : '\n';
      }
    }
    return s;
  }();
  return text;
}

std::string TempPath(const char* tag) {
  return "/tmp/orla-bench-csv-" + std::to_string(getpid()) + "-" + tag + ".csv";
}

// Removed when the program ends: by the holder's destructor, as an exit handler registered
// while the path was being made would run after the path itself is gone.
const std::string& InputFile() {
  static const struct TInput {
    std::string Path = TempPath("in");
    TInput() {
      TFileStream f(Path, fmCreate);
      f.WriteString(CSVText());
    }
    ~TInput() { unlink(Path.c_str()); }
  } input;
  return input.Path;
}

void BM_ReadCSV(benchmark::State& state) {
  const std::string& path = InputFile();
  CSVParams().Delimiter = ';';
  size_t cells = 0;
  for (auto _ : state) {
    auto wb = std::make_unique<TsWorkbook>();
    wb->ReadFromFile(path, sfidCSV);
    cells = wb->GetWorksheetByIndex(0)->GetCellCount();
    benchmark::DoNotOptimize(cells);
    // Freeing the workbook is not part of reading it.
    state.PauseTiming();
    wb.reset();
    state.ResumeTiming();
  }
  if (cells != static_cast<size_t>(kRows) * kCols) state.SkipWithError("cells lost");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(CSVText().size()));
}
BENCHMARK(BM_ReadCSV)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader's own work on the same text, without the cell store: cutting the fields and
// typing each (the fields are read as the reader reads them, the values thrown away).
void BM_ParseAndTypeCSV(benchmark::State& state) {
  const std::string& text = CSVText();
  const TFormatSettings& fs = DefaultFormatSettings();
  size_t numbers = 0;
  for (auto _ : state) {
    TCSVParser parser;
    parser.SetDelimiter(';');
    parser.SetSource(text);
    numbers = 0;
    while (parser.ParseNextCell()) {
      const std::string_view field = parser.CurrentCellText();
      TsTypedKind kind;
      double number;
      if (!RecognizeUnformattedText(field, fs, "TRUE", "FALSE", kind, number)) {
        const TsTypedValue v = RecognizeTypedText(field, fs, fs);
        kind = v.Kind;
        number = v.Number;
      }
      numbers += kind == TsTypedKind::Number;
      benchmark::DoNotOptimize(number);
    }
  }
  if (numbers == 0) state.SkipWithError("no numbers");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndTypeCSV)->Unit(benchmark::kMillisecond);

void BM_WriteCSV(benchmark::State& state) {
  CSVParams().Delimiter = ';';
  CSVParams().LineEnding = 0;
  TsWorkbook wb;
  wb.ReadFromFile(InputFile(), sfidCSV);
  std::string out = TempPath("out");
  for (auto _ : state) wb.WriteToFile(out, sfidCSV, true);
  TFileStream f(out, fmOpenRead);
  int64_t size = f.GetSize();
  unlink(out.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WriteCSV)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
