// The styles part and the theme: indexed and theme colours, fonts, fills, borders, number
// formats and the cell formats ("xf") that combine them. An "xf" becomes a workbook format only
// when a cell, row or column first names it.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "orla/base/conversions.h"
#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/io/crypto_names.h"
#include "orla/model/cell_format_list.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

using namespace ooxml;

namespace {

// As deep as the part may nest (read whole, it is checked against the same).
constexpr int kMaxXmlDepth = 256;

// IsTrue and IsFalse are not opposites: an empty or unknown text is neither. So a test for IsTrue
// makes a missing attribute count as off, while !IsFalse makes it count as on, and swapping the
// two forms changes what a missing attribute means.
bool IsTrue(std::string_view s) { return s == "1" || SameText(s, "true"); }
bool IsFalse(std::string_view s) { return s == "0" || SameText(s, "false"); }

// pugixml yields an empty string for an absent attribute, also on a null node, so callers cannot
// tell absent from empty here. Where that matters, as for bold and italic in ReadFont, the
// attribute itself is asked for.
std::string Attr(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).value();
}

// The whole text must be one number: "12a", " 12", "+12" and the empty string fail, and so does a
// value too big for 64 bits. On failure v keeps what it held, which may be uninitialised in the
// callers, so the result has to be tested before v is read.
bool StrictInt(std::string_view s, int64_t& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// Same contract as StrictInt, but from_chars also accepts "inf" and "nan", so a caller that needs
// an ordinary number must check the range itself.
bool StrictDouble(std::string_view s, double& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// A strict index below limit; anything else raises naming the attribute.
uint32_t StrictIndex(const pugi::xml_node& node, const char* name, size_t limit) {
  int64_t v;
  const std::string text = Attr(node, name);
  // The sign is tested before the cast to unsigned below, which would turn -1 into a huge number
  // and report it with the wrong message.
  if (!StrictInt(text, v) || v < 0)
    throw EReVuriradedozReader(FormatText("Invalid %s \"%s\".", {name, text}));
  // With a limit of 3 the values 0 to 2 pass; with an empty table every index raises, so the table
  // must have been read before the ids that point into it.
  if (static_cast<uint64_t>(v) >= limit)
    throw EReVuriradedozReader(FormatText("%s %s names no entry of the styles.", {name, text}));
  return static_cast<uint32_t>(v);
}

// Pattern names by fill style; "darkGrid" (the schema's name) is also read for the 18th.
constexpr const char* kPatterns[] = {
    "none",           "solid",          "darkGray",       "mediumGray",     "lightGray",
    "gray125",        "gray0625",       "darkHorizontal", "darkVertical",   "darkUp",
    "darkDown",       "lightHorizontal", "lightVertical", "lightUp",        "lightDown",
    "darkTrellis",    "lightTrellis",   "darkTellis",     "lightGrid"};

// The position in kPatterns is the result, and ReadCellXf casts it straight to TsFillStyle, so the
// order of the names must follow that enumeration. A name not in the list gives -1, which the
// caller takes as no background.
int PatternStyle(std::string_view name) {
  for (int i = 0; i < static_cast<int>(std::size(kPatterns)); ++i)
    if (SameText(name, kPatterns[i])) return i;
  if (SameText(name, "darkGrid")) return fsThickHatchDiag;
  return -1;
}

// Names are compared exactly. An unknown one becomes a thin line, so the side still gets a border;
// ReadBorders has already dropped the empty style and "none".
TsLineStyle LineStyleOf(std::string_view s) {
  static constexpr struct {
    const char* name;
    TsLineStyle style;
  } kStyles[] = {{"thin", lsThin},
                 {"medium", lsMedium},
                 {"thick", lsThick},
                 {"dotted", lsDotted},
                 {"dashed", lsDashed},
                 {"double", lsDouble},
                 {"hair", lsHair},
                 {"dashDot", lsDashDot},
                 {"dashDotDot", lsDashDotDot},
                 {"mediumDashed", lsMediumDash},
                 {"mediumDashDot", lsMediumDashDot},
                 {"mediumDashDotDot", lsMediumDashDotDot},
                 {"slantDashDot", lsSlantDashDot}};
  for (const auto& e : kStyles)
    if (s == e.name) return e.style;
  return lsThin;
}

// Takes the digits without '#'. Text that is no colour gives black instead of raising, so a bad
// colour does not stop the import.
TsColor HexColor(std::string_view hex) {
  std::string text(1, '#');
  text.append(hex);
  TsColor c = HTMLColorStrToColor(text);
  return c == scNotDefined ? scBlack : c;
}

// Where elements begin and end, without a document: comments, CDATA sections, processing
// instructions and quoted attribute values are understood; anything else (a DOCTYPE, a '<'
// left open) is Bad, and the caller then reads the part whole.
enum class Markup { Start, Empty, End, Other, Bad };

// The markup at d[i] == '<': its kind, its name (tags) and the offset after it.
Markup ScanMarkup(std::string_view d, size_t i, size_t& next, std::string_view& name) {
  // Searches for the terminator from behind the opening characters. For "<!-->" a search from
  // inside the opener would find "-->" there and end the comment too early.
  auto skipTo = [&](size_t from, std::string_view end) {
    const size_t e = d.find(end, from);
    if (e == std::string_view::npos) return Markup::Bad;
    next = e + end.size();
    return Markup::Other;
  };
  const std::string_view at = d.substr(i);
  if (at.starts_with("<!--")) return skipTo(i + 4, "-->");
  if (at.starts_with("<![CDATA[")) return skipTo(i + 9, "]]>");
  if (at.starts_with("<?")) return skipTo(i + 2, "?>");
  // Comments and CDATA also begin with "<!", so this test has to come after theirs; what is left
  // is a DOCTYPE or the like.
  if (at.starts_with("<!")) return Markup::Bad;
  const bool end = at.starts_with("</");
  size_t j = i + (end ? 2 : 1);
  const size_t nameStart = j;
  while (j < d.size() && d[j] != '>' && d[j] != '/' && d[j] != ' ' && d[j] != '\t' &&
         d[j] != '\n' && d[j] != '\r')
    ++j;
  name = d.substr(nameStart, j - nameStart);
  if (name.empty()) return Markup::Bad;
  for (; j < d.size(); ++j) {
    // A '>' inside a quoted value does not end the tag, so the scan jumps to the matching quote
    // and the loop then steps past it.
    if (d[j] == '"' || d[j] == '\'') {
      j = d.find(d[j], j + 1);
      if (j == std::string_view::npos) return Markup::Bad;
    } else if (d[j] == '>') {
      next = j + 1;
      if (end) return Markup::End;
      // Only a slash directly before '>' makes the element empty: in <a b="x/"> the character
      // before '>' is the quote, so this is a start tag.
      return d[j - 1] == '/' ? Markup::Empty : Markup::Start;
    }
  }
  return Markup::Bad;
}

// The content of the root's child element cellXfs: [begin, end) of d; false when there is
// none, the scan gives up or elements nest deeper than maxDepth (the part is then read whole,
// which reports what is wrong).
bool FindCellXfs(std::string_view d, size_t& begin, size_t& end, int maxDepth) {
  // Depth counts open elements, so the root's children start at depth 1. In
  // <s><cellXfs><xf/></cellXfs></s> begin is set behind <cellXfs> and end at the '<' of
  // </cellXfs>, leaving "<xf/>". End tags are counted, not compared by name; the parser does that
  // later. The caller must pass end as 0, which here means "not closed yet".
  int depth = 0;
  bool found = false;
  size_t i = 0, next = 0;
  std::string_view name;
  while ((i = d.find('<', i)) != std::string_view::npos) {
    const Markup m = ScanMarkup(d, i, next, name);
    if (m == Markup::Bad) return false;
    // Tested before the depth goes up below, while the root is the only open element. An empty
    // <cellXfs/> does not match, so such a part is read whole.
    if (m == Markup::Start && depth == 1 && !found && LocalName(name) == "cellXfs") {
      found = true;
      begin = next;
    }
    if (m == Markup::Start && ++depth > maxDepth) return false;
    if (m == Markup::End) {
      if (--depth < 0) return false;
      if (depth == 1 && found && end == 0) end = i;
    }
    i = next;
  }
  // A depth other than 0 means that elements were left open, and the cut would then be unreliable.
  return found && end != 0 && depth == 0;
}

// Where the slice of count top-level elements that starts at i ends (the end of d when the
// scan gives up: the parser then reports what is wrong).
size_t SliceEnd(std::string_view d, size_t i, size_t count) {
  // With count 2 on "<xf/><xf><p/></xf><xf/>" the first empty tag counts one, <p/> is nested and
  // does not count, and </xf> brings the depth back to 0 and counts the second, so the result is
  // the offset just behind </xf>. If fewer than count elements remain, the rest of d belongs to
  // the slice, trailing white space included.
  int depth = 0;
  size_t elements = 0, next = 0;
  std::string_view name;
  while ((i = d.find('<', i)) != std::string_view::npos) {
    const Markup m = ScanMarkup(d, i, next, name);
    if (m == Markup::Bad) return d.size();
    if (m == Markup::Start) ++depth;
    if (m == Markup::Empty && depth == 0) ++elements;
    if (m == Markup::End) {
      if (--depth < 0) return d.size();
      if (depth == 0) ++elements;
    }
    i = next;
    if (depth == 0 && elements >= count) return i;
  }
  return d.size();
}

// A part in UTF-8 (by its byte order mark or declaration, or for want of both): only such a
// part may be cut into pieces that are parsed without its declaration.
bool IsUtf8Part(std::string_view d) {
  if (d.starts_with("\xEF\xBB\xBF")) d.remove_prefix(3);
  // Without a declaration the first byte must be one that XML text can begin with. A UTF-16 mark
  // starts with 0xFE or 0xFF and is turned down here, which sends the part to the whole read.
  if (!d.starts_with("<?xml")) return d.empty() || d[0] == '<' || d[0] == ' ' || d[0] == '\n' ||
                                      d[0] == '\r' || d[0] == '\t';
  const std::string_view decl = d.substr(0, d.find("?>"));
  const size_t e = decl.find("encoding");
  if (e == std::string_view::npos) return true;
  const size_t q = decl.find_first_of("\"'", e);
  // A declaration that cannot be made out counts as not UTF-8. That costs only the slower path, as
  // the parser then sees the complete part with its declaration.
  if (q == std::string_view::npos) return false;
  const size_t qe = decl.find(decl[q], q + 1);
  if (qe == std::string_view::npos) return false;
  const std::string_view enc = decl.substr(q + 1, qe - q - 1);
  return SameText(enc, "UTF-8") || SameText(enc, "UTF8");
}

// A piece of the styles part as a document; lines in messages count from firstLine.
void LoadStylesText(const std::string& text, const std::string& part, pugi::xml_document& doc,
                    int firstLine) {
  // load_buffer copies the text, so doc may outlive it; ReadStylesPart relies on this. Because
  // parse_ws_pcdata keeps white space as nodes, loops over children have to skip whatever is not
  // an element.
  const pugi::xml_parse_result r =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (r) return;
  const auto offset = std::min(static_cast<size_t>(r.offset), text.size());
  const auto line = firstLine + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(offset), '\n'));
  throw EReVuriradedozReader(FormatText("Error in %s at line %d: %s", {part, line, r.description()}));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colours

TsColor TsSpreadOOXMLReader::ReadColor(const pugi::xml_node& node) const {
  // The attributes are tried in the order auto, rgb, indexed, theme, and the first that is set
  // decides. Indexed and theme colours are looked up in FPalette and FThemeColors, so both must be
  // filled before the elements that use them are read.
  if (!node) return scBlack;
  // Only a background may be "automatic" in the sense of no colour; fonts, foregrounds and
  // borders are black.
  if (IsTrue(Attr(node, "auto")))
    return LocalName(node.name()) == "bgColor" ? scTransparent : scBlack;
  if (std::string rgb = Attr(node, "rgb"); !rgb.empty()) return HexColor(rgb);
  if (std::string idx = Attr(node, "indexed"); !idx.empty()) {
    int64_t i;
    if (!StrictInt(idx, i)) throw EReVuriradedozReader(FormatText("Invalid colour index \"%s\".", {idx}));
    if (i >= 0 && i < 64 && i < FPalette.Count()) return FPalette.GetColor(static_cast<int32_t>(i));
    // Reached for negative numbers, for 64 and above, and for slots the palette does not have. 65
    // gives white, 67 and 78 a middle grey, the others black.
    switch (i) {
      case 65: return 0xFFFFFF;
      case 67: case 78: return 0x808080;
      default: return scBlack;
    }
  }
  if (std::string theme = Attr(node, "theme"); !theme.empty()) {
    int64_t i;
    if (!StrictInt(theme, i)) throw EReVuriradedozReader(FormatText("Invalid theme colour \"%s\".", {theme}));
    // The exchange turns 0 into 1, 1 into 0, 2 into 3 and 3 into 2. So theme="0" takes slot 1 of
    // the list in ReadTheme, which is lt1.
    if (i >= 0 && i <= 3) i ^= 1;  // lt1/dk1 and lt2/dk2 are numbered the other way round
    if (i < 0 || i >= static_cast<int64_t>(FThemeColors.size())) return scBlack;
    TsColor c = FThemeColors[static_cast<size_t>(i)];
    // A tint changes theme colours only; beside rgb or indexed it is not looked at, since those
    // have returned above.
    if (std::string tint = Attr(node, "tint"); !tint.empty()) {
      double t;
      if (!StrictDouble(tint, t)) throw EReVuriradedozReader(FormatText("Invalid tint \"%s\".", {tint}));
      c = TintedColor(c, t);
    }
    return c;
  }
  return scBlack;
}

// Stores each colour at its position in kSlots, which is the number ReadColor uses after its
// exchange. Reordering the list would therefore change the meaning of every theme index.
void TsSpreadOOXMLReader::ReadTheme(const pugi::xml_node& root) {
  // The twelve slots by element name, whatever stands between them.
  static constexpr const char* kSlots[] = {"dk1",     "lt1",     "dk2",     "lt2",
                                           "accent1", "accent2", "accent3", "accent4",
                                           "accent5", "accent6", "hlink",   "folHlink"};
  pugi::xml_node scheme = Child(Child(root, "themeElements"), "clrScheme");
  if (!scheme) return;
  // Done only once a scheme is found, so a theme without one leaves the earlier colours alone.
  // Slots the scheme does not give stay black.
  FThemeColors.assign(std::size(kSlots), scBlack);
  for (pugi::xml_node c : scheme.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = LocalName(c.name());
    for (size_t i = 0; i < std::size(kSlots); ++i) {
      if (name != kSlots[i]) continue;
      std::string value;
      if (pugi::xml_node s = Child(c, "srgbClr")) value = Attr(s, "val");
      else if (pugi::xml_node s = Child(c, "sysClr")) value = Attr(s, "lastClr");
      if (!value.empty()) FThemeColors[i] = HexColor(value);
    }
  }
}

// Builds the default palette first and then overwrites its slots from 0 up with the file's own
// list. ReadStyles calls this even when there is no "colors" element, so the defaults are in place
// for each styles part it reads.
void TsSpreadOOXMLReader::ReadPalette(const pugi::xml_node& node) {
  FPalette.Clear();
  FPalette.AddBuiltinColors(false);
  FPalette.AddExcelColors();
  pugi::xml_node list = Child(node, "indexedColors");
  if (!list) return;
  int32_t n = 0;
  for (pugi::xml_node c : list.children()) {
    if (c.type() != pugi::node_element || LocalName(c.name()) != "rgbColor") continue;
    std::string rgb = Attr(c, "rgb");
    if (rgb.empty()) continue;
    // Entries past the 64 indexed colours can never be named: nothing to keep.
    if (n < 64) FPalette.SetColor(n, HexColor(rgb));
    ++n;
  }
}

// ---------------------------------------------------------------------------------------------
// Fonts

int32_t TsSpreadOOXMLReader::ReadFont(const pugi::xml_node& node, bool run) {
  // Starts from the workbook's default font, so whatever the element leaves out is inherited. The
  // result is an index into FFonts, not a workbook font; WorkbookFont makes the step from one to
  // the other.
  TsFont font;
  if (const TsFont* def = FWorkbook->GetDefaultFont())
    font = *def;
  else
    font = TsFont("Arial", 10.0f, {}, scBlack);
  const bool rich = run || static_cast<bool>(Child(node, "rFont"));
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = LocalName(c.name());
    const std::string val = Attr(c, "val");
    const bool hasVal = static_cast<bool>(c.attribute("val"));
    if (n == "name" || n == "rFont") {
      if (!val.empty()) font.FontName = val;
    } else if (n == "sz") {
      if (!val.empty()) {
        double sz;
        // Written as a negated range so that "nan", which fails both comparisons, is refused
        // together with zero, negative and infinite sizes.
        if (!StrictDouble(val, sz) || !(sz > 0 && sz < 10000))
          throw EReVuriradedozReader(FormatText("Invalid font size \"%s\".", {val}));
        font.Size = static_cast<float>(sz);
      }
    } else if (n == "b" || n == "i" || n == "strike") {
      const TsFontStyle st = n == "b" ? fssBold : n == "i" ? fssItalic : fssStrikeOut;
      // <b/> without a value switches bold on, but <b val=""/> does not, as a value that is
      // present must be true. For strike anything but a false value counts as on.
      const bool on = n == "strike" ? !IsFalse(val) : (!hasVal || IsTrue(val));
      if (on) font.Style.Include(st);
      else font.Style.Exclude(st);
    } else if (n == "u") {
      // The model has one kind of underline here, so "single", "double" and a plain <u/> all set
      // the same flag.
      if (!IsFalse(val) && val != "none") font.Style.Include(fssUnderline);
      else font.Style.Exclude(fssUnderline);
    } else if (n == "vertAlign") {
      font.Position = val == "superscript" ? fpSuperscript : val == "subscript" ? fpSubscript : fpNormal;
    } else if (n == "color") {
      font.Color = ReadColor(c);
    }
  }
  // Fonts of text runs are shared: the same name, size, style, colour and position give the same
  // index. Fonts of the styles table are added even when equal, because fontId counts their
  // positions. For the same reason the table has to be read before run fonts are appended to
  // FFonts.
  if (rich) {
    std::string key = AsciiLower(font.FontName);
    key += FormatText("|%g|%d|%d|%d", {static_cast<double>(font.Size), static_cast<int>(font.Style.Bits()),
                                         static_cast<int>(font.Color), static_cast<int>(font.Position)});
    // The index stored for a new key is that of the entry pushed below, so nothing may be added to
    // FFonts in between.
    auto [it, added] = FRichFonts.try_emplace(std::move(key), static_cast<int32_t>(FFonts.size()));
    if (!added) return it->second;
  }
  // The first font of all sets the workbook's default name and size, which later calls then start
  // from. This must come before the push, while the list is still empty.
  if (FFonts.empty()) FWorkbook->SetDefaultFont(font.FontName, font.Size);
  FFonts.push_back(std::move(font));
  // Kept in step with FFonts, one entry for each font; -1 means that the workbook has not been
  // asked for it yet.
  FFontToWorkbook.push_back(-1);
  return static_cast<int32_t>(FFonts.size() - 1);
}

