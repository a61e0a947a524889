#include "orla/model/typed_text.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "orla/base/conversions.h"
#include "orla/base/currency.h"
#include "orla/base/text.h"
#include "orla/numformat/datetime.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_classify.h"

namespace orla {

namespace {

// A plain decimal number ("-12", "3.25" with the settings' decimal separator): the common case,
// read without the fuller readers below, which would give the same number and no format.
// Up to 15 digits make an integer and a power of ten that are both exact doubles, so their
// one division is correctly rounded: the same double std::from_chars gives, at less cost.
bool TryPlainNumber(std::string_view s, char decimalSeparator, double& v) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0, n = s.size();
  if (n == 0 || n > 40) return false;
  const bool negative = s[0] == '-';
  if (negative) i = 1;
  uint64_t mantissa = 0;
  size_t intStart = i;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
  if (i == intStart) return false;
  size_t digits = i - intStart, fraction = 0;
  size_t point = std::string_view::npos;
  if (i < n && s[i] == decimalSeparator) {
    point = i++;
    size_t fracStart = i;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
    if (i == fracStart) return false;
    fraction = i - fracStart;
    digits += fraction;
  }
  if (i != n) return false;
  if (digits <= 15) {  // beyond, the mantissa may have wrapped: it is not used
    const double m = fraction ? static_cast<double>(mantissa) / kPow10[fraction] : static_cast<double>(mantissa);
    v = negative ? -m : m;
    return true;
  }
  if (point == std::string_view::npos || decimalSeparator == '.') {
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + n, v);
    return ec == std::errc() && ptr == s.data() + n;
  }
  char buf[48];
  std::memcpy(buf, s.data(), n);
  buf[point] = '.';
  auto [ptr, ec] = std::from_chars(buf, buf + n, v);
  return ec == std::errc() && ptr == buf + n;
}

// Whether the first byte allows any typed reading below: numbers, fractions, dates and times
// begin (after blanks) with a digit, a sign, the decimal separator or a parenthesis, and a
// currency text otherwise with its symbol. Most text is decided here, at no cost.
bool MayBeTyped(std::string_view t, const TFormatSettings& fs) {
  if (t.empty()) return true;
  const char c = t.front();
  if (static_cast<unsigned char>(c) <= ' ' || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '(')
    return true;
  if (c == (fs.DecimalSeparator ? fs.DecimalSeparator : '.')) return true;
  if (fs.ThousandSeparator && c == fs.ThousandSeparator) return true;
  return CurrencySymbolMayStartWith(c);
}

// Whether some byte of the text may begin a registered currency symbol: without one the
// currency reader, which takes the registry's lock, cannot succeed.
bool MayHoldCurrency(std::string_view t) { return CurrencySymbolMayStartIn(t); }

// Whether the date and time reader could take the text: a date holds the date separator, a
// time the time separator or, as "5 PM", a morning or afternoon word at its end.
bool MayBeDateTime(std::string_view t, const TFormatSettings& fs) {
  const char dsep = fs.DateSeparator ? fs.DateSeparator : '/';
  const char tsep = fs.TimeSeparator ? fs.TimeSeparator : ':';
  if (t.find(dsep) != std::string_view::npos || t.find(tsep) != std::string_view::npos) return true;
  t = TrimBlanks(t);
  auto endsWith = [t](std::string_view word) {
    return !word.empty() && t.size() >= word.size() && SameText(t.substr(t.size() - word.size()), word);
  };
  for (const std::string_view word : {std::string_view(fs.TimeAMString), std::string_view(fs.TimePMString),
                                      std::string_view("AM"), std::string_view("PM"), std::string_view("A"),
                                      std::string_view("P")})
    if (endsWith(word)) return true;
  return false;
}

// Exactly `count` digits at text[pos...], as a number.
bool Digits(std::string_view text, size_t pos, size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// A number written with thousand separators ("1,234,567.5", "$1,234.50"): every separator
// follows one to three digits (three after the first) and precedes three digits. Such text is
// copied into buf without its separators; false when there are none or any is misplaced.
bool StripThousands(std::string_view t, const TFormatSettings& fs, char* buf, size_t cap,
                    std::string_view& out) {
  const char th = fs.ThousandSeparator;
  const char dec = fs.DecimalSeparator ? fs.DecimalSeparator : '.';
  if (!th || th == dec || t.size() > cap || t.find(th) == std::string_view::npos) return false;
  auto digit = [&](size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  size_t n = 0, run = 0;  // run: digits since the start of the number or the last separator
  bool grouped = false, inFraction = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == th) {
      if (inFraction || run == 0 || run > 3 || (grouped && run != 3) || !digit(i + 1) ||
          !digit(i + 2) || !digit(i + 3) || digit(i + 4))
        return false;
      grouped = true;
      run = 0;
      continue;
    }
    if (digit(i)) {
      ++run;
    } else {
      if (grouped && !inFraction && run != 3) return false;
      if (c == dec) inFraction = true;
      if (!inFraction) grouped = false;
      run = 0;
    }
    buf[n++] = c;
  }
  out = std::string_view(buf, n);
  return true;
}

