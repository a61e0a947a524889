/*
 * Converts timestamps between ISO text and seconds since 1970, and stores custom properties by
 * name. Parsing checks the fields from left to right, turns the date into a day number and
 * subtracts the zone offset; formatting splits the seconds into day and time of day and runs the
 * day conversion backwards. Both conversions count in years that begin in March.
 */
#include "orla/model/document_properties.h"

#include <cstdio>

namespace orla {

namespace {

bool SameAsciiCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the previous year, which puts the leap day
  // last. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Subtracting 146096 first makes the division round down for negative z, so doe stays within 0
  // to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Reads n digits at s[pos]; false when they are not all digits.
bool Digits(std::string_view s, size_t pos, size_t n, unsigned& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return true;
}

}  // namespace

void TsDocumentProperties::SetCustom(TsCustomProperty p) {
  for (TsCustomProperty& q : Custom)
    if (SameAsciiCaseBlind(q.Name, p.Name)) {
      // The whole entry is replaced where it stands: the new spelling of the name is kept and the
      // order does not change.
      q = std::move(p);
      return;
    }
  Custom.push_back(std::move(p));
}

std::optional<TsTimeStamp> ParseIsoTimeStamp(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.remove_suffix(1);
  unsigned y, mo, d, h = 0, mi = 0, sec = 0;
  if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, mo) ||
      s[7] != '-' || !Digits(s, 8, 2, d))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  size_t p = 10;
  int64_t offset = 0;
  if (p < s.size()) {
    if (s[p] != 'T' || !Digits(s, p + 1, 2, h) || s.size() < p + 6 || s[p + 3] != ':' ||
        !Digits(s, p + 4, 2, mi))
      return std::nullopt;
    p += 6;
    if (p < s.size() && s[p] == ':') {
      if (!Digits(s, p + 1, 2, sec)) return std::nullopt;
      p += 3;
      if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
        ++p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;  // parts of a second: dropped
      }
    }
    // Hour 24 and second 60 are let through and carry over in the final sum: 24:00 becomes 00:00
    // of the next day.
    if (h > 24 || mi > 59 || sec > 60) return std::nullopt;
    if (p < s.size()) {
      if (s[p] == 'Z' && p + 1 == s.size()) {
        ++p;
      } else if ((s[p] == '+' || s[p] == '-') && p + 6 == s.size() && s[p + 3] == ':') {
        unsigned oh, om;
        if (!Digits(s, p + 1, 2, oh) || !Digits(s, p + 4, 2, om)) return std::nullopt;
        // A zone ahead of UTC has a positive offset, subtracted at the end: 11:08:01+01:00 gives
        // 10:08:01 UTC.
        offset = (s[p] == '+' ? 1 : -1) * static_cast<int64_t>(oh * 3600 + om * 60);
        p = s.size();
      } else {
        return std::nullopt;
      }
    }
  }
  return DaysFromCivil(y, mo, d) * 86400 + int64_t{h} * 3600 + int64_t{mi} * 60 + sec - offset;
}

std::string FormatIsoTimeStamp(TsTimeStamp t, bool zone) {
  int64_t days = t / 86400, rest = t % 86400;
  // Division truncates toward zero, so moments before 1970 borrow a day: t = -1 gives rest 86399
  // and day -1, which is 1969-12-31T23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld%s",
                static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60),
                zone ? "Z" : "");
  return buf;
}

}  // namespace orla
