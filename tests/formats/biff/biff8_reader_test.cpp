// The BIFF8 reader on generated workbook streams: probe, globals, text cells, comments,
// hyperlinks, merged cells, names, 3D references, date modes and damaged input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <tuple>

#include "orla/base/exceptions.h"
#include "orla/formats/biff/biff5_reader.h"
#include "orla/formats/biff/biff8_reader.h"
#include "orla/formats/cfb/ole_layer.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "biff8_records_util.h"
#include "common/biff_test_util.h"
#include "../save_load.h"
#include "../soffice_oracle.h"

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

TBiffBytes Sheet(const std::string& name, uint8_t visibility = 0, uint8_t type = 0) {
  TBiffBytes b;
  b.U32(0).U8(visibility).U8(type).U8(static_cast<uint8_t>(name.size())).U8(0).Str(name);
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
  // Sheet types of the BOUNDSHEETs (0 worksheet when not given), with the matching BOFs.
  std::vector<uint8_t> types;

  std::string Stream() const {
    TBiffStream s;
    s.Rec(0x0809, Bof(0x0005));
    for (int i = 0; i < 5; ++i) s.Rec(0x0031, Font(i == 1 ? secondFont : "Arial"));
    for (int i = 0; i < 16; ++i) s.Rec(0x00E0, XF());
    std::vector<size_t> offsetAt;
    std::vector<TBiffBytes> bofs;
    for (size_t i = 0; i < sheets.size(); ++i) {
      const uint8_t type = i < types.size() ? types[i] : 0;
      offsetAt.push_back(s.str().size() + 4);
      s.Rec(0x0085, Sheet(sheets[i].first, sheets[i].second, type));
      bofs.push_back(Bof(type == 2 ? 0x0020 : type == 1 ? 0x0040 : type == 6 ? 0x0006 : 0x0010));
    }
    if (bofs.empty()) bofs.push_back(Bof(0x0010));
    std::string out = s.str() + globals.str();
    test::AppendSheets(out, offsetAt, sheetRecords, bofs);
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
  // The BOF, not the stream's name, says the generation: an Excel 97 stream named "Book" is
  // read here with its wide strings, and not by the Excel 5 reader.
  TMemoryStream onlyBook(Compound(book.Stream(), "Book"));
  EXPECT_TRUE(TsSpreadBIFF8Reader::CheckFileFormat(onlyBook));
  EXPECT_FALSE(TsSpreadBIFF5Reader::CheckFileFormat(onlyBook));
  {
    TBook named;
    named.sheets = {{"Daten \xE4", 0}};  // compressed text is Latin-1
    named.globals.Rec(0x00FC, SST({"Gr\xFC\xDF" "e"}));
    named.sheetRecords[0].Rec(0x00FD, TBiffBytes().U16(0).U16(0).U16(15).U32(0));
    TMemoryStream m(Compound(named.Stream(), "Book"));
    TsWorkbook wb;
    TsSpreadFormatIDArray ids;
    wb.GetFormatIDsFromStream(&m, ids);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids[0], sfidBIFF8);
    EXPECT_THAT(ids, testing::Not(testing::Contains(sfidBIFF5)));
    wb.ReadFromStream(m, sfidBIFF8);
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->GetName(), "Daten \xC3\xA4");
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), "Gr\xC3\xBC\xC3\x9F" "e");
  }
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

// Cells of one SST string hold the workbook's one entry of it; an edit of one leaves the
// others alone, and the reader keeps no reference once the load is done.
TEST(Biff8Reader, SharedStringCellsShareOneEntry) {
  TBook book;
  book.globals.Rec(0x00FC, SST({"x", "", "y"}));
  TBiffStream& s = book.sheetRecords[0];
  auto labelSST = [](uint16_t row, uint16_t col, uint32_t index) {
    return TBiffBytes().U16(row).U16(col).U16(15).U32(index);
  };
  s.Rec(0x00FD, labelSST(0, 0, 0)).Rec(0x00FD, labelSST(0, 1, 0));
  s.Rec(0x00FD, labelSST(1, 0, 1)).Rec(0x00FD, labelSST(1, 1, 2));
  s.Rec(0x00FD, labelSST(2, 0, 0)).Rec(0x00FD, labelSST(2, 0, 2));  // the later one wins
  auto wb = Load(book.Stream());
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  TCell* a = sh->FindCell(0, 0);
  TCell* b = sh->FindCell(0, 1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->ContentType, ctText);
  EXPECT_EQ(a->TextId, b->TextId);
  EXPECT_EQ(wb->SharedStrings().RefCount(a->TextId), 2u);
  TCell* empty = sh->FindCell(1, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->ContentType, ctEmpty);
  EXPECT_FALSE(empty->HasText());
  EXPECT_EQ(sh->ReadAsTextAt(1, 1), "y");
  EXPECT_EQ(sh->ReadAsTextAt(2, 0), "y");
  EXPECT_EQ(wb->SharedStrings().RefCount(sh->FindCell(1, 1)->TextId), 2u);
  sh->WriteText(a, "z");
  EXPECT_EQ(b->TextValue(), "x");
  EXPECT_EQ(wb->SharedStrings().RefCount(b->TextId), 1u);
}

