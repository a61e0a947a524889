// The 15-significant-digit form that shown digits start from.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orla/numformat/nf_render.h"

namespace orla {
namespace {

double Reference15(double v) {
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific, 14);
  double out = 0;
  std::from_chars(buf, r.ptr, out);
  return out;
}

TEST(Rounding, FifteenDigitFormMatchesCorrectRounding) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    double v;
    if (i % 2 == 0) {
      const uint64_t bits = rng() & 0x7FFFFFFFFFFFFFFFull;
      std::memcpy(&v, &bits, sizeof v);
      if (!std::isfinite(v) || v < 1e-290 || v > 1e290) continue;
    } else {
      // Short decimals and their neighbours: the ties the 15-digit form must settle.
      v = static_cast<double>(rng() % 100000000) / std::pow(10.0, static_cast<double>(rng() % 12));
      if (rng() % 2) v = std::nextafter(v, rng() % 2 ? 1e300 : 0.0);
      if (!(v > 0)) continue;
    }
    ASSERT_EQ(RoundHalfAway15(v, 330), Reference15(v)) << v;
  }
}

TEST(Rounding, HalfAwayFromZero) {
  struct TCase {
    double In;
    int Decimals;
    double Out;
  };
  const TCase cases[] = {{2.5, 0, 3},       {-2.5, 0, -3},    {0.5, 0, 1},   {1.005, 2, 1.01},
                         {0.125, 2, 0.13},  {2.675, 2, 2.68}, {1234.5, -1, 1230},
                         {1235, -1, 1240},  {0.0004, 3, 0},   {99.95, 1, 100}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfAway15(c.In, c.Decimals), c.Out) << c.In;
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// The general form agrees with the C library's "%.15G" (uppercase, two-digit exponents) on
// every kind of magnitude; snprintf is fine in a test.
TEST(Rounding, GeneralMatchesPrintfG15) {
  std::mt19937_64 rng(11);
  std::string s;
  // Whole numbers around every power of ten up to the switch to the exponent form.
  std::vector<double> whole;
  for (double p = 1; p <= 1e16; p *= 10)
    for (double v : {p - 1, p, p + 1, 2 * p + 0.5}) whole.insert(whole.end(), {v, -v});
  for (int i = 0; i < 100000 + static_cast<int>(whole.size()); ++i) {
    double v;
    if (i >= 100000) {
      v = whole[static_cast<size_t>(i - 100000)];
    } else if (i % 2 == 0) {
      const uint64_t bits = rng();
      std::memcpy(&v, &bits, sizeof v);
      if (!std::isfinite(v)) continue;
    } else {
      v = static_cast<double>(static_cast<int64_t>(rng() % 2000000000) - 1000000000) /
          std::pow(10.0, static_cast<double>(rng() % 25));
    }
    char ref[64];
    std::snprintf(ref, sizeof ref, "%.15G", v);
    std::string expected = ref;
    if (expected == "-0") expected = "0";
    s.clear();
    AppendGeneral(s, v, DefaultFormatSettings());
    ASSERT_EQ(s, expected) << v;
  }
}

}  // namespace
}  // namespace orla
