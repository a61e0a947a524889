// The spreadsheet grid on large sheets, painting a 1920 x 1080 view: the load of a
// 1,000,000-cell CSV and what follows the reader (grid rebuild and first paint), a jump to the
// last of 1,000,000 rows, an edit with dependents in view, and the .tcd importer.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/office_grid.h"
#include "app/tcd_reader.h"
#include "gui/draw_panel.h"
#include "io/csv.h"
#include "platform/toolkit.h"

namespace orla {
namespace {

constexpr int kW = 1920, kH = 1080;

struct Qt {
  Qt() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tk::EnsureQtApplication();
  }
};

struct View {
  std::unique_ptr<TDrawBuffer> target = std::make_unique<TDrawBuffer>(kW, kH, 24, nullptr);
  std::unique_ptr<TOfficeGrid> grid;
  View() {
    static Qt qt;
    grid = std::make_unique<TOfficeGrid>();
  }
  void Paint() { grid->DrawObject(grid->DrawPanel, target->RastPort, {0, 0, kW, kH}); }
};

// 100,000 rows of 10 numbers.
const std::string& CSVFile() {
  static const std::string path = [] {
    std::string p = "/tmp/orla_bench_app_" + std::to_string(getpid()) + ".csv";
    std::string s;
    s.reserve(8 << 20);
    uint32_t x = 2463534242u;
    for (int r = 0; r < 100000; ++r) {
      for (int c = 0; c < 10; ++c) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        if (c) s += ';';
        s += std::to_string(x % 100000) + "." + std::to_string(x % 97);
      }
      s += '\n';
    }
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
    std::atexit([] { std::remove(CSVFile().c_str()); });
    return p;
  }();
  return path;
}

void BM_LoadCSV(benchmark::State& state) {
  View v;
  CSVParams().Delimiter = ';';
  for (auto _ : state) {
    v.grid->LoadFromFile(CSVFile());
    v.Paint();
  }
  state.counters["cells"] = v.grid->Worksheet->GetCellCount();
}
BENCHMARK(BM_LoadCSV)->Iterations(3)->Unit(benchmark::kMillisecond);

// What follows the reader: the sheet shown (grid rebuilt) and the first view painted.
void BM_AfterReader(benchmark::State& state) {
  View v;
  CSVParams().Delimiter = ';';
  for (auto _ : state) {
    state.PauseTiming();
    v.grid->NewWorkbook(20, 40);
    v.Paint();
    auto book = std::make_unique<TsWorkbook>();
    book->Options.Include(boAutoCalc);
    book->ReadFromFileAutoDetect(CSVFile());
    v.grid->SearchEngine.reset();
    v.grid->Worksheet = nullptr;
    v.grid->Workbook = std::move(book);
    v.grid->SearchEngine = std::make_unique<TsSearchEngine>(v.grid->Workbook.get());
    state.ResumeTiming();
    v.grid->ShowWorksheet(-1);
    v.Paint();
  }
  state.counters["rows"] = v.grid->NumRows();
}
BENCHMARK(BM_AfterReader)->Iterations(5)->Unit(benchmark::kMillisecond);

// A jump from the top to the last row of a 1,000,000-row sheet (and back), repainted.
void BM_JumpToLastRow(benchmark::State& state) {
  View v;
  TsWorksheet* ws = v.grid->Worksheet;
  {
    TsCellWriteBatch batch(ws);
    for (uint32_t r = 0; r < 1000000; r += 1) ws->WriteNumberAt(r, 0, r);
    for (uint32_t r = 999900; r < 1000000; ++r)
      for (uint32_t c = 1; c < 12; ++c) ws->WriteNumberAt(r, c, r + c * 0.25);
  }
  v.grid->ShowWorksheet(0);
  v.Paint();
  bool bottom = false;
  for (auto _ : state) {
    bottom = !bottom;
    v.grid->ScrollTo(0, bottom ? v.grid->GridHeight() : 0);
    v.Paint();
  }
}
BENCHMARK(BM_JumpToLastRow)->Unit(benchmark::kMillisecond);

// A typed value with 10 formulas in view depending on it, up to the repainted view.
void BM_EditWithDependents(benchmark::State& state) {
  View v;
  v.grid->NewWorkbook(30, 60);
  TsWorksheet* ws = v.grid->Worksheet;
  for (uint32_t r = 0; r < 50; ++r)
    for (uint32_t c = 0; c < 20; ++c) ws->WriteNumberAt(r, c, r * 100 + c);
  for (uint32_t i = 0; i < 10; ++i) ws->WriteFormulaAt(i, 21, "A1*" + std::to_string(i + 2) + "+SUM(B1:T50)");
  v.Paint();
  int n = 0;
  for (auto _ : state) {
    v.grid->SetCellText(1, 1, std::to_string(++n));
    v.Paint();
  }
}
BENCHMARK(BM_EditWithDependents)->Unit(benchmark::kMillisecond);

// 100,000 cells of which 10,000 are formulas.
std::string TCDBytes() {
  auto u16 = [](std::string& s, int v) {
    s += char((v >> 8) & 0xff);
    s += char(v & 0xff);
  };
  std::string out;
  for (int r = 0; r < 10000; ++r) {
    for (int c = 0; c < 10; ++c) {
      std::string body;
      u16(body, c);
      u16(body, r);
      body += char(3);
      const int v = r * 10 + c;
      body += {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff), 0, 0, 0, 0};
      std::string f;
      if (c == 9) {
        // =SUM(A<row>:I<row>), relative references to the own row.
        f = "=" + std::string{4, 78} + "(";
        f += std::string{11, char(0xff), char(0xf7), 0, 0};  // column -9, row +0
        f += ":";
        f += std::string{11, char(0xff), char(0xff), 0, 0};  // column -1, row +0
        f += ")";
      }
      u16(body, int(f.size()));
      body += f;
      body += std::string(6, '\0');
      out += char(8);
      u16(out, int(body.size()));
      out += body;
    }
  }
  return out;
}

void BM_ImportTCD(benchmark::State& state) {
  static Qt qt;
  const std::string bytes = TCDBytes();
  double calculated = 0;
  for (auto _ : state) {
    TsWorkbook wb;
    wb.Options.Include(boAutoCalc);
    ReadTCDBytes(&wb, bytes, "bench.tcd");
    calculated = double(wb.FormulasCalculated());
    benchmark::DoNotOptimize(wb.GetFirstWorksheet()->GetCellCount());
  }
  state.counters["formulas_calculated"] = calculated;
}
BENCHMARK(BM_ImportTCD)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
