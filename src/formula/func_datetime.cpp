// Date and time functions over day serials (days since the workbook's null date, 1899-12-30
// unless the file says otherwise; the fraction is the time of day), with the calendar of the shared serial module. A serial no date can be (before
// 0001-01-01, after 9999-12-31) is #NUM!.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/exceptions.h"
#include "orla/formula/func_helpers.h"
#include "orla/numformat/datetime.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// The serial of a date whose month and day may lie outside their ranges: they roll over into
// the next or previous months and years (month 13 is January of the next year, day 0 the last
// day of the previous month). False for a year outside 1..9999 after rolling.
bool RolledDate(int64_t year, int64_t month, int64_t day, double& serial) {
  int64_t m0 = month - 1;
  int64_t carry = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
  year += carry;
  month = m0 - carry * 12 + 1;
  if (year < 1 || year > 9999) return false;
  double first;
  if (!TryEncodeDate(static_cast<int>(year), static_cast<int>(month), 1, first)) return false;
  serial = first + static_cast<double>(day - 1);
  return true;
}

// An argument as a whole number, truncated and kept within what a date part can mean.
int64_t DatePart(const R& x) {
  double v = ArgToFloat(x);
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::trunc(std::clamp(v, -1e9, 1e9)));
}

// Months and days roll over; years 0..1899 count from 1900. A date before the first serial
// day or after 9999 is #NUM!.
void FnDate(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 3)) return;
  for (size_t i = 0; i < 3; ++i)
    if (std::isnan(ArgToFloat(a[i]))) {
      r = ErrorResult(errWrongType);
      return;
    }
  int64_t y = DatePart(a[0]), m = DatePart(a[1]), d = DatePart(a[2]);
  if (y >= 0 && y < 1900) y += 1900;
  double serial;
  TDateTimeParts p;
  if (y < 0 || !RolledDate(y, m, d, serial) || serial < 0 || !DecodeSerial(serial, p) ||
      p.Year > 9999) {
    r = ErrorResult(errOverflow);
    return;
  }
  r = DateTimeResult(CalendarDayToSerial(serial));
}

// The time of day of so many hours, minutes and seconds: whole days are dropped (TIME(24,0,0)
// is 0); a negative total is #NUM!.
void FnTime(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 3)) return;
  double part[3];
  for (size_t i = 0; i < 3; ++i) {
    part[i] = ArgToFloat(a[i]);
    if (std::isnan(part[i])) {
      r = ErrorResult(errWrongType);
      return;
    }
    part[i] = std::trunc(std::clamp(part[i], -1e12, 1e12));
  }
  double seconds = part[0] * 3600.0 + part[1] * 60.0 + part[2];
  if (seconds < 0) {
    r = ErrorResult(errOverflow);
    return;
  }
  r = DateTimeResult(std::fmod(seconds, 86400.0) / 86400.0);
}

// The calendar and clock parts of the first argument. Booleans, errors and the like, and
// text that is no date, are #VALUE!; a serial outside the calendar is #NUM!.
// Days before 1 January of year 1 count back in the same calendar with no year 0 (the year
// before 1 is -1), as LibreOffice gives them, as far back as its years go.
bool EarlyDate(TDateTimeParts& p) {
  if (p.Day >= kMinDateSerial) return false;
  int year, month, day;
  SerialDayToDate(p.Day, year, month, day);
  if (year - 1 < -32767) return false;
  p.Year = year - 1;
  p.Month = month;
  p.DayOfMonth = day;
  return true;
}

// early: YEAR, MONTH and DAY also read days before year 1 (EarlyDate); LibreOffice's
// weekdays of those days are no clear answer.
bool ReadParts(R& r, TsExprArgs a, const TsEvalCall& call, TDateTimeParts& p,
               bool early = false) {
  r = ErrorResult(errWrongType);
  if (a.empty()) return false;
  switch (a[0].ResultType) {
    case rtInteger:
    case rtFloat:
    case rtDateTime:
    case rtString:
    case rtCell: break;
    default: return false;
  }
  double x = ArgToDateTime(a[0], *call.Settings);
  if (std::isnan(x)) return false;
  x = SerialToCalendarDay(x);
  if (!DecodeSerial(x, p) || (p.Year == 0 && !(early && EarlyDate(p)))) {
    r = ErrorResult(errOverflow);
    return false;
  }
  return true;
}

template <int TDateTimeParts::*Field>
void FnPart(R& r, TsExprArgs a, const TsEvalCall& call) {
  TDateTimeParts p;
  constexpr bool kDate = Field == &TDateTimeParts::Year || Field == &TDateTimeParts::Month ||
                        Field == &TDateTimeParts::DayOfMonth;
  if (ReadParts(r, a, call, p, kDate)) r = IntegerResult(p.*Field);
}

// Type 1 (and any unknown type): Sunday 1 .. Saturday 7; type 2: Monday 1 .. Sunday 7;
// type 3: Monday 0 .. Sunday 6.
void FnWeekday(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t type = HasArg(a, 1) ? ArgToInt(a[1]) : 1;
  TDateTimeParts p;
  if (!ReadParts(r, a, call, p)) return;
  int n = p.DayOfWeek;
  if (type == 2) n = n == 1 ? 7 : n - 1;
  else if (type == 3) n = n == 1 ? 6 : n - 2;
  r = IntegerResult(n);
}

