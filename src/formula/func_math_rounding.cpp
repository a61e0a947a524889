// Math beyond the basics: rounding to decimals and to multiples, integer arithmetic (GCD, LCM,
// combinations), Roman numerals and other bases, and the sums over pairs of two arrays.
// Rounding works on the 15-significant-digit decimal form of a number, the digits a user
// sees: ROUNDDOWN(0.3/0.1*10,0) must not fall to 29 because the double lies a hair below 30.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "orla/formula/args.h"
#include "orla/formula/array_value.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/numformat/nf_render.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// Decimal counts beyond this cut nothing away (or everything): the doubles have no more.
constexpr double kDigitsLimit = 400.0;
// Whole numbers up to here are exact doubles: integer functions refuse larger ones.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53

bool Fail(R& r, TsErrorValue e) {
  r = ErrorResult(e);
  return false;
}

// Argument i as a number: #VALUE! when it is none (an error argument arrives as its error).
bool Number(R& r, TsExprArgs a, size_t i, double& x) {
  if (a.size() <= i) return Fail(r, errWrongType);
  if (a[i].ResultType == rtError) return Fail(r, a[i].ResError);
  x = ArgToFloat(a[i]);
  return !std::isnan(x) || Fail(r, errWrongType);
}

// An optional numeric argument: def when left out.
bool OptNumber(R& r, TsExprArgs a, size_t i, double def, double& x) {
  if (!HasArg(a, i)) {
    x = def;
    return true;
  }
  return Number(r, a, i, x);
}

// The 15 significant digits of |v| (v finite, nonzero) and the power of ten of the first.
struct Digits15 {
  char D[16];
  int Exp;
};

Digits15 Decompose(double v) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
  Digits15 d{};
  int n = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.D[n++] = *p;
  d.D[n] = 0;
  std::from_chars(p + 1 + (p[1] == '+'), res.ptr, d.Exp);
  return d;
}

// The number written as digits followed by an exponent ("123e-2").
double FromDigits(std::string_view digits, int exp) {
  char buf[64];
  std::string_view::size_type n = std::min<size_t>(digits.size(), 40);
  std::copy_n(digits.data(), n, buf);
  buf[n] = 'e';
  auto res = std::to_chars(buf + n + 1, buf + sizeof buf, exp);
  double v = 0.0;
  if (std::from_chars(buf, res.ptr, v).ec == std::errc::result_out_of_range)
    return std::numeric_limits<double>::infinity();
  return v;
}

// The number on its 15-significant-digit form: the noise of binary fractions removed.
double Snap15(double v) {
  if (!std::isfinite(v) || v == 0.0) return v;
  Digits15 d = Decompose(v);
  double s = FromDigits(std::string_view(d.D, 15), d.Exp - 14);
  return v < 0 ? -s : s;
}

// x cut to the given decimals (negative: to tens, hundreds...), away from zero when up and
// anything nonzero is cut, else toward zero.
double RoundDecimal(double x, double decimals, bool up) {
  if (!std::isfinite(x) || x == 0.0) return x;
  int dec = static_cast<int>(std::trunc(std::clamp(decimals, -kDigitsLimit, kDigitsLimit)));
  Digits15 d = Decompose(x);
  // Digit i stands for 10^(Exp - i): keep those down to 10^-dec.
  int keep = d.Exp + dec + 1;
  if (keep >= 15) return x;
  double v;
  if (keep <= 0) {
    v = up ? FromDigits("1", -dec) : 0.0;
  } else {
    std::string kept(d.D, static_cast<size_t>(keep));
    bool cut = std::string_view(d.D + keep).find_first_not_of('0') != std::string_view::npos;
    if (up && cut) {
      int i = keep - 1;
      while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
      if (i < 0) kept.insert(kept.begin(), '1');
      else ++kept[static_cast<size_t>(i)];
    }
    v = FromDigits(kept, -dec);
  }
  // + 0.0: a negative number cut to zero is 0, not -0.
  return (x < 0 ? -v : v) + 0.0;
}

