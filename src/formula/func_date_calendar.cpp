// Date functions over whole-day serials (of the workbook's date base, read as days of the
// calendar from 1899-12-30 and given back in the base): month arithmetic, working days with weekends and
// holidays, week numbers and the day-count conventions of finance. Times of day are dropped;
// a date before serial 0 or after 9999-12-31 is #NUM!.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/numformat/datetime.h"

namespace orla {

namespace {

using R = TsExpressionResult;

constexpr int64_t kLastSerial = 2958465;  // 9999-12-31

// Reads one date argument as a whole day. Booleans and text that is no date are #VALUE!; an
// error passes on; a serial outside the calendar is #NUM!. False with r set on failure.
bool ReadDay(R& r, const R& a, const TsEvalCall& call, int64_t& day) {
  TsErrorValue e;
  if (ReferencedError(a, e)) {
    r = ErrorResult(e);
    return false;
  }
  double v = 0.0;
  switch (a.ResultType) {
    case rtBoolean:
    case rtCellRange:
    case rtArray: v = NAN; break;
    case rtCell: {
      // A text cell reads as the date it spells; a boolean cell is no date.
      const TCell* c = ArgToCell(a);
      if (c && c->ContentType == ctText)
        v = ArgToDateTime(StringResult(std::string(c->TextValue())), *call.Settings);
      else if (c && c->ContentType == ctBoolean)
        v = NAN;
      else
        v = ArgToDateTime(a, *call.Settings);
      break;
    }
    default: v = ArgToDateTime(a, *call.Settings); break;
  }
  if (std::isnan(v)) {
    r = ErrorResult(errWrongType);
    return false;
  }
  v = std::floor(SerialToCalendarDay(v));
  if (v < 0 || v > kLastSerial) {
    r = ErrorResult(errOverflow);
    return false;
  }
  day = static_cast<int64_t>(v);
  return true;
}

// A whole-number argument (truncated toward zero); booleans count as numbers here.
bool ReadWhole(R& r, const R& a, double limit, int64_t& out) {
  TsErrorValue e;
  if (ReferencedError(a, e)) {
    r = ErrorResult(e);
    return false;
  }
  double v = ArgToFloat(a);
  if (std::isnan(v)) {
    r = ErrorResult(errWrongType);
    return false;
  }
  v = std::trunc(v);
  if (std::fabs(v) > limit) {
    r = ErrorResult(errOverflow);
    return false;
  }
  out = static_cast<int64_t>(v);
  return true;
}

bool DayParts(int64_t day, int& year, int& month, int& dom) {
  TDateTimeParts p;
  if (!DecodeSerial(static_cast<double>(day), p)) return false;
  year = p.Year;
  month = p.Month;
  dom = p.DayOfMonth;
  return true;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int MonthDays(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

int64_t Serial(int y, int m, int d) {
  double s = 0;
  TryEncodeDate(y, m, d, s);
  return static_cast<int64_t>(s);
}

// Monday 0 .. Sunday 6 (serial 1, 1899-12-31, is a Sunday).
int WeekdayMon0(int64_t day) { return static_cast<int>(((day + 5) % 7 + 7) % 7); }

// The month `months` after the start's (months may be negative); false past the calendar.
bool ShiftMonth(int year, int month, int64_t months, int& outYear, int& outMonth) {
  int64_t m0 = int64_t{year} * 12 + (month - 1) + months;
  if (m0 < 12 * 1899 || m0 >= 12 * 10000) return false;
  outYear = static_cast<int>(m0 / 12);
  outMonth = static_cast<int>(m0 % 12) + 1;
  return true;
}

bool CheckedDate(R& r, int64_t serial) {
  if (serial < 0 || serial > kLastSerial) {
    r = ErrorResult(errOverflow);
    return false;
  }
  r = DateTimeResult(CalendarDayToSerial(static_cast<double>(serial)));
  return true;
}

// The same day so many months on; a day the month lacks is its last (Jan 31 + 1 is Feb 29).
void FnEdate(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t start, months;
  int y, m, d, ny, nm;
  if (!ReadDay(r, a[0], call, start) || !ReadWhole(r, a[1], 1e6, months)) return;
  if (!DayParts(start, y, m, d) || !ShiftMonth(y, m, months, ny, nm)) {
    r = ErrorResult(errOverflow);
    return;
  }
  CheckedDate(r, Serial(ny, nm, std::min(d, MonthDays(ny, nm))));
}

// The last day of the month so many months on.
void FnEomonth(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t start, months;
  int y, m, d, ny, nm;
  if (!ReadDay(r, a[0], call, start) || !ReadWhole(r, a[1], 1e6, months)) return;
  if (!DayParts(start, y, m, d) || !ShiftMonth(y, m, months, ny, nm)) {
    r = ErrorResult(errOverflow);
    return;
  }
  CheckedDate(r, Serial(ny, nm, MonthDays(ny, nm)));
}

// ---- Working days ---------------------------------------------------------------------------

using Weekend = std::array<bool, 7>;  // Monday first

// The weekend of a weekend number (1-7: two days from Saturday-Sunday on, 11-17: one day from
// Sunday on) or of a mask of seven "0"/"1" from Monday ("0000011"). A number not listed is
// #NUM!, a text that is no mask (or that leaves no working day) #VALUE!.
bool ReadWeekend(R& r, TsExprArgs a, size_t index, Weekend& w) {
  w = {false, false, false, false, false, true, true};
  if (!HasArg(a, index)) return true;
  const R& x = a[index];
  TsErrorValue e;
  if (ReferencedError(x, e)) {
    r = ErrorResult(e);
    return false;
  }
  const TCell* cell = x.ResultType == rtCell ? ArgToCell(x) : nullptr;
  if (x.ResultType == rtString || (cell && cell->ContentType == ctText)) {
    std::string s = ArgToString(x);
    bool ok = s.size() == 7;
    int working = 0;
    for (size_t i = 0; ok && i < 7; ++i) {
      ok = s[i] == '0' || s[i] == '1';
      w[i] = s[i] == '1';
      working += s[i] == '0';
    }
    if (!ok || working == 0) {
      r = ErrorResult(errWrongType);
      return false;
    }
    return true;
  }
  if (x.ResultType == rtEmpty || x.ResultType == rtMissingArg || (x.ResultType == rtCell && !cell))
    return true;
  double v = ArgToFloat(x);
  if (std::isnan(v)) {
    r = ErrorResult(errWrongType);
    return false;
  }
  v = std::trunc(v);
  w.fill(false);
  if (v >= 1 && v <= 7) {
    // 1: Saturday and Sunday, 2: Sunday and Monday, ... 7: Friday and Saturday.
    int first = (static_cast<int>(v) + 4) % 7;  // Saturday is 5
    w[first] = true;
    w[(first + 1) % 7] = true;
    return true;
  }
  if (v >= 11 && v <= 17) {
    w[(static_cast<int>(v) - 11 + 6) % 7] = true;  // 11: Sunday, 12: Monday, ...
    return true;
  }
  r = ErrorResult(errOverflow);
  return false;
}

// Holidays: numbers of a range, an array or single values, as whole days, sorted, each once,
// working days of the weekend only. A text reads as the date it spells, other text and
// booleans are #VALUE!; an error passes on.
bool ReadHolidays(R& r, TsExprArgs a, size_t index, const Weekend& w, const TsEvalCall& call,
                  std::vector<int64_t>& days) {
  days.clear();
  if (!HasArg(a, index)) return true;
  const R& x = a[index];
  TsErrorValue err = errOK;
  auto add = [&](double v) {
    if (err != errOK) return;
    if (std::isnan(v)) {
      err = errWrongType;
      return;
    }
    v = std::floor(SerialToCalendarDay(v));
    if (v < 0 || v > kLastSerial) {
      err = errOverflow;
      return;
    }
    const int64_t d = static_cast<int64_t>(v);
    if (!w[WeekdayMon0(d)]) days.push_back(d);
  };
  auto addText = [&](std::string_view text) {
    double v = NAN;
    add(TryExprStrToDateTime(text, *call.Settings, v) ? v : NAN);
  };
  switch (x.ResultType) {
    case rtCellRange:
      ForEachRangeCell(x, [&](const TCell& c) {
        if (c.ContentType == ctNumber) add(c.NumberValue);
        else if (c.ContentType == ctDateTime) add(DateCellSerial(c));
        else if (c.ContentType == ctError && c.ErrorValue != errOK && err == errOK) err = c.ErrorValue;
        else if (c.ContentType == ctText) addText(c.TextValue());
        else if (c.ContentType == ctBoolean) add(NAN);
      });
      break;
    case rtArray:
      if (const TsArrayValue* arr = ArrayOf(x))
        for (const TsArrayItem& it : arr->Items) {
          if (it.Type == rtFloat) add(it.Num);
          else if (it.Type == rtError && err == errOK) err = it.Err;
          else if (it.Type == rtString) addText(arr->Strings[it.Str]);
          else if (it.Type == rtBoolean) add(NAN);
        }
      break;
    case rtEmpty:
    case rtMissingArg: break;
    default: {
      int64_t d;
      const TCell* c = x.ResultType == rtCell ? ArgToCell(x) : nullptr;
      if (x.ResultType == rtCell && !c) break;
      if (!ReadDay(r, x, call, d)) return false;
      add(CalendarDayToSerial(static_cast<double>(d)));
      break;
    }
  }
  if (err != errOK) {
    r = ErrorResult(err);
    return false;
  }
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return true;
}

// Working days from day 0 to day d - 1 (d may be negative: minus those from d to -1), by
// whole weeks and the rest.
int64_t WorkdaysBefore(int64_t d, const Weekend& w, int perWeek) {
  // Day 2 (1900-01-01) is a Monday: count from there.
  int64_t from = d - 2;
  int64_t weeks = from >= 0 ? from / 7 : -((-from + 6) / 7);
  int64_t n = weeks * perWeek;
  for (int64_t k = 2 + weeks * 7; k < d; ++k) n += !w[WeekdayMon0(k)];
  return n;
}

int64_t HolidaysIn(const std::vector<int64_t>& h, int64_t lo, int64_t hi) {
  return std::upper_bound(h.begin(), h.end(), hi) - std::lower_bound(h.begin(), h.end(), lo);
}

void NetworkDays(R& r, TsExprArgs a, const TsEvalCall& call, bool intl) {
  int64_t start, end;
  Weekend w;
  std::vector<int64_t> holidays;
  if (!ReadDay(r, a[0], call, start) || !ReadDay(r, a[1], call, end)) return;
  if (intl && !ReadWeekend(r, a, 2, w)) return;
  if (!intl) w = {false, false, false, false, false, true, true};
  if (!ReadHolidays(r, a, intl ? 3 : 2, w, call, holidays)) return;
  const int perWeek = static_cast<int>(std::count(w.begin(), w.end(), false));
  const int64_t lo = std::min(start, end), hi = std::max(start, end);
  int64_t n = WorkdaysBefore(hi + 1, w, perWeek) - WorkdaysBefore(lo, w, perWeek) -
              HolidaysIn(holidays, lo, hi);
  r = IntegerResult(start <= end ? n : -n);
}

void FnNetworkDays(R& r, TsExprArgs a, const TsEvalCall& call) { NetworkDays(r, a, call, false); }
void FnNetworkDaysIntl(R& r, TsExprArgs a, const TsEvalCall& call) {
  NetworkDays(r, a, call, true);
}

// The day `count` working days from `from` (either way), holidays ignored.
int64_t StepWorkdays(int64_t from, int64_t count, int dir, const Weekend& w, int perWeek) {
  const int64_t weeks = (count - 1) / perWeek;
  int64_t d = from + dir * weeks * 7;
  count -= weeks * perWeek;
  while (count > 0) {
    d += dir;
    if (!w[WeekdayMon0(d)]) --count;
  }
  return d;
}

// Steps over working days; holidays passed on the way add as many steps again, so the loop
// runs once per holiday at most.
void Workday(R& r, TsExprArgs a, const TsEvalCall& call, bool intl) {
  int64_t start, days;
  Weekend w;
  std::vector<int64_t> holidays;
  if (!ReadDay(r, a[0], call, start) || !ReadWhole(r, a[1], 1e7, days)) return;
  if (intl && !ReadWeekend(r, a, 2, w)) return;
  if (!intl) w = {false, false, false, false, false, true, true};
  if (!ReadHolidays(r, a, intl ? 3 : 2, w, call, holidays)) return;
  const int perWeek = static_cast<int>(std::count(w.begin(), w.end(), false));
  const int dir = days < 0 ? -1 : 1;
  int64_t pos = start, left = days < 0 ? -days : days;
  while (left > 0) {
    int64_t next = StepWorkdays(pos, left, dir, w, perWeek);
    left = dir > 0 ? HolidaysIn(holidays, pos + 1, next) : HolidaysIn(holidays, next, pos - 1);
    pos = next;
    if (pos < 0 || pos > kLastSerial) break;
  }
  CheckedDate(r, pos);
}

void FnWorkday(R& r, TsExprArgs a, const TsEvalCall& call) { Workday(r, a, call, false); }
void FnWorkdayIntl(R& r, TsExprArgs a, const TsEvalCall& call) { Workday(r, a, call, true); }

// ---- Weeks ----------------------------------------------------------------------------------

int64_t IsoWeek(int64_t day) {
  const int64_t thursday = day - WeekdayMon0(day) + 3;
  int y, m, d;
  if (!DayParts(thursday, y, m, d)) return 0;
  return (thursday - Serial(y, 1, 1)) / 7 + 1;
}

// Type 1 weeks start on Sunday, 2 on Monday, 11-17 on Monday to Sunday; week 1 holds January
// 1st. Type 21 counts ISO weeks. Other types are #NUM!.
void FnWeekNum(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t day, type = 1;
  if (!ReadDay(r, a[0], call, day)) return;
  if (HasArg(a, 1) && !ReadWhole(r, a[1], 1e9, type)) return;
  int first;  // Monday 0 .. Sunday 6
  if (type == 1 || type == 17) first = 6;
  else if (type == 2) first = 0;
  else if (type >= 11 && type <= 16) first = static_cast<int>(type - 11);
  else if (type == 21) {
    r = IntegerResult(IsoWeek(day));
    return;
  } else {
    r = ErrorResult(errOverflow);
    return;
  }
  int y, m, d;
  if (!DayParts(day, y, m, d)) {
    r = ErrorResult(errOverflow);
    return;
  }
  const int64_t jan1 = Serial(y, 1, 1);
  const int offset = (WeekdayMon0(jan1) - first + 7) % 7;
  r = IntegerResult((day - jan1 + offset) / 7 + 1);
}

void FnIsoWeekNum(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t day;
  if (ReadDay(r, a[0], call, day)) r = IntegerResult(IsoWeek(day));
}

// ---- Day counts -----------------------------------------------------------------------------

// The days between two dates as the day-count bases count them.
void FnDays(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t end, start;
  if (ReadDay(r, a[0], call, end) && ReadDay(r, a[1], call, start))
    r = IntegerResult(end - start);
}

// 30-day months: the US method (default) moves a start on the month's last day to the 30th
// and an end on the 31st to the next month's 1st unless the start is the 30th or later; the
// European method moves every 31st to the 30th.
void FnDays360(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t s, e;
  if (!ReadDay(r, a[0], call, s) || !ReadDay(r, a[1], call, e)) return;
  bool european = false;
  if (HasArg(a, 2)) {
    TsErrorValue err;
    if (ReferencedError(a[2], err)) {
      r = ErrorResult(err);
      return;
    }
    if (IsStringArg(a[2])) {
      r = ErrorResult(errWrongType);
      return;
    }
    european = ArgToBoolean(a[2]);
  }
  int y1, m1, d1, y2, m2, d2;
  if (!DayParts(s, y1, m1, d1) || !DayParts(e, y2, m2, d2)) {
    r = ErrorResult(errOverflow);
    return;
  }
  if (european) {
    d1 = std::min(d1, 30);
    d2 = std::min(d2, 30);
  } else {
    if (d1 == MonthDays(y1, m1)) d1 = 30;
    if (d2 == 31 && d1 >= 30) d2 = 30;
  }
  r = IntegerResult(int64_t{y2 - y1} * 360 + int64_t{m2 - m1} * 30 + (d2 - d1));
}

// The fraction of a year between two dates under a day-count basis: 0 US 30/360, 1 actual
// days over the actual year length, 2 actual/360, 3 actual/365, 4 European 30/360.
void FnYearFrac(R& r, TsExprArgs a, const TsEvalCall& call) {
  int64_t s, e, basis = 0;
  if (!ReadDay(r, a[0], call, s) || !ReadDay(r, a[1], call, e)) return;
  if (HasArg(a, 2) && !ReadWhole(r, a[2], 1e9, basis)) return;
  if (basis < 0 || basis > 4) {
    r = ErrorResult(errOverflow);
    return;
  }
  if (s > e) std::swap(s, e);
  int y1, m1, d1, y2, m2, d2;
  if (!DayParts(s, y1, m1, d1) || !DayParts(e, y2, m2, d2)) {
    r = ErrorResult(errOverflow);
    return;
  }
  const double days = static_cast<double>(e - s);
  auto days360 = [&](int a1, int a2) {
    return (int64_t{y2} * 360 + m2 * 30 + a2) - (int64_t{y1} * 360 + m1 * 30 + a1);
  };
  switch (basis) {
    case 0: {
      const bool lastFeb1 = m1 == 2 && d1 == MonthDays(y1, 2);
      const bool lastFeb2 = m2 == 2 && d2 == MonthDays(y2, 2);
      if (d1 == 31 && d2 == 31) d1 = d2 = 30;
      else if (d1 == 31) d1 = 30;
      else if (d1 == 30 && d2 == 31) d2 = 30;
      else if (lastFeb1 && lastFeb2) d1 = d2 = 30;
      else if (lastFeb1) d1 = 30;
      r = FloatResult(static_cast<double>(days360(d1, d2)) / 360.0);
      return;
    }
    case 1: {
      const bool withinYear = y1 == y2 || (y2 == y1 + 1 && (m1 > m2 || (m1 == m2 && d1 >= d2)));
      if (withinYear) {
        bool leap = y1 == y2 && IsLeap(y1);
        if (!leap) {
          // A February 29th between the dates (both included) makes it a leap year.
          for (int y = y1; y <= y2 && !leap; ++y)
            if (IsLeap(y)) {
              const int64_t f = Serial(y, 2, 29);
              leap = s <= f && f <= e;
            }
        }
        r = FloatResult(days / (leap ? 366.0 : 365.0));
      } else {
        // The average length of the years the dates touch.
        auto leapsUpTo = [](int64_t y) { return y / 4 - y / 100 + y / 400; };
        const int64_t years = y2 - y1 + 1;
        const double span = static_cast<double>(365 * years + leapsUpTo(y2) - leapsUpTo(y1 - 1));
        r = FloatResult(days / (span / static_cast<double>(years)));
      }
      return;
    }
    case 2: r = FloatResult(days / 360.0); return;
    case 3: r = FloatResult(days / 365.0); return;
    default:
      r = FloatResult(static_cast<double>(days360(std::min(d1, 30), std::min(d2, 30))) / 360.0);
      return;
  }
}

const TsFunctionHandlerEntry kDateMore[] = {
    {"DAYS", FnDays},
    {"DAYS360", FnDays360},
    {"EDATE", FnEdate},
    {"EOMONTH", FnEomonth},
    {"ISOWEEKNUM", FnIsoWeekNum},
    {"NETWORKDAYS", FnNetworkDays},
    {"NETWORKDAYS.INTL", FnNetworkDaysIntl},
    {"WEEKNUM", FnWeekNum},
    {"WORKDAY", FnWorkday},
    {"WORKDAY.INTL", FnWorkdayIntl},
    {"YEARFRAC", FnYearFrac},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> DateMoreFunctionHandlers() { return kDateMore; }

}  // namespace orla
