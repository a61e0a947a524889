#include <gtest/gtest.h>

#include <string>

#include "orla/formula/formula.h"
#include "orla/formula/parser.h"
#include "orla/formula/ref_shift.h"

namespace orla {
namespace {

struct ShiftCase {
  const char* formula;
  int64_t dRow, dCol;
  const char* moved;  // nullptr: unchanged
};

// A formula moved with its cell, printed back in A1 notation.
class RefShiftTest : public ::testing::Test {
 protected:
  TsSheetListContext sheets{{"Sheet1", "Other"}};
  TsFormulaEnv env;
  void SetUp() override {
    env.Context = &sheets;
    env.SheetIndex = 0;
  }
  std::string Moved(const char* text, int64_t dRow, int64_t dCol, bool& changed) {
    auto f = ParseFormula(text, env);
    changed = ShiftFormulaReferences(*f, dRow, dCol);
    return FormulaToString(*f, env);
  }
};

TEST_F(RefShiftTest, RelativePartsFollowTheCellAbsoluteOnesStay) {
  const ShiftCase cases[] = {
      {"B8*2", -7, 0, "B1*2"},
      {"B1*2", 7, 0, "B8*2"},
      {"$B$8*2", -7, 3, nullptr},
      {"$B8+B$8", -7, 2, "$B1+D$8"},
      {"SUM(A1:B3)", 2, 1, "SUM(B3:C5)"},
      {"SUM($A$1:A3)", 4, 0, "SUM($A$1:A7)"},
      {"Other!C3+'Other'!$C$3", 1, 1, "Other!D4+Other!$C$3"},
      {"Sheet1:Other!$A$1", 4, 4, nullptr},
      {"SUM(Sheet1:Other!A1:B2)", 1, 0, "SUM(Sheet1:Other!A2:B3)"},
      // Whole columns keep their rows, whole rows their columns.
      {"SUM(B:B)+SUM(2:2)", 5, 1, "SUM(C:C)+SUM(7:7)"},
      {"SUM($B:$B)+SUM($2:$2)", 5, 1, nullptr},
      // Names and constants are not references.
      {"Rate*\"A1\"+TRUE", 3, 3, nullptr},
  };
  for (const ShiftCase& c : cases) {
    bool changed = false;
    const std::string got = Moved(c.formula, c.dRow, c.dCol, changed);
    EXPECT_EQ(got, c.moved ? c.moved : c.formula) << c.formula;
    EXPECT_EQ(changed, c.moved != nullptr) << c.formula;
  }
}

TEST_F(RefShiftTest, ReferencesThatLeaveTheSheetBecomeRefErrors) {
  const ShiftCase cases[] = {
      {"B2*2", -2, 0, "#REF!*2"},
      {"B2+$A$1", 0, -2, "#REF!+$A$1"},
      {"SUM(A1:A3)+A3", -1, 0, "SUM(#REF!)+A2"},  // a range goes as a whole
      {"A1048576", 1, 0, "#REF!"},
      {"XFD1+1", 0, 1, "#REF!+1"},
      {"Other!A1", -1, 0, "#REF!"},
  };
  for (const ShiftCase& c : cases) {
    bool changed = false;
    EXPECT_EQ(Moved(c.formula, c.dRow, c.dCol, changed), c.moved) << c.formula;
    EXPECT_TRUE(changed) << c.formula;
  }
  // A broken reference stays broken whatever moves next.
  auto f = ParseFormula("B1", env);
  ShiftFormulaReferences(*f, -5, 0);
  EXPECT_FALSE(ShiftFormulaReferences(*f, 10, 0));
  EXPECT_EQ(FormulaToString(*f, env), "#REF!");
}

TEST_F(RefShiftTest, CornersThatPassEachOtherKeepTheRangeInOrder) {
  // The absolute corner stays at row 5; the relative one moves past it. The range reads the
  // same rows as a copy of it would, and keeps moving correctly afterwards.
  auto f = ParseFormula("SUM(A$5:A7)", env);
  ShiftFormulaReferences(*f, -4, 0);
  EXPECT_EQ(FormulaToString(*f, env), "SUM(A3:A$5)");
  const TsFormulaNode& n = f->Node(0);
  ASSERT_EQ(n.Kind, nkRange);
  EXPECT_LE(n.Range.Row1, n.Range.Row2);
  ShiftFormulaReferences(*f, 4, 0);
  EXPECT_EQ(FormulaToString(*f, env), "SUM(A$5:A7)");
}

TEST_F(RefShiftTest, ReferencesIntoOtherWorkbooksFollowToo) {
  auto f = ParseFormula("[b.xlsx]Sheet1!B2+[b.xlsx]Sheet1!$B$2+SUM([b.xlsx]Sheet1!A1:A2)", env);
  EXPECT_TRUE(ShiftFormulaReferences(*f, 2, 1));
  const std::string text = FormulaToString(*f, env);
  EXPECT_NE(text.find("Sheet1!C4+"), std::string::npos) << text;
  EXPECT_NE(text.find("Sheet1!$B$2+"), std::string::npos) << text;
  EXPECT_NE(text.find("Sheet1!B3:B4)"), std::string::npos) << text;
}

}  // namespace
}  // namespace orla
