/*
 * Pins the helpers that the BIFF readers and writers share, with no file on disk: values are
 * decoded from literal bytes, looked up in tables, or cut out of a record stream built in memory.
 * The stream tests build on one another: a record stream hands out a record, and a continued view
 * opened on that record joins its CONTINUE segments and moves the same stream past them. Lookups
 * that fail answer with a neutral value such as an empty name, zero or false, and the damage log
 * writes its lines into the workbook's message list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "orla/formats/biff/common/biff_records.h"
#include "orla/formats/biff/common/biff_tables.h"
#include "orla/formats/common/shared_tables.h"
#include "orla/io/codepage.h"
#include "biff_test_util.h"

namespace orla::test {
namespace {

// An RK value packs a number into 32 bits. Bit 0 means divide by 100, and bit 1 means the upper 30
// bits are a signed integer; otherwise they are the top bits of a double. So 0xFFFFFFFF is the
// integer -1 divided by 100, -0.01, and 0x3FF00001 is the double 1.0 divided by 100, 0.01.
TEST(BiffConversions, RKValues) {
  struct Case {
    uint8_t b[4];
    double value;
  } cases[] = {
      {{0x02, 0x00, 0x00, 0x00}, 0.0},   {{0xFE, 0xFF, 0xFF, 0xFF}, -1.0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, -0.01}, {{0x00, 0x00, 0xF0, 0x3F}, 1.0},
      {{0x01, 0x00, 0xF0, 0x3F}, 0.01},  {{0x00, 0xC0, 0x5E, 0x40}, 123.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DecodeRKValue(GetLE32(c.b)), c.value);
}

// The 1904 system shifts whole dates by 1462 days, so 1.0 becomes 1463.0 and back, while a pure
// time such as 0.25 is left alone in both systems. An error code with no counterpart gives errOK
// when read and 0 when written.
TEST(BiffConversions, DatesAndErrors) {
  EXPECT_EQ(ConvertExcelDateTimeToDateTime(60.5, dm1900), 60.5);
  EXPECT_EQ(ConvertExcelDateTimeToDateTime(61.0, dm1900), 61.0);
  EXPECT_EQ(ConvertExcelDateTimeToDateTime(0.25, dm1900), 0.25);
  EXPECT_EQ(ConvertExcelDateTimeToDateTime(0.25, dm1904), 0.25);
  EXPECT_EQ(ConvertExcelDateTimeToDateTime(1.0, dm1904), 1463.0);
  EXPECT_EQ(ConvertDateTimeToExcelDateTime(1463.0, dm1904), 1.0);
  EXPECT_EQ(ConvertFromExcelError(0x24), errOverflow);
  EXPECT_EQ(ConvertFromExcelError(0x01), errOK);
  EXPECT_EQ(ConvertToExcelError(errFormulaNotSupported), 0x00);
}

// An unknown number gives an empty name and an unknown name gives 0. The name lookup ignores case.
TEST(BiffConversions, CodePageTable) {
  EXPECT_EQ(CodePageName(32769), "cp1252");
  EXPECT_EQ(CodePageName(1200), "ucs2le");
  EXPECT_EQ(CodePageName(65001), "");
  EXPECT_EQ(CodePageValue("CP1250"), 1250);
  EXPECT_EQ(CodePageValue("utf8"), 0);
}

// Far-eastern, DOS and Mac code pages are read (the text converts through their names) but are
// never chosen for writing.
TEST(BiffConversions, ReadOnlyCodePages) {
  struct Case {
    uint16_t value;
    const char* name;
    std::string bytes, utf8;
  };
  // Two numbers may share one name, as 10000 and 32768 do. Number 367 is read as cp1252, so its
  // byte 0x80 gives the euro sign instead of failing.
  const Case cases[] = {
      {932, "cp932", "\x93\xFA\x96\x7B", "日本"},
      {936, "cp936", "\xD6\xD0", "中"},
      {949, "cp949", "\xC7\xD1", "한"},
      {950, "cp950", "\xA4\xA4", "中"},
      {737, "cp737", "\x80", "Α"},
      {775, "cp775", "\x80", "Ć"},
      {857, "cp857", "\x80", "Ç"},
      {860, "cp860", "\x84", "ã"},
      {861, "cp861", "\x8B", "Ð"},
      {862, "cp862", "\x80", "א"},
      {863, "cp863", "\x84", "Â"},
      {864, "cp864", "\xA9", "ﺏ"},
      {865, "cp865", "\x9B", "ø"},
      {869, "cp869", "\xA4", "Α"},
      {10000, "mactintosh", "\x80", "Ä"},
      {32768, "mactintosh", "\x8A", "ä"},
      {367, "cp1252", "A\x80", "A€"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CodePageName(c.value), c.name);
    EXPECT_EQ(ConvertEncodingToUTF8(c.bytes, CodePageName(c.value)), c.utf8);
  }
  EXPECT_EQ(CodePageValue("cp932"), 0);
  EXPECT_EQ(CodePageValue("mactintosh"), 0);
  EXPECT_EQ(CodePageValue("cp1252"), 1252);
}

TEST(BiffConversions, Tables) {
  std::vector<std::string> list;
  // 163 is the last index to fill, not a count, hence 164 entries; indexes without a built-in
  // format hold empty strings.
  AddBuiltinBiffFormats(list, DefaultFormatSettings(), 163);
  ASSERT_EQ(list.size(), 164u);
  EXPECT_EQ(list[49], "@");
  EXPECT_EQ(list[163], "");
  TPaperSize p;
  ASSERT_TRUE(GetPaperSize(9, p));
  EXPECT_EQ(p.Width, 210);
  EXPECT_EQ(p.Height, 297);
  ASSERT_TRUE(GetPaperSize(1, p));
  EXPECT_DOUBLE_EQ(p.Width, 215.9);
  EXPECT_DOUBLE_EQ(p.Height, 279.4);
  // Paper 48 is found but has no size, so a true result does not promise usable dimensions.
  ASSERT_TRUE(GetPaperSize(48, p));
  EXPECT_EQ(p.Width, 0);
  EXPECT_FALSE(GetPaperSize(91, p));

  TsBIFFExternSheetList sheets;
  EXPECT_EQ(sheets.AddSheet("Jan"), 0);
  EXPECT_EQ(sheets.AddSheet("Mar"), 1);
  EXPECT_EQ(sheets.AddSheet("Jan"), 0);
  EXPECT_EQ(sheets.Count(), 2);

  // Both sheet indexes start at -1 and the two names travel in one tab-separated text. Each update
  // fills the end of the range whose name matches.
  TsRPNFormula f = CreateRPNFormula(RPNCellRange3D(-1, 0, 0, -1, 2, 3, {}, nullptr));
  f[0].SheetText = "Jan\tMar";
  TsBIFFDefinedName name(std::string(1, kBuiltinNamePrintArea), f, 0);
  name.UpdateSheetIndex("Jan", 2);
  name.UpdateSheetIndex("Mar", 4);
  EXPECT_EQ(name.Formula[0].Sheet, 2);
  EXPECT_EQ(name.Formula[0].Sheet2, 4);
}

TEST(BiffRecordStream, FramingAndTruncation) {
  // A record has a 4-byte header, so the second one starts at 4 + 14 = 18 and the third at 18 + 4
  // + 6 = 28.
  std::string data = Rec(0x0203, std::string(14, '\0')) + Rec(0x0201, std::string(6, '\0'));
  data += U16(0x0006) + U16(30) + "short";  // runs past the end
  TBIFFRecordStream rs(data);
  TBIFFRecord rec;
  ASSERT_TRUE(rs.Next(rec));
  EXPECT_EQ(rec.Id, 0x0203);
  EXPECT_EQ(rec.Size(), 14u);
  ASSERT_TRUE(rs.Next(rec));
  EXPECT_EQ(rec.Offset, 18u);
  // The third record announces 30 bytes but 5 follow. Next fails, yet still fills in id and offset
  // so that the damage can be reported.
  EXPECT_FALSE(rs.Next(rec));
  EXPECT_TRUE(rs.Truncated());
  EXPECT_EQ(rec.Id, 0x0006);
  EXPECT_EQ(rec.Offset, 28u);
}

TEST(BiffRecordStream, ContinuedViewCrossesSegments) {
  std::string data = Rec(0x00FC, Bytes({1, 2, 3})) + Rec(INT_EXCEL_ID_CONTINUE, Bytes({4, 5})) +
                     Rec(INT_EXCEL_ID_CONTINUE, Bytes({6})) + Rec(0x000A, "");
  TBIFFRecordStream rs(data);
  TBIFFRecord rec;
  ASSERT_TRUE(rs.Next(rec));
  TBIFFContinuedView v(rec, rs);
  EXPECT_EQ(v.SegmentCount(), 3u);
  EXPECT_EQ(v.U16(), 0x0201);
  EXPECT_EQ(v.U16(), 0x0403);  // crosses into the first CONTINUE
  EXPECT_FALSE(v.AtSegmentStart());
  EXPECT_EQ(v.U8(), 5);
  // The first CONTINUE is used up here, and EnsureData steps into the next segment. Reading on
  // past the last segment gives 0 and clears Ok instead of throwing.
  ASSERT_TRUE(v.EnsureData());
  EXPECT_TRUE(v.AtSegmentStart());
  EXPECT_EQ(v.U8(), 6);
  EXPECT_TRUE(v.AtEnd());
  EXPECT_EQ(v.U8(), 0);
  EXPECT_FALSE(v.Ok());
  ASSERT_TRUE(rs.Next(rec));
  EXPECT_EQ(rec.Id, 0x000A);  // the stream stands behind the CONTINUE records
}

TEST(BiffRecordStream, DamageLogIsBounded) {
  TsWorkbook wb;
  TBIFFDamageLog log(&wb);
  // The first 100 reports get a line each, the 101st line closes the log, and the remaining
  // reports add nothing.
  for (int i = 0; i < 150; ++i) log.Report(0x0203, 16);
  ASSERT_EQ(wb.ErrorMsgList.size(), 101u);
  EXPECT_EQ(wb.ErrorMsgList[0], "Damaged record 0x0203 at offset 16.");
  EXPECT_EQ(wb.ErrorMsgList[100], "Further damaged records were skipped.");
}

}  // namespace
}  // namespace orla::test
