// BIFF2 reader: fonts, number formats, XF and IXFE records, and column default formats.
#include <algorithm>

#include "orla/base/text.h"
#include "orla/formats/biff/biff2_reader.h"
#include "orla/formats/biff/biff2_records.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

// Sizes are stored in twentieths of a point, so 200 becomes 10 pt. The font object lives on the
// heap, so the raw pointer kept in FFont stays valid after the move into FFontList and when that
// list grows.
void TsSpreadBIFF2Reader::ReadFont(const TBIFFRecord& rec) {
  if (rec.Size() < 5) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  auto font = std::make_unique<TsFont>();
  font->Size = static_cast<float>(c.U16() / 20.0);
  const uint16_t flags = c.U16();
  if (flags & kBiff2FontBold) font->Style.Include(fssBold);
  if (flags & kBiff2FontItalic) font->Style.Include(fssItalic);
  if (flags & kBiff2FontUnderline) font->Style.Include(fssUnderline);
  if (flags & kBiff2FontStrikeOut) font->Style.Include(fssStrikeOut);
  const uint8_t len = c.U8();
  if (!c.Has(len)) return ReportDamagedRecord(rec);
  font->FontName = ConvertFromCodePage(c.Chars(len));
  FillEmptyFontName(*font);
  // An empty list marks the first FONT record, whose name and size become the workbook's default
  // font. The test must therefore come before the push_back.
  if (FFontList.empty()) FWorkbook->SetDefaultFont(font->FontName, font->Size);
  FFont = font.get();
  FFontList.push_back(std::move(font));
  // Files have no font 4: index 5 is the fifth FONT record.
  if (FFontList.size() == kBiff2MissingFontIndex) FFontList.push_back(nullptr);
}

// The record has no font index of its own: it colours the font ReadFont stored last, and is
// ignored when there is none yet.
void TsSpreadBIFF2Reader::ReadFontColor(const TBIFFRecord& rec) {
  if (rec.Size() < 2) return ReportDamagedRecord(rec);
  if (!FFont) return;
  const uint16_t index = rec.Cursor().U16();
  FFont->Color = index == kBiff2FontColorAuto ? scBlack : FPalette.GetColor(index);
}

// Empty codes are appended too, because XFs refer to a format by its position and a skipped entry
// would shift the later ones.
void TsSpreadBIFF2Reader::ReadFormat(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  const uint8_t len = c.U8();
  if (!c.Ok() || !c.Has(len)) return ReportDamagedRecord(rec);
  FNumFormatList.push_back(ConvertFromCodePage(c.Chars(len)));
}

// Both ReadXF and ReadColumnDefault come here. The font is settled first, so an undefined number
// format costs the cell format only its number format.
void TsSpreadBIFF2Reader::SetFontAndNumberFormat(TsCellFormat& fmt, uint8_t fileFont,
                                                 uint8_t numFormat) {
  // A hole (file font 4) or a font beyond the list gives the default font.
  fmt.FontIndex = std::max(FindOrAddFont(fileFont), 0);
  if (fmt.FontIndex > 0) fmt.UsedFormattingFields.Include(uffFont);

  if (numFormat >= FNumFormatList.size()) {
    FWorkbook->AddErrorMsgFmt(
        "Number format index %d is not defined; the cell format has no number format.",
        {int{numFormat}});
    return;
  }
  const std::string& code = FNumFormatList[numFormat];
  // An empty code or "General" needs no entry in the workbook, and the format keeps its initial
  // number format.
  if (code.empty() || SameText(code, "General")) return;
  fmt.NumberFormatIndex = FWorkbook->AddNumberFormat(code);
  const TsNumFormatParams* params = FWorkbook->GetNumberFormat(fmt.NumberFormatIndex);
  if (!params) return;
  fmt.NumberFormat = params->GetNumFormat();
  fmt.NumberFormatStr = params->GetNumFormatStr();
  if (fmt.NumberFormat != nfGeneral) fmt.UsedFormattingFields.Include(uffNumberFormat);
}

void TsSpreadBIFF2Reader::ReadXF(const TBIFFRecord& rec) {
  if (rec.Size() < 4) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint8_t font = c.U8();
  c.U8();  // reserved
  const uint8_t b2 = c.U8(), b3 = c.U8();
  TsCellFormat fmt;
  // The ID equals the position the format is about to take in FCellFormatList, which is the XF
  // index that cells use.
  fmt.ID = static_cast<int32_t>(FCellFormatList.size());
  SetFontAndNumberFormat(fmt, font, b2 & kBiff2AttrNumFmtMask);
  DecodeBiff2Attr3(b3, fmt);
  fmt.Protection = {};
  if (b2 & kBiff2AttrLocked) fmt.Protection.Include(cpLockCell);
  if (b2 & kBiff2AttrHidden) fmt.Protection.Include(cpHideFormulas);
  // Locked without hidden is the ordinary state and is not marked as formatting: 0x40 leaves
  // uffProtection off, while 0x00 and 0xC0 set it.
  if (fmt.Protection != TsCellProtections{cpLockCell})
    fmt.UsedFormattingFields.Include(uffProtection);
  FCellFormatList.push_back(std::move(fmt));
  // Unknown XFs all read as the highest index: once that one exists, its cached "no format"
  // is stale.
  if (FCellFormatList.size() == 0x10000) InvalidateXFCache();
}

// The index stays in force until the next IXFE. It may name an XF not read yet, since ReadRowColXF
// checks it only when a cell uses it.
void TsSpreadBIFF2Reader::ReadIXFE(const TBIFFRecord& rec) {
  if (rec.Size() < 2) return ReportDamagedRecord(rec);
  FPendingXFIndex = rec.Cursor().U16();
}

void TsSpreadBIFF2Reader::ReadColumnDefault(const TBIFFRecord& rec) {
  if (rec.Size() < 7) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint32_t first = c.U16();
  uint32_t last = c.U16();
  c.U8();  // attribute byte 1: the XF is not used
  const uint8_t b2 = c.U8(), b3 = c.U8();
  // The stored last column is exclusive: 2 and 5 mean columns 2 to 4. Zero has to leave here, as
  // the unsigned subtraction below would wrap.
  if (last == 0) return;
  last = std::min(last - 1, FLimitations.MaxColCount - 1);
  if (last < first) return;
  TsCellFormat fmt;
  // The two top bits give font 0 to 3 and the six low bits the format: 0x85 is font 2, format 5.
  SetFontAndNumberFormat(fmt, b2 >> kBiff2AttrFontShift, b2 & kBiff2AttrNumFmtMask);
  DecodeBiff2Attr3(b3, fmt);
  // Not an XF: kept out of the XF list, whose positions are the cells' XF indexes.
  const int32_t index = FWorkbook->AddCellFormat(fmt);
  for (uint32_t col = first; col <= last; ++col) FWorksheet->WriteColFormatIndex(col, index);
}

}  // namespace orla
