// The BIFF8 reader on generated workbook streams: probe, globals, text cells, comments,
// hyperlinks, merged cells, names, 3D references, date modes and damaged input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "base/exceptions.h"
#include "formats/biff/biff8_reader.h"
#include "formats/cfb/ole_storage.h"
#include "model/workbook.h"
#include "model/worksheet.h"
#include "biff8_records_util.h"

namespace orla {
namespace {

using test::TBiffBytes;
using test::TBiffStream;

TBiffBytes Bof(uint16_t type) {
  return TBiffBytes().U16(0x0600).U16(type).U32(0).U32(0).U32(0);
}

TBiffBytes Font(const std::string& name, uint16_t height = 200) {
  TBiffBytes b;
  b.U16(height).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(0).U8(0);
  b.U8(static_cast<uint8_t>(name.size())).U8(0).Str(name);
  return b;
}

TBiffBytes XF(uint16_t font = 0, uint16_t numFmt = 0) {
  return TBiffBytes().U16(font).U16(numFmt).U16(1).U8(0x20).U8(0).U8(0).U8(0).U32(0).U32(0).U16(0x20C0);
}

TBiffBytes Sheet(const std::string& name, uint8_t visibility = 0) {
  TBiffBytes b;
  b.U32(0).U8(visibility).U8(0).U8(static_cast<uint8_t>(name.size())).U8(0).Str(name);
  return b;
}

TBiffBytes SST(std::initializer_list<std::string> strings) {
  TBiffBytes b;
  b.U32(static_cast<uint32_t>(strings.size())).U32(static_cast<uint32_t>(strings.size()));
  for (const std::string& s : strings) b.U16(static_cast<uint16_t>(s.size())).U8(0).Str(s);
  return b;
}

// Globals with fonts, XFs, the given sheets and extra records, then each sheet's records.
struct TBook {
  std::vector<std::pair<std::string, uint8_t>> sheets{{"Sheet1", 0}};
  TBiffStream globals;  // records after the sheets (SST, SUPBOOK, NAME, ...)
  std::vector<TBiffStream> sheetRecords{TBiffStream()};
  std::string secondFont = "Courier";

