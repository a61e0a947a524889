// LibreOffice's date add-in: days, weeks and leap years of a date's month and year, Easter,
// whole weeks, months and years between two dates, its week number, and the random numbers
// that are not recalculated on every change.
#include <cmath>
#include <random>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/numformat/datetime.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// A date argument as its whole day and civil date; text that is no date, booleans and errors
// as the date functions take them, a day outside 0001..9999 #VALUE!.
bool ReadDate(R& r, TsExprArgs a, size_t i, const TsEvalCall& call, int64_t& day, int& y,
              int& m, int& d) {
  if (a.size() <= i) return FailWith(r, errArgError);
  const R& x = a[i];
  if (x.ResultType == rtError) return FailWith(r, x.ResError);
  if (x.ResultType == rtBoolean || x.ResultType == rtCellRange || x.ResultType == rtArray)
    return FailWith(r, errWrongType);
  const double v = ArgToDateTime(x, *call.Settings);
  if (std::isnan(v) || v < static_cast<double>(kMinDateSerial) ||
      v >= static_cast<double>(kMaxDateSerialExcl))
    return FailWith(r, errWrongType);
  day = static_cast<int64_t>(std::floor(v));
  SerialDayToDate(day, y, m, d);
  return true;
}

// An optional mode argument, truncated; def when left out.
bool ReadMode(R& r, TsExprArgs a, size_t i, double& mode) {
  if (!ArgNumber(r, a, i, mode)) return false;
  mode = std::trunc(mode);
  return true;
}

// ISO 8601 weeks: the week of a day and the number of weeks of its week-year.
int IsoWeekday(int64_t day) {  // 1 = Monday .. 7 = Sunday
  const int w = SerialDayOfWeek(day);  // 1 = Sunday
  return w == 1 ? 7 : w - 1;
}

int IsoWeeksInYear(int year) {
  // A year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year.
  const int jan1 = IsoWeekday(DateToSerialDay(year, 1, 1));
  return jan1 == 4 || (jan1 == 3 && IsLeapYear(year)) ? 53 : 52;
}

// The week number of a day when weeks start on Monday (ISO 8601, the week's Thursday decides
// its year) or on Sunday (its Wednesday decides): weeks counted from the first one with four
// days in the year.
int WeekNumber(int64_t day, bool sundayStart) {
  const int64_t fromStart = sundayStart ? SerialDayOfWeek(day) - 1 : IsoWeekday(day) - 1;
  const int64_t anchor = day - fromStart + 3;
  int y, m, d;
  SerialDayToDate(anchor, y, m, d);
  return static_cast<int>((anchor - DateToSerialDay(y, 1, 1)) / 7 + 1);
}

void FnDaysInMonth(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t day;
  int y, m, d;
  if (ReadDate(r, a, 0, call, day, y, m, d)) r = IntegerResult(DaysInMonth(y, m));
}

void FnDaysInYear(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t day;
  int y, m, d;
  if (ReadDate(r, a, 0, call, day, y, m, d)) r = IntegerResult(IsLeapYear(y) ? 366 : 365);
}

void FnWeeksInYear(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t day;
  int y, m, d;
  if (ReadDate(r, a, 0, call, day, y, m, d)) r = IntegerResult(IsoWeeksInYear(y));
}

// 1 or 0, a number as LibreOffice gives it.
void FnIsLeapYear(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t day;
  int y, m, d;
  if (ReadDate(r, a, 0, call, day, y, m, d)) r = IntegerResult(IsLeapYear(y) ? 1 : 0);
}

// Easter Sunday of a Gregorian year 1583..9956; 0..99 are years of 1930..2029.
void FnEasterSunday(R& r, TsExprArgs a, const TsEvalCall&) {
  double v;
  if (!ArgNumber(r, a, 0, v)) return;
  v = std::trunc(v);
  if (v >= 0 && v <= 99) v += v < 30 ? 2000 : 1900;
  if (v < 1583 || v > 9956) {
    r = ErrorResult(errWrongType);
    return;
  }
  const int year = static_cast<int>(v);
  // The anonymous Gregorian computus.
  const int ga = year % 19, b = year / 100, c = year % 100, dd = b / 4, e = b % 4;
  const int f = (b + 8) / 25, g = (b - f + 1) / 3;
  const int h = (19 * ga + b - dd - g + 15) % 30;
  const int i = c / 4, k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (ga + 11 * h + 22 * l) / 451;
  const int month = (h + l - 7 * m + 114) / 31;
  const int day = (h + l - 7 * m + 114) % 31 + 1;
  r = DateTimeResult(static_cast<double>(DateToSerialDay(year, month, day)));
}

// Two dates and a mode of 0 or 1, as WEEKS, MONTHS and YEARS take them; another mode is a
// wrong type.
struct TDateSpan {
  int64_t D1 = 0, D2 = 0;
  int Y1 = 0, M1 = 0, Day1 = 0, Y2 = 0, M2 = 0, Day2 = 0;
  bool Calendar = false;  // mode 1
};

