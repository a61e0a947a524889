// The reciprocal trigonometric and hyperbolic functions (COT, CSC, SEC and their hyperbolic
// forms, ACOT, ACOTH), and the combinatorics and series that came with them: COMBINA,
// PERMUTATIONA, SERIESSUM and the unit matrix MUNIT. A pole gives #NUM!; an angle so large that
// its sine has no digits left gives #VALUE!, as the other programs answer.
#include <cmath>
#include <cstdint>

#include "orla/formula/args.h"
#include "orla/formula/array_value.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"

namespace orla {

namespace {

using R = TsExpressionResult;

constexpr double kMaxAngle = 18446744073709551616.0;  // 2^64

enum class Trig { Cot, Csc, Sec, Coth, Csch, Sech, Acot, Acoth };

template <Trig T>
void FnTrig(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (!ArgNumber(r, a, 0, x)) return;
  const bool circular = T == Trig::Cot || T == Trig::Csc || T == Trig::Sec;
  if (circular && !(std::fabs(x) < kMaxAngle)) return (void)FailWith(r, errWrongType);
  double v = 0.0;
  switch (T) {
    case Trig::Cot: v = x == 0.0 ? HUGE_VAL : 1.0 / std::tan(x); break;
    case Trig::Csc: v = x == 0.0 ? HUGE_VAL : 1.0 / std::sin(x); break;
    case Trig::Sec: v = 1.0 / std::cos(x); break;
    case Trig::Coth: v = x == 0.0 ? HUGE_VAL : 1.0 / std::tanh(x); break;
    case Trig::Csch: v = x == 0.0 ? HUGE_VAL : 1.0 / std::sinh(x); break;
    case Trig::Sech: v = 1.0 / std::cosh(x); break;
    // The angle in 0..pi: pi/2 at 0, the arctangent of 1/x above, pi less it below.
    case Trig::Acot: v = M_PI_2 - std::atan(x); break;
    case Trig::Acoth: v = std::fabs(x) <= 1.0 ? HUGE_VAL : 0.5 * std::log1p(2.0 / (x - 1.0)); break;
  }
  r = FloatResult(v);
}

// A whole, not negative argument (cut toward zero); #NUM! below 0.
bool Count(R& r, TsExprArgs a, size_t i, double& n) {
  if (!ArgNumber(r, a, i, n)) return false;
  n = std::trunc(n);
  return n >= 0.0 || FailWith(r, errOverflow);
}

// A count that is a whole number when it can be one: a product of logarithms rounded back.
double WholeCount(double v) { return v < 9007199254740992.0 ? std::round(v) : v; }

// COMBINA (n, k): the choices of k among n with repetition, COMBIN(n + k - 1, k); of none
// there are none to choose (0), and choosing some is #NUM!.
void FnCombinA(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0, k = 0.0;
  if (!Count(r, a, 0, n) || !Count(r, a, 1, k)) return;
  if (n == 0.0) {
    r = k == 0.0 ? FloatResult(0.0) : ErrorResult(errOverflow);
    return;
  }
  if (k == 0.0) return (void)(r = FloatResult(1.0));
  const double top = n + k - 1.0;
  const double small = std::min(k, n - 1.0);
  double v = 1.0;
  if (small <= 1000.0) {
    // Exact while it stays below 2^53: each step is a whole number.
    for (double i = 1.0; i <= small && std::isfinite(v); ++i) v = v * (top - small + i) / i;
  } else {
    v = WholeCount(std::exp(std::lgamma(top + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n)));
  }
  r = FloatResult(v);
}

// PERMUTATIONA (n, k): n^k.
void FnPermutationA(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0, k = 0.0;
  if (!Count(r, a, 0, n) || !Count(r, a, 1, k)) return;
  r = FloatResult(std::pow(n, k));
}

// SERIESSUM (x, n, m, coefficients): the sum of a_i x^(n + i m) over the numbers among the
// coefficients, in order; 0 at x = 0.
void FnSeriesSum(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, n = 0.0, m = 0.0;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, n) || !ArgNumber(r, a, 2, m)) return;
  if (a.size() < 4) return (void)FailWith(r, errArgError);
  TsArrayValue coefficients;
  TsErrorValue e = errOK;
  if (!OperandToArray(a[3], coefficients, e)) return (void)FailWith(r, e);
  double sum = 0.0, power = n;
  for (const TsArrayItem& c : coefficients.Items) {
    if (c.Type == rtError) return (void)FailWith(r, c.Err);
    if (c.Type != rtFloat) continue;
    if (x != 0.0) sum += c.Num * std::pow(x, power);
    power += m;
  }
  r = FloatResult(sum);
}

// MUNIT (n): the n x n unit matrix; n below 1 or too large for an array is #NUM!.
void FnMUnit(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0;
  if (!ArgNumber(r, a, 0, n)) return;
  n = std::trunc(n);
  if (n < 1.0 || n * n > static_cast<double>(kMaxArrayValueItems))
    return (void)FailWith(r, errOverflow);
  const uint32_t size = static_cast<uint32_t>(n);
  TsArrayValue& out = NewArrayResult(size, size, r);
  out.Items.reserve(size_t{size} * size);
  for (uint32_t i = 0; i < size; ++i)
    for (uint32_t j = 0; j < size; ++j) out.AddNumber(i == j ? 1.0 : 0.0);
}

const TsFunctionHandlerEntry kMathTrig[] = {
    {"ACOT", FnTrig<Trig::Acot>},
    {"ACOTH", FnTrig<Trig::Acoth>},
    {"COMBINA", FnCombinA},
    {"COT", FnTrig<Trig::Cot>},
    {"COTH", FnTrig<Trig::Coth>},
    {"CSC", FnTrig<Trig::Csc>},
    {"CSCH", FnTrig<Trig::Csch>},
    {"MUNIT", FnMUnit},
    {"PERMUTATIONA", FnPermutationA},
    {"SEC", FnTrig<Trig::Sec>},
    {"SECH", FnTrig<Trig::Sech>},
    {"SERIESSUM", FnSeriesSum},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> MathTrigFunctionHandlers() { return kMathTrig; }

}  // namespace orla
