// Charts in the grid: each type painted between its anchor corners over the cells, from the
// series' cells as they are now (the cache where a reference cannot be read here); moving with
// its rows; selected by a click and deleted with Delete, undo putting it back; bad charts (past
// the sheet, thousands of series, empty series, an all-zero pie, a log axis over non-positive
// values) painted in bounded time without harm.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "grid_env.h"
#include "orla/model/charts.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

using testing::GridEnv;

// The series colour as the model holds it (0xBBGGRR) and as the screen shows it.
constexpr TsColor kSeries = 0x30A010;
constexpr uint32_t kSeriesRGB = 0x10A030;

void Repaint(GridEnv& env) {
  env.g->RedrawAll();
  env.g->DrawPanel->RedrawObject();
}

// A new workbook shown, its sheet named as the charts' references name it.
void Start(GridEnv& env) {
  env.g->NewWorkbook(12, 24);
  env.doc.Sheet()->SetName("Sheet1");
}

// Numbers 3, 5, 2, 8, 6 in A1:A5 and the texts a..e in B1:B5 of the shown sheet.
void WriteData(GridEnv& env) {
  for (uint32_t r = 0; r < 5; ++r) {
    env.doc.Sheet()->WriteNumberAt(r, 0, std::vector<double>{3, 5, 2, 8, 6}[r]);
    env.doc.Sheet()->WriteTextAt(r, 1, std::string(1, char('a' + r)));
  }
}

TsChartSeries Series(const std::string& values, TsColor color = kSeries) {
  TsChartSeries s;
  s.Values.Ref = values;
  s.Categories.Ref = "Sheet1!$B$1:$B$5";
  s.Name.Texts = {"Sales"};
  s.Name.IsText = true;
  s.HasColor = true;
  s.Color = color;
  return s;
}

// A chart over C3:H14 (grid cells 3..8, 3..14) of the series.
TsChart Chart(TsChartType type, TsChartGrouping grouping = cgClustered) {
  TsChart c;
  c.Type = type;
  c.Grouping = grouping;
  c.Anchor = {2, 2, 14, 8, 0, 0, 0, 0};
  c.Series.push_back(Series("Sheet1!$A$1:$A$5"));
  c.Legend = clpNone;  // its key would show the series colour without any point
  return c;
}

// Pixels of the series colour inside the rectangle, and pixels that differ from the empty shot.
struct TInk {
  int Series = 0, Changed = 0;
};
TInk InkIn(GridEnv& env, const QImage& shot, const QImage& empty, TRect r) {
  TInk ink;
  for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
    for (int x = r.Left + 1; x < r.Right - 1; ++x) {
      const uint32_t px = env.Px(shot, x, y);
      ink.Series += px == kSeriesRGB;
      ink.Changed += px != env.Px(empty, x, y);
    }
  return ink;
}

TEST(GridCharts, EveryTypePaintedAtItsAnchorInItsSeriesColour) {
  const struct {
    const char* name;
    TsChartType type;
    TsChartGrouping grouping;
    bool threeD;
  } cases[] = {
      {"clustered columns", ctyColumn, cgClustered, false},
      {"stacked columns", ctyColumn, cgStacked, false},
      {"percent-stacked columns", ctyColumn, cgPercentStacked, false},
      {"3-D columns, drawn flat", ctyColumn, cgClustered, true},
      {"bars", ctyBar, cgClustered, false},
      {"stacked bars", ctyBar, cgStacked, false},
      {"line with markers", ctyLine, cgStandard, false},
      {"area", ctyArea, cgStandard, false},
      {"stacked area", ctyArea, cgStacked, false},
      {"pie", ctyPie, cgStandard, false},
      {"doughnut", ctyDoughnut, cgStandard, false},
      {"scatter", ctyScatter, cgStandard, false},
      {"bubble", ctyBubble, cgStandard, false},
      {"radar", ctyRadar, cgStandard, false},
  };
  GridEnv env;
  Start(env);
  WriteData(env);
  Repaint(env);
  const QImage empty = env.Shot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.doc.Sheet()->Charts.Clear();
    TsChart chart = Chart(c.type, c.grouping);
    chart.ThreeD = c.threeD;
    chart.HasTitle = true;
    chart.YAxis.MajorGridlines = true;
    // One colour for the pie's slices too, and sizes for the bubbles.
    chart.VaryColors = false;
    if (c.type == ctyScatter || c.type == ctyBubble) chart.Series[0].Categories.Ref = "Sheet1!$A$1:$A$5";
    if (c.type == ctyBubble) chart.Series[0].BubbleSizes.Ref = "Sheet1!$A$1:$A$5";
    env.doc.Sheet()->Charts.Add(chart);
    Repaint(env);
    const TRect r = env.g->ChartRect(0);
    const TRect from = env.g->CellRect(3, 3), to = env.g->CellRect(9, 15);
    EXPECT_EQ(r.Left, from.Left);
    EXPECT_EQ(r.Top, from.Top);
    EXPECT_EQ(r.Right, to.Left);
    EXPECT_EQ(r.Bottom, to.Top);
    const QImage shot = env.Shot();
    const TInk ink = InkIn(env, shot, empty, r);
    EXPECT_GT(ink.Changed, (r.Right - r.Left) + (r.Bottom - r.Top));  // at least the covered grid lines
    EXPECT_GT(ink.Series, 20);
    // Nothing beside it.
    const TInk outside = InkIn(env, shot, empty, {r.Right + 2, r.Top, r.Right + 40, r.Bottom});
    EXPECT_EQ(outside.Changed, 0);
    if (outside.Changed) shot.save(QString("/tmp/n66e-%1.png").arg(int(c.type)));
  }
}