  std::string Stream() const {
    TBiffStream s;
    s.Rec(0x0809, Bof(0x0005));
    for (int i = 0; i < 5; ++i) s.Rec(0x0031, Font(i == 1 ? secondFont : "Arial"));
    for (int i = 0; i < 16; ++i) s.Rec(0x00E0, XF());
    std::vector<size_t> offsetAt;
    for (auto& [name, vis] : sheets) {
      offsetAt.push_back(s.str().size() + 4);
      s.Rec(0x0085, Sheet(name, vis));
    }
    std::string out = s.str() + globals.str();
    test::AppendSheets(out, offsetAt, sheetRecords, Bof(0x0010));
    return out;
  }
};

std::string Compound(const std::string& stream, const std::string& name = "Workbook") {
  return test::Compound(stream, name);
}

std::unique_ptr<TsWorkbook> Load(const std::string& stream) {
  auto wb = std::make_unique<TsWorkbook>();
  wb->Options.Include(boReadFormulas);
  TMemoryStream m(Compound(stream));
  wb->ReadFromStream(m, sfidBIFF8);
  return wb;
}

std::string LoadError(const std::string& stream) {
  try {
    Load(stream);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(Biff8Reader, ProbeLooksForTheWorkbookStream) {
  TBook book;
  TMemoryStream workbook(Compound(book.Stream()));
  workbook.Seek(5, soBeginning);
  EXPECT_TRUE(TsSpreadBIFF8Reader::CheckFileFormat(workbook));
  EXPECT_EQ(workbook.GetPosition(), 5);
  TMemoryStream onlyBook(Compound(book.Stream(), "Book"));
  EXPECT_FALSE(TsSpreadBIFF8Reader::CheckFileFormat(onlyBook));
  TMemoryStream tiny(std::string("\xD0\xCF\x11", 3));
  EXPECT_FALSE(TsSpreadBIFF8Reader::CheckFileFormat(tiny));
  EXPECT_EQ(tiny.GetPosition(), 0);
}

TEST(Biff8Reader, GlobalsFontsSheetsAndStrings) {
  TBook book;
  book.sheets = {{"Visible", 0}, {"Hidden", 1}, {"VeryHidden", 2}};
  book.globals.Rec(0x00FC, SST({"one", "two"})).Rec(0x00FC, SST({"ignored"}));
  book.sheetRecords = {TBiffStream(), TBiffStream(), TBiffStream()};
  book.sheetRecords[0].Rec(0x00FD, TBiffBytes().U16(0).U16(0).U16(15).U32(1));
  auto wb = Load(book.Stream());
  ASSERT_EQ(wb->GetWorksheetCount(), 3u);
  EXPECT_FALSE(wb->GetWorksheetByIndex(0)->Options.Contains(soHidden));
  EXPECT_TRUE(wb->GetWorksheetByIndex(1)->Options.Contains(soHidden));
  EXPECT_TRUE(wb->GetWorksheetByIndex(2)->Options.Contains(soHidden));
  EXPECT_EQ(wb->GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), "two");
  EXPECT_EQ(wb->GetDefaultFont()->FontName, "Arial");
}

// The reader's own font list keeps BIFF's gap at index 4.
class TFontProbe : public TsSpreadBIFF8Reader {
 public:
  using TsSpreadBIFF8Reader::TsSpreadBIFF8Reader;
  const std::vector<std::unique_ptr<TsFont>>& Fonts() const { return FFontList; }
};

TEST(Biff8Reader, FiveFontsLandAtPositionsZeroToThreeAndFive) {
  TBook book;
  TsWorkbook wb;
  TFontProbe reader(&wb);
  reader.AfterConstruction();
  TMemoryStream m(Compound(book.Stream()));
  reader.ReadFromStream(m, "", {});
  const auto& fonts = reader.Fonts();
  ASSERT_EQ(fonts.size(), 6u);
  for (int i : {0, 1, 2, 3, 5}) EXPECT_NE(fonts[i], nullptr) << i;
  EXPECT_EQ(fonts[4], nullptr);
  EXPECT_EQ(fonts[1]->FontName, "Courier");
}

// A nameless font takes the default font's name, so that the workbook can be saved again.
TEST(Biff8Reader, EmptyFontNameTakesTheDefaultName) {
  TBook book;
  book.secondFont = "";
  book.globals.Rec(0x00E0, XF(1));  // XF 16
  book.sheetRecords[0].Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(16).U32(0).U32(0x3FF00000));
  auto wb = Load(book.Stream());
  const TCell* cell = wb->GetWorksheetByIndex(0)->FindCell(0, 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(wb->GetFont(wb->GetPointerToCellFormat(cell->FormatIndex)->FontIndex)->FontName, "Arial");
  EXPECT_THAT(wb->ErrorMsgList,
              testing::Contains("A font without a name was read; it takes the default font name \"Arial\"."));
  TMemoryStream out;
  EXPECT_NO_THROW(wb->WriteToStream(out, sfidBIFF8));
}

TEST(Biff8Reader, TextCells) {
  TBook book;
  book.globals.Rec(0x00FC, SST({"a", "b", "c", "d", "e"}));
  TBiffStream& s = book.sheetRecords[0];
  // LABEL "xyz" with a run at its first character in font 1.
  s.Rec(0x0204, TBiffBytes().U16(0).U16(0).U16(15).U16(3).U8(0x08).U16(1).Str("xyz").U16(0).U16(1));
  // RSTRING "pq" with a run at character 1 in font 1.
  s.Rec(0x00D6, TBiffBytes().U16(1).U16(0).U16(15).U16(2).U8(0).Str("pq").U16(1).U16(1).U16(1));
  // FORMULA with a text result, then STRING "abc".
  TBiffBytes f;
  f.U16(2).U16(0).U16(15).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0xFF).U8(0xFF).U16(0).U32(0);
  f.U16(3).U8(0x1E).U16(1);  // =1 (cached text)
  s.Rec(0x0006, f).Rec(0x0207, TBiffBytes().U16(3).U8(0).Str("abc"));
  // The same with an empty STRING: the pending cell is dropped.
  TBiffBytes f2 = f;
  std::string b2 = f2.str();
  b2[0] = 3;
  s.Rec(0x0006, b2).Rec(0x0207, TBiffBytes().U16(0));
  s.Rec(0x0207, TBiffBytes().U16(3).U8(0).Str("zzz"));  // no pending cell: nothing
  auto wb = Load(book.Stream());
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  TCell* label = sh->FindCell(0, 0);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->TextValue(), "xyz");
  ASSERT_EQ(label->RichTextParams().size(), 1u);
  EXPECT_EQ(label->RichTextParams()[0].FirstIndex, 1);
  EXPECT_EQ(wb->GetFont(label->RichTextParams()[0].FontIndex)->FontName, "Courier");
  TCell* rich = sh->FindCell(1, 0);
  ASSERT_TRUE(rich);
  ASSERT_EQ(rich->RichTextParams().size(), 1u);
  EXPECT_EQ(rich->RichTextParams()[0].FirstIndex, 2);
  TCell* formula = sh->FindCell(2, 0);
  ASSERT_TRUE(formula);
  EXPECT_EQ(formula->ContentType, ctText);
  EXPECT_EQ(formula->TextValue(), "abc");
  EXPECT_TRUE(formula->Flags.Contains(cfHasFormula));
  TCell* empty = sh->FindCell(3, 0);
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->TextValue(), "zzz");
}

