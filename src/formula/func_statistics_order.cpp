// Statistics of order and spread: order statistics (MEDIAN, LARGE, PERCENTILE, QUARTILE,
// RANK, ...), the moments (variance, skew, kurtosis), the ...A aggregates that read text and
// booleans of references as numbers, the regression of pairs (CORREL, SLOPE, FORECAST, ...)
// and FREQUENCY. Order statistics select (nth_element) rather than sort, so that one value of
// a large range costs a linear pass. Out-of-range numeric arguments give #NUM!.
#include <algorithm>
#include <cmath>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "orla/formula/args.h"
#include "orla/formula/array_value.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"

namespace orla {

namespace {

using R = TsExpressionResult;
using Values = std::vector<double>;

// ---- Reading arguments ----------------------------------------------------------------------

// Room for the values of the arguments: a range holds at most its area and at most the cells
// its sheets store. Reserved up front, a large range is not copied over and over as it grows.
size_t CapacityHint(TsExprArgs a) {
  uint64_t n = 0;
  for (const R& x : a) {
    if (x.ResultType == rtCellRange && x.Book) {
      uint64_t stored = 0;
      for (int32_t s = x.ResCellRange.Sheet1; s <= x.ResCellRange.Sheet2; ++s)
        if (const TsCells* cells = x.Book->CalcSheetCells(s)) stored += cells->Count();
      n += std::min(RangeArea(x), stored);
    } else if (const TsArrayValue* arr = ArrayOf(x)) {
      n += arr->Items.size();
    } else {
      ++n;
    }
  }
  return static_cast<size_t>(n);
}

// The values of one call, kept from call to call so that a large range neither allocates nor
// faults in its memory afresh each time. Handlers take it once; nothing they call evaluates
// another formula.
Values& CallValues() {
  thread_local Values v;
  v.clear();
  return v;
}

// The numbers of the arguments as the plain aggregates read them (references: number and date
// cells only; values given directly convert). False with r set on an error, or #VALUE! for a
// value given directly that is no number.
bool CollectNumbers(R& r, TsExprArgs a, Values& v) {
  v.reserve(v.size() + CapacityHint(a));
  bool nan = false;
  TsErrorValue e = ForEachArgNumber(a, [&](double x) {
    if (std::isnan(x)) nan = true;
    else v.push_back(x);
  });
  if (e != errOK) r = ErrorResult(e);
  else if (nan) r = ErrorResult(errWrongType);
  return e == errOK && !nan;
}

bool CollectNumbers(R& r, const R& one, Values& v) {
  return CollectNumbers(r, TsExprArgs(&one, 1), v);
}

// A cell as the ...A functions read it: text counts 0, a boolean 1 or 0, an empty cell not at
// all. Returns false for an error cell (e set).
bool CellValueA(const TCell& c, Values& v, TsErrorValue& e) {
  switch (c.ContentType) {
    case ctNumber: v.push_back(c.NumberValue); break;
    case ctDateTime: v.push_back(DateCellSerial(c)); break;
    case ctBoolean: v.push_back(c.BoolValue ? 1.0 : 0.0); break;
    case ctText: v.push_back(0.0); break;
    case ctError:
      if (c.ErrorValue != errOK) {
        e = c.ErrorValue;
        return false;
      }
      break;
    default: break;
  }
  return true;
}

// The values of the arguments as the ...A functions read them: in references and arrays text
// is 0 and booleans 1 or 0; values given directly convert, text that is no number to 0.
bool CollectValuesA(R& r, TsExprArgs a, Values& v) {
  v.reserve(v.size() + CapacityHint(a));
  TsErrorValue e = errOK;
  for (const R& x : a) {
    switch (x.ResultType) {
      case rtError: e = x.ResError; break;
      case rtCellRange:
        ForEachRangeCell(x, [&](const TCell& c) {
          if (e == errOK) CellValueA(c, v, e);
        });
        break;
      case rtCell:
        if (const TCell* c = ArgToCell(x)) CellValueA(*c, v, e);
        break;
      case rtArray:
        if (const TsArrayValue* arr = ArrayOf(x))
          for (const TsArrayItem& it : arr->Items) {
            if (it.Type == rtError) {
              e = it.Err;
              break;
            }
            if (it.Type == rtFloat || it.Type == rtBoolean) v.push_back(it.Num);
            else if (it.Type == rtString) v.push_back(0.0);
          }
        break;
      case rtBoolean:
      case rtInteger:
      case rtFloat:
      case rtDateTime:
      case rtString:
      case rtHyperlink: {
        // Text given directly counts as the number it reads as, else as 0, as in a reference.
        double d = ArgToFloat(x);
        v.push_back(std::isnan(d) ? 0.0 : d);
        break;
      }
      default: break;
    }
    if (e != errOK) {
      r = ErrorResult(e);
      return false;
    }
  }
  return true;
}

// A numeric argument; false with #VALUE! set when it is no number.
bool NumberArg(R& r, const R& x, double& d) {
  d = ArgToFloat(x);
  if (!std::isnan(d)) return true;
  r = ErrorResult(errWrongType);
  return false;
}

// x rounded down, except that a value within rounding noise below a whole number is that
// number (0.29 * 100 is 28.999999999999996).
double ApproxFloor(double x) {
  double n = std::round(x);
  if (std::fabs(x - n) <= 4e-15 * std::max(1.0, std::fabs(x))) return n;
  return std::floor(x);
}

// ---- Order statistics -----------------------------------------------------------------------

// The k-th smallest (from 0) of v, whose order it changes.
double Select(Values& v, size_t k) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// The value at the fractional 0-based position pos (0 <= pos <= n - 1) of v in ascending
// order, interpolated between its neighbours: one selection and a scan for the next value.
double Interpolated(Values& v, double pos) {
  double lower = ApproxFloor(pos);
  size_t k = static_cast<size_t>(lower);
  double frac = pos - lower;
  double a = Select(v, k);
  if (frac <= 0.0 || k + 1 >= v.size()) return a;
  double b = *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(k) + 1, v.end());
  return a + frac * (b - a);
}

double Median(Values& v) {
  size_t n = v.size(), h = n / 2;
  double upper = Select(v, h);
  if (n % 2 == 1) return upper;
  double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h));
  return (lower + upper) / 2.0;
}

