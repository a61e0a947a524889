// The BIFF5 reader on generated "Book" streams (probe, globals, cell formats, text cells, 3D
// references, date modes, code pages, damaged records) and on files saved by Gnumeric, whose
// dumps beside them hold what xlrd reads from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "orla/base/exceptions.h"
#include "orla/formats/biff/biff5_reader.h"
#include "orla/formats/biff/biff8_reader.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "biff_fixture_util.h"
#include "biff8_records_util.h"
#include "common/biff_test_util.h"

namespace orla {
namespace {

using test::TBiffBytes;
using test::TBiffStream;
using ::testing::Contains;
using ::testing::HasSubstr;

TBiffBytes Bof(uint16_t type) { return TBiffBytes().U16(0x0500).U16(type).U16(0x1FD2).U16(0x07CD); }

TBiffBytes Font(const std::string& name, uint16_t height = 200, uint16_t options = 0,
                uint16_t color = 0x7FFF) {
  TBiffBytes b;
  b.U16(height).U16(options).U16(color).U16(options & 1 ? 700 : 400).U16(0).U8(0).U8(0).U8(0).U8(0);
  return b.U8(static_cast<uint8_t>(name.size())).Str(name);
}

// A cell XF: font, number format, alignment byte, orientation byte, the two border/fill words.
TBiffBytes XF(uint16_t font = 0, uint16_t numFmt = 0, uint8_t align = 0x20, uint8_t orient = 0,
              uint32_t w8 = 0, uint32_t w12 = 0) {
  return TBiffBytes().U16(font).U16(numFmt).U16(0x0001).U8(align).U8(orient).U32(w8).U32(w12);
}

TBiffBytes Str8(uint16_t row, uint16_t col, uint16_t xf, const std::string& text) {
  return TBiffBytes().U16(row).U16(col).U16(xf).U16(static_cast<uint16_t>(text.size())).Str(text);
}

TBiffBytes Formula(uint16_t row, uint16_t col, const TBiffBytes& tokens, double value = 0) {
  TBiffBytes f;
  f.U16(row).U16(col).U16(15);
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  f.U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32)).U16(0).U32(0);
  return f.U16(static_cast<uint16_t>(tokens.size())).Str(tokens.str());
}

// Globals (fonts "Arial", "Courier", "Arial", "Arial", "Times"; 16 XFs; the sheets), extra
// globals records, then each sheet's records. `head` comes right after the globals' BOF.
struct TBook {
  std::vector<std::pair<std::string, uint8_t>> sheets{{"Sheet1", 0}};
  TBiffStream head;     // CODEPAGE, DATEMODE, ...
  TBiffStream globals;  // after the fonts and XFs: more XFs, FORMATs, NAMEs, ...
  std::vector<TBiffStream> sheetRecords{TBiffStream()};
  bool fonts = true;

  std::string Stream() const {
    TBiffStream s;
    s.Rec(0x0809, Bof(0x0005));
    std::string out = s.str() + head.str();
    TBiffStream g;
    if (fonts) {
      const char* names[] = {"Arial", "Courier", "Arial", "Arial", "Times"};
      for (const char* n : names) g.Rec(0x0031, Font(n));
    }
    for (int i = 0; i < 16; ++i) g.Rec(0x00E0, XF());
    out += g.str() + globals.str();
    std::vector<size_t> offsetAt;
    for (auto& [name, vis] : sheets) {
      offsetAt.push_back(out.size() + 4);
      TBiffStream b;
      b.Rec(0x0085, TBiffBytes().U32(0).U8(vis).U8(0).U8(static_cast<uint8_t>(name.size())).Str(name));
      out += b.str();
    }
    test::AppendSheets(out, offsetAt, sheetRecords, Bof(0x0010));
    return out;
  }
};

std::string Compound(const std::string& stream, const std::string& name = "Book") {
  return test::Compound(stream, name);
}

std::unique_ptr<TsWorkbook> Load(const std::string& stream) {
  auto wb = std::make_unique<TsWorkbook>();
  wb->Options.Include(boReadFormulas);
  TMemoryStream m(Compound(stream));
  wb->ReadFromStream(m, sfidBIFF5);
  return wb;
}
std::unique_ptr<TsWorkbook> Load(const TBook& book) { return Load(book.Stream()); }

