// Conditional formats of the package: the sheets' conditionalFormatting elements with their
// rules, the extension list's x14 rules (data bars and icon sets newer programs keep there)
// and the differential formats ("dxfs") of the styles part the rules refer to.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "orla/base/conversions.h"
#include "orla/formats/common/cf_rule_formulas.h"
#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ooxml;

namespace {

constexpr const char* kX14CFUri = "{78C0D931-6437-407d-B8EE-F0A3D1ABF6E0}";
// ReadCFRule looks for this uri inside a rule, where it marks the id that ties the rule to its
// twin in the extension list.
constexpr const char* kX14RuleIdUri = "{B025F937-C7B1-47D3-B67F-A62EFF666E3E}";

// An absent attribute reads as "" and is neither true nor false. Callers therefore use IsTrue
// where the default is false and IsFalse where the default is true.
bool IsTrue(std::string_view s) { return s == "1" || s == "true"; }
bool IsFalse(std::string_view s) { return s == "0" || s == "false"; }
// pugixml gives "" for an absent attribute and for a null node, so callers need no test first. The
// view points into the document and is valid only as long as that is.
std::string_view Attr(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).value();
}

// Both spellings of the border and fill names of the format.
constexpr const char* kLineStyles[] = {"thin",          "medium",     "dashed",          "dotted",
                                       "thick",         "double",     "hair",            "mediumDashed",
                                       "dashDot",       "mediumDashDot", "dashDotDot",   "mediumDashDotDot",
                                       "slantDashDot"};
// The position in this table is the TsFillStyle value: ReadDxfs casts the index to the enum and
// DxfXML indexes by the enum, so the order has to follow it.
constexpr const char* kPatterns[] = {
    "none",           "solid",           "darkGray",      "mediumGray",   "lightGray",
    "gray125",        "gray0625",        "darkHorizontal", "darkVertical", "darkUp",
    "darkDown",       "lightHorizontal", "lightVertical", "lightUp",      "lightDown",
    "darkTrellis",    "lightTrellis",    "darkGrid",      "lightGrid"};

template <size_t N>
int IndexOf(const char* const (&names)[N], std::string_view s) {
  for (size_t i = 0; i < N; ++i)
    if (s == names[i]) return static_cast<int>(i);
  return -1;
}

// Reading looks a row up by name, writing takes the first row with the kind. The four cfrText rows
// share one kind, so WriteConditionalFormats picks their name by the text operator instead.
constexpr struct {
  const char* Name;
  TsCFRuleKind Kind;
} kRuleTypes[] = {{"cellIs", cfrCellValue},
                  {"expression", cfrExpression},
                  {"containsText", cfrText},
                  {"notContainsText", cfrText},
                  {"beginsWith", cfrText},
                  {"endsWith", cfrText},
                  {"top10", cfrTop},
                  {"aboveAverage", cfrAverage},
                  {"duplicateValues", cfrDuplicate},
                  {"uniqueValues", cfrUnique},
                  {"containsBlanks", cfrBlanks},
                  {"notContainsBlanks", cfrNoBlanks},
                  {"containsErrors", cfrErrors},
                  {"notContainsErrors", cfrNoErrors},
                  {"timePeriod", cfrTimePeriod},
                  {"colorScale", cfrColorScale},
                  {"dataBar", cfrDataBar},
                  {"iconSet", cfrIconSet}};

// Icon sets the first edition of the format knows; others go to the extension list.
constexpr const char* kBaseIconSets[] = {
    "3Arrows",  "3ArrowsGray",    "3Flags",      "3TrafficLights1", "3TrafficLights2",
    "3Signs",   "3Symbols",       "3Symbols2",   "4Arrows",         "4ArrowsGray",
    "4RedToBlack", "4Rating",     "4TrafficLights", "5Arrows",      "5ArrowsGray",
    "5Rating",  "5Quarters"};

// "A1:B3 D5": the ranges, without those that do not parse.
TsCellRangeArray ParseSqref(std::string_view text) {
  TsCellRangeArray out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view part = text.substr(i, j - i);
    // i is left on the blank, which the loop at the top skips; blanks at the end give an empty
    // part and end the scan.
    i = j;
    if (part.empty()) continue;
    TsCellRange r;
    if (part.find(':') != std::string_view::npos) {
      if (!ParseCellRangeString(part, r.Row1, r.Col1, r.Row2, r.Col2)) continue;
    } else {
      if (!ParseCellString(part, r.Row1, r.Col1)) continue;
      r.Row2 = r.Row1;
      r.Col2 = r.Col1;
    }
    out.push_back(r);
    // A long list is cut off once the count has passed the limit, which bounds the memory one
    // attribute can take.
    if (out.size() > kMaxConditionalRanges) break;
  }
  return out;
}