void FnMedian(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (!CollectNumbers(r, a, v)) return;
  r = v.empty() ? ErrorResult(errOverflow) : FloatResult(Median(v));
}

// The most frequent value; of equally frequent ones the first to appear. No repeated value:
// #N/A.
void FnMode(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (!CollectNumbers(r, a, v)) return;
  struct Seen {
    uint64_t Count = 0;
    size_t First = 0;
  };
  absl::flat_hash_map<double, Seen> seen;
  seen.reserve(v.size());
  uint64_t best = 0;
  size_t bestFirst = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    Seen& s = seen[v[i] == 0.0 ? 0.0 : v[i]];  // -0 and 0 are one value
    if (s.Count++ == 0) s.First = i;
    if (s.Count > best || (s.Count == best && s.First < bestFirst)) {
      best = s.Count;
      bestFirst = s.First;
    }
  }
  r = best < 2 ? ErrorResult(errArgError) : FloatResult(v[bestFirst]);
}

// MODE.MULT: a column of every value that is among the most frequent, in the order of their
// first appearance. No repeated value: #N/A.
void FnModeMult(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (!CollectNumbers(r, a, v)) return;
  absl::flat_hash_map<double, uint64_t> counts;
  counts.reserve(v.size());
  uint64_t best = 0;
  for (double x : v) best = std::max(best, ++counts[x == 0.0 ? 0.0 : x]);
  if (best < 2) return (void)(r = ErrorResult(errArgError));
  Values modes;
  for (double x : v) {
    auto it = counts.find(x == 0.0 ? 0.0 : x);
    if (it->second == best) {
      modes.push_back(x);
      it->second = 0;  // each value once
    }
  }
  TsArrayValue& out = NewArrayResult(static_cast<uint32_t>(modes.size()), 1, r);
  for (double x : modes) out.AddNumber(x);
}

