// Conditional formats in .xls: a file LibreOffice saved, and every rule kind the format holds
// written and read back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/formats/common/cf_rule_formulas.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "biff_fixture_util.h"
#include "common/biff_test_util.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

constexpr TsColor kYellow = 0x00FFFF;

// lo_conditional.xls: LibreOffice's save of comparisons (one with an absolute operand), a
// formula over two ranges with font styles and borders, a fill, and mixed references. Its
// "contains" rule is saved as a record of no known type: that one is dropped and logged.
TEST(Biff8ConditionalFormats, LibreOfficeFileDumpMatches) {
  int status;
  EXPECT_EQ(test::RunOrlaDump("--conditional " + test::BiffData("lo_conditional.xls"), status),
            test::ReadFile(test::BiffData("lo_conditional.conditional")));
  EXPECT_EQ(status, 0);
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(test::BiffData("lo_conditional.xls"));
  EXPECT_EQ(wb.DroppedKinds, std::vector<std::string>{"conditional formats"});
  bool logged = false;
  for (const std::string& m : wb.ErrorMsgList)
    logged |= m.find("conditional formats: 1 rules not loaded") != std::string::npos;
  EXPECT_TRUE(logged);
  // The cells are all there.
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->ReadAsTextAt(6, 3), "28");
}

}  // namespace

void PrintTo(const TsDiffFormat& d, std::ostream* os) {
  *os << "fields " << d.Fields.Bits() << " font " << d.FontColor << " styles " << d.FontStyle.Bits()
      << " fill " << int(d.Fill.Style) << ":" << d.Fill.FgColor << ":" << d.Fill.BgColor
      << " borders " << d.Borders.Bits();
  for (const TsCellBorderStyle& b : d.BorderStyles) *os << " " << int(b.LineStyle) << ":" << b.Color;
  *os << " numfmt " << d.NumberFormat;
}

void PrintTo(const TsCFRule& r, std::ostream* os) {
  *os << "kind " << int(r.Kind) << " rank " << r.Rank << (r.Bottom ? " bottom" : "")
      << (r.Percent ? " percent" : "") << (r.Below ? " below" : "")
      << (r.EqualAverage ? " equal" : "") << " stddev " << r.StdDev << " set " << r.IconSet
      << (r.Reverse ? " reverse" : "") << (r.ShowValue ? "" : " novalue") << " priority "
      << r.Priority << (r.StopIfTrue ? " stop" : "") << " formulas " << r.Formulas.size();
  for (const TsCFColorStop& s : r.Stops)
    *os << " [" << int(s.Value.Kind) << " " << s.Value.Value << (s.Value.GreaterOrEqual ? "" : " >")
        << " " << s.Color << "]";
  *os << " format ";
  PrintTo(r.Format, os);
}

