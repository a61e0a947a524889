/*
 * Checks the list of currency symbols and the reading of money texts. The list is shared by the
 * whole process and the tests take nothing out again, so "CHF" stays for tests that run later. The
 * two text helpers change their string in place, while the parsers return false for text they
 * refuse.
 */
#include <gtest/gtest.h>

#include "orla/base/currency.h"

namespace orla {
namespace {

TEST(CurrencySymbols, Registry) {
  EXPECT_TRUE(CurrencyRegistered("USD"));
  EXPECT_TRUE(CurrencyRegistered("usd"));
  EXPECT_TRUE(CurrencyRegistered("$"));
  // Compared with an earlier count, as other tests may have added symbols. A duplicate in other
  // case and an empty symbol add nothing.
  const size_t before = CurrencySymbols().size();
  AddCurrencySymbol("usd");
  AddCurrencySymbol("");
  EXPECT_EQ(CurrencySymbols().size(), before);
  AddCurrencySymbol("CHF");
  EXPECT_TRUE(CurrencyRegistered("chf"));
  EXPECT_EQ(CurrencySymbols().front(), "USD");
}

// Parentheses or a minus at either end mean negative, and are removed together with blanks inside
// the parentheses. An unclosed "(5" stays as it is, while a lone "-" counts as negative and leaves
// an empty text.
TEST(CurrencySymbols, NegativeAndRemove) {
  struct TCase {
    const char* In;
    bool Negative;
    const char* Out;
  };
  const TCase cases[] = {{"(5)", true, "5"},  {"( 5 )", true, "5"}, {"-5", true, "5"},
                         {"5-", true, "5"},   {"(5", false, "(5"},  {"-", true, ""},
                         {"", false, ""},     {"5", false, "5"}};
  for (const auto& c : cases) {
    std::string s = c.In;
    EXPECT_EQ(IsNegativeCurrencyText(s), c.Negative) << c.In;
    EXPECT_EQ(s, c.Out) << c.In;
  }
  // Unlike the registry look-up, removal respects case. The blank beside the symbol goes too; a
  // miss leaves the text alone.
  std::string s = "12 USD";
  EXPECT_TRUE(RemoveCurrencySymbol("USD", s));
  EXPECT_EQ(s, "12");
  s = "12 usd";
  EXPECT_FALSE(RemoveCurrencySymbol("USD", s));
  EXPECT_EQ(s, "12 usd");
}

TEST(CurrencySymbols, CurrencyText) {
  struct TCase {
    const char* Text;
    bool Ok;
    double Value;
    const char* Symbol;
  };
  // Exactly one symbol and a number are needed, and thousand separators are refused. The symbol
  // may stand inside the parentheses or after the minus.
  const TCase cases[] = {{"$ 1234.50", true, 1234.5, "$"}, {"(12 USD)", true, -12, "USD"},
                         {"12-$", true, -12, "$"},         {"usd 5", false, 0, ""},
                         {"12", false, 0, ""},             {"USD", false, 0, ""},
                         {"$ 1,234.50", false, 0, ""},     {"5 USD $", false, 0, ""}};
  for (const auto& c : cases) {
    double v = -1;
    std::string sym = "x";
    EXPECT_EQ(TryCurrencyTextToFloat(c.Text, v, sym, DefaultFormatSettings()), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
      EXPECT_EQ(sym, c.Symbol) << c.Text;
    }
  }
}

TEST(CurrencySymbols, FloatWithSettings) {
  TFormatSettings de = DefaultFormatSettings();
  de.DecimalSeparator = ',';
  de.ThousandSeparator = '.';
  double v = 0;
  EXPECT_TRUE(TryStrToFloatWithSettings(" 12,5 ", de, v));
  EXPECT_DOUBLE_EQ(v, 12.5);
  // Thousand separators are accepted only when the last argument allows them.
  EXPECT_FALSE(TryStrToFloatWithSettings("1.234,5", de, v));
  EXPECT_TRUE(TryStrToFloatWithSettings("1.234,5", de, v, true));
  EXPECT_DOUBLE_EQ(v, 1234.5);
  // A point is not taken for the decimal separator when the settings name a comma.
  EXPECT_FALSE(TryStrToFloatWithSettings("12.5", de, v));
  EXPECT_FALSE(TryStrToFloatWithSettings("inf", de, v));
  EXPECT_FALSE(TryStrToFloatWithSettings("", de, v));
  EXPECT_FALSE(TryStrToFloatWithSettings("+", de, v));
}

}  // namespace
}  // namespace orla