TEST(GridCharts, SeriesReadTheCellsAsTheyAreOrTheCacheWhereTheyCannot) {
  GridEnv env;
  Start(env);
  const QImage empty = env.Shot();
  // The cache says there are columns; the cells hold no numbers yet: no column to draw.
  TsChart chart = Chart(ctyColumn);
  chart.Series[0].Values.Numbers = {4, 4, 4, 4, 4};
  env.doc.Sheet()->Charts.Add(chart);
  Repaint(env);
  const TRect r = env.g->ChartRect(0);
  EXPECT_EQ(InkIn(env, env.Shot(), empty, r).Series, 0);
  WriteData(env);
  Repaint(env);
  EXPECT_GT(InkIn(env, env.Shot(), empty, r).Series, 20);

  // Another workbook's cells, a sheet that is not there, several areas: the cached values.
  for (const char* ref : {"[1]Sheet1!$A$1:$A$5", "Gone!$A$1:$A$5", "(Sheet1!$C$1:$C$2,Sheet1!$C$4)"}) {
    SCOPED_TRACE(ref);
    env.doc.Sheet()->Charts.At(0).Series[0].Values.Ref = ref;
    Repaint(env);
    EXPECT_GT(InkIn(env, env.Shot(), empty, r).Series, 20);
  }
}

TEST(GridCharts, MovesWithItsRowsIsSelectedDeletedAndUndone) {
  GridEnv env;
  Start(env);
  WriteData(env);
  env.doc.Sheet()->Charts.Add(Chart(ctyColumn));
  Repaint(env);
  // Rows inserted above: the chart moves down with its cells, keeping its size in rows.
  env.doc.Sheet()->InsertRows(0, 2);
  env.g->ShowWorksheet(0);
  Repaint(env);
  const TRect r = env.g->ChartRect(0);
  EXPECT_EQ(r.Top, env.g->CellRect(3, 5).Top);
  EXPECT_EQ(r.Bottom, env.g->CellRect(3, 17).Top);

  const TPoint o = env.g->DrawPanel->InnerOffset();
  testing::Click(env.Panel(), QPoint((r.Left + r.Right) / 2 + o.X, (r.Top + r.Bottom) / 2 + o.Y));
  EXPECT_EQ(env.g->SelectedChart(), 0);
  EXPECT_EQ(env.g->SelectedPicture(), -1);
  // The frame's handle at the top-left corner.
  EXPECT_EQ(env.Px(env.Shot(), r.Left + 1, r.Top + 1), 0xFFFFFFu);
  env.Key(Qt::Key_Delete);
  EXPECT_EQ(env.doc.Sheet()->Charts.Count(), 0u);
  EXPECT_EQ(env.g->SelectedChart(), -1);
  ASSERT_TRUE(env.doc.Undo());
  ASSERT_EQ(env.doc.Sheet()->Charts.Count(), 1u);
  EXPECT_EQ(env.doc.Sheet()->Charts.At(0).Anchor.Row1, 4u);
  EXPECT_EQ(env.doc.Sheet()->Charts.At(0).Series.size(), 1u);
  // A click beside it selects the cell, not the chart.
  env.ClickCell(11, 20);
  EXPECT_EQ(env.g->SelectedChart(), -1);
}

