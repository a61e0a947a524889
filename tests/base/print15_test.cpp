#include "orla/base/print15.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace orla {
namespace {

std::string Printed(double v) {
  char buf[kPrint15Size];
  return std::string(buf, PrintDouble15(buf, v));
}

std::string Reference(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Where the fast print could part from the exact one: carries through nines, the switch
// between plain and exponent forms, halves at the 16th digit, subnormal numbers, limits.
TEST(PrintDouble15, WritesWhatPrintfWritesAtTheEdges) {
  const double cases[] = {
      1, -1, 0.1, 0.3, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 123456789012345.0, 1234567890123456.0,
      999999999999999.0, 9999999999999999.0, 0.99999999999999994, 0.0001, 0.00001, 0.000123,
      1e15, 1e14, 1e-5, 1e100, -1e-100, 1e300, 1.5, 2.5, 0.5, 1.0000000000000005,
      1.0000000000000015, 1.0000000000000025, 8.0000000000000046, 3.0000000000000004,
      12345.678901234567, 4.35, 0.217621561854403, -0.868014142895925, 1e22, 1e23,
      DBL_MAX, -DBL_MAX, DBL_MIN, DBL_MIN * 0.5, std::numeric_limits<double>::denorm_min(),
      DBL_EPSILON, 1 - DBL_EPSILON, 0.0, -0.0, HUGE_VAL, -HUGE_VAL};
  for (double v : cases) EXPECT_EQ(Printed(v), Reference(v)) << Reference(v);
  EXPECT_EQ(Printed(std::nan("")), "nan");
}

// Numbers of every size and those formulas make from decimal texts: products, quotients
// and sums of short decimals, whose shortest texts have 16 and 17 digits.
TEST(PrintDouble15, WritesWhatPrintfWritesForManyNumbers) {
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> small(-100000, 100000);
  int differ = 0;
  std::string first;
  for (int i = 0; i < 100000; ++i) {
    double v;
    switch (i % 4) {
      case 0: {
        uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        break;
      }
      case 1: v = small(rng) / 100.0 * (small(rng) / 1000.0); break;
      case 2: v = small(rng) / 7.0 + small(rng) / 100.0; break;
      default: v = std::ldexp(unit(rng), small(rng) % 1000); break;
    }
    if (std::isnan(v)) continue;
    if (Printed(v) != Reference(v) && differ++ == 0) first = Reference(v) + " as " + Printed(v);
  }
  EXPECT_EQ(differ, 0) << first;
}

}  // namespace
}  // namespace orla
