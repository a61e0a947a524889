// The BIFF2 writer: the records it writes, walked back out of the bare stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "common/biff_test_util.h"

namespace orla {
namespace {

using Rec = test::TWalkedRec;
using test::Hex;
using test::Ids;
using test::Logged;
using test::OfId;
using test::U16At;
using test::U8At;

// The saved stream.
std::string Save(TsWorkbook& wb) {
  // Saving also fills wb.ErrorMsgList, so tests look for log lines after this call and not before
  // it.
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF2);
  std::string bytes = m.DataString();
  test::KeepSaved(bytes);
  return bytes;
}

// Walks every record: headers complete, no record over 2080 bytes, one BOF first, one EOF last.
std::vector<Rec> Walk(const std::string& s) {
  // A function that returns a value cannot use the ASSERT macros, so an empty result is reported
  // with EXPECT and guarded by the if before front() and back() are touched.
  std::vector<Rec> recs = test::WalkRecords(s, 2080);
  EXPECT_FALSE(recs.empty());
  if (!recs.empty()) {
    EXPECT_EQ(recs.front().id, 0x0009);
    EXPECT_EQ(recs.back().id, 0x000A);
  }
  return recs;
}
std::vector<Rec> Records(TsWorkbook& wb) { return Walk(Save(wb)); }

// The first cell record (or IXFE) of the given row and column; nullptr when none.
const Rec* CellRec(const std::vector<Rec>& recs, uint16_t row, uint16_t col) {
  for (const Rec& r : recs)
    if ((r.id >= 0x0001 && r.id <= 0x0006) && r.data.size() >= 4 && U16At(r.data, 0) == row &&
        U16At(r.data, 2) == col)
      return &r;
  return nullptr;
}

// The full sequence of ids is compared, so a record that is added, dropped or moved shows up here
// first. Each of the four fonts is followed by its colour record. The 16 XFs are 15 fixed ones
// plus one for the workbook's single cell format.
TEST(BIFF2Writer, NewWorkbookRecordOrder) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  auto recs = Records(wb);
  std::vector<uint16_t> expected = {0x0009, 0x0042, 0x002A, 0x002B, 0x0025};
  ASSERT_EQ(wb.GetFontCount(), 4);
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {0x0031, 0x0045});
  expected.insert(expected.end(), {0x0026, 0x0027, 0x0028, 0x0029, 0x001F});
  expected.insert(expected.end(), 21, 0x001E);
  expected.push_back(0x0019);
  expected.insert(expected.end(), 16, 0x0043);
  expected.insert(expected.end(), {0x0055, 0x0000, 0x003D, 0x003E, 0x001D, 0x000A});
  EXPECT_EQ(Ids(recs), expected);
  EXPECT_EQ(Hex(recs[0].data), "00 00 10 00");
  EXPECT_EQ(U16At(recs[1].data, 0), 1252);
  EXPECT_EQ(U16At(OfId(recs, 0x0025)[0].data, 0), 300);
  // The count record has to agree with the 21 FORMAT records that follow it.
  EXPECT_EQ(U16At(OfId(recs, 0x001F)[0].data, 0), 21);
  EXPECT_EQ(OfId(recs, 0x003D)[0].data.size(), 9u);
  EXPECT_EQ(OfId(recs, 0x003E)[0].data.size(), 14u);
  // Fonts: the default font's name and size, colour automatic black.
  const std::string font = OfId(recs, 0x0031)[0].data;
  // The name starts after two 16-bit fields and the length byte, five bytes in all, so the length
  // must be the record size less 5.
  EXPECT_EQ(U8At(font, 4), font.size() - 5);
  // The model holds points and the file twentieths of a point, hence the factor 20.
  EXPECT_EQ(U16At(font, 0), static_cast<uint16_t>(wb.GetFont(0)->Size * 20));
  EXPECT_EQ(font.substr(5), wb.GetFont(0)->FontName);
  EXPECT_EQ(U16At(OfId(recs, 0x0045)[0].data, 0), 0);
  EXPECT_TRUE(wb.ErrorMsgList.empty());
}

