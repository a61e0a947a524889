/*
 * Converts between day serials and calendar or clock parts, working in whole days and milliseconds
 * once the double has been split. Encoding checks its input and yields a whole serial or a day
 * fraction, which add up to one value. Decoding splits the serial either by floor or toward zero,
 * rounds and carries the time, and both ways then meet in FillParts. No state is shared, so calls
 * may come in any order.
 */
#include "orla/numformat/datetime.h"

#include <cmath>

namespace orla {

namespace {

// Days between 1970-01-01 and a civil date (the well-known era-based algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so the leap day is the last day of a year and needs no special
  // case.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr int64_t kEpochShift = 25569;  // serial of 1970-01-01

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t DateToSerialDay(int year, int month, int day) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
         kEpochShift;
}

void SerialDayToDate(int64_t serialDay, int& year, int& month, int& day) {
  int64_t y;
  unsigned m, d;
  CivilFromDays(serialDay - kEpochShift, y, m, d);
  year = static_cast<int>(y);
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

bool TryEncodeDate(int year, int month, int day, double& serial) {
  // A month outside 1..12 has 0 days, so the day test rejects it too.
  if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return false;
  serial = static_cast<double>(DateToSerialDay(year, month, day));
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int ms, double& fraction) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 ||
      ms > 999)
    return false;
  fraction = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + ms) /
             static_cast<double>(kMsPerDay);
  return true;
}

int SerialDayOfWeek(int64_t serialDay) {
  // Serial 1 gives 0 and so 1; serial 0 gives -1, which is lifted to 6 and so 7.
  int64_t w = (serialDay - 1) % 7;
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

namespace {

void FillParts(int64_t day, int64_t ms, TDateTimeParts& p) {
  p.Day = day;
  const int64_t total = day * kMsPerDay + ms;
  // For the floor split of -2.5, day -3 and half a day of ms sum to -2.5 days, whose magnitude is
  // the elapsed time.
  p.TotalMs = total < 0 ? -total : total;
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  if (day >= kMinDateSerial && day < kMaxDateSerialExcl) {
    SerialDayToDate(day, p.Year, p.Month, p.DayOfMonth);
    p.DayOfWeek = SerialDayOfWeek(day);
  } else {
    p.Year = 0;
    p.Month = 0;
    p.DayOfMonth = 0;
    p.DayOfWeek = 0;
  }
}

int64_t RoundMs(int64_t ms, int roundMs) {
  // Halves round up because ms is not negative: with roundMs 1000, 1499 gives 1000 and 1500 gives
  // 2000.
  return roundMs > 1 ? (ms + roundMs / 2) / roundMs * roundMs : ms;
}

// 1e11 days keep the elapsed millisecond total inside 64 bits.
bool Decodable(double serial) { return std::isfinite(serial) && std::fabs(serial) < 1e11; }

}  // namespace

void SplitSerial(double serial, int64_t& day, int64_t& ms, int roundMs) {
  const double whole = std::floor(serial);
  day = static_cast<int64_t>(whole);
  ms = RoundMs(std::llround((serial - whole) * static_cast<double>(kMsPerDay)), roundMs);
  // Rounding can reach a full day: 0.999999999 becomes 86400000 ms, which must turn into time 0 of
  // the next day.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    ++day;
  }
}

bool DecodeSerial(double serial, TDateTimeParts& p, int roundMs) {
  if (!Decodable(serial)) return false;
  const double whole = std::trunc(serial);
  int64_t day = static_cast<int64_t>(whole);
  int64_t ms = RoundMs(std::llround(std::fabs(serial - whole) * static_cast<double>(kMsPerDay)),
                       roundMs);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    // The carry moves away from zero. A serial such as -0.999999999 has day 0, so the sign must
    // come from the serial and not from day.
    day += serial < 0 ? -1 : 1;
  }
  // FillParts adds ms to the signed day, which for -2.5 (day -2) makes 1.5 days, so TotalMs is set
  // again afterwards.
  FillParts(day, ms, p);
  // Toward zero the time counts away from day 0 on both sides.
  p.TotalMs = (day < 0 ? -day : day) * kMsPerDay + ms;
  return true;
}

bool DecodeShownSerial(double serial, TDateTimeParts& p, int roundMs) {
  if (!Decodable(serial)) return false;
  int64_t day, ms;
  SplitSerial(serial, day, ms, roundMs);
  FillParts(day, ms, p);
  return true;
}

}  // namespace orla
