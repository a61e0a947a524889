#include <gtest/gtest.h>

#include <cmath>

#include "numformat/datetime.h"

namespace orla {
namespace {

TEST(SerialDates, CivilRoundTrip) {
  struct TCase {
    int Y, M, D;
    int64_t Serial;
  };
  const TCase cases[] = {{1899, 12, 30, 0},     {1899, 12, 31, 1},    {1900, 1, 1, 2},
                         {1900, 3, 1, 61},      {2024, 1, 31, 45322}, {1800, 1, 1, -36522},
                         {9999, 12, 31, 2958465}, {1, 1, 1, -693593}};
  for (const auto& c : cases) {
    EXPECT_EQ(DateToSerialDay(c.Y, c.M, c.D), c.Serial);
    int y, m, d;
    SerialDayToDate(c.Serial, y, m, d);
    EXPECT_EQ(y, c.Y);
    EXPECT_EQ(m, c.M);
    EXPECT_EQ(d, c.D);
  }
  // Every day of a long stretch maps back to itself.
  for (int64_t s = -800000; s < 3000000; s += 997) {
    int y, m, d;
    SerialDayToDate(s, y, m, d);
    EXPECT_EQ(DateToSerialDay(y, m, d), s);
  }
  double v;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_EQ(SerialDayOfWeek(1), 1);   // Sunday
  EXPECT_EQ(SerialDayOfWeek(0), 7);   // Saturday
  EXPECT_EQ(SerialDayOfWeek(-1), 6);
}

TEST(SerialDates, DecodeWithCarry) {
  TDateTimeParts p;
  ASSERT_TRUE(DecodeSerial(45322.5, p));
  EXPECT_EQ(p.Hour, 12);
  EXPECT_EQ(p.DayOfMonth, 31);
  // 23:59:59.9996 rounds to the next midnight.
  ASSERT_TRUE(DecodeSerial(45322 + (86399999.6 / 86400000.0), p));
  EXPECT_EQ(p.DayOfMonth, 1);
  EXPECT_EQ(p.Month, 2);
  EXPECT_EQ(p.Hour, 0);
  // Rounded to whole seconds.
  ASSERT_TRUE(DecodeSerial(45322 + 86399.6 / 86400.0, p, 1000));
  EXPECT_EQ(p.Month, 2);
  // Negative serials: the day toward zero, the time from the magnitude of the fraction.
  ASSERT_TRUE(DecodeSerial(-1.25, p));
  EXPECT_EQ(p.Day, -1);
  EXPECT_EQ(p.DayOfMonth, 29);
  EXPECT_EQ(p.Hour, 6);
  ASSERT_TRUE(DecodeSerial(1.5, p));
  EXPECT_EQ(p.TotalMs, 36 * 3600000LL);
  EXPECT_FALSE(DecodeSerial(NAN, p));
  EXPECT_FALSE(DecodeSerial(1e300, p));
  ASSERT_TRUE(DecodeSerial(5e6, p));
  EXPECT_EQ(p.Year, 0);  // past 9999-12-31
}

}  // namespace
}  // namespace orla
