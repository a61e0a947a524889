// Probability distributions: densities, cumulative probabilities and their inverses, the gamma
// function, confidence intervals, and the tests over samples (t, F, chi-squared, z). The
// numbers come from Boost.Math; what is left here is the reading of arguments, their ranges,
// and the old functions' tails and argument orders (TDIST, CHIDIST, FDIST, CHIINV and FINV
// give the right tail, TINV is two-tailed).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/negative_binomial.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "orla/formula/args.h"
#include "orla/formula/array_value.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/formula/math_policy.h"
#include "orla/formula/text_utils.h"

namespace orla {

namespace {

using R = TsExpressionResult;

using Policy = TsMathPolicy;

using Normal = boost::math::normal_distribution<double, Policy>;
using StudentT = boost::math::students_t_distribution<double, Policy>;
using ChiSquared = boost::math::chi_squared_distribution<double, Policy>;
using FisherF = boost::math::fisher_f_distribution<double, Policy>;
using Gamma = boost::math::gamma_distribution<double, Policy>;
using Beta = boost::math::beta_distribution<double, Policy>;
using Binomial = boost::math::binomial_distribution<double, Policy>;
using Poisson = boost::math::poisson_distribution<double, Policy>;
using LogNormal = boost::math::lognormal_distribution<double, Policy>;
using HyperGeometric = boost::math::hypergeometric_distribution<double, Policy>;
using NegativeBinomial = boost::math::negative_binomial_distribution<double, Policy>;

// Degrees of freedom beyond this are refused, as the other programs do.
constexpr double kMaxDegrees = 1e10;

// An argument out of the function's range.
bool OutOfRange(R& r) { return FailWith(r, errOverflow); }

// The answer; a NaN or an infinity (no value the distribution has there) is #NUM!.
void Answer(R& r, double v) { r = std::isfinite(v) ? FloatResult(v) : ErrorResult(errOverflow); }

// Whole counts (degrees of freedom, trials) are cut to their integer part; a value a hair
// below a whole number, as sums of decimals give, counts as that number.
double Whole(double x) {
  double f = std::floor(x);
  if (x - f > 1.0 - 1e-15 * std::max(1.0, std::fabs(x))) f += 1.0;
  return f;
}

bool WholeNumber(R& r, TsExprArgs a, size_t i, double& x) {
  if (!ArgNumber(r, a, i, x)) return false;
  x = Whole(x);
  return true;
}

// Degrees of freedom: whole, from 1 to kMaxDegrees.
bool Degrees(R& r, TsExprArgs a, size_t i, double& df) {
  if (!WholeNumber(r, a, i, df)) return false;
  return (df >= 1.0 && df <= kMaxDegrees) || OutOfRange(r);
}

// The "cumulative" switch: a boolean, a number (nonzero is TRUE), or a text reading as either.
bool Flag(R& r, TsExprArgs a, size_t i, bool& flag) {
  if (a.size() <= i) return FailWith(r, errArgError);
  const R& x = a[i];
  if (x.ResultType == rtError) return FailWith(r, x.ResError);
  std::string text;
  if (x.ResultType == rtString || x.ResultType == rtHyperlink) {
    text = ArgToString(x);
  } else if (x.ResultType == rtCell) {
    const TCell* c = ArgToCell(x);
    if (c && c->ContentType == ctText) text = c->TextValue();
    else {
      flag = ArgToFloat(x) != 0.0;
      return true;
    }
  } else {
    double v = ArgToFloat(x);
    if (std::isnan(v)) return FailWith(r, errWrongType);
    flag = v != 0.0;
    return true;
  }
  if (CompareTextNoCase(text, "TRUE") == 0) flag = true;
  else if (CompareTextNoCase(text, "FALSE") == 0) flag = false;
  else {
    double v = ArgToFloat(StringResult(text));
    if (std::isnan(v)) return FailWith(r, errWrongType);
    flag = v != 0.0;
  }
  return true;
}

// A probability strictly between 0 and 1.
bool OpenProbability(double p) { return p > 0.0 && p < 1.0; }

// ---- Normal ---------------------------------------------------------------------------------

void NormalAt(R& r, double x, double mean, double sd, bool cumulative) {
  if (!(sd > 0.0)) return (void)OutOfRange(r);
  Normal d(mean, sd);
  Answer(r, cumulative ? cdf(d, x) : pdf(d, x));
}

// NORM.DIST and NORMDIST (x, mean, sd, cumulative).
void FnNormDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, mean = 0.0, sd = 0.0;
  bool cum = false;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, mean) || !ArgNumber(r, a, 2, sd) ||
      !Flag(r, a, 3, cum))
    return;
  NormalAt(r, x, mean, sd, cum);
}

// NORM.S.DIST (z, cumulative).
void FnNormSDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double z = 0.0;
  bool cum = false;
  if (!ArgNumber(r, a, 0, z) || !Flag(r, a, 1, cum)) return;
  NormalAt(r, z, 0.0, 1.0, cum);
}

// NORMSDIST (z): the cumulative probability only.
void FnNormSDistOld(R& r, TsExprArgs a, const TsEvalCall&) {
  double z = 0.0;
  if (!ArgNumber(r, a, 0, z)) return;
  NormalAt(r, z, 0.0, 1.0, true);
}

