// Date and time functions over day serials (days since 1899-12-30, the fraction being the time
// of day), with the calendar of the shared serial module. A serial no date can be (before
// 0001-01-01, after 9999-12-31) is #NUM!.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "formula/args.h"
#include "formula/eval.h"
#include "formula/exceptions.h"
#include "formula/func_helpers.h"
#include "numformat/datetime.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// Parts of DATE and TIME: 16 bits, unsigned.
int Part16(const R& x) { return static_cast<int>(static_cast<uint16_t>(ArgToInt(x))); }

void FnDate(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 3)) return;
  int y = Part16(a[0]), m = Part16(a[1]), d = Part16(a[2]);
  double serial;
  if (!TryEncodeDate(y, m, d, serial)) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "%d-%d-%d is not a valid date specification", y, m, d);
    throw EConvertError(msg);
  }
  r = DateTimeResult(serial);
}

void FnTime(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 3)) return;
  int h = Part16(a[0]), m = Part16(a[1]), s = Part16(a[2]);
  double frac;
  if (!TryEncodeTime(h, m, s, 0, frac)) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "%d:%d:%d.%d is not a valid time specification", h, m, s, 0);
    throw EConvertError(msg);
  }
  r = DateTimeResult(frac);
}

// The calendar and clock parts of the first argument. Booleans, errors and the like, and
// text that is no date, are #VALUE!; a serial outside the calendar is #NUM!.
bool ReadParts(R& r, TsExprArgs a, const TsEvalCall& call, TDateTimeParts& p) {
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
  if (!DecodeSerial(x, p) || p.Year == 0) {
    r = ErrorResult(errOverflow);
    return false;
  }
  return true;
}

template <int TDateTimeParts::*Field>
void FnPart(R& r, TsExprArgs a, const TsEvalCall& call) {
  TDateTimeParts p;
  if (ReadParts(r, a, call, p)) r = IntegerResult(p.*Field);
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

void FnNow(R& r, TsExprArgs, const TsEvalCall&) { r = DateTimeResult(LocalNow(false)); }
void FnToday(R& r, TsExprArgs, const TsEvalCall&) { r = DateTimeResult(LocalNow(true)); }

// Whole years, months or days between two serials, counted the approximate way (a year of
// 365.25 days, a month of 30.4375 days).
void FnDateDif(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (!ReadyArgs(r, a, 3)) return;
  double start = ArgToDateTime(a[0], *call.Settings), end = ArgToDateTime(a[1], *call.Settings);
  if (std::isnan(start) || std::isnan(end)) {
    r = ErrorResult(errWrongType);
    return;
  }
  TDateTimeParts p;
  for (double x : {start, end})
    if (!DecodeSerial(x, p) || p.Year == 0) {
      r = ErrorResult(errOverflow);
      return;
    }
  std::string unit = ArgToString(a[2]);
  if (start > end) {
    r = ErrorResult(errOverflow);
    return;
  }
  constexpr double kHalfMs = 5.787037037037037e-9;
  double span = end - start;
  // Serials before day 0 keep their time of day counting forward.
  if (start < 0 && end > 0) span -= 0.5;
  span = std::fabs(span) + kHalfMs;
  if (unit == "Y") r = FloatResult(std::trunc(span / 365.25));
  else if (unit == "M") r = FloatResult(std::trunc(span / 30.4375));
  else if (unit == "D") r = FloatResult(std::trunc(span));
  else r = ErrorResult(errFormulaNotSupported);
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
