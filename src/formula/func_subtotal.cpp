// SUBTOTAL and AGGREGATE: one statistic chosen by number over references, passing over the
// cells that are results of other SUBTOTAL or AGGREGATE calls (so that totals of totals do not
// count twice) and, on request, hidden rows and error values. The order statistics AGGREGATE
// offers (LARGE, SMALL, percentiles, quartiles) live here too.
#include <algorithm>
#include <cmath>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/eval_array.h"
#include "orla/formula/func_helpers.h"
#include "orla/formula/registry.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

using R = TsExpressionResult;

struct Skips {
  bool Nested = true;   // cells whose formula calls SUBTOTAL or AGGREGATE
  bool Hidden = false;  // cells in hidden rows
  bool Errors = false;  // error values
};

// What the references and values hold, as the statistics read them.
struct Collected {
  std::vector<double> Numbers;
  uint64_t NonEmpty = 0;  // for COUNTA
  TsErrorValue Error = errOK;  // the first error not passed over
};

bool CallsSubtotal(const TsCompiledFormula& f) {
  static const TsExprIdentifierDef* subtotal =
      GetBuiltInExpressionManager().FindIdentifier("SUBTOTAL");
  static const TsExprIdentifierDef* aggregate =
      GetBuiltInExpressionManager().FindIdentifier("AGGREGATE");
  for (const TsFormulaNode& n : f.Nodes())
    if (n.Kind == nkFunction && (n.Func.Def == subtotal || n.Func.Def == aggregate)) return true;
  return false;
}

// The hidden rows of a sheet between row1 and row2, ascending.
std::vector<uint32_t> HiddenRows(const TsCalcBook* book, int32_t sheet, uint32_t row1,
                                 uint32_t row2) {
  std::vector<uint32_t> out;
  const TsWorksheet* ws = book ? book->CalcWorksheet(sheet) : nullptr;
  if (!ws) return out;
  const auto& rows = ws->RowRecords();
  for (auto it = rows.lower_bound(row1); it != rows.end() && it->first <= row2; ++it)
    if (it->second.Hidden) out.push_back(it->first);
  return out;
}

class Collector {
 public:
  Collector(const Skips& skips, Collected& out) : skips_(skips), out_(out) {}

  void Cell(const TCell& c, const TsFormulas* formulas) {
    if (skips_.Nested && formulas && c.Flags.Contains(cfHasFormula)) {
      const TsFormula* f = formulas->FindFormula(c.Row, c.Col);
      if (f && f->Parser && CallsSubtotal(*f->Parser)) return;
    }
    switch (c.ContentType) {
      case ctNumber: Number(c.NumberValue); break;
      case ctDateTime: Number(DateCellSerial(c)); break;
      case ctBoolean: ++out_.NonEmpty; break;
      case ctText:
        if (!c.TextValue().empty()) ++out_.NonEmpty;
        break;
      case ctError:
        if (c.ErrorValue != errOK) Error(c.ErrorValue);
        break;
      default: break;
    }
  }

  void Argument(const R& x) {
    switch (x.ResultType) {
      case rtCellRange: Range(x); break;
      case rtCell: {
        const TCell* c = ArgToCell(x);
        if (!c) break;
        if (skips_.Hidden && !HiddenRows(x.Book, x.ResSheetIndex, c->Row, c->Row).empty()) break;
        Cell(*c, x.Book ? x.Book->CalcSheetFormulas(x.ResSheetIndex) : nullptr);
        break;
      }
      case rtArray:
        if (const TsArrayValue* a = ArrayOf(x))
          for (const TsArrayItem& it : a->Items) {
            if (it.Type == rtFloat) Number(it.Num);
            else if (it.Type == rtError) Error(it.Err);
            else if (it.Type != rtEmpty) ++out_.NonEmpty;
          }
        break;
      case rtError: Error(x.ResError); break;
      case rtEmpty:
      case rtMissingArg: break;
      default: {
        double v = ArgToFloat(x);
        if (std::isnan(v)) Error(errWrongType);
        else Number(v);
        break;
      }
    }
  }

 private:
  void Number(double v) {
    out_.Numbers.push_back(v);
    ++out_.NonEmpty;
  }
  void Error(TsErrorValue e) {
    if (skips_.Errors) return;
    ++out_.NonEmpty;
    if (out_.Error == errOK) out_.Error = e;
  }

