#include <gtest/gtest.h>

#include <string>

#include "orla/formula/exceptions.h"
#include "orla/formula/parser.h"

namespace orla {
namespace {

// Parses and prints in one dialect; sheets Sheet1, Sheet2, "My Sheet", "O'Brien Data".
class ParserTest : public ::testing::Test {
 protected:
  TsSheetListContext sheets{{"Sheet1", "Sheet2", "My Sheet", "O'Brien Data"}};

  std::string RoundTrip(const std::string& text, TsFormulaDialect d = fdExcelA1) {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetDialect(d);
    p.SetExpression(text);
    return p.Expression();
  }
  std::string Print(const std::string& text, TsFormulaDialect out) {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetExpression(text);
    p.SetDialect(out);
    return p.Expression();
  }
  std::string Error(const std::string& text, TsFormulaDialect d = fdExcelA1) {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetDialect(d);
    try {
      p.SetExpression(text);
    } catch (const EExprParser& e) {
      EXPECT_FALSE(p.HasFormula());
      return e.what();
    }
    return "no error";
  }
  std::shared_ptr<TsCompiledFormula> Parse(const std::string& text) {
    TsFormulaEnv env;
    env.Context = &sheets;
    return ParseFormula(text, env);
  }
  // Node kinds in array order.
  std::vector<TsFormulaNodeKind> Kinds(const std::string& text) {
    std::vector<TsFormulaNodeKind> out;
    auto f = Parse(text);
    for (const TsFormulaNode& n : f->Nodes()) out.push_back(n.Kind);
    return out;
  }
};

TEST_F(ParserTest, PrintsUnchanged) {
  for (const char* t :
       {"1+2", "-(1+2)", "1+2*3", "IF(A1,,3)", "IF(,1,2)", "IF(A1,1,)", "SUM(A1:B10)*2+IF(C1>0,D1,E1)",
        "$A$1+A$1+$A1", "Sheet2!A1:B2", "Sheet1:Sheet2!A1", "'My Sheet'!A1", "'O''Brien Data'!B2",
        "2^3^2", "-2^2", "50%", "-5%", "\"a\"\"b\"", "TRUE<>FALSE", "#N/A", "#DIV/0!",
        "#FORMULA?", "AND()", "ROW()", "PI()", "1.5", "0.1", "1E20", "1E-10", "A1=B1=C1",
        "(1<2)<3", "\"a\"&1+2", "IF(A1>0,1,2)%", "DATE(2020,1,1)%", "sum(1)"}) {
    std::string expected = std::string(t) == "sum(1)" ? "SUM(1)" : t;
    EXPECT_EQ(RoundTrip(t), expected) << t;
    EXPECT_EQ(RoundTrip(std::string("=") + t), expected) << t;
  }
}

// Other programs write a deleted reference with its sheet; it reads as the error.
TEST_F(ParserTest, DeletedReferencesWithTheirSheet) {
  const char* const cases[][2] = {
      {"Sheet1!#REF!", "#REF!"},
      {"SUM(Sheet2!#REF!,1)", "SUM(#REF!,1)"},
      {"'My Sheet'!#REF!+1", "#REF!+1"},
      {"'O''Brien Data'!#REF!*2", "#REF!*2"},
      {"Sheet1:Sheet2!#REF!", "#REF!"},
  };
  for (const auto& [text, printed] : cases) EXPECT_EQ(RoundTrip(text), printed) << text;
}

TEST_F(ParserTest, Dialects) {
  EXPECT_EQ(Print("Sheet2!A1:B2", fdOpenDocument), "[Sheet2.A1:.B2]");
  EXPECT_EQ(RoundTrip("SUM([.A1:.B2];[.$C$3])", fdOpenDocument), "SUM([.A1:.B2];[.$C$3])");
  EXPECT_EQ(RoundTrip("['My Sheet'.A1]", fdOpenDocument), "['My Sheet'.A1]");
  EXPECT_EQ(Print("'My Sheet'!A1", fdOpenDocument), "['My Sheet'.A1]");
  EXPECT_EQ(Print("'O''Brien Data'!A1:B2", fdOpenDocument), "['O''Brien Data'.A1:.B2]");
  EXPECT_EQ(RoundTrip("['O''Brien Data'.A1:.B2]", fdOpenDocument), "['O''Brien Data'.A1:.B2]");
  EXPECT_EQ(RoundTrip("[Sheet1.A1:Sheet2.B2]", fdOpenDocument), "[Sheet1.A1:Sheet2.B2]");
  EXPECT_EQ(Print("[Sheet1.A1:Sheet2.B2]", fdExcelA1), "Sheet1:Sheet2!A1:B2");

  TsSpreadsheetParser p(&sheets, 0);
  p.SetExpression("A1+$B$2+Sheet2!A1");
  p.SetDialect(fdExcelR1C1);
  p.SetBaseCell(2, 1);  // B3
  EXPECT_EQ(p.Expression(), "R[-2]C[-1]+R2C2+Sheet2!R[-2]C[-1]");
}

// A call of a function the engine does not know keeps its name as written (prefixes, letter
// case) and its arguments, in every dialect and through RPN arrays.
TEST_F(ParserTest, UnknownFunctionsKeptAsWritten) {
  const struct {
    const char* text;
    TsFormulaDialect dialect;
  } cases[] = {
      {"CUBEVALUE(A1,Sheet2!A1:B9,2,FALSE)", fdExcelA1},
      {"_xlfn.FORECAST.ETS(A1,0)+_xlws.GROUPBY(A1:A3)", fdExcelA1},
      {"_xlfn.FORECAST.ETS(A1:A9)", fdExcelA1},
      {"growth(A1/B1,\"none\")", fdExcelA1},
      {"NOARGS()", fdExcelA1},
      {"F(,,1,)", fdExcelA1},
      {"-G(H(1),2)%", fdExcelA1},
      {"COM.MICROSOFT.CUBEVALUE([.A1]>0;1;TRUE();2)", fdOpenDocument},
      {"ORG.OPENOFFICE.NOSUCHFUNCTION([Sheet2.B2])", fdOpenDocument},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundTrip(c.text, c.dialect), c.text) << c.text;
    TsSpreadsheetParser p(&sheets, 0);
    p.SetDialect(c.dialect);
    p.SetExpression(c.text);
    EXPECT_FALSE(p.Formula()->Computable()) << c.text;
    TsSpreadsheetParser q(&sheets, 0);
    q.SetDialect(c.dialect);
    q.SetRPNFormula(p.GetRPNFormula());
    EXPECT_EQ(q.Expression(), c.text) << c.text;
  }
  // The dialects translate the references and separators around the call, not the name.
  EXPECT_EQ(Print("Cubevalue(A1,Sheet2!$A$1:B9,2)", fdOpenDocument),
            "Cubevalue([.A1];[Sheet2.$A$1:.B9];2)");
  EXPECT_EQ(Print("_xlfn.FORECAST.ETS($A$1,0)", fdExcelR1C1), "_xlfn.FORECAST.ETS(R1C1,0)");
  // OpenDocument names newer functions without the other formats' prefixes.
  EXPECT_EQ(Print("_xlfn.IFNA(A1,_XLWS.GROUPBY(B1:B2))", fdOpenDocument), "IFNA([.A1];GROUPBY([.B1:.B2]))");
  // Without its prefix this would not read as a name.
  EXPECT_EQ(Print("_xlws.9X(1)", fdOpenDocument), "_xlws.9X(1)");
  // Stacked prefixes all go, so the printed name reads back as itself.
  EXPECT_EQ(Print("_xlws._xlfn.F(1)", fdOpenDocument), "F(1)");
  // A known function read with the newer-function prefix is the known one.
  EXPECT_EQ(RoundTrip("_xlfn.SUM(1,2)"), "SUM(1,2)");
  EXPECT_TRUE(Parse("_xlfn.SUM(1,2)")->Computable());
  std::vector<std::string> names;
  Parse("GROWTH(CUBEVALUE(A1,B1:C2,2),GROWTH(1,2))")->UnknownFunctions(names);
  EXPECT_EQ(names, (std::vector<std::string>{"CUBEVALUE", "GROWTH", "GROWTH"}));
  EXPECT_EQ(Kinds("F(1,A1)"),
            (std::vector<TsFormulaNodeKind>{nkInteger, nkCell, nkUnknownFunction}));
  // Not a name of a function: refused as before.
  EXPECT_EQ(Error("'My Sheet'!A1X(1)"), "Unknown identifier: 'MY SHEET'!A1X");
  EXPECT_EQ(Error("F(1"), "Expected right bracket at position 4, but got end of formula");
}

// The intersection operator: a space between references (A1, R1C1) or "!" (OpenDocument); it
// binds tighter than a sign. Other spaces stay what they were.
TEST_F(ParserTest, Intersection) {
  EXPECT_EQ(RoundTrip("SUM(A1:B1 B1:B2)"), "SUM(A1:B1 B1:B2)");
  EXPECT_EQ(RoundTrip("A1:C3 B2:D4 C3"), "A1:C3 B2:D4 C3");
  EXPECT_EQ(RoundTrip("(A1:B2) Sheet2!B2:C3"), "(A1:B2) Sheet2!B2:C3");
  EXPECT_EQ(RoundTrip("SUM([.A1:.B1]![.B1:.B2])", fdOpenDocument), "SUM([.A1:.B1]![.B1:.B2])");
  EXPECT_EQ(Print("SUM(A1:B1 B1:B2)", fdOpenDocument), "SUM([.A1:.B1]![.B1:.B2])");
  EXPECT_EQ(Print("[.A1:.B1]![.B1:.B2]", fdExcelA1), "A1:B1 B1:B2");
  EXPECT_EQ(Print("$A$1:$B$1 $B$1:$B$2", fdExcelR1C1), "R1C1:R1C2 R1C2:R2C2");
  EXPECT_EQ(Kinds("-A1:B1 B1"),
            (std::vector<TsFormulaNodeKind>{nkRange, nkCell, nkIntersect, nkUMinus}));
  EXPECT_EQ(Kinds(" A1 + B1 "), (std::vector<TsFormulaNodeKind>{nkCell, nkCell, nkAdd}));
  EXPECT_EQ(RoundTrip("SUM( A1 , B1 )"), "SUM( A1 , B1 )");
  EXPECT_EQ(Error("A1 1"), "Badly terminated expression. Found token at position 5 : 1");
  EXPECT_EQ(Error("[.A1]!", fdOpenDocument), "Operand missing after \"!\" at position 7");
}

// Texts whose print once read back as other text: the print reads back as itself.
TEST_F(ParserTest, PrintReadsBackAsItself) {
  const struct {
    const char* text;
    TsFormulaDialect dialect;
    const char* printed;
  } cases[] = {
      // "@" before whatever reads back as its operand prints as "@".
      {"@(A1,B1)", fdExcelA1, "@(A1,B1)"},
      {"@A1~B1", fdExcelA1, "@(A1,B1)"},
      {"@#REF!", fdExcelA1, "@#REF!"},
      {"@-A1", fdExcelA1, "@-A1"},
      {"SINGLE(A1+1)", fdExcelA1, "SINGLE(A1+1)"},
      // A structured reference with nothing in its brackets keeps them: the name alone would be
      // a cell or a defined name.
      {"A1[]", fdOpenDocument, "A1[]"},
      {"T[]", fdExcelA1, "T[]"},
      // A "!" right after a structured reference would read as the end of a sheet name.
      {"T[x] S", fdOpenDocument, "T[x] !S"},
      // OpenDocument reads "[Qty]" as a cell reference.
      {"[.A1] [[Qty]]", fdOpenDocument, "[.A1]![[Qty]]"},
      {"[[#Data]]", fdOpenDocument, "[[#Data]]"},
      {"[@Qty]", fdOpenDocument, "[@Qty]"},
      // "!#REF!" after a word reads as a deleted reference of a sheet by that name.
      {"A0:[.C:.D] Nowhere!#REF!", fdOpenDocument, "A0:[.C:.D] !#REF!"},
      // A spilled range of a sheet that is gone is the error alone.
      {"Nowhere!A1#", fdExcelA1, "ANCHORARRAY(#REF!)"},
      // A name that reads as a reference keeps OpenDocument's mark.
      {"$$A1", fdOpenDocument, "$$A1"},
      {"$$Rate", fdOpenDocument, "Rate"},
      // An absolute sheet before quotes.
      {"'My Sheet'.Rate", fdOpenDocument, "$'My Sheet'.Rate"},
      // "!" between references outside OpenDocument prints as the space it stands for.
      {"(A1)\t!\tB1", fdExcelA1, "(A1)\t B1"},
      {"A1 \t B1", fdExcelA1, "A1 \t B1"},
  };
  for (const auto& c : cases) {
    std::string printed;
    ASSERT_NO_THROW(printed = RoundTrip(c.text, c.dialect)) << c.text;
    EXPECT_EQ(printed, c.printed) << c.text;
    EXPECT_EQ(RoundTrip(printed, c.dialect), printed) << c.text;
  }
}

// Calls the other programs accept with an argument less, or (OpenDocument) with more, names
// marked "$$" and deleted references in OpenDocument text: read, kept, written back.
TEST_F(ParserTest, WhatOtherProgramsAccept) {
  const struct {
    const char* ods;
    const char* a1;      // the same formula as A1 text
    const char* ooxml;   // as an OOXML file stores it: every argument spelled out
  } cases[] = {
      {"ROUND(2.5)", "ROUND(2.5)", "ROUND(2.5,0)"},
      {"ROUND(-[.A1])*2", "ROUND(-A1)*2", "ROUND(-A1,0)*2"},
      {"IF(TRUE())", "IF(TRUE())", "IF(TRUE(),TRUE)"},
      {"IF([.A1]>1)", "IF(A1>1)", "IF(A1>1,TRUE)"},
      {"ISPMT(0.1;1;3;100;1;2)", "ISPMT(0.1,1,3,100,1,2)", "ISPMT(0.1,1,3,100,1,2)"},
      {"$$Rate*2", "Rate*2", "Rate*2"},
      {"SUM([.#REF!];1)", "SUM(#REF!,1)", "SUM(#REF!,1)"},
      {"[$#REF!.A1]+[.A#REF!]+[#REF!]", "#REF!+#REF!+#REF!", "#REF!+#REF!+#REF!"},
      {"SUM([.A1:.#REF!])", "SUM(#REF!)", "SUM(#REF!)"},
  };
  for (const auto& c : cases) {
    TsFormulaEnv env;
    env.Context = &sheets;
    env.SheetIndex = 0;
    env.Dialect = fdOpenDocument;
    env.ListSeparator = ';';
    auto f = ParseFormula(c.ods, env);
    TsFormulaEnv a1;
    a1.Context = &sheets;
    a1.SheetIndex = 0;
    EXPECT_EQ(FormulaToString(*f, a1), c.a1) << c.ods;
    a1.FileNames = true;
    EXPECT_EQ(FormulaToString(*f, a1), c.ooxml) << c.ods;
    // What prints as OpenDocument text reads back to the same.
    const std::string ods = FormulaToString(*f, env);
    EXPECT_EQ(FormulaToString(*ParseFormula(ods, env), a1), c.ooxml) << ods;
  }
  EXPECT_EQ(RoundTrip("ROUND(2.5)", fdOpenDocument), "ROUND(2.5)");
  // Implied arguments are real ones for evaluation and the binary formats.
  auto round = Parse("ROUND(2.5)");
  ASSERT_EQ(round->Nodes().size(), 3u);
  EXPECT_EQ(round->Node(2).Func.ArgCount, 2u);
  TsRPNFormula rpn = FormulaToRPN(*round, TsFormulaEnv{});
  ASSERT_EQ(rpn.size(), 3u);
  EXPECT_EQ(rpn[1].ElementKind, fkInteger);
  EXPECT_EQ(rpn[2].ParamsNum, 2);
  // More arguments than the function takes: kept, but not computed.
  TsSpreadsheetParser p(&sheets, 0);
  p.SetDialect(fdOpenDocument);
  p.SetExpression("ISPMT(0.1;1;3;100;1;2)");
  EXPECT_FALSE(p.Formula()->Computable());
  p.SetExpression("ISPMT(0.1;1;3;100)");
  EXPECT_TRUE(p.Formula()->Computable());
  // Only where the other programs accept them.
  EXPECT_EQ(Error("IF(TRUE)"), "Expected comma (,) at position 9, but got )");
  EXPECT_EQ(Error("ROUND()"), "Expected comma (,) at position 8, but got )");
  EXPECT_EQ(Error("ISPMT(1,2,3,4,5)"), "Expected right bracket at position 15, but got ,");
  EXPECT_EQ(Error("IF()", fdOpenDocument), "Expected comma (,) at position 5, but got )");
  EXPECT_EQ(Error("$$1x", fdOpenDocument), "Unknown identifier: 1x");
}

// The union "~" of OpenDocument inside calls, in each dialect (a list in brackets elsewhere).
TEST_F(ParserTest, UnionInsideCalls) {
  const char* const cases[][2] = {
      {"SUM([.A1:.A2]~[.C1])", "SUM((A1:A2,C1))"},
      {"INDEX(([.A1:.B2]~[.D1:.E2]);1;1;2)", "INDEX((A1:B2,D1:E2),1,1,2)"},
      {"COUNT([.A1]~[.B2];[.C3]~[Sheet2.D4:.E5])", "COUNT((A1,B2),(C3,Sheet2!D4:E5))"},
  };
  for (const auto& [ods, a1] : cases) {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetDialect(fdOpenDocument);
    p.SetExpression(ods);
    EXPECT_EQ(p.Expression(), ods);
    p.SetDialect(fdExcelA1);
    EXPECT_EQ(p.Expression(), a1);
    EXPECT_EQ(RoundTrip(a1), a1);
  }
}

// The spacing the user wrote prints back in every dialect and goes through RPN arrays where
// the binary formats have a place for it; the intersection stays apart from mere spacing.
TEST_F(ParserTest, SpacingKept) {
  const struct {
    const char* A1;
    const char* OpenDocument;
  } cases[] = {
      {"SUM( A1 , B1 )", "SUM( [.A1] ; [.B1] )"},
      {" 1 + 2 ", " 1 + 2 "},
      {"IF(A1>0,\n  1,\r\n  2)", "IF([.A1]>0;\n  1;\r\n  2)"},
      {"- A1 % * ( B1 )", "- [.A1] % * ( [.B1] )"},
      {"{1, 2; 3 ,4 }", "{1; 2| 3 ;4 }"},
      {"SUM (A1:B2 )", "SUM ([.A1:.B2] )"},
      {"A1  B1", "[.A1] ![.B1]"},
      {"( A1 , B1 )", "( [.A1] ~ [.B1] )"},
      {"A1 :B2 ^ 2", "[.A1] :[.B2] ^ 2"},
      {"F( 1 , ,2 )", "F( 1 ; ;2 )"},
      {"IF( ,1, )", "IF( ;1; )"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundTrip(c.A1), c.A1);
    EXPECT_EQ(Print(c.A1, fdOpenDocument), c.OpenDocument) << c.A1;
    TsSpreadsheetParser p(&sheets, 0);
    p.SetDialect(fdOpenDocument);
    p.SetExpression(c.OpenDocument);
    EXPECT_EQ(p.Expression(), c.OpenDocument);
  }
  EXPECT_EQ(Print("SUM( A1 ,\n B1 )", fdExcelR1C1), "SUM( RC ,\n RC[1] )");
  // The intersection is one space of the run; more spaces are spacing; spacing alone is none.
  EXPECT_EQ(Kinds("A1  B1"), (std::vector<TsFormulaNodeKind>{nkCell, nkCell, nkIntersect}));
  EXPECT_EQ(Kinds("A1 + B1"), (std::vector<TsFormulaNodeKind>{nkCell, nkCell, nkAdd}));
  EXPECT_EQ(Parse("A1 B1")->Spaces(), nullptr);
  EXPECT_EQ(Parse("A1+B1")->Spaces(), nullptr);
  // Through RPN arrays unchanged (the binary formats keep what they have a place for).
  for (const auto& [text, back] : std::vector<std::pair<std::string, std::string>>{
           {"SUM( A1 ,\n  B1 )", "SUM( A1 ,\n  B1 )"},
           {" ( 1 +\t2 ) * -3", " ( 1 +\t2 ) * -3"},
           {"A1  B1", "A1  B1"},
           {"SUM (1)", "SUM (1)"}}) {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetExpression(text);
    TsSpreadsheetParser q(&sheets, 0);
    q.SetRPNFormula(p.GetRPNFormula());
    EXPECT_EQ(q.Expression(), back) << text;
  }
}

// The range operator between operands that are not one range token, and unions of references,
// in each dialect; both read back from their printed forms and through RPN arrays.
TEST_F(ParserTest, RangeOperatorAndUnion) {
  const struct {
    const char* A1;
    const char* OpenDocument;
    const char* R1C1;  // at B3
  } cases[] = {
      {"SUM(A1:INDEX(B1:B9,3))", "SUM([.A1]:INDEX([.B1:.B9];3))", "SUM(R[-2]C[-1]:INDEX(R[-2]C:R[6]C,3))"},
      {"INDEX(A1:A9,2):INDEX(A1:A9,5)", "INDEX([.A1:.A9];2):INDEX([.A1:.A9];5)",
       "INDEX(R[-2]C[-1]:R[6]C[-1],2):INDEX(R[-2]C[-1]:R[6]C[-1],5)"},
      {"SUM(OFFSET(A1,1,0):B5)", "SUM(OFFSET([.A1];1;0):[.B5])", "SUM(OFFSET(R[-2]C[-1],1,0):R[2]C)"},
      {"Sheet1!A1:Sheet2!B2", "[Sheet1.A1]:[Sheet2.B2]", "Sheet1!R[-2]C[-1]:Sheet2!R[-1]C"},
      {"'My Sheet'!A1:'My Sheet'!$B$2", "['My Sheet'.A1]:['My Sheet'.$B$2]",
       "'My Sheet'!R[-2]C[-1]:'My Sheet'!R2C2"},
      {"SUM((A1:B2,C3))", "SUM(([.A1:.B2]~[.C3]))", "SUM((R[-2]C[-1]:R[-1]C,RC[1]))"},
      {"AREAS((A1:B2,C3,Sheet2!D4))", "AREAS(([.A1:.B2]~[.C3]~[Sheet2.D4]))",
       "AREAS((R[-2]C[-1]:R[-1]C,RC[1],Sheet2!R[1]C[2]))"},
      {"INDEX((A1:B2,C1:D2),1,1,2)", "INDEX(([.A1:.B2]~[.C1:.D2]);1;1;2)",
       "INDEX((R[-2]C[-1]:R[-1]C,R[-2]C[1]:R[-1]C[2]),1,1,2)"},
      {"SUM((A1:INDEX(B1:B9,2),C1) B1:C9)", "SUM(([.A1]:INDEX([.B1:.B9];2)~[.C1])![.B1:.C9])",
       "SUM((R[-2]C[-1]:INDEX(R[-2]C:R[6]C,2),R[-2]C[1]) R[-2]C:R[6]C[1])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundTrip(c.A1), c.A1);
    EXPECT_EQ(Print(c.A1, fdOpenDocument), c.OpenDocument) << c.A1;
    EXPECT_EQ(RoundTrip(c.OpenDocument, fdOpenDocument), c.OpenDocument);
    TsSpreadsheetParser p(&sheets, 0);
    p.SetDialect(fdOpenDocument);
    p.SetExpression(c.OpenDocument);
    p.SetDialect(fdExcelA1);
    EXPECT_EQ(p.Expression(), c.A1) << c.OpenDocument;
    p.SetDialect(fdExcelR1C1);
    p.SetBaseCell(2, 1);
    EXPECT_EQ(p.Expression(), c.R1C1) << c.A1;
    TsSpreadsheetParser q(&sheets, 0);
    q.SetRPNFormula(p.GetRPNFormula());
    EXPECT_EQ(q.Expression(), c.A1) << "through RPN";
  }
  // A union that is no bracketed list of its own (from OpenDocument text) gets brackets.
  {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetDialect(fdOpenDocument);
    p.SetExpression("SUM([.A1]~[.B2]~[.C3])+AREAS([.A1]~[.B2])");
    p.SetDialect(fdExcelA1);
    EXPECT_EQ(p.Expression(), "SUM((A1,B2,C3))+AREAS((A1,B2))");
  }
  // Files of another program carry the "~" in A1 text too.
  EXPECT_EQ(RoundTrip("SUM((A2:B3~C4))"), "SUM((A2:B3,C4))");
  // A union that is the whole formula prints as a list in brackets, which reads back.
  EXPECT_EQ(RoundTrip("A1~B2"), "(A1,B2)");
  EXPECT_EQ(RoundTrip("(A1,B2)"), "(A1,B2)");
  // Names beside ":" that would fuse into a column range print in brackets.
  EXPECT_EQ(RoundTrip("KK:\tKK"), "(KK):(\tKK)");
  EXPECT_EQ(RoundTrip("KK:KK"), "KK:KK");
  // A row range before the range operator reads back with the space written between them.
  EXPECT_EQ(RoundTrip("1:7 :A1"), "1:7 :A1");
  EXPECT_EQ(RoundTrip("1:$7 :U"), "1:$7 :(U)");
  // An intersection whose left side ends in a name, before a bracket, is bracketed whole, or
  // "B (N)" would read as a call.
  EXPECT_EQ(RoundTrip("A B (N):X"), "(A B) (N):(X)");
  // Cells out of order beside ":" keep apart (a fused range would put its corners in order),
  // and so does a range after a cell.
  EXPECT_EQ(RoundTrip("(E9: B$3):E9"), "(E9:( B$3)):E9");
  EXPECT_EQ(RoundTrip("E9: B$3:E9"), "E9:( B$3:E9)");
  EXPECT_EQ(RoundTrip("C1:(D1):FA3: EY191"), "C1:(D1):FA3:( EY191)");
  EXPECT_EQ(RoundTrip("E$2 :E2:E$2 :E1"), "E$2 :E2:E$2 :(E1)");
  // A one-cell range keeps both ends in R1C1 text, as in A1 text, beside ":" and in brackets.
  EXPECT_EQ(Print("$B$3:($Z$1:$Z$1)", fdExcelR1C1), "R3C2:(R1C26:R1C26)");
  EXPECT_EQ(Print("$B$3 :$Z$1:$Z$1", fdExcelR1C1), "R3C2 :(R1C26:R1C26)");
  EXPECT_EQ(Print("SUM($E$2:$E$2)", fdExcelR1C1), "SUM(R2C5:R2C5)");
  // No function name holds a ":": a word that is a range before a bracket is a cell and a call.
  EXPECT_EQ(Kinds("B2:F2(1)"),
            (std::vector<TsFormulaNodeKind>{nkCell, nkInteger, nkUnknownFunction, nkRangeOp}));
  EXPECT_EQ(Kinds("A1:INDEX(B1:B9,3)"),
            (std::vector<TsFormulaNodeKind>{nkCell, nkRange, nkInteger, nkFunction, nkRangeOp}));
  // ":" binds before the sign and the intersection.
  EXPECT_EQ(Kinds("-Sheet1!A1:Sheet2!B2"),
            (std::vector<TsFormulaNodeKind>{nkCell, nkCell, nkRangeOp, nkUMinus}));
  for (const char* bad : {"A1:", "A1:1", "1:A1", "A1:\"x\"", "(A1,)", "SUM((A1,B1)", "A1~"})
    EXPECT_NE(Error(bad), "no error") << bad;
  // A long chain reads in one pass (each word ends at its third ":").
  std::string chain = "SUM(A1";
  for (int i = 0; i < 20000; ++i) chain += ":B2";
  chain += ")";
  EXPECT_EQ(RoundTrip(chain), chain);
}

// Whole columns and rows print back as written in every dialect, and keep their rows (columns)
// when copied: only the written dimension is relative.
TEST_F(ParserTest, WholeColumnsAndRows) {
  const struct {
    const char* A1;
    const char* OpenDocument;
    const char* R1C1;  // at B3
  } cases[] = {
      {"SUM(A:A)", "SUM([.A:.A])", "SUM(C[-1])"},
      {"SUM($A:$C)", "SUM([.$A:.$C])", "SUM(C1:C3)"},
      {"SUM(B:$D)", "SUM([.B:.$D])", "SUM(C:C4)"},
      {"Sheet2!K:K", "[Sheet2.K:.K]", "Sheet2!C[9]"},
      {"'My Sheet'!A:B", "['My Sheet'.A:.B]", "'My Sheet'!C[-1]:C"},
      {"SUM(1:1)", "SUM([.1:.1])", "SUM(R[-2])"},
      {"SUM($3:$5)", "SUM([.$3:.$5])", "SUM(R3:R5)"},
      {"Sheet2!2:$4", "[Sheet2.2:.$4]", "Sheet2!R[-1]:R4"},
      {"A:A+1:1", "[.A:.A]+[.1:.1]", "C[-1]+R[-2]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundTrip(c.A1), c.A1);
    EXPECT_EQ(Print(c.A1, fdOpenDocument), c.OpenDocument) << c.A1;
    EXPECT_EQ(RoundTrip(c.OpenDocument, fdOpenDocument), c.OpenDocument);
    TsSpreadsheetParser odf(&sheets, 0);
    odf.SetDialect(fdOpenDocument);
    odf.SetExpression(c.OpenDocument);
    odf.SetDialect(fdExcelA1);
    EXPECT_EQ(odf.Expression(), c.A1) << c.OpenDocument;
    TsSpreadsheetParser p(&sheets, 0);
    p.SetExpression(c.A1);
    p.SetDialect(fdExcelR1C1);
    p.SetBaseCell(2, 1);
    EXPECT_EQ(p.Expression(), c.R1C1) << c.A1;
    // Through the reverse-Polish array and back.
    TsSpreadsheetParser q(&sheets, 0);
    q.SetRPNFormula(p.GetRPNFormula());
    EXPECT_EQ(q.Expression(), c.A1);
  }
  auto f = Parse("A:C");
  const TsFormulaNode& n = f->Nodes().back();
  EXPECT_EQ(n.Range.Row1, 0u);
  EXPECT_EQ(n.Range.Row2, kWholeColumnLastRow);
  EXPECT_EQ(n.Range.Col2, 2u);
  // A range of all rows written with its corners stays a cell range when relative.
  EXPECT_EQ(RoundTrip("A1:A1048576"), "A1:A1048576");
  // Not whole columns or rows: mixed or broken forms.
  for (const char* bad : {"SUM(A:1)", "SUM(1:A)", "SUM(A:)", "SUM(:A)", "SUM(0:1)"})
    EXPECT_NE(Error(bad), "no error") << bad;
  for (const char* bad : {"[.A:.1]", "[.A:.]", "[.1:.A]", "[.$:.A]"})
    EXPECT_NE(Error(bad, fdOpenDocument), "no error") << bad;
  // Row ranges are told apart from numbers.
  EXPECT_EQ(RoundTrip("1+2:2*3"), "1+2:2*3");
}

TEST_F(ParserTest, Structure) {
  EXPECT_EQ(Kinds("=1+2"), Kinds("1+2"));
  EXPECT_EQ(Kinds("12"), (std::vector<TsFormulaNodeKind>{nkInteger}));
  EXPECT_EQ(Kinds("12.0"), (std::vector<TsFormulaNodeKind>{nkFloat}));
  EXPECT_EQ(Kinds("99999999999999999999"), (std::vector<TsFormulaNodeKind>{nkFloat}));
  EXPECT_EQ(Kinds("2^3^2"), (std::vector<TsFormulaNodeKind>{nkInteger, nkInteger, nkPower,
                                                            nkInteger, nkPower}));
  EXPECT_EQ(Kinds("-2^2"), (std::vector<TsFormulaNodeKind>{nkInteger, nkUMinus, nkInteger, nkPower}));
  EXPECT_EQ(Kinds("-5%"), (std::vector<TsFormulaNodeKind>{nkInteger, nkUMinus, nkPercent}));
  // "&" below "+": "a"&1+2 is "a"&(1+2)
  EXPECT_EQ(Kinds("\"a\"&1+2"),
            (std::vector<TsFormulaNodeKind>{nkString, nkInteger, nkInteger, nkAdd, nkConcat}));
  // comparisons chain to the left
  EXPECT_EQ(Kinds("A1=B1=C1"),
            (std::vector<TsFormulaNodeKind>{nkCell, nkCell, nkEqual, nkCell, nkEqual}));
  EXPECT_EQ(Kinds("AND()"), (std::vector<TsFormulaNodeKind>{nkFunction}));
  EXPECT_EQ(Parse("AND()")->Nodes()[0].Func.ArgCount, 0u);
  EXPECT_EQ(Parse("ROW()")->Nodes()[0].Func.ArgCount, 0u);
  EXPECT_EQ(Kinds("IF(A1,,3)"),
            (std::vector<TsFormulaNodeKind>{nkCell, nkMissingArg, nkInteger, nkFunction}));
  // LOG with one argument: the optional one is left out
  EXPECT_EQ(Parse("LOG(8)")->Nodes().back().Func.ArgCount, 1u);
}

TEST_F(ParserTest, References) {
  auto f = Parse("B2:A1");
  const TsFormulaNode& r = f->Nodes()[0];
  ASSERT_EQ(r.Kind, nkRange);
  EXPECT_EQ(r.Range.Row1, 0u);
  EXPECT_EQ(r.Range.Col1, 0u);
  EXPECT_EQ(r.Range.Row2, 1u);
  EXPECT_EQ(r.Range.Col2, 1u);
  f = Parse("$B$2:A1");  // flags follow their corners
  EXPECT_EQ(f->Nodes()[0].RelFlags(), (TsRelativeFlags{rfRow, rfCol}));
  f = Parse("Sheet1:Sheet2!A1");
  EXPECT_EQ(f->Nodes()[0].Kind, nkRange);
  EXPECT_EQ(f->Nodes()[0].Range.Sheet2, 1);
  f = Parse("Sheet2!A1");
  EXPECT_EQ(f->Nodes()[0].Kind, nkCell);
  EXPECT_EQ(f->Nodes()[0].Cell.Sheet, 1);
  EXPECT_TRUE(f->Has3DLinks());
  // an unknown sheet is a broken reference, printed as #REF!
  EXPECT_EQ(RoundTrip("Nowhere!A1+1"), "#REF!+1");
  EXPECT_EQ(RoundTrip("SUM(Nowhere!A1:B2)"), "SUM(#REF!)");
}

TEST_F(ParserTest, Errors) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"=", "The formula is empty"},
      {"1+", "Operand missing after \"+\" at position 3"},
      {"1&", "Operand missing after \"&\" at position 3"},
      {"1=", "Operand missing after \"=\" at position 3"},
      {"1*", "Operand missing after \"*\" at position 3"},
      {"2^", "Operand missing after \"^\" at position 3"},
      {"1+-", "Operand missing after \"-\" at position 4"},
      {"(", "Operand missing after \"(\" at position 2"},
      {"SUM(1,", "Operand missing after \",\" at position 7"},
      {"1+*2", "Expected an operand at position 4, but got *"},
      {"*2", "Expected an operand at position 2, but got *"},
      {"1+)", "Expected an operand at position 4, but got )"},
      {"F$OO(1)", "Unknown identifier: F$OO"},
      {"FOO 1", "Badly terminated expression. Found token at position 6 : 1"},
      {"SUM(A1)!2", "Expected a reference at position 10, but got 2"},
      {"Sheet1!true", "Unknown identifier: true"},
      {"ROUND(1)", "no error"},  // ROUND's digits may be left out, as other programs allow
      {"ROUND(1,2,3)", "Expected right bracket at position 11, but got ,"},
      {"ROUND()", "Expected comma (,) at position 8, but got )"},
      {"IF(TRUE)", "Expected comma (,) at position 9, but got )"},
      {"SUM(1 2)", "Expected comma (,) at position 8, but got 2"},
      {"PI 1", "Badly terminated expression. Found token at position 5 : 1"},
      {"PI(1)", "Expected right bracket at position 5, but got 1"},
      {"(1", "Expected right bracket at position 3, but got end of formula"},
      {"1)", "Badly terminated expression. Found token at position 3 : )"},
      {"#n/a", "Unknown error type."},
      {"SUM(1", "Expected right bracket at position 6, but got end of formula"},
      {"'':Sheet1!A1", "Invalid parameters in cell range"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.text), c.message) << c.text;
  EXPECT_EQ(Error("1E "), "Unexpected character in number :  ");
  // A name the scanner could not read back is refused, also behind OpenDocument's "$".
  EXPECT_EQ(Error("$\\b", fdOpenDocument), "Unknown identifier: \\b");
}

