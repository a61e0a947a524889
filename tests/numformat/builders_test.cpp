// Format codes built from kinds and settings.
#include <gtest/gtest.h>

#include "orla/numformat/nf_builders.h"

namespace orla {
namespace {

// Compares the strings the format builders return with exact expected codes. Number, currency and
// date/time kinds go through one builder each, and the last test calls the smaller helpers for
// AM/PM markers, interval brackets and fractions directly. Fs() hands out a reference to the
// shared defaults, so a test that needs other settings copies them first and changes the copy.
const TFormatSettings& Fs() { return DefaultFormatSettings(); }

TEST(NumFormatBuilders, NumberKinds) {
  struct TCase {
    TsNumberFormat Kind;
    int Decimals, MinInt;
    const char* Expected;
  };
  const TCase cases[] = {
      {nfFixed, 2, 1, "0.00"},       {nfFixedTh, 0, 1, "#,##0"},  {nfFixedTh, 2, 0, "#,###.00"},
      {nfExp, 2, 1, "0.00E+00"},     {nfPercentage, 0, 0, "#%"},  {nfFraction, 0, 1, "# ?" "?/??"},
      {nfFraction, 1, 1, "# ?/?"},   {nfText, 0, 1, "@"},         {nfGeneral, 2, 1, ""},
      {nfFixed, -1, 1, "0.00"},      {nfFixed, -2, 1, "0"},       {nfCustom, 2, 1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BuildNumberFormatString(c.Kind, Fs(), c.Decimals, c.MinInt), c.Expected)
        << int(c.Kind) << " " << c.Decimals;
  EXPECT_THROW(BuildNumberFormatString(nfShortDate, Fs(), 0, 1), EReVuriradedoz);
}

TEST(NumFormatBuilders, Currency) {
  // Pattern 0 puts the symbol in front of positive amounts and pattern 1 puts the minus before the
  // symbol. The third section, for zero, has no grouping.
  EXPECT_EQ(BuildCurrencyFormatString(nfCurrencyRed, Fs(), 2, 0, 1, "$"),
            "[$$]#,##0.00;[red]-[$$]#,##0.00;[$$]0.00");
  EXPECT_EQ(BuildCurrencyFormatString(nfCurrency, Fs(), 2, 0, 0, ""),
            "#,##0.00;(#,##0.00);0.00");
  // The symbol "?" is written as "$", and patterns 3 and 8 place it after a space.
  EXPECT_EQ(BuildCurrencyFormatString(nfCurrency, Fs(), 0, 3, 8, "?"),
            "#,##0 [$$];-#,##0 [$$];0 [$$]");
  // Aligned: the positive pattern gets room for the negative one's parenthesis.
  EXPECT_EQ(BuildCurrencyFormatString(nfCurrency, Fs(), 2, 0, 0, "€", true),
            "[$€]#,##0.00_);([$€]#,##0.00);[$€]0.00_)");
  // Pattern numbers out of range fall back to the first pattern instead of reading past a table.
  EXPECT_FALSE(BuildCurrencyFormatString(nfCurrency, Fs(), 2, 9, 99, "$").empty());
}

TEST(NumFormatBuilders, DateTime) {
  const TFormatSettings& fs = Fs();
  EXPECT_EQ(BuildDateTimeFormatString(nfShortDateTime, fs), "M/d/yyyy h:nn");
  EXPECT_EQ(BuildDateTimeFormatString(nfShortTime, fs), "h:nn");
  EXPECT_EQ(BuildDateTimeFormatString(nfLongTimeAM, fs), "h:nn:ss AM/PM");
  EXPECT_EQ(BuildDateTimeFormatString(nfTimeInterval, fs), "[h]:nn:ss");
  // A pattern passed in replaces the default; its first unit gets brackets unless it already has
  // them.
  EXPECT_EQ(BuildDateTimeFormatString(nfTimeInterval, fs, "hh:nn"), "[hh]:nn");
  EXPECT_EQ(BuildDateTimeFormatString(nfTimeInterval, fs, "[mm]:ss"), "[mm]:ss");
  TFormatSettings dmy = fs;
  // With the day first in the short date, nfDayMonth becomes "d/mmm".
  dmy.ShortDateFormat = "d/m/yyyy";
  EXPECT_EQ(BuildDateTimeFormatString(nfDayMonth, dmy), "d/mmm");
  EXPECT_EQ(BuildDateTimeFormatString(nfMonthYear, dmy), "mmm/yyyy");
  TFormatSettings am = fs;
  am.ShortTimeFormat = "h:nn AM/PM";
  EXPECT_EQ(BuildDateTimeFormatString(nfShortTimeAM, am), "h:nn AM/PM");
  EXPECT_EQ(BuildDateTimeFormatString(nfShortTime, am), "h:nn ");
}

TEST(NumFormatBuilders, Helpers) {
  EXPECT_EQ(StripAmPm("h:nn AM/PM"), "h:nn ");
  EXPECT_EQ(StripAmPm("AM/PM h:nn"), "h:nn");
  EXPECT_EQ(StripAmPm("a"), "");
  EXPECT_EQ(StripAmPm("hh a/"), "hh ");
  EXPECT_EQ(AddAmPmToFormat("h:nn", Fs()), "h:nn AM/PM");
  TFormatSettings empty = Fs();
  empty.TimeAMString.clear();
  empty.TimePMString = "pm";
  // Only the empty marker is replaced: AM falls back to "AM" while "pm" keeps its case.
  EXPECT_EQ(AddAmPmToFormat("h:nn", empty), "h:nn AM/pm");
  EXPECT_EQ(AddIntervalBrackets("hh:nn:ss"), "[hh]:nn:ss");
  EXPECT_EQ(AddIntervalBrackets("hh"), "[hh]");
  EXPECT_EQ(AddIntervalBrackets(""), "");
  EXPECT_EQ(BuildFractionFormatString(true, 1, 2), "# ?/??");
  // A negative denominator count means a fixed denominator, so -4 is written as "/4".
  EXPECT_EQ(BuildFractionFormatString(false, 1, -4), "?/4");
}

}  // namespace
}  // namespace orla
