// Statistics functions: the numeric aggregates over the numbers of all arguments (references
// give their stored number and date/time cells only, values given directly convert), the counters COUNTA and COUNTBLANK, and the
// criteria functions COUNTIF, SUMIF and AVERAGEIF (criteria.h).
#include <cmath>

#include "orla/formula/args.h"
#include "orla/formula/criteria.h"
#include "orla/formula/eval.h"
#include "orla/formula/range_sums.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// Hands the numbers of the arguments to fn, walking ranges without collecting them; false with
// the result set when an argument is an error or holds one (the first in argument and range
// order), or when a value given directly is no number (a text that does not read as one):
// #VALUE!, never a NaN result.
template <class F>
bool WalkNumbers(R& r, TsExprArgs a, F&& fn) {
  bool nan = false;
  TsErrorValue e = ForEachArgNumber(a, [&](double x) {
    if (std::isnan(x)) nan = true;
    else fn(x);
  });
  if (e != errOK) r = ErrorResult(e);
  else if (nan) r = ErrorResult(errWrongType);
  return e == errOK && !nan;
}

struct SumCount {
  double Sum = 0.0;
  uint64_t N = 0;
  double Mean() const { return Sum / static_cast<double>(N); }
};

bool SumAndCount(R& r, TsExprArgs a, SumCount& s) {
  return WalkNumbers(r, a, [&s](double x) {
    s.Sum += x;
    ++s.N;
  });
}

void FnSum(R& r, TsExprArgs a, const TsEvalCall& call) {
  // A range sharing its first cell with ranges summed before reads only what they did not.
  // Not under MULTIPLE.OPERATIONS: what it assumes is not in the kept sums.
  TsRangeSums::Fold f;
  if (call.RangeSums && !call.WhatIf && a.size() == 1 && call.RangeSums->Sum(a[0], f)) {
    if (f.Error != errOK) r = ErrorResult(f.Error);
    else if (f.Nan) r = ErrorResult(errWrongType);
    else r = FloatResult(f.Sum);
    return;
  }
  SumCount s;
  if (SumAndCount(r, a, s)) r = FloatResult(s.Sum);
}

void FnSumSq(R& r, TsExprArgs a, const TsEvalCall&) {
  double s = 0.0;
  if (WalkNumbers(r, a, [&s](double x) { s += x * x; })) r = FloatResult(s);
}

void FnProduct(R& r, TsExprArgs a, const TsEvalCall&) {
  double p = 1.0;
  if (WalkNumbers(r, a, [&p](double x) { p *= x; })) r = FloatResult(p);
}

// The mean of nothing is no number: #DIV/0!.
void FnAverage(R& r, TsExprArgs a, const TsEvalCall&) {
  SumCount s;
  if (SumAndCount(r, a, s)) r = s.N == 0 ? ErrorResult(errDivideByZero) : FloatResult(s.Mean());
}

// Deviations from the mean take a second walk over the same numbers.
void FnAveDev(R& r, TsExprArgs a, const TsEvalCall&) {
  SumCount s;
  if (!SumAndCount(r, a, s)) return;
  if (s.N == 0) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  double m = s.Mean(), dev = 0.0;
  WalkNumbers(r, a, [&](double x) { dev += std::fabs(x - m); });
  r = FloatResult(dev / static_cast<double>(s.N));
}

// MAX and MIN of nothing are 0.
template <bool Max>
void Extreme(R& r, TsExprArgs a) {
  double m = 0.0;
  bool first = true;
  if (!WalkNumbers(r, a, [&](double x) {
        if (first || (Max ? x > m : x < m)) m = x;
        first = false;
      }))
    return;
  r = FloatResult(m);
}

void FnMax(R& r, TsExprArgs a, const TsEvalCall&) { Extreme<true>(r, a); }
void FnMin(R& r, TsExprArgs a, const TsEvalCall&) { Extreme<false>(r, a); }

// A value that is no number (a text that does not read as one) is not counted, nor is an
// error cell of a reference.
void FnCount(R& r, TsExprArgs a, const TsEvalCall&) {
  int64_t n = 0;
  TsErrorValue e =
      ForEachArgNumber(a, [&n](double x) { n += std::isnan(x) ? 0 : 1; }, /*skipCellErrors=*/true);
  r = e != errOK ? ErrorResult(e) : IntegerResult(n);
}

