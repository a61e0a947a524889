// Data validations of a sheet: which one covers a cell, and what each kind accepts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "orla/model/data_validation.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Builds a validation from its ranges and kind alone; all else keeps its default. A range is given
// as first row, first column, last row, last column, counted from zero, so {0, 1, 4, 1} is B1:B5.
TsDataValidation Over(std::vector<TsCellRange> ranges,
                      TsValidationKind kind = TsValidationKind::Any) {
  TsDataValidation v;
  v.Ranges = std::move(ranges);
  v.Kind = kind;
  return v;
}

TEST(DataValidation, LookupFindsTheFirstCoveringValidation) {
  TsDataValidations dvs;
  dvs.Add(Over({{0, 1, 4, 1}}));                   // B1:B5
  dvs.Add(Over({{2, 0, 2, 3}, {10, 10, 10, 10}}));  // A3:D3 and K11
  dvs.Add(Over({{3, 3, 1, 1}}));                    // corners given swapped: B2:D4
  // Without a range there is nothing to cover, so the validation is refused with -1 instead of an
  // index.
  EXPECT_EQ(dvs.Add(Over({})), -1);
  const struct {
    uint32_t row, col;
    int32_t index;
  } cases[] = {
      {0, 1, 0}, {4, 1, 0}, {5, 1, -1}, {2, 1, 0},   // B3: the first added wins
      {2, 0, 1}, {2, 3, 1}, {10, 10, 1}, {10, 11, -1},
      {3, 3, 2}, {1, 2, 2}, {0, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dvs.IndexAt(c.row, c.col), c.index) << c.row << "," << c.col;
  // Removing shifts later validations down by one: A3:D3 goes from 1 to 0 and now answers for B3,
  // and B2:D4 goes from 2 to 1.
  dvs.Remove(0);
  EXPECT_EQ(dvs.IndexAt(0, 1), -1);
  EXPECT_EQ(dvs.IndexAt(2, 1), 0);
  EXPECT_EQ(dvs.IndexAt(1, 2), 1);
}

// Many validations, single cells, whole columns and overlapping blocks: the index answers as a
// walk over all of them does.
TEST(DataValidation, IndexAgreesWithAFullWalk) {
  TsDataValidations dvs;
  // A fixed seed draws the same ranges and cells in each run, so a failure can be repeated.
  std::mt19937 gen(7);
  auto rng = [&gen]() { return static_cast<uint32_t>(gen()); };
  std::vector<TsCellRange> all;
  for (uint32_t i = 0; i < 3000; ++i) {
    TsCellRange r;
    // Three shapes in turn: one cell, a whole column from 60 to 99, and a block of up to 30 rows
    // by 5 columns.
    switch (i % 3) {
      case 0: r = {rng() % 500, rng() % 50, 0, 0}; r.Row2 = r.Row1; r.Col2 = r.Col1; break;
      case 1: r = {0, 60 + i % 40, 1048575, 60 + i % 40}; break;
      default: r = {rng() % 400, rng() % 40, 0, 0}; r.Row2 = r.Row1 + rng() % 30; r.Col2 = r.Col1 + rng() % 5;
    }
    // Each validation is added with one range, so a position in this list is also its index in
    // dvs.
    all.push_back(r);
    dvs.Add(Over({r}));
  }
  for (int k = 0; k < 2000; ++k) {
    // Columns 50 to 59 and 100 to 109 lie in no range, so misses are tried as well as hits.
    const uint32_t row = rng() % 520, col = rng() % 110;
    int32_t expect = -1;
    // The walk stops at the first range that holds the cell, since the earliest added wins where
    // ranges overlap.
    for (size_t i = 0; i < all.size() && expect < 0; ++i)
      if (row >= all[i].Row1 && row <= all[i].Row2 && col >= all[i].Col1 && col <= all[i].Col2)
        expect = static_cast<int32_t>(i);
    ASSERT_EQ(dvs.IndexAt(row, col), expect) << row << "," << col;
  }
}

// Adding never moves the validations already there: one found before thousands more are added
// is still read at the same place, and the index built after them finds every one.
TEST(DataValidation, ValidationsStayInPlaceAsMoreAreAdded) {
  TsDataValidations dvs;
  TsDataValidation first = Over({{0, 0, 0, 0}}, TsValidationKind::List);
  first.ListItems = {"kept"};
  first.ErrorMessage = std::string(40, 'x');  // heap-held, so a moved item would show
  ASSERT_EQ(dvs.Add(std::move(first)), 0);
  // This lookup comes before the other validations are added, so the lookups at the end also show
  // that an earlier lookup does not hide later additions.
  const TsDataValidation* seen = dvs.At(0u, 0u);
  ASSERT_NE(seen, nullptr);
  constexpr uint32_t kMore = 20000;
  for (uint32_t i = 1; i <= kMore; ++i) {
    // Each validation covers one cell in a row of its own, so the row number is also the index
    // expected from Add and IndexAt.
    TsDataValidation v = Over({{i, i % 7, i, i % 7}});
    v.ErrorMessage = std::to_string(i);
    ASSERT_EQ(dvs.Add(std::move(v)), static_cast<int32_t>(i));
  }
  EXPECT_EQ(dvs.At(0u, 0u), seen);
  EXPECT_EQ(seen->ListItems, std::vector<std::string>{"kept"});
  EXPECT_EQ(seen->ErrorMessage, std::string(40, 'x'));
  ASSERT_EQ(dvs.Count(), size_t{kMore} + 1);
  uint32_t i = 0;
  for (const TsDataValidation& v : dvs.Items()) {
    ASSERT_EQ(dvs.IndexAt(i, i % 7), static_cast<int32_t>(i));
    if (i > 0) {
      ASSERT_EQ(v.ErrorMessage, std::to_string(i));
    }
    ++i;
  }
  EXPECT_EQ(i, kMore + 1);
}

TsValidationInput Num(double v) {
  TsValidationInput in;
  in.Type = TsValidationInput::viNumber;
  in.Number = v;
  return in;
}
// Text stays text even when it looks like a number, so Txt("5") fails a whole-number rule from 1
// to 10 that the number 5 meets.
TsValidationInput Txt(std::string s) {
  TsValidationInput in;
  in.Type = TsValidationInput::viText;
  in.Text = std::move(s);
  return in;
}

TEST(DataValidation, CheckByKind) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("S");
  TsWorksheet* other = wb.AddWorksheet("Other");
  sh->WriteNumberAt(0, 0, 3);         // A1: a lower bound read by reference
  sh->WriteTextAt(0, 7, "North");     // H1:H3 the source of a list
  sh->WriteTextAt(1, 7, "South");
  sh->WriteNumberAt(2, 7, 42);
  other->WriteTextAt(0, 0, "Red");
  sh->WriteNumberAt(5, 8, 4);         // I6, I7: read by the custom rule
  sh->WriteNumberAt(6, 8, 5);

  using K = TsValidationKind;
  using O = TsValidationOperator;
  auto make = [](K kind, O op, std::string f1, std::string f2 = "") {
    TsDataValidation v;
    v.Kind = kind;
    v.Operator = op;
    v.Formula1 = std::move(f1);
    v.Formula2 = std::move(f2);
    v.AllowBlank = false;
    return v;
  };
  struct Case {
    const char* what;
    TsDataValidation v;
    uint32_t row, col;  // the cell checked; the validation covers rows 5..9 of its column
    TsValidationInput in;
    bool ok;
  };
  TsDataValidation inline_ = make(K::List, O::Between, "");
  // The items are held as text, yet the number 12 matches the item "12", and letter case is
  // ignored.
  inline_.ListItems = {"Apple", "pear", "12"};
  TsDataValidation blank = make(K::WholeNumber, O::Between, "1", "10");
  blank.AllowBlank = true;
  // Bounds may be literals, references or formulas: $A$1 holds 3, so the whole number 3 passes and
  // 2 fails, and DATE(2024,1,1) is the serial 45292. "héllo" is five characters but six bytes in
  // UTF-8, so it meets a limit of 5 only when characters are counted.
  const Case cases[] = {
      {"inline item, other case", inline_, 5, 1, Txt("APPLE"), true},
      {"inline number item", inline_, 5, 1, Num(12), true},
      {"not an inline item", inline_, 5, 1, Txt("plum"), false},
      {"range item", make(K::List, O::Between, "$H$1:$H$3"), 5, 2, Txt("south"), true},
      {"range number item", make(K::List, O::Between, "$H$1:$H$3"), 5, 2, Num(42), true},
      {"not a range item", make(K::List, O::Between, "$H$1:$H$3"), 5, 2, Txt("East"), false},
      {"other sheet item", make(K::List, O::Between, "Other!$A$1:$A$4"), 5, 2, Txt("red"), true},
      {"whole in", make(K::WholeNumber, O::Between, "$A$1", "10"), 5, 3, Num(3), true},
      {"whole below", make(K::WholeNumber, O::Between, "$A$1", "10"), 5, 3, Num(2), false},
      {"whole fraction", make(K::WholeNumber, O::Between, "1", "10"), 5, 3, Num(2.5), false},
      {"whole text", make(K::WholeNumber, O::Between, "1", "10"), 5, 3, Txt("5"), false},
      {"not between", make(K::WholeNumber, O::NotBetween, "1", "10"), 5, 3, Num(11), true},
      {"blank refused", make(K::WholeNumber, O::Between, "1", "10"), 5, 3, Txt(""), false},
      {"blank allowed", blank, 5, 3, TsValidationInput{}, true},
      {"decimal greater", make(K::Decimal, O::Greater, "0.5"), 5, 4, Num(0.51), true},
      {"decimal not greater", make(K::Decimal, O::Greater, "0.5"), 5, 4, Num(0.5), false},
      {"date from", make(K::Date, O::GreaterOrEqual, "DATE(2024,1,1)"), 5, 5, Num(45292), true},
      {"date before", make(K::Date, O::GreaterOrEqual, "DATE(2024,1,1)"), 5, 5, Num(45291), false},
      {"time between", make(K::Time, O::Between, "0.25", "0.75"), 5, 6, Num(0.5), true},
      {"time outside", make(K::Time, O::Between, "0.25", "0.75"), 5, 6, Num(0.8), false},
      {"length fits", make(K::TextLength, O::LessOrEqual, "5"), 5, 7, Txt("héllo"), true},
      {"length over", make(K::TextLength, O::LessOrEqual, "5"), 5, 7, Txt("hello!"), false},
      // The rule is written for I6 and moves with the cell: I7 holds 5, which is odd.
      {"custom at base", make(K::Custom, O::Between, "MOD(I6,2)=0"), 5, 8, Num(4), true},
      {"custom moved", make(K::Custom, O::Between, "MOD(I6,2)=0"), 6, 8, Num(5), false},
      {"operand that does not parse", make(K::Decimal, O::Equal, "1+"), 5, 4, Num(1), false},
  };
  for (const Case& c : cases) {
    // Cleared so that only this case's validation applies; several cases use the same column, and
    // the first one added would win.
    sh->DataValidations.Clear();
    TsDataValidation v = c.v;
    // The ranges are set before adding because a validation without any is refused. Row 5 is the
    // base of relative references, so at row 6 MOD(I6,2) reads I7, giving 5 mod 2 = 1 and a
    // refusal.
    v.Ranges = {{5, c.col, 9, c.col}};
    sh->DataValidations.Add(v);
    EXPECT_EQ(sh->DataValidations.Check(*sh, c.row, c.col, c.in), c.ok) << c.what;
  }
  // Outside every validation anything goes.
  EXPECT_TRUE(sh->DataValidations.Check(*sh, 0, 0, Txt("x")));
}