// Enters a font into the workbook at its first use and remembers the index, so fonts that no used
// format names are not added through here. An equal font already in the workbook is reused. The
// index must come from ReadFont; it is not checked.
int32_t TsSpreadOOXMLReader::WorkbookFont(int32_t readerFont) {
  int32_t& cached = FFontToWorkbook[static_cast<size_t>(readerFont)];
  if (cached >= 0) return cached;
  const TsFont& f = FFonts[static_cast<size_t>(readerFont)];
  int32_t i = FWorkbook->FindFont(f.FontName, f.Size, f.Style, f.Color, f.Position);
  if (i < 0) i = FWorkbook->AddFont(f.FontName, f.Size, f.Style, f.Color, f.Position);
  cached = i;
  return i;
}

// ---------------------------------------------------------------------------------------------
// Fills and borders

void TsSpreadOOXMLReader::ReadFills(const pugi::xml_node& node) {
  // Each child element adds exactly one entry, even when it cannot be understood, because fillId
  // is a position in FFills.
  for (pugi::xml_node fill : node.children()) {
    if (fill.type() != pugi::node_element) continue;
    TFill f;
    f.Pattern = "none";
    for (pugi::xml_node c : fill.children()) {
      if (c.type() != pugi::node_element) continue;
      const std::string_view n = LocalName(c.name());
      if (n == "patternFill") {
        // Without a patternType the name is empty, matches no pattern and so leads to no
        // background in ReadCellXf.
        f.Pattern = Attr(c, "patternType");
        if (pugi::xml_node fg = Child(c, "fgColor")) f.FgColor = ReadColor(fg);
        if (pugi::xml_node bg = Child(c, "bgColor")) f.BgColor = ReadColor(bg);
      } else if (n == "gradientFill") {
        // No background style of the model: the entry only keeps the later ids in place.
        f.Pattern = FormatText("GradientFill %d", {static_cast<int>(FFills.size())});
        // The colour of a stop is kept for both sides, but the made-up name matches no pattern, so
        // ReadCellXf sets no background style from it.
        if (pugi::xml_node color = Child(Child(c, "stop"), "color")) f.FgColor = f.BgColor = ReadColor(color);
      } else {
        f.Pattern = "non";
        FWorkbook->AddErrorMsg("ReadFills: Unsupported pattern node " + std::string(c.name()));
      }
      // Only the first element inside a fill is used.
      break;
    }
    FFills.push_back(std::move(f));
  }
}

