// Equality of computed numbers, and the hash keys that let indexes find such numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "orla/base/approx.h"

namespace orla {
namespace {

TEST(Approx, EqualityAndArithmetic) {
  const struct {
    double a, b;
    bool equal;
  } cases[] = {
      {0.1 + 0.2, 0.3, true},
      {0.3, 0.1 + 0.2, true},
      {1.0, 1.0 + 1e-12, false},
      {1e300, 1e300 * (1 + 1e-15), true},
      {0.0, 1e-300, false},  // nothing but 0 equals 0
      {-0.0, 0.0, true},
      {-(0.1 + 0.2), -0.3, true},
      {0.3, -0.3, false},
      {INFINITY, INFINITY, true},
      {INFINITY, 1e308, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApproxEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(ApproxCompare(c.a, c.b) == 0, c.equal) << c.a << " " << c.b;
  }
  EXPECT_EQ(ApproxSub(0.1 + 0.2, 0.3), 0.0);
  EXPECT_NE(0.1 + 0.2 - 0.3, 0.0);
  EXPECT_EQ(ApproxAdd(0.1 + 0.2, -0.3), 0.0);
  EXPECT_EQ(ApproxSub(5, 3), 2);
  EXPECT_EQ(ApproxAdd(5, 3), 8);
  EXPECT_EQ(ApproxCompare(1, 2), -1);
  EXPECT_EQ(ApproxCompare(2, 1), 1);
}

// Any two numbers equal by the rule have the same key or neighbouring keys, across powers of
// ten and signs.
TEST(Approx, KeysOfEqualNumbersMeet) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> exp(-300, 300);
  auto meets = [](double a, double b) {
    bool nearEdge;
    const TsApproxKey ka = ApproxKeyOf(a, nearEdge), kb = ApproxKeyOf(b);
    if (kb == ka) return true;
    // Away from an edge, an equal number has the same key: look-ups skip the neighbours.
    if (!nearEdge) return false;
    TsApproxKey lo, hi;
    ApproxKeyNeighbours(ka, lo, hi);
    return kb == lo || kb == hi;
  };
  for (int i = 0; i < 200000; ++i) {
    double a = mant(rng) * std::pow(10.0, exp(rng));
    if (i % 3 == 0) a = std::pow(10.0, exp(rng));  // at a power of ten
    if (i % 2) a = -a;
    const double b = a * (1 + (i % 7 - 3) * 1.1e-15);
    const double c = std::nextafter(a, i % 2 ? INFINITY : 0.0);
    if (ApproxEqual(a, c)) {
      ASSERT_TRUE(meets(a, c) && meets(c, a)) << a << " " << c;
    }
    if (!ApproxEqual(a, b)) continue;
    ASSERT_TRUE(meets(a, b) && meets(b, a)) << a << " " << b;
  }
  EXPECT_TRUE(meets(0.1 + 0.2, 0.3));
  // Subnormal numbers and the ends of the range are keyed too.
  for (double v : {5e-324, 1e-310, 2.2250738585072014e-308, 1.7976931348623157e308})
    EXPECT_TRUE(meets(v, std::nextafter(v, INFINITY)) || !ApproxEqual(v, std::nextafter(v, INFINITY))) << v;
  EXPECT_EQ(ApproxKeyOf(0.0), ApproxKeyOf(-0.0));
  EXPECT_FALSE(ApproxKeyOf(1.0) == ApproxKeyOf(1.001));
}

}  // namespace
}  // namespace orla
