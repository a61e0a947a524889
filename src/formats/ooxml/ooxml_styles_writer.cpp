// The styles part: number formats, fonts, the distinct fills and borders, and one "xf" per
// workbook cell format, so that a cell's format index is its style number.
#include <cstring>

#include "orla/base/conversions.h"
#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

using namespace ooxml;

namespace {

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";

// Indexed by a format's Background.Style, so the order must follow that type's values. WriteStyles
// clamps an index past the end to the last entry, which makes such a style "lightGrid".
constexpr const char* kPatterns[] = {
    "none",           "solid",           "darkGray",      "mediumGray",   "lightGray",
    "gray125",        "gray0625",        "darkHorizontal", "darkVertical", "darkUp",
    "darkDown",       "lightHorizontal", "lightVertical", "lightUp",      "lightDown",
    "darkTrellis",    "lightTrellis",    "darkGrid",      "lightGrid"};

// Indexed by a border side's LineStyle, with the same clamping to the last entry. There is no
// "none" here because a side that is off is written as an empty element and never looks up a name.
constexpr const char* kLineStyles[] = {"thin",         "medium",        "dashed",     "dotted",
                                       "thick",        "double",        "hair",       "mediumDashed",
                                       "dashDot",      "mediumDashDot", "dashDotDot", "mediumDashDotDot",
                                       "slantDashDot"};


// What makes two fills the same: pattern and both colours. These are also the values WriteStyles
// takes from the format kept for a fill, so anything more it writes there must join the key, or
// differing formats would share one element.
struct TFillKey {
  uint8_t Style;
  TsColor Fg, Bg;
  bool operator==(const TFillKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const TFillKey& k) {
    return H::combine(std::move(h), k.Style, k.Fg, k.Bg);
  }
};

// The set of sides plus line style and colour of all six, whether or not a side is in the set.
// Formats that differ only in a side that is off therefore get separate border elements.
struct TBorderKey {
  uint32_t Set;
  std::array<uint32_t, 6> Styles;
  std::array<TsColor, 6> Colors;
  bool operator==(const TBorderKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const TBorderKey& k) {
    return H::combine(std::move(h), k.Set, k.Styles, k.Colors);
  }
};

}  // namespace

// Must run before WriteStyles, which reads the two ID arrays by format index and writes the two
// lists in order. The lists hold pointers to the first format with each distinct fill or border,
// so the workbook's formats have to stay in place until the part is written.
void TsSpreadOOXMLWriter::CollectFillsAndBorders() {
  const int32_t n = FWorkbook->GetNumCellFormats();
  // Zero is the answer for every format that the loop passes over: fill 0 is the empty pattern and
  // border 0 has no sides.
  FFillIDs.assign(static_cast<size_t>(n), 0);
  FBorderIDs.assign(static_cast<size_t>(n), 0);
  FFillList.clear();
  FBorderList.clear();
  absl::flat_hash_map<TFillKey, int32_t> fills;
  absl::flat_hash_map<TBorderKey, int32_t> borders;
  for (int32_t i = 0; i < n; ++i) {
    const TsCellFormat* f = FWorkbook->GetPointerToCellFormat(i);
    if (!f) continue;
    if (f->UsedFormattingFields.Contains(uffBackground)) {
      TFillKey key{static_cast<uint8_t>(f->Background.Style), f->Background.FgColor, f->Background.BgColor};
      // Numbering starts at 2 because WriteStyles puts two fixed fills first. Formats with fills
      // A, B, A get 2, 3, 2 and leave two entries in the list; the ID is taken from the list's
      // size before the push, so ID minus 2 is the position in the list.
      auto [it, added] = fills.try_emplace(key, static_cast<int32_t>(FFillList.size()) + 2);
      if (added) FFillList.push_back(f);
      FFillIDs[static_cast<size_t>(i)] = it->second;
    }
    // Flagged but without a side: the default border 0.
    if (f->UsedFormattingFields.Contains(uffBorder) && !f->Border.Empty()) {
      TBorderKey key{f->Border.Bits(), {}, {}};
      for (size_t b = 0; b < 6; ++b) {
        key.Styles[b] = f->BorderStyles[b].LineStyle;
        key.Colors[b] = f->BorderStyles[b].Color;
      }
      // Only one fixed border comes first, so the first distinct border is 1.
      auto [it, added] = borders.try_emplace(key, static_cast<int32_t>(FBorderList.size()) + 1);
      if (added) FBorderList.push_back(f);
      FBorderIDs[static_cast<size_t>(i)] = it->second;
    }
  }
}

