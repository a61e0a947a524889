/*
 * Decodes the bodies of the FONT, FORMAT and XF records into the model's fonts, number format
 * codes and cell formats, and fills the default palette. Each decoder first checks that the fixed
 * part of its record is there and reports failure otherwise. An XF refers to fonts and number
 * formats by number, so the caller must have these ready: the fonts through a callback, the codes
 * as a list indexed by format number. What an XF sets is also flagged in UsedFormattingFields.
 */
#include "orla/formats/biff/biff8_formats.h"

#include "orla/base/text.h"
#include "orla/formats/biff/common/biff_tables.h"
#include "orla/formats/biff/biff8_strings.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

namespace {
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before its shift, since a high byte shifted by 24 as a signed int could
  // run into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Border colours 0..63 come from the palette; the system colours above give black.
TsColor BorderColor(uint32_t index) { return index <= 63 ? PaletteIndexColor(index) : scBlack; }
}  // namespace

void PopulateBiff8Palette(TsPalette& palette) {
  palette.Clear();
  palette.AddBuiltinColors(false);
  palette.AddExcelColors();
}

// The fixed part takes 15 bytes and ends with the name's length at offset 14, so the name starts
// at 15. The height is in twentieths of a point: 220 gives 11.
std::unique_ptr<TsFont> DecodeBiff8Font(std::span<const uint8_t> d, const TsPalette& palette) {
  if (d.size() < 15) return nullptr;
  auto font = std::make_unique<TsFont>();
  font->Size = static_cast<float>(Le16(&d[0]) / 20.0);
  const uint16_t options = Le16(&d[2]);
  if (options & 0x01) font->Style.Include(fssBold);
  if (options & 0x02) font->Style.Include(fssItalic);
  if (options & 0x04) font->Style.Include(fssUnderline);
  if (options & 0x08) font->Style.Include(fssStrikeOut);
  const uint16_t color = Le16(&d[4]);
  // Indexes below 8 are looked up in the given palette, and 0x7FFF, the automatic colour, becomes
  // black.
  if (color < 8)
    font->Color = palette.GetColor(color);
  else if (color == 0x7FFF)
    font->Color = scBlack;
  else
    font->Color = PaletteIndexColor(color);
  // Bold can come from the option bit or from the weight, and only a weight of exactly 700 counts.
  if (Le16(&d[6]) == 700) font->Style.Include(fssBold);
  const uint16_t escapement = Le16(&d[8]);
  // The values 0 to 2 are cast directly, so TsFontPosition must keep the record's order.
  font->Position = escapement <= 2 ? static_cast<TsFontPosition>(escapement) : fpNormal;
  // Every underline kind, double ones included, becomes the single underline style.
  if (d[10] != 0) font->Style.Include(fssUnderline);
  size_t pos = 15;
  ReadBiff8StringInRecord(d, pos, 0, d[14], font->FontName);
  return font;
}

// The index is already set when reading the string fails, so use it only after a true result.
bool DecodeBiff8Format(std::span<const uint8_t> d, uint16_t& index, std::string& code) {
  if (d.size() < 2) return false;
  index = Le16(&d[0]);
  size_t pos = 2;
  return ReadBiff8StringInRecord(d, pos, 2, 0, code);
}

