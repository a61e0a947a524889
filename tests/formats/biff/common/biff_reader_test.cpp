/*
 * Drives the shared BIFF reader with records assembled byte by byte and checks what reaches the
 * workbook, its sheets and its error list. Most tests feed records straight to a sheet or to the
 * globals through TestBIFFReader; the last one runs the whole driver over a stream with globals
 * and two sheets. A reader keeps state between feeds, such as the code page, the palette and a
 * pending note, so the order of feeds within a test matters. Damaged or unsupported input is
 * expected to leave a log line or be ignored, except where the reader must refuse the data and
 * throw.
 */
#include <gtest/gtest.h>

#include "biff_test_util.h"
#include "orla/model/workbook.h"

namespace orla::test {
namespace {

// Supplies a workbook with one sheet, which the workbook owns. Formula reading is switched on
// before a test creates its reader.
struct BiffReader : ::testing::Test {
  BiffReader() {
    wb.Options.Include(boReadFormulas);
    sheet = wb.AddWorksheet("Sheet1");
  }
  TsWorkbook wb;
  TsWorksheet* sheet;
  // The marker for a missing cell keeps it apart from a cell without a formula, which gives an
  // empty string.
  std::string Formula(uint32_t row, uint32_t col) {
    const TCell* c = sheet->FindCell(row, col);
    return c ? sheet->ReadFormula(c) : "<no cell>";
  }
};

// Builds the six bytes that open the single-cell records: row, column and format index.
std::string Cell3(uint16_t row, uint16_t col, uint16_t xf) { return U16(row) + U16(col) + U16(xf); }

TEST_F(BiffReader, CellRecords) {
  // MULBLANK and MULRK give the first column ahead of their entries and the last column behind
  // them, so the blanks fill columns 3 to 5. The integers are stored shifted left by two with bit
  // 1 set: 0x0A is 2 and 0x0E is 3. In BOOLERR the last byte tells a boolean (0) from an error
  // code (1).
  TestBIFFReader r(&wb);
  r.Feed(sheet, Rec(INT_EXCEL_ID_MULBLANK, U16(0) + U16(3) + U16(15) + U16(15) + U16(15) + U16(5)) +
                    Rec(INT_EXCEL_ID_NUMBER, Cell3(1, 0, 15) + F64(2.5)) +
                    Rec(INT_EXCEL_ID_RK, Cell3(1, 1, 15) + U32(0x3FF00001)) +
                    Rec(INT_EXCEL_ID_MULRK, U16(2) + U16(0) + U16(15) + U32(0x0000000A) + U16(15) +
                                                U32(0x0000000E) + U16(1)) +
                    Rec(INT_EXCEL_ID_BOOLERR, Cell3(3, 0, 15) + Bytes({1, 0})) +
                    Rec(INT_EXCEL_ID_BOOLERR, Cell3(3, 1, 15) + Bytes({0x07, 1})) +
                    Rec(INT_EXCEL_ID_EOF, ""));
  for (uint32_t col : {3u, 4u, 5u}) {
    const TCell* c = sheet->FindCell(0, col);
    ASSERT_NE(c, nullptr) << col;
    EXPECT_EQ(c->ContentType, ctEmpty);
  }
  EXPECT_EQ(sheet->FindCell(0, 6), nullptr);
  EXPECT_EQ(sheet->ReadAsNumberAt(1, 0), 2.5);
  EXPECT_DOUBLE_EQ(sheet->ReadAsNumberAt(1, 1), 0.01);
  EXPECT_EQ(sheet->ReadAsNumberAt(2, 0), 2);
  EXPECT_EQ(sheet->ReadAsNumberAt(2, 1), 3);
  EXPECT_EQ(sheet->FindCell(3, 0)->BoolValue, true);
  EXPECT_EQ(sheet->FindCell(3, 1)->ErrorValue, errDivideByZero);
  EXPECT_TRUE(wb.ErrorMsgList.empty());
}

TEST_F(BiffReader, SheetSettingRecords) {
  TestBIFFReader r(&wb);
  float defHeight = sheet->DefaultRowHeight;
  // Must come before the feed: the ROW record's 300 twips are 300 / 20 = 15 points, equal to this
  // default, so no row entry is created for row 4.
  sheet->WriteDefaultRowHeight(15, suPoints);
  r.Feed(sheet,
         Rec(INT_EXCEL_ID_ROW, U16(4) + U16(0) + U16(1) + U16(300) + U32(0) + U32(0x100)) +
             Rec(INT_EXCEL_ID_COLINFO, U16(250) + U16(256) + U16(2560) + U16(15) + U16(1) + U16(0)) +
             Rec(INT_EXCEL_ID_SELECTION, Bytes({0}) + U16(5) + U16(5) + U16(0) + U16(1) +
                                             U16(5) + U16(5) + Bytes({5, 5})) +
             Rec(INT_EXCEL_ID_PAGESETUP, U16(9) + U16(100) + U16(1) + U16(0) + U16(0) + U16(0x0000) +
                                             U16(600) + U16(600) + F64(0.5) + F64(0.5) + U16(1)) +
             Rec(INT_EXCEL_ID_PASSWORD, U16(0x0ABC)) + Rec(INT_EXCEL_ID_SCL, U16(3) + U16(0)) +
             Rec(INT_EXCEL_ID_EOF, ""));
  (void)defHeight;
  EXPECT_EQ(sheet->FindRow(4), nullptr);
  // COLINFO covers columns 250 to 256, but a BIFF sheet ends at index 255, so the range is cut
  // there rather than dropped.
  ASSERT_NE(sheet->FindCol(255), nullptr);
  EXPECT_TRUE(sheet->FindCol(255)->Hidden);
  EXPECT_EQ(sheet->FindCol(256), nullptr);
  EXPECT_NE(sheet->ActiveRow, 5u);  // pane 0 while the active pane is 3
  EXPECT_TRUE(sheet->Selection.empty());
  // Bit 1 of the PAGESETUP options means portrait, so options of 0 give landscape. Paper 9
  // supplies the width of 210 mm.
  EXPECT_EQ(sheet->PageLayout.Orientation, spoLandscape);
  EXPECT_EQ(sheet->PageLayout.PageWidth, 210);
  EXPECT_EQ(sheet->CryptoInfo.PasswordHash, "0abc");
  // The SCL record holds 3 / 0; a zero denominator leaves the zoom at its default.
  EXPECT_EQ(sheet->ZoomFactor, 1.0);

  // The same sheet is fed again, so these values have to overwrite, or in the case of the password
  // leave alone, what the first feed set.
  r.Feed(sheet, Rec(INT_EXCEL_ID_PAGESETUP, U16(1) + U16(100) + U16(1) + U16(0) + U16(0) +
                                                U16(0x0002) + U16(600) + U16(600) + F64(0.5) +
                                                F64(0.5) + U16(1)) +
                    Rec(INT_EXCEL_ID_PASSWORD, U16(0)) + Rec(INT_EXCEL_ID_EOF, ""));
  EXPECT_EQ(sheet->PageLayout.Orientation, spoPortrait);
  EXPECT_EQ(sheet->CryptoInfo.PasswordHash, "0abc");  // a zero hash changes nothing
}

TEST_F(BiffReader, NoteAcrossRecords) {
  TestBIFFReader r(&wb);
  // The third field is the length of the whole note, 3000, of which this record carries 2048. The
  // remaining 952 come in a NOTE whose row is 0xFFFF, the mark of a continuation.
  std::string first = Rec(INT_EXCEL_ID_NOTE, U16(0) + U16(0) + U16(3000) + std::string(2048, 'a'));
  r.Feed(sheet, first + Rec(INT_EXCEL_ID_EOF, ""));
  EXPECT_EQ(r.FPendingNote.size(), 2048u);
  // The first part is sent again while the reader still holds the 2048 characters from before. A
  // new note has to discard them, or the comment would begin with 4096 letters.
  r.Feed(sheet, first + Rec(INT_EXCEL_ID_NOTE, U16(0xFFFF) + U16(0) + U16(952) + std::string(952, 'b')) +
                    Rec(INT_EXCEL_ID_EOF, ""));
  EXPECT_EQ(sheet->ReadComment(sheet->FindCell(0, 0)), std::string(2048, 'a') + std::string(952, 'b'));
  // A continuation that overshoots the announced length completes the note there.
  r.Feed(sheet, Rec(INT_EXCEL_ID_NOTE, U16(1) + U16(0) + U16(10) + "12345") +
                    Rec(INT_EXCEL_ID_NOTE, U16(0xFFFF) + U16(0) + U16(8) + "67890xyz") +
                    Rec(INT_EXCEL_ID_EOF, ""));
  // 5 + 8 = 13 characters arrived for an announced 10, so the last three are dropped.
  EXPECT_EQ(sheet->ReadComment(sheet->FindCell(1, 0)), "1234567890");
}

TEST_F(BiffReader, FormulaResults) {
  TestBIFFReader r(&wb);
  // Builds a FORMULA record in column A: the cell prefix, the 8-byte cached result, flags, an
  // unused field, then the token length and the tokens.
  auto formula = [](uint16_t row, const std::string& result, const std::string& tokens) {
    return Rec(INT_EXCEL_ID_FORMULA,
               Cell3(row, 0, 15) + result + U16(0) + U32(0) + U16(tokens.size()) + tokens);
  };
  // Tokens are in postfix order: 0x1E pushes a 16-bit integer, here 1 and then 2, and 0x03 adds
  // them.
  std::string onePlusTwo = Bytes({0x1E, 1, 0, 0x1E, 2, 0, 0x03});
  // A result ending in 0xFFFF is not a double; its first byte gives the type, 1 for boolean. The
  // value byte here is 2, which is expected to read as FALSE. The third formula uses token 0x20,
  // an array constant, which the reader does not support.
  r.Feed(sheet, formula(0, Bytes({1, 0, 2, 0, 0, 0, 0xFF, 0xFF}), onePlusTwo) +
                    formula(1, F64(3), onePlusTwo) +
                    formula(2, F64(7), Bytes({0x20, 0, 0, 0, 0, 0, 0, 0})) +
                    Rec(INT_EXCEL_ID_EOF, ""));
  const TCell* a1 = sheet->FindCell(0, 0);
  EXPECT_EQ(a1->ContentType, ctBoolean);
  EXPECT_FALSE(a1->BoolValue);
  EXPECT_EQ(Formula(0, 0), "1+2");
  EXPECT_EQ(sheet->ReadAsNumberAt(1, 0), 3);
  // An unsupported formula keeps its cached value and is logged.
  EXPECT_EQ(sheet->ReadAsNumberAt(2, 0), 7);
  // The empty string shows that the cell exists but carries no formula, so a recalculation has
  // nothing to replace the 7 with.
  EXPECT_EQ(Formula(2, 0), "");
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(wb.ErrorMsgList[0], "The formula in cell A3 could not be read; its value was kept.");
}

TEST_F(BiffReader, FormulaErrorAborts) {
  // With this option the same unsupported token that is otherwise logged ends the read with an
  // exception.
  wb.Options.Include(boAbortReadOnFormulaError);
  TestBIFFReader r(&wb);
  EXPECT_THROW(r.Feed(sheet, Rec(INT_EXCEL_ID_FORMULA, Cell3(0, 0, 15) + F64(1) + U16(0) + U32(0) +
                                                           U16(1) + Bytes({0x20}))),
               std::runtime_error);
}

// Token arrays and the formula text they give, in a cell at C5 (row 4, column 2).
TEST_F(BiffReader, TokenArrays) {
  // In the reference tokens the low 14 bits of the row word are the row and the two top bits mark
  // row and column as relative. So 0xC000 and 0xC002 with columns 0 and 1 give A1:B3, without
  // dollar signs. Token 0x19 with 0x10 is the short form of a one-argument SUM, while 0x42 is
  // followed by the argument count and the function number: 3 and 1 make an IF with three
  // arguments.
  struct Case {
    std::string tokens;
    std::string text;
  } cases[] = {
      {Bytes({0x1E, 1, 0, 0x1E, 2, 0, 0x03}), "1+2"},
      {Bytes({0x25, 0x00, 0xC0, 0x02, 0xC0, 0, 1, 0x19, 0x10, 0, 0}), "SUM(A1:B3)"},
      {Bytes({0x24, 0x02, 0xC0, 0x01, 0x1F}) + F64(1.5) + Bytes({0x05}), "B3*1.5"},
      {Bytes({0x17, 2, 'h', 'i', 0x17, 1, '!', 0x08}), "\"hi\"&\"!\""},
      {Bytes({0x1D, 1, 0x1C, 0x07, 0x1E, 0, 0, 0x42, 3, 1, 0}), "IF(TRUE,#DIV/0!,0)"},
      // Array-class range and a memory function around it are read too.
      {Bytes({0x29, 7, 0, 0x65, 0x00, 0xC0, 0x02, 0xC0, 0, 0, 0x42, 1, 4, 0}), "SUM(A1:A3)"},
      // 0x6C reads as 0x4C: row -1 and column -1 from C5.
      {Bytes({0x6C, 0xFF, 0xFF, 0xFF}), "B4"},
  };
  TestBIFFReader r(&wb);
  for (const Case& c : cases) {
    std::string rec =
        U16(4) + U16(2) + U16(15) + F64(0) + U16(0) + U32(0) + U16(c.tokens.size()) + c.tokens;
    // All cases use the same cell. Without this, a case whose tokens fail to read could still show
    // the formula of the case before it.
    sheet->Formulas.DeleteFormula(4, 2);
    r.Feed(sheet, Rec(INT_EXCEL_ID_FORMULA, rec) + Rec(INT_EXCEL_ID_EOF, ""));
    EXPECT_EQ(Formula(4, 2), c.text) << Hex(c.tokens);
  }
  EXPECT_TRUE(wb.ErrorMsgList.empty()) << wb.ErrorMsgList[0];
}

// Three integers are read before the call to function 0x7FFF fails. The result must be false with
// an empty output, so that no half-built formula is left for the caller.
TEST_F(BiffReader, UnknownFunctionNumberIsNotSupported) {
  TestBIFFReader r(&wb);
  TsRPNFormula out;
  std::string tokens = Bytes({0x1E, 1, 0, 0x1E, 2, 0, 0x1E, 3, 0, 0x42, 3, 0xFF, 0x7F});
  TBIFFCursor c(reinterpret_cast<const uint8_t*>(tokens.data()), tokens.size());
  EXPECT_FALSE(r.ReadRPNTokenArray(c, tokens.size(), out, {}));
  EXPECT_TRUE(out.empty());
}

// A shared formula reaches its members only.
TEST_F(BiffReader, SharedFormula) {
  TestBIFFReader r(&wb);
  // A member holds no formula of its own: token 0x01 points to the cell where the shared formula
  // begins, row 0 and column 1. The cached value is the row number, which lets the test recognise
  // it later.
  auto member = [](uint16_t row) {
    return Rec(INT_EXCEL_ID_FORMULA, U16(row) + U16(1) + U16(15) + F64(row) + U16(8) + U32(0) +
                                         U16(5) + Bytes({0x01}) + U16(0) + U16(1));
  };
  // Same row, one column left: row offset 0 relative, column offset -1 relative.
  std::string shrfmla = Rec(INT_EXCEL_ID_SHRFMLA, U16(0) + U16(3) + Bytes({1, 1, 0, 3}) + U16(4) +
                                                      Bytes({0x4C, 0x00, 0xC0, 0xFF}));
  // The shared formula follows its first member, so B1 has to be completed after it was read,
  // while B2 and B3 come when the formula is known. Its range spans rows 0 to 3, but B4 is a plain
  // number and must stay one. The column offset 0xFF is -1, so B1 refers to A1, B2 to A2 and B3 to
  // A3.
  r.Feed(sheet, member(0) + shrfmla + member(1) + member(2) +
                    Rec(INT_EXCEL_ID_NUMBER, Cell3(3, 1, 15) + F64(9)) + Rec(INT_EXCEL_ID_EOF, ""));
  EXPECT_EQ(Formula(0, 1), "A1");
  EXPECT_EQ(Formula(1, 1), "A2");
  EXPECT_EQ(Formula(2, 1), "A3");
  EXPECT_EQ(Formula(3, 1), "");
  EXPECT_EQ(sheet->ReadAsNumberAt(3, 1), 9);
  EXPECT_EQ(sheet->ReadAsNumberAt(2, 1), 2);  // the member keeps its cached value
  EXPECT_EQ(sheet->FindCell(3, 2), nullptr);
  EXPECT_TRUE(wb.ErrorMsgList.empty());
}

TEST_F(BiffReader, GlobalsRecords) {
  TestBIFFReader r(&wb);
  r.FeedGlobals(Rec(INT_EXCEL_ID_CODEPAGE, U16(32769)));
  EXPECT_EQ(r.FCodePage, "cp1252");
  r.FeedGlobals(Rec(INT_EXCEL_ID_CODEPAGE, U16(1200)));
  EXPECT_EQ(r.FCodePage, "ucs2le");
  r.FeedGlobals(Rec(INT_EXCEL_ID_CODEPAGE, U16(65001)));
  // An unknown code page is ignored, and the one set by the previous record stays in force.
  EXPECT_EQ(r.FCodePage, "ucs2le");
  r.FeedGlobals(Rec(INT_EXCEL_ID_DATEMODE, U16(1)));
  EXPECT_EQ(r.FDateMode, dm1904);
  // A date mode other than 0 or 1 is refused, since a wrong guess would shift the dates by years.
  // FILEPASS announces an encrypted stream, which this reader refuses as well.
  EXPECT_THROW(r.FeedGlobals(Rec(INT_EXCEL_ID_DATEMODE, U16(2))), EReVuriradedozReader);
  EXPECT_THROW(r.FeedGlobals(Rec(INT_EXCEL_ID_FILEPASS, U16(0))), EReVuriradedozReader);
  // A palette announcing more colours than it holds reads the ones it holds.
  r.FeedGlobals(Rec(INT_EXCEL_ID_PALETTE, U16(1000) + U32(0x00112233) + U32(0x00445566)));
  // Eight colours stand ahead of those in the record, so the two read take indexes 8 and 9.
  EXPECT_EQ(r.Palette().Count(), 10);
  EXPECT_EQ(r.Palette().GetColor(9), 0x445566u);
}

TEST_F(BiffReader, FontIndexBeyondTheList) {
  TestBIFFReader r(&wb);
  // This list holds the fonts in file order. FindOrAddFont turns an index into it into an index of
  // the workbook's own fonts, and an index beyond its end falls back to font 0.
  r.Fonts().push_back(std::make_unique<TsFont>("Arial", 10.0f, TsFontStyles{}, scBlack));
  EXPECT_EQ(r.FindOrAddFont(0), wb.FindFont("Arial", 10.0f, {}, scBlack));
  EXPECT_EQ(r.FindOrAddFont(7), 0);
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(wb.ErrorMsgList[0], "Font index 7 is not defined; the default font is used.");
}

// Every shared record cut to each shorter length is skipped with one line in the log; nothing
// is read beyond the record (the address sanitizer watches the bytes behind it).
TEST_F(BiffReader, ShortRecordsAreSkippedAndLogged) {
  // The data is as short as a valid record of its kind can be, so that cutting off even the last
  // byte makes it incomplete. EXTERNSHEET and HEADER announce 200 characters and hold at most one,
  // so their text is too short at whatever length it is cut.
  struct Full {
    uint16_t id;
    std::string data;
  } records[] = {
      {INT_EXCEL_ID_BLANK, Cell3(0, 0, 15)},
      {INT_EXCEL_ID_BOOLERR, Cell3(0, 0, 15) + Bytes({1, 0})},
      {INT_EXCEL_ID_NUMBER, Cell3(0, 0, 15) + F64(1)},
      {INT_EXCEL_ID_RK, Cell3(0, 0, 15) + U32(2)},
      {INT_EXCEL_ID_MULRK, U16(0) + U16(0) + U16(15) + U32(2) + U16(0)},
      {INT_EXCEL_ID_MULBLANK, U16(0) + U16(0) + U16(15) + U16(0)},
      {INT_EXCEL_ID_FORMULA, Cell3(0, 0, 15) + F64(1) + U16(0) + U32(0) + U16(0)},
      {INT_EXCEL_ID_ROW, U16(0) + U16(0) + U16(1) + U16(300) + U32(0) + U32(0)},
      {INT_EXCEL_ID_COLINFO, U16(0) + U16(0) + U16(2560) + U16(15) + U16(0)},
      {INT_EXCEL_ID_DEFCOLWIDTH, U16(8)},
      {INT_EXCEL_ID_WINDOW2, U16(0)},
      {INT_EXCEL_ID_PANE, U16(0) + U16(0) + U16(0) + U16(0) + Bytes({3})},
      {INT_EXCEL_ID_SELECTION, Bytes({3}) + U16(0) + U16(0) + U16(0) + U16(60000)},
      {INT_EXCEL_ID_SCL, U16(1) + U16(1)},
      {INT_EXCEL_ID_LEFTMARGIN, F64(1)},
      {INT_EXCEL_ID_PAGESETUP, std::string(34, '\0')},
      {INT_EXCEL_ID_HCENTER, U16(1)},
      {INT_EXCEL_ID_PRINTGRID, U16(1)},
      {INT_EXCEL_ID_PROTECT, U16(0)},
      {INT_EXCEL_ID_PASSWORD, U16(1)},
      {INT_EXCEL_ID_OBJECTPROTECT, U16(0)},
      {INT_EXCEL_ID_WSBOOL, U16(0)},
      {INT_EXCEL_ID_EXTERNCOUNT, U16(1)},
      {INT_EXCEL_ID_EXTERNSHEET, Bytes({200, 3})},
      {INT_EXCEL_ID_SHRFMLA, U16(0) + U16(0) + Bytes({0, 0, 0, 0}) + U16(0)},
      {INT_EXCEL_ID_HEADER, Bytes({200, 'a'})},
      {INT_EXCEL_ID_NOTE, U16(0) + U16(0) + U16(0)},
  };
  for (const Full& f : records) {
    // The length stops one short of the full size: a NUMBER record of 14 bytes is tried with 0 to
    // 13.
    for (size_t n = 0; n < f.data.size(); ++n) {
      // A fresh workbook and reader for each length keep the messages apart, so the count below
      // belongs to this one record.
      TsWorkbook book;
      book.Options.Include(boReadFormulas);
      TsWorksheet* s = book.AddWorksheet("S");
      TestBIFFReader r(&book);
      // The record is the last bytes of a buffer of its own size.
      r.Feed(s, Rec(f.id, f.data.substr(0, n)));
      bool headerOnly = f.id == INT_EXCEL_ID_HEADER && n == 0;  // an empty HEADER is valid
      EXPECT_EQ(book.ErrorMsgList.size(), headerOnly ? 0u : 1u)
          << "record 0x" << std::hex << f.id << " cut to " << std::dec << n;
    }
  }
}

// The driver: globals, then each sheet from the offset the globals give (when it points at a
// BOF), else in stream order; substreams inside a sheet are skipped whole.
class OffsetReader : public TestBIFFReader {
 public:
  OffsetReader(TsWorkbook* wb, std::vector<uint32_t> offsets)
      : TestBIFFReader(wb), offsets_(std::move(offsets)) {}

