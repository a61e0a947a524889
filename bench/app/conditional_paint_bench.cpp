// The spreadsheet grid painting a 1920 x 1280 view of numbers (2,016 cells of 60 x 20 pixels,
// counted in "cells"), plain and with three conditional-format rules over every cell (a value
// comparison with font colour and fill, a formula rule with bold, a colour scale): the first
// paint after a change evaluates the rules, a repaint finds their results kept.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "orla/app/grid/office_grid.h"
#include "orla/gui/draw_panel.h"
#include "orla/model/conditional_format.h"
#include "orla/platform/toolkit.h"

namespace orla {
namespace {

struct Offscreen {
  Offscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tk::EnsureQtApplication();
  }
};

constexpr uint32_t kRows = 100, kCols = 40;
constexpr int32_t kWidth = 1920, kHeight = 1280;

// Counts the sheet's cells a paint draws (headers left out).
class CountingGrid : public TOfficeGrid {
 public:
  using TOfficeGrid::TOfficeGrid;
  int64_t Cells = 0;
  void DrawCell(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect ARect) override {
    if (ACol >= FixedCols && ARow >= FixedRows) ++Cells;
    TOfficeGrid::DrawCell(Sender, ACol, ARow, Rp, ARect);
  }
};

struct RuleView {
  std::unique_ptr<TDrawBuffer> target = std::make_unique<TDrawBuffer>(kWidth, kHeight, 24, nullptr);
  TsDocument doc;
  std::unique_ptr<CountingGrid> grid;
  explicit RuleView(bool rules) {
    static Offscreen qt;
    grid = std::make_unique<CountingGrid>(doc);
    TsWorksheet* ws = doc.Sheet();
    for (uint32_t r = 0; r < kRows; ++r)
      for (uint32_t c = 0; c < kCols; ++c) ws->WriteNumberAt(r, c, (r * 37 + c * 11) % 1000 + 0.25);
    if (rules) {
      TsConditionalFormat f;
      f.Ranges = {{0, 0, kRows - 1, kCols - 1}};
      TsCFRule greater;
      greater.Kind = cfrCellValue;
      greater.Operator = cfoGreater;
      greater.Formulas = {"500"};
      greater.Format.Fields = {dffFontColor, dffFill};
      greater.Format.FontColor = 0x0000FF;
      greater.Format.Fill = {fsSolidFill, 0x00FFFF, 0x00FFFF};
      TsCFRule formula;
      formula.Kind = cfrExpression;
      formula.Formulas = {"MOD(ROW(A1),3)=0"};
      formula.Format.Fields = {dffBold};
      formula.Format.FontStyle = {fssBold};
      TsCFRule scale;
      scale.Kind = cfrColorScale;
      TsCFColorStop low, high;
      low.Value.Kind = cfvMin;
      low.Color = 0xFFFFFF;
      high.Value.Kind = cfvMax;
      high.Color = 0x00C000;
      scale.Stops = {low, high};
      f.Rules = {greater, formula, scale};
      for (size_t i = 0; i < f.Rules.size(); ++i) f.Rules[i].Priority = int32_t(i + 1);
      ws->ConditionalFormats.Add(*ws, f);
    }
    grid->ShowWorksheet(0);
    Paint();
  }
  void Paint() {
    grid->RedrawAll();
    grid->DrawObject(grid->DrawPanel, target->RastPort, {0, 0, kWidth, kHeight});
  }
  // The cells one paint draws.
  void Count(benchmark::State& state) {
    grid->Cells = 0;
    Paint();
    state.counters["cells"] = static_cast<double>(grid->Cells);
  }
};

void BM_PaintPlain(benchmark::State& state) {
  RuleView v(false);
  for (auto _ : state) v.Paint();
  v.Count(state);
}
BENCHMARK(BM_PaintPlain)->Unit(benchmark::kMillisecond);

// Every paint follows a change of the sheet: the rules run for every cell.
void BM_PaintRulesAfterChange(benchmark::State& state) {
  RuleView v(true);
  for (auto _ : state) {
    v.doc.Sheet()->ConditionalFormats.NoteChange();
    v.Paint();
  }
  v.Count(state);
}
BENCHMARK(BM_PaintRulesAfterChange)->Unit(benchmark::kMillisecond);

// Nothing changed since the last paint: the rules' results are found again.
void BM_RepaintRules(benchmark::State& state) {
  RuleView v(true);
  for (auto _ : state) v.Paint();
  v.Count(state);
}
BENCHMARK(BM_RepaintRules)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