// A record under 20 bytes returns false with fmt untouched. Otherwise fmt is reset first, so
// nothing of its earlier content survives.
bool DecodeBiff8XF(std::span<const uint8_t> d, const std::function<int32_t(uint16_t)>& fontIndex,
                   const std::vector<std::string>& numFormats, TsWorkbook& workbook,
                   TsCellFormat& fmt) {
  if (d.size() < 20) return false;
  fmt = TsCellFormat{};

  fmt.FontIndex = fontIndex(Le16(&d[0]));
  // Font 0 is the default and is not flagged. A negative answer from the callback falls back to
  // it.
  if (fmt.FontIndex > 0) fmt.UsedFormattingFields.Include(uffFont);
  if (fmt.FontIndex < 0) fmt.FontIndex = 0;

  const uint16_t numFmt = Le16(&d[2]);
  // Format 0, a number beyond the list, an empty entry and "General" all leave the default number
  // format, unflagged.
  if (numFmt != 0 && numFmt < numFormats.size()) {
    const std::string& code = numFormats[numFmt];
    if (!code.empty() && !SameText(code, "General")) {
      fmt.NumberFormatIndex = workbook.AddNumberFormat(code);
      if (const TsNumFormatParams* p = workbook.GetNumberFormat(fmt.NumberFormatIndex))
        fmt.NumberFormat = p->GetNumFormat();
      fmt.NumberFormatStr = code;
      fmt.UsedFormattingFields.Include(uffNumberFormat);
    }
  }

  DecodeBiffXFProtection(Le16(&d[4]), fmt);
  DecodeBiffXFAlignment(d[6], fmt);

  // Only the quarter turns and stacked text are kept. Another angle, such as 45, reads as
  // horizontal.
  switch (d[7]) {
    case 90: fmt.TextRotation = rt90DegreeCounterClockwiseRotation; break;
    case 180: fmt.TextRotation = rt90DegreeClockwiseRotation; break;
    case 255: fmt.TextRotation = rtStacked; break;
    default: fmt.TextRotation = trHorizontal; break;
  }
  if (fmt.TextRotation != trHorizontal) fmt.UsedFormattingFields.Include(uffTextRotation);

  if (uint8_t bidi = (d[8] >> 6) & 0x03; bidi >= 1 && bidi <= 2) {
    fmt.BiDiMode = static_cast<TsBiDiMode>(bidi);
    fmt.UsedFormattingFields.Include(uffBiDi);
  }

  // The first word holds the four side styles in its low 16 bits, then the left and right colours
  // and the two diagonal flags. The second holds the top, bottom and diagonal colours, the
  // diagonal style and the fill pattern.
  const uint32_t b1 = Le32(&d[10]);
  const uint32_t b2 = Le32(&d[14]);
  // Styles 14 and 15 are not defined: such a border gets no line.
  auto border = [&](TsCellBorder which, uint32_t style, TsColor color) {
    if (style == 0 || style > 13) return;
    fmt.Border.Include(which);
    // Style 0 means no line, so the record's style 1 is value 0 of TsLineStyle.
    fmt.BorderStyles[which].LineStyle = static_cast<TsLineStyle>(style - 1);
    fmt.BorderStyles[which].Color = color;
    fmt.UsedFormattingFields.Include(uffBorder);
  };
  border(cbWest, b1 & 0x0F, BorderColor((b1 >> 16) & 0x7F));
  border(cbEast, (b1 >> 4) & 0x0F, BorderColor((b1 >> 23) & 0x7F));
  border(cbNorth, (b1 >> 8) & 0x0F, BorderColor(b2 & 0x7F));
  border(cbSouth, (b1 >> 12) & 0x0F, BorderColor((b2 >> 7) & 0x7F));
  const uint32_t diagStyle = (b2 >> 21) & 0x0F;
  if (diagStyle != 0 && diagStyle <= 13) {
    const TsColor diagColor = BorderColor((b2 >> 14) & 0x7F);
    // Both diagonals share one style and colour; the top two bits of the first word choose which
    // are drawn.
    for (TsCellBorder c : {cbDiagUp, cbDiagDown}) {
      fmt.BorderStyles[c].LineStyle = static_cast<TsLineStyle>(diagStyle - 1);
      fmt.BorderStyles[c].Color = diagColor;
    }
    if (b1 & 0x80000000u) fmt.Border.Include(cbDiagUp);
    if (b1 & 0x40000000u) fmt.Border.Include(cbDiagDown);
    fmt.UsedFormattingFields.Include(uffBorder);
  }

  const uint32_t pattern = (b2 >> 26) & 0x3F;
  TsFillStyle fill;
  if (pattern != 0 && BiffFillStyle(pattern, fill)) {
    const uint16_t colors = Le16(&d[18]);
    // Two 7-bit indexes share the word: 0x20C0 gives foreground 64 and background 65, the system
    // colours, read here as black on transparent.
    const uint32_t fg = colors & 0x7F, bg = (colors >> 7) & 0x7F;
    fmt.Background.Style = fill;
    fmt.Background.FgColor = fg == 64 ? scBlack : PaletteIndexColor(fg);
    fmt.Background.BgColor = bg == 65 ? scTransparent : PaletteIndexColor(bg);
    fmt.UsedFormattingFields.Include(uffBackground);
  }
  return true;
}

}  // namespace orla
