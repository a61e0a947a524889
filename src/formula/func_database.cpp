// Database functions: DSUM(database, field, criteria) and the like. The database is a range
// whose first row names its columns; each row below is a record. The criteria range names
// columns of the database in its first row; each row below is one alternative (OR), whose
// cells must all hold for a record (AND), read by the rules of COUNTIF (criteria.h). An empty
// criteria cell asks nothing and a row that asks nothing is passed over; criteria that ask
// nothing at all take every record.
#include <algorithm>
#include <cmath>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "orla/formula/args.h"
#include "orla/formula/criteria.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/base/text_fold.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// A single-sheet window, open ends clamped.
struct Window {
  const TsCells* Cells = nullptr;
  uint32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
};

bool ReadWindow(const R& x, Window& w) {
  if (x.ResultType == rtCell) {
    w.Row1 = w.Row2 = x.ResRow;
    w.Col1 = w.Col2 = x.ResCol;
    w.Cells = x.Book ? x.Book->CalcSheetCells(x.ResSheetIndex) : nullptr;
    return w.Row1 <= ROWCOL_OPEN_END && w.Col1 <= ROWCOL_OPEN_END;
  }
  if (x.ResultType != rtCellRange) return false;
  const TsCellRange3d& g = x.ResCellRange;
  if (g.Sheet1 != g.Sheet2) return false;
  w.Row1 = g.Row1;
  w.Col1 = g.Col1;
  w.Row2 = std::min(g.Row2, ROWCOL_OPEN_END);
  w.Col2 = std::min(g.Col2, ROWCOL_OPEN_END);
  w.Cells = x.Book ? x.Book->CalcSheetCells(g.Sheet1) : nullptr;
  return w.Row1 <= w.Row2 && w.Col1 <= w.Col2;
}

const TCell* CellAt(const Window& w, uint32_t row, uint32_t col) {
  return w.Cells ? w.Cells->FindCell(row, col) : nullptr;
}

// The text a header cell shows, for matching names of columns.
std::string Label(const TCell* c) { return c ? CellValueToString(c) : std::string(); }

// The names of the database's columns, folded for case: the first column of each name.
using Labels = absl::flat_hash_map<std::string, int64_t>;

Labels ReadLabels(const Window& db) {
  Labels out;
  if (db.Cells)
    for (const TCell* c : db.Cells->GetRowEnumerator(db.Row1, db.Col1, db.Col2))
      out.try_emplace(FoldCase(Label(c)), int64_t{c->Col} - db.Col1);
  return out;
}

// The database column (0-based) of a name; -1 for none.
int64_t ColumnOfLabel(const Labels& labels, std::string_view label) {
  auto it = labels.find(FoldCase(label));
  return it == labels.end() ? -1 : it->second;
}

// The field argument: a column number from 1, or the name of a column. -1 with no field
// given (the counters then count records); false with #VALUE! for no such column.
bool ReadField(R& r, const R& x, const Window& db, const Labels& labels, int64_t& col) {
  const int64_t width = int64_t{db.Col2} - db.Col1 + 1;
  col = -1;
  if (x.ResultType == rtMissingArg || x.ResultType == rtEmpty) return true;
  if (x.ResultType == rtError) {
    r = ErrorResult(x.ResError);
    return false;
  }
  const bool text = x.ResultType == rtString || x.ResultType == rtHyperlink ||
                    (x.ResultType == rtCell && IsStringArg(x));
  if (text) {
    col = ColumnOfLabel(labels, ArgToString(x));
  } else if (x.ResultType != rtCellRange && x.ResultType != rtArray) {
    const double v = ArgToFloat(x);
    if (std::isfinite(v) && std::trunc(v) >= 1.0 && std::trunc(v) <= static_cast<double>(width))
      col = static_cast<int64_t>(v) - 1;
  }
  if (col < 0) {
    r = ErrorResult(errWrongType);
    return false;
  }
  return true;
}

