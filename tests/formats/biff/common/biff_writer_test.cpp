/*
 * Checks the bytes that the BIFF record writers produce, by calling them one at a time on small
 * workbooks built in memory. Each writer appends to its own buffer, and Take hands over what has
 * gathered there, so a test takes the output after a step before it looks at the next one.
 * Expected records are put together from literal bytes, and the round trip feeds the output to a
 * reader on a second workbook. Where something can't be stored, the tests also look at the
 * fallback record and at the message logged in the workbook.
 */
#include <gtest/gtest.h>

#include "biff_test_util.h"
#include "orla/model/workbook.h"

namespace orla::test {
namespace {

// The write methods take a stream argument, which dummy fills; the tests read the output from the
// writer's buffer instead.
struct BiffWriter : ::testing::Test {
  BiffWriter() { sheet = wb.AddWorksheet("Sheet1"); }
  TsWorkbook wb;
  TsWorksheet* sheet;
  TMemoryStream dummy;
};

// The token array of a cell's formula: the bytes after the FORMULA record's fixed part.
std::string TokensOf(const std::string& records) {
  // The record header takes 4 bytes and the fixed part of FORMULA 20. What is left starts with the
  // 2-byte length of the token array, which is why the expected strings below begin with it.
  if (records.size() < 4 + 20 || records[0] != 0x06) return "<no FORMULA>";
  return records.substr(4 + 20);
}

// An empty biff8 skips the second comparison. 1+2 takes two 3-byte integer tokens and a 1-byte
// operator, 7 in all; 70000 doesn't fit 16 bits and becomes a tag with an 8-byte double, 9 in all.
// For B3 the relative flags (0xC0) sit in the row word in BIFF5 and in the column word in the
// 16-bit-row form.
TEST_F(BiffWriter, TokenArrays) {
  struct Case {
    const char* formula;
    std::string biff5, biff8;
  } cases[] = {
      {"1+2", Bytes({7, 0, 0x1E, 1, 0, 0x1E, 2, 0, 0x03}), ""},
      {"70000", U16(9) + Bytes({0x1F}) + F64(70000), ""},
      {"SUM(A1:B3)", Bytes({11, 0, 0x25, 0x00, 0xC0, 0x02, 0xC0, 0x00, 0x01, 0x42, 0x01, 0x04, 0x00}),
       Bytes({13, 0, 0x25, 0x00, 0x00, 0x02, 0x00, 0x00, 0xC0, 0x01, 0xC0, 0x42, 0x01, 0x04, 0x00})},
      {"B3", Bytes({4, 0, 0x44, 0x02, 0xC0, 0x01}), Bytes({5, 0, 0x44, 0x02, 0x00, 0x01, 0xC0})},
  };
  for (const Case& c : cases) {
    TCell* cell = sheet->WriteFormulaAt(0, 0, c.formula);
    TestBIFFWriter w5(&wb);
    w5.WriteFormula(dummy, 0, 0, cell);
    EXPECT_EQ(Hex(TokensOf(w5.Take())), Hex(c.biff5)) << c.formula;
    if (!c.biff8.empty()) {
      TestBIFF8FormWriter w8(&wb);
      w8.WriteFormula(dummy, 0, 0, cell);
      EXPECT_EQ(Hex(TokensOf(w8.Take())), Hex(c.biff8)) << c.formula;
    }
  }
}

// What the writer writes, the reader reads back as the same formula.
TEST_F(BiffWriter, RoundTrip) {
  const char* formulas[] = {
      "1+2*3-4/5",    "-A1^2%",          "\"a\"&\"b\"",        "A1=B2",     "A1<>B2",
      "A1<=B2",       "(1+2)*3",         "TRUE",               "#N/A",      "IF(A1>0,\"yes\",FALSE)",
      "SUM(A1:B3,C4)", "ROUND(1.25,1)",  "$A$1+A$2+$B3",       "AVERAGE(A1:A5)",
  };
  wb.Options.Include(boReadFormulas);
  for (const char* f : formulas) {
    TCell* cell = sheet->WriteFormulaAt(4, 2, f);
    // The comparison uses the model's own spelling of the formula, not the source text, so a
    // difference in notation alone doesn't fail the test.
    std::string expected = sheet->ReadFormula(cell);
    TestBIFFWriter w(&wb);
    w.WriteFormula(dummy, 4, 2, cell);
    std::string data = w.Take();
    TsWorkbook book;
    book.Options.Include(boReadFormulas);
    TsWorksheet* s = book.AddWorksheet("Sheet1");
    TestBIFFReader r(&book);
    // WriteFormula gives only the cell's records; the EOF record closes the sheet for the reader's
    // loop.
    r.Feed(s, data + Rec(INT_EXCEL_ID_EOF, ""));
    const TCell* back = s->FindCell(4, 2);
    ASSERT_NE(back, nullptr) << f;
    EXPECT_EQ(s->ReadFormula(back), expected) << f;
    EXPECT_TRUE(book.ErrorMsgList.empty()) << f;
  }
}

TEST_F(BiffWriter, UnsupportedFormulaWritesTheValue) {
  TCell* cell = sheet->WriteFormulaAt(0, 0, "AVERAGEIF(B1:B3,\">0\")");
  // The lock lets the number be stored as the cell's result while the formula stays in place.
  wb.LockFormulas();
  sheet->WriteNumber(cell, 4.5);  // the cached result
  wb.UnlockFormulas();
  TestBIFFWriter w(&wb);
  w.WriteFormula(dummy, 0, 0, cell);
  std::string data = w.Take();
  // The record holds row 0, column 0, XF index 15 (cell format 0) and the value.
  EXPECT_EQ(Hex(data), Hex(Rec(INT_EXCEL_ID_NUMBER, U16(0) + U16(0) + U16(15) + F64(4.5))));
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(wb.ErrorMsgList[0],
            "The formula in cell A1 is not supported by this file format: AVERAGEIF()");
}

TEST_F(BiffWriter, FormulaTooLongForTheRecord) {
  std::string text = "\"" + std::string(300, 'x') + "\"";
  TCell* cell = sheet->WriteFormulaAt(1, 1, text);
  wb.LockFormulas();
  // The cached result is text, so the fallback is a LABEL record here and a NUMBER record for the
  // sum below.
  sheet->WriteText(cell, std::string(300, 'x'));
  wb.UnlockFormulas();
  TestBIFFWriter w(&wb);
  w.WriteFormula(dummy, 1, 1, cell);
  std::string data = w.Take();
  EXPECT_EQ(data.substr(0, 2), U16(INT_EXCEL_ID_LABEL));
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(wb.ErrorMsgList[0],
            "The formula in cell B2 is not supported by this file format: string constant too long");

  // The first 1 takes 3 bytes and each +1 another 4, so the tokens come to 3 + 2100 * 4 = 8403
  // bytes.
  std::string sum = "1";
  for (int i = 0; i < 2100; ++i) sum += "+1";
  cell = sheet->WriteFormulaAt(2, 1, sum);
  wb.LockFormulas();
  sheet->WriteNumber(cell, 2101);
  wb.UnlockFormulas();
  TestBIFFWriter w2(&wb);
  w2.WriteFormula(dummy, 2, 1, cell);
  EXPECT_EQ(w2.Take().substr(0, 2), U16(INT_EXCEL_ID_NUMBER));
  EXPECT_EQ(wb.ErrorMsgList.back(),
            "The formula in cell B3 is not supported by this file format: token array too long");
}

TEST_F(BiffWriter, SheetRecords) {
  TestBIFFWriter w(&wb);
  // XF indexes are the cell format index plus 15.
  EXPECT_EQ(w.CellFormatToXFIndex(0), 15);
  EXPECT_EQ(w.CellFormatToXFIndex(3), 18);

  TCol col;
  col.Width = static_cast<float>(wb.ConvertUnits(10, suChars, wb.Units));
  col.ColWidthType = cwtCustom;
  w.WriteColInfo(sheet, 2, col);
  // The width follows the header and the first and last column, in 1/256 of a character: 10 * 256
  // = 2560.
  EXPECT_EQ(w.Take().substr(8, 2), U16(2560));

  sheet->WriteDefaultRowHeight(12.75f, suPoints);
  w.WriteDefaultRowHeight(sheet);
  // Heights are in twentieths of a point: 12.75 * 20 = 255.
  EXPECT_EQ(Hex(w.Take()), Hex(Rec(INT_EXCEL_ID_DEFROWHEIGHT, U16(1) + U16(255))));

  sheet->Options.Include(soHasFrozenPanes);
  sheet->TopPaneHeight = 2;
  // The 9 is a marker that WritePane must overwrite; with only rows frozen the active pane is 2,
  // the bottom left one.
  uint8_t pane = 9;
  w.WritePane(sheet, pane);
  EXPECT_EQ(pane, 2);
  EXPECT_EQ(Hex(w.Take()), Hex(Rec(INT_EXCEL_ID_PANE, U16(0) + U16(2) + U16(2) + U16(0) + Bytes({2, 0}))));

  // Row heights beyond the field are clamped.
  TRow row;
  // 2000 points would be 40000 twentieths, above the limit of 0x7FFF (32767).
  row.Height = static_cast<float>(wb.ConvertUnits(2000, suPoints, wb.Units));
  row.RowHeightType = rhtCustom;
  w.WriteRow(sheet, 0, 0, 0, &row);
  EXPECT_EQ(w.Take().substr(10, 2), U16(0x7FFF));

  // A4 on its side still gives paper code 9; a size that matches no known paper gives 0.
  sheet->PageLayout.PageWidth = 297;
  sheet->PageLayout.PageHeight = 210;
  w.WritePageSetup(sheet);
  EXPECT_EQ(w.Take().substr(4, 2), U16(9));
  sheet->PageLayout.PageWidth = sheet->PageLayout.PageHeight = 100;
  w.WritePageSetup(sheet);
  EXPECT_EQ(w.Take().substr(4, 2), U16(0));
}

TEST_F(BiffWriter, NoteSplitAndHeaderCut) {
  TestBIFFWriter w(&wb);
  TCell* cell = sheet->WriteCommentAt(0, 0, std::string(5000, 'n'));
  w.WriteComment(dummy, cell);
  std::string data = w.Take();
  TBIFFRecordStream rs(data);
  TBIFFRecord rec;
  std::vector<size_t> pieces;
  while (rs.Next(rec)) pieces.push_back(rec.Size() - 6);
  // Each piece carries 6 bytes before its text, and 2048 + 2048 + 904 = 5000.
  EXPECT_EQ(pieces, (std::vector<size_t>{2048, 2048, 904}));

  // 254 + 2 makes 256 characters, one too many. In cp1252 each é is the single byte E9, so the cut
  // leaves 254 h and one é, 255 bytes.
  sheet->PageLayout.Headers[1] = std::string(254, 'h') + "\xC3\xA9\xC3\xA9";  // 2 non-ASCII
  w.WriteCodePage("utf8");
  EXPECT_EQ(wb.ErrorMsgList.back(),
            "Code page \"utf8\" is not supported. Using \"cp1252\" (Latin 1) instead.");
  EXPECT_EQ(w.Take().substr(4), U16(1252));
  w.WriteHeaderFooter(sheet, true);
  data = w.Take();
  EXPECT_EQ(static_cast<uint8_t>(data[4]), 255);
  EXPECT_EQ(data.back(), '\xE9');
  EXPECT_EQ(wb.ErrorMsgList.back(), "Header/footer text has been truncated to 255 characters.");

  w.WriteCodePage("CP1250");
  EXPECT_EQ(w.Take().substr(4), U16(1250));
}

TEST_F(BiffWriter, PaletteAndPassword) {
  TestBIFFWriter w(&wb);
  for (int i = 0; i < 20; ++i) w.FPalette.AddColor(static_cast<TsColor>(i * 0x010101));
  w.WritePalette();
  std::string data = w.Take();
  // 4 header bytes, a 2-byte count and 56 colours of 4 bytes. The first 8 palette colours are left
  // out, so colour 8 comes first, colour 19 is entry 11, and entries from 12 on are filled with
  // white.
  ASSERT_EQ(data.size(), 4u + 226u);
  EXPECT_EQ(data.substr(6, 4), U32(8 * 0x010101));
  EXPECT_EQ(data.substr(6 + 11 * 4, 4), U32(19 * 0x010101));
  EXPECT_EQ(data.substr(6 + 12 * 4, 4), U32(0xFFFFFF));
  EXPECT_EQ(data.substr(6 + 55 * 4, 4), U32(0xFFFFFF));

  TsCryptoInfo info;
  // The hash is hexadecimal text and is written as a 16-bit number, but only for the Excel
  // algorithm; otherwise nothing is written and a message is logged.
  info.PasswordHash = "0abc";
  info.Algorithm = caSHA1;
  w.WritePassword(info);
  EXPECT_TRUE(w.Take().empty());
  EXPECT_EQ(wb.ErrorMsgList.back(), "Password removed (Hashing algorithm not compatible with Excel)");
  info.Algorithm = caExcel;
  w.WritePassword(info);
  EXPECT_EQ(Hex(w.Take()), Hex(Rec(INT_EXCEL_ID_PASSWORD, U16(0x0ABC))));
}

TEST_F(BiffWriter, LinkListsAndVirtualCells) {
  TsWorksheet* s2 = wb.AddWorksheet("S2");
  TsWorksheet* s3 = wb.AddWorksheet("S3");
  sheet->WriteFormulaAt(0, 0, "S2!A1+S3!B2+S2!C3");
  s3->PageLayout.AddPrintRange(0, 0, 4, 4);
  TestBIFFWriter w(&wb);
  EXPECT_EQ(w.BuildLinkListItem(s2), -1);  // no 3D references
  ASSERT_EQ(w.BuildLinkListItem(sheet), 0);
  const TsBIFFExternSheetList* local = w.Links().GetLocalLinks(sheet);
  ASSERT_NE(local, nullptr);
  // S2 is referenced twice but listed once, in order of first use.
  ASSERT_EQ(local->Count(), 2);
  EXPECT_EQ(local->GetItem(0).SheetName, "S2");
  EXPECT_EQ(local->GetItem(1).SheetName, "S3");
  // A null sheet asks for the global list, which here gets S3 from its print range.
  ASSERT_EQ(w.BuildLinkListItem(nullptr), 1);
  EXPECT_EQ(w.Links().GetGlobalLinks()->GetItem(0).SheetName, "S3");

  s2->VirtualRowCount = 2;
  s2->VirtualColCount = 2;
  s2->OnWriteCellData = [](TsWorksheet*, uint32_t row, uint32_t col, TsVirtualCellValue& value,
                           TCell*&) {
    // Cells off the diagonal keep an empty value and produce no record, so the 2 by 2 grid gives
    // two.
    if (row == col) value = static_cast<double>(row + 1);
  };
  w.WriteVirtualCells(dummy, s2);
  EXPECT_EQ(Hex(w.Take()), Hex(Rec(INT_EXCEL_ID_NUMBER, U16(0) + U16(0) + U16(15) + F64(1)) +
                               Rec(INT_EXCEL_ID_NUMBER, U16(1) + U16(1) + U16(15) + F64(2))));
}

}  // namespace
}  // namespace orla::test
