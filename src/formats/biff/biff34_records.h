// What the BIFF3 (Excel 3) and BIFF4 (Excel 4) reader knows of those generations: record ids
// that differ from BIFF2 and BIFF5, and the bit layout of their 12-byte XF records.
//
// A BIFF3 or BIFF4 file is a bare record stream, as BIFF2's: one worksheet from BOF to EOF
// (BIFF4 also has a workbook form, BOF type 0x0100, not read). Cell records have BIFF5's
// layout (row, column, u16 XF); texts are 8-bit in the file's code page. Formula tokens are
// BIFF5's but for function numbers, which BIFF3 writes in one byte.
#pragma once

#include <cstdint>

namespace orla {

enum : uint16_t {
  BIFF34_ID_BOF3 = 0x0209,
  BIFF34_ID_BOF4 = 0x0409,
  BIFF34_ID_FORMULA3 = 0x0206,
  BIFF34_ID_FORMULA4 = 0x0406,
  BIFF34_ID_FONT = 0x0231,
  BIFF34_ID_FORMAT3 = 0x001E,  // BIFF2's form: length byte, code
  BIFF34_ID_FORMAT4 = 0x041E,  // two unused bytes, then BIFF2's form
  BIFF34_ID_XF3 = 0x0243,
  BIFF34_ID_XF4 = 0x0443,
  BIFF34_ID_STANDARDWIDTH = 0x0099,
};

// BOF substream types.
inline constexpr uint16_t kBiff34BOFWorksheet = 0x0010;
inline constexpr uint16_t kBiff34BOFWorkbook = 0x0100;

// XF records, 12 bytes. Both generations: u8 font, u8 number format (position among the
// FORMAT records), then
//   BIFF3: u8 protection (bit 0 locked, bit 1 formula hidden, bit 2 style XF), u8 used
//          attributes, u16 bits 0-2 horizontal alignment, bit 3 wrap, bits 4-15 parent;
//   BIFF4: u16 protection (as BIFF3) with the parent in bits 4-15, u8 alignment (bits 0-2
//          horizontal, bit 3 wrap, bits 4-5 vertical, bits 6-7 orientation), u8 used
//          attributes;
// then u16 fill (bits 0-5 pattern, 6-10 pattern colour, 11-15 background colour) and u32 lines
// (top, left, bottom, right: 3 bits of style and 5 bits of colour each, from bit 0 up).
inline constexpr size_t kBiff34XFSize = 12;
namespace biff34xf {
inline constexpr uint8_t kLocked = 0x01, kHidden = 0x02;
inline constexpr uint16_t kPatternMask = 0x3F;
inline constexpr int kPatternColorShift = 6, kBackColorShift = 11;
inline constexpr uint16_t kColorMask = 0x1F;
// Colour indexes from here on are the system's colours (window text, background, ...).
inline constexpr uint16_t kFirstSystemColor = 0x18;
}  // namespace biff34xf

}  // namespace orla