// Attribute bytes and XF records: default cells, a cell format of every kind of field, an
// unlocked cell and a format whose XF needs IXFE.
TEST(BIFF2Writer, CellAttributesAndXF) {
  // Cell formats are written after 15 fixed XFs, so format index n becomes XF n + 15. The test
  // relies on this shift throughout, for instance index 48 for XF 63.
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(0, 0, 1);
  TCell* c = s->WriteNumberAt(1, 1, 2);
  s->WriteFontIndex(c, 2);
  s->WriteNumberFormat(c, nfFixed, "0.00");
  s->WriteHorAlignment(c, haCenter);
  s->WriteBorders(c, TsCellBorders{cbNorth, cbSouth});
  TCell* open = s->WriteTextAt(2, 0, "open");
  TsCellFormat unlocked = wb.GetCellFormat(open->FormatIndex);
  unlocked.UsedFormattingFields.Include(uffProtection);
  // Hidden formulas without the lock is a combination that differs from the default in both bits,
  // so it shows whether each bit is written separately.
  unlocked.Protection = TsCellProtections{cpHideFormulas};
  s->WriteCellFormatRecord(open, unlocked);
  // Distinct formats: one sits at index 48 (XF 63), some have format positions above 63.
  for (uint32_t i = 0; wb.GetNumCellFormats() <= 70; ++i)
    s->WriteNumberFormatAt(10 + i, 0, nfCustom, "0\"u" + std::to_string(i) + "\"");
  // Which row gets format index 48 depends on how many formats came before, so it is searched for.
  // The scan starts at row 10, which lets 0 stand for not found.
  uint16_t row48 = 0;
  for (uint32_t r = 10; r < 90; ++r)
    if (const TCell* k = s->FindCell(r, 0); k && k->FormatIndex == 48) row48 = static_cast<uint16_t>(r);
  ASSERT_NE(row48, 0);
  auto recs = Records(wb);

  // 0x4F is the locked bit 0x40 plus XF 15, the number of cell format 0.
  EXPECT_EQ(Hex(CellRec(recs, 0, 0)->data.substr(4, 3)), "4F 00 00");
  const uint16_t xf = static_cast<uint16_t>(c->FormatIndex + 15);
  auto xfs = OfId(recs, 0x0043);
  ASSERT_EQ(xfs.size(), static_cast<size_t>(15 + wb.GetNumCellFormats()));
  // Font 2, then 0x42 for locked with format position 2, then 0x62, which is centred (0x02) with
  // top (0x20) and bottom (0x40) borders.
  EXPECT_EQ(Hex(xfs[xf].data), "02 00 42 62");
  // A cell repeats its formatting beside the XF index. The second byte, 0x82, has the font 2 in
  // its top two bits and the format position 2 below, and the third is the same 0x62 as in the XF.
  EXPECT_EQ(Hex(CellRec(recs, 1, 1)->data.substr(4, 3)),
            Hex(std::string{static_cast<char>(0x40 | xf), static_cast<char>(0x82), 0x62}));
  // Not locked, formula hidden: no 0x40, 0x80 in both.
  const uint16_t openXf = static_cast<uint16_t>(open->FormatIndex + 15);
  EXPECT_EQ(U8At(xfs[openXf].data, 2), 0x80);
  EXPECT_EQ(U8At(CellRec(recs, 2, 0)->data, 4), 0x80 | openXf);
  // XF 63 goes through IXFE, and the attribute field says 63.
  for (size_t i = 0; i + 1 < recs.size(); ++i) {
    if (recs[i + 1].id != 0x0003 || U16At(recs[i + 1].data, 0) != row48) continue;
    ASSERT_EQ(recs[i].id, 0x0044);
    EXPECT_EQ(U16At(recs[i].data, 0), 63);
    EXPECT_EQ(U8At(recs[i + 1].data, 4) & 0x3F, 63);
  }
  // Format positions 64 on do not fit the six-bit field: General, one line per format.
  int general = 0;
  for (const std::string& m : wb.ErrorMsgList)
    general += m.find("cannot be stored in BIFF2 and was written as General.") != std::string::npos;
  // Of the 64 positions that fit, 21 belong to the formats written for each workbook, which leaves
  // 43 for the user's. Each format beyond those needs one log line.
  const int userFormats = static_cast<int>(OfId(recs, 0x001E).size()) - 21;
  EXPECT_EQ(general, userFormats - (64 - 21));
  ASSERT_GT(general, 0);
  // The last XF belongs to a format that did not fit. Its byte is 0x40, locked with position 0,
  // General.
  EXPECT_EQ(U8At(xfs.back().data, 2), 0x40);
}

