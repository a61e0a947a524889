// What the BIFF2 (Excel 2.1) reader and writer share: the record ids of the generation, the
// three cell-attribute bytes that follow the row and column of every cell record (and stand in
// COLUMNDEFAULT and ROW), and the format limits.
//
// Attribute bytes:
//   byte 1: bits 0-5 XF index (63: the XF of the last IXFE record), bit 6 locked, bit 7
//           formula hidden
//   byte 2: bits 0-5 number-format index (position among the FORMAT records), bits 6-7 font
//   byte 3: bits 0-2 horizontal alignment, bit 3 left, 4 right, 5 top, 6 bottom border,
//           bit 7 shaded
// XF records use byte 2's protection bits and byte 3 as is.
#pragma once

#include <cstdint>

#include "orla/formats/biff/common/biff_tables.h"
#include "orla/model/types.h"

namespace orla {

enum : uint16_t {
  BIFF2_ID_DIMENSIONS = 0x0000,
  BIFF2_ID_BLANK = 0x0001,
  BIFF2_ID_INTEGER = 0x0002,
  BIFF2_ID_NUMBER = 0x0003,
  BIFF2_ID_LABEL = 0x0004,
  BIFF2_ID_BOOLERR = 0x0005,
  BIFF2_ID_FORMULA = 0x0006,
  BIFF2_ID_ROW = 0x0008,
  BIFF2_ID_BOF = 0x0009,
  BIFF2_ID_EOF = 0x000A,
  BIFF2_ID_FORMAT = 0x001E,
  BIFF2_ID_FORMATCOUNT = 0x001F,
  BIFF2_ID_COLUMNDEFAULT = 0x0020,
  BIFF2_ID_COLWIDTH = 0x0024,
  BIFF2_ID_DEFAULTROWHEIGHT = 0x0025,
  BIFF2_ID_FONT = 0x0031,
  BIFF2_ID_WINDOW1 = 0x003D,
  BIFF2_ID_WINDOW2 = 0x003E,
  BIFF2_ID_XF = 0x0043,
  BIFF2_ID_IXFE = 0x0044,
  BIFF2_ID_FONTCOLOR = 0x0045,
  // A formula's text result; BIFF3 and later number it 0x0207, which some writers use here too.
  BIFF2_ID_STRING = 0x0007,
};

// The BOF data: version 0, sheet type worksheet.
inline constexpr uint16_t kBiff2BOFVersion = 0x0000;
inline constexpr uint16_t kBiff2BOFWorksheet = 0x0010;

// Attribute byte 1.
inline constexpr uint8_t kBiff2AttrXFMask = 0x3F;
inline constexpr uint8_t kBiff2AttrLocked = 0x40;
inline constexpr uint8_t kBiff2AttrHidden = 0x80;
// The XF field's value that stands for the XF of the last IXFE record; an XF index this high or
// higher must go through IXFE.
inline constexpr uint8_t kBiff2XFFromIXFE = 63;
// Attribute byte 2.
inline constexpr uint8_t kBiff2AttrNumFmtMask = 0x3F;
inline constexpr int kBiff2AttrFontShift = 6;
// Attribute byte 3.
inline constexpr uint8_t kBiff2AttrAlignMask = 0x07;
inline constexpr uint8_t kBiff2AttrBorderLeft = 0x08;
inline constexpr uint8_t kBiff2AttrBorderRight = 0x10;
inline constexpr uint8_t kBiff2AttrBorderTop = 0x20;
inline constexpr uint8_t kBiff2AttrBorderBottom = 0x40;
inline constexpr uint8_t kBiff2AttrShaded = 0x80;

// The ROW height word: bits 0-14 twips, bit 15 default/automatic height.
inline constexpr uint16_t kBiff2RowHeightDefault = 0x8000;
// FONTCOLOR's automatic colour.
inline constexpr uint16_t kBiff2FontColorAuto = 0x7FFF;
// Font flags of FONT.
enum : uint16_t {
  kBiff2FontBold = 0x01,
  kBiff2FontItalic = 0x02,
  kBiff2FontUnderline = 0x04,
  kBiff2FontStrikeOut = 0x08,
};
// Font index 4 does not exist in files: file index f > 4 is the f-th FONT record (list
// position f - 1).
inline constexpr int kBiff2MissingFontIndex = 4;

// The generation's limits: those of every BIFF generation with an eight-colour palette.
inline void InitBiff2Limitations(TsSpreadsheetFormatLimitations& limits) {
  InitBiffLimitations(limits);
  limits.MaxPaletteSize = 8;
}

// Horizontal alignment, borders and shading of attribute byte 3 (and XF byte 3) into a cell
// format; alignments 4-7 are ignored.
inline void DecodeBiff2Attr3(uint8_t b, TsCellFormat& fmt) {
  const uint8_t align = b & kBiff2AttrAlignMask;
  if (align >= 1 && align <= 3) {
    fmt.HorAlignment = static_cast<TsHorAlignment>(align);
    fmt.UsedFormattingFields.Include(uffHorAlign);
  }
  if (b & kBiff2AttrBorderLeft) fmt.Border.Include(cbWest);
  if (b & kBiff2AttrBorderRight) fmt.Border.Include(cbEast);
  if (b & kBiff2AttrBorderTop) fmt.Border.Include(cbNorth);
  if (b & kBiff2AttrBorderBottom) fmt.Border.Include(cbSouth);
  if (!fmt.Border.Empty()) fmt.UsedFormattingFields.Include(uffBorder);
  if (b & kBiff2AttrShaded) {
    fmt.Background.Style = fsGray50;
    fmt.Background.FgColor = scBlack;
    fmt.Background.BgColor = scTransparent;
    fmt.UsedFormattingFields.Include(uffBackground);
  }
}

// Attribute byte 3 of a cell format: the alignment when set, the four borders, the shading.
inline uint8_t EncodeBiff2Attr3(const TsCellFormat& fmt) {
  uint8_t b = 0;
  if (fmt.UsedFormattingFields.Contains(uffHorAlign))
    b = static_cast<uint8_t>(fmt.HorAlignment) & kBiff2AttrAlignMask;
  if (fmt.UsedFormattingFields.Contains(uffBorder)) {
    if (fmt.Border.Contains(cbNorth)) b |= kBiff2AttrBorderTop;
    if (fmt.Border.Contains(cbWest)) b |= kBiff2AttrBorderLeft;
    if (fmt.Border.Contains(cbEast)) b |= kBiff2AttrBorderRight;
    if (fmt.Border.Contains(cbSouth)) b |= kBiff2AttrBorderBottom;
  }
  if (fmt.UsedFormattingFields.Contains(uffBackground)) b |= kBiff2AttrShaded;
  return b;
}

}  // namespace orla
