#include <gtest/gtest.h>

#include <cmath>

#include "orla/numformat/datetime.h"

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

// What cells and TEXT show: the day is the floor, the time counts forward from it.
TEST(SerialDates, ShownSplitTakesTheFloor) {
  const struct {
    double serial;
    int roundMs;
    int64_t day, ms;
  } cases[] = {
      {45322.5, 1, 45322, 43200000},
      {-2.5, 1, -3, 43200000},
      {-1.25, 1, -2, 64800000},
      {-1234.5678, 1, -1235, 37342080},
      {-1e-20, 1, 0, 0},             // a hair below midnight is midnight of day 0
      {-0.0000001, 1000, 0, 0},      // rounded to seconds, carried forward
      {-1.0000001, 1000, -1, 0},
      {-0.3, 10, -1, 60480000},
  };
  for (const auto& c : cases) {
    int64_t day = 7, ms = 7;
    SplitSerial(c.serial, day, ms, c.roundMs);
    EXPECT_EQ(day, c.day) << c.serial;
    EXPECT_EQ(ms, c.ms) << c.serial;
  }
  TDateTimeParts p;
  ASSERT_TRUE(DecodeShownSerial(-2.5, p));
  EXPECT_EQ(p.DayOfMonth, 27);
  EXPECT_EQ(p.DayOfWeek, 4);  // Wednesday
  EXPECT_EQ(p.Hour, 12);
  EXPECT_EQ(p.TotalMs, 60 * 3600000LL);
  EXPECT_FALSE(DecodeShownSerial(-1e11, p));
  EXPECT_FALSE(DecodeShownSerial(NAN, p));
  ASSERT_TRUE(DecodeShownSerial(-693593.5, p));
  EXPECT_EQ(p.Year, 0);  // before 0001-01-01
}

}  // namespace
}  // namespace orla