TEST(DataValidation, ListValuesOfASource) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("S");
  sh->WriteTextAt(0, 0, "a");
  sh->WriteNumberAt(2, 0, 2.5);
  TsDataValidation v = Over({{0, 2, 3, 2}}, TsValidationKind::List);
  v.Formula1 = "$A$1:$A$3";
  sh->DataValidations.Add(v);
  // A2 is empty and leaves no entry, so three source cells give two values, the number as text.
  EXPECT_EQ(sh->DataValidations.ListValues(*sh, 0, 0, 2), (std::vector<std::string>{"a", "2.5"}));
}

// Operands are parsed at the first check and kept per validation: validations added, replaced
// or removed after checks keep their own operands.
TEST(DataValidation, ParsedOperandsFollowTheirValidation) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("S");
  // The operator keeps its default, under which the two formulas are the lowest and highest number
  // accepted.
  auto whole = [](uint32_t row, const char* lo, const char* hi) {
    TsDataValidation v;
    v.Ranges = {{row, 0, row, 0}};
    v.Kind = TsValidationKind::WholeNumber;
    v.Formula1 = lo;
    v.Formula2 = hi;
    return v;
  };
  auto number = [](double d) {
    TsValidationInput in;
    in.Type = TsValidationInput::viNumber;
    in.Number = d;
    return in;
  };
  TsDataValidations& dvs = sh->DataValidations;
  dvs.Add(whole(0, "1", "10"));
  EXPECT_TRUE(dvs.Check(*sh, 0, 0, number(5)));  // A1's operands parsed
  dvs.Add(whole(1, "20", "30"));                 // added after a check
  dvs.Add(whole(2, "40", "50"));
  EXPECT_TRUE(dvs.Check(*sh, 1, 0, number(25)));
  EXPECT_FALSE(dvs.Check(*sh, 1, 0, number(5)));
  // Rows 1 and 2 move to indexes 0 and 1. Operands left behind at index 0 would be 1 and 10, and
  // 25 would be refused.
  dvs.Remove(0);
  EXPECT_TRUE(dvs.Check(*sh, 1, 0, number(25)));
  EXPECT_TRUE(dvs.Check(*sh, 2, 0, number(45)));
  EXPECT_FALSE(dvs.Check(*sh, 2, 0, number(25)));
  // Index 1 is row 2 by now. Its old bounds of 40 to 50 must go: 65 passes and 45 no longer does.
  dvs.Replace(1, whole(2, "60", "70"));
  EXPECT_TRUE(dvs.Check(*sh, 2, 0, number(65)));
  EXPECT_FALSE(dvs.Check(*sh, 2, 0, number(45)));
  dvs.Remove(1);
  // The new validation takes index 1, which the one for 60 to 70 has just left; with those bounds
  // 85 would be refused.
  dvs.Add(whole(3, "80", "90"));
  EXPECT_TRUE(dvs.Check(*sh, 3, 0, number(85)));
  EXPECT_FALSE(dvs.Check(*sh, 1, 0, number(85)));
}

}  // namespace
}  // namespace orla