void NormalInverse(R& r, double p, double mean, double sd) {
  if (!OpenProbability(p) || !(sd > 0.0)) return (void)OutOfRange(r);
  Answer(r, quantile(Normal(mean, sd), p));
}

// NORM.INV and NORMINV (p, mean, sd).
void FnNormInv(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0, mean = 0.0, sd = 0.0;
  if (!ArgNumber(r, a, 0, p) || !ArgNumber(r, a, 1, mean) || !ArgNumber(r, a, 2, sd)) return;
  NormalInverse(r, p, mean, sd);
}

// NORM.S.INV and NORMSINV (p).
void FnNormSInv(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0;
  if (!ArgNumber(r, a, 0, p)) return;
  NormalInverse(r, p, 0.0, 1.0);
}

// LOGNORM.DIST (x, mean, sd, cumulative): nothing lies at or below 0, where the density has
// no value.
void FnLogNormDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, mean = 0.0, sd = 0.0;
  bool cum = false;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, mean) || !ArgNumber(r, a, 2, sd) ||
      !Flag(r, a, 3, cum))
    return;
  if (!(sd > 0.0)) return (void)OutOfRange(r);
  if (x <= 0.0) {
    if (cum) r = FloatResult(0.0);
    else OutOfRange(r);
    return;
  }
  LogNormal d(mean, sd);
  Answer(r, cum ? cdf(d, x) : pdf(d, x));
}

// CONFIDENCE and CONFIDENCE.NORM (alpha, sd, size): half the width of the interval.
void FnConfidenceNorm(R& r, TsExprArgs a, const TsEvalCall&) {
  double alpha = 0.0, sd = 0.0, n = 0.0;
  if (!ArgNumber(r, a, 0, alpha) || !ArgNumber(r, a, 1, sd) || !WholeNumber(r, a, 2, n)) return;
  if (!OpenProbability(alpha) || !(sd > 0.0) || n < 1.0) return (void)OutOfRange(r);
  Answer(r, -quantile(Normal(0.0, 1.0), alpha / 2.0) * sd / std::sqrt(n));
}

// CONFIDENCE.T (alpha, sd, size): with size - 1 degrees of freedom, none for a single value.
void FnConfidenceT(R& r, TsExprArgs a, const TsEvalCall&) {
  double alpha = 0.0, sd = 0.0, n = 0.0;
  if (!ArgNumber(r, a, 0, alpha) || !ArgNumber(r, a, 1, sd) || !WholeNumber(r, a, 2, n)) return;
  if (!OpenProbability(alpha) || !(sd > 0.0) || n < 1.0) return (void)OutOfRange(r);
  if (n == 1.0) return (void)FailWith(r, errDivideByZero);
  StudentT t(std::min(n - 1.0, kMaxDegrees));
  Answer(r, quantile(complement(t, alpha / 2.0)) * sd / std::sqrt(n));
}

// ---- Student's t ----------------------------------------------------------------------------

// T.DIST (x, df, cumulative): the left tail.
void FnTDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, df = 0.0;
  bool cum = false;
  if (!ArgNumber(r, a, 0, x) || !Degrees(r, a, 1, df) || !Flag(r, a, 2, cum)) return;
  StudentT t(df);
  Answer(r, cum ? cdf(t, x) : pdf(t, x));
}

// T.DIST.RT (x, df).
void FnTDistRT(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, df = 0.0;
  if (!ArgNumber(r, a, 0, x) || !Degrees(r, a, 1, df)) return;
  Answer(r, cdf(complement(StudentT(df), x)));
}

// T.DIST.2T (x, df): both tails beyond |x|; x may not be negative.
void FnTDist2T(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, df = 0.0;
  if (!ArgNumber(r, a, 0, x) || !Degrees(r, a, 1, df)) return;
  if (x < 0.0) return (void)OutOfRange(r);
  Answer(r, std::min(1.0, 2.0 * cdf(complement(StudentT(df), x))));
}

// TDIST (x, df, tails): the old form, right tail or both tails.
void FnTDistOld(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, df = 0.0, tails = 0.0;
  if (!ArgNumber(r, a, 0, x) || !Degrees(r, a, 1, df) || !WholeNumber(r, a, 2, tails)) return;
  if (x < 0.0 || (tails != 1.0 && tails != 2.0)) return (void)OutOfRange(r);
  Answer(r, std::min(1.0, tails * cdf(complement(StudentT(df), x))));
}

// T.INV (p, df): the left-tail inverse.
void FnTInv(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0, df = 0.0;
  if (!ArgNumber(r, a, 0, p) || !Degrees(r, a, 1, df)) return;
  if (!OpenProbability(p)) return (void)OutOfRange(r);
  Answer(r, quantile(StudentT(df), p));
}

// T.INV.2T and TINV (p, df): the x with both tails beyond it holding p.
void FnTInv2T(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0, df = 0.0;
  if (!ArgNumber(r, a, 0, p) || !Degrees(r, a, 1, df)) return;
  if (!(p > 0.0 && p <= 1.0)) return (void)OutOfRange(r);
  if (p == 1.0) return (void)(r = FloatResult(0.0));
  Answer(r, quantile(complement(StudentT(df), p / 2.0)));
}

// ---- Chi-squared and F ----------------------------------------------------------------------

