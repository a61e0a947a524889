/*
 * Recognises what a text or a format stands for: a Boolean, a date or time, or a number, and the
 * kind of format that suits it. TryStrToDateTime cuts a text into a date and a time part, and
 * IsDateTimeValue then finds the kind by formatting the value again and comparing. TryTextToNumber
 * removes a currency symbol, parses the rest and reads the kind off the separators and signs. The
 * checks on parsed formats look at the first section only. The last two functions reset settings
 * to marker values and fill such fields from defaults.
 */
#include "orla/numformat/nf_classify.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "orla/base/conversions.h"
#include "orla/base/currency.h"
#include "orla/base/text.h"
#include "orla/numformat/datetime.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"

namespace orla {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  // An empty suffix must not match, because the AM and PM texts of the settings may be empty and
  // would otherwise fit any text.
  return !suffix.empty() && s.size() >= suffix.size() &&
         SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ReadUInt(std::string_view s, int& v, int& digits) {
  s = TrimBlanks(s);
  // Nine digits at most keep the value inside an int. digits counts leading zeros too, so "05" has
  // two.
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  digits = static_cast<int>(s.size());
  return true;
}

int CurrentYear() {
  using namespace std::chrono;
  // The day is taken in UTC, so around New Year the result can differ from the local year.
  const year_month_day ymd{floor<days>(system_clock::now())};
  return static_cast<int>(ymd.year());
}

bool ParseDatePart(std::string_view s, const TFormatSettings& fs, double& serial) {
  const char sep = fs.DateSeparator ? fs.DateSeparator : '/';
  int parts[3];
  int digits[3];
  int count = 0;
  size_t start = 0;
  while (true) {
    const size_t p = s.find(sep, start);
    const std::string_view piece = s.substr(start, p == std::string_view::npos ? s.npos : p - start);
    // The test on count comes first, because a fourth piece would be written past the end of both
    // arrays.
    if (count == 3 || !ReadUInt(piece, parts[count], digits[count])) return false;
    ++count;
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  if (count < 2) return false;
  // Field order from the short date pattern.
  char order[3];
  int n = 0;
  // Only the first d, m and y count, so "dd.mm.yyyy" gives d, m, y. A pattern that lacks one of
  // them falls back to month, day, year below.
  for (char c : fs.ShortDateFormat) {
    const char l = Lower(c);
    if ((l == 'd' || l == 'm' || l == 'y') && n < 3) {
      bool seen = false;
      for (int i = 0; i < n; ++i) seen |= order[i] == l;
      if (!seen) order[n++] = l;
    }
  }
  if (n != 3) {
    order[0] = 'm';
    order[1] = 'd';
    order[2] = 'y';
  }
  int y = -1, m = -1, d = -1, yDigits = 4;
  int k = 0;
  for (int i = 0; i < 3; ++i) {
    // With two numbers the year is left out and k does not advance, so "5/3" under month-day-year
    // order is month 5 and day 3 of the current year.
    if (count == 2 && order[i] == 'y') continue;
    if (order[i] == 'y') {
      y = parts[k];
      yDigits = digits[k];
    } else if (order[i] == 'm') {
      m = parts[k];
    } else {
      d = parts[k];
    }
    ++k;
  }
  if (y < 0) y = CurrentYear();
  else if (yDigits <= 2) {
    // A year of one or two digits falls into the hundred years that start at pivot. In 2024 with
    // window 50 the pivot is 1974: 80 becomes 1980, while 30 becomes 1930 and then 2030.
    const int window = fs.TwoDigitYearCenturyWindow == 65535 ? 50 : fs.TwoDigitYearCenturyWindow;
    const int pivot = CurrentYear() - window;
    y += pivot / 100 * 100;
    if (y < pivot) y += 100;
  }
  return TryEncodeDate(y, m, d, serial);
}

bool ParseTimePart(std::string_view s, const TFormatSettings& fs, double& frac) {
  s = TrimBlanks(s);
  int ampm = 0;  // 1 morning, 2 afternoon
  const std::string_view am[] = {fs.TimeAMString, "AM", "A"};
  const std::string_view pm[] = {fs.TimePMString, "PM", "P"};
  for (int i = 0; i < 3 && ampm == 0; ++i) {
    if (EndsWithNoCase(s, pm[i])) {
      ampm = 2;
      s = TrimBlanks(s.substr(0, s.size() - pm[i].size()));
    } else if (EndsWithNoCase(s, am[i])) {
      ampm = 1;
      s = TrimBlanks(s.substr(0, s.size() - am[i].size()));
    }
  }
  const char sep = fs.TimeSeparator ? fs.TimeSeparator : ':';
  int v[3] = {0, 0, 0};
  int ms = 0;
  int count = 0;
  size_t start = 0;
  while (true) {
    const size_t p = s.find(sep, start);
    std::string_view piece = s.substr(start, p == std::string_view::npos ? s.npos : p - start);
    if (count == 3) return false;
    if (count == 2) {
      const char dec = fs.DecimalSeparator ? fs.DecimalSeparator : '.';
      const size_t q = piece.find(dec);
      if (q != std::string_view::npos) {
        std::string_view f = piece.substr(q + 1);
        piece = piece.substr(0, q);
        // The digits after the decimal separator are weighted 100, 10 and 1, so ".25" adds 200 and
        // 50. From the fourth digit on the scale is 0 and the digit is only checked.
        int scale = 100;
        for (char c : f) {
          if (!IsDigit(c)) return false;
          ms += (c - '0') * scale;
          scale /= 10;
        }
      }
    }
    int digits;
    if (!ReadUInt(piece, v[count], digits)) return false;
    ++count;
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  // A lone number counts as a time only with a marker: "10 PM" is accepted and "10" is not.
  if (count < 2 && ampm == 0) return false;
  int h = v[0];
  if (ampm != 0) {
    if (h < 1 || h > 12) return false;
    // Hour 12 becomes 0 first, so 12 AM is 0 and 12 PM is 12.
    h %= 12;
    if (ampm == 2) h += 12;
  }
  return TryEncodeTime(h, v[1], v[2], std::min(ms, 999), frac);
}

}  // namespace

bool MatchBoolText(std::string_view text, std::string_view trueText, std::string_view falseText,
                   bool& value) {
  if (SameText(text, trueText)) {
    value = true;
    return true;
  }
  if (SameText(text, falseText)) {
    value = false;
    return true;
  }
  return false;
}

bool IsCurrencyFormat(TsNumberFormat f) { return f == nfCurrency || f == nfCurrencyRed; }
// This relies on the order of the enum: the date and time kinds must stay together between these
// two.
bool IsDateTimeFormat(TsNumberFormat f) { return f >= nfShortDateTime && f <= nfTimeInterval; }

bool IsDateTimeFormatString(std::string_view formatString, const TFormatSettings& settings) {
  TsNumFormatParser parser(formatString, settings);
  return parser.IsDateTimeFormat();
}

bool IsDateTimeFormatParams(const TsNumFormatParams* p) {
  if (!p || p->Sections().empty()) return false;
  const TsNumFormatKind k = p->Sections()[0].Kind;
  return k.Contains(skDate) || k.Contains(skTime);
}

bool IsTimeFormatParams(const TsNumFormatParams* p) {
  if (!p || p->Sections().empty()) return false;
  const TsNumFormatKind k = p->Sections()[0].Kind;
  return k.Contains(skTime) && !k.Contains(skDate);
}

bool IsTimeIntervalFormatParams(const TsNumFormatParams* p) {
  return p && !p->Sections().empty() && p->Sections()[0].Kind.Contains(skElapsed);
}

bool IsTextFormatParams(const TsNumFormatParams* p) {
  return p && !p->Sections().empty() && p->Sections()[0].Kind == TsNumFormatKind{skText};
}

bool CharOccursTwice(std::string_view text, char ch) {
  int n = 0;
  for (char c : text) n += c == ch;
  return n == 2;
}

bool TryStrToDateTime(std::string_view text, const TFormatSettings& fs, double& value) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  const char dsep = fs.DateSeparator ? fs.DateSeparator : '/';
  const char tsep = fs.TimeSeparator ? fs.TimeSeparator : ':';
  std::string_view datePart, timePart;
  const size_t blank = text.find(' ');
  const std::string_view first = text.substr(0, blank);
  // If both separators are the same character, "10.20" could be either; it is read as a time
  // unless a blank follows the first word, as in "1.2.2024 10.20".
  if (first.find(dsep) != std::string_view::npos && (dsep != tsep || blank != text.npos)) {
    datePart = first;
    if (blank != std::string_view::npos) timePart = TrimBlanks(text.substr(blank));
  } else {
    timePart = text;
  }
  double date = 0, time = 0;
  if (!datePart.empty() && !ParseDatePart(datePart, fs, date)) return false;
  if (!timePart.empty() && !ParseTimePart(timePart, fs, time)) return false;
  // The time is added even to a negative date serial: day -3 at noon is -2.5, which SplitSerial
  // floors back to day -3.
  value = date + time;
  return true;
}

bool IsDateTimeValue(std::string_view text, const TFormatSettings& settings, double& value,
                     TsNumberFormat& numFormat) {
  double v;
  if (!TryStrToDateTime(text, settings, v)) return false;
  value = v;
  numFormat = nfCustom;
  static constexpr TsNumberFormat kDates[] = {nfShortDateTime, nfLongDate, nfShortDate,
                                              nfMonthYear, nfDayMonth};
  static constexpr TsNumberFormat kTimes[] = {nfLongTimeAM, nfLongTime, nfShortTimeAM,
                                              nfShortTime};
  const bool isDate = std::fabs(v) > 1;
  const TsNumberFormat* kinds = isDate ? kDates : kTimes;
  const size_t count = isDate ? std::size(kDates) : std::size(kTimes);
  for (size_t i = 0; i < count; ++i) {
    const std::string fmt = BuildDateTimeFormatString(kinds[i], settings);
    TsNumFormatParser parser(fmt, settings);
    TsNumFormatParams params(parser.TakeSections());
    // A kind fits only if its text is equal to the input character by character; the first fit in
    // the list wins, and without one the kind stays nfCustom.
    if (FormatValueWithParams(v, &params, settings) == text) {
      numFormat = kinds[i];
      break;
    }
  }
  return true;
}

bool TryTextToNumber(std::string_view text, bool autoDetect, const TFormatSettings& settings,
                     double& value, TsNumberFormat& numFormat, int& decimals,
                     std::string& currencySymbol, std::string& warning) {
  warning.clear();
  currencySymbol.clear();
  std::string s(text);
  if (RemoveCurrencySymbol(settings.CurrencyString, s)) {
    currencySymbol = settings.CurrencyString;
    if (IsNegativeCurrencyText(s)) {
      if (s.empty()) {
        currencySymbol.clear();
        return false;
      }
      s = "-" + s;
    }
  }
  char decSep = 0, thSep = 0;
  double v = 0;
  bool ok;
  if (autoDetect) {
    ok = TryStrToFloatAuto(s, v, decSep, thSep, warning);
  } else {
    ok = TryStrToFloatWithSettings(s, settings, v, true);
    if (ok) {
      // A separator of 0 means unset and must not be searched for. Those found in the text decide
      // the kind below.
      if (settings.DecimalSeparator && s.find(settings.DecimalSeparator) != std::string::npos)
        decSep = settings.DecimalSeparator;
      if (settings.ThousandSeparator && s.find(settings.ThousandSeparator) != std::string::npos)
        thSep = settings.ThousandSeparator;
    }
  }
  if (!ok) {
    currencySymbol.clear();
    return false;
  }
  // These outputs are written only after a successful parse; on failure value, numFormat and
  // decimals keep what the caller had.
  value = v;
  numFormat = thSep ? nfFixedTh : nfGeneral;
  decimals = 0;
  if (decSep) {
    const size_t p = s.find(decSep);
    // Digits are counted up to an exponent, a sign or a percent sign: "1.25" gives 2 and nfFixed,
    // "1.5E3" gives 1 and nfExp, "12.5%" gives 1 and nfPercentage.
    for (size_t i = p + 1; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '+' || c == '-' || c == 'E' || c == 'e') {
        numFormat = nfExp;
        break;
      }
      if (c == '%') {
        numFormat = nfPercentage;
        break;
      }
      ++decimals;
    }
    // nfFixedTh, nfExp and nfPercentage are kept, and more than eight decimals stay nfGeneral.
    if (decimals >= 1 && decimals <= 8 && numFormat == nfGeneral) numFormat = nfFixed;
  } else if (!s.empty() && s.back() == '%') {
    numFormat = nfPercentage;
  }
  return true;
}

