// The BIFF5 writer: the records it writes, walked back out of the compound file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/formats/biff/biff5_writer.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "common/biff_test_util.h"

namespace orla {
namespace {

using Rec = test::TWalkedRec;
using test::AfterEOF;
using test::CountLogged;
using test::Hex;
using test::Ids;
using test::OfId;
using test::Logged;
using test::U16At;
using test::U32At;

// The "Book" stream of a saved workbook (nothing in "Workbook").
std::string SaveStream(TsWorkbook& wb) {
  // The save goes to memory first, so the same bytes can be handed to KeepSaved and then opened
  // twice as a compound file, once per stream name.
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF5);
  test::KeepSaved(m.DataString());
  // "Workbook" is the stream name BIFF8 files use; a reader that looks for it first must find
  // nothing there in a BIFF5 file.
  EXPECT_TRUE(test::OLEStream(m, "Workbook").empty());
  return test::OLEStream(m, "Book");
}

// Every record: headers complete, no record over 2080 data bytes, the stream used up.
std::vector<Rec> Walk(const std::string& s) { return test::WalkRecords(s, 2080); }
// Drops the raw bytes; a test that needs stream offsets calls SaveStream and Walk itself, as the
// bound-sheet test does.
std::vector<Rec> Records(TsWorkbook& wb) { return Walk(SaveStream(wb)); }

TEST(BIFF5Writer, NewWorkbook) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  auto recs = Records(wb);
  // AfterEOF gives the index just past the EOF that closes the workbook globals, so recs[end] is
  // the BOF of the first sheet.
  size_t end = AfterEOF(recs);
  // Record order is part of the format, so whole id lists are compared. The globals open with BOF,
  // CODEPAGE, WINDOWPROTECT, PROTECT and WINDOW1, followed by one FONT record per workbook font.
  std::vector<uint16_t> expected = {0x0809, 0x0042, 0x0019, 0x0012, 0x003D};
  for (int i = 0; i < wb.GetFontCount(); ++i) expected.push_back(0x0031);
  // The currency formats 5-8 and 41-44: readers know them from the file only.
  for (int i = 0; i < 8; ++i) expected.push_back(0x041E);
  expected.push_back(0x0092);
  for (int i = 0; i < 16; ++i) expected.push_back(0x00E0);
  // STYLE, then one BOUNDSHEET for the single sheet, then EOF.
  for (uint16_t id : {0x0293, 0x0085, 0x000A}) expected.push_back(id);
  EXPECT_EQ(Ids(recs, 0, end), expected);
  // The fields are little-endian: version 0x0500, then substream type 0x0005 for the workbook
  // globals. The sheet's BOF further down carries type 0x0010 instead.
  EXPECT_EQ(Hex(recs[0].data), "00 05 05 00 D2 1F CD 07");
  EXPECT_EQ(U16At(recs[1].data, 0), 1252);
  auto xfs = OfId(recs, 0x00E0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(xfs[i].data.size(), 16u);
    // The first 15 XFs are style XFs and the last is cell format 0. The two values differ only in
    // bit 2, the style flag: 0xFFF5 ends in binary 0101, 0xFFF1 in 0001.
    EXPECT_EQ(U16At(xfs[i].data, 4), i < 15 ? 0xFFF5 : 0xFFF1) << i;
    // The low three bits hold the horizontal alignment (0, general) and the bits from 4 up the
    // vertical one (2, bottom), which gives 0x20.
    EXPECT_EQ(static_cast<uint8_t>(xfs[i].data[6]), 0x20) << i;
  }
  std::vector<uint16_t> sheet = {0x0809, 0x020B, 0x002A, 0x002B, 0x0225, 0x0081,
                                 0x0083, 0x0084, 0x0026, 0x0027, 0x0028, 0x0029,
                                 0x00A1, 0x0055, 0x0200, 0x023E, 0x001D, 0x000A};
  EXPECT_EQ(Ids(recs, end), sheet);
  EXPECT_EQ(Hex(recs[end].data), "00 00 10 00 D2 1F CD 07");
  EXPECT_EQ(Hex(recs[end + 1].data), "00 00 00 00 00 00 21 00 00 00 00 00");
  // DIMENSIONS stores the first row and the last row plus one, then the same for columns. An empty
  // sheet is written as if it held A1 alone: 0 to 1 both ways.
  EXPECT_EQ(Hex(recs[end + 14].data), "00 00 01 00 00 00 01 00 00 00");
  EXPECT_EQ(Hex(recs[end + 15].data), "B6 06 00 00 00 00 00 00 00 00");
}

