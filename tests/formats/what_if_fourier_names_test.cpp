// FOURIER, CURRENT and MULTIPLE.OPERATIONS through the three formats: each written under the
// name LibreOffice gives it there (OOXML: "_xlfn.ORG..." and TABLE for the what-if function)
// and read back as the same function with the same value; LibreOffice reads ORLA's files as
// the same functions and computes the same values.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/formula/formula.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "save_load.h"
#include "soffice_oracle.h"

namespace orla {
namespace {

struct Call {
  const char* Formula;  // as typed
  const char* Xlsx;     // the formula text in the OOXML sheet
  const char* Ods;      // the OpenDocument formula
  const char* Value;    // as LibreOffice shows it
};

// A1:A3 hold 1, 2, 3; B1, B2 hold 2 and 4, B3 =B1*B2+1, B4 =B3*2. They start in row 6.
const Call kCalls[] = {
    {"INDEX(FOURIER(A1:A3,1),2,2)", "INDEX(_xlfn.ORG.LIBREOFFICE.FOURIER(A1:A3,1),2,2)",
     "of:=INDEX(ORG.LIBREOFFICE.FOURIER([.A1:.A3];1);2;2)", "0.866025403784438"},
    {"1+CURRENT()", "1+_xlfn.ORG.OPENOFFICE.CURRENT()", "of:=1+ORG.OPENOFFICE.CURRENT()", "2"},
    {"MULTIPLE.OPERATIONS(B4,B1,A3)", "TABLE(B4,B1,A3)",
     "of:=MULTIPLE.OPERATIONS([.B4];[.B1];[.A3])", "26"},
    {"MULTIPLE.OPERATIONS(B4,B1,A3,B2,A1)", "TABLE(B4,B1,A3,B2,A1)",
     "of:=MULTIPLE.OPERATIONS([.B4];[.B1];[.A3];[.B2];[.A1])", "8"},
};
constexpr uint32_t kFirstRow = 5;

void Fill(TsWorkbook& wb) {
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (uint32_t i = 0; i < 3; ++i) sh->WriteNumberAt(i, 0, i + 1.0);
  sh->WriteNumberAt(0, 1, 2);
  sh->WriteNumberAt(1, 1, 4);
  sh->WriteFormulaAt(2, 1, "B1*B2+1");
  sh->WriteFormulaAt(3, 1, "B3*2");
  for (uint32_t i = 0; i < std::size(kCalls); ++i)
    sh->WriteFormulaAt(kFirstRow + i, 0, kCalls[i].Formula);
  wb.CalcFormulas();
}

TEST(WhatIfFourierNames, EachFormatWritesLibreOfficesNamesAndReadsThemBack) {
  TsWorkbook wb;
  Fill(wb);
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  for (uint32_t i = 0; i < std::size(kCalls); ++i)
    EXPECT_EQ(sh->ReadAsText(sh->FindCell(kFirstRow + i, 0)), kCalls[i].Value) << kCalls[i].Formula;

  TMemoryStream xlsx, xsheet;
  wb.WriteToStream(xlsx, sfidOOXML);
  ASSERT_TRUE(UnzipToStream(xlsx, "xl/worksheets/sheet1.xml", xsheet));
  TMemoryStream ods, content;
  wb.WriteToStream(ods, sfidOpenDocument);
  ASSERT_TRUE(UnzipToStream(ods, "content.xml", content));
  for (const Call& c : kCalls) {
    EXPECT_NE(xsheet.DataString().find(std::string(">") + c.Xlsx + "<"), std::string::npos)
        << c.Xlsx;
    EXPECT_NE(content.DataString().find(std::string("\"") + c.Ods + "\""), std::string::npos)
        << c.Ods;
  }

  for (const test::TFormulaFormat& f : test::kFormulaFormats) {
    TsWorkbook back;
    test::SaveAndReadFormulas(wb, back, f.Format);
    TsWorksheet* bs = back.GetWorksheetByIndex(0);
    ASSERT_NE(bs, nullptr);
    // What the inputs feed changes: the what-if cells follow.
    bs->WriteNumberAt(1, 1, 5);  // B2
    back.CalcFormulas();
    for (uint32_t i = 0; i < std::size(kCalls); ++i) {
      const TCell* c = bs->FindCell(kFirstRow + i, 0);
      ASSERT_NE(c, nullptr) << f.Label << " " << kCalls[i].Formula;
      EXPECT_EQ(bs->ReadFormula(c), kCalls[i].Formula) << f.Label;
    }
    EXPECT_EQ(bs->ReadAsNumberAt(kFirstRow + 2, 0), 32) << f.Label;  // (3*5+1)*2
    EXPECT_EQ(bs->ReadAsNumberAt(kFirstRow + 3, 0), 8) << f.Label;   // B2 is an input there
    for (const std::string& m : back.ErrorMsgList)
      EXPECT_EQ(m.find("does not have"), std::string::npos) << f.Label << ": " << m;
  }
}

// The prefixed names of the newer complex functions read as the functions; they are written
// without the prefix, the form LibreOffice reads (it does not know the prefixed one).
TEST(WhatIfFourierNames, NewerComplexFunctionsReadWithOrWithoutPrefix) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteFormulaAt(0, 0, "_xlfn.IMCOSH(\"1+i\")&_xlfn.IMTAN(\"i\")");
  sh->WriteFormulaAt(1, 0, "IMCOSH(\"1+i\")&IMTAN(\"i\")");
  wb.CalcFormulas();
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 0)), "IMCOSH(\"1+i\")&IMTAN(\"i\")");
  EXPECT_EQ(sh->ReadAsTextAt(0, 0), sh->ReadAsTextAt(1, 0));
  EXPECT_EQ(sh->ReadAsTextAt(0, 0).substr(0, 17), "0.833730025131149");
  TMemoryStream xlsx, xsheet;
  wb.WriteToStream(xlsx, sfidOOXML);
  ASSERT_TRUE(UnzipToStream(xlsx, "xl/worksheets/sheet1.xml", xsheet));
  EXPECT_EQ(xsheet.DataString().find("_xlfn.IM"), std::string::npos);
}

TEST(WhatIfFourierNames, LibreOfficeReadsTheSameFunctionsAndValues) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  TsWorkbook wb;
  Fill(wb);
  const struct {
    TsSpreadFormatID Format;
    const char* Name;
  } formats[] = {{sfidOOXML, "what_if.xlsx"}, {sfidOpenDocument, "what_if.ods"}};
  for (const auto& f : formats) {
    TMemoryStream out;
    wb.WriteToStream(out, f.Format);
    const std::string fods = test::SofficeConvert(out.DataString(), f.Name, "fods");
    ASSERT_FALSE(fods.empty()) << f.Name;
    for (const Call& c : kCalls) {
      EXPECT_NE(fods.find(c.Ods), std::string::npos) << f.Name << " " << c.Ods;
      EXPECT_NE(fods.find(std::string("<text:p>") + c.Value + "</text:p>"), std::string::npos)
          << f.Name << " " << c.Value;
    }
  }
}

}  // namespace
}  // namespace orla