// LARGE and SMALL: k is rounded up (as AGGREGATE does); k outside 1..n is #NUM!.
template <bool Large>
void FnNth(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 2)) return;
  Values& v = CallValues();
  double k;
  if (!CollectNumbers(r, a[0], v) || !NumberArg(r, a[1], k)) return;
  k = -ApproxFloor(-k);
  if (k < 1.0 || k > static_cast<double>(v.size())) {
    r = ErrorResult(errOverflow);
    return;
  }
  size_t i = static_cast<size_t>(k) - 1;
  r = FloatResult(Select(v, Large ? v.size() - 1 - i : i));
}

// PERCENTILE.INC: the position p * (n - 1); PERCENTILE.EXC: p * (n + 1) - 1, which must fall
// within the values (no extrapolation beyond the smallest and the largest).
bool Percentile(R& r, Values& v, double p, bool exclusive) {
  if (v.empty() || p < 0.0 || p > 1.0) {
    r = ErrorResult(errOverflow);
    return false;
  }
  double n = static_cast<double>(v.size());
  double pos;
  if (!exclusive) {
    pos = p * (n - 1.0);
  } else {
    double rank = p * (n + 1.0);
    double snapped = std::round(rank);
    if (std::fabs(rank - snapped) <= 4e-15 * std::max(1.0, rank)) rank = snapped;
    if (rank < 1.0 || rank > n) {
      r = ErrorResult(errOverflow);
      return false;
    }
    pos = rank - 1.0;
  }
  r = FloatResult(Interpolated(v, pos));
  return true;
}

template <bool Exclusive>
void FnPercentile(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 2)) return;
  Values& v = CallValues();
  double p;
  if (!CollectNumbers(r, a[0], v) || !NumberArg(r, a[1], p)) return;
  Percentile(r, v, p, Exclusive);
}

// The quarter is rounded down: 0 to 4 inclusive (the least and the largest value among them),
// 1 to 3 exclusive.
template <bool Exclusive>
void FnQuartile(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 2)) return;
  Values& v = CallValues();
  double q;
  if (!CollectNumbers(r, a[0], v) || !NumberArg(r, a[1], q)) return;
  q = ApproxFloor(q);
  if (q < (Exclusive ? 1.0 : 0.0) || q > (Exclusive ? 3.0 : 4.0)) {
    r = ErrorResult(errOverflow);
    return;
  }
  Percentile(r, v, q / 4.0, Exclusive);
}

// RANK and RANK.EQ: 1 + the values before x in the order (descending unless order is
// nonzero); RANK.AVG averages the ranks that equal values share. A number that is not among
// the values is #N/A.
template <bool Average>
void FnRank(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 2)) return;
  double x;
  Values& v = CallValues();
  if (!NumberArg(r, a[0], x) || !CollectNumbers(r, a[1], v)) return;
  bool ascending = false;
  if (HasArg(a, 2)) {
    double order;
    if (!NumberArg(r, a[2], order)) return;
    ascending = order != 0.0;
  }
  uint64_t before = 0, equal = 0;
  for (double y : v) {
    if (y == x) ++equal;
    else if (ascending ? y < x : y > x) ++before;
  }
  if (equal == 0) {
    r = ErrorResult(errArgError);
    return;
  }
  double rank = static_cast<double>(before) + 1.0;
  if (Average) rank += static_cast<double>(equal - 1) / 2.0;
  r = FloatResult(rank);
}