// Inline arrays: "," columns and ";" rows, in OpenDocument ";" columns and "|" rows; constants
// only, every row of one length; through RPN unchanged.
TEST_F(ParserTest, InlineArrays) {
  for (const char* t : {"{1,2;3,4}", "SUM({1,-2.5,\"a\";TRUE,#N/A,0})*2", "{1;2;3}", "{7}"})
    EXPECT_EQ(RoundTrip(t), t) << t;
  EXPECT_EQ(RoundTrip("{ 1 , -+2 ; 3 , 4 }"), "{ 1 , -2 ; 3 , 4 }");
  EXPECT_EQ(Print("{1,2;3,4}", fdOpenDocument), "{1;2|3;4}");
  EXPECT_EQ(RoundTrip("SUM({1;2|3;4};[.A1])", fdOpenDocument), "SUM({1;2|3;4};[.A1])");
  EXPECT_EQ(Print("{1,2;3,4}", fdExcelR1C1), "{1,2;3,4}");

  TsSpreadsheetParser p(&sheets, 0);
  p.SetExpression("SUM({1,\"x\";FALSE,#REF!})+A1");
  TsRPNFormula rpn = p.GetRPNFormula();
  TsSpreadsheetParser q(&sheets, 0);
  q.SetRPNFormula(rpn);
  EXPECT_EQ(q.Expression(), "SUM({1,\"x\";FALSE,#REF!})+A1");

  for (const char* bad : {"{1,2;3}", "{A1,2}", "{1+2}", "{}", "{1,2", "{(1)}", "{-\"a\"}", "1;2"})
    EXPECT_NE(Error(bad), "no error") << bad;
}

