// Day serial numbers: days since 1899-12-30 as a double, the fraction being the time of day.
// One module for rendering, classifying and the date functions of formulas, so that every part
// of the library agrees on the calendar and on how a fraction becomes milliseconds.
#pragma once

#include <cstdint>

namespace orla {

inline constexpr int64_t kMsPerDay = 86400000;
// 0001-01-01 and one past 9999-12-31: the serials a date format can show.
inline constexpr int64_t kMinDateSerial = -693593;
inline constexpr int64_t kMaxDateSerialExcl = 2958466;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

// Proleptic Gregorian calendar, O(1). The serial of a civil date, and back.
int64_t DateToSerialDay(int year, int month, int day);
void SerialDayToDate(int64_t serialDay, int& year, int& month, int& day);
// Valid only for 1 <= year <= 9999 and a real day of the month.
bool TryEncodeDate(int year, int month, int day, double& serial);
bool TryEncodeTime(int hour, int minute, int second, int ms, double& fraction);

// 1 = Sunday .. 7 = Saturday (serial 1, 1899-12-31, is a Sunday).
int SerialDayOfWeek(int64_t serialDay);

// The day and the time of day of a serial as every shown text takes them (cells and TEXT): the
// day is the floor of the serial and the time what lies above it, so -2.5 is noon of day -3.
// The time is whole milliseconds, rounded to a multiple of roundMs (1, 10, 100 or 1000); a full
// day carries into the next day. The caller keeps |serial| below 1e11 days.
void SplitSerial(double serial, int64_t& day, int64_t& ms, int roundMs = 1);

struct TDateTimeParts {
  int64_t Day = 0;       // signed day number, after carry
  int64_t TotalMs = 0;   // |serial| in milliseconds, rounded as the time (elapsed-time formats)
  int Year = 1899, Month = 12, DayOfMonth = 30, DayOfWeek = 7;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Splits a serial into calendar and clock parts for the date functions of formulas: the day is
// the serial truncated toward zero and the time round(|frac| * 86400000) ms, rounded to a
// multiple of roundMs; a full day carries into the day number, away from zero. Fails for NaN,
// inf and magnitudes of 1e11 days or more; a day outside 0001-01-01..9999-12-31 leaves Year,
// Month, DayOfMonth and DayOfWeek 0.
bool DecodeSerial(double serial, TDateTimeParts& parts, int roundMs = 1);

// The same parts split as SplitSerial does, for rendering.
bool DecodeShownSerial(double serial, TDateTimeParts& parts, int roundMs = 1);

}  // namespace orla
