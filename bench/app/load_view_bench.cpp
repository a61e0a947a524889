// Opening a 100,000-row xlsx file (10 columns: numbers, texts and a few formats) in the open main
// window until the grid shows it; and a PageDown-sized scroll of a 1,000,000-cell sheet with
// the repaint that follows, in the application's grid.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "orla/app/window/main_window.h"
#include "orla/app/grid/office_grid.h"
#include "orla/gui/draw_panel.h"
#include "orla/platform/toolkit.h"

namespace orla {
namespace {

struct QtOffscreen {
  QtOffscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tk::EnsureQtApplication();
  }
};

// ORLA_BENCH_XLSX names another file to open instead (one made by another program, say).
const std::string& XlsxFile() {
  static const std::string path = []() -> std::string {
    if (const char* other = std::getenv("ORLA_BENCH_XLSX")) return other;
    static QtOffscreen qt;
    std::string p = "/tmp/orla_bench_load_" + std::to_string(getpid()) + ".xlsx";
    TsWorkbook book;
    TsWorksheet* ws = book.AddWorksheet("Data");
    uint32_t x = 2463534242u;
    for (uint32_t r = 0; r < 100000; ++r)
      for (uint32_t c = 0; c < 10; ++c) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        if (c == 2) ws->WriteTextAt(r, c, "item " + std::to_string(x % 5000));
        else ws->WriteNumberAt(r, c, (x % 100000) / 100.0);
      }
    for (uint32_t c = 0; c < 10; ++c) ws->WriteColWidth(c, 12 + c, suChars);
    ws->WriteNumberFormatAt(0, 1, nfFixed);
    book.WriteToFile(p, sfidOOXML, true);
    std::atexit([] { std::remove(XlsxFile().c_str()); });
    return p;
  }();
  return path;
}

void BM_OpenXlsx100kToWindow(benchmark::State& state) {
  const std::string& file = XlsxFile();
  auto app = std::make_unique<TMUIApplication>();
  auto* w = new TMainWindow;
  w->SetWidth(1200);
  w->SetHeight(800);
  w->Show();
  w->Open();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    w->LoadFile(file);
    QCoreApplication::processEvents();  // laid out and painted
  }
  state.counters["rows"] = w->Grid->NumRows();
  w->Close();
}
BENCHMARK(BM_OpenXlsx100kToWindow)->Iterations(3)->Unit(benchmark::kMillisecond);

// The reader alone on the same file, for comparison: the rest is the application's.
void BM_ReadXlsx100k(benchmark::State& state) {
  const std::string& file = XlsxFile();
  for (auto _ : state) {
    auto book = std::make_unique<TsWorkbook>();
    book->Options.Include(boAutoCalc);
    book->Options.Include(boReadFormulas);
    book->ReadFromFileAutoDetect(file);
    state.PauseTiming();
    book.reset();  // freed outside the measurement
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReadXlsx100k)->Iterations(3)->Unit(benchmark::kMillisecond);

// One PageDown's worth of rows (a view's height) on a 100,000 x 10 sheet, repainted at 1920 x 1080.
void BM_PageDownRepaint1M(benchmark::State& state) {
  static QtOffscreen qt;
  auto target = std::make_unique<TDrawBuffer>(1920, 1080, 24, nullptr);
  TsDocument doc;
  auto grid = std::make_unique<TOfficeGrid>(doc);
  TsWorksheet* ws = doc.Sheet();
  for (uint32_t r = 0; r < 100000; ++r)
    for (uint32_t c = 0; c < 10; ++c) ws->WriteNumberAt(r, c, r * 10.0 + c + 0.25);
  grid->ShowWorksheet(0);
  auto paint = [&] { grid->DrawObject(grid->DrawPanel, target->RastPort, {0, 0, 1920, 1080}); };
  paint();
  const int32_t page = std::max(1, (grid->ViewHeight() - grid->PinnedHeight()) / grid->DefaultRowHeight - 1);
  int step = 0;
  for (auto _ : state) {
    grid->ScrollRows((step++ / 500) % 2 ? -page : page);
    paint();
  }
}
BENCHMARK(BM_PageDownRepaint1M)->Unit(benchmark::kMillisecond);

// Rows taking the height of their wrapped text: a sheet of 100,000 rows, each with a wrapped
// text of two or three lines at the default width and a number beside it, shown in the grid
// (every row measured, as after a load). Arg 1: the same with a column width changed after.
void BM_WrappedRowHeights100k(benchmark::State& state) {
  static QtOffscreen qt;
  TsDocument doc;
  auto grid = std::make_unique<TOfficeGrid>(doc);
  TsWorksheet* ws = doc.Sheet();
  TsCellFormat wrap = *doc.Workbook()->GetPointerToCellFormat(0);
  wrap.UsedFormattingFields.Include(uffWordWrap);
  const int32_t index = doc.Workbook()->AddCellFormat(wrap);
  for (uint32_t r = 0; r < 100000; ++r) {
    TCell* cell = ws->WriteTextAt(r, 0, "item " + std::to_string(r) + " of the list, wrapped");
    ws->WriteCellFormat(cell, index);
    ws->WriteNumberAt(r, 1, r * 0.5);
  }
  for (auto _ : state) {
    grid->ShowWorksheet(0);
    if (state.range(0) == 1) grid->SetColWidth(1, 90 + state.iterations() % 2);
  }
  state.counters["row2px"] = grid->GetRowHeight(2);
}
BENCHMARK(BM_WrappedRowHeights100k)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