TEST(BIFF5Writer, BoundSheetOffsetsPointAtSheetBOFs) {
  TsWorkbook wb;
  wb.AddWorksheet("A")->WriteNumberAt(0, 0, 1);
  wb.AddWorksheet("Hidden")->Options.Include(soHidden);
  wb.AddWorksheet("C")->WriteTextAt(2, 2, "x");
  // The raw stream is kept because the offsets in the BOUNDSHEET records count from its start.
  std::string s = SaveStream(wb);
  auto sheets = OfId(Walk(s), 0x0085);
  ASSERT_EQ(sheets.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    uint32_t off = U32At(sheets[i].data, 0);
    // A BOF takes 12 bytes, a 4-byte header and 8 of data, and more records must follow it, so the
    // bound is strict.
    ASSERT_LT(off + 12, s.size());
    // Header and data together: id 0x0809, length 8, and type 0x0010 for a worksheet. An offset
    // that is off by even one byte fails here.
    EXPECT_EQ(Hex(s.substr(off, 8)), "09 08 08 00 00 00 10 00") << i;
    EXPECT_EQ(static_cast<uint8_t>(sheets[i].data[4]), i == 1 ? 1 : 0);
    // Byte 6 is the name length. The fixed part before the name is 7 bytes long, so the rest of
    // the record must be exactly the name.
    EXPECT_EQ(static_cast<uint8_t>(sheets[i].data[6]), sheets[i].data.size() - 7);
  }
  EXPECT_EQ(sheets[1].data.substr(7), "Hidden");
}

TEST(BIFF5Writer, CellFormats) {
  struct Case {
    TsLineStyle style;
    uint32_t code;
  };
  // A line style has only three bits in a BIFF5 XF, so codes stop at 7. Thin and hair have codes
  // of their own; the medium dash and the dash-dot styles have none and fall back to 3 (dashed) or
  // 4 (dotted).
  const Case cases[] = {{lsThin, 1},       {lsHair, 7},          {lsMediumDash, 3},
                        {lsDashDot, 4},    {lsMediumDashDot, 3}, {lsDashDotDot, 4},
                        {lsSlantDashDot, 3}};
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  TCell* red = s->WriteNumberAt(0, 0, 1);
  // Formats are shared through their index, so the test edits a copy of format 0 and registers it;
  // the cell then points at the new index and other cells keep theirs.
  TsCellFormat solid = wb.GetCellFormat(0);
  solid.UsedFormattingFields.Include(uffBackground);
  solid.Background.Style = fsSolidFill;
  solid.Background.FgColor = scRed;
  solid.Background.BgColor = scTransparent;
  red->FormatIndex = wb.AddCellFormat(solid);
  std::vector<TCell*> bordered;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    TCell* b = s->WriteNumberAt(1 + i, 0, i);
    // Switches the four sides on; the loop after it gives each side its style and colour.
    s->WriteBorders(b, TsCellBorders{cbNorth, cbSouth, cbWest, cbEast});
    for (TsCellBorder side : {cbNorth, cbSouth, cbWest, cbEast})
      s->WriteBorderStyle(b, side, {cases[i].style, scBlue});
    bordered.push_back(b);
  }
  TCell* c = s->WriteNumberAt(20, 0, 1);
  s->WriteFont(c, "Arial", 12, TsFontStyles{fssBold}, scBlack);
  s->WriteHorAlignment(c, haCenter);
  s->WriteVertAlignment(c, vaCenter);
  // Copied only after the font and alignment calls, so that the rotated format carries those
  // settings too.
  TsCellFormat rotated = wb.GetCellFormat(c->FormatIndex);
  rotated.TextRotation = rt90DegreeClockwiseRotation;
  rotated.UsedFormattingFields.Include(uffTextRotation);
  c->FormatIndex = wb.AddCellFormat(rotated);
  auto recs = Records(wb);
  auto xfs = OfId(recs, 0x00E0);
  // File XF numbers are the workbook's format indexes shifted by the 15 style XFs; xfOf relies on
  // that shift.
  ASSERT_EQ(xfs.size(), 15u + wb.GetNumCellFormats());
  auto xfOf = [&](const TCell* cell) { return xfs[15 + cell->FormatIndex].data; };
  // The 32 bits at offset 8 pack the pattern colour (bits 0-6), the background colour (7-13), the
  // fill pattern (16-21), and the bottom line's style (22-24) and colour (25-31).
  const uint32_t fill = U32At(xfOf(red), 8);
  const uint32_t redIndex = fill & 0x7F;
  // Indexes 8 to 63 point into the PALETTE record. Its entries are 4 bytes each after a 2-byte
  // count, so index 10, for example, would be found at 2 + 4 * 2 = 10.
  ASSERT_GE(redIndex, 8u);
  ASSERT_LT(redIndex, 64u);
  // The mask drops the entry's fourth byte. Red sits in the lowest byte, so pure red reads as
  // 0x0000FF.
  EXPECT_EQ(U32At(OfId(recs, 0x0092)[0].data, 2 + 4 * (redIndex - 8)) & 0xFFFFFF, 0x0000FFu);
  // A transparent background becomes 65, the system window background, which lies outside the
  // palette.
  EXPECT_EQ((fill >> 7) & 0x7F, 65u);
  EXPECT_EQ((fill >> 16) & 0x3F, 1u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string d = xfOf(bordered[i]);
    // The word at 12 holds the top, left and right styles in three bits each, then the top colour
    // from bit 9. The bottom line is in the word at 8, next to the fill.
    uint32_t a = U32At(d, 8), b = U32At(d, 12);
    EXPECT_EQ((a >> 22) & 7, cases[i].code) << i;
    EXPECT_EQ(b & 7, cases[i].code) << i;
    EXPECT_EQ((b >> 3) & 7, cases[i].code) << i;
    EXPECT_EQ((b >> 6) & 7, cases[i].code) << i;
    // Top and bottom were given the same blue, so their colour indexes must agree although they
    // are stored in different words.
    EXPECT_EQ((b >> 9) & 0x7F, (a >> 25) & 0x7F);
  }
  const std::string f = xfOf(c);
  EXPECT_EQ(U16At(f, 0), 5);  // the fifth font is file font 5: there is no font 4
  // Horizontal centre is 2 and vertical centre is 1 in the bits from 4 up: 2 + 16 = 0x12.
  EXPECT_EQ(static_cast<uint8_t>(f[6]), 0x12);
  // Orientation 3 is text turned 90 degrees clockwise.
  EXPECT_EQ(static_cast<uint8_t>(f[7]), 3);
}

