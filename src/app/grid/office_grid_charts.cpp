// Charts over the cells: each chart of the shown sheet drawn between its anchor corners over the
// buffer's copy of the cells, after the pictures, from its series' cells as they are now (the
// values cached with a series where its reference cannot be read here: another workbook, a
// sheet that is gone, several areas). Three-dimensional charts are drawn as their flat type.
// What is drawn is bounded whatever the chart holds: a few hundred series, a few thousand
// points each.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "orla/app/grid/office_grid.h"
#include "orla/gui/draw_panel.h"
#include "orla/model/addresses.h"
#include "orla/model/charts.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"
#include "orla/numformat/nf_sections.h"
#include "orla/platform/graphics.h"

namespace orla {

namespace {

// Draws charts in two stages. The TOfficeGrid methods work out where a chart lies and ask
// TChartCache for its picture; only when none is kept under the same key does a TChartPainter draw
// one. The painter reads the series into plain arrays, takes the title's and then the legend's
// room off the rectangle, and gives the rest to the routine for the chart's type, where MakeScale
// and TScale::Frac turn values into pixels. The key holds the chart's settings but not its cells'
// contents, so CheckChartDrawings has to run before TChartCache::Show, and ForgetChartDrawings is
// the way to drop pictures after a cell change. The cache also lends the painters its fonts and
// parsed number formats.
constexpr size_t kMaxSeries = 256;
// Bounds both ways of reading a series, from cells in ReadCells and from stored values in
// ReadData, so a reference to a whole column costs no more than 4096 cell lookups.
constexpr size_t kMaxPoints = 4096;
// ChartRect cuts each side to this. A picture of 16000 by 16000 still has more pixels than
// TChartCache keeps, so Show paints one that large directly on each repaint.
constexpr int32_t kMaxChartSide = 16000;
// Written as 0xRRGGBB, the order the drawing calls here take. Colours from the model have red in
// the low byte and must pass through ToRGB first.
constexpr uint32_t kPalette[] = {0x4472C4, 0xED7D31, 0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47,
                                 0x264478, 0x9E480E, 0x636363, 0x997300, 0x255E91, 0x43682B};
// kTextRGB has to stay a grey: the painter's constructor copies its low byte into all three
// components of the pen for level text, while turned text takes the full value. With unequal
// components the two would differ in colour.
constexpr uint32_t kAxisRGB = 0x868686, kGridRGB = 0xD9D9D9, kMinorGridRGB = 0xEFEFEF, kTextRGB = 0x404040,
                   kBorderRGB = 0xBFBFBF;
// Labels of points drawn at most per chart, and points a smoothed line is laid through.
constexpr size_t kMaxLabels = 1000, kMaxSmoothPoints = 20000;
// Stands for "no value here" throughout. Comparisons with it are false, which is why tests are
// written as !(v > 0) rather than v <= 0 where a missing value must be refused too.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Wraps round after the twelve colours: index 12 gets the colour of index 0 again.
uint32_t PaletteRGB(size_t i) { return kPalette[i % std::size(kPalette)]; }
// The model's colours are 0xBBGGRR.
uint32_t ToRGB(TsColor c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A part of a series as drawn: numbers (NaN where a point has none) or texts.
struct TValues {
  // Numbers and Texts may differ in length, and one of them may be empty. At and TextAt answer
  // past the end with NaN or an empty text, so callers can loop to the longest series without
  // checking each one.
  std::vector<double> Numbers;
  std::vector<std::string> Texts;
  // Comes from the stored series data even when the numbers themselves are read from cells.
  std::string FormatCode;
  size_t Count() const { return std::max(Numbers.size(), Texts.size()); }
  double At(size_t i) const { return i < Numbers.size() ? Numbers[i] : kNaN; }
  std::string TextAt(size_t i) const { return i < Texts.size() ? Texts[i] : std::string(); }
};

// The cells of a one-area reference in this workbook, row by row; false when the reference
// cannot be read here.
bool ReadCells(const TsWorkbook& book, const TsWorksheet* own, const std::string& ref, bool text, TValues& out) {
  std::string_view t = ref;
  while (!t.empty() && (t.front() == '=' || t.front() == ' ')) t.remove_prefix(1);
  std::string sheet1, sheet2;
  uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  TsRelativeFlags flags;
  // The emptiness test must come first, since front() on an empty view is undefined. A second
  // sheet name means a range across sheets, which has no single block of cells to read and is
  // refused like the bracketed forms.
  if (t.empty() || t.front() == '[' || t.front() == '(' ||
      !ParseSheetCellRangeString(t, sheet1, sheet2, r1, c1, r2, c2, flags) || !sheet2.empty())
    return false;
  const TsWorksheet* sheet = sheet1.empty() ? own : book.GetWorksheetByName(sheet1);
  if (!sheet) return false;
  // Without a second row the reference is one cell, so the end is set to the start and the code
  // below sees a range of one by one.
  if (r2 == kNoAddressIndex) r2 = r1, c2 = c1;
  if (r2 < r1) std::swap(r1, r2);
  if (c2 < c1) std::swap(c1, c2);
  // Counted in 64 bits because rows times columns of a large range can pass 32 bits before the cut
  // to kMaxPoints is applied.
  const uint64_t rows = uint64_t{r2} - r1 + 1, cols = uint64_t{c2} - c1 + 1;
  const uint64_t n = std::min<uint64_t>(rows * cols, kMaxPoints);
  for (uint64_t i = 0; i < n; ++i) {
    // Turns the running index into a cell, row by row. In a range two columns wide, i = 3 gives 3
    // / 2 = 1 row down and 3 % 2 = 1 column across.
    const uint32_t r = r1 + uint32_t(i / cols), c = c1 + uint32_t(i % cols);
    const TCell* cell = sheet->FindCell(r, c);
    if (text) {
      out.Texts.push_back(cell ? sheet->ReadAsText(cell) : std::string());
    } else {
      double v = kNaN;
      // Set back to NaN on failure so that nothing a failed read may have left in v is drawn as a
      // value.
      if (!cell || !sheet->ReadSerialValue(cell, v)) v = kNaN;
      out.Numbers.push_back(v);
    }
  }
  // A readable reference counts as read even if its cells are empty. The stored values are then
  // not used, so a chart over cleared cells shows gaps and not old numbers.
  return true;
}

// Tries the cells first and falls back to the values stored with the series. ReadCells refuses a
// reference before it adds anything, so the fallback starts from empty arrays.
TValues ReadData(const TsWorkbook& book, const TsWorksheet* own, const TsChartData& d, bool text) {
  TValues v;
  v.FormatCode = d.FormatCode;
  if (!d.Ref.empty() && ReadCells(book, own, d.Ref, text, v)) return v;
  const size_t n = std::min(d.PointCount(), kMaxPoints);
  if (d.IsText) {
    v.Texts.assign(d.Texts.begin(), d.Texts.begin() + std::ptrdiff_t(n));
    // Texts where numbers were asked for: the NaNs keep the point count, and the texts stay beside
    // them. PaintXY takes the presence of texts as the sign to place points by their number.
    if (!text) v.Numbers.assign(n, kNaN);
  } else {
    v.Numbers.assign(d.Numbers.begin(), d.Numbers.begin() + std::ptrdiff_t(n));
    // Numbers where texts were asked for, such as years used as categories, are written out in the
    // default format. A missing number gives an empty text, so later categories keep their
    // positions.
    if (text) {
      TFormatSettings fs;
      for (double x : v.Numbers) v.Texts.push_back(std::isfinite(x) ? FormatValueWithParams(x, nullptr, fs) : "");
    }
  }
  return v;
}

// One series with its data already read. X holds category texts, or x values for scatter and
// bubble charts. Model points into the chart, which must outlive the painter, and still supplies
// the line, marker and label settings.
struct TSeries {
  std::string Name;
  TValues Values, X, Sizes;
  uint32_t RGB = 0;
  const TsChartSeries* Model = nullptr;
};

// A value axis: its range, ticks and the place of a value on it.
struct TScale {
  // MakeScale raises Max when it would not lie above Min, and on a log axis keeps Min positive.
  // Frac divides by the difference and takes logarithms, so code that sets these fields directly,
  // as percent stacking does, has to keep to the same rule.
  double Min = 0, Max = 1, Step = 0.2;
  bool Log = false;
  double Base = 10;
  bool Reversed = false;
  // Borrowed from TChartResources, not owned. Null means the default number format.
  const TsNumFormatParams* Format = nullptr;
  // 0 at the minimum, 1 at the maximum (reversed: the other way); outside for values beyond.
  double Frac(double v) const {
    // On a scale from 0 to 120 the value 30 gives 0.25, or 0.75 when reversed. On a log scale from
    // 1 to 1000 the value 10 gives one third. Zero and negative values have no place on a log axis
    // and give NaN, which callers test for with isfinite before drawing.
    double f;
    if (Log) {
      if (!(v > 0)) return kNaN;
      f = (std::log(v) - std::log(Min)) / (std::log(Max) - std::log(Min));
    } else {
      f = (v - Min) / (Max - Min);
    }
    return Reversed ? 1 - f : f;
  }
  // The values between the ticks where minor gridlines run: fifths of a step, the multiples
  // of each power on a log axis.
  std::vector<double> MinorTicks() const {
    // Major ticks 0 and 20 give 4, 8, 12 and 16; on a log axis of base 10 the ticks 1 and 10 give
    // 2 to 9. Base 2 gives none, as no whole multiple lies between its powers. Nothing is added
    // before the first or after the last major tick.
    std::vector<double> t;
    const std::vector<double> major = Ticks();
    for (size_t i = 0; i + 1 < major.size() && t.size() < 512; ++i)
      for (int k = Log ? 2 : 1; Log ? k < Base && k < 10 : k < 5; ++k)
        t.push_back(Log ? major[i] * k : major[i] + (major[i + 1] - major[i]) * k / 5);
    return t;
  }
  std::vector<double> Ticks() const {
    std::vector<double> t;
    if (Log) {
      // The small allowance on Max keeps the last power when repeated multiplication has drifted
      // slightly above it. The limit of 64 ends the loop for bases just over 1, whose powers
      // hardly grow.
      for (double v = Min; v <= Max * (1 + 1e-9) && t.size() < 64; v *= Base) t.push_back(v);
    } else {
      // Each tick is computed from Min, so rounding errors do not add up along the axis. What
      // remains near zero is set to 0: -0.6 + 3 * 0.2 comes out at about 1e-16 and would otherwise
      // be labelled as such a number.
      for (int i = 0; i < 64; ++i) {
        const double v = Min + i * Step;
        if (v > Max + Step * 1e-9) break;
        t.push_back(std::abs(v) < Step * 1e-9 ? 0 : v);
      }
    }
    return t;
  }
};

// Picks a round step for about five intervals. For a span of 97, raw is 19.4 and mag 10, so f is
// 1.94 and the step 2 * 10 = 20. A span that is zero, negative or not finite gives 1, which keeps
// the logarithm and the division valid.
double NiceStep(double span) {
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const double raw = span / 5, mag = std::pow(10, std::floor(std::log10(raw))), f = raw / mag;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10) * mag;
}

// A line through the points (x, y pairs) bent smoothly: each stretch a cubic curve whose
// tangents point from the neighbour before to the neighbour after, laid out as short segments.
std::vector<double> Smoothed(const std::vector<double>& p) {
  // Two points have no bend, so they come back as a straight line.
  const size_t n = p.size() / 2;
  if (n < 3) return p;
  // Up to 12 segments for each stretch, fewer for long series to stay within kMaxSmoothPoints:
  // 4096 points get 20000 / 4096 = 4.
  const int steps = int(std::clamp<size_t>(kMaxSmoothPoints / n, 1, 12));
  std::vector<double> out;
  out.reserve(2 * (n - 1) * size_t(steps) + 2);
  // Indexes past the end repeat the last point, as before does for the first. The end stretches
  // thus have a neighbour to take their tangent from.
  auto at = [&](size_t i, int c) { return p[2 * std::min(i, n - 1) + size_t(c)]; };
  for (size_t i = 0; i + 1 < n; ++i) {
    const size_t before = i == 0 ? 0 : i - 1;
    const double x0 = at(i, 0), y0 = at(i, 1), x1 = at(i + 1, 0), y1 = at(i + 1, 1);
    // The control points lie a sixth of the distance between the neighbours away from the ends.
    // For x values 0, 10, 20, 30 the stretch from 10 to 20 gets 10 + 20 / 6 = 13.3 and 20 - 20 / 6
    // = 16.7, which joins the next stretch without a corner.
    const double c1x = x0 + (x1 - at(before, 0)) / 6, c1y = y0 + (y1 - at(before, 1)) / 6;
    const double c2x = x1 - (at(i + 2, 0) - x0) / 6, c2y = y1 - (at(i + 2, 1) - y0) / 6;
    // Stops before t = 1, because the next stretch starts with that same point. The very last
    // point has no next stretch and is added after the loop.
    for (int k = 0; k < steps; ++k) {
      const double t = double(k) / steps, u = 1 - t;
      out.push_back(u * u * u * x0 + 3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t * x1);
      out.push_back(u * u * u * y0 + 3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t * y1);
    }
  }
  out.push_back(p[2 * n - 2]);
  out.push_back(p[2 * n - 1]);
  return out;
}

// Works in a fixed order: draw zero in, let the axis' own limits override that, choose the step,
// then round the free ends outwards to whole steps. Values 12 to 97 become 0 to 97, step 20, range
// 0 to 100. Values 90 to 100 on an axis not forced to zero keep away from it, as 90 is above 5/6
// of 100, and give 90 to 100 in steps of 2.
TScale MakeScale(double lo, double hi, const TsChartAxis& axis, bool fromZero) {
  TScale s;
  s.Reversed = axis.Reversed;
  if (axis.HasLogBase && axis.LogBase > 1 && std::isfinite(axis.LogBase)) {
    // Only positive values have a place on a log axis.
    s.Log = true;
    // Limited so that the powers of the base stay in a workable range.
    s.Base = std::min(axis.LogBase, 1000.0);
    if (!(lo > 0) || !std::isfinite(lo)) lo = hi > 0 && std::isfinite(hi) ? hi : 1;
    if (!(hi > 0) || !std::isfinite(hi)) hi = lo;
    const double lb = std::log(s.Base);
    // Widens the range to whole powers: 3 to 250 in base 10 becomes 1 to 1000. The 1e-9 absorbs
    // rounding, since log(1000) / log(10) comes out just below 3 and floor alone would start the
    // axis a whole power too low.
    s.Min = std::pow(s.Base, std::floor(std::log(lo) / lb + 1e-9));
    s.Max = std::pow(s.Base, std::ceil(std::log(hi) / lb - 1e-9));
    if (axis.HasMin && axis.Min > 0) s.Min = axis.Min;
    if (axis.HasMax && axis.Max > s.Min) s.Max = axis.Max;
    if (!(s.Max > s.Min)) s.Max = s.Min * s.Base;
    if (!std::isfinite(s.Max) || !std::isfinite(s.Min) || s.Min <= 0) s.Min = 1, s.Max = s.Base;
    return s;
  }
  // The bounds are still infinite when no point had a usable value; the axis then runs from 0 to
  // 1.
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
  // Zero stays in view unless the values lie close together far from it.
  if (fromZero || (lo > 0 && lo < hi * 5 / 6) || (hi < 0 && hi > lo * 5 / 6))
    lo = std::min(lo, 0.0), hi = std::max(hi, 0.0);
  // Applied after zero was drawn in, so a minimum fixed at 50 is kept. A fixed limit may lie on
  // the wrong side of the data's other end, hence the swap below.
  if (axis.HasMin && std::isfinite(axis.Min)) lo = axis.Min;
  if (axis.HasMax && std::isfinite(axis.Max)) hi = axis.Max;
  if (hi < lo) std::swap(lo, hi);
  // A single value needs some height around it: 50 alone gives 50 to 55, and 0 alone gives 0 to 1.
  if (hi == lo) hi = lo + (lo == 0 ? 1 : std::abs(lo) * 0.1);
  // The axis' own unit is taken only when it makes fewer than 64 steps, the number Ticks stops at.
  // A unit of 1 over a range of a million would otherwise label just the bottom of the axis.
  s.Step = axis.HasMajorUnit && axis.MajorUnit > 0 && std::isfinite(axis.MajorUnit) && (hi - lo) / axis.MajorUnit < 64
               ? axis.MajorUnit
               : NiceStep(hi - lo);
  // A free end is rounded to a multiple of the step, a fixed one is kept exactly. Ticks count from
  // Min, so a minimum fixed at 5 with step 20 gives 5, 25, 45.
  s.Min = axis.HasMin ? lo : std::floor(lo / s.Step + 1e-9) * s.Step;
  s.Max = axis.HasMax ? hi : std::ceil(hi / s.Step - 1e-9) * s.Step;
  if (!(s.Max > s.Min)) s.Max = s.Min + s.Step;
  return s;
}

// Fonts of chart texts by pixel size, and the parsed number formats of axes.
struct TChartResources {
  // Owned here and closed by the destructor. A RastPort must not be left pointing at one of these
  // fonts, which is one reason the paint methods put the old font back.
  std::map<int32_t, tk::TextFont*> Fonts;
  std::map<std::string, std::unique_ptr<TsNumFormatParams>> Formats;
  ~TChartResources() {
    for (auto& f : Fonts) tk::CloseFont(f.second);
  }
  // Opens a size on first use. A failed open leaves null in the map, so the next call tries again.
  tk::TextFont* Font(int32_t px) {
    auto& f = Fonts[px];
    if (!f) f = tk::OpenFont("DejaVu Sans", px);
    return f;
  }
  // Returns null for the default format. A code that does not parse is stored as null as well, so
  // it is parsed once and not again for each label.
  const TsNumFormatParams* Format(const std::string& code) {
    if (code.empty() || code == "General") return nullptr;
    auto it = Formats.find(code);
    if (it == Formats.end()) {
      if (Formats.size() > 256) Formats.clear();
      TFormatSettings fs;
      TsNumFormatParser p(code, fs);
      std::unique_ptr<TsNumFormatParams> params;
      if (p.Status() == 0 && p.GetSectionCount() > 0) params = std::make_unique<TsNumFormatParams>(p.TakeSections());
      it = Formats.emplace(code, std::move(params)).first;
    }
    return it->second.get();
  }
};

// Polygons gathered to be filled at once.
struct TShapes {
  // The corners of all polygons one after another as x, y pairs. Points holds the corner count of
  // each polygon and RGB its colour, so the three have to grow together or later polygons read the
  // wrong corners.
  std::vector<double> XY;
  std::vector<int32_t> Points;
  std::vector<uint32_t> RGB;
  void Fill(tk::RastPort* rp) {
    if (!Points.empty()) tk::FillPolygonsRGB(rp, XY.data(), Points.data(), int32_t(Points.size()), RGB.data());
  }
};

// One chart drawn into a rectangle of a RastPort.
class TChartPainter {
 public:
  // sheet: the one whose cells a reference without a sheet's name reads (none: the caches).
  TChartPainter(tk::RastPort* rp, TChartResources& cache, const TsWorkbook& book, const TsWorksheet* sheet,
                const TsChart& chart, double zoom)
      : rp_(rp), cache_(cache), book_(book), sheet_(sheet), c_(chart), zoom_(zoom) {
    // ObtainBestPenA takes components of 32 bits filled from the top, so the byte 0x40 is moved up
    // to 0x40000000.
    const uint32_t grey = (kTextRGB & 0xFF) << 24;  // the text colour is a grey
    textPen_ = tk::ObtainBestPenA(tk::ScreenColorMap(), grey, grey, grey, nullptr);
  }
  // A negative pen means none was obtained, and there is nothing to give back.
  ~TChartPainter() {
    if (textPen_ >= 0) tk::ReleasePen(tk::ScreenColorMap(), uint32_t(textPen_));
  }
  // A copy would release the same pen a second time.
  TChartPainter(const TChartPainter&) = delete;
  TChartPainter& operator=(const TChartPainter&) = delete;

