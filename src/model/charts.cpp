#include "orla/model/charts.h"

#include <algorithm>
#include <utility>

#include "orla/model/row_col_change.h"

namespace orla {

void TsChart::ForEachRef(const std::function<void(std::string&)>& edit) {
  for (TsChartSeries& s : Series)
    for (TsChartData* d : {&s.Name, &s.Values, &s.Categories, &s.BubbleSizes})
      if (!d->Ref.empty()) edit(d->Ref);
}

const char* ChartTypeName(TsChartType type) {
  switch (type) {
    case ctyColumn: return "column";
    case ctyBar: return "bar";
    case ctyLine: return "line";
    case ctyArea: return "area";
    case ctyPie: return "pie";
    case ctyDoughnut: return "doughnut";
    case ctyScatter: return "scatter";
    case ctyBubble: return "bubble";
    case ctyRadar: return "radar";
  }
  return "chart";
}

TsChart& TsCharts::Add(TsChart chart) {
  FItems.push_back(std::move(chart));
  return FItems.back();
}

void TsCharts::Remove(size_t i) {
  if (i < FItems.size()) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
}

void TsCharts::ApplyRowColChange(const TsRowColChange& c) {
  // Cells shifted within a band leave the drawing layer where it is.
  if (c.HasBand()) return;
  // Each corner on its own: a deleted line gives way to the line that takes its place (the
  // corner then starts at that line's edge); one pushed past the end stays on the last line.
  auto follow = [&](uint32_t& line, double& offset) {
    if (c.MoveIndex(line)) return;
    line = c.Insert ? c.Last : std::min(c.Index, c.Last);
    offset = 0;
  };
  for (TsChart& chart : FItems) {
    TsChartAnchor& a = chart.Anchor;
    follow(c.Rows ? a.Row1 : a.Col1, c.Rows ? a.OffsetY1 : a.OffsetX1);
    follow(c.Rows ? a.Row2 : a.Col2, c.Rows ? a.OffsetY2 : a.OffsetX2);
  }
}

void TsCharts::AdjustRefs(const std::function<std::string(const std::string&)>& adjust) {
  for (TsChart& chart : FItems) chart.ForEachRef([&](std::string& ref) { ref = adjust(ref); });
}

}  // namespace orla