namespace {

TsDiffFormat Fmt(auto edit) {
  TsDiffFormat d;
  edit(d);
  return d;
}

struct TCase {
  const char* Name;
  TsCFRule Rule;
};

TsCFRule Rule(TsCFRuleKind kind, std::vector<std::string> formulas, TsDiffFormat format,
              TsCFOperator op = cfoEqual) {
  TsCFRule r;
  r.Kind = kind;
  r.Operator = op;
  r.Formulas = std::move(formulas);
  r.Format = std::move(format);
  return r;
}

TsCFRule TextRule(TsCFRuleKind kind, TsCFTextOperator op, std::string text) {
  TsCFRule r;
  r.Kind = kind;
  r.TextOperator = op;
  r.Text = std::move(text);
  r.Format.Fields = {dffFontColor};
  r.Format.FontColor = scRed;
  return r;
}

// Each writable kind, alone in a format over two ranges whose first one is not the bounding
// range's top-left: comparisons and formulas come back as they are (relative references based
// where they were), text, blank, error and date rules as the formula that tests the same.
TEST(Biff8ConditionalFormats, RoundTripKeepsWritableRules) {
  const TsDiffFormat fontAll = Fmt([](TsDiffFormat& d) {
    d.Fields = {dffFontColor, dffBold, dffItalic, dffUnderline, dffStrike};
    d.FontColor = scBlue;
    d.FontStyle = {fssBold, fssUnderline};  // italic and strike-out set off
  });
  const TsDiffFormat borders = Fmt([](TsDiffFormat& d) {
    d.Borders = {cbNorth, cbWest, cbEast, cbSouth};
    d.BorderStyles[cbNorth] = {lsDashed, scBlue};
    d.BorderStyles[cbWest] = {lsThin, scRed};
    d.BorderStyles[cbEast] = {lsDouble, scGreen};
    d.BorderStyles[cbSouth] = {lsThick, scBlack};
  });
  const TsDiffFormat solid = Fmt([](TsDiffFormat& d) {
    d.Fields = {dffFill, dffNumberFormat};
    d.Fill = {fsSolidFill, kYellow, kYellow};
    d.NumberFormat = "0.00";
  });
  const TsDiffFormat pattern = Fmt([](TsDiffFormat& d) {
    d.Fields = {dffFill, dffItalic, dffBold};  // the format sets weight and slant together
    d.FontStyle = {fssItalic};
    d.Fill = {fsGray25, scRed, scWhite};
  });
  const TCase cases[] = {
      {"between", Rule(cfrCellValue, {"1", "$A$1*2"}, fontAll, cfoBetween)},
      {"not between", Rule(cfrCellValue, {"-1", "D6+1"}, borders, cfoNotBetween)},
      {"equal text", Rule(cfrCellValue, {"\"x\""}, solid, cfoEqual)},
      {"not equal", Rule(cfrCellValue, {"C$1"}, pattern, cfoNotEqual)},
      {"greater", Rule(cfrCellValue, {"SUM($A$1:$B$3)"}, solid, cfoGreater)},
      {"less", Rule(cfrCellValue, {"0"}, fontAll, cfoLess)},
      {"greater or equal", Rule(cfrCellValue, {"E7"}, borders, cfoGreaterOrEqual)},
      {"less or equal", Rule(cfrCellValue, {"2.5"}, pattern, cfoLessOrEqual)},
      {"formula", Rule(cfrExpression, {"AND(D6>C$1,MOD(ROW(D6),2)=0)"}, fontAll)},
      {"formula over a range", Rule(cfrExpression, {"COUNTIF(D$6:D$7,D6)>1"}, solid)},
      {"contains", TextRule(cfrText, cftContains, "a\"b")},
      {"not contains", TextRule(cfrText, cftNotContains, "zz")},
      {"begins with", TextRule(cfrText, cftBeginsWith, "x")},
      {"ends with", TextRule(cfrText, cftEndsWith, "y")},
      {"blanks", TextRule(cfrBlanks, cftContains, "")},
      {"no blanks", TextRule(cfrNoBlanks, cftContains, "")},
      {"errors", TextRule(cfrErrors, cftContains, "")},
      {"no errors", TextRule(cfrNoErrors, cftContains, "")},
      {"last 7 days", [] {
         TsCFRule r = TextRule(cfrTimePeriod, cftContains, "");
         r.Period = cfpLast7Days;
         return r;
       }()},
      {"next week", [] {
         TsCFRule r = TextRule(cfrTimePeriod, cftContains, "");
         r.Period = cfpNextWeek;
         return r;
       }()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TsWorkbook wb;
    TsWorksheet* ws = wb.AddWorksheet("S");
    ws->WriteNumberAt(0, 0, 1);
    TsConditionalFormat f;
    f.Ranges = {{5, 3, 6, 3}, {0, 0, 1, 0}};  // D6:D7 A1:A2: the formulas are based at D6
    f.Rules = {c.Rule};
    ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));
    TMemoryStream m;
    wb.WriteToStream(m, sfidBIFF8);
    EXPECT_TRUE(wb.ErrorMsgList.empty()) << wb.ErrorMsgList[0];
    m.SetPosition(0);
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    back.ReadFromStream(m, sfidBIFF8);
    EXPECT_TRUE(back.ErrorMsgList.empty()) << back.ErrorMsgList[0];
    const TsConditionalFormats& got = back.GetWorksheetByIndex(0)->ConditionalFormats;
    ASSERT_EQ(got.Count(), 1u);
    EXPECT_EQ(got.Items[0].Ranges, f.Ranges);
    ASSERT_EQ(got.Items[0].Rules.size(), 1u);
    const TsCFRule& r = got.Items[0].Rules[0];
    const bool plain = c.Rule.Kind == cfrCellValue || c.Rule.Kind == cfrExpression;
    EXPECT_EQ(r.Kind, plain ? c.Rule.Kind : cfrExpression);
    if (c.Rule.Kind == cfrCellValue) {
      EXPECT_EQ(r.Operator, c.Rule.Operator);
    }
    EXPECT_EQ(r.Formulas, plain ? c.Rule.Formulas
                                : std::vector<std::string>{CFRuleFormula(f, c.Rule)});
    EXPECT_EQ(r.Format, c.Rule.Format);
  }
}