// The share of the values below x, interpolated between neighbours, rounded down to the
// given number of decimals (3 unless given; fewer than 1 is #NUM!). x outside the values: #N/A.
// PERCENTRANK and PERCENTRANK.INC rank the values from 0 to 1; PERCENTRANK.EXC from
// 1 / (n + 1) to n / (n + 1), the ends left out, rounded to significant digits instead.
template <bool Exclusive>
void FnPercentRankOf(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 2)) return;
  Values& v = CallValues();
  double x, digits = 3.0;
  if (!CollectNumbers(r, a[0], v) || !NumberArg(r, a[1], x)) return;
  if (HasArg(a, 2) && !NumberArg(r, a[2], digits)) return;
  digits = ApproxFloor(digits);
  if (v.empty() || digits < 1.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  // One pass: how many are below x, the largest of those and the least of the others.
  uint64_t below = 0;
  bool equal = false;
  double under = -HUGE_VAL, over = HUGE_VAL;
  for (double y : v) {
    if (y < x) {
      ++below;
      under = std::max(under, y);
    } else {
      if (y == x) equal = true;
      over = std::min(over, y);
    }
  }
  if (below == v.size() || (below == 0 && !equal)) {
    // The other programs answer #VALUE! for the exclusive form.
    r = ErrorResult(Exclusive ? errWrongType : errArgError);
    return;
  }
  double share;
  if (Exclusive) {
    const double n1 = static_cast<double>(v.size() + 1);
    if (equal) share = static_cast<double>(below + 1) / n1;
    else share = (static_cast<double>(below) + (x - under) / (over - under)) / n1;
  } else {
    const double n1 = static_cast<double>(v.size() - 1);
    if (v.size() == 1) share = 1.0;
    else if (equal) share = static_cast<double>(below) / n1;
    else share = (static_cast<double>(below - 1) + (x - under) / (over - under)) / n1;
  }
  if (digits > 15.0) {
    r = FloatResult(share);
    return;
  }
  if (Exclusive) {
    // Rounded to that many significant digits, as the other program does.
    const double e = share == 0.0 ? 0.0 : std::floor(std::log10(share));
    const double scale = std::pow(10.0, digits - 1.0 - e);
    r = FloatResult(std::round(share * scale) / scale);
    return;
  }
  double scale = std::pow(10.0, digits);
  r = FloatResult(ApproxFloor(share * scale) / scale);
}