std::string LoadError(const TBook& book) {
  try {
    Load(book);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// The reader's own font list and cell formats, before they reach the workbook.
class TProbe : public TsSpreadBIFF5Reader {
 public:
  using TsSpreadBIFF5Reader::TsSpreadBIFF5Reader;
  const std::vector<std::unique_ptr<TsFont>>& Fonts() const { return FFontList; }
  const std::vector<TsCellFormat>& Formats() const { return FCellFormatList; }
  const TsStringList& NumFormats() const { return FNumFormatList; }
};

TEST(Biff5Reader, ProbeLooksForTheBookStream) {
  TBook book;
  TMemoryStream withBook(Compound(book.Stream()));
  withBook.Seek(7, soBeginning);
  EXPECT_TRUE(TsSpreadBIFF5Reader::CheckFileFormat(withBook));
  EXPECT_EQ(withBook.GetPosition(), 7);
  // The BOF, not the stream's name, says the generation: an Excel 5 stream named "Workbook"
  // is read here, and not by the Excel 97 reader.
  TMemoryStream onlyWorkbook(Compound(book.Stream(), "Workbook"));
  EXPECT_TRUE(TsSpreadBIFF5Reader::CheckFileFormat(onlyWorkbook));
  EXPECT_FALSE(TsSpreadBIFF8Reader::CheckFileFormat(onlyWorkbook));
  {
    TsWorkbook wb;
    TMemoryStream again(Compound(book.Stream(), "Workbook"));
    wb.ReadFromStream(again, sfidBIFF5);
    EXPECT_EQ(wb.GetWorksheetCount(), 1);
  }
  TMemoryStream bare(book.Stream());
  EXPECT_FALSE(TsSpreadBIFF5Reader::CheckFileFormat(bare));
  // Without a workbook stream there is nothing to read.
  TsWorkbook wb;
  TMemoryStream other(Compound(book.Stream(), "Other"));
  EXPECT_FALSE(TsSpreadBIFF5Reader::CheckFileFormat(other));
  EXPECT_THROW(wb.ReadFromStream(other, sfidBIFF5), EReVuriradedozReader);
}

TEST(Biff5Reader, GlobalsFontsFormatsAndSheets) {
  TBook book;
  book.sheets = {{"Visible", 0}, {"Hidden", 1}, {"VeryHidden", 2}};
  book.sheetRecords = {TBiffStream(), TBiffStream(), TBiffStream()};
  book.globals.Rec(0x041E, TBiffBytes().U16(200).U8(4).Str("0.0%"));
  book.globals.Rec(0x041E, TBiffBytes().U16(165).U8(7).Str("general"));
  book.sheetRecords[0].Rec(0x0099, TBiffBytes().U16(2560));
  TsWorkbook wb;
  TProbe reader(&wb);
  reader.AfterConstruction();
  TMemoryStream m(Compound(book.Stream()));
  reader.ReadFromStream(m, "", {});

  // Five FONT records: positions 0-3 and 5, none at 4.
  const auto& fonts = reader.Fonts();
  ASSERT_EQ(fonts.size(), 6u);
  EXPECT_EQ(fonts[4], nullptr);
  EXPECT_EQ(fonts[1]->FontName, "Courier");
  EXPECT_EQ(fonts[5]->FontName, "Times");
  EXPECT_EQ(wb.GetDefaultFont()->FontName, "Arial");
  // FORMAT 200 pads the list with empty entries from the first user position on.
  const TsStringList& nf = reader.NumFormats();
  ASSERT_EQ(nf.size(), 201u);
  for (size_t i = 166; i < 200; ++i) EXPECT_EQ(nf[i], "") << i;
  EXPECT_EQ(nf[200], "0.0%");

  ASSERT_EQ(wb.GetWorksheetCount(), 3);
  EXPECT_FALSE(wb.GetWorksheetByIndex(0)->Options.Contains(soHidden));
  EXPECT_TRUE(wb.GetWorksheetByIndex(1)->Options.Contains(soHidden));
  EXPECT_TRUE(wb.GetWorksheetByIndex(2)->Options.Contains(soHidden));
  EXPECT_NEAR(wb.GetWorksheetByIndex(0)->GetDefaultColWidth(suChars), 10.0, 1e-6);
}

TEST(Biff5Reader, CellFormats) {
  TBook book;
  book.globals.Rec(0x041E, TBiffBytes().U16(164).U8(7).Str("GENERAL"));
  book.globals.Rec(0x041E, TBiffBytes().U16(165).U8(4).Str("0.00"));
  const uint32_t solidRed = (1u << 16) | (65u << 7) | 2u;      // pattern 1, red, transparent
  const uint32_t bottomThin = (1u << 22) | (12u << 25);        // thin, palette colour 12
  const uint32_t topDouble = 6u | (16u << 9);                  // double, palette colour 16
  const uint32_t systemFill = (1u << 16) | (8u << 7) | 65u;    // pattern colour: window background
  struct Case {
    TBiffBytes xf;
    const char* what;
  } cases[] = {
      {XF(1), "font 1"},
      {XF(2), "font 2"},
      {XF(0, 0, 0x20), "bottom"},
      {XF(0, 0, 0x10), "vertical centre"},
      {XF(0, 0, 0x00), "top"},
      {XF(0, 0, 0x0A), "centre, wrapped"},
      {XF(0, 0, 0x20, 3), "clockwise"},
      {XF(0, 0, 0x20, 1), "stacked"},
      {XF(0, 164), "GENERAL"},
      {XF(0, 165), "0.00"},
      {XF(0, 0, 0x20, 0, solidRed), "solid red"},
      {XF(0, 0, 0x20, 0, bottomThin, topDouble), "borders"},
      {XF(0, 0, 0x20, 0, systemFill), "system fill colour"},
  };
  // File fonts 0 (Arial) and 1: the workbook's default font and its underlined blue font.
  book.fonts = false;
  book.head.Rec(0x0031, Font("Arial"));
  book.head.Rec(0x0031, Font("Arial", 200, 0x04, 4));
  book.head.Rec(0x0031, Font("Arial", 200, 0x01));
  for (const Case& c : cases) book.globals.Rec(0x00E0, c.xf);
  TsWorkbook wb;
  TProbe reader(&wb);
  reader.AfterConstruction();
  TMemoryStream m(Compound(book.Stream()));
  reader.ReadFromStream(m, "", {});
  const auto& f = reader.Formats();
  ASSERT_EQ(f.size(), 16 + std::size(cases));
  auto at = [&](int i) -> const TsCellFormat& { return f[16 + i]; };

  // The blue underlined font is the cell's own, though it matches the workbook's font 1.
  EXPECT_EQ(at(0).FontIndex, 1);
  EXPECT_TRUE(at(0).UsedFormattingFields.Contains(uffFont));
  EXPECT_TRUE(at(1).UsedFormattingFields.Contains(uffFont));
  EXPECT_EQ(at(2).VertAlignment, vaDefault);
  EXPECT_FALSE(at(2).UsedFormattingFields.Contains(uffVertAlign));
  EXPECT_EQ(at(3).VertAlignment, vaCenter);
  EXPECT_TRUE(at(3).UsedFormattingFields.Contains(uffVertAlign));
  EXPECT_EQ(at(4).VertAlignment, vaTop);
  EXPECT_EQ(at(5).HorAlignment, haCenter);
  EXPECT_TRUE(at(5).UsedFormattingFields.Contains(uffWordWrap));
  EXPECT_EQ(at(6).TextRotation, rt90DegreeClockwiseRotation);
  EXPECT_TRUE(at(6).UsedFormattingFields.Contains(uffTextRotation));
  EXPECT_EQ(at(7).TextRotation, rtStacked);
  EXPECT_FALSE(at(8).UsedFormattingFields.Contains(uffNumberFormat));
  EXPECT_TRUE(at(9).UsedFormattingFields.Contains(uffNumberFormat));
  EXPECT_EQ(at(9).NumberFormatStr, "0.00");
  EXPECT_EQ(at(9).NumberFormat, nfFixed);

  const TsCellFormat& fill = at(10);
  EXPECT_TRUE(fill.UsedFormattingFields.Contains(uffBackground));
  EXPECT_EQ(fill.Background.Style, fsSolidFill);
  EXPECT_EQ(fill.Background.FgColor, scRed);
  EXPECT_EQ(fill.Background.BgColor, scTransparent);
  EXPECT_FALSE(fill.UsedFormattingFields.Contains(uffBorder));

  const TsCellFormat& b = at(11);
  EXPECT_EQ(b.Border, (TsCellBorders{cbSouth, cbNorth}));
  EXPECT_EQ(b.BorderStyles[cbSouth].LineStyle, lsThin);
  EXPECT_EQ(b.BorderStyles[cbSouth].Color, scBlue);
  EXPECT_EQ(b.BorderStyles[cbNorth].LineStyle, lsDouble);
  EXPECT_EQ(b.BorderStyles[cbNorth].Color, 0x000080u);  // dark red, 0x00BBGGRR

  // The system's window background as a pattern colour is white, never an undefined colour.
  EXPECT_EQ(at(12).Background.FgColor, scWhite);
  EXPECT_EQ(at(12).Background.BgColor, scBlack);
}

TEST(Biff5Reader, TextCellsAndRichTextRuns) {
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0204, Str8(0, 0, 15, "plain \xC4\x80"));  // cp1252 by default
  // RSTRING "abcdef": runs (0, font 0) and (3, font 5).
  s.Rec(0x00D6, Str8(1, 0, 15, "abcdef").U8(2).U8(0).U8(0).U8(3).U8(5));
  // A run in font 4, which no file has: the default font.
  s.Rec(0x00D6, Str8(2, 0, 15, "xy").U8(1).U8(1).U8(4));
  // FORMULA with a text result, then STRING; the same with an empty STRING.
  TBiffBytes f = Formula(3, 0, TBiffBytes().U8(0x1E).U16(1));
  std::string textResult = f.str();
  textResult[6] = 0;
  textResult[12] = textResult[13] = '\xFF';
  s.Rec(0x0006, textResult).Rec(0x0207, TBiffBytes().U16(3).Str("abc"));
  std::string empty = textResult;
  empty[0] = 4;
  s.Rec(0x0006, empty).Rec(0x0207, TBiffBytes().U16(0));
  // Any row is taken.
  s.Rec(0x0204, Str8(60000, 3, 15, "far"));
  auto wb = Load(book);
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  EXPECT_EQ(sh->ReadAsTextAt(0, 0), "plain \xC3\x84\xE2\x82\xAC");
  TCell* rich = sh->FindCell(1, 0);
  ASSERT_TRUE(rich);
  ASSERT_EQ(rich->RichTextParams().size(), 2u);
  EXPECT_EQ(rich->RichTextParams()[0].FirstIndex, 1);
  EXPECT_EQ(rich->RichTextParams()[1].FirstIndex, 4);
  EXPECT_EQ(wb->GetFont(rich->RichTextParams()[1].FontIndex)->FontName, "Times");
  TCell* four = sh->FindCell(2, 0);
  ASSERT_TRUE(four);
  ASSERT_EQ(four->RichTextParams().size(), 1u);
  EXPECT_EQ(four->RichTextParams()[0].FontIndex, 0);
  TCell* formula = sh->FindCell(3, 0);
  ASSERT_TRUE(formula);
  EXPECT_EQ(formula->ContentType, ctText);
  EXPECT_EQ(formula->TextValue(), "abc");
  EXPECT_TRUE(formula->Flags.Contains(cfHasFormula));
  TCell* noText = sh->FindCell(4, 0);
  ASSERT_TRUE(noText);
  EXPECT_NE(noText->ContentType, ctText);
  EXPECT_EQ(sh->ReadAsTextAt(60000, 3), "far");
}

TEST(Biff5Reader, VirtualModeHandsEachTextCellOver) {
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0204, Str8(0, 0, 15, "a"));
  s.Rec(0x00D6, Str8(1, 0, 15, "bc").U8(1).U8(1).U8(1));
  std::string f = Formula(2, 0, TBiffBytes().U8(0x1E).U16(1)).str();
  f[6] = 0;
  f[12] = f[13] = '\xFF';
  s.Rec(0x0006, f).Rec(0x0207, TBiffBytes().U16(3).Str("def"));
  s.Rec(0x0203, TBiffBytes().U16(3).U16(0).U16(15).U32(0).U32(0x40040000));
  TsWorkbook wb;
  wb.Options.Include(boVirtualMode);
  std::vector<std::string> seen;
  wb.OnReadCellData = [&](TsWorksheet*, uint32_t r, uint32_t c, const TCell* cell) {
    seen.push_back(GetCellString(r, c) + "=" +
                   (cell->ContentType == ctText ? std::string(cell->TextValue()) : std::to_string(cell->NumberValue)));
  };
  TMemoryStream m(Compound(book.Stream()));
  wb.ReadFromStream(m, sfidBIFF5);
  EXPECT_EQ(seen, (std::vector<std::string>{"A1=a", "A2=bc", "A3=def", "A4=2.500000"}));
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->GetCellCount(), 0u);
}