TEST(BIFF2Writer, TextsInTheCodePage) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // The literal is split because the letter b would otherwise extend the \xAC escape. The euro
  // sign is three bytes in UTF-8 but the single byte 0x80 in cp1252, so the length written is 3.
  s->WriteTextAt(0, 0, "a\xE2\x82\xAC" "b");
  s->WriteTextAt(4, 2, std::string(300, 'x'));
  s->WriteTextAt(1, 0, "\xE4\xB8\xAD\xE6\x96\x87 ok");
  s->WriteTextAt(2, 0, "line\rnext");
  // The 255 limit has to be applied after conversion. These are 400 bytes in UTF-8 but 200 in
  // cp1252, so nothing may be cut or logged.
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";  // 200 characters, 400 UTF-8 bytes
  s->WriteTextAt(3, 0, accented);
  auto recs = Records(wb);
  // Dropping seven bytes, row, column and three attribute bytes, leaves the length byte and the
  // text.
  auto label = [&](uint16_t row, uint16_t col) { return CellRec(recs, row, col)->data.substr(7); };
  EXPECT_EQ(Hex(label(0, 0)), "03 61 80 62");
  EXPECT_EQ(label(4, 2), static_cast<char>(255) + std::string(255, 'x'));
  EXPECT_TRUE(Logged(wb, "Text value exceeds the 255 character limit in cell C5 and has been truncated."));
  EXPECT_EQ(label(1, 0).substr(1), "?? ok");
  EXPECT_TRUE(Logged(wb, "Characters not available in code page cp1252 were replaced by \"?\" in cell A2."));
  EXPECT_EQ(label(2, 0).substr(1), "line\nnext");
  EXPECT_EQ(label(3, 0), static_cast<char>(200) + std::string(200, '\xE9'));
  // One line per cell that needs one.
  EXPECT_EQ(wb.ErrorMsgList.size(), 2u);
}

// Five formulas are written and three can be stored. COSH is refused, and so is A20000, which lies
// below the last row of this format, 16,384. The refused cells still have to appear with their
// values.
TEST(BIFF2Writer, Formulas) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(0, 0, 2);
  s->WriteFormulaAt(0, 1, "=A1*3+1");
  s->WriteFormulaAt(1, 1, "=COSH(1)");
  s->WriteFormulaAt(2, 1, "=\"ab\"&\"c\"");
  s->WriteFormulaAt(3, 1, "=A20000");
  s->WriteFormulaAt(4, 1, "=SUM(A1:A3)");
  // The results must be calculated before saving, since the file stores each one beside its
  // formula and a refused formula leaves nothing but its result.
  wb.CalcFormulas();
  auto recs = Records(wb);
  auto formulas = OfId(recs, 0x0006);
  ASSERT_EQ(formulas.size(), 3u);
  for (const Rec& f : formulas) {
    // The fixed part is 17 bytes: seven for position and attributes, eight for the result, one for
    // the flags and one for the token length, which sits at offset 16.
    EXPECT_EQ(f.data.size(), 17u + U8At(f.data, 16));
    EXPECT_EQ(U8At(f.data, 15), 1);
  }
  // Function numbers are one byte: SUM is a variable-argument token with count 1 and number 4.
  EXPECT_EQ(Hex(formulas[2].data.substr(formulas[2].data.size() - 3)), "42 01 04");
  // The text result follows in a STRING record.
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i].id == 0x0006 && U16At(recs[i].data, 0) == 2) {
      // A text does not fit in the result field. Kind 0 with the FF FF ending says that it
      // follows, and the STRING must be the very next record, because nothing in it names its
      // cell.
      EXPECT_EQ(Hex(recs[i].data.substr(7, 8)), "00 00 00 00 00 00 FF FF");
      ASSERT_EQ(recs[i + 1].id, 0x0207);
      EXPECT_EQ(Hex(recs[i + 1].data), "03 61 62 63");
    }
  // Refused formulas leave their value and one line each.
  EXPECT_EQ(CellRec(recs, 1, 1)->id, 0x0003);
  // A20000 is empty, so this refused formula has no number to leave and the cell becomes a BLANK
  // record.
  EXPECT_EQ(CellRec(recs, 3, 1)->id, 0x0001);
  EXPECT_TRUE(Logged(wb, "The formula in cell B2 is not supported by this file format: COSH()"));
  EXPECT_TRUE(Logged(wb, "The formula in cell B4 is not supported by this file format: reference beyond the sheet limits"));
}

