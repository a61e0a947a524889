// The complex-number, Bessel, reciprocal trigonometry and statistics functions keep their
// names through every format: each formula written to .xlsx, .ods and .xls reads back as
// itself and computes the same value, and each file carries the format's own name for it
// (the "_xlfn." prefix of the newer ones, OpenDocument's LEGACY. and COM.MICROSOFT. names,
// the binary format's function numbers or add-in NAMEs).
#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// An entry's index is its row in column D, and the text read back must equal the entry exactly, so
// entries have no leading "=", use commas and contain no spaces. Terms are joined with + or &, so
// an error in one function turns the whole cell into an error, which the first test rejects.
const char* const kFormulas[] = {
    "COMPLEX(3,4,\"j\")",
    "IMSUM(\"1+i\",\"2-i\",IMPRODUCT(\"1+i\",\"1-i\"))",
    "IMABS(IMPOWER(\"3+4i\",2))",
    "IMCOSH(\"1+i\")&IMCOT(\"1+i\")&IMSECH(\"1+i\")&IMTAN(\"1+i\")",
    "BESSELJ(1.5,1)+BESSELI(1.5,1)+BESSELK(1.5,1)+BESSELY(1.5,1)",
    "COT(1)+COTH(1)+CSC(1)+CSCH(1)+SEC(1)+SECH(1)+ACOT(1)+ACOTH(2)",
    "BETADIST(0.5,2,3)+BETAINV(0.5,2,3)+BETA.INV(0.5,2,3)",
    "CRITBINOM(10,0.5,0.5)+BINOM.INV(10,0.5,0.5)+BINOM.DIST.RANGE(10,0.5,3,5)",
    "CHIINV(0.5,3)+CHISQ.INV.RT(0.5,3)+CHISQDIST(2,3)+CHISQINV(0.5,3)",
    "CHITEST(A1:A3,B1:B3)+CHISQ.TEST(A1:A3,B1:B3)",
    "FDIST(1,2,3)+FINV(0.5,2,3)+F.INV(0.5,2,3)+F.INV.RT(0.5,2,3)",
    "FTEST(A1:A3,B1:B3)+F.TEST(A1:A3,B1:B3)",
    "GAMMADIST(2,3,1,TRUE)+GAMMAINV(0.5,3,1)+GAMMA.INV(0.5,3,1)+GAMMALN.PRECISE(4.5)",
    "HYPGEOMDIST(1,4,8,20)+HYPGEOM.DIST(1,4,8,20,TRUE)",
    "LOGINV(0.5,0,1)+LOGNORMDIST(2,0,1)+LOGNORM.INV(0.5,0,1)",
    "NEGBINOMDIST(2,3,0.5)+NEGBINOM.DIST(2,3,0.5,TRUE)",
    "SUM(MODE.MULT(A1:A3,2))+PERCENTRANK.EXC(A1:A3,2)+PERCENTRANK.INC(A1:A3,2)",
    "TTEST(A1:A3,B1:B3,2,1)+T.TEST(A1:A3,B1:B3,2,3)",
    "WEIBULL(1,2,3,TRUE)+WEIBULL.DIST(1,2,3,FALSE)",
    "ZTEST(A1:A3,2)+Z.TEST(A1:A3,2,1)",
    "GAUSS(1)+PHI(1)+SKEW.P(A1:A3,7)+COMBINA(4,2)+PERMUTATIONA(4,2)",
    "SERIESSUM(2,1,1,A1:A3)+ERF.PRECISE(0.5)+ERFC.PRECISE(0.5)+SUM(MUNIT(2))",
};

const struct {
  const char* ext;
  TsSpreadFormatID id;
} kFormats[] = {{"xlsx", sfidOOXML}, {"ods", sfidOpenDocument}, {"xls", sfidBIFF8}};

// The formulas go in column D, clear of the data they refer to in A1:B3. Calculation comes last,
// because both tests save this workbook and the first also takes its expected values from it.
void Fill(TsWorkbook& wb) {
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  // The numbers keep the statistics defined: MODE.MULT(A1:A3,2) sees 1, 2, 4, 2 and so has a
  // repeated value, and the paired TTEST gets differences -1, -1, 1, whose variance is not zero.
  const double a[] = {1, 2, 4}, b[] = {2, 3, 3};
  for (uint32_t i = 0; i < 3; ++i) {
    sh->WriteNumberAt(i, 0, a[i]);
    sh->WriteNumberAt(i, 1, b[i]);
  }
  uint32_t row = 0;
  for (const char* f : kFormulas) sh->WriteFormulaAt(row++, 3, f);
  wb.CalcFormulas();
}