// The mean of the values left when a share of them, rounded down to an even count, is taken
// off the two ends alike.
void FnTrimMean(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 2)) return;
  Values& v = CallValues();
  double p;
  if (!CollectNumbers(r, a[0], v) || !NumberArg(r, a[1], p)) return;
  if (v.empty() || p < 0.0 || p >= 1.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  size_t cut = static_cast<size_t>(ApproxFloor(static_cast<double>(v.size()) * p / 2.0));
  size_t n = v.size();
  auto at = [&v](size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  if (cut > 0) {
    std::nth_element(v.begin(), at(cut), v.end());
    std::nth_element(at(cut), at(n - cut - 1), v.end());
  }
  double sum = 0.0;
  for (size_t i = cut; i < n - cut; ++i) sum += v[i];
  r = FloatResult(sum / static_cast<double>(n - 2 * cut));
}

// ---- Moments --------------------------------------------------------------------------------

double Mean(const Values& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

double DevSq(const Values& v, double m) {
  double s = 0.0;
  for (double x : v) s += (x - m) * (x - m);
  return s;
}

// The sample (n - 1) or population (n) variance; too few values give #DIV/0!.
void VarianceOf(R& r, const Values& v, bool sample, bool root) {
  if (v.size() < (sample ? 2u : 1u)) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  double var = DevSq(v, Mean(v)) / static_cast<double>(sample ? v.size() - 1 : v.size());
  r = FloatResult(root ? std::sqrt(var) : var);
}

template <bool Sample, bool Root>
void FnVariance(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (CollectNumbers(r, a, v)) VarianceOf(r, v, Sample, Root);
}

template <bool Sample, bool Root>
void FnVarianceA(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (CollectValuesA(r, a, v)) VarianceOf(r, v, Sample, Root);
}

void FnAverageA(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (!CollectValuesA(r, a, v)) return;
  r = v.empty() ? ErrorResult(errDivideByZero) : FloatResult(Mean(v));
}

// MAXA and MINA of nothing are 0, as MAX and MIN.
template <bool Max>
void FnExtremeA(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (!CollectValuesA(r, a, v)) return;
  if (v.empty()) r = FloatResult(0.0);
  else r = FloatResult(Max ? *std::max_element(v.begin(), v.end())
                           : *std::min_element(v.begin(), v.end()));
}

void FnDevSq(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (!CollectNumbers(r, a, v)) return;
  r = v.empty() ? ErrorResult(errDivideByZero) : FloatResult(DevSq(v, Mean(v)));
}

// The sum of the third or fourth powers of the standardized values; fewer values than the
// formula needs, or no spread at all, give #DIV/0!.
bool StandardizedPowers(R& r, const Values& v, size_t fewest, int power, double& sum) {
  const double n = static_cast<double>(v.size());
  const double m = v.size() < fewest ? 0.0 : Mean(v);
  const double s = v.size() < fewest ? 0.0 : std::sqrt(DevSq(v, m) / (n - 1.0));
  if (s == 0.0) {
    r = ErrorResult(errDivideByZero);
    return false;
  }
  sum = 0.0;
  for (double x : v) {
    const double z = (x - m) / s;
    sum += power == 3 ? z * z * z : z * z * z * z;
  }
  return true;
}

void FnSkew(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  double sum;
  if (!CollectNumbers(r, a, v) || !StandardizedPowers(r, v, 3, 3, sum)) return;
  const double n = static_cast<double>(v.size());
  r = FloatResult(n / ((n - 1.0) * (n - 2.0)) * sum);
}

// SKEW.P: the skew of a whole population, with its own deviation; no spread is #DIV/0!.
void FnSkewP(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (!CollectNumbers(r, a, v)) return;
  const double n = static_cast<double>(v.size());
  const double m = v.empty() ? 0.0 : Mean(v);
  const double s = v.empty() ? 0.0 : std::sqrt(DevSq(v, m) / n);
  if (s == 0.0) return (void)(r = ErrorResult(errDivideByZero));
  double sum = 0.0;
  for (double x : v) {
    const double z = (x - m) / s;
    sum += z * z * z;
  }
  r = FloatResult(sum / n);
}

void FnKurt(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  double sum;
  if (!CollectNumbers(r, a, v) || !StandardizedPowers(r, v, 4, 4, sum)) return;
  const double n = static_cast<double>(v.size());
  r = FloatResult(n * (n + 1.0) / ((n - 1.0) * (n - 2.0) * (n - 3.0)) * sum -
                  3.0 * (n - 1.0) * (n - 1.0) / ((n - 2.0) * (n - 3.0)));
}

// GEOMEAN and HARMEAN take positive values only (#NUM! otherwise, and for none).
void FnGeoMean(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (!CollectNumbers(r, a, v)) return;
  double logs = 0.0;
  for (double x : v) {
    if (x <= 0.0) {
      r = ErrorResult(errOverflow);
      return;
    }
    logs += std::log(x);
  }
  r = v.empty() ? ErrorResult(errOverflow)
                : FloatResult(std::exp(logs / static_cast<double>(v.size())));
}

void FnHarMean(R& r, TsExprArgs a, const TsEvalCall&) {
  Values& v = CallValues();
  if (!CollectNumbers(r, a, v)) return;
  double inv = 0.0;
  for (double x : v) {
    if (x <= 0.0) {
      r = ErrorResult(errOverflow);
      return;
    }
    inv += 1.0 / x;
  }
  r = v.empty() ? ErrorResult(errOverflow)
                : FloatResult(static_cast<double>(v.size()) / inv);
}

void FnStandardize(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 3)) return;
  double x, m, s;
  if (!NumberArg(r, a[0], x) || !NumberArg(r, a[1], m) || !NumberArg(r, a[2], s)) return;
  r = s <= 0.0 ? ErrorResult(errOverflow) : FloatResult((x - m) / s);
}

// ---- Pairs ----------------------------------------------------------------------------------

// The sums of a set of (x, y) pairs about their means.
struct PairSums {
  double N = 0, MeanX = 0, MeanY = 0, Sxx = 0, Syy = 0, Sxy = 0;
};