void TsSpreadOOXMLReader::ReadBorders(const pugi::xml_node& node) {
  for (pugi::xml_node b : node.children()) {
    if (b.type() != pugi::node_element) continue;
    TBorder border;
    // Whether a diagonal is drawn is said by attributes of the border element, while its line
    // comes from the "diagonal" child. Both are needed: a styled child without one of these
    // attributes shows nothing.
    if (IsTrue(Attr(b, "diagonalUp"))) border.Borders.Include(cbDiagUp);
    if (IsTrue(Attr(b, "diagonalDown"))) border.Borders.Include(cbDiagDown);
    for (pugi::xml_node side : b.children()) {
      if (side.type() != pugi::node_element) continue;
      const std::string_view n = LocalName(side.name());
      const std::string style = Attr(side, "style");
      // A side without a style is no border, even if it names a colour; its flag stays off.
      if (style.empty() || style == "none") continue;
      TsCellBorderStyle bs{LineStyleOf(style), ReadColor(Child(side, "color"))};
      if (n == "left" || n == "start") {
        border.Styles[cbWest] = bs;
        border.Borders.Include(cbWest);
      } else if (n == "right" || n == "end") {
        border.Styles[cbEast] = bs;
        border.Borders.Include(cbEast);
      } else if (n == "top") {
        border.Styles[cbNorth] = bs;
        border.Borders.Include(cbNorth);
      } else if (n == "bottom") {
        border.Styles[cbSouth] = bs;
        border.Borders.Include(cbSouth);
      } else if (n == "diagonal") {
        // One element styles both diagonals. No flag is set here, as the two attributes above have
        // decided that.
        border.Styles[cbDiagUp] = border.Styles[cbDiagDown] = bs;
      }
    }
    FBorders.push_back(border);
  }
}