// Rules run in priority order: the kinds CF holds stay in CF records in that order, the newer
// kinds go to CF12 records carrying their priorities; what neither holds (an icon set of a
// later edition) is left out with one line in the log. Stop-if-true, which CF records lack,
// is logged as left out; CF12 records keep it.
TEST(Biff8ConditionalFormats, OrderKeptAndUnwritableKindsLogged) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("S");
  TsConditionalFormat f;
  f.Ranges = {{0, 0, 9, 0}};
  TsCFRule top, dup, a, b;
  top.Kind = cfrTop;
  dup.Kind = cfrDuplicate;
  dup.StopIfTrue = true;
  a = Rule(cfrExpression, {"A1>1"}, Fmt([](TsDiffFormat& d) { d.Fields = {dffStrike}; }));
  b = Rule(cfrExpression, {"A1>2"}, Fmt([](TsDiffFormat& d) { d.Fields = {dffUnderline}; }));
  a.Priority = 4;
  b.Priority = 2;
  b.StopIfTrue = true;
  top.Priority = 1;
  dup.Priority = 3;
  f.Rules = {a, top, b, dup};
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));
  TsConditionalFormat scales;
  scales.Ranges = {{0, 2, 9, 2}};
  TsCFRule scale, stars;
  scale.Kind = cfrColorScale;
  scale.Stops = {{{cfvMin, ""}, scRed}, {{cfvMax, ""}, scGreen}};
  stars.Kind = cfrIconSet;
  stars.IconSet = "3Stars";
  stars.Stops.resize(3);
  scale.Priority = 5;
  stars.Priority = 6;
  scales.Rules = {scale, stars};
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, scales));
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF8);
  ASSERT_EQ(wb.ErrorMsgList.size(), 2u);
  EXPECT_NE(wb.ErrorMsgList[0].find("1 conditional format rules could not be saved"),
            std::string::npos);
  EXPECT_NE(wb.ErrorMsgList[1].find("without their stop-if-true"), std::string::npos);
  m.SetPosition(0);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  back.ReadFromStream(m, sfidBIFF8);
  EXPECT_TRUE(back.ErrorMsgList.empty()) << back.ErrorMsgList[0];
  const TsConditionalFormats& got = back.GetWorksheetByIndex(0)->ConditionalFormats;
  ASSERT_EQ(got.Count(), 3u);
  // CONDFMT with the formula rules, CONDFMT12 with the newer kinds of the same range.
  ASSERT_EQ(got.Items[0].Rules.size(), 2u);
  EXPECT_EQ(got.Items[0].Rules[0].Formulas[0], "A1>2");
  EXPECT_EQ(got.Items[0].Rules[1].Formulas[0], "A1>1");
  EXPECT_LT(got.Items[0].Rules[0].Priority, got.Items[0].Rules[1].Priority);
  EXPECT_EQ(got.Items[1].Ranges, f.Ranges);
  ASSERT_EQ(got.Items[1].Rules.size(), 2u);
  EXPECT_EQ(got.Items[1].Rules[0].Kind, cfrTop);
  EXPECT_EQ(got.Items[1].Rules[0].Priority, 1);
  EXPECT_EQ(got.Items[1].Rules[1].Kind, cfrDuplicate);
  EXPECT_EQ(got.Items[1].Rules[1].Priority, 3);
  EXPECT_TRUE(got.Items[1].Rules[1].StopIfTrue);
  ASSERT_EQ(got.Items[2].Rules.size(), 1u);
  EXPECT_EQ(got.Items[2].Rules[0].Kind, cfrColorScale);
  EXPECT_EQ(got.Items[2].Rules[0].Priority, 5);
}

