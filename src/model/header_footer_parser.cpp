/*
 * Turns a header or footer string into elements in three sections, and writes the sections back as
 * a string. Parse walks FText once with FPos: plain characters gather in FCurrText, while codes
 * change the current font, switch the section or add an element. An element takes its font at the
 * moment it is added, so pending text has to be flushed before the font or the section changes. In
 * parse-only mode there is no font list and no current font, and font codes are read without
 * effect.
 */
#include "orla/model/header_footer_parser.h"

#include "orla/model/page_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "orla/model/helpers.h"

namespace orla {

namespace {

// The tolerance is at least 1e-12 and grows with the smaller magnitude above 1: for 20 and 20 +
// 1e-11, eps is 2e-11, so they count as equal.
bool SameValue(double a, double b) {
  double eps = std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
  return std::fabs(a - b) <= eps;
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

const char kSectionCodes[3][3] = {"&L", "&C", "&R"};
const char kFieldCodes[] = "AZFDTPNG";  // kinds 2..9

}  // namespace

void TsHeaderFooterFont::Assign(const TsFont& font) {
  FontName = font.FontName;
  Size = font.Size;
  // Emptied first, so the styles not copied below, such as shadow and double underline, end up
  // off.
  Style = {};
  if (font.Style.Contains(fssBold)) Style.Include(hfsBold);
  if (font.Style.Contains(fssItalic)) Style.Include(hfsItalic);
  if (font.Style.Contains(fssUnderline)) Style.Include(hfsUnderline);
  if (font.Style.Contains(fssStrikeOut)) Style.Include(hfsStrikeout);
  Color = 0;
}

// ---------------------------------------------------------------------------------------------

TsHeaderFooterParser::TsHeaderFooterParser() = default;

TsHeaderFooterParser::TsHeaderFooterParser(const std::string& text) : FText(text) {
  // FParseOnly keeps its initial true here, so the font pointers stay null and parsing must not
  // touch them.
  TsHeaderFooterParser::Parse();
}

TsHeaderFooterParser::TsHeaderFooterParser(const std::string& text,
                                           TsHeaderFooterFontList* fontList,
                                           const TsHeaderFooterFont* defaultFont)
    : TsHeaderFooterParser(TDeferParse{}, text, fontList, defaultFont) {
  TsHeaderFooterParser::Parse();
}

TsHeaderFooterParser::TsHeaderFooterParser(TDeferParse, const std::string& text,
                                           TsHeaderFooterFontList* fontList,
                                           const TsHeaderFooterFont* defaultFont) {
  if (!fontList) throw EReVuriradedoz("A header or footer is read with a list of fonts.");
  if (!defaultFont)
    throw EReVuriradedoz("A header or footer is read with a default font.");
  // These members must be set before Parse runs. The font list and the default font are borrowed,
  // not owned, so both have to outlive the parser's use of them.
  FParseOnly = false;
  FFontList = fontList;
  FDefaultFont = defaultFont;
  FCurrFont = NewFont();
  FCurrFont->Assign(*defaultFont);
  FText = text;
}

std::unique_ptr<TsHeaderFooterFont> TsHeaderFooterParser::NewFont() const {
  return std::make_unique<TsHeaderFooterFont>();
}

int32_t TsHeaderFooterParser::AddCurrFont() {
  if (FParseOnly) return -1;
  // Equal fonts share one index. On a miss a copy is stored, because FCurrFont goes on changing
  // with later codes.
  for (size_t i = 0; i < FFontList->size(); ++i) {
    const TsHeaderFooterFont& f = *(*FFontList)[i];
    if (SameText(f.FontName, FCurrFont->FontName) && SameValue(f.Size, FCurrFont->Size) &&
        f.Style == FCurrFont->Style && f.Color == FCurrFont->Color)
      return static_cast<int32_t>(i);
  }
  auto font = NewFont();
  font->Assign(*FCurrFont);
  FFontList->push_back(std::move(font));
  return static_cast<int32_t>(FFontList->size()) - 1;
}

int32_t TsHeaderFooterParser::AddElement(int32_t kind) {
  TsHeaderFooterElement el;
  el.Kind = kind;
  if (kind == hfekText) {
    el.Text = std::move(FCurrText);
    FCurrText.clear();
  }
  el.FontIndex = FParseOnly ? -1 : AddCurrFont();
  FSections[static_cast<size_t>(FCurrSection)].push_back(std::move(el));
  return FSections[static_cast<size_t>(FCurrSection)].back().FontIndex;
}

void TsHeaderFooterParser::AddCurrTextElement() {
  if (!FCurrText.empty()) AddElement(hfekText);
}

void TsHeaderFooterParser::UseSection(TsHeaderFooterSectionIndex index) {
  // Flush first: the pending text still belongs to the old section and font. Returning to a
  // section appends to it, so "&La&Rb&Lc" leaves two elements on the left.
  AddCurrTextElement();
  if (!FParseOnly) FCurrFont->Assign(*FDefaultFont);
  FCurrSection = index;
}

void TsHeaderFooterParser::Parse() {
  if (FText.empty()) return;
  FPos = 0;
  // Text before the first section code goes to the centre.
  FCurrSection = hfsCenter;
  while (FPos < FText.size() && !FStop) {
    char c = FText[FPos];
    if (c == '\r' || c == '\n') {
      AddCurrTextElement();
      ScanNewLine();
    } else if (c == '&') {
      ScanCode();
    } else {
      // Copy the whole run of ordinary characters at once.
      size_t end = FText.find_first_of("&\r\n", FPos);
      if (end == std::string::npos) end = FText.size();
      FCurrText.append(FText, FPos, end - FPos);
      FPos = end;
      // Skips the increment below, since FPos is already on the next unread character; the other
      // branches leave it on the last one they used.
      continue;
    }
    ++FPos;
  }
  AddCurrTextElement();
}

void TsHeaderFooterParser::ScanNewLine() {
  // Steps onto the LF so that the increment in Parse passes it; otherwise CR LF would give two
  // line breaks.
  if (CurrChar() == '\r' && FPos + 1 < FText.size() && FText[FPos + 1] == '\n') ++FPos;
  AddElement(hfekNewLine);
}

// FPos is on the "&"; leaves FPos on the last character the code used.
void TsHeaderFooterParser::ScanCode() {
  ++FPos;
  if (FPos >= FText.size()) return;  // a trailing "&" is dropped
  char c = FText[FPos];
  // An escaped "&" joins the pending text without a flush, so "A&&B" stays one element, "A&B".
  if (c == '&') {
    FCurrText += '&';
    return;
  }
  // An unknown letter still ends the text run here, and is then dropped together with its "&".
  AddCurrTextElement();
  if (c == '"') {
    ScanFontName();
  } else if (c == '.' || (c >= '0' && c <= '9')) {
    ScanFontSize();
  } else if (const char* f = std::strchr(kFieldCodes, c); f && c) {
    // strchr also finds the terminating zero, so the test of c keeps a zero byte from passing as a
    // code. The position in kFieldCodes is the offset from hfekSheetName: P is at 5, and 5 + 2 = 7
    // is hfekPage.
    AddElement(static_cast<int32_t>(f - kFieldCodes) + hfekSheetName);
  } else if (const char* s = std::strchr(HeaderFooterStyleLetters, c); s && c) {
    if (!FParseOnly) {
      auto st = static_cast<TsHeaderFooterFontStyle>(s - HeaderFooterStyleLetters);
      // A style code is a toggle: a second "&B" turns bold off again.
      FCurrFont->Style.Set(st, !FCurrFont->Style.Contains(st));
    }
  } else if (c == 'K') {
    ScanFontColor();
  } else if (c == 'L') {
    UseSection(hfsLeft);
  } else if (c == 'C') {
    UseSection(hfsCenter);
  } else if (c == 'R') {
    UseSection(hfsRight);
  }
}

void TsHeaderFooterParser::ScanFontName() {
  // FPos on the opening quote. The name ends at '"' or ','; a style part after a comma is
  // skipped up to the closing quote.
  size_t start = FPos + 1;
  size_t end = FText.find_first_of("\",", start);
  if (end == std::string::npos) end = FText.size();
  std::string name = FText.substr(start, end - start);
  size_t close = end;
  if (end < FText.size() && FText[end] == ',') {
    close = FText.find('"', end + 1);
    if (close == std::string::npos) close = FText.size();
  }
  // Without a closing quote the rest of the text is consumed, and FPos stops on the last character
  // so that the increment in Parse ends the loop.
  FPos = close < FText.size() ? close : FText.size() - 1;
  if (!FParseOnly) FCurrFont->FontName = std::move(name);
}

void TsHeaderFooterParser::ScanFontSize() {
  size_t start = FPos;
  size_t end = start;
  while (end < FText.size() && (FText[end] == '.' || (FText[end] >= '0' && FText[end] <= '9')))
    ++end;
  FPos = end - 1;
  double size = 0.0;
  const char* first = FText.data() + start;
  const char* last = FText.data() + end;
  auto [ptr, ec] = std::from_chars(first, last, size, std::chars_format::fixed);
  // A run that is not one number ("1.2.3", a lone ".") is ignored rather than failing the
  // whole header.
  if (ec != std::errc() || ptr != last || !std::isfinite(size)) return;
  if (!FParseOnly) FCurrFont->Size = size;
}

void TsHeaderFooterParser::ScanFontColor() {
  // FPos on the "K". Exactly six hex digits RRGGBB; anything shorter is left as text.
  TsColor color = scNotDefined;
  // The K is at FPos, so the last digit is at FPos + 6 and must still lie inside the text.
  bool six = FPos + 6 < FText.size();
  if (six)
    for (size_t i = 1; i <= 6; ++i)
      if (!IsUpperHex(FText[FPos + i])) six = false;
  if (six) {
    uint32_t rgb = 0;
    for (size_t i = 1; i <= 6; ++i) rgb = rgb * 16 + static_cast<uint32_t>(HexValue(FText[FPos + i]));
    // The text has red first, while the colour value has red in the lowest byte: "FF8000" becomes
    // 0x0080FF.
    color = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    FPos += 6;
  }
  // Without six digits the colour becomes scNotDefined and only the K is consumed.
  if (!FParseOnly) FCurrFont->Color = color;
}

bool TsHeaderFooterParser::IsImageInSection(TsHeaderFooterSectionIndex index) const {
  for (const auto& el : FSections[index])
    if (el.Kind == hfekImage) return true;
  return false;
}

std::string TsHeaderFooterParser::BuildHeaderFooter() {
  std::string result;
  for (int sec = 0; sec < 3; ++sec) {
    const TsHeaderFooterSection& section = FSections[static_cast<size_t>(sec)];
    if (section.empty()) continue;
    result += kSectionCodes[sec];
    // Each section starts from the default font, just as UseSection goes back to it when reading.
    const TsHeaderFooterFont* prev = FDefaultFont;
    for (const TsHeaderFooterElement& el : section) {
      bool sizeLast = false;  // the output ends in a size code
      if (FFontList && prev && el.FontIndex >= 0 &&
          static_cast<size_t>(el.FontIndex) < FFontList->size()) {
        TsHeaderFooterFont& f = *(*FFontList)[static_cast<size_t>(el.FontIndex)];
        if (f.FontName.empty() && FDefaultFont) f.FontName = FDefaultFont->FontName;
        if (!SameText(f.FontName, prev->FontName)) result += "&\"" + f.FontName + "\"";
        // Sizes are written as whole numbers: 11.6 after a font of size 10 gives "&12".
        if (std::fabs(f.Size - prev->Size) > 0.01) {
          result += '&';
          result += std::to_string(std::lrint(f.Size));
          sizeLast = true;
        }
        for (int e = 0; e < 9; ++e) {
          auto st = static_cast<TsHeaderFooterFontStyle>(e);
          // Because the codes toggle, one is written wherever the state differs from the previous
          // font, for switching off as well as on.
          if (f.Style.Contains(st) != prev->Style.Contains(st)) {
            result += '&';
            result += HeaderFooterStyleLetters[e];
            sizeLast = false;
          }
        }
        if (f.Color != prev->Color) {
          static const char hex[] = "0123456789ABCDEF";
          uint32_t c = f.Color;
          // Lowest byte first, which undoes the swap in ScanFontColor: 0x0080FF is written as
          // "&KFF8000".
          uint8_t rgb[3] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                            static_cast<uint8_t>((c >> 16) & 0xFF)};
          result += "&K";
          for (uint8_t b : rgb) {
            result += hex[b >> 4];
            result += hex[b & 15];
          }
          sizeLast = false;
        }
        // Moves on only for an element with a valid font index; other elements are written under
        // the font already in force.
        prev = &f;
      }
      switch (el.Kind) {
        case hfekText: {
          // A size code directly before a digit would read back as a different size: part
          // them with a pair of bold toggles, which cancel.
          char first = el.Text.empty() ? '\0' : el.Text[0];
          // Size 12 before "2024" gives "&12&B&B2024"; without the pair it would read back as size
          // 122024.
          if (sizeLast && (first == '.' || (first >= '0' && first <= '9'))) result += "&B&B";
          for (char ch : el.Text) {
            if (ch == '&') result += '&';
            result += ch;
          }
          break;
        }
        case hfekNewLine: result += '\n'; break;
        default:
          // Other kinds write nothing, and the check keeps the index inside kFieldCodes.
          if (el.Kind >= hfekSheetName && el.Kind <= hfekImage) {
            result += '&';
            result += kFieldCodes[el.Kind - hfekSheetName];
          }
          break;
      }
    }
  }
  return result;
}

std::array<bool, 3> HeaderFooterImageSections(const std::string& text) {
  TsHeaderFooterParser p(text);
  return {p.IsImageInSection(hfsLeft), p.IsImageInSection(hfsCenter), p.IsImageInSection(hfsRight)};
}

// Runs during static initialisation through kImageQueryInstalled below, so it must not come to
// depend on globals of other source files, whose initialisation order is not fixed.
void InstallHeaderFooterImageQuery() { SetHeaderFooterImageQuery(&HeaderFooterImageSections); }

namespace {
// The page layout asks this parser which sections hold images.
const bool kImageQueryInstalled = (InstallHeaderFooterImageQuery(), true);
}  // namespace

}  // namespace orla