TEST(BIFF5Writer, TextCells) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // The literal is split before "b" because b is a hex digit and would otherwise be read as part
  // of the \xAC escape.
  s->WriteTextAt(0, 0, "a\xE2\x82\xAC" "b");
  s->WriteTextAt(1, 0, "\xE6\x97\xA5\xE6\x9C\xAC");  // all CJK
  s->WriteTextAt(2, 0, std::string(300, 'x'));
  s->WriteTextAt(3, 0, "line\rnext");
  wb.AddFont("Courier New", 9, {}, scBlack);  // font 4, file font 5
  TCell* rich = s->WriteTextAt(4, 0, "bold part");
  // Each run gives its first character, counted from 1, and then its font. Font 99 does not exist
  // in this workbook.
  rich->SetRichTextParams({{1, 1, 0}, {6, 4, 0}, {8, 99, 0}});
  TCell* cut = s->WriteTextAt(5, 0, std::string(300, 'r'));
  cut->SetRichTextParams({{1, 1, 0}, {256, 0, 0}});
  auto recs = Records(wb);
  auto labels = OfId(recs, 0x0204);
  // Six texts were written, but the two with rich-text runs go to RSTRING records (0x00D6) instead
  // of LABEL.
  ASSERT_EQ(labels.size(), 4u);
  // Row 0, column 0, XF 15 (cell format 0 after the 15 style XFs), length 3, then one byte per
  // character; the euro sign is 0x80 in cp1252.
  EXPECT_EQ(Hex(labels[0].data), "00 00 00 00 0F 00 03 00 61 80 62");
  // One "?" replaces each character, not each of its three UTF-8 bytes.
  EXPECT_EQ(labels[1].data.substr(8), "??");
  EXPECT_EQ(U16At(labels[2].data, 6), 255);
  EXPECT_EQ(labels[2].data.size(), 8u + 255);
  EXPECT_EQ(labels[3].data.substr(8), "line\nnext");
  auto rs = OfId(recs, 0x00D6);
  ASSERT_EQ(rs.size(), 2u);
  // An 8-byte header, 9 characters, then a count byte and three runs of two bytes each. File
  // positions count from 0, so the runs starting at 1, 6 and 8 are stored as 0, 5 and 7.
  EXPECT_EQ(rs[0].data.size(), 8u + 9 + 7);
  // Font 4 is written as 5 (files have no font 4); a font the workbook lacks as 0.
  EXPECT_EQ(Hex(rs[0].data.substr(17)), "03 00 01 05 05 07 00");
  // The run past the cut text is dropped.
  EXPECT_EQ(Hex(rs[1].data.substr(8 + 255)), "01 00 01");
  EXPECT_TRUE(Logged(wb, "Characters not available in code page cp1252 were replaced by \"?\" in cell A2."));
  EXPECT_EQ(CountLogged(wb, "were replaced by"), 1);
  EXPECT_TRUE(Logged(wb, "Text value exceeds the 255 character limit in cell A3 and has been truncated."));
}