// ROW records of one height: the height becomes the sheet's default and only the rows that
// carry more (hidden, formatted) stay; rows of different heights all stay, in whatever order
// they came. A row given twice keeps its last record.
TEST(Biff8Reader, RowRecordsOfOneHeightBecomeTheDefault) {
  struct TRowRec {
    uint16_t Row, Twips;
    uint32_t Flags;
  };
  struct TCase {
    std::vector<TRowRec> Rows;
    float DefaultPoints;             // the sheet's default row height afterwards (-1: not set)
    std::vector<uint32_t> KeptRows;  // the row records left
  };
  constexpr uint32_t kCustom = 0x40, kHidden = 0x20;
  const TCase cases[] = {
      {{{0, 400, kCustom}, {1, 400, kCustom}, {2, 400, kCustom | kHidden}, {3, 400, kCustom}},
       20.0f, {2}},
      {{{0, 400, kCustom}, {1, 500, kCustom}, {2, 400, kCustom}}, -1.0f, {0, 1, 2}},
      {{{0, 400, kCustom},
        {1, 500, kCustom},
        {2, 400, kCustom},
        {3, 400, kCustom},
        {1, 400, kCustom}},
       20.0f,
       {}},
      // Equal neighbours, then a gap, a change and rows out of order.
      {{{0, 400, kCustom}, {1, 500, kCustom}, {2, 400, kCustom}, {3, 400, kCustom}},
       -1.0f,
       {0, 1, 2, 3}},
      {{{0, 400, kCustom}, {2, 400, kCustom}, {3, 400, kCustom | kHidden}}, 20.0f, {3}},
      {{{3, 400, kCustom}, {0, 400, kCustom}, {2, 400, kCustom | kHidden}, {1, 400, kCustom}},
       20.0f,
       {2}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    TBook book;
    TBiffStream& s = book.sheetRecords[0];
    for (const TRowRec& r : c.Rows)
      s.Rec(0x0208, TBiffBytes().U16(r.Row).U16(0).U16(1).U16(r.Twips).U16(0).U16(0).U32(r.Flags));
    for (uint16_t row = 0; row < 4; ++row)
      s.Rec(0x0203, TBiffBytes().U16(row).U16(0).U16(15).U32(0).U32(0x3FF00000));
    auto wb = Load(book.Stream());
    TsWorksheet* sh = wb->GetWorksheetByIndex(0);
    std::vector<uint32_t> kept;
    for (const auto& [row, data] : sh->RowRecords()) kept.push_back(row);
    EXPECT_EQ(kept, c.KeptRows) << i;
    if (c.DefaultPoints > 0) {
      EXPECT_NEAR(sh->GetDefaultRowHeight(suPoints), c.DefaultPoints, 0.01) << i;
    }
    for (const auto& [row, data] : sh->RowRecords())
      EXPECT_NEAR(wb->ConvertUnits(data.Height, wb->Units, suPoints), row == 1 ? 25.0 : 20.0, 0.01)
          << i;
    EXPECT_EQ(sh->ReadAsNumberAt(3, 0), 1.0) << i;
  }
}

TEST(Biff8Reader, LabelSSTOutOfRangeRaises) {
  TBook book;
  book.globals.Rec(0x00FC, SST({"a", "b", "c", "d", "e"}));
  book.sheetRecords[0].Rec(0x00FD, TBiffBytes().U16(0).U16(0).U16(15).U32(7));
  EXPECT_EQ(LoadError(book.Stream()), "Index 7 in SST out of range (0-4).");
}

// A file is read from disk through the compound-file layer, not loaded whole: the stream
// comes out the same, and a file cut short fails with the reader's error.
TEST(Biff8Reader, ReadsFilesFromDiskAndRefusesACutOne) {
  TBook book;
  book.globals.Rec(0x00FC, SST({"first", "last"}));
  TBiffStream& s = book.sheetRecords[0];
  // Enough rows that the stream lies in large sectors, not in the small-stream area.
  for (uint16_t r = 0; r < 3000; ++r) s.Rec(0x0203, TBiffBytes().U16(r).U16(1).U16(15).U32(0).U32(0x40240000));
  s.Rec(0x00FD, TBiffBytes().U16(3000).U16(0).U16(15).U32(1));
  const std::string file = Compound(book.Stream());
  const std::string path = ::testing::TempDir() + "orla-biff8-disk.xls";
  const std::string cut = path + ".cut";
  TMemoryStream(file).SaveToFile(path);
  TMemoryStream(file.substr(0, file.size() / 2)).SaveToFile(cut);
  struct Remove {
    std::string a, b;
    ~Remove() { std::remove(a.c_str()), std::remove(b.c_str()); }
  } remove{path, cut};

  TsWorkbook wb;
  wb.ReadFromFile(path, sfidBIFF8);
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  EXPECT_EQ(sh->GetCellCount(), 3001u);
  EXPECT_EQ(sh->ReadAsTextAt(2999, 1), "10");
  EXPECT_EQ(sh->ReadAsTextAt(3000, 0), "last");
  TsWorkbook damaged;
  EXPECT_THROW(damaged.ReadFromFile(cut, sfidBIFF8), EReVuriradedozReader);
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

// The NOTE's author: an empty compressed string unless given (bytes after the object id).
void AddComment(TBiffStream& s, uint16_t id, const std::string& text, uint16_t row, uint16_t col,
                const TBiffBytes& author = TBiffBytes().U16(0).U8(0).U8(0)) {
  s.Rec(0x005D, CommentObj(id))
      .Rec(0x01B6, Txo(static_cast<uint16_t>(text.size())))
      .Rec(0x003C, TBiffBytes().U8(0).Str(text))
      .Rec(0x003C, TBiffBytes().U16(0).U16(0).U32(0).U16(static_cast<uint16_t>(text.size())).U16(0).U32(0));
  s.Rec(0x0203, TBiffBytes().U16(9).U16(9).U16(15).U32(0).U32(0));  // another record between
  s.Rec(0x001C, TBiffBytes().U16(row).U16(col).U16(0).U16(id).Str(author.str()));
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

// The author of the NOTE record, in either width; a missing or damaged one leaves the comment
// without an author.
TEST(Biff8Reader, CommentAuthors) {
  const struct {
    TBiffBytes bytes;
    const char* author;
  } cases[] = {
      {TBiffBytes().U16(3).U8(0).Str("Ana").U8(0), "Ana"},
      {TBiffBytes().U16(2).U8(1).U16(0x4A).U16(0x20AC).U8(0), "J\xE2\x82\xAC"},
      {TBiffBytes(), ""},
      {TBiffBytes().U16(50).U8(0).Str("Jo"), ""},
      {TBiffBytes().U16(3).U8(1).U16(0x41), ""},
  };
  for (const auto& c : cases) {
    TBook book;
    AddComment(book.sheetRecords[0], 1, "text", 1, 1, c.bytes);
    auto wb = Load(book.Stream());
    const TsComment* comment = wb->GetWorksheetByIndex(0)->Comments.FindComment(1, 1);
    ASSERT_TRUE(comment) << c.author;
    EXPECT_EQ(comment->Text, "text");
    EXPECT_EQ(comment->Author, c.author);
  }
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

// A cell over several sheets (Sheet1:Sheet3!A1) as the other programs write it: tRef3d through
// an EXTERNSHEET entry spanning the sheets; it reads as the cells of every sheet.
TEST(Biff8Reader, CellReferencesOverSeveralSheets) {
  TBook book;
  book.sheets = {{"Jan", 0}, {"Feb", 0}, {"Mar", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream(), TBiffStream()};
  book.globals.Rec(0x01AE, TBiffBytes().U16(3).Bytes({0x01, 0x04}));
  // Extern sheets 0: Jan:Mar, 1: Feb:Mar, 2: Feb.
  book.globals.Rec(0x0017, TBiffBytes().U16(3).U16(0).U16(0).U16(2).U16(0).U16(1).U16(2).U16(0).U16(1).U16(1));
  for (uint16_t i = 0; i < 3; ++i) {
    TBiffBytes n;
    n.U16(0).U16(0).U16(15);
    const double v = 11.0 * (i + 1);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    book.sheetRecords[i].Rec(0x0203, n.U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32)));
  }
  auto formula = [](uint16_t row, const TBiffBytes& tokens) {
    TBiffBytes f;
    f.U16(row).U16(1).U16(15).U32(0).U32(0).U16(0).U32(0);
    return f.U16(static_cast<uint16_t>(tokens.size())).Str(tokens.str());
  };
  auto sum = [](uint8_t token, uint16_t ext, uint16_t row, uint16_t col) {
    return TBiffBytes().U8(token).U16(ext).U16(row).U16(col).U8(0x19).U8(0x10).U16(0);
  };
  struct Case {
    TBiffBytes tokens;
    const char* text;
    const char* value;
  } cases[] = {
      {sum(0x3A, 0, 0, 0xC000), "SUM(Jan:Mar!A1)", "66"},
      {sum(0x3A, 1, 0, 0x0000), "SUM(Feb:Mar!$A$1)", "55"},
      {sum(0x3A, 0, 0, 0x8000), "SUM(Jan:Mar!$A1)", "66"},
      {sum(0x3A, 2, 0, 0xC000), "SUM(Feb!A1)", "22"},
      {TBiffBytes().U8(0x5A).U16(1).U16(0).U16(0xC000), "Feb:Mar!A1", "#VALUE!"},
  };
  uint16_t row = 0;
  for (const Case& c : cases) book.sheetRecords[0].Rec(0x0006, formula(row++, c.tokens));
  auto wb = Load(book.Stream());
  wb->CalcFormulas();
  TsWorksheet* s1 = wb->GetWorksheetByIndex(0);
  row = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(s1->ReadFormula(s1->FindCell(row, 1)), c.text);
    EXPECT_EQ(s1->ReadAsTextAt(row++, 1), c.value) << c.text;
  }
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

// A shared formula belongs to the FORMULA cell before its SHRFMLA, whose tExp names the base
// every member names too: that cell need not be the top left of the record's range, nor lie
// in it. The cell at the range's corner keeps its own content.
TEST(Biff8Reader, SharedFormulaFoundByItsFirstCell) {
  // A FORMULA whose tokens are a tExp naming base (row, col), with a cached number.
  auto exp = [](uint16_t id, uint16_t row, uint16_t col, uint16_t baseRow, uint16_t baseCol) {
    TBiffBytes f;
    f.U16(row).U16(col).U16(15).U32(0).U32(0).U16(0x0008).U32(0);
    f.U16(5).U8(0x01).U16(baseRow).U16(baseCol);
    return std::make_pair(id, f);
  };
  // SHRFMLA over rows r1-r2, columns c1-c2: the cell to the left (tRefN 0, -1).
  auto shared = [](uint16_t r1, uint16_t r2, uint8_t c1, uint8_t c2) {
    return TBiffBytes().U16(r1).U16(r2).U8(c1).U8(c2).U8(0).U8(4).U16(5).U8(0x2C).U16(0).U16(0xC0FF);
  };
  const struct {
    const char* what;
    uint16_t baseRow, baseCol;  // the base the cells' tExp name
    uint16_t r1, r2;
    uint8_t c1, c2;
    uint16_t memberId;  // FORMULA record id of the members
  } cases[] = {
      {"range A1:C2, first cell B1", 0, 1, 0, 1, 0, 2, 0x0006},
      {"tExp names the range's corner", 0, 0, 0, 1, 0, 2, 0x0006},
      {"range outside the cells", 0, 1, 60000, 65535, 200, 255, 0x0006},
      {"members with the old FORMULA id", 0, 1, 0, 1, 0, 2, 0x0206},
  };
  for (const auto& c : cases) {
    TBook book;
    TBiffStream& s = book.sheetRecords[0];
    s.Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(15).Str(std::string("\0\0\0\0\0\0\x14\x40", 8)));
    auto first = exp(0x0006, 0, 1, c.baseRow, c.baseCol);
    s.Rec(first.first, first.second).Rec(0x04BC, shared(c.r1, c.r2, c.c1, c.c2));
    for (auto [row, col] : {std::pair<uint16_t, uint16_t>{0, 2}, {1, 1}, {1, 2}}) {
      auto member = exp(c.memberId, row, col, c.baseRow, c.baseCol);
      s.Rec(member.first, member.second);
    }
    auto wb = Load(book.Stream());
    TsWorksheet* sh = wb->GetWorksheetByIndex(0);
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 0)), "") << c.what;
    EXPECT_EQ(sh->ReadAsNumberAt(0, 0), 5) << c.what;
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 1)), "A1") << c.what;
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 2)), "B1") << c.what;
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(1, 1)), "A2") << c.what;
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(1, 2)), "B2") << c.what;
    EXPECT_THAT(wb->ErrorMsgList, testing::Not(testing::Contains(testing::HasSubstr("not supported"))))
        << c.what;
  }

  // A member naming a base no SHRFMLA followed, and a first cell whose SHRFMLA never comes,
  // are logged: their cached values stay.
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0006, exp(0x0006, 3, 0, 7, 7).second);
  s.Rec(0x0006, exp(0x0006, 4, 0, 4, 0).second);
  s.Rec(0x0203, TBiffBytes().U16(5).U16(0).U16(15).Str(std::string("\0\0\0\0\0\0\x14\x40", 8)));
  auto wb = Load(book.Stream());
  EXPECT_THAT(wb->ErrorMsgList, testing::Contains(testing::HasSubstr("cell A4 could not be read")));
  EXPECT_THAT(wb->ErrorMsgList, testing::Contains(testing::HasSubstr("cell A5 could not be read")));
}