// CHISQ.DIST (x, df, cumulative). The density at 0 is taken as 0, as the other programs do.
void FnChiSqDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, df = 0.0;
  bool cum = false;
  if (!ArgNumber(r, a, 0, x) || !Degrees(r, a, 1, df) || !Flag(r, a, 2, cum)) return;
  if (x < 0.0) return (void)OutOfRange(r);
  if (x == 0.0) return (void)(r = FloatResult(0.0));
  ChiSquared d(df);
  Answer(r, cum ? cdf(d, x) : pdf(d, x));
}

// CHISQ.DIST.RT (x, df). The old CHIDIST is the same right tail, but takes everything below
// 0 as lying beyond it.
template <bool Old>
void FnChiSqDistRT(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, df = 0.0;
  if (!ArgNumber(r, a, 0, x) || !Degrees(r, a, 1, df)) return;
  if (x < 0.0) {
    if (Old) r = FloatResult(1.0);
    else OutOfRange(r);
    return;
  }
  Answer(r, cdf(complement(ChiSquared(df), x)));
}

// CHISQ.INV (p, df): the left-tail inverse.
void FnChiSqInv(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0, df = 0.0;
  if (!ArgNumber(r, a, 0, p) || !Degrees(r, a, 1, df)) return;
  if (!(p >= 0.0 && p < 1.0)) return (void)OutOfRange(r);
  if (p == 0.0) return (void)(r = FloatResult(0.0));
  Answer(r, quantile(ChiSquared(df), p));
}

// F.DIST (x, df1, df2, cumulative).
void FnFDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, d1 = 0.0, d2 = 0.0;
  bool cum = false;
  if (!ArgNumber(r, a, 0, x) || !Degrees(r, a, 1, d1) || !Degrees(r, a, 2, d2) ||
      !Flag(r, a, 3, cum))
    return;
  if (x < 0.0) return (void)OutOfRange(r);
  FisherF d(d1, d2);
  if (cum) return Answer(r, cdf(d, x));
  if (x == 0.0) {
    // The density's limit at 0: infinite for one degree of freedom, 1 for two, else 0.
    if (d1 == 1.0) return (void)OutOfRange(r);
    return (void)(r = FloatResult(d1 == 2.0 ? 1.0 : 0.0));
  }
  Answer(r, pdf(d, x));
}

// F.DIST.RT (x, df1, df2).
void FnFDistRT(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, d1 = 0.0, d2 = 0.0;
  if (!ArgNumber(r, a, 0, x) || !Degrees(r, a, 1, d1) || !Degrees(r, a, 2, d2)) return;
  if (x < 0.0) return (void)OutOfRange(r);
  Answer(r, cdf(complement(FisherF(d1, d2), x)));
}

// ---- Gamma, beta, exponential ---------------------------------------------------------------

// GAMMA.DIST (x, alpha, beta, cumulative): shape alpha, scale beta.
void FnGammaDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, alpha = 0.0, beta = 0.0;
  bool cum = false;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, alpha) || !ArgNumber(r, a, 2, beta) ||
      !Flag(r, a, 3, cum))
    return;
  if (x < 0.0 || !(alpha > 0.0) || !(beta > 0.0)) return (void)OutOfRange(r);
  Gamma d(alpha, beta);
  if (cum) return Answer(r, cdf(d, x));
  if (x == 0.0) {
    // The density's limit at 0: 1/beta for alpha 1, infinite below, 0 above.
    if (alpha < 1.0) return (void)FailWith(r, errDivideByZero);
    return (void)(r = FloatResult(alpha == 1.0 ? 1.0 / beta : 0.0));
  }
  Answer(r, pdf(d, x));
}

// The beta distribution stretched over lo..hi, at x inside it.
void BetaOnInterval(R& r, double x, double alpha, double beta, double lo, double hi, bool cum) {
  const double width = hi - lo;
  const double u = std::clamp((x - lo) / width, 0.0, 1.0);
  Beta d(alpha, beta);
  if (cum) return Answer(r, cdf(d, u));
  if (u == 0.0 || u == 1.0) {
    // At an end the density is infinite where that end's parameter is below 1.
    const double p = u == 0.0 ? alpha : beta;
    if (p < 1.0) return (void)OutOfRange(r);
    if (p > 1.0) return (void)(r = FloatResult(0.0));
  }
  Answer(r, pdf(d, u) / width);
}

// BETA.DIST (x, alpha, beta, cumulative, [A], [B]): on the interval from A to B (0 to 1).
void FnBetaDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, alpha = 0.0, beta = 0.0, lo = 0.0, hi = 0.0;
  bool cum = false;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, alpha) || !ArgNumber(r, a, 2, beta) ||
      !Flag(r, a, 3, cum) || !OptArgNumber(r, a, 4, 0.0, lo) || !OptArgNumber(r, a, 5, 1.0, hi))
    return;
  if (!(alpha > 0.0) || !(beta > 0.0) || !(lo < hi) || x < lo || x > hi)
    return (void)OutOfRange(r);
  BetaOnInterval(r, x, alpha, beta, lo, hi, cum);
}

// EXPON.DIST and EXPONDIST (x, lambda, cumulative): nothing lies below 0.
void FnExponDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, lambda = 0.0;
  bool cum = false;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, lambda) || !Flag(r, a, 2, cum)) return;
  if (!(lambda > 0.0)) return (void)OutOfRange(r);
  if (x < 0.0) return (void)(r = FloatResult(0.0));
  Answer(r, cum ? -std::expm1(-lambda * x) : lambda * std::exp(-lambda * x));
}

