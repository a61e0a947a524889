#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <set>
#include <string>

#include "orla/model/conditional_format.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr TsColor kYellow = 0x00FFFF;

class ConditionalFormatTest : public ::testing::Test {
 protected:
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");

  // One format over the cells, one rule that paints the font red.
  void AddRule(TsCFRule rule, TsCellRange range) {
    rule.Format.Fields.Include(dffFontColor);
    rule.Format.FontColor = scRed;
    TsConditionalFormat f;
    f.Ranges.push_back(range);
    f.Rules.push_back(std::move(rule));
    ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, std::move(f)));
  }

  std::set<uint32_t> RedRows(uint32_t last) {
    std::set<uint32_t> rows;
    for (uint32_t r = 0; r <= last; ++r) {
      TsCFEffect e;
      if (ws->ConditionalFormats.Evaluate(*ws, r, 0, e) &&
          e.Format.Fields.Contains(dffFontColor))
        rows.insert(r);
    }
    return rows;
  }
};

TsCFRule Value(TsCFOperator op, std::vector<std::string> operands) {
  TsCFRule r;
  r.Kind = cfrCellValue;
  r.Operator = op;
  r.Formulas = std::move(operands);
  return r;
}
TsCFRule Kind(TsCFRuleKind k, std::function<void(TsCFRule&)> edit = {}) {
  TsCFRule r;
  r.Kind = k;
  if (edit) edit(r);
  return r;
}