TEST(Biff8Reader, LabelSSTOutOfRangeRaises) {
  TBook book;
  book.globals.Rec(0x00FC, SST({"a", "b", "c", "d", "e"}));
  book.sheetRecords[0].Rec(0x00FD, TBiffBytes().U16(0).U16(0).U16(15).U32(7));
  EXPECT_EQ(LoadError(book.Stream()), "Index 7 in SST out of range (0-4).");
}

TBiffBytes CommentObj(uint16_t id) {
  TBiffBytes b;
  b.U16(0x0015).U16(18).U16(0x0019).U16(id).U16(0).Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  b.U16(0).U16(0);
  return b;
}

TBiffBytes Txo(uint16_t len) {
  return TBiffBytes().U16(0x0212).U16(0).U32(0).U16(0).U16(len).U16(16).U32(0);
}

void AddComment(TBiffStream& s, uint16_t id, const std::string& text, uint16_t row, uint16_t col) {
  s.Rec(0x005D, CommentObj(id))
      .Rec(0x01B6, Txo(static_cast<uint16_t>(text.size())))
      .Rec(0x003C, TBiffBytes().U8(0).Str(text))
      .Rec(0x003C, TBiffBytes().U16(0).U16(0).U32(0).U16(static_cast<uint16_t>(text.size())).U16(0).U32(0));
  s.Rec(0x0203, TBiffBytes().U16(9).U16(9).U16(15).U32(0).U32(0));  // another record between
  s.Rec(0x001C, TBiffBytes().U16(row).U16(col).U16(0).U16(id).U16(0).U8(0));
}

