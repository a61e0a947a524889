// The BIFF2 reader on record streams built byte by byte: probe, cells and their XFs, formula
// results, fonts, formats, rows and columns, protection, date modes, code pages and damage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "orla/base/exceptions.h"
#include "orla/formats/biff/biff2_reader.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "biff8_records_util.h"
#include "biff_fixture_util.h"

namespace orla {
namespace {

using test::TBiffBytes;
using test::TBiffStream;
using ::testing::Contains;
using ::testing::HasSubstr;

// The height is in twentieths of a point, so the default 200 makes a 10-point font, and flag bit
// 0x01 is bold. The name goes in as raw bytes behind a one-byte length, so it must already be in
// the stream's code page and hold at most 255 bytes.
TBiffBytes Font(const std::string& name, uint16_t height = 200, uint16_t flags = 0) {
  return TBiffBytes().U16(height).U16(flags).U8(static_cast<uint8_t>(name.size())).Str(name);
}

// The record carries no index of its own. An XF names a format by its position among the FORMAT
// records, so the order in which a test adds them decides what its XFs mean.
TBiffBytes Format(const std::string& code) {
  return TBiffBytes().U8(static_cast<uint8_t>(code.size())).Str(code);
}

// XF: font, number-format position with the protection bits, alignment / border byte.
TBiffBytes XF(uint8_t font = 0, uint8_t b2 = 0x40, uint8_t b3 = 0) {
  // b2 holds the format position in its low six bits, 0x40 for locked and 0x80 for hidden
  // formulas. b3 holds the alignment in its low three bits, the borders in 0x08 to 0x40 and
  // shading in 0x80. For example, b2 = 0x42 is a locked cell with the format at position 2.
  return TBiffBytes().U8(font).U8(0).U8(b2).U8(b3);
}

// Row, column and the attribute bytes of a cell naming XF xf (63: the IXFE's).
TBiffBytes Cell(uint16_t row, uint16_t col, uint8_t xf = 0) {
  // These seven bytes open each cell record and the caller appends the value. Keep xf within 0 to
  // 63, because the two bits above it in the same byte are protection flags. The other two
  // attribute bytes stay zero, and the tests still expect the formatting of the named XF.
  return TBiffBytes().U16(row).U16(col).U8(xf).U8(0).U8(0);
}

// BOF, one font, General, date and "0.00" formats, XF 0 (General), XF 1 (date), XF 2 ("0.00"),
// then the records, then EOF.
std::string Stream(const TBiffStream& records, bool withFormats = true) {
  // Fonts and formats come before the XFs that refer to them by position. The caller's records
  // follow all of these, so the first FORMAT a test adds has position 3 and its first XF is number
  // 3. A test that needs its own font 0, or a code page ahead of the fonts, has to build the whole
  // stream itself.
  TBiffStream s;
  s.Rec(0x0009, TBiffBytes().U16(0).U16(0x0010));
  if (withFormats) {
    s.Rec(0x0031, Font("Arial"));
    s.Rec(0x001E, Format("General"));
    s.Rec(0x001E, Format("yyyy-mm-dd"));
    s.Rec(0x001E, Format("0.00"));
    s.Rec(0x0043, XF(0, 0x40));
    s.Rec(0x0043, XF(0, 0x41));
    s.Rec(0x0043, XF(0, 0x42));
  }
  // The explicit length of 4 is needed because the EOF record contains zero bytes; without it the
  // string would end after 0x0A.
  return s.str() + records.str() + std::string("\x0A\x00\x00\x00", 4);
}

// Exceptions pass through to the caller. Options such as boReadFormulas must be set on the
// workbook before this call, since the whole stream is read here.
void Read(TsWorkbook& wb, const std::string& data) {
  TMemoryStream m(data);
  wb.ReadFromStream(m, sfidBIFF2);
}

// Returning the message lets a test compare it with EXPECT_EQ. A load that succeeds gives the "(no
// exception)" text, which then shows up in the failure output instead of passing unnoticed.
std::string ReadError(const std::string& data) {
  TsWorkbook wb;
  try {
    Read(wb, data);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

TsWorksheet* Sheet(TsWorkbook& wb) { return wb.GetWorksheetByIndex(0); }

// A missing cell gives nullptr. Most callers dereference the result at once, so use it for cells
// that the stream is known to create.
const TsCellFormat* FormatAt(TsWorkbook& wb, uint32_t row, uint32_t col) {
  const TCell* cell = Sheet(wb)->FindCell(row, col);
  return cell ? wb.GetPointerToCellFormat(cell->FormatIndex) : nullptr;
}

// The BIFF2 entry takes every bare record stream: BIFF2's own, BIFF3's and BIFF4's (another
// reader reads them) and BIFF5/8's (refused naming the version).
TEST(Biff2Reader, ProbeAcceptsBareRecordStreams) {
  // The heads are built with explicit lengths because they contain zero bytes. The short ones fix
  // how much the probe needs: four bytes are enough for a BIFF2, BIFF3 or BIFF4 head, while the
  // 0x0809 head is accepted with six bytes and refused with four.
  const struct {
    std::string head;
    bool accepted;
  } cases[] = {
      {std::string("\x09\x00\x04\x00\x00\x00\x10\x00", 8), true},
      {std::string("\x09\x00\x04\x00", 4), true},
      {std::string("\x09\x02\x06\x00", 4), true},  // BIFF3
      {std::string("\x09\x04\x06\x00", 4), true},  // BIFF4
      {std::string("\x09\x08\x10\x00\x00\x06", 6), true},  // BIFF8 outside a compound file
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), false},  // a compound file
      {std::string("\x09\x00\x04", 3), false},
      {std::string("\x09\x08\x10\x00", 4), false},  // a BIFF5/8 BOF cut short
      {"", false},
  };
  for (const auto& c : cases) {
    // The two bytes in front put the record head at offset 2, so a probe that looked at the start
    // of the stream instead of the current position would fail. The position has to be 2 again
    // afterwards, whether the head was accepted or not, so that the stream can still be read from
    // there.
    TMemoryStream m("xx" + c.head);
    m.SetPosition(2);
    EXPECT_EQ(TsSpreadBIFF2Reader::CheckFileFormat(m), c.accepted) << c.head.size();
    EXPECT_EQ(m.GetPosition(), 2);
  }
}

TEST(Biff2Reader, StreamWithoutLeadingBOFIsRefused) {
  TBiffStream fontFirst;
  // A BOF is present here, but second. The reader must insist on it as the first record and not
  // search for it.
  fontFirst.Rec(0x0031, Font("Arial")).Rec(0x0009, TBiffBytes().U16(0).U16(0x10));
  EXPECT_EQ(ReadError(fontFirst.str()), "BOF record not found.");
  EXPECT_EQ(ReadError(""), kEmptyFileMessage);  // a file of no bytes is said to be empty
  EXPECT_EQ(ReadError(std::string("\x09\x00\x04", 3)), "BOF record not found.");
  TBiffStream encrypted;
  // Record 0x002F announces encryption. It comes right after a valid BOF, so the load gets past
  // the first check and has to stop with the message about encrypted files.
  encrypted.Rec(0x0009, TBiffBytes().U16(0).U16(0x10))
      .Rec(0x002F, TBiffBytes().U16(0x1234).U16(0x5678));
  EXPECT_EQ(ReadError(encrypted.str()), kEncryptedFileMessage);
}

TEST(Biff2Reader, OneSheetNamedSheetAndContentDetection) {
  TBiffStream r;
  // A NUMBER value is an eight-byte double stored low half first. The double 1.5 is
  // 0x3FF8000000000000, hence the zero half and then 0x3FF80000.
  r.Rec(0x0003, Cell(0, 0).Str(TBiffBytes().U32(0).U32(0x3FF80000).str()));  // 1.5
  const std::string data = Stream(r);
  TsWorkbook wb;
  TMemoryStream m(data);
  wb.ReadFromStream(m, sfidBIFF2);
  ASSERT_EQ(wb.GetWorksheetCount(), 1);
  EXPECT_EQ(Sheet(wb)->GetName(), "Sheet");
  EXPECT_DOUBLE_EQ(Sheet(wb)->FindCell(0, 0)->NumberValue, 1.5);
}

// One cell of each value record, with the XF deciding how a number is shown and whether it counts
// as a date. The records are in row order, and each expectation below matches one of them.
TEST(Biff2Reader, CellValuesAndTheirXFs) {
  TBiffStream r;
  r.Rec(0x0044, TBiffBytes().U16(2));                       // IXFE: XF 2
  r.Rec(0x0002, Cell(0, 0, 63).U16(5));                      // INTEGER 5, XF 2
  // No new IXFE precedes this cell. The index from the last one stays in force, so the value still
  // shows as 65535.00. The value is also the largest the 16-bit field holds and must not turn
  // negative.
  r.Rec(0x0002, Cell(0, 1, 63).U16(65535));                  // XF 2 again
  // The high half 0x40E5F900 with a zero low half is the double 45000. XF 1 has the date format,
  // so the reader has to store a date, 2023-03-15, instead of a plain number.
  r.Rec(0x0003, Cell(1, 0, 1).Str(TBiffBytes().U32(0).U32(0x40E5F900).str()));  // 45000, date
  r.Rec(0x0004, Cell(2, 0).U8(3).Str("abc"));
  r.Rec(0x0004, Cell(2, 1).U8(2).Str("\xC4\x80"));           // cp1252: Ä €
  r.Rec(0x0005, Cell(3, 0).U8(1).U8(0));                     // TRUE
  // The first byte is the value and the second its kind: 0 for a boolean, 1 for an error code.
  // Code 7 of kind 1 is therefore #DIV/0!, while the same 7 as a kind in the next record means
  // nothing and leaves an empty cell without a log line.
  r.Rec(0x0005, Cell(3, 1).U8(0x07).U8(1));                  // #DIV/0!
  r.Rec(0x0005, Cell(3, 2).U8(1).U8(7));                     // unknown kind: no value
  r.Rec(0x0001, Cell(4, 0, 2));
  TsWorkbook wb;
  Read(wb, Stream(r));
  TsWorksheet* s = Sheet(wb);
  const TCell* c = s->FindCell(0, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ContentType, ctNumber);
  EXPECT_DOUBLE_EQ(c->NumberValue, 5.0);
  EXPECT_EQ(s->ReadAsText(c), "5.00");
  EXPECT_EQ(s->ReadAsText(s->FindCell(0, 1)), "65535.00");
  c = s->FindCell(1, 0);
  EXPECT_EQ(c->ContentType, ctDateTime);
  EXPECT_EQ(s->ReadAsText(c), "2023-03-15");
  EXPECT_EQ(s->FindCell(2, 0)->TextValue(), "abc");
  EXPECT_EQ(s->FindCell(2, 1)->TextValue(), "\xC3\x84\xE2\x82\xAC");
  EXPECT_EQ(s->FindCell(3, 0)->ContentType, ctBoolean);
  EXPECT_TRUE(s->FindCell(3, 0)->BoolValue);
  EXPECT_EQ(s->FindCell(3, 1)->ErrorValue, errDivideByZero);
  EXPECT_EQ(s->FindCell(3, 2)->ContentType, ctEmpty);
  EXPECT_EQ(s->FindCell(4, 0)->ContentType, ctEmpty);
  EXPECT_EQ(FormatAt(wb, 4, 0)->NumberFormatStr, "0.00");
  EXPECT_TRUE(wb.ErrorMsgList.empty());
}

// The attribute field has six bits and 63 is reserved for IXFE, so 62 is the highest index a cell
// can name directly. The stream from the helper has XF 0 to 2; the 68 added here are 3 to 70, and
// just the last (i = 67) uses format position 3, "0.000".
TEST(Biff2Reader, IXFEReachesXFsAboveSixtyTwo) {
  TBiffStream r;
  r.Rec(0x001E, Format("0.000"));  // position 3
  for (int i = 0; i < 68; ++i) r.Rec(0x0043, XF(0, i == 67 ? 0x43 : 0x40));  // XF 3 .. 70
  r.Rec(0x0044, TBiffBytes().U16(70));
  r.Rec(0x0003, Cell(0, 0, 63).Str(TBiffBytes().U32(0).U32(0x3FF00000).str()));
  r.Rec(0x0003, Cell(1, 0, 63).Str(TBiffBytes().U32(0).U32(0x3FF00000).str()));
  // This cell names XF 0 directly, so the pending IXFE index of 70 must not be applied to it.
  // General then leaves the number format field unused.
  r.Rec(0x0003, Cell(2, 0, 0).Str(TBiffBytes().U32(0).U32(0x3FF00000).str()));
  TsWorkbook wb;
  Read(wb, Stream(r));
  EXPECT_EQ(FormatAt(wb, 0, 0)->NumberFormatStr, "0.000");
  EXPECT_EQ(FormatAt(wb, 1, 0)->NumberFormatStr, "0.000");  // still 70
  EXPECT_FALSE(FormatAt(wb, 2, 0)->UsedFormattingFields.Contains(uffNumberFormat));
}

// FORMULA: row, column, attributes, the 8 result bytes, option flags, then the tokens.
TBiffBytes Formula(uint16_t row, uint16_t col, std::initializer_list<uint8_t> result,
                   std::initializer_list<uint8_t> tokens, uint8_t xf = 0) {
  // In the result, FF FF in the last two bytes marks a value that is not a number. The first byte
  // then gives the kind, 0 text, 1 boolean, 2 error, and the third byte the boolean or error code.
  // With other endings the eight bytes are a double. The token length is a single byte, so a test
  // can pass at most 255 token bytes.
  TBiffBytes b = Cell(row, col, xf);
  b.Bytes(result).U8(0).U8(static_cast<uint8_t>(tokens.size())).Bytes(tokens);
  return b;
}

// Row fields keep their relative flags in the top two bits, so 0xC000 is row 0 with row and column
// relative, and 0xC001 is row 1. The same tokens give A1+1 in B1 and in B2, because the reference
// holds the target cell and not a distance from the formula.
TEST(Biff2Reader, FormulaResultsAndTokens) {
  // A1+1 (tRefV with both parts relative, tInt, tAdd), behind an attribute with a data byte.
  const std::initializer_list<uint8_t> aPlus1 = {0x19, 0x01, 0x00, 0x44, 0x00, 0xC0, 0x00,
                                                 0x1E, 0x01, 0x00, 0x03};
  // SUM(A1:B2): tArea, then tFuncVar with one argument and function 4 in one byte.
  const std::initializer_list<uint8_t> sum = {0x25, 0x00, 0xC0, 0x01, 0xC0, 0x00, 0x01,
                                              0x42, 0x01, 0x04};
  TBiffStream r;
  // The bytes between the kind and the FF FF marker hold arbitrary values here. The reader must
  // take the text from the STRING record that follows and ignore them.
  r.Rec(0x0006, Formula(0, 1, {0x00, 0x11, 0x05, 0x22, 0x33, 0x44, 0xFF, 0xFF}, aPlus1));
  r.Rec(0x0207, TBiffBytes().U8(3).Str("abc"));
  // An empty text result: the STRING has length 0. The formula has to survive, though the cell
  // does not become a text cell.
  r.Rec(0x0006, Formula(1, 1, {0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF}, aPlus1));
  r.Rec(0x0207, TBiffBytes().U8(0));
  r.Rec(0x0006, Formula(2, 1, {0x02, 0, 0x07, 0, 0, 0, 0xFF, 0xFF}, sum));
  r.Rec(0x0006, Formula(3, 1, {0x01, 0, 0x01, 0, 0, 0, 0xFF, 0xFF}, aPlus1));
  // The high bytes 0x40 0x10 with zeros below are the double 4.0. The last two bytes are not FF
  // FF, so the result is read as a number.
  r.Rec(0x0006, Formula(4, 1, {0, 0, 0, 0, 0, 0, 0x10, 0x40}, sum));  // 4.0
  r.Rec(0x0006, Formula(5, 1, {0x02, 0, 0x55, 0, 0, 0, 0xFF, 0xFF}, sum));  // no such error
  // The result is again 4.0. Only the tokens are unreadable, which separates a lost formula from a
  // lost value: the cell in row 6, column 1 is B7, the name the log line must contain.
  r.Rec(0x0006, Formula(6, 1, {0, 0, 0, 0, 0, 0, 0x10, 0x40}, {0x26, 0x00}));  // tMemArea: not read
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  Read(wb, Stream(r));
  TsWorksheet* s = Sheet(wb);
  const TCell* c = s->FindCell(0, 1);
  EXPECT_EQ(c->ContentType, ctText);
  EXPECT_EQ(c->TextValue(), "abc");
  EXPECT_EQ(s->ReadFormula(c), "A1+1");
  c = s->FindCell(1, 1);
  EXPECT_EQ(s->ReadFormula(c), "A1+1");
  EXPECT_NE(c->ContentType, ctText);
  c = s->FindCell(2, 1);
  EXPECT_EQ(c->ContentType, ctError);
  EXPECT_EQ(c->ErrorValue, errDivideByZero);
  EXPECT_EQ(s->ReadFormula(c), "SUM(A1:B2)");
  EXPECT_TRUE(s->FindCell(3, 1)->BoolValue);
  EXPECT_DOUBLE_EQ(s->FindCell(4, 1)->NumberValue, 4.0);
  EXPECT_EQ(s->FindCell(5, 1)->ErrorValue, errOK);
  // A token it cannot read keeps the cell's result and logs.
  c = s->FindCell(6, 1);
  EXPECT_DOUBLE_EQ(c->NumberValue, 4.0);
  EXPECT_EQ(s->ReadFormula(c), "");
  EXPECT_THAT(wb.ErrorMsgList, Contains(HasSubstr("The formula in cell B7 could not be read; its value was kept.")));
}

// Excel 2.1 numbers the STRING of a formula's text result 0x0007; later generations'
// 0x0207 turns up in such files too.
TEST(Biff2Reader, TextResultsFromEitherStringRecord) {
  const std::initializer_list<uint8_t> aPlus1 = {0x44, 0x00, 0xC0, 0x00, 0x1E, 0x01, 0x00, 0x03};
  for (uint16_t id : {0x0007, 0x0207}) {
    TBiffStream r;
    r.Rec(0x0006, Formula(0, 1, {0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF}, aPlus1));
    // The literal is split after \xDF because the letter e is a hexadecimal digit and would be
    // taken into the escape. Without a code page record the bytes FC and DF are read as cp1252,
    // giving ü and ß.
    r.Rec(id, TBiffBytes().U8(5).Str("Gr\xFC\xDF" "e"));
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    Read(wb, Stream(r));
    const TCell* c = Sheet(wb)->FindCell(0, 1);
    ASSERT_TRUE(c) << id;
    EXPECT_EQ(c->ContentType, ctText) << id;
    EXPECT_EQ(c->TextValue(), "Gr\xC3\xBC\xC3\x9F" "e") << id;
    EXPECT_EQ(Sheet(wb)->ReadFormula(c), "A1+1") << id;
  }
}

// A stream that stops between two records, before its EOF, keeps what it holds and says that
// the rest is missing.
TEST(Biff2Reader, StreamEndingBeforeItsEOFIsLogged) {
  TBiffStream r;
  r.Rec(0x0004, Cell(0, 0).U8(2).Str("ok"));
  // Both variants are needed: the complete stream proves that the log line is not written on every
  // load, and the shortened one that it appears.
  for (bool cut : {false, true}) {
    std::string data = Stream(r);
    // The last four bytes are exactly the EOF record, so the stream now ends on a record boundary
    // and no record is damaged.
    if (cut) data.resize(data.size() - 4);
    TsWorkbook wb;
    Read(wb, data);
    EXPECT_EQ(Sheet(wb)->ReadAsTextAt(0, 0), "ok");
    const bool logged = std::any_of(wb.ErrorMsgList.begin(), wb.ErrorMsgList.end(), [](const std::string& m) {
      return m.find("The record stream ends early") != std::string::npos;
    });
    EXPECT_EQ(logged, cut);
  }
}

// The stream is built by hand because the first FONT record becomes the workbook's default font.
// Font numbers in XFs skip 4: the first four records are 0 to 3 and the fifth is 5, so the
// nameless fonts are 6 and 7. Rows 0 to 4 then use XF 0 to 4, which name fonts 1, 5, 6, 0 and 200.
TEST(Biff2Reader, FontsFontColoursAndXFFontIndexes) {
  TBiffStream r;
  r.Rec(0x0009, TBiffBytes().U16(0).U16(0x10));
  // Record 0x0045 colours the FONT just before it. 0x7FFF is the automatic colour, expected as
  // black, and 2 is red.
  r.Rec(0x0031, Font("Arial", 200)).Rec(0x0045, TBiffBytes().U16(0x7FFF));
  r.Rec(0x0031, Font("Arial", 200, 0x01)).Rec(0x0045, TBiffBytes().U16(2));  // bold, red
  r.Rec(0x0031, Font("Arial", 240, 0x02));
  r.Rec(0x0031, Font("Arial", 200, 0x0C));
  r.Rec(0x0031, Font("Courier", 300));  // the fifth FONT: file index 5
  r.Rec(0x0031, Font("", 200));         // empty name
  r.Rec(0x0031, Font("", 220));
  r.Rec(0x0043, XF(1)).Rec(0x0043, XF(5)).Rec(0x0043, XF(6)).Rec(0x0043, XF(0));
  r.Rec(0x0043, XF(200));
  for (int xf = 0; xf < 5; ++xf) r.Rec(0x0001, Cell(static_cast<uint16_t>(xf), 0, static_cast<uint8_t>(xf)));
  r.Rec(0x000A, TBiffBytes());
  TsWorkbook wb;
  Read(wb, r.str());
  const TsFont* def = wb.GetDefaultFont();
  EXPECT_EQ(def->FontName, "Arial");
  EXPECT_FLOAT_EQ(def->Size, 10.0f);
  EXPECT_EQ(def->Color, scBlack);

  const TsCellFormat* f = FormatAt(wb, 0, 0);
  const TsFont* font = wb.GetFont(f->FontIndex);
  EXPECT_TRUE(f->UsedFormattingFields.Contains(uffFont));
  EXPECT_TRUE(font->Style.Contains(fssBold));
  EXPECT_EQ(font->Color, scRed);
  font = wb.GetFont(FormatAt(wb, 1, 0)->FontIndex);
  EXPECT_EQ(font->FontName, "Courier");
  EXPECT_FLOAT_EQ(font->Size, 15.0f);
  font = wb.GetFont(FormatAt(wb, 2, 0)->FontIndex);
  EXPECT_EQ(font->FontName, "Arial");  // the empty name became the default font's
  EXPECT_FLOAT_EQ(font->Size, 10.0f);
  // XF 3 names font 0, the default font, so the format must not claim a font of its own.
  EXPECT_FALSE(FormatAt(wb, 3, 0)->UsedFormattingFields.Contains(uffFont));
  EXPECT_EQ(FormatAt(wb, 4, 0)->FontIndex, 0);  // font 200: the default font
  EXPECT_THAT(wb.ErrorMsgList, Contains("Font index 200 is not defined; the default font is used."));
  // Two fonts have no name, yet the message may appear just once per load.
  EXPECT_EQ(std::count(wb.ErrorMsgList.begin(), wb.ErrorMsgList.end(),
                       "A font without a name was read; it takes the default font name \"Arial\"."),
            1);
}

TEST(Biff2Reader, FontNamesAndFormatsComeFromTheCodePage) {
  TBiffStream r;
  // The code page has to come before the font and the format, since their bytes are decoded with
  // it. The common helper writes its fonts first, so it cannot be used for this part.
  r.Rec(0x0009, TBiffBytes().U16(0).U16(0x10));
  r.Rec(0x0042, TBiffBytes().U16(1251));
  r.Rec(0x0031, Font("\xC0\xF0\xE8\xE0\xEB"));  // "Ариал"
  r.Rec(0x001E, Format("0.0 \"\xF0\""));
  r.Rec(0x0043, XF(0, 0x40));
  r.Rec(0x0003, Cell(0, 0).Str(TBiffBytes().U32(0).U32(0x3FF00000).str()));
  r.Rec(0x000A, TBiffBytes());
  TsWorkbook wb;
  Read(wb, r.str());
  EXPECT_EQ(wb.GetDefaultFont()->FontName, "\xD0\x90\xD1\x80\xD0\xB8\xD0\xB0\xD0\xBB");
  EXPECT_EQ(FormatAt(wb, 0, 0)->NumberFormatStr, "0.0 \"\xD1\x80\"");

  // A double-byte code page.
  TBiffStream sjis;
  sjis.Rec(0x0042, TBiffBytes().U16(932));
  // The length 4 counts bytes, not characters: in code page 932 they form two characters of two
  // bytes each. Here the code page may follow the helper's fonts, as it just has to precede the
  // label.
  sjis.Rec(0x0004, Cell(0, 0).U8(4).Str("\x93\xFA\x96\x7B"));
  TsWorkbook wb932;
  Read(wb932, Stream(sjis));
  EXPECT_EQ(Sheet(wb932)->FindCell(0, 0)->TextValue(), "\xE6\x97\xA5\xE6\x9C\xAC");  // 日本
}

// The locked state is the default for a cell, so protection counts as used whenever the bits
// differ from exactly 0x40. In the fourth case 0x7B splits into alignment 3, right, and 0x78, all
// four borders; in the last, 0x85 is shading plus the undefined alignment 5.
TEST(Biff2Reader, XFFields) {
  const struct {
    uint8_t b2, b3;
    TsCellProtections protection;
    bool protectionUsed;
    TsHorAlignment align;
    TsCellBorders borders;
    bool shaded;
  } cases[] = {
      {0x40, 0x00, {cpLockCell}, false, haDefault, {}, false},
      {0x00, 0x00, {}, true, haDefault, {}, false},
      {0xC0, 0x02, {cpLockCell, cpHideFormulas}, true, haCenter, {}, false},
      {0x80, 0x7B, {cpHideFormulas}, true, haRight, {cbWest, cbEast, cbNorth, cbSouth}, false},
      {0x40, 0x85, {cpLockCell}, false, haDefault, {}, true},  // alignment 5 is ignored
  };
  TBiffStream r;
  for (const auto& c : cases) r.Rec(0x0043, XF(0, c.b2, c.b3));
  // The helper has already written XF 0 to 2, so case i is XF 3 + i. Each case gets a blank cell
  // in row i to carry its format.
  for (uint8_t i = 0; i < std::size(cases); ++i) r.Rec(0x0001, Cell(i, 0, 3 + i));
  TsWorkbook wb;
  Read(wb, Stream(r));
  for (uint8_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const TsCellFormat* f = FormatAt(wb, i, 0);
    ASSERT_TRUE(f) << int{i};
    EXPECT_EQ(f->Protection, c.protection) << int{i};
    EXPECT_EQ(f->UsedFormattingFields.Contains(uffProtection), c.protectionUsed) << int{i};
    EXPECT_EQ(f->HorAlignment, c.align) << int{i};
    EXPECT_EQ(f->Border, c.borders) << int{i};
    EXPECT_EQ(f->UsedFormattingFields.Contains(uffBorder), !c.borders.Empty()) << int{i};
    EXPECT_EQ(f->Background.Style == fsGray50, c.shaded) << int{i};
  }
}

TEST(Biff2Reader, NumberFormatIndexBeyondTheListIsGeneral) {
  TBiffStream r;
  r.Rec(0x0043, XF(0, 0x40 | 60));  // XF 3: format 60 of three
  // The value is 45000, which the date format would show as a date. It must stay a plain number,
  // because the undefined position 60 falls back to no format.
  r.Rec(0x0003, Cell(0, 0, 3).Str(TBiffBytes().U32(0).U32(0x40E5F900).str()));
  TsWorkbook wb;
  Read(wb, Stream(r));
  const TCell* c = Sheet(wb)->FindCell(0, 0);
  EXPECT_EQ(c->ContentType, ctNumber);
  EXPECT_FALSE(FormatAt(wb, 0, 0)->UsedFormattingFields.Contains(uffNumberFormat));
  EXPECT_THAT(wb.ErrorMsgList,
              Contains("Number format index 60 is not defined; the cell format has no number format."));
}

TEST(Biff2Reader, ColumnsRowsAndColumnDefaults) {
  TBiffStream rows;
  // Heights are in twentieths of a point: 255 is 12.75 points and becomes the sheet's default,
  // against which the rows below are compared.
  rows.Rec(0x0025, TBiffBytes().U16(255));
  // Bit 0x8000 marks a height that was not set by hand, and 300 is 15 points. Because this differs
  // from the default, the row is stored, with an automatic height.
  rows.Rec(0x0008, TBiffBytes().U16(2).U16(0).U16(3).U16(0x8000 | 300).U16(0).U8(0).U16(0));
  // The height equals the default and there are no attributes, so no row may be stored. Row 5
  // below has the same height but is kept for its format.
  rows.Rec(0x0008, TBiffBytes().U16(3).U16(0).U16(3).U16(255).U16(0).U8(0).U16(0));  // default
  rows.Rec(0x0008, TBiffBytes().U16(4).U16(0).U16(3).U16(400).U16(0).U8(0).U16(0));
  // With attributes: XF 2 ("0.00").
  rows.Rec(0x0008, TBiffBytes().U16(5).U16(0).U16(3).U16(255).U16(0).U8(1).U16(0)
                       .U8(2).U8(0).U8(0).U16(2));
  rows.Rec(0x0008, TBiffBytes().U16(60000).U16(0).U16(3).U16(500).U16(0).U8(0).U16(0));
  // Columns 0..3 at 20 characters; 4..5 at the default width, as near as the field gets.
  TsWorkbook fresh;
  // The default width is asked of a fresh workbook, so the test keeps working if that default
  // changes. Widths are stored in 1/256 of a character; the rounded value must still be recognised
  // as the default and not become a custom width.
  const float defaultChars = fresh.AddWorksheet("x")->GetDefaultColWidth(suChars);
  rows.Rec(0x0024, TBiffBytes().U8(0).U8(3).U16(20 * 256));
  rows.Rec(0x0024, TBiffBytes().U8(4).U8(5).U16(static_cast<uint16_t>(std::lround(defaultChars * 256))));
  // Columns 2..5 with "0.00", centred, bottom border.
  rows.Rec(0x0020, TBiffBytes().U16(2).U16(6).U8(0).U8(2).U8(0x42).U16(0));
  // The second column field is one past the last column, so 65535 asks for far more columns than a
  // sheet has. Column 255 must get the format and column 256 must not exist.
  rows.Rec(0x0020, TBiffBytes().U16(7).U16(65535).U8(0).U8(0).U8(0x01).U16(0));  // clamped
  rows.Rec(0x0003, Cell(16384, 0).Str(TBiffBytes().U32(0).U32(0x3FF00000).str()));
  rows.Rec(0x0003, Cell(59999, 0).Str(TBiffBytes().U32(0).U32(0x3FF00000).str()));
  TsWorkbook wb;
  Read(wb, Stream(rows));
  TsWorksheet* s = Sheet(wb);
  EXPECT_NEAR(s->GetDefaultRowHeight(suPoints), 12.75, 0.01);
  const TRow* row = s->FindRow(2);
  ASSERT_TRUE(row);
  EXPECT_NEAR(wb.ConvertUnits(row->Height, wb.Units, suPoints), 15.0, 0.01);
  EXPECT_EQ(row->RowHeightType, rhtAuto);
  EXPECT_FALSE(s->FindRow(3));
  ASSERT_TRUE(s->FindRow(4));
  EXPECT_EQ(s->FindRow(4)->RowHeightType, rhtCustom);
  ASSERT_TRUE(s->FindRow(5));
  EXPECT_EQ(wb.GetPointerToCellFormat(s->FindRow(5)->FormatIndex)->NumberFormatStr, "0.00");
  ASSERT_TRUE(s->FindRow(60000));
  EXPECT_NEAR(s->GetColWidth(0, suChars), 20.0, 0.01);
  EXPECT_NEAR(s->GetColWidth(3, suChars), 20.0, 0.01);
  const TCol* col4 = s->FindCol(4);
  EXPECT_TRUE(!col4 || col4->ColWidthType != cwtCustom);
  for (uint32_t c = 2; c <= 5; ++c) {
    const TsCellFormat* f = wb.GetPointerToCellFormat(s->GetColFormatIndex(c));
    EXPECT_EQ(f->NumberFormatStr, "0.00") << c;
    EXPECT_EQ(f->HorAlignment, haCenter) << c;
    EXPECT_EQ(f->Border, TsCellBorders{cbSouth}) << c;
  }
  // The earlier record ends at 6, which is excluded, so column 6 keeps format 0. Reading the end
  // as inclusive would fail here.
  EXPECT_EQ(s->GetColFormatIndex(6), 0);
  EXPECT_NE(s->GetColFormatIndex(255), 0);
  EXPECT_FALSE(s->FindCol(256));
  // Rows beyond 16,384 are read.
  EXPECT_TRUE(s->FindCell(16384, 0));
  EXPECT_TRUE(s->FindCell(59999, 0));
}

TEST(Biff2Reader, SameRowHeightAsTheDefaultStoresNothing) {
  TBiffStream r;
  r.Rec(0x0025, TBiffBytes().U16(300));
  // The height of 300 matches the default set just before, so it is the comparison with the file's
  // own default that drops the row. In the previous test a height of 300 was kept, because the
  // default there was 255.
  r.Rec(0x0008, TBiffBytes().U16(2).U16(0).U16(3).U16(300).U16(0).U8(0).U16(0));
  TsWorkbook wb;
  Read(wb, Stream(r));
  EXPECT_FALSE(Sheet(wb)->FindRow(2));
}

TEST(Biff2Reader, ProtectionPasswordAndWindow) {
  TBiffStream r;
  // A single protection flag and a single password serve the whole file, so both the workbook and
  // its one sheet must receive them. The hash is kept as four lower-case digits with its leading
  // zero, 0x0ABC becoming "0abc".
  r.Rec(0x0012, TBiffBytes().U16(1));
  r.Rec(0x0013, TBiffBytes().U16(0x0ABC));
  // The second byte switches the grid lines off and the third leaves the headers on, so a reader
  // that mixed up the two neighbouring flags would fail both checks.
  r.Rec(0x003E, TBiffBytes().U8(0).U8(0).U8(1).U8(0).U8(1).U16(0).U16(0).U8(1).U32(0));
  TsWorkbook wb;
  Read(wb, Stream(r));
  TsWorksheet* s = Sheet(wb);
  EXPECT_TRUE(wb.Protection.Contains(bpLockStructure));
  EXPECT_TRUE(s->IsProtected());
  EXPECT_EQ(wb.CryptoInfo.PasswordHash, "0abc");
  EXPECT_EQ(s->CryptoInfo.PasswordHash, "0abc");
  EXPECT_EQ(s->CryptoInfo.Algorithm, caExcel);
  EXPECT_FALSE(s->Options.Contains(soShowGridLines));
  EXPECT_TRUE(s->Options.Contains(soShowHeaders));

  TBiffStream zero;
  // A stored hash of 0 means that there is no password. It must give an empty string and not
  // "0000", which would look like a real hash.
  zero.Rec(0x0013, TBiffBytes().U16(0));
  TsWorkbook wb2;
  Read(wb2, Stream(zero));
  EXPECT_EQ(wb2.CryptoInfo.PasswordHash, "");
  EXPECT_EQ(Sheet(wb2)->CryptoInfo.PasswordHash, "");
}

TEST(Biff2Reader, DateModes) {
  // The same serial number 45000 is read in each mode. The 1904 mode starts 1462 days later, which
  // moves 2023-03-15 to 2027-03-16. Mode 2 is not logged and skipped like a damaged record: it
  // ends the load with an exception.
  auto date = [](uint16_t mode) {
    TBiffStream r;
    r.Rec(0x0022, TBiffBytes().U16(mode));
    r.Rec(0x0003, Cell(0, 0, 1).Str(TBiffBytes().U32(0).U32(0x40E5F900).str()));  // 45000
    return Stream(r);
  };
  TsWorkbook wb;
  Read(wb, date(0));
  EXPECT_EQ(Sheet(wb)->ReadAsText(Sheet(wb)->FindCell(0, 0)), "2023-03-15");
  TsWorkbook wb1904;
  Read(wb1904, date(1));
  EXPECT_EQ(Sheet(wb1904)->ReadAsText(Sheet(wb1904)->FindCell(0, 0)), "2027-03-16");
  EXPECT_EQ(ReadError(date(2)), "Error reading file. Got unknown date mode number 2.");
}

// Damage is confined to its record: the reader logs it and goes on with the next header. Five of
// these records are damaged, NUMBER, LABEL, FONT, XF and STRING. The undefined XF 62 is not one of
// them; that cell exists and falls back to format 0.
TEST(Biff2Reader, DamagedRecordsAreLoggedAndSkipped) {
  TBiffStream r;
  r.Rec(0x0003, Cell(0, 0).U16(1));                  // NUMBER cut short
  r.Rec(0x0004, Cell(0, 1).U8(200).Str("abc"));      // LABEL longer than its record
  r.Rec(0x0031, TBiffBytes().U16(200));              // FONT cut short
  r.Rec(0x0043, TBiffBytes().U8(0));                 // XF cut short
  r.Rec(0x0207, TBiffBytes());                       // empty STRING
  r.Rec(0x0004, Cell(0, 2).U8(2).Str("ok"));
  r.Rec(0x0001, Cell(0, 3, 62));                     // XF 62 is not defined
  TsWorkbook wb;
  Read(wb, Stream(r));
  TsWorksheet* s = Sheet(wb);
  EXPECT_FALSE(s->FindCell(0, 0));
  EXPECT_FALSE(s->FindCell(0, 1));
  EXPECT_EQ(s->FindCell(0, 2)->TextValue(), "ok");
  EXPECT_EQ(s->FindCell(0, 3)->FormatIndex, 0);
  EXPECT_EQ(std::count_if(wb.ErrorMsgList.begin(), wb.ErrorMsgList.end(),
                          [](const std::string& m) { return m.rfind("Damaged record", 0) == 0; }),
            5);

  // A record cut by the end of the stream.
  const std::string cut = Stream(TBiffStream()).substr(0, 30);
  TsWorkbook wb2;
  Read(wb2, cut);
  EXPECT_THAT(wb2.ErrorMsgList, Contains(HasSubstr("Damaged record")));
}

TEST(Biff2Reader, ZerosAfterTheBOFReadAsEmptyRecords) {
  std::string data("\x09\x00\x04\x00\x00\x00\x10\x00", 8);
  // Four zero bytes read as a record with id 0 and length 0, so this is over 2.6 million empty
  // records. Each must still move the reader on by its header, or the load would never finish.
  data.append(10 * 1024 * 1024, '\0');
  TsWorkbook wb;
  Read(wb, data);
  EXPECT_EQ(Sheet(wb)->GetCellCount(), 0u);
}

// A formula with a text result cannot be handed over at once, because its text comes in the next
// record. The reader has to hold the cell until the STRING arrives or another cell begins, and
// then hand it over a single time. The sheet itself stays empty.
TEST(Biff2Reader, VirtualModeHandsEachCellOnce) {
  TBiffStream r;
  r.Rec(0x0003, Cell(0, 0).Str(TBiffBytes().U32(0).U32(0x3FF80000).str()));
  r.Rec(0x0006, Formula(0, 1, {0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF}, {0x1E, 0x01, 0x00}));
  r.Rec(0x0207, TBiffBytes().U8(2).Str("hi"));
  r.Rec(0x0004, Cell(1, 0).U8(1).Str("x"));
  // A string result whose STRING record is missing: the next cell ends the wait, and a STRING
  // after that belongs to nothing.
  r.Rec(0x0006, Formula(2, 0, {0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF}, {0x1E, 0x01, 0x00}));
  r.Rec(0x0002, Cell(2, 1).U16(7));
  r.Rec(0x0207, TBiffBytes().U8(2).Str("no"));
  TsWorkbook wb;
  wb.Options.Include(boVirtualMode);
  std::vector<std::string> seen;
  wb.OnReadCellData = [&](TsWorksheet* s, uint32_t row, uint32_t col, const TCell* cell) {
    seen.push_back(std::to_string(row) + "," + std::to_string(col) + " " + s->ReadAsText(cell));
  };
  Read(wb, Stream(r));
  // The order matters as much as the contents: the waiting cell 2,0 comes out empty before 2,1,
  // and the late "no" reaches neither of them.
  EXPECT_THAT(seen, ::testing::ElementsAre("0,0 1.5", "0,1 hi", "1,0 x", "2,0 ", "2,1 7"));
  EXPECT_EQ(Sheet(wb)->GetCellCount(), 0u);
}

using test::BiffData;
using test::ReadFile;

const char* const kFixtures[] = {"biff2_basic", "biff2_1904_cp1251"};

// The generated files beside the dumps of what ORLA reads from them (the values another reader
// of this generation shows) and of their records.
TEST(Biff2Fixtures, DumpsMatch) {
  for (const char* name : kFixtures)  // one listing of a bare stream is enough
    test::ExpectDumpsMatch(name, std::string_view(name) == "biff2_1904_cp1251");
}

// Cut at every sixteenth of the length, or with bytes flipped, a file loads (with log lines)
// or fails with the reader's exception: never a crash, a hang or a sanitizer report.
TEST(Biff2Fixtures, DamagedFilesFailCleanly) {
  // The shift by 29 leaves the top three bits of the random number, a value from 0 to 7, so the
  // mask has exactly one bit set and each flip changes one bit of a byte.
  auto oneBit = [](uint32_t x) { return static_cast<char>(1 << (x >> 29)); };
  for (const char* name : kFixtures) {
    const std::string data = ReadFile(BiffData(std::string(name) + ".xls"));
    ASSERT_FALSE(data.empty());
    for (const std::string& d : test::DamagedCopies(data, 2463534242u, 24, 20, oneBit)) {
      // Each damaged copy is loaded with and without formulas, so the token reader meets the
      // damage too.
      for (bool formulas : {false, true}) {
        TsWorkbook wb;
        if (formulas) wb.Options.Include(boReadFormulas);
        TMemoryStream m(d);
        try {
          wb.ReadFromStream(m, sfidBIFF2);
          // Showing each cell as text also runs the number, date and format code on whatever the
          // damaged bytes produced. The catch below takes just the reader's own exception type; an
          // exception outside that type fails the test.
          for (TCell* cell : Sheet(wb)->Cells.GetEnumerator()) Sheet(wb)->ReadAsText(cell);
        } catch (const EReVuriradedoz&) {
        }
      }
    }
  }
}

// Files are found by their content whatever their name.
TEST(Biff2Fixtures, ContentDetection) {
  TsWorkbook wb;
  // No format is passed, so the workbook has to find it by itself. FormatID then tells which one
  // it settled on.
  wb.ReadFromFile(BiffData("biff2_basic.xls"));
  EXPECT_EQ(wb.FormatID, sfidBIFF2);
  EXPECT_EQ(Sheet(wb)->GetName(), "Sheet");
}

}  // namespace
}  // namespace orla
