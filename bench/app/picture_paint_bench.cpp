// The spreadsheet grid scrolling a 1920 x 1280 view of numbers one row per paint, without and
// with a 20 MB picture (a 2,600 x 2,600 PNG of noise, which does not compress) shown at about
// 800 x 600 pixels in the view: the picture is decoded and scaled once, so a scroll only copies
// its pixels. The last one gives the sheet a zoom not seen before at every paint, so each paint
// decodes and scales the picture again: what the kept copy saves. The same view with four
// charts of 1,000 points each (columns, line, pie, scatter) read from the sheet's cells, which
// are drawn again at every paint: scrolled and painted whole.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

#include "orla/app/grid/office_grid.h"
#include "orla/base/streams.h"
#include "orla/gui/draw_panel.h"
#include "orla/model/charts.h"
#include "orla/model/images.h"
#include "orla/platform/toolkit.h"

namespace orla {
namespace {

struct Offscreen {
  Offscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tk::EnsureQtApplication();
  }
};

constexpr int32_t kWidth = 1920, kHeight = 1280;

const std::string& NoisePng() {
  static const std::string bytes = [] {
    QImage image(2600, 2600, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) line[x] = 0xFF000000u | (random() & 0xFFFFFF);
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG", 0);
    return out.toStdString();
  }();
  return bytes;
}

struct PictureView {
  std::unique_ptr<TDrawBuffer> target = std::make_unique<TDrawBuffer>(kWidth, kHeight, 24, nullptr);
  TsDocument doc;
  std::unique_ptr<TOfficeGrid> grid;
  int32_t step = 1;
  explicit PictureView(bool picture) {
    static Offscreen qt;
    grid = std::make_unique<TOfficeGrid>(doc);
    TsWorksheet* ws = doc.Sheet();
    for (uint32_t r = 0; r < 200; ++r)
      for (uint32_t c = 0; c < 40; ++c) ws->WriteNumberAt(r, c, (r * 37 + c * 11) % 1000 + 0.25);
    if (picture) {
      TMemoryStream s(NoisePng());
      const int32_t obj = doc.Workbook()->AddEmbeddedObj(s, "noise.png");
      const TsEmbeddedObj* o = doc.Workbook()->GetEmbeddedObj(obj);
      const double w = doc.Workbook()->ConvertUnits(600, suPoints, doc.Workbook()->Units);
      const double h = doc.Workbook()->ConvertUnits(450, suPoints, doc.Workbook()->Units);
      ws->WriteImage(3, 2, obj, 0, 0, w / o->ImageWidth, h / o->ImageHeight);
    }
    grid->ShowWorksheet(0);
    Paint();
  }
  // Four charts side by side in view, each of 1,000 points in column AP (rows 1 to 1,000).
  void AddCharts() {
    TsWorksheet* ws = doc.Sheet();
    ws->SetName("Data");
    for (uint32_t r = 0; r < 1000; ++r) ws->WriteNumberAt(r, 41, std::sin(r * 0.05) * 100 + r * 0.1);
    const TsChartType types[] = {ctyColumn, ctyLine, ctyPie, ctyScatter};
    for (uint32_t i = 0; i < 4; ++i) {
      TsChart chart;
      chart.Type = types[i];
      chart.HasTitle = true;
      chart.YAxis.MajorGridlines = true;
      chart.Anchor = {2, 1 + i * 4, 24, 5 + i * 4, 0, 0, 0, 0};
      TsChartSeries s;
      s.Values.Ref = "Data!$AP$1:$AP$1000";
      if (types[i] == ctyScatter) s.Categories.Ref = "Data!$AP$1:$AP$1000";
      chart.Series.push_back(std::move(s));
      ws->Charts.Add(std::move(chart));
    }
    grid->ShowWorksheet(0);
    Paint();
  }
  void Paint() { grid->DrawObject(grid->DrawPanel, target->RastPort, {0, 0, kWidth, kHeight}); }
  // One row down (up at the tenth), then the paint: the buffer keeps what stays in view.
  void Scroll() {
    if (grid->TopRow() > 10) step = -1;
    if (grid->TopRow() <= 1) step = 1;
    grid->ScrollRows(step);
    Paint();
  }
};

void BM_ScrollPlain(benchmark::State& state) {
  PictureView v(false);
  for (auto _ : state) v.Scroll();
}
BENCHMARK(BM_ScrollPlain)->Unit(benchmark::kMillisecond);

void BM_ScrollWithLargePicture(benchmark::State& state) {
  PictureView v(true);
  state.counters["png_MB"] = static_cast<double>(NoisePng().size()) / (1 << 20);
  for (auto _ : state) v.Scroll();
}
BENCHMARK(BM_ScrollWithLargePicture)->Unit(benchmark::kMillisecond);

// What every scroll would cost without the kept copy: a decode and a scale per paint.
void BM_PaintLargePictureNewZoom(benchmark::State& state) {
  PictureView v(true);
  int32_t n = 0;
  for (auto _ : state) {
    v.doc.Sheet()->ZoomFactor = 0.5 + (++n % 1500) * 0.001;
    v.grid->RedrawAll();
    v.Paint();
  }
}
BENCHMARK(BM_PaintLargePictureNewZoom)->Unit(benchmark::kMillisecond);

void BM_ScrollWithFourCharts(benchmark::State& state) {
  PictureView v(false);
  v.AddCharts();
  for (auto _ : state) v.Scroll();
}
BENCHMARK(BM_ScrollWithFourCharts)->Unit(benchmark::kMillisecond);

void BM_PaintFourChartsWhole(benchmark::State& state) {
  PictureView v(false);
  v.AddCharts();
  for (auto _ : state) {
    v.grid->RedrawAll();
    v.Paint();
  }
}
BENCHMARK(BM_PaintFourChartsWhole)->Unit(benchmark::kMillisecond);

// The whole view after a change of the charts' cells: each chart drawn anew, not copied.
void BM_PaintFourChartsAfterChange(benchmark::State& state) {
  PictureView v(false);
  v.AddCharts();
  int32_t n = 0;
  for (auto _ : state) {
    v.doc.Sheet()->WriteNumberAt(0, 41, ++n % 7);
    v.grid->RedrawAll();
    v.Paint();
  }
}
BENCHMARK(BM_PaintFourChartsAfterChange)->Unit(benchmark::kMillisecond);

void BM_PaintWholeNoCharts(benchmark::State& state) {
  PictureView v(false);
  for (auto _ : state) {
    v.grid->RedrawAll();
    v.Paint();
  }
}
BENCHMARK(BM_PaintWholeNoCharts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