  // Draws in an order later steps depend on: the series are read before the title and the legend,
  // which may show their names, and both take their room from l, t, r, b before the plot is laid
  // out.
  void Paint(double x, double y, double w, double h) {
    Rect(x, y, w, h, 0xFFFFFF);
    // The frame runs half a pixel inside the rectangle, so a stroke one pixel wide stays within it
    // and is not cut off at the picture's edge.
    const double frame[] = {x + 0.5, y + 0.5, x + w - 0.5, y + 0.5, x + w - 0.5, y + h - 0.5, x + 0.5, y + h - 0.5};
    tk::StrokePathRGB(rp_, frame, 4, true, kBorderRGB, 1);
    ReadSeries();
    const double pad = 6 * zoom_;
    double l = x + pad, t = y + pad, r = x + w - pad, b = y + h - pad;
    // The title on top.
    const std::string title = TitleText();
    if (!title.empty()) {
      const int32_t px = FontPx(14);
      const double tw = TextWidth(title, px, true);
      Text((l + r - tw) / 2, t + px, title, px, true);
      t += px * 1.5;
    }
    Legend(l, t, r, b);
    // A very small chart keeps its title and legend but gets no plot. The test comes after Legend
    // because that call shrinks the rectangle through its references.
    if (r - l < 8 || b - t < 8) return;
    switch (c_.Type) {
      case ctyPie:
      case ctyDoughnut: PaintPie(l, t, r, b); break;
      case ctyRadar: PaintRadar(l, t, r, b); break;
      case ctyScatter:
      case ctyBubble: PaintXY(l, t, r, b); break;
      default: PaintCategories(l, t, r, b); break;
    }
  }

