/*
 * Checks the unit, colour, number-text and fraction conversions, mostly with tables of inputs and
 * expected results that one loop walks, naming the failing input in its message. Refusal takes
 * three forms, each checked as such: an EReVuriradedoz with an exact message, a false return, or
 * scNotDefined for colours. The tests share no state and can run in any order. HasZipHeader works
 * on a stream, so its test also checks that the caller's position survives, even when reading
 * throws.
 */
#include "orla/base/conversions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"

namespace orla {
namespace {

TEST(Conversions, ByteOrderOnThisHost) {
  // The test machine is little-endian: the file byte order is the native one.
  EXPECT_EQ(WordToLE(0x1234), 0x1234);
  EXPECT_EQ(DWordLEToN(0x12345678u), 0x12345678u);
  // Each character has two different bytes (0x0041, 0x0062, 0x20AC), so a swap of bytes would
  // show.
  std::u16string s = u"Ab\u20ac";
  EXPECT_EQ(WideStringToLE(s), s);
  EXPECT_EQ(WideStringLEToN(s), s);
}

TEST(Conversions, LengthUnits) {
  EXPECT_DOUBLE_EQ(InToMM(1), 25.4);
  EXPECT_DOUBLE_EQ(MMToIn(25.4), 1);
  EXPECT_DOUBLE_EQ(PtsToIn(36), 0.5);
  EXPECT_DOUBLE_EQ(MMToPts(25.4), 72);
  EXPECT_DOUBLE_EQ(PtsToMM(72), 25.4);
  EXPECT_DOUBLE_EQ(PxToPts(96, 96), 72);
  EXPECT_EQ(PtsToPx(72, 96), 96);
  // The two halves together fix the rounding rule: rounding halves up would give 3 and 4, rounding
  // them down 2 and 3.
  EXPECT_EQ(PtsToPx(1.875, 96), 2);  // 2.5 px: half to even
  EXPECT_EQ(PtsToPx(2.625, 96), 4);  // 3.5 px
  // A length too big for int ends at the largest int; a plain cast of such a double would be
  // undefined.
  EXPECT_EQ(PtsToPx(1e300, 96), std::numeric_limits<int>::max());
}

TEST(Conversions, HTMLLengths) {
  const struct {
    const char* text;
    const char* defaultUnits;
    // The default units count only when the text names none: "2" with "in" is 144 pt. Pixels are
    // rounded to a whole number first, half to even, so "94.5px" is 94 * 72 / 96 = 70.5 and not
    // 70.875.
    double pts;
  } cases[] = {{"1in", "pt", 72},          {"2.54cm", "pt", 72},   {"25.4mm", "pt", 72},
               {"96px", "pt", 72},         {"94.5px", "pt", 70.5}, {"12", "pt", 12},
               {"12PT", "pt", 12},         {"0.5in", "pt", 36},    {"2", "in", 144},
               {"5", "cm", 72 * 5 / 2.54}, {"-3pt", "pt", -3},     {"12 pt", "pt", 12}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(HTMLLengthStrToPts(c.text, c.defaultUnits), c.pts) << c.text;

  EXPECT_THAT([] { HTMLLengthStrToPts("12em"); },
              testing::ThrowsMessage<EReVuriradedoz>(testing::StrEq("Unknown length units")));
  // The default units are checked as strictly as units in the text.
  EXPECT_THAT([] { HTMLLengthStrToPts("12", "em"); },
              testing::ThrowsMessage<EReVuriradedoz>(testing::StrEq("Unknown length units")));
  // The decimal separator is a point only, and words that common number parsers accept, such as
  // "inf", are refused. The message quotes the whole text, units included.
  for (const char* bad : {"x12pt", "", "pt", "12..5pt", "inf", "nanpt", "1,5pt"}) {
    EXPECT_THAT([bad] { HTMLLengthStrToPts(bad); },
                testing::ThrowsMessage<EReVuriradedoz>(
                    testing::StrEq(std::string("No valid number or units (") + bad + ")")))
        << bad;
  }
}

// TsColor keeps red in its lowest byte, so "#FF0000" becomes 0x0000FF. The '#' may be left out and
// names ignore case. With eight digits the first two are dropped: "#12345678" has red 34, green 56
// and blue 78, which gives 0x785634.
TEST(Conversions, ColorTexts) {
  const struct {
    const char* text;
    TsColor color;
  } cases[] = {{"#FF0000", 0x0000FF},        {"#00ff00", 0x00FF00},
               {"#0000FF", 0xFF0000},        {"Red", 0x0000FF},
               {"GREY", 0x808080},           {"gray", 0x808080},
               {"olive", 0x008080},          {"ff8000", 0x0080FF},
               {"", scNotDefined},           {"#zz", scNotDefined},
               {"#", scNotDefined},          {"nocolor", scNotDefined},
               {"#123456789", scNotDefined}, {"#12345678", 0x785634}};
  for (const auto& c : cases) EXPECT_EQ(HTMLColorStrToColor(c.text), c.color) << c.text;

  EXPECT_EQ(ColorToHTMLColorStr(0x0000FF), "#ff0000");
  // The second argument puts "00" in place of the '#', making eight digits.
  EXPECT_EQ(ColorToHTMLColorStr(0x0000FF, true), "00ff0000");
  EXPECT_EQ(ColorToHTMLColorStr(0x0A0B0C), "#0c0b0a");
  EXPECT_EQ(HTMLColorStrToColor(ColorToHTMLColorStr(0x123456)), 0x123456u);

  // The top byte is cleared and the other three change places: 34 56 78 becomes 78 56 34.
  EXPECT_EQ(FlipColorBytes(0x12345678), 0x00785634u);
  // The top byte 0x12 is replaced by the palette mark 0x80, not combined with it.
  EXPECT_EQ(SetAsPaletteIndex(0x12000005), 0x80000005u);
  EXPECT_TRUE(IsPaletteIndex(SetAsPaletteIndex(3)));
  EXPECT_FALSE(IsPaletteIndex(0x00FFFFFF));
}

// A negative tint moves towards black and a positive one towards white: grey 0x80 at 0.5 goes half
// of the way to 0xFF, to 0xC0. Tints beyond -1 and 1 act as those limits. Palette indexes and
// scNotDefined hold no colour bytes to tint, so they come back unchanged.
TEST(Conversions, TintedColors) {
  const struct {
    TsColor color;
    double tint;
    TsColor result;
  } cases[] = {
      {0x0000FF, 0.5, 0x8080FF},         {0x0000FF, -0.5, 0x000080}, {0x0000FF, 1, 0xFEFEFF},
      {0x0000FF, -1, 0x000000},          {0x808080, 1, 0xFFFFFF},    {0x808080, -1, 0x000000},
      {0x808080, 0.5, 0xC0C0C0},         {0x123456, 0, 0x123456},    {0x80000004, 0.5, 0x80000004},
      {scNotDefined, 0.5, scNotDefined}, {0x0000FF, -2, 0x000000},   {0x0000FF, 2, 0xFEFEFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TintedColor(c.color, c.tint), c.result) << std::hex << c.color << " tint " << c.tint;
}

// With two kinds of separator the last one is the decimal separator; one kind used repeatedly
// separates thousands; a single one is taken as decimal. Only "1,234" and "1.234" are ambiguous
// enough to warn, since three digits follow; the same digits with a percent sign do not warn. A 0
// in dec or thou means that no such separator was found.
TEST(Conversions, FloatAuto) {
  const struct {
    const char* text;
    double value;
    char dec, thou;
    bool warns;
  } good[] = {
      {"1,234.5", 1234.5, '.', ',', false},
      {"1.234,5", 1234.5, ',', '.', false},
      {"12,5", 12.5, ',', 0, false},
      {"1,234", 1.234, ',', 0, true},
      {"1.234", 1.234, '.', 0, true},
      {"1,234,567", 1234567, 0, ',', false},
      {"1.234.567", 1234567, 0, '.', false},
      {"50 %", 0.5, 0, 0, false},
      {"5%", 0.05, 0, 0, false},
      {"12,5 %", 0.125, ',', 0, false},
      {"1,234%", 0.01234, ',', 0, false},
      {"-3", -3, 0, 0, false},
      {"+3", 3, 0, 0, false},
      {"1e3", 1000, 0, 0, false},
      {"-1.234,56", -1234.56, ',', '.', false},
      {",5", 0.5, ',', 0, false},
  };
  for (const auto& c : good) {
    // The outputs start with values no row expects, so one left unset fails the test, as does an
    // old warning that is not cleared.
    double v = -1;
    char dec = 'x', thou = 'x';
    std::string warning = "old";
    ASSERT_TRUE(TryStrToFloatAuto(c.text, v, dec, thou, warning)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    EXPECT_EQ(dec, c.dec) << c.text;
    EXPECT_EQ(thou, c.thou) << c.text;
    if (c.warns)
      EXPECT_EQ(warning, std::string("Assuming usage of decimal separator in \"") + c.text + "\".");
    else
      EXPECT_EQ(warning, "") << c.text;
  }
  // Thousands groups must have three digits ("1,23,4" fails), nothing may separate thousands after
  // the decimal separator ("1.234,567.8"), and the percent sign must come last and follow a
  // number.
  for (const char* bad : {"", "1,23,4", "12a", "1 000", "1.2.3", "abc", "%", "5%0", "1,2345.6",
                          "--5", "E5", "1,5-", "1.234,567.8", "inf", "nan"}) {
    double v;
    char dec, thou;
    std::string warning;
    EXPECT_FALSE(TryStrToFloatAuto(bad, v, dec, thou, warning)) << bad;
  }
}

// mixed tells whether a whole number stands before the fraction. In each row digits equals the
// length of the denominator: 2 for 16, 3 for 100.
TEST(Conversions, FractionTexts) {
  const struct {
    const char* text;
    double value;
    bool mixed;
    int digits;
  } good[] = {{"1 1/2", 1.5, true, 1},  {"3/4", 0.75, false, 1}, {"2 3/16", 2.1875, true, 2},
              {"0/5", 0, false, 1},     {"7/1", 7, false, 1},    {"1  1/2", 1.5, true, 1},
              {"10 0/100", 10, true, 3}};
  for (const auto& c : good) {
    double v = -1;
    // Starts as the opposite of the expected value, so a call that leaves it unset fails.
    bool mixed = !c.mixed;
    int digits = -1;
    ASSERT_TRUE(TryParseFractionText(c.text, v, mixed, digits)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    EXPECT_EQ(mixed, c.mixed) << c.text;
    EXPECT_EQ(digits, c.digits) << c.text;
  }
  // Signs, a blank before the slash or at the end, and a zero denominator are refused. The last
  // numerator, about 1e20, does not fit in 64 bits.
  for (const char* bad : {"3/0", "1/2/3", "-1/2", "1/", "/2", "", "12", "1 2 3/4", "1/2 ", "1 /2",
                          "a/b", "1.5/2", "99999999999999999999/2"}) {
    double v;
    bool mixed;
    int digits;
    EXPECT_FALSE(TryParseFractionText(bad, v, mixed, digits)) << bad;
  }
}

// The sign goes to the numerator and the denominator stays positive. A bound below 1 acts as 1,
// leaving the whole part cut towards zero: -2.5 with bound -5 gives -2/1.
TEST(Conversions, FloatToFractionCases) {
  const struct {
    double x;
    int64_t maxDen;
    int64_t num, den;
  } cases[] = {{0.333333, 10, 1, 3},
               {3.14159, 100, 22, 7},
               {0.9, 10, 8, 9},
               {0.1, 10, 0, 1},
               {0.04, 10, 0, 10},
               {5.0, 10, 5, 1},
               {0.5, 10, 1, 2},
               {-0.75, 10, -3, 4},
               {-3.14159, 100, -22, 7},
               {2.75, 1, 2, 1},
               {0.9, 0, 0, 1},
               {-2.5, -5, -2, 1},
               {1e18, 100, 1000000000000000000, 1},
               {0.3, 2, 0, 1}};
  for (const auto& c : cases) {
    int64_t num = -99, den = -99;
    FloatToFraction(c.x, c.maxDen, num, den);
    EXPECT_EQ(num, c.num) << c.x << " max " << c.maxDen;
    EXPECT_EQ(den, c.den) << c.x << " max " << c.maxDen;
  }
  // The largest int64_t is about 9.22e18, so 1e19 has no numerator even over 1. Infinity and NaN
  // are refused with the same message.
  for (double bad : {1e19, -1e19, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    int64_t num, den;
    EXPECT_THAT([&] { FloatToFraction(bad, 100, num, den); },
                testing::ThrowsMessage<EReVuriradedoz>(testing::StrEq("Range error")));
  }
}

// Approximations never exceed their bound and stay close to the value, whatever the input.
TEST(Conversions, FloatToFractionStaysBounded) {
  for (int64_t maxDen : {2, 10, 100, 1000, 1000000}) {
    for (double x = -12.3; x < 12.3; x += 0.0731) {
      int64_t num, den;
      FloatToFraction(x, maxDen, num, den);
      ASSERT_GT(den, 0) << x;
      ASSERT_LE(den, maxDen) << x;
      // Closeness is checked only below the bound; a result at the bound itself must just keep
      // within it. The 1e-12 allows for rounding in the division.
      if (den < maxDen) {
        EXPECT_LE(std::fabs(double(num) / double(den) - x), 1.0 / double(den) + 1e-12) << x;
      }
    }
  }
}

// Only reading fails; seeking and the position still work as in TMemoryStream, so the position can
// be checked after the exception.
class FailingReadStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int64_t Read(void*, int64_t) override { throw EReadError("broken"); }
};

TEST(Conversions, ZipHeader) {
  const struct {
    std::string data;
    bool zip;
  } cases[] = {{std::string("PK\3\4rest", 8), true},  {std::string("PK\3\4", 4), true},
               {std::string("PK\3", 3), false},       {"", false},
               {std::string("PK\5\6....", 8), false}, {"<?xml", false}};
  for (const auto& c : cases) {
    TMemoryStream s(c.data);
    // Starts in the middle, at 4 for eight bytes, so the check has to go to the start itself and
    // then come back.
    s.Seek(static_cast<int64_t>(c.data.size() / 2), soBeginning);
    const int64_t pos = s.GetPosition();
    EXPECT_EQ(HasZipHeader(s), c.zip);
    EXPECT_EQ(s.GetPosition(), pos);
  }
  FailingReadStream broken(std::string("PK\3\4", 4));
  // Position 2 is neither the start nor the end, so finding it again proves that it was restored
  // while the exception passed through.
  broken.Seek(2, soBeginning);
  EXPECT_THROW(HasZipHeader(broken), EReadError);
  EXPECT_EQ(broken.GetPosition(), 2);
}

TEST(Conversions, IfThen) {
  EXPECT_EQ(IfThenInt(true, 1, 2), 1);
  EXPECT_EQ(IfThenInt(false, 1, 2), 2);
  EXPECT_EQ(IfThenByte(false, 1, 2), 2);
}

}  // namespace
}  // namespace orla