// Serves both the font table and the run properties of rich text. The two forms differ in the
// enclosing element and in the tag that carries the font name; the rest is shared.
void TsSpreadOOXMLWriter::AppendFont(std::string& out, const TsFont& font, bool run) {
  out += run ? "<rPr>" : "<font>";
  out += FormatText("<sz val=\"%g\" />", {static_cast<double>(font.Size)});
  out += run ? "<rFont val=\"" : "<name val=\"";
  AppendXMLText(out, CleanText(font.FontName, nullptr, false));
  out += "\" />";
  if (font.Style.Contains(fssBold)) out += "<b />";
  if (font.Style.Contains(fssItalic)) out += "<i />";
  if (font.Style.Contains(fssUnderline)) out += "<u />";
  if (font.Style.Contains(fssStrikeOut)) out += "<strike />";
  // Black is left to the reader's default, and a value above 0xFFFFFF is no plain RGB colour, so
  // neither gets a color element.
  if (font.Color != scBlack && font.Color <= 0xFFFFFF) out += "<color rgb=\"" + ARGB(font.Color) + "\" />";
  if (font.Position == fpSuperscript) out += "<vertAlign val=\"superscript\" />";
  if (font.Position == fpSubscript) out += "<vertAlign val=\"subscript\" />";
  out += run ? "</rPr>" : "</font>";
}