 private:
  tk::RastPort* rp_;
  TChartResources& cache_;
  const TsWorkbook& book_;
  const TsWorksheet* sheet_;
  const TsChart& c_;
  double zoom_;
  std::vector<TSeries> series_;
  TValues cats_;
  // Negative when no pen could be had. Text then draws level text through TextAtAngle, which takes
  // a colour and needs no pen.
  int32_t textPen_ = -1;
  // Markers left to draw: a chart of many series shows its lines without them.
  size_t markerBudget_ = 2000;
  // Counts over the whole chart and not per series, so the first series drawn use up kMaxLabels.
  size_t labels_ = 0;  // labels drawn
  // Filled by PaintCategories before it calls PaintBars or PaintLinesAreas, which divide by it.
  // PaintPie uses the sum of its own ring instead.
  std::vector<double> total_;  // of the categories' values (their size), for percent labels

  bool Pie() const { return c_.Type == ctyPie || c_.Type == ctyDoughnut; }
  // A size of 9 is 9 pixels at zoom 1 and 18 at zoom 2. The title's 14 at zoom 4 would be 56 and
  // stops at 48.
  int32_t FontPx(double pt) const { return std::clamp(int32_t(std::lround(pt * zoom_)), 6, 48); }

  void ReadSeries() {
    const size_t n = std::min(c_.Series.size(), kMaxSeries);
    for (size_t i = 0; i < n; ++i) {
      const TsChartSeries& m = c_.Series[i];
      TSeries s;
      s.Model = &m;
      s.Values = ReadData(book_, sheet_, m.Values, false);
      const bool xy = c_.Type == ctyScatter || c_.Type == ctyBubble;
      // Categories are labels for most chart types but positions for scatter and bubble charts, so
      // the same data is read as text or as numbers depending on the type.
      s.X = ReadData(book_, sheet_, m.Categories, !xy);
      if (c_.Type == ctyBubble) s.Sizes = ReadData(book_, sheet_, m.BubbleSizes, false);
      const TValues name = ReadData(book_, sheet_, m.Name, true);
      // The default name counts from 1. A name reference to an empty cell does yield a text, an
      // empty one, and so leaves the name empty.
      s.Name = !name.Texts.empty() ? name.Texts[0] : "Series" + std::to_string(i + 1);
      s.RGB = m.HasColor ? ToRGB(m.Color) : PaletteRGB(i);
      series_.push_back(std::move(s));
    }
    // Category texts of the first series that has any; else the point numbers.
    for (const TSeries& s : series_)
      if (!s.X.Texts.empty()) {
        cats_ = s.X;
        break;
      }
  }

  // The longest series sets the number of categories. Shorter ones answer NaN for the rest.
  size_t Points() const {
    size_t n = 0;
    for (const TSeries& s : series_) n = std::max(n, s.Values.Count());
    return std::min(n, kMaxPoints);
  }

  std::string CategoryText(size_t i) const {
    // An empty category text is kept as it is; only points beyond the list get their number.
    if (i < cats_.Texts.size()) return cats_.Texts[i];
    return std::to_string(i + 1);
  }

  std::string TitleText() const {
    if (!c_.HasTitle) return {};
    if (!c_.Title.empty()) return c_.Title;
    // The automatic title: the one series' name.
    if (series_.size() == 1) return series_[0].Name;
    return Pie() && !series_.empty() ? series_[0].Name : "Chart Title";
  }

  // ---- Primitives ------------------------------------------------------------------------
  void Rect(double x, double y, double w, double h, uint32_t rgb) {
    // Written with ! so that a NaN size is refused too.
    if (!(w > 0) || !(h > 0)) return;
    const double p[] = {x, y, x + w, y, x + w, y + h, x, y + h};
    tk::FillPolygonRGB(rp_, p, 4, rgb);
  }
  void Line(double x1, double y1, double x2, double y2, uint32_t rgb, double width = 1) {
    const double p[] = {x1, y1, x2, y2};
    tk::StrokePathRGB(rp_, p, 2, false, rgb, width);
  }
  // Changes the RastPort's font and style and leaves them so. Measuring and drawing both go
  // through here, which keeps a width from TextWidth valid for the Text call that follows, and the
  // grid's paint methods restore the old state.
  void UseFont(int32_t px, bool bold) {
    rp_->font = cache_.Font(px);
    rp_->softStyle = bold ? tk::FSF_BOLD : tk::FS_NORMAL;
  }
  double TextWidth(const std::string& s, int32_t px, bool bold = false) {
    UseFont(px, bold);
    // The same limit of 256 bytes applies when the text is drawn, so a long text is measured as it
    // will appear.
    return tk::TextLength(rp_, s.data(), int32_t(std::min<size_t>(s.size(), 256)));
  }
  // Text with its baseline's start at (x, y).
  void Text(double x, double y, const std::string& s, int32_t px, bool bold = false, double angle = 0) {
    if (s.empty()) return;
    UseFont(px, bold);
    if (angle == 0 && textPen_ >= 0) {
      // Level text through the font's kept glyphs: far cheaper than a turned one.
      const uint32_t pen = tk::GetAPen(rp_);
      tk::SetAPen(rp_, uint32_t(textPen_));
      // JAM1 sets only the pixels of the glyphs, so gridlines and fills behind a text stay
      // visible.
      tk::SetDrMd(rp_, tk::JAM1);
      tk::Move(rp_, int32_t(std::lround(x)), int32_t(std::lround(y)));
      tk::Text(rp_, s.data(), int32_t(std::min<size_t>(s.size(), 256)));
      tk::SetAPen(rp_, pen);
      return;
    }
    tk::TextAtAngle(rp_, int32_t(std::lround(x)), int32_t(std::lround(y)), s.data(),
                    int32_t(std::min<size_t>(s.size(), 256)), angle, kTextRGB);
  }
  void Marker(double x, double y, double size, uint32_t rgb, const std::string& kind) {
    const double h = size / 2;
    if (kind == "square") {
      Rect(x - h, y - h, size, size, rgb);
    } else if (kind == "diamond") {
      const double p[] = {x, y - h, x + h, y, x, y + h, x - h, y};
      tk::FillPolygonRGB(rp_, p, 4, rgb);
    } else if (kind == "triangle") {
      const double p[] = {x, y - h, x + h, y + h, x - h, y + h};
      tk::FillPolygonRGB(rp_, p, 3, rgb);
    } else {
      // The remaining kinds, and an empty one, are drawn as a round dot.
      Ellipse(x, y, h, h, rgb);
    }
  }
  void Ellipse(double cx, double cy, double rx, double ry, uint32_t rgb) {
    double p[2 * 24];
    for (int i = 0; i < 24; ++i) {
      const double a = i * 2 * std::numbers::pi / 24;
      p[2 * i] = cx + rx * std::cos(a);
      p[2 * i + 1] = cy + ry * std::sin(a);
    }
    tk::FillPolygonRGB(rp_, p, 24, rgb);
  }
  // Decides and pays at once: a yes takes the series' points off markerBudget_, so call it once
  // per series. With 2000 left, series of 900, 900 and 900 points give yes, yes, no, and the 200
  // remaining can still serve a smaller series.
  bool ShowMarkers(const TSeries& s, double spacing) {
    const size_t n = s.Values.Count();
    if (s.Model->Marker == "none" || n > markerBudget_) return false;
    // An empty Marker means the series made no choice of its own, so the chart's style decides. A
    // named marker is shown even in a chart of plain lines.
    if (c_.Type == ctyScatter && (c_.ScatterStyle == "line" || c_.ScatterStyle == "smooth") && s.Model->Marker.empty())
      return false;
    if (c_.Type == ctyRadar && c_.RadarStyle != "marker" && s.Model->Marker.empty()) return false;
    if (spacing < 5) return false;  // denser markers would only blot out the line
    markerBudget_ -= n;
    return true;
  }
  double LineWidth(const TSeries& s) const {
    // A width of 2.25 at zoom 1 becomes about 3 pixels. Without a width the line is 2 pixels times
    // the zoom, and the result stays between 1 and 12.
    return std::clamp(s.Model->LineWidth > 0 ? s.Model->LineWidth * zoom_ * 1.33 : 2 * zoom_, 1.0, 12.0);
  }
  bool Smooth(const TSeries& s) const {
    // rfind with position 0 tests for a prefix, so styles that begin with "smooth" count as well.
    return s.Model->Smooth || (c_.Type == ctyScatter && c_.ScatterStyle.rfind("smooth", 0) == 0);
  }
  // A line of the series through the points (x, y pairs), bent when the series is smooth.
  void SeriesLine(const TSeries& s, const std::vector<double>& pts) {
    // A line needs two points, which are four numbers. A point alone between two gaps shows by its
    // marker only.
    if (pts.size() < 4) return;
    const std::vector<double> line = Smooth(s) ? Smoothed(pts) : pts;
    tk::StrokePathRGB(rp_, line.data(), int32_t(line.size() / 2), false, s.RGB, LineWidth(s), s.Model->Dash != cdSolid);
  }

