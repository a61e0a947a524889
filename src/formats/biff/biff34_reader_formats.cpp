// BIFF3/BIFF4 reader: fonts, number formats and XF records, and their binding once the
// palette is known.
#include <algorithm>

#include "orla/base/text.h"
#include "orla/formats/biff/biff34_reader.h"
#include "orla/formats/biff/biff34_records.h"
#include "orla/formats/biff/biff5_records.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

namespace {

using namespace biff34xf;

// Indices from kFirstSystemColor up are not looked up in the palette. They become black here, for
// pattern and border lines, and transparent in BackgroundColor.
TsColor PatternColor(uint16_t index) {
  return index < kFirstSystemColor ? PaletteIndexColor(index) : scBlack;
}
TsColor BackgroundColor(uint16_t index) {
  return index < kFirstSystemColor ? PaletteIndexColor(index) : scTransparent;
}

}  // namespace

// Called through BindFormats before a record that may use an XF. A later FONT, XF or PALETTE
// record sets the flag again, so binding can run more than once per sheet.
void TsSpreadBIFF34Reader::BindPendingFormats() {
  FFormatsPending = false;
  FixColors();
  ResolveXFFonts();
}

void TsSpreadBIFF34Reader::ReadFont(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  // Seven bytes are the fixed part: size, flags and colour as words, then the name's length byte.
  if (!c.Has(7)) return ReportDamagedRecord(rec);
  auto font = std::make_unique<TsFont>();
  // The height is stored in twentieths of a point: 200 gives 10 pt.
  font->Size = static_cast<float>(c.U16() / 20.0);
  const uint16_t flags = c.U16();
  if (flags & 0x01) font->Style.Include(fssBold);
  if (flags & 0x02) font->Style.Include(fssItalic);
  if (flags & 0x04) font->Style.Include(fssUnderline);
  if (flags & 0x08) font->Style.Include(fssStrikeOut);
  const uint16_t color = c.U16();
  // 0x7FFF is the automatic colour; colours past the palette are the system's text colour.
  font->Color = color <= 63 ? PaletteIndexColor(color) : scBlack;
  const uint8_t len = c.U8();
  if (!c.Has(len)) return ReportDamagedRecord(rec);
  font->FontName = ConvertFromCodePage(c.Chars(len));
  FillEmptyFontName(*font);
  // Must run before the push below, since the empty list is what marks the first font, which
  // becomes the workbook's default.
  if (FFontList.empty()) FWorkbook->SetDefaultFont(font->FontName, font->Size);
  FFontList.push_back(std::move(font));
  // Files have no font 4: index 5 is the fifth FONT record.
  if (FFontList.size() == 4) FFontList.push_back(nullptr);
  FFormatsPending = true;
}

void TsSpreadBIFF34Reader::ReadFormat(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (rec.Id == BIFF34_ID_FORMAT4) c.Skip(2);  // not used: the position is the index
  const uint8_t len = c.U8();
  // Ok() covers a record too short to hold the length byte itself.
  if (!c.Ok() || !c.Has(len)) return ReportDamagedRecord(rec);
  FNumFormatList.push_back(ConvertFromCodePage(c.Chars(len)));
}

void TsSpreadBIFF34Reader::ReadXF(const TBIFFRecord& rec) {
  if (rec.Size() < kBiff34XFSize) return ReportDamagedRecord(rec);
  const uint8_t* d = rec.Data.data();
  TsCellFormat fmt;
  fmt.ID = static_cast<int32_t>(FCellFormatList.size());

  // Number formats are looked up at once, unlike fonts, so the FORMAT records must already have
  // been read.
  if (const uint8_t numFmt = d[1]; numFmt >= FNumFormatList.size()) {
    FWorkbook->AddErrorMsgFmt(
        "Number format index %d is not defined; the cell format has no number format.",
        {int{numFmt}});
  } else if (const std::string& code = FNumFormatList[numFmt];
             !code.empty() && !SameText(code, "General")) {
    // Empty and "General" codes never get here; such an XF keeps the default number format.
    fmt.NumberFormatIndex = FWorkbook->AddNumberFormat(code);
    if (const TsNumFormatParams* p = FWorkbook->GetNumberFormat(fmt.NumberFormatIndex)) {
      fmt.NumberFormat = p->GetNumFormat();
      fmt.NumberFormatStr = p->GetNumFormatStr();
    }
    if (fmt.NumberFormat != nfGeneral) fmt.UsedFormattingFields.Include(uffNumberFormat);
  }

  DecodeBiffXFProtection(d[2], fmt);
  if (rec.Id == BIFF34_ID_XF3) {
    // No vertical alignment: bottom, the default.
    DecodeBiffXFAlignment(static_cast<uint8_t>((d[4] & 0x0F) | 0x20), fmt);
  } else {
    // The low six bits hold the alignment and the top two the rotation: 0x80 >> 6 is 2,
    // counter-clockwise.
    DecodeBiffXFAlignment(static_cast<uint8_t>(d[4] & 0x3F), fmt);
    switch (d[4] >> 6) {
      case 1: fmt.TextRotation = rtStacked; break;
      case 2: fmt.TextRotation = rt90DegreeCounterClockwiseRotation; break;
      case 3: fmt.TextRotation = rt90DegreeClockwiseRotation; break;
      default: break;
    }
    if (fmt.TextRotation != trHorizontal) fmt.UsedFormattingFields.Include(uffTextRotation);
  }

  const uint16_t fill = GetLE16(d + 6);
  TsFillStyle style;
  // Pattern 0, or one BiffFillStyle rejects, leaves the format without a background.
  if (const uint16_t pattern = fill & kPatternMask; pattern != 0 && BiffFillStyle(pattern, style)) {
    fmt.Background.Style = style;
    fmt.Background.FgColor = PatternColor((fill >> kPatternColorShift) & kColorMask);
    fmt.Background.BgColor = BackgroundColor((fill >> kBackColorShift) & kColorMask);
    fmt.UsedFormattingFields.Include(uffBackground);
  }

  // One byte per side, lowest first, in the order of sides: line style in bits 0-2, colour from
  // bit 3. With lines = 0x00000200 only the second byte has a style, 2, so the cell gets just a
  // left border.
  const uint32_t lines = GetLE32(d + 8);
  const TsCellBorder sides[4] = {cbNorth, cbWest, cbSouth, cbEast};
  for (int i = 0; i < 4; ++i) {
    const uint32_t style3 = (lines >> (8 * i)) & 0x07;
    const uint16_t color = (lines >> (8 * i + 3)) & kColorMask;
    fmt.BorderStyles[sides[i]].Color = PatternColor(color);
    if (style3 == 0) continue;
    fmt.Border.Include(sides[i]);
    // Style 0 means no line and was skipped above, so file styles 1 to 7 map to enum values 0 to
    // 6.
    fmt.BorderStyles[sides[i]].LineStyle = static_cast<TsLineStyle>(style3 - 1);
    fmt.UsedFormattingFields.Include(uffBorder);
  }

  FCellFormatList.push_back(std::move(fmt));
  // Pushed together with the format to keep both lists in step; ResolveXFFonts turns the file
  // index into a font later.
  FXFFileFonts.push_back(d[0]);
  FFormatsPending = true;
}

}  // namespace orla