TEST(BIFF2Writer, LongFormulaResultsAndTokenArrays) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // The result has 5000 characters and the STRING length is a single byte, so the text is cut to
  // 255. The formula itself is short and stays.
  TCell* c = s->WriteFormulaAt(0, 0, "=REPT(\"ab\",2500)");
  std::string sum = "=1";
  // This builds 1+A2+...+A61. Its tokens take 3 bytes for the 1, 240 for the 60 references and 60
  // for the additions, 303 in all, more than the one-byte length can state.
  for (int i = 0; i < 60; ++i) sum += "+A" + std::to_string(i + 2);
  s->WriteFormulaAt(1, 1, sum);
  wb.CalcFormulas();
  // The model must still hold the full text before saving; otherwise the cut found below could not
  // be put down to the writer.
  ASSERT_EQ(s->ReadAsText(c).size(), 5000u);
  auto recs = Records(wb);
  auto strings = OfId(recs, 0x0207);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(U8At(strings[0].data, 0), 255);
  EXPECT_TRUE(Logged(wb, "Text value exceeds the 255 character limit in cell A1 and has been truncated."));
  // 60 references of 4 bytes: over 255 token bytes, so the value is written.
  EXPECT_EQ(CellRec(recs, 1, 1)->id, 0x0003);
  EXPECT_TRUE(Logged(wb, "The formula in cell B2 is not supported by this file format: token array too long"));
}

// Columns 2 and 5 share a format and end up in one record whose end, 6, is excluded. For rows, the
// test sets a fixed height, an automatic one and a format without a height, one for each form of
// the ROW record.
TEST(BIFF2Writer, ColumnsAndRows) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  TCell* c = s->WriteNumberAt(0, 0, 1);
  s->WriteHorAlignment(c, haRight);
  s->WriteColFormatIndex(2, c->FormatIndex);
  s->WriteColFormatIndex(5, c->FormatIndex);
  s->WriteRowHeight(3, 30, suPoints);
  s->WriteRowHeight(4, 20, suPoints, rhtAuto);
  TRow info;
  info.FormatIndex = c->FormatIndex;
  s->WriteRowInfo(6, info);
  auto recs = Records(wb);
  auto defaults = OfId(recs, 0x0020);
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(U16At(defaults[0].data, 0), 2);
  EXPECT_EQ(U16At(defaults[0].data, 2), 6);
  // One attribute triple per column 2..5 (right-aligned), then two zero bytes.
  ASSERT_EQ(defaults[0].data.size(), 4u + 3 * 4 + 2);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(U8At(defaults[0].data, 4 + 3 * k + 2), 3) << k;
  auto rows = OfId(recs, 0x0008);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].data.size(), 13u);
  // 30 points are 600 twentieths. The automatic row below has 400 for its 20 points, with bit
  // 0x8000 added to say that the height was not set by hand.
  EXPECT_EQ(U16At(rows[0].data, 6), 600);
  EXPECT_EQ(U16At(rows[1].data, 6), 0x8000 | 400);
  // A row with a format is 18 bytes long instead of 13: the flag at offset 10 announces three
  // attribute bytes and a 16-bit XF index, which therefore starts at offset 16.
  ASSERT_EQ(rows[2].data.size(), 18u);
  EXPECT_EQ(U8At(rows[2].data, 10), 1);
  EXPECT_EQ(U16At(rows[2].data, 16), c->FormatIndex + 15);
}

