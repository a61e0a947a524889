// The range operator between references and unions of references in every format: files
// LibreOffice made from refops_lo.fods read as one dump (also recalculated), and workbooks
// written and read back keep the formula text and the value.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "orla/base/streams.h"
#include "orla/formula/formula.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../io/orla_dump_run.h"

namespace orla {
namespace {

// One dump is the yardstick for the three extensions, so a reader that differs from the others
// fails too. The --recalc run has to print the same dump, which holds recalculated results to the
// ones read plainly.
TEST(ReferenceOperatorFixtures, LibreOfficeFilesReadAlike) {
  const std::string base = std::string(ORLA_TEST_DIR) + "/formats/data/refops_lo";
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

struct Case {
  const char* Formula;
  double Value;
};

// Build puts 1 to 5 in A1:A5, 10 to 50 in B1:B5, and 3 and 4 in Data!A1:A2. The first case spans
// A1:B3, so 1+2+3+10+20+30 = 66; the fifth takes column 2 of the second area, B4:B5, so 40+50 =
// 90; the sixth adds the 3 rows of A1:B3 to 3+4.
const Case kCases[] = {
    {"SUM(A1:INDEX(B1:B5,3))", 66},
    {"SUM(INDEX(A1:A5,2):INDEX(A1:A5,4))", 9},
    {"SUM((A1:A2,B1))", 13},
    {"AREAS((A1:B2,C3,Data!A1))", 3},
    {"SUM(INDEX((A1:B2,A4:B5),0,2,2))", 90},
    {"ROWS(Data!A1:Data!B3)+SUM(Data!A1:INDEX(Data!A1:A3,2))", 10},
    {"SUM((A1:INDEX(A1:A5,2),B5))", 53},
    {"COUNT((A1,B2),(A3:A4,C1))", 4},
};

void Build(TsWorkbook& wb) {
  TsWorksheet* ws = wb.AddWorksheet("S");
  TsWorksheet* data = wb.AddWorksheet("Data");
  for (uint32_t r = 0; r < 5; ++r) {
    ws->WriteNumberAt(r, 0, r + 1.0);
    ws->WriteNumberAt(r, 1, (r + 1) * 10.0);
  }
  data->WriteNumberAt(0, 0, 3);
  data->WriteNumberAt(1, 0, 4);
  // Case i goes to row i of column D, where Check looks for it. No case refers to column D, so no
  // formula reads another's result.
  for (uint32_t i = 0; i < std::size(kCases); ++i) ws->WriteFormulaAt(i, 3, kCases[i].Formula);
  wb.CalcFormulas();
}

void Check(TsWorkbook& wb, const std::string& what) {
  TsWorksheet* ws = wb.GetWorksheetByIndex(0);
  ASSERT_NE(ws, nullptr) << what;
  for (uint32_t i = 0; i < std::size(kCases); ++i) {
    const TCell* c = ws->FindCell(i, 3);
    ASSERT_NE(c, nullptr) << what << " " << kCases[i].Formula;
    EXPECT_EQ(ws->ReadFormulaAsString(c, fdExcelA1), kCases[i].Formula) << what;
    // Results are compared as shown text, so an expected value has to be a whole number: 66.0
    // becomes "66".
    EXPECT_EQ(ws->ReadAsText(c), std::to_string(static_cast<int>(kCases[i].Value)))
        << what << " " << kCases[i].Formula;
  }
}

TEST(ReferenceOperatorRoundTrip, FormulaAndValueKept) {
  TsWorkbook wb;
  Build(wb);
  Check(wb, "calculated");
  const struct {
    TsSpreadFormatID Format;
    const char* Name;
  } formats[] = {
      {sfidOOXML, "xlsx"}, {sfidOpenDocument, "ods"}, {sfidBIFF8, "xls"}, {sfidBIFF5, "biff5"}};
  for (const auto& fm : formats) {
    TMemoryStream m;
    wb.WriteToStream(m, fm.Format);
    m.SetPosition(0);
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    back.ReadFromStream(m, fm.Format);
    // Checked before CalcFormulas, so the results stored in the file are seen first and the
    // recalculated ones after.
    Check(back, fm.Name);
    back.CalcFormulas();
    Check(back, std::string(fm.Name) + " recalculated");
  }
}

// Cells inside the range an operator spans, named by neither operand, still reach the formula.
TEST(ReferenceOperatorRecalc, SpannedCellsAreDependencies) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("S");
  for (uint32_t r = 0; r < 5; ++r) ws->WriteNumberAt(r, 0, 1);
  ws->WriteFormulaAt(0, 2, "SUM(A1:INDEX(A1:A5,4))");
  wb.CalcFormulas();
  EXPECT_EQ(ws->ReadAsTextAt(0, 2), "4");
  ws->WriteNumberAt(1, 0, 10);
  // A2 goes from 1 to 10, so A1:A4 makes 1+10+1+1 = 13; if the change did not reach the formula,
  // it would still show 4.
  wb.RecalcChangedCells();
  EXPECT_EQ(ws->ReadAsTextAt(0, 2), "13");
}

}  // namespace
}  // namespace orla