  // ---- Labels of points ----------------------------------------------------------------------
  // The series' own choice, else the chart's.
  const TsChartLabels& LabelsOf(const TSeries& s) const { return s.Model->Labels.Any() ? s.Model->Labels : c_.Labels; }
  // What a point's label says: the parts asked for, joined; percent is the point's share of
  // its whole (NaN where there is none).
  std::string LabelText(const TSeries& s, size_t i, double value, double percent) {
    // With series name, category and value asked for, a label reads like "Sales; Q1; 120". Empty
    // parts are left out together with their separator.
    const TsChartLabels& l = LabelsOf(s);
    std::string out;
    auto add = [&](const std::string& part) {
      if (!part.empty()) out += (out.empty() ? "" : "; ") + part;
    };
    TFormatSettings fs;
    if (l.SeriesName) add(s.Name);
    if (l.Category) add(CategoryText(i));
    if (l.Value && std::isfinite(value)) add(FormatValueWithParams(value, cache_.Format(s.Values.FormatCode), fs));
    // percent is a share between 0 and 1; the format multiplies by 100, so 0.25 reads 25%.
    if (l.Percent && std::isfinite(percent)) add(FormatValueWithParams(percent, cache_.Format("0%"), fs));
    return out;
  }
  // A label centred on (cx, cy); none past the budget.
  void Label(double cx, double cy, const std::string& text) {
    // Empty texts are turned away before counting, so they use up none of the budget.
    if (text.empty() || labels_ >= kMaxLabels) return;
    ++labels_;
    const int32_t px = FontPx(9);
    Text(cx - TextWidth(text, px) / 2, cy + px * 0.35, text, px);
  }

  // ---- Legend ----------------------------------------------------------------------------
  void Legend(double& l, double& t, double& r, double& b) {
    // Draws the legend and moves the side it occupies inwards through the references, which is how
    // the plot learns what room is left.
    if (c_.Legend == clpNone || series_.empty()) return;
    std::vector<std::pair<std::string, uint32_t>> items;
    // A pie of one series shows a colour per slice, so the legend lists points instead of series.
    // For that case the condition matches vary in PaintPie, and the two have to change together or
    // the boxes stop matching the slices.
    const bool byPoint = Pie() ? (c_.VaryColors || !series_[0].Model->HasColor) && series_.size() == 1 : false;
    if (byPoint) {
      const size_t n = std::min<size_t>(series_[0].Values.Count(), 64);
      for (size_t i = 0; i < n; ++i) items.emplace_back(CategoryText(i), PaletteRGB(i));
    } else {
      for (size_t i = 0; i < series_.size() && i < 64; ++i) items.emplace_back(series_[i].Name, series_[i].RGB);
    }
    const int32_t px = FontPx(9);
    const double box = px * 0.8, line = px * 1.5;
    // Only what can show is measured: a pie of a thousand points lists the first few.
    items.resize(std::min(items.size(), std::max<size_t>(1, size_t(std::max(b - t, r - l) / line))));
    double widest = 0;
    // One long name may claim at most a third of the width when the columns are laid out.
    for (auto& it : items) widest = std::max(widest, std::min(TextWidth(it.first, px), (r - l) / 3));
    const double itemW = box + 4 + widest + 10;
    const bool side = c_.Legend == clpRight || c_.Legend == clpLeft || c_.Legend == clpTopRight;
    if (side) {
      // A legend at the side is left out when it would take more than half of the width.
      if (r - l < itemW * 2) return;
      // With lines of 13.5 pixels and 100 pixels of height, 7 entries fit; the others are dropped.
      const size_t fit = std::max<size_t>(1, size_t((b - t) / line));
      const size_t n = std::min(items.size(), fit);
      const double x = c_.Legend == clpLeft ? l : r - itemW + 6;
      double y = (t + b - n * line) / 2;
      for (size_t i = 0; i < n; ++i, y += line) {
        Rect(x, y + (line - box) / 2, box, box, items[i].second);
        Text(x + box + 4, y + (line + px * 0.7) / 2, items[i].first, px);
      }
      // A legend laid over the plot takes no room from it, so l and r stay as they were.
      if (c_.LegendOverlay) return;
      (c_.Legend == clpLeft ? l : r) += c_.Legend == clpLeft ? itemW : -itemW;
    } else {
      // One row across the top or the bottom, as many items as fit.
      const size_t n = std::min(items.size(), std::max<size_t>(1, size_t((r - l) / itemW)));
      double x = (l + r - n * itemW) / 2;
      const double y = c_.Legend == clpTop ? t : b - line;
      for (size_t i = 0; i < n; ++i, x += itemW) {
        Rect(x, y + (line - box) / 2, box, box, items[i].second);
        Text(x + box + 4, y + (line + px * 0.7) / 2, items[i].first, px);
      }
      if (c_.LegendOverlay) return;
      (c_.Legend == clpTop ? t : b) += c_.Legend == clpTop ? line : -line;
    }
  }

  // ---- Axes ------------------------------------------------------------------------------
  std::string TickText(const TScale& s, double v) {
    TFormatSettings fs;
    return FormatValueWithParams(v, s.Format, fs);
  }
  // The order of choice is percent, then the axis' own format, then the first series that has one.
  const TsNumFormatParams* AxisFormat(const TsChartAxis& axis, bool percent) {
    if (percent) return cache_.Format("0%");
    if (!axis.NumberFormat.empty()) return cache_.Format(axis.NumberFormat);
    for (const TSeries& s : series_)
      if (!s.Values.FormatCode.empty()) return cache_.Format(s.Values.FormatCode);
    return nullptr;
  }
  // The widest tick label of a value scale.
  double LabelWidth(const TScale& s, int32_t px) {
    double w = 0;
    for (double v : s.Ticks()) w = std::max(w, TextWidth(TickText(s, v), px));
    return w;
  }

  // ---- Column, bar, line, area -------------------------------------------------------------
  void PaintCategories(double l, double t, double r, double b) {
    // Lays out column, bar, line and area charts with one body of code. A bar chart swaps the two
    // directions, so positions are computed along the value and the category direction and turned
    // into x and y only when drawn.
    const size_t n = Points();
    const bool stacked = c_.Grouping == cgStacked || c_.Grouping == cgPercentStacked;
    const bool percent = c_.Grouping == cgPercentStacked;
    const bool horizontal = c_.Type == ctyBar;
    // Totals per category for percent stacking; stacked sums for the range.
    std::vector<double>& total = total_;
    // Sums absolute values, so in percent stacking 30 and -10 share a total of 40 and become 0.75
    // and -0.25.
    total.assign(n, 0);
    std::vector<double> pos(n, 0), neg(n, 0);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const TSeries& s : series_)
      for (size_t i = 0; i < n; ++i) {
        const double v = s.Values.At(i);
        if (!std::isfinite(v)) continue;
        total[i] += std::abs(v);
        (v >= 0 ? pos[i] : neg[i]) += v;
        // Such values have no place on a log axis and must not set its range, though they have
        // already counted in the sums above.
        if (c_.YAxis.HasLogBase && !(v > 0)) continue;
        lo = std::min(lo, v), hi = std::max(hi, v);
      }
    auto share = [&](size_t i, double v) { return percent ? (total[i] > 0 ? v / total[i] : 0) : v; };
    if (stacked)
      for (size_t i = 0; i < n; ++i) {
        // Positive and negative values of a category are summed apart, so the range has to reach
        // the end of each of the two stacks and not just the largest single value.
        lo = std::min(lo, share(i, neg[i])), hi = std::max(hi, share(i, pos[i]));
      }
    if (!std::isfinite(lo)) lo = 0, hi = 1;
    TScale ys = MakeScale(lo, hi, c_.YAxis, c_.Type != ctyLine);
    if (percent && !c_.YAxis.HasMax && !ys.Log) {
      // lo and hi also took in the raw values above, so only their signs are used here: the axis
      // runs from 0 to 1, from -1 to 0 or from -1 to 1. If all values are zero the two ends meet,
      // and the next line sets the upper one to 1.
      ys.Min = lo < 0 ? -1 : 0, ys.Max = hi > 0 ? 1 : 0, ys.Step = 0.2;
      if (ys.Max <= ys.Min) ys.Max = 1;
    }
    ys.Format = AxisFormat(c_.YAxis, percent);
    const int32_t px = FontPx(9);
    // Room for the labels: values beside a vertical value axis, categories under the plot.
    double valueRoom = c_.YAxis.Visible ? LabelWidth(ys, px) + 6 : 0;
    const double catRoom = c_.XAxis.Visible ? px * 1.6 : 0;
    if (horizontal) {
      double widest = 0;
      for (size_t i = 0; i < std::min<size_t>(n, 200); ++i) widest = std::max(widest, TextWidth(CategoryText(i), px));
      // On a bar chart the left side holds the category texts and not the values, so the room is
      // measured again. The limit of a third keeps long texts from squeezing out the plot.
      valueRoom = std::min(widest + 6, (r - l) / 3);
    }
    // The room for both titles is taken first and the titles are then written into it. On a bar
    // chart the value axis runs along the bottom, so the two titles change places.
    if (!c_.YAxis.Title.empty()) (horizontal ? b : l) += horizontal ? -px * 1.5 : px * 1.5;
    if (!c_.XAxis.Title.empty()) (horizontal ? l : b) += horizontal ? px * 1.5 : -px * 1.5;
    if (!c_.YAxis.Title.empty()) {
      if (horizontal)
        Text((l + r - TextWidth(c_.YAxis.Title, px)) / 2, b + px * 1.3, c_.YAxis.Title, px);
      else
        Text(l - px * 0.4, (t + b + TextWidth(c_.YAxis.Title, px)) / 2, c_.YAxis.Title, px, false, 90);
    }
    if (!c_.XAxis.Title.empty()) {
      if (horizontal)
        Text(l - px * 0.4, (t + b + TextWidth(c_.XAxis.Title, px)) / 2, c_.XAxis.Title, px, false, 90);
      else
        Text((l + r - TextWidth(c_.XAxis.Title, px)) / 2, b + px * 1.3, c_.XAxis.Title, px);
    }
    // The half text height at the top leaves room for the uppermost value label, which is centred
    // on its tick.
    const double pl = l + valueRoom, pr = r - 4, pt = t + px / 2.0, pb = b - (horizontal ? px * 1.6 : catRoom);
    if (pr - pl < 4 || pb - pt < 4) return;
    // Value to the plot's coordinate along the value direction.
    auto vpos = [&](double v) {
      // Screen y grows downwards, so a vertical value is subtracted from the bottom: with pt 10
      // and pb 210 a fraction of 0.25 gives 160. NaN from Frac passes through to the caller.
      const double f = ys.Frac(v);
      return horizontal ? pl + f * (pr - pl) : pb - f * (pb - pt);
    };
    // Gridlines (the minor ones under the major) and value labels.
    if (c_.YAxis.MinorGridlines)
      for (double v : ys.MinorTicks()) {
        const double p = vpos(v);
        horizontal ? Line(p, pt, p, pb, kMinorGridRGB) : Line(pl, p, pr, p, kMinorGridRGB);
      }
    for (double v : ys.Ticks()) {
      const double p = vpos(v);
      if (c_.YAxis.MajorGridlines)
        horizontal ? Line(p, pt, p, pb, kGridRGB) : Line(pl, p, pr, p, kGridRGB);
      if (!c_.YAxis.Visible) continue;
      const std::string s = TickText(ys, v);
      if (horizontal)
        Text(p - TextWidth(s, px) / 2, pb + px * 1.2, s, px);
      else
        Text(pl - 4 - TextWidth(s, px), p + px * 0.35, s, px);
    }
    if (n == 0) return;
    const double lines = double(n), along = horizontal ? pb - pt : pr - pl;
    const double slot = along / lines;
    // Category position i (its slot's start) along the category direction; bars run from the
    // top down the way a sheet lists them, unless the axis is reversed.
    const bool catRev = horizontal ? !c_.XAxis.Reversed : c_.XAxis.Reversed;
    // Example: on an unreversed bar chart of 4 categories with slots of 50, category 0 gets f = 3
    // and starts at pt + 150, while on a column chart it gets f = 0 and starts at pl.
    auto cstart = [&](double i) {
      const double f = catRev ? lines - i - 1 : i;
      return (horizontal ? pt : pl) + f * slot;
    };
    // Category labels, thinned to what fits.
    if (c_.XAxis.Visible) {
      double widest = 1;
      if (!horizontal)
        for (size_t i = 0; i < std::min<size_t>(n, 200); ++i) widest = std::max(widest, TextWidth(CategoryText(i), px));
      const double need = horizontal ? px * 1.2 : widest + 6;
      // Labels 60 wide over slots of 25 need ceil(2.4) = 3, so every third category is named. The
      // lower bound on slot avoids a division by zero.
      const size_t every = std::max<size_t>(1, size_t(std::ceil(need / std::max(slot, 1e-9))));
      for (size_t i = 0; i < n; i += every) {
        const std::string s = CategoryText(i);
        const double mid = cstart(double(i)) + slot / 2;
        if (horizontal)
          Text(pl - 4 - std::min(TextWidth(s, px), valueRoom - 6), mid + px * 0.35, s, px);
        else
          Text(mid - TextWidth(s, px) / 2, pb + px * 1.2, s, px);
      }
    }
    if (c_.XAxis.MajorGridlines)
      for (size_t i = 0; i <= n && i < 2000; ++i) {
        // The lines run between the categories, at the slots' edges, which is why there is one
        // more of them than categories.
        const double p = (horizontal ? pt : pl) + double(i) * slot;
        horizontal ? Line(pl, p, pr, p, kGridRGB) : Line(p, pt, p, pb, kGridRGB);
      }
    // Bars and areas start at zero, or at the nearest end of a scale that does not contain it: on
    // a scale of 50 to 55 they grow from 50. A log axis has no zero, so its low end serves.
    const double base = ys.Log ? (ys.Reversed ? pt : pb) : vpos(std::clamp(0.0, ys.Min, ys.Max));
    // On a log axis base holds a y coordinate; a bar chart needs an x, hence the left edge.
    const double baseV = horizontal ? (ys.Log ? pl : base) : base;
    // Clipped to the plot: values beyond a fixed scale stop at its edge.
    tk::MUI_RenderInfo mri{rp_};
    void* clip = tk::MUI_AddClipping(&mri, int32_t(std::floor(pl)), int32_t(std::floor(pt)),
                                     int32_t(std::ceil(pr - pl)) + 1, int32_t(std::ceil(pb - pt)) + 1);
    if (c_.Type == ctyColumn || c_.Type == ctyBar)
      PaintBars(n, slot, horizontal, stacked, share, cstart, vpos, baseV);
    else
      PaintLinesAreas(n, slot, horizontal, stacked, share, cstart, vpos, baseV);
    // Has to come before the axis lines, which lie on the plot's edge, and has to match the
    // AddClipping above so that later drawing is not cut.
    tk::MUI_RemoveClipping(&mri, clip);
    // Axis lines over the plot.
    if (c_.XAxis.Visible) horizontal ? Line(baseV, pt, baseV, pb, kAxisRGB) : Line(pl, baseV, pr, baseV, kAxisRGB);
    if (c_.YAxis.Visible && !c_.YAxis.MajorGridlines)
      horizontal ? Line(pl, pb, pr, pb, kAxisRGB) : Line(pl, pt, pl, pb, kAxisRGB);
  }