// The pairs of two ranges or arrays with as many elements each (else #N/A) where both are
// numbers; an error in either is the answer (the first in element order).
bool ReadPairs(R& r, const R& xs, const R& ys, PairSums& s) {
  for (const R* p : {&xs, &ys})
    if (p->ResultType == rtError) {
      r = ErrorResult(p->ResError);
      return false;
    }
  TsArrayValue x, y;
  TsErrorValue e = errOK;
  if (!OperandToArray(xs, x, e) || !OperandToArray(ys, y, e)) {
    r = ErrorResult(e);
    return false;
  }
  if (x.Items.size() != y.Items.size()) {
    r = ErrorResult(errArgError);
    return false;
  }
  Values px, py;
  for (size_t i = 0; i < x.Items.size(); ++i) {
    const TsArrayItem &p = x.Items[i], &q = y.Items[i];
    if (p.Type == rtError || q.Type == rtError) {
      r = ErrorResult(p.Type == rtError ? p.Err : q.Err);
      return false;
    }
    if (p.Type == rtFloat && q.Type == rtFloat) {
      px.push_back(p.Num);
      py.push_back(q.Num);
    }
  }
  s.N = static_cast<double>(px.size());
  if (px.empty()) return true;
  s.MeanX = Mean(px);
  s.MeanY = Mean(py);
  for (size_t i = 0; i < px.size(); ++i) {
    double dx = px[i] - s.MeanX, dy = py[i] - s.MeanY;
    s.Sxx += dx * dx;
    s.Syy += dy * dy;
    s.Sxy += dx * dy;
  }
  return true;
}

enum class PairStat { Correl, Rsq, CovarP, CovarS, Slope, Intercept, Steyx };

// The first argument is y for the regression functions (SLOPE(known_y, known_x)), the first
// array for the others; the pair sums are symmetric but for the regression.
template <PairStat K>
void FnPairs(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) {
    r = ErrorResult(errArgError);
    return;
  }
  constexpr bool regression =
      K == PairStat::Slope || K == PairStat::Intercept || K == PairStat::Steyx;
  PairSums s;
  if (!ReadPairs(r, regression ? a[1] : a[0], regression ? a[0] : a[1], s)) return;
  const R div0 = ErrorResult(errDivideByZero);
  switch (K) {
    case PairStat::Correl:
    case PairStat::Rsq: {
      if (s.Sxx == 0.0 || s.Syy == 0.0) {
        r = div0;
        return;
      }
      double c = s.Sxy / std::sqrt(s.Sxx * s.Syy);
      r = FloatResult(K == PairStat::Rsq ? c * c : c);
      return;
    }
    case PairStat::CovarP: r = s.N < 1 ? div0 : FloatResult(s.Sxy / s.N); return;
    case PairStat::CovarS: r = s.N < 2 ? div0 : FloatResult(s.Sxy / (s.N - 1)); return;
    case PairStat::Slope: r = s.Sxx == 0.0 ? div0 : FloatResult(s.Sxy / s.Sxx); return;
    case PairStat::Intercept:
      r = s.Sxx == 0.0 ? div0 : FloatResult(s.MeanY - s.Sxy / s.Sxx * s.MeanX);
      return;
    case PairStat::Steyx:
      if (s.N < 3 || s.Sxx == 0.0) {
        r = div0;
        return;
      }
      r = FloatResult(std::sqrt(std::max(0.0, s.Syy - s.Sxy * s.Sxy / s.Sxx) / (s.N - 2)));
      return;
  }
}

// FORECAST(x, known_y, known_x): the value of the least-squares line at x.
void FnForecast(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 3)) return;
  double x;
  PairSums s;
  if (!NumberArg(r, a[0], x) || !ReadPairs(r, a[2], a[1], s)) return;
  if (s.Sxx == 0.0) {
    r = ErrorResult(errDivideByZero);
    return;
  }
  r = FloatResult(s.MeanY + s.Sxy / s.Sxx * (x - s.MeanX));
}

// ---- FREQUENCY ------------------------------------------------------------------------------