std::string FormulaText(const pugi::xml_node& f) {
  std::string text = f.text().get();
  if (!text.empty() && text[0] == '=') text.erase(0, 1);
  return text;
}

// A cfvo: the value in "val" or, in the extension list, in an "f" child.
TsCFValue ReadValue(const pugi::xml_node& cfvo) {
  TsCFValue v;
  CFValueKindFromName(Attr(cfvo, "type"), v.Kind);
  v.Value = std::string(Attr(cfvo, "val"));
  // An "f" child wins over "val". FormulaText has already taken its leading "=", so the next test
  // mainly serves formulas that came in "val".
  if (pugi::xml_node f = Child(cfvo, "f")) v.Value = FormulaText(f);
  if (v.Kind == cfvFormula && !v.Value.empty() && v.Value[0] == '=') v.Value.erase(0, 1);
  // Some writers give the lowest and highest value a "0" that means nothing.
  if (v.Kind == cfvMin || v.Kind == cfvMax) v.Value.clear();
  // "gte" defaults to true, so only an explicit "0" or "false" turns the comparison into a strict
  // one.
  v.GreaterOrEqual = !IsFalse(Attr(cfvo, "gte"));
  return v;
}

void AppendColor(std::string& out, const char* tag, TsColor c) {
  out += '<';
  out += tag;
  // A value above 0xFFFFFF has no red, green and blue to write and becomes black.
  out += " rgb=\"" + ARGB(c <= 0xFFFFFF ? c : scBlack) + "\"/>";
}

// Writes one threshold in either form: the base form keeps the value in a "val" attribute, the x14
// form in an xm:f child. Lowest and highest carry no value in both, matching ReadValue, which
// clears it. An empty value of another kind is written as "0". Only icon sets pass icon as true
// and so can get a "gte".
void AppendValue(std::string& out, const TsCFValue& v, bool icon, bool x14) {
  out += x14 ? "<x14:cfvo type=\"" : "<cfvo type=\"";
  out += CFValueKindName(v.Kind);
  out += '"';
  if (icon && !v.GreaterOrEqual) out += " gte=\"0\"";
  if (x14) {
    if (v.Kind == cfvMin || v.Kind == cfvMax) {
      out += "/>";
      return;
    }
    out += "><xm:f>";
    AppendXMLText(out, v.Value.empty() ? "0" : v.Value);
    out += "</xm:f></x14:cfvo>";
    return;
  }
  if (v.Kind != cfvMin && v.Kind != cfvMax) {
    out += " val=\"";
    AppendXMLText(out, v.Value.empty() ? "0" : v.Value);
    out += '"';
  }
  out += "/>";
}

