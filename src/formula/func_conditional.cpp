// Logical choices (IFERROR, IFNA, IFS, SWITCH), the aggregates under several criteria
// (SUMIFS, COUNTIFS, AVERAGEIFS, MAXIFS, MINIFS) and SUMPRODUCT.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "orla/formula/args.h"
#include "orla/formula/criteria.h"
#include "orla/formula/eval.h"
#include "orla/formula/eval_array.h"
#include "orla/formula/func_helpers.h"
#include "orla/formula/lookup_cache.h"
#include "orla/model/helpers.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// ---- Choices --------------------------------------------------------------------------------
// All branches are evaluated already (evaluation has no side effects); the one taken is copied
// whole, so that an error of a branch not taken never shows. The evaluator hands errors to
// these handlers, references to error cells as error values.

// A truth value of a condition: a text other than "TRUE" or "FALSE" is #VALUE!.
bool ReadCondition(R& r, const R& x, bool& v) {
  TsErrorValue e;
  if (ReferencedError(x, e)) {
    r = ErrorResult(e);
    return false;
  }
  if (x.ResultType == rtString || x.ResultType == rtHyperlink ||
      (x.ResultType == rtCell && IsStringArg(x))) {
    std::string s = ArgToString(x);
    if (SameText(s, "TRUE") || SameText(s, "FALSE")) {
      v = SameText(s, "TRUE");
      return true;
    }
    r = ErrorResult(errWrongType);
    return false;
  }
  if (x.ResultType == rtCellRange || x.ResultType == rtArray) {
    r = ErrorResult(errWrongType);
    return false;
  }
  v = ArgToBoolean(x);
  return true;
}

// The branch taken as the answer: a reference as it is, but an empty cell (or a missing
// argument) as 0, as the other programs show it.
R Chosen(const R& x) {
  if (x.ResultType == rtMissingArg) return IntegerResult(0);
  if (x.ResultType == rtCell) {
    const TCell* c = ArgToCell(x);
    if (!c || c->ContentType == ctEmpty) return IntegerResult(0);
  }
  return x;
}

void FnIfError(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) {
    r = ErrorResult(errArgError);
    return;
  }
  TsErrorValue e;
  r = Chosen(ReferencedError(a[0], e) ? a[1] : a[0]);
}

void FnIfNa(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) {
    r = ErrorResult(errArgError);
    return;
  }
  TsErrorValue e;
  r = Chosen(ReferencedError(a[0], e) && e == errArgError ? a[1] : a[0]);
}

// Conditions are read in order up to the first true one; an error among them is the answer.
// No true condition is #N/A.
void FnIfs(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2 || a.size() % 2 != 0) {
    r = ErrorResult(errArgError);
    return;
  }
  for (size_t i = 0; i + 1 < a.size(); i += 2) {
    bool v;
    if (!ReadCondition(r, a[i], v)) return;
    if (v) {
      r = Chosen(a[i + 1]);
      return;
    }
  }
  r = ErrorResult(errArgError);
}

// One value as SWITCH compares it: a number (dates too), a text (ignoring case) or a boolean,
// each equal only to its own kind; an empty cell equals only another empty one.
struct Scalar {
  enum Kind : uint8_t { Empty, Number, Text, Boolean } K = Empty;
  double Num = 0.0;
  std::string Str;
};