TEST(Biff5Reader, FarEasternCodePage) {
  TBook book;
  book.head.Rec(0x0042, TBiffBytes().U16(932));
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0204, Str8(0, 0, 15, "\x93\xFA\x96\x7B"));
  // Runs count characters: byte 2 of "日本x" starts its second character.
  s.Rec(0x00D6, Str8(1, 0, 15, "\x93\xFA\x96\x7Bx").U8(2).U8(0).U8(0).U8(4).U8(1));
  auto wb = Load(book);
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  EXPECT_EQ(sh->ReadAsTextAt(0, 0), "日本");
  TCell* rich = sh->FindCell(1, 0);
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->TextValue(), "日本x");
  ASSERT_EQ(rich->RichTextParams().size(), 2u);
  EXPECT_EQ(rich->RichTextParams()[1].FirstIndex, 3);
}

// Mac code pages read by their own tables; one no table knows is logged and read as the
// Western code page.
TEST(Biff5Reader, MacAndUnknownCodePages) {
  const struct {
    uint16_t codePage;
    std::string bytes, text;
    bool logged;
  } cases[] = {
      {10029, "\x80\x8A\xBB", "\xC3\x84\xC3\xA4\xC4\xBD", false},  // Central European
      {10006, "\xA1\xE1", "\xCE\x93\xCE\xB1", false},                // Greek
      {10000, "\x8E", "\xC3\xA9", false},                              // Roman
      {10004, "\xE9", "\xC3\xA9", true},                               // Arabic: not known
      {65000, "abc", "abc", true},
  };
  for (const auto& c : cases) {
    TBook book;
    book.head.Rec(0x0042, TBiffBytes().U16(c.codePage));
    book.sheetRecords[0].Rec(0x0204, Str8(0, 0, 15, c.bytes));
    auto wb = Load(book);
    EXPECT_EQ(wb->GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), c.text) << c.codePage;
    const bool logged = std::any_of(wb->ErrorMsgList.begin(), wb->ErrorMsgList.end(), [&](const std::string& m) {
      return m.find("Code page " + std::to_string(c.codePage) + " is not known") != std::string::npos;
    });
    EXPECT_EQ(logged, c.logged) << c.codePage;
  }
}

TEST(Biff5Reader, DateModes) {
  TBook book;
  book.head.Rec(0x0022, TBiffBytes().U16(1));
  book.globals.Rec(0x00E0, XF(0, 14));  // XF 16: a date
  book.sheetRecords[0].Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(16).U32(0).U32(0x3FF00000));
  auto wb = Load(book);
  TCell* c = wb->GetWorksheetByIndex(0)->FindCell(0, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ContentType, ctDateTime);
  EXPECT_DOUBLE_EQ(c->DateTimeValue, 1463.0);  // 1904-01-02

  TBook two;
  two.head.Rec(0x0022, TBiffBytes().U16(2));
  EXPECT_EQ(LoadError(two), "Error reading file. Got unknown date mode number 2.");
}