// What the drawing adds to a chart's look: labels of values over columns, bars, line points
// and pie slices; minor gridlines between the major ones; a smooth line bent through its
// points. A chart's drawing is kept and copied, and drawn anew when its cells change.
TEST(GridCharts, LabelsMinorGridlinesSmoothLinesAndKeptDrawings) {
  GridEnv env;
  Start(env);
  WriteData(env);
  Repaint(env);
  // The pixels of one shot that differ from another inside r.
  auto differ = [&](const QImage& a, const QImage& b, TRect r) {
    int n = 0;
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
      for (int x = r.Left + 1; x < r.Right - 1; ++x) n += env.Px(a, x, y) != env.Px(b, x, y);
    return n;
  };
  auto shotOf = [&](const TsChart& chart) {
    env.doc.Sheet()->Charts.Clear();
    env.doc.Sheet()->Charts.Add(chart);
    Repaint(env);
    return env.Shot();
  };
  const struct {
    const char* name;
    TsChartType type;
    bool seriesLabels;
  } labelled[] = {
      {"columns", ctyColumn, true}, {"bars", ctyBar, false}, {"line", ctyLine, true}, {"pie", ctyPie, false}};
  for (const auto& c : labelled) {
    SCOPED_TRACE(c.name);
    TsChart chart = Chart(c.type);
    const QImage plain = shotOf(chart);
    (c.seriesLabels ? chart.Series[0].Labels : chart.Labels).Value = true;
    const QImage labels = shotOf(chart);
    // Five numbers in text: well more pixels than a stray line.
    EXPECT_GT(differ(plain, labels, env.g->ChartRect(0)), 40);
  }

  TsChart chart = Chart(ctyColumn);
  chart.YAxis.MajorGridlines = true;
  const QImage major = shotOf(chart);
  chart.YAxis.MinorGridlines = true;
  const TRect r = env.g->ChartRect(0);
  EXPECT_GT(differ(major, shotOf(chart), r), (r.Right - r.Left) / 2);

  chart = Chart(ctyLine);
  const QImage straight = shotOf(chart);
  chart.Series[0].Smooth = true;
  EXPECT_GT(differ(straight, shotOf(chart), r), 20);
  // Drawn again from the kept drawing: the same picture.
  const QImage again = env.Shot();
  Repaint(env);
  EXPECT_EQ(differ(again, env.Shot(), r), 0);
  // A value of its cells changes: the line follows.
  env.doc.Sheet()->WriteNumberAt(2, 0, 40);
  Repaint(env);
  EXPECT_GT(differ(again, env.Shot(), r), 20);
}

TEST(GridCharts, BadChartsPaintBounded) {
  GridEnv env;
  Start(env);
  WriteData(env);
  TsChart beyond = Chart(ctyColumn);
  beyond.Anchor = {4000000000u, 4000000000u, 4100000000u, 4100000000u, 1e300, -1e300, 0, 0};
  TsChart pastGrid = Chart(ctyColumn);  // starts in view, ends past the sheet
  pastGrid.Anchor = {2, 2, 4000000000u, 4000000000u, 0, 0, 1e308, 1e308};
  TsChart many = Chart(ctyLine);
  many.Series.clear();
  for (int i = 0; i < 10000; ++i) {
    TsChartSeries s = Series("");
    s.Values.Numbers.assign(50, i % 7);
    many.Series.push_back(std::move(s));
  }
  TsChart empties = Chart(ctyColumn);
  empties.Series = {TsChartSeries{}, Series("Sheet1!$Z$1:$Z$5")};
  TsChart zeroPie = Chart(ctyPie);
  zeroPie.Series[0].Values.Ref = "Sheet1!$Z$1:$Z$5";
  TsChart logAxis = Chart(ctyScatter);
  logAxis.YAxis.HasLogBase = logAxis.XAxis.HasLogBase = true;
  logAxis.Series[0].Values.Ref.clear();
  logAxis.Series[0].Values.Numbers = {-1, 0, -5, 0, 1e-300};
  TsChart huge = Chart(ctyColumn);
  huge.Series[0].Values.Ref = "Sheet1!$A$1:$XFD$1048576";
  struct {
    const char* name;
    TsChart chart;
    bool shown;
  } cases[] = {
      {"anchored beyond the sheet", beyond, false},
      {"a corner past the sheet", pastGrid, true},
      {"10,000 series", std::move(many), true},
      {"empty series", empties, true},
      {"an all-zero pie", zeroPie, true},
      {"a log axis over non-positive values", logAxis, true},
      {"a reference to the whole sheet", huge, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.doc.Sheet()->Charts.Clear();
    env.doc.Sheet()->Charts.Add(std::move(c.chart));
    Repaint(env);
    const TRect r = env.g->ChartRect(0);
    EXPECT_EQ(r.Right > r.Left, c.shown);
    const QImage shot = env.Shot();
    if (c.shown) {
      // The chart's ground covers the cells from its first corner.
      const TRect cell = env.g->CellRect(3, 3);
      EXPECT_EQ(r.Left, cell.Left);
      EXPECT_EQ(env.Px(shot, cell.Left + 3, cell.Top + 3), 0xFFFFFFu);
    } else {
      EXPECT_EQ(env.g->ChartAt(10, 10), -1);
    }
  }
}

}  // namespace
}  // namespace orla