TEST_F(ParserTest, NestingIsCapped) {
  std::string deep(300, '(');
  deep += "1";
  deep += std::string(300, ')');
  EXPECT_EQ(Error(deep), "Expression too deeply nested");
  std::string ok(200, '(');
  ok += "1";
  ok += std::string(200, ')');
  EXPECT_EQ(RoundTrip(ok), ok);
  std::string edge;
  for (int i = 1; i < kMaxFormulaNesting; ++i) edge += "ABS(";
  edge += "1" + std::string(kMaxFormulaNesting - 1, ')');
  EXPECT_EQ(RoundTrip(edge), edge);
  std::string calls;
  for (int i = 0; i < 300; ++i) calls += "ABS(";
  calls += "1" + std::string(300, ')');
  EXPECT_EQ(Error(calls), "Expression too deeply nested");
}

TEST_F(ParserTest, LongChainsNeedNoDeepStack) {
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  EXPECT_EQ(RoundTrip(sum), sum);
  std::string signs(100000, '-');
  signs += "1";
  EXPECT_EQ(RoundTrip(signs), signs);
}

TEST_F(ParserTest, Localized) {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  TsSpreadsheetParser p(&sheets, 0);
  p.SetDialect(fdOpenDocument);
  p.SetLocalizedExpression(fs, "ROUND(1,5;2)");
  EXPECT_EQ(p.GetLocalizedExpression(fs), "ROUND(1,5;2)");
  EXPECT_EQ(p.GetLocalizedExpression(DefaultFormatSettings()), "ROUND(1.5;2)");
}