TEST(Biff5Reader, NamesAnd3DReferences) {
  TBook book;
  book.sheets = {{"S1", 0}, {"S2", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  auto name = [](uint16_t sheet, uint8_t code, const TBiffBytes& tokens) {
    TBiffBytes b;
    b.U16(0x0020).U8(0).U8(1).U16(static_cast<uint16_t>(tokens.size())).U16(0).U16(sheet);
    return b.U8(0).U8(0).U8(0).U8(0).U8(code).Str(tokens.str());
  };
  auto area3d = [](int16_t ext, uint16_t s1, uint16_t r1, uint16_t r2, uint8_t c1, uint8_t c2) {
    TBiffBytes t;
    t.U8(0x3B).U16(static_cast<uint16_t>(ext)).U32(0).U32(0).U16(s1).U16(s1);
    return t.U16(r1).U16(r2).U8(c1).U8(c2);
  };
  // Print area of S2: A1:C10 and E1:E2; print titles of S2: rows 1-2.
  TBiffBytes two = area3d(-1, 1, 0, 9, 0, 2);
  two.Str(area3d(-1, 1, 0, 1, 4, 4).str()).U8(0x10);
  book.globals.Rec(0x0018, name(2, 6, two));
  book.globals.Rec(0x0018, name(2, 7, area3d(-1, 1, 0, 1, 0, 255)));
  auto ref3d = [](int16_t ext, uint16_t sheet, uint16_t row, uint8_t col) {
    TBiffBytes t;
    t.U8(0x3A).U16(static_cast<uint16_t>(ext)).U32(0).U32(0).U16(sheet).U16(sheet);
    return t.U16(static_cast<uint16_t>(row | 0xC000)).U8(col);
  };
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0016, TBiffBytes().U16(2));
  s.Rec(0x0017, TBiffBytes().U8(5).U8(1).Str("\x01x.xls"));  // another workbook
  s.Rec(0x0017, TBiffBytes().U8(2).U8(3).Str("S2"));
  s.Rec(0x0006, Formula(0, 0, ref3d(-1, 1, 2, 1)));   // negative: S2 from the token
  s.Rec(0x0006, Formula(1, 0, ref3d(2, 0, 0, 0)));    // entry 2: S2
  s.Rec(0x0006, Formula(2, 0, ref3d(1, 0, 0, 0), 5));  // entry 1: another workbook
  s.Rec(0x0006, Formula(3, 0, ref3d(1000, 0, 0, 0), 7));
  s.Rec(0x0006, Formula(4, 0, ref3d(-1, 1000, 0, 0), 8));  // no such sheet
  // S2 has no EXTERNCOUNT: its EXTERNSHEET is dropped and the reference stays unresolved.
  book.sheetRecords[1].Rec(0x0017, TBiffBytes().U8(2).U8(3).Str("S1"));
  book.sheetRecords[1].Rec(0x0006, Formula(0, 0, ref3d(1, 0, 0, 0), 9));
  auto wb = Load(book);
  TsWorksheet* s1 = wb->GetWorksheetByIndex(0);
  TsWorksheet* s2 = wb->GetWorksheetByIndex(1);
  ASSERT_EQ(s2->PageLayout.NumPrintRanges(), 2);
  EXPECT_EQ(s2->PageLayout.GetPrintRange(0), (TsCellRange{0, 0, 9, 2}));
  EXPECT_EQ(s2->PageLayout.GetPrintRange(1), (TsCellRange{0, 4, 1, 4}));
  EXPECT_TRUE(s2->PageLayout.HasRepeatedRows());
  EXPECT_EQ(s2->PageLayout.RepeatedRows.FirstIndex, 0u);
  EXPECT_EQ(s2->PageLayout.RepeatedRows.LastIndex, 1u);
  EXPECT_EQ(s1->ReadFormula(s1->FindCell(0, 0)), "'S2'!B3");
  EXPECT_EQ(s1->ReadFormula(s1->FindCell(1, 0)), "'S2'!A1");
  // Unresolved references keep their cached values, with lines in the log.
  EXPECT_EQ(s1->ReadAsTextAt(2, 0), "5");
  EXPECT_EQ(s1->ReadAsTextAt(3, 0), "7");
  EXPECT_EQ(s1->ReadAsTextAt(4, 0), "8");
  EXPECT_EQ(s2->ReadAsTextAt(0, 0), "9");
  EXPECT_THAT(wb->ErrorMsgList, Contains("External links are not supported."));
  EXPECT_EQ(wb->DroppedKinds, std::vector<std::string>{"external links"});
  EXPECT_THAT(wb->ErrorMsgList,
              Contains("Extern sheet index 1000 is not defined; the reference is not resolved."));
  EXPECT_THAT(wb->ErrorMsgList,
              Contains("Extern sheet index 1 is not defined; the reference is not resolved."));
}

// A cell over several sheets: tRef3d of this workbook (a negative extern sheet index) naming
// a first and a last sheet reads as the cells of every sheet between them.
TEST(Biff5Reader, CellReferencesOverSeveralSheets) {
  TBook book;
  book.sheets = {{"Jan", 0}, {"Feb", 0}, {"Mar", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream(), TBiffStream()};
  for (uint16_t i = 0; i < 3; ++i) {
    TBiffBytes n;
    n.U16(0).U16(0).U16(15);
    const double v = 11.0 * (i + 1);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    book.sheetRecords[i].Rec(0x0203, n.U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32)));
  }
  auto sum = [](uint8_t token, uint16_t first, uint16_t last, uint16_t row) {
    TBiffBytes t;
    t.U8(token).U16(0xFFFF).U32(0).U32(0).U16(first).U16(last).U16(row).U8(0);
    return t.U8(0x19).U8(0x10).U16(0);
  };
  struct Case {
    TBiffBytes tokens;
    const char* text;
    const char* value;
  } cases[] = {
      {sum(0x3A, 0, 2, 0xC000), "SUM(Jan:Mar!A1)", "66"},
      {sum(0x3A, 1, 2, 0x0000), "SUM(Feb:Mar!$A$1)", "55"},
      {sum(0x3A, 1, 1, 0xC000), "SUM(Feb!A1)", "22"},
  };
  uint16_t row = 0;
  for (const Case& c : cases) book.sheetRecords[0].Rec(0x0006, Formula(row++, 1, c.tokens));
  auto wb = Load(book);
  wb->CalcFormulas();
  TsWorksheet* s1 = wb->GetWorksheetByIndex(0);
  row = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(s1->ReadFormula(s1->FindCell(row, 1)), c.text);
    EXPECT_EQ(s1->ReadAsTextAt(row++, 1), c.value) << c.text;
  }
}