// The PANE record has ten bytes in BIFF2 as in later generations; a nine-byte one is refused
// by strict readers. The frozen rows and columns read back.
TEST(BIFF2Writer, FrozenPanesRecord) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(5, 5, 1);
  s->Options.Include(soHasFrozenPanes);
  // Width and height differ on purpose, so that swapped fields would show in the bytes as well as
  // after reading back.
  s->LeftPaneWidth = 2;
  s->TopPaneHeight = 3;
  const std::string saved = Save(wb);
  auto panes = OfId(Walk(saved), 0x0041);
  ASSERT_EQ(panes.size(), 1u);
  // The fields are the 2 frozen columns, the 3 frozen rows, the first visible row 3 and the first
  // visible column 2 of the scrolling part. The last two bytes are zero.
  EXPECT_EQ(Hex(panes[0].data), "02 00 03 00 03 00 02 00 00 00");

  TsWorkbook back;
  TMemoryStream m(saved);
  back.ReadFromStream(m, sfidBIFF2);
  const TsWorksheet* r = back.GetWorksheetByIndex(0);
  EXPECT_TRUE(r->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(r->LeftPaneWidth, 2);
  EXPECT_EQ(r->TopPaneHeight, 3);
}

// The file has room for one password, shared by workbook and sheet. One alone or two equal ones
// are written as a 16-bit number. Two different ones, another algorithm, or text that is not
// hexadecimal, such as "xyz", lead to no record and a log line.
TEST(BIFF2Writer, Passwords) {
  struct Case {
    const char* wbHash;
    TsCryptoAlgorithm wbAlg;
    const char* wsHash;
    TsCryptoAlgorithm wsAlg;
    int written;  // -1 none
    const char* log;
  };
  const Case cases[] = {
      {"0abc", caExcel, "", caUnknown, 0x0ABC, nullptr},
      {"", caUnknown, "1234", caExcel, 0x1234, nullptr},
      {"0abc", caExcel, "0abc", caExcel, 0x0ABC, nullptr},
      {"0abc", caSHA1, "", caUnknown, -1,
       "Password removed (Hashing algorithm not compatible with Excel)"},
      {"0abc", caExcel, "0abd", caExcel, -1,
       "Password removed (BIFF2 requires matching workbook and worksheet passwords)"},
      {"xyz", caExcel, "", caUnknown, -1, "Password removed (Not valid)."},
  };
  for (const Case& k : cases) {
    // Each case needs its own workbook, because log lines would otherwise carry over and satisfy
    // the next case.
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    wb.CryptoInfo.PasswordHash = k.wbHash;
    wb.CryptoInfo.Algorithm = k.wbAlg;
    s->CryptoInfo.PasswordHash = k.wsHash;
    s->CryptoInfo.Algorithm = k.wsAlg;
    auto pw = OfId(Records(wb), 0x0013);
    if (k.written < 0) {
      EXPECT_TRUE(pw.empty()) << k.wbHash << " " << k.wsHash;
      EXPECT_TRUE(Logged(wb, k.log)) << k.log;
    } else {
      ASSERT_EQ(pw.size(), 1u) << k.wbHash << " " << k.wsHash;
      EXPECT_EQ(U16At(pw[0].data, 0), k.written);
    }
  }
}

// Set options on back before calling, as the formula test below does; they cannot affect a stream
// that has already been read.
TsWorkbook* ReadBack(const std::string& bytes, TsWorkbook& back) {
  TMemoryStream in(bytes);
  back.ReadFromStream(in, sfidBIFF2);
  return &back;
}