// A stream that stops between two records keeps what it holds and says what is missing: the
// rest of a sheet, the sheets the list names that have no records.
TEST(Biff8Reader, StreamEndingEarlyIsLogged) {
  TBook book;
  book.sheets = {{"A", 0}, {"B", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  book.sheetRecords[0].Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(15).Str(std::string("\0\0\0\0\0\0\x14\x40", 8)));
  const std::string full = book.Stream();
  const std::string bof = TBiffBytes().U16(0x0809).U16(16).str() + Bof(0x0010).str();
  const size_t sheetB = full.find(bof, full.find(bof) + 1);
  ASSERT_NE(sheetB, std::string::npos);
  const struct {
    size_t size;
    std::vector<std::string> logged;
  } cases[] = {
      {full.size(), {}},
      {sheetB, {"1 sheet without its records (\"B\")"}},
      {sheetB - 4, {"sheet \"A\" is cut off", "1 sheet without its records (\"B\")"}},
  };
  for (const auto& c : cases) {
    auto wb = Load(full.substr(0, c.size));
    ASSERT_EQ(wb->GetWorksheetCount(), 2);
    EXPECT_EQ(wb->GetWorksheetByIndex(0)->ReadAsNumberAt(0, 0), 5) << c.size;
    std::vector<std::string> early;
    for (const std::string& m : wb->ErrorMsgList)
      if (m.find("The record stream ends early") != std::string::npos) early.push_back(m);
    ASSERT_EQ(early.size(), c.logged.size()) << c.size;
    for (size_t i = 0; i < early.size(); ++i) EXPECT_THAT(early[i], testing::HasSubstr(c.logged[i]));
  }
}

// What-if tables: each cell a FORMULA of a tTbl naming the table's first cell, the TABLE
// record after that cell. They read as TABLE(row input, column input) with the values saved.
TEST(Biff8Reader, WhatIfTablesKeepTheirFormulasAndValues) {
  auto tbl = [](uint16_t row, uint16_t col, double cached) {
    TBiffBytes f;
    f.U16(row).U16(col).U16(15);
    uint64_t bits;
    std::memcpy(&bits, &cached, 8);
    f.U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
    f.U16(0).U32(0).U16(5).U8(0x02).U16(1).U16(1);  // tTbl B2
    return f;
  };
  const struct {
    uint16_t flags;
    const char* text;
  } cases[] = {
      {0x0008, "TABLE(A1,C1)"},  // two inputs: row input A1, column input C1
      {0x0004, "TABLE(A1,)"},    // one row input
      {0x0000, "TABLE(,A1)"},    // one column input
      {0x0018, "TABLE(,C1)"},    // two inputs, the row input deleted
  };
  for (const auto& c : cases) {
    TBook book;
    TBiffStream& s = book.sheetRecords[0];
    s.Rec(0x0006, tbl(1, 1, 11));
    s.Rec(0x0236, TBiffBytes().U16(1).U16(2).U8(1).U8(2).U16(c.flags).U16(0).U16(0).U16(0).U16(2));
    s.Rec(0x0006, tbl(1, 2, 12)).Rec(0x0006, tbl(2, 1, 21)).Rec(0x0006, tbl(2, 2, 22));
    auto wb = Load(book.Stream());
    TsWorksheet* sh = wb->GetWorksheetByIndex(0);
    for (auto [row, col, value] : {std::tuple<uint32_t, uint32_t, double>{1, 1, 11}, {1, 2, 12}, {2, 1, 21}, {2, 2, 22}}) {
      EXPECT_EQ(sh->ReadFormula(sh->FindCell(row, col)), c.text) << c.flags;
      EXPECT_EQ(sh->ReadAsNumberAt(row, col), value) << c.text;
    }
    wb->CalcFormulas();
    EXPECT_EQ(sh->ReadAsNumberAt(2, 2), 22) << "the saved value stays: " << c.text;
    TMemoryStream out;
    wb->WriteToStream(out, sfidBIFF8);
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    out.SetPosition(0);
    back.ReadFromStream(out, sfidBIFF8);
    TsWorksheet* b = back.GetWorksheetByIndex(0);
    EXPECT_THAT(b->ReadFormula(b->FindCell(2, 2)), testing::HasSubstr(c.text)) << "saved as .xls";
    EXPECT_EQ(b->ReadAsNumberAt(2, 2), 22) << "saved as .xls: " << c.text;
    EXPECT_THAT(wb->ErrorMsgList, testing::Not(testing::Contains(testing::HasSubstr("not supported"))));
  }
  // A table cell whose TABLE record never comes is logged.
  TBook book;
  book.sheetRecords[0].Rec(0x0006, tbl(1, 1, 11));
  auto wb = Load(book.Stream());
  EXPECT_THAT(wb->ErrorMsgList, testing::Contains(testing::HasSubstr("cell B2 could not be read")));
}

// What-if tables with their formulas, as the common programs lay them out: E1 is the row
// input, E2 the column input, E3 = E1*10+E2. The cells of TABLE compute what the formula gives
// with the inputs taking the values of the cell's column (from the row above the table) and
// row (from the column left of it), as LibreOffice computes the same file; after an edit of a
// value, and saved as .xls and read again, with the records as read.
TEST(Biff8Reader, WhatIfTablesAreComputed) {
  auto number = [](uint16_t row, uint16_t col, double v) {
    return TBiffBytes().U16(row).U16(col).U16(15).Str(test::F64(v));
  };
  // A FORMULA record of tokens, its result saved as 0 (flags: calculate on load).
  auto formula = [](uint16_t row, uint16_t col, const TBiffBytes& tokens) {
    const std::string t = tokens.str();
    return TBiffBytes().U16(row).U16(col).U16(15).U32(0).U32(0).U16(0x0002).U32(0)
        .U16(static_cast<uint16_t>(t.size())).Str(t);
  };
  auto ref = [](TBiffBytes& b, uint16_t row, uint16_t col) { b.U8(0x44).U16(row).U16(col); };
  auto times = [&](uint16_t row, uint16_t col, uint16_t k) {  // cell * k
    TBiffBytes b;
    ref(b, row, col);
    b.U8(0x1E).U16(k).U8(0x05);
    return b;
  };
  auto plus = [&](uint16_t row, uint16_t col, uint16_t k) {  // cell + k
    TBiffBytes b;
    ref(b, row, col);
    b.U8(0x1E).U16(k).U8(0x03);
    return b;
  };
  TBiffBytes e3;  // E1*10+E2
  ref(e3, 0, 4);
  e3.U8(0x1E).U16(10).U8(0x05);
  ref(e3, 1, 4);
  e3.U8(0x03);
  auto tbl = [](uint16_t row, uint16_t col) {  // tTbl B2, the result saved as 0
    return TBiffBytes().U16(row).U16(col).U16(15).U32(0).U32(0).U16(0).U32(0).U16(5).U8(0x02)
        .U16(1).U16(1);
  };
  const struct {
    const char* what;
    uint16_t flags, inputRow, inputCol;  // the first input of the TABLE record
    // The line of values and formulas: B1, C1 (row above), A2, A3 (column left), A1.
    std::function<void(TBiffStream&)> lines;
    const char* text;
    double b2, c2, b3, c3;
    double c2AfterC1Is5;  // C2 once C1 holds 5 (a value or, as a formula, the cell + 5)
  } cases[] = {
      {"two inputs", 0x0008, 0, 4,
       [&](TBiffStream& s) {
         s.Rec(0x0006, formula(0, 0, times(2, 4, 2)));  // A1 = E3*2
         s.Rec(0x0203, number(0, 1, 1)).Rec(0x0203, number(0, 2, 2));
         s.Rec(0x0203, number(1, 0, 3)).Rec(0x0203, number(2, 0, 4));
       },
       "TABLE(E1,E2)", 26, 46, 28, 48, 106},
      {"a row input: the formulas in the column left", 0x0004, 0, 4,
       [&](TBiffStream& s) {
         s.Rec(0x0203, number(0, 1, 1)).Rec(0x0203, number(0, 2, 2));
         s.Rec(0x0006, formula(1, 0, times(0, 4, 2)));   // A2 = E1*2
         s.Rec(0x0006, formula(2, 0, plus(2, 4, 100)));  // A3 = E3+100
       },
       "TABLE(E1,)", 2, 4, 110, 120, 10},
      {"a column input: the formulas in the row above", 0x0000, 1, 4,
       [&](TBiffStream& s) {
         s.Rec(0x0006, formula(0, 1, times(1, 4, 2)));   // B1 = E2*2
         s.Rec(0x0006, formula(0, 2, plus(2, 4, 100)));  // C1 = E3+100
         s.Rec(0x0203, number(1, 0, 3)).Rec(0x0203, number(2, 0, 4));
       },
       "TABLE(,E2)", 6, 103, 8, 104, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBook book;
    TBiffStream& s = book.sheetRecords[0];
    c.lines(s);
    s.Rec(0x0203, number(0, 4, 0)).Rec(0x0203, number(1, 4, 0));
    s.Rec(0x0006, formula(2, 4, e3));
    s.Rec(0x0006, tbl(1, 1));
    s.Rec(0x0236, TBiffBytes().U16(1).U16(2).U8(1).U8(2).U16(c.flags).U16(c.inputRow)
                      .U16(c.inputCol).U16(1).U16(4));
    s.Rec(0x0006, tbl(1, 2)).Rec(0x0006, tbl(2, 1)).Rec(0x0006, tbl(2, 2));
    auto wb = Load(book.Stream());
    TsWorksheet* sh = wb->GetWorksheetByIndex(0);
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(2, 2)), c.text);
    auto values = [](TsWorksheet& w) {
      std::string out;
      for (auto [row, col] : {std::pair<uint32_t, uint32_t>{1, 1}, {1, 2}, {2, 1}, {2, 2}})
        out += (out.empty() ? "" : " ") + w.ReadAsTextAt(row, col);
      return out;
    };
    auto text = [](double a, double b, double x, double y) {
      std::string out;
      for (double v : {a, b, x, y}) out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(v));
      return out;
    };
    wb->CalcFormulas();
    EXPECT_EQ(values(*sh), text(c.b2, c.c2, c.b3, c.c3));
    EXPECT_EQ(sh->ReadAsNumberAt(1, 4), 0) << "the inputs keep their values";

    // Saved and read again: the TABLE record goes back as read, the values computed.
    TMemoryStream out;
    wb->WriteToStream(out, sfidBIFF8);
    const auto recs = test::WalkRecords(test::OLEStream(out, "Workbook"), 8224);
    ASSERT_EQ(test::OfId(recs, 0x0236).size(), 1u);
    if (test::HaveSoffice()) {
      // LibreOffice computes the table it reads as MULTIPLE.OPERATIONS: the same values.
      std::istringstream csv(test::SofficeConvert(out.DataString(), "table.xls", "csv"));
      std::string line, seen;
      for (int row = 0; std::getline(csv, line) && row <= 2; ++row) {
        std::istringstream fields(line);
        std::string field;
        for (int col = 0; std::getline(fields, field, ',') && col <= 2; ++col)
          if (row >= 1 && col >= 1) seen += (seen.empty() ? "" : " ") + field;
      }
      EXPECT_EQ(seen, text(c.b2, c.c2, c.b3, c.c3)) << "LibreOffice";
    }
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    out.SetPosition(0);
    back.ReadFromStream(out, sfidBIFF8);
    TsWorksheet* b = back.GetWorksheetByIndex(0);
    EXPECT_EQ(b->ReadFormula(b->FindCell(2, 2)), c.text) << "saved as .xls";
    back.CalcFormulas();
    EXPECT_EQ(values(*b), text(c.b2, c.c2, c.b3, c.c3)) << "saved as .xls";
    // Saved as .xlsx: the same table, on its first cell, and the same values.
    TsWorkbook fromXlsx;
    test::SaveAndReadFormulas(*wb, fromXlsx, sfidOOXML);
    TsWorksheet* x = fromXlsx.GetWorksheetByIndex(0);
    EXPECT_EQ(x->ReadFormula(x->FindCell(2, 2)), c.text) << "saved as .xlsx";
    EXPECT_EQ(values(*x), text(c.b2, c.c2, c.b3, c.c3)) << "saved as .xlsx, values saved";
    fromXlsx.CalcFormulas();
    EXPECT_EQ(values(*x), text(c.b2, c.c2, c.b3, c.c3)) << "saved as .xlsx";

    // A value of the line changes: the table follows, through the calculation after an edit.
    wb->Options.Include(boAutoCalc);
    if (std::string_view(c.what).find("column input") != std::string_view::npos)
      sh->WriteFormulaAt(0, 2, "E2+5");
    else
      sh->WriteNumberAt(0, 2, 5);
    EXPECT_EQ(sh->ReadAsNumberAt(1, 2), c.c2AfterC1Is5);
  }
}