// Functions the format lacks, as the other programs write them: tNameX naming an EXTERNNAME of
// an add-in (":") or own-book (4) extern sheet of the sheet, the arguments, tFuncVar 255. The
// sheet's index may carry either sign. A tNameX that names no function leaves the value alone.
TEST(Biff5Reader, AddInFunctionCalls) {
  TBook book;
  auto externName = [](const std::string& name) {
    return TBiffBytes().U16(0).U32(0).U8(static_cast<uint8_t>(name.size())).Str(name).U16(2).U8(0x1C).U8(0x17);
  };
  auto nameX = [](int16_t sheet, uint16_t name) {
    return TBiffBytes().U8(0x39).U16(static_cast<uint16_t>(sheet)).U32(0).U32(0).U16(name).U32(0).U32(0).U32(0);
  };
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0016, TBiffBytes().U16(3));
  s.Rec(0x0017, TBiffBytes().U8(1).U8(':'));
  s.Rec(0x0023, externName("IFERROR"));
  s.Rec(0x0023, externName("_xlfn.IFNA"));
  s.Rec(0x0017, TBiffBytes().U8(6).U8(3).Str("Sheet1"));
  s.Rec(0x0017, TBiffBytes().U8(1).U8(4));
  s.Rec(0x0023, externName("_xlfn.IFERROR"));
  const TBiffBytes args = TBiffBytes().U8(0x1E).U16(1).U8(0x1E).U16(2).Bytes({0x42, 3, 0xFF, 0});
  struct Case {
    TBiffBytes tokens;
    const char* text;  // "": no formula, the value alone
  } cases[] = {
      {nameX(-1, 1).Str(args.str()), "IFERROR(1,2)"},
      {nameX(1, 2).U8(0x1E).U16(5).U8(0x1E).U16(6).Bytes({0x42, 3, 0xFF, 0}), "IFNA(5,6)"},
      {nameX(-3, 1).Str(args.str()), "IFERROR(1,2)"},
      {nameX(-2, 1).Str(args.str()), ""},   // a sheet's entry names no function
      {nameX(-1, 9).Str(args.str()), ""},   // no such name
      {nameX(7, 1).Str(args.str()), ""},    // no such entry
      {nameX(-1, 1).U8(0x1E).U16(1), ""},   // the call never comes
  };
  uint16_t row = 0;
  for (const Case& c : cases) s.Rec(0x0006, Formula(row++, 5, c.tokens, 4));
  auto wb = Load(book);
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  row = 0;
  for (const Case& c : cases) {
    const TCell* cell = sh->FindCell(row++, 5);
    ASSERT_TRUE(cell) << c.text;
    EXPECT_EQ(sh->ReadFormula(cell), c.text) << row;
    EXPECT_EQ(sh->ReadAsText(cell), "4") << row;
  }
}

// Functions of a macro sheet: a NAME marked as a function (called as tName, its arguments,
// tFuncVar 255), or an EXTERNNAME after the EXTERNSHEET of a sheet of this workbook (tNameX).
// Both read as calls by name with the value saved (a recalculation gives #NAME?, as the
// function is not known here).
TEST(Biff5Reader, MacroSheetFunctionCalls) {
  TBook book;
  book.sheets = {{"Sheet1", 0}, {"Macro1", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  auto name = [](uint16_t options, const std::string& text) {
    TBiffBytes b;
    b.U16(options).U8(0).U8(static_cast<uint8_t>(text.size())).U16(0).U16(0).U16(0);
    return b.U32(0).Str(text);
  };
  book.globals.Rec(0x0018, name(0x000E, "MyFunc"));  // a command-equivalent function
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0016, TBiffBytes().U16(1));
  s.Rec(0x0017, TBiffBytes().U8(6).U8(3).Str("Macro1"));
  s.Rec(0x0023, TBiffBytes().U16(0).U32(0).U8(5).Str("TWICE").U16(0));
  const TBiffBytes call = TBiffBytes().U8(0x1E).U16(5).Bytes({0x42, 2, 0xFF, 0});
  TBiffBytes byName = TBiffBytes().U8(0x23).U16(1).U32(0).U32(0).U32(0);
  byName.Str(call.str());
  TBiffBytes byExtern = TBiffBytes().U8(0x39).U16(1).U32(0).U32(0).U16(1).U32(0).U32(0).U32(0);
  byExtern.Str(call.str());
  s.Rec(0x0006, Formula(0, 0, byName, 10));
  s.Rec(0x0006, Formula(1, 0, byExtern, 11));
  auto wb = Load(book);
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 0)), "MyFunc(5)");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(1, 0)), "TWICE(5)");
  EXPECT_EQ(sh->ReadAsNumberAt(0, 0), 10);
  EXPECT_EQ(sh->ReadAsNumberAt(1, 0), 11);
  EXPECT_THAT(wb->ErrorMsgList, testing::Not(Contains(HasSubstr("could not be read"))));
}

// A what-if table saved as BIFF5 again: its FORMULA records and TABLE record as read, the
// values saved; BIFF3 and BIFF4 tables read as TABLE(row input, column input) too.
TEST(Biff5Reader, WhatIfTablesGoBackAsRead) {
  auto tbl = [](uint16_t row, uint16_t col, double cached) {
    return Formula(row, col, TBiffBytes().U8(0x02).U16(1).U16(1), cached);
  };
  const TBiffBytes table =
      TBiffBytes().U16(1).U16(2).U8(1).U8(1).U16(0x0004).U16(0).U16(0).U16(0).U16(0);
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0006, tbl(1, 1, 11)).Rec(0x0236, table).Rec(0x0006, tbl(2, 1, 21));
  auto wb = Load(book);
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(2, 1)), "TABLE(A1,)");
  TMemoryStream out;
  wb->WriteToStream(out, sfidBIFF5);
  const auto recs = test::WalkRecords(test::OLEStream(out, "Book"), 2080);
  const auto formulas = test::OfId(recs, 0x0006);
  ASSERT_EQ(formulas.size(), 2u);
  EXPECT_EQ(test::Hex(formulas[0].data.substr(6)), test::Hex(tbl(1, 1, 11).str().substr(6)));
  EXPECT_EQ(test::Hex(formulas[1].data.substr(6)), test::Hex(tbl(2, 1, 21).str().substr(6)));
  const auto tables = test::OfId(recs, 0x0236);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(test::Hex(tables[0].data), test::Hex(table.str()));
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  out.SetPosition(0);
  back.ReadFromStream(out, sfidBIFF5);
  TsWorksheet* b = back.GetWorksheetByIndex(0);
  EXPECT_EQ(b->ReadFormula(b->FindCell(2, 1)), "TABLE(A1,)");
  EXPECT_EQ(b->ReadAsNumberAt(2, 1), 21);
}

// A tNameX of the BIFF5 form: the extern sheet's index (either sign), its name's.
TBiffBytes NameX(int16_t sheet, uint16_t name) {
  return TBiffBytes().U8(0x39).U16(static_cast<uint16_t>(sheet)).U32(0).U32(0).U16(name).U32(0).U32(0).U32(0);
}

// Saved as BIFF5 and read back with formulas.
std::unique_ptr<TsWorkbook> SaveAndLoad(TsWorkbook& wb, std::vector<test::TWalkedRec>* recs) {
  TMemoryStream out;
  wb.WriteToStream(out, sfidBIFF5);
  if (recs) *recs = test::WalkRecords(test::OLEStream(out, "Book"), 2080);
  auto back = std::make_unique<TsWorkbook>();
  back->Options.Include(boReadFormulas);
  out.SetPosition(0);
  back->ReadFromStream(out, sfidBIFF5);
  return back;
}