// ---------------------------------------------------------------------------------------------
// The styles part

void TsSpreadOOXMLReader::ReadStylesPart(const std::string& part) {
  // Two ways lead to ReadStyles. Normally the cell formats are cut out as text and parsed in
  // slices, and only the rest becomes one document. When the part is not UTF-8 or cannot be cut,
  // it is loaded whole, and ReadStyles takes the records from the document.
  TMemoryStream mem;
  if (!FUnzip->UnzipFile(part, mem, kMaxSmallPartSize)) return;
  std::string data = mem.TakeData();
  pugi::xml_document doc;
  size_t begin = 0, end = 0;
  if (!IsUtf8Part(data) || !FindCellXfs(data, begin, end, kMaxXmlDepth)) {
    // Swapping with an empty string gives the memory back at once, which clearing might not,
    // before the part is unzipped a second time.
    std::string().swap(data);
    if (LoadPart(*FUnzip, part, doc)) ReadStyles(doc.document_element());
    return;
  }
  // The rest keeps the line breaks of what was cut out, so that lines keep their numbers.
  const auto firstLine = static_cast<int>(std::count(data.begin(), data.begin() + static_cast<ptrdiff_t>(begin), '\n')) + 1;
  {
    std::string rest = data.substr(0, begin);
    rest.append(static_cast<size_t>(std::count(data.begin() + static_cast<ptrdiff_t>(begin),
                                               data.begin() + static_cast<ptrdiff_t>(end), '\n')),
                '\n');
    // From end on, the text begins with the closing tag of cellXfs. The element therefore stays in
    // the document, holding only line breaks, and ReadStyles still finds it.
    rest.append(data, end);
    LoadStylesText(rest, part, doc, 1);
  }
  // The slice is a view into data, so data must stay alive and unchanged until ReadStyles returns.
  ReadStyles(doc.document_element(), std::string_view(data).substr(begin, end - begin), part,
             firstLine);
}

