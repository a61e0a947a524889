/*
 * Converts between the workbook's cell formats and fonts and the style elements of an OpenDocument
 * spreadsheet, in both directions. The writing half collects names first and emits XML afterwards:
 * number formats must be built before a cell style can refer to one, and text styles are listed in
 * XML once their names have been handed out. The reading half resolves references as it meets
 * them, so font faces have to be read before the styles that use them, and common styles before
 * the automatic styles that inherit from them. Fonts and number formats found while reading are
 * put into the workbook at once, and the resulting cell formats hold indexes into it.
 */
#include "orla/formats/ods/ods_cellstyles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orla/base/color.h"
#include "orla/base/conversions.h"
#include "orla/base/text.h"
#include "orla/formats/ods/ods_util.h"
#include "orla/io/xml_utils.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

namespace {

// Width and line word of an ODF border value. ReadBorderStyle takes the same words and widths
// apart again, so a change here has to agree with its thresholds.
struct TLineStyleText {
  const char* Width;
  const char* Style;
};
// By TsLineStyle, lsThin .. lsSlantDashDot.
constexpr TLineStyleText kLineStyles[] = {
    {"0.74pt", "solid"},        {"1.76pt", "solid"},        {"0.74pt", "dashed"},
    {"0.74pt", "fine-dashed"},  {"2.49pt", "solid"},        {"0.74pt", "double-thin"},
    {"0.74pt", "dotted"},       {"1.76pt", "dashed"},       {"0.74pt", "dash-dot"},
    {"1.76pt", "dash-dot"},     {"0.74pt", "dash-dot-dot"}, {"1.76pt", "dash-dot-dot"},
    {"1.76pt", "dash-dot"}};
// AppendBorder clamps against this count, so a line style beyond the table uses the last row
// instead of reading past the end.
constexpr size_t kLineStyleCount = sizeof kLineStyles / sizeof kLineStyles[0];

// By TsFillStyle: how much of the pattern colour shows over the background.
constexpr double kFillFactors[] = {0,    1,    0.75, 0.5,  0.25, 0.125, 0.0625,
                                   0.5,  0.5,  0.5,  0.5,  0.25, 0.25,  0.25,
                                   0.25, 0.5,  0.375, 0.75, 0.4375};
// Used to clamp the fill style in OdsCellStyleXML; the table needs an entry for each style below
// the last, in enum order.
constexpr size_t kFillFactorCount = sizeof kFillFactors / sizeof kFillFactors[0];

// One decimal is written even for whole sizes: 11 becomes "11.0pt" and 10.5 becomes "10.5pt".
std::string FontSizeText(float size) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fpt", static_cast<double>(size));
  return buf;
}

// Blends the three low bytes one at a time as factor * fg + (1 - factor) * bg. Black over white at
// 0.25 gives 0.75 * 255 = 191.25, so 191 in each channel. A factor of 1 leaves the foreground
// alone, 0 the background alone.
TsColor MixColors(TsColor fg, TsColor bg, double factor) {
  // A value with bits in the top byte is not a plain RGB colour. The loop reads just the low 24
  // bits and would blend meaningless channels, so such a background counts as white and such a
  // foreground as black.
  if (bg == scTransparent || (bg & 0xFF000000) != 0) bg = scWhite;
  if ((fg & 0xFF000000) != 0) fg = scBlack;
  TsColor out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double f = static_cast<double>((fg >> shift) & 0xFF);
    const double b = static_cast<double>((bg >> shift) & 0xFF);
    const double v = std::min(255.0, std::nearbyint(factor * f + (1 - factor) * b));
    out |= static_cast<TsColor>(v) << shift;
  }
  return out;
}