// ROUNDUP, ROUNDDOWN and TRUNC (whose decimals default to 0).
template <bool Up>
void FnRoundTo(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, n = 0.0;
  if (!Number(r, a, 0, x) || !OptNumber(r, a, 1, 0.0, n)) return;
  r = FloatResult(RoundDecimal(x, n, Up));
}

// q times the step, without the binary noise of a fractional step (3 * 0.1 is 0.3).
double Multiple(double q, double step) {
  double v = q * step;
  return step == std::trunc(step) ? v : Snap15(v);
}

enum class Toward : uint8_t { Up, Down, Near };

// x rounded to a multiple of step (step > 0). The quotient is snapped to 15 digits first, so
// that a number that reads as a multiple is one.
double ToMultiple(double x, double step, Toward how) {
  double q = Snap15(x / step);
  if (q == std::trunc(q)) return x;
  switch (how) {
    case Toward::Up: q = std::ceil(q); break;
    case Toward::Down: q = std::floor(q); break;
    case Toward::Near: q = RoundHalfAway15(q, 0); break;
  }
  return Multiple(q, step) + 0.0;
}

// CEILING.MATH and FLOOR.MATH(number [, significance [, mode]]): the sign of the significance
// does not count; a negative number goes toward zero unless mode is nonzero (CEILING) or
// toward minus infinity unless it is (FLOOR).
template <bool Ceiling>
void FnRoundMath(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, s = 1.0, mode = 0.0;
  if (!Number(r, a, 0, x) || !OptNumber(r, a, 1, 1.0, s) || !OptNumber(r, a, 2, 0.0, mode))
    return;
  s = std::fabs(s);
  if (s == 0.0 || x == 0.0) {
    r = FloatResult(0.0);
    return;
  }
  bool away = x < 0 && mode != 0.0;
  Toward how = Ceiling ? (away ? Toward::Down : Toward::Up) : (away ? Toward::Up : Toward::Down);
  if (x > 0) how = Ceiling ? Toward::Up : Toward::Down;
  r = FloatResult(ToMultiple(x, s, how));
}

// x rounded to a multiple of step (nonzero, of either sign): the quotient x / step, snapped to
// 15 digits as in ToMultiple, goes up or down.
double ToSignedMultiple(double x, double step, bool up) {
  double q = Snap15(x / step);
  if (!std::isfinite(q) || q == std::trunc(q)) return std::isfinite(q) ? x : q;
  return Multiple(up ? std::ceil(q) : std::floor(q), step) + 0.0;
}

// CEILING and FLOOR(number, significance) of the OOXML and binary files: the quotient goes up
// (down), so that the sign of the significance sets the direction. A positive number with a
// negative significance is #NUM!; a zero significance gives CEILING 0 and FLOOR #DIV/0!.
template <bool Ceiling>
void FnRoundSigned(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, s = 0.0;
  if (!Number(r, a, 0, x) || !Number(r, a, 1, s)) return;
  if (x == 0.0 || (Ceiling && s == 0.0)) {
    r = FloatResult(0.0);
    return;
  }
  if (s == 0.0) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  if (x > 0 && s < 0) {
    r = ErrorResult(errOverflow);
    return;
  }
  r = FloatResult(ToSignedMultiple(x, s, Ceiling));
}

// CEILING and FLOOR of OpenDocument files (number [, significance [, mode]]): the significance
// defaults to 1 with the number's sign and must have it (else #NUM!); a zero number or
// significance gives 0. A positive number goes up (down); a negative one toward zero (away
// from it), or the other way when mode is nonzero: CEILING(-11;-2) is -10, FLOOR(-11;-2) -12.
template <bool Ceiling>
void FnRoundOpenDocument(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, s = 0.0, mode = 0.0;
  if (!Number(r, a, 0, x) || !OptNumber(r, a, 1, x < 0 ? -1.0 : 1.0, s) ||
      !OptNumber(r, a, 2, 0.0, mode))
    return;
  if (x == 0.0 || s == 0.0) {
    r = FloatResult(0.0);
    return;
  }
  if ((x < 0) != (s < 0)) {
    r = ErrorResult(errOverflow);
    return;
  }
  // The quotient is positive: up moves a negative number away from zero.
  bool up = Ceiling ? (x > 0 || mode != 0.0) : (x < 0 && mode == 0.0);
  r = FloatResult(ToSignedMultiple(x, s, up));
}

