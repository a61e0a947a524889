// Math functions: elementary functions of one number, the rounding family, MOD, POWER, LOG and
// the constants PI and RAND. NaN arguments (errors, text cells that are no number) give
// #VALUE!, arguments outside a function's domain #NUM!; the arithmetic that files and other
// programs expect bit for bit (LOG10, DEGREES, RADIANS, TANH, ATANH) is written out as such.
#include <cmath>
#include <cstdint>
#include <random>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/numformat/nf_render.h"

namespace orla {

namespace {

using R = TsExpressionResult;

constexpr double kHalfPi = 1.5707963267948966;

// Sets the error result and answers false, for "if (...) return Fail(...)" chains.
bool Fail(R& r, TsErrorValue e) {
  r = ErrorResult(e);
  return false;
}

// Reads argument i as a number; false with #VALUE! when it is absent or no number.
bool NumberArg(R& r, TsExprArgs a, size_t i, double& x) {
  if (a.size() <= i) return Fail(r, errWrongType);
  x = ArgToFloat(a[i]);
  return !std::isnan(x) || Fail(r, errWrongType);
}

// The functions of one number: f(x) where x lies in the domain, else #NUM!.
template <double (*F)(double), bool (*InDomain)(double)>
void UnaryFunction(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (!NumberArg(r, a, 0, x)) return;
  r = InDomain(x) ? FloatResult(F(x)) : ErrorResult(errOverflow);
}

bool All(double) { return true; }
bool UnitInterval(double x) { return x >= -1.0 && x <= 1.0; }
bool AtLeastOne(double x) { return x >= 1.0; }
bool OpenUnitInterval(double x) { return x > -1.0 && x < 1.0; }
bool Positive(double x) { return x > 0.0; }
bool NotNegative(double x) { return x >= 0.0; }
// The tangent has poles where x / (pi/2) is an odd integer.
bool NoTanPole(double x) {
  double q = x / kHalfPi;
  return !(q == std::trunc(q) && std::fabs(std::fmod(q, 2.0)) == 1.0);
}

double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Acosh(double x) { return std::acosh(x); }
double Asin(double x) { return std::asin(x); }
double Asinh(double x) { return std::asinh(x); }
double Atan(double x) { return std::atan(x); }
// log1p keeps the digits of small x that log(1 + x) rounds away.
double Atanh(double x) { return 0.5 * std::log1p(2.0 * x / (1.0 - x)); }
double Cos(double x) { return std::cos(x); }
double Cosh(double x) { return std::cosh(x); }
double Degrees(double x) { return x * 57.29577951308232; }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
double Log10(double x) { return std::log(x) * 0.4342944819032518; }
double Radians(double x) { return x * 0.017453292519943295; }
double Sign(double x) { return x < 0 ? -1.0 : x > 0 ? 1.0 : 0.0; }
double Sin(double x) { return std::sin(x); }
double Sinh(double x) { return std::sinh(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
double Tanh(double x) {
  if (x > 5678.22249441322) return 1.0;
  if (x < -5678.22249441322) return -1.0;
  // Near zero 1 - exp(-2x) cancels its digits away: expm1 keeps them.
  if (std::fabs(x) < 0.05) {
    double m = std::expm1(-2.0 * x);
    return -m / (2.0 + m);
  }
  double e = std::exp(-2.0 * x);
  return (1.0 - e) / (1.0 + e);
}
// Whole numbers beyond 32 bits stay exact: the double is rounded, never narrowed.
double Int(double x) { return std::floor(x); }

// Reads arguments 1 and 2 as numbers, the first first; false with #VALUE! as NumberArg.
bool TwoNumbers(R& r, TsExprArgs a, double& x, double& y) {
  return NumberArg(r, a, 0, x) && NumberArg(r, a, 1, y);
}

// EVEN, ODD and FACT take numbers and cell references only: a boolean, a text or an error is
// refused with #VALUE! before any conversion.
bool NumericTag(R& r, TsExprArgs a) {
  if (a.empty()) return Fail(r, errWrongType);
  switch (a[0].ResultType) {
    case rtEmpty:
    case rtInteger:
    case rtFloat:
    case rtDateTime:
    case rtCell: return true;
    default: return Fail(r, errWrongType);
  }
}

// The integer results of EVEN and ODD: beyond 2^62 there is no room left to step to the next
// even or odd integer.
constexpr double kEvenOddLimit = 4611686018427387904.0;

// x rounded away from zero to the next integer with the given remainder modulo 2 (0 or 1).
void RoundToParity(R& r, TsExprArgs a, int parity) {
  double x = 0.0;
  if (!NumericTag(r, a) || !NumberArg(r, a, 0, x)) return;
  if (std::fabs(x) >= kEvenOddLimit) {
    r = ErrorResult(errOverflow);
    return;
  }
  if (x == 0.0 && parity == 0) {
    r = IntegerResult(0);
    return;
  }
  // ODD(0) is 1: zero rounds up like a positive number.
  bool up = x > 0.0 || (x == 0.0 && parity == 1);
  int64_t v = static_cast<int64_t>(up ? std::ceil(x) : std::floor(x));
  if (((v % 2) + 2) % 2 != parity) v += up ? 1 : -1;
  r = IntegerResult(v);
}

void FnEven(R& r, TsExprArgs a, const TsEvalCall&) { RoundToParity(r, a, 0); }
void FnOdd(R& r, TsExprArgs a, const TsEvalCall&) { RoundToParity(r, a, 1); }

// 171! is beyond the doubles: from there on the answer is #NUM! without multiplying.
constexpr int64_t kFactLimit = 170;

void FnFact(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!NumericTag(r, a)) return;
  int64_t n = ArgToInt(a[0]);
  if (n < 0 || n > kFactLimit) {
    r = ErrorResult(errOverflow);
    return;
  }
  double f = 1.0;
  for (int64_t i = 2; i <= n; ++i) f *= static_cast<double>(i);
  r = FloatResult(f);
}

void FnLog(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, base = 10.0;
  if (!NumberArg(r, a, 0, x)) return;
  if (x <= 0.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  if (a.size() >= 2) {
    if (a[1].ResultType == rtMissingArg) {
      r = ErrorResult(errOverflow);
      return;
    }
    if (!NumberArg(r, a, 1, base)) return;
    if (base < 0.0) {
      r = ErrorResult(errOverflow);
      return;
    }
  }
  r = FloatResult(std::log(x) / std::log(base));
}

// The remainder with the divisor's sign: n - d * INT(n / d). Whole numbers stay integers.
void FnMod(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0, d = 0.0;
  if (!TwoNumbers(r, a, n, d)) return;
  if (d == 0.0) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  constexpr double kInt64 = 9.2e18;  // whole doubles below it convert exactly
  if (n == std::trunc(n) && d == std::trunc(d) && std::fabs(n) < kInt64 && std::fabs(d) < kInt64) {
    int64_t x = static_cast<int64_t>(n), y = static_cast<int64_t>(d);
    int64_t m = y == -1 ? 0 : x % y;
    if (m != 0 && (m < 0) != (y < 0)) m += y;
    r = IntegerResult(m);
    return;
  }
  double q = std::floor(n / d);
  if (!std::isfinite(q)) {
    r = ErrorResult(errOverflow);
    return;
  }
  double m = n - d * q;
  // Rounding may leave the divisor itself (or a sign off by a hair): that is no remainder.
  if (std::fabs(m) >= std::fabs(d) || (m != 0.0 && (m < 0) != (d < 0))) m = 0.0;
  r = FloatResult(m);
}

void FnPi(R& r, TsExprArgs, const TsEvalCall&) { r = FloatResult(3.141592653589793); }

void FnPower(R& r, TsExprArgs a, const TsEvalCall&) {
  double b = 0.0, e = 0.0;
  if (!TwoNumbers(r, a, b, e)) return;
  double p;
  if (e == 0.0) {
    p = 1.0;
  } else if (b == 0.0 && e > 0.0) {
    p = 0.0;
  } else if (e == std::trunc(e) && std::fabs(e) <= 2147483647.0) {
    uint64_t k = static_cast<uint64_t>(std::fabs(e));
    double base = b;
    p = 1.0;
    while (k) {
      if (k & 1) p *= base;
      base *= base;
      k >>= 1;
    }
    if (e < 0.0) p = 1.0 / p;  // 0 to a negative power is an infinity: #NUM!
  } else if (b < 0.0) {
    r = ErrorResult(errOverflow);  // no real root of a negative number
    return;
  } else {
    p = std::exp(e * std::log(b));
  }
  r = FloatResult(p);
}

// One generator for the process, seeded once.
std::mt19937& RandomGenerator() {
  static std::mt19937 gen{std::random_device{}()};
  return gen;
}

void FnRand(R& r, TsExprArgs, const TsEvalCall&) {
  r = FloatResult(static_cast<double>(RandomGenerator()()) * (1.0 / 4294967296.0));
}

// Digit counts beyond this round nothing away (or everything): the doubles have no more.
constexpr double kRoundDigitsLimit = 400.0;

// Half away from zero on the 15-significant-digit decimal form, the rule of the shown digits,
// so that ROUND(2.5,0) is 3 and ROUND(1.005,2) is 1.01 as the number reads.
void FnRound(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0, x = 0.0;
  if (!NumberArg(r, a, 1, n)) return;
  n = std::nearbyint(std::fmax(-kRoundDigitsLimit, std::fmin(kRoundDigitsLimit, n)));
  if (!NumberArg(r, a, 0, x)) return;
  // + 0.0: a negative number rounded to zero is 0, not -0.
  r = FloatResult(RoundHalfAway15(x, static_cast<int>(n)) + 0.0);
}

const TsFunctionHandlerEntry kMath[] = {
    {"ABS", UnaryFunction<Abs, All>},
    {"ACOS", UnaryFunction<Acos, UnitInterval>},
    {"ACOSH", UnaryFunction<Acosh, AtLeastOne>},
    {"ASIN", UnaryFunction<Asin, UnitInterval>},
    {"ASINH", UnaryFunction<Asinh, All>},
    {"ATAN", UnaryFunction<Atan, All>},
    {"ATANH", UnaryFunction<Atanh, OpenUnitInterval>},
    {"COS", UnaryFunction<Cos, All>},
    {"COSH", UnaryFunction<Cosh, All>},
    {"DEGREES", UnaryFunction<Degrees, All>},
    {"EVEN", FnEven},
    {"EXP", UnaryFunction<Exp, All>},
    {"FACT", FnFact},
    {"INT", UnaryFunction<Int, All>},
    {"LN", UnaryFunction<Ln, Positive>},
    {"LOG", FnLog},
    {"LOG10", UnaryFunction<Log10, Positive>},
    {"MOD", FnMod},
    {"ODD", FnOdd},
    {"PI", FnPi},
    {"POWER", FnPower},
    {"RADIANS", UnaryFunction<Radians, All>},
    {"RAND", FnRand},
    {"ROUND", FnRound},
    {"SIGN", UnaryFunction<Sign, All>},
    {"SIN", UnaryFunction<Sin, All>},
    {"SINH", UnaryFunction<Sinh, All>},
    {"SQRT", UnaryFunction<Sqrt, NotNegative>},
    {"TAN", UnaryFunction<Tan, NoTanPole>},
    {"TANH", UnaryFunction<Tanh, All>},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> MathFunctionHandlers() { return kMath; }

}  // namespace orla