  template <typename Share, typename CStart, typename VPos>
  void PaintBars(size_t n, double slot, bool horizontal, bool stacked, Share share, CStart cstart, VPos vpos,
                 double base) {
    // The gap is a percentage of one bar's width. Two series side by side with a gap of 150 in a
    // slot of 70 give bars of 70 / (2 + 1.5) = 20; the group of 40 is centred with 15 free on each
    // side.
    const double gap = (c_.GapWidth >= 0 ? std::min(c_.GapWidth, 500) : 150) / 100.0;
    const size_t k = series_.size();
    const double bar = stacked ? slot / (1 + gap) : slot / (double(k) + gap);
    std::vector<double> up(n, 0), down(n, 0), rects;
    std::vector<TPendingLabel> labelsAt;  // over every bar, drawn last
    for (size_t si = 0; si < k; ++si) {
      const TSeries& s = series_[si];
      rects.clear();
      for (size_t i = 0; i < n; ++i) {
        const double raw = s.Values.At(i);
        if (!std::isfinite(raw)) continue;
        double v0 = 0, v1 = share(i, raw);
        if (stacked) {
          // Positive and negative pieces pile up on separate stacks: 30, -10 and 20 fill 0 to 30,
          // 0 to -10 and 30 to 50.
          double& acc = raw >= 0 ? up[i] : down[i];
          v0 = acc;
          acc += v1;
          v1 = acc;
        }
        const double a = stacked ? vpos(v0) : base, z = vpos(v1);
        // Leaves out what has no place on the axis, such as a negative value on a log scale.
        if (!std::isfinite(a) || !std::isfinite(z)) continue;
        const double group = stacked ? bar : bar * double(k);
        const double c0 = cstart(double(i)) + (slot - group) / 2 + (stacked ? 0 : bar * double(si));
        const double lo = std::min(a, z), hi = std::max(a, z);
        // Bars are at least one pixel thick, and below at least one long, so crowded or zero
        // values still show a trace.
        const double thick = std::max(bar, 1.0);
        if (horizontal)
          rects.insert(rects.end(), {lo, c0, std::max(hi - lo, 1.0), thick});
        else
          rects.insert(rects.end(), {c0, lo, thick, std::max(hi - lo, 1.0)});
        if (!LabelsOf(s).Any()) continue;
        // Stacked: in the middle of the piece; else beyond the bar's end.
        const int32_t px = FontPx(9);
        const double mid = c0 + thick / 2, out = raw >= 0 ? 1 : -1;
        // out points away from the base line: for a positive value the label goes to the right of
        // a bar or above a column, for a negative one to the other side.
        const double along = stacked ? (a + z) / 2 : horizontal ? z + out * px * 1.2 : z - out * px * 0.8;
        const std::string text = LabelText(s, i, raw, total_[i] > 0 ? std::abs(raw) / total_[i] : kNaN);
        labelsAt.push_back({horizontal ? along : mid, horizontal ? mid : along, text});
      }
      tk::FillRectsRGB(rp_, rects.data(), int32_t(rects.size() / 4), s.RGB);
    }
    for (const TPendingLabel& l : labelsAt) Label(l.X, l.Y, l.Text);
  }
  struct TPendingLabel {
    double X, Y;
    std::string Text;
  };

  template <typename Share, typename CStart, typename VPos>
  void PaintLinesAreas(size_t n, double slot, bool horizontal, bool stacked, Share share, CStart cstart, VPos vpos,
                       double base) {
    // One running sum per category, unlike the two stacks of bars: 30 followed by -10 puts the
    // second line at 20.
    std::vector<double> acc(n, 0);
    const bool area = c_.Type == ctyArea;
    std::vector<TPendingLabel> pointLabels;  // over every line, drawn last
    // Areas from the last series to the first, so that the front ones stay visible.
    std::vector<std::vector<double>> tops(series_.size()), bottoms(series_.size());
    for (size_t si = 0; si < series_.size(); ++si) {
      const TSeries& s = series_[si];
      std::vector<double> pts;
      pts.reserve(2 * n);
      // Ends the current stretch of line. A missing value calls it, so the line breaks there
      // instead of joining the neighbours across the gap.
      auto flush = [&] {
        SeriesLine(s, pts);
        pts.clear();
      };
      std::vector<double> markers;
      for (size_t i = 0; i < n; ++i) {
        const double raw = s.Values.At(i);
        // A missing value counts as 0 in an area, which needs a closed outline, and as NaN in a
        // line, where it makes a gap and adds nothing to the stack.
        double v0 = stacked ? acc[i] : 0, v = std::isfinite(raw) ? share(i, raw) : (area ? 0 : kNaN);
        if (stacked && std::isfinite(v)) acc[i] += v, v = acc[i];
        const double c = cstart(double(i)) + slot / 2, p = vpos(v), p0 = stacked ? vpos(v0) : base;
        if (area) {
          const double pp = std::isfinite(p) ? p : base, pp0 = std::isfinite(p0) ? p0 : base;
          tops[si].insert(tops[si].end(), horizontal ? std::initializer_list<double>{pp, c}
                                                     : std::initializer_list<double>{c, pp});
          bottoms[si].insert(bottoms[si].end(), horizontal ? std::initializer_list<double>{pp0, c}
                                                           : std::initializer_list<double>{c, pp0});
          continue;
        }
        if (!std::isfinite(p)) {  // a gap in the line
          flush();
          continue;
        }
        pts.push_back(horizontal ? p : c);
        pts.push_back(horizontal ? c : p);
        // Kept apart from pts, which flush empties at each gap, since the markers of all stretches
        // are drawn together at the end.
        markers.push_back(pts[pts.size() - 2]);
        markers.push_back(pts.back());
        if (LabelsOf(s).Any())
          pointLabels.push_back({pts[pts.size() - 2], pts.back() - FontPx(9) * 0.9,
                                 LabelText(s, i, raw, total_[i] > 0 ? std::abs(raw) / total_[i] : kNaN)});
      }
      if (area) continue;
      if (s.Model->Dash != cdNone) flush();
      if (ShowMarkers(s, slot))
        for (size_t m = 0; m + 1 < markers.size(); m += 2)
          Marker(markers[m], markers[m + 1], std::clamp(s.Model->MarkerSize > 0 ? s.Model->MarkerSize * zoom_ : 5 * zoom_,
                                                        3.0, 20.0), s.RGB, s.Model->Marker);
    }
    for (const TPendingLabel& l : pointLabels) Label(l.X, l.Y, l.Text);
    if (!area) return;
    // The decrement inside the condition lets an unsigned index reach 0 and stop.
    for (size_t si = series_.size(); si-- > 0;) {
      std::vector<double> poly = tops[si];
      // Closes the shape by walking the lower edge backwards, pair by pair. Walked forwards, the
      // outline would cross itself.
      for (size_t j = bottoms[si].size(); j >= 2; j -= 2) {
        poly.push_back(bottoms[si][j - 2]);
        poly.push_back(bottoms[si][j - 1]);
      }
      if (poly.size() >= 6) tk::FillPolygonRGB(rp_, poly.data(), int32_t(poly.size() / 2), series_[si].RGB);
    }
  }