// What our reader sees in what we wrote: values, formulas, formats, fonts, sizes.
TEST(BIFF2Writer, ReadsBack) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Data");
  s->WriteNumberAt(0, 0, 1.5);
  s->WriteTextAt(0, 1, "caf\xC3\xA9 \xE2\x82\xAC");
  s->WriteBooleanAt(1, 0, true);
  s->WriteErrorValue(s->GetCell(1, 1), errDivideByZero);
  // The half day in 45429.5 is noon, so the check after reading covers the time of day along with
  // the date.
  s->WriteDateTimeWithFormat(s->GetCell(2, 0), 45429.5, nfShortDateTime);
  TCell* fixed = s->WriteNumberAt(2, 1, 3.14159);
  s->WriteNumberFormat(fixed, nfFixed, "0.00");
  s->WriteHorAlignment(fixed, haRight);
  s->WriteBorders(fixed, TsCellBorders{cbWest, cbSouth});
  TCell* bold = s->WriteTextAt(3, 0, "bold");
  s->WriteFont(bold, "Times New Rom\xC3\xA1n", 14, TsFontStyles{fssBold}, scBlack);
  s->WriteFormulaAt(4, 0, "=A1*2");
  s->WriteFormulaAt(4, 1, "=B1&\"!\"");
  s->WriteFormulaAt(4, 2, "=A1>1");
  s->WriteFormulaAt(4, 3, "=1/0");
  wb.CalcFormulas();
  s->WriteColWidth(1, 20, suChars);
  s->WriteRowHeight(3, 24, suPoints);
  // At 5000 characters the comment is longer than the 2080 bytes a record may have, so it has to
  // be split over several records and joined again by the reader.
  s->WriteCommentAt(0, 0, std::string(5000, 'n'));
  TsWorkbook back;
  // This is set before reading so that the formula texts can be compared as well as the results.
  // They come back without the leading equals sign.
  back.Options.Include(boReadFormulas);
  ReadBack(Save(wb), back);
  ASSERT_EQ(back.GetWorksheetCount(), 1);
  TsWorksheet* b = back.GetWorksheetByIndex(0);
  EXPECT_EQ(b->ReadAsTextAt(0, 0), "1.5");
  EXPECT_EQ(b->ReadAsTextAt(0, 1), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(b->FindCell(1, 0)->ContentType, ctBoolean);
  EXPECT_EQ(b->FindCell(1, 1)->ErrorValue, errDivideByZero);
  EXPECT_EQ(b->FindCell(2, 0)->ContentType, ctDateTime);
  EXPECT_DOUBLE_EQ(b->FindCell(2, 0)->DateTimeValue, 45429.5);
  EXPECT_EQ(b->ReadAsTextAt(2, 1), "3.14");
  const TsCellFormat f = back.GetCellFormat(b->FindCell(2, 1)->FormatIndex);
  EXPECT_EQ(f.HorAlignment, haRight);
  EXPECT_EQ(f.Border, (TsCellBorders{cbWest, cbSouth}));
  const TsFont* font = back.GetFont(back.GetCellFormat(b->FindCell(3, 0)->FormatIndex).FontIndex);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontName, "Times New Rom\xC3\xA1n");
  EXPECT_FLOAT_EQ(font->Size, 14);
  EXPECT_TRUE(font->Style.Contains(fssBold));
  EXPECT_EQ(b->ReadFormula(b->FindCell(4, 0)), "A1*2");
  // A1 holds 1.5, so A1*2 gives 3. Checking the text as well as the formula shows that both were
  // stored.
  EXPECT_EQ(b->ReadAsTextAt(4, 0), "3");
  EXPECT_EQ(b->ReadAsTextAt(4, 1), "caf\xC3\xA9 \xE2\x82\xAC!");
  EXPECT_EQ(b->ReadFormula(b->FindCell(4, 1)), "B1&\"!\"");
  EXPECT_EQ(b->FindCell(4, 2)->ContentType, ctBoolean);
  EXPECT_EQ(b->FindCell(4, 3)->ErrorValue, errDivideByZero);
  // Widths are stored in 1/256 of a character and row heights in 1/20 of a point, so a small
  // tolerance is allowed.
  EXPECT_NEAR(b->GetColWidth(1, suChars), 20, 0.01);
  EXPECT_NEAR(b->GetRowHeight(3, suPoints), 24, 0.01);
  EXPECT_EQ(b->ReadComment(b->FindCell(0, 0)), std::string(5000, 'n'));
}

