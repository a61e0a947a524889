/*
 * Converts between the forms in which values reach the program: byte orders, length units,
 * colours, and numbers or fractions typed as text. The text readers rest on three small parsers,
 * ParsePlainFloat, ParseHex32 and ParseDigits, which accept a text only as a whole and otherwise
 * return nullopt. Callers turn that into false, scNotDefined or an exception, depending on the
 * function. No state is kept between calls; only HasZipHeader touches an outside object, a stream
 * whose position it puts back.
 */
#include "orla/base/conversions.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"

namespace orla {

namespace {

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr char ToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = ToLower(c);
  return r;
}

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double x) {
  double f = std::floor(x);
  double diff = x - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  // Exactly half way: f is kept when even. This holds below zero too: -2.5 has floor -3, which is
  // odd, so the result is -2.
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// A plain number with "." as decimal point: optional blanks around it, an optional sign,
// digits, fraction and exponent. Nothing else may follow.
std::optional<double> ParsePlainFloat(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  // from_chars takes no leading "+", so the sign is removed by hand. A second sign then fails the
  // digit test below.
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // from_chars would also take "inf" and "nan", which no number text here means.
  if (s.empty() || !(IsDigit(s.front()) || s.front() == '.')) return std::nullopt;
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // A number out of double's range sets ec, and leftover characters leave ptr short of the end;
  // both refuse the text.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

// 1..8 hexadecimal digits, nothing else.
std::optional<uint32_t> ParseHex32(std::string_view s) {
  // Eight digits are the most that fit 32 bits. A "0x" prefix is refused, since from_chars stops
  // at the "x".
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Digits only, as a non-negative 64-bit integer; fails on empty text and overflow.
std::optional<int64_t> ParseDigits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  // from_chars would accept a minus here. TryParseFractionText passes only parts it has already
  // cut at every character that is not a digit.
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// ---- Byte order ----------------------------------------------------------------------------

uint16_t WordToLE(uint16_t w) {
  return kLittleEndianHost ? w : __builtin_bswap16(w);
}
uint32_t DWordToLE(uint32_t dw) {
  return kLittleEndianHost ? dw : __builtin_bswap32(dw);
}
uint16_t WordLEToN(uint16_t w) {
  return kLittleEndianHost ? w : __builtin_bswap16(w);
}
uint32_t DWordLEToN(uint32_t dw) {
  return kLittleEndianHost ? dw : __builtin_bswap32(dw);
}

std::u16string WideStringToLE(const std::u16string& s) {
  std::u16string r(s);
  if (!kLittleEndianHost)
    for (char16_t& c : r) c = static_cast<char16_t>(__builtin_bswap16(c));
  return r;
}

std::u16string WideStringLEToN(const std::u16string& s) {
  // Swapping bytes is its own inverse, so one routine serves both directions.
  return WideStringToLE(s);
}

// ---- Length units --------------------------------------------------------------------------

double InToMM(double inches) {
  return inches * 25.4;
}
double MMToIn(double mm) {
  return mm / 25.4;
}
double PtsToIn(double pts) {
  return pts / 72.0;
}
double MMToPts(double mm) {
  return mm * 72.0 / 25.4;
}
double PtsToMM(double pts) {
  // The factor is 25.4 / 72, so 72 points give 25.4 mm.
  return pts * 0.35277777777777775;
}
double PxToPts(int px, int dpi) {
  // The cast comes before the division, which would otherwise drop the fraction: 10 px at 96 dpi
  // is 7.5 points, not 0.
  return static_cast<double>(px) / dpi * 72.0;
}

int PtsToPx(double pts, int dpi) {
  // 10 points at 96 dpi are 13.33 and give 13 pixels. A NaN fails the negated test below and so
  // comes out as the smallest int.
  double v = RoundHalfEven(pts / 72.0 * dpi);
  // Keep absurd sizes inside int instead of overflowing the conversion.
  if (!(v >= std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

// A text ending in a letter has its last two characters taken as the unit; any other text uses
// defaultUnits, and points if that is empty too. "12px" splits into "12" and "px" and gives 9
// points. A "%" is no letter, so "50%" fails as a number and throws.
double HTMLLengthStrToPts(std::string_view text, std::string_view defaultUnits) {
  std::string units;
  std::string_view number = text;
  if (text.size() >= 2 && IsAsciiLetter(text.back())) {
    units = Lower(text.substr(text.size() - 2));
    number = text.substr(0, text.size() - 2);
  }
  if (units.empty()) units = Lower(defaultUnits);
  std::optional<double> v = ParsePlainFloat(number);
  if (!v) throw EReVuriradedoz("No valid number or units (" + std::string(text) + ")");
  if (units == "pt" || units.empty()) return *v;
  if (units == "in") return *v * 72.0;
  if (units == "cm") return *v * 72.0 / 2.54;
  if (units == "mm") return *v * 72.0 / 25.4;
  // Pixels are rounded to whole ones before converting, at a fixed 96 per inch: "1.5px" becomes 2
  // pixels, 1.5 points.
  if (units == "px") return RoundHalfEven(*v) / 96.0 * 72.0;
  throw EReVuriradedoz("Unknown length units");
}

// ---- Colours -------------------------------------------------------------------------------

TsColor FlipColorBytes(TsColor c) {
  // Exchanges the red and blue bytes and drops the top one: 0xFF8000 becomes 0x0080FF. For eight
  // hex digits this means the leading two are ignored.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TsColor SetAsPaletteIndex(uint32_t index) {
  return PaletteIndexColor(index);
}
bool IsPaletteIndex(TsColor color) {
  return IsPaletteIndexColor(color);
}

TsColor HTMLColorStrToColor(std::string_view text) {
  if (text.empty()) return scNotDefined;
  if (text.front() == '#') {
    std::optional<uint32_t> v = ParseHex32(text.substr(1));
    return v ? FlipColorBytes(*v) : scNotDefined;
  }
  // These values are already in TsColor's order with red in the low byte, so they are returned
  // without FlipColorBytes, unlike parsed hex digits.
  static constexpr struct {
    std::string_view name;
    TsColor color;
  } kNames[] = {{"red", 0x0000FF},    {"cyan", 0xFFFF00},   {"blue", 0xFF0000},
                {"purple", 0x800080}, {"yellow", 0x00FFFF}, {"lime", 0x00FF00},
                {"white", 0xFFFFFF},  {"black", 0x000000},  {"gray", 0x808080},
                {"grey", 0x808080},   {"silver", 0xC0C0C0}, {"maroon", 0x000080},
                {"green", 0x008000},  {"olive", 0x008080}};
  std::string lower = Lower(text);
  for (const auto& n : kNames)
    if (lower == n.name) return n.color;
  std::optional<uint32_t> v = ParseHex32(text);
  return v ? FlipColorBytes(*v) : scNotDefined;
}

// Without the hash the text starts with "00" and so has eight digits. The top byte of color is not
// looked at, so the reserved forms lose their flag here.
std::string ColorToHTMLColorStr(TsColor color, bool withoutHash) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = withoutHash ? "00" : "#";
  // Red sits in the low byte, so rising shifts write red, green, blue: 0x0000FF gives "#ff0000".
  for (int shift : {0, 8, 16}) {
    unsigned b = (color >> shift) & 0xFF;
    s += kHex[b >> 4];
    s += kHex[b & 0xF];
  }
  return s;
}

// Changes only the lightness; hue and saturation are carried over in integer steps. Pure red with
// tint 0.5 has L 128, S 255, H 0; L becomes 191.5, rounded to 192, and the way back gives 255,
// 128, 128. Colours with anything in the top byte are reserved forms, not RGB, and come back
// unchanged.
TsColor TintedColor(TsColor color, double tint) {
  if (tint == 0 || (color & 0xFF000000) != 0) return color;
  const int r = static_cast<int>(color & 0xFF);
  const int g = static_cast<int>((color >> 8) & 0xFF);
  const int b = static_cast<int>((color >> 16) & 0xFF);

  // RGB to hue, lightness, saturation on a 0..255 scale.
  const int mx = std::max({r, g, b});
  const int mn = std::min({r, g, b});
  int L = (mx + mn + 1) / 2;
  int H = 0, S = 0;
  if (mx != mn) {
    S = L <= 128 ? (mx - mn) * 255 / (mx + mn) : (mx - mn) * 255 / (510 - mx - mn);
    int h;
    if (r == mx)
      h = ((mx - b) - (mx - g)) * 43 / (mx - mn);
    else if (g == mx)
      h = ((mx - r) - (mx - b)) * 43 / (mx - mn) + 85;
    else
      h = ((mx - g) - (mx - r)) * 43 / (mx - mn) + 170;
    // The hue circle has 256 steps, about 43 for each sixth. Magenta gives -43, which the mask
    // wraps to 213.
    H = h & 0xFF;
  }

  // A negative tint scales the lightness towards 0, a positive one moves it towards 255: from 128,
  // -0.5 gives 64.
  double lum = L;
  if (tint < 0)
    lum = L * (1 + tint);
  else
    lum = L * (1 - tint) + (255 - 255 * (1 - tint));
  lum = RoundHalfEven(lum);
  // Tints outside -1..1 would leave the byte range.
  L = lum > 255 ? 255 : lum < 0 ? 0 : static_cast<int>(lum);

  // Back to RGB.
  int rr, gg, bb;
  // A grey has no hue, so its three components are simply the lightness.
  if (S == 0) {
    rr = gg = bb = L;
  } else {
    // m1 is the lowest and m2 the highest value a component can take; the hue decides where
    // between them each one lies.
    int m1, m2;
    if (L < 128) {
      m2 = L + L * S / 255;
      m1 = 2 * L - m2;
    } else {
      m2 = L + S - L * S / 255;
      m1 = 2 * L - m2 - 1;
    }
    m1 &= 0xFF;
    m2 &= 0xFF;
    // Red and blue are read a third of the circle (85) to either side of the hue. Along it a
    // component climbs up to 42, stays at m2 up to 127, falls until 170 and then stays at m1.
    auto component = [m1, m2](int h) {
      if (h > 255) h -= 255;
      if (h < 0) h += 255;
      int v;
      if (h <= 42)
        v = m1 + (m2 - m1) * h / 43;
      else if (h <= 127)
        v = m2;
      else if (h >= 170)
        v = m1;
      else
        v = m1 + (m2 - m1) * (170 - h) / 43;
      return v & 0xFF;
    };
    rr = component(H + 85);
    gg = component(H);
    bb = component(H - 85);
  }
  return static_cast<TsColor>(rr) | (static_cast<TsColor>(gg) << 8) |
         (static_cast<TsColor>(bb) << 16);
}

// ---- Numbers typed as text -----------------------------------------------------------------

bool TryStrToFloatAuto(std::string_view text, double& value, char& decimalSeparator,
                       char& thousandSeparator, std::string& warning) {
  // value stays 0 on every false return, but the separators may already be set by then.
  value = 0;
  decimalSeparator = 0;
  thousandSeparator = 0;
  warning.clear();
  if (text.empty()) return false;

  // Scan from the right: the rightmost separator is decimal unless the text shows otherwise.
  const ptrdiff_t n = static_cast<ptrdiff_t>(text.size());
  bool isPercent = false;
  char sep = 0;
  ptrdiff_t sepPos = -1;
  ptrdiff_t digitPos = -1;
  bool resolved = false;
  for (ptrdiff_t i = n - 1; i >= 0; --i) {
    const char c = text[static_cast<size_t>(i)];
    if (c == '%') {
      isPercent = true;
      while (i > 0 && text[static_cast<size_t>(i - 1)] == ' ') --i;
    } else if (c == '+' || c == '-' || c == 'E' || c == 'e') {
      // part of a sign or an exponent
    } else if (IsDigit(c)) {
      if (digitPos < 0) digitPos = i;
    } else if (c == '.' || c == ',') {
      sep = c;
      sepPos = i;
      // A separator further left settles the roles, and must stand four places away, with three
      // characters between. In "1,234.5" the two differ, so "." is decimal and "," groups; in
      // "1,234,567" they are the same, so both group.
      for (ptrdiff_t j = i - 1; j >= 0 && !resolved; --j) {
        const char d = text[static_cast<size_t>(j)];
        if (IsDigit(d) || d == '+' || d == '-') continue;
        if (d != '.' && d != ',') return false;
        if (sepPos - j != 4) return false;
        if (d == sep) {
          thousandSeparator = sep;  // "1,234,567": the decimal separator is the other one
        } else {
          decimalSeparator = sep;
          thousandSeparator = d;
        }
        resolved = true;
      }
      break;
    } else {
      return false;
    }
  }
  // A lone separator is taken as decimal even if it could be grouping: "1,234" reads as 1.234,
  // with a warning because exactly three digits follow. A percentage gets no warning.
  if (sep != 0 && !resolved) {
    decimalSeparator = sep;
    if (digitPos - sepPos == 3 && !isPercent)
      warning = "Assuming usage of decimal separator in \"" + std::string(text) + "\".";
  }

  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (thousandSeparator == 0 || c != thousandSeparator) s += c;
  if (isPercent)
    while (!s.empty() && (s.back() == ' ' || s.back() == '%')) s.pop_back();
  char dec = decimalSeparator;
  // With no decimal separator seen, it is assumed to be the one not used for grouping, and "." if
  // there was none at all.
  if (dec == 0) dec = thousandSeparator == ',' ? '.' : thousandSeparator == '.' ? ',' : '.';
  if (dec == ',') {
    for (char& c : s) {
      if (c == ',')
        c = '.';
      else if (c == '.')
        return false;  // "." is not the decimal separator here
    }
  } else if (s.find(',') != std::string::npos) {
    return false;
  }
  std::optional<double> v = ParsePlainFloat(s);
  // ParsePlainFloat trims blanks; the text here may have had them only before "%".
  if (!v || s.find_first_of(" \t") != std::string::npos) return false;
  value = isPercent ? *v * 0.01 : *v;
  return true;
}

// Reads "3/4" or "1 3/4"; the latter gives 1.75, isMixed true and one denominator digit. Signs are
// refused, so a caller has to deal with them. The outputs stay at 0 and false unless the whole
// text is valid.
bool TryParseFractionText(std::string_view text, double& value, bool& isMixed,
                          int& denominatorDigits) {
  value = 0;
  isMixed = false;
  denominatorDigits = 0;
  std::string_view intPart, numPart;
  bool hasInt = false, hasSlash = false;
  size_t start = 0;  // start of the current part
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && IsDigit(text[i])) continue;
    std::string_view part = text.substr(start, i - start);
    if (i == text.size()) break;
    const char c = text[i];
    if (c == ' ') {
      // Blanks separate the integer part from the fraction; repeated blanks count once.
      if (!part.empty()) {
        // A number ended by a blank can only be the integer part, so it may come once and only
        // before the slash; "1 2 3/4" and "3/4 " both fail.
        if (hasInt || hasSlash) return false;
        intPart = part;
        hasInt = true;
      }
    } else if (c == '/') {
      if (hasSlash) return false;
      numPart = part;
      hasSlash = true;
    } else {
      return false;
    }
    start = i + 1;
  }
  std::string_view denPart = text.substr(std::min(start, text.size()));
  if (!hasSlash) return false;
  std::optional<int64_t> whole = hasInt ? ParseDigits(intPart) : std::optional<int64_t>(0);
  std::optional<int64_t> num = ParseDigits(numPart);
  std::optional<int64_t> den = ParseDigits(denPart);
  // An empty part also fails here: "5 /4" takes 5 as the integer part and leaves no numerator.
  if (!whole || !num || !den || *den == 0) return false;
  value = static_cast<double>(*num) / static_cast<double>(*den);
  if (hasInt) value += static_cast<double>(*whole);
  isMixed = hasInt;
  // Counts characters, so leading zeros are included: "1/04" gives 2.
  denominatorDigits = static_cast<int>(denPart.size());
  return true;
}

// Walks the continued fraction of x and returns the last convergent whose denominator is below
// maxDenominator. For pi and 100 the convergents are 3/1, 22/7 and 333/106; 106 is too large, so
// the result is 22/7. NaN and values beyond 2^63 in size throw.
void FloatToFraction(double x, int64_t maxDenominator, int64_t& numerator, int64_t& denominator) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(x) || x > kLimit || x < -kLimit) throw EReVuriradedoz("Range error");
  auto normalized = [&numerator, &denominator](int64_t h, int64_t k) {
    // A negative x yields convergents with negative denominators; keep the sign on top.
    if (k < 0 && h != std::numeric_limits<int64_t>::min()) {
      h = -h;
      k = -k;
    }
    numerator = h;
    denominator = k;
  };
  if (maxDenominator <= 1) {
    // No denominator but 1 is allowed: the integer part (also saves callers a 1/0).
    double t = std::trunc(x);
    // 2^63 itself passes the range check but does not fit int64_t, so it is clamped before the
    // cast.
    normalized(t >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(t), 1);
    return;
  }
  // Below half of 1/maxDenominator the result is zero, written over maxDenominator rather than
  // over 1.
  if (std::fabs(x) < static_cast<float>(0.5 / static_cast<double>(maxDenominator))) {
    normalized(0, maxDenominator);
    return;
  }
  // These seeds make the first convergent trunc(x)/1. The first round cannot overflow or hit the
  // limit, so the seed 1/0 is never returned.
  int64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;  // convergents n-1 and n-2
  double y = x;
  double a = std::trunc(x);
  double prevError = 1e308;
  for (;;) {
    int64_t ai = a >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(a);
    int64_t h, k, t;
    // Each convergent is a times the last one plus the one before it. If that overflows, the last
    // one that fitted is the answer.
    if (__builtin_mul_overflow(ai, h1, &t) || __builtin_add_overflow(t, h2, &h) ||
        __builtin_mul_overflow(ai, k1, &t) || __builtin_add_overflow(t, k2, &k)) {
      normalized(h1, k1);
      return;
    }
    double error = k != 0 ? static_cast<double>(h) / static_cast<double>(k) - x : 1e308;
    // Stops with the previous convergent when this one reaches the limit or is further from x than
    // that one was.
    if ((k < 0 ? -k : k) >= maxDenominator || std::fabs(error) > std::fabs(prevError)) {
      normalized(h1, k1);
      return;
    }
    // When nothing is left over the expansion is exact. 1e30 avoids dividing by zero and trips the
    // range test below, which returns h/k: 0.5 ends this way at 1/2.
    y = std::fabs(y - a) < 1e-30 ? 1e30 : 1 / (y - a);
    // Checks in floating point that the next terms would stay inside int64_t, before y is
    // truncated for the next round.
    if (std::fabs(y * static_cast<double>(h) + static_cast<double>(h1)) >= kLimit ||
        std::fabs(y * static_cast<double>(k) + static_cast<double>(k1)) >= kLimit ||
        std::fabs(y) >= kLimit) {
      normalized(h, k);
      return;
    }
    a = std::trunc(y);
    prevError = error;
    h2 = h1;
    h1 = h;
    k2 = k1;
    k1 = k;
  }
}

// ---- Others --------------------------------------------------------------------------------

bool HasZipHeader(TStream& stream) {
  // The caller's position is restored on success, on a short stream and when reading throws, so
  // the test can run in the middle of other reads.
  const int64_t pos = stream.GetPosition();
  unsigned char buf[4];
  int64_t got = 0;
  try {
    stream.Seek(0, soBeginning);
    // Read may deliver fewer bytes than asked for, so it is repeated until four have come or
    // nothing more does. A shorter stream gives false.
    while (got < 4) {
      int64_t n = stream.Read(buf + got, 4 - got);
      if (n <= 0) break;
      got += n;
    }
  } catch (...) {
    stream.Seek(pos, soBeginning);
    throw;
  }
  stream.Seek(pos, soBeginning);
  // This is the signature of a zip local file header. An archive with no entries starts with a
  // different record and gives false.
  return got == 4 && buf[0] == 'P' && buf[1] == 'K' && buf[2] == 3 && buf[3] == 4;
}

}  // namespace orla
