#include "orla/model/palette.h"

#include <gtest/gtest.h>

namespace orla {
namespace {

TEST(Palette, DefaultTablesAndLookups) {
  TsPalette p;
  p.AddBuiltinColors(true);
  p.AddExcelColors();
  EXPECT_EQ(p.Count(), 72);
  EXPECT_EQ(p.GetColor(2), 0x0000FFu);  // red, stored as 0x00BBGGRR
  EXPECT_EQ(p.GetColor(-1), scNotDefined);
  EXPECT_EQ(p.GetColor(p.Count()), scNotDefined);

  TsPalette q;
  q.AddBuiltinColors(false);
  q.AddExcelColors();
  EXPECT_EQ(q.Count(), 64);
  // Almost pure red is nearest to red, not black.
  EXPECT_EQ(q.GetColor(q.FindClosestColorIndex(0x0000F0, 64)), 0x0000FFu);
}

TEST(Palette, AddUniqueFindAndTrim) {
  TsPalette p;
  EXPECT_EQ(p.AddColor(0x112233), 0);
  EXPECT_EQ(p.AddUniqueColor(0x445566), 1);
  EXPECT_EQ(p.AddUniqueColor(0x112233), 0);
  EXPECT_EQ(p.Count(), 2);
  EXPECT_EQ(p.AddUniqueColor(0x332211, true), 0);  // flipped, equal to entry 0
  EXPECT_EQ(p.FindColor(0x445566, -1, 2), -1);
  EXPECT_EQ(p.FindColor(0x445566, 10, 0), 1);
  p.Trim(5);
  EXPECT_EQ(p.Count(), 2);
  p.Trim(1);
  EXPECT_EQ(p.Count(), 1);
  p.SetColor(7, 0);  // out of range: ignored
  EXPECT_EQ(p.Count(), 1);
}

TEST(Palette, SearchNeverReturnsMissingEntries) {
  // A large maximum must not make entries past the count (not defined, RGB 0) win as black.
  TsPalette p;
  p.AddColor(0xFFFFFF);
  EXPECT_EQ(p.FindClosestColorIndex(0x000000, 56), 0);
  EXPECT_EQ(p.FindColor(scNotDefined, 56, 0), -1);
  TsPalette empty;
  EXPECT_EQ(empty.FindClosestColorIndex(0x123456, 56), -1);
  EXPECT_EQ(empty.FindClosestColorIndex(0x123456, -1), -1);
}

TEST(Palette, UseColorsFlips) {
  TsPalette p;
  p.AddColor(1);
  const TsColor src[] = {0xFF0000, 0x00FF00, 0x0000FF};
  p.UseColors(src, 1, true);
  ASSERT_EQ(p.Count(), 2);
  EXPECT_EQ(p.GetColor(0), 0x0000FFu);
  EXPECT_EQ(p.GetColor(1), 0x00FF00u);
}

}  // namespace
}  // namespace orla

#include "orla/model/workbook.h"

namespace orla {
namespace {

TEST(Palette, CollectFromWorkbook) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("S");
  TsCellFormat f;
  f.UsedFormattingFields = {uffBackground, uffFont, uffBorder};
  f.Background = {fsSolidFill, 0x0000AA, 0x00BB00};
  f.FontIndex = wb.AddFont("Arial", 10, {}, 0x123456);
  f.Border = {cbWest, cbSouth};
  f.BorderStyles[cbWest].Color = 0x000011;
  f.BorderStyles[cbNorth].Color = 0x000099;  // not in the border set
  f.BorderStyles[cbSouth].Color = 0x0000AA;  // already collected
  const int32_t fi = wb.AddCellFormat(f);
  ws->GetCell(0, 0)->FormatIndex = fi;
  ws->GetCell(5, 5)->FormatIndex = fi;
  ws->GetCell(1, 0);
  TsPalette p;
  p.AddColor(0x00BB00);
  p.CollectFromWorkbook(wb);
  EXPECT_EQ(p.Count(), 4);
  // Background colour first, then the pattern colour, the font colour, the borders.
  EXPECT_EQ(p.GetColor(1), 0x0000AAu);
  EXPECT_EQ(p.GetColor(2), 0x123456u);
  EXPECT_EQ(p.GetColor(3), 0x000011u);
}

}  // namespace
}  // namespace orla