// The sample (n - 1) or population (n) variance; too few values give #DIV/0!.
void Variance(R& r, TsExprArgs a, bool sample, bool root) {
  SumCount s;
  if (!SumAndCount(r, a, s)) return;
  uint64_t least = sample ? 2 : 1;
  if (s.N < least) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  double m = s.Mean(), sq = 0.0;
  WalkNumbers(r, a, [&](double x) { sq += (x - m) * (x - m); });
  double var = sq / static_cast<double>(sample ? s.N - 1 : s.N);
  r = FloatResult(root ? std::sqrt(var) : var);
}

void FnVar(R& r, TsExprArgs a, const TsEvalCall&) { Variance(r, a, true, false); }
void FnVarP(R& r, TsExprArgs a, const TsEvalCall&) { Variance(r, a, false, false); }
void FnStDev(R& r, TsExprArgs a, const TsEvalCall&) { Variance(r, a, true, true); }
void FnStDevP(R& r, TsExprArgs a, const TsEvalCall&) { Variance(r, a, false, true); }

// ---- Counters -------------------------------------------------------------------------------

bool HasValue(const TCell* c) {
  if (!c) return false;
  switch (c->ContentType) {
    case ctNumber:
    case ctDateTime:
    case ctBoolean: return true;
    case ctText: return !c->TextValue().empty();
    case ctError: return c->ErrorValue != errOK;
    default: return false;
  }
}

bool IsBlankCell(const TCell* c) {
  return !c || c->ContentType == ctEmpty || (c->ContentType == ctText && c->TextValue().empty()) ||
         (c->ContentType == ctError && c->ErrorValue == errOK);
}

// Ranges are read on their own sheet, not on the sheet of the formula.
void FnCountA(R& r, TsExprArgs a, const TsEvalCall&) {
  int64_t n = 0;
  for (const R& x : a) {
    switch (x.ResultType) {
      case rtBoolean:
      case rtInteger:
      case rtFloat:
      case rtDateTime: ++n; break;
      case rtString: n += x.ResString.empty() ? 0 : 1; break;
      case rtError: n += x.ResError != errOK ? 1 : 0; break;
      case rtCell: n += HasValue(ArgToCell(x)) ? 1 : 0; break;
      case rtCellRange:
        ForEachRangeCell(x, [&n](const TCell& c) { n += HasValue(&c) ? 1 : 0; });
        break;
      case rtArray:
        if (const TsArrayValue* arr = ArrayOf(x))
          for (const TsArrayItem& it : arr->Items) n += it.Type != rtEmpty ? 1 : 0;
        break;
      default: break;
    }
  }
  r = IntegerResult(n);
}

void FnCountBlank(R& r, TsExprArgs a, const TsEvalCall&) {
  int64_t n = 0;
  if (!a.empty()) {
    const R& x = a[0];
    switch (x.ResultType) {
      case rtEmpty: n = 1; break;
      case rtCell: n = IsBlankCell(ArgToCell(x)) ? 1 : 0; break;
      case rtCellRange: {
        // Positions without a stored cell are blank: the area less the stored cells that are not.
        uint64_t blank = RangeArea(x);
        ForEachRangeCell(x, [&blank](const TCell& c) { blank -= IsBlankCell(&c) ? 0 : 1; });
        n = static_cast<int64_t>(blank);
        break;
      }
      default: break;
    }
  }
  r = IntegerResult(n);
}

void FnCountIf(R& r, TsExprArgs a, const TsEvalCall&) {
  r = AggregateByCriterion(a, TsCriteriaMode::Count);
}
void FnSumIf(R& r, TsExprArgs a, const TsEvalCall&) {
  r = AggregateByCriterion(a, TsCriteriaMode::Sum);
}
void FnAverageIf(R& r, TsExprArgs a, const TsEvalCall&) {
  r = AggregateByCriterion(a, TsCriteriaMode::Average);
}

const TsFunctionHandlerEntry kStatistics[] = {
    {"AVEDEV", FnAveDev},   {"AVERAGE", FnAverage}, {"AVERAGEIF", FnAverageIf},
    {"COUNT", FnCount},     {"COUNTA", FnCountA},   {"COUNTBLANK", FnCountBlank},
    {"COUNTIF", FnCountIf}, {"MAX", FnMax},         {"MIN", FnMin},
    {"PRODUCT", FnProduct}, {"STDEV", FnStDev},     {"STDEVP", FnStDevP},
    {"SUM", FnSum},         {"SUMIF", FnSumIf},     {"SUMSQ", FnSumSq},
    {"VAR", FnVar},         {"VARP", FnVarP},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> StatisticsFunctionHandlers() { return kStatistics; }

}  // namespace orla
