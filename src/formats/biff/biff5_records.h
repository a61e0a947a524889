// What the BIFF5 (Excel 5) reader and writer share: the record ids only this generation uses
// among the .xls formats, the bit layout of its 16-byte XF record, and its default palette.
#pragma once

#include <cstdint>

#include "orla/model/palette.h"

namespace orla {

enum : uint16_t {
  INT_EXCEL_ID_DIMENSIONS_BIFF5 = 0x0200,
  INT_EXCEL_ID_STANDARDWIDTH = 0x0099,
  INT_EXCEL_ID_RSTRING = 0x00D6,
};

// BOF version and substream types.
inline constexpr uint16_t kBiff5BOFVersion = 0x0500;
inline constexpr uint16_t kBiff5SubstreamGlobals = 0x0005;
inline constexpr uint16_t kBiff5SubstreamWorksheet = 0x0010;

// The XF record: u16 font, u16 number format, u16 protection/type/parent, u8 alignment,
// u8 orientation and used-attribute flags, u32 fill and bottom line, u32 other lines.
inline constexpr size_t kBiff5XFSize = 16;
namespace biff5xf {
// u16 at offset 4
inline constexpr uint16_t kLocked = 0x0001, kHidden = 0x0002, kStyle = 0x0004;
// u8 at offset 7: orientation in bits 0-1
inline constexpr uint8_t kOrientationMask = 0x03;
// u32 at offset 8
inline constexpr int kPatternColorShift = 0, kBackColorShift = 7, kPatternShift = 16,
                     kBottomStyleShift = 22, kBottomColorShift = 25;
inline constexpr uint32_t kColorMask = 0x7F, kPatternMask = 0x3F, kStyleMask = 0x07;
// u32 at offset 12
inline constexpr int kTopStyleShift = 0, kLeftStyleShift = 3, kRightStyleShift = 6,
                     kTopColorShift = 9, kLeftColorShift = 16, kRightColorShift = 23;
// Colour indexes of the system's window text and window background.
inline constexpr uint32_t kSystemForeground = 64, kSystemBackground = 65;
}  // namespace biff5xf

// The 64 default colours, 0xRRGGBB.
inline constexpr TsColor kBiff5DefaultPalette[64] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x8080FF, 0x802060, 0xFFFFC0, 0xA0E0F0, 0x600080, 0xFF8080, 0x0080C0, 0xC0C0FF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CFFF, 0x69FFFF, 0xE0FFE0, 0xFFFF80, 0xA6CAF0, 0xDD9CB3, 0xB38FEE, 0xE3E3E3,
    0x2A6FF9, 0x3FB8CD, 0x488436, 0x958C41, 0x8E5E42, 0xA0627A, 0x624FAC, 0x969696,
    0x1D2FBE, 0x286676, 0x004500, 0x453E01, 0x6A2813, 0x85396A, 0x4A3285, 0x424242};

// Replaces the palette by the 64 default colours (as 0x00BBGGRR).
inline void PopulateBiff5Palette(TsPalette& palette) {
  palette.UseColors(kBiff5DefaultPalette, 63, true);
}

}  // namespace orla