// One condition of a criteria row: the database column and what its cell must meet.
struct Condition {
  uint32_t Col;  // 0-based in the database
  TsCriterion Test;
};

// The criteria: the alternatives (rows) with their conditions. AllRecords when no row asks
// anything.
struct Criteria {
  std::vector<std::vector<Condition>> Rows;
  bool AllRecords = false;
};

bool HasCondition(const TCell& c) {
  switch (c.ContentType) {
    case ctText: return !c.TextValue().empty();
    case ctNumber:
    case ctDateTime:
    case ctBoolean: return true;
    case ctError: return c.ErrorValue != errOK;
    default: return false;
  }
}

// Reads the criteria range. A column of it whose name the database lacks is #VALUE! when it
// asks anything. Only stored cells are read: a range of whole columns costs what it holds.
bool ReadCriteria(R& r, const Labels& labels, const Window& cw, const TFormatSettings& fs,
                  const TsCriteriaSettings& matching, Criteria& out) {
  out.AllRecords = true;
  if (cw.Row1 == cw.Row2 || !cw.Cells) return true;
  // The database column of each criteria column, looked up once.
  absl::flat_hash_map<uint32_t, int64_t> columnOf;
  auto dbColumn = [&](uint32_t col) {
    auto [it, added] = columnOf.try_emplace(col, -1);
    if (added) it->second = ColumnOfLabel(labels, Label(CellAt(cw, cw.Row1, col)));
    return it->second;
  };
  uint32_t current = 0;
  for (const TCell* c : cw.Cells->GetRangeEnumerator(cw.Row1 + 1, cw.Col1, cw.Row2, cw.Col2)) {
    if (!HasCondition(*c)) continue;
    if (out.Rows.empty() || c->Row != current) {
      out.Rows.emplace_back();
      current = c->Row;
    }
    const int64_t col = dbColumn(c->Col);
    if (col < 0) {
      r = ErrorResult(errWrongType);
      return false;
    }
    Condition cond{static_cast<uint32_t>(col), {}};
    if (TsErrorValue e = ReadCellCriterion(*c, fs, matching, cond.Test); e != errOK) {
      r = ErrorResult(e);
      return false;
    }
    out.Rows.back().push_back(std::move(cond));
  }
  out.AllRecords = out.Rows.empty();
  return true;
}

// Calls fn(field cell or nullptr) for each record that meets the criteria, in row order. Only
// rows with a stored cell in a column the criteria or the field read are records (a row of
// empty cells holds nothing to aggregate).
template <class F>
void ForEachMatch(const Window& db, const Criteria& crit, int64_t field, F&& fn) {
  if (!db.Cells || db.Row1 == db.Row2) return;
  // The cells of the current row in the columns that are read, each column in its slot (the
  // database may be as wide as the sheet: only the columns read have one).
  absl::flat_hash_map<uint32_t, uint32_t> slot;
  auto use = [&](uint32_t col) { return slot.try_emplace(col, slot.size()).first->second; };
  const uint32_t fieldSlot = field >= 0 ? use(static_cast<uint32_t>(field)) : 0;
  // The conditions with the slots of their columns.
  std::vector<std::vector<std::pair<uint32_t, const TsCriterion*>>> rows;
  rows.reserve(crit.Rows.size());
  for (const auto& row : crit.Rows) {
    rows.emplace_back();
    for (const Condition& c : row) rows.back().emplace_back(use(c.Col), &c.Test);
  }
  std::vector<const TCell*> cells(slot.size(), nullptr);
  auto record = [&]() {
    bool ok = crit.AllRecords;
    for (size_t i = 0; i < rows.size() && !ok; ++i) {
      ok = true;
      for (const auto& [s, test] : rows[i])
        if (!test->Matches(cells[s])) {
          ok = false;
          break;
        }
    }
    if (ok) fn(field >= 0 ? cells[fieldSlot] : nullptr);
    std::fill(cells.begin(), cells.end(), nullptr);
  };
  bool any = false;
  uint32_t current = 0;
  for (const TCell* c : db.Cells->GetRangeEnumerator(db.Row1 + 1, db.Col1, db.Row2, db.Col2)) {
    auto it = slot.find(c->Col - db.Col1);
    if (it == slot.end()) continue;
    if (any && c->Row != current) record();
    any = true;
    current = c->Row;
    cells[it->second] = c;
  }
  if (any) record();
}