// Hostile contents save with log lines, no record over 2080 bytes, and read back.
TEST(BIFF2Writer, HostileWorkbooks) {
  // Each case builds a workbook, lists the log lines that saving must produce and checks what
  // reads back. Other lines may be logged too; the loop at the end looks just for those listed.
  struct Case {
    const char* name;
    std::function<void(TsWorkbook&)> build;
    std::vector<std::string> logs;  // lines the save must log
    std::function<void(TsWorksheet&)> check;
  };
  // The first case captures this string by reference, so it must stay alive until the loop at the
  // end has run the build functions.
  const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87";
  std::vector<Case> cases;
  cases.push_back({"cjk",
                   [&](TsWorkbook& wb) {
                     TsWorksheet* s = wb.AddWorksheet("S");
                     s->WriteTextAt(0, 0, cjk);
                     TCell* c = s->WriteTextAt(1, 0, "x");
                     s->WriteFont(c, cjk + "Font", 10, {}, scBlack);
                   },
                   {"Characters not available in code page cp1252 were replaced by \"?\" in cell A1."},
                   [](TsWorksheet& b) { EXPECT_EQ(b.ReadAsTextAt(0, 0), "??"); }});
  cases.push_back({"long texts and names",
                   [](TsWorkbook& wb) {
                     TsWorksheet* s = wb.AddWorksheet("S");
                     s->WriteTextAt(0, 0, std::string(300, 't'));
                     TCell* c = s->WriteNumberAt(1, 0, 1);
                     s->WriteFont(c, std::string(300, 'F'), 10, {}, scBlack);
                     // With the quotes and the leading 0 the format has 303 bytes, so it exceeds
                     // the one-byte length as the font name does. One message covers both.
                     s->WriteNumberFormat(c, nfCustom, "0\"" + std::string(300, 'u') + "\"");
                     s->PageLayout.Headers[1] = std::string(300, 'h');
                   },
                   {"Text value exceeds the 255 character limit in cell A1 and has been truncated.",
                    "A font name or number format longer than 255 bytes was cut.",
                    "Header/footer text has been truncated to 255 characters."},
                   [](TsWorksheet& b) { EXPECT_EQ(b.ReadAsTextAt(0, 0), std::string(255, 't')); }});
  cases.push_back({"long formula result",
                   [](TsWorkbook& wb) {
                     wb.AddWorksheet("S")->WriteFormulaAt(0, 0, "=REPT(\"x\",5000)");
                     wb.CalcFormulas();
                   },
                   {"Text value exceeds the 255 character limit in cell A1 and has been truncated."},
                   [](TsWorksheet& b) { EXPECT_EQ(b.ReadAsTextAt(0, 0), std::string(255, 'x')); }});
  cases.push_back({"100 fonts and formats",
                   [](TsWorkbook& wb) {
                     TsWorksheet* s = wb.AddWorksheet("S");
                     for (uint32_t i = 0; i < 100; ++i) {
                       TCell* c = s->WriteNumberAt(i, 0, i);
                       s->WriteFont(c, "Font" + std::to_string(i), 10, {}, scBlack);
                       s->WriteNumberFormatAt(i, 1, nfCustom, "0\"u" + std::to_string(i) + "\"");
                       // The number is written after the format, into the cell that the format
                       // call created, and has to keep that format.
                       s->WriteNumber(s->FindCell(i, 1), i);
                     }
                   },
                   {"Number format \"0\"u99\"\" cannot be stored in BIFF2 and was written as General."},
                   [](TsWorksheet& b) {
                     // User formats start at position 21, so "u5" sits at 26 and is kept.
                     // Positions end at 63, which "u42" takes; "u99" is beyond them and its cell
                     // shows a plain 99.
                     EXPECT_EQ(b.ReadAsTextAt(5, 1), "5u5");
                     EXPECT_EQ(b.ReadAsTextAt(99, 1), "99");
                     const TsWorkbook* wb = b.Workbook;
                     const TsFont* f = wb->GetFont(wb->GetCellFormat(b.FindCell(99, 0)->FormatIndex).FontIndex);
                     ASSERT_NE(f, nullptr);
                     // Fonts are not under the six-bit limit: the XF has a full byte for them, so
                     // even the last one must come back by name.
                     EXPECT_EQ(f->FontName, "Font99");
                   }});
  cases.push_back({"16,385 rows",
                   [](TsWorkbook& wb) {
                     TsWorksheet* s = wb.AddWorksheet("S");
                     s->WriteNumberAt(16383, 0, 1);
                     // Rows count from 0, so 16383 is the last one that can be stored and 16384 is
                     // already outside. The height set for that row and the reference to A16385 go
                     // beyond the same limit in two other ways.
                     s->WriteNumberAt(16384, 0, 2);
                     s->WriteRowHeight(16384, 30, suPoints);
                     s->WriteFormulaAt(0, 0, "=A16385");
                   },
                   {"This workbook contains 16385 rows, but the selected file format does not support more than 16384 rows.",
                    "The formula in cell A1 is not supported by this file format: reference beyond the sheet limits"},
                   [](TsWorksheet& b) {
                     EXPECT_EQ(b.ReadAsTextAt(16383, 0), "1");
                     EXPECT_EQ(b.FindCell(16384, 0), nullptr);
                   }});
  cases.push_back({"two sheets",
                   [](TsWorkbook& wb) {
                     // The first sheet is the one that is kept. The different values 1 and 2 show
                     // which of them was saved.
                     wb.AddWorksheet("First")->WriteNumberAt(0, 0, 1);
                     wb.AddWorksheet("Second")->WriteNumberAt(0, 0, 2);
                   },
                   {"BIFF2 files hold one worksheet: worksheet \"Second\" was not saved."},
                   [](TsWorksheet& b) { EXPECT_EQ(b.ReadAsTextAt(0, 0), "1"); }});
  for (Case& c : cases) {
    // The case name is added to each failure message inside the loop, including those from Walk,
    // which does not know the case.
    SCOPED_TRACE(c.name);
    TsWorkbook wb;
    c.build(wb);
    const std::string bytes = Save(wb);
    // The result is not used; the call is made for its checks on record sizes and on the first and
    // last record.
    Walk(bytes);
    for (const std::string& line : c.logs) EXPECT_TRUE(Logged(wb, line)) << line;
    TsWorkbook back;
    ReadBack(bytes, back);
    ASSERT_EQ(back.GetWorksheetCount(), 1);
    c.check(*back.GetWorksheetByIndex(0));
  }
}