TEST(Biff8Reader, CommentsPerSheetByObjectId) {
  TBook book;
  book.sheets = {{"A", 0}, {"B", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  AddComment(book.sheetRecords[0], 1, "first sheet", 0, 0);
  AddComment(book.sheetRecords[1], 1, "second sheet", 2, 1);
  auto wb = Load(book.Stream());
  TsWorksheet* a = wb->GetWorksheetByIndex(0);
  TsWorksheet* b = wb->GetWorksheetByIndex(1);
  EXPECT_EQ(a->ReadComment(a->FindCell(0, 0)), "first sheet");
  EXPECT_EQ(b->ReadComment(b->FindCell(2, 1)), "second sheet");
}

TEST(Biff8Reader, ObjSubRecordPastTheRecordEndIsLogged) {
  TBook book;
  book.sheetRecords[0].Rec(0x005D, TBiffBytes().U16(0x0015).U16(400).U16(0x0019).U16(1));
  auto wb = Load(book.Stream());
  ASSERT_FALSE(wb->ErrorMsgList.empty());
  EXPECT_THAT(wb->ErrorMsgList[0], ::testing::StartsWith("File structure error in OBJ record, position "));
}

const uint8_t kURLMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                 0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
const uint8_t kFileMoniker[16] = {0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

TBiffBytes HLink(uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2, uint32_t flags) {
  TBiffBytes b;
  b.U16(r1).U16(r2).U16(c1).U16(c2);
  for (int i = 0; i < 16; ++i) b.U8(0);
  b.U32(2).U32(flags);
  return b;
}

TEST(Biff8Reader, Hyperlinks) {
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  {  // URL and location over B2:C3, then a tooltip for the range
    TBiffBytes b = HLink(1, 2, 1, 2, 0x01 | 0x08);
    for (uint8_t x : kURLMoniker) b.U8(x);
    b.U32(2 * 14).Wide("http://x.org/").U16(0);
    b.U32(3).Wide("lo").U16(0);
    s.Rec(0x01B8, b);
    s.Rec(0x0800, TBiffBytes().U16(0x0800).U16(1).U16(2).U16(1).U16(2).Wide("tip").U16(0));
  }
  {  // location only
    TBiffBytes b = HLink(5, 5, 0, 0, 0x08);
    b.U32(10).Wide("Sheet2!A1").U16(0);
    s.Rec(0x01B8, b);
  }
  {  // file moniker two levels up
    TBiffBytes b = HLink(6, 6, 0, 0, 0x01);
    for (uint8_t x : kFileMoniker) b.U8(x);
    b.U16(2).U32(6).Str("a.xls").U8(0);
    for (int i = 0; i < 24; ++i) b.U8(0);
    b.U32(0);
    s.Rec(0x01B8, b);
  }
  auto wb = Load(book.Stream());
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  for (uint32_t r : {1u, 2u})
    for (uint32_t c : {1u, 2u}) {
      TsHyperlink* h = sh->Hyperlinks.FindHyperlink(r, c);
      ASSERT_TRUE(h) << r << "," << c;
      EXPECT_EQ(h->Target, "http://x.org/#lo");
      EXPECT_EQ(h->Tooltip, "tip");
    }
  ASSERT_TRUE(sh->Hyperlinks.FindHyperlink(5, 0));
  EXPECT_EQ(sh->Hyperlinks.FindHyperlink(5, 0)->Target, "#Sheet2!A1");
  ASSERT_TRUE(sh->Hyperlinks.FindHyperlink(6, 0));
  EXPECT_EQ(sh->Hyperlinks.FindHyperlink(6, 0)->Target, "../../a.xls");
}

TEST(Biff8Reader, MergedCellsClampedToTheRecord) {
  TBook book;
  TBiffBytes m;
  m.U16(50);  // announces more ranges than the record holds
  m.U16(0).U16(1).U16(0).U16(1).U16(3).U16(3).U16(0).U16(2).U16(5).U16(6).U16(4).U16(4);
  book.sheetRecords[0].Rec(0x00E5, m);
  auto wb = Load(book.Stream());
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  int n = 0;
  for (TsCellRange* r : sh->MergedCells.GetEnumerator()) {
    (void)r;
    ++n;
  }
  EXPECT_EQ(n, 3);
}

TEST(Biff8Reader, NamesAnd3DReferences) {
  TBook book;
  book.sheets = {{"S1", 0}, {"S2", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  book.globals.Rec(0x01AE, TBiffBytes().U16(2).Bytes({0x01, 0x04}));
  // An external book: its sheets stay unresolved.
  book.globals.Rec(0x01AE, TBiffBytes().U16(1).U16(5).U8(0).Str("x.xls").U16(1).U8(0).Str("Q"));
  book.globals.Rec(0x0017, TBiffBytes().U16(2).U16(0).U16(1).U16(1).U16(1).U16(0).U16(0));
  auto name = [](uint16_t sheet, uint8_t code, const TBiffBytes& tokens) {
    TBiffBytes b;
    b.U16(0x0020).U8(0).U8(1).U16(static_cast<uint16_t>(tokens.size())).U16(0).U16(sheet);
    b.U8(0).U8(0).U8(0).U8(0).U8(0).U8(code).Str(tokens.str());
    return b;
  };
  // Print area of the second sheet: S2!A1:C10.
  book.globals.Rec(0x0018, name(2, 6, TBiffBytes().U8(0x3B).U16(0).U16(0).U16(9).U16(0).U16(2)));
  // Print titles of the second sheet: columns A:B on all rows.
  book.globals.Rec(0x0018, name(2, 7, TBiffBytes().U8(0x3B).U16(0).U16(0).U16(65535).U16(0).U16(1)));
  // S1!A1: =S2!B3 through extern sheet 0, =[x.xls]Q!A1 through extern sheet 1.
  auto formula = [](uint16_t row, const TBiffBytes& tokens) {
    TBiffBytes f;
    f.U16(row).U16(0).U16(15).U32(0).U32(0).U16(0).U32(0);
    f.U16(static_cast<uint16_t>(tokens.size())).Str(tokens.str());
    return f;
  };
  book.sheetRecords[0].Rec(0x0006, formula(0, TBiffBytes().U8(0x3A).U16(0).U16(2).U16(0xC001)));
  book.sheetRecords[0].Rec(0x0006, formula(1, TBiffBytes().U8(0x3A).U16(1).U16(0).U16(0xC000)));
  book.sheetRecords[0].Rec(0x0006, formula(2, TBiffBytes().U8(0x3A).U16(9).U16(0).U16(0xC000)));
  auto wb = Load(book.Stream());
  TsWorksheet* s2 = wb->GetWorksheetByIndex(1);
  ASSERT_EQ(s2->PageLayout.NumPrintRanges(), 1);
  const TsCellRange pr = s2->PageLayout.GetPrintRange(0);
  EXPECT_EQ(pr, (TsCellRange{0, 0, 9, 2}));
  EXPECT_TRUE(s2->PageLayout.HasRepeatedCols());
  EXPECT_EQ(s2->PageLayout.RepeatedCols.FirstIndex, 0u);
  EXPECT_EQ(s2->PageLayout.RepeatedCols.LastIndex, 1u);
  TsWorksheet* s1 = wb->GetWorksheetByIndex(0);
  EXPECT_EQ(s1->ReadFormula(s1->FindCell(0, 0)), "'S2'!B3");  // S2 could be a cell: quoted
  // External and out-of-range extern sheets load without harm.
  EXPECT_TRUE(s1->FindCell(1, 0));
  EXPECT_TRUE(s1->FindCell(2, 0));
}

TEST(Biff8Reader, SharedFormulaRowOffsetsAreSigned16Bit) {
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  auto exp = [](uint16_t row) {
    TBiffBytes f;
    f.U16(row).U16(0).U16(15).U32(0).U32(0).U16(0).U32(0);
    f.U16(5).U8(0x01).U16(200).U16(0);
    return f;
  };
  s.Rec(0x0006, exp(200));
  // Members A201:A202 refer 200 rows up in the same column.
  s.Rec(0x04BC, TBiffBytes().U16(200).U16(201).U8(0).U8(0).U8(0).U8(2).U16(5).U8(0x2C).U16(0xFF38).U16(0xC000));
  s.Rec(0x0006, exp(201));
  auto wb = Load(book.Stream());
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(200, 0)), "A1");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(201, 0)), "A2");
}

TEST(Biff8Reader, HeaderFooterAndOperandForms) {
  TBook book;
  book.sheets = {{"S1", 0}, {"S2", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  book.globals.Rec(0x01AE, TBiffBytes().U16(2).Bytes({0x01, 0x04}));
  book.globals.Rec(0x0017, TBiffBytes().U16(1).U16(0).U16(1).U16(1));
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0014, TBiffBytes().U16(6).U8(0).Str("&CPage"));
  s.Rec(0x0015, TBiffBytes().U16(3).U8(1).Wide("\xE9t\xE9"));  // wide text
  s.Rec(0x0015, TBiffBytes());                                // empty: keeps the footer
  struct Case {
    TBiffBytes tokens;
    const char* text;
  } cases[] = {
      {TBiffBytes().U8(0x44).U16(0).U16(0x0000), "$A$1"},
      {TBiffBytes().U8(0x24).U16(2).U16(0xC001), "B3"},
      {TBiffBytes().U8(0x25).U16(1).U16(2).U16(0xC001).U16(0x8002).U8(0x19).U8(0x10).U16(0),
       "SUM(B2:$C3)"},
      {TBiffBytes().U8(0x3B).U16(0).U16(0).U16(9).U16(0xC000).U16(0xC002), "'S2'!A1:C10"},
  };
  uint16_t row = 0;
  for (const Case& c : cases) {
    TBiffBytes f;
    f.U16(row++).U16(5).U16(15).U32(0).U32(0).U16(0).U32(0);
    f.U16(static_cast<uint16_t>(c.tokens.size())).Str(c.tokens.str());
    s.Rec(0x0006, f);
  }
  auto wb = Load(book.Stream());
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  EXPECT_EQ(sh->PageLayout.GetHeaders(1), "&CPage");
  EXPECT_EQ(sh->PageLayout.GetFooters(1), "\xC3\xA9t\xC3\xA9");
  row = 0;
  for (const Case& c : cases) EXPECT_EQ(sh->ReadFormula(sh->FindCell(row++, 5)), c.text);
}

TEST(Biff8Reader, DateModesAndEncryption) {
  TBook book;
  book.globals.Rec(0x0022, TBiffBytes().U16(1)).Rec(0x00E0, XF(0, 14));  // XF 16: a date
  book.sheetRecords[0].Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(16).U32(0).U32(0x3FF00000));
  auto wb = Load(book.Stream());
  TCell* c = wb->GetWorksheetByIndex(0)->FindCell(0, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ContentType, ctDateTime);
  EXPECT_DOUBLE_EQ(c->DateTimeValue, 1463.0);  // 1904-01-02

  TBook two;
  two.globals.Rec(0x0022, TBiffBytes().U16(2));
  EXPECT_EQ(LoadError(two.Stream()), "Error reading file. Got unknown date mode number 2.");
  TBook enc;
  enc.globals.Rec(0x002F, TBiffBytes().U16(1).U32(0));
  EXPECT_EQ(LoadError(enc.Stream()), "Encrypted workbooks are not supported.");
}

TEST(Biff8Reader, EmbeddedChartStaysInItsSheet) {
  TBook book;
  book.sheets = {{"A", 0}, {"B", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  book.sheetRecords[0].Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(15).U32(0).U32(0x3FF00000));
  // A chart substream inside sheet A, with a cell-like record of its own.
  book.sheetRecords[0].Rec(0x0809, Bof(0x0020)).Rec(0x0203, TBiffBytes().U16(5).U16(5).U16(15).U32(0).U32(0)).Rec(0x000A, TBiffBytes());
  book.sheetRecords[0].Rec(0x0203, TBiffBytes().U16(1).U16(0).U16(15).U32(0).U32(0x40000000));
  book.sheetRecords[1].Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(15).U32(0).U32(0x40080000));
  auto wb = Load(book.Stream());
  TsWorksheet* a = wb->GetWorksheetByIndex(0);
  TsWorksheet* b = wb->GetWorksheetByIndex(1);
  EXPECT_EQ(a->ReadAsTextAt(1, 0), "2");
  EXPECT_FALSE(a->FindCell(5, 5));
  EXPECT_EQ(b->ReadAsTextAt(0, 0), "3");
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// ARRAY records: the anchor's FORMULA (a tExp naming itself, cached 7) and the ARRAY with the
// range and tokens; members name the anchor. A record that does not start at the FORMULA cell
// just read is skipped with a log line: the cells keep their
// values and no array is made.
TEST(Biff8Reader, ArrayRecordsMatchTheirCells) {
  auto exp = [](uint16_t row, uint16_t col, uint16_t anchorRow, double cached) {
    TBiffBytes f;
    f.U16(row).U16(col).U16(15);
    uint64_t bits;
    std::memcpy(&bits, &cached, 8);
    f.U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
    f.U16(0).U32(0).U16(5).U8(0x01).U16(anchorRow).U16(col);
    return f;
  };
  // ={1,2}*A1 as tokens: tArray, tRef A1, tMul; then the constants (2 columns, 1 row).
  auto array = [](uint16_t row1, uint16_t row2) {
    TBiffBytes a;
    a.U16(row1).U16(row2).U8(1).U8(1).U16(0).U32(0);
    a.U16(14).U8(0x60).U32(0).U16(0).U8(0).U8(0x24).U16(0).U16(0xC000).U8(0x05);
    a.U8(1).U16(0);
    a.U8(0x01).Str(std::string("\0\0\0\0\0\0\xF0\x3F", 8));  // 1.0
    a.U8(0x02).U16(1).U8(0).Str("x");
    return a;
  };
  const struct {
    uint16_t ArrayRow1, ArrayRow2;
    bool Made;
  } cases[] = {
      {0, 1, true},       // B1:B2 from the anchor B1
      {1, 2, false},      // does not start at the anchor
  };
  for (const auto& c : cases) {
    TBook book;
    TBiffStream& s = book.sheetRecords[0];
    s.Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(15).Str(std::string("\0\0\0\0\0\0\0\x40", 8)));
    s.Rec(0x0006, exp(0, 1, 0, 7)).Rec(0x0221, array(c.ArrayRow1, c.ArrayRow2));
    s.Rec(0x0006, exp(1, 1, 0, 8));
    auto wb = Load(book.Stream());
    TsWorksheet* sh = wb->GetWorksheetByIndex(0);
    EXPECT_EQ(sh->ReadAsNumberAt(0, 1), 7) << c.ArrayRow1;
    EXPECT_EQ(sh->ReadAsNumberAt(1, 1), 8) << c.ArrayRow1;
    TsCellRange range;
    EXPECT_EQ(sh->FindArrayRange(1, 1, range), c.Made) << c.ArrayRow1;
    if (c.Made) {
      EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 1)), "{1,\"x\"}*A1");
      EXPECT_EQ(range, (TsCellRange{0, 1, 1, 1}));
    }
    if (c.ArrayRow1 == 1) {
      ASSERT_FALSE(wb->ErrorMsgList.empty());
      EXPECT_NE(wb->ErrorMsgList.back().find("ARRAY record for B2:B3 does not match"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace orla