// A what-if table saved as .xls again goes back as it was read: each cell's FORMULA with its
// tTbl, the TABLE record after the first cell (before the STRING of its text result), and the
// values saved. A table that changed since (a cell edited, rows inserted in it or above it)
// is written from its parsed cells instead, values kept.
TEST(Biff8Reader, WhatIfTablesGoBackAsRead) {
  auto tbl = [](uint16_t row, uint16_t col, double cached, bool text = false) {
    TBiffBytes f;
    f.U16(row).U16(col).U16(15);
    uint64_t bits;
    std::memcpy(&bits, &cached, 8);
    if (text)
      f.U32(0).U32(0xFFFF0000u);  // the result in the STRING that follows
    else
      f.U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
    f.U16(0x0003).U32(0x01020304).U16(5).U8(0x02).U16(1).U16(1);  // flags, chn, tTbl B2
    return f;
  };
  const TBiffBytes table =
      TBiffBytes().U16(1).U16(2).U8(1).U8(2).U16(0x0008).U16(0).U16(0).U16(0).U16(2);
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(15).Str(test::F64(3)));
  s.Rec(0x0203, TBiffBytes().U16(0).U16(2).U16(15).Str(test::F64(4)));
  s.Rec(0x0006, tbl(1, 1, 0, true)).Rec(0x0236, table);
  s.Rec(0x0207, TBiffBytes().U16(2).U8(0).Str("tx"));
  s.Rec(0x0006, tbl(1, 2, 12)).Rec(0x0006, tbl(2, 1, 21)).Rec(0x0006, tbl(2, 2, 22));
  const std::string cells[] = {tbl(1, 1, 0, true).str(), tbl(1, 2, 12).str(),
                               tbl(2, 1, 21).str(), tbl(2, 2, 22).str()};

  auto save = [](TsWorkbook& wb) {
    TMemoryStream out;
    wb.WriteToStream(out, sfidBIFF8);
    test::KeepSaved(out.DataString());
    return test::WalkRecords(test::OLEStream(out, "Workbook"), 8224);
  };
  auto readBack = [](TsWorkbook& wb) {
    TMemoryStream out;
    wb.WriteToStream(out, sfidBIFF8);
    auto back = std::make_unique<TsWorkbook>();
    back->Options.Include(boReadFormulas);
    out.SetPosition(0);
    back->ReadFromStream(out, sfidBIFF8);
    return back;
  };

  auto wb = Load(book.Stream());
  wb->CalcFormulas();  // the values saved stay, and so do the tokens
  const auto recs = save(*wb);
  if (test::HaveSoffice()) {
    // LibreOffice reads the saved table as a table (which it computes again).
    TMemoryStream out;
    wb->WriteToStream(out, sfidBIFF8);
    EXPECT_THAT(test::SofficeConvert(out.DataString(), "table.xls", "fods"),
                testing::HasSubstr("MULTIPLE.OPERATIONS("));
  }
  const auto formulas = test::OfId(recs, 0x0006);
  ASSERT_EQ(formulas.size(), 4u);
  for (size_t i = 0; i < 4; ++i)  // after the XF index: the result, flags, chn and tokens
    EXPECT_EQ(test::Hex(formulas[i].data.substr(6)), test::Hex(cells[i].substr(6))) << i;
  const auto tables = test::OfId(recs, 0x0236);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(test::Hex(tables[0].data), test::Hex(table.str()));
  size_t first = 0;
  while (first < recs.size() && recs[first].id != 0x0006) ++first;
  ASSERT_LT(first + 2, recs.size());
  EXPECT_EQ(recs[first + 1].id, 0x0236);
  EXPECT_EQ(recs[first + 2].id, 0x0207);
  EXPECT_EQ(test::OfId(recs, 0x0018).size(), 0u) << "no NAME for a function TABLE";

  auto back = readBack(*wb);
  TsWorksheet* b = back->GetWorksheetByIndex(0);
  EXPECT_EQ(b->ReadFormula(b->FindCell(2, 2)), "TABLE(A1,C1)");
  EXPECT_EQ(b->ReadAsTextAt(1, 1), "tx");
  EXPECT_EQ(b->ReadAsNumberAt(2, 1), 21);
  EXPECT_EQ(test::Hex(test::OfId(save(*back), 0x0236).at(0).data), test::Hex(table.str()))
      << "read and saved twice";

  const struct {
    const char* change;
    std::function<void(TsWorksheet&)> apply;
    uint32_t row, col;  // an unchanged cell of the table afterwards, holding 12
  } changes[] = {
      {"a cell edited", [](TsWorksheet& sh) { sh.WriteFormulaAt(2, 2, "A1+C1"); }, 1, 2},
      {"a row inserted in the table", [](TsWorksheet& sh) { sh.InsertRows(2, 1); }, 1, 2},
      {"a row inserted above", [](TsWorksheet& sh) { sh.InsertRows(0, 1); }, 2, 2},
  };
  for (const auto& c : changes) {
    auto changed = Load(book.Stream());
    c.apply(*changed->GetWorksheetByIndex(0));
    EXPECT_TRUE(test::OfId(save(*changed), 0x0236).empty()) << c.change;
    auto again = readBack(*changed);
    EXPECT_EQ(again->GetWorksheetByIndex(0)->ReadAsNumberAt(c.row, c.col), 12) << c.change;
  }
}

// A note without text is kept: OBJ, a TXO of no characters (no CONTINUE follows) and NOTE;
// saved as .xls it stays (TXO of no characters again) and reads back.
TEST(Biff8Reader, CommentsWithoutTextAreKept) {
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x005D, CommentObj(1)).Rec(0x01B6, TBiffBytes().U16(0x0212).U16(0).U32(0).U16(0).U16(0).U16(0).U32(0));
  s.Rec(0x001C, TBiffBytes().U16(2).U16(1).U16(0).U16(1).U16(3).U8(0).Str("Ana"));
  AddComment(s, 2, "text", 0, 0);
  auto wb = Load(book.Stream());
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  const TsComment* c = sh->Comments.FindComment(2, 1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Text, "");
  EXPECT_EQ(c->Author, "Ana");
  EXPECT_EQ(sh->ReadComment(sh->FindCell(0, 0)), "text");
  for (TsSpreadFormatID id : {sfidBIFF8, sfidBIFF5}) {
    TMemoryStream out;
    wb->WriteToStream(out, id);
    TsWorkbook back;
    out.SetPosition(0);
    back.ReadFromStream(out, id);
    TsWorksheet* b = back.GetWorksheetByIndex(0);
    const TsComment* k = b->Comments.FindComment(2, 1);
    ASSERT_TRUE(k) << id;
    EXPECT_EQ(k->Text, "") << id;
    EXPECT_EQ(b->ReadComment(b->FindCell(0, 0)), "text") << id;
  }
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