TEST(BIFF5Writer, FontNamesAndFormatStringsInTheCodePage) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteFont(s->WriteNumberAt(0, 0, 1), "Caf\xC3\xA9", 10, {}, scBlack);
  s->WriteFont(s->WriteNumberAt(1, 0, 1), std::string(300, 'F'), 10, {}, scBlack);
  s->WriteNumberFormatAt(2, 0, nfCustom, "0.00\" \xE2\x82\xAC\"");
  s->WriteNumberFormatAt(3, 0, nfCustom, "0\"" + std::string(300, 'u') + "\"");
  auto recs = Records(wb);
  auto fonts = OfId(recs, 0x0031);
  // A new workbook has four fonts, so the two added here are records 4 and 5.
  ASSERT_EQ(fonts.size(), 6u);
  // The name follows 14 bytes of font data as a length byte and code page bytes. The accented
  // letter is two bytes in UTF-8 but one here, so the length is 4.
  EXPECT_EQ(Hex(fonts[4].data.substr(14)), "04 43 61 66 E9");
  EXPECT_EQ(static_cast<uint8_t>(fonts[5].data[14]), 255);
  auto formats = OfId(recs, 0x041E);
  ASSERT_EQ(formats.size(), 10u);  // after the eight currency formats
  // User-defined formats are numbered from 164 up, which keeps them clear of the built-in ones.
  EXPECT_EQ(U16At(formats[8].data, 0), 164);
  EXPECT_EQ(Hex(formats[8].data.substr(2)), "08 30 2E 30 30 22 20 80 22");
  EXPECT_EQ(static_cast<uint8_t>(formats[9].data[2]), 255);
  EXPECT_EQ(CountLogged(wb, "A font name or number format longer than 255 bytes was cut."), 2);
  // XFs name the user formats by their index.
  auto xfs = OfId(recs, 0x00E0);
  EXPECT_EQ(U16At(xfs[15 + s->FindCell(2, 0)->FormatIndex].data, 2), 164);
  EXPECT_EQ(U16At(xfs[15 + s->FindCell(3, 0)->FormatIndex].data, 2), 165);
}

TEST(BIFF5Writer, PrintRangesAndTitles) {
  TsWorkbook wb;
  TsWorksheet* a = wb.AddWorksheet("A");
  TsWorksheet* b = wb.AddWorksheet("B");
  a->PageLayout.AddPrintRange(0, 0, 9, 2);
  b->PageLayout.AddPrintRange(0, 0, 9, 2);
  b->PageLayout.AddPrintRange(20, 1, 29, 3);
  b->PageLayout.SetRepeatedRows(1, 2);
  auto recs = Records(wb);
  size_t end = AfterEOF(recs);
  // EXTERNCOUNT, one EXTERNSHEET per sheet and the NAME records stand between PROTECT and WINDOW1.
  // The nine ids compared cover two of the three names.
  EXPECT_EQ(Ids(recs, 0, 9), (std::vector<uint16_t>{0x0809, 0x0042, 0x0019, 0x0012, 0x0016,
                                                     0x0017, 0x0017, 0x0018, 0x0018}));
  auto ext = OfId(recs, 0x0017, 0, end);
  // Name length 1, then 03, which marks a sheet of this same workbook, then "A".
  EXPECT_EQ(Hex(ext[0].data), "01 03 41");
  EXPECT_EQ(U16At(OfId(recs, 0x0016)[0].data, 0), 2);
  auto names = OfId(recs, 0x0018);
  ASSERT_EQ(names.size(), 3u);
  // A built-in name (flag 0x20) one character long, 06 for the print area, with a 21-byte formula
  // (15 00) for sheet 1. The formula is one 3D area token: FF FF is -1, extern entry 1 of this
  // file, followed at its end by rows 0 to 9 and columns 0 to 2.
  EXPECT_EQ(Hex(names[0].data),
            "20 00 00 01 15 00 01 00 01 00 00 00 00 00 06 3B FF FF 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 09 00 00 02");
  // Two areas of sheet B (extern entry 2, sheet 2), joined by one union.
  EXPECT_EQ(U16At(names[1].data, 4), 43);
  EXPECT_EQ(Hex(names[1].data.substr(4, 6)), "2B 00 02 00 02 00");
  // Skips the 15 bytes up to the formula and the first 21-byte area. FE FF is -2 for extern entry
  // 2, the sheet index is 1 counted from 0, and 14 00 is first row 20.
  EXPECT_EQ(Hex(names[1].data.substr(15 + 21, 17)),
            "3B FE FF 00 00 00 00 00 00 00 00 01 00 01 00 14 00");
  EXPECT_EQ(static_cast<uint8_t>(names[1].data.back()), 0x10);
  // Built-in name 7 holds the print titles.
  EXPECT_EQ(static_cast<uint8_t>(names[2].data[14]), 7);
  // Rows 1 to 2 across columns 0 to 255: repeated rows are stored as an area over the full width.
  EXPECT_EQ(Hex(names[2].data.substr(15 + 15)), "01 00 02 00 00 FF");
}