// GAMMA (x): no value at 0 and at the negative whole numbers.
void FnGamma(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (!ArgNumber(r, a, 0, x)) return;
  if (x <= 0.0 && x == std::floor(x)) return (void)OutOfRange(r);
  Answer(r, boost::math::tgamma(x, Policy()));
}

// GAMMALN (x): x above 0.
void FnGammaLn(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (!ArgNumber(r, a, 0, x)) return;
  if (!(x > 0.0)) return (void)OutOfRange(r);
  Answer(r, boost::math::lgamma(x, Policy()));
}

// ---- Discrete -------------------------------------------------------------------------------

// BINOM.DIST and BINOMDIST (successes, trials, p, cumulative): in closed form through the
// incomplete beta function, never a loop over the trials.
void FnBinomDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double k = 0.0, n = 0.0, p = 0.0;
  bool cum = false;
  if (!WholeNumber(r, a, 0, k) || !WholeNumber(r, a, 1, n) || !ArgNumber(r, a, 2, p) ||
      !Flag(r, a, 3, cum))
    return;
  if (k < 0.0 || n < 0.0 || k > n || !(p >= 0.0 && p <= 1.0)) return (void)OutOfRange(r);
  Binomial d(n, p);
  Answer(r, cum ? cdf(d, k) : pdf(d, k));
}

// POISSON.DIST and POISSON (x, mean, cumulative).
void FnPoissonDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, mean = 0.0;
  bool cum = false;
  if (!WholeNumber(r, a, 0, x) || !ArgNumber(r, a, 1, mean) || !Flag(r, a, 2, cum)) return;
  if (x < 0.0 || !(mean > 0.0)) return (void)OutOfRange(r);
  Poisson d(mean);
  Answer(r, cum ? cdf(d, x) : pdf(d, x));
}

// PROB (values, probabilities, lower, [upper]): the probability of the values from lower to
// upper (the ends in either order), or of the value lower alone. The probabilities must lie
// in 0..1 and add up to 1.
void FnProb(R& r, TsExprArgs a, const TsEvalCall&) {
  double lo = 0.0, hi = 0.0;
  if (!ArgNumber(r, a, 2, lo) || !OptArgNumber(r, a, 3, lo, hi)) return;
  if (lo > hi) std::swap(lo, hi);
  TsArrayValue xs, ps;
  TsErrorValue e = errOK;
  if (!OperandToArray(a[0], xs, e) || !OperandToArray(a[1], ps, e)) return (void)FailWith(r, e);
  if (xs.Items.size() != ps.Items.size()) return (void)FailWith(r, errArgError);
  double total = 0.0, in = 0.0;
  for (size_t i = 0; i < xs.Items.size(); ++i) {
    const TsArrayItem &x = xs.Items[i], &p = ps.Items[i];
    if (x.Type == rtError) return (void)FailWith(r, x.Err);
    if (p.Type == rtError) return (void)FailWith(r, p.Err);
    if (x.Type == rtEmpty || p.Type == rtEmpty) continue;
    if (x.Type != rtFloat || p.Type != rtFloat) return (void)FailWith(r, errWrongType);
    if (!(p.Num >= 0.0 && p.Num <= 1.0)) return (void)OutOfRange(r);
    total += p.Num;
    if (x.Num >= lo && x.Num <= hi) in += p.Num;
  }
  if (std::fabs(total - 1.0) > 1e-7) return (void)OutOfRange(r);
  Answer(r, in);
}

// ---- Fisher transformation ------------------------------------------------------------------

void FnFisher(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (!ArgNumber(r, a, 0, x)) return;
  if (!(std::fabs(x) < 1.0)) return (void)OutOfRange(r);
  Answer(r, std::atanh(x));
}

void FnFisherInv(R& r, TsExprArgs a, const TsEvalCall&) {
  double y = 0.0;
  if (!ArgNumber(r, a, 0, y)) return;
  Answer(r, std::tanh(y));
}

// ---- Older and newer names --------------------------------------------------------------------

// BETADIST (x, alpha, beta, [A], [B], [cumulative]): the old form, cumulative unless told
// otherwise; outside A..B the probability is 0 below and 1 above.
void FnBetaDistOld(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, alpha = 0.0, beta = 0.0, lo = 0.0, hi = 0.0;
  bool cum = true;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, alpha) || !ArgNumber(r, a, 2, beta) ||
      !OptArgNumber(r, a, 3, 0.0, lo) || !OptArgNumber(r, a, 4, 1.0, hi) ||
      (HasArg(a, 5) && !Flag(r, a, 5, cum)))
    return;
  if (!(alpha > 0.0) || !(beta > 0.0) || !(lo < hi)) return (void)OutOfRange(r);
  if (x < lo || x > hi) {
    if (!cum) return (void)(r = FloatResult(0.0));
    return (void)(r = FloatResult(x < lo ? 0.0 : 1.0));
  }
  BetaOnInterval(r, x, alpha, beta, lo, hi, cum);
}