void TsSpreadOOXMLReader::ReadStyles(const pugi::xml_node& root, std::string_view xfText,
                                     const std::string& part, int firstLine) {
  // The order matters. The palette comes first because fonts, fills and borders resolve their
  // colours at once; those three tables come before cellXfs because its ids are checked against
  // their sizes. A number format id is looked up only in ResolveXf, so it needs no entry at that
  // point.
  ReadPalette(Child(root, "colors"));
  if (pugi::xml_node fonts = Child(root, "fonts"))
    for (pugi::xml_node f : fonts.children())
      if (f.type() == pugi::node_element) ReadFont(f);
  if (pugi::xml_node fills = Child(root, "fills")) ReadFills(fills);
  if (pugi::xml_node borders = Child(root, "borders")) ReadBorders(borders);
  if (pugi::xml_node nf = Child(root, "numFmts")) {
    for (pugi::xml_node n = nf.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element || LocalName(n.name()) != "numFmt") continue;
      int64_t id;
      if (!StrictInt(Attr(n, "numFmtId"), id) || id < 0 || id > INT32_MAX)
        throw EReVuriradedozReader(FormatText("Invalid number format id \"%s\".", {Attr(n, "numFmtId")}));
      // If an id is defined twice, the later code replaces the earlier one.
      FNumFormats[static_cast<int32_t>(id)] = Attr(n, "formatCode");
    }
  }
  if (pugi::xml_node xfs = Child(root, "cellXfs")) ReadCellXfs(xfs, xfText, part, firstLine);
  if (pugi::xml_node dxfs = Child(root, "dxfs")) ReadDxfs(dxfs);
}