// Every rule kind that decides per cell, on a column of numbers, a text, a blank and an error.
TEST_F(ConditionalFormatTest, RuleKindsPickTheirCells) {
  // A1..A8: 1, 5, 5, 10, "Apple pie", (blank), #DIV/0!, 20
  ws->WriteNumberAt(0, 0, 1);
  ws->WriteNumberAt(1, 0, 5);
  ws->WriteNumberAt(2, 0, 5);
  ws->WriteNumberAt(3, 0, 10);
  ws->WriteTextAt(4, 0, "Apple pie");
  ws->WriteErrorValue(ws->GetCell(6, 0), errDivideByZero);
  ws->WriteNumberAt(7, 0, 20);
  const TsCellRange range{0, 0, 7, 0};
  const std::set<uint32_t> all{0, 1, 2, 3, 4, 5, 6, 7};
  struct Case {
    const char* Name;
    TsCFRule Rule;
    std::set<uint32_t> Rows;
  };
  const Case cases[] = {
      // Texts rank above numbers, a blank compares as 0, an error never matches.
      {"greater", Value(cfoGreater, {"5"}), {3, 4, 7}},
      {"between", Value(cfoBetween, {"2", "10"}), {1, 2, 3}},
      {"between reversed bounds", Value(cfoBetween, {"10", "2"}), {1, 2, 3}},
      {"not between", Value(cfoNotBetween, {"2", "10"}), {0, 4, 5, 7}},
      {"equal number", Value(cfoEqual, {"5"}), {1, 2}},
      {"equal text ignores case", Value(cfoEqual, {"\"apple PIE\""}), {4}},
      {"less or equal formula operand", Value(cfoLessOrEqual, {"$A$2*1"}), {0, 1, 2, 5}},
      {"relative expression", Kind(cfrExpression, [](TsCFRule& r) {
         r.Formulas = {"AND(ISNUMBER(A1),A1>4)"};
       }), {1, 2, 3, 7}},
      {"expression reads the next row", Kind(cfrExpression, [](TsCFRule& r) {
         r.Formulas = {"A2=5"};
       }), {0, 1}},
      {"absolute expression", Kind(cfrExpression, [](TsCFRule& r) { r.Formulas = {"$A$1=1"}; }),
       all},
      {"contains", Kind(cfrText, [](TsCFRule& r) { r.Text = "PIE"; }), {4}},
      {"not contains", Kind(cfrText, [](TsCFRule& r) {
         r.TextOperator = cftNotContains;
         r.Text = "pie";
       }), {0, 1, 2, 3, 5, 7}},
      {"begins with", Kind(cfrText, [](TsCFRule& r) {
         r.TextOperator = cftBeginsWith;
         r.Text = "app";
       }), {4}},
      {"ends with", Kind(cfrText, [](TsCFRule& r) {
         r.TextOperator = cftEndsWith;
         r.Text = "E";
       }), {4}},
      {"top 2", Kind(cfrTop, [](TsCFRule& r) { r.Rank = 2; }), {3, 7}},
      {"bottom 1", Kind(cfrTop, [](TsCFRule& r) {
         r.Rank = 1;
         r.Bottom = true;
       }), {0}},
      {"top 40 percent", Kind(cfrTop, [](TsCFRule& r) {
         r.Rank = 40;
         r.Percent = true;
       }), {3, 7}},
      {"above average", Kind(cfrAverage), {3, 7}},
      {"below average", Kind(cfrAverage, [](TsCFRule& r) { r.Below = true; }), {0, 1, 2}},
      // mean 8.2, sample deviation ~7.46
      {"one deviation above", Kind(cfrAverage, [](TsCFRule& r) { r.StdDev = 1; }), {7}},
      {"duplicates", Kind(cfrDuplicate), {1, 2}},
      {"unique", Kind(cfrUnique), {0, 3, 4, 7}},
      {"blanks", Kind(cfrBlanks), {5}},
      {"no blanks", Kind(cfrNoBlanks), {0, 1, 2, 3, 4, 6, 7}},
      {"errors", Kind(cfrErrors), {6}},
      {"no errors", Kind(cfrNoErrors), {0, 1, 2, 3, 4, 5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ws->ConditionalFormats.Clear();
    AddRule(c.Rule, range);
    EXPECT_EQ(RedRows(7), c.Rows);
  }
  // Outside the range nothing applies.
  TsCFEffect e;
  EXPECT_FALSE(ws->ConditionalFormats.Evaluate(*ws, 8, 0, e));
  EXPECT_FALSE(ws->ConditionalFormats.Evaluate(*ws, 0, 1, e));
}

TEST_F(ConditionalFormatTest, TimePeriods) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Serial of today: days since 1899-12-30.
  std::tm base{};
  base.tm_year = 70;
  base.tm_mday = 1;
  base.tm_hour = 12;
  std::tm noon = tm;
  noon.tm_hour = 12;
  noon.tm_min = noon.tm_sec = 0;
  const double today =
      25569 + std::floor(std::difftime(std::mktime(&noon), std::mktime(&base)) / 86400 + 0.5);
  ws->WriteDateTime(ws->GetCell(0, 0), today + 0.75);  // today, evening
  ws->WriteDateTime(ws->GetCell(1, 0), today - 1);
  ws->WriteDateTime(ws->GetCell(2, 0), today - 6);
  ws->WriteDateTime(ws->GetCell(3, 0), today - 40);
  ws->WriteDateTime(ws->GetCell(4, 0), today + 1);
  ws->WriteTextAt(5, 0, "today");
  struct Case {
    TsCFTimePeriod Period;
    std::set<uint32_t> Rows;
  };
  const Case cases[] = {{cfpToday, {0}},
                        {cfpYesterday, {1}},
                        {cfpTomorrow, {4}},
                        {cfpLast7Days, {0, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(CFTimePeriodName(c.Period));
    ws->ConditionalFormats.Clear();
    AddRule(Kind(cfrTimePeriod, [&](TsCFRule& r) { r.Period = c.Period; }), {0, 0, 5, 0});
    EXPECT_EQ(RedRows(5), c.Rows);
  }
  // Weeks and months hold today and never a date 40 days back and forth at once.
  for (TsCFTimePeriod p : {cfpThisWeek, cfpThisMonth}) {
    ws->ConditionalFormats.Clear();
    AddRule(Kind(cfrTimePeriod, [&](TsCFRule& r) { r.Period = p; }), {0, 0, 5, 0});
    std::set<uint32_t> rows = RedRows(5);
    EXPECT_TRUE(rows.count(0));
    EXPECT_FALSE(rows.count(3));
  }
}

// In a 1904 workbook a date cell counts as its serial there, as the rule's numbers and
// formulas do: 2020-01-01 equals the number 42369, duplicates it and ranks with it. A time
// period still finds the day a number stands for.
TEST_F(ConditionalFormatTest, DateCellsCountAsSerialsOfTheWorkbooksDateSystem) {
  wb.NullDate = nd19040101;
  ws->WriteDateTime(ws->GetCell(0, 0), 43831);  // 2020-01-01
  ws->WriteNumberAt(1, 0, 42369);
  ws->WriteNumberAt(2, 0, 43000);
  ws->WriteNumberAt(3, 0, 1);
  const TsCellRange range{0, 0, 3, 0};
  struct Case {
    const char* Name;
    TsCFRule Rule;
    std::set<uint32_t> Rows;
  };
  const Case cases[] = {
      {"equal number", Value(cfoEqual, {"42369"}), {0, 1}},
      {"greater number", Value(cfoGreater, {"42500"}), {2}},
      {"equal formula", Value(cfoEqual, {"DATE(2020,1,1)"}), {0, 1}},
      {"duplicates", Kind(cfrDuplicate), {0, 1}},
      {"unique", Kind(cfrUnique), {2, 3}},
      {"top 1", Kind(cfrTop, [](TsCFRule& r) { r.Rank = 1; }), {2}},
      {"bottom 2", Kind(cfrTop, [](TsCFRule& r) {
         r.Rank = 2;
         r.Bottom = true;
       }), {0, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ws->ConditionalFormats.Clear();
    AddRule(c.Rule, range);
    EXPECT_EQ(RedRows(3), c.Rows);
  }

  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::tm base{};
  base.tm_year = 70;
  base.tm_mday = 1;
  base.tm_hour = 12;
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  const double today =  // days since 1899-12-30
      25569 + std::floor(std::difftime(std::mktime(&tm), std::mktime(&base)) / 86400 + 0.5);
  ws->WriteDateTime(ws->GetCell(0, 0), today);
  ws->WriteNumberAt(1, 0, today - 1462);  // today's serial in 1904
  ws->WriteNumberAt(2, 0, today);         // a day four years on
  ws->ConditionalFormats.Clear();
  AddRule(Kind(cfrTimePeriod, [](TsCFRule& r) { r.Period = cfpToday; }), range);
  EXPECT_EQ(RedRows(3), (std::set<uint32_t>{0, 1}));
}

TsCFColorStop Stop(TsCFValueKind kind, std::string value, TsColor color) {
  TsCFColorStop s;
  s.Value.Kind = kind;
  s.Value.Value = std::move(value);
  s.Color = color;
  return s;
}

TEST_F(ConditionalFormatTest, ScalesBarsAndIcons) {
  for (uint32_t r = 0; r < 5; ++r) ws->WriteNumberAt(r, 0, r * 25.0);  // 0, 25, 50, 75, 100
  ws->WriteTextAt(5, 0, "n/a");
  TsConditionalFormat f;
  f.Ranges.push_back({0, 0, 5, 0});
  TsCFRule scale = Kind(cfrColorScale);
  scale.Stops = {Stop(cfvMin, "", 0x000000), Stop(cfvPercentile, "50", 0x0000FF),
                 Stop(cfvMax, "", 0xFFFFFF)};
  TsCFRule bar = Kind(cfrDataBar);
  bar.Stops = {Stop(cfvNumber, "0", 0x00FF00), Stop(cfvFormula, "$A$5/2", 0x00FF00)};
  bar.ShowValue = false;
  TsCFRule icons = Kind(cfrIconSet);
  icons.Stops = {Stop(cfvPercent, "0", 0), Stop(cfvPercent, "33", 0), Stop(cfvPercent, "67", 0)};
  icons.IconSet = "3Arrows";
  f.Rules = {scale, bar, icons};
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));

  struct Case {
    uint32_t Row;
    TsColor Scale;
    double Bar;
    int32_t Icon;
  };
  // Bars run 0..50 (a formula stop), so 75 and 100 are full.
  const Case cases[] = {{0, 0x000000, 0.0, 0},
                        {1, 0x000080, 0.5, 0},
                        {2, 0x0000FF, 1.0, 1},
                        {3, 0x8080FF, 1.0, 2},
                        {4, 0xFFFFFF, 1.0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Row);
    TsCFEffect e;
    ASSERT_TRUE(ws->ConditionalFormats.Evaluate(*ws, c.Row, 0, e));
    EXPECT_TRUE(e.HasScaleColor);
    EXPECT_EQ(e.ScaleColor, c.Scale);
    EXPECT_TRUE(e.HasBar);
    EXPECT_DOUBLE_EQ(e.BarFraction, c.Bar);
    EXPECT_EQ(e.BarColor, 0x00FF00u);
    EXPECT_TRUE(e.HasIcon);
    EXPECT_EQ(e.Icon, c.Icon);
    EXPECT_EQ(e.IconCount, 3);
    EXPECT_FALSE(e.ShowValue);
  }
  TsCFEffect e;
  EXPECT_FALSE(ws->ConditionalFormats.Evaluate(*ws, 5, 0, e)) << "a text has no scale";

  // The cached minimum and maximum follow a changed cell.
  ws->WriteNumberAt(4, 0, 200);
  ASSERT_TRUE(ws->ConditionalFormats.Evaluate(*ws, 3, 0, e));
  EXPECT_NE(e.ScaleColor, 0x8080FFu);
  // Reversed icons count from the other end.
  ws->ConditionalFormats.Items[0].Rules[2].Reverse = true;
  ASSERT_TRUE(ws->ConditionalFormats.Evaluate(*ws, 0, 0, e));
  EXPECT_EQ(e.Icon, 2);
}

TEST_F(ConditionalFormatTest, PriorityAndStopIfTrue) {
  ws->WriteNumberAt(0, 0, 10);
  TsConditionalFormat f;
  f.Ranges.push_back({0, 0, 0, 0});
  TsCFRule low = Value(cfoGreater, {"0"});
  low.Priority = 2;
  low.Format.Fields = {dffFontColor, dffBold};
  low.Format.FontColor = scBlue;
  low.Format.FontStyle.Include(fssBold);
  TsCFRule high = Value(cfoGreater, {"5"});
  high.Priority = 1;
  high.Format.Fields = {dffFontColor, dffFill};
  high.Format.FontColor = scRed;
  high.Format.Fill = {fsSolidFill, scTransparent, kYellow};
  f.Rules = {low, high};  // stored out of priority order
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));
  TsCFEffect e;
  ASSERT_TRUE(ws->ConditionalFormats.Evaluate(*ws, 0, 0, e));
  EXPECT_EQ(e.Format.FontColor, scRed);
  EXPECT_TRUE(e.Format.Fields.Contains(dffBold));
  EXPECT_TRUE(e.Format.FontStyle.Contains(fssBold));
  EXPECT_EQ(e.Format.Fill.BgColor, kYellow);

  ws->ConditionalFormats.Items[0].Rules[1].StopIfTrue = true;
  ASSERT_TRUE(ws->ConditionalFormats.Evaluate(*ws, 0, 0, e));
  EXPECT_FALSE(e.Format.Fields.Contains(dffBold));
  // The higher rule failing lets the lower one through despite its stop.
  ws->WriteNumberAt(0, 0, 3);
  ASSERT_TRUE(ws->ConditionalFormats.Evaluate(*ws, 0, 0, e));
  EXPECT_EQ(e.Format.FontColor, scBlue);
  EXPECT_FALSE(e.Format.Fields.Contains(dffFill));
}

// One evaluation over many cells (a paint) answers for every cell what the cell's own
// evaluation does, in whatever order the cells come: formats overlap, some cells lie in one
// format's second range, rules of different formats interleave by priority and one stops.
TEST_F(ConditionalFormatTest, OnePassAnswersAsEachCellAlone) {
  constexpr uint32_t kRows = 12, kCols = 6;
  for (uint32_t r = 0; r < kRows; ++r)
    for (uint32_t c = 0; c < kCols; ++c) {
      if ((r + c) % 7 == 3) continue;  // blanks
      if ((r * c) % 5 == 4) ws->WriteTextAt(r, c, "t" + std::to_string(r));
      else ws->WriteNumberAt(r, c, (r * 31 + c * 17) % 100);
    }
  TsConditionalFormat value;
  value.Ranges = {{0, 0, kRows - 1, kCols - 1}};
  value.Rules = {Value(cfoGreater, {"50"})};
  value.Rules[0].Priority = 3;
  value.Rules[0].Format.Fields = {dffFontColor};
  value.Rules[0].Format.FontColor = scRed;
  TsConditionalFormat expr;
  expr.Ranges = {{1, 1, 7, 3}, {0, 5, 2, 5}};
  expr.Rules = {Kind(cfrExpression, [](TsCFRule& r) {
    r.Formulas = {"MOD(ROW(B2)+COLUMN(B2),2)=0"};
    r.Priority = 1;
    r.StopIfTrue = true;
    r.Format.Fields = {dffBold, dffFontColor};
    r.Format.FontStyle.Include(fssBold);
    r.Format.FontColor = scBlue;
  })};
  TsConditionalFormat scale;
  scale.Ranges = {{0, 2, kRows - 1, 2}};
  scale.Rules = {Kind(cfrColorScale, [](TsCFRule& r) {
    r.Stops = {Stop(cfvMin, "", scWhite), Stop(cfvPercentile, "50", kYellow), Stop(cfvMax, "", scRed)};
    r.Priority = 4;
  })};
  TsConditionalFormat bar;
  bar.Ranges = {{4, 0, 6, kCols - 1}};
  bar.Rules = {Kind(cfrDataBar, [](TsCFRule& r) {
    r.Stops = {Stop(cfvMin, "", 0x00FF00), Stop(cfvMax, "", 0x00FF00)};
    r.Priority = 2;
  })};
  for (TsConditionalFormat* f : {&value, &expr, &scale, &bar}) ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, *f));

  std::vector<std::pair<uint32_t, uint32_t>> rowWise, colWise, scattered;
  for (uint32_t r = 0; r < kRows + 1; ++r)
    for (uint32_t c = 0; c < kCols + 1; ++c) rowWise.push_back({r, c});
  for (uint32_t c = 0; c < kCols + 1; ++c)
    for (uint32_t r = 0; r < kRows + 1; ++r) colWise.push_back({r, c});
  for (size_t i = 0; i < rowWise.size(); ++i) scattered.push_back(rowWise[(i * 37) % rowWise.size()]);
  for (const auto* order : {&rowWise, &colWise, &scattered}) {
    TsCFEvaluation pass(*ws);
    for (auto [r, c] : *order) {
      TsCFEffect alone, inPass;
      const bool a = ws->ConditionalFormats.Evaluate(*ws, r, c, alone);
      EXPECT_EQ(pass.Evaluate(r, c, inPass), a) << r << "," << c;
      EXPECT_EQ(inPass.Format, alone.Format) << r << "," << c;
      EXPECT_EQ(inPass.HasScaleColor, alone.HasScaleColor) << r << "," << c;
      EXPECT_EQ(inPass.ScaleColor, alone.ScaleColor) << r << "," << c;
      EXPECT_EQ(inPass.HasBar, alone.HasBar) << r << "," << c;
      EXPECT_EQ(inPass.BarFraction, alone.BarFraction) << r << "," << c;
    }
  }
  // The formula rule and the stop are seen at all: some cells bold, and those not red.
  TsCFEffect e;
  ASSERT_TRUE(ws->ConditionalFormats.Evaluate(*ws, 1, 1, e));
  EXPECT_TRUE(e.Format.FontStyle.Contains(fssBold));
  EXPECT_EQ(e.Format.FontColor, scBlue);
}