Scalar ReadScalar(const R& x) {
  Scalar s;
  switch (x.ResultType) {
    case rtBoolean: s.K = Scalar::Boolean, s.Num = x.ResBoolean ? 1 : 0; break;
    case rtInteger:
    case rtFloat:
    case rtDateTime: s.K = Scalar::Number, s.Num = ArgToFloat(x); break;
    case rtString:
    case rtHyperlink: s.K = Scalar::Text, s.Str = x.ResString; break;
    case rtCell: {
      const TCell* c = ArgToCell(x);
      if (!c) break;
      switch (c->ContentType) {
        case ctNumber: s.K = Scalar::Number, s.Num = c->NumberValue; break;
        case ctDateTime: s.K = Scalar::Number, s.Num = DateCellSerial(*c); break;
        case ctBoolean: s.K = Scalar::Boolean, s.Num = c->BoolValue ? 1 : 0; break;
        case ctText: s.K = Scalar::Text, s.Str = c->TextValue(); break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return s;
}

bool SameScalar(const Scalar& a, const Scalar& b) {
  if (a.K != b.K) return false;
  if (a.K == Scalar::Text) return SameText(a.Str, b.Str);
  return a.Num == b.Num;
}

// SWITCH(value, case1, result1, ... [, default]): the result of the first case equal to the
// value; an error value is the answer, and so is an error case reached before a match; no
// match and no default is #N/A.
void FnSwitch(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 3) {
    r = ErrorResult(errArgError);
    return;
  }
  TsErrorValue e;
  if (ReferencedError(a[0], e)) {
    r = ErrorResult(e);
    return;
  }
  if (a[0].ResultType == rtCellRange || a[0].ResultType == rtArray) {
    r = ErrorResult(errWrongType);
    return;
  }
  const Scalar value = ReadScalar(a[0]);
  const size_t pairs = (a.size() - 1) / 2;
  for (size_t p = 0; p < pairs; ++p) {
    const R& c = a[1 + 2 * p];
    if (ReferencedError(c, e)) {
      r = ErrorResult(e);
      return;
    }
    if (SameScalar(value, ReadScalar(c))) {
      r = Chosen(a[2 + 2 * p]);
      return;
    }
  }
  if ((a.size() - 1) % 2 == 1) r = Chosen(a.back());
  else r = ErrorResult(errArgError);
}

// ---- Aggregates under several criteria ------------------------------------------------------

// A window of a sheet, open ends clamped; keys of positions are relative to its top left
// corner, in row-major order, so that windows of one size share them.
struct Area {
  const TsCells* Cells = nullptr;
  int32_t Sheet = 0;
  uint32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
  uint64_t Key(const TCell& c) const { return RowColKey(c.Row - Row1, c.Col - Col1); }
  uint64_t Rows() const { return uint64_t{Row2} - Row1 + 1; }
  uint64_t Cols() const { return uint64_t{Col2} - Col1 + 1; }
};

// A cell or single-sheet range argument as an area; false for anything else.
bool ReadArea(const R& x, Area& out) {
  if (x.ResultType == rtCell) {
    out.Row1 = out.Row2 = x.ResRow;
    out.Col1 = out.Col2 = x.ResCol;
    out.Sheet = x.ResSheetIndex;
    out.Cells = x.Book ? x.Book->CalcSheetCells(x.ResSheetIndex) : nullptr;
    return out.Row1 <= ROWCOL_OPEN_END && out.Col1 <= ROWCOL_OPEN_END;
  }
  if (x.ResultType != rtCellRange) return false;
  const TsCellRange3d& g = x.ResCellRange;
  if (g.Sheet1 != g.Sheet2) return false;
  out.Row1 = g.Row1;
  out.Col1 = g.Col1;
  out.Row2 = std::min(g.Row2, ROWCOL_OPEN_END);
  out.Col2 = std::min(g.Col2, ROWCOL_OPEN_END);
  out.Sheet = g.Sheet1;
  out.Cells = x.Book ? x.Book->CalcSheetCells(g.Sheet1) : nullptr;
  return out.Row1 <= out.Row2 && out.Col1 <= out.Col2;
}

// The stored cells of an area asked for by ascending key: one enumerator stepped forward.
class Cursor {
 public:
  explicit Cursor(const Area& a) : area_(a) {
    if (a.Cells) {
      enum_.emplace(a.Cells->GetRangeEnumerator(a.Row1, a.Col1, a.Row2, a.Col2));
      enum_->MoveNext();
    }
  }
  const TCell* At(uint64_t key) {
    if (!enum_) return nullptr;
    while (const TCell* c = enum_->GetCurrent()) {
      uint64_t k = area_.Key(*c);
      if (k > key) return nullptr;
      if (k == key) return c;
      enum_->MoveNext();
    }
    return nullptr;
  }

 private:
  Area area_;
  std::optional<TsCellEnumerator> enum_;
};

enum class IfsMode : uint8_t { Count, Sum, Average, Max, Min };

struct IfsTotals {
  uint64_t Count = 0;    // matching positions
  uint64_t Numbers = 0;  // matching positions with a number to aggregate
  double Sum = 0.0, Max = 0.0, Min = 0.0;
  TsErrorValue Error = errOK;  // the first error cell among the matching values
  void Add(const TCell* c) {
    if (!c || Error != errOK) return;
    double v;
    switch (c->ContentType) {
      case ctNumber: v = c->NumberValue; break;
      case ctDateTime: v = DateCellSerial(*c); break;
      case ctError:
        if (c->ErrorValue != errOK) Error = c->ErrorValue;
        return;
      default: return;
    }
    if (Numbers == 0 || v > Max) Max = v;
    if (Numbers == 0 || v < Min) Min = v;
    Sum += v;
    ++Numbers;
  }
  // The same for a value of a window's index (cvOther holds the error value, -1 for none).
  void Add(TsCriterionValueKind k, double v) {
    if (Error != errOK) return;
    if (k == cvOther && v >= 0) Error = static_cast<TsErrorValue>(v);
    if (k != cvNumber && k != cvDate) return;
    if (Numbers == 0 || v > Max) Max = v;
    if (Numbers == 0 || v < Min) Min = v;
    Sum += v;
    ++Numbers;
  }
};

// f(cell) for each stored cell of the window, in row-major order, for walks over millions of
// cells: the steps are made in line with the work on each cell.
template <class F>
[[gnu::flatten]] void ForEachCell(const TsCells& cells, uint32_t row1, uint32_t col1,
                                  uint32_t row2, uint32_t col2, F&& f) {
  const TCell* first = cells.GetFirstCell();
  if (!first) return;
  const TCell* last = cells.GetLastCell();
  // A window over the rows of every stored cell, of a sheet that holds few cells beside it
  // (a table's columns), is read as the store lies, run by run, without the enumerator's
  // search for the window's next cell.
  if (first->Row >= row1 && last->Row <= row2) {
    const uint64_t positions =
        (uint64_t{last->Row} - first->Row + 1) * (uint64_t{col2} - col1 + 1);
    if (cells.Count() <= positions + positions / 4) {
      cells.ForEach([&](const TCell* c) {
        if (c->Col >= col1 && c->Col <= col2) f(c);
      });
      return;
    }
  }
  TsCellEnumerator e = cells.GetRangeEnumerator(row1, col1, row2, col2);
  for (e.MoveNext(); const TCell* c = e.GetCurrent(); e.MoveNext()) f(c);
}

// One criterion's test in the walk over a band: a number cell compared inline, each distinct
// text (by its id in the cells' table) matched once, so that a column of a few distinct texts
// costs a table lookup a cell.
class BandTest {
 public:
  explicit BandTest(const TsCriterion& crit) : crit_(&crit) {
    std::fill(std::begin(id_), std::end(id_), UINT32_MAX);
  }
  bool operator()(const TCell* c) {
    if (c) [[likely]] {
      if (c->ContentType == ctNumber) return crit_->MatchesNumberCell(c->NumberValue);
      if (c->ContentType == ctText && c->HasText()) {
        const uint32_t slot = (c->TextId * 2654435761u) >> (32 - kSlotBits);
        if (id_[slot] != c->TextId) {
          id_[slot] = c->TextId;
          match_[slot] = crit_->Matches(c);
        }
        return match_[slot];
      }
    }
    return crit_->Matches(c);
  }

 private:
  static constexpr unsigned kSlotBits = 10;
  const TsCriterion* crit_;
  uint32_t id_[1u << kSlotBits];
  bool match_[1u << kSlotBits];
};

// The walk over the cells when every range is one column of one sheet over the same rows, in
// a band of a few columns (a table's columns): each row of the band is read once, in one walk
// (ForEachCell), where a cursor per range would read the rows again for each. The positions,
// their order and the criteria tested at each are those of the walk below. False when the
// ranges are not so.
bool AggregateBand(const std::vector<Area>& areas, const std::vector<TsCriterion>& crits,
                   size_t driver, const Area* values, IfsTotals& t) {
  constexpr uint32_t kMaxBand = 16;
  const size_t n = areas.size();
  const Area& a0 = areas[0];
  // Short ranges are read as they always were: setting up costs more than it saves.
  if (driver >= n || !a0.Cells || a0.Cols() != 1 || a0.Rows() < kMinIndexedWindow) return false;
  uint32_t col1 = a0.Col1, col2 = a0.Col1;
  auto fits = [&](const Area& x) {
    if (x.Cells != a0.Cells || x.Cols() != 1 || x.Row1 != a0.Row1 || x.Row2 != a0.Row2)
      return false;
    col1 = std::min(col1, x.Col1);
    col2 = std::max(col2, x.Col1);
    return true;
  };
  for (const Area& x : areas)
    if (!fits(x)) return false;
  if (values && !fits(*values)) return false;
  if (col2 - col1 >= kMaxBand) return false;
  // The tests in the order they are made: the driver's first.
  std::vector<BandTest> tests;
  std::vector<uint32_t> at;  // the column of each test within the band
  tests.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const size_t i = k == 0 ? driver : k <= driver ? k - 1 : k;
    tests.emplace_back(crits[i]);
    at.push_back(areas[i].Col1 - col1);
  }
  const uint32_t valueAt = values ? values->Col1 - col1 : 0;
  // The cells of the row being read: row[k] is valid where bit k of seen is set.
  const TCell* row[kMaxBand];
  uint32_t seen = 0, current = 0;
  auto cell = [&](uint32_t k) { return (seen >> k) & 1 ? row[k] : nullptr; };
  auto finish = [&]() {
    for (size_t k = 0; k < n; ++k)
      if (!tests[k](cell(at[k]))) return;
    ++t.Count;
    if (values) t.Add(cell(valueAt));
  };
  ForEachCell(*a0.Cells, a0.Row1, col1, a0.Row2, col2, [&](const TCell* c) {
    if (c->Row != current) {
      if (seen) finish();
      seen = 0;
      current = c->Row;
    }
    const uint32_t k = c->Col - col1;
    row[k] = c;
    seen |= 1u << k;
  });
  if (seen) finish();
  return true;
}

TsCriteriaWindow WindowOf(const Area& a) {
  return {a.Cells, a.Sheet, a.Row1, a.Col1, a.Row2, a.Col2};
}

// The aggregate through the indexes the book keeps of the ranges (lookup_cache.h), which
// formulas over the same ranges share. False when the ranges have none: the cells are walked.
bool AggregateIndexed(TsCalcBook* book, const std::vector<Area>& areas,
                      const std::vector<TsCriterion>& crits, const Area* values, IfsTotals& t) {
  if (!book || areas[0].Rows() * areas[0].Cols() < kMinIndexedWindow) return false;
  std::vector<TsCriteriaWindow> windows;
  windows.reserve(areas.size());
  for (const Area& a : areas) windows.push_back(WindowOf(a));
  const TsCriteriaWindow valueWindow = values ? WindowOf(*values) : TsCriteriaWindow{};
  const TsCriteriaIndex* valueIndex = nullptr;
  return ForEachCriteriaMatch(*book, windows, crits, values ? &valueWindow : nullptr, valueIndex,
                              [&](uint32_t p) {
                                ++t.Count;
                                if (valueIndex && p < valueIndex->Length())
                                  t.Add(valueIndex->KindAt(p), valueIndex->NumberAt(p));
                              });
}

// SUMIFS(values, range1, criterion1, ...), COUNTIFS(range1, criterion1, ...) and the others:
// a position counts when every range's cell there meets its criterion. All ranges have one
// size (else #VALUE!). The work follows the stored cells: the walk goes over a range whose
// criterion no empty position meets (or over the values), the other ranges are read by
// cursors stepping forward with it.
void AggregateIfs(R& r, TsExprArgs a, IfsMode mode, const TsEvalCall& call) {
  const size_t first = mode == IfsMode::Count ? 0 : 1;
  if (a.size() < first + 2 || (a.size() - first) % 2 != 0) {
    r = ErrorResult(errWrongType);
    return;
  }
  const TFormatSettings& fs = BookSettings(call);
  const TsCriteriaSettings& matching = CriteriaSettingsOf(call.Book);
  const size_t n = (a.size() - first) / 2;
  std::vector<Area> areas(n);
  std::vector<TsCriterion> crits(n);
  Area values;
  if (first == 1 && !ReadArea(a[0], values)) {
    r = ErrorResult(a[0].ResultType == rtError ? a[0].ResError : errWrongType);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const R& range = a[first + 2 * i];
    if (!ReadArea(range, areas[i])) {
      r = ErrorResult(range.ResultType == rtError ? range.ResError : errWrongType);
      return;
    }
    if (TsErrorValue e = ReadCriterion(a[first + 2 * i + 1], fs, matching, crits[i]);
        e != errOK) {
      r = ErrorResult(e);
      return;
    }
  }
  const uint64_t rows = areas[0].Rows(), cols = areas[0].Cols();
  auto sameSize = [&](const Area& x) { return x.Rows() == rows && x.Cols() == cols; };
  for (const Area& x : areas)
    if (!sameSize(x)) {
      r = ErrorResult(errWrongType);
      return;
    }
  if (first == 1 && !sameSize(values)) {
    r = ErrorResult(errWrongType);
    return;
  }

  IfsTotals t;
  // The criterion the walk is driven by: one that empty positions do not meet.
  size_t driver = n;
  for (size_t i = 0; i < n && driver == n; ++i)
    if (!crits[i].MatchesMissing()) driver = i;

  if (AggregateIndexed(call.Book, areas, crits, first == 1 ? &values : nullptr, t) ||
      AggregateBand(areas, crits, driver, first == 1 ? &values : nullptr, t)) {
    // Done through the indexes, or in one walk over the columns.
  } else if (driver < n || first == 1) {
    // Walk the driver's stored cells (or the stored values when every criterion takes empty
    // positions: a position without a value adds nothing).
    const Area& walk = driver < n ? areas[driver] : values;
    std::vector<std::optional<Cursor>> cursors(n);
    for (size_t i = 0; i < n; ++i)
      if (i != driver) cursors[i].emplace(areas[i]);
    std::optional<Cursor> valueCursor;
    if (first == 1 && driver < n) valueCursor.emplace(values);
    if (walk.Cells) {
      for (const TCell* c : walk.Cells->GetRangeEnumerator(walk.Row1, walk.Col1, walk.Row2,
                                                           walk.Col2)) {
        if (driver < n && !crits[driver].Matches(c)) continue;
        const uint64_t key = walk.Key(*c);
        bool ok = true;
        for (size_t i = 0; i < n && ok; ++i)
          if (i != driver) ok = crits[i].Matches(cursors[i]->At(key));
        if (!ok) continue;
        ++t.Count;
        if (first == 1) t.Add(valueCursor ? valueCursor->At(key) : c);
      }
    }
  } else {
    // COUNTIFS whose every criterion takes empty positions: all positions but those where a
    // stored cell fails its criterion.
    std::vector<uint64_t> keys;
    for (const Area& x : areas)
      if (x.Cells)
        for (const TCell* c : x.Cells->GetRangeEnumerator(x.Row1, x.Col1, x.Row2, x.Col2))
          keys.push_back(x.Key(*c));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<Cursor> cursors;
    cursors.reserve(n);
    for (const Area& x : areas) cursors.emplace_back(x);
    uint64_t failing = 0;
    for (uint64_t key : keys) {
      bool ok = true;
      for (size_t i = 0; i < n && ok; ++i) ok = crits[i].Matches(cursors[i].At(key));
      failing += ok ? 0 : 1;
    }
    t.Count = rows * cols - failing;
  }

  if (t.Error != errOK) {
    r = ErrorResult(t.Error);
    return;
  }
  // A regular expression that ran out of its limit on some cell leaves no true answer.
  for (const TsCriterion& c : crits)
    if (c.Failed) {
      r = ErrorResult(errWrongType);
      return;
    }
  switch (mode) {
    case IfsMode::Count: r = IntegerResult(static_cast<int64_t>(t.Count)); break;
    case IfsMode::Sum: r = FloatResult(t.Sum); break;
    case IfsMode::Average:
      r = t.Numbers == 0 ? ErrorResult(errDivideByZero)
                         : FloatResult(t.Sum / static_cast<double>(t.Numbers));
      break;
    case IfsMode::Max: r = FloatResult(t.Numbers == 0 ? 0.0 : t.Max); break;
    case IfsMode::Min: r = FloatResult(t.Numbers == 0 ? 0.0 : t.Min); break;
  }
}

void FnSumIfs(R& r, TsExprArgs a, const TsEvalCall& c) { AggregateIfs(r, a, IfsMode::Sum, c); }
void FnCountIfs(R& r, TsExprArgs a, const TsEvalCall& c) {
  AggregateIfs(r, a, IfsMode::Count, c);
}
void FnAverageIfs(R& r, TsExprArgs a, const TsEvalCall& c) {
  AggregateIfs(r, a, IfsMode::Average, c);
}
void FnMaxIfs(R& r, TsExprArgs a, const TsEvalCall& c) { AggregateIfs(r, a, IfsMode::Max, c); }
void FnMinIfs(R& r, TsExprArgs a, const TsEvalCall& c) { AggregateIfs(r, a, IfsMode::Min, c); }

// ---- SUMPRODUCT -----------------------------------------------------------------------------

// The sum of the products of the arguments' elements at each position. The arguments are
// evaluated as arrays (SUMPRODUCT((A1:A9>0)*B1:B9)); all have one size, else #VALUE!. An
// element that is no number (text, a boolean, empty) counts as 0; the first error is the
// answer.
void FnSumProduct(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty()) {
    r = ErrorResult(errArgError);
    return;
  }
  std::vector<const TsArrayValue*> arrays(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].ResultType == rtError) {
      r = ErrorResult(a[i].ResError);
      return;
    }
    if (a[i].ResultType == rtMissingArg) {
      r = ErrorResult(errWrongType);
      return;
    }
    if (const TsArrayValue* x = ArrayOf(a[i])) {
      arrays[i] = x;
      continue;
    }
    uint32_t index;
    TsArrayValue& temp = CurrentArrayStore().New(index);
    TsErrorValue e = errOK;
    if (!OperandToArray(a[i], temp, e)) {
      r = ErrorResult(e);
      return;
    }
    arrays[i] = &temp;
  }
  const uint32_t rows = arrays[0]->Rows, cols = arrays[0]->Cols;
  for (const TsArrayValue* x : arrays)
    if (x->Rows != rows || x->Cols != cols) {
      r = ErrorResult(errWrongType);
      return;
    }
  const size_t count = size_t{rows} * cols;
  // One pass. The answer is the first error in argument order, then in position order.
  double sum = 0.0;
  if (arrays.size() == 1) {
    for (const TsArrayItem& it : arrays[0]->Items) {
      if (it.Type == rtFloat) {
        sum += it.Num;
      } else if (it.Type == rtError) {
        r = ErrorResult(it.Err);
        return;
      }
    }
  } else {
    std::vector<TsErrorValue> firstError(arrays.size(), errOK);
    bool anyError = false;
    for (size_t k = 0; k < count; ++k) {
      double p = 1.0;
      for (size_t j = 0; j < arrays.size(); ++j) {
        const TsArrayItem& it = arrays[j]->Items[k];
        if (it.Type == rtFloat) {
          p *= it.Num;
          continue;
        }
        p = 0.0;
        if (it.Type == rtError && firstError[j] == errOK) firstError[j] = it.Err, anyError = true;
      }
      sum += p;
    }
    if (anyError)
      for (TsErrorValue e : firstError)
        if (e != errOK) {
          r = ErrorResult(e);
          return;
        }
  }
  r = FloatResult(sum);
}

const TsFunctionHandlerEntry kConditional[] = {
    {"IFERROR", FnIfError},       {"IFNA", FnIfNa},         {"IFS", FnIfs},
    {"SWITCH", FnSwitch},         {"SUMIFS", FnSumIfs},
    {"COUNTIFS", FnCountIfs},     {"AVERAGEIFS", FnAverageIfs}, {"MAXIFS", FnMaxIfs},
    {"MINIFS", FnMinIfs},         {"SUMPRODUCT", FnSumProduct},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> ConditionalFunctionHandlers() { return kConditional; }

}  // namespace orla
