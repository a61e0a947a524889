// Charts of a package: the chartSpace part a drawing's graphic frame (or a chart sheet's
// drawing) names, read into the workbook's chart model. What the model does not hold of a
// chart (trendlines, error bars, a second chart type of a combination) is named in the loss
// log once per kind.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/charts.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ooxml;

namespace {

// Series kept per chart and points per cached series: the rest are logged, a forged count
// costs nothing.
constexpr size_t kMaxSeriesPerChart = 1024;
constexpr size_t kMaxCachedPoints = 1048576;

// Reads the leading integer and ignores what follows, so "12.7" gives 12. The fallback covers a
// missing element, a missing val, text that does not start with a number and a value too large for
// 64 bits. Callers clamp the result before narrowing it.
int64_t IntVal(const pugi::xml_node& n, int64_t fallback = 0) {
  if (!n) return fallback;
  const char* v = n.attribute("val").value();
  const char* end = v + std::char_traits<char>::length(v);
  int64_t out = 0;
  if (std::from_chars(v, end, out).ec != std::errc()) return fallback;
  return out;
}

// Leading spaces and one plus sign are stripped because from_chars accepts neither. Text after the
// number is ignored, so "1.5 " still gives 1.5. Use out only after a true result.
bool DoubleOf(std::string_view text, double& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && std::isfinite(out);
}

// A boolean element: val="1"/"true"; an element without val counts as true.
bool BoolVal(const pugi::xml_node& n, bool fallback = false) {
  // The fallback stands for a missing element only; an element that is present but has no val is
  // true whatever the fallback.
  if (!n) return fallback;
  const pugi::xml_attribute a = n.attribute("val");
  return !a || XmlTrue(a.value());
}

// A null node or a missing val gives "", since pugixml hands out empty handles instead of failing.
// Callers compare the result without testing for the element first.
std::string StrVal(const pugi::xml_node& n) { return n.attribute("val").value(); }

// The text of a rich text body or a string reference: its runs joined, paragraphs by "\n".
std::string RichText(const pugi::xml_node& rich) {
  // The separator goes before each paragraph except the first, so no line break trails.
  // AppendTitle in the writer splits on the same character.
  std::string out;
  bool first = true;
  for (pugi::xml_node p : rich.children()) {
    if (LocalName(p.name()) != "p") continue;
    if (!first) out += '\n';
    first = false;
    for (pugi::xml_node r : p.children()) {
      const std::string_view k = LocalName(r.name());
      // Only runs and fields carry text here; other children of a paragraph, such as its
      // properties, are passed over.
      if (k == "r" || k == "fld") out += Child(r, "t").text().get();
    }
  }
  return out;
}

// Reads a c:strRef/c:numRef/c:strLit/c:numLit (or a multi-level reference, whose first
// level is kept) into data.
void ReadData(const pugi::xml_node& holder, TsChartData& data) {
  // The first child that is a known source fills data and ends the function; unknown children are
  // skipped.
  for (pugi::xml_node src : holder.children()) {
    const std::string_view k = LocalName(src.name());
    pugi::xml_node cache;
    if (k == "numRef" || k == "strRef" || k == "multiLvlStrRef") {
      // The reference is stored before the cache is looked at, so data keeps it even when the
      // cache is missing. All steps below work on a null cache and simply find nothing.
      data.Ref = Child(src, "f").text().get();
      cache = Child(src, k == "numRef" ? "numCache" : k == "strRef" ? "strCache" : "multiLvlStrCache");
      if (k == "multiLvlStrRef") cache = Child(cache, "lvl");
    } else if (k == "numLit" || k == "strLit") {
      cache = src;
    } else if (k == "v") {  // a literal series name
      data.IsText = true;
      data.Texts.assign(1, src.text().get());
      return;
    } else {
      continue;
    }
    data.IsText = k != "numRef" && k != "numLit";
    data.FormatCode = Child(cache, "formatCode").text().get();
    // The clamp bounds the memory the count can claim in the final resize. A missing or negative
    // count becomes 0.
    const int64_t declared = std::clamp<int64_t>(IntVal(Child(cache, "ptCount")), 0, kMaxCachedPoints);
    for (pugi::xml_node pt : cache.children()) {
      if (LocalName(pt.name()) != "pt") continue;
      const char* idxText = pt.attribute("idx").value();
      // from_chars leaves its target alone when it fails, so an absent or unreadable index stays
      // at -1 and the point is skipped below.
      int64_t idx = -1;
      std::from_chars(idxText, idxText + std::char_traits<char>::length(idxText), idx);
      // The lower limit of 1 lets point 0 through even when ptCount is missing, so a cache with a
      // single point keeps it.
      if (idx < 0 || idx >= std::max<int64_t>(declared, 1) || idx >= int64_t{kMaxCachedPoints}) continue;
      const auto at = static_cast<size_t>(idx);
      const std::string v = Child(pt, "v").text().get();
      if (data.IsText) {
        if (data.Texts.size() <= at) data.Texts.resize(at + 1);
        data.Texts[at] = v;
      } else {
        // Points may come in any order, and the vector grows only as far as the highest index
        // seen. With ptCount 5 and points 0 and 3, it reaches size 4 with NaN at 1 and 2, and the
        // resize after the loop adds the fifth entry.
        if (data.Numbers.size() <= at) data.Numbers.resize(at + 1, std::numeric_limits<double>::quiet_NaN());
        double d;
        // A cached value that is no number, such as an error text, leaves the NaN in place and so
        // becomes a gap.
        if (DoubleOf(v, d)) data.Numbers[at] = d;
      }
    }
    // Points the cache counts but does not hold are gaps.
    const auto n = static_cast<size_t>(declared);
    if (data.IsText && data.Texts.size() < n) data.Texts.resize(n);
    if (!data.IsText && data.Numbers.size() < n)
      data.Numbers.resize(n, std::numeric_limits<double>::quiet_NaN());
    return;
  }
}

// Several names of the format share one value of the model, so the exact pattern is not kept:
// "lgDashDotDot" becomes cdDashDot and is written back as "dashDot". An unknown or empty name is
// solid.
TsChartDash DashOf(std::string_view v) {
  if (v == "sysDot" || v == "dot") return cdDot;
  if (v == "dash" || v == "sysDash") return cdDash;
  if (v == "dashDot" || v == "sysDashDot" || v == "lgDashDot" || v == "lgDashDotDot" ||
      v == "sysDashDotDot")
    return cdDashDot;
  if (v == "lgDash") return cdLongDash;
  return cdSolid;
}

// Only an explicit srgbClr is read; a fill with a theme colour returns false and leaves color
// alone.
bool RGBOf(const pugi::xml_node& fill, TsColor& color) {
  const pugi::xml_node rgb = Child(fill, "srgbClr");
  const std::string v = StrVal(rgb);
  if (v.size() != 6) return false;
  uint32_t x = 0;
  if (std::from_chars(v.data(), v.data() + 6, x, 16).ec != std::errc()) return false;
  // The text has red first while TsColor has red in the lowest byte, so the outer bytes change
  // places: "FF8000" becomes 0x0080FF. RGB in the writer is the inverse.
  color = ((x >> 16) & 0xFF) | (x & 0xFF00) | ((x & 0xFF) << 16);
  return true;
}

TsChartLabels LabelsOf(const pugi::xml_node& d) {
  TsChartLabels l;
  // Missing labels and labels marked as deleted both give the default object, and the show flags
  // are then ignored.
  if (!d || BoolVal(Child(d, "delete"))) return l;
  l.Value = BoolVal(Child(d, "showVal"));
  l.Category = BoolVal(Child(d, "showCatName"));
  l.SeriesName = BoolVal(Child(d, "showSerName"));
  l.Percent = BoolVal(Child(d, "showPercent"));
  return l;
}

// Literal rich text is preferred over a cell reference. A title with neither gives "", which
// ReadChartPart keeps apart from having no title through HasTitle.
std::string TitleOf(const pugi::xml_node& title) {
  const pugi::xml_node tx = Child(title, "tx");
  if (pugi::xml_node rich = Child(tx, "rich")) return RichText(rich);
  if (pugi::xml_node ref = Child(tx, "strRef")) {
    // A title read from a cell keeps the text it showed.
    std::string out;
    for (pugi::xml_node pt : Child(ref, "strCache").children())
      if (LocalName(pt.name()) == "pt") out += Child(pt, "v").text().get();
    return out;
  }
  return {};
}

// Each limit is set together with its Has flag, and only if its element exists and parses.
// Otherwise the axis keeps its defaults, which means automatic scaling to the writer.
void ReadAxis(const pugi::xml_node& ax, TsChartAxis& axis) {
  axis.Visible = !BoolVal(Child(ax, "delete"));
  if (pugi::xml_node t = Child(ax, "title")) axis.Title = TitleOf(t);
  const pugi::xml_node sc = Child(ax, "scaling");
  double d;
  if (pugi::xml_node n = Child(sc, "min"); n && DoubleOf(StrVal(n), d)) axis.HasMin = true, axis.Min = d;
  if (pugi::xml_node n = Child(sc, "max"); n && DoubleOf(StrVal(n), d)) axis.HasMax = true, axis.Max = d;
  // A base outside 2 to 1000 is ignored and leaves the axis without a logarithmic scale.
  if (pugi::xml_node n = Child(sc, "logBase"); n && DoubleOf(StrVal(n), d) && d >= 2 && d <= 1000)
    axis.HasLogBase = true, axis.LogBase = d;
  axis.Reversed = StrVal(Child(sc, "orientation")) == "maxMin";
  // The step between ticks must be positive; zero or less leaves it automatic.
  if (pugi::xml_node n = Child(ax, "majorUnit"); n && DoubleOf(StrVal(n), d) && d > 0)
    axis.HasMajorUnit = true, axis.MajorUnit = d;
  // A format linked to the source cells belongs to them and not to the axis, so it is not stored.
  // The writer marks each format it writes as unlinked.
  if (pugi::xml_node nf = Child(ax, "numFmt"); nf && !XmlTrue(nf.attribute("sourceLinked").value()))
    axis.NumberFormat = nf.attribute("formatCode").value();
  axis.MajorGridlines = static_cast<bool>(Child(ax, "majorGridlines"));
  axis.MinorGridlines = static_cast<bool>(Child(ax, "minorGridlines"));
}

// Maps an element name to a model type and its 3-D flag. Bar charts are listed as columns because
// the element name does not tell them apart; ReadChartPart corrects the type from barDir. A pie
// with a secondary plot is read as a plain pie.
struct TTypeName {
  const char* Element;
  TsChartType Type;
  bool ThreeD;
};
constexpr TTypeName kTypes[] = {
    {"barChart", ctyColumn, false},   {"bar3DChart", ctyColumn, true},
    {"lineChart", ctyLine, false},    {"line3DChart", ctyLine, true},
    {"areaChart", ctyArea, false},    {"area3DChart", ctyArea, true},
    {"pieChart", ctyPie, false},      {"pie3DChart", ctyPie, true},
    {"ofPieChart", ctyPie, false},    {"doughnutChart", ctyDoughnut, false},
    {"scatterChart", ctyScatter, false}, {"bubbleChart", ctyBubble, false},
    {"radarChart", ctyRadar, false},
};

}  // namespace

