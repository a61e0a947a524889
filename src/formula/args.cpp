/*
 * Converts the arguments of spreadsheet functions to booleans, integers, floats, dates and text,
 * and holds the parsing and printing of numbers and dates this needs. A converter switches on the
 * result's type and, for a cell reference, fetches the cell through ArgToCell and switches again
 * on its content; a missing cell gives false, zero or empty text. ArgToFloat tries text as a
 * number first and as a date or time second, and answers NaN for text that is neither, whereas
 * ArgToInt answers 0 for text that is no integer. Dates are handled as serial numbers, whole days
 * plus a fraction for the time. No state is kept between calls, but a date without a year depends
 * on the local clock.
 */
#include "orla/formula/args.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "orla/base/currency.h"  // TrimBlanks
#include "orla/base/print15.h"
#include "orla/numformat/datetime.h"

namespace orla {

namespace {

// As a double this literal rounds to 2^63, one more than the largest int64_t. The comparison below
// therefore has to be >=, since the value itself no longer fits.
constexpr double kInt64Max = 9223372036854775807.0;

// Rounds toward zero (-2.7 gives -2) and clamps, because casting a double outside the range of
// int64_t is undefined. NaN would pass both comparisons and is dealt with first.
int64_t SaturateToInt64(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v >= kInt64Max) return std::numeric_limits<int64_t>::max();
  if (v <= -kInt64Max) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

bool TryStrToInt64(std::string_view s, int64_t& v) {
  s = TrimBlanks(s);
  // from_chars takes a minus sign but no plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "12a" and "1.5" fail. v may have been changed even then, so
  // callers have to go by the return value.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Text of a cell's workbook is parsed with that workbook's decimal separator.
const TFormatSettings& BookSettings(const TsExpressionResult& arg) {
  return arg.Book ? arg.Book->CalcFormatSettings() : DefaultFormatSettings();
}

// A hyperlink result carries its label behind a five-character separator: "a|#@#|b" gives "b", and
// text without the separator is returned whole. The result is a view into s, which must outlive
// it.
std::string_view HyperlinkLabel(const std::string& s) {
  size_t p = s.find("|#@#|");
  return p == std::string::npos ? std::string_view(s) : std::string_view(s).substr(p + 5);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Readers

const TCell* ArgToCell(const TsExpressionResult& arg) {
  // Null stands for several cases: the argument is no cell reference, it has no workbook, or there
  // is no such cell. Callers treat them alike.
  if (arg.ResultType != rtCell || !arg.Book) return nullptr;
  // The lookup has been done already. KnownCell is returned even when it is null, since that is an
  // answer too.
  if (arg.CellKnown) return arg.KnownCell;
  return arg.Book->FindCell(arg.ResSheetIndex, arg.ResRow, arg.ResCol);
}

bool ArgToBoolean(const TsExpressionResult& arg) {
  switch (arg.ResultType) {
    case rtBoolean: return arg.ResBoolean;
    case rtInteger: return arg.ResInteger != 0;
    case rtFloat: return arg.ResFloat != 0.0;
    case rtDateTime: return arg.ResDateTime != 0.0;
    case rtCell: {
      const TCell* c = ArgToCell(arg);
      if (!c) return false;
      switch (c->ContentType) {
        case ctBoolean: return c->BoolValue;
        case ctNumber: return c->NumberValue != 0.0;
        case ctDateTime: return DateCellSerial(*c) != 0.0;
        // Text, error and empty cells are false. No attempt is made to read a text as a number or
        // a truth value.
        default: return false;
      }
    }
    default: return false;
  }
}

int64_t ArgToInt(const TsExpressionResult& arg) {
  switch (arg.ResultType) {
    case rtBoolean: return arg.ResBoolean ? 1 : 0;
    case rtInteger: return arg.ResInteger;
    case rtFloat: return SaturateToInt64(arg.ResFloat);
    case rtDateTime: return SaturateToInt64(arg.ResDateTime);
    case rtString:
    case rtHyperlink: {
      int64_t v = 0;
      // Only whole numbers are recognised in text, so the text "1.5" gives 0, while the float 1.5
      // is cut to 1.
      return TryStrToInt64(HyperlinkLabel(arg.ResString), v) ? v : 0;
    }
    case rtCell: {
      const TCell* c = ArgToCell(arg);
      if (!c) return 0;
      switch (c->ContentType) {
        case ctNumber: return SaturateToInt64(c->NumberValue);
        case ctDateTime: return SaturateToInt64(DateCellSerial(*c));
        case ctBoolean: return c->BoolValue ? 1 : 0;
        case ctText: {
          int64_t v = 0;
          return TryStrToInt64(c->TextValue(), v) ? v : 0;
        }
        default: return 0;
      }
    }
    default: return 0;
  }
}

// Clamps instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would yield a
// negative number.
int32_t ArgToInt32(const TsExpressionResult& arg) {
  int64_t v = ArgToInt(arg);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

TsExpressionResult RefListAreaRef(const TsExpressionResult& list, size_t i) {
  const TsCellRange3d g = RefListArea(list, i);
  TsExpressionResult r;
  r.Book = list.Book;
  // An area of one cell becomes a cell reference, so that readers such as ArgToCell can follow it;
  // a range would give them nothing. In a list of A1 and B2:C3, item 0 becomes a cell and item 1 a
  // range.
  if (g.Sheet1 == g.Sheet2 && g.Row1 == g.Row2 && g.Col1 == g.Col2) {
    r.ResultType = rtCell;
    r.ResRow = g.Row1;
    r.ResCol = g.Col1;
    r.ResSheetIndex = g.Sheet1;
    // A single cell gets the worksheet it lies on, which can differ from the one the list belongs
    // to. A range keeps the list's worksheet and carries its own sheets in ResCellRange.
    r.Worksheet = list.Book ? list.Book->CalcWorksheet(g.Sheet1) : nullptr;
    return r;
  }
  r.ResultType = rtCellRange;
  r.ResCellRange = g;
  r.ResSheetIndex = list.ResSheetIndex;
  r.Worksheet = list.Worksheet;
  return r;
}

double ArgToFloat(const TsExpressionResult& arg) {
  switch (arg.ResultType) {
    // A list of areas has no single value, so it gives NaN like an error or unreadable text, not
    // the 0 of an empty argument.
    case rtRefList: return std::numeric_limits<double>::quiet_NaN();
    case rtBoolean: return arg.ResBoolean ? 1.0 : 0.0;
    case rtInteger: return static_cast<double>(arg.ResInteger);
    case rtFloat: return arg.ResFloat;
    case rtDateTime: return arg.ResDateTime;
    case rtString:
    case rtHyperlink: {
      // Text that is no number, date or time is no 0 either: arithmetic on it is #VALUE!.
      double v = 0.0;
      // Text in the expression uses "." as decimal separator, the text of a cell further down that
      // of its workbook. The number comes first, so "1.2" is 1.2, while "1.2.2020" fails as a
      // number because of its second point and is then tried as a date.
      if (TryExprStrToFloat(HyperlinkLabel(arg.ResString), '.', v) ||
          TryExprStrToDateTime(HyperlinkLabel(arg.ResString), BookSettings(arg), v))
        return v;
      return std::numeric_limits<double>::quiet_NaN();
    }
    case rtError: return std::numeric_limits<double>::quiet_NaN();
    case rtCell: {
      const TCell* c = ArgToCell(arg);
      // A missing cell counts as 0, as an empty one does. An error cell gives NaN instead, so that
      // the error is not lost in a sum.
      if (!c) return 0.0;
      switch (c->ContentType) {
        case ctNumber: return c->NumberValue;
        case ctDateTime: return DateCellSerial(*c);
        case ctBoolean: return c->BoolValue ? 1.0 : 0.0;
        case ctText: {
          double v = 0.0;
          if (TryExprStrToFloat(c->TextValue(), BookSettings(arg).DecimalSeparator, v) ||
              TryExprStrToDateTime(c->TextValue(), BookSettings(arg), v))
            return v;
          return std::numeric_limits<double>::quiet_NaN();
        }
        case ctError: return std::numeric_limits<double>::quiet_NaN();
        default: return 0.0;
      }
    }
    default: return 0.0;
  }
}

double ArgToDateTime(const TsExpressionResult& arg, const TFormatSettings& exprSettings) {
  switch (arg.ResultType) {
    case rtBoolean: return arg.ResBoolean ? 1.0 : 0.0;
    case rtInteger: return static_cast<double>(arg.ResInteger);
    case rtFloat: return arg.ResFloat;
    case rtDateTime: return arg.ResDateTime;
    case rtString:
    case rtHyperlink: {
      double v = 0.0;
      // Plain numbers are not tried here: the text "43831" has no separators, is neither a date
      // nor a time, and gives NaN. The settings are the caller's, not the workbook's.
      if (TryExprStrToDateTime(HyperlinkLabel(arg.ResString), exprSettings, v)) return v;
      return std::numeric_limits<double>::quiet_NaN();
    }
    case rtCell: {
      const TCell* c = ArgToCell(arg);
      if (!c) return 0.0;
      // A number cell is read as the serial it holds (a date computed as A1+30 is a number).
      if (c->ContentType == ctDateTime) return DateCellSerial(*c);
      if (c->ContentType == ctNumber) return c->NumberValue;
      return 0.0;
    }
    default: return 0.0;
  }
}

std::string ArgToString(const TsExpressionResult& arg) {
  switch (arg.ResultType) {
    case rtBoolean: return arg.ResBoolean ? "1" : "0";
    case rtInteger: return std::to_string(arg.ResInteger);
    case rtFloat: return ExprFloatToStr(arg.ResFloat);
    // A date/time result reads as its serial number ("x"&DATE(2020,1,1) is "x43831").
    case rtDateTime: return ExprFloatToStr(arg.ResDateTime);
    case rtString: return arg.ResString;
    case rtHyperlink: return std::string(HyperlinkLabel(arg.ResString));
    // CellValueToString uses the same forms as the cases above, so that a value reads the same
    // directly and through a reference.
    case rtCell: return CellValueToString(ArgToCell(arg));
    // Errors, ranges and lists also end up as empty text. A caller that has to pass an error on
    // must ask ReferencedError.
    default: return std::string();
  }
}

std::string CellValueToString(const TCell* c) {
  if (!c) return std::string();
  switch (c->ContentType) {
    // The general form with 15 significant digits, as for a float result: six digits would
    // turn 1234567 into "1.23457e+06". A date/time cell reads as its serial number, as a
    // date/time result does.
    case ctNumber: return ExprFloatToStr(c->NumberValue);
    case ctDateTime: return ExprFloatToStr(DateCellSerial(*c));
    case ctText: return std::string(c->TextValue());
    case ctBoolean: return c->BoolValue ? "1" : "0";
    // Empty and error cells read alike here.
    default: return std::string();
  }
}

// Finds an error held directly or in the referenced cell. The output is written only when the
// function returns true, so a caller may keep an earlier error in the same variable.
bool ReferencedError(const TsExpressionResult& arg, TsErrorValue& error) {
  if (arg.ResultType == rtError) {
    error = arg.ResError;
    return true;
  }
  if (arg.ResultType != rtCell) return false;
  const TCell* c = ArgToCell(arg);
  // An error cell whose code is errOK does not count as an error.
  if (!c || c->ContentType != ctError || c->ErrorValue == errOK) return false;
  error = c->ErrorValue;
  return true;
}

bool IsEmptyArg(const TsExpressionResult& arg) {
  switch (arg.ResultType) {
    case rtEmpty:
    case rtMissingArg: return true;
    case rtString: return arg.ResString.empty();
    case rtHyperlink: return HyperlinkLabel(arg.ResString).empty();
    case rtCell: {
      const TCell* c = ArgToCell(arg);
      // A cell holding an empty text is as empty as a missing one, but a cell holding 0 or false
      // is not.
      return !c || c->ContentType == ctEmpty || (c->ContentType == ctText && c->TextValue().empty());
    }
    default: return false;
  }
}

bool IsStringArg(const TsExpressionResult& arg) {
  if (arg.ResultType == rtString) return true;
  if (arg.ResultType != rtCell) return false;
  const TCell* c = ArgToCell(arg);
  // The content type decides, so a text cell counts even when its text is empty. A hyperlink
  // result does not count as a string.
  return c && c->ContentType == ctText;
}

void ArgsToFloatArray(TsExprArgs args, TsExprFloatArray& values, TsErrorValue& error) {
  // Cleared first, so that no numbers of an earlier call remain in a reused array.
  values.clear();
  error = ForEachArgNumber(args, [&values](double v) { values.push_back(v); });
}

// The number of cells in a range over all its sheets; A1:B3 on one sheet gives 3 * 2 * 1 = 6.
// Anything that is not a range gives 0.
uint64_t RangeArea(const TsExpressionResult& arg) {
  if (arg.ResultType != rtCellRange) return 0;
  const TsCellRange3d& r = arg.ResCellRange;
  uint32_t row2 = r.Row2 > ROWCOL_OPEN_END ? ROWCOL_OPEN_END : r.Row2;
  uint32_t col2 = r.Col2 > ROWCOL_OPEN_END ? ROWCOL_OPEN_END : r.Col2;
  // Reversed ranges must be sorted out before the subtractions below, which are unsigned and would
  // wrap to huge counts.
  if (r.Row1 > row2 || r.Col1 > col2 || r.Sheet1 > r.Sheet2) return 0;
  // The first factor is widened to 64 bits, so the products are formed in 64 bits too; a large
  // range would overflow 32.
  return uint64_t{row2 - r.Row1 + 1} * (col2 - r.Col1 + 1) *
         static_cast<uint64_t>(int64_t{r.Sheet2} - r.Sheet1 + 1);
}

// ---------------------------------------------------------------------------------------------
// Text conversions

bool TryExprStrToFloat(std::string_view s, char decimalSeparator, double& value) {
  // The text is rewritten into the form from_chars takes: the sign is kept apart, the separator
  // becomes "." and the exponent a small e. With a decimal comma, "-1,5E+3" goes into buf as
  // "1.5e+3" and gives -1500.
  s = TrimBlanks(s);
  if (s.empty()) return false;
  // Only the characters of a decimal number: from_chars alone would also take "inf" and "nan".
  char buf[128];
  // At most one character is stored for each one read, so this check alone keeps buf from
  // overflowing.
  if (s.size() >= sizeof buf) return false;
  size_t n = 0;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  bool digits = false, seenSep = false, seenExp = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      buf[n++] = c;
    } else if (c == decimalSeparator && !seenSep && !seenExp) {
      seenSep = true;
      buf[n++] = '.';
    } else if ((c == 'e' || c == 'E') && digits && !seenExp) {
      seenExp = true;
      buf[n++] = 'e';
      // A sign is taken only right behind the exponent letter; anywhere else after the first
      // character it ends in the refusal below.
      if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) buf[n++] = s[++i];
      // Refuses "1e" and "1e+", which have no exponent digits.
      if (i + 1 >= s.size()) return false;
    } else {
      return false;
    }
  }
  // A sign or a separator alone is no number.
  if (!digits) return false;
  double v = 0.0;
  auto r = std::from_chars(buf, buf + n, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large: an infinity, which becomes #NUM! wherever it is used; too small: zero.
    bool big = false;
    // from_chars leaves v alone when the result is out of range, so the text has to tell which way
    // it went. A non-zero digit and an exponent without a minus mean too large: "1e400" gives
    // infinity, "1e-400" gives 0.
    for (size_t k = 0; k < n && buf[k] != 'e'; ++k)
      if (buf[k] >= '1' && buf[k] <= '9') big = true;
    size_t e = std::string_view(buf, n).find('e');
    big = big && e != std::string_view::npos && buf[e + 1] != '-';
    v = big ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != buf + n) {
    return false;
  }
  // The sign is applied last, so it also reaches an infinity: "-1e400" becomes minus infinity.
  value = neg ? -v : v;
  return true;
}

bool TryExprStrToFloatGrouped(std::string_view s, char decimalSeparator, char thousandSeparator,
                              double& value) {
  s = TrimBlanks(s);
  double scale = 1.0;
  if (!s.empty() && s.back() == '%') {
    // Applied after parsing: "1,234.5%" becomes 1234.5 * 0.01 = 12.345.
    scale = 0.01;
    s = TrimBlanks(s.substr(0, s.size() - 1));
  }
  // Thousands separators only between groups of three digits in the whole part.
  std::string plain;
  plain.reserve(s.size());
  size_t digitsInGroup = 0;
  bool grouped = false, wholePart = true;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A thousands separator of zero switches grouping off. When both separators are the same
    // character, it counts as the decimal one.
    if (wholePart && thousandSeparator && c == thousandSeparator && c != decimalSeparator) {
      // The first group must not be empty, and each later one needs exactly three digits. ",5" is
      // refused here; "1,234,567" passes with groups of 1, 3 and 3.
      if (digitsInGroup == 0 || (grouped && digitsInGroup != 3)) return false;
      grouped = true;
      digitsInGroup = 0;
      continue;
    }
    if (c >= '0' && c <= '9') {
      if (wholePart) ++digitsInGroup;
    } else if (wholePart && (c != '+' && c != '-')) {
      wholePart = false;
      // The last group ends where the whole part does: "1,23.5" is refused here, while "12,34"
      // without a fraction is caught after the loop.
      if (grouped && digitsInGroup != 3) return false;
    }
    plain += c;
  }
  if (wholePart && grouped && digitsInGroup != 3) return false;
  double v;
  if (!TryExprStrToFloat(plain, decimalSeparator, v)) return false;
  value = v * scale;
  return true;
}

std::string ExprFloatToStr(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  // Also catches negative zero, which would otherwise carry its sign into the text.
  if (v == 0.0) return "0";
  char buf[kPrint15Size];
  std::string s(buf, PrintDouble15(buf, v));
  size_t e = s.find('e');
  if (e == std::string::npos) return s;
  // "1.5e-07" -> "1.5E-7", "1e+20" -> "1E20"
  std::string mant = s.substr(0, e);
  std::string_view ex = std::string_view(s).substr(e + 1);
  bool negExp = !ex.empty() && ex.front() == '-';
  if (!ex.empty() && (ex.front() == '-' || ex.front() == '+')) ex.remove_prefix(1);
  while (ex.size() > 1 && ex.front() == '0') ex.remove_prefix(1);
  return mant + 'E' + (negExp ? "-" : "") + std::string(ex);
}

// ---------------------------------------------------------------------------------------------
// Dates

namespace {

// Pads with zeros to width digits. The sign is written first and not counted, so -5 with width 2
// is "-05".
void AppendNum(std::string& out, int64_t v, int width) {
  std::string d = std::to_string(v < 0 ? -v : v);
  if (v < 0) out += '-';
  if (static_cast<int>(d.size()) < width) out.append(static_cast<size_t>(width) - d.size(), '0');
  out += d;
}

// Changes ASCII letters only and does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

std::string FormatDateTimePattern(std::string_view p, double v, const TFormatSettings& fs) {
  // Infinities, NaN and serials beyond a billion days are printed as plain numbers instead of
  // being split into date fields.
  if (!std::isfinite(v) || std::fabs(v) > 1e9) return ExprFloatToStr(v);
  int64_t day, ms;
  SplitSerial(v, day, ms);  // as the cells show it
  int y, mo, d;
  SerialDayToDate(day, y, mo, d);
  int h = static_cast<int>(ms / 3600000), mi = static_cast<int>(ms / 60000 % 60),
      se = static_cast<int>(ms / 1000 % 60);
  const int weekday = SerialDayOfWeek(day) - 1;  // 0 = Sunday
  // The marker usually stands behind the hour it affects, as in "h:nn AM/PM", so the whole pattern
  // is searched before anything is written.
  bool ampm = false;
  for (size_t i = 0; i < p.size(); ++i) {
    std::string_view rest = p.substr(i);
    if (rest.starts_with("AM/PM") || rest.starts_with("am/pm") || rest.starts_with("ampm"))
      ampm = true;
  }
  std::string out;
  bool lastWasHour = false;
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    char lc = Lower(c);
    // Counts a run of the same letter regardless of case, as in "yyyy". Quotes are left out of
    // this, so that two in a row open and close an empty literal.
    size_t n = 1;
    while (i + n < p.size() && Lower(p[i + n]) == lc && lc != '"' && lc != '\'') ++n;
    if (lc == 'y') {
      // The remainder of a negative year is negative; adding 100 keeps the two digits in 0 to 99.
      if (n <= 2) AppendNum(out, ((y % 100) + 100) % 100, 2);
      else AppendNum(out, y, 4);
    } else if (lc == 'm' && lastWasHour && n <= 2) {
      // An m right after an hour means minutes: "hh:mm" writes the minute, "mm/dd" the month.
      // Three or more are a month name even there.
      AppendNum(out, mi, static_cast<int>(n));
    } else if (lc == 'm') {
      if (n == 1 || n == 2) AppendNum(out, mo, static_cast<int>(n));
      else if (n == 3) out += fs.ShortMonthNames[static_cast<size_t>(mo - 1)];
      else out += fs.LongMonthNames[static_cast<size_t>(mo - 1)];
    } else if (lc == 'd') {
      if (n <= 2) AppendNum(out, d, static_cast<int>(n));
      else if (n == 3) out += fs.ShortDayNames[static_cast<size_t>(weekday)];
      else out += fs.LongDayNames[static_cast<size_t>(weekday)];
    } else if (lc == 'h') {
      int hh = h;
      // On the 12-hour clock, 0 and 12 both read 12, and 13 reads 1.
      if (ampm) hh = h % 12 == 0 ? 12 : h % 12;
      AppendNum(out, hh, n >= 2 ? 2 : 1);
    } else if (lc == 'n') {
      AppendNum(out, mi, n >= 2 ? 2 : 1);
    } else if (lc == 's') {
      AppendNum(out, se, n >= 2 ? 2 : 1);
    } else if (lc == 'a' && (p.substr(i, 5) == "AM/PM" || p.substr(i, 5) == "am/pm")) {
      out += h < 12 ? fs.TimeAMString : fs.TimePMString;
      // The run counted above covers just the first letter, so the length is set to take the whole
      // marker.
      n = 5;
    } else if (lc == 'a' && p.substr(i, 4) == "ampm") {
      out += h < 12 ? fs.TimeAMString : fs.TimePMString;
      n = 4;
    } else if (c == '/') {
      out.append(n, fs.DateSeparator);
    } else if (c == ':') {
      out.append(n, fs.TimeSeparator);
    } else if (c == '"' || c == '\'') {
      size_t end = p.find(c, i + 1);
      // A quote that is never closed runs to the end of the pattern. The length then comes out one
      // too large and is cut back below.
      if (end == std::string_view::npos) end = p.size();
      out.append(p.substr(i + 1, end - i - 1));
      n = end + 1 - i;
      if (i + n > p.size()) n = p.size() - i;
    } else {
      out.append(p.substr(i, n));
    }
    // Blanks and colons keep the memory of the hour, so the m in "h:mm" still follows it. Anything
    // else clears it.
    if (lc != ' ' && lc != ':' ) lastWasHour = lc == 'h';
    i += n;
  }
  return out;
}

namespace {

bool ReadUInt(std::string_view& s, int64_t& v, int& digits) {
  v = 0;
  // Leading zeros count as digits, which lets callers tell a year by its length and scale a
  // fraction correctly.
  digits = 0;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9' && digits < 10) {
    v = v * 10 + (s.front() - '0');
    ++digits;
    s.remove_prefix(1);
  }
  return digits > 0;
}

// A time of day; alone (with no date before it) also a duration: hours past 23 ("25:00" is a
// day and an hour) and a leading minus, as the common programs read such texts.
bool ParseTimePart(std::string_view s, const TFormatSettings& fs, double& value, bool alone) {
  s = TrimBlanks(s);
  const bool negative = alone && !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  // -1 stands for no marker, 0 for AM and 1 for PM.
  int pm = -1;
  auto endsWithNoCase = [&s](std::string_view suffix) {
    // An empty suffix would match every text and turn each time into a morning or afternoon one.
    if (suffix.empty() || s.size() < suffix.size()) return false;
    for (size_t k = 0; k < suffix.size(); ++k)
      if (Lower(s[s.size() - suffix.size() + k]) != Lower(suffix[k])) return false;
    return true;
  };
  if (endsWithNoCase(fs.TimePMString) || endsWithNoCase("PM")) {
    pm = 1;
    // Removes the length that actually matched, as the configured marker may be longer or shorter
    // than two characters.
    s.remove_suffix(endsWithNoCase(fs.TimePMString) ? fs.TimePMString.size() : 2);
  } else if (endsWithNoCase(fs.TimeAMString) || endsWithNoCase("AM")) {
    pm = 0;
    s.remove_suffix(endsWithNoCase(fs.TimeAMString) ? fs.TimeAMString.size() : 2);
  }
  s = TrimBlanks(s);
  int64_t part[3] = {0, 0, 0};
  int count = 0, digits = 0;
  while (count < 3) {
    // Every separator must be followed by a number, so "12:" fails here.
    if (!ReadUInt(s, part[count], digits)) return false;
    ++count;
    if (s.empty()) break;
    if (s.front() != fs.TimeSeparator && s.front() != ':') break;
    s.remove_prefix(1);
  }
  double frac = 0.0;
  if (!s.empty() && count == 3 && (s.front() == '.' || s.front() == fs.DecimalSeparator)) {
    s.remove_prefix(1);
    int64_t f;
    if (!ReadUInt(s, f, digits)) return false;
    // Divides by the number of digits read, zeros included: ".25" is 25 / 100 and ".05" is 5 /
    // 100.
    frac = static_cast<double>(f) / std::pow(10.0, digits);
  }
  // Needs hours and minutes at least, with nothing left over; a single number is not a time, even
  // with AM or PM.
  if (!s.empty() || count < 2) return false;
  int64_t h = part[0], m = part[1], sec = part[2];
  if (pm >= 0) {
    if (h < 1 || h > 12) return false;
    // 12 AM becomes 0 and 12 PM stays 12, while 1 PM becomes 13.
    h = h % 12 + (pm == 1 ? 12 : 0);
  }
  if ((h > 23 && (pm >= 0 || !alone)) || m > 59 || sec > 59) return false;
  if (negative && pm >= 0) return false;
  // A day has 86400 seconds: "25:00" alone is 90000 / 86400, about 1.0417 days.
  value = (static_cast<double>(h * 3600 + m * 60 + sec) + frac) / 86400.0;
  if (negative) value = -value;
  return true;
}

// The year of today's date on the local clock: a date typed without a year is in it.
int CurrentYear() {
  const time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  return t.tm_year + 1900;
}

bool ParseDatePart(std::string_view s, const TFormatSettings& fs, double& value) {
  int64_t n[3];
  int digits[3];
  int count = 0;
  char separator = 0;
  for (int k = 0; k < 3; ++k) {
    if (!ReadUInt(s, n[k], digits[k])) return false;
    ++count;
    // Day and month alone ("3/4") name that day of this year; not with '.' or '-', where
    // they read as a decimal number or a subtraction.
    if (k == 1 && s.empty() && digits[0] <= 2 && separator == '/') break;
    if (k < 2) {
      if (s.empty()) return false;
      char c = s.front();
      if (c != fs.DateSeparator && c != '/' && c != '-' && c != '.') return false;
      // Holds the separator last seen. The two in one date need not be the same.
      separator = c;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return false;
  int64_t y, m, d;
  if (count == 2) {
    // Day and month in the order the short date format writes them.
    const size_t dayAt = fs.ShortDateFormat.find_first_of("dD");
    const size_t monthAt = fs.ShortDateFormat.find_first_of("mM");
    // With "d/m/yyyy", "3/4" is 3 April; with "m/d/yyyy" it is 4 March. A format that lacks either
    // letter counts as month first.
    const bool dayFirst = dayAt != std::string::npos && monthAt != std::string::npos && dayAt < monthAt;
    d = dayFirst ? n[0] : n[1];
    m = dayFirst ? n[1] : n[0];
    y = CurrentYear();
  } else if (digits[0] >= 3) {  // year first (ISO)
    y = n[0], m = n[1], d = n[2];
  } else {
    // The order of day, month and year as the short date format writes them.
    std::string order;
    // Notes each letter at its first appearance, so "dd.mm.yyyy" becomes "dmy". A format that does
    // not name all three falls back to "mdy".
    for (char c : fs.ShortDateFormat) {
      char lc = Lower(c);
      if ((lc == 'd' || lc == 'm' || lc == 'y') && order.find(lc) == std::string::npos)
        order += lc;
    }
    if (order.size() != 3) order = "mdy";
    int64_t* slot[3];
    for (int k = 0; k < 3; ++k)
      slot[k] = order[static_cast<size_t>(k)] == 'y' ? &y
                : order[static_cast<size_t>(k)] == 'm' ? &m
                                                       : &d;
    // Writes each number through the pointer for its place: with "dmy", 3, 4 and 2020 go to d, m
    // and y.
    for (int k = 0; k < 3; ++k) *slot[k] = n[k];
    int yk = static_cast<int>(order.find('y'));
    // Only years written with one or two digits are moved into a century. With a window of 50, 49
    // becomes 2049 and 50 becomes 1950.
    if (digits[yk] <= 2) y += y < fs.TwoDigitYearCenturyWindow ? 2000 : 1900;
  }
  // ReadUInt stops at 9 digits, so every field fits an int.
  return TryEncodeDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), value);
}

}  // namespace

bool TryExprStrToDateTime(std::string_view text, const TFormatSettings& fs, double& value) {
  std::string_view s = TrimBlanks(text);
  if (s.empty()) return false;
  double date = 0.0, time = 0.0;
  size_t sp = s.find(' ');
  if (sp != std::string_view::npos) {
    std::string_view rest = TrimBlanks(s.substr(sp + 1));
    // Tried first when there is a blank. "1:30 PM" also has one, but its first part is no date, so
    // it falls through to the time of day below. The false forbids durations behind a date, such
    // as 25 hours.
    if (ParseDatePart(s.substr(0, sp), fs, date) && ParseTimePart(rest, fs, time, false)) {
      value = CalendarDayToSerial(date) + time;
      return true;
    }
  }
  if (ParseDatePart(s, fs, date)) {
    value = CalendarDayToSerial(date);
    return true;
  }
  if (ParseTimePart(s, fs, time, true)) {
    value = time;
    return true;
  }
  // value is left untouched when nothing matched, because the parts are parsed into local
  // variables.
  return false;
}

}  // namespace orla