// Appends one attribute such as fo:border-top with width, line word and colour. The trailing blank
// lets calls follow one another without a separator.
void AppendBorder(std::string& out, const char* attr, const TsCellBorderStyle& bs) {
  const size_t ls = std::min<size_t>(bs.LineStyle, kLineStyleCount - 1);
  out += attr;
  out += "=\"";
  out += kLineStyles[ls].Width;
  out += ' ';
  out += kLineStyles[ls].Style;
  out += ' ';
  out += ColorToHTMLColorStr(bs.Color & 0xFF000000 ? scBlack : bs.Color);
  out += "\" ";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writer

void TsOdsFontFaces::Add(std::string_view name) {
  if (name.empty()) return;
  // The position is taken before the name is appended, so it matches the name's place in names_.
  // Adding "Arial" and then "ARIAL" keeps one entry, in the first spelling.
  if (index_.try_emplace(AsciiLower(std::string(name)), static_cast<int32_t>(names_.size())).second)
    names_.emplace_back(name);
}

// Face name and family are the same text, which lets style:font-name carry a workbook font name as
// it is.
std::string TsOdsFontFaces::XML() const {
  std::string out;
  for (const std::string& n : names_) {
    out += "<style:font-face style:name=\"";
    OdsAppendXMLText(out, n);
    out += "\" svg:font-family=\"";
    OdsAppendXMLText(out, n);
    out += "\"/>";
  }
  return out;
}

// Size, weight and slant are repeated in the asian and complex variants because ODF keeps separate
// properties for those scripts; without them such text would not follow the font's settings.
std::string OdsFontTextProperties(const TsFont& font, const TsFont& defaultFont) {
  std::string out = "style:font-name=\"";
  OdsAppendXMLText(out, font.FontName);
  const std::string size = FontSizeText(font.Size);
  out += "\" fo:font-size=\"" + size + "\" style:font-size-asian=\"" + size +
         "\" style:font-size-complex=\"" + size + "\" ";
  if (font.Style.Contains(fssBold))
    out += "fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" "
           "style:font-weight-complex=\"bold\" ";
  if (font.Style.Contains(fssItalic))
    out += "fo:font-style=\"italic\" style:font-style-asian=\"italic\" "
           "style:font-style-complex=\"italic\" ";
  if (font.Style.Contains(fssUnderline))
    out += "style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
           "style:text-underline-color=\"font-color\" ";
  if (font.Style.Contains(fssStrikeOut)) out += "style:text-line-through-style=\"solid\" ";
  // The second value, 58%, is the height of the raised or lowered text relative to the font.
  // ReadFontProperties looks at the first value alone.
  if (font.Position == fpSubscript) out += "style:text-position=\"sub 58%\" ";
  if (font.Position == fpSuperscript) out += "style:text-position=\"super 58%\" ";
  if (font.Color != defaultFont.Color)
    out += "fo:color=\"" + ColorToHTMLColorStr(font.Color) + "\" ";
  return out;
}

// Maps workbook indexes to shared entries. With formats "0.00", "0%" and "0.00" at 0, 1 and 2, the
// entries are N1000 and N1001 and entryOf_ is {0, 1, 0}: a repeated format takes the name of its
// first index, so N1002 does not appear.
void TsOdsNumFormatNames::Build(const TsWorkbook& book) {
  const int32_t n = book.GetNumberFormatCount();
  // Indexes start as -1, which is what remains for a format the workbook returns as null. The max
  // keeps a negative count from turning into a huge size.
  entryOf_.assign(static_cast<size_t>(std::max(n, 0)), -1);
  absl::flat_hash_map<std::string, int32_t> byFolded;
  for (int32_t i = 0; i < n; ++i) {
    const TsNumFormatParams* p = book.GetNumberFormat(i);
    if (!p) continue;
    std::string fmt = p->GetNumFormatStr();
    auto [it, added] = byFolded.try_emplace(AsciiLower(fmt), static_cast<int32_t>(entries_.size()));
    // The folded key has already been made from fmt, so the string can be moved here. Its original
    // letter case is what gets written.
    if (added) entries_.emplace_back(FormatText("N%d", {static_cast<int64_t>(i + 1000)}), std::move(fmt));
    entryOf_[static_cast<size_t>(i)] = it->second;
  }
}

// A negative index, one past the end and one without an entry all give nullptr, so callers can
// pass a format's index unchecked. The pointer refers into entries_ and must not be kept across a
// Build, which may reallocate it.
const std::string* TsOdsNumFormatNames::NameOf(int32_t numFormatIndex) const {
  if (numFormatIndex < 0 || static_cast<size_t>(numFormatIndex) >= entryOf_.size()) return nullptr;
  const int32_t e = entryOf_[static_cast<size_t>(numFormatIndex)];
  return e < 0 ? nullptr : &entries_[static_cast<size_t>(e)].first;
}

std::string TsOdsNumFormatNames::XML(const TFormatSettings& settings) const {
  std::string out;
  for (const auto& [name, fmt] : entries_) {
    if (fmt.empty()) continue;
    TsSpreadOpenDocNumFormatParser parser(fmt, settings);
    if (parser.Status() != nfsOK) continue;
    out += parser.BuildXMLAsString(name);
  }
  return out;
}

// Writes a property for what UsedFormattingFields marks as set, so the rest is inherited from the
// "Default" parent. Protection is the exception: it is written for every format, and with it the
// table-cell-properties element.
std::string OdsCellStyleXML(const TsWorkbook& book, int32_t index, const TsCellFormat& fmt,
                            const TsOdsNumFormatNames& numFormats) {
  const TsUsedFormattingFields& used = fmt.UsedFormattingFields;
  std::string out = FormatText("<style:style style:name=\"ce%d", {static_cast<int64_t>(index)}) +
                    "\" style:family=\"table-cell\" style:parent-style-name=\"Default\"";
  if (const std::string* ds = numFormats.NameOf(fmt.NumberFormatIndex)) {
    out += " style:data-style-name=\"";
    OdsAppendXMLText(out, *ds);
    out += '"';
  }
  out += '>';

  if (used.Contains(uffFont)) {
    const TsFont* font = book.GetFont(fmt.FontIndex);
    const TsFont* def = book.GetDefaultFont();
    // Stands in when the workbook has no default font. When just the font index is unknown, the
    // default font is compared with itself and no colour is written.
    const TsFont fallback;
    out += "<style:text-properties " +
           OdsFontTextProperties(font ? *font : def ? *def : fallback, def ? *def : fallback) +
           "/>";
  }

  std::string cell;
  // Once borders are in use, the four sides are each stated, with "none" for the missing ones, so
  // that a side cannot come in from the parent style. Diagonals are written just when present.
  if (used.Contains(uffBorder)) {
    static constexpr struct {
      TsCellBorder Side;
      const char* Attr;
      const char* Width;
    } kSides[] = {{cbSouth, "fo:border-bottom", "style:border-linewidth-bottom"},
                  {cbWest, "fo:border-left", "style:border-linewidth-left"},
                  {cbEast, "fo:border-right", "style:border-linewidth-right"},
                  {cbNorth, "fo:border-top", "style:border-linewidth-top"}};
    for (const auto& s : kSides) {
      if (fmt.Border.Contains(s.Side)) {
        const TsCellBorderStyle& bs = fmt.BorderStyles[s.Side];
        AppendBorder(cell, s.Attr, bs);
        if (bs.LineStyle == lsDouble)
          cell += std::string(s.Width) + "=\"0.002cm 0.035cm 0.002cm\" ";
      } else {
        cell += std::string(s.Attr) + "=\"none\" ";
      }
    }
    if (fmt.Border.Contains(cbDiagUp))
      AppendBorder(cell, "style:diagonal-bl-tr", fmt.BorderStyles[cbDiagUp]);
    if (fmt.Border.Contains(cbDiagDown))
      AppendBorder(cell, "style:diagonal-tl-br", fmt.BorderStyles[cbDiagDown]);
  }
  if (used.Contains(uffBackground) && fmt.Background.Style != fsNoFill) {
    // The cell background is a single colour here, so a pattern is flattened into the blend of its
    // two colours. Half red over white has channels 255, 128 and 128. Read back, it is a solid
    // fill, and the pattern itself is lost.
    const double factor = kFillFactors[std::min<size_t>(fmt.Background.Style, kFillFactorCount - 1)];
    cell += "fo:background-color=\"" +
            ColorToHTMLColorStr(MixColors(fmt.Background.FgColor, fmt.Background.BgColor, factor)) +
            "\" ";
  }
  if (used.Contains(uffWordWrap)) cell += "fo:wrap-option=\"wrap\" ";
  if (used.Contains(uffTextRotation)) {
    // ODF angles run counter-clockwise, so a quarter turn clockwise is 270. Stacked text is a
    // writing direction and has no angle.
    switch (fmt.TextRotation) {
      case rt90DegreeClockwiseRotation: cell += "style:rotation-angle=\"270\" "; break;
      case rt90DegreeCounterClockwiseRotation: cell += "style:rotation-angle=\"90\" "; break;
      case rtStacked: cell += "style:direction=\"ttb\" "; break;
      default: break;
    }
  }
  if (used.Contains(uffVertAlign)) {
    switch (fmt.VertAlignment) {
      case vaTop: cell += "style:vertical-align=\"top\" "; break;
      case vaCenter: cell += "style:vertical-align=\"middle\" "; break;
      case vaBottom: cell += "style:vertical-align=\"bottom\" "; break;
      default: break;
    }
  }
  // The two flags are independent and give four values. An empty set must be written as "none",
  // since leaving the attribute out would let the parent's protection apply.
  const bool lock = fmt.Protection.Contains(cpLockCell);
  const bool hide = fmt.Protection.Contains(cpHideFormulas);
  cell += std::string(" style:cell-protect=\"") +
          (lock && hide ? "protected formula-hidden"
           : lock       ? "protected"
           : hide       ? "formula-hidden"
                        : "none") +
          "\"";
  out += "<style:table-cell-properties " + cell + "/>";

  std::string para;
  if (used.Contains(uffHorAlign)) {
    switch (fmt.HorAlignment) {
      case haLeft: para += "fo:text-align=\"start\" "; break;
      case haCenter: para += "fo:text-align=\"center\" "; break;
      case haRight: para += "fo:text-align=\"end\" "; break;
      default: break;
    }
  }
  if (used.Contains(uffBiDi)) {
    if (fmt.BiDiMode == bdLTR) para += "style:writing-mode=\"lr-tb\" ";
    else if (fmt.BiDiMode == bdRTL) para += "style:writing-mode=\"rl-tb\" ";
  }
  // An empty paragraph element is avoided; para stays empty when neither alignment nor direction
  // produced an attribute.
  if (!para.empty()) out += "<style:paragraph-properties " + para + "/>";
  out += "</style:style>";
  return out;
}

// Numbers start at 1 because the font is appended before the size is read: fonts 7, 3, 7 give T1,
// T2, T1. The returned reference points into a flat_hash_map, which moves its values when it
// grows, so copy the name before asking for another font.
const std::string& TsOdsTextStyles::NameFor(int32_t fontIndex) {
  auto [it, added] = byFont_.try_emplace(fontIndex);
  if (added) {
    order_.push_back(fontIndex);
    it->second = FormatText("T%d", {static_cast<int64_t>(order_.size())});
  }
  return it->second;
}

std::string TsOdsTextStyles::XML(const TsWorkbook& book) const {
  std::string out;
  const TsFont fallback;
  const TsFont* def = book.GetDefaultFont();
  // Walking order_ keeps the output in order of first use, which the hash map would not. NameFor
  // fills both containers together, so the lookup with at() finds every font listed here.
  for (int32_t fi : order_) {
    const TsFont* f = book.GetFont(fi);
    out += "<style:style style:name=\"" + byFont_.at(fi) +
           "\" style:family=\"text\"><style:text-properties " +
           OdsFontTextProperties(f ? *f : def ? *def : fallback, def ? *def : fallback) +
           "/></style:style>";
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

// Removes one matching pair of quotes. A lone quote or two different ones are left in place, and
// the size test keeps a single character from counting as both ends.
std::string StripQuotes(std::string s) {
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

// Both arguments are kept as references and must outlive the reader.
TsOdsStyleReader::TsOdsStyleReader(TsWorkbook& book, const TFormatSettings& settings)
    : book_(book), settings_(settings) {}

void TsOdsStyleReader::ReadFontFaces(const pugi::xml_node& node) {
  for (pugi::xml_node c = node.child("style:font-face"); c; c = c.next_sibling("style:font-face"))
    AddFontFace(c.attribute("style:name").value(), c.attribute("svg:font-family").value());
}

// The first declaration of a face name stays; a later one with the same name is ignored.
void TsOdsStyleReader::AddFontFace(std::string_view name, std::string_view family) {
  // Families are written quoted when they hold blanks ('Liberation Sans'); the name is without.
  fontFaces_.try_emplace(std::string(name), StripQuotes(std::string(family)));
}

void TsOdsStyleReader::ReadNumFormats(const pugi::xml_node& node) {
  numStyles_.ReadNumFormats(node, settings_);
}

// Number styles come first because ApplyCellStyle looks them up immediately. The other styles are
// taken in document order, and since a parent counts only if already read, a reader should pass
// the common styles before the automatic ones.
void TsOdsStyleReader::ReadStyles(const pugi::xml_node& node) {
  if (!node) return;
  ReadNumFormats(node);
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    // Text and comment nodes between the elements are skipped.
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = c.name();
    const std::string_view family = c.attribute("style:family").value();
    if (n == "style:default-style" && family == "table-cell") ReadCellStyle(c, true);
    else if (n == "style:style" && family == "table-cell") ReadCellStyle(c, false);
    else if (n == "style:style" && family == "text") ReadTextStyle(c);
  }
}

int32_t TsOdsStyleReader::FindCellStyle(std::string_view name) const {
  auto it = cellStyleIndex_.find(std::string(name));
  return it == cellStyleIndex_.end() ? -1 : it->second;
}

const TsOdsTextFont* TsOdsStyleReader::FindTextStyle(std::string_view name) const {
  auto it = textStyles_.find(std::string(name));
  return it == textStyles_.end() ? nullptr : &it->second;
}

// Starts from a copy of the cell's font and overlays what the run sets. In a cell with Arial 10
// bold, a run with size 12 and italic becomes Arial 12 bold italic, because style flags are added
// to the cell's. An unknown cell font falls back to the default font, then to a plain TsFont.
int32_t TsOdsStyleReader::RunFontIndex(const TsOdsTextFont& run, int32_t cellFontIndex) {
  const TsFont* cf = book_.GetFont(cellFontIndex);
  if (!cf) cf = book_.GetDefaultFont();
  TsFont f = cf ? *cf : TsFont();
  if (run.Name) f.FontName = *run.Name;
  if (run.Size) f.Size = *run.Size;
  f.Style = f.Style | run.Style;
  if (run.Color) f.Color = *run.Color;
  if (run.Position) f.Position = *run.Position;
  // Looking for an equal font first keeps repeated runs from filling the workbook with duplicates.
  const int32_t k = book_.FindFont(f.FontName, f.Size, f.Style, f.Color, f.Position);
  return k >= 0 ? k : book_.AddFont(f.FontName, f.Size, f.Style, f.Color, f.Position);
}

// The index is recorded before the format is appended, so it is the format's own position. A
// second style of the same name is still stored, but the name keeps leading to the first and the
// later one is reached by index.
void TsOdsStyleReader::AddCellStyle(std::string name, TsCellFormat fmt) {
  fmt.Name = name;
  cellStyleIndex_.try_emplace(std::move(name), static_cast<int32_t>(cellStyles_.size()));
  cellStyles_.push_back(std::move(fmt));
}

// A default-style element gets the fixed name "DefaultStyle", by which ApplyCellStyle recognises
// it. A parent that has not been read leaves the format at its plain starting values.
void TsOdsStyleReader::ReadCellStyle(const pugi::xml_node& node, bool isDefault) {
  const std::string name = isDefault ? std::string("DefaultStyle")
                                     : std::string(node.attribute("style:name").value());
  const std::string_view parent = node.attribute("style:parent-style-name").value();
  TsCellFormat fmt;
  // A parent defined earlier gives the start; so does an earlier style of the same name
  // (automatic styles may refine a common one). Only earlier styles count, so a chain of any
  // depth costs one copy per style.
  int32_t base = parent.empty() ? FindCellStyle(name) : FindCellStyle(parent);
  if (base >= 0) fmt = cellStyles_[static_cast<size_t>(base)];
  // The copy above also brought the parent's name. It has to be replaced before ApplyCellStyle,
  // which decides by name whether to overwrite the workbook's default font; a child of "Default"
  // would otherwise do so.
  fmt.Name = name;
  ApplyCellStyle(node, fmt);
  AddCellStyle(name, std::move(fmt));
}

void TsOdsStyleReader::ApplyCellStyle(const pugi::xml_node& node, TsCellFormat& fmt) {
  const std::string& name = fmt.Name;
  const bool isDefault = name == "DefaultStyle";

  // Number format.
  const std::string_view ds = node.attribute("style:data-style-name").value();
  // Without the attribute the inherited number format stays. With it, the inherited one is cleared
  // first, so a data style that is unknown, empty or "General" ends as nfGeneral with index -1 and
  // no flag.
  if (!ds.empty()) {
    const std::string* f = numStyles_.Find(ds);
    const std::string code = f ? *f : std::string();
    fmt.NumberFormatIndex = -1;
    fmt.NumberFormat = nfGeneral;
    fmt.NumberFormatStr.clear();
    fmt.UsedFormattingFields.Exclude(uffNumberFormat);
    if (!code.empty() && code != "General") {
      const int32_t k = book_.AddNumberFormat(code);
      // The index is stored after the workbook confirms it, so NumberFormatIndex and its flag
      // change together.
      if (const TsNumFormatParams* p = book_.GetNumberFormat(k)) {
        fmt.NumberFormatIndex = k;
        fmt.NumberFormat = p->GetNumFormat();
        fmt.NumberFormatStr = code;
        fmt.UsedFormattingFields.Include(uffNumberFormat);
      }
    }
  }

  // Seeding from the inherited font makes the element's properties refine it: a style that sets
  // just the size keeps the parent's name, flags and colour.
  TFontVars vars;
  if (const TsFont* f = book_.GetFont(fmt.FontIndex)) {
    vars.Name = f->FontName;
    vars.Size = f->Size;
    vars.Style = f->Style;
    vars.Color = f->Color;
    vars.Position = f->Position;
  }
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    const std::string_view n = c.name();
    if (n == "style:text-properties") {
      ReadFontProperties(c, vars, nullptr);
      int32_t fi;
      if (isDefault || SameText(name, "Default")) {
        // Font 0 is replaced in place rather than added, so formats that already refer to index 0
        // take on the file's default font.
        book_.ReplaceFont(0, vars.Name, vars.Size, vars.Style, vars.Color, vars.Position);
        fi = 0;
      } else if (SameText(name, "Excel_20_Built-in_20_Hyperlink") && book_.GetFontCount() > 1) {
        book_.ReplaceFont(1, vars.Name, vars.Size, vars.Style, vars.Color, vars.Position);
        fi = 1;
      } else {
        fi = book_.FindFont(vars.Name, vars.Size, vars.Style, vars.Color, vars.Position);
        if (fi < 0) fi = book_.AddFont(vars.Name, vars.Size, vars.Style, vars.Color, vars.Position);
      }
      fmt.FontIndex = fi;
      // Index 0 is the default font, so it needs no flag. A child whose font turns out equal to it
      // also loses a flag inherited from its parent.
      if (fi > 0) fmt.UsedFormattingFields.Include(uffFont);
      else fmt.UsedFormattingFields.Exclude(uffFont);
    } else if (n == "style:table-cell-properties") {
      ReadCellProperties(c, fmt);
    } else if (n == "style:paragraph-properties") {
      const std::string_view a = c.attribute("fo:text-align").value();
      if (a == "start" || a == "left") fmt.HorAlignment = haLeft;
      else if (a == "center") fmt.HorAlignment = haCenter;
      else if (a == "end" || a == "right") fmt.HorAlignment = haRight;
      // The flag is set when the attribute is present and an alignment is known, so an
      // unrecognised value leaves the inherited alignment in place.
      if (fmt.HorAlignment != haDefault && !a.empty()) fmt.UsedFormattingFields.Include(uffHorAlign);
      const std::string_view w = c.attribute("style:writing-mode").value();
      if (w == "lr-tb" || w == "rl-tb") {
        fmt.BiDiMode = w == "rl-tb" ? bdRTL : bdLTR;
        fmt.UsedFormattingFields.Include(uffBiDi);
      }
    }
  }
}

// The vars are scratch values and are dropped; what counts is text, where unset properties stay
// empty for RunFontIndex to fill from the cell. If a style name repeats, the first definition is
// kept.
void TsOdsStyleReader::ReadTextStyle(const pugi::xml_node& node) {
  TsOdsTextFont text;
  for (pugi::xml_node c = node.child("style:text-properties"); c;
       c = c.next_sibling("style:text-properties")) {
    TFontVars vars;
    ReadFontProperties(c, vars, &text);
  }
  textStyles_.try_emplace(node.attribute("style:name").value(), std::move(text));
}

// Fills two targets from one pass: vars, a complete font that starts with the caller's values, and
// text, if given, which receives just the properties the element states.
void TsOdsStyleReader::ReadFontProperties(const pugi::xml_node& node, TFontVars& vars,
                                          TsOdsTextFont* text) {
  std::string_view fontName = node.attribute("style:font-name").value();
  if (!fontName.empty()) {
    auto it = fontFaces_.find(std::string(fontName));
    // An undeclared face name is the family itself.
    vars.Name = it != fontFaces_.end() ? it->second : std::string(fontName);
    if (text) text->Name = vars.Name;
  } else if (const std::string_view fam = node.attribute("fo:font-family").value(); !fam.empty()) {
    vars.Name = StripQuotes(std::string(fam));
    if (text) text->Name = vars.Name;
  }
  const std::string_view size = node.attribute("fo:font-size").value();
  // A percentage is relative to another size and is skipped, leaving the size unchanged. Other
  // values are limited to 1 to 409 points, so "500pt" becomes 409.
  if (!size.empty() && size.back() != '%') {
    const double pts = OdsLengthToPts(size);
    vars.Size = static_cast<float>(std::clamp(pts, 1.0, 409.0));
    if (text) text->Size = vars.Size;
  }
  TsFontStyles add;
  if (std::string_view(node.attribute("fo:font-style").value()) == "italic") add.Include(fssItalic);
  if (std::string_view(node.attribute("fo:font-weight").value()) == "bold") add.Include(fssBold);
  const std::string_view ul = node.attribute("style:text-underline-style").value();
  if (!ul.empty() && ul != "none") add.Include(fssUnderline);
  std::string_view lt = node.attribute("style:text-line-through-style").value();
  // The type attribute is a second way to state a strike-out and is consulted when the style
  // attribute is missing or empty.
  if (lt.empty()) lt = node.attribute("style:text-line-through-type").value();
  if (!lt.empty() && lt != "none") add.Include(fssStrikeOut);
  vars.Style = vars.Style | add;
  if (text) text->Style = text->Style | add;

  std::string_view pos = node.attribute("style:text-position").value();
  if (!pos.empty()) {
    // Just the first value decides: "super 58%" gives superscript, "-33% 58%" becomes -33 and
    // gives subscript, and "0% 100%" gives normal. Text that is neither a keyword nor a number
    // also ends as normal.
    pos = pos.substr(0, pos.find(' '));
    if (!pos.empty() && pos.back() == '%') pos.remove_suffix(1);
    TsFontPosition p = fpNormal;
    double v = 0;
    if (pos == "super") p = fpSuperscript;
    else if (pos == "sub") p = fpSubscript;
    else if (OdsStrToFloat(pos, v)) p = std::abs(v) < 1e-6 ? fpNormal : v < 0 ? fpSubscript : fpSuperscript;
    vars.Position = p;
    if (text) text->Position = p;
  }
  const std::string_view color = node.attribute("fo:color").value();
  if (!color.empty()) {
    const TsColor c = HTMLColorStrToColor(color);
    // A colour that cannot be converted leaves the earlier one in force and the run's colour
    // unset.
    if (c != scNotDefined) {
      vars.Color = c;
      if (text) text->Color = c;
    }
  }
}

void TsOdsStyleReader::ReadCellProperties(const pugi::xml_node& c, TsCellFormat& fmt) {
  const std::string_view bg = c.attribute("fo:background-color").value();
  if (!bg.empty() && bg != "transparent") {
    const TsColor col = HTMLColorStrToColor(bg);
    if (col != scNotDefined) {
      fmt.Background = TsFillPattern{fsSolidFill, col, col};
      fmt.UsedFormattingFields.Include(uffBackground);
    }
  }
  // The shorthand sets the four sides and must run before the single attributes, which then
  // override it: fo:border="none" with a fo:border-bottom value leaves just the bottom line.
  // Diagonals are not touched by the shorthand.
  if (const std::string_view b = c.attribute("fo:border").value(); !b.empty()) {
    for (TsCellBorder side : {cbNorth, cbWest, cbEast, cbSouth}) ReadBorderStyle(side, b, fmt);
  }
  static constexpr struct {
    const char* Attr;
    TsCellBorder Side;
  } kSides[] = {{"fo:border-top", cbNorth},         {"fo:border-left", cbWest},
                {"fo:border-right", cbEast},        {"fo:border-bottom", cbSouth},
                {"style:diagonal-bl-tr", cbDiagUp}, {"style:diagonal-tl-br", cbDiagDown}};
  for (const auto& s : kSides) {
    const std::string_view v = c.attribute(s.Attr).value();
    if (!v.empty()) ReadBorderStyle(s.Side, v, fmt);
  }
  // The flag follows the final set, inherited borders included, so removing the last inherited
  // border also clears the flag.
  if (fmt.Border.Empty()) fmt.UsedFormattingFields.Exclude(uffBorder);
  else fmt.UsedFormattingFields.Include(uffBorder);

  if (std::string_view(c.attribute("fo:wrap-option").value()) == "wrap")
    fmt.UsedFormattingFields.Include(uffWordWrap);
  const std::string_view angle = c.attribute("style:rotation-angle").value();
  if (angle == "90") fmt.TextRotation = rt90DegreeCounterClockwiseRotation;
  else if (angle == "270") fmt.TextRotation = rt90DegreeClockwiseRotation;
  else if (angle == "0") fmt.TextRotation = trHorizontal;
  // Read after the angle, so stacked text wins when both attributes are present. The flag below is
  // then set from the final value, and an angle of "0" undoes an inherited rotation.
  if (std::string_view(c.attribute("style:direction").value()) == "ttb") fmt.TextRotation = rtStacked;
  if (fmt.TextRotation != trHorizontal) fmt.UsedFormattingFields.Include(uffTextRotation);
  else fmt.UsedFormattingFields.Exclude(uffTextRotation);

  const std::string_view va = c.attribute("style:vertical-align").value();
  if (va == "top") fmt.VertAlignment = vaTop;
  else if (va == "middle") fmt.VertAlignment = vaCenter;
  else if (va == "bottom") fmt.VertAlignment = vaBottom;
  if (fmt.VertAlignment != vaDefault) fmt.UsedFormattingFields.Include(uffVertAlign);

  const std::string_view p = c.attribute("style:cell-protect").value();
  bool known = true;
  TsCellProtections prot;
  // Nothing to add, but the value is known, so the empty set replaces an inherited lock. A missing
  // or unrecognised value instead leaves the inherited protection alone.
  if (p == "none") {
  } else if (p == "protected") {
    prot.Include(cpLockCell);
  } else if (p == "formula-hidden") {
    prot.Include(cpHideFormulas);
  } else if (p == "protected formula-hidden" || p == "formula-hidden protected" ||
             p == "hidden-and-protected") {
    prot.Include(cpLockCell);
    prot.Include(cpHideFormulas);
  } else {
    known = false;
  }
  if (known) {
    fmt.Protection = prot;
    // A locked cell with visible formulas counts as the ordinary state and carries no flag; the
    // other three combinations do.
    if (prot == TsCellProtections{cpLockCell}) fmt.UsedFormattingFields.Exclude(uffProtection);
    else fmt.UsedFormattingFields.Include(uffProtection);
  }
}

// Splits the value at blanks and sorts the parts by their look, so their order does not matter.
// "1.76pt dashed" gives width 1.76 and the word dashed, hence lsMediumDash in black, the colour
// used when none is given.
void TsOdsStyleReader::ReadBorderStyle(TsCellBorder b, std::string_view value, TsCellFormat& fmt) {
  // Negative means no width was given. It differs from an explicit zero, which removes the line;
  // without a width the thinner variant of the line word is chosen.
  double width = -1;
  TsColor color = scBlack;
  std::string_view word;
  bool none = false;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && value[i] == ' ') ++i;
    size_t j = i;
    while (j < value.size() && value[j] != ' ') ++j;
    const std::string_view tok = value.substr(i, j - i);
    i = j;
    if (tok.empty()) continue;
    if (tok == "none" || tok == "hidden") {
      none = true;
    } else if (tok == "solid" || tok == "dashed" || tok == "fine-dashed" || tok == "dotted" ||
               tok == "double" || tok == "dash-dot" || tok == "dash-dot-dot" ||
               tok == "double-thin") {
      word = tok;
    } else if ((tok[0] >= '0' && tok[0] <= '9') || tok[0] == '.') {
      width = OdsLengthToPts(tok);
    } else {
      // Whatever is neither a line word nor a number is tried as a colour, and an unknown word is
      // ignored.
      const TsColor c = HTMLColorStrToColor(tok);
      if (c != scNotDefined) color = c;
    }
  }
  // "none", "hidden" or a zero width draw nothing; a double line is drawn from its own line
  // widths (Gnumeric writes "0.000cm double").
  const bool isDouble = word == "double" || word == "double-thin";
  if (none || (width == 0 && !isDouble)) {
    // Removing the side matters for inherited formats, where the parent may have set it.
    fmt.Border.Exclude(b);
    return;
  }
  // The limits lie between the writer's widths: 0.74pt solid reads as thin, 1.76pt as medium and
  // 2.49pt, above 2.3, as thick. The last row of kLineStyles has the same text as the medium
  // dash-dot row, so it comes back as lsMediumDashDot.
  constexpr double kMedium = 1.5999999999999999;
  TsLineStyle ls = lsThin;
  if (word == "solid") ls = width >= 2.3 ? lsThick : width >= kMedium ? lsMedium : lsThin;
  else if (word == "dotted") ls = lsHair;
  else if (word == "fine-dashed") ls = lsDotted;
  else if (word == "dashed") ls = width >= kMedium ? lsMediumDash : lsDashed;
  else if (word == "dash-dot") ls = width >= kMedium ? lsMediumDashDot : lsDashDot;
  else if (word == "dash-dot-dot") ls = width >= kMedium ? lsMediumDashDotDot : lsDashDotDot;
  else if (word == "double" || word == "double-thin") ls = lsDouble;
  fmt.Border.Include(b);
  // Line style and colour are replaced together, so nothing of an inherited border on this side
  // remains. Without a line word the style is lsThin, whatever the width.
  fmt.BorderStyles[b] = TsCellBorderStyle{ls, color};
}

}  // namespace orla