// BETAINV and BETA.INV (p, alpha, beta, [A], [B]).
void FnBetaInv(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0, alpha = 0.0, beta = 0.0, lo = 0.0, hi = 0.0;
  if (!ArgNumber(r, a, 0, p) || !ArgNumber(r, a, 1, alpha) || !ArgNumber(r, a, 2, beta) ||
      !OptArgNumber(r, a, 3, 0.0, lo) || !OptArgNumber(r, a, 4, 1.0, hi))
    return;
  if (!(p >= 0.0 && p <= 1.0) || !(alpha > 0.0) || !(beta > 0.0) || !(lo < hi))
    return (void)OutOfRange(r);
  if (p == 0.0) return (void)(r = FloatResult(lo));
  if (p == 1.0) return (void)(r = FloatResult(hi));
  Answer(r, lo + (hi - lo) * quantile(Beta(alpha, beta), p));
}

// CRITBINOM and BINOM.INV (trials, p, alpha): the least count of successes whose cumulative
// probability reaches alpha; a search over the counts, each step one closed-form probability.
void FnBinomInv(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0, p = 0.0, alpha = 0.0;
  if (!WholeNumber(r, a, 0, n) || !ArgNumber(r, a, 1, p) || !ArgNumber(r, a, 2, alpha)) return;
  if (n < 0.0 || !(p >= 0.0 && p <= 1.0) || !(alpha >= 0.0 && alpha <= 1.0))
    return (void)OutOfRange(r);
  Binomial d(n, p);
  double lo = 0.0, hi = n;
  while (lo < hi) {
    const double mid = std::floor((lo + hi) / 2.0);
    if (cdf(d, mid) >= alpha) hi = mid;
    else lo = mid + 1.0;
  }
  r = FloatResult(lo);
}

// BINOM.DIST.RANGE (trials, p, s, [s2]): the probability of s to s2 successes (s alone).
void FnBinomDistRange(R& r, TsExprArgs a, const TsEvalCall&) {
  double n = 0.0, p = 0.0, s = 0.0, s2 = 0.0;
  if (!WholeNumber(r, a, 0, n) || !ArgNumber(r, a, 1, p) || !WholeNumber(r, a, 2, s)) return;
  if (HasArg(a, 3)) {
    if (!WholeNumber(r, a, 3, s2)) return;
  } else {
    s2 = s;
  }
  if (n < 0.0 || !(p >= 0.0 && p <= 1.0) || s < 0.0 || s > n || s2 < s || s2 > n)
    return (void)OutOfRange(r);
  Binomial d(n, p);
  if (s == s2) return Answer(r, pdf(d, s));
  // The tail the range is nearer to keeps its digits.
  const double below = s > 0.0 ? cdf(d, s - 1.0) : 0.0;
  const double above = s2 < n ? cdf(complement(d, s2)) : 0.0;
  Answer(r, below < above ? cdf(d, s2) - below : cdf(complement(d, s - 1.0)) - above);
}

// CHIINV and CHISQ.INV.RT (p, df): the right-tail inverse.
void FnChiSqInvRT(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0, df = 0.0;
  if (!ArgNumber(r, a, 0, p) || !Degrees(r, a, 1, df)) return;
  if (!(p > 0.0 && p <= 1.0)) return (void)OutOfRange(r);
  if (p == 1.0) return (void)(r = FloatResult(0.0));
  Answer(r, quantile(complement(ChiSquared(df), p)));
}

// CHISQDIST (x, df, [cumulative]): OpenDocument's form, cumulative unless told otherwise;
// nothing lies below 0.
void FnChiSqDistOdf(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, df = 0.0;
  bool cum = true;
  if (!ArgNumber(r, a, 0, x) || !Degrees(r, a, 1, df) || (HasArg(a, 2) && !Flag(r, a, 2, cum)))
    return;
  if (x <= 0.0) {
    if (x == 0.0 && !cum && df <= 2.0) return (void)(r = FloatResult(df == 2.0 ? 0.5 : 0.0));
    return (void)(r = FloatResult(0.0));
  }
  ChiSquared d(df);
  Answer(r, cum ? cdf(d, x) : pdf(d, x));
}

// F.INV (p, df1, df2) the left-tail inverse; F.INV.RT and FINV the right-tail one.
template <bool RightTail>
void FnFInv(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0, d1 = 0.0, d2 = 0.0;
  if (!ArgNumber(r, a, 0, p) || !Degrees(r, a, 1, d1) || !Degrees(r, a, 2, d2)) return;
  if (!(p >= 0.0 && p <= 1.0)) return (void)OutOfRange(r);
  // The right tail holding everything starts at 0; the left-tail inverse takes only
  // probabilities strictly between 0 and 1, as the other programs do.
  if (RightTail && p == 1.0) return (void)(r = FloatResult(0.0));
  if (p == 0.0 || p == 1.0) return (void)OutOfRange(r);
  if (!RightTail) return Answer(r, quantile(FisherF(d1, d2), p));
  // The right tail through the inverse of the complemented incomplete beta, whose other end
  // y = 1 - x comes exact alongside (the library's own complement leaves it unset on paths a
  // release build warns about).
  double y = 0.0;
  const double x = boost::math::ibetac_inv(d1 / 2.0, d2 / 2.0, p, &y, Policy());
  Answer(r, d2 * x / (d1 * y));
}

// GAMMAINV and GAMMA.INV (p, alpha, beta).
void FnGammaInv(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0, alpha = 0.0, beta = 0.0;
  if (!ArgNumber(r, a, 0, p) || !ArgNumber(r, a, 1, alpha) || !ArgNumber(r, a, 2, beta)) return;
  if (!(p >= 0.0 && p < 1.0) || !(alpha > 0.0) || !(beta > 0.0)) return (void)OutOfRange(r);
  if (p == 0.0) return (void)(r = FloatResult(0.0));
  Answer(r, quantile(Gamma(alpha, beta), p));
}