// Decides which rules WriteConditionalFormats leaves to WriteConditionalFormatsExt: icon sets
// whose name is not in kBaseIconSets.
bool X14Only(const TsCFRule& r) {
  return r.Kind == cfrIconSet && IndexOf(kBaseIconSets, r.IconSet) < 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

void TsSpreadOOXMLReader::ReadDxfs(const pugi::xml_node& node) {
  // Each dxf element adds one entry, even when nothing in it was understood, because ReadCFRule
  // uses a rule's dxfId as the position in FDxfs. Skipping an entry would shift the formats of the
  // rules that refer to later ones.
  for (pugi::xml_node x : node.children()) {
    if (x.type() != pugi::node_element || LocalName(x.name()) != "dxf") continue;
    TsDiffFormat d;
    if (pugi::xml_node font = Child(x, "font")) {
      for (pugi::xml_node c : font.children()) {
        if (c.type() != pugi::node_element) continue;
        const std::string_view n = LocalName(c.name());
        const std::string_view val = Attr(c, "val");
        // An element without "val" means on, so <b/> is bold and <b val="0"/> is not. For "u" the
        // value names a line: "double" counts as on, "none" as off.
        const bool on = !c.attribute("val") || IsTrue(val) || (n == "u" && val != "none" && !IsFalse(val));
        auto style = [&](TsDiffFormatField field, TsFontStyle st) {
          // The field is included for off as well, which keeps "not bold" apart from a format that
          // says nothing about bold.
          d.Fields.Include(field);
          d.FontStyle.Set(st, on);
        };
        if (n == "b") style(dffBold, fssBold);
        else if (n == "i") style(dffItalic, fssItalic);
        else if (n == "strike") style(dffStrike, fssStrikeOut);
        else if (n == "u") style(dffUnderline, fssUnderline);
        else if (n == "color") {
          d.Fields.Include(dffFontColor);
          d.FontColor = ReadColor(c);
        }
      }
    }
    if (pugi::xml_node nf = Child(x, "numFmt")) {
      d.Fields.Include(dffNumberFormat);
      d.NumberFormat = std::string(Attr(nf, "formatCode"));
    }
    if (pugi::xml_node pf = Child(Child(x, "fill"), "patternFill")) {
      // A differential fill without a pattern is solid, its colour the background's.
      const std::string_view pattern = Attr(pf, "patternType");
      int style = pattern.empty() ? fsSolidFill : IndexOf(kPatterns, pattern);
      // An unknown pattern name gives -1 and leaves the fill out of the format altogether.
      if (style >= 0) {
        d.Fields.Include(dffFill);
        d.Fill.Style = static_cast<TsFillStyle>(style);
        pugi::xml_node fg = Child(pf, "fgColor"), bg = Child(pf, "bgColor");
        if (style == fsSolidFill) {
          // For a solid fill the background colour goes first and the foreground is the fallback.
          // Both fields get the same colour, so it does not matter which one is read later.
          const TsColor c = bg ? ReadColor(bg) : fg ? ReadColor(fg) : scTransparent;
          d.Fill.FgColor = d.Fill.BgColor = c;
        } else {
          if (fg) d.Fill.FgColor = ReadColor(fg);
          if (bg) d.Fill.BgColor = ReadColor(bg);
        }
        // Runs last so that colours given along with pattern "none" do not survive.
        if (style == fsNoFill) d.Fill.FgColor = d.Fill.BgColor = scTransparent;
      }
    }
    if (pugi::xml_node b = Child(x, "border")) {
      const std::pair<const char*, TsCellBorder> sides[] = {
          {"left", cbWest}, {"right", cbEast}, {"top", cbNorth}, {"bottom", cbSouth}};
      for (auto [name, border] : sides) {
        pugi::xml_node s = Child(b, name);
        const std::string_view style = Attr(s, "style");
        if (!s || style.empty() || style == "none") continue;
        const int ls = IndexOf(kLineStyles, style);
        d.Borders.Include(border);
        // An unknown style name still gives a border, with line style 0, the first name of
        // kLineStyles. The indexes here and in DxfXML tie that table's order to TsLineStyle.
        d.BorderStyles[border] = {static_cast<TsLineStyle>(ls < 0 ? 0 : ls),
                                  ReadColor(Child(s, "color"))};
      }
    }
    FDxfs.push_back(std::move(d));
  }
}

// Fills r from one cfRule and returns false, with a message in the workbook, for a type that
// kRuleTypes lacks. FDxfs must already hold the formats of the styles part, since dxfId is
// resolved here and the format is copied into the rule.
bool TsSpreadOOXMLReader::ReadCFRule(const pugi::xml_node& node, TsCFRule& r, bool x14) {
  const std::string_view type = Attr(node, "type");
  bool known = false;
  for (const auto& t : kRuleTypes)
    if (type == t.Name) {
      r.Kind = t.Kind;
      known = true;
    }
  if (!known) {
    FWorkbook->AddErrorMsg("Conditional format rule of type \"" + std::string(type) +
                           "\" not read.");
    return false;
  }
  int64_t priority = 0;
  const std::string_view p = Attr(node, "priority");
  // from_chars leaves the value alone when there is no number or it does not fit, so such a
  // priority stays 0. The 64-bit value is then clamped to the 32 bits of the field.
  std::from_chars(p.data(), p.data() + p.size(), priority);
  r.Priority = static_cast<int32_t>(std::clamp<int64_t>(priority, INT32_MIN, INT32_MAX));
  r.StopIfTrue = IsTrue(Attr(node, "stopIfTrue"));
  if (r.Kind == cfrCellValue) CFOperatorFromName(Attr(node, "operator"), r.Operator);
  // The operator comes from the rule's type, not from its "operator" attribute.
  if (r.Kind == cfrText) {
    r.TextOperator = type == "notContainsText" ? cftNotContains
                     : type == "beginsWith"    ? cftBeginsWith
                     : type == "endsWith"      ? cftEndsWith
                                               : cftContains;
    r.Text = std::string(Attr(node, "text"));
  }
  if (r.Kind == cfrTop) {
    const std::string_view rank = Attr(node, "rank");
    // A missing or unreadable rank means 10.
    uint32_t n = 10;
    if (!rank.empty()) std::from_chars(rank.data(), rank.data() + rank.size(), n);
    r.Rank = n;
    r.Bottom = IsTrue(Attr(node, "bottom"));
    r.Percent = IsTrue(Attr(node, "percent"));
  }
  if (r.Kind == cfrAverage) {
    // "aboveAverage" defaults to true, so only an explicit false makes the rule look below the
    // average.
    r.Below = IsFalse(Attr(node, "aboveAverage"));
    r.EqualAverage = IsTrue(Attr(node, "equalAverage"));
    const std::string_view sd = Attr(node, "stdDev");
    int32_t n = 0;
    if (!sd.empty()) std::from_chars(sd.data(), sd.data() + sd.size(), n);
    r.StdDev = std::clamp(n, 0, 3);
  }
  if (r.Kind == cfrTimePeriod) CFTimePeriodFromName(Attr(node, "timePeriod"), r.Period);
  const std::string_view dxf = Attr(node, "dxfId");
  if (!dxf.empty()) {
    // An id that cannot be read stays at SIZE_MAX, which fails the range test below; the rule is
    // then kept without a format.
    size_t id = SIZE_MAX;
    std::from_chars(dxf.data(), dxf.data() + dxf.size(), id);
    if (id < FDxfs.size()) r.Format = FDxfs[id];
  }
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = LocalName(c.name());
    if (n == "formula" || n == "f") {
      if (r.Formulas.size() < 3) r.Formulas.push_back(FormulaText(c));
    } else if (n == "dxf" && x14) {
      // The extension list carries its formats inline.
      pugi::xml_document doc;
      // The inline format is copied under a temporary list element so that ReadDxfs can read it.
      // ReadDxfs appends to FDxfs, so the result is taken from the back and the list cut to its
      // former size; a leftover entry would not belong to any dxfId.
      pugi::xml_node list = doc.append_child("dxfs");
      list.append_copy(c).set_name("dxf");
      const size_t before = FDxfs.size();
      ReadDxfs(list);
      if (FDxfs.size() > before) {
        r.Format = FDxfs.back();
        FDxfs.resize(before);
      }
    } else if (n == "colorScale" || n == "dataBar" || n == "iconSet") {
      std::vector<TsColor> colors;
      for (pugi::xml_node s : c.children()) {
        if (s.type() != pugi::node_element) continue;
        const std::string_view sn = LocalName(s.name());
        if (sn == "cfvo") {
          TsCFColorStop stop;
          stop.Value = ReadValue(s);
          // Further stops are dropped after the sixteenth, but reading goes on for the colours.
          if (r.Stops.size() < 16) r.Stops.push_back(stop);
        } else if (sn == "color" || sn == "fillColor") {
          colors.push_back(ReadColor(s));
        }
      }
      // Thresholds and colours are separate runs of elements paired by position: the second cfvo
      // gets the second colour. A data bar has one colour for all of its stops, which the next
      // step hands out.
      for (size_t i = 0; i < r.Stops.size() && i < colors.size(); ++i) r.Stops[i].Color = colors[i];
      if (n == "dataBar" && !colors.empty())
        for (TsCFColorStop& s : r.Stops) s.Color = colors[0];
      if (n != "colorScale") r.ShowValue = !IsFalse(Attr(c, "showValue"));
      if (n == "iconSet") {
        // Without the attribute the rule keeps the icon set it was constructed with.
        if (c.attribute("iconSet")) r.IconSet = std::string(Attr(c, "iconSet"));
        r.Reverse = IsTrue(Attr(c, "reverse"));
      }
    } else if (n == "extLst") {
      // The id of the rule's twin in the sheet's extension list, which then adds nothing.
      for (pugi::xml_node ext : c.children())
        if (Attr(ext, "uri") == kX14RuleIdUri)
          if (pugi::xml_node id = Child(ext, "id")) FCFExtIds.insert(id.text().get());
    }
  }
  return true;
}

