// LET's names in the parser and the workbook, the names the files give the lookup and array
// functions, and lookups of many keys through the book's index of the line.
#include <gtest/gtest.h>

#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/exceptions.h"
#include "orla/formula/formula.h"
#include "orla/formula/lookup_cache.h"
#include "orla/formula/parser.h"
#include "orla/formula/recalc.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "dialect_env.h"

namespace orla {
namespace {

TsFormulaEnv Env(TsFormulaDialect d, bool fileNames) { return test::DialectEnv(d, fileNames); }

// A LET must declare plain names: an even count of arguments, a cell address, a qualified name
// or the name of a function is refused when the text is read, as the other programs refuse it.
TEST(LetNames, DeclarationsThatAreNoNamesAreRefused) {
  const TsFormulaEnv env = Env(fdExcelA1, false);
  for (const char* text : {"LET(x,1)", "LET(x,1,y,2)", "LET(A1,1,A1+1)", "LET($B$2,1,2)",
                           "LET(Sheet1!x,1,x)", "LET(SUM,1,SUM+1)", "LET(1,2,3)",
                           "LET(TRUE,1,2)", "LET(\"x\",1,2)", "LET(x+1,1,2)"})
    EXPECT_THROW(ParseFormula(text, env), EExprParser) << text;
  for (const char* text : {"LET(x,1,x)", "LET(x,1,y,x,x+y)", "LET(x_1,1,x_1)", "LET(a.b,1,a.b)"})
    EXPECT_NO_THROW(ParseFormula(text, env)) << text;
}

// OOXML marks the declared names with "_xlpm." where they are declared and read; the other
// texts show them plain, and each reads back as the same formula.
TEST(LetNames, OoxmlMarksTheNamesOfTheCall) {
  const struct {
    const char* text;
    const char* ooxml;
  } cases[] = {
      {"LET(x,1,x+Rate)", "_xlfn.LET(_xlpm.x,1,_xlpm.x+Rate)"},
      {"LET(x,1,y,x*2,LET(z,y,z+x))",
       "_xlfn.LET(_xlpm.x,1,_xlpm.y,_xlpm.x*2,_xlfn.LET(_xlpm.z,_xlpm.y,_xlpm.z+_xlpm.x))"},
      // A name outside the call is a defined name.
      {"LET(x,1,x)+x", "_xlfn.LET(_xlpm.x,1,_xlpm.x)+x"},
  };
  for (const auto& c : cases) {
    auto f = ParseFormula(c.text, Env(fdExcelA1, false));
    EXPECT_EQ(FormulaToString(*f, Env(fdExcelA1, true)), c.ooxml);
    auto back = ParseFormula(c.ooxml, Env(fdExcelA1, true));
    EXPECT_EQ(FormulaToString(*back, Env(fdExcelA1, false)), c.text);
    const std::string ods = FormulaToString(*f, Env(fdOpenDocument, true));
    EXPECT_EQ(ods.find("_xlpm"), std::string::npos) << ods;
    EXPECT_EQ(FormulaToString(*ParseFormula(ods, Env(fdOpenDocument, true)),
                              Env(fdExcelA1, false)),
              c.text);
  }
}

// Each function goes by each format's name and reads back from it: "_xlfn." (FILTER and SORT
// with "_xlws." too) in OOXML, COM.MICROSOFT. in OpenDocument, which files also carry plain.
TEST(DynamicArrayNames, EachFormatNamesThemItsWay) {
  const struct {
    const char* shown;
    const char* ooxml;
    const char* ods;
  } cases[] = {
      {"XLOOKUP(1,A1:A3,B1:B3,0,0,1)", "_xlfn.XLOOKUP(1,A1:A3,B1:B3,0,0,1)",
       "COM.MICROSOFT.XLOOKUP(1;[.A1:.A3];[.B1:.B3];0;0;1)"},
      {"XMATCH(1,A1:A3,-1,2)", "_xlfn.XMATCH(1,A1:A3,-1,2)",
       "COM.MICROSOFT.XMATCH(1;[.A1:.A3];-1;2)"},
      {"FILTER(A1:A3,B1:B3>1,\"\")", "_xlfn._xlws.FILTER(A1:A3,B1:B3>1,\"\")",
       "COM.MICROSOFT.FILTER([.A1:.A3];[.B1:.B3]>1;\"\")"},
      {"SORT(A1:B3,2,-1,FALSE)", "_xlfn._xlws.SORT(A1:B3,2,-1,FALSE)",
       "COM.MICROSOFT.SORT([.A1:.B3];2;-1;FALSE)"},
      {"SORTBY(A1:A3,B1:B3,1,C1:C3,-1)", "_xlfn.SORTBY(A1:A3,B1:B3,1,C1:C3,-1)",
       "COM.MICROSOFT.SORTBY([.A1:.A3];[.B1:.B3];1;[.C1:.C3];-1)"},
      {"UNIQUE(A1:A3,FALSE,TRUE)", "_xlfn.UNIQUE(A1:A3,FALSE,TRUE)",
       "COM.MICROSOFT.UNIQUE([.A1:.A3];FALSE;TRUE)"},
      {"SEQUENCE(2,3,1,2)", "_xlfn.SEQUENCE(2,3,1,2)", "COM.MICROSOFT.SEQUENCE(2;3;1;2)"},
      {"RANDARRAY(2,2,1,6,TRUE)", "_xlfn.RANDARRAY(2,2,1,6,TRUE)",
       "COM.MICROSOFT.RANDARRAY(2;2;1;6;TRUE)"},
      {"LET(x,2,x*3)", "_xlfn.LET(_xlpm.x,2,_xlpm.x*3)", "COM.MICROSOFT.LET(x;2;x*3)"},
  };
  for (const auto& c : cases) {
    auto f = ParseFormula(c.shown, Env(fdExcelA1, false));
    ASSERT_TRUE(f->Computable()) << c.shown;
    EXPECT_EQ(FormulaToString(*f, Env(fdExcelA1, true)), c.ooxml);
    EXPECT_EQ(FormulaToString(*f, Env(fdOpenDocument, true)), c.ods);
    for (const auto& [text, env] : {std::pair{c.ooxml, Env(fdExcelA1, true)},
                                    std::pair{c.ods, Env(fdOpenDocument, true)}}) {
      auto back = ParseFormula(text, env);
      EXPECT_TRUE(back->Computable()) << text;
      EXPECT_EQ(FormulaToString(*back, Env(fdExcelA1, false)), c.shown) << text;
    }
    // Plain names in OpenDocument text, and OOXML text without the second prefix.
    std::string plainOds = c.ods;
    plainOds.erase(0, std::string("COM.MICROSOFT.").size());
    EXPECT_EQ(FormulaToString(*ParseFormula(plainOds, Env(fdOpenDocument, true)),
                              Env(fdExcelA1, false)),
              c.shown);
  }
  EXPECT_EQ(FormulaToString(*ParseFormula("_xlfn.FILTER(A1:A3,B1:B3)", Env(fdExcelA1, true)),
                            Env(fdExcelA1, false)),
            "FILTER(A1:A3,B1:B3)");
}

class LetBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wb.Options.Include(boAutoCalc);
    s = wb.AddWorksheet("Sheet1");
  }
  TsWorkbook wb;
  TsWorksheet* s = nullptr;
};