namespace {
// Equal records read as one: what ResolveXf makes of a record depends on these fields only.
struct XfHash {
  // The set stores indices and looks the records up through this pointer to the vector, so FXfs
  // may grow and move its elements without upsetting the set.
  const std::vector<TsSpreadOOXMLReader::TXf>* xfs;
  size_t operator()(uint32_t i) const {
    const TsSpreadOOXMLReader::TXf& x = (*xfs)[i];
    size_t h = CellFormatContentHash(x.Format);
    for (int64_t v : {int64_t{x.NumFmtID}, int64_t{x.ApplyNumFmt}, int64_t{x.FontID}})
      h = (h ^ static_cast<size_t>(v)) * 0x9E3779B97F4A7C15ull;
    return h;
  }
};
// Must compare the same fields that XfHash mixes. A new field of TXf that ResolveXf reads belongs
// in both, or records that differ in it would be merged. WorkbookIndex and Kind are left out,
// being results of ResolveXf and not input.
struct XfEq {
  const std::vector<TsSpreadOOXMLReader::TXf>* xfs;
  bool operator()(uint32_t a, uint32_t b) const {
    const TsSpreadOOXMLReader::TXf &x = (*xfs)[a], &y = (*xfs)[b];
    return x.NumFmtID == y.NumFmtID && x.ApplyNumFmt == y.ApplyNumFmt && x.FontID == y.FontID &&
           SameCellFormatContent(x.Format, y.Format);
  }
};
}  // namespace

void TsSpreadOOXMLReader::ReadCellXfs(const pugi::xml_node& node, std::string_view xfText,
                                      const std::string& part, int firstLine) {
  // One set serves all slices, so equal records are merged across slice borders too. It refers to
  // FXfs by index and is needed only while records are being read.
  absl::flat_hash_set<uint32_t, XfHash, XfEq> distinct(0, XfHash{&FXfs}, XfEq{&FXfs});
  // Empty when the part was loaded whole, but also when the cut-out element had no content; then
  // the loop finds no record either.
  if (xfText.empty()) {
    for (pugi::xml_node x = node.first_child(); x; x = x.next_sibling()) ReadCellXf(x, distinct);
    return;
  }
  // A few thousand records at a time: a slice's document is small however many the part has.
  constexpr size_t kSlice = 4096;
  // 10000 records give slices of 4096, 4096 and 1808. SliceEnd returns an offset behind the markup
  // it has passed, or the end of the text, so each round moves forward.
  for (size_t at = 0; at < xfText.size();) {
    const size_t stop = SliceEnd(xfText, at, kSlice);
    // The parser needs a single root. No line break is added after it, so the line numbers of the
    // slice hold. A prefix as in "x:xf" does no harm without its declaration, since pugixml does
    // not check namespaces.
    std::string slice = "<cellXfs>";
    slice.append(xfText.substr(at, stop - at));
    slice += "</cellXfs>";
    pugi::xml_document doc;
    LoadStylesText(slice, part, doc, firstLine);
    for (pugi::xml_node x = doc.document_element().first_child(); x; x = x.next_sibling())
      ReadCellXf(x, distinct);
    // Moves on by the line breaks of this slice, so an error in a later one is reported at its
    // line in the part.
    firstLine += static_cast<int>(std::count(xfText.begin() + static_cast<ptrdiff_t>(at),
                                             xfText.begin() + static_cast<ptrdiff_t>(stop), '\n'));
    at = stop;
  }
}

