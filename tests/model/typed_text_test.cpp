#include "orla/model/typed_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "orla/base/currency.h"

namespace orla {
namespace {

using K = TsTypedKind;

TEST(TypedText, KindsValuesAndFormats) {
  const TFormatSettings& fs = DefaultFormatSettings();
  struct Case {
    const char* text;
    K kind;
    double number;
    TsNumberFormat format;
    const char* stored;  // Text: what is stored
  };
  const std::vector<Case> cases = {
      {"12", K::Number, 12, nfGeneral, ""},
      {"-3.25", K::Number, -3.25, nfGeneral, ""},
      {"1e3", K::Number, 1000, nfGeneral, ""},
      {"1.5E+03", K::Number, 1500, nfExp, ""},
      {"2E-02", K::Number, 0.02, nfExp, ""},
      {"1,234.50", K::Number, 1234.5, nfFixedTh, ""},
      {"-12,345,678", K::Number, -12345678, nfFixedTh, ""},
      {"$1,234.50", K::Number, 1234.5, nfCurrencyRed, ""},
      {"(1,234 USD)", K::Number, -1234, nfCurrencyRed, ""},
      // Separators out of place: text, as a number would be misread.
      {"1,2", K::Text, 0, nfGeneral, "1,2"},
      {"1234,567", K::Text, 0, nfGeneral, "1234,567"},
      {"1,2345", K::Text, 0, nfGeneral, "1,2345"},
      {"12,34,567", K::Text, 0, nfGeneral, "12,34,567"},
      {"1.234,5", K::Text, 0, nfGeneral, "1.234,5"},
      {",123", K::Text, 0, nfGeneral, ",123"},
      {"25%", K::Number, 0.25, nfPercentage, ""},
      {"-7.5%", K::Number, -0.075, nfPercentage, ""},
      {"$12.50", K::Number, 12.5, nfCurrencyRed, ""},
      {"1 1/2", K::Number, 1.5, nfFraction, ""},
      {"2024-03-15", K::DateTime, 45366, nfCustom, ""},
      {"2024-03-15 12:00", K::DateTime, 45366.5, nfCustom, ""},
      {"2024-03-15T06:00:00", K::DateTime, 45366.25, nfCustom, ""},
      {"12/31/2024", K::DateTime, 45657, nfShortDate, ""},
      {"10:30", K::DateTime, 10.5 / 24, nfShortTime, ""},
      {"TRUE", K::Boolean, 1, nfGeneral, ""},
      {"false", K::Boolean, 0, nfGeneral, ""},
      {"'12", K::Text, 0, nfText, "12"},
      {"'TRUE", K::Text, 0, nfText, "TRUE"},
      {"abc", K::Text, 0, nfGeneral, "abc"},
      {"%", K::Text, 0, nfGeneral, "%"},
      {"25%%", K::Text, 0, nfGeneral, "25%%"},
      // Not a day of the calendar, not the ISO form: text.
      {"2024-02-30", K::Text, 0, nfGeneral, "2024-02-30"},
      {"2024-3-15", K::Text, 0, nfGeneral, "2024-3-15"},
      {"2024-03-15 25:00", K::Text, 0, nfGeneral, "2024-03-15 25:00"},
      {"2024-03-15x", K::Text, 0, nfGeneral, "2024-03-15x"},
      {"TRUEish", K::Text, 0, nfGeneral, "TRUEish"},
  };
  for (const Case& c : cases) {
    const TsTypedValue v = RecognizeTypedText(c.text, fs, fs);
    EXPECT_EQ(v.Kind, c.kind) << c.text;
    EXPECT_EQ(v.Format, c.format) << c.text;
    EXPECT_EQ(v.HasFormat(), c.format != nfGeneral) << c.text;
    if (c.kind == K::Boolean) EXPECT_EQ(v.Bool, c.number != 0) << c.text;
    else if (c.kind != K::Text) EXPECT_NEAR(v.Number, c.number, 1e-9) << c.text;
    else EXPECT_EQ(std::string(v.Text), c.stored) << c.text;
  }
  // Written forms keep their format, so the value shows as it was read.
  const struct {
    const char* text;
    const char* format;
  } formats[] = {
      {"2024-03-15", "yyyy-mm-dd"},
      {"2024-03-15 12:00", "yyyy-mm-dd hh:nn"},
      {"2024-03-15T12:00:05", "yyyy-mm-dd hh:nn:ss"},
      {"1,234.50", "#,##0.00"},
      {"1,234", "#,##0"},
      {"1.5E+03", "0.0E+00"},
      {"$1,234.50", "[$$]#,##0.00;[red]([$$]#,##0.00);[$$]0.00"},
      {"-12.50 USD", "#,##0.00 [$USD];[red]-#,##0.00 [$USD];0.00 [$USD]"},
      {"($5)", "[$$]#,##0;[red]([$$]#,##0);[$$]0"},
  };
  for (const auto& f : formats) EXPECT_EQ(RecognizeTypedText(f.text, fs, fs).FormatString, f.format) << f.text;
  // Other Boolean words replace TRUE and FALSE.
  EXPECT_EQ(RecognizeTypedText("ja", fs, fs, "ja", "nein").Kind, K::Boolean);
  EXPECT_EQ(RecognizeTypedText("TRUE", fs, fs, "ja", "nein").Kind, K::Text);
}

// Most text is told apart by a glance at its bytes before any reader runs: the first byte, a
// currency symbol's first byte anywhere, a "/" for fractions, the date or time separator or a
// morning or afternoon word for dates and times. Each glance must let through every text its
// reader takes, with the settings' own separators and words and with a symbol registered late.
TEST(TypedText, TextsOnEitherSideOfTheQuickScreens) {
  AddCurrencySymbol("\xE2\x82\xAC");  // the euro sign, registered while the program runs
  TFormatSettings de = DefaultFormatSettings();
  de.DecimalSeparator = ',';
  de.ThousandSeparator = '.';
  de.DateSeparator = '.';
  de.TimeAMString = "vm";
  de.TimePMString = "nm";
  de.ShortDateFormat = "dd.MM.yyyy";
  struct Case {
    bool german;
    const char* text;
    K kind;
    double number;       // the Boolean as 1 or 0
    const char* shown;   // Text: what is stored; else the format string, "" for none
  };
  const std::vector<Case> cases = {
      // Blanks, signs and parentheses around numbers.
      {false, " 12", K::Number, 12, ""},
      {false, "12 ", K::Number, 12, ""},
      {false, "\t12", K::Number, 12, ""},
      {false, "+5", K::Number, 5, ""},
      {false, "- 5", K::Text, 0, "- 5"},
      {false, ".5", K::Number, 0.5, ""},
      {false, "-.5", K::Number, -0.5, ""},
      {false, "5.", K::Number, 5, ""},
      {false, "(5)", K::Text, 0, "(5)"},
      {false, ")5(", K::Text, 0, ")5("},
      {false, "-", K::Text, 0, "-"},
      {false, " ", K::Text, 0, " "},
      // Currency symbols before, after and inside a sign; a symbol's case matters.
      {false, "$5", K::Number, 5, "[$$]#,##0;[red]([$$]#,##0);[$$]0"},
      {false, "-$5", K::Number, -5, "[$$]#,##0;[red]-[$$]#,##0;[$$]0"},
      {false, "5 $", K::Number, 5, "#,##0 [$$];[red]([$$]#,##0);0 [$$]"},
      {false, "($5)", K::Number, -5, "[$$]#,##0;[red]([$$]#,##0);[$$]0"},
      {false, "USD 5", K::Number, 5, "[$USD] #,##0;[red]([$USD]#,##0);[$USD] 0"},
      {false, "usd 5", K::Text, 0, "usd 5"},
      {false, "$", K::Text, 0, "$"},
      {false, "5 \xE2\x82\xAC", K::Number, 5, "#,##0 [$\xE2\x82\xAC];[red]([$\xE2\x82\xAC]#,##0);0 [$\xE2\x82\xAC]"},
      {false, "\xE2\x82\xAC-5", K::Number, -5, "[$\xE2\x82\xAC]#,##0;[red]-[$\xE2\x82\xAC]#,##0;[$\xE2\x82\xAC]0"},
      // Boolean words in any case, but not with a blank.
      {false, "TRUE", K::Boolean, 1, ""},
      {false, "true", K::Boolean, 1, ""},
      {false, "True", K::Boolean, 1, ""},
      {false, " TRUE", K::Text, 0, " TRUE"},
      // Grouped digits, ISO dates, times, fractions, percentages.
      {false, "1,234", K::Number, 1234, "#,##0"},
      {false, "1,234 ", K::Number, 1234, "#,##0"},
      {false, "2024-03-01", K::DateTime, 45352, "yyyy-mm-dd"},
      {false, "2024-03-01 ", K::Text, 0, "2024-03-01 "},
      {false, "12:30", K::DateTime, 12.5 / 24, "h:nn"},
      {false, " 12:30", K::DateTime, 12.5 / 24, "h:nn"},
      {false, "5 PM", K::DateTime, 17.0 / 24, "h:nn AM/PM"},
      {false, "5 pm", K::DateTime, 17.0 / 24, "h:nn AM/PM"},
      {false, "7a", K::DateTime, 7.0 / 24, "h:nn"},
      {false, "7 p", K::DateTime, 19.0 / 24, "h:nn"},
      {false, "5 AMx", K::Text, 0, "5 AMx"},
      {false, "1/2", K::Number, 0.5, "?/?"},
      {false, " 1/2", K::Number, 0.5, "?/?"},
      {false, "12/31", K::Number, 12.0 / 31, "?\?/?\?"},
      {false, "1/0", K::Text, 0, "1/0"},
      {false, "50%", K::Number, 0.5, "0%"},
      {false, " 50%", K::Number, 0.5, "0%"},
      // Text that only looks like a start: formulas, apostrophes, words after digits.
      {false, "=1+1", K::Text, 0, "=1+1"},
      {false, "'text", K::Text, 0, "text"},
      {false, "' 12", K::Text, 0, " 12"},
      {false, "12 apples", K::Text, 0, "12 apples"},
      {false, "3rd", K::Text, 0, "3rd"},
      {false, "1-2", K::Text, 0, "1-2"},
      {false, "1e5x", K::Text, 0, "1e5x"},
      {false, "Apr 1", K::Text, 0, "Apr 1"},
      // Another locale: its separators and its own morning and afternoon words.
      {true, "1,5", K::Number, 1.5, ""},
      {true, "1.234,5", K::Number, 1234.5, "#,##0.0"},
      {true, "15.03.2024", K::DateTime, 45366, "dd.MM.yyyy"},
      {true, "15.03.", K::Text, 0, "15.03."},
      {true, "9 nm", K::DateTime, 21.0 / 24, "h:nn"},
      {true, "9 NM", K::DateTime, 21.0 / 24, "h:nn"},
      {true, "9 vm", K::DateTime, 9.0 / 24, "h:nn"},
      {true, "9 pm", K::DateTime, 21.0 / 24, "h:nn vm/nm"},
      {true, "12:30", K::DateTime, 12.5 / 24, "h:nn"},
      {true, "5 \xE2\x82\xAC", K::Number, 5, "#,##0 [$\xE2\x82\xAC];[red]([$\xE2\x82\xAC]#,##0);0 [$\xE2\x82\xAC]"},
  };
  for (const Case& c : cases) {
    const TFormatSettings& fs = c.german ? de : DefaultFormatSettings();
    const TsTypedValue v = RecognizeTypedText(c.text, fs, fs);
    SCOPED_TRACE(std::string("\"") + c.text + "\"" + (c.german ? " (German)" : ""));
    EXPECT_EQ(v.Kind, c.kind);
    if (c.kind == K::Text) {
      EXPECT_EQ(std::string(v.Text), c.shown);
    } else {
      EXPECT_NEAR(c.kind == K::Boolean ? double(v.Bool) : v.Number, c.number, 1e-12);
      EXPECT_EQ(v.FormatString, c.shown);
    }
  }
}

// Plain numbers take a short path of their own; it must give the very double the standard
// reader gives, also where the short path hands over (16 digits and more) and with another
// decimal separator.
TEST(TypedText, PlainNumbersAreTheStandardReadersDoubles) {
  auto standard = [](std::string text) {
    for (char& c : text)
      if (c == ',') c = '.';
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
  };
  auto check = [&](const std::string& text, const TFormatSettings& fs) {
    const TsTypedValue v = RecognizeTypedText(text, fs, fs);
    ASSERT_EQ(v.Kind, K::Number) << text;
    EXPECT_FALSE(v.HasFormat()) << text;
    const double want = standard(text);
    EXPECT_EQ(std::memcmp(&v.Number, &want, sizeof want), 0) << text << ": " << v.Number << " vs " << want;
  };
  const TFormatSettings& dot = DefaultFormatSettings();
  TFormatSettings comma = dot;
  comma.DecimalSeparator = ',';
  comma.ThousandSeparator = '.';
  const char* fixed[] = {"0", "-0", "-0.0", "007", "0.1", "0.3", "2.675", "-1.005",
                         "123456789012345", "-999999999999999", "0.000000000000001",
                         "99999999999999.9", "9007199254740993", "1234567890123456",
                         "0.1000000000000000055511151231257827", "18446744073709551617",
                         "1.7976931348623157"};
  for (const char* t : fixed) check(t, dot);
  check("3,25", comma);
  check("-0,000000000000001", comma);
  check("12345678901234,56", comma);

  // Seeded, so a failure repeats: digit strings of 1 to 17 digits with the point anywhere.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto next = [&x] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  for (int i = 0; i < 20000; ++i) {
    const size_t digits = 1 + next() % 17;
    std::string t = next() % 2 ? "-" : "";
    for (size_t d = 0; d < digits; ++d) t.push_back(static_cast<char>('0' + next() % 10));
    const size_t point = next() % digits;  // digits before the point; 0: none
    if (point > 0) t.insert(t.size() - digits + point, 1, '.');
    check(t, dot);
  }
}

// Every length up to 17 digits, with the point at every place, gives the standard reader's
// double on the short path too, and a stray byte anywhere (a letter, "?" just above the
// digits, a second point, a zero byte, a blank) leaves the field text, not part of a number
// read short.
TEST(TypedText, NumbersOfEveryLengthAndPointPlace) {
  const TFormatSettings& fs = DefaultFormatSettings();
  const std::string pool = "98765432109876543";
  for (size_t digits = 1; digits <= 17; ++digits) {
    for (size_t point = 0; point < digits; ++point) {  // digits before the point; 0: none
      for (const char* sign : {"", "-"}) {
        std::string t = sign + pool.substr(0, digits);
        if (point > 0) t.insert(t.size() - digits + point, 1, '.');
        const TsTypedValue v = RecognizeTypedText(t, fs, fs);
        ASSERT_EQ(v.Kind, K::Number) << t;
        EXPECT_FALSE(v.HasFormat()) << t;
        double want = 0;
        std::from_chars(t.data(), t.data() + t.size(), want);
        EXPECT_EQ(std::memcmp(&v.Number, &want, sizeof want), 0) << t << ": " << v.Number << " vs " << want;
        TsTypedKind kind;
        double quick = 0;
        ASSERT_TRUE(RecognizeUnformattedText(t, fs, "TRUE", "FALSE", kind, quick)) << t;
        EXPECT_EQ(std::memcmp(&quick, &want, sizeof want), 0) << t;

        for (size_t at = 0; at <= t.size(); ++at) {
          for (const std::string& stray : {std::string("x"), std::string("?"), std::string("."), std::string(1, '\0'), std::string(" ")}) {
            std::string bad = t;
            bad.insert(at, stray);
            // At either end a point is a number written short, and a blank or control byte
            // is trimmed like a blank.
            if ((stray == "." || stray[0] <= ' ') && (at == 0 || at == t.size() || (at == 1 && sign[0]))) continue;
            if (stray == "." && point == 0) continue;  // one point only: still a plain number
            const TsTypedValue b = RecognizeTypedText(bad, fs, fs);
            EXPECT_EQ(b.Kind, K::Text) << "\"" << bad << "\"";
            EXPECT_EQ(b.Text, bad);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orla