  // ---- Pie and doughnut ----------------------------------------------------------------------
  void PaintPie(double l, double t, double r, double b) {
    const double cx = (l + r) / 2, cy = (t + b) / 2, radius = std::min(r - l, b - t) / 2 - 2;
    if (radius < 2) return;
    const bool doughnut = c_.Type == ctyDoughnut;
    // A pie shows its first series only. A doughnut gives each series a ring, the first one
    // outermost.
    const size_t rings = doughnut ? std::min<size_t>(series_.size(), 32) : std::min<size_t>(series_.size(), 1);
    const double hole = doughnut ? std::clamp(c_.HoleSize > 0 ? c_.HoleSize : 50, 10, 90) / 100.0 : 0;
    // With a radius of 100, a hole of 50 percent and two rings, each ring is 25 wide: from 100 to
    // 75 and from 75 to 50.
    const double ringW = radius * (1 - hole) / double(std::max<size_t>(rings, 1));
    const double start = c_.FirstSliceAngle * std::numbers::pi / 180;
    for (size_t ri = 0; ri < rings; ++ri) {
      const TSeries& s = series_[ri];
      // Missing, zero and negative values take no part in the whole. From 30, -5 and 10 the sum is
      // 40, and the slices cover 270 and 90 degrees.
      double sum = 0;
      for (size_t i = 0; i < s.Values.Count(); ++i)
        if (const double v = s.Values.At(i); std::isfinite(v) && v > 0) sum += v;
      const double outer = radius - ringW * double(ri), inner = doughnut ? outer - ringW : 0;
      if (!(sum > 0)) {
        // Nothing to share out (all zero, or no numbers): the empty circle.
        Circle(cx, cy, outer, kBorderRGB);
        continue;
      }
      const bool vary = c_.VaryColors || !s.Model->HasColor;
      double a = start;
      TShapes slices, edges;
      for (size_t i = 0; i < s.Values.Count(); ++i) {
        const double v = s.Values.At(i);
        if (!std::isfinite(v) || v <= 0) continue;
        const double sweep = v / sum * 2 * std::numbers::pi;
        Slice(slices, edges, cx, cy, inner, outer, a, a + sweep, vary ? PaletteRGB(i) : s.RGB);
        a += sweep;
      }
      slices.Fill(rp_);
      // A white edge parts the slices wide enough to show one.
      for (size_t e = 0, at = 0; e < edges.Points.size(); at += 2 * size_t(edges.Points[e]), ++e)
        tk::StrokePathRGB(rp_, edges.XY.data() + at, edges.Points[e], true, 0xFFFFFF, 1);
      if (!LabelsOf(s).Any()) continue;
      // Each slice's label inside it, on the middle of its arc.
      const double at = doughnut ? (inner + outer) / 2 : outer * 0.65;
      // Starts a second round over the same points, after the fills and edges, so no slice covers
      // a label. It has to skip the same values as the first round or the labels would drift away
      // from their slices.
      a = start;
      for (size_t i = 0; i < s.Values.Count(); ++i) {
        const double v = s.Values.At(i);
        if (!std::isfinite(v) || v <= 0) continue;
        const double sweep = v / sum * 2 * std::numbers::pi, mid = a + sweep / 2;
        Label(cx + at * std::sin(mid), cy - at * std::cos(mid), LabelText(s, i, v, v / sum));
        a += sweep;
      }
    }
  }
  void Circle(double cx, double cy, double rad, uint32_t rgb) {
    std::vector<double> p;
    for (int i = 0; i < 72; ++i) {
      const double a = i * 2 * std::numbers::pi / 72;
      p.push_back(cx + rad * std::cos(a));
      p.push_back(cy + rad * std::sin(a));
    }
    tk::StrokePathRGB(rp_, p.data(), 72, true, rgb, 1);
  }
  // Angles clockwise from twelve o'clock.
  void Slice(TShapes& slices, TShapes& edges, double cx, double cy, double inner, double outer, double a0, double a1,
             uint32_t rgb) {
    const size_t from = slices.XY.size();
    // One segment for about four pixels of arc: a quarter circle of radius 100 is 157 pixels long
    // and gets 40.
    const int steps = std::clamp(int(std::ceil((a1 - a0) * outer / 4)), 1, 180);
    auto at = [&](double rad, double a) {
      slices.XY.push_back(cx + rad * std::sin(a));
      slices.XY.push_back(cy - rad * std::cos(a));
    };
    for (int k = 0; k <= steps; ++k) at(outer, a0 + (a1 - a0) * k / steps);
    // A ring is closed by running back along its inner arc, a full slice by a single corner at the
    // centre.
    if (inner > 0)
      for (int k = steps; k >= 0; --k) at(inner, a0 + (a1 - a0) * k / steps);
    else
      at(0, 0);
    const int32_t n = int32_t((slices.XY.size() - from) / 2);
    slices.Points.push_back(n);
    slices.RGB.push_back(rgb);
    // A slice with less than four pixels of outer arc gets no white edge, which would otherwise
    // cover it.
    if ((a1 - a0) * outer < 4) return;
    edges.XY.insert(edges.XY.end(), slices.XY.begin() + std::ptrdiff_t(from), slices.XY.end());
    edges.Points.push_back(n);
  }

  // ---- Scatter and bubble ------------------------------------------------------------------
  void PaintXY(double l, double t, double r, double b) {
    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo, ylo = xlo, yhi = -xlo, smax = 0;
    const bool logX = c_.XAxis.HasLogBase, logY = c_.YAxis.HasLogBase;
    // Points without x values, or with texts for them, are placed at 1, 2, 3 and so on. An x list
    // shorter than the values gives NaN for the rest, and those points are left out.
    auto xOf = [](const TSeries& s, size_t i) {
      return s.X.Numbers.empty() || !s.X.Texts.empty() ? double(i + 1) : s.X.At(i);
    };
    for (const TSeries& s : series_)
      for (size_t i = 0; i < s.Values.Count(); ++i) {
        const double x = xOf(s, i), y = s.Values.At(i);
        // A point counts for the ranges only when both coordinates can be shown, so a lone y
        // without its x does not stretch the axis.
        if (!std::isfinite(x) || !std::isfinite(y) || (logX && x <= 0) || (logY && y <= 0)) continue;
        xlo = std::min(xlo, x), xhi = std::max(xhi, x), ylo = std::min(ylo, y), yhi = std::max(yhi, y);
        if (const double z = s.Sizes.At(i); std::isfinite(z)) smax = std::max(smax, std::abs(z));
      }
    if (!std::isfinite(xlo)) xlo = 0, xhi = 1, ylo = 0, yhi = 1;
    TScale xs = MakeScale(xlo, xhi, c_.XAxis, false), ys = MakeScale(ylo, yhi, c_.YAxis, false);
    xs.Format = AxisFormat(c_.XAxis, false);
    // AxisFormat falls back to the format of the y values, which does not describe x. Without a
    // format of its own the x axis takes one from the first series whose x values carry it.
    if (c_.XAxis.NumberFormat.empty()) {
      xs.Format = nullptr;
      for (const TSeries& s : series_)
        if (!s.X.FormatCode.empty()) {
          xs.Format = cache_.Format(s.X.FormatCode);
          break;
        }
    }
    ys.Format = AxisFormat(c_.YAxis, false);
    const int32_t px = FontPx(9);
    if (!c_.YAxis.Title.empty()) {
      l += px * 1.5;
      Text(l - px * 0.4, (t + b + TextWidth(c_.YAxis.Title, px)) / 2, c_.YAxis.Title, px, false, 90);
    }
    if (!c_.XAxis.Title.empty()) {
      b -= px * 1.5;
      Text((l + r - TextWidth(c_.XAxis.Title, px)) / 2, b + px * 1.3, c_.XAxis.Title, px);
    }
    const double pl = l + (c_.YAxis.Visible ? LabelWidth(ys, px) + 6 : 0), pr = r - 4, pt = t + px / 2.0,
                 pb = b - (c_.XAxis.Visible ? px * 1.6 : 0);
    if (pr - pl < 4 || pb - pt < 4) return;
    auto X = [&](double v) { return pl + xs.Frac(v) * (pr - pl); };
    auto Y = [&](double v) { return pb - ys.Frac(v) * (pb - pt); };
    if (c_.YAxis.MinorGridlines)
      for (double v : ys.MinorTicks()) Line(pl, Y(v), pr, Y(v), kMinorGridRGB);
    if (c_.XAxis.MinorGridlines)
      for (double v : xs.MinorTicks()) Line(X(v), pt, X(v), pb, kMinorGridRGB);
    for (double v : ys.Ticks()) {
      if (c_.YAxis.MajorGridlines) Line(pl, Y(v), pr, Y(v), kGridRGB);
      if (c_.YAxis.Visible) {
        const std::string s = TickText(ys, v);
        Text(pl - 4 - TextWidth(s, px), Y(v) + px * 0.35, s, px);
      }
    }
    for (double v : xs.Ticks()) {
      if (c_.XAxis.MajorGridlines) Line(X(v), pt, X(v), pb, kGridRGB);
      if (c_.XAxis.Visible) {
        const std::string s = TickText(xs, v);
        Text(X(v) - TextWidth(s, px) / 2, pb + px * 1.2, s, px);
      }
    }
    if (c_.XAxis.Visible) Line(pl, pb, pr, pb, kAxisRGB);
    if (c_.YAxis.Visible) Line(pl, pt, pl, pb, kAxisRGB);
    tk::MUI_RenderInfo mri{rp_};
    void* clip = tk::MUI_AddClipping(&mri, int32_t(std::floor(pl)), int32_t(std::floor(pt)),
                                     int32_t(std::ceil(pr - pl)) + 1, int32_t(std::ceil(pb - pt)) + 1);
    const bool lines = c_.Type == ctyScatter && c_.ScatterStyle != "marker" && c_.ScatterStyle != "none";
    // The largest bubble's radius is an eighth of the plot's shorter side.
    const double maxBubble = std::min(pr - pl, pb - pt) / 8;
    for (const TSeries& s : series_) {
      std::vector<double> pts;
      for (size_t i = 0; i < s.Values.Count(); ++i) {
        const double x = X(xOf(s, i)), y = Y(s.Values.At(i));
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        if (c_.Type == ctyBubble) {
          const double z = s.Sizes.At(i);
          // The root makes the area and not the radius follow the size: a quarter of the largest
          // size gives half its radius. A point without a size gets a third of the largest radius.
          const double rad = smax > 0 && std::isfinite(z) ? std::sqrt(std::abs(z) / smax) * maxBubble : maxBubble / 3;
          Ellipse(x, y, std::max(rad, 1.0), std::max(rad, 1.0), s.RGB);
          continue;
        }
        pts.push_back(x);
        pts.push_back(y);
      }
      if (lines && s.Model->Dash != cdNone) SeriesLine(s, pts);
      // An average, as if the points were spread evenly over the width. A single point has no
      // spacing, so 100 stands in and passes the density test of ShowMarkers.
      const double spacing = pts.size() >= 4 ? (pr - pl) / double(pts.size() / 2) : 100;
      if (c_.Type == ctyScatter && ShowMarkers(s, spacing))
        for (size_t m = 0; m + 1 < pts.size(); m += 2)
          Marker(pts[m], pts[m + 1], std::clamp(s.Model->MarkerSize > 0 ? s.Model->MarkerSize * zoom_ : 5 * zoom_, 3.0, 20.0),
                 s.RGB, s.Model->Marker);
    }
    tk::MUI_RemoveClipping(&mri, clip);
  }

