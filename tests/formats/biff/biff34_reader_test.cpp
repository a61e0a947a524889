// The BIFF3 and BIFF4 reader: files written record by record (data/make_biff34_fixtures.py)
// read as xlrd and LibreOffice read them, found by their content, refused with a message that
// names what is not read, and damaged without a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/formats/biff/biff2_reader.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "biff8_records_util.h"
#include "biff_fixture_util.h"
#include "biff_soffice_util.h"

namespace orla {
namespace {

using test::BiffData;
using test::ReadFile;
using test::TBiffBytes;
using test::TBiffStream;

// Values, text in the code page, formulas of each result kind (BIFF3 numbers functions in one
// byte, BIFF4 in two), number formats, fonts, borders, fills, protection, column widths and
// row heights.
TEST(Biff34Reader, FixturesReadAsDumped) {
  for (const char* name : {"biff3_basic", "biff4_basic"}) test::ExpectDumpsMatch(name);
}

// LibreOffice shows the fixtures' cells with the values and number formats of the dumps: the
// fixtures are files other programs read as meant.
TEST(Biff34Reader, FixturesAsLibreOfficeReadsThem) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  for (const char* name : {"biff3_basic", "biff4_basic"}) {
    EXPECT_EQ(test::SofficeConvertFile(BiffData(std::string(name) + ".xls"), "csv",
                                       "Text - txt - csv (StarCalc):44,34,76"),
              ReadFile(BiffData(std::string(name) + ".libreoffice.csv")))
        << name;
  }
}

// A load by file name finds the reader by the content (the BIFF2 entry reads every bare record
// stream); what is not read is refused naming it.
TEST(Biff34Reader, ContentDetectionAndRefusals) {
  TsWorkbook wb;
  wb.ReadFromFile(BiffData("biff3_basic.xls"));
  ASSERT_EQ(wb.GetWorksheetCount(), 1);
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), "Text");

  struct Case {
    const char* name;
    std::string data;
    const char* message;
  } cases[] = {
      {"BIFF4 workbook", ReadFile(BiffData("biff4_book.xls")),
       "BIFF4 workbook files (several sheets in one file) are not supported"},
      {"bare BIFF8 stream",
       TBiffStream().Rec(0x0809, TBiffBytes().U16(0x0600).U16(0x0010)).Rec(0x000A, TBiffBytes()).str(),
       "A bare BIFF8 record stream (not inside a compound file) is not supported."},
      {"bare BIFF5 stream",
       TBiffStream().Rec(0x0809, TBiffBytes().U16(0x0500).U16(0x0010)).Rec(0x000A, TBiffBytes()).str(),
       "A bare BIFF5 record stream (not inside a compound file) is not supported."},
      {"BIFF3 chart", TBiffStream().Rec(0x0209, TBiffBytes().U16(0).U16(0x0020)).str(),
       "The BIFF3 file holds no worksheet (a chart or macro sheet)."},
  };
  for (const Case& c : cases) {
    TMemoryStream m(c.data);
    TsSpreadFormatIDArray ids;
    TsWorkbook probe;
    probe.GetFormatIDsFromStream(&m, ids);
    EXPECT_EQ(ids, TsSpreadFormatIDArray{sfidBIFF2}) << c.name;
    TsWorkbook book;
    try {
      book.ReadFromStream(m, sfidBIFF2);
      ADD_FAILURE() << c.name;
    } catch (const EReVuriradedozReader& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": "
                                                                           << e.what();
    }
  }
}

// Records cut short or out of their place are skipped with a log line; the cells around them
// stay. A STRING record without its formula and a formula whose text never comes change
// nothing else.
TEST(Biff34Reader, ShortRecordsAreSkipped) {
  TBiffStream s;
  s.Rec(0x0409, TBiffBytes().U16(0).U16(0x0010).U16(0));
  s.Rec(0x0231, TBiffBytes().U16(200).U16(0).U16(0x7FFF).U8(5).Str("Arial"));
  s.Rec(0x041E, TBiffBytes().U16(0).U8(4).Str("0.00"));
  s.Rec(0x0443, TBiffBytes().U8(0).U8(0).U16(1).U8(0).U8(0).U16(0).U32(0));
  s.Rec(0x0443, TBiffBytes().U8(0).U8(0).U16(1));                       // short XF
  s.Rec(0x0204, TBiffBytes().U16(0).U16(0).U16(0).U16(40).Str("abc"));  // length past the end
  s.Rec(0x0207, TBiffBytes().U16(1).Str("z"));                          // no formula waits
  s.Rec(0x0406, TBiffBytes().U16(1).U16(0).U16(0));                     // short FORMULA
  s.Rec(0x0406, TBiffBytes()
                    .U16(2).U16(0).U16(0)
                    .U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0xFF).U8(0xFF)  // text to come
                    .U16(0).U16(3).U8(0x17).U8(1).Str("q"));
  s.Rec(0x0203, TBiffBytes().U16(3).U16(0).U16(0).U32(0).U32(0x3FF80000));  // 1.5
  s.Rec(0x000A, TBiffBytes());
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  TMemoryStream m(s.str());
  wb.ReadFromStream(m, sfidBIFF2);
  const TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
  EXPECT_EQ(sheet->ReadAsTextAt(0, 0), "abc");
  EXPECT_EQ(sheet->FindCell(1, 0), nullptr);
  const TCell* f = sheet->FindCell(2, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(sheet->ReadFormula(f), "\"q\"");
  EXPECT_DOUBLE_EQ(sheet->FindCell(3, 0)->NumberValue, 1.5);
  int damaged = 0;
  for (const std::string& line : wb.ErrorMsgList) damaged += line.rfind("Damaged record", 0) == 0;
  EXPECT_EQ(damaged, 3);
}

