#include <gtest/gtest.h>

#include <set>
#include <string>

#include "orla/formula/function_file_names.h"
#include "orla/formula/parser.h"
#include "orla/formula/registry.h"
#include "dialect_env.h"

namespace orla {
namespace {

TsFormulaEnv Env(TsFormulaDialect d, bool fileNames) { return test::DialectEnv(d, fileNames); }

// Unknown functions show as written: a listed one keeps its prefix until the engine computes
// it. Comparisons of shown text leave the prefix out, so they hold either way.
std::string Plain(std::string s) {
  for (size_t p; (p = s.find("_xlfn.")) != std::string::npos;) s.erase(p, 6);
  return s;
}

struct Texts {
  std::string Shown, Ooxml, Ods, R1C1;
};

Texts PrintAll(const TsCompiledFormula& f) {
  return {FormulaToString(f, Env(fdExcelA1, false)), FormulaToString(f, Env(fdExcelA1, true)),
          FormulaToString(f, Env(fdOpenDocument, true)),
          FormulaToString(f, Env(fdExcelR1C1, true))};
}

// A formula read from any format's text shows plain names and is written back with each
// format's own names: "_xlfn." before the newer functions in OOXML (not before the .INTL
// ones), OpenDocument's names where they differ, plain names in R1C1 text.
TEST(FunctionFileNames, EachFormatNamesTheNewerFunctionsItsWay) {
  const struct {
    const char* text;
    TsFormulaDialect from;
    Texts want;
  } cases[] = {
      {"_xlfn.DAYS(A1,B1)+_xlfn.ISOWEEKNUM(A1)-NETWORKDAYS.INTL(A1,B1,11)",
       fdExcelA1,
       {"DAYS(A1,B1)+ISOWEEKNUM(A1)-NETWORKDAYS.INTL(A1,B1,11)",
        "_xlfn.DAYS(A1,B1)+_xlfn.ISOWEEKNUM(A1)-NETWORKDAYS.INTL(A1,B1,11)",
        "DAYS([.A1];[.B1])+ISOWEEKNUM([.A1])-COM.MICROSOFT.NETWORKDAYS.INTL([.A1];[.B1];11)",
        "DAYS(RC,RC[1])+ISOWEEKNUM(RC)-NETWORKDAYS.INTL(RC,RC[1],11)"}},
      // Names as users type them: without prefixes, in any case.
      {"days(A1,B1)+_XLFN.Isoweeknum(A1)", fdExcelA1,
       {"DAYS(A1,B1)+ISOWEEKNUM(A1)", "_xlfn.DAYS(A1,B1)+_xlfn.ISOWEEKNUM(A1)",
        "DAYS([.A1];[.B1])+ISOWEEKNUM([.A1])", "DAYS(RC,RC[1])+ISOWEEKNUM(RC)"}},
      {"COM.MICROSOFT.WORKDAY.INTL([.A1];5;\"0000011\")+FORMULA([.B1])", fdOpenDocument,
       {"WORKDAY.INTL(A1,5,\"0000011\")+FORMULATEXT(B1)",
        "WORKDAY.INTL(A1,5,\"0000011\")+_xlfn.FORMULATEXT(B1)",
        "COM.MICROSOFT.WORKDAY.INTL([.A1];5;\"0000011\")+FORMULA([.B1])",
        "WORKDAY.INTL(RC,5,\"0000011\")+FORMULATEXT(RC[1])"}},
      // OpenDocument files also carry the plain names.
      {"WORKDAY.INTL([.A1];5)+FORMULATEXT([.B1])+EDATE([.A1];1)", fdOpenDocument,
       {"WORKDAY.INTL(A1,5)+FORMULATEXT(B1)+EDATE(A1,1)",
        "WORKDAY.INTL(A1,5)+_xlfn.FORMULATEXT(B1)+EDATE(A1,1)",
        "COM.MICROSOFT.WORKDAY.INTL([.A1];5)+FORMULA([.B1])+EDATE([.A1];1)",
        "WORKDAY.INTL(RC,5)+FORMULATEXT(RC[1])+EDATE(RC,1)"}},
      // A listed function goes by each format's name whether the engine computes it or not.
      {"COM.MICROSOFT.IFS([.A1]>0;1;TRUE();2)", fdOpenDocument,
       {"IFS(A1>0,1,TRUE(),2)", "_xlfn.IFS(A1>0,1,TRUE(),2)",
        "COM.MICROSOFT.IFS([.A1]>0;1;TRUE();2)", "IFS(RC>0,1,TRUE(),2)"}},
      {"_xlfn.CONCAT(A1,_xlfn.TEXTJOIN(\",\",TRUE,A1:B1))", fdExcelA1,
       {"CONCAT(A1,TEXTJOIN(\",\",TRUE,A1:B1))", "_xlfn.CONCAT(A1,_xlfn.TEXTJOIN(\",\",TRUE,A1:B1))",
        "COM.MICROSOFT.CONCAT([.A1];COM.MICROSOFT.TEXTJOIN(\",\";TRUE;[.A1:.B1]))",
        "CONCAT(RC,TEXTJOIN(\",\",TRUE,RC:RC[1]))"}},
      // OpenDocument names the other formats' CEILING and FLOOR its own way.
      {"CEILING(A1,-2)+FLOOR(A1,2)+ISO.CEILING(A1)", fdExcelA1,
       {"CEILING(A1,-2)+FLOOR(A1,2)+ISO.CEILING(A1)", "CEILING(A1,-2)+FLOOR(A1,2)+ISO.CEILING(A1)",
        "COM.MICROSOFT.CEILING([.A1];-2)+COM.MICROSOFT.FLOOR([.A1];2)+"
        "COM.MICROSOFT.ISO.CEILING([.A1])",
        "CEILING(RC,-2)+FLOOR(RC,2)+ISO.CEILING(RC)"}},
      // Not listed, not known: kept as written, OpenDocument without the prefix.
      {"_xlfn.FORECAST.ETS(A1:A9)", fdExcelA1,
       {"_xlfn.FORECAST.ETS(A1:A9)", "_xlfn.FORECAST.ETS(A1:A9)", "FORECAST.ETS([.A1:.A9])",
        "_xlfn.FORECAST.ETS(RC:R[8]C)"}},
  };
  for (const auto& c : cases) {
    auto f = ParseFormula(c.text, Env(c.from, true));
    const Texts got = PrintAll(*f);
    EXPECT_EQ(Plain(got.Shown), Plain(c.want.Shown)) << c.text;
    EXPECT_EQ(got.Ooxml, c.want.Ooxml) << c.text;
    EXPECT_EQ(got.Ods, c.want.Ods) << c.text;
    EXPECT_EQ(Plain(got.R1C1), Plain(c.want.R1C1)) << c.text;
    // Each file text reads back as the same formula.
    EXPECT_EQ(Plain(FormulaToString(*ParseFormula(got.Ooxml, Env(fdExcelA1, true)),
                                    Env(fdExcelA1, false))),
              Plain(c.want.Shown));
    EXPECT_EQ(Plain(FormulaToString(*ParseFormula(got.Ods, Env(fdOpenDocument, true)),
                                    Env(fdExcelA1, false))),
              Plain(c.want.Shown));
  }
  EXPECT_TRUE(ParseFormula("_xlfn.DAYS(A1,B1)", Env(fdExcelA1, true))->Computable());
  EXPECT_TRUE(ParseFormula("FORMULA([.A1])", Env(fdOpenDocument, true))->Computable());
  EXPECT_FALSE(ParseFormula("_xlfn.FORECAST.ETS(A1:A9)", Env(fdExcelA1, true))->Computable());
  // The OpenDocument names mean nothing in the other notations.
  EXPECT_FALSE(ParseFormula("FORMULA(A1)", Env(fdExcelA1, false))->Computable());
}

// OpenDocument's own CEILING and FLOOR (a mode, other signs) are other functions than those of
// the other formats, which write them as their nearest twins, CEILING.MATH and FLOOR.MATH.
TEST(FunctionFileNames, OpenDocumentCeilingAndFloorAreTheirOwn) {
  const char* ods = "CEILING([.A1];-2;1)+FLOOR([.A1])+COM.MICROSOFT.FLOOR([.A1];2)";
  auto f = ParseFormula(ods, Env(fdOpenDocument, true));
  ASSERT_TRUE(f->Computable());
  const Texts got = PrintAll(*f);
  EXPECT_EQ(got.Shown, "CEILING.ODF(A1,-2,1)+FLOOR.ODF(A1)+FLOOR(A1,2)");
  EXPECT_EQ(got.Ods, ods);
  EXPECT_EQ(got.Ooxml, "_xlfn.CEILING.MATH(A1,-2,1)+_xlfn.FLOOR.MATH(A1)+FLOOR(A1,2)");
  // In the other notations CEILING is theirs.
  EXPECT_EQ(FormulaToString(*ParseFormula("CEILING(A1,2)", Env(fdExcelA1, true)),
                            Env(fdOpenDocument, true)),
            "COM.MICROSOFT.CEILING([.A1];2)");
}

// The binary formats name a function they lack by a NAME: "_xlfn.DAYS" read that way is DAYS.
TEST(FunctionFileNames, PrefixedNamesOfTokenArraysAreTheEnginesFunctions) {
  const TsFormulaEnv env = Env(fdExcelA1, false);
  TsRPNFormula rpn = FormulaToRPN(*ParseFormula("DAYS(2,1)+WEEKNUM(1)", env), env);
  for (TsFormulaElement& e : rpn)
    if (e.ElementKind == fkFunc) e.FuncName = "_xlfn." + e.FuncName;
  auto f = FormulaFromRPN(rpn, env);
  EXPECT_EQ(FormulaToString(*f, env), "DAYS(2,1)+WEEKNUM(1)");
  EXPECT_TRUE(f->Computable());
}

// The table is what the binary formats rely on: the registry's number of every function it
// lists must be the table's, and each name must be found by both of its names.
TEST(FunctionFileNames, TableAgreesWithTheRegistry) {
  const TsBuiltInExpressionManager& mgr = GetBuiltInExpressionManager();
  std::set<std::string> seen;
  for (const TsFunctionFileName& f : FunctionFileNames()) {
    EXPECT_TRUE(seen.insert(f.Name).second) << f.Name;
    EXPECT_EQ(FindFunctionFileName(f.Name), &f);
    if (f.OdsName) {
      EXPECT_EQ(FindFunctionByOdsName(f.OdsName), &f) << f.OdsName;
    }
    if (const TsExprIdentifierDef* def = mgr.FindIdentifier(f.Name)) {
      EXPECT_EQ(def->ExcelCode(), f.BiffCode) << f.Name;
    }
    if (f.BiffCode >= 0) {
      if (const TsExprIdentifierDef* byCode = mgr.IdentifierByExcelCode(f.BiffCode)) {
        EXPECT_EQ(byCode->Name(), f.Name) << f.BiffCode;
      }
    }
  }
  // A function the binary formats have no number for can only be written by its name.
  for (int i = 0; i < mgr.IdentifierCount(); ++i) {
    const TsExprIdentifierDef& def = mgr.GetIdentifier(i);
    if (def.ExcelCode() < 0 && def.Category() != bcUser) {
      EXPECT_NE(FindFunctionFileName(def.Name()), nullptr) << def.Name();
    }
  }
  EXPECT_EQ(FindFunctionFileName("days"), FindFunctionFileName("DAYS"));
  EXPECT_EQ(FindFunctionFileName("SUM"), nullptr);
  EXPECT_EQ(FindFunctionByOdsName("IFS"), nullptr);
  EXPECT_EQ(StripFunctionPrefixes("_xlws._XLFN.sort"), "sort");
  EXPECT_EQ(StripFunctionPrefixes("_xlfn.9X"), "_xlfn.9X");
  EXPECT_EQ(StripFunctionPrefixes("_xlfn."), "_xlfn.");
}

}  // namespace
}  // namespace orla
