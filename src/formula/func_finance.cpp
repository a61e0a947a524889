// Finance functions: annuities (PMT, PV, FV, NPER, RATE and the parts of a payment), cash
// flows (NPV, IRR, MIRR, XNPV, XIRR), depreciation (SLN, SYD, DB, DDB, VDB) and interest
// conversions. Signs follow the cash: money paid out is negative.
//
// The annuity identity all of them share, with q = (1 + rate)^nper and type 1 for payments at
// the start of each period:
//   pv * q + pmt * (1 + rate * type) * (q - 1) / rate + fv = 0
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"

namespace orla {

namespace {

using R = TsExpressionResult;

bool Fail(R& r, TsErrorValue e) {
  r = ErrorResult(e);
  return false;
}

// Argument i as a number: #VALUE! when it is none (an error argument arrives as its error; a
// whole range is no single number).
bool Number(R& r, TsExprArgs a, size_t i, double& x) {
  if (a.size() <= i) return Fail(r, errArgError);
  if (a[i].ResultType == rtError) return Fail(r, a[i].ResError);
  if (a[i].ResultType == rtCellRange || a[i].ResultType == rtArray) return Fail(r, errWrongType);
  x = ArgToFloat(a[i]);
  return !std::isnan(x) || Fail(r, errWrongType);
}

bool OptNumber(R& r, TsExprArgs a, size_t i, double def, double& x) {
  if (!HasArg(a, i)) {
    x = def;
    return true;
  }
  return Number(r, a, i, x);
}

// The numbers of a range, array or value argument in order, as the aggregates read them:
// texts, booleans and empty cells of a reference are passed over.
bool NumbersOf(R& r, const R& arg, std::vector<double>& out) {
  bool nan = false;
  TsErrorValue e = ForEachArgNumber(TsExprArgs(&arg, 1), [&](double x) {
    if (std::isnan(x)) nan = true;
    else out.push_back(x);
  });
  if (e != errOK) return Fail(r, e);
  if (nan) return Fail(r, errWrongType);
  return true;
}

// A result that is a number; an infinity or NaN (an overflow on the way) is #NUM!.
void Answer(R& r, double v) { r = std::isfinite(v) ? FloatResult(v) : ErrorResult(errOverflow); }

// ---- Roots of rate equations ----------------------------------------------------------------

// Value and slope of an equation in the rate.
struct ValueSlope {
  double F = 0.0, D = 0.0;
};

constexpr int kMaxIterations = 100;
// Steps of the search for a bracket: 0.1 * 2^64 above the guess, 2^-64 short of -1 below.
constexpr int kBracketSteps = 64;
constexpr double kTolerance = 1e-12;

bool Converged(double step, double x) {
  return std::fabs(step) <= kTolerance * std::max(1.0, std::fabs(x));
}

// A root of f above -1 (rates at or below it have no meaning): Newton's method from the guess,
// and when that leaves the domain, stalls or runs away, bisection of a bracket found by
// widening steps around the guess. Each phase is bounded: false when there is no root found
// within kMaxIterations steps.
template <class F>
bool SolveRate(F&& f, double guess, double& root) {
  double x = guess;
  for (int i = 0; i < kMaxIterations; ++i) {
    const ValueSlope v = f(x);
    if (!std::isfinite(v.F) || !std::isfinite(v.D)) break;
    if (v.F == 0.0) {
      root = x;
      return true;
    }
    if (v.D == 0.0) break;
    double next = x - v.F / v.D;
    if (!std::isfinite(next)) break;
    // Beyond -1 the equation has no meaning: go halfway there instead (a step that proves
    // nothing about a root).
    const bool clamped = !(next > -1.0);
    if (clamped) next = (x - 1.0) / 2.0;
    if (!clamped && Converged(next - x, next)) {
      root = next;
      return true;
    }
    x = next;
  }
  // A bracket: the value's sign changes between lo and hi. Toward -1 by halving the distance,
  // upward by doubling steps; points where the value overflows are stepped over.
  auto value = [&f](double at) { return f(at).F; };
  double lo = std::max(guess, -0.999999), hi = lo;
  double flo = value(lo), fhi = flo;
  if (!std::isfinite(flo)) return false;
  bool found = false;
  double down = lo, step = 0.1;
  for (int i = 0; i < kBracketSteps && !found; ++i, step *= 2.0) {
    down = (down - 1.0) / 2.0;
    const double fdown = value(down);
    if (std::isfinite(fdown)) {
      if ((fdown < 0) != (flo < 0)) {
        hi = lo, fhi = flo, lo = down, flo = fdown;
        found = true;
        break;
      }
      lo = down, flo = fdown;
    }
    const double up = hi + step;
    const double fup = value(up);
    if (std::isfinite(fup)) {
      if ((fup < 0) != (fhi < 0)) {
        lo = hi, flo = fhi, hi = up, fhi = fup;
        found = true;
        break;
      }
      hi = up, fhi = fup;
    }
  }
  if (!found) return false;
  for (int i = 0; i < 2 * kMaxIterations; ++i) {
    const double mid = lo + (hi - lo) / 2.0;
    const double fm = value(mid);
    if (fm == 0.0 || Converged(hi - lo, mid)) {
      root = mid;
      return true;
    }
    if ((fm < 0) == (flo < 0)) lo = mid, flo = fm;
    else hi = mid, fhi = fm;
  }
  return false;
}

// ---- Annuities --------------------------------------------------------------------------------

// (1 + rate)^n - 1 without the loss of digits of a small rate.
double GrowthMinusOne(double rate, double n) {
  if (rate > -1.0) return std::expm1(n * std::log1p(rate));
  return std::pow(1.0 + rate, n) - 1.0;
}

// The payment type: any nonzero number is at the start of the period.
bool ReadType(R& r, TsExprArgs a, size_t i, double& type) {
  if (!OptNumber(r, a, i, 0.0, type)) return false;
  type = type != 0.0 ? 1.0 : 0.0;
  return true;
}

double FutureValue(double rate, double nper, double pmt, double pv, double type) {
  if (rate == 0.0) return -(pv + pmt * nper);
  const double qm1 = GrowthMinusOne(rate, nper);
  return -(pv * (qm1 + 1.0) + pmt * (1.0 + rate * type) * qm1 / rate);
}

// The payment; nper = 0 gives a division by zero (an infinity or NaN). Written with the
// discount over the whole term, 1 - (1 + rate)^-nper, so that a very long term does not
// overflow on the way.
double Payment(double rate, double nper, double pv, double fv, double type) {
  if (rate == 0.0) return -(pv + fv) / nper;
  if (rate > -1.0) {
    const double l = std::log1p(rate);
    return -(pv + fv * std::exp(-nper * l)) * rate / ((1.0 + rate * type) * -std::expm1(-nper * l));
  }
  const double qm1 = GrowthMinusOne(rate, nper);
  return -(pv * (qm1 + 1.0) + fv) * rate / ((1.0 + rate * type) * qm1);
}

// The interest part of payment per (1-based) of a loan of pmt per period.
double InterestPart(double rate, double per, double pmt, double pv, double type) {
  if (type == 1.0) {
    // Paid at the start: the first payment carries no interest.
    if (per == 1.0) return 0.0;
    return (FutureValue(rate, per - 2.0, pmt, pv, 1.0) - pmt) * rate;
  }
  return FutureValue(rate, per - 1.0, pmt, pv, 0.0) * rate;
}

void FnFv(R& r, TsExprArgs a, const TsEvalCall&) {
  double rate = 0.0, nper = 0.0, pmt = 0.0, pv = 0.0, type = 0.0;
  if (!Number(r, a, 0, rate) || !Number(r, a, 1, nper) || !Number(r, a, 2, pmt) ||
      !OptNumber(r, a, 3, 0.0, pv) || !ReadType(r, a, 4, type))
    return;
  Answer(r, FutureValue(rate, nper, pmt, pv, type));
}

void FnPv(R& r, TsExprArgs a, const TsEvalCall&) {
  double rate = 0.0, nper = 0.0, pmt = 0.0, fv = 0.0, type = 0.0;
  if (!Number(r, a, 0, rate) || !Number(r, a, 1, nper) || !Number(r, a, 2, pmt) ||
      !OptNumber(r, a, 3, 0.0, fv) || !ReadType(r, a, 4, type))
    return;
  if (rate == 0.0) {
    Answer(r, -(fv + pmt * nper));
    return;
  }
  const double qm1 = GrowthMinusOne(rate, nper);
  Answer(r, -(fv + pmt * (1.0 + rate * type) * qm1 / rate) / (qm1 + 1.0));
}

void FnPmt(R& r, TsExprArgs a, const TsEvalCall&) {
  double rate = 0.0, nper = 0.0, pv = 0.0, fv = 0.0, type = 0.0;
  if (!Number(r, a, 0, rate) || !Number(r, a, 1, nper) || !Number(r, a, 2, pv) ||
      !OptNumber(r, a, 3, 0.0, fv) || !ReadType(r, a, 4, type))
    return;
  if (nper == 0.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  Answer(r, Payment(rate, nper, pv, fv, type));
}

void FnNper(R& r, TsExprArgs a, const TsEvalCall&) {
  double rate = 0.0, pmt = 0.0, pv = 0.0, fv = 0.0, type = 0.0;
  if (!Number(r, a, 0, rate) || !Number(r, a, 1, pmt) || !Number(r, a, 2, pv) ||
      !OptNumber(r, a, 3, 0.0, fv) || !ReadType(r, a, 4, type))
    return;
  if (rate == 0.0) {
    if (pmt == 0.0) r = ErrorResult(errOverflow);
    else Answer(r, -(pv + fv) / pmt);
    return;
  }
  const double num = pmt * (1.0 + rate * type) - fv * rate;
  const double den = pmt * (1.0 + rate * type) + pv * rate;
  if (den == 0.0 || num / den <= 0.0 || rate <= -1.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  Answer(r, std::log(num / den) / std::log1p(rate));
}

// IPMT(rate, per, nper, pv [, fv [, type]]) and PPMT: per runs from 1 to nper.
template <bool Principal>
void FnPaymentPart(R& r, TsExprArgs a, const TsEvalCall&) {
  double rate = 0.0, per = 0.0, nper = 0.0, pv = 0.0, fv = 0.0, type = 0.0;
  if (!Number(r, a, 0, rate) || !Number(r, a, 1, per) || !Number(r, a, 2, nper) ||
      !Number(r, a, 3, pv) || !OptNumber(r, a, 4, 0.0, fv) || !ReadType(r, a, 5, type))
    return;
  if (per < 1.0 || per > nper) {
    r = ErrorResult(errOverflow);
    return;
  }
  const double pmt = Payment(rate, nper, pv, fv, type);
  const double interest = InterestPart(rate, per, pmt, pv, type);
  Answer(r, Principal ? pmt - interest : interest);
}

// CUMIPMT and CUMPRINC(rate, nper, pv, start, end, type): the interest (or principal) paid
// in periods start to end. The principal paid is what the balance fell by, so that a long
// loan costs no more than a short one. The balance after m periods is
// pv * (1 - q^(m - nper)) / (1 - q^-nper); a payment in advance repays principal only in the
// first period, and the balance falls by (1 + rate) times the principal repaid after it.
template <bool Principal>
void FnCumulative(R& r, TsExprArgs a, const TsEvalCall&) {
  double rate = 0.0, nper = 0.0, pv = 0.0, start = 0.0, end = 0.0, type = 0.0;
  if (!Number(r, a, 0, rate) || !Number(r, a, 1, nper) || !Number(r, a, 2, pv) ||
      !Number(r, a, 3, start) || !Number(r, a, 4, end) || !Number(r, a, 5, type))
    return;
  start = std::trunc(start);
  end = std::trunc(end);
  if (rate <= 0.0 || nper <= 0.0 || pv <= 0.0 || start < 1.0 || end < start || end > nper ||
      (type != 0.0 && type != 1.0)) {
    r = ErrorResult(errOverflow);
    return;
  }
  const double pmt = Payment(rate, nper, pv, 0.0, type);
  const double l = std::log1p(rate);
  const double whole = std::expm1(-nper * l);
  auto balance = [&](double m) { return pv * std::expm1((m - nper) * l) / whole; };
  double principal = 0.0;
  double from = start;
  if (type == 1.0 && start == 1.0) {
    principal = pmt;
    from = 2.0;
  }
  if (from <= end) principal += (balance(end) - balance(from - 1.0)) / (1.0 + rate * type);
  Answer(r, Principal ? principal : pmt * (end - start + 1.0) - principal);
}

// The rate of an annuity: a root of the identity, from the guess (default 10 %).
void FnRate(R& r, TsExprArgs a, const TsEvalCall&) {
  double nper = 0.0, pmt = 0.0, pv = 0.0, fv = 0.0, type = 0.0, guess = 0.0;
  if (!Number(r, a, 0, nper) || !Number(r, a, 1, pmt) || !Number(r, a, 2, pv) ||
      !OptNumber(r, a, 3, 0.0, fv) || !ReadType(r, a, 4, type) ||
      !OptNumber(r, a, 5, 0.1, guess))
    return;
  if (nper <= 0.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  auto f = [&](double rate) {
    ValueSlope v;
    if (rate == 0.0) {
      v.F = pv + pmt * nper + fv;
      v.D = pv * nper + pmt * (nper * (nper - 1.0) / 2.0 + type * nper);
      return v;
    }
    const double qm1 = GrowthMinusOne(rate, nper);
    const double q = qm1 + 1.0;
    const double dq = nper * q / (1.0 + rate);
    const double g = (1.0 + rate * type) * qm1 / rate;
    const double dg = type * qm1 / rate + (1.0 + rate * type) * (dq * rate - qm1) / (rate * rate);
    v.F = pv * q + pmt * g + fv;
    v.D = pv * dq + pmt * dg;
    return v;
  };
  double root = 0.0;
  if (SolveRate(f, guess, root)) Answer(r, root);
  else r = ErrorResult(errOverflow);
}

// ---- Cash flows -------------------------------------------------------------------------------

// NPV(rate, value1, ...): the values discounted from the end of periods 1, 2, ...
void FnNpv(R& r, TsExprArgs a, const TsEvalCall&) {
  double rate = 0.0;
  if (!Number(r, a, 0, rate)) return;
  if (rate == -1.0) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  const double v = 1.0 / (1.0 + rate);
  double factor = 1.0, sum = 0.0;
  bool nan = false;
  TsErrorValue e = ForEachArgNumber(a.subspan(1), [&](double x) {
    if (std::isnan(x)) nan = true;
    factor *= v;
    sum += x * factor;
  });
  if (e != errOK) r = ErrorResult(e);
  else if (nan) r = ErrorResult(errWrongType);
  else Answer(r, sum);
}

// Net present value of flows at periods 0, 1, ... and its slope in the rate.
ValueSlope FlowsValue(const std::vector<double>& flows, double rate) {
  const double v = 1.0 / (1.0 + rate);
  ValueSlope out;
  double p = 1.0;  // v^i
  for (size_t i = 0; i < flows.size(); ++i) {
    out.F += flows[i] * p;
    out.D -= static_cast<double>(i) * flows[i] * p * v;
    p *= v;
  }
  return out;
}

// Cash flows to find a rate for need money both paid and received.
bool HasBothSigns(const std::vector<double>& v) {
  bool pos = false, neg = false;
  for (double x : v) pos = pos || x > 0.0, neg = neg || x < 0.0;
  return pos && neg;
}

void FnIrr(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty()) {
    r = ErrorResult(errArgError);
    return;
  }
  std::vector<double> flows;
  double guess = 0.0;
  if (!NumbersOf(r, a[0], flows) || !OptNumber(r, a, 1, 0.1, guess)) return;
  double root = 0.0;
  if (HasBothSigns(flows) &&
      SolveRate([&flows](double rate) { return FlowsValue(flows, rate); }, guess, root))
    Answer(r, root);
  else
    r = ErrorResult(errOverflow);
}

// MIRR(values, finance rate, reinvest rate): payments financed at one rate, receipts
// reinvested at the other.
void FnMirr(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty()) {
    r = ErrorResult(errArgError);
    return;
  }
  std::vector<double> flows;
  double finance = 0.0, reinvest = 0.0;
  if (!NumbersOf(r, a[0], flows) || !Number(r, a, 1, finance) || !Number(r, a, 2, reinvest))
    return;
  if (finance == -1.0 || reinvest == -1.0) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  double pos = 0.0, neg = 0.0;
  const double vf = 1.0 / (1.0 + finance), vr = 1.0 / (1.0 + reinvest);
  double pf = 1.0, pr = 1.0;
  for (double x : flows) {
    if (x > 0.0) pos += x * pr;
    else neg += x * pf;
    pf *= vf;
    pr *= vr;
  }
  if (pos == 0.0 || neg == 0.0 || flows.size() < 2) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  const double n = static_cast<double>(flows.size());
  // Receipts grown to the end, payments as of the start.
  const double grown = pos * std::pow(1.0 + reinvest, n - 1.0);
  Answer(r, std::pow(-grown / neg, 1.0 / (n - 1.0)) - 1.0);
}

// The flows and their dates of XNPV and XIRR: as many of each (else #NUM!), none before the
// first date.
bool DatedFlows(R& r, const R& values, const R& dates, std::vector<double>& v,
                std::vector<double>& d) {
  if (!NumbersOf(r, values, v) || !NumbersOf(r, dates, d)) return false;
  if (v.size() != d.size() || v.empty()) return Fail(r, errOverflow);
  for (double& x : d) {
    x = std::trunc(x);
    if (x < d[0]) return Fail(r, errOverflow);
  }
  return true;
}

ValueSlope DatedValue(const std::vector<double>& v, const std::vector<double>& d, double rate) {
  ValueSlope out;
  const double base = std::log1p(rate);
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = (d[i] - d[0]) / 365.0;
    const double p = std::exp(-t * base);
    out.F += v[i] * p;
    out.D -= t * v[i] * p / (1.0 + rate);
  }
  return out;
}

void FnXnpv(R& r, TsExprArgs a, const TsEvalCall&) {
  double rate = 0.0;
  std::vector<double> v, d;
  if (!Number(r, a, 0, rate) || a.size() < 3 || !DatedFlows(r, a[1], a[2], v, d)) {
    if (a.size() < 3) r = ErrorResult(errArgError);
    return;
  }
  if (rate <= -1.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  Answer(r, DatedValue(v, d, rate).F);
}

void FnXirr(R& r, TsExprArgs a, const TsEvalCall&) {
  std::vector<double> v, d;
  double guess = 0.0;
  if (a.size() < 2) {
    r = ErrorResult(errArgError);
    return;
  }
  if (!DatedFlows(r, a[0], a[1], v, d) || !OptNumber(r, a, 2, 0.1, guess)) return;
  double root = 0.0;
  if (HasBothSigns(v) &&
      SolveRate([&](double rate) { return DatedValue(v, d, rate); }, guess, root))
    Answer(r, root);
  else
    r = ErrorResult(errOverflow);
}

// FVSCHEDULE(principal, rates): grown by each rate in turn.
void FnFvSchedule(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 0.0;
  std::vector<double> rates;
  if (!Number(r, a, 0, p)) return;
  if (a.size() < 2) {
    r = ErrorResult(errArgError);
    return;
  }
  if (!NumbersOf(r, a[1], rates)) return;
  for (double x : rates) p *= 1.0 + x;
  Answer(r, p);
}

// ---- Depreciation -----------------------------------------------------------------------------

void FnSln(R& r, TsExprArgs a, const TsEvalCall&) {
  double cost = 0.0, salvage = 0.0, life = 0.0;
  if (!Number(r, a, 0, cost) || !Number(r, a, 1, salvage) || !Number(r, a, 2, life)) return;
  if (life == 0.0) r = ErrorResult(errDivideByZero);
  else Answer(r, (cost - salvage) / life);
}

void FnSyd(R& r, TsExprArgs a, const TsEvalCall&) {
  double cost = 0.0, salvage = 0.0, life = 0.0, per = 0.0;
  if (!Number(r, a, 0, cost) || !Number(r, a, 1, salvage) || !Number(r, a, 2, life) ||
      !Number(r, a, 3, per))
    return;
  // Beyond the life the formula would go on into negative depreciation.
  if (life <= 0.0 || per <= 0.0 || per > life) {
    r = ErrorResult(errOverflow);
    return;
  }
  Answer(r, (cost - salvage) * (life - per + 1.0) * 2.0 / (life * (life + 1.0)));
}

// Double-declining (or factor-declining) balance of one period: the book value falls by
// factor / life of itself each period, never below the salvage.
double DecliningPeriod(double cost, double salvage, double life, double period, double factor) {
  const double rate = std::min(factor / life, 1.0);
  const double before = rate == 1.0 ? (period <= 1.0 ? cost : 0.0)
                                    : cost * std::pow(1.0 - rate, period - 1.0);
  const double after = rate == 1.0 ? 0.0 : cost * std::pow(1.0 - rate, period);
  const double dep = after < salvage ? before - salvage : before - after;
  return std::max(dep, 0.0);
}

void FnDdb(R& r, TsExprArgs a, const TsEvalCall&) {
  double cost = 0.0, salvage = 0.0, life = 0.0, period = 0.0, factor = 0.0;
  if (!Number(r, a, 0, cost) || !Number(r, a, 1, salvage) || !Number(r, a, 2, life) ||
      !Number(r, a, 3, period) || !OptNumber(r, a, 4, 2.0, factor))
    return;
  if (cost < 0.0 || salvage < 0.0 || salvage > cost || life <= 0.0 || factor <= 0.0 ||
      period < 1.0 || period > life) {
    r = ErrorResult(errOverflow);
    return;
  }
  Answer(r, DecliningPeriod(cost, salvage, life, period, factor));
}

// Fixed-declining balance: a rate rounded to three decimals; the first year counts the months
// given, a last year beyond the life the months left over.
void FnDb(R& r, TsExprArgs a, const TsEvalCall&) {
  double cost = 0.0, salvage = 0.0, life = 0.0, period = 0.0, month = 0.0;
  if (!Number(r, a, 0, cost) || !Number(r, a, 1, salvage) || !Number(r, a, 2, life) ||
      !Number(r, a, 3, period) || !OptNumber(r, a, 4, 12.0, month))
    return;
  period = std::trunc(period);
  month = std::trunc(month);
  if (cost <= 0.0 || salvage < 0.0 || salvage > cost || life <= 0.0 || period < 1.0 ||
      month < 1.0 || month > 12.0 || period > life + 1.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  const double rate = std::round((1.0 - std::pow(salvage / cost, 1.0 / life)) * 1000.0) / 1000.0;
  const double first = cost * rate * month / 12.0;
  if (period == 1.0) {
    Answer(r, first);
    return;
  }
  // Book value at the start of the period: after the first year it falls by the rate.
  const double value = (cost - first) * std::pow(1.0 - rate, std::min(period, life + 1.0) - 2.0);
  Answer(r, period > life ? value * rate * (12.0 - month) / 12.0 : value * rate);
}

// Periods a variable-declining schedule is worked out for, one by one.
constexpr double kMaxSchedulePeriods = 1e6;

// VDB(cost, salvage, life, start, end [, factor [, no switch]]): the declining balance from
// start to end, switching to straight line over the remaining life once that gives more
// (unless told not to). Periods are worked out one by one; a part of a period counts its part.
void FnVdb(R& r, TsExprArgs a, const TsEvalCall&) {
  double cost = 0.0, salvage = 0.0, life = 0.0, start = 0.0, end = 0.0, factor = 0.0;
  if (!Number(r, a, 0, cost) || !Number(r, a, 1, salvage) || !Number(r, a, 2, life) ||
      !Number(r, a, 3, start) || !Number(r, a, 4, end) || !OptNumber(r, a, 5, 2.0, factor))
    return;
  bool noSwitch = false;
  if (HasArg(a, 6)) {
    double s = 0.0;
    if (!Number(r, a, 6, s)) return;
    noSwitch = s != 0.0;
  }
  if (cost < 0.0 || salvage < 0.0 || salvage > cost || life <= 0.0 || start < 0.0 ||
      end < start || end > life || factor <= 0.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  const double last = std::ceil(end);
  if (last > kMaxSchedulePeriods) {
    r = ErrorResult(errOverflow);
    return;
  }
  const double rate = std::min(factor / life, 1.0);
  double book = cost, total = 0.0, straight = 0.0;
  bool switched = false;
  for (double p = 1.0; p <= last; p += 1.0) {
    double dep = 0.0;
    if (switched) {
      dep = straight;
    } else {
      dep = std::min(book * rate, std::max(book - salvage, 0.0));
      if (!noSwitch) {
        const double left = life - (p - 1.0);
        const double sl = left > 0.0 ? (book - salvage) / left : 0.0;
        if (sl > dep) {
          switched = true;
          straight = sl;
          dep = sl;
        }
      }
    }
    dep = std::min(dep, std::max(book - salvage, 0.0));
    // The part of period [p - 1, p] within [start, end].
    const double part = std::min(end, p) - std::max(start, p - 1.0);
    if (part > 0.0) total += dep * part;
    book -= dep;
  }
  Answer(r, total);
}

// ---- Interest conversions and others --------------------------------------------------------

void FnEffect(R& r, TsExprArgs a, const TsEvalCall&) {
  double nominal = 0.0, n = 0.0;
  if (!Number(r, a, 0, nominal) || !Number(r, a, 1, n)) return;
  n = std::trunc(n);
  if (nominal < 0.0 || n < 1.0) r = ErrorResult(errOverflow);
  else Answer(r, GrowthMinusOne(nominal / n, n));
}

void FnNominal(R& r, TsExprArgs a, const TsEvalCall&) {
  double effect = 0.0, n = 0.0;
  if (!Number(r, a, 0, effect) || !Number(r, a, 1, n)) return;
  n = std::trunc(n);
  if (effect <= 0.0 || n < 1.0) r = ErrorResult(errOverflow);
  else Answer(r, n * GrowthMinusOne(effect, 1.0 / n));
}

// DOLLARDE and DOLLARFR(x, fraction): the part after the point read as (or written as) so
// many parts of the fraction, in as many digits as the fraction has.
template <bool ToDecimal>
void FnDollarFraction(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, f = 0.0;
  if (!Number(r, a, 0, x) || !Number(r, a, 1, f)) return;
  f = std::trunc(f);
  if (f < 0.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  if (f == 0.0) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  const double whole = std::trunc(x);
  const double scale = std::pow(10.0, std::ceil(std::log10(f)));
  const double frac = x - whole;
  Answer(r, whole + (ToDecimal ? frac * scale / f : frac * f / scale));
}

void FnIspmt(R& r, TsExprArgs a, const TsEvalCall&) {
  double rate = 0.0, per = 0.0, nper = 0.0, pv = 0.0;
  if (!Number(r, a, 0, rate) || !Number(r, a, 1, per) || !Number(r, a, 2, nper) ||
      !Number(r, a, 3, pv))
    return;
  if (nper == 0.0) r = ErrorResult(errDivideByZero);
  else Answer(r, pv * rate * (per / nper - 1.0));
}

void FnPduration(R& r, TsExprArgs a, const TsEvalCall&) {
  double rate = 0.0, pv = 0.0, fv = 0.0;
  if (!Number(r, a, 0, rate) || !Number(r, a, 1, pv) || !Number(r, a, 2, fv)) return;
  if (rate <= 0.0 || pv <= 0.0 || fv <= 0.0) r = ErrorResult(errOverflow);
  else Answer(r, (std::log(fv) - std::log(pv)) / std::log1p(rate));
}

void FnRri(R& r, TsExprArgs a, const TsEvalCall&) {
  double nper = 0.0, pv = 0.0, fv = 0.0;
  if (!Number(r, a, 0, nper) || !Number(r, a, 1, pv) || !Number(r, a, 2, fv)) return;
  if (nper <= 0.0 || pv == 0.0) r = ErrorResult(errOverflow);
  else Answer(r, std::pow(fv / pv, 1.0 / nper) - 1.0);
}

const TsFunctionHandlerEntry kFinance[] = {
    {"PMT", FnPmt},
    {"PV", FnPv},
    {"FV", FnFv},
    {"NPV", FnNpv},
    {"IRR", FnIrr},
    {"RATE", FnRate},
    {"NPER", FnNper},
    {"IPMT", FnPaymentPart<false>},
    {"PPMT", FnPaymentPart<true>},
    {"XNPV", FnXnpv},
    {"XIRR", FnXirr},
    {"MIRR", FnMirr},
    {"SLN", FnSln},
    {"DB", FnDb},
    {"DDB", FnDdb},
    {"SYD", FnSyd},
    {"VDB", FnVdb},
    {"CUMIPMT", FnCumulative<false>},
    {"CUMPRINC", FnCumulative<true>},
    {"EFFECT", FnEffect},
    {"NOMINAL", FnNominal},
    {"FVSCHEDULE", FnFvSchedule},
    {"DOLLARDE", FnDollarFraction<true>},
    {"DOLLARFR", FnDollarFraction<false>},
    {"ISPMT", FnIspmt},
    {"PDURATION", FnPduration},
    {"RRI", FnRri},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> FinanceFunctionHandlers() { return kFinance; }

}  // namespace orla