void TsSpreadOOXMLReader::ReadConditionalFormatting(const pugi::xml_node& node, bool x14) {
  TsConditionalFormat f;
  if (x14) {
    if (pugi::xml_node sq = Child(node, "sqref")) f.Ranges = ParseSqref(sq.text().get());
  } else {
    f.Ranges = ParseSqref(Attr(node, "sqref"));
  }
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element || LocalName(c.name()) != "cfRule") continue;
    if (x14) {
      const std::string id(Attr(c, "id"));
      // The rule was already read from the sheet's own conditionalFormatting, which noted its
      // twin's id in FCFExtIds. That only works when those elements are read before the extension
      // list.
      if (!id.empty() && FCFExtIds.contains(id)) continue;
    }
    TsCFRule r;
    // A rule that cannot be read is left out while its neighbours stay.
    if (ReadCFRule(c, r, x14)) f.Rules.push_back(std::move(r));
    if (f.Rules.size() > kMaxConditionalRules) break;
  }
  // A format needs at least one range and one rule; ranges that did not parse can leave it without
  // any.
  if (f.Ranges.empty() || f.Rules.empty()) return;
  FWorksheet->ConditionalFormats.Add(*FWorksheet, std::move(f));
}

void TsSpreadOOXMLReader::ReadConditionalFormattingExt(const pugi::xml_node& extLst) {
  for (pugi::xml_node ext : extLst.children()) {
    // Writers differ in the uri they give this extension: its content tells.
    if (ext.type() != pugi::node_element) continue;
    for (pugi::xml_node list : ext.children())
      if (LocalName(list.name()) == "conditionalFormattings")
        for (pugi::xml_node cf : list.children())
          if (LocalName(cf.name()) == "conditionalFormatting") ReadConditionalFormatting(cf, true);
  }
  // The ids belong to one sheet; left in place they could suppress rules of the next one.
  FCFExtIds.clear();
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string TsSpreadOOXMLWriter::DxfXML(const TsDiffFormat& d) const {
  std::string out = "<dxf>";
  const bool font = d.Fields.Contains(dffFontColor) || d.Fields.Contains(dffBold) ||
                    d.Fields.Contains(dffItalic) || d.Fields.Contains(dffUnderline) ||
                    d.Fields.Contains(dffStrike);
  if (font) {
    out += "<font>";
    auto flag = [&](TsDiffFormatField field, TsFontStyle st, const char* tag) {
      if (!d.Fields.Contains(field)) return;
      out += '<';
      out += tag;
      // Underline is switched off by the value "none", the other flags by "0". ReadDxfs
      // understands both.
      if (field == dffUnderline)
        out += d.FontStyle.Contains(st) ? " val=\"single\"/>" : " val=\"none\"/>";
      else
        out += d.FontStyle.Contains(st) ? "/>" : " val=\"0\"/>";
    };
    flag(dffBold, fssBold, "b");
    flag(dffItalic, fssItalic, "i");
    flag(dffStrike, fssStrikeOut, "strike");
    flag(dffUnderline, fssUnderline, "u");
    if (d.Fields.Contains(dffFontColor)) AppendColor(out, "color", d.FontColor);
    out += "</font>";
  }
  if (d.Fields.Contains(dffNumberFormat)) {
    // Ids of their own above the cell formats' ones: the text is what readers go by.
    out += "<numFmt numFmtId=\"" + std::to_string(FNumFmtDxfBase + FDxfNumFmts.size()) +
           "\" formatCode=\"";
    AppendXMLText(out, d.NumberFormat);
    out += "\"/>";
  }
  if (d.Fields.Contains(dffFill)) {
    const TsFillPattern& f = d.Fill;
    if (f.Style == fsNoFill) {
      out += "<fill><patternFill patternType=\"none\"/></fill>";
    } else {
      out += "<fill><patternFill patternType=\"";
      // The index is limited to the last name so that an unexpected style value cannot read beyond
      // the table.
      out += kPatterns[std::min<size_t>(f.Style, std::size(kPatterns) - 1)];
      out += "\">";
      if (f.Style == fsSolidFill) {
        // A solid fill is written with one colour in both elements, so a reader finds it in
        // either. If FgColor is no RGB value, BgColor is used.
        const TsColor c = f.FgColor <= 0xFFFFFF ? f.FgColor : f.BgColor;
        AppendColor(out, "fgColor", c);
        AppendColor(out, "bgColor", c);
      } else {
        AppendColor(out, "fgColor", f.FgColor);
        AppendColor(out, "bgColor", f.BgColor);
      }
      out += "</patternFill></fill>";
    }
  }
  if (!d.Borders.Empty()) {
    out += "<border>";
    const std::pair<const char*, TsCellBorder> sides[] = {
        {"left", cbWest}, {"right", cbEast}, {"top", cbNorth}, {"bottom", cbSouth}};
    for (auto [tag, b] : sides) {
      if (!d.Borders.Contains(b)) continue;
      const TsCellBorderStyle& s = d.BorderStyles[b];
      out += FormatText("<%s style=\"%s\">", {tag, kLineStyles[std::min<size_t>(s.LineStyle, std::size(kLineStyles) - 1)]});
      AppendColor(out, "color", s.Color);
      out += FormatText("</%s>", {tag});
    }
    out += "</border>";
  }
  out += "</dxf>";
  return out;
}

// Builds the list of distinct formats over all sheets and the map from a format's key to its
// position. The position is the dxfId, so the order of FDxfList must not change between writing
// the styles part and writing the rules.
void TsSpreadOOXMLWriter::CollectDxfs() {
  FDxfIDs.clear();
  FDxfList.clear();
  FDxfNumFmts.clear();
  FNumFmtDxfBase = 1000;
  // The base ends up above the cell formats' ids and is at least 1000: a highest id of 180 leaves
  // 1000, one of 1200 gives 1201.
  for (int32_t id : FNumFmtIDs) FNumFmtDxfBase = std::max(FNumFmtDxfBase, id + 1);
  const int32_t n = FWorkbook->GetWorksheetCount();
  for (int32_t i = 0; i < n; ++i)
    for (const TsConditionalFormat& f : FWorkbook->GetWorksheetByIndex(i)->ConditionalFormats.Items)
      for (const TsCFRule& r : f.Rules) {
        // Scales, bars and icon sets are written without a dxfId, so their formats are not
        // collected. WriteConditionalFormats tests the same three kinds.
        if (r.Format.Empty() || r.Kind == cfrColorScale || r.Kind == cfrDataBar ||
            r.Kind == cfrIconSet)
          continue;
        std::string xml = DxfXML(r.Format);
        // The number format's id is part of the text: look the format up without it.
        std::string key = r.Format.Fields.Contains(dffNumberFormat) ? DxfKey(r.Format) : xml;
        if (FDxfIDs.contains(key)) continue;
        FDxfIDs.emplace(std::move(key), static_cast<int32_t>(FDxfList.size()));
        // Added only after DxfXML has used the list's size for the id, so the first number format
        // gets the base itself and the second the base plus 1.
        if (r.Format.Fields.Contains(dffNumberFormat)) FDxfNumFmts.push_back(r.Format.NumberFormat);
        FDxfList.push_back(std::move(xml));
      }
}

// Gives a key that does not depend on how many number formats have been collected: the XML of the
// format without its number format, then the format text. With the id in the key, equal formats
// would not find each other. The '\x01' separates the two parts and sets these keys apart from the
// plain XML ones.
std::string TsSpreadOOXMLWriter::DxfKey(const TsDiffFormat& d) const {
  TsDiffFormat plain = d;
  plain.Fields.Exclude(dffNumberFormat);
  return DxfXML(plain) + '\x01' + d.NumberFormat;
}

void TsSpreadOOXMLWriter::AppendDxfs(std::string& out) {
  // Also fills the map that DxfID searches, so this has to run before the sheets' rules are
  // written.
  CollectDxfs();
  if (FDxfList.empty()) {
    out += "<dxfs count=\"0\" />";
    return;
  }
  out += "<dxfs count=\"" + std::to_string(FDxfList.size()) + "\">";
  for (const std::string& x : FDxfList) out += x;
  out += "</dxfs>";
}

// Looks up with the same choice of key as CollectDxfs; the two must agree or the lookup misses. An
// empty or uncollected format gives -1, and the rule is then written without a dxfId.
int32_t TsSpreadOOXMLWriter::DxfID(const TsDiffFormat& d) const {
  if (d.Empty()) return -1;
  auto it = FDxfIDs.find(d.Fields.Contains(dffNumberFormat) ? DxfKey(d) : DxfXML(d));
  return it == FDxfIDs.end() ? -1 : it->second;
}

void TsSpreadOOXMLWriter::WriteConditionalFormats(TsWorksheet* sheet) {
  const TsConditionalFormats& cfs = sheet->ConditionalFormats;
  if (cfs.Empty()) return;
  // Priorities numbered 1.. over the whole sheet in the order the rules run.
  struct Ref {
    int32_t Priority;
    size_t F, R;
  };
  std::vector<Ref> order;
  for (size_t i = 0; i < cfs.Items.size(); ++i)
    for (size_t k = 0; k < cfs.Items[i].Rules.size(); ++k)
      order.push_back({cfs.Items[i].Rules[k].Priority, i, k});
  // Rules with equal priority keep the order of the formats and their rules: priorities 5, 2, 5
  // are numbered 2, 1, 3.
  std::stable_sort(order.begin(), order.end(),
                   [](const Ref& a, const Ref& b) { return a.Priority < b.Priority; });
  std::vector<std::vector<int32_t>> prio(cfs.Items.size());
  for (size_t i = 0; i < cfs.Items.size(); ++i) prio[i].resize(cfs.Items[i].Rules.size());
  for (size_t n = 0; n < order.size(); ++n)
    prio[order[n].F][order[n].R] = static_cast<int32_t>(n + 1);
  // Filled below with the rules that have to wait for the extension list, so leftovers of an
  // earlier sheet must go first.
  FCFExtRules.clear();

  for (size_t i = 0; i < cfs.Items.size(); ++i) {
    const TsConditionalFormat& f = cfs.Items[i];
    std::string sqref;
    for (const TsCellRange& r : f.Ranges) {
      if (!sqref.empty()) sqref += ' ';
      sqref += GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2, rfAllRel, true);
    }
    std::string rules;
    // Numbers were given out before this loop, so a rule that is skipped or put off leaves a gap
    // in the priorities but does not change the order of the rest.
    for (size_t k = 0; k < f.Rules.size(); ++k) {
      const TsCFRule& r = f.Rules[k];
      // Scales and bars without their two stops, icon sets without any: nothing to write.
      if (((r.Kind == cfrColorScale || r.Kind == cfrDataBar) && r.Stops.size() < 2) ||
          (r.Kind == cfrIconSet && r.Stops.empty()))
        continue;
      if (X14Only(r)) {
        // The rule is noted by its indexes, with the priority and ranges worked out here, so that
        // both places number the sheet's rules in one sequence.
        FCFExtRules.push_back({i, k, prio[i][k], sqref});
        continue;
      }
      const char* type = "expression";
      for (const auto& t : kRuleTypes)
        if (t.Kind == r.Kind) {
          type = t.Name;
          break;
        }
      if (r.Kind == cfrText)
        type = r.TextOperator == cftNotContains ? "notContainsText"
               : r.TextOperator == cftBeginsWith ? "beginsWith"
               : r.TextOperator == cftEndsWith   ? "endsWith"
                                                 : "containsText";
      rules += FormatText("<cfRule type=\"%s\"", {type});
      // DxfID finds a format only after AppendDxfs has collected the formats.
      const int32_t dxf =
          r.Kind == cfrColorScale || r.Kind == cfrDataBar || r.Kind == cfrIconSet ? -1 : DxfID(r.Format);
      if (dxf >= 0) rules += FormatText(" dxfId=\"%d\"", {dxf});
      rules += FormatText(" priority=\"%d\"", {prio[i][k]});
      if (r.StopIfTrue) rules += " stopIfTrue=\"1\"";
      switch (r.Kind) {
        case cfrCellValue:
          rules += FormatText(" operator=\"%s\"", {CFOperatorName(r.Operator)});
          break;
        case cfrText:
          // The operator is spelt like the type except for one: type "notContainsText" goes with
          // operator "notContains".
          rules += FormatText(" operator=\"%s\" text=\"", {type == std::string_view("containsText") ? "containsText" : type == std::string_view("notContainsText") ? "notContains" : type});
          AppendXMLText(rules, r.Text);
          rules += '"';
          break;
        case cfrTop:
          if (r.Percent) rules += " percent=\"1\"";
          if (r.Bottom) rules += " bottom=\"1\"";
          rules += FormatText(" rank=\"%u\"", {r.Rank});
          break;
        case cfrAverage:
          if (r.Below) rules += " aboveAverage=\"0\"";
          if (r.EqualAverage) rules += " equalAverage=\"1\"";
          if (r.StdDev) rules += FormatText(" stdDev=\"%d\"", {r.StdDev});
          break;
        case cfrTimePeriod:
          rules += FormatText(" timePeriod=\"%s\"", {CFTimePeriodName(r.Period)});
          break;
        default: break;
      }
      rules += '>';
      std::vector<std::string> formulas = r.Formulas;
      // Formulas the rule already has are written as they are; CFRuleFormula is asked only when
      // there are none, and may give nothing.
      if (formulas.empty()) {
        std::string g = CFRuleFormula(f, r);
        if (!g.empty()) formulas.push_back(std::move(g));
      }
      // The visual kinds carry their thresholds in child elements, so formulas are dropped for
      // them.
      if (r.Kind == cfrColorScale || r.Kind == cfrDataBar || r.Kind == cfrIconSet) formulas.clear();
      for (const std::string& t : formulas) {
        rules += "<formula>";
        AppendXMLText(rules, t);
        rules += "</formula>";
      }
      if (r.Kind == cfrColorScale) {
        rules += "<colorScale>";
        // A colour scale is written with two or three stops: the test above ensures two, and
        // further ones are cut. All thresholds come before all colours, the order in which
        // ReadCFRule pairs them.
        const size_t n = std::min<size_t>(r.Stops.size(), 3);
        for (size_t i = 0; i < n; ++i) AppendValue(rules, r.Stops[i].Value, false, false);
        for (size_t i = 0; i < n; ++i) AppendColor(rules, "color", r.Stops[i].Color);
        rules += "</colorScale>";
      } else if (r.Kind == cfrDataBar) {
        rules += r.ShowValue ? "<dataBar>" : "<dataBar showValue=\"0\">";
        // Reading two stops without a check relies on the test at the top of the loop. The bar's
        // colour is that of its first stop.
        for (size_t i = 0; i < 2; ++i) AppendValue(rules, r.Stops[i].Value, false, false);
        AppendColor(rules, "color", r.Stops[0].Color);
        rules += "</dataBar>";
      } else if (r.Kind == cfrIconSet) {
        rules += "<iconSet iconSet=\"";
        AppendXMLText(rules, r.IconSet);
        rules += '"';
        if (!r.ShowValue) rules += " showValue=\"0\"";
        if (r.Reverse) rules += " reverse=\"1\"";
        rules += '>';
        for (const TsCFColorStop& s : r.Stops) AppendValue(rules, s.Value, true, false);
        rules += "</iconSet>";
      }
      rules += "</cfRule>";
    }
    // When all rules were skipped or put off, no element is written, as it would have no rule in
    // it.
    if (rules.empty()) continue;
    FOut += "<conditionalFormatting sqref=\"" + sqref + "\">";
    FOut += rules;
    FOut += "</conditionalFormatting>";
    // Hands the buffer on once it holds 64 KiB, which bounds its growth on sheets with many
    // formats.
    if (FOut.size() >= (1u << 16)) Flush();
  }
}