  // ---- Radar ---------------------------------------------------------------------------------
  void PaintRadar(double l, double t, double r, double b) {
    const size_t n = std::min<size_t>(Points(), 360);
    const int32_t px = FontPx(9);
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    const double radius = std::min(r - l, b - t) / 2 - px * 1.6;
    if (n < 1 || radius < 4) return;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const TSeries& s : series_)
      for (size_t i = 0; i < n; ++i)
        if (const double v = s.Values.At(i); std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    if (!std::isfinite(lo)) lo = 0, hi = 1;
    TScale ys = MakeScale(lo, hi, c_.YAxis, true);
    ys.Format = AxisFormat(c_.YAxis, false);
    // f runs from 0 at the centre to 1 at the rim. Category 0 points straight up and the others
    // follow clockwise, so of four categories number 1 points to the right.
    auto at = [&](size_t i, double f, double& x, double& y) {
      const double a = 2 * std::numbers::pi * double(i) / double(n);
      x = cx + radius * f * std::sin(a);
      y = cy - radius * f * std::cos(a);
    };
    // The web: a polygon per tick, a spoke per category.
    for (double v : ys.Ticks()) {
      std::vector<double> p(2 * n);
      for (size_t i = 0; i < n; ++i) at(i, ys.Frac(v), p[2 * i], p[2 * i + 1]);
      if (n >= 2) tk::StrokePathRGB(rp_, p.data(), int32_t(n), true, kGridRGB, 1);
      // p[1] is the height of the web's first corner, so the value labels climb along the upright
      // spoke.
      if (c_.YAxis.Visible) Text(cx + 3, p[1] + px * 0.35, TickText(ys, v), px);
    }
    for (size_t i = 0; i < n; ++i) {
      double x, y;
      at(i, 1, x, y);
      Line(cx, cy, x, y, kGridRGB);
      if (c_.XAxis.Visible && n <= 64) {
        const std::string s = CategoryText(i);
        const double w = TextWidth(s, px);
        at(i, 1.08, x, y);
        Text(x - w / 2, y + px * 0.35, s, px);
      }
    }
    const bool filled = c_.RadarStyle == "filled";
    for (const TSeries& s : series_) {
      std::vector<double> p;
      for (size_t i = 0; i < n; ++i) {
        const double v = s.Values.At(i);
        double x, y;
        // Missing values, and those without a place on a log axis, fall to the centre. Values
        // beyond a fixed scale stop at the rim or the centre, because no clipping is set here.
        at(i, std::isfinite(ys.Frac(v)) ? std::clamp(ys.Frac(std::isfinite(v) ? v : ys.Min), 0.0, 1.0) : 0, x, y);
        p.push_back(x);
        p.push_back(y);
      }
      if (filled && n >= 3) {
        tk::FillPolygonRGB(rp_, p.data(), int32_t(n), s.RGB);
      } else if (n >= 2 && s.Model->Dash != cdNone) {
        tk::StrokePathRGB(rp_, p.data(), int32_t(n), true, s.RGB, LineWidth(s), s.Model->Dash != cdSolid);
      }
      // Markers are spaced along the rim, so the circumference divided by the number of categories
      // is the distance tested.
      if (!filled && ShowMarkers(s, 2 * std::numbers::pi * radius / double(n)))
        for (size_t m = 0; m + 1 < p.size(); m += 2) Marker(p[m], p[m + 1], 5 * zoom_, s.RGB, s.Model->Marker);
    }
  }
};

// A chart's look in few numbers: what it shows changes with any of them.
uint64_t ChartPrint(const TsChart& c) {
  // Part of the key for kept drawings, so a chart setting that affects the picture has to be mixed
  // in here, or a change to it keeps showing the old picture. The cells' contents are not
  // included; the cache is emptied for those. The print is good within one run only, as std::hash
  // may differ between programs.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  auto text = [&](const std::string& t) { mix(std::hash<std::string>()(t)); };
  auto number = [&](double v) {
    // Copies the bits instead of converting, so fractions and very large values count in full and
    // NaN can be mixed in too.
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof v);
    mix(bits);
  };
  // Each setting gets bits of its own, so two changes cannot cancel out before the mixing.
  mix(uint64_t(c.Type) | uint64_t(c.Grouping) << 8 | uint64_t(c.ThreeD) << 16 | uint64_t(c.VaryColors) << 17 |
      uint64_t(c.HasTitle) << 18 | uint64_t(c.Legend) << 20 | uint64_t(c.LegendOverlay) << 24 |
      uint64_t(c.Labels.Value) << 25 | uint64_t(c.Labels.Category) << 26 | uint64_t(c.Labels.SeriesName) << 27 |
      uint64_t(c.Labels.Percent) << 28);
  mix(uint64_t(uint32_t(c.HoleSize)) | uint64_t(uint32_t(c.FirstSliceAngle)) << 32);
  mix(uint64_t(uint32_t(c.GapWidth)) | uint64_t(uint32_t(c.Overlap)) << 32);
  text(c.Title);
  text(c.ScatterStyle);
  text(c.RadarStyle);
  for (const TsChartAxis* a : {&c.XAxis, &c.YAxis}) {
    mix(uint64_t(a->Visible) | uint64_t(a->HasMin) << 1 | uint64_t(a->HasMax) << 2 | uint64_t(a->HasMajorUnit) << 3 |
        uint64_t(a->HasLogBase) << 4 | uint64_t(a->Reversed) << 5 | uint64_t(a->MajorGridlines) << 6 |
        uint64_t(a->MinorGridlines) << 7);
    for (double v : {a->Min, a->Max, a->MajorUnit, a->LogBase}) number(v);
    text(a->Title);
    text(a->NumberFormat);
  }
  mix(c.Series.size());
  for (const TsChartSeries& s : c.Series) {
    for (const TsChartData* d : {&s.Name, &s.Values, &s.Categories, &s.BubbleSizes}) {
      text(d->Ref);
      text(d->FormatCode);
      mix(d->Numbers.size() | uint64_t(d->Texts.size()) << 32);
      // The cache shows where the reference cannot be read: a few of its values stand for it.
      for (size_t i = 0; i < d->Numbers.size(); i += 1 + d->Numbers.size() / 16) number(d->Numbers[i]);
      // Up to 15 entries are all taken. With 100 the stride is 1 + 100 / 16 = 7, so entries 0, 7,
      // 14 up to 98 count.
      for (size_t i = 0; i < d->Texts.size(); i += 1 + d->Texts.size() / 16) text(d->Texts[i]);
    }
    mix(uint64_t(s.HasColor) | uint64_t(s.Color) << 1 | uint64_t(s.Dash) << 40 | uint64_t(s.Smooth) << 48 |
        uint64_t(s.Labels.Value) << 49 | uint64_t(s.Labels.Category) << 50 | uint64_t(s.Labels.SeriesName) << 51 |
        uint64_t(s.Labels.Percent) << 52);
    number(s.LineWidth);
    text(s.Marker);
    mix(uint64_t(uint32_t(s.MarkerSize)));
  }
  return h;
}

}  // namespace