// HYPGEOMDIST (s, sample, successes, population) and HYPGEOM.DIST with the cumulative switch:
// s must be a count the sample can hold; fewer than the sample must take is never drawn (0).
template <bool Old>
void FnHypGeomDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double s = 0.0, n = 0.0, m = 0.0, pop = 0.0;
  bool cum = false;
  if (!WholeNumber(r, a, 0, s) || !WholeNumber(r, a, 1, n) || !WholeNumber(r, a, 2, m) ||
      !WholeNumber(r, a, 3, pop) || (!Old && !Flag(r, a, 4, cum)))
    return;
  // The library's range check adds sample and successes as int: past 2^30 they would overflow.
  if (s < 0.0 || n < 0.0 || m < 0.0 || pop <= 0.0 || n > pop || m > pop || pop > 1073741823.0 ||
      s > std::min(n, m))
    return (void)OutOfRange(r);
  if (s < n - pop + m) return (void)(r = FloatResult(0.0));
  HyperGeometric d(static_cast<unsigned>(m), static_cast<unsigned>(n), static_cast<unsigned>(pop));
  const auto k = static_cast<unsigned>(s);
  Answer(r, cum ? cdf(d, k) : pdf(d, k));
}

// LOGINV and LOGNORM.INV (p, mean, sd).
void FnLogInv(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0, mean = 0.0, sd = 0.0;
  if (!ArgNumber(r, a, 0, p) || !ArgNumber(r, a, 1, mean) || !ArgNumber(r, a, 2, sd)) return;
  if (!OpenProbability(p) || !(sd > 0.0)) return (void)OutOfRange(r);
  Answer(r, quantile(LogNormal(mean, sd), p));
}

// LOGNORMDIST (x, mean, sd): the cumulative probability; nothing lies at or below 0.
void FnLogNormDistOld(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, mean = 0.0, sd = 0.0;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, mean) || !ArgNumber(r, a, 2, sd)) return;
  if (!(sd > 0.0)) return (void)OutOfRange(r);
  if (x <= 0.0) return (void)(r = FloatResult(0.0));
  Answer(r, cdf(LogNormal(mean, sd), x));
}

// NEGBINOMDIST (failures, successes, p) and NEGBINOM.DIST with the cumulative switch: the
// probability of that many failures before the successes (none for no successes).
template <bool Old>
void FnNegBinomDist(R& r, TsExprArgs a, const TsEvalCall&) {
  double f = 0.0, s = 0.0, p = 0.0;
  bool cum = false;
  if (!WholeNumber(r, a, 0, f) || !WholeNumber(r, a, 1, s) || !ArgNumber(r, a, 2, p) ||
      (!Old && !Flag(r, a, 3, cum)))
    return;
  if (f < 0.0 || s < 0.0 || !(p >= 0.0 && p <= 1.0)) return (void)OutOfRange(r);
  if (p == 0.0 || s == 0.0) return (void)(r = FloatResult(0.0));
  NegativeBinomial d(s, p);
  Answer(r, cum ? cdf(d, f) : pdf(d, f));
}

// WEIBULL and WEIBULL.DIST (x, alpha, beta, cumulative).
void FnWeibull(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, alpha = 0.0, beta = 0.0;
  bool cum = false;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, alpha) || !ArgNumber(r, a, 2, beta) ||
      !Flag(r, a, 3, cum))
    return;
  if (x < 0.0 || !(alpha > 0.0) || !(beta > 0.0)) return (void)OutOfRange(r);
  const double z = std::pow(x / beta, alpha);
  if (cum) return Answer(r, -std::expm1(-z));
  if (x == 0.0) {
    if (alpha < 1.0) return (void)OutOfRange(r);
    return (void)(r = FloatResult(alpha == 1.0 ? 1.0 / beta : 0.0));
  }
  Answer(r, alpha / beta * std::pow(x / beta, alpha - 1.0) * std::exp(-z));
}

// GAUSS (z): the probability between the mean and z standard deviations.
void FnGauss(R& r, TsExprArgs a, const TsEvalCall&) {
  double z = 0.0;
  if (!ArgNumber(r, a, 0, z)) return;
  Answer(r, 0.5 * std::erf(z * 0.70710678118654752440));
}

// PHI (x): the standard normal density.
void FnPhi(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (!ArgNumber(r, a, 0, x)) return;
  Answer(r, 0.39894228040143267794 * std::exp(-0.5 * x * x));
}

// ---- Tests over samples -----------------------------------------------------------------------

// The elements of an array argument; an error among them is the answer.
bool ArrayArg(R& r, TsExprArgs a, size_t i, TsArrayValue& out) {
  if (a.size() <= i) return FailWith(r, errArgError);
  TsErrorValue e = errOK;
  if (!OperandToArray(a[i], out, e)) return FailWith(r, e);
  for (const TsArrayItem& x : out.Items)
    if (x.Type == rtError) return FailWith(r, x.Err);
  return true;
}