void ClearFormatSettings(TFormatSettings& fs) {
  // These values mean unset: 255, 0, an empty string and 65535. MergeFormatSettings tests for the
  // same ones, so a marker changed here must be changed there too.
  fs.CurrencyFormat = 255;
  fs.NegCurrFormat = 255;
  fs.CurrencyDecimals = 255;
  fs.ThousandSeparator = 0;
  fs.DecimalSeparator = 0;
  fs.DateSeparator = 0;
  fs.TimeSeparator = 0;
  fs.ListSeparator = 0;
  fs.CurrencyString.clear();
  fs.ShortDateFormat.clear();
  fs.LongDateFormat.clear();
  fs.TimeAMString.clear();
  fs.TimePMString.clear();
  fs.ShortTimeFormat.clear();
  fs.LongTimeFormat.clear();
  for (auto& s : fs.ShortMonthNames) s.clear();
  for (auto& s : fs.LongMonthNames) s.clear();
  for (auto& s : fs.ShortDayNames) s.clear();
  for (auto& s : fs.LongDayNames) s.clear();
  fs.TwoDigitYearCenturyWindow = 65535;
}

// A field that is set in fs is kept. If d is unset too, the marker value remains and the builders
// and parsers apply their own fallback, such as two decimals for 255.
void MergeFormatSettings(TFormatSettings& fs, const TFormatSettings& d) {
  if (fs.CurrencyFormat == 255) fs.CurrencyFormat = d.CurrencyFormat;
  if (fs.NegCurrFormat == 255) fs.NegCurrFormat = d.NegCurrFormat;
  if (fs.CurrencyDecimals == 255) fs.CurrencyDecimals = d.CurrencyDecimals;
  if (fs.ThousandSeparator == 0) fs.ThousandSeparator = d.ThousandSeparator;
  if (fs.DecimalSeparator == 0) fs.DecimalSeparator = d.DecimalSeparator;
  if (fs.DateSeparator == 0) fs.DateSeparator = d.DateSeparator;
  if (fs.TimeSeparator == 0) fs.TimeSeparator = d.TimeSeparator;
  if (fs.ListSeparator == 0) fs.ListSeparator = d.ListSeparator;
  if (fs.CurrencyString.empty()) fs.CurrencyString = d.CurrencyString;
  if (fs.ShortDateFormat.empty()) fs.ShortDateFormat = d.ShortDateFormat;
  if (fs.LongDateFormat.empty()) fs.LongDateFormat = d.LongDateFormat;
  if (fs.ShortTimeFormat.empty()) fs.ShortTimeFormat = d.ShortTimeFormat;
  if (fs.LongTimeFormat.empty()) fs.LongTimeFormat = d.LongTimeFormat;
  // AM and PM stay empty when empty: the builders then write "AM" and "PM".
  for (size_t i = 0; i < 12; ++i) {
    // Each name is filled on its own, so a partly filled list keeps its own entries.
    if (fs.ShortMonthNames[i].empty()) fs.ShortMonthNames[i] = d.ShortMonthNames[i];
    if (fs.LongMonthNames[i].empty()) fs.LongMonthNames[i] = d.LongMonthNames[i];
  }
  for (size_t i = 0; i < 7; ++i) {
    if (fs.ShortDayNames[i].empty()) fs.ShortDayNames[i] = d.ShortDayNames[i];
    if (fs.LongDayNames[i].empty()) fs.LongDayNames[i] = d.LongDayNames[i];
  }
  if (fs.TwoDigitYearCenturyWindow == 65535)
    fs.TwoDigitYearCenturyWindow = d.TwoDigitYearCenturyWindow;
}

}  // namespace orla