// Ranges over every row or column of the format read as whole columns or rows; relative parts
// of 3D operands in shared formulas are offsets from the cell; bare 3D ranges, every operand
// class and references the writing program found broken keep their formulas.
TEST(Biff8Reader, WholeColumnsRowsAndShared3DReferences) {
  TBook book;
  book.sheets = {{"S1", 0}, {"Data", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  book.globals.Rec(0x01AE, TBiffBytes().U16(2).Bytes({0x01, 0x04}));
  book.globals.Rec(0x0017, TBiffBytes().U16(1).U16(0).U16(1).U16(1));  // 0: Data
  auto area3d = [](uint8_t token, uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2) {
    return TBiffBytes().U8(token).U16(0).U16(r1).U16(r2).U16(c1).U16(c2);
  };
  auto sum = [](TBiffBytes t) { return t.U8(0x19).U8(0x10).U16(0); };
  struct Case {
    TBiffBytes tokens;
    const char* text;
  } cases[] = {
      {sum(area3d(0x3B, 0, 65535, 0, 0)), "SUM(Data!$A:$A)"},
      // Relative rows over the whole column make it no less whole.
      {sum(area3d(0x3B, 0, 65535, 0xC000, 0xC000)), "SUM(Data!A:A)"},
      {sum(area3d(0x3B, 0, 2, 0, 255)), "SUM(Data!$1:$3)"},
      {sum(area3d(0x3B, 0, 65535, 0, 255)), "SUM(Data!$A:$IV)"},  // the whole sheet
      {sum(area3d(0x3B, 1, 65535, 0, 0)), "SUM(Data!$A$2:$A$65536)"},
      {sum(area3d(0x3B, 0, 65534, 0, 0)), "SUM(Data!$A$1:$A$65535)"},
      {area3d(0x5B, 0, 4, 1, 1), "Data!$B$1:$B$5"},
      {area3d(0x7B, 0, 4, 0xC001, 0xC001), "Data!B1:B5"},
      {sum(TBiffBytes().U8(0x25).U16(0).U16(65535).U16(0xC002).U16(0xC003)), "SUM(C:D)"},
      {sum(TBiffBytes().U8(0x3D).U16(0).U16(0).U16(1).U16(0).U16(0)), "SUM(#REF!)"},
      {TBiffBytes().U8(0x3C).U16(0).U16(0).U16(0).U8(0x1E).U16(1).U8(0x03), "#REF!+1"},
      {TBiffBytes().U8(0x2A).U16(0).U16(0), "#REF!"},
  };
  TBiffStream& s = book.sheetRecords[0];
  uint16_t row = 0;
  for (const Case& c : cases) {
    TBiffBytes f;
    f.U16(row++).U16(5).U16(15).U32(0).U32(0).U16(0).U32(0);
    f.U16(static_cast<uint16_t>(c.tokens.size())).Str(c.tokens.str());
    s.Rec(0x0006, f);
  }
  // Shared formulas based at A21, B21 and C21, each over rows 21-22: Data!A1 (value class),
  // SUM(Data!A1:B2) with relative corners, SUM(A:A) as an offset area.
  auto member = [](uint16_t r, uint16_t c) {
    TBiffBytes f;
    f.U16(r).U16(c).U16(15).U32(0).U32(0).U16(0).U32(0);
    return f.U16(5).U8(0x01).U16(20).U16(c);
  };
  auto shared = [](uint16_t c, const TBiffBytes& tokens) {
    TBiffBytes b;
    b.U16(20).U16(21).U8(static_cast<uint8_t>(c)).U8(static_cast<uint8_t>(c)).U8(0).U8(2);
    return b.U16(static_cast<uint16_t>(tokens.size())).Str(tokens.str());
  };
  const TBiffBytes shared3d[] = {
      TBiffBytes().U8(0x5A).U16(0).U16(0xFFEC).U16(0xC000),
      sum(TBiffBytes().U8(0x3B).U16(0).U16(0xFFEC).U16(0xFFED).U16(0xC0FF).U16(0xC000)),
      sum(TBiffBytes().U8(0x2D).U16(0).U16(65535).U16(0x40FE).U16(0x40FE)),
  };
  for (uint16_t c = 0; c < 3; ++c) {
    s.Rec(0x0006, member(20, c));
    s.Rec(0x04BC, shared(c, shared3d[c]));
    s.Rec(0x0006, member(21, c));
  }
  auto wb = Load(book.Stream());
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  row = 0;
  for (const Case& c : cases) EXPECT_EQ(sh->ReadFormula(sh->FindCell(row++, 5)), c.text) << c.text;
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(20, 0)), "Data!A1");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(21, 0)), "Data!A2");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(20, 1)), "SUM(Data!A1:B2)");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(21, 1)), "SUM(Data!A2:B3)");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(20, 2)), "SUM(A:A)");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(21, 2)), "SUM(A:A)");
  EXPECT_TRUE(wb->ErrorMsgList.empty()) << wb->ErrorMsgList[0];
}

// Chart and macro sheets become no worksheets (their records no cells) and are noted as
// dropped; 3D references and print titles still reach the sheets after them; a very hidden
// sheet is hidden and very hidden.
// A shared formula whose first cell gave the empty text as its result keeps that result when
// the SHRFMLA record after it brings the formula, and a save writes it back as empty text, not
// as 0.
TEST(Biff8Reader, SharedFormulaBaseKeepsAnEmptyTextResult) {
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  auto member = [](uint16_t row) {
    TBiffBytes f;
    f.U16(row).U16(0).U16(15).Bytes({3, 0, 0, 0, 0, 0, 0xFF, 0xFF}).U16(0x0008).U32(0);
    f.U16(5).U8(0x01).U16(0).U16(0);  // the shared formula based at A1
    return f;
  };
  s.Rec(0x0006, member(0));
  // A1:A2 hold ="" & B1 (relative).
  s.Rec(0x04BC, TBiffBytes().U16(0).U16(1).U8(0).U8(0).U8(0).U8(2).U16(9)
                    .U8(0x17).U8(0).U8(0).U8(0x2C).U16(0).U16(0xC001).U8(0x08));
  s.Rec(0x0006, member(1));
  auto wb = Load(book.Stream());
  for (int pass = 0; pass < 2; ++pass) {
    TsWorksheet* sh = wb->GetWorksheetByIndex(0);
    for (uint32_t row : {0u, 1u}) {
      const TCell* cell = sh->FindCell(row, 0);
      ASSERT_TRUE(cell) << pass << " " << row;
      EXPECT_EQ(sh->ReadFormula(cell), "\"\"&B" + std::to_string(row + 1)) << pass;
      EXPECT_EQ(cell->ContentType, ctEmpty) << pass << " " << row;
      EXPECT_EQ(sh->ReadAsText(cell), "") << pass << " " << row;
    }
    TMemoryStream m;
    wb->WriteToStream(m, sfidBIFF8);
    m.SetPosition(0);
    wb = std::make_unique<TsWorkbook>();
    wb->Options.Include(boReadFormulas);
    wb->ReadFromStream(m, sfidBIFF8);
  }
}

TEST(Biff8Reader, ChartAndMacroSheetsAreNotWorksheets) {
  for (bool streamOrder : {false, true}) {
    TBook book;
    book.sheets = {{"S1", 0}, {"Chart1", 0}, {"Macro1", 0}, {"Data", 2}};
    book.types = {0, 2, 1, 0};
    book.sheetRecords = {TBiffStream(), TBiffStream(), TBiffStream(), TBiffStream()};
    book.globals.Rec(0x01AE, TBiffBytes().U16(4).Bytes({0x01, 0x04}));
    book.globals.Rec(0x0017, TBiffBytes().U16(1).U16(0).U16(3).U16(3));  // 0: Data
    // Print titles of Data (sheet 4 of the file): rows 1-2.
    TBiffBytes titles = TBiffBytes().U8(0x3B).U16(0).U16(0).U16(1).U16(0).U16(255);
    TBiffBytes name;
    name.U16(0x0020).U8(0).U8(1).U16(static_cast<uint16_t>(titles.size())).U16(0).U16(4);
    book.globals.Rec(0x0018, name.U8(0).U8(0).U8(0).U8(0).U8(0).U8(7).Str(titles.str()));
    TBiffBytes f;
    f.U16(0).U16(0).U16(15).U32(0).U32(0).U16(0).U32(0).U16(7);
    book.sheetRecords[0].Rec(0x0006, f.U8(0x3A).U16(0).U16(1).U16(0xC001));
    // Cached series values of the chart, and a macro sheet's cell.
    auto number = [](uint16_t row) {
      return TBiffBytes().U16(row).U16(0).U16(15).U32(0).U32(0x3FF00000);
    };
    book.sheetRecords[1].Rec(0x0203, number(0)).Rec(0x0203, number(1));
    book.sheetRecords[2].Rec(0x0203, number(2));
    book.sheetRecords[3].Rec(0x0203, number(5));
    std::string stream = book.Stream();
    if (streamOrder) {
      // Offsets that point nowhere: the sheets are read in stream order.
      const std::string id("\x85\x00", 2);
      for (size_t at = stream.find(id); at != std::string::npos; at = stream.find(id, at + 1))
        for (int k = 0; k < 4; ++k) stream[at + 4 + k] = '\x7F';
    }
    auto wb = Load(stream);
    ASSERT_EQ(wb->GetWorksheetCount(), 2u) << streamOrder;
    TsWorksheet* s1 = wb->GetWorksheetByIndex(0);
    TsWorksheet* data = wb->GetWorksheetByIndex(1);
    EXPECT_EQ(data->GetName(), "Data");
    EXPECT_EQ(s1->ReadFormula(s1->FindCell(0, 0)), "Data!B2");
    EXPECT_EQ(s1->GetCellCount(), 1u);
    EXPECT_EQ(data->GetCellCount(), 1u);
    EXPECT_EQ(data->ReadAsTextAt(5, 0), "1");
    EXPECT_TRUE(data->Options.Contains(soHidden));
    EXPECT_TRUE(data->Options.Contains(soVeryHidden));
    EXPECT_FALSE(s1->Options.Contains(soVeryHidden));
    EXPECT_TRUE(data->PageLayout.HasRepeatedRows());
    EXPECT_FALSE(s1->PageLayout.HasRepeatedRows());
    EXPECT_EQ(wb->DroppedKinds, (std::vector<std::string>{"chart sheets", "macro sheets"}));
  }
}