TEST(BIFF5Writer, TooManyPrintRangesAreLogged) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // 100 areas of 21 bytes and 99 unions make 2199 bytes, more than the 2080 a record may hold. The
  // whole name is then left out instead of being cut to fewer ranges.
  for (uint32_t i = 0; i < 100; ++i) s->PageLayout.AddPrintRange(2 * i, 0, 2 * i, 1);
  auto recs = Records(wb);
  EXPECT_TRUE(OfId(recs, 0x0018).empty());
  EXPECT_TRUE(Logged(wb, "Print ranges of worksheet \"S\" could not be saved."));
}

TEST(BIFF5Writer, ThreeDReferencesAndUnsupportedFunctions) {
  TsWorkbook wb;
  TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  s2->WriteNumberAt(0, 0, 5);
  wb.LockFormulas();
  // The result is stored by hand next to the formula; it is what gets written when the formula
  // itself cannot be.
  s1->WriteNumber(s1->WriteFormulaAt(0, 0, "=Sheet2!A1"), 5);
  s1->WriteText(s1->WriteFormulaAt(1, 0, "=HYPERLINK(\"http://x.org\")"), "http://x.org");
  s1->WriteNumber(s1->WriteFormulaAt(2, 0, "=A20000+1"), 1);
  // A range that starts inside the sheet is kept and shortened, unlike the single reference to
  // A20000 above, which makes its formula unsupported.
  s1->WriteNumber(s1->WriteFormulaAt(3, 1, "=SUM(A1:A20000)"), 6);
  wb.UnlockFormulas();
  auto recs = Records(wb);
  // The first EOF ends the globals and the second ends Sheet1, so the two indexes bracket Sheet1's
  // records.
  size_t sheet1 = AfterEOF(recs), sheet2 = AfterEOF(recs, 1);
  auto count = OfId(recs, 0x0016, sheet1, sheet2);
  ASSERT_EQ(count.size(), 1u);
  EXPECT_EQ(U16At(count[0].data, 0), 1);
  auto ext = OfId(recs, 0x0017, sheet1, sheet2);
  ASSERT_EQ(ext.size(), 1u);
  EXPECT_EQ(Hex(ext[0].data), "06 03 53 68 65 65 74 32");
  // References from cell formulas belong to the sheet that uses them. The globals get a list only
  // for defined names such as print ranges, and Sheet2 refers to no other sheet.
  EXPECT_TRUE(OfId(recs, 0x0017, 0, sheet1).empty());
  EXPECT_TRUE(OfId(recs, 0x0017, sheet2).empty());
  auto formulas = OfId(recs, 0x0006);
  // Only A1 and B4 stay formulas; A2 and A3 are written as plain values.
  ASSERT_EQ(formulas.size(), 2u);
  EXPECT_EQ(U16At(formulas[0].data, 20), 18);
  // tRef3d (in the class the token writer gives it), the first entry of the sheet's own list.
  EXPECT_EQ(formulas[0].data[22] & 0x1F, 0x1A);
  // After the token byte come -1 for extern entry 1, eight unused bytes, sheet index 1 twice, row
  // 0 with the two relative flags (00 C0) and column 0: 17 bytes, 18 with the token.
  EXPECT_EQ(Hex(formulas[0].data.substr(23)),
            "FF FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 00");
  // The range's end is cut to the last row (3F FF with both relative flags set).
  EXPECT_EQ(Hex(formulas[1].data.substr(22, 7)), "25 00 C0 FF FF 00 00");
  EXPECT_EQ(CountLogged(wb, "not supported by this file format"), 2);
  EXPECT_EQ(CountLogged(wb, "in cell A2 is not supported by this file format: HYPERLINK()"), 1);
  EXPECT_TRUE(Logged(wb, "The formula in cell A3 is not supported by this file format: "
                         "reference beyond row 16384"));
  // The values stand in for the formulas.
  auto labels = OfId(recs, 0x0204, sheet1, sheet2);
  // The text result of A2 is the only label; A3's result is a number.
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].data.substr(8), "http://x.org");
}

TEST(BIFF5Writer, FormulaStringResults) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  wb.LockFormulas();
  s->WriteText(s->WriteFormulaAt(0, 0, "=REPT(\"q\",5000)"), std::string(5000, 'q'));
  s->WriteText(s->WriteFormulaAt(1, 0, "=\"\xE6\x97\xA5\""), "\xE6\x97\xA5");
  wb.UnlockFormulas();
  auto recs = Records(wb);
  auto strings = OfId(recs, 0x0207);
  ASSERT_EQ(strings.size(), 2u);
  EXPECT_EQ(U16At(strings[0].data, 0), 255);
  // A 2-byte length and the 255 characters left of the 5000.
  EXPECT_EQ(strings[0].data.size(), 257u);
  EXPECT_EQ(strings[1].data.substr(2), "?");
  EXPECT_TRUE(Logged(wb, "Text value exceeds the 255 character limit in cell A1 and has been truncated."));
  EXPECT_TRUE(Logged(wb, "Characters not available in code page cp1252 were replaced by \"?\" in cell A2."));
}