bool ReadDateSpan(R& r, TsExprArgs a, const TsEvalCall& call, TDateSpan& s) {
  double mode;
  if (!ReadDate(r, a, 0, call, s.D1, s.Y1, s.M1, s.Day1) ||
      !ReadDate(r, a, 1, call, s.D2, s.Y2, s.M2, s.Day2) || !ReadMode(r, a, 2, mode))
    return false;
  if (mode != 0 && mode != 1) {
    r = ErrorResult(errWrongType);
    return false;
  }
  s.Calendar = mode == 1;
  return true;
}

// Mode 0: whole weeks between the dates; mode 1: Monday-to-Sunday weeks crossed.
void FnWeeks(R& r, TsExprArgs a, const TsEvalCall& call) {
  TDateSpan s;
  if (!ReadDateSpan(r, a, call, s)) return;
  if (!s.Calendar) {
    r = IntegerResult((s.D2 - s.D1) / 7);
  } else {
    auto monday = [](int64_t x) { return x - (IsoWeekday(x) - 1); };
    r = IntegerResult((monday(s.D2) - monday(s.D1)) / 7);
  }
}

// The whole months (mode 0) or calendar months (mode 1) between the dates, negative backwards.
void FnMonths(R& r, TsExprArgs a, const TsEvalCall& call) {
  TDateSpan s;
  if (!ReadDateSpan(r, a, call, s)) return;
  int64_t diff = (int64_t{s.Y2} * 12 + s.M2) - (int64_t{s.Y1} * 12 + s.M1);
  if (!s.Calendar) {
    if (s.D1 < s.D2 && s.Day2 < s.Day1) --diff;
    else if (s.D1 > s.D2 && s.Day2 > s.Day1) ++diff;
  }
  r = IntegerResult(diff);
}

// The whole years (mode 0) or calendar years (mode 1) between the dates.
void FnYears(R& r, TsExprArgs a, const TsEvalCall& call) {
  TDateSpan s;
  if (!ReadDateSpan(r, a, call, s)) return;
  int64_t diff = s.Y2 - s.Y1;
  if (!s.Calendar) {
    const int md1 = s.M1 * 32 + s.Day1, md2 = s.M2 * 32 + s.Day2;
    if (s.D1 < s.D2 && md2 < md1) --diff;
    else if (s.D1 > s.D2 && md2 > md1) ++diff;
  }
  r = IntegerResult(diff);
}

// The week number of LibreOffice's former WEEKNUM: weeks starting on Sunday for mode 1 and on
// Monday for any other mode.
void FnWeekNumOOo(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t day;
  int y, m, d;
  double mode;
  if (!ReadDate(r, a, 0, call, day, y, m, d) || !ReadMode(r, a, 1, mode)) return;
  r = IntegerResult(WeekNumber(day, mode == 1));
}

std::mt19937_64& Engine() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

void FnRandNV(R& r, TsExprArgs, const TsEvalCall&) {
  r = FloatResult(std::uniform_real_distribution<double>(0.0, 1.0)(Engine()));
}

// A whole number from the first bound rounded up to the second rounded down (at least the
// first); bounds in the wrong order are #VALUE!.
void FnRandBetweenNV(R& r, TsExprArgs a, const TsEvalCall&) {
  double lo, hi;
  if (!ArgNumber(r, a, 0, lo) || !ArgNumber(r, a, 1, hi)) return;
  if (lo > hi) {
    r = ErrorResult(errWrongType);
    return;
  }
  lo = std::ceil(lo);
  hi = std::max(lo, std::floor(hi));
  if (std::fabs(lo) >= 9.2e18 || std::fabs(hi) >= 9.2e18) {
    r = ErrorResult(errOverflow);
    return;
  }
  std::uniform_int_distribution<int64_t> dist(static_cast<int64_t>(lo), static_cast<int64_t>(hi));
  r = IntegerResult(dist(Engine()));
}

const TsFunctionHandlerEntry kDateAddIn[] = {
    {"DAYSINMONTH", FnDaysInMonth},     {"DAYSINYEAR", FnDaysInYear},
    {"EASTERSUNDAY", FnEasterSunday},   {"ISLEAPYEAR", FnIsLeapYear},
    {"MONTHS", FnMonths},               {"RAND.NV", FnRandNV},
    {"RANDBETWEEN.NV", FnRandBetweenNV}, {"WEEKNUM_OOO", FnWeekNumOOo},
    {"WEEKS", FnWeeks},                 {"WEEKSINYEAR", FnWeeksInYear},
    {"YEARS", FnYears},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> DateAddInFunctionHandlers() { return kDateAddIn; }

}  // namespace orla