// CEILING.PRECISE and FLOOR.PRECISE(number [, significance]): toward plus (minus) infinity
// whatever the signs.
template <bool Ceiling>
void FnRoundPrecise(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, s = 1.0;
  if (!Number(r, a, 0, x) || !OptNumber(r, a, 1, 1.0, s)) return;
  s = std::fabs(s);
  if (s == 0.0 || x == 0.0) {
    r = FloatResult(0.0);
    return;
  }
  r = FloatResult(ToMultiple(x, s, Ceiling ? Toward::Up : Toward::Down));
}

// MROUND(number, multiple): half away from zero; signs that differ are #NUM!.
void FnMRound(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, m = 0.0;
  if (!Number(r, a, 0, x) || !Number(r, a, 1, m)) return;
  if (m == 0.0 || x == 0.0) {
    r = FloatResult(0.0);
    return;
  }
  if ((x < 0) != (m < 0)) {
    r = ErrorResult(errOverflow);
    return;
  }
  r = m < 0 ? FloatResult(-ToMultiple(-x, -m, Toward::Near))
            : FloatResult(ToMultiple(x, m, Toward::Near));
}

// A whole number as an integer result when it fits, else as a float.
R Whole(double v) {
  if (std::fabs(v) < 9.2e18) return IntegerResult(static_cast<int64_t>(v));
  return FloatResult(v);
}

void FnQuotient(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0, d = 0.0;
  if (!Number(r, a, 0, n) || !Number(r, a, 1, d)) return;
  if (d == 0.0) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  double q = n / d;
  if (!std::isfinite(q)) {
    r = ErrorResult(errOverflow);
    return;
  }
  r = Whole(std::trunc(Snap15(q)) + 0.0);
}

// The numbers of GCD, LCM and MULTINOMIAL, truncated: a negative one or one beyond the exact
// doubles is #NUM!. fn sees each; false when r holds the answer.
template <class F>
bool ForEachWhole(R& r, TsExprArgs a, F&& fn) {
  TsErrorValue bad = errOK;
  TsErrorValue e = ForEachArgNumber(a, [&bad, &fn](double v) {
    if (bad != errOK) return;
    if (std::isnan(v)) bad = errWrongType;
    else if (v < 0.0 || v >= kExactLimit) bad = errOverflow;
    else fn(std::trunc(v));
  });
  if (e != errOK) return Fail(r, e);
  if (bad != errOK) return Fail(r, bad);
  return true;
}

uint64_t Gcd(uint64_t x, uint64_t y) {
  while (y) {
    uint64_t t = x % y;
    x = y;
    y = t;
  }
  return x;
}

void FnGcd(R& r, TsExprArgs a, const TsEvalCall&) {
  uint64_t g = 0;
  if (!ForEachWhole(r, a, [&g](double v) { g = Gcd(g, static_cast<uint64_t>(v)); })) return;
  r = FloatResult(static_cast<double>(g));
}

// Any zero makes the multiple 0; one beyond the exact doubles is #NUM!.
void FnLcm(R& r, TsExprArgs a, const TsEvalCall&) {
  uint64_t l = 1;
  bool zero = false, over = false;
  auto step = [&](double v) {
    uint64_t x = static_cast<uint64_t>(v);
    if (x == 0) zero = true;
    if (zero || over) return;
    unsigned __int128 m = static_cast<unsigned __int128>(l / Gcd(l, x)) * x;
    if (m > static_cast<unsigned __int128>(kExactLimit)) over = true;
    else l = static_cast<uint64_t>(m);
  };
  if (!ForEachWhole(r, a, step)) return;
  if (zero) r = FloatResult(0.0);
  else r = over ? ErrorResult(errOverflow) : FloatResult(static_cast<double>(l));
}

