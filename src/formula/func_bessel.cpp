// The Bessel functions of whole order: BESSELJ and BESSELY of the first and second kind,
// BESSELI and BESSELK their modified forms. The order is cut to a whole number and may not be
// negative; Y and K have no value at or below 0. The numbers come from Boost.Math; orders so
// high that no answer is left in the number range are settled before it is asked, so that an
// order of a billion costs no more than a small one.
#include <cmath>

#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/formula/math_policy.h"

namespace orla {

namespace {

using R = TsExpressionResult;

using Policy = TsMathPolicy;

// Beyond this order the other programs give up on J, Y and K (#NUM!); I of a small argument
// is 0 there.
constexpr double kMaxOrder = 1e6;

enum class Kind { J, Y, I, K };

// The logarithm of the largest term of I's series, (|x|/2)^n e^(x^2/4) / n!: far below the
// least double, I is 0 (and so is J, which the same bound holds).
double LogSeriesBound(double x, double n) {
  const double ax = std::fabs(x);
  return n * std::log(ax / 2.0) - std::lgamma(n + 1.0) + ax * ax / 4.0;
}

template <Kind K>
void FnBessel(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, n = 0.0;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, n)) return;
  n = std::trunc(n);
  if (n < 0.0) return (void)FailWith(r, errOverflow);
  if ((K == Kind::Y || K == Kind::K) && !(x > 0.0)) return (void)FailWith(r, errOverflow);
  if (x == 0.0) return (void)(r = FloatResult(n == 0.0 ? 1.0 : 0.0));
  if (n > kMaxOrder) {
    if (K == Kind::I && LogSeriesBound(x, n) < -800.0) return (void)(r = FloatResult(0.0));
    return (void)FailWith(r, errOverflow);
  }
  // J and I of a negative argument: odd orders change sign.
  const double ax = std::fabs(x);
  const double sign = x < 0.0 && std::fmod(n, 2.0) == 1.0 ? -1.0 : 1.0;
  double v = 0.0;
  switch (K) {
    case Kind::J:
      // Up to order 100 from 2 on the bound is above -lgamma(101), far from -800: no logs.
      v = !(n <= 100.0 && ax >= 2.0) && LogSeriesBound(ax, n) < -800.0
              ? 0.0
              : sign * boost::math::cyl_bessel_j(static_cast<int>(n), ax, Policy());
      break;
    case Kind::I: v = sign * boost::math::cyl_bessel_i(n, ax, Policy()); break;
    case Kind::Y: v = boost::math::cyl_neumann(n, x, Policy()); break;
    case Kind::K: v = boost::math::cyl_bessel_k(n, x, Policy()); break;
  }
  r = std::isfinite(v) ? FloatResult(v) : ErrorResult(errOverflow);
}

const TsFunctionHandlerEntry kBessel[] = {
    {"BESSELI", FnBessel<Kind::I>},
    {"BESSELJ", FnBessel<Kind::J>},
    {"BESSELK", FnBessel<Kind::K>},
    {"BESSELY", FnBessel<Kind::Y>},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> BesselFunctionHandlers() { return kBessel; }

}  // namespace orla