// What is not loaded is noted once per kind: conditional format rules that lack their operands,
// pivot tables, charts (embedded substreams and chart objects), form controls, links to other
// workbooks and the macros' storage beside the workbook stream.
TEST(Biff8Reader, DroppedContentIsNoted) {
  TBook book;
  book.globals.Rec(0x01AE, TBiffBytes().U16(2).Bytes({0x01, 0x04}));
  book.globals.Rec(0x01AE, TBiffBytes().U16(1).U16(5).U8(0).Str("x.xls").U16(1).U8(0).Str("Q"));
  auto obj = [](uint16_t type) {
    return TBiffBytes().U16(0x0015).U16(18).U16(type).U16(1).U16(0).U32(0).U32(0).U32(0);
  };
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(15).U32(0).U32(0x3FF00000));
  s.Rec(0x01B0, TBiffBytes().U16(1).U16(0).U16(0).U16(0).U16(0).U16(0).U16(1).U16(0).U16(0).U16(0).U16(0));
  s.Rec(0x01B1, TBiffBytes().U8(1).U8(1).U16(0).U16(0).U32(0).U16(0));
  s.Rec(0x01B1, TBiffBytes().U8(1).U8(3).U16(0).U16(0).U32(0).U16(0));
  s.Rec(0x01B2, TBiffBytes().U16(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(1));
  s.Rec(0x01BE, TBiffBytes().U32(0));
  s.Rec(0x00B0, TBiffBytes().U16(0));
  s.Rec(0x005D, obj(0x0007));  // a button
  s.Rec(0x005D, obj(0x0005));  // a chart, whose substream follows
  s.Rec(0x0809, Bof(0x0020)).Rec(0x0203, TBiffBytes().U16(3).U16(0).U16(15).U32(0).U32(0));
  s.Rec(0x000A, TBiffBytes());
  s.Rec(0x005D, obj(0x0014));  // a drop-down
  // The workbook stream and the macros' project beside it.
  TMemoryStream file;
  {
    TVirtualLayer_OLE layer(&file);
    layer.Format();
    {
      TVirtualLayer_Stream out(&layer, "/Workbook", fmCreate);
      const std::string data = book.Stream();
      out.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
      ASSERT_TRUE(out.Close());
    }
    // Files hold a storage of that name; the layer writes streams only, and the name is
    // what counts.
    {
      TVirtualLayer_Stream vba(&layer, "/_VBA_PROJECT_CUR", fmCreate);
      vba.WriteBuffer("x", 1);
      ASSERT_TRUE(vba.Close());
    }
    layer.Close();
  }
  file.SetPosition(0);
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromStream(file, sfidBIFF8);
  EXPECT_EQ(wb.DroppedKinds,
            (std::vector<std::string>{"macros", "pivot tables", "form controls", "charts",
                                      "conditional formats"}));
  // One line per kind.
  size_t lines = 0;
  for (const std::string& m : wb.ErrorMsgList) lines += m.rfind("Not loaded: ", 0) == 0;
  EXPECT_EQ(lines, 5u);
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  EXPECT_EQ(sh->GetCellCount(), 1u);
  EXPECT_EQ(sh->ReadAsTextAt(0, 0), "1");

  // A plain workbook notes nothing.
  auto plain = Load(TBook().Stream());
  EXPECT_TRUE(plain->DroppedKinds.empty());
}

// Conditional formats that lie: a range count beyond the record, ranges past the sheet's
// columns, formula sizes beyond the record, a cut-off format block, CF records without a
// CONDFMT and a CONDFMT announcing more rules than follow. What holds is kept, the rest is
// logged; the cells around them all load.
TEST(Biff8Reader, DamagedConditionalFormatsAreBounded) {
  auto condFmt = [](uint16_t rules, uint16_t count, std::vector<std::array<uint16_t, 4>> ranges) {
    TBiffBytes b;
    b.U16(rules).U16(1).U16(0).U16(9).U16(0).U16(9).U16(count);
    for (const auto& r : ranges) b.U16(r[0]).U16(r[1]).U16(r[2]).U16(r[3]);
    return b;
  };
  // Cell value equal to 5, no format changed.
  const TBiffBytes rule = TBiffBytes().U8(1).U8(3).U16(3).U16(0).U32(0x003FFFFF).U16(0).Bytes({0x1E, 5, 0});
  struct TCase {
    const char* Name;
    std::vector<std::pair<uint16_t, TBiffBytes>> Records;
    const char* Ranges;  // of the one format kept, empty for none
    size_t Rules;
    const char* Log;
  };
  const TCase cases[] = {
      {"range count lies", {{0x01B0, condFmt(1, 40, {{1, 2, 1, 1}})}, {0x01B1, rule}}, "B2:B3", 1,
       "lists 40 ranges but holds 1"},
      {"ranges past the sheet",
       {{0x01B0, condFmt(1, 3, {{0, 0, 300, 400}, {0, 1, 250, 999}, {5, 4, 0, 0}})}, {0x01B1, rule}},
       "IQ1:IV2", 1, "outside the sheet"},
      {"formula past the record",
       {{0x01B0, condFmt(2, 1, {{0, 0, 0, 0}})},
        {0x01B1, TBiffBytes().U8(1).U8(3).U16(200).U16(0).U32(0x003FFFFF).U16(0).Bytes({0x1E, 5, 0})},
        {0x01B1, rule}},
       "A1", 1, "a damaged conditional format rule was dropped"},
      {"format block cut off",
       {{0x01B0, condFmt(1, 1, {{0, 0, 0, 0}})},
        {0x01B1, TBiffBytes().U8(2).U8(0).U16(3).U16(0).U32(0x043FFFFF).U16(0).Bytes({0x1E, 5, 0})}},
       "", 0, "1 rules not loaded"},
      {"rules without a format", {{0x01B1, rule}, {0x01B1, rule}}, "", 0, "2 rules not loaded"},
      {"fewer rules than announced", {{0x01B0, condFmt(3, 1, {{0, 0, 0, 0}})}, {0x01B1, rule}}, "A1",
       1, "announced 3 rules but holds 1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBook book;
    TBiffStream& s = book.sheetRecords[0];
    s.Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(15).U32(0).U32(0x3FF00000));
    for (const auto& [id, data] : c.Records) s.Rec(id, data);
    s.Rec(0x0203, TBiffBytes().U16(3).U16(2).U16(15).U32(0).U32(0x40000000));
    auto wb = Load(book.Stream());
    TsWorksheet* sh = wb->GetWorksheetByIndex(0);
    EXPECT_EQ(sh->GetCellCount(), 2u);
    EXPECT_EQ(sh->ReadAsTextAt(3, 2), "2");
    const TsConditionalFormats& cf = sh->ConditionalFormats;
    if (*c.Ranges == 0) {
      EXPECT_TRUE(cf.Empty());
    } else {
      ASSERT_EQ(cf.Count(), 1u);
      std::string ranges;
      for (const TsCellRange& r : cf.Items[0].Ranges)
        ranges += (ranges.empty() ? "" : " ") + GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2, rfAllRel, true);
      EXPECT_EQ(ranges, c.Ranges);
      EXPECT_EQ(cf.Items[0].Rules.size(), c.Rules);
    }
    bool logged = false;
    for (const std::string& m : wb->ErrorMsgList) logged |= m.find(c.Log) != std::string::npos;
    EXPECT_TRUE(logged) << c.Log;
  }
}