// The numbers among an array argument's elements.
bool SampleArg(R& r, TsExprArgs a, size_t i, std::vector<double>& out) {
  TsArrayValue arr;
  if (!ArrayArg(r, a, i, arr)) return false;
  for (const TsArrayItem& x : arr.Items)
    if (x.Type == rtFloat) out.push_back(x.Num);
  return true;
}

struct SampleStats {
  double N = 0.0, Mean = 0.0, Var = 0.0;  // Var: the sample variance
};

SampleStats StatsOf(const std::vector<double>& v) {
  SampleStats s;
  s.N = static_cast<double>(v.size());
  for (double x : v) s.Mean += x;
  if (!v.empty()) s.Mean /= s.N;
  double dev = 0.0;
  for (double x : v) dev += (x - s.Mean) * (x - s.Mean);
  s.Var = v.size() > 1 ? dev / (s.N - 1.0) : 0.0;
  return s;
}

// CHITEST and CHISQ.TEST (observed, expected): the right tail of the chi-squared statistic,
// with (rows - 1)(columns - 1) degrees of freedom, or one less than the count of a single row
// or column. The two must have one shape (#NUM!); an expected 0 is #DIV/0!.
void FnChiSqTest(R& r, TsExprArgs a, const TsEvalCall&) {
  TsArrayValue obs, exp;
  if (!ArrayArg(r, a, 0, obs) || !ArrayArg(r, a, 1, exp)) return;
  if (obs.Rows != exp.Rows || obs.Cols != exp.Cols) return (void)OutOfRange(r);
  double chi = 0.0;
  for (size_t i = 0; i < obs.Items.size(); ++i) {
    const TsArrayItem &o = obs.Items[i], &e = exp.Items[i];
    if (o.Type != rtFloat || e.Type != rtFloat) continue;
    if (e.Num == 0.0) return (void)FailWith(r, errDivideByZero);
    chi += (o.Num - e.Num) * (o.Num - e.Num) / e.Num;
  }
  const double rows = obs.Rows, cols = obs.Cols;
  const double df = rows > 1.0 && cols > 1.0 ? (rows - 1.0) * (cols - 1.0) : rows * cols - 1.0;
  if (df < 1.0) return (void)FailWith(r, errArgError);
  Answer(r, cdf(complement(ChiSquared(df), chi)));
}

// F.TEST and FTEST (array1, array2): the two-tailed probability that the variances differ no
// more than by chance. Fewer than two numbers or no spread in either is #DIV/0!.
void FnFTest(R& r, TsExprArgs a, const TsEvalCall&) {
  std::vector<double> x, y;
  if (!SampleArg(r, a, 0, x) || !SampleArg(r, a, 1, y)) return;
  const SampleStats sx = StatsOf(x), sy = StatsOf(y);
  if (x.size() < 2 || y.size() < 2 || sx.Var == 0.0 || sy.Var == 0.0)
    return (void)FailWith(r, errDivideByZero);
  FisherF d(sx.N - 1.0, sy.N - 1.0);
  const double f = sx.Var / sy.Var;
  Answer(r, std::min(1.0, 2.0 * std::min(cdf(d, f), cdf(complement(d, f)))));
}

// T.TEST and TTEST (array1, array2, tails, type): Student's t-test, paired (type 1, the
// arrays as long as each other), of equal variances (2) or of unequal ones (3).
void FnTTest(R& r, TsExprArgs a, const TsEvalCall&) {
  double tails = 0.0, type = 0.0;
  if (!WholeNumber(r, a, 2, tails) || !WholeNumber(r, a, 3, type)) return;
  if ((tails != 1.0 && tails != 2.0) || type < 1.0 || type > 3.0) return (void)OutOfRange(r);
  double t = 0.0, df = 0.0;
  if (type == 1.0) {
    TsArrayValue xs, ys;
    if (!ArrayArg(r, a, 0, xs) || !ArrayArg(r, a, 1, ys)) return;
    if (xs.Items.size() != ys.Items.size()) return (void)FailWith(r, errArgError);
    std::vector<double> diff;
    for (size_t i = 0; i < xs.Items.size(); ++i)
      if (xs.Items[i].Type == rtFloat && ys.Items[i].Type == rtFloat)
        diff.push_back(xs.Items[i].Num - ys.Items[i].Num);
    const SampleStats s = StatsOf(diff);
    if (diff.size() < 2 || s.Var == 0.0) return (void)FailWith(r, errDivideByZero);
    t = s.Mean / std::sqrt(s.Var / s.N);
    df = s.N - 1.0;
  } else {
    std::vector<double> x, y;
    if (!SampleArg(r, a, 0, x) || !SampleArg(r, a, 1, y)) return;
    if (x.size() < 2 || y.size() < 2) return (void)FailWith(r, errDivideByZero);
    const SampleStats sx = StatsOf(x), sy = StatsOf(y);
    if (type == 2.0) {
      df = sx.N + sy.N - 2.0;
      const double pooled = ((sx.N - 1.0) * sx.Var + (sy.N - 1.0) * sy.Var) / df;
      const double se = std::sqrt(pooled * (1.0 / sx.N + 1.0 / sy.N));
      if (se == 0.0) return (void)FailWith(r, errDivideByZero);
      t = (sx.Mean - sy.Mean) / se;
    } else {
      const double vx = sx.Var / sx.N, vy = sy.Var / sy.N;
      if (vx + vy == 0.0) return (void)FailWith(r, errDivideByZero);
      t = (sx.Mean - sy.Mean) / std::sqrt(vx + vy);
      df = (vx + vy) * (vx + vy) / (vx * vx / (sx.N - 1.0) + vy * vy / (sy.N - 1.0));
    }
  }
  Answer(r, std::min(1.0, tails * cdf(complement(StudentT(df), std::fabs(t)))));
}