// A column of counts, one per bin and one more for what lies above all bins: a value counts in
// the least bin not below it (of equal bins the first), whatever order the bins are given in.
// No bins: one count of all values.
void FnFrequency(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) {
    r = ErrorResult(errArgError);
    return;
  }
  Values& data = CallValues();
  Values bins;
  if (!CollectNumbers(r, a[0], data) || !CollectNumbers(r, a[1], bins)) return;
  if (bins.size() + 1 > kMaxArrayValueItems) {
    r = ErrorResult(errOverflow);
    return;
  }
  std::vector<uint32_t> order(bins.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&bins](uint32_t p, uint32_t q) { return bins[p] < bins[q]; });
  Values sorted(bins.size());
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = bins[order[i]];
  std::vector<uint64_t> counts(bins.size() + 1, 0);
  for (double x : data) {
    auto bin = std::lower_bound(sorted.begin(), sorted.end(), x);
    size_t at = static_cast<size_t>(bin - sorted.begin());
    ++counts[at == sorted.size() ? bins.size() : order[at]];
  }
  TsArrayValue& out = NewArrayResult(static_cast<uint32_t>(counts.size()), 1, r);
  for (uint64_t c : counts) out.AddNumber(static_cast<double>(c));
}

const TsFunctionHandlerEntry kStatisticsMore[] = {
    {"AVERAGEA", FnAverageA},
    {"CORREL", FnPairs<PairStat::Correl>},
    {"COVAR", FnPairs<PairStat::CovarP>},
    {"COVARIANCE.P", FnPairs<PairStat::CovarP>},
    {"COVARIANCE.S", FnPairs<PairStat::CovarS>},
    {"DEVSQ", FnDevSq},
    {"FORECAST", FnForecast},
    {"FORECAST.LINEAR", FnForecast},
    {"FREQUENCY", FnFrequency},
    {"GEOMEAN", FnGeoMean},
    {"HARMEAN", FnHarMean},
    {"INTERCEPT", FnPairs<PairStat::Intercept>},
    {"KURT", FnKurt},
    {"LARGE", FnNth<true>},
    {"MAXA", FnExtremeA<true>},
    {"MEDIAN", FnMedian},
    {"MINA", FnExtremeA<false>},
    {"MODE", FnMode},
    {"MODE.MULT", FnModeMult},
    {"MODE.SNGL", FnMode},
    {"PEARSON", FnPairs<PairStat::Correl>},
    {"PERCENTILE", FnPercentile<false>},
    {"PERCENTILE.EXC", FnPercentile<true>},
    {"PERCENTILE.INC", FnPercentile<false>},
    {"PERCENTRANK", FnPercentRankOf<false>},
    {"PERCENTRANK.EXC", FnPercentRankOf<true>},
    {"PERCENTRANK.INC", FnPercentRankOf<false>},
    {"QUARTILE", FnQuartile<false>},
    {"QUARTILE.EXC", FnQuartile<true>},
    {"QUARTILE.INC", FnQuartile<false>},
    {"RANK", FnRank<false>},
    {"RANK.AVG", FnRank<true>},
    {"RANK.EQ", FnRank<false>},
    {"RSQ", FnPairs<PairStat::Rsq>},
    {"SKEW", FnSkew},
    {"SKEW.P", FnSkewP},
    {"SLOPE", FnPairs<PairStat::Slope>},
    {"SMALL", FnNth<false>},
    {"STANDARDIZE", FnStandardize},
    {"STDEV.P", FnVariance<false, true>},
    {"STDEV.S", FnVariance<true, true>},
    {"STDEVA", FnVarianceA<true, true>},
    {"STDEVPA", FnVarianceA<false, true>},
    {"STEYX", FnPairs<PairStat::Steyx>},
    {"TRIMMEAN", FnTrimMean},
    {"VAR.P", FnVariance<false, false>},
    {"VAR.S", FnVariance<true, false>},
    {"VARA", FnVarianceA<true, false>},
    {"VARPA", FnVarianceA<false, false>},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> StatisticsMoreFunctionHandlers() { return kStatisticsMore; }

}  // namespace orla
