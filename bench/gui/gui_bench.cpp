/*
 * Times the drawing calls and the window classes without a display. The drawing benchmarks each
 * make a Surface, a bitmap with one layer over it, and draw through that layer's RastPort. The
 * window benchmark builds, lays out, closes and frees a whole application in each round, so
 * nothing is carried over to the next.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLayout>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "orla/gui/area.h"
#include "orla/gui/gadget.h"
#include "orla/gui/group.h"
#include "orla/gui/window.h"
#include "orla/platform/graphics.h"

namespace orla {
namespace {

struct Qt {
  Qt() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tk::EnsureQtApplication();
  }
};

struct Surface {
  tk::Layer_Info* li = tk::NewLayerInfo();
  tk::BitMap* bm;
  tk::Layer* layer;
  tk::RastPort* rp;
  Surface(int w, int h) : bm(tk::AllocBitMap(w, h, 24, tk::BMF_MINPLANES, nullptr)) {
    layer = tk::CreateUpfrontLayer(li, bm, 0, 0, w - 1, h - 1, tk::LAYERSIMPLE, nullptr);
    rp = tk::LayerRastPort(layer);
  }
  // The layer goes before the Layer_Info it was made from, and the bitmap it draws into goes last.
  // The RastPort came from the layer and is not freed by itself.
  ~Surface() {
    tk::DeleteLayer(0, layer);
    tk::DisposeLayerInfo(li);
    tk::FreeBitMap(bm);
  }
};

void BM_Text10(benchmark::State& state) {
  static Qt qt;
  Surface s(400, 40);
  tk::SetAPen(s.rp, 1);
  for (auto _ : state) {
    // The position is set again in each round, so the ten characters land on the same place.
    tk::Move(s.rp, 10, 20);
    tk::Text(s.rp, "1234567.89", 10);
  }
}
BENCHMARK(BM_Text10);

void BM_RectFillFullHD(benchmark::State& state) {
  static Qt qt;
  Surface s(1920, 1080);
  uint32_t pen = 0;
  for (auto _ : state) {
    // The pen runs through 0 to 3, so each fill changes the pixels left by the one before.
    tk::SetAPen(s.rp, pen++ & 3);
    tk::RectFill(s.rp, 0, 0, 1919, 1079);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RectFillFullHD)->Unit(benchmark::kMicrosecond);

void BM_ClipBlitFullHD(benchmark::State& state) {
  static Qt qt;
  Surface a(1920, 1080), b(1920, 1080);
  for (auto _ : state) {
    tk::ClipBlit(a.rp, 0, 0, b.rp, 0, 0, 1920, 1080, 0xc0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClipBlitFullHD)->Unit(benchmark::kMicrosecond);

// Wrappers, toolkit objects, widgets and the first layout of a window of 100 gadgets.
void BM_Window100Gadgets(benchmark::State& state) {
  static Qt qt;
  for (auto _ : state) {
    auto app = std::make_unique<TMUIApplication>();
    auto* win = new TMUIWindow;
    auto* cols = new TMUIGroup;
    cols->SetColumns(4);
    cols->SetParent(win);
    // Each round adds four gadgets, one row of the four columns, so 25 rounds make 100.
    for (int i = 0; i < 25; ++i) {
      (new TMUIText("Label " + std::to_string(i)))->SetParent(cols);
      (new TMUIString)->SetParent(cols);
      (new TMUIButton("_Go"))->SetParent(cols);
      auto* cycle = new TMUICycle;
      cycle->SetEntries({"one", "two", "three"});
      cycle->SetParent(cols);
    }
    win->Show();
    // No event loop runs here, so the layout is activated by hand; otherwise it would stay pending
    // and go unmeasured.
    tk::ObjectWidget(win->MUIObj)->layout()->activate();
    benchmark::DoNotOptimize(win->Width());
    win->Close();
    app.reset();
  }
}
BENCHMARK(BM_Window100Gadgets)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