  void Range(const R& x) {
    const TsCellRange3d& g = x.ResCellRange;
    const uint32_t row2 = std::min(g.Row2, ROWCOL_OPEN_END), col2 = std::min(g.Col2, ROWCOL_OPEN_END);
    if (!x.Book || g.Row1 > row2 || g.Col1 > col2) return;
    for (int32_t s = g.Sheet1; s <= g.Sheet2; ++s) {
      const TsCells* cells = x.Book->CalcSheetCells(s);
      if (!cells) continue;
      const TsFormulas* formulas = x.Book->CalcSheetFormulas(s);
      std::vector<uint32_t> hidden;
      if (skips_.Hidden) hidden = HiddenRows(x.Book, s, g.Row1, row2);
      size_t next = 0;  // cells come row by row: the hidden rows are passed in step
      for (const TCell* c : cells->GetRangeEnumerator(g.Row1, g.Col1, row2, col2)) {
        while (next < hidden.size() && hidden[next] < c->Row) ++next;
        if (next < hidden.size() && hidden[next] == c->Row) continue;
        Cell(*c, formulas);
      }
    }
  }

  Skips skips_;
  Collected& out_;
};

// ---- Statistics of the collected numbers ----------------------------------------------------

R Mean(const std::vector<double>& v) {
  if (v.empty()) return ErrorResult(errDivideByZero);
  double s = 0.0;
  for (double x : v) s += x;
  return FloatResult(s / static_cast<double>(v.size()));
}

R Variance(const std::vector<double>& v, bool sample, bool root) {
  const size_t least = sample ? 2 : 1;
  if (v.size() < least) return ErrorResult(errDivideByZero);
  double s = 0.0;
  for (double x : v) s += x;
  const double m = s / static_cast<double>(v.size());
  double sq = 0.0;
  for (double x : v) sq += (x - m) * (x - m);
  const double var = sq / static_cast<double>(sample ? v.size() - 1 : v.size());
  return FloatResult(root ? std::sqrt(var) : var);
}

R Median(std::vector<double>& v) {
  if (v.empty()) return ErrorResult(errOverflow);
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  const double hi = v[mid];
  if (v.size() % 2 == 1) return FloatResult(hi);
  const double lo = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
  return FloatResult((lo + hi) / 2.0);
}

// The most frequent number; of equally frequent ones the first met. None repeated is #N/A.
R Mode(const std::vector<double>& v) {
  absl::flat_hash_map<double, uint64_t> counts;
  for (double x : v) ++counts[x];
  double best = 0.0;
  uint64_t bestCount = 1;
  for (double x : v) {
    uint64_t c = counts[x];
    if (c > bestCount) best = x, bestCount = c;
  }
  return bestCount > 1 ? FloatResult(best) : ErrorResult(errArgError);
}

// The k-th largest (or smallest) number; k is rounded up and must lie in 1..count.
R Kth(std::vector<double>& v, double k, bool largest) {
  if (std::isnan(k)) return ErrorResult(errWrongType);
  k = std::ceil(k);
  if (v.empty() || k < 1.0 || k > static_cast<double>(v.size())) return ErrorResult(errOverflow);
  const size_t i = static_cast<size_t>(k) - 1;
  auto nth = v.begin() + static_cast<std::ptrdiff_t>(i);
  if (largest) std::nth_element(v.begin(), nth, v.end(), std::greater<double>());
  else std::nth_element(v.begin(), nth, v.end());
  return FloatResult(*nth);
}

// The value at fractional rank h (0-based) of the sorted numbers, by linear interpolation.
double AtRank(std::vector<double>& v, double h) {
  const size_t lo = static_cast<size_t>(std::floor(h));
  auto at = v.begin() + static_cast<std::ptrdiff_t>(lo);
  std::nth_element(v.begin(), at, v.end());
  const double a = *at;
  if (lo + 1 >= v.size() || h == std::floor(h)) return a;
  const double b = *std::min_element(at + 1, v.end());
  return a + (h - std::floor(h)) * (b - a);
}

// PERCENTILE.INC: p in 0..1, rank p x (n - 1).
R PercentileInc(std::vector<double>& v, double p) {
  if (std::isnan(p)) return ErrorResult(errWrongType);
  if (v.empty() || p < 0.0 || p > 1.0) return ErrorResult(errOverflow);
  return FloatResult(AtRank(v, p * static_cast<double>(v.size() - 1)));
}

// PERCENTILE.EXC: rank p x (n + 1) must fall within 1..n.
R PercentileExc(std::vector<double>& v, double p) {
  if (std::isnan(p)) return ErrorResult(errWrongType);
  const double n = static_cast<double>(v.size());
  if (v.empty() || p <= 0.0 || p >= 1.0) return ErrorResult(errOverflow);
  const double rank = p * (n + 1.0);
  if (rank < 1.0 || rank > n) return ErrorResult(errOverflow);
  return FloatResult(AtRank(v, rank - 1.0));
}

// QUARTILE.INC takes quarters 0..4, QUARTILE.EXC 1..3 (truncated).
R Quartile(std::vector<double>& v, double q, bool exclusive) {
  if (std::isnan(q)) return ErrorResult(errWrongType);
  q = std::trunc(q);
  if (exclusive ? (q < 1.0 || q > 3.0) : (q < 0.0 || q > 4.0)) return ErrorResult(errOverflow);
  return exclusive ? PercentileExc(v, q / 4.0) : PercentileInc(v, q / 4.0);
}