enum class DbMode : uint8_t { Sum, Count, CountA, Average, Max, Min, Get, Product, Var };

struct DbCall {
  Window Db;
  Criteria Crit;
  int64_t Field = -1;
};

// Reads the three arguments; false when r is the answer already.
bool ReadDbCall(R& r, TsExprArgs a, const TsEvalCall& call, bool fieldOptional, DbCall& d) {
  if (a.size() < 3) {
    r = ErrorResult(errArgError);
    return false;
  }
  for (size_t i : {size_t{0}, size_t{2}})
    if (a[i].ResultType == rtError) {
      r = ErrorResult(a[i].ResError);
      return false;
    }
  Window cw;
  if (!ReadWindow(a[0], d.Db) || !ReadWindow(a[2], cw)) {
    r = ErrorResult(errWrongType);
    return false;
  }
  const Labels labels = ReadLabels(d.Db);
  if (!ReadField(r, a[1], d.Db, labels, d.Field)) return false;
  if (d.Field < 0 && !fieldOptional) {
    r = ErrorResult(errWrongType);
    return false;
  }
  return ReadCriteria(r, labels, cw, BookSettings(call), CriteriaSettingsOf(call.Book), d.Crit);
}

bool IsNumberCell(const TCell* c) {
  return c && (c->ContentType == ctNumber || c->ContentType == ctDateTime);
}
double NumberOf(const TCell* c) {
  return c->ContentType == ctNumber ? c->NumberValue : DateCellSerial(*c);
}

// The value of a cell as a result (DGET); an empty cell as the empty value.
R CellResult(const TCell* c) {
  if (!c) return EmptyResult();
  switch (c->ContentType) {
    case ctNumber: return FloatResult(c->NumberValue);
    case ctDateTime: return DateTimeResult(DateCellSerial(*c));
    case ctBoolean: return BooleanResult(c->BoolValue);
    case ctText: return StringResult(std::string(c->TextValue()));
    case ctError: return ErrorResult(c->ErrorValue != errOK ? c->ErrorValue : errWrongType);
    default: return EmptyResult();
  }
}