// Virtual mode: the handler's cells, only those within the 16,384 rows.
TEST(BIFF2Writer, VirtualMode) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("V");
  wb.Options.Include(boVirtualMode);
  // Six rows more than the format can hold, so the writer has to stop at its own limit and not at
  // the count given here.
  s->VirtualRowCount = 16390;
  s->VirtualColCount = 2;
  s->OnWriteCellData = [](TsWorksheet*, uint32_t r, uint32_t c, TsVirtualCellValue& v, TCell*&) {
    // Column 0 gets numbers and column 1 texts. Rows for which v is left alone must produce no
    // record, as the counts below show.
    if (r % 1000 == 0 || r >= 16380) v = c == 0 ? TsVirtualCellValue(double(r)) : TsVirtualCellValue("t" + std::to_string(r));
    if (r == 1 && c == 0) v = true;  // a boolean stays a boolean
  };
  auto recs = Records(wb);
  const auto dims = OfId(recs, 0x0000);
  ASSERT_EQ(dims.size(), 1u);
  // The field holds the last row plus one, and so the cut row count of 16384 instead of 16390.
  EXPECT_EQ(U16At(dims[0].data, 2), 16384);
  // Rows 0, 1000 and so on to 16000 are 17, and 16380 to 16383 are 4 more. Rows 16384 to 16389
  // would also match the handler's condition but lie outside the sheet. The boolean in row 1 has
  // another record type and is not counted.
  EXPECT_EQ(OfId(recs, 0x0003).size(), 17u + 4u);
  EXPECT_EQ(OfId(recs, 0x0004).size(), 17u + 4u);
  TsWorkbook back;
  // The workbook is saved a second time here, so the handler has to give the same cells whenever
  // it is asked.
  ReadBack(Save(wb), back);
  EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(16383, 1), "t16383");
  const TCell* flag = back.GetWorksheetByIndex(0)->FindCell(1, 0);
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->ContentType, ctBoolean);
  EXPECT_TRUE(flag->BoolValue);
}

TEST(BIFF2Writer, NoWorksheet) {
  TsWorkbook wb;
  TMemoryStream m;
  try {
    wb.WriteToStream(m, sfidBIFF2);
    // This line is reached if saving succeeds, which would mean that a file without any sheet had
    // been written. An exception outside the writer's type passes the catch and fails the test as
    // well.
    ADD_FAILURE();
  } catch (const EReVuriradedozWriter& e) {
    EXPECT_STREQ(e.what(), "Worksheet not found.");
  }
}

}  // namespace
}  // namespace orla