// CONDFMT12 and CF12 records as other writers make them: formula rules name their kind by
// template (taken where the formula is that kind's own), rules of the newer kinds carry no
// formula; damaged ones are dropped and logged, and CFEX records change nothing.
TEST(Biff8Reader, CF12RulesByTemplate) {
  const TBiffBytes condFmt12 = TBiffBytes().U16(0x0879).U16(1).U16(0).U16(9).U16(0).U16(0)
                                   .U16(1).U16(1).U16(0).U16(9).U16(0).U16(0).U16(1)
                                   .U16(0).U16(9).U16(0).U16(0);
  // A rule: type, formula tokens, priority, template, its parameters, the kind's structure.
  auto cf12 = [](uint8_t type, const TBiffBytes& tokens, uint16_t tpl, uint8_t param,
                 const TBiffBytes& tail, uint32_t dxfSize = 0) {
    TBiffBytes b;
    b.U16(0x087A).U16(1).U16(0).U16(9).U16(0).U16(0);
    b.U8(type).U8(0).U16(static_cast<uint16_t>(tokens.size())).U16(0).U32(dxfSize).U16(0);
    b.Str(tokens.str()).U16(0).U8(0x02).U16(7).U16(tpl).U8(16).U8(param);
    for (int i = 0; i < 15; ++i) b.U8(0);
    return b.Str(tail.str());
  };
  // ISERROR(A1) and ISERROR(B1), references relative to the bounding range's top-left.
  const TBiffBytes isErrorA1 = TBiffBytes().U8(0x2C).U16(0).U16(0xC000).U8(0x41).U16(3);
  const TBiffBytes isErrorB1 = TBiffBytes().U8(0x2C).U16(0).U16(0xC001).U8(0x41).U16(3);
  struct TCase {
    const char* Name;
    TBiffBytes Rule;
    size_t Rules;
    TsCFRuleKind Kind;
    const char* Formula;
    const char* Log;  // empty: nothing logged
  } cases[] = {
      {"errors", cf12(2, isErrorA1, 0x0B, 0, {}), 1, cfrErrors, "ISERROR(A1)", ""},
      {"errors template, other formula", cf12(2, isErrorB1, 0x0B, 0, {}), 1, cfrExpression,
       "ISERROR(B1)", ""},
      {"below average", cf12(2, {}, 0x1A, 0, {}), 1, cfrAverage, "", ""},
      {"top 5 percent", cf12(5, {}, 0x05, 0x03, TBiffBytes().U16(4).U8(0).U8(0x03).U16(5)), 1,
       cfrTop, "", ""},
      {"unknown type", cf12(7, {}, 0x01, 0, {}), 0, cfrExpression, "", "1 rules not loaded"},
      {"format size past the record", cf12(2, isErrorA1, 0x0B, 0, {}, 0xFFFFFFF0), 0,
       cfrExpression, "", "damaged conditional format rule"},
      {"icons fewer than the set has",
       cf12(6, {}, 0x04, 0, TBiffBytes().U16(0).U8(0).U8(3).U8(8).U8(0)), 0, cfrExpression, "",
       "could not be read"},
      {"formula template without its formula", cf12(2, {}, 0x01, 0, {}), 0, cfrExpression, "",
       "could not be read"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBook book;
    TBiffStream& s = book.sheetRecords[0];
    s.Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(15).U32(0).U32(0x3FF00000));
    s.Rec(0x0879, condFmt12).Rec(0x087A, c.Rule);
    s.Rec(0x087B, TBiffBytes().U16(0x087B).U16(0).U32(0).U32(0).U32(1).U16(1));
    auto wb = Load(book.Stream());
    TsWorksheet* sh = wb->GetWorksheetByIndex(0);
    EXPECT_EQ(sh->ReadAsTextAt(0, 0), "1");
    const TsConditionalFormats& cf = sh->ConditionalFormats;
    bool logged = false;
    for (const std::string& m : wb->ErrorMsgList) logged |= m.find(c.Log) != std::string::npos;
    if (*c.Log) {
      EXPECT_TRUE(logged) << c.Log;
    } else {
      EXPECT_TRUE(wb->ErrorMsgList.empty()) << wb->ErrorMsgList[0];
    }
    if (c.Rules == 0) {
      EXPECT_TRUE(cf.Empty());
      continue;
    }
    ASSERT_EQ(cf.Count(), 1u);
    ASSERT_EQ(cf.Items[0].Rules.size(), 1u);
    const TsCFRule& r = cf.Items[0].Rules[0];
    EXPECT_EQ(r.Kind, c.Kind);
    EXPECT_EQ(r.Formulas.empty() ? "" : r.Formulas[0], c.Formula);
    EXPECT_EQ(r.Priority, 7);
    EXPECT_TRUE(r.StopIfTrue);
    if (r.Kind == cfrAverage) {
      EXPECT_TRUE(r.Below);
    }
    if (r.Kind == cfrTop) {
      EXPECT_EQ(r.Rank, 5u);
      EXPECT_TRUE(r.Percent);
      EXPECT_FALSE(r.Bottom);
    }
  }
}

// CFEX records give CF rules their priority and stop-if-true, and by template the kind their
// formula stands for; one naming no format read changes nothing.
TEST(Biff8Reader, CFExExtendsCFRules) {
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  // A1:A10, id 4.
  s.Rec(0x01B0, TBiffBytes().U16(2).U16((4 << 1) | 1).U16(0).U16(9).U16(0).U16(0).U16(1)
                    .U16(0).U16(9).U16(0).U16(0));
  auto cf = [](const TBiffBytes& tokens) {
    return TBiffBytes().U8(2).U8(0).U16(static_cast<uint16_t>(tokens.size())).U16(0)
        .U32(0x003FFFFF).U16(0).Str(tokens.str());
  };
  s.Rec(0x01B1, cf(TBiffBytes().U8(0x2C).U16(0).U16(0xC000).U8(0x41).U16(3)));  // ISERROR(A1)
  // NOT(ISERROR(SEARCH("x",A1)))
  s.Rec(0x01B1, cf(TBiffBytes().U8(0x17).U8(1).U8(0).Str("x").U8(0x2C).U16(0).U16(0xC000)
                       .U8(0x42).U8(2).U16(82).U8(0x41).U16(3).U8(0x41).U16(38)));
  auto cfex = [](uint16_t id, uint16_t index, uint8_t tpl, uint16_t priority, uint8_t flags) {
    TBiffBytes b;
    b.U16(0x087B).U16(0).U32(0).U32(0).U32(0).U16(id).U16(index).U8(0).U8(tpl).U16(priority);
    b.U8(flags).U8(0).U8(16);
    for (int i = 0; i < 16; ++i) b.U8(0);
    return b;
  };
  s.Rec(0x087B, cfex(4, 0, 0x0B, 5, 0x03)).Rec(0x087B, cfex(4, 1, 0x08, 2, 0x01));
  s.Rec(0x087B, cfex(9, 0, 0x09, 1, 0x03)).Rec(0x087B, cfex(4, 7, 0x09, 1, 0x03));
  auto wb = Load(book.Stream());
  EXPECT_TRUE(wb->ErrorMsgList.empty()) << wb->ErrorMsgList[0];
  const TsConditionalFormats& got = wb->GetWorksheetByIndex(0)->ConditionalFormats;
  ASSERT_EQ(got.Count(), 1u);
  ASSERT_EQ(got.Items[0].Rules.size(), 2u);
  const TsCFRule& errors = got.Items[0].Rules[0];
  EXPECT_EQ(errors.Kind, cfrErrors);
  EXPECT_EQ(errors.Priority, 5);
  EXPECT_TRUE(errors.StopIfTrue);
  const TsCFRule& text = got.Items[0].Rules[1];
  EXPECT_EQ(text.Kind, cfrText);
  EXPECT_EQ(text.TextOperator, cftContains);
  EXPECT_EQ(text.Text, "x");
  EXPECT_EQ(text.Formulas, std::vector<std::string>{"NOT(ISERROR(SEARCH(\"x\",A1)))"});
  EXPECT_EQ(text.Priority, 2);
  EXPECT_FALSE(text.StopIfTrue);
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
  EXPECT_EQ(LoadError(enc.Stream()), kEncryptedFileMessage);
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

// Functions the format lacks, as the other programs write them: tNameX to an add-in book's
// EXTERNNAME, or tName to a NAME flagged as function, then the arguments and tFuncVar 255;
// functions the engine lacks by their number; and the intersection token.
TEST(Biff8Reader, AddInFunctionsNumberedFunctionsAndIntersection) {
  TBook book;
  book.globals.Rec(0x01AE, TBiffBytes().U16(1).Bytes({0x01, 0x04}));
  book.globals.Rec(0x01AE, TBiffBytes().U16(1).Bytes({0x01, 0x3A}));
  book.globals.Rec(0x0023, TBiffBytes().U16(0).U16(0).U16(0).U8(7).U8(0).Str("IFERROR").U16(2).Bytes({0x1C, 0x17}));
  book.globals.Rec(0x0017, TBiffBytes().U16(2).U16(0).U16(0).U16(0).U16(1).U16(0xFFFE).U16(0xFFFE));
  book.globals.Rec(0x0018, TBiffBytes().U16(0x000B).U8(0).U8(10).U16(2).U16(0).U16(0).U32(0).U8(0)
                               .Str("_xlfn.IFNA").Bytes({0x1C, 0x1D}));
  TBiffStream& s = book.sheetRecords[0];
  const TBiffBytes a1b2 = TBiffBytes().U8(0x25).U16(0).U16(1).U16(0xC000).U16(0xC001);
  struct Case {
    TBiffBytes tokens;
    const char* text;  // "": no formula, the value alone
  } cases[] = {
      {TBiffBytes().U8(0x39).U16(1).U16(1).U16(0).U8(0x1E).U16(1).U8(0x1E).U16(2).Bytes({0x42, 3, 0xFF, 0}),
       "IFERROR(1,2)"},
      {TBiffBytes().U8(0x23).U16(1).U16(0).U8(0x1E).U16(5).U8(0x1E).U16(6).Bytes({0x42, 3, 0xFF, 0}), "IFNA(5,6)"},
      {TBiffBytes().U8(0x1E).U16(1).Str(a1b2.str()).U8(0x1E).U16(2).Bytes({0x42, 3, 102, 0}),
       "VLOOKUP(1,A1:B2,2)"},
      {TBiffBytes().Str(a1b2.str()).Bytes({0x41, 76, 0}), "ROWS(A1:B2)"},
      {TBiffBytes().Str(a1b2.str()).U8(0x25).U16(1).U16(2).U16(0xC001).U16(0xC002).U8(0x0F),
       "A1:B2 B2:C3"},
      // Names that name no function, and a call by name without its name: values only.
      {TBiffBytes().U8(0x23).U16(9).U16(0).Bytes({0x42, 1, 0xFF, 0}), ""},
      {TBiffBytes().U8(0x39).U16(0).U16(1).U16(0).Bytes({0x42, 1, 0xFF, 0}), ""},
      {TBiffBytes().U8(0x1E).U16(1).Bytes({0x42, 1, 0xFF, 0}), ""},
      {TBiffBytes().U8(0x23).U16(1).U16(0).U8(0x1E).U16(5), ""},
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
  row = 0;
  for (const Case& c : cases) {
    const TCell* cell = sh->FindCell(row++, 5);
    ASSERT_TRUE(cell) << c.text;
    EXPECT_EQ(sh->ReadFormula(cell), c.text) << row;
  }
}

// A DDE link (a book of no sheets named "application\x03topic", its item an EXTERNNAME) reads
// as DDE("application","topic","item") with the value saved, also through a recalculation; an
// OLE link's item is no such call: the cell keeps its value and the log says so.
TEST(Biff8Reader, DDELinksReadAsDDECalls) {
  TBook book;
  book.globals.Rec(0x01AE, TBiffBytes().U16(0).U16(12).U8(0).Str("WINWORD\x03" "doc1"));
  book.globals.Rec(0x0023, TBiffBytes().U16(0).U16(0).U16(0).U8(4).U8(0).Str("R1C1"));
  book.globals.Rec(0x01AE, TBiffBytes().U16(0).U16(10).U8(0).Str("Paint\x03" "a.bmp"));
  book.globals.Rec(0x0023, TBiffBytes().U16(0x0010).U16(0).U16(0).U8(4).U8(0).Str("pict"));
  book.globals.Rec(0x0017, TBiffBytes().U16(2).U16(0).U16(0xFFFE).U16(0xFFFE).U16(1).U16(0xFFFE).U16(0xFFFE));
  TBiffStream& s = book.sheetRecords[0];
  for (uint16_t row : {0, 1}) {
    TBiffBytes f;
    f.U16(row).U16(0).U16(15).U32(0).U32(0x40450000).U16(0).U32(0);  // 42
    f.U16(7).U8(0x59).U16(row).U16(1).U16(0);
    s.Rec(0x0006, f);
  }
  auto wb = Load(book.Stream());
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 0)), "DDE(\"WINWORD\",\"doc1\",\"R1C1\")");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(1, 0)), "");
  EXPECT_THAT(wb->ErrorMsgList, testing::Contains(testing::HasSubstr("cell A2 could not be read")));
  wb->CalcFormulas();
  EXPECT_EQ(sh->ReadAsNumberAt(0, 0), 42);
  EXPECT_EQ(sh->ReadAsNumberAt(1, 0), 42);
  for (TsSpreadFormatID id : {sfidBIFF8, sfidOOXML, sfidOpenDocument}) {
    TMemoryStream out;
    wb->WriteToStream(out, id);
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    out.SetPosition(0);
    back.ReadFromStream(out, id);
    TsWorksheet* b = back.GetWorksheetByIndex(0);
    // Saved anywhere, the call and its value stay.
    EXPECT_THAT(b->ReadFormula(b->FindCell(0, 0)), testing::HasSubstr("DDE(\"WINWORD\",\"doc1\",\"R1C1\")")) << id;
    EXPECT_EQ(b->ReadAsNumberAt(0, 0), 42) << id;
  }
}

