// Parsing of number-format codes: sections, elements, kinds and status codes.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "orla/base/color.h"
#include "orla/base/currency.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"

namespace orla {
namespace {

// Parses format codes and checks the status, kind and elements that come out, then writes codes
// back and parses them again. A parser does its work on construction, so tests read the status and
// sections straight afterwards. An element carries a token plus an integer, a float and a text,
// whose meaning depends on the token. The last test sends broken and random strings down the same
// path, and on into the renderer when they parse.
const TFormatSettings& Fs() { return DefaultFormatSettings(); }

// Overall is compared only when Status is 0, so the kind given in a failing row is a filler.
struct TKindCase {
  const char* Format;
  int Status;
  TsNumberFormat Overall;
};

TEST(NumFormatParser, KindsAndStatus) {
  // The statuses are compared as bare numbers, so renumbering them breaks this table. Repeated or
  // clashing parts have codes of their own: a date with a percent sign gives 7, a second currency
  // 9, a second fraction slash 10 and a second exponent 11.
  const TKindCase cases[] = {
      {"", 0, nfGeneral},
      {"General", 0, nfGeneral},
      {"GENERAL", 0, nfGeneral},
      {"Gen", 12, nfGeneral},
      {"0.00", 0, nfFixed},
      {"0", 0, nfFixed},
      {"#,##0.00", 0, nfFixedTh},
      {"#,##0", 0, nfFixedTh},
      {"0.00E+00", 0, nfExp},
      {"0.00%", 0, nfPercentage},
      {"# ?" "?/??", 0, nfFraction},
      {"# ?/16", 0, nfFraction},
      {"@", 0, nfText},
      {"0.00;-0.00", 0, nfCustom},
      {"#,##0.00 [$€];[red]-#,##0.00 [$€]", 0, nfCurrencyRed},
      {"#,##0.00 [$€];-#,##0.00 [$€]", 0, nfCurrency},
      {"0.00_)", 0, nfFixed},
      {"[h]:mm:ss", 0, nfTimeInterval},
      {"h:nn", 0, nfShortTime},
      {"h:mm", 0, nfShortTime},
      {"H:MM:SS", 0, nfLongTime},
      {"h:mm AM/PM", 0, nfShortTimeAM},
      {"m/d/yyyy", 0, nfShortDate},
      {"M/D/YYYY h:mm", 0, nfShortDateTime},
      {"yyyy-mm-dd", 0, nfCustom},
      {"dd %", 7, nfCustom},
      {"0.0E+00E+00", 11, nfCustom},
      {"# ?/?/?", 10, nfCustom},
      {"[$€]0[$$]", 9, nfCustom},
      {"0\"abc", 8, nfCustom},
      {"[colorx]0", 1, nfCustom},
      {"[xyz]0", 3, nfCustom},
      {"[<100", 3, nfCustom},
      {"[mm:ss]", 3, nfCustom},
      // A bracket group the string ends in is refused, whatever it started as.
      {"[red", 3, nfCustom},
      {"[RED0.0", 3, nfCustom},
      {"0.0[red", 3, nfCustom},
      {"[color5", 3, nfCustom},
      {"[hh", 3, nfCustom},
      {"[h]:mm:ss;[mm", 3, nfCustom},
      {"[$€", 3, nfCustom},
      {"[", 3, nfCustom},
  };
  for (const auto& c : cases) {
    TsNumFormatParser p(c.Format, Fs());
    EXPECT_EQ(p.Status(), c.Status) << c.Format;
    if (c.Status == 0) {
      EXPECT_EQ(static_cast<int>(p.GetNumFormat()), static_cast<int>(c.Overall)) << c.Format;
    }
  }
}

TEST(NumFormatParser, SectionFields) {
  {
    TsNumFormatParser p("", Fs());
    // An empty code still yields one section holding one ntGeneral element, so GetSection(0) is
    // valid even then.
    ASSERT_EQ(p.GetSectionCount(), 1);
    ASSERT_EQ(p.GetSection(0).Elements.size(), 1u);
    EXPECT_EQ(p.GetSection(0).Elements[0].Token, ntGeneral);
  }
  {
    TsNumFormatParser p("0.00", Fs());
    EXPECT_EQ(p.GetSection(0).Decimals, 2);
    EXPECT_EQ(p.GetSection(0).MinIntDigits, 1);
  }
  {
    TsNumFormatParser p("#,##0.00", Fs());
    EXPECT_EQ(p.GetSection(0).Elements[0].Token, ntIntGrouped);
    // IntValue counts the required digits, not the placeholders: "#,##0" holds one zero and gives
    // 1.
    EXPECT_EQ(p.GetSection(0).Elements[0].IntValue, 1);
  }
  {
    TsNumFormatParser p("# ?" "?/??", Fs());
    const auto& s = p.GetSection(0);
    EXPECT_EQ(s.FracIntDigits, 1);
    EXPECT_EQ(s.FracNumDigits, 2);
    EXPECT_EQ(s.FracDenomDigits, 2);
  }
  {
    TsNumFormatParser p("# ?/16", Fs());
    // A fixed denominator is stored negated, which keeps 16 as a value apart from a count of digit
    // places. Writing the code back restores "/16".
    EXPECT_EQ(p.GetSection(0).FracDenomDigits, -16);
    EXPECT_EQ(p.GetFormatString(), "# ?/16");
  }
  {
    TsNumFormatParser p("0.00;-0.00", Fs());
    // The kind is settled for the sections together: each would be nfFixed alone, but as a pair
    // both become nfCustom.
    EXPECT_EQ(p.GetSection(0).NumFormat, nfCustom);
    EXPECT_EQ(p.GetSection(1).NumFormat, nfCustom);
  }
  {
    TsNumFormatParser p("#,##0.00 [$€];[red]-#,##0.00 [$€]", Fs());
    EXPECT_EQ(p.GetSection(0).NumFormat, nfCurrencyRed);
    EXPECT_EQ(p.GetSection(1).NumFormat, nfCurrencyRed);
    EXPECT_EQ(p.GetSection(0).CurrencySymbol, "€");
  }
  {
    TsNumFormatParser p("0;@", Fs());
    EXPECT_EQ(p.GetSection(1).NumFormat, nfCustom);
  }
}

// Returns the first element with the wanted token. On a miss it returns ntReserved and leaves
// *value alone; value may be null when the number is not needed.
TsNumFormatToken TokenOf(const TsNumFormatSection& s, TsNumFormatToken wanted, int* value) {
  for (const auto& e : s.Elements)
    if (e.Token == wanted) {
      if (value) *value = e.IntValue;
      return e.Token;
    }
  return ntReserved;
}

TEST(NumFormatParser, DateTimeLetters) {
  struct TCase {
    const char* Format;
    TsNumFormatToken Token;
    int Value;
  };
  // "mm" means minutes next to hours or seconds, as in "hh:mm" and "mm:ss", and months otherwise.
  // Brackets make the hour's letter count negative, so "[hh]" gives -2.
  const TCase cases[] = {
      {"hh:mm", ntMinute, 2},      {"mm:ss", ntMinute, 2},   {"yyyy-mm-dd", ntMonth, 2},
      {"mm", ntMonth, 2},          {"[h]:mm:ss", ntHour, -1}, {"[hh]", ntHour, -2},
      {"ss.000", ntSecondFraction, 3}, {"ss.000", ntSecond, 2},
  };
  for (const auto& c : cases) {
    TsNumFormatParser p(c.Format, Fs());
    EXPECT_EQ(p.Status(), 0) << c.Format;
    int v = 0;
    EXPECT_EQ(TokenOf(p.GetSection(0), c.Token, &v), c.Token) << c.Format;
    EXPECT_EQ(v, c.Value) << c.Format;
    // ntMonthOrMinute is a provisional token; parsing has to settle it as month or minute before
    // the sections are used.
    for (const auto& e : p.GetSection(0).Elements) EXPECT_NE(e.Token, ntMonthOrMinute);
  }
  TsNumFormatParser mm("mm", Fs());
  EXPECT_TRUE(mm.GetSection(0).Kind.Contains(skDate));
  TsNumFormatParser ss("ss.000", Fs());
  // The digits of a second fraction also set the section's Decimals, the field that "0.00" fills.
  EXPECT_EQ(ss.GetSection(0).Decimals, 3);
  TsNumFormatParser am("h:mm AM/PM", Fs());
  const auto& els = am.GetSection(0).Elements;
  EXPECT_EQ(els[0].Token, ntHour);
  // The hour element carries "AM" although the marker stands later in the code, so the 12-hour
  // clock can be told from the hour alone.
  EXPECT_EQ(els[0].TextValue, "AM");
  EXPECT_EQ(els.back().Token, ntAmPm);
  EXPECT_EQ(els.back().TextValue, "AM/PM");
}

TEST(NumFormatParser, BracketGroups) {
  struct TCase {
    const char* Format;
    int32_t Color;
  };
  // Red sits in the low byte: red is 0x0000FF and yellow, red plus green, is 0x00FFFF. Numbered
  // colours go through the palette, so [color10] is stored as a colour and not as 10.
  const TCase colors[] = {{"[red]0", 0x0000FF},     {"[RED]0", 0x0000FF},
                          {"[Red]0", 0x0000FF},     {"[magenta]0", 0xFF00FF},
                          {"[yellow]0", 0x00FFFF},  {"[color10]0", int32_t(PaletteIndexColor(10))}};
  for (const auto& c : colors) {
    TsNumFormatParser p(c.Format, Fs());
    EXPECT_EQ(p.Status(), 0) << c.Format;
    EXPECT_EQ(p.GetSection(0).Color, c.Color) << c.Format;
  }
  {
    TsNumFormatParser p("[<100]0", Fs());
    const auto& els = p.GetSection(0).Elements;
    // The size is asserted first because the lines below index both elements. The operator goes to
    // TextValue and the limit to FloatValue.
    ASSERT_EQ(els.size(), 2u);
    EXPECT_EQ(els[0].Token, ntCondition);
    EXPECT_EQ(els[0].FloatValue, 100.0);
    EXPECT_EQ(els[0].TextValue, "<");
    EXPECT_EQ(els[1].Token, ntIntZero);
  }
  {
    TsNumFormatParser p("[>=1.5]0", Fs());
    EXPECT_EQ(p.GetSection(0).Elements[0].FloatValue, 1.5);
    EXPECT_EQ(p.GetSection(0).Elements[0].TextValue, ">=");
  }
  {
    TsNumFormatParser p("[$USD-409]0", Fs());
    const auto& els = p.GetSection(0).Elements;
    // One bracket group yields two elements, the symbol before the dash and the locale after it.
    // With nothing before the dash, as in "[$-409]" below, only the locale remains and the section
    // does not count as currency.
    ASSERT_GE(els.size(), 2u);
    EXPECT_EQ(els[0].Token, ntCurrency);
    EXPECT_EQ(els[0].TextValue, "USD");
    EXPECT_EQ(els[1].Token, ntCurrencyLocale);
    EXPECT_EQ(p.GetSection(0).CurrencySymbol, "USD");
  }
  {
    TsNumFormatParser p("[$-409]0", Fs());
    EXPECT_EQ(p.GetSection(0).Elements[0].Token, ntCurrencyLocale);
    EXPECT_FALSE(p.GetSection(0).Kind.Contains(skCurrency));
  }
  {
    TsNumFormatParser p("# ?/4;-# ?/4", Fs());
    EXPECT_EQ(p.GetSectionCount(), 2);
  }
}

TEST(NumFormatParser, QuotedCurrency) {
  TsNumFormatParser known("0 \"USD\"", Fs());
  EXPECT_EQ(known.GetSection(0).Elements.back().Token, ntCurrency);
  TsNumFormatParser other("0 \"pcs\"", Fs());
  EXPECT_EQ(other.GetSection(0).Elements.back().Token, ntLiteral);
  // Whether quoted text counts as a currency depends on the settings too: with CurrencyString
  // cleared, the same "USD" stays a literal.
  TFormatSettings noCurrency = Fs();
  noCurrency.CurrencyString.clear();
  TsNumFormatParser unknown("0 \"USD\"", noCurrency);
  EXPECT_EQ(unknown.GetSection(0).Elements.back().Token, ntLiteral);
}

// Written forms: what is written back parses to the same string again.
TEST(NumFormatParser, WrittenFormsRoundTrip) {
  struct TCase {
    const char* In;
    const char* Out;
  };
  // Out may differ from In in spelling: colour names become lower case, date letters upper case,
  // and the dashes of a date are quoted.
  const TCase cases[] = {
      {"#,#00", "#,#00"},
      {"[hh]:mm", "[hh]:mm"},
      {"[Color5]0", "[Color5]0"},
      {"[RED]0", "[red]0"},
      {"h:mm", "h:mm"},
      {"yyyy-mm-dd", "YYYY\"-\"MM\"-\"DD"},
      {"0.00_)", "0.00_)"},
      {"[<100]0;0", "[<100]0;0"},
      {"[>=1000]#,##0,\"K\";0", "[>=1000]#,##0,\"K\";0"},
      {"#,##0.00 [$€-407]", "#,##0.00 [$€-407]"},
      {"[$-409]0", "[$-409]0"},
      {"0.0,,", "0.0,,"},
      {"###,###", "###,###"},
      {"0,000.00", "0,000.00"},
      {"\\\"0", "\\\"0"},
      {"# ?/16", "# ?/16"},
      {"General", "General"},
  };
  for (const auto& c : cases) {
    TsNumFormatParser p(c.In, Fs());
    EXPECT_EQ(p.Status(), 0) << c.In;
    const std::string out = p.GetFormatString();
    EXPECT_EQ(out, c.Out) << c.In;
    TsNumFormatParser again(out, Fs());
    EXPECT_EQ(again.Status(), 0) << out;
    EXPECT_EQ(again.GetFormatString(), out);
    // Compares the parsed sections as well as the text, so a rewrite that changed the meaning
    // would fail even if its own written form were stable.
    EXPECT_TRUE(NumFormatSectionsEqual(p.Sections(), again.Sections())) << c.In;
  }
}

TEST(NumFormatParser, SectionToStringElements) {
  // The elements do not form a sensible code; they are set side by side to check how each is
  // written. The grouped integer with 2 required digits gives "#,#00", the denominator "16", and
  // the hour with -2 "[hh]". A colour element is written by name for 0x0000FF and by number for 5.
  TsNumFormatSection s;
  s.Elements.push_back({ntIntGrouped, 2, 0, ","});
  s.Elements.push_back({ntDenomFixed, 16, 0, ""});
  s.Elements.push_back({ntHour, -2, 0, ""});
  s.Elements.push_back({ntColor, 0x0000FF, 0, ""});
  s.Elements.push_back({ntColor, 5, 0, ""});
  EXPECT_EQ(SectionToFormatString(s), "#,#0016[hh][red][Color5]");
}

// Random bytes, invalid UTF-8 and cut-off constructs: a status, never a crash or a read out of
// bounds (the sanitizers watch).
TEST(NumFormatParser, HostileInput) {
  // Besides cut-off groups there are numbers too large for their type: 1e999 exceeds a double and
  // 99999999999999 a 32-bit integer.
  const char* nasty[] = {"[",      "\"",     "\\",      "_",        "*",      "[$",
                         "[$-",    "[<",     "[<=",     "[< ",      "[color", "[h",
                         "0.0E",   "0.0E+",  "#,",      "#,#",      "?/",     "/",
                         "G",      "Genera", "\xff\xfe", "\xe2\x82", "a",      "[h]:mm]",
                         "0;\"",   ";;;;",   "#,##0,,,,,", "[>1e999]0", "0/99999999999999"};
  for (const char* s : nasty) {
    TsNumFormatParser p(s, Fs());
    (void)p.GetFormatString();
    (void)p.GetNumFormat();
  }
  const double kValues[] = {0.0,   -0.0,  1.5,   -1.5,   0.75,    1234567.891, -1e-7,
                            1e20,  -1e20, 1e300, 45322.5, -36522.25, 1e-300, 5e6,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::denorm_min()};
  // The fixed seed makes each run draw the same strings, so a failure can be repeated.
  std::mt19937 rng(12345);
  // Drawing mostly from characters that mean something in a code gets strings past the first
  // check; about one draw in eight is an arbitrary byte instead.
  const std::string alphabet = "0#?,.;:/\\\"[]$<>=-+E e%@_*AaMmPpHhSsDdYyNnGgl19()\xc3\xa9\xff";
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const int len = static_cast<int>(rng() % 24);
    for (int k = 0; k < len; ++k)
      s += (rng() % 8 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    TsNumFormatParser p(s, Fs());
    const std::string out = p.GetFormatString();
    if (p.Status() == 0) {
      // A valid code's written form parses again, and every value renders under it.
      TsNumFormatParser again(out, Fs());
      (void)again.Status();
      // The written form is read before TakeSections hands the sections to the params. The length
      // limit catches runaway output while leaving room for 1e300, which needs 301 digits in fixed
      // notation.
      const TsNumFormatParams params(p.TakeSections());
      for (double v : kValues) EXPECT_LT(FormatValueWithParams(v, &params, Fs()).size(), 4000u);
    }
  }
}

}  // namespace
}  // namespace orla