// The date must come first in the text; a time after it is ignored.
void FnDateValue(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (!ReadyArgs(r, a, 1)) return;
  const TFormatSettings& fs = BookSettings(call);
  std::string s = ArgToString(a[0]);
  std::string_view first = s;
  while (!first.empty() && first.front() == ' ') first.remove_prefix(1);
  first = first.substr(0, first.find(' '));
  bool isTime = first.find(':') != std::string_view::npos ||
                (fs.TimeSeparator && first.find(fs.TimeSeparator) != std::string_view::npos);
  double whole, date;
  if (!isTime && TryExprStrToDateTime(s, fs, whole) && TryExprStrToDateTime(first, fs, date))
    r = DateTimeResult(date);
  else
    r = ErrorResult(errWrongType);
}

// The time of day of the text; a date before it is ignored.
void FnTimeValue(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (!ReadyArgs(r, a, 1)) return;
  double v;
  if (TryExprStrToDateTime(ArgToString(a[0]), BookSettings(call), v))
    r = DateTimeResult(v - std::floor(v));
  else
    r = ErrorResult(errWrongType);
}

// The local clock, to the millisecond.
double LocalNow(bool dateOnly) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  double date = 0.0, time = 0.0;
  TryEncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, date);
  if (!dateOnly)
    TryEncodeTime(t.tm_hour, t.tm_min, t.tm_sec < 60 ? t.tm_sec : 59,
                  static_cast<int>(ts.tv_nsec / 1000000), time);
  return date + time;
}

void FnNow(R& r, TsExprArgs, const TsEvalCall&) {
  r = DateTimeResult(CalendarDayToSerial(LocalNow(false)));
}
void FnToday(R& r, TsExprArgs, const TsEvalCall&) {
  r = DateTimeResult(CalendarDayToSerial(LocalNow(true)));
}

// Whole years, months or days between two dates, counted by the calendar: "Y" and "M" count
// the anniversaries passed, "D" the days; "YM" the months and "YD" the days beyond the whole
// years, "MD" the days beyond the whole months. Times of day are ignored. A start after the
// end and an unknown unit are #NUM!.
void FnDateDif(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (!ReadyArgs(r, a, 3)) return;
  double start = ArgToDateTime(a[0], *call.Settings), end = ArgToDateTime(a[1], *call.Settings);
  if (std::isnan(start) || std::isnan(end)) {
    r = ErrorResult(errWrongType);
    return;
  }
  start = std::floor(SerialToCalendarDay(start));
  end = std::floor(SerialToCalendarDay(end));
  TDateTimeParts p1, p2;
  if (!DecodeSerial(start, p1) || p1.Year == 0 || !DecodeSerial(end, p2) || p2.Year == 0 ||
      start > end) {
    r = ErrorResult(errOverflow);
    return;
  }
  std::string unit = ArgToString(a[2]);
  for (char& c : unit)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  const int64_t y1 = p1.Year, m1 = p1.Month, d1 = p1.DayOfMonth;
  const int64_t y2 = p2.Year, m2 = p2.Month, d2 = p2.DayOfMonth;
  int64_t months = (y2 - y1) * 12 + (m2 - m1) - (d2 < d1 ? 1 : 0);
  double n = 0.0, from = 0.0;
  if (unit == "D") {
    n = end - start;
  } else if (unit == "M") {
    n = static_cast<double>(months);
  } else if (unit == "Y") {
    n = static_cast<double>(months / 12);
  } else if (unit == "YM") {
    n = static_cast<double>(months % 12);
  } else if (unit == "YD") {
    // The start moved into the last year in which its anniversary is not after the end.
    bool passed = m2 > m1 || (m2 == m1 && d2 >= d1);
    RolledDate(passed ? y2 : y2 - 1, m1, d1, from);
    n = end - from;
  } else if (unit == "MD") {
    if (d2 >= d1) {
      n = static_cast<double>(d2 - d1);
    } else {
      // From the start's day in the month before the end's month (rolling over as DATE does).
      RolledDate(y2, m2 - 1, d1, from);
      n = end - from;
    }
  } else {
    r = ErrorResult(errOverflow);
    return;
  }
  r = FloatResult(n);
}

const TsFunctionHandlerEntry kDateTime[] = {
    {"DATE", FnDate},
    {"DATEDIF", FnDateDif},
    {"DATEVALUE", FnDateValue},
    {"DAY", FnPart<&TDateTimeParts::DayOfMonth>},
    {"HOUR", FnPart<&TDateTimeParts::Hour>},
    {"MINUTE", FnPart<&TDateTimeParts::Minute>},
    {"MONTH", FnPart<&TDateTimeParts::Month>},
    {"NOW", FnNow},
    {"SECOND", FnPart<&TDateTimeParts::Second>},
    {"TIME", FnTime},
    {"TIMEVALUE", FnTimeValue},
    {"TODAY", FnToday},
    {"WEEKDAY", FnWeekday},
    {"YEAR", FnPart<&TDateTimeParts::Year>},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> DateTimeFunctionHandlers() { return kDateTime; }

}  // namespace orla
