// Charts of a package: each chart of a sheet as a graphic frame of the sheet's drawing and a
// chartSpace part of its own; each chart sheet as a chartsheet part with a drawing that holds
// its chart. The elements are written in the order the format's schema lists them.
#include <algorithm>
#include <cmath>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/charts.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ooxml;

namespace {

constexpr const char* kNsChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr const char* kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kNsDrawing =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

std::string RelType(const char* name) { return std::string(kNsDocRels) + "/" + name; }

// The value goes into an attribute, so it is escaped here and callers pass raw text.
void Val(std::string& out, const char* element, std::string_view value) {
  out += "<c:";
  out += element;
  out += " val=\"";
  AppendXMLText(out, value, true);
  out += "\"/>";
}
// Flags passed as bool convert to this overload and come out as 1 or 0.
void Val(std::string& out, const char* element, int64_t value) {
  Val(out, element, std::to_string(value));
}
// Has a name of its own because a double passed to Val would convert to int64_t and lose its
// fraction: 0.5 would be written as 0.
void ValD(std::string& out, const char* element, double value) {
  std::string v;
  AppendDouble(v, value);
  Val(out, element, v);
}

void Text(std::string& out, std::string_view text) { AppendSharedText(out, text); }

// A title of rich text, one paragraph per line.
void AppendTitle(std::string& out, const std::string& text) {
  // Empty text gives a title element without tx, which ReadChartPart reads back as a chart that
  // has a title with no text of its own.
  out += "<c:title>";
  if (!text.empty()) {
    out += "<c:tx><c:rich><a:bodyPr/><a:lstStyle/>";
    size_t start = 0;
    // Each pass writes one paragraph and ends after the one that has no line break behind it.
    // "Sales\nNorth" gives two paragraphs, and text ending in a line break gives an empty last
    // one.
    while (true) {
      const size_t nl = text.find('\n', start);
      out += "<a:p><a:r><a:t>";
      Text(out, std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      out += "</a:t></a:r></a:p>";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    out += "</c:rich></c:tx>";
  }
  out += "<c:overlay val=\"0\"/></c:title>";
}

// Writes only the content of a cache or literal; the caller supplies the element around it. text
// chooses which vector is indexed, and that vector must hold PointCount() entries.
void AppendCache(std::string& out, const TsChartData& d, bool text) {
  // Only numeric caches have a format code, and it has to precede the count.
  if (!text) {
    out += "<c:formatCode>";
    Text(out, d.FormatCode.empty() ? "General" : d.FormatCode);
    out += "</c:formatCode>";
  }
  const size_t n = d.PointCount();
  Val(out, "ptCount", static_cast<int64_t>(n));
  // Gaps keep their number but write no point: 1, NaN, 3 gives a count of 3 with points 0 and 2.
  // ReadData turns the missing index back into NaN.
  for (size_t i = 0; i < n; ++i) {
    if (text) {
      out += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>";
      Text(out, d.Texts[i]);
      out += "</c:v></c:pt>";
    } else if (std::isfinite(d.Numbers[i])) {
      out += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>";
      AppendDouble(out, d.Numbers[i]);
      out += "</c:v></c:pt>";
    }
  }
}

// A series' data under element: a reference with its cache, or literal values. Numbers only
// where the element holds numbers (values, sizes); categories and x values may be texts.
void AppendData(std::string& out, const char* element, const TsChartData& d, bool numbersOnly) {
  if (d.Empty()) return;
  // Decides the element names and the cache together, so the opening and closing tags below agree.
  const bool text = d.IsText && !numbersOnly;
  out += "<c:";
  out += element;
  out += '>';
  if (!d.Ref.empty()) {
    out += text ? "<c:strRef><c:f>" : "<c:numRef><c:f>";
    Text(out, d.Ref);
    out += text ? "</c:f><c:strCache>" : "</c:f><c:numCache>";
    // Text data in a place for numbers keeps its reference but gets a cache of zero points,
    // because its Numbers cannot be relied on to hold anything.
    if (text || !d.IsText) AppendCache(out, d, text);
    else Val(out, "ptCount", 0);
    out += text ? "</c:strCache></c:strRef>" : "</c:numCache></c:numRef>";
  } else {
    out += text ? "<c:strLit>" : "<c:numLit>";
    if (text || !d.IsText) AppendCache(out, d, text);
    else Val(out, "ptCount", 0);
    out += text ? "</c:strLit>" : "</c:numLit>";
  }
  out += "</c:";
  out += element;
  out += '>';
}

void AppendName(std::string& out, const TsChartData& d) {
  if (d.Empty()) return;
  out += "<c:tx>";
  if (!d.Ref.empty()) {
    out += "<c:strRef><c:f>";
    Text(out, d.Ref);
    out += "</c:f><c:strCache>";
    // Works on a copy because the conversion below changes the data, and the series itself must
    // stay as it is.
    TsChartData t = d;
    if (!t.IsText) {  // a name cached as a number is shown as its text
      t.Texts.clear();
      // Each number yields exactly one text, a gap an empty one, so Texts and Numbers have the
      // same length and AppendCache can index Texts safely up to the point count.
      for (double v : t.Numbers) {
        std::string s;
        if (std::isfinite(v)) AppendDouble(s, v);
        t.Texts.push_back(s);
      }
    }
    AppendCache(out, t, true);
    out += "</c:strCache></c:strRef>";
  } else {
    out += "<c:v>";
    // A name without a reference may hold numbers and no text; the test keeps front() from being
    // called on an empty vector.
    Text(out, d.Texts.empty() ? std::string() : d.Texts.front());
    out += "</c:v>";
  }
  out += "</c:tx>";
}

// Takes the bytes from the lowest up, since the lowest is red: 0x0080FF gives "FF8000". Bits above
// the third byte are ignored.
std::string RGB(TsColor c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (uint32_t v : {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF}) {
    s += kHex[v >> 4];
    s += kHex[v & 15];
  }
  return s;
}

// cdNone also lands in the default, so callers must deal with an invisible line before asking for
// a name. AppendShape does so with noFill.
const char* DashName(TsChartDash d) {
  switch (d) {
    case cdDot: return "sysDot";
    case cdDash: return "dash";
    case cdDashDot: return "dashDot";
    case cdLongDash: return "lgDash";
    default: return "solid";
  }
}

void AppendShape(std::string& out, const TsChartSeries& s, bool lineSeries) {
  // A line element is needed for a width, for a dash other than solid, or for the colour of a
  // series drawn as a line. With none of these and no colour, nothing is written and the
  // application picks the look.
  const bool line = s.LineWidth > 0 || s.Dash != cdSolid || (lineSeries && s.HasColor);
  if (!line && !s.HasColor) return;
  out += "<c:spPr>";
  // For a series drawn as an area the colour is the fill; for a line series it goes inside the
  // line element below. The reader accepts either place.
  if (s.HasColor && !lineSeries) out += "<a:solidFill><a:srgbClr val=\"" + RGB(s.Color) + "\"/></a:solidFill>";
  if (line) {
    out += "<a:ln";
    if (s.LineWidth > 0)
      out += " w=\"" + std::to_string(std::lround(std::min(s.LineWidth, 100.0) * 12700.0)) + "\"";
    out += '>';
    // An invisible line excludes both colour and dash, so neither is written with it.
    if (s.Dash == cdNone) {
      out += "<a:noFill/>";
    } else {
      if (s.HasColor && lineSeries) out += "<a:solidFill><a:srgbClr val=\"" + RGB(s.Color) + "\"/></a:solidFill>";
      if (s.Dash != cdSolid) out += FormatText("<a:prstDash val=\"%s\"/>", {DashName(s.Dash)});
    }
    out += "</a:ln>";
  }
  out += "</c:spPr>";
}

// Once any label is on, all flags are written, including those that are off, because an
// application may take a missing one as shown.
void AppendLabels(std::string& out, const TsChartLabels& l) {
  if (!l.Any()) return;
  out += "<c:dLbls>";
  Val(out, "showLegendKey", 0);
  Val(out, "showVal", l.Value);
  Val(out, "showCatName", l.Category);
  Val(out, "showSerName", l.SeriesName);
  Val(out, "showPercent", l.Percent);
  Val(out, "showBubbleSize", 0);
  out += "</c:dLbls>";
}

void AppendMarker(std::string& out, const TsChartSeries& s) {
  if (s.Marker.empty() && s.MarkerSize == 0) return;
  out += "<c:marker>";
  if (!s.Marker.empty()) Val(out, "symbol", s.Marker);
  // The format allows sizes from 2 to 72. Smaller values, including the 0 that means not set, are
  // left out, and larger ones are capped.
  if (s.MarkerSize >= 2) Val(out, "size", std::min(s.MarkerSize, 72));
  out += "</c:marker>";
}

void AppendSeries(std::string& out, const TsChart& chart, size_t i) {
  const TsChartSeries& s = chart.Series[i];
  const TsChartType t = chart.Type;
  // These types draw a series as a line, which decides where its colour goes and whether it can
  // have markers.
  const bool lineLike = t == ctyLine || t == ctyScatter || t == ctyRadar;
  const bool xy = t == ctyScatter || t == ctyBubble;
  out += "<c:ser>";
  // Index and order both come from the position in chart.Series, so reordering that vector is
  // enough to change the order in the file.
  Val(out, "idx", static_cast<int64_t>(i));
  Val(out, "order", static_cast<int64_t>(i));
  AppendName(out, s.Name);
  AppendShape(out, s, lineLike);
  if (t == ctyColumn || t == ctyBar || t == ctyBubble) Val(out, "invertIfNegative", 0);
  if (lineLike) AppendMarker(out, s);
  AppendLabels(out, s.Labels);
  // Categories may be texts even for scatter and bubble charts, while values and sizes are forced
  // to numbers by the last argument.
  AppendData(out, xy ? "xVal" : "cat", s.Categories, false);
  AppendData(out, xy ? "yVal" : "val", s.Values, true);
  if (t == ctyBubble) AppendData(out, "bubbleSize", s.BubbleSizes, true);
  // Written even when off, so the line style does not depend on what an application assumes when
  // the element is absent.
  if (t == ctyLine || t == ctyScatter) Val(out, "smooth", s.Smooth);
  out += "</c:ser>";
}

// The schema fixes this sequence, with max before min. A limit whose flag is off is omitted, which
// leaves it automatic.
void AppendScaling(std::string& out, const TsChartAxis& a) {
  out += "<c:scaling>";
  if (a.HasLogBase) ValD(out, "logBase", a.LogBase);
  Val(out, "orientation", a.Reversed ? "maxMin" : "minMax");
  if (a.HasMax) ValD(out, "max", a.Max);
  if (a.HasMin) ValD(out, "min", a.Min);
  out += "</c:scaling>";
}

// One axis: catAx or valAx, at pos, crossing the axis crossId.
void AppendAxis(std::string& out, const TsChartAxis& a, bool values, int id, int crossId,
                const char* pos) {
  // Both kinds of axis share everything up to the crossing and differ only in the tail chosen by
  // values.
  out += values ? "<c:valAx>" : "<c:catAx>";
  Val(out, "axId", id);
  AppendScaling(out, a);
  // A hidden axis is still written and marked as deleted, because the other axis and the chart
  // group refer to its id.
  Val(out, "delete", a.Visible ? 0 : 1);
  Val(out, "axPos", pos);
  if (a.MajorGridlines) out += "<c:majorGridlines/>";
  if (a.MinorGridlines) out += "<c:minorGridlines/>";
  if (!a.Title.empty()) AppendTitle(out, a.Title);
  if (!a.NumberFormat.empty()) {
    out += "<c:numFmt formatCode=\"";
    AppendXMLText(out, a.NumberFormat, true);
    out += "\" sourceLinked=\"0\"/>";
  }
  Val(out, "majorTickMark", "out");
  Val(out, "minorTickMark", "none");
  Val(out, "tickLblPos", "nextTo");
  Val(out, "crossAx", crossId);
  Val(out, "crosses", "autoZero");
  // The schema gives each kind its own closing elements. A major unit exists only on value axes,
  // so one set on a category axis is not written.
  if (values) {
    Val(out, "crossBetween", "between");
    if (a.HasMajorUnit) ValD(out, "majorUnit", a.MajorUnit);
  } else {
    Val(out, "auto", 1);
    Val(out, "lblAlgn", "ctr");
    Val(out, "lblOffset", 100);
  }
  out += values ? "</c:valAx>" : "</c:catAx>";
}

}  // namespace

// The chartSpace part of a chart.
std::string ChartPartXML(const TsChart& chart) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  out += FormatText("<c:chartSpace xmlns:c=\"%s\" xmlns:a=\"%s\" xmlns:r=\"%s\">",
                    {kNsChart, kNsA, kNsDocRels});
  Val(out, "roundedCorners", 0);
  // Style 0 stands for no style, which is also what the reader gives when the element is missing.
  if (chart.Style > 0) Val(out, "style", chart.Style);
  out += "<c:chart>";
  if (chart.HasTitle) AppendTitle(out, chart.Title);
  // Without a title this must be 1, otherwise an application may show the name of a lone series as
  // the title.
  Val(out, "autoTitleDeleted", chart.HasTitle ? 0 : 1);
  const TsChartType t = chart.Type;
  // Doughnut, scatter, bubble and radar charts have no 3-D element, so the flag is ignored for
  // them. All later choices use this local value and not chart.ThreeD.
  const bool threeD = chart.ThreeD && (t == ctyColumn || t == ctyBar || t == ctyLine ||
                                       t == ctyArea || t == ctyPie);
  if (threeD) out += "<c:view3D><c:rotX val=\"15\"/><c:rotY val=\"20\"/><c:rAngAx val=\"1\"/></c:view3D>";
  out += "<c:plotArea><c:layout/>";
  // Clustering is valid for bars and columns only; a line or area chart set to it is written as
  // standard.
  const char* grouping = chart.Grouping == cgStacked          ? "stacked"
                         : chart.Grouping == cgPercentStacked ? "percentStacked"
                         : chart.Grouping == cgClustered && (t == ctyColumn || t == ctyBar)
                             ? "clustered"
                             : "standard";
  std::string group;
  switch (t) {
    case ctyColumn: case ctyBar: group = threeD ? "bar3DChart" : "barChart"; break;
    case ctyLine: group = threeD ? "line3DChart" : "lineChart"; break;
    case ctyArea: group = threeD ? "area3DChart" : "areaChart"; break;
    case ctyPie: group = threeD ? "pie3DChart" : "pieChart"; break;
    case ctyDoughnut: group = "doughnutChart"; break;
    case ctyScatter: group = "scatterChart"; break;
    case ctyBubble: group = "bubbleChart"; break;
    case ctyRadar: group = "radarChart"; break;
  }
  out += "<c:" + group + ">";
  // From here to the axis ids, the order of the statements is the order of child elements in the
  // file. Applications may reject a chart whose children are out of sequence, so new elements must
  // go in at their schema position.
  if (t == ctyColumn || t == ctyBar) Val(out, "barDir", t == ctyBar ? "bar" : "col");
  if (t == ctyColumn || t == ctyBar || t == ctyLine || t == ctyArea) Val(out, "grouping", grouping);
  if (t == ctyScatter) Val(out, "scatterStyle", chart.ScatterStyle.empty() ? "lineMarker" : chart.ScatterStyle);
  if (t == ctyRadar) Val(out, "radarStyle", chart.RadarStyle.empty() ? "marker" : chart.RadarStyle);
  Val(out, "varyColors", chart.VaryColors);
  for (size_t i = 0; i < chart.Series.size(); ++i) AppendSeries(out, chart, i);
  AppendLabels(out, chart.Labels);
  if (t == ctyColumn || t == ctyBar) {
    // A negative width means not set and gives 150; 0 is a real value that makes the bars touch.
    Val(out, "gapWidth", chart.GapWidth >= 0 ? chart.GapWidth : 150);
    // Stacked bars need an overlap of 100 to sit on top of each other, so the model's own value is
    // overridden for them. A clustered chart writes its value only if it is not 0, and a 3-D chart
    // has no overlap at all.
    if (!threeD && (chart.Overlap != 0 || chart.Grouping == cgStacked || chart.Grouping == cgPercentStacked))
      Val(out, "overlap", chart.Grouping == cgStacked || chart.Grouping == cgPercentStacked ? 100 : chart.Overlap);
    if (threeD) Val(out, "shape", "box");
  }
  if (t == ctyLine && !threeD) Val(out, "marker", 1);
  if (t == ctyPie && !threeD) Val(out, "firstSliceAng", chart.FirstSliceAngle);
  if (t == ctyDoughnut) {
    Val(out, "firstSliceAng", chart.FirstSliceAngle);
    // The format's smallest hole is 10 percent; anything lower, including an unset 0, becomes 50.
    Val(out, "holeSize", chart.HoleSize >= 10 ? chart.HoleSize : 50);
  }
  const bool axes = chart.HasAxes();
  if (axes) {
    // These fixed ids must match those passed to AppendAxis below: 10 for the x axis, 100 for the
    // y axis and 1000 for the series axis. The reader depends on their order to tell the first two
    // apart.
    Val(out, "axId", 10);
    Val(out, "axId", 100);
    if (t == ctyLine && threeD) Val(out, "axId", 1000);
  }
  out += "</c:" + group + ">";
  if (axes) {
    // A horizontal bar chart has its categories on the left and its values at the bottom, the
    // reverse of the other types.
    const bool bar = t == ctyBar;
    const bool xy = t == ctyScatter || t == ctyBubble;
    // The x axis of scatter and bubble charts holds numbers, so it is a value axis as well. Each
    // axis names the other as the one it crosses.
    AppendAxis(out, chart.XAxis, xy, 10, 100, bar ? "l" : "b");
    AppendAxis(out, chart.YAxis, true, 100, 10, bar ? "b" : "l");
    if (t == ctyLine && threeD)
      out += "<c:serAx><c:axId val=\"1000\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
             "<c:delete val=\"1\"/><c:axPos val=\"b\"/><c:crossAx val=\"100\"/></c:serAx>";
  }
  out += "</c:plotArea>";
  if (chart.Legend != clpNone) {
    // Indexed by the legend position, so the entries must follow the order of that enumeration and
    // grow with it.
    static constexpr const char* kPos[] = {"r", "r", "l", "t", "b", "tr"};
    out += "<c:legend>";
    Val(out, "legendPos", kPos[chart.Legend]);
    Val(out, "overlay", chart.LegendOverlay);
    out += "</c:legend>";
  }
  Val(out, "plotVisOnly", chart.PlotVisibleOnly);
  Val(out, "dispBlanksAs", "gap");
  out += "</c:chart></c:chartSpace>";
  return out;
}

// Gives each chart in the workbook a number that is unique across all sheets. Worksheets with 2, 0
// and 3 charts yield 1, 3, 3 and, as the extra last entry, 6, where the chart sheets begin. It
// must run before the frames and parts are written, since they index FChartFirst, and no chart may
// be added after that.
void TsSpreadOOXMLWriter::NumberCharts() {
  const int32_t sheets = FWorkbook->GetWorksheetCount();
  FChartFirst.assign(static_cast<size_t>(sheets) + 1, 1);
  int next = 1;
  for (int32_t i = 0; i < sheets; ++i) {
    FChartFirst[static_cast<size_t>(i)] = next;
    next += static_cast<int>(FWorkbook->GetWorksheetByIndex(i)->Charts.Count());
  }
  FChartFirst[static_cast<size_t>(sheets)] = next;  // the chart sheets' charts follow
}

// Writes a frame for each chart and its relationship under the same id. rel comes in as the next
// free id and leaves the same way, so the caller can go on numbering.
void TsSpreadOOXMLWriter::AppendChartFrames(TsWorksheet* sheet, int index, int& rel,
                                            std::string& rels) {
  const TsSizeUnits units = FWorkbook->Units;
  auto emu = [&](double v) {
    // There are 36000 EMU in a millimetre, so 10 mm gives 360000. A value that is not finite
    // becomes 0, and the clamp keeps the conversion to an integer defined.
    const double mm = FWorkbook->ConvertUnits(v, units, suMillimeters) * 36000.0;
    return static_cast<int64_t>(std::isfinite(mm) ? std::nearbyint(std::clamp(mm, 0.0, 1e12)) : 0);
  };
  const int first = FChartFirst[static_cast<size_t>(index)];
  for (size_t k = 0; k < sheet->Charts.Count(); ++k) {
    const TsChart& chart = sheet->Charts.At(k);
    const TsChartAnchor& a = chart.Anchor;
    FOut += "<xdr:twoCellAnchor>";
    FOut += FormatText("<xdr:from><xdr:col>%u</xdr:col><xdr:colOff>%d</xdr:colOff><xdr:row>%u</xdr:row><xdr:rowOff>%d</xdr:rowOff></xdr:from>",
                       {a.Col1, emu(a.OffsetX1), a.Row1, emu(a.OffsetY1)});
    // The end cell is never before the start cell, even if the anchor in the model is reversed.
    FOut += FormatText("<xdr:to><xdr:col>%u</xdr:col><xdr:colOff>%d</xdr:colOff><xdr:row>%u</xdr:row><xdr:rowOff>%d</xdr:rowOff></xdr:to>",
                       {std::max(a.Col1, a.Col2), emu(a.OffsetX2), std::max(a.Row1, a.Row2), emu(a.OffsetY2)});
    // Shape ids must be unique within a drawing, so charts are numbered after the sheet's images:
    // with 2 images the first chart gets 5.
    AppendChartFrame(chart, static_cast<int>(sheet->GetImageCount() + 3 + static_cast<int>(k)), rel);
    FOut += "<xdr:clientData/></xdr:twoCellAnchor>";
    rels += FormatText("  <Relationship Id=\"rId%d\" Type=\"%s\" Target=\"../charts/chart%d.xml\"/>\n",
                       {rel, RelType("chart"), first + static_cast<int>(k)});
    ++rel;
  }
}

void TsSpreadOOXMLWriter::AppendChartFrame(const TsChart& chart, int shapeId, int rel) {
  FOut += FormatText("<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"%d\" name=\"",
                     {shapeId});
  // A chart without a name gets one made from its shape id, so id 5 gives "Chart 3".
  AppendXMLText(FOut, CleanText(chart.Name.empty() ? FormatText("Chart %d", {shapeId - 2}) : chart.Name,
                                nullptr, false), true);
  // The offsets and extents are zero because the anchor around the frame sets its place and size.
  FOut += "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>"
          "<xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm>";
  FOut += FormatText("<a:graphic><a:graphicData uri=\"%s\"><c:chart xmlns:c=\"%s\" xmlns:r=\"%s\" "
                     "r:id=\"rId%d\"/></a:graphicData></a:graphic></xdr:graphicFrame>",
                     {kNsChart, kNsChart, kNsDocRels, rel});
}

// Part names come from the same FChartFirst numbers as the targets in AppendChartFrames and the
// entries in AppendChartTypes; all three must change together.
void TsSpreadOOXMLWriter::WriteCharts() {
  const int32_t sheets = FWorkbook->GetWorksheetCount();
  for (int32_t i = 0; i < sheets; ++i) {
    const TsCharts& charts = FWorkbook->GetWorksheetByIndex(i)->Charts;
    for (size_t k = 0; k < charts.Count(); ++k) {
      BeginPart(FormatText("xl/charts/chart%d.xml", {FChartFirst[static_cast<size_t>(i)] + static_cast<int>(k)}));
      FOut += ChartPartXML(charts.At(k));
      EndPart();
    }
  }
  // Chart sheets: the sheet, its drawing (numbered after the worksheets') and its chart.
  const int first = FChartFirst[static_cast<size_t>(sheets)];
  for (size_t k = 0; k < FWorkbook->ChartSheets.size(); ++k) {
    const TsChartSheet& cs = FWorkbook->ChartSheets[k];
    const int n = static_cast<int>(k) + 1;
    // With 3 worksheets the first chart sheet uses drawing 4, even if some worksheets have no
    // drawing. AppendChartTypes repeats this sum.
    const int drawing = sheets + n;
    BeginPart(FormatText("xl/chartsheets/sheet%d.xml", {n}));
    FOut += kDecl;
    FOut += FormatText("<chartsheet xmlns=\"%s\" xmlns:r=\"%s\"><sheetPr/><sheetViews>"
                       "<sheetView zoomToFit=\"1\" workbookViewId=\"0\"/></sheetViews>"
                       "<drawing r:id=\"rId1\"/></chartsheet>", {kNsMain, kNsDocRels});
    EndPart();
    BeginPart(FormatText("xl/chartsheets/_rels/sheet%d.xml.rels", {n}));
    FOut += kDecl;
    FOut += FormatText("<Relationships xmlns=\"%s\"><Relationship Id=\"rId1\" Type=\"%s\" "
                       "Target=\"../drawings/drawing%d.xml\"/></Relationships>",
                       {kNsPkgRels, RelType("drawing"), drawing});
    EndPart();
    BeginPart(FormatText("xl/drawings/drawing%d.xml", {drawing}));
    FOut += kDecl;
    FOut += FormatText("<xdr:wsDr xmlns:xdr=\"%s\" xmlns:a=\"%s\"><xdr:absoluteAnchor>"
                       "<xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"9294091\" cy=\"6056312\"/>",
                       {kNsDrawing, kNsA});
    // The drawing holds a single frame, so its ids are fixed; the last argument must match the
    // rId1 in the relationships written next.
    AppendChartFrame(cs.Chart, 2, 1);
    FOut += "<xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>";
    EndPart();
    BeginPart(FormatText("xl/drawings/_rels/drawing%d.xml.rels", {drawing}));
    FOut += kDecl;
    FOut += FormatText("<Relationships xmlns=\"%s\"><Relationship Id=\"rId1\" Type=\"%s\" "
                       "Target=\"../charts/chart%d.xml\"/></Relationships>",
                       {kNsPkgRels, RelType("chart"), first + static_cast<int>(k)});
    EndPart();
    BeginPart(FormatText("xl/charts/chart%d.xml", {first + static_cast<int>(k)}));
    FOut += ChartPartXML(cs.Chart);
    EndPart();
  }
}

void TsSpreadOOXMLWriter::AppendChartTypes(std::string& out) const {
  const int32_t sheets = FWorkbook->GetWorksheetCount();
  // One past the highest chart number: with a last entry of 6 and 2 chart sheets it is 8, so
  // charts 1 to 7 are declared. If the charts were not numbered, no chart part is declared.
  const int last = FChartFirst.empty() ? 1 : FChartFirst.back() + static_cast<int>(FWorkbook->ChartSheets.size());
  for (int n = 1; n < last; ++n)
    out += FormatText("<Override PartName=\"/xl/charts/chart%d.xml\" ContentType=\"%s\"/>\n", {n, kChartType});
  for (size_t k = 0; k < FWorkbook->ChartSheets.size(); ++k) {
    const int n = static_cast<int>(k) + 1;
    out += FormatText("<Override PartName=\"/xl/chartsheets/sheet%d.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml\"/>\n", {n});
    // Covers the drawings of chart sheets only, under the numbers WriteCharts gives them.
    out += FormatText("<Override PartName=\"/xl/drawings/drawing%d.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.drawing+xml\"/>\n", {sheets + n});
  }
}

// The ids have a prefix of their own so that they cannot clash with plain numbered ones.
// AppendChartSheetEntries refers to the same ids, counted from 1.
void TsSpreadOOXMLWriter::AppendChartSheetRels(std::string& out) const {
  for (size_t k = 0; k < FWorkbook->ChartSheets.size(); ++k)
    out += FormatText("  <Relationship Id=\"rIdCs%d\" Target=\"chartsheets/sheet%d.xml\" Type=\"%s\" />\n",
                      {static_cast<int64_t>(k + 1), static_cast<int64_t>(k + 1), RelType("chartsheet")});
}

void TsSpreadOOXMLWriter::AppendChartSheetEntries(std::string& out) {
  // After the worksheets, whose positions the defined names and the active tab count by.
  const int32_t sheets = FWorkbook->GetWorksheetCount();
  for (size_t k = 0; k < FWorkbook->ChartSheets.size(); ++k) {
    const TsChartSheet& cs = FWorkbook->ChartSheets[k];
    out += "<sheet name=\"";
    AppendXMLText(out, CleanText(cs.Name, nullptr, false));
    // Sheet ids go on from the number of worksheets: with 3 of them the first chart sheet has
    // sheetId 4, while its relationship is rIdCs1.
    out += FormatText("\" sheetId=\"%d\"%s r:id=\"rIdCs%d\" />",
                      {sheets + static_cast<int64_t>(k) + 1, cs.Hidden ? " state=\"hidden\"" : "",
                       static_cast<int64_t>(k + 1)});
  }
}

}  // namespace orla
