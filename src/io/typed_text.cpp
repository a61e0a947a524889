/*
 * Turns one piece of typed text into a value and the number format that goes with it.
 * RecognizeTypedText tries its readings in a fixed order, and the first one that accepts the text
 * wins: plain number, boolean, forced text, currency, fraction, general number, ISO date, then a
 * date or time by the settings. The settings in fs decide how the text is read, while those in
 * wbfs are used only to build the format string. Text that no reading accepts comes back unchanged
 * with the other fields at their defaults.
 */
#include "io/typed_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/conversions.h"
#include "base/currency.h"
#include "numformat/datetime.h"
#include "numformat/nf_builders.h"
#include "numformat/nf_classify.h"

namespace orla {

namespace {

// A plain decimal number ("-12", "3.25" with the settings' decimal separator): the common case,
// read without the fuller readers below, which would give the same number and no format.
bool TryPlainNumber(std::string_view s, char decimalSeparator, double& v) {
  size_t i = 0, n = s.size();
  // The cap of 40 also keeps the copy into the 48-byte buffer below within bounds.
  if (n == 0 || n > 40) return false;
  if (s[0] == '-') i = 1;
  size_t intStart = i;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
  // A digit must stand before the separator, so ".5" is refused here and left to the fuller
  // readers.
  if (i == intStart) return false;
  size_t point = std::string_view::npos;
  if (i < n && s[i] == decimalSeparator) {
    point = i++;
    size_t fracStart = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == fracStart) return false;
  }
  if (i != n) return false;
  // from_chars knows only the point as decimal sign. Whole numbers can therefore be read in place,
  // but with a comma separator "3,25" is first copied and its comma replaced, giving "3.25".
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
  // The text "%" arrives here empty once its sign has been cut off, and front() must not be called
  // on an empty view.
  if (t.empty()) return true;
  const char c = t.front();
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
  // would pass for blanks.
  if (static_cast<unsigned char>(c) <= ' ' || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '(')
    return true;
  if (c == (fs.DecimalSeparator ? fs.DecimalSeparator : '.')) return true;
  if (fs.ThousandSeparator && c == fs.ThousandSeparator) return true;
  return CurrencySymbolMayStartWith(c);
}

// Exactly `count` digits at text[pos...], as a number.
bool Digits(std::string_view text, size_t pos, size_t count, int& value) {
  // On a non-digit, value is left partly built, so it may be used only after a true result.
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool TryIsoDateTimeText(std::string_view text, double& serial, bool& hasTime) {
  int y, m, d;
  // The length test comes first because the fixed positions after it are read without checks of
  // their own.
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
  // Only lengths 16 and 19 pass, so "2024-03-05T10:30Z" with its 17 characters is refused as a
  // whole, not cut down to its date. The length test also guards the reads at positions 13 and 16.
  if ((text[10] != ' ' && text[10] != 'T') || (text.size() != 16 && text.size() != 19) || !Digits(text, 11, 2, hh) ||
      text[13] != ':' || !Digits(text, 14, 2, mm))
    return false;
  if (text.size() == 19 && (text[16] != ':' || !Digits(text, 17, 2, ss))) return false;
  double time;
  if (!TryEncodeTime(hh, mm, ss, 0, time)) return false;
  serial = date + time;
  return true;
}

TsTypedValue RecognizeTypedText(std::string_view text, const TFormatSettings& fs, const TFormatSettings& wbfs,
                                std::string_view trueText, std::string_view falseText) {
  TsTypedValue out;
  out.Text = text;
  // Leaving here keeps the later front() and back() calls off an empty view.
  if (text.empty()) return out;
  double v;
  if (TryPlainNumber(text, fs.DecimalSeparator ? fs.DecimalSeparator : '.', v)) {
    out.Kind = TsTypedKind::Number;
    out.Number = v;
    return out;
  }
  bool b;
  if (MatchBoolText(text, trueText, falseText, b)) {
    out.Kind = TsTypedKind::Boolean;
    out.Bool = b;
    return out;
  }
  // A leading apostrophe forces text: "'12" gives the text "12" with format "@". Only the first
  // apostrophe is dropped.
  if (text.front() == '\'') {
    out.Text = text.substr(1);
    out.Format = nfText;
    out.FormatString = "@";
    return out;
  }
  std::string_view t = text;
  // The sign counts only when it is the last character and the only one of its kind, so "5%%" is
  // no percentage.
  const bool percent = t.back() == '%' && t.find('%') == t.size() - 1;
  if (percent) t.remove_suffix(1);
  if (!MayBeTyped(t, fs)) return out;

  std::string symbol;
  if (TryCurrencyTextToFloat(t, v, symbol, fs)) {
    out.Kind = TsTypedKind::Number;
    out.Number = v;
    out.Format = nfCurrencyRed;
    out.FormatString = BuildCurrencyFormatString(nfCurrencyRed, wbfs, -1, -1, -1, symbol);
    return out;
  }
  bool mixed;
  int denominatorDigits;
  // This stands before the date readers, so a text with a slash that both would accept becomes a
  // fraction.
  if (TryParseFractionText(t, v, mixed, denominatorDigits)) {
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
      // The sign was cut off before parsing, so the value is scaled here: "12.5%" is stored as
      // 0.125.
      out.Number = v / 100;
      out.Format = nfPercentage;
      // "25%" shows as typed; a percentage typed with decimals gets two, as elsewhere.
      const char sep = fs.DecimalSeparator ? fs.DecimalSeparator : '.';
      out.FormatString = BuildNumberFormatString(nfPercentage, wbfs, t.find(sep) == std::string_view::npos ? 0 : 2, 1);
    }
    return out;
  }
  bool hasTime = false;
  if (TryIsoDateTimeText(t, v, hasTime)) {
    out.Kind = TsTypedKind::DateTime;
    out.Number = v;
    out.Format = hasTime ? nfShortDateTime : nfShortDate;
    out.FormatString = BuildDateTimeFormatString(out.Format, wbfs);
    return out;
  }
  if (TryStrToDateTime(t, fs, v)) {
    TsNumberFormat kind;
    // A value below one day is taken as a bare time. Its format follows the spelling: "10:30"
    // gives nfShortTime, "10:30:15" nfLongTime and "10:30 pm" nfShortTimeAM.
    if (v < 1.0) {
      std::string up(t);
      for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      const bool ampm = up.find("AM") != std::string::npos || up.find("PM") != std::string::npos;
      const bool seconds = CharOccursTwice(t, fs.TimeSeparator);
      kind = ampm ? (seconds ? nfLongTimeAM : nfShortTimeAM) : (seconds ? nfLongTime : nfShortTime);
    } else if (v == std::floor(v)) {
      // A whole number of days may still have been typed with a midnight time, which the blank
      // between date and time gives away.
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