// Rules whose formulas depend on the row only, the column only or neither are evaluated once
// per row or column in a pass: over more rows than a pass keeps at once, with formats whose
// ranges cut the sheet into many blocks, every cell still gets what it gets alone, and a pass
// made after cells change sees the change.
TEST_F(ConditionalFormatTest, RowAndColumnFormulasInOnePass) {
  constexpr uint32_t kRows = 600, kCols = 9;
  auto fill = [&](double shift) {
    for (uint32_t r = 0; r < kRows; ++r) ws->WriteNumberAt(r, 0, std::fmod(r * 7 + shift, 50));
    for (uint32_t c = 0; c < kCols; ++c) ws->WriteNumberAt(0, c, std::fmod(c * 3 + shift, 10));
  };
  fill(0);
  auto bold = [](const char* formula, int32_t priority) {
    return Kind(cfrExpression, [=](TsCFRule& r) {
      r.Formulas = {formula};
      r.Priority = priority;
      r.Format.Fields = {dffBold};
      r.Format.FontStyle.Include(fssBold);
    });
  };
  TsConditionalFormat byRow;  // anchored at B2: $A2 is the cell's own row
  byRow.Ranges = {{1, 1, kRows - 1, 4}, {300, 6, 320, kCols - 1}};
  byRow.Rules = {bold("$A2>=25", 2), Value(cfoBetween, {"$A2", "$A2+20"})};
  byRow.Rules[1].Priority = 1;
  byRow.Rules[1].Format.Fields = {dffFontColor};
  byRow.Rules[1].Format.FontColor = scRed;
  TsConditionalFormat byCol;  // anchored at C3
  byCol.Ranges = {{2, 2, kRows - 1, kCols - 1}};
  byCol.Rules = {bold("C$1>4", 3), bold("MOD(ROW(),3)=0", 5)};
  byCol.Rules[1].StopIfTrue = true;
  TsConditionalFormat fixed;
  fixed.Ranges = {{10, 0, 500, 3}, {550, 2, 560, 2}};
  fixed.Rules = {Kind(cfrExpression, [](TsCFRule& r) {
    r.Formulas = {"$A$1=0"};
    r.Priority = 4;
    r.Format.Fields = {dffFill};
    r.Format.Fill = {fsSolidFill, kYellow, kYellow};
  })};
  for (TsConditionalFormat* f : {&byRow, &byCol, &fixed}) ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, *f));

  auto check = [&](bool rowWise) {
    TsCFEvaluation pass(*ws);
    size_t held = 0;
    for (uint32_t i = 0; i < (kRows + 1) * (kCols + 1); ++i) {
      const uint32_t r = rowWise ? i / (kCols + 1) : i % (kRows + 1);
      const uint32_t c = rowWise ? i % (kCols + 1) : i / (kRows + 1);
      TsCFEffect alone, inPass;
      const bool a = ws->ConditionalFormats.Evaluate(*ws, r, c, alone);
      ASSERT_EQ(pass.Evaluate(r, c, inPass), a) << r << "," << c;
      ASSERT_EQ(inPass.Format, alone.Format) << r << "," << c;
      held += a;
    }
    EXPECT_GT(held, kRows);
  };
  check(true);
  check(false);
  fill(13);
  ws->ConditionalFormats.NoteChange();
  check(true);
}