 protected:
  // The base method reads the globals first, and the test's offsets are stored afterwards so that
  // they are the ones the driver follows.
  void ReadWorkbookGlobals(TBIFFRecordStream& records) override {
    TsSpreadBIFFReader::ReadWorkbookGlobals(records);
    FSheetStreamOffsets = offsets_;
  }

 private:
  std::vector<uint32_t> offsets_;
};

TEST(BiffDriver, SheetsByOffsetAndSubstreamsSkipped) {
  std::string bof = Rec(INT_EXCEL_ID_BOF, U16(0x0500) + U16(0x10));
  std::string eof = Rec(INT_EXCEL_ID_EOF, "");
  std::string globals = bof + Rec(INT_EXCEL_ID_CODEPAGE, U16(1251)) + eof;
  // Sheet A contains a nested substream with 99 at row 9, column 9, ahead of its own value 1.
  // Should the nested part not be skipped whole, its EOF would end the sheet early or the 99 would
  // show up as a cell.
  std::string sheetA = bof + Rec(INT_EXCEL_ID_BOF, U16(0x0500) + U16(0x20)) +
                       Rec(INT_EXCEL_ID_NUMBER, Cell3(9, 9, 15) + F64(99)) + eof +
                       Rec(INT_EXCEL_ID_NUMBER, Cell3(0, 0, 15) + F64(1)) + eof;
  std::string sheetB = bof + Rec(INT_EXCEL_ID_NUMBER, Cell3(0, 0, 15) + F64(2)) + eof;
  std::string stream = globals + sheetA + sheetB;
  // The globals take 8 + 6 + 4 = 18 bytes and sheet A takes 60, so A starts at 18 and B at 78.
  uint32_t atA = static_cast<uint32_t>(globals.size());
  uint32_t atB = static_cast<uint32_t>(globals.size() + sheetA.size());
  struct Case {
    std::vector<uint32_t> offsets;
    double first, second;
  } cases[] = {
      {{atB, atA}, 2, 1},  // the offsets decide
      {{}, 1, 2},          // none given: stream order
      {{atA + 1, atB}, 1, 2},  // not at a BOF: stream order
      // Offsets into what was read already (the globals, the same sheet twice, a substream
      // inside a sheet) are not followed, so no stretch of the stream is read twice.
      {{0, atB}, 1, 2},
      {{atA, atA}, 1, 2},
      {{atA, atA + static_cast<uint32_t>(bof.size())}, 1, 2},
      {{atB, atA, atB}, 2, 1},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    TsWorksheet* s1 = wb.AddWorksheet("S1");
    TsWorksheet* s2 = wb.AddWorksheet("S2");
    // Three offsets need a third sheet. Its offset points to B again and nothing unread is left in
    // the stream, so it has to stay empty.
    TsWorksheet* s3 = c.offsets.size() > 2 ? wb.AddWorksheet("S3") : nullptr;
    OffsetReader r(&wb, c.offsets);
    r.InternalReadFromData(stream);
    // The code page comes from the globals and must still be set after the sheets were read.
    EXPECT_EQ(r.CodePage(), "cp1251");
    EXPECT_EQ(s1->ReadAsNumberAt(0, 0), c.first);
    EXPECT_EQ(s2->ReadAsNumberAt(0, 0), c.second);
    EXPECT_EQ(s1->FindCell(9, 9), nullptr);
    EXPECT_EQ(s2->FindCell(9, 9), nullptr);
    if (s3) {
      EXPECT_EQ(s3->GetCellCount(), 0u);  // B was read for the first sheet
    }
  }
  // An empty stream has no globals to start from and is refused with an exception rather than read
  // as an empty workbook.
  TsWorkbook wb;
  TestBIFFReader r(&wb);
  EXPECT_THROW(r.InternalReadFromData(""), EReVuriradedozReader);
}

}  // namespace
}  // namespace orla::test