TEST(BIFF5Writer, RowsPastTheLimitAreNotWritten) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // Rows count from 0, so 16383 is the last one the format can hold and 16384 the first one lost,
  // along with its comment and its height.
  s->WriteNumberAt(16383, 0, 1);
  s->WriteNumberAt(16384, 0, 2);
  s->WriteNumberAt(59999, 1, 3);
  s->WriteCommentAt(16384, 0, "gone");
  s->WriteRowHeight(16384, 30, suPoints);
  auto recs = Records(wb);
  auto numbers = OfId(recs, 0x0203);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(U16At(numbers[0].data, 0), 16383);
  EXPECT_TRUE(OfId(recs, 0x001C).empty());
  EXPECT_TRUE(OfId(recs, 0x0208).empty());
  // First row 0x3FFF, last row plus one 0x4000, columns 0 to 2. The row bound stops at the limit,
  // while column 1 still counts although its only cell was left out.
  EXPECT_EQ(Hex(OfId(recs, 0x0200)[0].data), "FF 3F 00 40 00 00 02 00 00 00");
  EXPECT_TRUE(Logged(wb, "This workbook contains 60000 rows, but the selected file format does "
                         "not support more than 16384 rows."));
}

// Hostile workbooks save with log lines; no record is over 2080 bytes (Walk checks).
TEST(BIFF5Writer, HostileWorkbooks) {
  struct Case {
    const char* name;
    std::function<void(TsWorkbook&)> build;
    const char* logged;  // a part of a log line, or nullptr
  };
  const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87";
  const Case cases[] = {
      {"cjk", [&](TsWorkbook& wb) {
         TsWorksheet* s = wb.AddWorksheet("\xE4\xB8\xAD");
         std::string t;
         for (int i = 0; i < 300; ++i) t += cjk;
         s->WriteTextAt(0, 0, t);
         s->WriteCommentAt(0, 0, t);
         s->PageLayout.Headers[1] = t;
       }, "were replaced by"},
      {"300-character texts", [](TsWorkbook& wb) {
         TsWorksheet* s = wb.AddWorksheet("S");
         for (uint32_t r = 0; r < 50; ++r) s->WriteTextAt(r, 0, std::string(300, 'a' + r % 26));
       }, "character limit"},
      {"5000-character formula result", [](TsWorkbook& wb) {
         TsWorksheet* s = wb.AddWorksheet("S");
         wb.LockFormulas();
         s->WriteText(s->WriteFormulaAt(0, 0, "=REPT(\"z\",5000)"), std::string(5000, 'z'));
         wb.UnlockFormulas();
       }, "character limit"},
      {"100 fonts and formats", [](TsWorkbook& wb) {
         TsWorksheet* s = wb.AddWorksheet("S");
         for (uint32_t i = 0; i < 100; ++i) {
           // Each font brings its own colour, far more than the 56 palette places (indexes 8 to
           // 63) can take.
           s->WriteFont(s->WriteNumberAt(i, 0, i), "Font" + std::to_string(i), 10, {},
                        static_cast<TsColor>(i * 0x030507));
           s->WriteNumberFormatAt(i, 1, nfCustom, "0.0\"u" + std::to_string(i) + "\"");
         }
       }, "more colors"},
      {"16,385 rows", [](TsWorkbook& wb) {
         TsWorksheet* s = wb.AddWorksheet("S");
         // The bound is inclusive, so this fills one row more than the format has.
         for (uint32_t r = 0; r <= 16384; ++r) s->WriteNumberAt(r, 0, r);
       }, "16385 rows"},
      {"long comment, selection and formula", [](TsWorkbook& wb) {
         TsWorksheet* s = wb.AddWorksheet("S");
         // 70000 does not fit the 16-bit total length in a NOTE record, and the 1000 selected
         // cells would need about 6000 bytes in one SELECTION record.
         s->WriteCommentAt(0, 0, std::string(70000, 'c'));
         for (uint32_t i = 0; i < 1000; ++i) s->Selection.push_back({i, 0, i, 0});
         std::string f = "=\"" + std::string(255, 's') + "\"";
         // Ten strings at 257 bytes each (token, length, 255 characters) and nine concatenation
         // tokens come to 2579 bytes, too long for one FORMULA record.
         for (int i = 0; i < 9; ++i) f += "&\"" + std::string(255, 't') + "\"";
         s->WriteFormulaAt(1, 0, f);
       }, "token array too long"},
  };
  for (const Case& c : cases) {
    // A fresh workbook per case keeps the log lines of one case from satisfying the next.
    TsWorkbook wb;
    c.build(wb);
    auto recs = Records(wb);
    EXPECT_FALSE(recs.empty()) << c.name;
    if (c.logged) {
      EXPECT_GT(CountLogged(wb, c.logged), 0) << c.name;
    }
  }
}