// Charts drawn once per size and zoom, then copied: scrolling moves the same pictures. A
// drawing is dropped when its chart or the cells change (the grid's notices), when the
// workbook calculated, and by a bound on the pixels kept.
struct TOfficeGrid::TChartCache : TChartResources {
  struct TKey {
    // Used as an identity only, never read through. It keeps equal charts on two sheets apart,
    // since a reference without a sheet's name reads different cells on each.
    const void* Sheet;  // the worksheet, or the chart sheet
    uint64_t Print;
    int32_t W, H;
    double Zoom;
    // std::map needs a strict order over all the fields; one left out here would make different
    // drawings share an entry.
    bool operator<(const TKey& o) const {
      return std::tie(Sheet, Print, W, H, Zoom) < std::tie(o.Sheet, o.Print, o.W, o.H, o.Zoom);
    }
  };
  std::map<TKey, std::unique_ptr<TDrawBuffer>> Drawn;
  // The sum of width times height over Drawn. Both change together in Show and Forget, or the
  // bound would stop working.
  int64_t Pixels = 0;
  uint64_t Calculated = 0;
  const TsWorkbook* Book = nullptr;
  // About 50 million pixels, enough for 24 drawings of 1920 by 1080.
  static constexpr int64_t kMaxPixels = int64_t{48} << 20;
  // Drops the pictures only; fonts and parsed formats do not depend on the cells and stay.
  void Forget() {
    Drawn.clear();
    Pixels = 0;
  }
  // The chart at (x, y) of rp: its kept drawing, else drawn by paint into a new one and kept.
  // Straight into rp when no buffer can be had.
  template <typename Paint>
  void Show(tk::RastPort* rp, const TKey& key, int32_t x, int32_t y, Paint paint) {
    auto it = Drawn.find(key);
    if (it == Drawn.end()) {
      const int64_t pixels = int64_t(key.W) * key.H;
      // Past the bound everything goes at once, and the charts in view are drawn again as they are
      // shown.
      if (Pixels + pixels > kMaxPixels) Forget();
      auto buffer = rp->bitMap ? std::make_unique<TDrawBuffer>(key.W, key.H,
                                                               int32_t(tk::GetBitMapAttr(rp->bitMap, tk::BMA_DEPTH)),
                                                               rp->bitMap)
                               : nullptr;
      // Also taken by a drawing too large to keep. The clip does what a buffer's edges would do,
      // holding the painter inside the chart's rectangle. Nothing is stored, so the next repaint
      // draws it again.
      if (!buffer || !buffer->RastPort || pixels > kMaxPixels) {
        tk::MUI_RenderInfo mri{rp};
        void* clip = tk::MUI_AddClipping(&mri, x, y, key.W, key.H);
        paint(rp, x, y);
        tk::MUI_RemoveClipping(&mri, clip);
        return;
      }
      buffer->RastPort->font = rp->font;
      // A buffer belongs to one chart alone, so the painter starts at 0, 0 and the place on screen
      // matters only for the copy below. That is what lets scrolling reuse it.
      paint(buffer->RastPort, 0, 0);
      Pixels += pixels;
      it = Drawn.emplace(key, std::move(buffer)).first;
    }
    it->second->DrawToRastPort(x, y, key.W, key.H, rp);
  }
};

// Does nothing before the first painting, when there is no cache yet.
void TOfficeGrid::ForgetChartDrawings() {
  if (FCharts) FCharts->Forget();
}

// In view coordinates, with right and bottom exclusive. An empty rectangle means there is nothing
// to draw or hit: a bad index, a corner that cannot be placed, or a chart less than two pixels
// wide or high.
TRect TOfficeGrid::ChartRect(int32_t AIndex) {
  TsWorksheet* sheet = Worksheet();
  if (!sheet || AIndex < 0 || size_t(AIndex) >= sheet->Charts.Count()) return {};
  const TsChartAnchor& a = sheet->Charts.At(size_t(AIndex)).Anchor;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!AnchorPoint(a.Row1, a.Col1, a.OffsetX1, a.OffsetY1, false, x1, y1) ||
      !AnchorPoint(a.Row2, a.Col2, a.OffsetX2, a.OffsetY2, true, x2, y2))
    return {};
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  // Clamped before rounding so that the result fits 32 bits. The limit of 1e9 also keeps the
  // difference of two positions, at most 2e9, within range.
  auto pos = [](double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9))); };
  const int32_t l = pos(x1), t = pos(y1);
  const int32_t w = std::clamp(pos(x2) - l, 0, kMaxChartSide), h = std::clamp(pos(y2) - t, 0, kMaxChartSide);
  if (w < 2 || h < 2) return {};
  return {l, t, l + w, t + h};
}

int32_t TOfficeGrid::ChartAt(int32_t X, int32_t Y) {
  TsWorksheet* sheet = Worksheet();
  if (!sheet) return -1;
  // Goes from the last chart to the first, because later ones are painted over earlier ones and
  // the topmost should be found.
  for (size_t i = std::min<size_t>(sheet->Charts.Count(), INT32_MAX); i-- > 0;) {
    const TRect r = ChartRect(int32_t(i));
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return int32_t(i);
  }
  return -1;
}

void TOfficeGrid::PaintCharts(tk::RastPort* Rp, TRect DrawRect) {
  TsWorksheet* sheet = Worksheet();
  if (!sheet || sheet->Charts.Empty() || !Workbook()) return;
  if (!FCharts) FCharts = std::make_shared<TChartCache>();
  // The first cell that scrolls. Its upper left corner marks where the fixed rows and columns end,
  // and the clip starts there.
  const TRect corner = CellRect(FixedCols, FixedRows);
  const int32_t viewW = DrawRect.Right - DrawRect.Left, viewH = DrawRect.Bottom - DrawRect.Top;
  // Over the cells only: the headers stay in front.
  tk::MUI_RenderInfo mri{Rp};
  void* clip = tk::MUI_AddClipping(&mri, DrawRect.Left + corner.Left, DrawRect.Top + corner.Top,
                                   std::max(viewW - corner.Left, 0), std::max(viewH - corner.Top, 0));
  // A painter working directly on Rp leaves its own font and style behind, so both are saved here
  // and restored after the loop.
  tk::TextFont* const font = Rp->font;
  const uint32_t style = Rp->softStyle;
  const int32_t selected = SelectedChart();
  // Must come before the loop, or Show could copy pictures from before the last calculation.
  CheckChartDrawings();
  for (size_t i = 0; i < sheet->Charts.Count() && i < size_t(INT32_MAX); ++i) {
    const TRect r = ChartRect(int32_t(i));
    if (r.Right <= r.Left || r.Right <= 0 || r.Bottom <= 0 || r.Left >= viewW || r.Top >= viewH) continue;
    const int32_t x = DrawRect.Left + r.Left, y = DrawRect.Top + r.Top, w = r.Right - r.Left, h = r.Bottom - r.Top;
    const TsChart& chart = sheet->Charts.At(i);
    // Zoom is part of the key besides the size, because text and line widths follow it and
    // rounding can give two zooms the same size.
    FCharts->Show(Rp, {sheet, ChartPrint(chart), w, h, Zoom()}, x, y, [&](tk::RastPort* rp, int32_t px, int32_t py) {
      TChartPainter(rp, *FCharts, *Workbook(), sheet, chart, Zoom()).Paint(px, py, w, h);
    });
    // Drawn over the copy and not into the kept picture, so selecting a chart does not force a new
    // drawing.
    if (int32_t(i) == selected) PaintSelectionFrame(Rp, x, y, w, h);
  }
  Rp->font = font;
  Rp->softStyle = style;
  tk::MUI_RemoveClipping(&mri, clip);
}

void TOfficeGrid::CheckChartDrawings() {
  if (!FCharts) FCharts = std::make_shared<TChartCache>();
  // Formulas calculated since they were drawn, or another workbook: the drawings may be stale.
  const uint64_t calculated = Workbook() ? Workbook()->FormulasCalculated() : 0;
  // A change of workbook is tested as well, since the new one may have the same calculation count
  // and the keys hold only addresses and settings.
  if (FCharts->Book != Workbook() || FCharts->Calculated != calculated) {
    FCharts->Forget();
    FCharts->Book = Workbook();
    FCharts->Calculated = calculated;
  }
}

TRect TOfficeGrid::ChartSheetRect() {
  if (!FDocument.ChartSheet()) return {};
  // A margin of the view's own colour around the chart, as a sheet of paper lies on a desk.
  constexpr int32_t kMargin = 8;
  // The view is limited before the margins come off, so the chart itself stays within
  // kMaxChartSide. A view of 816 by 616 leaves 800 by 600.
  const int32_t w = std::min(ViewWidth(), kMaxChartSide + 2 * kMargin), h = std::min(ViewHeight(), kMaxChartSide + 2 * kMargin);
  if (w <= 2 * kMargin + 2 || h <= 2 * kMargin + 2) return {};
  return {kMargin, kMargin, w - kMargin, h - kMargin};
}

void TOfficeGrid::PaintChartSheet(tk::RastPort* Rp, TRect DrawRect) {
  const TsChartSheet* cs = FDocument.ChartSheet();
  if (!cs || !Workbook()) return;
  if (!FCharts) FCharts = std::make_shared<TChartCache>();
  const int32_t viewW = DrawRect.Right - DrawRect.Left, viewH = DrawRect.Bottom - DrawRect.Top;
  if (viewW <= 0 || viewH <= 0) return;
  const double back[] = {double(DrawRect.Left), double(DrawRect.Top), double(DrawRect.Right), double(DrawRect.Top),
                         double(DrawRect.Right), double(DrawRect.Bottom), double(DrawRect.Left), double(DrawRect.Bottom)};
  // Fills the whole view first, so the margin is covered even when the view is too small for a
  // chart and the method returns below.
  tk::FillPolygonRGB(Rp, back, 4, 0xE8E8E8);
  const TRect r = ChartSheetRect();
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  tk::TextFont* const font = Rp->font;
  const uint32_t style = Rp->softStyle;
  tk::MUI_RenderInfo mri{Rp};
  const int32_t x = DrawRect.Left + r.Left, y = DrawRect.Top + r.Top, w = r.Right - r.Left, h = r.Bottom - r.Top;
  void* clip = tk::MUI_AddClipping(&mri, x, y, w, h);
  CheckChartDrawings();
  // Texts without a sheet's name read the first worksheet, as the file's chart sheets do.
  FCharts->Show(Rp, {cs, ChartPrint(cs->Chart), w, h, 1.0}, x, y, [&](tk::RastPort* rp, int32_t px, int32_t py) {
    TChartPainter(rp, *FCharts, *Workbook(), Workbook()->GetFirstWorksheet(), cs->Chart, 1.0).Paint(px, py, w, h);
  });
  tk::MUI_RemoveClipping(&mri, clip);
  // Comes after the clip is removed, so a frame that reaches past the chart's edge is not cut.
  if (FChartSheetSelected) PaintSelectionFrame(Rp, x, y, w, h);
  Rp->font = font;
  Rp->softStyle = style;
}

}  // namespace orla