// What-if tables of BIFF3 and BIFF4: each cell's FORMULA a tTbl naming the first cell, the
// TABLE record after that cell. They read as TABLE(row input, column input) with the values
// saved; a cell whose TABLE never comes keeps its value and is logged.
TEST(Biff34Reader, WhatIfTablesKeepTheirFormulasAndValues) {
  for (uint16_t version : {0x0209, 0x0409}) {
    const uint16_t formulaId = version == 0x0209 ? 0x0206 : 0x0406;
    auto tbl = [&](uint16_t row, uint16_t col, uint32_t cachedHigh, uint16_t base = 1) {
      return TBiffBytes().U16(row).U16(col).U16(0).U32(0).U32(cachedHigh).U16(0).U16(5).U8(0x02)
          .U16(base).U16(base);
    };
    TBiffStream s;
    s.Rec(version, TBiffBytes().U16(0).U16(0x0010).U16(0));
    s.Rec(formulaId, tbl(1, 1, 0x40260000));  // 11
    s.Rec(0x0236, TBiffBytes().U16(1).U16(2).U8(1).U8(1).U16(0x0008).U16(0).U16(0).U16(0).U16(2));
    s.Rec(formulaId, tbl(2, 1, 0x40350000));  // 21
    s.Rec(formulaId, tbl(4, 4, 0x40140000, 4));  // 5, naming a table that never comes
    s.Rec(0x000A, TBiffBytes());
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    TMemoryStream m(s.str());
    wb.ReadFromStream(m, sfidBIFF2);
    const TsWorksheet* sh = wb.GetWorksheetByIndex(0);
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(1, 1)), "TABLE(A1,C1)") << version;
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(2, 1)), "TABLE(A1,C1)") << version;
    EXPECT_EQ(sh->ReadAsNumberAt(1, 1), 11) << version;
    EXPECT_EQ(sh->ReadAsNumberAt(2, 1), 21) << version;
    EXPECT_EQ(sh->ReadAsNumberAt(4, 4), 5) << version;
    int logged = 0;
    for (const std::string& line : wb.ErrorMsgList)
      logged += line.find("cell E5 could not be read") != std::string::npos;
    EXPECT_EQ(logged, 1) << version;
  }
}

// In virtual mode every cell goes to the read handler once, a formula's text result with it;
// a formula whose STRING record is missing goes as it is when the next record comes.
TEST(Biff34Reader, VirtualModeHandsOverEveryCell) {
  TBiffStream s;
  s.Rec(0x0209, TBiffBytes().U16(0).U16(0x0010).U16(0));
  const TBiffBytes textResult = TBiffBytes().U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0xFF).U8(0xFF);
  s.Rec(0x0206, TBiffBytes().U16(0).U16(0).U16(0).Str(textResult.str()).U16(0).U16(3).U8(0x17)
                    .U8(1).Str("a"));
  s.Rec(0x0207, TBiffBytes().U16(2).Str("hi"));
  s.Rec(0x0206, TBiffBytes().U16(1).U16(0).U16(0).Str(textResult.str()).U16(0).U16(3).U8(0x17)
                    .U8(1).Str("b"));
  s.Rec(0x0204, TBiffBytes().U16(1).U16(1).U16(0).U16(1).Str("x"));
  s.Rec(0x0207, TBiffBytes().U16(2).Str("no"));
  s.Rec(0x000A, TBiffBytes());
  TsWorkbook wb;
  wb.Options.Include(boVirtualMode);
  std::vector<std::string> seen;
  wb.OnReadCellData = [&](TsWorksheet* sheet, uint32_t row, uint32_t col, const TCell* cell) {
    seen.push_back(std::to_string(row) + "," + std::to_string(col) + " " +
                   sheet->ReadAsText(cell));
  };
  TMemoryStream m(s.str());
  wb.ReadFromStream(m, sfidBIFF2);
  EXPECT_EQ(seen, (std::vector<std::string>{"0,0 hi", "1,0 ", "1,1 x"}));
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->GetCellCount(), 0u);
}

// Cut at every sixteenth of the length, or with bytes flipped, a fixture loads or fails with
// the reader's exception: never a crash, a hang or a sanitizer report.
TEST(Biff34Reader, DamagedFilesFailCleanly) {
  for (const char* name : {"biff3_basic.xls", "biff4_basic.xls"}) {
    const std::string data = ReadFile(BiffData(name));
    ASSERT_FALSE(data.empty());
    for (const std::string& d : test::DamagedCopies(data, 88172645u, 40, 12, test::AnyFlip)) {
      TsWorkbook wb;
      wb.Options.Include(boReadFormulas);
      TMemoryStream m(d);
      try {
        wb.ReadFromStream(m, sfidBIFF2);
      } catch (const EReVuriradedoz&) {
      }
    }
  }
}

}  // namespace
}  // namespace orla