// The sections follow the order the styleSheet schema prescribes, from numFmts to tableStyles, and
// must not be rearranged. Each count attribute precedes its items and has to match the number
// written after it. Flush is called between items once FOut has reached 65,536 bytes.
void TsSpreadOOXMLWriter::WriteStyles() {
  BeginPart("xl/styles.xml");
  FOut += kDecl;
  FOut += FormatText("<styleSheet xmlns=\"%s\">", {kNsMain});
  std::string items;
  int count = 0;
  // The list position is the format ID. Positions below the first user ID belong to built-in
  // formats, which are known by number and need no declaration.
  for (size_t i = kFirstUserNumFormatID; i < FNumFormatList.size(); ++i) {
    items += FormatText("<numFmt numFmtId=\"%d\" formatCode=\"", {static_cast<int>(i)});
    AppendXMLText(items, FNumFormatList[i]);
    items += "\" />";
    ++count;
  }
  // The items were gathered apart because the count comes before them, and the element is left out
  // when there are none.
  if (count > 0) FOut += FormatText("<numFmts count=\"%d\">", {count}) + items + "</numFmts>";

  // Cell formats without a font of their own refer to font 0, so at least one font is written even
  // for a workbook that has none.
  const int32_t fonts = std::max(FWorkbook->GetFontCount(), 1);
  FOut += FormatText("<fonts count=\"%d\">", {fonts});
  for (int32_t i = 0; i < fonts; ++i) {
    const TsFont* f = FWorkbook->GetFont(i);
    // A missing font still takes its place in the list, as Arial 10, because fontId is the
    // position and a gap would shift the fonts after it.
    AppendFont(FOut, f ? *f : TsFont("Arial", 10.0f, {}, scBlack), false);
    if (FOut.size() >= (1u << 16)) Flush();
  }
  FOut += "</fonts>";

  FOut += FormatText("<fills count=\"%d\">", {static_cast<int>(FFillList.size()) + 2});
  // Spreadsheet programs reserve the first two fills for these patterns. Changing their number
  // means changing the offset in CollectFillsAndBorders too.
  FOut += "<fill><patternFill patternType=\"none\" /></fill><fill><patternFill patternType=\"gray125\" /></fill>";
  for (const TsCellFormat* f : FFillList) {
    auto color = [](TsColor c) {
      // A transparent colour, or one that is not plain RGB, is written as automatic.
      return c == scTransparent || c > 0xFFFFFF ? std::string("auto=\"1\"") : "rgb=\"" + ARGB(c) + "\"";
    };
    FOut += FormatText("<fill><patternFill patternType=\"%s\">",
                       {kPatterns[std::min<size_t>(f->Background.Style, std::size(kPatterns) - 1)]});
    FOut += "<fgColor " + color(f->Background.FgColor) + " />";
    FOut += "<bgColor " + color(f->Background.BgColor) + " />";
    FOut += "</patternFill></fill>";
    if (FOut.size() >= (1u << 16)) Flush();
  }
  FOut += "</fills>";

  FOut += FormatText("<borders count=\"%d\">", {static_cast<int>(FBorderList.size()) + 1});
  FOut += "<border><left /><right /><top /><bottom /><diagonal /></border>";
  for (const TsCellFormat* f : FBorderList) {
    FOut += "<border";
    if (f->Border.Contains(cbDiagUp)) FOut += " diagonalUp=\"1\"";
    if (f->Border.Contains(cbDiagDown)) FOut += " diagonalDown=\"1\"";
    FOut += ">";
    // A side that is off still gets its empty element. For one that is on, a colour outside the
    // RGB range becomes black.
    auto side = [&](const char* tag, TsCellBorder b, bool on) {
      if (!on) {
        FOut += FormatText("<%s />", {tag});
        return;
      }
      const TsCellBorderStyle& s = f->BorderStyles[b];
      FOut += FormatText("<%s style=\"%s\"><color rgb=\"%s\" /></%s>",
                         {tag, kLineStyles[std::min<size_t>(s.LineStyle, std::size(kLineStyles) - 1)],
                          ARGB(s.Color <= 0xFFFFFF ? s.Color : scBlack), tag});
    };
    side("left", cbWest, f->Border.Contains(cbWest));
    side("right", cbEast, f->Border.Contains(cbEast));
    side("top", cbNorth, f->Border.Contains(cbNorth));
    side("bottom", cbSouth, f->Border.Contains(cbSouth));
    // One diagonal style in the format: the up diagonal's, else the down one's.
    if (f->Border.Contains(cbDiagUp)) side("diagonal", cbDiagUp, true);
    else side("diagonal", cbDiagDown, f->Border.Contains(cbDiagDown));
    FOut += "</border>";
    if (FOut.size() >= (1u << 16)) Flush();
  }
  FOut += "</borders>";

  // The single base format; each xf below points to it with xfId 0, and the "Normal" cell style
  // names it.
  FOut += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" /></cellStyleXfs>";
  const int32_t n = FWorkbook->GetNumCellFormats();
  FOut += FormatText("<cellXfs count=\"%d\">", {n});
  std::string x, l, p;
  // One xf per index without exception, since a cell refers to its format by position.
  for (int32_t i = 0; i < n; ++i) {
    const TsCellFormat* f = FWorkbook->GetPointerToCellFormat(i);
    TsCellFormat empty;
    if (!f) {
      // A missing format is written from a freshly initialised record, so the numbering of later
      // formats holds.
      InitFormatRecord(empty);
      f = &empty;
    }
    const TsUsedFormattingFields& u = f->UsedFormattingFields;
    // The strings are reused between formats: x collects attributes of the xf itself, l those of
    // its alignment child and p those of its protection child. Whether l and p are empty decides
    // the apply flags and the form of the element.
    x.clear();
    l.clear();
    p.clear();
    if (u.Contains(uffNumberFormat))
      x += FormatText("numFmtId=\"%d\" applyNumberFormat=\"1\" ", {NumFmtIDOf(f->NumberFormatIndex)});
    else
      x += "numFmtId=\"0\" ";
    const int32_t font = u.Contains(uffFont) ? f->FontIndex : 0;
    x += FormatText("fontId=\"%d\" ", {font});
    if (font > 0) x += "applyFont=\"1\" ";
    x += "xfId=\"0\" ";
    if (u.Contains(uffTextRotation)) {
      // Values above 90 turn the text clockwise, by the value less 90: 180 stands for 90 degrees
      // clockwise. 255 is the special value for stacked letters.
      if (f->TextRotation == rt90DegreeClockwiseRotation) l += "textRotation=\"180\" ";
      else if (f->TextRotation == rt90DegreeCounterClockwiseRotation) l += "textRotation=\"90\" ";
      else if (f->TextRotation == rtStacked) l += "textRotation=\"255\" ";
    }
    if (u.Contains(uffHorAlign)) {
      if (f->HorAlignment == haLeft) l += "horizontal=\"left\" ";
      else if (f->HorAlignment == haCenter) l += "horizontal=\"center\" ";
      else if (f->HorAlignment == haRight) l += "horizontal=\"right\" ";
    }
    if (u.Contains(uffVertAlign)) {
      if (f->VertAlignment == vaTop) l += "vertical=\"top\" ";
      else if (f->VertAlignment == vaCenter) l += "vertical=\"center\" ";
      else if (f->VertAlignment == vaBottom) l += "vertical=\"bottom\" ";
    }
    if (u.Contains(uffWordWrap)) l += "wrapText=\"1\" ";
    if (u.Contains(uffBiDi) && f->BiDiMode != bdDefault)
      l += FormatText("readingOrder=\"%d\" ", {static_cast<int>(f->BiDiMode)});
    // Tests the text rather than the flags, because a flagged field with a default value adds
    // nothing to l.
    if (!l.empty()) x += "applyAlignment=\"1\" ";
    // The IDs come from CollectFillsAndBorders under the same index i and the same flag.
    if (u.Contains(uffBackground)) x += FormatText("fillId=\"%d\" applyFill=\"1\" ", {FFillIDs[static_cast<size_t>(i)]});
    if (u.Contains(uffBorder)) x += FormatText("borderId=\"%d\" applyBorder=\"1\" ", {FBorderIDs[static_cast<size_t>(i)]});
    // Cells are locked and their formulas visible unless stated otherwise, so only the departures
    // from that are written.
    if (!f->Protection.Contains(cpLockCell)) p += "locked=\"0\" ";
    if (f->Protection.Contains(cpHideFormulas)) p += "hidden=\"1\" ";
    if (!p.empty()) x += "applyProtection=\"1\" ";
    if (l.empty() && p.empty()) {
      FOut += "<xf " + x + "/>";
    } else {
      FOut += "<xf " + x + ">";
      if (!l.empty()) FOut += "<alignment " + l + "/>";
      if (!p.empty()) FOut += "<protection " + p + "/>";
      FOut += "</xf>";
    }
    if (FOut.size() >= (1u << 16)) Flush();
  }
  FOut += "</cellXfs>";
  FOut += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\" /></cellStyles>";
  // The differential formats have their place between cellStyles and tableStyles.
  AppendDxfs(FOut);
  FOut += "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\" />";
  FOut += "</styleSheet>";
  EndPart();
}

}  // namespace orla
