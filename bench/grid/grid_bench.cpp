/*
 * Times a 50,000-row string grid drawn into an off-screen buffer: full repaints, scrolling, single
 * cells, hit tests and header clicks, and the heap it takes. Setup sizes the grid and paints it
 * once, so the loops start from a grid already drawn. A loop then changes or invalidates something
 * and calls Paint, which makes the grid draw at once, without an event loop.
 */
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "orla/gui/string_grid.h"
#include "orla/platform/graphics.h"

namespace orla {
namespace {

struct Qt {
  Qt() {
    // This must come before the application is made, since Qt picks its platform then. The last
    // argument 0 keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tk::EnsureQtApplication();
  }
};

// Texts come from elsewhere, as in the application's grid, so that the measured state is the
// grid's own.
class SheetGrid : public TMUIStrGrid {
 public:
  std::string GetCellText(int32_t ACol, int32_t ARow) override {
    if (ARow == 0) return ACol == 0 ? std::string() : std::string(1, char('A' + (ACol - 1) % 26));
    if (ACol == 0) return std::to_string(ARow);
    // The text depends only on the position, so nothing is stored: column 7 of row 12 gives 12 *
    // 37 + 7, or "451.25".
    return std::to_string(ARow * 37 + ACol) + ".25";
  }
};

constexpr int kW = 1920, kH = 1080;

struct Setup {
  std::unique_ptr<TDrawBuffer> target = std::make_unique<TDrawBuffer>(kW, kH, 24, nullptr);
  std::unique_ptr<SheetGrid> grid = std::make_unique<SheetGrid>();
  explicit Setup(int32_t cols, int32_t rows) {
    static Qt qt;
    grid->SetSize(cols, rows);
    Paint();
  }
  void Paint() { grid->DrawObject(grid->DrawPanel, target->RastPort, {0, 0, kW, kH}); }
};

void BM_RepaintViewport(benchmark::State& state) {
  Setup s(20, 50000);
  s.grid->ScrollTo(0, 20 * 25000);
  for (auto _ : state) {
    s.grid->RedrawAll();
    s.Paint();
  }
}
BENCHMARK(BM_RepaintViewport)->Unit(benchmark::kMillisecond);

void BM_ScrollThreeRows(benchmark::State& state) {
  Setup s(20, 50000);
  s.grid->ScrollTo(0, 20 * 25000);
  s.Paint();
  int step = 0;
  for (auto _ : state) {
    // Steps 0 to 99 go down and steps 100 to 199 go back up, so the view stays within 300 rows of
    // its start and does not run into the end of the grid.
    s.grid->ScrollRows((step++ / 100) % 2 ? -3 : 3);
    s.Paint();
  }
}
BENCHMARK(BM_ScrollThreeRows)->Unit(benchmark::kMillisecond);

void BM_OneCellRepaint(benchmark::State& state) {
  Setup s(20, static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    s.grid->InvalidateCell(7, 12);
    s.Paint();
  }
}
// The two row counts show whether the cost of one cell depends on the size of the grid.
BENCHMARK(BM_OneCellRepaint)->Arg(50)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_MouseToCell(benchmark::State& state) {
  Setup s(20, 50000);
  s.grid->ScrollTo(0, 20 * 25000);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> x(0, kW - 1), y(0, kH - 1);
  for (auto _ : state) benchmark::DoNotOptimize(s.grid->MouseToCell(x(rng), y(rng)));
}
BENCHMARK(BM_MouseToCell)->Unit(benchmark::kNanosecond);

void BM_ColumnHeaderClick(benchmark::State& state) {
  Setup s(20, 50000);
  int col = 1;
  for (auto _ : state) {
    bool eat = false;
    const TRect r = s.grid->CellRect(col, 0);
    s.grid->MouseDown(s.grid.get(), mmbLeft, r.Left + 20, 10, eat);
    s.Paint();
    // Columns 1 to 18 are clicked in turn, then 1 again, so each click falls on another header
    // than the last.
    col = col % 18 + 1;
  }
}
BENCHMARK(BM_ColumnHeaderClick)->Unit(benchmark::kMillisecond);

// Heap taken by a 50,000 x 20 grid after a full paint of the viewport.
void BM_GridState(benchmark::State& state) {
  // Made before the first heap reading, so that the application's own memory is not counted as the
  // grid's.
  static Qt qt;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    auto s = std::make_unique<Setup>(20, 50000);
    const size_t after = mallinfo2().uordblks;
    state.counters["MB"] = double(after - before) / (1 << 20);
    state.counters["MB_without_target"] = double(after - before - size_t(kW) * kH * 4) / (1 << 20);
  }
}
BENCHMARK(BM_GridState)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