TEST(BIFF5Writer, LongCommentsSplitIntoNotes) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  std::string text;
  // The repeating alphabet makes a lost, doubled or swapped piece show up in the joined text.
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  s->WriteNumberAt(0, 0, 1);
  s->WriteTextAt(1, 2, "x");
  s->WriteCommentAt(1, 2, text);
  auto notes = OfId(Records(wb), 0x001C);
  // With 6 header bytes a record has room for at most 2074 characters, so 5000 need three records.
  ASSERT_EQ(notes.size(), 3u);
  // Row 1, column 2, then 0x1388 = 5000, the length of the whole comment and not of this piece.
  EXPECT_EQ(Hex(notes[0].data.substr(0, 6)), "01 00 02 00 88 13");
  std::string joined;
  for (const Rec& n : notes) joined += n.data.substr(6);
  EXPECT_EQ(joined, text);
}

TEST(BIFF5Writer, SavesToFileThroughTheRegistry) {
  TsWorkbook wb;
  wb.AddWorksheet("S")->WriteNumberAt(0, 0, 1);
  const std::string path = ::testing::TempDir() + "/orla-biff5-writer.xls";
  wb.WriteToFile(path, sfidBIFF5, true);
  TFileStream f(path, fmOpenRead);
  TOLEDocument doc;
  TOLEStorage().ReadOLEStream(f, doc, "Book");
  ASSERT_TRUE(doc.Stream);
  EXPECT_GT(doc.Stream->GetSize(), 100);
  // Sheet names hold 31 characters: a longer one fails the save and keeps the file there.
  const auto before = static_cast<int64_t>(f.GetSize());
  TsWorkbook bad;
  bad.AddWorksheet(std::string(32, 'n'));
  EXPECT_ANY_THROW(bad.WriteToFile(path, sfidBIFF5, true));
  // The size is read through a newly opened stream, since f was opened before the failed save.
  EXPECT_EQ(TFileStream(path, fmOpenRead).GetSize(), before);
  std::remove(path.c_str());
}

TEST(BIFF5Writer, VirtualMode) {
  TsWorkbook wb;
  wb.Options.Include(boVirtualMode);
  TsWorksheet* s = wb.AddWorksheet("V");
  s->VirtualRowCount = 3;
  s->VirtualColCount = 2;
  // The callback supplies every value during the save: text in column 0, with row 2 too long on
  // purpose, and the row number in column 1.
  s->OnWriteCellData = [](TsWorksheet*, uint32_t r, uint32_t c, TsVirtualCellValue& v, TCell*&) {
    if (c == 0)
      v = r == 2 ? std::string(300, 'v') : "t" + std::to_string(r);
    else
      v = double(r);
  };
  auto recs = Records(wb);
  auto labels = OfId(recs, 0x0204);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[1].data.substr(8), "t1");
  EXPECT_EQ(labels[2].data.size(), 8u + 255);
  // A number may be stored as a full NUMBER or as a compact RK record, so the two kinds are
  // counted together.
  EXPECT_EQ(OfId(recs, 0x0203).size() + OfId(recs, 0x027E).size(), 3u);
  EXPECT_TRUE(Logged(wb, "Text value exceeds the 255 character limit in cell A3 and has been truncated."));
}

