// The status bar's Sum / Average / Count over a 100,000 x 10 selection (1,000,000 positions),
// filled with numbers (argument 1) or holding 10,000 numbers only (argument 0): one walk over the
// cells stored in the block.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "orla/app/window/main_window.h"
#include "orla/platform/toolkit.h"

namespace orla {
namespace {

void BM_StatusSums1M(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tk::EnsureQtApplication();
  auto app = std::make_unique<TMUIApplication>();
  auto* w = new TMainWindow;
  TOfficeGrid* g = w->Grid;
  const bool dense = state.range(0) != 0;
  for (uint32_t r = 0; r < 100000; r += dense ? 1 : 100)
    for (uint32_t c = 0; c < 10; ++c) w->Document().Sheet()->WriteNumberAt(r, c, r + c);
  g->SetSize(12, 100002);
  g->SelectBlock(1, 1, 10, 100000);
  state.counters["selected"] = g->SelectionCount();
  for (auto _ : state) w->UpdateSums();
  state.counters["stored"] = w->Document().Sheet()->GetCellCount();
}
BENCHMARK(BM_StatusSums1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