TEST_F(ConditionalFormatTest, BadInputStaysBounded) {
  ws->WriteNumberAt(0, 0, 1);
  ws->WriteNumberAt(1000000, 5000, 2);
  // A range over the whole sheet and beyond it: clipped, and the statistics visit only the
  // stored cells.
  AddRule(Kind(cfrTop, [](TsCFRule& r) { r.Rank = 1; }), {0, 0, 0xFFFFFFFF, 0xFFFFFFFF});
  const TsCellRange& r = ws->ConditionalFormats.Items[0].Ranges[0];
  EXPECT_EQ(r.Row2, kMaxArrayRow);
  EXPECT_EQ(r.Col2, kMaxArrayCol);
  TsCFEffect e;
  EXPECT_TRUE(ws->ConditionalFormats.Evaluate(*ws, 1000000, 5000, e));
  EXPECT_FALSE(ws->ConditionalFormats.Evaluate(*ws, 0, 0, e));

  // Ranges wholly outside the sheet leave nothing to add.
  TsConditionalFormat outside;
  outside.Ranges.push_back({0xFFFFFFF0, 0, 0xFFFFFFFF, 3});
  outside.Rules.push_back(Kind(cfrBlanks));
  EXPECT_FALSE(ws->ConditionalFormats.Add(*ws, outside));

  // A formula reading its own cell reads the value; text that does not parse is logged and
  // never holds.
  ws->ConditionalFormats.Clear();
  AddRule(Kind(cfrExpression, [](TsCFRule& r) { r.Formulas = {"A1+SUM(A1:A2)>0"}; }),
          {0, 0, 1, 0});
  EXPECT_TRUE(ws->ConditionalFormats.Evaluate(*ws, 0, 0, e));
  ws->ConditionalFormats.Clear();
  wb.ErrorMsgList.clear();
  AddRule(Kind(cfrExpression, [](TsCFRule& r) { r.Formulas = {"A1>(("}; }), {0, 0, 1, 0});
  EXPECT_FALSE(ws->ConditionalFormats.Evaluate(*ws, 0, 0, e));
  EXPECT_FALSE(ws->ConditionalFormats.Evaluate(*ws, 1, 0, e));
  EXPECT_EQ(wb.ErrorMsgList.size(), 1u);

  // Beyond the limit formats are dropped with one log line.
  ws->ConditionalFormats.Clear();
  wb.ErrorMsgList.clear();
  TsConditionalFormat one;
  one.Ranges.push_back({0, 0, 0, 0});
  one.Rules.push_back(Kind(cfrBlanks));
  size_t added = 0;
  for (size_t i = 0; i < kMaxConditionalFormats + 10; ++i)
    added += ws->ConditionalFormats.Add(*ws, one);
  EXPECT_EQ(added, kMaxConditionalFormats);
  EXPECT_EQ(wb.ErrorMsgList.size(), 1u);
}

}  // namespace
}  // namespace orla