void Aggregate(R& r, TsExprArgs a, const TsEvalCall& call, DbMode mode, bool sample = true,
               bool root = false) {
  DbCall d;
  const bool counter = mode == DbMode::Count || mode == DbMode::CountA;
  if (!ReadDbCall(r, a, call, counter, d)) return;
  std::vector<double> values;
  int64_t count = 0;
  TsErrorValue error = errOK;
  const TCell* got = nullptr;
  ForEachMatch(d.Db, d.Crit, d.Field, [&](const TCell* c) {
    switch (mode) {
      case DbMode::Count:
        if (d.Field < 0 || IsNumberCell(c)) ++count;
        return;
      case DbMode::CountA:
        if (d.Field < 0 || (c && HasCondition(*c))) ++count;
        return;
      case DbMode::Get:
        if (count++ == 0) got = c;
        return;
      default:
        if (IsNumberCell(c)) values.push_back(NumberOf(c));
        else if (c && c->ContentType == ctError && c->ErrorValue != errOK && error == errOK)
          error = c->ErrorValue;
        return;
    }
  });
  // A regular expression that ran out of its limit on some cell leaves no true answer.
  for (const auto& row : d.Crit.Rows)
    for (const Condition& c : row)
      if (c.Test.Failed) error = errWrongType;
  if (error != errOK) {
    r = ErrorResult(error);
    return;
  }
  const double n = static_cast<double>(values.size());
  switch (mode) {
    case DbMode::Count:
    case DbMode::CountA: r = IntegerResult(count); return;
    case DbMode::Get:
      // Exactly one record: none is #VALUE!, several #NUM!.
      r = count == 0 ? ErrorResult(errWrongType) : count > 1 ? ErrorResult(errOverflow)
                                                             : CellResult(got);
      return;
    case DbMode::Sum: {
      double s = 0.0;
      for (double v : values) s += v;
      r = FloatResult(s);
      return;
    }
    case DbMode::Average: {
      double s = 0.0;
      for (double v : values) s += v;
      r = values.empty() ? ErrorResult(errDivideByZero) : FloatResult(s / n);
      return;
    }
    case DbMode::Max:
    case DbMode::Min: {
      if (values.empty()) {
        r = FloatResult(0.0);
        return;
      }
      r = FloatResult(mode == DbMode::Max ? *std::max_element(values.begin(), values.end())
                                          : *std::min_element(values.begin(), values.end()));
      return;
    }
    case DbMode::Product: {
      double p = 1.0;
      for (double v : values) p *= v;
      r = FloatResult(values.empty() ? 0.0 : p);
      return;
    }
    case DbMode::Var: {
      if (values.size() < (sample ? 2u : 1u)) {
        r = ErrorResult(errDivideByZero);
        return;
      }
      double s = 0.0, sq = 0.0;
      for (double v : values) s += v;
      const double m = s / n;
      for (double v : values) sq += (v - m) * (v - m);
      const double var = sq / (sample ? n - 1.0 : n);
      r = FloatResult(root ? std::sqrt(var) : var);
      return;
    }
  }
}

void FnDSum(R& r, TsExprArgs a, const TsEvalCall& c) { Aggregate(r, a, c, DbMode::Sum); }
void FnDCount(R& r, TsExprArgs a, const TsEvalCall& c) { Aggregate(r, a, c, DbMode::Count); }
void FnDCountA(R& r, TsExprArgs a, const TsEvalCall& c) { Aggregate(r, a, c, DbMode::CountA); }
void FnDAverage(R& r, TsExprArgs a, const TsEvalCall& c) { Aggregate(r, a, c, DbMode::Average); }
void FnDMax(R& r, TsExprArgs a, const TsEvalCall& c) { Aggregate(r, a, c, DbMode::Max); }
void FnDMin(R& r, TsExprArgs a, const TsEvalCall& c) { Aggregate(r, a, c, DbMode::Min); }
void FnDGet(R& r, TsExprArgs a, const TsEvalCall& c) { Aggregate(r, a, c, DbMode::Get); }
void FnDProduct(R& r, TsExprArgs a, const TsEvalCall& c) { Aggregate(r, a, c, DbMode::Product); }
void FnDStDev(R& r, TsExprArgs a, const TsEvalCall& c) {
  Aggregate(r, a, c, DbMode::Var, true, true);
}
void FnDStDevP(R& r, TsExprArgs a, const TsEvalCall& c) {
  Aggregate(r, a, c, DbMode::Var, false, true);
}
void FnDVar(R& r, TsExprArgs a, const TsEvalCall& c) { Aggregate(r, a, c, DbMode::Var, true); }
void FnDVarP(R& r, TsExprArgs a, const TsEvalCall& c) { Aggregate(r, a, c, DbMode::Var, false); }

const TsFunctionHandlerEntry kDatabase[] = {
    {"DSUM", FnDSum},       {"DCOUNT", FnDCount},     {"DCOUNTA", FnDCountA},
    {"DAVERAGE", FnDAverage}, {"DMAX", FnDMax},       {"DMIN", FnDMin},
    {"DGET", FnDGet},       {"DPRODUCT", FnDProduct}, {"DSTDEV", FnDStDev},
    {"DSTDEVP", FnDStDevP}, {"DVAR", FnDVar},         {"DVARP", FnDVarP},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> DatabaseFunctionHandlers() { return kDatabase; }

}  // namespace orla