// True means chart is complete enough to use. On false the reason has been logged and chart may
// already hold a style or title, so the caller must discard it.
bool TsSpreadOOXMLReader::ReadChartPart(const std::string& part, TsChart& chart,
                                        const std::string& where) {
  pugi::xml_document doc;
  try {
    // The empty name is tested first so that LoadPart is not called without a part. Exceptions of
    // the reader end here as log entries, so one broken chart does not stop the workbook from
    // loading.
    if (part.empty() || !LoadPart(*FUnzip, part, doc)) {
      FWorkbook->AddErrorMsgFmt("%s: its chart part \"%s\" is missing: the chart was not read.",
                                {where, part});
      return false;
    }
  } catch (const EReVuriradedozReader& e) {
    FWorkbook->AddErrorMsgFmt("%s: its chart part \"%s\" was not read: %s",
                              {where, part, std::string(e.what())});
    return false;
  }
  const pugi::xml_node space = doc.document_element();
  const pugi::xml_node c = Child(space, "chart");
  if (LocalName(space.name()) != "chartSpace" || !c) {
    FWorkbook->AddErrorMsgFmt("%s: \"%s\" is not a chart: it was not read.", {where, part});
    return false;
  }
  chart.Style = static_cast<int32_t>(std::clamp<int64_t>(IntVal(Child(space, "style")), 0, 48));
  if (pugi::xml_node t = Child(c, "title")) {
    chart.HasTitle = true;
    chart.Title = TitleOf(t);
  }
  const pugi::xml_node plot = Child(c, "plotArea");
  pugi::xml_node group;
  const TTypeName* type = nullptr;
  bool second = false;
  // Axes are gathered in the same pass as the chart types but matched later, once it is known
  // which ids the chosen group names.
  std::vector<pugi::xml_node> axes;
  for (pugi::xml_node n : plot.children()) {
    const std::string_view k = LocalName(n.name());
    if (k == "catAx" || k == "valAx" || k == "dateAx" || k == "serAx") {
      axes.push_back(n);
      continue;
    }
    if (k == "dTable") FWorkbook->NoteDropped("chart data tables");
    for (const TTypeName& t : kTypes) {
      if (k != t.Element) continue;
      // The first known type in the plot area supplies the series; later ones only set the flag.
      // type points into the static table, so it stays valid after the loop.
      if (group) second = true;
      else group = n, type = &t;
    }
  }
  if (second) FWorkbook->NoteDropped("charts' second chart types (combination charts)");
  if (!group) {
    FWorkbook->AddErrorMsgFmt("%s: the chart in \"%s\" is of a type ORLA does not know: it was "
                              "not read.", {where, part});
    return false;
  }
  chart.Type = type->Type;
  chart.ThreeD = type->ThreeD;
  // Must follow the assignment from the table, which gives ctyColumn for both directions.
  if (chart.Type == ctyColumn && StrVal(Child(group, "barDir")) == "bar") chart.Type = ctyBar;
  const std::string grouping = StrVal(Child(group, "grouping"));
  chart.Grouping = grouping == "stacked"         ? cgStacked
                   : grouping == "percentStacked" ? cgPercentStacked
                   : grouping == "clustered"      ? cgClustered
                                                  : cgStandard;
  chart.VaryColors = BoolVal(Child(group, "varyColors"));
  // The settings from here to the overlap are assigned only if their element exists, which keeps
  // the model's defaults otherwise. An element with unreadable text counts as 0, clamped to the
  // range.
  if (pugi::xml_node n = Child(group, "holeSize"))
    chart.HoleSize = static_cast<int32_t>(std::clamp<int64_t>(IntVal(n), 0, 90));
  if (pugi::xml_node n = Child(group, "firstSliceAng"))
    chart.FirstSliceAngle = static_cast<int32_t>(std::clamp<int64_t>(IntVal(n), 0, 360));
  if (pugi::xml_node n = Child(group, "gapWidth"))
    chart.GapWidth = static_cast<int32_t>(std::clamp<int64_t>(IntVal(n), 0, 500));
  if (pugi::xml_node n = Child(group, "overlap"))
    chart.Overlap = static_cast<int32_t>(std::clamp<int64_t>(IntVal(n), -100, 100));
  chart.ScatterStyle = StrVal(Child(group, "scatterStyle"));
  chart.RadarStyle = StrVal(Child(group, "radarStyle"));
  if (pugi::xml_node n = Child(group, "dLbls")) chart.Labels = LabelsOf(n);
  if (Child(group, "upDownBars") || Child(group, "dropLines") || Child(group, "hiLowLines"))
    FWorkbook->NoteDropped("chart up/down bars and drop lines");

  size_t seriesCount = 0;
  for (pugi::xml_node ser : group.children()) {
    if (LocalName(ser.name()) != "ser") continue;
    // Counting goes on past the limit while reading stops, so the message below can give the true
    // total.
    if (++seriesCount > kMaxSeriesPerChart) continue;
    TsChartSeries s;
    ReadData(Child(ser, "tx"), s.Name);
    // Scatter and bubble charts name their data differently; their x values go into Categories,
    // and AppendSeries writes them back under xVal.
    const bool xy = chart.Type == ctyScatter || chart.Type == ctyBubble;
    ReadData(Child(ser, xy ? "yVal" : "val"), s.Values);
    ReadData(Child(ser, xy ? "xVal" : "cat"), s.Categories);
    if (chart.Type == ctyBubble) ReadData(Child(ser, "bubbleSize"), s.BubbleSizes);
    const pugi::xml_node sp = Child(ser, "spPr");
    if (pugi::xml_node fill = Child(sp, "solidFill")) s.HasColor = RGBOf(fill, s.Color);
    if (pugi::xml_node ln = Child(sp, "ln")) {
      const char* wText = ln.attribute("w").value();
      int64_t emu = 0;
      // Line widths are in EMU, 12700 to a point: 28575 gives 2.25 points. Text that does not
      // parse, zero and negative widths leave the default, and anything above 100 points is
      // capped.
      if (std::from_chars(wText, wText + std::char_traits<char>::length(wText), emu).ec == std::errc() && emu > 0)
        s.LineWidth = std::min(static_cast<double>(emu) / 12700.0, 100.0);
      // A line without fill is invisible, so it wins over any dash pattern also given.
      if (Child(ln, "noFill")) s.Dash = cdNone;
      else if (pugi::xml_node d = Child(ln, "prstDash")) s.Dash = DashOf(StrVal(d));
      // The model has one colour per series. The shape's own fill takes precedence, and the line's
      // colour is used only when no readable fill was found, as with line charts that have no area
      // to fill.
      if (pugi::xml_node fill = Child(ln, "solidFill"); fill && !s.HasColor)
        s.HasColor = RGBOf(fill, s.Color);
    }
    if (Child(sp, "gradFill") || Child(sp, "pattFill") || Child(sp, "blipFill"))
      FWorkbook->NoteDropped("chart fills other than one colour");
    if (pugi::xml_node m = Child(ser, "marker")) {
      s.Marker = StrVal(Child(m, "symbol"));
      // A missing size is read as 0, which AppendMarker takes as not set.
      s.MarkerSize = static_cast<int32_t>(std::clamp<int64_t>(IntVal(Child(m, "size")), 0, 72));
    }
    s.Smooth = BoolVal(Child(ser, "smooth"));
    if (pugi::xml_node d = Child(ser, "dLbls")) s.Labels = LabelsOf(d);
    if (Child(ser, "trendline")) FWorkbook->NoteDropped("chart trendlines");
    if (Child(ser, "errBars")) FWorkbook->NoteDropped("chart error bars");
    if (Child(ser, "dPt")) FWorkbook->NoteDropped("charts' formats of single points");
    chart.Series.push_back(std::move(s));
  }
  if (seriesCount > kMaxSeriesPerChart)
    FWorkbook->AddErrorMsgFmt("%s: the chart's series beyond %d were not read (it has %d).",
                              {where, static_cast<int64_t>(kMaxSeriesPerChart),
                               static_cast<int64_t>(seriesCount)});
  // Series of other workbooks keep their text; it follows nothing.
  bool external = false;
  // A bracket in a reference encloses a workbook, as in [1]Sheet1!$A$1. The callback only looks
  // and leaves the references unchanged.
  chart.ForEachRef([&](std::string& ref) { external = external || ref.find('[') != std::string::npos; });
  if (external)
    FWorkbook->AddErrorMsgFmt("%s: the chart's series refer to another workbook: their "
                              "references are kept as written and follow no change.", {where});

  // The axes the group names, in its order: the first the categories (x), the second values.
  std::vector<std::string> ids;
  for (pugi::xml_node n : group.children())
    if (LocalName(n.name()) == "axId") ids.push_back(StrVal(n));
  if (chart.HasAxes()) {
    // Axes are matched by id, so their order in the plot area does not matter. Only the first two
    // ids are used; a third one, the series axis of a 3-D chart, has no place in the model.
    for (size_t i = 0; i < ids.size() && i < 2; ++i)
      for (pugi::xml_node ax : axes)
        if (StrVal(Child(ax, "axId")) == ids[i]) {
          ReadAxis(ax, i == 0 ? chart.XAxis : chart.YAxis);
          break;
        }
    // Detects axes the group does not name: 2 ids with 4 axes is reported. A 3-D chart may have
    // one more axis than ids without a message, and a combination chart is left out because its
    // second type was already noted.
    if (axes.size() > ids.size() + (chart.ThreeD ? 1 : 0) && !second)
      FWorkbook->NoteDropped("charts' secondary axes");
  }

  const pugi::xml_node legend = Child(c, "legend");
  // The format has no "none" position: a chart hides its legend by omitting the element. A legend
  // with an unknown or missing position goes to the right.
  if (!legend) {
    chart.Legend = clpNone;
  } else {
    const std::string pos = StrVal(Child(legend, "legendPos"));
    chart.Legend = pos == "l" ? clpLeft : pos == "t" ? clpTop : pos == "b" ? clpBottom
                   : pos == "tr" ? clpTopRight : clpRight;
    chart.LegendOverlay = BoolVal(Child(legend, "overlay"));
  }
  // Without the element, hidden cells are not plotted, hence the true fallback.
  chart.PlotVisibleOnly = BoolVal(Child(c, "plotVisOnly"), true);
  return true;
}