// Through our reader: values, texts in the code page, the long comment, rich-text runs, print
// range and 3D formula come back.
TEST(BIFF5Writer, RoundTrip) {
  TsWorkbook wb;
  TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  wb.AddWorksheet("Hidden")->Options.Include(soHidden);
  s2->WriteNumberAt(0, 0, 42);
  s1->WriteTextAt(0, 1, "\xC3\x84\xE2\x82\xAC");
  const int32_t bold = wb.AddFont("Arial", 10, TsFontStyles{fssBold}, scBlack);
  TCell* rich = s1->WriteTextAt(1, 1, "bold and plain");
  // Characters 1 to 4, the word "bold", get the bold font; from character 5 on the default font
  // applies again.
  rich->SetRichTextParams({{1, bold, 0}, {5, 0, 0}});
  std::string comment;
  for (int i = 0; i < 5000; ++i) comment.push_back(static_cast<char>('a' + i % 26));
  s1->WriteNumberAt(2, 1, 7);
  s1->WriteCommentAt(2, 1, comment);
  wb.LockFormulas();
  s1->WriteNumber(s1->WriteFormulaAt(0, 0, "=Sheet2!A1"), 42);
  wb.UnlockFormulas();
  s1->PageLayout.AddPrintRange(0, 0, 9, 2);
  SaveStream(wb);  // the file for the peers, when asked for
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF5);
  // Writing leaves the position at the end, so the stream is rewound before reading.
  m.SetPosition(0);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  back.ReadFromStream(m, sfidBIFF5);
  ASSERT_EQ(back.GetWorksheetCount(), 3);
  TsWorksheet* b1 = back.GetWorksheetByIndex(0);
  EXPECT_TRUE(back.GetWorksheetByIndex(2)->Options.Contains(soHidden));
  EXPECT_EQ(b1->ReadAsTextAt(0, 1), "\xC3\x84\xE2\x82\xAC");
  EXPECT_EQ(b1->ReadComment(b1->FindCell(2, 1)), comment);
  const TCell* r = b1->FindCell(1, 1);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->RichTextParams().size(), 2u);
  EXPECT_EQ(r->RichTextParams()[0].FirstIndex, 1);
  EXPECT_EQ(r->RichTextParams()[1].FirstIndex, 5);
  // The run's font is looked up in the workbook read back and judged by its style, because font
  // numbers need not survive the trip.
  const TsFont* f = back.GetFont(r->RichTextParams()[0].FontIndex);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Style.Contains(fssBold));
  EXPECT_EQ(b1->ReadFormula(b1->FindCell(0, 0)), "Sheet2!A1");
  EXPECT_TRUE(back.ErrorMsgList.empty());
  EXPECT_EQ(b1->ReadAsTextAt(0, 0), "42");
  ASSERT_EQ(b1->PageLayout.NumPrintRanges(), 1);
  EXPECT_EQ(b1->PageLayout.GetPrintRange(0), (TsCellRange{0, 0, 9, 2}));
}

// The workbook scripts/check-xls-peers hands to the other programs (ORLA_KEEP_XLS).
TEST(BIFF5Writer, PeerSample) {
  TsWorkbook wb;
  TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  TsWorksheet* h = wb.AddWorksheet("Hidden");
  h->Options.Include(soHidden);
  h->WriteTextAt(0, 0, "hidden text");
  s2->WriteNumberAt(0, 0, 42);
  s2->WriteNumberAt(1, 0, -0.125);
  s1->WriteNumberAt(0, 0, 1.5);
  s1->WriteNumberAt(1, 0, 123456789);
  s1->WriteTextAt(0, 1, "\xC3\x84\xE2\x82\xAC");
  s1->WriteTextAt(1, 1, std::string(255, 'L'));
  s1->WriteBooleanAt(2, 1, true);
  s1->WriteErrorValue(s1->GetCell(3, 1), errDivideByZero);
  s1->WriteDateTimeWithFormat(s1->GetCell(4, 1), 45429.5, nfCustom, "yyyy-mm-dd hh:mm");
  s1->WriteNumberAt(5, 1, 3.14159);
  s1->WriteNumberFormatAt(5, 1, nfCustom, "0.00");
  s1->WriteFontStyleAt(0, 1, TsFontStyles{fssBold});
  TCell* rich = s1->WriteTextAt(6, 1, "bold and plain");
  rich->SetRichTextParams({{1, 1, 0}, {5, 0, 0}});
  std::string comment;
  for (int i = 0; i < 5000; ++i) comment.push_back(static_cast<char>('a' + i % 26));
  s1->WriteCommentAt(0, 0, comment);
  wb.LockFormulas();
  s1->WriteNumber(s1->WriteFormulaAt(2, 0, "=Sheet2!A1"), 42);
  // The stored results match what another program would calculate: (1.5 + 123456789) * 2 =
  // 246913581 here, and 42 - 0.125 = 41.875 for the sum over Sheet2.
  s1->WriteNumber(s1->WriteFormulaAt(3, 0, "=SUM(A1:A2)*2"), 246913581);
  s1->WriteText(s1->WriteFormulaAt(4, 0, "=\"ab\"&\"cd\""), "abcd");
  s1->WriteNumber(s1->WriteFormulaAt(5, 0, "=SUM(Sheet2!A1:A2)"), 41.875);
  wb.UnlockFormulas();
  s1->PageLayout.AddPrintRange(0, 0, 9, 2);
  s2->PageLayout.SetRepeatedRows(0, 0);
  s2->PageLayout.SetRepeatedCols(0, 1);
  auto recs = Records(wb);
  // One BOF for the globals and one for each of the three sheets.
  EXPECT_EQ(OfId(recs, 0x0809).size(), 4u);
  // Sheet1's print range and Sheet2's titles; the repeated rows and columns share a single name.
  EXPECT_EQ(OfId(recs, 0x0018).size(), 2u);
  EXPECT_EQ(OfId(recs, 0x001C).size(), 3u);
}

}  // namespace
}  // namespace orla