TEST_F(ParserTest, SameTextShortCut) {
  TsSpreadsheetParser p(&sheets, 0);
  EXPECT_THROW(p.SetExpression("1+"), EExprParser);
  // a failed text has no tree: setting it again fails again instead of passing silently
  EXPECT_THROW(p.SetExpression("1+"), EExprParser);
  p.SetExpression("SUM(1,2)");
  p.SetExpression("SUM(1,2)");
  EXPECT_EQ(p.Expression(), "SUM(1,2)");
  // the same text under other separators is parsed again
  p.SetDialect(fdOpenDocument);
  EXPECT_THROW(p.SetExpression("SUM(1,2)"), EExprParser);
}

TEST_F(ParserTest, FloatsPrintShortestExact) {
  for (double v : {5e-324, 1.7976931348623157e308, 0.1, 1.0 / 3.0, 123456789.123456789, 1e-7, 2.5e300, 0.30000000000000004,
                   9007199254740993.0, 1e15, 123456789012345.0}) {
    std::string s = FormulaFloatToStr(v);
    auto f = ParseFormula(s, TsFormulaEnv{});
    const TsFormulaNode& n = f->Nodes()[0];
    double back = n.Kind == nkFloat ? n.FloatValue : static_cast<double>(n.IntValue);
    EXPECT_EQ(back, v) << s;
  }
  EXPECT_EQ(FormulaFloatToStr(0.1), "0.1");
  EXPECT_EQ(FormulaFloatToStr(1.0 / 3.0), "0.3333333333333333");
  EXPECT_EQ(FormulaFloatToStr(12.0), "12");
  EXPECT_EQ(FormulaFloatToStr(-1.5e-7, ','), "-1,5E-7");
  EXPECT_EQ(FormulaFloatToStr(1e15), "1E15");
  EXPECT_EQ(FormulaFloatToStr(0.0001), "0.0001");
}