std::mt19937_64& RandomEngine() {
  static std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

// A whole number between the bounds, both included: the lower one rounded up, the upper one
// down. Bounds that cross are #NUM!.
void FnRandBetween(R& r, TsExprArgs a, const TsEvalCall&) {
  double lo = 0.0, hi = 0.0;
  if (!Number(r, a, 0, lo) || !Number(r, a, 1, hi)) return;
  lo = std::ceil(lo);
  hi = std::floor(hi);
  if (lo > hi || std::fabs(lo) >= 9.2e18 || std::fabs(hi) >= 9.2e18) {
    r = ErrorResult(errOverflow);
    return;
  }
  std::uniform_int_distribution<int64_t> dist(static_cast<int64_t>(lo), static_cast<int64_t>(hi));
  r = IntegerResult(dist(RandomEngine()));
}

// n over k for whole 0 <= k <= n. Exact while the running value fits 64 bits, then in doubles;
// the loop stops at an infinity, which it reaches within some thousand steps.
double Choose(double n, double k) {
  k = std::min(k, n - k);
  unsigned __int128 exact = 1;
  double i = 1.0;
  for (; i <= k && n < 1.8e19; ++i) {
    unsigned __int128 next = exact * static_cast<unsigned __int128>(n - k + i);
    if (next >> 64) break;
    exact = next / static_cast<unsigned __int128>(i);
  }
  double v = static_cast<double>(exact);
  for (; i <= k && std::isfinite(v); ++i) v = v * (n - k + i) / i;
  return i <= k ? v : std::nearbyint(v);
}

// The two whole arguments of COMBIN and PERMUT, truncated; false with #NUM! outside
// 0 <= k <= n.
bool Pair(R& r, TsExprArgs a, double& n, double& k) {
  if (!Number(r, a, 0, n) || !Number(r, a, 1, k)) return false;
  n = std::trunc(n);
  k = std::trunc(k);
  if (n < 0 || k < 0 || n < k || n >= 1e300) return Fail(r, errOverflow);
  return true;
}

void FnCombin(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0, k = 0.0;
  if (!Pair(r, a, n, k)) return;
  r = FloatResult(Choose(n, k));
}

// n! / (n-k)!: every factor but the first is at least 2, so an infinity comes soon.
void FnPermut(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0, k = 0.0;
  if (!Pair(r, a, n, k)) return;
  double v = 1.0;
  for (double i = n - k + 1; i <= n && std::isfinite(v); ++i) v *= i;
  r = FloatResult(v);
}

// ATAN2(x, y): the angle of the point (x, y); the origin has none.
void FnAtan2(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, y = 0.0;
  if (!Number(r, a, 0, x) || !Number(r, a, 1, y)) return;
  r = x == 0.0 && y == 0.0 ? ErrorResult(errDivideByZero) : FloatResult(std::atan2(y, x));
}

void FnSqrtPi(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (!Number(r, a, 0, x)) return;
  r = x < 0 ? ErrorResult(errOverflow) : FloatResult(std::sqrt(x * 3.141592653589793));
}

// n * (n-2) * ...: 1 for 0, #NUM! below; an infinity comes before n reaches 400.
void FnFactDouble(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0;
  if (!Number(r, a, 0, n)) return;
  n = std::trunc(n);
  if (n < 0.0 || n > 400.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  double v = 1.0;
  for (double i = n; i > 1.0; i -= 2.0) v *= i;
  r = FloatResult(v);
}

// (a + b + ...)! / (a! b! ...), as a product of binomials so that nothing overflows early.
void FnMultinomial(R& r, TsExprArgs a, const TsEvalCall&) {
  double sum = 0.0, v = 1.0;
  auto step = [&sum, &v](double x) {
    sum += x;
    if (std::isfinite(v) && x > 0) v *= Choose(sum, x);
  };
  if (!ForEachWhole(r, a, step)) return;
  r = FloatResult(v);
}

// ROMAN(number [, form]): 0 to 3999; form 0 (or TRUE) is the classic form, 1 to 4 (4 also
// FALSE) allow ever more distant subtractive pairs.
void FnRoman(R& r, TsExprArgs a, const TsEvalCall&) {
  struct Numeral {
    int Value;
    const char* Text;
    int Form;  // the least form that uses it
  };
  static constexpr Numeral kNumerals[] = {
      {1000, "M", 0}, {999, "IM", 4}, {995, "VM", 3}, {990, "XM", 2}, {950, "LM", 1},
      {900, "CM", 0}, {500, "D", 0},  {499, "ID", 4}, {495, "VD", 3}, {490, "XD", 2},
      {450, "LD", 1}, {400, "CD", 0}, {100, "C", 0},  {99, "IC", 2},  {95, "VC", 1},
      {90, "XC", 0},  {50, "L", 0},   {49, "IL", 2},  {45, "VL", 1},  {40, "XL", 0},
      {10, "X", 0},   {9, "IX", 0},   {5, "V", 0},    {4, "IV", 0},   {1, "I", 0}};
  double x = 0.0;
  if (!Number(r, a, 0, x)) return;
  x = std::trunc(x);
  int form = 0;
  if (HasArg(a, 1)) {
    if (a[1].ResultType == rtBoolean) {
      form = a[1].ResBoolean ? 0 : 4;
    } else {
      double f = 0.0;
      if (!Number(r, a, 1, f)) return;
      f = std::trunc(f);
      if (f < 0 || f > 4) {
        r = ErrorResult(errWrongType);
        return;
      }
      form = static_cast<int>(f);
    }
  }
  if (x < 0 || x > 3999) {
    r = ErrorResult(errWrongType);
    return;
  }
  int n = static_cast<int>(x);
  std::string out;
  for (const Numeral& m : kNumerals) {
    if (m.Form > form) continue;
    for (; n >= m.Value; n -= m.Value) out += m.Text;
  }
  r = StringResult(std::move(out));
}

int RomanDigit(char c) {
  switch (c) {
    case 'I': case 'i': return 1;
    case 'V': case 'v': return 5;
    case 'X': case 'x': return 10;
    case 'L': case 'l': return 50;
    case 'C': case 'c': return 100;
    case 'D': case 'd': return 500;
    case 'M': case 'm': return 1000;
    default: return 0;
  }
}

// ARABIC(text): any case, blanks around it and a leading minus allowed; a numeral smaller
// than the next one is subtracted. The empty text is 0; anything else is #VALUE!.
void FnArabic(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  std::string s = ArgToString(a[0]);
  std::string_view v = s;
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  if (v.size() > 255) {
    r = ErrorResult(errWrongType);
    return;
  }
  bool negative = !v.empty() && v.front() == '-';
  if (negative) v.remove_prefix(1);
  int64_t total = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    int d = RomanDigit(v[i]);
    if (d == 0) {
      r = ErrorResult(errWrongType);
      return;
    }
    int next = i + 1 < v.size() ? RomanDigit(v[i + 1]) : 0;
    total += d < next ? -d : d;
  }
  r = FloatResult(static_cast<double>(negative ? -total : total));
}

// A whole argument in [lo, hi], truncated; false with #NUM! outside.
bool WholeIn(R& r, TsExprArgs a, size_t i, double lo, double hi, double& x) {
  if (!Number(r, a, i, x)) return false;
  x = std::trunc(x);
  return (x >= lo && x <= hi) || Fail(r, errOverflow);
}

// BASE(number, radix [, min length]): digits 0-9 then A-Z, zeros in front up to the length.
void FnBase(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0, radix = 0.0, len = 0.0;
  if (!WholeIn(r, a, 0, 0.0, kExactLimit - 1, n) || !WholeIn(r, a, 1, 2.0, 36.0, radix)) return;
  if (HasArg(a, 2) && !WholeIn(r, a, 2, 0.0, 255.0, len)) return;
  uint64_t v = static_cast<uint64_t>(n), b = static_cast<uint64_t>(radix);
  std::string out;
  do {
    out += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % b];
    v /= b;
  } while (v);
  if (out.size() < static_cast<size_t>(len)) out.append(static_cast<size_t>(len) - out.size(), '0');
  std::reverse(out.begin(), out.end());
  r = StringResult(std::move(out));
}

