/*
 * Converts between the text an OpenDocument file holds (counts, decimals, ISO dates, durations)
 * and plain numbers, and gathers cell runs into ranges. The parsers return false on bad text,
 * except the count parser, which throws; the date and duration formatters append to the caller's
 * string and return false for a value outside their range. A part loaded here has its prefixes
 * mapped to the namespace table before callers look up elements by literal name. Ranges are built
 * in two steps: runs are joined sideways as they arrive, then downwards once the list is complete.
 */
#include "orla/formats/ods/ods_common.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <tuple>

#include "orla/base/text.h"
#include "orla/formula/formula.h"
#include "orla/io/xml_utils.h"
#include "orla/numformat/datetime.h"

namespace orla::ods {

// Just the last range is tried, so the runs of a row must arrive from left to right. B2:C2
// followed by D2 gives B2:D2; a gap or a different row span starts a new range.
void AddCellRun(TsCellRangeArray& list, const TsCellRange& r) {
  if (!list.empty()) {
    TsCellRange& l = list.back();
    if (l.Row1 == r.Row1 && l.Row2 == r.Row2 && l.Col2 + 1 == r.Col1) {
      l.Col2 = r.Col2;
      return;
    }
  }
  list.push_back(r);
}

// Sorting by columns first puts runs of equal columns side by side in row order, so one pass over
// neighbours is enough: A1:B1, A2:B2 and A4:B4 become A1:B2 and A4:B4. Runs of different widths
// stay apart.
void JoinRunsDown(TsCellRangeArray& list) {
  std::sort(list.begin(), list.end(), [](const TsCellRange& x, const TsCellRange& y) {
    return std::tie(x.Col1, x.Col2, x.Row1) < std::tie(y.Col1, y.Col2, y.Row1);
  });
  size_t n = 0;
  // n counts the finished ranges and is never ahead of the element being read, so the list is
  // compacted in place without overwriting unread runs.
  for (const TsCellRange& r : list) {
    if (n > 0 && list[n - 1].Col1 == r.Col1 && list[n - 1].Col2 == r.Col2 &&
        list[n - 1].Row2 + 1 == r.Row1)
      list[n - 1].Row2 = r.Row2;
    else
      list[n++] = r;
  }
  list.resize(n);
  std::sort(list.begin(), list.end(), [](const TsCellRange& x, const TsCellRange& y) {
    return std::tie(x.Row1, x.Col1) < std::tie(y.Row1, y.Col1);
  });
}

std::span<const TXmlNamespace> Namespaces() {
  static constexpr TXmlNamespace kKnown[] = {
      {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
      {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
      {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
      {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
      {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
      {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
      {"xlink", "http://www.w3.org/1999/xlink"},
      {"dc", "http://purl.org/dc/elements/1.1/"},
      {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
      {"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
      {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
      {"chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0"},
      {"dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0"},
      {"form", "urn:oasis:names:tc:opendocument:xmlns:form:1.0"},
      {"script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0"},
      {"presentation", "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"},
      {"config", "urn:oasis:names:tc:opendocument:xmlns:config:1.0"},
      {"manifest", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"},
      {"of", "urn:oasis:names:tc:opendocument:xmlns:of:1.2"},
      {"calcext", "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"},
      {"loext", "urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"},
      {"ooo", "http://openoffice.org/2004/office"},
      {"oooc", "http://openoffice.org/2004/calc"},
      {"tableooo", "http://openoffice.org/2009/table"},
      {"xhtml", "http://www.w3.org/1999/xhtml"},
  };
  // The array is static, so the span stays valid after the call.
  return kKnown;
}

TsFormulaDialect FormulaDialectOfNamespace(std::string_view uri) {
  return uri == kExcelFormulaNamespace ? fdExcelA1 : fdOpenDocument;
}

bool LoadPart(TStreamUnzipper& unzip, const std::string& part, pugi::xml_document& doc) {
  if (!LoadZipXMLPart(unzip, part, doc, kMaxSmallPartSize, kMaxDomDepth)) return false;
  // Lookups compare literal names such as "calcext:condition", while a file may bind any prefix to
  // a namespace. The mapping therefore has to come before the first search.
  MapXmlPrefixes(doc, Namespaces());
  return true;
}

// Text and comment nodes are passed over. With no match the result is an empty node, which pugixml
// lets callers test or query, so it can serve directly as a loop condition.
pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && name == c.name()) return c;
  return {};
}

uint64_t ParseCount(const char* text, const char* attrName) {
  if (!text) return 1;
  std::string_view s(text);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  bool neg = false;
  // The sign is noted, not applied: the digits of "-5" are still checked, then the result is 1.
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty())
    throw EReVuriradedozReader(FormatText("Invalid count \"%s\" in %s.", {text, attrName}));
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      throw EReVuriradedozReader(FormatText("Invalid count \"%s\" in %s.", {text, attrName}));
    // Once v reaches the 32-bit maximum further digits are checked but no longer added. Before a
    // step v is at most 0xFFFFFFFE, so the product stays far inside 64 bits.
    if (v < 0xFFFFFFFFull) v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (neg || v < 1) return 1;
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v;
}

void AppendDouble(std::string& out, double v) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendUInt(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

bool ParseDouble(std::string_view s, double& v) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  // std::from_chars accepts neither leading blanks nor a plus sign, hence the trimming by hand.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "1.5x" fails, though v already holds 1.5 by then. A number out
  // of range fails through ec.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

namespace {

// Reads exactly n digits. The bounds test comes first, so callers may pass a position beyond the
// end; after a failure v can hold a partial number.
bool Digits(std::string_view s, size_t pos, size_t n, int& v) {
  if (pos + n > s.size()) return false;
  v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

// "0.250" style fraction at s[p] == '.'; advances p.
double Fraction(std::string_view s, size_t& p) {
  // ".25" adds 2 * 0.1 and 5 * 0.01. A point without digits gives 0 and is still consumed.
  double frac = 0, scale = 0.1;
  size_t q = p + 1;
  while (q < s.size() && s[q] >= '0' && s[q] <= '9') {
    frac += (s[q] - '0') * scale;
    scale /= 10;
    ++q;
  }
  p = q;
  return frac;
}

}  // namespace

bool ParseISODateTime(std::string_view s, double& value) {
  int y, m, d;
  bool neg = false;
  size_t p = 0;
  if (!s.empty() && s[0] == '-') {
    neg = true;
    p = 1;
  }
  // The search starts behind a leading minus, which would otherwise be taken for the separator.
  // The year must have four or five digits.
  size_t dash = s.find('-', p);
  if (dash == std::string_view::npos || dash - p < 4 || dash - p > 5) return false;
  if (!Digits(s, p, dash - p, y)) return false;
  // Years before 1 count as LibreOffice writes them: "-0001" is 1 BC, the year before 0001
  // (year 0 of the proleptic Gregorian calendar).
  if (neg) {
    // This numbering has no year zero. "-0001" gives y = 0 and "-0044" gives y = -43.
    if (y == 0) return false;
    y = 1 - y;
  }
  if (!Digits(s, dash + 1, 2, m) || dash + 3 >= s.size() || s[dash + 3] != '-' ||
      !Digits(s, dash + 4, 2, d))
    return false;
  if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  double days = static_cast<double>(DateToSerialDay(y, m, d));
  p = dash + 6;
  if (p == s.size()) {
    value = days;
    return true;
  }
  if (s[p] != 'T' && s[p] != 't' && s[p] != ' ') return false;
  ++p;
  int hh, mm, ss = 0;
  // Hours and minutes are required once a time begins; the seconds may be left out.
  if (!Digits(s, p, 2, hh) || p + 2 >= s.size() || s[p + 2] != ':' || !Digits(s, p + 3, 2, mm))
    return false;
  p += 5;
  double frac = 0;
  if (p < s.size() && s[p] == ':') {
    if (!Digits(s, p + 1, 2, ss)) return false;
    p += 3;
    if (p < s.size() && (s[p] == '.' || s[p] == ',')) frac = Fraction(s, p);
  }
  // A time zone is dropped: cells hold local times.
  if (p < s.size() && (s[p] == 'Z' || s[p] == '+' || s[p] == '-')) p = s.size();
  // Hour 24 and second 60 pass and carry over by plain arithmetic: "T24:00:00" is midnight of the
  // next day.
  if (p != s.size() || hh > 24 || mm > 59 || ss > 60) return false;
  value = days + (hh * 3600.0 + mm * 60.0 + ss + frac) / 86400.0;
  return true;
}

bool ParseDuration(std::string_view s, double& value) {
  size_t p = 0;
  bool neg = false;
  if (p < s.size() && s[p] == '-') {
    neg = true;
    ++p;
  }
  if (p >= s.size() || (s[p] != 'P' && s[p] != 'p')) return false;
  ++p;
  double days = 0, hours = 0, minutes = 0, seconds = 0;
  bool inTime = false, any = false;
  while (p < s.size()) {
    // The T decides what a later M means: months before it, minutes after it.
    if (s[p] == 'T' || s[p] == 't') {
      if (inTime) return false;
      inTime = true;
      ++p;
      continue;
    }
    size_t q = p;
    while (q < s.size() && ((s[q] >= '0' && s[q] <= '9') || s[q] == '.' || s[q] == ',')) ++q;
    if (q == p || q >= s.size()) return false;
    std::string num(s.substr(p, q - p));
    for (char& c : num)
      if (c == ',') c = '.';
    double v;
    if (!ParseDouble(num, v)) return false;
    char unit = s[q];
    if (unit >= 'a' && unit <= 'z') unit = static_cast<char>(unit - 32);
    if (!inTime) {
      // Years and months have no fixed length without a start date, so they count as 365 and 30
      // days.
      if (unit == 'Y') days += v * 365;
      else if (unit == 'M') days += v * 30;
      else if (unit == 'W') days += v * 7;
      else if (unit == 'D') days += v;
      else return false;
    } else {
      if (unit == 'H') hours += v;
      else if (unit == 'M') minutes += v;
      else if (unit == 'S') seconds += v;
      else return false;
    }
    any = true;
    p = q + 1;
  }
  if (!any) return false;
  // Whole days first, then the rest nested as hours, minutes, seconds: the way the format's
  // writers compute it, so that values read back bit for bit.
  const double wholeDays = std::floor(hours / 24);
  hours -= wholeDays * 24;
  // "PT36H30M" has 1 whole day and 12 hours left: 1 + (12 + 0.5) / 24 = 1.5208333.
  value = days + wholeDays + (hours + (minutes + seconds / 60) / 60) / 24;
  if (neg) value = -value;
  return std::isfinite(value);
}

namespace {

// The divisions truncate, so ms must already be rounded to the unit RoundOf gives for these
// digits: 250 with two digits is written ".25".
void AppendFraction(std::string& out, int64_t ms, int digits) {
  if (digits <= 0) return;
  char buf[16];
  if (digits == 1) std::snprintf(buf, sizeof buf, ".%01d", static_cast<int>(ms / 100));
  else if (digits == 2) std::snprintf(buf, sizeof buf, ".%02d", static_cast<int>(ms / 10));
  else std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(ms));
  out += buf;
}

// The value of the last written digit in milliseconds, 1000 when just whole seconds are written.
int RoundOf(int digits) { return digits >= 3 ? 1 : digits == 2 ? 10 : digits == 1 ? 100 : 1000; }

}  // namespace

bool FormatISODateTime(double serial, int fractionDigits, std::string& out) {
  // Four-digit years either side of the era: 9999 BC ("-9999") to 9999.
  static const int64_t kFirstDay = DateToSerialDay(-9998, 1, 1);
  TDateTimeParts t;
  if (!std::isfinite(serial) || !DecodeShownSerial(serial, t, RoundOf(fractionDigits)) ||
      t.Day < kFirstDay || t.Day >= kMaxDateSerialExcl)
    return false;
  int year, month, day;
  SerialDayToDate(t.Day, year, month, day);
  char buf[48];
  // Before year 1 as LibreOffice writes it: 1 BC is "-0001".
  std::snprintf(buf, sizeof buf, "%s%04d-%02d-%02dT%02d:%02d:%02d", year <= 0 ? "-" : "",
                year <= 0 ? 1 - year : year, month, day, t.Hour, t.Minute, t.Second);
  out += buf;
  AppendFraction(out, t.Millisecond, fractionDigits);
  return true;
}

bool FormatDuration(double serial, int fractionDigits, std::string& out) {
  // The limit keeps the milliseconds inside int64_t: 1e11 days are 8.64e18 ms, below the maximum
  // of about 9.22e18.
  if (!std::isfinite(serial) || std::fabs(serial) >= 1e11) return false;
  const int round = RoundOf(fractionDigits);
  double msAll = std::fabs(serial) * 86400000.0;
  // The total is rounded before it is split, so 59.9996 seconds with three digits carry into the
  // next minute instead of showing as 60.
  int64_t ms = static_cast<int64_t>(std::llround(msAll / round)) * round;
  int64_t totalSec = ms / 1000;
  int64_t frac = ms % 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%sPT%02lldH%02lldM%02lld", serial < 0 ? "-" : "",
                static_cast<long long>(totalSec / 3600), static_cast<long long>(totalSec / 60 % 60),
                static_cast<long long>(totalSec % 60));
  out += buf;
  AppendFraction(out, frac, fractionDigits);
  out += 'S';
  return true;
}

}  // namespace orla::ods