// Adds exactly one entry to FXfOfIndex for each xf, so a cell's style number is the position
// there, while FXfs holds the distinct records. Nothing goes into the workbook yet; that is left
// to ResolveXf.
template <class Set>
void TsSpreadOOXMLReader::ReadCellXf(const pugi::xml_node& x, Set& distinct) {
  {
    if (x.type() != pugi::node_element || LocalName(x.name()) != "xf") return;
    TXf xf;
    TsCellFormat& fmt = xf.Format;
    InitFormatRecord(fmt);
    std::string id = Attr(x, "numFmtId");
    if (!id.empty()) {
      int64_t v;
      if (!StrictInt(id, v) || v < 0 || v > INT32_MAX)
        throw EReVuriradedozReader(FormatText("Invalid number format id \"%s\".", {id}));
      xf.NumFmtID = static_cast<int32_t>(v);
    }
    // Number format, font, fill and border apply when their id is given, unless the matching
    // "apply" attribute is expressly false. An id that is switched off is not checked against its
    // table.
    xf.ApplyNumFmt = !id.empty() && !IsFalse(Attr(x, "applyNumberFormat"));
    if (!Attr(x, "fontId").empty() && !IsFalse(Attr(x, "applyFont")))
      xf.FontID = static_cast<int32_t>(StrictIndex(x, "fontId", FFonts.size()));
    if (!Attr(x, "fillId").empty() && !IsFalse(Attr(x, "applyFill"))) {
      const TFill& f = FFills[StrictIndex(x, "fillId", FFills.size())];
      if (f.Pattern != "none") {
        fmt.Background.FgColor = f.FgColor;
        fmt.Background.BgColor = f.BgColor;
        const int style = PatternStyle(f.Pattern);
        // Without a known pattern the colours are copied but the flag stays off.
        if (style >= 0) {
          fmt.Background.Style = static_cast<TsFillStyle>(style);
          fmt.UsedFormattingFields.Include(uffBackground);
        }
      }
    }
    if (!Attr(x, "borderId").empty() && !IsFalse(Attr(x, "applyBorder"))) {
      const TBorder& b = FBorders[StrictIndex(x, "borderId", FBorders.size())];
      fmt.Border = b.Borders;
      fmt.BorderStyles = b.Styles;
    }
    if (IsTrue(Attr(x, "applyAlignment"))) {
      for (pugi::xml_node a : x.children()) {
        if (a.type() != pugi::node_element || LocalName(a.name()) != "alignment") continue;
        const std::string h = Attr(a, "horizontal"), v = Attr(a, "vertical"),
                          ro = Attr(a, "readingOrder"), rot = Attr(a, "textRotation");
        // Other values, such as "justify" or "fill", fall back to the default alignment.
        fmt.HorAlignment = h == "left" ? haLeft : h == "center" ? haCenter : h == "right" ? haRight : haDefault;
        fmt.VertAlignment = v == "top" ? vaTop : v == "center" ? vaCenter : v == "bottom" ? vaBottom : vaDefault;
        if (ro == "1") fmt.BiDiMode = bdLTR;
        else if (ro == "2") fmt.BiDiMode = bdRTL;
        if (IsTrue(Attr(a, "wrapText"))) fmt.UsedFormattingFields.Include(uffWordWrap);
        // Only these three values are kept: 90 turns the text counter-clockwise, 180 clockwise by
        // the same angle, and 255 stacks the letters. Any other angle, such as 45, becomes
        // horizontal.
        fmt.TextRotation = rot == "90"    ? rt90DegreeCounterClockwiseRotation
                           : rot == "180" ? rt90DegreeClockwiseRotation
                           : rot == "255" ? rtStacked
                                          : trHorizontal;
      }
    }
    // Unlike alignment, a protection child counts unless switched off: some writers give
    // unlocked cells no "applyProtection".
    if (!IsFalse(Attr(x, "applyProtection"))) {
      // Starts from locked with formulas visible; only an explicit false unlocks and only an
      // explicit true hides.
      fmt.Protection = TsCellProtections{cpLockCell};
      for (pugi::xml_node p : x.children()) {
        if (p.type() != pugi::node_element || LocalName(p.name()) != "protection") continue;
        if (IsFalse(Attr(p, "locked"))) fmt.Protection.Exclude(cpLockCell);
        if (IsTrue(Attr(p, "hidden"))) fmt.Protection.Include(cpHideFormulas);
      }
    }
    // The flags are worked out from the finished values, not from which attributes were present,
    // so a record that spells out a default gets the same flags as one that omits it.
    if (!fmt.Border.Empty()) fmt.UsedFormattingFields.Include(uffBorder);
    if (fmt.HorAlignment != haDefault) fmt.UsedFormattingFields.Include(uffHorAlign);
    if (fmt.VertAlignment != vaDefault) fmt.UsedFormattingFields.Include(uffVertAlign);
    if (fmt.TextRotation != trHorizontal) fmt.UsedFormattingFields.Include(uffTextRotation);
    if (fmt.BiDiMode != bdDefault) fmt.UsedFormattingFields.Include(uffBiDi);
    if (fmt.Protection != TsCellProtections{cpLockCell}) fmt.UsedFormattingFields.Include(uffProtection);
    // The new record is tried at the end of the list and stays there only when it is new.
    FXfs.push_back(std::move(xf));
    // The record has to be in FXfs before the insert, because hash and comparison read it by
    // index. Starting with empty lists, the records A, B, A leave FXfs as A, B and FXfOfIndex as
    // 0, 1, 0: the third is refused, taken off again, and *it names the first.
    const uint32_t last = static_cast<uint32_t>(FXfs.size() - 1);
    const auto [it, added] = distinct.insert(last);
    if (!added) FXfs.pop_back();
    FXfOfIndex.push_back(*it);
  }
}