// Writes the rules WriteConditionalFormats put off and must follow it for the same sheet with the
// formats unchanged, because the entries of FCFExtRules are indexes into them. With none put off,
// no extLst is written.
void TsSpreadOOXMLWriter::WriteConditionalFormatsExt(TsWorksheet* sheet) {
  if (FCFExtRules.empty()) return;
  FOut += "<extLst><ext uri=\"";
  FOut += kX14CFUri;
  FOut += "\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
          "<x14:conditionalFormattings>";
  const TsConditionalFormats& cfs = sheet->ConditionalFormats;
  int n = 0;
  for (const TCFExtRule& e : FCFExtRules) {
    const TsCFRule& r = cfs.Items[e.Format].Rules[e.Rule];
    FOut += "<x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">";
    // The rule's id is made from a counter that starts anew for each sheet: the first ends in
    // 000000000001, the second in 000000000002.
    FOut += FormatText("<x14:cfRule type=\"iconSet\" priority=\"%d\" id=\"{00000000-0000-4000-8000-%012d}\">", {e.Priority, ++n});
    FOut += "<x14:iconSet iconSet=\"";
    AppendXMLText(FOut, r.IconSet);
    FOut += '"';
    if (!r.ShowValue) FOut += " showValue=\"0\"";
    if (r.Reverse) FOut += " reverse=\"1\"";
    FOut += '>';
    for (const TsCFColorStop& s : r.Stops) AppendValue(FOut, s.Value, true, true);
    // Here the ranges follow the rule as an element, where ReadConditionalFormatting looks for
    // them when x14 is set. Each rule gets an element of its own, even if several came from one
    // format.
    FOut += "</x14:iconSet></x14:cfRule><xm:sqref>" + e.Sqref + "</xm:sqref></x14:conditionalFormatting>";
    if (FOut.size() >= (1u << 16)) Flush();
  }
  FOut += "</x14:conditionalFormattings></ext></extLst>";
  FCFExtRules.clear();
}

}  // namespace orla