TEST_F(ParserTest, OwnIdentifiersAndCategories) {
  TsExpressionParser plain(&sheets, 0);
  EXPECT_THROW(plain.SetExpression("SUM(1)"), EExprParser);  // no built-ins enabled
  plain.SetBuiltIns({bcMath});
  plain.SetExpression("ABS(1)");
  EXPECT_THROW(plain.SetExpression("SUM(1)"), EExprParser);
  plain.Identifiers().AddVariable("Rate", rtFloat, "0.5");
  plain.SetExpression("rate*2");
  EXPECT_EQ(plain.Expression(), "Rate*2");
  EXPECT_THROW(plain.GetRPNFormula(), EExprParser);
}

TEST_F(ParserTest, SmallHeapPerFormula) {
  auto f = Parse("=A1+1");
  EXPECT_LE(f->HeapBytes() + sizeof(TsCompiledFormula) + 16, 256u);
  EXPECT_LE(sizeof(TsFormulaNode), 40u);
}

}  // namespace
}  // namespace orla

#include "orla/formula/workbook_context.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

TEST(WorkbookContext, SheetsOfAWorkbook) {
  TsWorkbook wb;
  wb.AddWorksheet("Data");
  wb.AddWorksheet("Other Sheet");
  TsWorkbookFormulaContext ctx(wb);
  TsSpreadsheetParser p(&ctx, 0);
  p.SetExpression("SUM('other sheet'!A1:B2)+data!C3");
  EXPECT_EQ(p.Expression(), "SUM('Other Sheet'!A1:B2)+Data!C3");
  TsRPNFormula rpn = p.GetRPNFormula();
  EXPECT_EQ(rpn[0].Sheet, 1);
  // the sheet goes away: its references print as #REF!
  wb.RemoveWorksheet(wb.GetWorksheetByIndex(1));
  EXPECT_EQ(p.Expression(), "SUM(#REF!)+Data!C3");
}

TEST(WorkbookContext, NonAsciiSheetNames) {
  TsWorkbook wb;
  wb.AddWorksheet("Data");
  wb.AddWorksheet("\xC3\x9C" "bersicht");
  TsWorkbookFormulaContext ctx(wb);
  TsSpreadsheetParser p(&ctx, 0);
  p.SetExpression("\xC3\x9C" "bersicht!A1*2");  // the name starts with a non-ASCII letter
  EXPECT_EQ(p.GetRPNFormula()[0].Sheet, 1);
  EXPECT_EQ(p.Expression(), "\xC3\x9C" "bersicht!A1*2");
}

}  // namespace
}  // namespace orla
