// Statistics functions: the numeric aggregates over the numbers of all arguments (ranges give
// their stored number and date/time cells only), the counters COUNTA and COUNTBLANK, and the
// criteria functions COUNTIF, SUMIF and AVERAGEIF (criteria.h).
#include <cmath>

#include "formula/args.h"
#include "formula/criteria.h"
#include "formula/eval.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// The numbers of the arguments; false with the result set when an argument is an error or a
// value is no number (a referenced text cell that does not read as one): #VALUE!.
bool CollectNumbers(R& r, TsExprArgs a, TsExprFloatArray& v) {
  TsErrorValue e;
  ArgsToFloatArray(a, v, e);
  if (e != errOK) {
    r = ErrorResult(e);
    return false;
  }
  for (double x : v)
    if (std::isnan(x)) {
      r = ErrorResult(errWrongType);
      return false;
    }
  return true;
}

double Sum(const TsExprFloatArray& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}

double Mean(const TsExprFloatArray& v) { return Sum(v) / static_cast<double>(v.size()); }

double SquaredDeviations(const TsExprFloatArray& v) {
  double m = Mean(v), s = 0.0;
  for (double x : v) s += (x - m) * (x - m);
  return s;
}

void FnSum(R& r, TsExprArgs a, const TsEvalCall&) {
  TsExprFloatArray v;
  if (CollectNumbers(r, a, v)) r = FloatResult(Sum(v));
}

void FnSumSq(R& r, TsExprArgs a, const TsEvalCall&) {
  TsExprFloatArray v;
  if (!CollectNumbers(r, a, v)) return;
  double s = 0.0;
  for (double x : v) s += x * x;
  r = FloatResult(s);
}

void FnProduct(R& r, TsExprArgs a, const TsEvalCall&) {
  TsExprFloatArray v;
  if (!CollectNumbers(r, a, v)) return;
  double p = 1.0;
  for (double x : v) p *= x;
  r = FloatResult(p);
}

// The mean of nothing is no number: #DIV/0!.
void FnAverage(R& r, TsExprArgs a, const TsEvalCall&) {
  TsExprFloatArray v;
  if (!CollectNumbers(r, a, v)) return;
  r = v.empty() ? ErrorResult(errDivideByZero) : FloatResult(Mean(v));
}

void FnAveDev(R& r, TsExprArgs a, const TsEvalCall&) {
  TsExprFloatArray v;
  if (!CollectNumbers(r, a, v)) return;
  if (v.empty()) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  double m = Mean(v);
  for (double& x : v) x = std::fabs(x - m);
  r = FloatResult(Mean(v));
}

// MAX and MIN of nothing are 0.
void FnMax(R& r, TsExprArgs a, const TsEvalCall&) {
  TsExprFloatArray v;
  if (!CollectNumbers(r, a, v)) return;
  double m = v.empty() ? 0.0 : v[0];
  for (double x : v) m = x > m ? x : m;
  r = FloatResult(m);
}

void FnMin(R& r, TsExprArgs a, const TsEvalCall&) {
  TsExprFloatArray v;
  if (!CollectNumbers(r, a, v)) return;
  double m = v.empty() ? 0.0 : v[0];
  for (double x : v) m = x < m ? x : m;
  r = FloatResult(m);
}

// A value that is no number (a referenced text cell that does not read as one) is not counted.
void FnCount(R& r, TsExprArgs a, const TsEvalCall&) {
  TsExprFloatArray v;
  TsErrorValue e;
  ArgsToFloatArray(a, v, e);
  if (e != errOK) {
    r = ErrorResult(e);
    return;
  }
  int64_t n = 0;
  for (double x : v) n += std::isnan(x) ? 0 : 1;
  r = IntegerResult(n);
}

// The sample (n - 1) or population (n) variance; too few values give #DIV/0!.
void Variance(R& r, TsExprArgs a, bool sample, bool root) {
  TsExprFloatArray v;
  if (!CollectNumbers(r, a, v)) return;
  size_t least = sample ? 2 : 1;
  if (v.size() < least) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  double var = SquaredDeviations(v) / static_cast<double>(sample ? v.size() - 1 : v.size());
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