// Follows two links, from the sheet's relationships to its drawing and from the drawing's
// relationships to the chart. The sheet is added to the workbook only if the whole chain works;
// otherwise its name is noted as dropped.
void TsSpreadOOXMLReader::ReadChartSheet(const std::string& name, const std::string& part,
                                         int32_t position, bool hidden) {
  const std::string where = "Chart sheet \"" + name + "\"";
  absl::flat_hash_map<std::string, std::pair<std::string, std::string>> rels;
  std::string drawing;
  try {
    bool found = false;
    ReadRelationships(part, rels, found);
    // Each relationship is keyed by id and holds its type first and its target second.
    for (const auto& [id, rel] : rels)
      if (rel.first == "drawing") drawing = rel.second;
    // The map is reused for the drawing, and entries of the sheet must not be mistaken for the
    // drawing's.
    rels.clear();
    if (!drawing.empty()) {
      bool f2 = false;
      ReadRelationships(drawing, rels, f2);
    }
  } catch (const EReVuriradedozReader& e) {
    FWorkbook->AddErrorMsgFmt("%s: its parts were not read: %s", {where, std::string(e.what())});
    FWorkbook->NoteDroppedSheet("chart sheets", name);
    return;
  }
  std::string chartPart;
  for (const auto& [id, rel] : rels)
    if (rel.first == "chart") chartPart = rel.second;
  TsChartSheet cs;
  cs.Name = name;
  cs.Position = position;
  cs.Hidden = hidden;
  // A sheet without a chart is named among the chart sheets not loaded.
  if (chartPart.empty() || !ReadChartPart(chartPart, cs.Chart, where)) {
    FWorkbook->NoteDroppedSheet("chart sheets", name);
    return;
  }
  FWorkbook->ChartSheets.push_back(std::move(cs));
}

}  // namespace orla