// Turns a cell's style number into a workbook format at first use and keeps the result in the
// record, so cells with equal records share it. The reference points into FXfs and holds until
// that list changes.
TsSpreadOOXMLReader::TXf& TsSpreadOOXMLReader::ResolveXf(uint32_t index) {
  if (index >= FXfOfIndex.size()) {
    // Other programs show such cells in the default style; the log bounded for hostile files.
    if (FMissingXfsLogged.size() < 16 && FMissingXfsLogged.insert(index).second)
      FWorkbook->AddErrorMsgFmt("Cell style %u is not defined; the default style is used.",
                                {index});
    // Goes down one level at most, since index 0 exists when the list is not empty. With no
    // records at all, a stand-by record pointing at workbook format 0 is returned.
    if (!FXfOfIndex.empty()) return ResolveXf(0);
    FMissingXf.WorkbookIndex = 0;
    return FMissingXf;
  }
  TXf& xf = FXfs[FXfOfIndex[index]];
  if (xf.WorkbookIndex >= 0) return xf;
  // Fonts and number formats are filled in on a copy; the record keeps its Format as read and
  // receives only Kind and WorkbookIndex.
  TsCellFormat fmt = xf.Format;
  if (xf.FontID >= 0) {
    fmt.FontIndex = WorkbookFont(xf.FontID);
    // Index 0 needs no flag: the format then simply uses the workbook's first font.
    if (fmt.FontIndex > 0) fmt.UsedFormattingFields.Include(uffFont);
  }
  std::string code;
  if (xf.ApplyNumFmt) {
    // A code from the file goes before the list entry with the same number. If neither has the id,
    // code stays empty and the cell keeps the general format.
    auto it = FNumFormats.find(xf.NumFmtID);
    if (it != FNumFormats.end())
      code = it->second;
    else if (xf.NumFmtID >= 0 && static_cast<size_t>(xf.NumFmtID) < FNumFormatList.size())
      code = FNumFormatList[static_cast<size_t>(xf.NumFmtID)];
  }
  if (!code.empty() && !SameText(code, "General")) {
    fmt.NumberFormatIndex = FWorkbook->AddNumberFormat(code);
    if (const TsNumFormatParams* p = FWorkbook->GetNumberFormat(fmt.NumberFormatIndex)) {
      fmt.NumberFormat = p->GetNumFormat();
      fmt.NumberFormatStr = code;
      fmt.UsedFormattingFields.Include(uffNumberFormat);
      // The first test that fits decides, so a format that passes as both interval and date/time
      // is an interval.
      if (IsTimeIntervalFormatParams(p))
        xf.Kind = kKindInterval;
      else if (IsDateTimeFormatParams(p))
        xf.Kind = kKindDateTime;
      else if (IsTextFormatParams(p))
        xf.Kind = kKindText;
    } else {
      // Without parameters behind the index, it is set back to -1 and the format goes on without a
      // number format.
      fmt.NumberFormatIndex = -1;
    }
  }
  xf.WorkbookIndex = FWorkbook->AddCellFormat(fmt);
  return xf;
}

// Text that is no index, such as "-1", "abc" or an empty string, raises. A proper number beyond
// the table does not: ResolveXf logs it and uses the default style.
int32_t TsSpreadOOXMLReader::XfWorkbookIndex(std::string_view id) {
  int64_t v;
  if (!StrictInt(id, v) || v < 0 || v > INT32_MAX)
    throw EReVuriradedozReader(FormatText("Invalid cell style \"%s\".", {std::string(id)}));
  return ResolveXf(static_cast<uint32_t>(v)).WorkbookIndex;
}

// ---------------------------------------------------------------------------------------------
// Workbook protection

void TsSpreadOOXMLReader::ReadWorkbookProtection(const pugi::xml_node& node) {
  TsCryptoInfo info;
  // The old password goes first; when it is present, the newer hash attributes are not read.
  if (std::string pw = Attr(node, "workbookPassword"); !pw.empty()) {
    // The legacy 16-bit hash, as for a sheet's "password": so it is written back the same.
    info.PasswordHash = pw;
    info.Algorithm = caExcel;
  } else if (std::string hash = Attr(node, "workbookHashVal"); !hash.empty()) {
    info.PasswordHash = hash;
    std::string name = Attr(node, "workbookAlgorithmName");
    if (name.size() > 255) name.resize(255);
    info.Algorithm = StrToAlgorithm(name);
    // An unknown algorithm is only logged; hash, salt and spin count are still taken over.
    if (info.Algorithm == caUnknown)
      FWorkbook->AddErrorMsgFmt("Found unknown encryption algorithm \"%s\" for workbook protection", {name});
    info.SaltValue = Attr(node, "workbookSaltValue");
    int64_t spin;
    // A missing, malformed or out-of-range count becomes 0 instead of raising, unlike the ids of
    // the styles part.
    info.SpinCount = StrictInt(Attr(node, "workbookSpinCount"), spin) && spin >= 0 && spin <= INT32_MAX
                         ? static_cast<int32_t>(spin) : 0;
  }
  FWorkbook->CryptoInfo = info;
  TsWorkbookProtections p;
  // The locks do not depend on a password: each is set when its attribute is true, even if no hash
  // was given.
  if (IsTrue(Attr(node, "lockStructure"))) p.Include(bpLockStructure);
  if (IsTrue(Attr(node, "lockWindows"))) p.Include(bpLockWindows);
  if (IsTrue(Attr(node, "lockRevision"))) p.Include(bpLockRevision);
  FWorkbook->Protection = p;
}

}  // namespace orla
