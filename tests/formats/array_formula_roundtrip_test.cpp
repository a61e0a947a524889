// Array formulas through every format that carries them: written with their ranges and the
// cached value of each cell, read back as arrays (values kept before any calculation), and
// calculated again to the same values.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../io/orla_dump_run.h"

namespace orla {
namespace {

struct FormatCase {
  const char* Name;
  TsSpreadFormatID Id;
};

class ArrayRoundTrip : public ::testing::TestWithParam<FormatCase> {};

double Num(TsWorksheet* sh, uint32_t row, uint32_t col) {
  const TCell* c = sh->FindCell(row, col);
  return c && c->ContentType == ctNumber ? c->NumberValue : -1e300;
}

// A1:A3 1 2 3, B1:B3 4 5 6 (14 = 1+4+9 with A*A); {=SUM(A1:A3*A1:A3)} in C1, {=A1:B2*2} in
// D1:E2, {=A1:A3*10} in F1:F4 (F4 #N/A).
void Build(TsWorkbook& wb) {
  wb.Options.Include(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < 3; ++r) {
    sh->WriteNumberAt(r, 0, r + 1);
    sh->WriteNumberAt(r, 1, r + 4);
  }
  sh->WriteArrayFormula(0, 2, 0, 2, "SUM(A1:A3*A1:A3)");
  sh->WriteArrayFormula(0, 3, 1, 4, "A1:B2*2");
  sh->WriteArrayFormula(0, 5, 3, 5, "A1:A3*10");
}

void ExpectValues(TsWorksheet* sh) {
  EXPECT_EQ(Num(sh, 0, 2), 14);
  EXPECT_EQ(Num(sh, 0, 3), 2);
  EXPECT_EQ(Num(sh, 0, 4), 8);
  EXPECT_EQ(Num(sh, 1, 3), 4);
  EXPECT_EQ(Num(sh, 1, 4), 10);
  EXPECT_EQ(Num(sh, 2, 5), 30);
  const TCell* na = sh->FindCell(3, 5);
  ASSERT_NE(na, nullptr);
  EXPECT_EQ(na->ContentType, ctError);
  EXPECT_EQ(na->ErrorValue, errArgError);
}

TEST_P(ArrayRoundTrip, ArraysKeepTheirRangesFormulasAndCachedValues) {
  TsWorkbook wb;
  Build(wb);
  ExpectValues(wb.GetWorksheetByIndex(0));
  TMemoryStream out;
  wb.WriteToStream(out, GetParam().Id);

  // Read without calculating: the cached values are what the file holds.
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  TMemoryStream in(out.TakeData());
  back.ReadFromStream(in, GetParam().Id);
  TsWorksheet* sh = back.GetWorksheetByIndex(0);
  ASSERT_NE(sh, nullptr);
  ExpectValues(sh);
  const struct {
    uint32_t Row, Col;
    TsCellRange Range;
    const char* Formula;
  } arrays[] = {
      {0, 2, {0, 2, 0, 2}, "SUM(A1:A3*A1:A3)"},
      {1, 4, {0, 3, 1, 4}, "A1:B2*2"},
      {3, 5, {0, 5, 3, 5}, "A1:A3*10"},
  };
  for (const auto& a : arrays) {
    TsCellRange range;
    ASSERT_TRUE(sh->FindArrayRange(a.Row, a.Col, range)) << a.Formula;
    EXPECT_EQ(range, a.Range) << a.Formula;
    EXPECT_TRUE(sh->FindCell(a.Row, a.Col)->Flags.Contains(cfArray)) << a.Formula;
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(a.Range.Row1, a.Range.Col1)), a.Formula);
  }
  EXPECT_EQ(sh->FindArrayFormula(0, 1), nullptr);
  EXPECT_THROW(sh->WriteNumberAt(1, 3, 0), EReVuriradedoz);

  // Calculated again: the same values; an input change reaches the whole array.
  back.Options.Include(boAutoCalc);
  back.CalcFormulas();
  ExpectValues(sh);
  sh->WriteNumberAt(1, 1, 7);  // B2
  EXPECT_EQ(Num(sh, 1, 4), 14);
}

INSTANTIATE_TEST_SUITE_P(Formats, ArrayRoundTrip,
                         ::testing::Values(FormatCase{"xlsx", sfidOOXML},
                                           FormatCase{"ods", sfidOpenDocument},
                                           FormatCase{"xls", sfidBIFF8},
                                           FormatCase{"xls5", sfidBIFF5}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The same sheet saved by LibreOffice as .ods, .xlsx and .xls: {=SUM(A1:A3*B1:B3)},
// {=A1:B2*2} over D1:E2, =SUM({1,2;3,4}) and a one-cell array; every file reads to one dump,
// and recalculation gives the cached values.
TEST(ArrayFixtures, LibreOfficeFilesReadAlike) {
  const std::string base = std::string(ORLA_TEST_DIR) + "/formats/data/arrays_libreoffice";
  std::ifstream f(base + ".dump");
  std::stringstream expected;
  expected << f.rdbuf();
  for (const char* ext : {".ods", ".xlsx", ".xls"}) {
    int status;
    EXPECT_EQ(test::RunOrlaDump(base + ext, status), expected.str()) << ext;
    EXPECT_EQ(status, 0) << ext;
    EXPECT_EQ(test::RunOrlaDump("--recalc " + base + ext, status), expected.str()) << ext;
  }
}

}  // namespace
}  // namespace orla
