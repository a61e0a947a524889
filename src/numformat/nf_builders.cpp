/*
 * Writes number-format codes, either from a built-in kind and the locale settings or from parsed
 * section elements. The kind-based builders first replace unset arguments with values from the
 * settings, then glue together an integer mask, decimals, currency patterns or the settings' own
 * date and time patterns. The section writer does the reverse of parsing: it walks the elements in
 * order and appends the text of each, and the sections are then joined by semicolons. Strings are
 * passed in and returned, with no state kept between calls.
 */
#include "orla/numformat/nf_builders.h"

#include <charconv>

#include "orla/base/color.h"

namespace orla {

namespace {

std::string Repeat(char c, int n) { return n > 0 ? std::string(static_cast<size_t>(n), c) : ""; }

std::string IntToStr(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, r.ptr);
}

// Substitutes "%0:s" (the number) and "%1:s" (the symbol) in a currency pattern.
std::string ApplyCurrencyPattern(std::string_view pattern, std::string_view number,
                                 std::string_view symbol) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // compare clamps its range at the end of the pattern, so the last characters are tested
    // without an overrun. Inserted text is not scanned again, so a symbol that contains "%0:s"
    // stays as it is.
    if (pattern.compare(i, 4, "%0:s") == 0) {
      out += number;
      i += 3;
    } else if (pattern.compare(i, 4, "%1:s") == 0) {
      out += symbol;
      i += 3;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

constexpr const char* kPosCurr[4] = {"%1:s%0:s", "%0:s%1:s", "%1:s %0:s", "%0:s %1:s"};
// The position in the array is the pattern number, and the switches in BuildCurrencyFormatString
// name these numbers, so the order must not change.
constexpr const char* kNegCurr[16] = {
    "(%1:s%0:s)",  "-%1:s%0:s",  "%1:s-%0:s",  "%1:s%0:s-",  "(%0:s%1:s)", "-%0:s%1:s",
    "%0:s-%1:s",   "%0:s%1:s-",  "-%0:s %1:s", "-%1:s %0:s", "%0:s %1:s-", "%1:s %0:s-",
    "%1:s -%0:s",  "%0:s- %1:s", "(%1:s %0:s)", "(%0:s %1:s)"};

std::string DecimalPart(int decimals) {
  std::string s;
  if (decimals >= 1) {
    s += '.';
    s.append(static_cast<size_t>(decimals), '0');
  }
  return s;
}

// Concatenation without the "literal + std::string" form that trips a false -Wrestrict.
template <class... T>
std::string Cat(const T&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

bool IsLetterIn(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Reduces the short date pattern to day-month or month-year.
std::string ReduceDatePattern(std::string s, std::string_view drop, std::string_view keep) {
  // Going from the back keeps the indexes still to be visited valid after an erase. With "Yy"
  // dropped, "dd/mm/yyyy" becomes "dd/mm/", and the loops below trim the separators left at both
  // ends.
  for (size_t i = s.size(); i-- > 0;)
    if (IsLetterIn(s[i], drop)) s.erase(i, 1);
  while (!s.empty() && !IsLetterIn(s.front(), keep)) s.erase(0, 1);
  while (!s.empty() && !IsLetterIn(s.back(), keep)) s.pop_back();
  const size_t m = s.find_first_of("Mm");
  if (m != std::string::npos) {
    size_t e = m;
    while (e < s.size() && (s[e] == 'M' || s[e] == 'm')) ++e;
    // A month of one or two letters is widened to three, so "dd/mm" becomes "dd/mmm"; a longer run
    // stays as it is.
    if (e - m < 3) s.insert(e, 3 - (e - m), s[m]);
  }
  return s;
}

void AppendColor(std::string& out, int32_t color) {
  const uint32_t c = static_cast<uint32_t>(color);
  if (!IsPaletteIndexColor(c)) {
    switch (c) {
      case 0x000000: out += "[black]"; return;
      case 0x0000FF: out += "[red]"; return;
      case 0x00FF00: out += "[green]"; return;
      case 0x00FFFF: out += "[yellow]"; return;
      case 0xFF0000: out += "[blue]"; return;
      case 0xFF00FF: out += "[magenta]"; return;
      case 0xFFFF00: out += "[cyan]"; return;
      case 0xFFFFFF: out += "[white]"; return;
      default: break;
    }
  }
  out += "[Color";
  out += IntToStr(c & 0xFFFFFF);
  out += ']';
}

void AppendLiteral(std::string& out, const std::string& text) {
  if (text.empty()) return;
  if (text.find('"') == std::string::npos) {
    out += '"';
    out += text;
    out += '"';
  } else {
    for (char c : text) {  // a quote cannot sit inside quotes: escape every character
      out += '\\';
      out += c;
    }
  }
}

void AppendFloat(std::string& out, double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

}  // namespace

std::string BuildNumberFormatString(TsNumberFormat numFormat, const TFormatSettings& settings,
                                    int decimals, int minIntDigits) {
  // 255 stands for an unset value in the settings and falls back to two decimals. Only -1 is
  // replaced here; a lower number reaches DecimalPart and gives no decimals.
  if (decimals == -1) decimals = settings.CurrencyDecimals == 255 ? 2 : settings.CurrencyDecimals;
  const std::string intPart = minIntDigits < 1 ? "#" : Repeat('0', minIntDigits);
  const std::string dec = DecimalPart(decimals);
  switch (numFormat) {
    case nfFixed:
      return intPart + dec;
    case nfFixedTh: {
      // The mask needs at least four places so that a comma can go before the last three: "0"
      // grows to "###0" and then "#,##0", while "00000" becomes "00,000".
      std::string s = intPart;
      while (s.size() <= 3) s.insert(0, 1, '#');
      s.insert(s.size() - 3, 1, ',');
      return s + dec;
    }
    case nfExp:
      return intPart + dec + "E+00";
    case nfPercentage:
      return intPart + dec + "%";
    case nfFraction:
      if (decimals <= 0) return "# ?" "?/??";
      return Cat("# ", Repeat('?', decimals), "/", Repeat('?', decimals));
    case nfCurrency:
    case nfCurrencyRed:
      return BuildCurrencyFormatString(numFormat, settings, decimals, -1, -1, "?", false);
    case nfShortDateTime:
    case nfShortDate:
    case nfLongDate:
    case nfShortTime:
    case nfLongTime:
    case nfShortTimeAM:
    case nfLongTimeAM:
    case nfDayMonth:
    case nfMonthYear:
    case nfTimeInterval:
      throw EReVuriradedoz(
          "BuildNumberFormatString: Use BuildDateTimeFormatSstring to create a format string "
          "for date/time values.");
    case nfText:
      return "@";
    default:
      return "";
  }
}

std::string BuildCurrencyFormatString(TsNumberFormat numFormat, const TFormatSettings& settings,
                                      int decimals, int posCurrFormat, int negCurrFormat,
                                      std::string_view symbol, bool align) {
  if (decimals < 0) decimals = settings.CurrencyDecimals == 255 ? 2 : settings.CurrencyDecimals;
  if (posCurrFormat < 0) posCurrFormat = settings.CurrencyFormat;
  if (negCurrFormat < 0) negCurrFormat = settings.NegCurrFormat;
  // Checked after the settings are applied, so an unset 255 from there also ends at pattern 0 and
  // the array access stays in range.
  if (posCurrFormat > 3) posCurrFormat = 0;  // not a pattern number
  if (negCurrFormat > 15) negCurrFormat = 0;
  std::string sym(symbol == "?" ? std::string_view(settings.CurrencyString) : symbol);
  if (!sym.empty()) sym = Cat("[$", sym, "]");
  const std::string dec = DecimalPart(decimals);
  const bool red = numFormat == nfCurrencyRed;

  std::string pos = kPosCurr[posCurrFormat];
  const std::string neg = kNegCurr[negCurrFormat];
  // "_)" leaves a gap as wide as the parenthesis. Where the negative pattern has a sign or
  // parenthesis directly next to the number at the outer edge, the positive one gets the same gap
  // there, so the digits line up. The zero section takes over the padded pattern.
  if (align) {
    switch (negCurrFormat) {
      case 0: case 14: pos += "_)"; break;
      case 3: case 11: pos += "_-"; break;
      case 4: case 15: pos = Cat("_(", pos); break;
      case 5: case 8: pos = Cat("_-", pos); break;
      default: break;
    }
  }
  const std::string num = Cat("#,##0", dec);
  // The result has sections for positive, negative and zero values. With "$", two decimals, no red
  // and patterns 0 and 1 it is "[$$]#,##0.00;-[$$]#,##0.00;[$$]0.00".
  if (!sym.empty()) {
    return Cat(ApplyCurrencyPattern(pos, num, sym), ";", red ? "[red]" : "",
               ApplyCurrencyPattern(neg, num, sym), ";",
               ApplyCurrencyPattern(pos, Cat("0", dec), sym));
  }
  // This form is built from num alone, so pos and its paddings are not used and align has no
  // effect.
  std::string s = Cat(num, red ? ";[red]" : ";");
  switch (negCurrFormat) {
    case 0: case 14: case 15:
      s += Cat("(", num, ")");
      break;
    case 1: case 2: case 5: case 6: case 8: case 9: case 12:
      s += Cat("-", num);
      break;
    default:
      s += num + "-";
      break;
  }
  return Cat(s, ";0", dec);
}

std::string BuildDateTimeFormatString(TsNumberFormat numFormat, const TFormatSettings& settings,
                                      std::string_view intervalFormat) {
  const auto hasA = [](const std::string& s) { return s.find_first_of("aA") != std::string::npos; };
  switch (numFormat) {
    case nfShortDateTime:
      return Cat(settings.ShortDateFormat, " ", settings.ShortTimeFormat);
    case nfShortDate:
      return settings.ShortDateFormat;
    case nfLongDate:
      return settings.LongDateFormat;
    case nfShortTime:
      return StripAmPm(settings.ShortTimeFormat);
    case nfLongTime:
      return StripAmPm(settings.LongTimeFormat);
    case nfShortTimeAM:
      return hasA(settings.ShortTimeFormat) ? settings.ShortTimeFormat
                                            : AddAmPmToFormat(settings.ShortTimeFormat, settings);
    case nfLongTimeAM:
      return hasA(settings.LongTimeFormat) ? settings.LongTimeFormat
                                           : AddAmPmToFormat(settings.LongTimeFormat, settings);
    case nfDayMonth:
      return ReduceDatePattern(settings.ShortDateFormat, "Yy", "DMdm");
    case nfMonthYear:
      return ReduceDatePattern(settings.ShortDateFormat, "Dd", "MYmy");
    case nfTimeInterval:
      return intervalFormat.empty() ? "[h]:nn:ss" : AddIntervalBrackets(intervalFormat);
    default:
      return "";
  }
}

std::string BuildFractionFormatString(bool mixed, int numeratorDigits, int denominatorDigits) {
  std::string s = Cat(Repeat('?', numeratorDigits), "/");
  // The count is widened before it is negated, because -INT_MIN does not fit an int. A count of -4
  // gives the fixed denominator in "?/4".
  s += denominatorDigits < 0 ? IntToStr(-static_cast<int64_t>(denominatorDigits))
                             : Repeat('?', denominatorDigits);
  return mixed ? Cat("# ", s) : s;
}

std::string AddIntervalBrackets(std::string_view format) {
  // A format that already starts with a bracket is returned unchanged, so a second call does not
  // add another pair.
  if (format.empty() || format.front() == '[') return std::string(format);
  const size_t p = format.find(':');
  if (p == std::string_view::npos) return Cat("[", format, "]");
  // Only the first unit is enclosed, since it is the one that runs on: "hh:nn" becomes "[hh]:nn".
  return Cat("[", format.substr(0, p), "]", format.substr(p));
}

std::string AddAmPmToFormat(std::string_view format, const TFormatSettings& settings) {
  const std::string am = settings.TimeAMString.empty() ? "AM" : settings.TimeAMString;
  const std::string pm = settings.TimePMString.empty() ? "PM" : settings.TimePMString;
  return Cat(StripAmPm(format), " ", am, "/", pm);
}

std::string StripAmPm(std::string_view format) {
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == 'A' || c == 'a') {
      // One marker is the letter A and the run of M, P and slashes after it, so "AM/PM" goes in
      // one pass. "AM/PM hh:nn" leaves "hh:nn", while "hh:nn AM/PM" keeps its blank at the end.
      ++i;
      while (i < format.size() && IsLetterIn(format[i], "/MPmp")) ++i;
      if (i < format.size()) ++i;  // the character after the marker
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string SectionToFormatString(const TsNumFormatSection& section, bool canonical) {
  std::string out;
  const TsNumFormatElements& els = section.Elements;
  for (size_t i = 0; i < els.size(); ++i) {
    const TsNumFormatElement& e = els[i];
    const int n = e.IntValue;
    switch (e.Token) {
      case ntGeneral: out += "General"; break;
      case ntLiteral: AppendLiteral(out, e.TextValue); break;
      case ntGroupSeparator:
      case ntDecimalPoint:
      case ntAmPm:
      case ntDateTimeSeparator:
      case ntSignChar:
      case ntParenthesis:
      case ntExpChar:
      case ntExpSign:
        out += e.TextValue;
        break;
      case ntYear: out += Repeat('Y', n); break;
      case ntMonth: out += Repeat('M', n); break;
      case ntDay: out += Repeat('D', n); break;
      case ntHour:
      case ntMinute:
      case ntSecond: {
        const char c = e.Token == ntHour ? 'h' : e.Token == ntMinute ? 'm' : 's';
        // A negative count marks elapsed time and is written in brackets, so -2 for hours gives
        // "[hh]" and 2 gives "hh".
        if (n < 0) {
          out += '[';
          out += Repeat(c, -n);
          out += ']';
        } else {
          out += Repeat(c, n);
        }
        break;
      }
      case ntSecondFraction: out += Repeat('0', n); break;
      case ntMonthOrMinute: break;
      case ntIntHash: case ntDecHash: case ntNumerHash: case ntDenomHash:
        out += Repeat('#', n);
        break;
      case ntIntZero: case ntDecZero: case ntExpZero: case ntNumerZero: case ntDenomZero:
        out += Repeat('0', n);
        break;
      case ntIntQuestion: case ntDecQuestion: case ntNumerQuestion: case ntDenomQuestion:
        out += Repeat('?', n);
        break;
      case ntIntGrouped:
        // Here n is the number of zeros in the mask, the least number of digits shown, not a
        // repeat count.
        switch (n) {
          case 0: out += "#,###"; break;
          case 1: out += "#,##0"; break;
          case 2: out += "#,#00"; break;
          case 3: out += "#,000"; break;
          default: break;
        }
        break;
      case ntPercentSign: out += '%'; break;
      case ntScaleCommas:
        for (int k = 0; k < n; ++k) out += e.TextValue;
        break;
      case ntFractionSlash: out += '/'; break;
      case ntDenomFixed: out += IntToStr(n); break;
      case ntCurrency:
        if (e.TextValue.empty()) break;
        out += "[$";
        out += e.TextValue;
        // A currency followed by a locale that begins with the same symbol is merged: "€" and
        // "€407" give "[$€-407]". The locale element is then skipped, or it would be written a
        // second time.
        if (!canonical && i + 1 < els.size() && els[i + 1].Token == ntCurrencyLocale &&
            els[i + 1].TextValue.compare(0, e.TextValue.size(), e.TextValue) == 0) {
          // The locale element holds the symbol followed by the locale code.
          out += '-';
          out += els[i + 1].TextValue.substr(e.TextValue.size());
          ++i;
        }
        out += ']';
        break;
      case ntCurrencyLocale:
        if (!canonical && !e.TextValue.empty()) {
          out += "[$-";
          out += e.TextValue;
          out += ']';
        }
        break;
      case ntColor: AppendColor(out, e.IntValue); break;
      case ntCondition:
        // The operator text and the number form one bracket, such as "<" and 100 for "[<100]".
        // Canonical text drops it, so sections that differ only in their condition give the same
        // text.
        if (!canonical && !e.TextValue.empty()) {
          out += '[';
          out += e.TextValue;
          AppendFloat(out, e.FloatValue);
          out += ']';
        }
        break;
      case ntReserved: break;
      case ntBlank: out += ' '; break;
      case ntEscaped:
        if (!e.TextValue.empty()) {
          out += '\\';
          out += e.TextValue;
        }
        break;
      case ntFill:
        if (!e.TextValue.empty()) {
          out += '*';
          out += e.TextValue;
        }
        break;
      case ntPadding:
        if (!canonical && !e.TextValue.empty()) {
          out += '_';
          out += e.TextValue;
        }
        break;
      case ntTextPlaceholder: out += '@'; break;
    }
  }
  return out;
}

std::string SectionsToFormatString(const TsNumFormatSections& sections, bool canonical) {
  std::string s;
  for (size_t i = 0; i < sections.size(); ++i) {
    // The separator goes before each section but the first, so an empty section still keeps its
    // place: two empty ones give ";".
    if (i > 0) s += ';';
    s += SectionToFormatString(sections[i], canonical);
  }
  return s;
}

}  // namespace orla