// A DDE link saved as .xls again: the formula's tokens as read (the tNameX numbered into the
// written book and its names: one SUPBOOK of the application and topic, one EXTERNNAME per
// item, one extern sheet), the value saved; read back, the same call. Edited, it is written
// from its parsed form.
TEST(Biff8Reader, DDELinksGoBackAsRead) {
  auto dde = [](uint16_t row, uint16_t ixti, uint16_t name, uint32_t high) {
    TBiffBytes f;
    f.U16(row).U16(0).U16(15).U32(0).U32(high).U16(0x0002).U32(0);
    return f.U16(11).U8(0x59).U16(ixti).U16(name).U16(0).U8(0x1E).U16(1).U8(0x03);  // link + 1
  };
  TBook book;
  book.globals.Rec(0x01AE, TBiffBytes().U16(0).U16(11).U8(0).Str("Paint\x03" "a.bmp"));
  book.globals.Rec(0x0023, TBiffBytes().U16(0).U16(0).U16(0).U8(4).U8(0).Str("pict"));
  book.globals.Rec(0x01AE, TBiffBytes().U16(0).U16(12).U8(0).Str("WINWORD\x03" "doc1"));
  book.globals.Rec(0x0023, TBiffBytes().U16(0).U16(0).U16(0).U8(4).U8(0).Str("R1C1"));
  book.globals.Rec(0x0023, TBiffBytes().U16(0).U16(0).U16(0).U8(4).U8(0).Str("R2C1"));
  book.globals.Rec(0x0017, TBiffBytes().U16(2).U16(0).U16(0xFFFE).U16(0xFFFE).U16(1).U16(0xFFFE).U16(0xFFFE));
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0006, dde(0, 1, 2, 0x40450000));  // WINWORD|doc1!R2C1 + 1, cached 42
  s.Rec(0x0006, dde(1, 0, 1, 0x40140000));  // Paint|a.bmp!pict + 1, cached 5
  auto wb = Load(book.Stream());
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  ASSERT_EQ(sh->ReadFormula(sh->FindCell(0, 0)), "DDE(\"WINWORD\",\"doc1\",\"R2C1\")+1");
  wb->CalcFormulas();
  TMemoryStream out;
  wb->WriteToStream(out, sfidBIFF8);
  test::KeepSaved(out.DataString());
  const auto recs = test::WalkRecords(test::OLEStream(out, "Workbook"), 8224);
  const auto formulas = test::OfId(recs, 0x0006);
  ASSERT_EQ(formulas.size(), 2u);
  // The links in the order the sheet names them: WINWORD|doc1 first, its one item.
  EXPECT_EQ(test::Hex(formulas[0].data.substr(6)), test::Hex(dde(0, 0, 1, 0x40450000).str().substr(6)));
  EXPECT_EQ(test::Hex(formulas[1].data.substr(6)), test::Hex(dde(1, 1, 1, 0x40140000).str().substr(6)));
  const auto books = test::OfId(recs, 0x01AE);
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(test::Hex(books[0].data), test::Hex(TBiffBytes().U16(0).U16(12).U8(1).Wide("WINWORD\x03" "doc1").str()));
  const auto names = test::OfId(recs, 0x0023);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(test::Hex(names[0].data), test::Hex(TBiffBytes().U16(2).U32(0).U8(4).U8(1).Wide("R2C1").str()));
  EXPECT_EQ(test::OfId(recs, 0x0018).size(), 0u) << "no NAME for a function DDE";

  if (test::HaveSoffice()) {
    // LibreOffice reads the saved links as DDE links (which it asks again).
    const std::string fods = test::SofficeConvert(out.DataString(), "dde.xls", "fods");
    EXPECT_THAT(fods, testing::HasSubstr("DDE(&quot;WINWORD&quot;;&quot;doc1&quot;;&quot;R2C1&quot;"));
    EXPECT_THAT(fods, testing::HasSubstr("DDE(&quot;Paint&quot;;&quot;a.bmp&quot;;&quot;pict&quot;"));
  }
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  out.SetPosition(0);
  back.ReadFromStream(out, sfidBIFF8);
  TsWorksheet* b = back.GetWorksheetByIndex(0);
  EXPECT_EQ(b->ReadFormula(b->FindCell(0, 0)), "DDE(\"WINWORD\",\"doc1\",\"R2C1\")+1");
  EXPECT_EQ(b->ReadFormula(b->FindCell(1, 0)), "DDE(\"Paint\",\"a.bmp\",\"pict\")+1");
  EXPECT_EQ(b->ReadAsNumberAt(0, 0), 42);
  EXPECT_EQ(b->ReadAsNumberAt(1, 0), 5);

  sh->WriteFormulaAt(0, 0, "DDE(\"WINWORD\",\"doc1\",\"R2C1\")+2");
  TMemoryStream edited;
  wb->WriteToStream(edited, sfidBIFF8);
  const auto again = test::OfId(test::WalkRecords(test::OLEStream(edited, "Workbook"), 8224), 0x01AE);
  EXPECT_EQ(again.size(), 1u) << "only the link still kept as read";
}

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
      // The ARRAY is refused, and the formula B2 lost with it is logged after it.
      EXPECT_THAT(wb->ErrorMsgList,
                  testing::Contains(testing::HasSubstr("ARRAY record for B2:B3 does not match")));
    }
  }
}

}  // namespace
}  // namespace orla
