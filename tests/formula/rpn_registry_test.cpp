/*
 * Checks the conversion between parsed formulas and flat arrays in reverse Polish order, and the
 * registry that supplies function names, argument counts and codes. Chains built by nested helper
 * calls become arrays, a parser turns them into a formula, and the printed text is compared. Other
 * tests go from text to array, or both ways. The registry tests read the shared built-in table,
 * but add definitions only to a local set, so they leave that table unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "orla/formula/exceptions.h"
#include "orla/formula/parser.h"
#include "orla/formula/registry.h"
#include "orla/model/rpn.h"

namespace orla {
namespace {

class RPNTest : public ::testing::Test {
 protected:
  TsSheetListContext sheets{{"Sheet1", "Sheet2"}};

  std::string FromRPN(PRPNItem chain) {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetRPNFormula(CreateRPNFormula(chain, true));
    return p.Expression();
  }
  // Returns the exception text, or "no error" when the chain is accepted, so an unexpected success
  // shows up as a failed comparison. A rejected chain must also leave the parser without a
  // formula.
  std::string RPNError(PRPNItem chain) {
    TsSpreadsheetParser p(&sheets, 0);
    try {
      p.SetRPNFormula(CreateRPNFormula(chain, true));
    } catch (const EExprParser& e) {
      EXPECT_FALSE(p.HasFormula());
      return e.what();
    }
    return "no error";
  }
};

TEST_F(RPNTest, TreeToArray) {
  TsSpreadsheetParser p(&sheets, 0);
  p.SetExpression("1+2");
  TsRPNFormula rpn = p.GetRPNFormula();
  ASSERT_EQ(rpn.size(), 3u);
  EXPECT_EQ(rpn[0].ElementKind, fkInteger);
  EXPECT_EQ(rpn[0].IntValue, 1);
  EXPECT_EQ(rpn[1].ElementKind, fkInteger);
  EXPECT_EQ(rpn[1].IntValue, 2);
  EXPECT_EQ(rpn[2].ElementKind, fkAdd);

  p.SetExpression("ROUND(Sheet2!A1,2)+SUM(A1:B2,1,2)+LOG(2)");
  rpn = p.GetRPNFormula();
  // Operands come before their operator: elements 0 to 2 are the ROUND call, 3 to 6 the SUM call,
  // 7 the first plus, 8 and 9 the LOG call, 10 the last plus.
  ASSERT_EQ(rpn.size(), 11u);
  EXPECT_EQ(rpn[0].ElementKind, fkCellValue3D);
  EXPECT_EQ(rpn[0].Sheet, 1);
  EXPECT_EQ(rpn[2].FuncName, "ROUND");
  EXPECT_EQ(rpn[2].ParamsNum, 2);
  EXPECT_EQ(rpn[3].ElementKind, fkCellRange);
  EXPECT_EQ(rpn[6].FuncName, "SUM");
  EXPECT_EQ(rpn[6].ParamsNum, 3);
  EXPECT_EQ(rpn[9].FuncName, "LOG");
  EXPECT_EQ(rpn[9].ParamsNum, 1);

  // copy mode shifts relative references only
  TsScratchCell srcCell, dstCell;
  TCell& src = *srcCell;
  TCell& dst = *dstCell;
  src.Row = 2, src.Col = 2;  // C3
  dst.Row = 4, dst.Col = 3;  // D5
  p.SetExpression("A1+$A$1+A$1");
  // The move from C3 to D5 is two rows down and one column right, so A1 at (0,0) reads as (2,1),
  // which is B3. In A$1 only the column moves. Element 2 is the first plus, so the third reference
  // is element 3.
  p.SetCopyCells(&src, &dst);
  rpn = p.GetRPNFormula();
  EXPECT_EQ(rpn[0].Row, 2);
  EXPECT_EQ(rpn[0].Col, 1);
  EXPECT_EQ(rpn[1].Row, 0);
  EXPECT_EQ(rpn[1].Col, 0);
  EXPECT_EQ(rpn[3].Row, 0);
  EXPECT_EQ(rpn[3].Col, 1);
  EXPECT_EQ(p.Expression(), "B3+$A$1+B$1");
}

TEST_F(RPNTest, ArrayToTree) {
  // The innermost call is the first element of the array: this chain reads 1, 2, plus. The next
  // one reads 2, 1, minus, which pins the operand order.
  EXPECT_EQ(FromRPN(RPNOperator(fkAdd, RPNInteger(2, RPNInteger(1, nullptr)))), "1+2");
  EXPECT_EQ(FromRPN(RPNOperator(fkSub, RPNInteger(1, RPNInteger(2, nullptr)))), "2-1");
  TsRelativeFlags rel{rfRow, rfCol};
  EXPECT_EQ(FromRPN(RPNOperator(fkMul, RPNInteger(2, RPNParenthesis(RPNCellValue(0, 0, rel,
                                                                                   nullptr))))),
            "(A1)*2");
  // fixed count from the registry, variable count from the element
  EXPECT_EQ(FromRPN(RPNFuncFixed("ROUND", RPNInteger(2, RPNNumber(1.5, nullptr)))),
            "ROUND(1.5,2)");
  // The 3 after the name is the argument count; the tree builder takes that many operands from the
  // elements before the call.
  EXPECT_EQ(FromRPN(RPNFunc("SUM", 3, RPNInteger(3, RPNInteger(2, RPNInteger(1, nullptr))))),
            "SUM(1,2,3)");
  // a range with one sheet
  EXPECT_EQ(FromRPN(RPNCellRange3D(1, 0, 0, -1, 1, 1, rel | TsRelativeFlags{rfRow2, rfCol2},
                                   nullptr)),
            "Sheet2!A1:B2");
  // Empty flags make all four coordinates absolute, hence the dollar signs.
  EXPECT_EQ(FromRPN(RPNCellRange3D(0, 0, 0, 1, 1, 1, {}, nullptr)), "Sheet1:Sheet2!$A$1:$B$2");
  // elements below the root's operands are ignored
  EXPECT_EQ(FromRPN(RPNInteger(7, RPNInteger(9, nullptr))), "7");
  EXPECT_EQ(FromRPN(RPNString("a\"b", RPNBool(true, nullptr))), "\"a\"\"b\"");
  EXPECT_EQ(FromRPN(RPNErr(errArgError, nullptr)), "#N/A");
  EXPECT_EQ(FromRPN(RPNFunc("IF", 3, RPNInteger(3, RPNMissingArg(RPNBool(false, nullptr))))),
            "IF(FALSE,,3)");
  // broken references
  EXPECT_EQ(FromRPN(RPNCellValue(-1, 0, rel, nullptr)), "#REF!");
  // The list holds two sheets, so indexes 5 and 9 do not exist. Such a reference becomes an error
  // value in the formula instead of making the load fail.
  EXPECT_EQ(FromRPN(RPNCellValue3D(5, 0, 0, rel, nullptr)), "#REF!");
  EXPECT_EQ(FromRPN(RPNCellRange3D(0, 0, 0, 9, 1, 1, rel, nullptr)), "#REF!");

  TsSpreadsheetParser p(&sheets, 0);
  // An empty array means no formula and is not reported as malformed.
  p.SetRPNFormula(TsRPNFormula());
  EXPECT_FALSE(p.HasFormula());
  EXPECT_TRUE(CreateRPNFormula(nullptr, true).empty());
}

TEST_F(RPNTest, MalformedArrays) {
  const char* kMalformed = "Malformed RPN formula";
  EXPECT_EQ(RPNError(RPNOperator(fkAdd, RPNInteger(1, nullptr))), kMalformed);
  EXPECT_EQ(RPNError(RPNOperator(fkUMinus, nullptr)), kMalformed);
  EXPECT_EQ(RPNError(RPNFunc("SUM", 4, RPNInteger(1, nullptr))), kMalformed);
  // Two operands are present here, so it is the element kind itself that is refused.
  EXPECT_EQ(RPNError(RPNOperator(fkList, RPNInteger(1, RPNInteger(1, nullptr)))), kMalformed);
  EXPECT_EQ(RPNError(RPNOperator(fkCellOffset, nullptr)), kMalformed);
  EXPECT_EQ(RPNError(RPNOperator(static_cast<TsFormulaElementKind>(99), nullptr)), kMalformed);
  // LOG with one argument is valid as text, but the fixed form carries no count and relies on the
  // registry, which can supply one only if the function's count cannot vary.
  EXPECT_EQ(RPNError(RPNFuncFixed("LOG", RPNInteger(1, nullptr))), kMalformed);
  EXPECT_EQ(RPNError(RPNFunc("NO SUCH", 0, nullptr)), "Unknown identifier: NO SUCH");
  EXPECT_EQ(RPNError(RPNFuncFixed("NOSUCH", nullptr)), "Unknown identifier: NOSUCH");
  EXPECT_EQ(RPNError(RPNFunc("IF", 1, RPNBool(true, nullptr))),
            "Invalid argument count for function IF");
  TsRPNFormula bad(1);
  bad[0].ElementKind = fkError;
  bad[0].IntValue = 77;
  TsSpreadsheetParser p(&sheets, 0);
  EXPECT_THROW(p.SetRPNFormula(bad), EExprParser);
}

TEST_F(RPNTest, RoundTrips) {
  // The printed text must equal the input exactly, so the cases cover parentheses, an empty last
  // argument, chained comparisons, a percent sign and a call with no arguments.
  for (const char* t : {"1+2*3", "-(1+2)", "IF(A1>0,SUM(A1:B10),)", "\"a\"&1+2", "A1=B1=C1",
                        "Sheet2!$A$1*50%", "COUNT()", "CONCATENATE(\"x\",1.25,TRUE,#DIV/0!)"}) {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetExpression(t);
    TsRPNFormula rpn = p.GetRPNFormula();
    TsSpreadsheetParser q(&sheets, 0);
    q.SetRPNFormula(rpn);
    EXPECT_EQ(q.Expression(), t);
  }
}

TEST(Registry, Table) {
  const TsBuiltInExpressionManager& m = GetBuiltInExpressionManager();
  EXPECT_EQ(m.IdentifierCount(), static_cast<int>(BuiltInFunctionRows().size()));
  EXPECT_EQ(m.IdentifierByExcelCode(0)->Name(), "COUNT");
  EXPECT_EQ(m.IdentifierByExcelCode(1)->Name(), "IF");
  EXPECT_EQ(m.IdentifierByExcelCode(9999), nullptr);
  // AVERAGEIF stores -1 as its code, so a lookup of -1 must not match it.
  EXPECT_EQ(m.IdentifierByExcelCode(-1), nullptr);  // AVERAGEIF has no number
  EXPECT_EQ(m.FindIdentifier("sum"), m.FindIdentifier("SUM"));
  EXPECT_EQ(m.FindIdentifier("Sum"), &m.IdentifierByName("SUM"));
  EXPECT_THROW(m.IdentifierByName("NOPE"), EExprParser);
  // Position and code are separate numberings: position 0 is ABS while code 0 is COUNT.
  EXPECT_EQ(m.GetIdentifier(0).Name(), "ABS");
  EXPECT_EQ(m.GetIdentifier(98).Name(), "ROW");
  const TsExprIdentifierDef& sum = m.IdentifierByName("SUM");
  EXPECT_EQ(sum.Category(), bcStatistics);
  EXPECT_EQ(sum.ResultType(), rtFloat);
  EXPECT_EQ(sum.FunctionCallBack(), nullptr);
  EXPECT_EQ(m.IdentifierByName("AVERAGEIF").ExcelCode(), -1);
}

TEST(Registry, ParameterStrings) {
  TsExprIdentifierDefs defs;
  // The plus sign is not a parameter type: it is dropped from the type string and turns the
  // argument count into -1.
  const TsExprIdentifierDef& f = defs.AddFunction("F1", 'F', "F+", 1, TsExprFunctionCallBack{});
  EXPECT_EQ(f.ParameterTypes(), "F");
  EXPECT_TRUE(f.VariableArgumentCount());
  EXPECT_EQ(f.ArgumentCount(), -1);
  EXPECT_FALSE(f.HasFixedArgumentCount());
  // A lowercase letter marks an optional argument, giving three arguments with two required.
  // Argument positions count from 1, so 4 lies past the end and is not optional.
  const TsExprIdentifierDef& s = defs.AddFunction("F2", 'f', "SSs", 2, TsExprFunctionCallBack{});
  EXPECT_EQ(s.ResultType(), rtFloat);
  EXPECT_EQ(s.ArgumentCount(), 3);
  EXPECT_TRUE(s.IsOptionalArgument(3));
  EXPECT_FALSE(s.IsOptionalArgument(4));
  EXPECT_FALSE(s.HasFixedArgumentCount());
  EXPECT_EQ(s.RequiredArgumentCount(), 2);
  const TsExprIdentifierDef& e = defs.AddFunction("F3", 'S', "", 3, TsExprFunctionCallBack{});
  EXPECT_EQ(e.ArgumentCount(), 0);
  EXPECT_TRUE(e.HasFixedArgumentCount());

  try {
    defs.AddFunction("F4", 'x', "", 4, TsExprFunctionCallBack{});
    FAIL();
  } catch (const EExprParser& ex) {
    EXPECT_STREQ(ex.what(), "\"x\" is not a valid return type indicator");
  }
  EXPECT_THROW(defs.AddFunction("F5", 'F', "FQ", 5, TsExprFunctionCallBack{}), EExprParser);
  try {
    // Names clash regardless of case, so "f1" collides with "F1"; the message quotes the name as
    // it was passed.
    defs.AddFunction("f1", 'F', "F", 6, TsExprFunctionCallBack{});
    FAIL();
  } catch (const EExprParser& ex) {
    EXPECT_STREQ(ex.what(), "An identifier with name \"f1\" already exists.");
  }
  // failed additions leave nothing behind
  EXPECT_EQ(defs.Count(), 3);
  EXPECT_EQ(defs.IndexOfIdentifier(""), -1);
  EXPECT_EQ(defs.IndexOfIdentifierByExcelCode(2), 1);

  const TsBuiltInExpressionManager& m = GetBuiltInExpressionManager();
  EXPECT_EQ(m.IdentifierByName("AND").RequiredArgumentCount(), 0);
  EXPECT_EQ(m.IdentifierByName("IF").RequiredArgumentCount(), 2);
  EXPECT_EQ(m.IdentifierByName("SUBSTITUTE").RequiredArgumentCount(), 3);
}

}  // namespace
}  // namespace orla