// The statistic of function number fn (1..19) over what was collected; k for 14..19.
R Statistic(int fn, Collected& c, double k) {
  std::vector<double>& v = c.Numbers;
  // COUNT passes errors over, COUNTA counts them; the others answer with the first.
  if (fn == 2) return IntegerResult(static_cast<int64_t>(v.size()));
  if (fn == 3) return IntegerResult(static_cast<int64_t>(c.NonEmpty));
  if (c.Error != errOK) return ErrorResult(c.Error);
  switch (fn) {
    case 1: return Mean(v);
    case 4: return FloatResult(v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
    case 5: return FloatResult(v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()));
    case 6: {
      if (v.empty()) return FloatResult(0.0);
      double p = 1.0;
      for (double x : v) p *= x;
      return FloatResult(p);
    }
    case 7: return Variance(v, true, true);
    case 8: return Variance(v, false, true);
    case 9: {
      double s = 0.0;
      for (double x : v) s += x;
      return FloatResult(s);
    }
    case 10: return Variance(v, true, false);
    case 11: return Variance(v, false, false);
    case 12: return Median(v);
    case 13: return Mode(v);
    case 14: return Kth(v, k, true);
    case 15: return Kth(v, k, false);
    case 16: return PercentileInc(v, k);
    case 17: return Quartile(v, k, false);
    case 18: return PercentileExc(v, k);
    case 19: return Quartile(v, k, true);
    default: return ErrorResult(errWrongType);
  }
}

// A whole number argument; false (r set) for an error or a value that is no number.
bool ReadCode(R& r, const R& x, int& code) {
  TsErrorValue e;
  if (ReferencedError(x, e)) {
    r = ErrorResult(e);
    return false;
  }
  double v = ArgToFloat(x);
  if (std::isnan(v)) {
    r = ErrorResult(errWrongType);
    return false;
  }
  v = std::trunc(v);
  code = v < -1e9 ? -1 : v > 1e9 ? -1 : static_cast<int>(v);
  return true;
}

// SUBTOTAL(function, ref1, ...): 1..11 as AVERAGE, COUNT, COUNTA, MAX, MIN, PRODUCT, STDEV,
// STDEVP, SUM, VAR, VARP; 101..111 the same passing over hidden rows.
void FnSubtotal(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) {
    r = ErrorResult(errArgError);
    return;
  }
  int code;
  if (!ReadCode(r, a[0], code)) return;
  Skips skips;
  if (code > 100) {
    skips.Hidden = true;
    code -= 100;
  }
  if (code < 1 || code > 11) {
    r = ErrorResult(errWrongType);
    return;
  }
  Collected c;
  Collector collect(skips, c);
  for (size_t i = 1; i < a.size(); ++i) collect.Argument(a[i]);
  r = Statistic(code, c, 0.0);
}

// AGGREGATE(function, options, ref1, ...) for functions 1..13 and AGGREGATE(function,
// options, array, k) for 14..19. Options 0..7: 0-3 pass over nested SUBTOTAL and AGGREGATE
// results; 1, 3, 5, 7 hidden rows; 2, 3, 6, 7 error values.
void FnAggregate(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 3) {
    r = ErrorResult(errArgError);
    return;
  }
  int code, options = 0;
  if (!ReadCode(r, a[0], code)) return;
  if (HasArg(a, 1) && !ReadCode(r, a[1], options)) return;
  if (code < 1 || code > 19 || options < 0 || options > 7) {
    r = ErrorResult(errWrongType);
    return;
  }
  Skips skips;
  skips.Nested = options <= 3;
  skips.Hidden = options % 2 == 1;
  skips.Errors = options == 2 || options == 3 || options == 6 || options == 7;
  Collected c;
  Collector collect(skips, c);
  double k = 0.0;
  if (code >= 14) {
    if (a.size() != 4 || !HasArg(a, 3)) {
      r = ErrorResult(errWrongType);
      return;
    }
    TsErrorValue e;
    if (ReferencedError(a[3], e)) {
      r = ErrorResult(e);
      return;
    }
    const TsArrayValue* ka = ArrayOf(a[3]);
    k = ka ? (ka->Items.empty() || ka->Items[0].Type != rtFloat ? NAN : ka->Items[0].Num)
           : ArgToFloat(a[3]);
    collect.Argument(a[2]);
  } else {
    for (size_t i = 2; i < a.size(); ++i) collect.Argument(a[i]);
  }
  r = Statistic(code, c, k);
}

const TsFunctionHandlerEntry kSubtotal[] = {
    {"SUBTOTAL", FnSubtotal},
    {"AGGREGATE", FnAggregate},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> SubtotalFunctionHandlers() { return kSubtotal; }

}  // namespace orla