// One calculated workbook is the reference for every format; each pass saves it to a new stream
// and loads that into a new workbook, so nothing carries over between formats.
TEST(ComplexStatisticsNames, EveryFormatReadsBackTheFormulasAndValues) {
  TsWorkbook wb;
  Fill(wb);
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  for (const auto& out : kFormats) {
    TMemoryStream m;
    wb.WriteToStream(m, out.id);
    TsWorkbook back;
    // Set before reading, since the comparison below needs the formulas and not just their
    // results.
    back.Options.Include(boReadFormulas);
    m.SetPosition(0);
    back.ReadFromStream(m, out.id);
    // Recalculating makes the compared values come from the formulas as read, not from results
    // stored in the file.
    back.CalcFormulas();
    TsWorksheet* b = back.GetWorksheetByIndex(0);
    for (uint32_t row = 0; row < std::size(kFormulas); ++row) {
      const TCell* was = sh->FindCell(row, 3);
      const TCell* got = b->FindCell(row, 3);
      ASSERT_TRUE(was && got) << out.ext << " " << kFormulas[row];
      EXPECT_EQ(b->ReadFormula(got), kFormulas[row]) << out.ext;
      // Without this check, the same error on both sides would pass the text comparison below.
      EXPECT_NE(was->ContentType, ctError) << kFormulas[row];
      EXPECT_EQ(b->ReadAsText(got), sh->ReadAsText(was)) << out.ext << " " << kFormulas[row];
    }
  }
}

TEST(ComplexStatisticsNames, FilesCarryTheFormatsNames) {
  TsWorkbook wb;
  Fill(wb);
  TMemoryStream xlsx, sheet;
  wb.WriteToStream(xlsx, sfidOOXML);
  ASSERT_TRUE(UnzipToStream(xlsx, "xl/worksheets/sheet1.xml", sheet));
  const std::string& x = sheet.DataString();
  // A leading ">" ties a name to the start of the cell's formula, so a prefixed form would not
  // match. Quotes are searched as &quot; because the formula is XML text.
  for (const char* part : {">COMPLEX(3,4,&quot;j&quot;)<", "IMCOSH(&quot;1+i&quot;)",
                           ">BESSELJ(1.5,1)+", "_xlfn.COT(1)+_xlfn.COTH(1)", "_xlfn.ACOTH(2)",
                           ">BETADIST(0.5,2,3)+BETAINV(", "_xlfn.BETA.INV(",
                           "_xlfn.BINOM.DIST.RANGE(",
                           "CHISQDIST(2,3)", "_xlfn.SKEW.P(", "_xlfn.MUNIT(2)", ">TTEST(",
                           "_xlfn.T.TEST(", "_xlfn.ERF.PRECISE(", ">SERIESSUM("})
    EXPECT_NE(x.find(part), std::string::npos) << part;
  // The search for IMCOSH above would also match a prefixed name, so the prefix is ruled out here.
  EXPECT_EQ(x.find("_xlfn.IMCOSH"), std::string::npos);
  EXPECT_EQ(x.find("_xlfn.BESSEL"), std::string::npos);

  TMemoryStream ods, content;
  wb.WriteToStream(ods, sfidOpenDocument);
  ASSERT_TRUE(UnzipToStream(ods, "content.xml", content));
  // Arguments are separated by semicolons here, and FINV changes meaning: the formula's FINV is
  // stored as LEGACY.FINV, while F.INV is stored as plain FINV.
  const std::string& o = content.DataString();
  for (const char* part : {"LEGACY.CHIINV(0.5;3)", "LEGACY.CHITEST(", "LEGACY.FDIST(1;2;3)",
                           "LEGACY.FINV(0.5;2;3)+FINV(0.5;2;3)+COM.MICROSOFT.F.INV.RT(",
                           "COM.MICROSOFT.BETA.INV(", "B(10;0.5;3;5)", "SKEWP(",
                           "COM.MICROSOFT.ERF.PRECISE(", "COM.MICROSOFT.T.TEST(",
                           "of:=COT(1)+COTH(1)",
                           "TTEST(", "COM.MICROSOFT.GAMMALN.PRECISE(4.5)"})
    EXPECT_NE(o.find(part), std::string::npos) << part;

  // The binary format calls the older ones by number, the newer ones by "_xlfn." NAMEs and
  // those of the former add-ins by their plain NAMEs.
  TMemoryStream xls;
  wb.WriteToStream(xls, sfidBIFF8);
  const std::string& bin = xls.DataString();
  for (const char* name : {"_xlfn.COT", "_xlfn.T.TEST", "_xlfn.SKEW.P", "IMSUM", "BESSELJ",
                           "SERIESSUM", "CHISQDIST"})
    EXPECT_NE(bin.find(name), std::string::npos) << name;
  // A function called by number leaves no name in the bytes. "TTEST" cannot match inside
  // "_xlfn.T.TEST", because of the dot.
  for (const char* name : {"_xlfn.IMSUM", "_xlfn.BESSELJ", "TTEST", "BETADIST", "CRITBINOM"})
    EXPECT_EQ(bin.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace orla
