// BIFF8 cell formats, fonts and external references decoded from their record bytes.
#include <gtest/gtest.h>

#include "orla/formats/biff/biff8_extern.h"
#include "orla/formats/biff/biff8_formats.h"
#include "orla/model/workbook.h"
#include "biff8_records_util.h"

namespace orla {
namespace {

using test::TBiffBytes;

// The 20-byte body of an XF record, field by field in file order. The defaults describe a plain
// cell: font 0, format 0, locked, bottom aligned, no borders or fill, so a test sets just the
// fields it is about.
struct XFBytes {
  uint16_t font = 0, numFmt = 0, prot = 1;
  uint8_t align = 0x20, rot = 0, indent = 0;
  uint32_t border1 = 0, border2 = 0;
  uint16_t colors = 0;
  std::string bytes() const {
    TBiffBytes b;
    b.U16(font).U16(numFmt).U16(prot).U8(align).U8(rot).U8(indent).U8(0).U32(border1).U32(border2).U16(colors);
    return b.str();
  }
};

// Decodes into a fresh workbook on each call, so nothing carries over between checks. The lambda
// maps a font index to itself, which keeps the numbers in the tests equal to those in the record.
TsCellFormat Decode(const XFBytes& x, const std::vector<std::string>& formats = {}) {
  TsWorkbook wb;
  TsCellFormat fmt;
  // Holds the bytes in a named string because the decoder is handed a pointer into them.
  const std::string d = x.bytes();
  EXPECT_TRUE(DecodeBiff8XF({reinterpret_cast<const uint8_t*>(d.data()), d.size()},
                            [](uint16_t i) { return int32_t{i}; }, formats, wb, fmt));
  return fmt;
}

TEST(Biff8XF, AlignmentAndRotation) {
  XFBytes x;
  x.align = 0x20;  // bottom
  EXPECT_EQ(Decode(x).VertAlignment, vaDefault);
  EXPECT_FALSE(Decode(x).UsedFormattingFields.Contains(uffVertAlign));
  // The low three bits are the horizontal alignment (2, centre) and bits 4 to 6 the vertical one
  // (1, centre); 0x20 above has 2, bottom, in the upper field.
  x.align = 0x12;  // centre / centre
  EXPECT_EQ(Decode(x).VertAlignment, vaCenter);
  EXPECT_EQ(Decode(x).HorAlignment, haCenter);
  // 1 to 90 turns counterclockwise, 91 to 180 clockwise by the value less 90, and 255 stacks the
  // letters. An angle between the quarter turns, such as 45, reads as horizontal.
  const std::pair<uint8_t, TsTextRotation> rotations[] = {
      {45, trHorizontal},
      {90, rt90DegreeCounterClockwiseRotation},
      {180, rt90DegreeClockwiseRotation},
      {255, rtStacked}};
  for (auto [rot, want] : rotations) {
    x.rot = rot;
    EXPECT_EQ(Decode(x).TextRotation, want) << int{rot};
  }
}

TEST(Biff8XF, NumberFormatsFontsAndProtection) {
  // The list is indexed by the format number itself, so 170 entries cover 164 and 165 but not 300.
  std::vector<std::string> formats(170);
  formats[164] = "GENERAL";
  formats[165] = "0.000";
  XFBytes x;
  x.numFmt = 164;
  EXPECT_FALSE(Decode(x, formats).UsedFormattingFields.Contains(uffNumberFormat));
  x.numFmt = 165;
  TsCellFormat f = Decode(x, formats);
  EXPECT_TRUE(f.UsedFormattingFields.Contains(uffNumberFormat));
  EXPECT_EQ(f.NumberFormatStr, "0.000");
  x.numFmt = 300;  // beyond the list: no number format
  EXPECT_FALSE(Decode(x, formats).UsedFormattingFields.Contains(uffNumberFormat));
  x.numFmt = 0;
  x.font = 0;
  EXPECT_FALSE(Decode(x).UsedFormattingFields.Contains(uffFont));
  // The workbook's font 1, blue and underlined, is a font of the cell's own like any other.
  for (uint16_t font : {1, 2}) {
    x.font = font;
    EXPECT_TRUE(Decode(x).UsedFormattingFields.Contains(uffFont)) << font;
  }
  // Unlocked differs from the default locked state, so the field is marked as used.
  x.prot = 0;
  EXPECT_TRUE(Decode(x).UsedFormattingFields.Contains(uffProtection));
  // 5 is the locked bit (1) plus the style bit (4).
  x.prot = 5;  // a style XF keeps the default
  EXPECT_EQ(Decode(x).Protection, TsCellProtections{cpLockCell});
}

TEST(Biff8XF, BordersDiagonalsAndFills) {
  XFBytes x;
  // Left style sits in bits 0 to 3, right style in bits 4 to 7, left colour from bit 16. Style 14
  // is past the last defined one, 13, so no right border results.
  x.border1 = 0x2 | (14u << 4) | (10u << 16);  // left medium in colour 10; right style 14
  TsCellFormat f = Decode(x);
  EXPECT_TRUE(f.Border.Contains(cbWest));
  EXPECT_EQ(f.BorderStyles[cbWest].LineStyle, lsMedium);
  EXPECT_EQ(f.BorderStyles[cbWest].Color, PaletteIndexColor(10));
  EXPECT_FALSE(f.Border.Contains(cbEast));

  // Bits 30 and 31 choose the diagonal's direction, while its line style is in border2 from bit
  // 21; a diagonal needs both.
  x.border1 = 0x40000000u;
  x.border2 = 1u << 21;
  f = Decode(x);
  EXPECT_TRUE(f.Border.Contains(cbDiagDown));
  EXPECT_FALSE(f.Border.Contains(cbDiagUp));
  x.border1 = 0x80000000u;
  EXPECT_TRUE(Decode(x).Border.Contains(cbDiagUp));
  x.border2 = 0;  // no diagonal style: bits alone give nothing
  EXPECT_FALSE(Decode(x).Border.Contains(cbDiagUp));

  x.border1 = 0;
  // The fill pattern is the top six bits of border2. Colours take seven bits each, foreground
  // first; 64 and 65 are the system colours, read here as black and transparent.
  x.border2 = 17u << 26;
  x.colors = 64 | (65 << 7);
  f = Decode(x);
  EXPECT_EQ(f.Background.Style, fsGray12);
  EXPECT_EQ(f.Background.FgColor, scBlack);
  EXPECT_EQ(f.Background.BgColor, scTransparent);
  x.border2 = 1u << 26;
  x.colors = 10 | (11 << 7);
  f = Decode(x);
  EXPECT_EQ(f.Background.Style, fsSolidFill);
  EXPECT_EQ(f.Background.FgColor, PaletteIndexColor(10));
  EXPECT_EQ(f.Background.BgColor, PaletteIndexColor(11));
}

TEST(Biff8Font, FieldsAndColours) {
  TsPalette palette;
  PopulateBiff8Palette(palette);
  ASSERT_EQ(palette.Count(), 64);
  TBiffBytes b;
  // Height 240 is in twentieths of a point, giving 12. Then come italic (0x0002), colour 2, weight
  // 700, superscript 1 and underline 1; the name follows its length, 5, and a zero flag byte for
  // 8-bit characters.
  b.U16(240).U16(0x0002).U16(2).U16(700).U16(1).U8(1).U8(0).U8(0).U8(0).U8(5).U8(0).Str("Arial");
  const std::string& d = b.str();
  auto font = DecodeBiff8Font({reinterpret_cast<const uint8_t*>(d.data()), d.size()}, palette);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->FontName, "Arial");
  EXPECT_FLOAT_EQ(font->Size, 12.0f);
  EXPECT_TRUE(font->Style.Contains(fssBold));
  EXPECT_TRUE(font->Style.Contains(fssItalic));
  EXPECT_TRUE(font->Style.Contains(fssUnderline));
  EXPECT_EQ(font->Color, scRed);
  EXPECT_EQ(font->Position, fpSuperscript);
  // Ten bytes end before the underline field, so no font is returned.
  EXPECT_FALSE(DecodeBiff8Font({reinterpret_cast<const uint8_t*>(d.data()), 10}, palette));
}

TEST(Biff8Extern, ResolvingSheetsThroughBooks) {
  TsBIFF8ExternBookList books;
  TsBIFF8ExternBook internal;
  internal.Kind = ebkInternal;
  books.Append(TsBIFF8ExternBook{ebkExternal, "other.xls", "A"});
  books.Append(internal);
  // Each entry is book, first sheet, last sheet. Entry 0 names the internal book, entry 1 the
  // external one, and entry 2 a book that does not exist; the cases add indexes 3 and -1, outside
  // this list.
  std::vector<TsBIFF8ExternSheet> sheets = {{1, 2, 3}, {0, 0, 0}, {7, 0, 0}};
  struct Case {
    int32_t index, first, last;
  } cases[] = {{0, 2, 3}, {1, -1, -1}, {2, -1, -1}, {3, -1, -1}, {-1, -1, -1}};
  for (const Case& c : cases) {
    // Starting from 99 shows that a failed lookup still writes -1 to both outputs.
    int32_t f = 99, l = 99;
    ResolveBiff8ExternSheet(books, sheets, c.index, f, l);
    EXPECT_EQ(f, c.first) << c.index;
    EXPECT_EQ(l, c.last) << c.index;
  }
}

TEST(Biff8Extern, SheetListSharesEntriesAndOrdersPairs) {
  TsBIFF8ExternBookList books;
  TsBIFF8ExternSheetList list(books);
  // The pair 3, 1 is stored as 1 to 3, so the reverse call finds the same entry; a last sheet of
  // -1 means the first sheet alone.
  EXPECT_EQ(list.AddSheets(3, 1), 0);
  EXPECT_EQ(list.AddSheets(1, 3), 0);
  EXPECT_EQ(list.AddSheets(2, -1), 1);
  EXPECT_EQ(*list.GetItem(0), (TsBIFF8ExternSheet{0, 1, 3}));
  EXPECT_EQ(*list.GetItem(1), (TsBIFF8ExternSheet{0, 2, 2}));
  // Both internal entries share one book.
  EXPECT_EQ(books.Count(), 1);
  EXPECT_EQ(books.GetItem(0)->Kind, ebkInternal);
  EXPECT_EQ(list.Add("x.xls", {"S", "T"}, 0, 0), 2);
  // The sheet names of a book are kept in one string, joined by the character 1.
  EXPECT_EQ(books.GetItem(1)->SheetNames, "S\x01T");
  EXPECT_EQ(list.IndexOf("y.xls", 0, 0), -1);
}

}  // namespace
}  // namespace orla