// DECIMAL(text, radix): digits of either case; a digit the radix lacks is #NUM!. 255 digits
// at most: beyond the doubles is #NUM! too.
void FnDecimal(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 2)) return;
  double radix = 0.0;
  if (!WholeIn(r, a, 1, 2.0, 36.0, radix)) return;
  std::string s = ArgToString(a[0]);
  std::string_view v = s;
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  if (v.size() > 255) {
    r = ErrorResult(errWrongType);
    return;
  }
  double total = 0.0;
  for (char c : v) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'Z' ? c - 'A' + 10
            : c >= 'a' && c <= 'z' ? c - 'a' + 10
                                   : 99;
    if (d >= radix) {
      r = ErrorResult(errOverflow);
      return;
    }
    total = total * radix + d;
  }
  r = FloatResult(total);
}

// SUMX2MY2, SUMX2PY2 and SUMXMY2: the sum of f(x, y) over the pairs of the two arrays (ranges
// or arrays of the same number of values) where both are numbers. An error in either is the
// answer; sizes that differ are #N/A.
template <double (*F)(double, double)>
void FnSumPairs(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) {
    r = ErrorResult(errArgError);
    return;
  }
  TsArrayValue x, y;
  TsErrorValue e = errOK;
  if (!OperandToArray(a[0], x, e) || !OperandToArray(a[1], y, e)) {
    r = ErrorResult(e);
    return;
  }
  if (x.Items.size() != y.Items.size()) {
    r = ErrorResult(errArgError);
    return;
  }
  double sum = 0.0;
  for (size_t i = 0; i < x.Items.size(); ++i) {
    const TsArrayItem &p = x.Items[i], &q = y.Items[i];
    if (p.Type == rtError || q.Type == rtError) {
      r = ErrorResult(p.Type == rtError ? p.Err : q.Err);
      return;
    }
    if (p.Type == rtFloat && q.Type == rtFloat) sum += F(p.Num, q.Num);
  }
  r = FloatResult(sum);
}

