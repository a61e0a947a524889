// Charts: a chart placed on a worksheet between two cells (or filling a chart sheet), its type,
// series, titles, axes, legend and the look of its series. Series refer to cells by formula
// texts in the sheets' own notation ("Sheet1!$B$2:$B$9"); the workbook rewrites them when
// rows or columns are inserted or deleted and when sheets are renamed, as it does the rule
// formulas it keeps as text. The values cached with each reference are kept so that a chart
// can be shown and written without calculating.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orla/model/types.h"

namespace orla {

struct TsRowColChange;

enum TsChartType : uint8_t {
  ctyColumn, ctyBar, ctyLine, ctyArea, ctyPie, ctyDoughnut, ctyScatter, ctyBubble, ctyRadar
};
enum TsChartGrouping : uint8_t { cgStandard, cgClustered, cgStacked, cgPercentStacked };
enum TsChartLegendPos : uint8_t { clpNone, clpRight, clpLeft, clpTop, clpBottom, clpTopRight };
enum TsChartDash : uint8_t { cdSolid, cdDot, cdDash, cdDashDot, cdLongDash, cdNone };

// Cells a part of a chart reads, or values of its own: Ref is a formula text without "="
// (empty for literal values); the cache holds the values last read from it, numbers or texts.
struct TsChartData {
  std::string Ref;
  std::vector<double> Numbers;      // NaN where a point has no value
  std::vector<std::string> Texts;   // for text data (categories, names)
  bool IsText = false;              // Texts hold the values
  std::string FormatCode;           // of the numbers, "General" when empty
  bool Empty() const { return Ref.empty() && Numbers.empty() && Texts.empty(); }
  size_t PointCount() const { return IsText ? Texts.size() : Numbers.size(); }
};

// What the labels of points show.
struct TsChartLabels {
  bool Value = false, Category = false, SeriesName = false, Percent = false;
  bool Any() const { return Value || Category || SeriesName || Percent; }
};

struct TsChartSeries {
  TsChartData Name;        // one text: a cell or a literal
  TsChartData Values;      // the y values (sizes of pie slices)
  TsChartData Categories;  // category texts or numbers; the x values of scatter and bubble
  TsChartData BubbleSizes;
  bool HasColor = false;
  TsColor Color = 0;       // fill, or the line of line, scatter and radar series
  double LineWidth = 0;    // points, 0 automatic
  TsChartDash Dash = cdSolid;
  std::string Marker;      // "circle", "square", "none", ...; empty automatic
  int32_t MarkerSize = 0;  // points, 0 automatic
  bool Smooth = false;
  TsChartLabels Labels;
};

struct TsChartAxis {
  bool Visible = true;      // false: the axis is there but hidden
  std::string Title;
  // Scaling: a value is used where its Has... flag is set.
  bool HasMin = false, HasMax = false, HasMajorUnit = false, HasLogBase = false;
  double Min = 0, Max = 0, MajorUnit = 0, LogBase = 10;
  bool Reversed = false;    // maximum at the origin
  std::string NumberFormat; // empty: the source's
  bool MajorGridlines = false, MinorGridlines = false;
};

// Where a chart stands on its sheet: the cells of its top-left and bottom-right corners with
// offsets into them (workbook units, as images have).
struct TsChartAnchor {
  uint32_t Row1 = 0, Col1 = 0, Row2 = 10, Col2 = 5;
  double OffsetX1 = 0, OffsetY1 = 0, OffsetX2 = 0, OffsetY2 = 0;
};

struct TsChart {
  std::string Name;  // of its frame on the sheet
  TsChartAnchor Anchor;
  TsChartType Type = ctyColumn;
  TsChartGrouping Grouping = cgClustered;
  bool ThreeD = false;        // drawn in three dimensions (column, bar, line, area, pie)
  bool VaryColors = false;    // each point its own colour
  int32_t HoleSize = 0;       // doughnut: percent of the radius, 0 default
  int32_t FirstSliceAngle = 0;
  int32_t GapWidth = -1, Overlap = 0;  // column and bar; -1 default
  std::string ScatterStyle;   // "lineMarker", "marker", "smoothMarker", ...
  std::string RadarStyle;     // "marker", "filled", "standard"
  int32_t Style = 0;          // the file's numbered style, 0 none
  std::string Title;
  bool HasTitle = false;      // Title empty with HasTitle: the automatic title
  std::vector<TsChartSeries> Series;
  TsChartAxis XAxis;  // categories (x values of scatter and bubble)
  TsChartAxis YAxis;  // values
  TsChartLegendPos Legend = clpRight;
  bool LegendOverlay = false;
  TsChartLabels Labels;       // for every series
  bool PlotVisibleOnly = true;

  bool HasAxes() const { return Type != ctyPie && Type != ctyDoughnut; }
  // Every series reference (name, values, categories, sizes) offered to edit, which returns
  // the text to keep.
  void ForEachRef(const std::function<void(std::string&)>& edit);
};

const char* ChartTypeName(TsChartType type);

// The charts of a sheet, in drawing order.
class TsCharts {
 public:
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  TsChart& At(size_t i) { return FItems.at(i); }
  const TsChart& At(size_t i) const { return FItems.at(i); }
  TsChart& Add(TsChart chart);
  void Remove(size_t i);
  void Clear() { FItems.clear(); }
  const std::vector<TsChart>& Items() const { return FItems; }

  // The anchors follow the inserted or deleted rows or columns of their sheet as images do;
  // a chart whose lines are all deleted keeps the line that takes their place.
  void ApplyRowColChange(const TsRowColChange& change);
  // Every series reference through adjust (text in, text out).
  void AdjustRefs(const std::function<std::string(const std::string&)>& adjust);

 private:
  std::vector<TsChart> FItems;
};

// A sheet that is one chart. Position: the number of worksheets before it in the tab order.
struct TsChartSheet {
  std::string Name;
  int32_t Position = 0;
  bool Hidden = false;
  TsChart Chart;
};

}  // namespace orla