// DDE links of Excel 5: an EXTERNSHEET of the application and topic ("WINWORD" 03 "doc1", no
// type byte), each item an EXTERNNAME; an OLE link's item (option 0x0010) is no DDE call. Saved
// as BIFF5 again the tokens go back as read, numbered into the extern sheets and names the
// sheet's formulas use, in their order; saved elsewhere the value stays.
TEST(Biff5Reader, DDELinksGoBackAsRead) {
  auto externName = [](uint16_t options, const std::string& name) {
    return TBiffBytes().U16(options).U32(0).U8(static_cast<uint8_t>(name.size())).Str(name);
  };
  auto dde = [](uint16_t row, int16_t sheet, uint16_t name, double cached) {
    return Formula(row, 0, NameX(sheet, name).U8(0x1E).U16(1).U8(0x03), cached);
  };
  TBook book;
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0016, TBiffBytes().U16(3));
  s.Rec(0x0017, TBiffBytes().U8(11).Str("Paint\x03" "a.bmp"));
  s.Rec(0x0023, externName(0x0010, "Obj1"));
  s.Rec(0x0023, externName(0x0002, "pict"));
  s.Rec(0x0017, TBiffBytes().U8(6).U8(3).Str("Sheet1"));
  s.Rec(0x0017, TBiffBytes().U8(12).Str("WINWORD\x03" "doc1"));
  s.Rec(0x0023, externName(0x0002, "R1C1"));
  s.Rec(0x0023, externName(0x0002, "R2C1"));
  s.Rec(0x0006, dde(0, 3, 2, 42));
  s.Rec(0x0006, dde(1, -1, 2, 5));
  s.Rec(0x0006, dde(2, 1, 1, 7));  // the OLE link
  auto wb = Load(book);
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 0)), "DDE(\"WINWORD\",\"doc1\",\"R2C1\")+1");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(1, 0)), "DDE(\"Paint\",\"a.bmp\",\"pict\")+1");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(2, 0)), "");
  EXPECT_EQ(sh->ReadAsNumberAt(2, 0), 7);
  wb->CalcFormulas();
  std::vector<test::TWalkedRec> recs;
  auto back = SaveAndLoad(*wb, &recs);
  const auto formulas = test::OfId(recs, 0x0006);
  ASSERT_EQ(formulas.size(), 2u);
  EXPECT_EQ(test::Hex(formulas[0].data.substr(6)), test::Hex(dde(0, 1, 1, 42).str().substr(6)));
  EXPECT_EQ(test::Hex(formulas[1].data.substr(6)), test::Hex(dde(1, -2, 1, 5).str().substr(6)));
  const auto sheets = test::OfId(recs, 0x0017);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(test::Hex(sheets[0].data), test::Hex(TBiffBytes().U8(12).Str("WINWORD\x03" "doc1").str()));
  EXPECT_EQ(test::Hex(sheets[1].data), test::Hex(TBiffBytes().U8(11).Str("Paint\x03" "a.bmp").str()));
  const auto names = test::OfId(recs, 0x0023);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(test::Hex(names[0].data), test::Hex(externName(0x0002, "R2C1").str()));
  EXPECT_EQ(test::Hex(names[1].data), test::Hex(externName(0x0002, "pict").str()));
  TsWorksheet* b = back->GetWorksheetByIndex(0);
  EXPECT_EQ(b->ReadFormula(b->FindCell(0, 0)), "DDE(\"WINWORD\",\"doc1\",\"R2C1\")+1");
  EXPECT_EQ(b->ReadFormula(b->FindCell(1, 0)), "DDE(\"Paint\",\"a.bmp\",\"pict\")+1");
  EXPECT_EQ(b->ReadAsNumberAt(0, 0), 42);
  EXPECT_EQ(b->ReadAsNumberAt(1, 0), 5);

  // Edited, a link is written from its parsed form, which the format cannot hold: its value
  // with a line in the log, and its extern sheet is gone.
  sh->WriteFormulaAt(0, 0, "DDE(\"WINWORD\",\"doc1\",\"R2C1\")+2");
  auto edited = SaveAndLoad(*wb, &recs);
  EXPECT_EQ(test::OfId(recs, 0x0017).size(), 1u) << "only the link still kept as read";
  EXPECT_THAT(wb->ErrorMsgList, Contains(HasSubstr("cell A1 is not supported")));
  EXPECT_EQ(edited->GetWorksheetByIndex(0)->ReadFormula(edited->GetWorksheetByIndex(0)->FindCell(1, 0)),
            "DDE(\"Paint\",\"a.bmp\",\"pict\")+1");
}

