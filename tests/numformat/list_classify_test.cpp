// The number-format list and the classifiers of formats and typed text.
#include <gtest/gtest.h>

#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_list.h"
#include "orla/numformat/nf_parser.h"

namespace orla {
namespace {

// Exercises the list that stores equal formats once, the checks on a format's kind, and the
// functions that read typed text as booleans, numbers or dates. Format strings go through
// TsNumFormatParser, whose sections feed the list or a TsNumFormatParams that the classifiers
// inspect. The text functions return whether they matched and hand results back through reference
// arguments. The defaults from Fs() decide separators and date order.
const TFormatSettings& Fs() { return DefaultFormatSettings(); }

TEST(NumFormatList, OneEntryPerFormat) {
  TsNumFormatList list(Fs(), true);
  EXPECT_EQ(list.AddFormat("0.00"), 0);
  EXPECT_EQ(list.AddFormat("0.000"), 1);
  EXPECT_EQ(list.AddFormat("0.00"), 0);
  EXPECT_EQ(list.AddFormat("h:mm"), 2);
  // Letter case in date letters and colour names makes no new entry, so "H:MM" gets the index of
  // "h:mm". A trailing space, as in "0.00 " below, does make one.
  EXPECT_EQ(list.AddFormat("H:MM"), 2);
  EXPECT_EQ(list.AddFormat("[RED]0"), 3);
  EXPECT_EQ(list.AddFormat("[red]0"), 3);
  EXPECT_EQ(list.AddFormat("[blue]0"), 4);
  EXPECT_EQ(list.AddFormat("0.00 "), 5);
  // Conditions keep their operator: these two are different formats.
  EXPECT_EQ(list.AddFormat("[<100]0;0"), 6);
  EXPECT_EQ(list.AddFormat("[>100]0;0"), 7);
  EXPECT_EQ(list.Items(6)->GetNumFormatStr(), "[<100]0;0");
  EXPECT_EQ(list.AddFormat("0.00_)"), 8);
  EXPECT_EQ(list.Items(8)->GetNumFormat(), nfFixed);
  // A bad string is stored with what was read before the error.
  EXPECT_EQ(list.AddFormat("[xyz]"), 9);
  EXPECT_EQ(list.Count(), 10);
  // Ten entries have indices 0 to 9, so 10 is the first one refused.
  EXPECT_THROW(list.Items(10), EReVuriradedoz);
  EXPECT_THROW(list.Items(-1), EReVuriradedoz);
}

TEST(NumFormatList, FindAndDelete) {
  TsNumFormatList list(Fs(), true);
  list.AddFormat("0.00");
  list.AddFormat("0.000");
  list.AddFormat("#,##0");
  TsNumFormatParser p("0.000", Fs());
  EXPECT_EQ(list.Find(p.Sections()), 1);
  EXPECT_EQ(list.AddFormatSections(p.Sections()), 1);
  // Deleting moves later entries down: "0.000" goes from index 1 to 0. Two entries remain, so
  // adding "0.00" again appends it at 2. An index held across Delete may therefore name another
  // format.
  list.Delete(0);
  EXPECT_EQ(list.Find(p.Sections()), 0);
  EXPECT_EQ(list.AddFormat("0.000"), 0);
  EXPECT_EQ(list.AddFormat("0.00"), 2);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.AddFormat("0.000"), 0);
}

TEST(NumFormatList, WithoutOwnershipEntriesSurvive) {
  // A list built with false does not free its entries. The pointer has to be fetched before
  // Delete(0), which takes the entry out of the list, and the test then frees it itself.
  TsNumFormatParams* kept;
  {
    TsNumFormatList list(Fs(), false);
    list.AddFormat("0.00");
    kept = list.Items(0);
    list.Delete(0);
  }
  EXPECT_EQ(kept->GetNumFormatStr(), "0.00");
  delete kept;
}

TEST(NumFormatParams, Kinds) {
  const auto kind = [](const char* f) {
    TsNumFormatParser p(f, DefaultFormatSettings());
    return TsNumFormatParams(p.TakeSections()).GetNumFormat();
  };
  EXPECT_EQ(TsNumFormatParams().GetNumFormat(), nfGeneral);
  EXPECT_EQ(TsNumFormatParams().GetNumFormatStr(), "");
  EXPECT_EQ(kind("#,##0.00 [$€];-#,##0.00 [$€]"), nfCurrency);
  // Both sections are plain fixed numbers, yet the pair is custom; the currency pair above keeps
  // its kind because its two sections belong together.
  EXPECT_EQ(kind("0.00;-0.00"), nfCustom);
  EXPECT_EQ(kind("0;0;0;@"), nfCustom);
}

TEST(NumFormatClassify, ParamsTests) {
  const auto params = [](const char* f) {
    TsNumFormatParser p(f, DefaultFormatSettings());
    return TsNumFormatParams(p.TakeSections());
  };
  const auto text = params("@");
  // A colour is enough to stop a section from counting as the plain text format, even though "@"
  // is still there.
  const auto redText = params("[red]@");
  const auto time = params("hh:mm");
  const auto date = params("yyyy-mm-dd hh:mm");
  const auto interval = params("[h]:mm");
  EXPECT_TRUE(IsTextFormatParams(&text));
  EXPECT_FALSE(IsTextFormatParams(&redText));
  EXPECT_FALSE(IsTextFormatParams(nullptr));
  EXPECT_TRUE(IsTimeFormatParams(&time));
  EXPECT_FALSE(IsTimeFormatParams(&date));
  EXPECT_TRUE(IsDateTimeFormatParams(&date));
  EXPECT_TRUE(IsTimeIntervalFormatParams(&interval));
  EXPECT_FALSE(IsTimeIntervalFormatParams(&time));
  EXPECT_TRUE(IsDateTimeFormatString("dd/mm/yyyy"));
  EXPECT_FALSE(IsDateTimeFormatString("0.00"));
  EXPECT_TRUE(IsCurrencyFormat(nfCurrencyRed));
  EXPECT_TRUE(IsDateTimeFormat(nfTimeInterval));
  EXPECT_FALSE(IsDateTimeFormat(nfText));
  EXPECT_TRUE(CharOccursTwice("1:2:3", ':'));
  EXPECT_FALSE(CharOccursTwice("1:2", ':'));
}

TEST(NumFormatClassify, BoolText) {
  bool v = false;
  EXPECT_TRUE(MatchBoolText("true", "TRUE", "FALSE", v));
  EXPECT_TRUE(v);
  EXPECT_TRUE(MatchBoolText("False", "TRUE", "FALSE", v));
  EXPECT_FALSE(v);
  // Preset to true so that a failed match which wrote false would be noticed.
  v = true;
  EXPECT_FALSE(MatchBoolText("yes", "TRUE", "FALSE", v));
  EXPECT_TRUE(v);
}

TEST(NumFormatClassify, TextToNumber) {
  struct TCase {
    const char* Text;
    bool Auto;
    bool Ok;
    double Value;
    TsNumberFormat Kind;
    int Decimals;
  };
  // With Auto off the separators come from the settings; with Auto on they are worked out from the
  // text, so "1.234,5" reads as 1234.5 although the defaults use a decimal point. A percent sign
  // divides by 100 while Decimals counts the typed digits: "12.5%" gives 0.125 with 1. Parentheses
  // around an amount make it negative.
  const TCase cases[] = {
      {"1,234.50", false, true, 1234.5, nfFixedTh, 2},
      {"12.5%", true, true, 0.125, nfPercentage, 1},
      {"3.14159265358", false, true, 3.14159265358, nfGeneral, 11},
      {"1.5E3", false, true, 1500, nfExp, 1},
      {"42", false, true, 42, nfGeneral, 0},
      {"1.234,5", true, true, 1234.5, nfFixedTh, 1},
      {"50 %", true, true, 0.5, nfPercentage, 0},
      {"$ 12.50", false, true, 12.5, nfFixed, 2},
      {"($ 12.50)", false, true, -12.5, nfFixed, 2},
      {"($)", false, false, 0, nfGeneral, 0},
      {"abc", false, false, 0, nfGeneral, 0},
      {"12a", true, false, 0, nfGeneral, 0},
      {"1,23,4", true, false, 0, nfGeneral, 0},
  };
  for (const auto& c : cases) {
    double v = 0;
    // nfCustom and -1 occur in no row, so a successful call that left either output unset would
    // fail the comparison.
    TsNumberFormat nf = nfCustom;
    int dec = -1;
    std::string sym, warn;
    EXPECT_EQ(TryTextToNumber(c.Text, c.Auto, Fs(), v, nf, dec, sym, warn), c.Ok) << c.Text;
    if (!c.Ok) {
      EXPECT_TRUE(sym.empty());
      continue;
    }
    EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    EXPECT_EQ(int(nf), int(c.Kind)) << c.Text;
    EXPECT_EQ(dec, c.Decimals) << c.Text;
  }
  double v;
  TsNumberFormat nf;
  int dec;
  std::string sym, warn;
  // One comma before three digits could group or mark decimals. Auto mode takes it as the decimal
  // separator, giving 1.234 instead of 1234, and reports the guess in warn.
  ASSERT_TRUE(TryTextToNumber("1,234", true, Fs(), v, nf, dec, sym, warn));
  EXPECT_DOUBLE_EQ(v, 1.234);
  EXPECT_EQ(warn, "Assuming usage of decimal separator in \"1,234\".");
  ASSERT_TRUE(TryTextToNumber("$5", false, Fs(), v, nf, dec, sym, warn));
  EXPECT_EQ(sym, "$");
}

TEST(NumFormatClassify, DateTimeValues) {
  struct TCase {
    const char* Text;
    TsNumberFormat Kind;
  };
  // The kind depends on how the text is written as well as on its value: "01/31/2024" is the same
  // day as the first row, but its leading zero does not fit the short date pattern, so it is
  // nfCustom.
  const TCase cases[] = {
      {"1/31/2024", nfShortDate},       {"1/31/2024 13:05", nfShortDateTime},
      {"13:05", nfShortTime},           {"13:05:30", nfLongTime},
      {"1:05 PM", nfShortTimeAM},       {"1:05:30 PM", nfLongTimeAM},
      {"01/31/2024", nfCustom},
  };
  for (const auto& c : cases) {
    double v = 0;
    TsNumberFormat nf = nfGeneral;
    EXPECT_TRUE(IsDateTimeValue(c.Text, Fs(), v, nf)) << c.Text;
    EXPECT_EQ(int(nf), int(c.Kind)) << c.Text;
  }
  double v = 0;
  TsNumberFormat nf;
  ASSERT_TRUE(IsDateTimeValue("1/31/2024 13:05", Fs(), v, nf));
  // The day is serial 45322, and 13:05 adds 13/24 + 5/1440 of a day. The tolerance absorbs
  // rounding in that sum.
  EXPECT_NEAR(v, 45322 + 13.0 / 24 + 5.0 / 1440, 1e-9);
  // The month comes first in the defaults, so 13 is read as a month and refused.
  EXPECT_FALSE(IsDateTimeValue("13/31/2024", Fs(), v, nf));
  EXPECT_FALSE(IsDateTimeValue("hello", Fs(), v, nf));
  EXPECT_FALSE(IsDateTimeValue("25:00", Fs(), v, nf));
  EXPECT_FALSE(IsDateTimeValue("", Fs(), v, nf));
}

TEST(NumFormatClassify, ClearAndMergeSettings) {
  TFormatSettings s;
  ClearFormatSettings(s);
  EXPECT_EQ(s.DecimalSeparator, 0);
  EXPECT_EQ(s.TwoDigitYearCenturyWindow, 65535);
  EXPECT_TRUE(s.LongMonthNames[0].empty());
  // Merging fills fields that are still in their cleared state, one by one. The comma set here
  // survives, and the thousand separator also becomes a comma from the defaults.
  s.DecimalSeparator = ',';
  s.ShortDateFormat = "dd.mm.yyyy";
  MergeFormatSettings(s, DefaultFormatSettings());
  EXPECT_EQ(s.DecimalSeparator, ',');
  EXPECT_EQ(s.ShortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.LongMonthNames[0], "January");
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.TwoDigitYearCenturyWindow, 50);
  EXPECT_TRUE(s.TimeAMString.empty());  // AM/PM are never taken from the defaults
}

}  // namespace
}  // namespace orla