// A LET name shadows a defined name of the same spelling within the call only.
TEST_F(LetBookTest, NamesShadowDefinedNamesWithinTheCall) {
  wb.AddDefinedName("Growth", "100");
  s->WriteFormulaAt(0, 0, "LET(growth,2,Growth*3)");
  s->WriteFormulaAt(1, 0, "LET(growth,2,growth)+Growth");
  EXPECT_EQ(s->ReadAsTextAt(0, 0), "6");
  EXPECT_EQ(s->ReadAsTextAt(1, 0), "102");
}

// Ten thousand names in one call: read, printed and calculated in bounded time without a
// deep recursion (the stack would overflow under the sanitizers long before).
TEST_F(LetBookTest, TenThousandNames) {
  std::string text = "LET(";
  for (int i = 0; i < 10000; ++i)
    text += "v_" + std::to_string(i) + "," + (i == 0 ? std::string("1") : "v_" + std::to_string(i - 1) + "+1") + ",";
  text += "v_9999)";
  s->WriteFormulaAt(0, 0, text);
  EXPECT_EQ(s->ReadAsTextAt(0, 0), "10000");
  auto f = ParseFormula(text, Env(fdExcelA1, false));
  EXPECT_EQ(FormulaToString(*f, Env(fdExcelA1, false)), text);
}

// XLOOKUP and XMATCH find exact keys through the index the book keeps of a long line, as
// MATCH does: one index for many lookups, rebuilt after a cell of the line changes.
TEST(DynamicLookupIndex, ExactLookupsShareTheIndexOfTheLine) {
  TsCalcSheetsBook b;
  b.AddSheet("S1");
  TsRecalcEngine engine{b};
  TsCells& cells = b.GetSheet(0).Cells;
  for (uint32_t r = 0; r < 500; ++r) {
    TCell* key = cells.AddCell(r, 0);
    key->ContentType = ctNumber;
    key->NumberValue = r * 0.1;
    TCell* value = cells.AddCell(r, 1);
    value->ContentType = ctNumber;
    value->NumberValue = r;
  }
  for (uint32_t r = 0; r < 20; ++r)
    b.WriteFormula(0, r, 3, "XLOOKUP(" + std::to_string(r * 7) + "*0.1,A1:A500,B1:B500)");
  // 3 * 0.1 is not 0.3 to the last bit, but equal by the approximate rule.
  b.WriteFormula(0, 20, 3, "XMATCH(0.3,A1:A500)");
  b.WriteFormula(0, 21, 3, "XLOOKUP(0.35,A1:A500,B1:B500,-1)");
  engine.Recalc();
  for (uint32_t r = 0; r < 20; ++r) EXPECT_EQ(b.FindCell(0, r, 3)->NumberValue, r * 7.0) << r;
  EXPECT_EQ(b.FindCell(0, 20, 3)->NumberValue, 4.0);
  EXPECT_EQ(b.FindCell(0, 21, 3)->NumberValue, -1.0);
  ASSERT_TRUE(b.LookupCache);
  EXPECT_EQ(b.LookupCache->Builds(), 1u);
  // A key changes: the lookup of it no longer finds it.
  cells.FindCell(14, 0)->NumberValue = 123;
  b.CalcLookupCellChanged(0, 14, 0);
  engine.CellChanged(0, 14, 0);
  engine.Recalc();
  EXPECT_EQ(b.FindCell(0, 2, 3)->ContentType, ctError);
  EXPECT_EQ(b.FindCell(0, 3, 3)->NumberValue, 21.0);
}

}  // namespace
}  // namespace orla
