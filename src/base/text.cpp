/*
 * Helpers for UTF-8 length, ASCII case and file extensions, plus a message formatter that works
 * from a list of typed arguments. FormatText scans its format once, from left to right. For each
 * directive it picks an argument, converts it through the As... methods of TsFormatArg, then
 * applies precision and width. Floating-point text goes through FormatFloat to ToChars, where
 * std::to_chars keeps the decimal separator a dot whatever the process locale is.
 */
#include "orla/base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <unicode/utf8.h>

namespace orla {

namespace {

// An explicit range test instead of tolower: the result does not depend on the locale, and bytes
// of multi-byte characters pass through unchanged.
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i)
    n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || i == 0;
  return n;
}

// Comparing sizes first is sound because ASCII folding never changes a length. Non-ASCII bytes
// must match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string ExtractFileExt(const std::string& fileName) {
  auto dot = fileName.rfind('.');
  if (dot == std::string::npos) return {};
  // The slash test keeps "dir.d/file" from yielding ".d/file"; "a.tar.gz" gives ".gz".
  auto slash = fileName.rfind('/');
  if (slash != std::string::npos && slash > dot) return {};
  return fileName.substr(dot);
}

// ---------------------------------------------------------------------------------------------
// FormatText

int64_t TsFormatArg::AsInt() const {
  switch (kind_) {
    case kInt:
      return i_;
    case kUInt:
      return static_cast<int64_t>(u_);
    case kFloat:
      // Casting a double outside the int64_t range is undefined, so NaN, infinities and magnitudes
      // from 9.2e18 up become 0. Other values are truncated toward zero.
      return std::isfinite(f_) && std::fabs(f_) < 9.2e18 ? static_cast<int64_t>(f_) : 0;
    case kString:
      break;
  }
  return 0;
}

uint64_t TsFormatArg::AsUInt() const {
  // Unsigned values bypass AsInt; the others pass through it, so -1 becomes 18446744073709551615.
  return kind_ == kUInt ? u_ : static_cast<uint64_t>(AsInt());
}

double TsFormatArg::AsFloat() const {
  switch (kind_) {
    case kInt:
      return static_cast<double>(i_);
    case kUInt:
      return static_cast<double>(u_);
    case kFloat:
      return f_;
    case kString:
      break;
  }
  return 0.0;
}