// Calls of a macro sheet's and an add-in's functions saved as BIFF5 again: their tokens as
// read, the tName numbered after the workbook's names and the tNameX into extern sheets and
// EXTERNNAMEs made afresh (in the order the formulas use them); read back, the same calls and
// values.
TEST(Biff5Reader, MacroSheetAndAddInCallsGoBackAsRead) {
  TBook book;
  book.sheets = {{"Sheet1", 0}, {"Macro1", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  auto name = [](uint16_t options, const std::string& text, const TBiffBytes& tokens) {
    TBiffBytes b;
    b.U16(options).U8(0).U8(static_cast<uint8_t>(text.size())).U16(static_cast<uint16_t>(tokens.size()));
    return b.U16(0).U16(0).U32(0).Str(text).Str(tokens.str());
  };
  auto externName = [](const std::string& text) {
    return TBiffBytes().U16(0).U32(0).U8(static_cast<uint8_t>(text.size())).Str(text).U16(2).U8(0x1C).U8(0x17);
  };
  book.globals.Rec(0x0018, name(0x000E, "MyFunc", TBiffBytes()));
  book.globals.Rec(0x0018, name(0, "Rate", TBiffBytes().U8(0x1E).U16(3)));
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0016, TBiffBytes().U16(2));
  s.Rec(0x0017, TBiffBytes().U8(6).U8(3).Str("Macro1"));
  s.Rec(0x0023, externName("TWICE"));
  s.Rec(0x0017, TBiffBytes().U8(1).U8(':'));
  s.Rec(0x0023, externName("_xlfn.IFNA"));
  const TBiffBytes args = TBiffBytes().U8(0x1E).U16(5).U8(0x1E).U16(6).Bytes({0x42, 3, 0xFF, 0});
  const TBiffBytes arg = TBiffBytes().U8(0x1E).U16(5).Bytes({0x42, 2, 0xFF, 0});
  auto byName = [](uint16_t index, const TBiffBytes& call) {
    return TBiffBytes().U8(0x23).U16(index).U32(0).U32(0).U32(0).Str(call.str());
  };
  auto byExtern = [](int16_t sheet, const TBiffBytes& call) {
    return NameX(sheet, 1).Str(call.str());
  };
  s.Rec(0x0006, Formula(0, 0, byExtern(-2, args), 5));
  s.Rec(0x0006, Formula(1, 0, byExtern(1, arg), 10));
  s.Rec(0x0006, Formula(2, 0, byName(1, arg), 11));
  auto wb = Load(book);
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  const char* texts[] = {"IFNA(5,6)", "TWICE(5)", "MyFunc(5)"};
  for (uint32_t row = 0; row < 3; ++row) EXPECT_EQ(sh->ReadFormula(sh->FindCell(row, 0)), texts[row]);

  std::vector<test::TWalkedRec> recs;
  auto back = SaveAndLoad(*wb, &recs);
  const auto formulas = test::OfId(recs, 0x0006);
  ASSERT_EQ(formulas.size(), 3u);
  EXPECT_EQ(test::Hex(formulas[0].data.substr(6)), test::Hex(Formula(0, 0, byExtern(-1, args), 5).str().substr(6)));
  EXPECT_EQ(test::Hex(formulas[1].data.substr(6)), test::Hex(Formula(1, 0, byExtern(2, arg), 10).str().substr(6)));
  EXPECT_EQ(test::Hex(formulas[2].data.substr(6)), test::Hex(Formula(2, 0, byName(2, arg), 11).str().substr(6)));
  const auto sheets = test::OfId(recs, 0x0017);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(test::Hex(sheets[0].data), test::Hex(TBiffBytes().U8(1).U8(':').str()));
  EXPECT_EQ(test::Hex(sheets[1].data), test::Hex(TBiffBytes().U8(6).U8(3).Str("Macro1").str()));
  const auto externNames = test::OfId(recs, 0x0023);
  ASSERT_EQ(externNames.size(), 2u);
  EXPECT_EQ(test::Hex(externNames[0].data), test::Hex(externName("_xlfn.IFNA").str()));
  EXPECT_EQ(test::Hex(externNames[1].data), test::Hex(externName("TWICE").str()));
  const auto names = test::OfId(recs, 0x0018);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(test::Hex(names[1].data), test::Hex(name(0x000E, "MyFunc", TBiffBytes()).str()));
  TsWorksheet* b = back->GetWorksheetByIndex(0);
  const double values[] = {5, 10, 11};
  for (uint32_t row = 0; row < 3; ++row) {
    EXPECT_EQ(b->ReadFormula(b->FindCell(row, 0)), texts[row]);
    EXPECT_EQ(b->ReadAsNumberAt(row, 0), values[row]);
  }
  EXPECT_EQ(back->DefinedNames().Count(), 1);

  // Saved in another format, the calls and values stay: by their text, or in Excel 97 by
  // NAMEs of their plain names (a prefix would make them other functions).
  for (TsSpreadFormatID id : {sfidOOXML, sfidOpenDocument, sfidBIFF8}) {
    TMemoryStream out;
    wb->WriteToStream(out, id);
    TsWorkbook other;
    other.Options.Include(boReadFormulas);
    out.SetPosition(0);
    other.ReadFromStream(out, id);
    TsWorksheet* o = other.GetWorksheetByIndex(0);
    for (uint32_t row = 0; row < 3; ++row) {
      EXPECT_EQ(o->ReadFormula(o->FindCell(row, 0)), texts[row]) << id;
      EXPECT_EQ(o->ReadAsNumberAt(row, 0), values[row]) << id;
    }
  }
}

// The BIFF5 forms (14-bit rows): a range over rows 1-16384 is a whole column; relative parts of
// 3D operands in shared formulas are offsets from the cell; a bare 3D range keeps its formula.
TEST(Biff5Reader, WholeColumnsAndShared3DReferences) {
  TBook book;
  book.sheets = {{"S1", 0}, {"Data", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  auto area3d = [](uint8_t token, uint16_t r1, uint16_t r2, uint8_t c1, uint8_t c2) {
    TBiffBytes t;
    t.U8(token).U16(0xFFFF).U32(0).U32(0).U16(1).U16(1);  // negative: Data from the token
    return t.U16(r1).U16(r2).U8(c1).U8(c2);
  };
  auto sum = [](TBiffBytes t) { return t.U8(0x19).U8(0x10).U16(0); };
  struct Case {
    TBiffBytes tokens;
    const char* text;
  } cases[] = {
      {sum(area3d(0x3B, 0, 0x3FFF, 0, 0)), "SUM(Data!$A:$A)"},
      {sum(area3d(0x3B, 0, 2, 0, 255)), "SUM(Data!$1:$3)"},
      {sum(area3d(0x3B, 1, 0x3FFF, 0, 0)), "SUM(Data!$A$2:$A$16384)"},
      {area3d(0x5B, 0, 4, 1, 1), "Data!$B$1:$B$5"},
      {sum(TBiffBytes().U8(0x25).U16(0xC000).U16(0xFFFF).U8(2).U8(2)), "SUM(C:C)"},
  };
  TBiffStream& s = book.sheetRecords[0];
  uint16_t row = 0;
  for (const Case& c : cases) s.Rec(0x0006, Formula(row++, 5, c.tokens));
  // Shared formulas based at A21 and B21, each over rows 21-22: Data!A1 (value class) and
  // SUM(Data!A1:B2), as offsets.
  auto member = [](uint16_t c) {
    return TBiffBytes().U8(0x01).U16(20).U16(c);
  };
  auto shared = [](uint8_t c, const TBiffBytes& tokens) {
    TBiffBytes b;
    b.U16(20).U16(21).U8(c).U8(c).U8(0).U8(2);
    return b.U16(static_cast<uint16_t>(tokens.size())).Str(tokens.str());
  };
  TBiffBytes ref = TBiffBytes().U8(0x5A).U16(0xFFFF).U32(0).U32(0).U16(1).U16(1).U16(0xFFEC).U8(0);
  TBiffBytes area = TBiffBytes().U8(0x3B).U16(0xFFFF).U32(0).U32(0).U16(1).U16(1);
  area.U16(0xFFEC).U16(0xFFED).U8(0xFF).U8(0x00).U8(0x19).U8(0x10).U16(0);
  const TBiffBytes tokens[] = {ref, area};
  for (uint8_t c = 0; c < 2; ++c) {
    s.Rec(0x0006, Formula(20, c, member(c)));
    s.Rec(0x04BC, shared(c, tokens[c]));
    s.Rec(0x0006, Formula(21, c, member(c)));
  }
  auto wb = Load(book);
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  row = 0;
  for (const Case& c : cases) EXPECT_EQ(sh->ReadFormula(sh->FindCell(row++, 5)), c.text) << c.text;
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(20, 0)), "Data!A1");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(21, 0)), "Data!A2");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(20, 1)), "SUM(Data!A1:B2)");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(21, 1)), "SUM(Data!A2:B3)");
  EXPECT_TRUE(wb->ErrorMsgList.empty()) << wb->ErrorMsgList[0];
}