// Digits after the decimal separator of a number's text.
int DecimalsOf(std::string_view t, char dec) {
  const size_t p = t.find(dec);
  if (p == std::string_view::npos) return 0;
  int n = 0;
  for (size_t i = p + 1; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++n;
  return n;
}

// The currency pattern numbers of a text as the common programs write it: the symbol before or
// after the number, with a blank or without; negatives with a minus or in parentheses.
void CurrencyPatternsOf(std::string_view t, std::string_view symbol, double value, int& pos, int& neg) {
  const size_t at = t.find(symbol);
  size_t first = 0;
  while (first < t.size() && (t[first] == '(' || t[first] == '-' || t[first] == ' ')) ++first;
  const bool before = at != std::string_view::npos && at <= first;
  const bool blank = before ? (at + symbol.size() < t.size() && t[at + symbol.size()] == ' ')
                            : (at != std::string_view::npos && at > 0 && t[at - 1] == ' ');
  pos = before ? (blank ? 2 : 0) : (blank ? 3 : 1);
  neg = -1;
  if (value < 0) {
    static constexpr int kMinus[] = {1, 5, 9, 8}, kParen[] = {0, 4, 14, 15};
    neg = t.front() == '(' ? kParen[pos] : kMinus[pos];
  }
}

// The common fields, decided without building a value (see RecognizeUnformattedText).
inline bool QuickType(std::string_view text, const TFormatSettings& fs, std::string_view trueText,
                      std::string_view falseText, TsTypedKind& kind, double& number) {
  kind = TsTypedKind::Text;
  if (text.empty()) return true;
  const char c = text.front();
  if (((c >= '0' && c <= '9') || c == '-') &&
      TryPlainNumber(text, fs.DecimalSeparator ? fs.DecimalSeparator : '.', number)) {
    kind = TsTypedKind::Number;
    return true;
  }
  // Most fields have neither Boolean word's length: no comparison.
  if (text.size() == trueText.size() || text.size() == falseText.size()) {
    bool b;
    if (MatchBoolText(text, trueText, falseText, b)) {
      kind = TsTypedKind::Boolean;
      number = b;
      return true;
    }
  }
  if (c == '\'') return false;
  std::string_view t = text;
  if (t.back() == '%' && t.find('%') == t.size() - 1) t.remove_suffix(1);
  return !MayBeTyped(t, fs);
}

}  // namespace

bool TryIsoDateTimeText(std::string_view text, double& serial, bool& hasTime) {
  int y, m, d;
  if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, y) || !Digits(text, 5, 2, m) ||
      !Digits(text, 8, 2, d))
    return false;
  double date;
  if (!TryEncodeDate(y, m, d, date)) return false;
  hasTime = text.size() > 10;
  if (!hasTime) {
    serial = date;
    return true;
  }
  // " hh:mm" or "Thh:mm", then ":ss" optionally.
  int hh, mm, ss = 0;
  if ((text[10] != ' ' && text[10] != 'T') || (text.size() != 16 && text.size() != 19) || !Digits(text, 11, 2, hh) ||
      text[13] != ':' || !Digits(text, 14, 2, mm))
    return false;
  if (text.size() == 19 && (text[16] != ':' || !Digits(text, 17, 2, ss))) return false;
  double time;
  if (!TryEncodeTime(hh, mm, ss, 0, time)) return false;
  serial = date + time;
  return true;
}

bool RecognizeUnformattedText(std::string_view text, const TFormatSettings& fs, std::string_view trueText,
                              std::string_view falseText, TsTypedKind& kind, double& number) {
  return QuickType(text, fs, trueText, falseText, kind, number);
}