namespace {

std::string ToChars(double v, std::chars_format f, int prec) {
  // The longest fixed result requested here, 309 integer digits with 18 decimals, a dot and a
  // sign, takes 329 characters. A negative prec selects the shortest text that reads back as the
  // same double.
  char buf[400];
  auto r = prec < 0 ? std::to_chars(buf, buf + sizeof buf, v, f)
                    : std::to_chars(buf, buf + sizeof buf, v, f, prec);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string FormatFloat(double v, char type, int prec) {
  if (std::isnan(v)) return "Nan";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  switch (type) {
    case 'f':
    case 'm':
      return ToChars(v, std::chars_format::fixed, prec < 0 ? 2 : std::min(prec, 18));
    case 'n': {
      std::string s = ToChars(v, std::chars_format::fixed, prec < 0 ? 2 : std::min(prec, 18));
      size_t start = (s[0] == '-') ? 1 : 0;
      size_t dot = s.find('.');
      size_t intEnd = dot == std::string::npos ? s.size() : dot;
      std::string out = s.substr(0, start);
      for (size_t i = start; i < intEnd; ++i) {
        // A comma goes before each digit that has a multiple of three integer digits left, itself
        // included: 1234567.891 with two decimals gives "1,234,567.89".
        if (i > start && (intEnd - i) % 3 == 0) out += ',';
        out += s[i];
      }
      out += s.substr(intEnd);
      return out;
    }
    case 'e': {
      // Here prec counts significant digits, hence digits - 1 decimals. The exponent is rebuilt
      // with at least three digits: 1234.5 with prec 3 gives "1.23E+003".
      int digits = prec < 0 ? 15 : std::clamp(prec, 1, 18);
      std::string s = ToChars(v, std::chars_format::scientific, digits - 1);
      size_t e = s.find('e');
      if (e == std::string::npos) return s;
      std::string mant = s.substr(0, e);
      int exp = std::atoi(s.c_str() + e + 1);
      std::string es = std::to_string(exp < 0 ? -exp : exp);
      while (es.size() < 3) es.insert(es.begin(), '0');
      return mant + "E" + (exp < 0 ? "-" : "+") + es;
    }
    default: {  // 'g'
      std::string s = prec < 0 ? ToChars(v, std::chars_format::general, -1)
                               : ToChars(v, std::chars_format::general, std::clamp(prec, 1, 18));
      for (char& c : s)
        if (c == 'e') c = 'E';
      return s;
    }
  }
}

}  // namespace

// s_ is only a view, so the text behind a string argument must still be alive when this copies it.
std::string TsFormatArg::AsString() const {
  switch (kind_) {
    case kInt:
      return std::to_string(i_);
    case kUInt:
      return std::to_string(u_);
    case kFloat:
      return FormatFloat(f_, 'g', -1);
    case kString:
      break;
  }
  return std::string(s_);
}

std::string FormatText(std::string_view fmt, std::initializer_list<TsFormatArg> args) {
  std::string out;
  const TsFormatArg* argv = args.begin();
  size_t argc = args.size();
  size_t next = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    char ch = fmt[i];
    if (ch != '%') {
      out += ch;
      ++i;
      continue;
    }
    size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    auto readNum = [&](int& n) {
      bool any = false;
      n = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        // Accumulation stops once n reaches 100000, so n cannot overflow; further digits are still
        // consumed.
        if (n < 100000) n = n * 10 + (fmt[i] - '0');
        ++i;
        any = true;
      }
      return any;
    };
    int num = 0;
    // Leading digits are an argument index only if a colon follows; otherwise the scan rewinds and
    // reads them as the width. Indexes start at 0 and later directives continue from there: "%1:s
    // %s" uses arguments 1 and 2.
    size_t save = i;
    if (readNum(num) && i < fmt.size() && fmt[i] == ':') {
      next = static_cast<size_t>(num);
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0, prec = -1;
    readNum(width);
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A dot without digits sets prec to 0, not -1: "%.f" prints no decimals and "%.s" prints
      // nothing.
      readNum(prec);
    }
    if (i >= fmt.size() || next >= argc) {
      // Malformed or missing argument: keep the directive as written.
      out.append(fmt.substr(start, (i < fmt.size() ? i + 1 : i) - start));
      if (i < fmt.size()) ++i;
      continue;
    }
    char type = static_cast<char>(AsciiLower(fmt[i]));
    const TsFormatArg& a = argv[next];
    std::string s;
    switch (type) {
      case 'd':
      case 'u': {
        s = type == 'u' ? std::to_string(a.AsUInt()) : std::to_string(a.AsInt());
        bool neg = !s.empty() && s[0] == '-';
        // Precision is a minimum digit count that excludes the sign, so zeros go after it: -7 with
        // precision 3 gives "-007".
        if (prec > 0 && static_cast<int>(s.size()) - neg < prec)
          s.insert(neg ? 1 : 0, static_cast<size_t>(prec - (static_cast<int>(s.size()) - neg)),
                   '0');
        break;
      }
      case 'x': {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, a.AsUInt(), 16);
        s.assign(buf, r.ptr);
        for (char& c : s)
          if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (prec > 0 && static_cast<int>(s.size()) < prec)
          s.insert(0, static_cast<size_t>(prec) - s.size(), '0');
        break;
      }
      case 'f':
      case 'n':
      case 'm':
      case 'e':
      case 'g':
        s = FormatFloat(a.AsFloat(), type, prec);
        break;
      case 's':
        s = a.AsString();
        if (prec >= 0 && s.size() > static_cast<size_t>(prec)) s.resize(static_cast<size_t>(prec));
        break;
      default:
        // An unknown type is copied as written and does not advance next, so the following
        // directive gets the same argument.
        out.append(fmt.substr(start, i + 1 - start));
        ++i;
        continue;
    }
    ++i;
    ++next;
    if (static_cast<int>(s.size()) < width) {
      std::string pad(static_cast<size_t>(width) - s.size(), ' ');
      s = left ? s + pad : pad + s;
    }
    out += s;
  }
  return out;
}

void AppendUTF8(std::string& out, uint32_t cp) {
  uint8_t buf[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, U8_MAX_LENGTH, static_cast<UChar32>(cp), error);
  // The recursion ends after one step, since U+FFFD itself always encodes.
  if (error) return AppendUTF8(out, 0xFFFD);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

}  // namespace orla