// Z.TEST and ZTEST (array, x, [sigma]): the one-tailed probability of a mean above the one
// found, with sigma or else the sample's own deviation.
void FnZTest(R& r, TsExprArgs a, const TsEvalCall&) {
  std::vector<double> v;
  double x = 0.0, sigma = 0.0;
  if (!SampleArg(r, a, 0, v) || !ArgNumber(r, a, 1, x)) return;
  const SampleStats s = StatsOf(v);
  if (HasArg(a, 2)) {
    if (!ArgNumber(r, a, 2, sigma)) return;
    if (!(sigma > 0.0)) return (void)OutOfRange(r);
    if (v.empty()) return (void)FailWith(r, errDivideByZero);
  } else {
    if (v.size() < 2 || s.Var == 0.0) return (void)FailWith(r, errDivideByZero);
    sigma = std::sqrt(s.Var);
  }
  Answer(r, cdf(complement(Normal(0.0, 1.0), (s.Mean - x) / (sigma / std::sqrt(s.N)))));
}

const TsFunctionHandlerEntry kDistributions[] = {
    {"BETA.DIST", FnBetaDist},
    {"BINOM.DIST", FnBinomDist},
    {"BINOMDIST", FnBinomDist},
    {"CHIDIST", FnChiSqDistRT<true>},
    {"CHISQ.DIST", FnChiSqDist},
    {"CHISQ.DIST.RT", FnChiSqDistRT<false>},
    {"CHISQ.INV", FnChiSqInv},
    {"CONFIDENCE", FnConfidenceNorm},
    {"CONFIDENCE.NORM", FnConfidenceNorm},
    {"CONFIDENCE.T", FnConfidenceT},
    {"EXPON.DIST", FnExponDist},
    {"EXPONDIST", FnExponDist},
    {"F.DIST", FnFDist},
    {"F.DIST.RT", FnFDistRT},
    {"FISHER", FnFisher},
    {"FISHERINV", FnFisherInv},
    {"GAMMA", FnGamma},
    {"GAMMA.DIST", FnGammaDist},
    {"GAMMALN", FnGammaLn},
    {"LOGNORM.DIST", FnLogNormDist},
    {"NORM.DIST", FnNormDist},
    {"NORM.INV", FnNormInv},
    {"NORM.S.DIST", FnNormSDist},
    {"NORM.S.INV", FnNormSInv},
    {"NORMDIST", FnNormDist},
    {"NORMINV", FnNormInv},
    {"NORMSDIST", FnNormSDistOld},
    {"NORMSINV", FnNormSInv},
    {"POISSON", FnPoissonDist},
    {"POISSON.DIST", FnPoissonDist},
    {"PROB", FnProb},
    {"T.DIST", FnTDist},
    {"T.DIST.2T", FnTDist2T},
    {"T.DIST.RT", FnTDistRT},
    {"T.INV", FnTInv},
    {"T.INV.2T", FnTInv2T},
    {"TDIST", FnTDistOld},
    {"TINV", FnTInv2T},
    // The older names and the newer ones of the same functions, and the tests.
    {"BETA.INV", FnBetaInv},
    {"BETADIST", FnBetaDistOld},
    {"BETAINV", FnBetaInv},
    {"BINOM.DIST.RANGE", FnBinomDistRange},
    {"BINOM.INV", FnBinomInv},
    {"CHIINV", FnChiSqInvRT},
    {"CHISQ.INV.RT", FnChiSqInvRT},
    {"CHISQ.TEST", FnChiSqTest},
    {"CHISQDIST", FnChiSqDistOdf},
    {"CHISQINV", FnChiSqInv},
    {"CHITEST", FnChiSqTest},
    {"CRITBINOM", FnBinomInv},
    {"F.INV", FnFInv<false>},
    {"F.INV.RT", FnFInv<true>},
    {"F.TEST", FnFTest},
    {"FDIST", FnFDistRT},
    {"FINV", FnFInv<true>},
    {"FTEST", FnFTest},
    {"GAMMA.INV", FnGammaInv},
    {"GAMMADIST", FnGammaDist},
    {"GAMMAINV", FnGammaInv},
    {"GAMMALN.PRECISE", FnGammaLn},
    {"GAUSS", FnGauss},
    {"HYPGEOM.DIST", FnHypGeomDist<false>},
    {"HYPGEOMDIST", FnHypGeomDist<true>},
    {"LOGINV", FnLogInv},
    {"LOGNORM.INV", FnLogInv},
    {"LOGNORMDIST", FnLogNormDistOld},
    {"NEGBINOM.DIST", FnNegBinomDist<false>},
    {"NEGBINOMDIST", FnNegBinomDist<true>},
    {"PHI", FnPhi},
    {"T.TEST", FnTTest},
    {"TTEST", FnTTest},
    {"WEIBULL", FnWeibull},
    {"WEIBULL.DIST", FnWeibull},
    {"Z.TEST", FnZTest},
    {"ZTEST", FnZTest},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> DistributionFunctionHandlers() { return kDistributions; }

}  // namespace orla
