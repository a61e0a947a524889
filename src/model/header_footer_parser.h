// Page header and footer strings in the "&"-code language of the spreadsheet file formats
// ("&L" left section, "&B" bold, "&P" page number, ...): parsed into three sections of
// elements, each element with a font, and rebuilt from them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orla/model/types.h"

namespace orla {

// In the order of the style letters "BIUESHOYX".
enum TsHeaderFooterFontStyle : uint8_t {
  hfsBold,
  hfsItalic,
  hfsUnderline,
  hfsDblUnderline,
  hfsStrikeout,
  hfsShadow,
  hfsOutline,
  hfsSubscript,
  hfsSuperscript
};
using TsHeaderFooterFontStyles = TSet<TsHeaderFooterFontStyle>;
inline constexpr char HeaderFooterStyleLetters[] = "BIUESHOYX";

class TsHeaderFooterFont {
 public:
  TsHeaderFooterFont() = default;
  TsHeaderFooterFont(std::string fontName, double size, TsHeaderFooterFontStyles style,
                     TsColor color)
      : FontName(std::move(fontName)), Size(size), Style(style), Color(color) {}
  explicit TsHeaderFooterFont(const TsFont& font) { Assign(font); }
  virtual ~TsHeaderFooterFont() = default;
  TsHeaderFooterFont(const TsHeaderFooterFont&) = default;
  TsHeaderFooterFont& operator=(const TsHeaderFooterFont&) = default;

  // Name and size; bold, italic, underline and strike-out; colour 0. The position is not kept.
  void Assign(const TsFont& font);
  virtual void Assign(const TsHeaderFooterFont& font) { *this = font; }

  std::string FontName;
  double Size = 0.0;
  TsHeaderFooterFontStyles Style;
  TsColor Color = 0;
};

enum TsHeaderFooterElementKind : int32_t {
  hfekText,       // plain characters
  hfekNewLine,    // CR, LF or CR LF
  hfekSheetName,  // &A
  hfekFilePath,   // &Z
  hfekFileName,   // &F
  hfekDate,       // &D
  hfekTime,       // &T
  hfekPage,       // &P
  hfekPageCount,  // &N
  hfekImage       // &G
};

struct TsHeaderFooterElement {
  int32_t Kind = hfekText;
  std::string Text;        // kind hfekText only
  int32_t FontIndex = -1;  // into the font list; -1 when fonts are not collected
};
using TsHeaderFooterSection = std::vector<TsHeaderFooterElement>;
using TsHeaderFooterSections = std::array<TsHeaderFooterSection, 3>;
using TsHeaderFooterFontList = std::vector<std::unique_ptr<TsHeaderFooterFont>>;

class TsHeaderFooterParser {
 public:
  // An empty parser with the default settings.
  TsHeaderFooterParser();
  // Parses text at once without collecting fonts: every FontIndex is -1.
  explicit TsHeaderFooterParser(const std::string& text);
  // Parses text at once; elements index into fontList, to which new fonts are appended.
  // Raises EReVuriradedoz for a null font list or default font (font list checked first).
  TsHeaderFooterParser(const std::string& text, TsHeaderFooterFontList* fontList,
                       const TsHeaderFooterFont* defaultFont);
  virtual ~TsHeaderFooterParser() = default;
  TsHeaderFooterParser(const TsHeaderFooterParser&) = delete;
  TsHeaderFooterParser& operator=(const TsHeaderFooterParser&) = delete;

  // The code string of the three sections.
  std::string BuildHeaderFooter();
  bool IsImageInSection(TsHeaderFooterSectionIndex index) const;
  const TsHeaderFooterSections& Sections() const { return FSections; }
  TsHeaderFooterSections& Sections() { return FSections; }

 protected:
  // Subclasses that override Parse construct through this and call their Parse themselves
  // (a base constructor cannot reach an override).
  struct TDeferParse {};
  TsHeaderFooterParser(TDeferParse, const std::string& text, TsHeaderFooterFontList* fontList,
                       const TsHeaderFooterFont* defaultFont);

  // FontList index of a font equal to the current one, appended when missing; -1 when
  // parsing only.
  virtual int32_t AddCurrFont();
  virtual void Parse();
  // "&L", "&C", "&R": flush pending text, back to the default font, switch section.
  virtual void UseSection(TsHeaderFooterSectionIndex index);
  // The class of the fonts appended to the font list.
  virtual std::unique_ptr<TsHeaderFooterFont> NewFont() const;

  // Appends an element of the kind to the current section; returns its font index.
  int32_t AddElement(int32_t kind);
  // Adds the pending text as a text element when there is any.
  void AddCurrTextElement();

  // Scanning: FPos indexes FText; CurrChar() is '\0' at the end.
  char CurrChar() const { return FPos < FText.size() ? FText[FPos] : '\0'; }
  void ScanCode();
  void ScanFontName();
  void ScanFontSize();
  void ScanFontColor();
  void ScanNewLine();

  std::string FText;
  size_t FPos = 0;
  std::unique_ptr<TsHeaderFooterFont> FCurrFont;
  bool FParseOnly = true;
  TsHeaderFooterSections FSections;
  const TsHeaderFooterFont* FDefaultFont = nullptr;
  int FCurrSection = hfsCenter;
  bool FStop = false;
  TsHeaderFooterFontList* FFontList = nullptr;
  std::string FCurrText;
};

// True for each section (left, centre, right) of text that holds an image code.
std::array<bool, 3> HeaderFooterImageSections(const std::string& text);
// Makes the page layout use HeaderFooterImageSections (done at start-up and by the registry).
void InstallHeaderFooterImageQuery();

}  // namespace orla