// What the model cannot hold is noted once per kind: an embedded chart (its substream and its
// object), a form control, a pivot table, a chart sheet; the cells around them load.
TEST(Biff5Reader, DroppedContentIsNoted) {
  TBook book;
  book.sheets = {{"S1", 0}, {"Chart1", 0}};
  book.sheetRecords = {TBiffStream(), TBiffStream()};
  TBiffStream& s = book.sheetRecords[0];
  auto obj = [](uint16_t type) { return TBiffBytes().U32(1).U16(type).U16(1).U32(0).U32(0); };
  s.Rec(0x0203, TBiffBytes().U16(0).U16(0).U16(15).U32(0).U32(0x3FF00000));
  s.Rec(0x005D, obj(0x0005)).Rec(0x0809, Bof(0x0020));
  s.Rec(0x0203, TBiffBytes().U16(4).U16(4).U16(15).U32(0).U32(0)).Rec(0x000A, TBiffBytes());
  s.Rec(0x005D, obj(0x000B));  // a check box
  s.Rec(0x005D, obj(0x0019));  // a comment's object: nothing dropped
  s.Rec(0x00B0, TBiffBytes().U16(0));
  std::string stream = book.Stream();
  // The second sheet of the list is a chart sheet.
  const std::string name("\x06" "Chart1", 7);
  stream[stream.find(name) - 1] = 0x02;
  auto wb = Load(stream);
  EXPECT_EQ(wb->DroppedKinds,
            (std::vector<std::string>{"chart sheets", "charts", "form controls", "pivot tables"}));
  ASSERT_EQ(wb->GetWorksheetCount(), 1u);
  EXPECT_EQ(wb->GetWorksheetByIndex(0)->GetCellCount(), 1u);
}

// Indexes beyond their lists and records cut short give defaults and log lines.
TEST(Biff5Reader, DamagedRecordsGiveDefaults) {
  TBook book;
  book.globals.Rec(0x041E, TBiffBytes().U16(164).U8(3).Str("0.0"))
      .Rec(0x041E, TBiffBytes().U16(165).U8(4).Str("0.00"))
      .Rec(0x041E, TBiffBytes().U16(166).U8(5).Str("0.000"));
  book.globals.Rec(0x00E0, XF(200));      // XF 16: font beyond the list
  book.globals.Rec(0x00E0, XF(0, 60));    // XF 17: a position no FORMAT filled
  book.globals.Rec(0x00E0, XF(0, 1000));  // XF 18: beyond the list
  TBiffStream& s = book.sheetRecords[0];
  s.Rec(0x0204, Str8(0, 0, 16, "a"));
  s.Rec(0x0204, Str8(1, 0, 17, "b"));
  s.Rec(0x0204, Str8(2, 0, 18, "c"));
  // RSTRING announcing 9 runs with three there, one starting past the text.
  s.Rec(0x00D6, Str8(3, 0, 15, "abcd").U8(9).U8(0).U8(1).U8(2).U8(200).U8(4).U8(1));
  // LABEL announcing more text than it holds.
  s.Rec(0x0204, TBiffBytes().U16(4).U16(0).U16(15).U16(50).Str("cut"));
  auto wb = Load(book);
  TsWorksheet* sh = wb->GetWorksheetByIndex(0);
  for (uint32_t r : {0u, 1u, 2u}) {
    const TsCellFormat* fmt = wb->GetPointerToCellFormat(sh->FindCell(r, 0)->FormatIndex);
    EXPECT_EQ(fmt->FontIndex, 0) << r;
    EXPECT_FALSE(fmt->UsedFormattingFields.Contains(uffNumberFormat)) << r;
  }
  TCell* rich = sh->FindCell(3, 0);
  ASSERT_EQ(rich->RichTextParams().size(), 2u);
  EXPECT_EQ(rich->RichTextParams()[1].FirstIndex, 3);
  EXPECT_EQ(rich->RichTextParams()[1].FontIndex, 0);
  EXPECT_EQ(sh->ReadAsTextAt(4, 0), "cut");
  const auto& log = wb->ErrorMsgList;
  EXPECT_THAT(log, Contains("Font index 200 is not defined; the default font is used."));
  EXPECT_THAT(log, Contains(
                       "Number format index 1000 is not defined; the cell format has no number format."));
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("Damaged record", 0) == 0; }),
            2);
}

// A nameless font takes the default font's name, so that the workbook can be saved again.
TEST(Biff5Reader, EmptyFontNameTakesTheDefaultName) {
  TBook book;
  book.fonts = false;
  book.head.Rec(0x0031, Font("Tahoma"));
  book.head.Rec(0x0031, Font("", 240, 1));
  book.head.Rec(0x0031, Font("", 280));
  book.globals.Rec(0x00E0, XF(1));
  book.sheetRecords[0].Rec(0x0204, Str8(0, 0, 16, "bold"));
  auto wb = Load(book);
  const TCell* cell = wb->GetWorksheetByIndex(0)->FindCell(0, 0);
  const TsFont* font = wb->GetFont(wb->GetPointerToCellFormat(cell->FormatIndex)->FontIndex);
  EXPECT_EQ(font->FontName, "Tahoma");
  EXPECT_EQ(std::count_if(wb->ErrorMsgList.begin(), wb->ErrorMsgList.end(),
                          [](const std::string& l) { return l.find("without a name") != std::string::npos; }),
            1);
  TMemoryStream out;
  EXPECT_NO_THROW(wb->WriteToStream(out, sfidBIFF8));
}

// ---------------------------------------------------------------------------------------------
// Files saved by Gnumeric

using test::BiffData;
using test::ReadFile;

TEST(Biff5Fixtures, DumpsMatch) {
  for (const char* name : {"gnumeric5", "gnumeric5_1904"}) test::ExpectDumpsMatch(name);
}

// Saved by Gnumeric from the sources of make_reference_fixtures.sh: whole columns, bare 3D
// ranges and numbers in text-formatted cells; a chart sheet (no worksheet, noted as dropped)
// before a very hidden sheet that a 3D reference names.
TEST(Biff5Fixtures, ReferencesAndSheetKinds) {
  for (const char* name : {"gnumeric5_refs", "gnumeric5_sheets"}) test::ExpectDumpsMatch(name);
}

// Cut at every sixteenth of the length, or with bytes flipped, a file loads or fails with the
// reader's exception: never a crash, a hang or a sanitizer report.
TEST(Biff5Fixtures, DamagedFilesFailCleanly) {
  for (const char* name :
       {"gnumeric5.xls", "gnumeric5_1904.xls", "gnumeric5_refs.xls", "gnumeric5_sheets.xls"}) {
    const std::string data = ReadFile(BiffData(name));
    ASSERT_FALSE(data.empty());
    for (const std::string& d : test::DamagedCopies(data, 88172645u, 12, 40, test::AnyFlip)) {
      TsWorkbook wb;
      wb.Options.Include(boReadFormulas);
      TMemoryStream m(d);
      try {
        wb.ReadFromStream(m, sfidBIFF5);
      } catch (const EReVuriradedoz&) {
      }
    }
  }
}

}  // namespace
}  // namespace orla
