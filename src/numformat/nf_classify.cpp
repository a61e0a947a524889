#include "numformat/nf_classify.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "model/currency.h"
#include "numformat/datetime.h"
#include "numformat/nf_builders.h"
#include "numformat/nf_parser.h"
#include "numformat/nf_render.h"

namespace orla {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return !suffix.empty() && s.size() >= suffix.size() &&
         SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Plain decimal conversion: '.' is the decimal point after the caller's mapping.
bool ConvertFloat(std::string_view s, char dec, char other, double& value) {
  s = TrimBlanks(s);
  char buf[128];
  size_t n = 0;
  for (char c : s) {
    if (c == dec) c = '.';
    else if (c == other || c == '.') return false;
    if (!(IsDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return false;
    if (n + 1 >= sizeof(buf)) return false;
    buf[n++] = c;
  }
  const char* b = buf;
  const char* e = buf + n;
  if (b != e && *b == '+') ++b;
  if (b == e || *b == '+') return false;
  double v;
  auto [ptr, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || ptr != e) return false;
  value = v;
  return true;
}

// Reads a number whose decimal separator may be "." or ",": 1,234.5 and 1.234,5 both give
// 1234.5; a lone separator is taken as the decimal one (with a warning when exactly three
// digits follow it); a trailing "%" divides by 100.
bool StrToFloatAuto(std::string_view text, double& value, char& decSep, char& thSep,
                    std::string& warning) {
  decSep = 0;
  thSep = 0;
  warning.clear();
  if (text.empty()) return false;
  bool percent = false;
  int sepPos = -1;
  char sep = 0;
  int lastDigit = -1;
  bool resolved = false;
  char useDec = '.';
  for (int i = static_cast<int>(text.size()) - 1; i >= 0 && !resolved; --i) {
    const char c = text[i];
    if (c == '%') {
      percent = true;
      while (i > 0 && text[i - 1] == ' ') --i;
    } else if (c == '+' || c == '-') {
    } else if (c == '.' || c == ',') {
      sep = c;
      sepPos = i;
      for (int j = i - 1; j >= 0; --j) {
        const char d = text[j];
        if (!(d == '+' || d == ',' || d == '-' || d == '.' || IsDigit(d))) return false;
        if (d == sep) {
          if (sepPos - j != 4) return false;
          thSep = sep;
          useDec = sep == '.' ? ',' : '.';
          resolved = true;
          break;
        }
        if (d == '.' || d == ',') {
          if (sepPos - j != 4) return false;
          decSep = sep;
          thSep = d;
          useDec = sep;
          resolved = true;
          break;
        }
      }
      if (!resolved) break;  // the rest left of the separator was checked above
    } else if (IsDigit(c)) {
      if (lastDigit < 0) lastDigit = i;
    } else if (c == 'E' || c == 'e') {
    } else {
      return false;
    }
  }
  if (sep != 0 && !resolved) {
    decSep = sep;
    useDec = sep;
    if (lastDigit - sepPos == 3 && !percent)
      warning = "Assuming usage of decimal separator in \"" + std::string(text) + "\".";
  }
  std::string s;
  for (char c : text)
    if (!(thSep != 0 && c == thSep)) s += c;
  if (percent) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '%')) s.pop_back();
  }
  double v;
  if (!ConvertFloat(s, useDec, useDec == '.' ? ',' : '.', v)) return false;
  value = percent ? v * 0.01 : v;
  return true;
}

bool ReadUInt(std::string_view s, int& v, int& digits) {
  s = TrimBlanks(s);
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
    if (count == 3 || !ReadUInt(piece, parts[count], digits[count])) return false;
    ++count;
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  if (count < 2) return false;
  // Field order from the short date pattern.
  char order[3];
  int n = 0;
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
  if (count < 2 && ampm == 0) return false;
  int h = v[0];
  if (ampm != 0) {
    if (h < 1 || h > 12) return false;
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
  if (first.find(dsep) != std::string_view::npos && (dsep != tsep || blank != text.npos)) {
    datePart = first;
    if (blank != std::string_view::npos) timePart = TrimBlanks(text.substr(blank));
  } else {
    timePart = text;
  }
  double date = 0, time = 0;
  if (!datePart.empty() && !ParseDatePart(datePart, fs, date)) return false;
  if (!timePart.empty() && !ParseTimePart(timePart, fs, time)) return false;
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
    ok = StrToFloatAuto(s, v, decSep, thSep, warning);
  } else {
    ok = TryStrToFloatWithSettings(s, settings, v, true);
    if (ok) {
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
  value = v;
  numFormat = thSep ? nfFixedTh : nfGeneral;
  decimals = 0;
  if (decSep) {
    const size_t p = s.find(decSep);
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
    if (decimals >= 1 && decimals <= 8 && numFormat == nfGeneral) numFormat = nfFixed;
  } else if (!s.empty() && s.back() == '%') {
    numFormat = nfPercentage;
  }
  return true;
}

void ClearFormatSettings(TFormatSettings& fs) {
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