TsTypedValue RecognizeTypedText(std::string_view text, const TFormatSettings& fs, const TFormatSettings& wbfs,
                                std::string_view trueText, std::string_view falseText) {
  TsTypedValue out;
  out.Text = text;
  double v = 0;
  if (QuickType(text, fs, trueText, falseText, out.Kind, v)) {
    out.Number = out.Kind == TsTypedKind::Number ? v : 0;
    out.Bool = out.Kind == TsTypedKind::Boolean && v != 0;
    return out;
  }
  if (text.front() == '\'') {
    out.Text = text.substr(1);
    out.Format = nfText;
    out.FormatString.assign(1, '@');  // not = "@": a false -Wrestrict of g++ 12
    return out;
  }
  std::string_view t = text;
  const bool percent = t.back() == '%' && t.find('%') == t.size() - 1;
  if (percent) t.remove_suffix(1);
  const char dec = fs.DecimalSeparator ? fs.DecimalSeparator : '.';
  // Grouped digits are read as the number they group, and shown grouped again.
  char ungrouped[128];
  const bool grouped = StripThousands(t, fs, ungrouped, sizeof ungrouped, t);

  std::string symbol;
  if (MayHoldCurrency(t) && TryCurrencyTextToFloat(t, v, symbol, fs)) {
    out.Kind = TsTypedKind::Number;
    out.Number = v;
    out.Format = nfCurrencyRed;
    int pos, neg;
    CurrencyPatternsOf(t, symbol, v, pos, neg);
    out.FormatString = BuildCurrencyFormatString(nfCurrencyRed, wbfs, DecimalsOf(t, dec), pos, neg, symbol);
    return out;
  }
  bool mixed;
  int denominatorDigits;
  if (t.find('/') != std::string_view::npos && TryParseFractionText(t, v, mixed, denominatorDigits)) {
    out.Kind = TsTypedKind::Number;
    out.Number = v;
    out.Format = nfFraction;
    out.FormatString = BuildFractionFormatString(mixed, denominatorDigits, denominatorDigits);
    return out;
  }
  if (TryStrToFloatWithSettings(t, fs, v)) {
    out.Kind = TsTypedKind::Number;
    out.Number = v;
    if (percent) {
      out.Number = v / 100;
      out.Format = nfPercentage;
      // "25%" shows as typed; a percentage typed with decimals gets two, as elsewhere.
      out.FormatString = BuildNumberFormatString(nfPercentage, wbfs, t.find(dec) == std::string_view::npos ? 0 : 2, 1);
    } else if (grouped) {
      out.Format = nfFixedTh;
      out.FormatString = BuildNumberFormatString(nfFixedTh, wbfs, DecimalsOf(t, dec));
    } else if (const size_t e = t.find_first_of("eE");
               e != std::string_view::npos && e + 1 < t.size() && (t[e + 1] == '+' || t[e + 1] == '-')) {
      // The written form of a scientific format ("1.23E+04") keeps that format; "1e3" is a
      // number typed short.
      out.Format = nfExp;
      out.FormatString = BuildNumberFormatString(nfExp, wbfs, DecimalsOf(t.substr(0, e), dec));
    }
    return out;
  }
  bool hasTime = false;
  if (TryIsoDateTimeText(t, v, hasTime)) {
    // An ISO date stays in its form, which every reader understands.
    out.Kind = TsTypedKind::DateTime;
    out.Number = v;
    out.Format = nfCustom;
    out.FormatString = !hasTime ? "yyyy-mm-dd" : t.size() == 16 ? "yyyy-mm-dd hh:nn" : "yyyy-mm-dd hh:nn:ss";
    return out;
  }
  if (MayBeDateTime(t, fs) && TryStrToDateTime(t, fs, v)) {
    TsNumberFormat kind;
    if (v < 1.0) {
      std::string up(t);
      for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      const bool ampm = up.find("AM") != std::string::npos || up.find("PM") != std::string::npos;
      const bool seconds = CharOccursTwice(t, fs.TimeSeparator);
      kind = ampm ? (seconds ? nfLongTimeAM : nfShortTimeAM) : (seconds ? nfLongTime : nfShortTime);
    } else if (v == std::floor(v)) {
      kind = t.find(' ') != std::string_view::npos ? nfShortDateTime : nfShortDate;
    } else {
      kind = nfShortDateTime;
    }
    out.Kind = TsTypedKind::DateTime;
    out.Number = v;
    out.Format = kind;
    out.FormatString = BuildDateTimeFormatString(kind, wbfs);
    return out;
  }
  return out;
}

}  // namespace orla