double X2MinusY2(double x, double y) { return x * x - y * y; }
double X2PlusY2(double x, double y) { return x * x + y * y; }
double XMinusY2(double x, double y) { return (x - y) * (x - y); }

const TsFunctionHandlerEntry kMathMore[] = {
    {"ARABIC", FnArabic},
    {"ATAN2", FnAtan2},
    {"BASE", FnBase},
    {"CEILING", FnRoundSigned<true>},
    {"CEILING.MATH", FnRoundMath<true>},
    {"CEILING.ODF", FnRoundOpenDocument<true>},
    {"CEILING.PRECISE", FnRoundPrecise<true>},
    {"COMBIN", FnCombin},
    {"DECIMAL", FnDecimal},
    {"FACTDOUBLE", FnFactDouble},
    {"FLOOR", FnRoundSigned<false>},
    {"FLOOR.MATH", FnRoundMath<false>},
    {"FLOOR.ODF", FnRoundOpenDocument<false>},
    {"FLOOR.PRECISE", FnRoundPrecise<false>},
    {"GCD", FnGcd},
    {"ISO.CEILING", FnRoundPrecise<true>},
    {"LCM", FnLcm},
    {"MROUND", FnMRound},
    {"MULTINOMIAL", FnMultinomial},
    {"PERMUT", FnPermut},
    {"QUOTIENT", FnQuotient},
    {"RANDBETWEEN", FnRandBetween},
    {"ROMAN", FnRoman},
    {"ROUNDDOWN", FnRoundTo<false>},
    {"ROUNDUP", FnRoundTo<true>},
    {"SQRTPI", FnSqrtPi},
    {"SUMX2MY2", FnSumPairs<X2MinusY2>},
    {"SUMX2PY2", FnSumPairs<X2PlusY2>},
    {"SUMXMY2", FnSumPairs<XMinusY2>},
    {"TRUNC", FnRoundTo<false>},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> MathMoreFunctionHandlers() { return kMathMore; }

}  // namespace orla