// Each kind CF cannot hold goes to a CF12 record and comes back as it was: colour scales of
// two and three stops (numbers, percentiles, formulas), data bars, icon sets, top and bottom
// N, averages and standard deviations, duplicates and uniques, with their formats.
TEST(Biff8ConditionalFormats, NewerKindsRoundTripThroughCF12) {
  const TsDiffFormat red = Fmt([](TsDiffFormat& d) {
    d.Fields = {dffFontColor, dffBold, dffItalic, dffFill};  // weight and slant go together
    d.FontColor = scRed;
    d.FontStyle = {fssBold};
    d.Fill = {fsSolidFill, kYellow, kYellow};
  });
  auto stop = [](TsCFValueKind kind, std::string value, TsColor color, bool gte = true) {
    TsCFColorStop s;
    s.Value = {kind, std::move(value), gte};
    s.Color = color;
    return s;
  };
  auto kind = [&](TsCFRuleKind k, auto edit) {
    TsCFRule r;
    r.Kind = k;
    edit(r);
    return r;
  };
  const TCase cases[] = {
      {"two-colour scale", kind(cfrColorScale, [&](TsCFRule& r) {
         r.Stops = {stop(cfvMin, "", scRed), stop(cfvMax, "", scGreen)};
       })},
      {"three-colour scale", kind(cfrColorScale, [&](TsCFRule& r) {
         r.Stops = {stop(cfvNumber, "-2.5", scRed), stop(cfvPercentile, "50", kYellow),
                    stop(cfvFormula, "$H$1*2", scBlue)};
       })},
      {"data bar", kind(cfrDataBar, [&](TsCFRule& r) {
         r.Stops = {stop(cfvPercent, "10", 0xC68E63), stop(cfvNumber, "1e+300", 0xC68E63)};
         r.ShowValue = false;
       })},
      {"icon set", kind(cfrIconSet, [&](TsCFRule& r) {
         r.IconSet = "4Arrows";
         r.Reverse = true;
         r.Stops = {stop(cfvPercent, "0", scBlack), stop(cfvNumber, "3", scBlack, false),
                    stop(cfvFormula, "$A$1", scBlack), stop(cfvPercentile, "90", scBlack)};
       })},
      {"top 3", kind(cfrTop, [&](TsCFRule& r) {
         r.Rank = 3;
         r.Format = red;
       })},
      {"bottom 10 percent", kind(cfrTop, [&](TsCFRule& r) {
         r.Rank = 10;
         r.Bottom = r.Percent = true;
         r.StopIfTrue = true;
       })},
      {"above average", kind(cfrAverage, [&](TsCFRule& r) { r.Format = red; })},
      {"below or equal, one deviation", kind(cfrAverage, [&](TsCFRule& r) {
         r.Below = r.EqualAverage = true;
         r.StdDev = 1;
       })},
      {"duplicates", kind(cfrDuplicate, [&](TsCFRule& r) { r.Format = red; })},
      {"uniques", kind(cfrUnique, [](TsCFRule&) {})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TsWorkbook wb;
    TsWorksheet* ws = wb.AddWorksheet("S");
    TsConditionalFormat f;
    f.Ranges = {{5, 3, 6, 3}, {0, 0, 1, 0}};
    f.Rules = {c.Rule};
    f.Rules[0].Priority = 1;
    ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));
    TMemoryStream m;
    wb.WriteToStream(m, sfidBIFF8);
    EXPECT_TRUE(wb.ErrorMsgList.empty()) << wb.ErrorMsgList[0];
    m.SetPosition(0);
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    back.ReadFromStream(m, sfidBIFF8);
    EXPECT_TRUE(back.ErrorMsgList.empty()) << back.ErrorMsgList[0];
    const TsConditionalFormats& got = back.GetWorksheetByIndex(0)->ConditionalFormats;
    ASSERT_EQ(got.Count(), 1u);
    EXPECT_EQ(got.Items[0].Ranges, f.Ranges);
    ASSERT_EQ(got.Items[0].Rules.size(), 1u);
    EXPECT_EQ(got.Items[0].Rules[0], f.Rules[0]);
  }
}

// A format over more ranges than one record lists: CONDFMT keeps 1026, CONDFMT12 with its
// longer header 1024, and no record grows past the format's limit.
TEST(Biff8ConditionalFormats, ManyRangesFitTheRecords) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("S");
  TsConditionalFormat f;
  for (uint32_t i = 0; i < 1100; ++i) f.Ranges.push_back({2 * i, 0, 2 * i, 0});
  TsCFRule bar;
  bar.Kind = cfrDataBar;
  bar.Stops = {{{cfvMin, ""}, scBlue}, {{cfvMax, ""}, scBlue}};
  f.Rules = {Rule(cfrExpression, {"A1>1"}, Fmt([](TsDiffFormat& d) { d.Fields = {dffBold}; })),
             bar};
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF8);
  test::WalkRecords(test::OLEStream(m, "Workbook"), 8224);
  m.SetPosition(0);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  back.ReadFromStream(m, sfidBIFF8);
  const TsConditionalFormats& got = back.GetWorksheetByIndex(0)->ConditionalFormats;
  ASSERT_EQ(got.Count(), 2u);
  EXPECT_EQ(got.Items[0].Ranges.size(), 1026u);
  EXPECT_EQ(got.Items[1].Ranges.size(), 1024u);
  EXPECT_EQ(got.Items[1].Rules[0].Kind, cfrDataBar);
}

}  // namespace
}  // namespace orla
