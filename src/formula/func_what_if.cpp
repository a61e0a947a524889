// LibreOffice's what-if functions. MULTIPLE.OPERATIONS (formula cell, input cell, value cell
// [, input cell 2, value cell 2]) gives what the formula cell would hold were the input cells
// to hold the values of the value cells: the formula cells it reads are evaluated again under
// that assumption (each once per call), the rest is read as it is. Every argument is one cell
// (else #VALUE!); a range that holds an input cell, a circle or a chain deeper than a bound
// among the formulas, give #VALUE!. CURRENT () is the value worked out last in the formula
// (1+CURRENT() is 2), #N/A where nothing was; the evaluation loop answers it.
#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <vector>

#include "orla/formula/args.h"
#include "orla/formula/date_base.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"

namespace orla {

struct TsWhatIf {
  struct Input {
    int32_t Sheet = 0;
    uint32_t Row = 0, Col = 0;
    TsExpressionResult Value;
  };
  std::vector<Input> Inputs;
  // The values of the formula cells evaluated under the assumption; a cell under way is
  // marked busy (a circle).
  struct Entry {
    bool Busy = true;
    TsExpressionResult Value;
  };
  absl::flat_hash_map<uint64_t, Entry> Memo;
  uint32_t Depth = 0;
  uint32_t Evaluations = 0;
};

namespace {

using R = TsExpressionResult;

// Formulas one call evaluates again, and how deep their chain may go (each level a nested
// evaluation on the machine's stack).
constexpr uint32_t kMaxEvaluations = 100000;
constexpr uint32_t kMaxDepth = 200;
// Ranges up to this size are looked through for formula cells whose value the assumption
// changes (read as they are, they would give the old value): those give #VALUE!.
constexpr uint64_t kMaxCheckedArea = 4096;

uint64_t Key(int32_t sheet, uint32_t row, uint32_t col) {
  return (uint64_t{static_cast<uint32_t>(sheet)} << 52) ^ (uint64_t{row} << 20) ^ col;
}

R CellValue(const TCell* c) {
  if (!c) return R();
  switch (c->ContentType) {
    case ctNumber: return FloatResult(c->NumberValue);
    case ctDateTime: return FloatResult(DateCellSerial(*c));
    case ctText: return StringResult(c->TextValue());
    case ctBoolean: return BooleanResult(c->BoolValue);
    case ctError: return ErrorResult(c->ErrorValue);
    default: return R();
  }
}

// A result that names a cell becomes that cell's value.
R Settled(const R& r) {
  if (r.ResultType != rtCell) return r;
  return CellValue(ArgToCell(r));
}

const TsFormula* FormulaAt(const TsCalcBook& book, int32_t sheet, uint32_t row, uint32_t col) {
  const TCell* cell = book.FindCell(sheet, row, col);
  if (!cell || !cell->Flags.Contains(cfHasFormula)) return nullptr;
  TsFormulas* formulas = const_cast<TsCalcBook&>(book).CalcSheetFormulas(sheet);
  const TsFormula* f = formulas ? formulas->FindFormula(row, col) : nullptr;
  return f && f->Parser && f->Parser->Computable() ? f : nullptr;
}

// The cell's value under the assumption: an input's value, a formula evaluated again, or
// nothing (false) for a cell read as it is.
bool AssumedValue(const TsEvalCall& call, int32_t sheet, uint32_t row, uint32_t col, R& out) {
  TsWhatIf& w = *call.WhatIf;
  for (auto it = w.Inputs.rbegin(); it != w.Inputs.rend(); ++it)
    if (it->Sheet == sheet && it->Row == row && it->Col == col) {
      out = it->Value;
      return true;
    }
  if (!call.Book) return false;
  const TsFormula* f = FormulaAt(*call.Book, sheet, row, col);
  if (!f) return false;
  const uint64_t key = Key(sheet, row, col);
  auto [it, added] = w.Memo.try_emplace(key);
  if (!added) {
    out = it->second.Busy ? ErrorResult(errWrongType) : it->second.Value;
    return true;
  }
  if (w.Depth >= kMaxDepth || ++w.Evaluations > kMaxEvaluations) {
    it->second.Busy = false;
    it->second.Value = ErrorResult(errWrongType);
    out = it->second.Value;
    return true;
  }
  TsEvalCall inner;
  inner.Book = call.Book;
  inner.Sheet = sheet;
  inner.Row = row;
  inner.Col = col;
  inner.Settings = call.Settings;
  inner.WhatIf = &w;
  TsEvalScratch scratch;
  R value;
  ++w.Depth;
  EvaluateFormula(*f->Parser, inner, value, scratch);
  --w.Depth;
  // The table may have grown: find the entry again.
  TsWhatIf::Entry& e = w.Memo[key];
  e.Busy = false;
  e.Value = Settled(value);
  out = e.Value;
  return true;
}

bool Holds(const TsCellRange3d& g, int32_t sheet, uint32_t row, uint32_t col) {
  return sheet >= g.Sheet1 && sheet <= g.Sheet2 && row >= g.Row1 && row <= g.Row2 &&
         col >= g.Col1 && col <= g.Col2;
}

// Whether the value of a formula cell the range holds differs under the assumption.
bool RangeChanges(const TsEvalCall& call, const TsCellRange3d& g) {
  for (const TsWhatIf::Input& in : call.WhatIf->Inputs)
    if (Holds(g, in.Sheet, in.Row, in.Col)) return true;
  const uint64_t area = (uint64_t{g.Row2} - g.Row1 + 1) * (uint64_t{g.Col2} - g.Col1 + 1) *
                        static_cast<uint64_t>(g.Sheet2 - g.Sheet1 + 1);
  if (area > kMaxCheckedArea || !call.Book) return false;
  for (int32_t s = g.Sheet1; s <= g.Sheet2; ++s)
    for (uint32_t row = g.Row1; row <= g.Row2; ++row)
      for (uint32_t col = g.Col1; col <= g.Col2; ++col) {
        if (!FormulaAt(*call.Book, s, row, col)) continue;
        R assumed;
        if (!AssumedValue(call, s, row, col, assumed)) continue;
        const R stored = CellValue(call.Book->FindCell(s, row, col));
        if (assumed.ResultType != stored.ResultType) return true;
        switch (stored.ResultType) {
          case rtFloat:
            if (assumed.ResFloat != stored.ResFloat) return true;
            break;
          case rtString:
            if (assumed.ResString != stored.ResString) return true;
            break;
          case rtBoolean:
            if (assumed.ResBoolean != stored.ResBoolean) return true;
            break;
          case rtError:
            if (assumed.ResError != stored.ResError) return true;
            break;
          default: break;
        }
      }
  return false;
}

bool OneCell(const R& x) {
  if (x.ResultType == rtCell) return true;
  if (x.ResultType != rtCellRange) return false;
  const TsCellRange3d& g = x.ResCellRange;
  return g.Sheet1 == g.Sheet2 && g.Row1 == g.Row2 && g.Col1 == g.Col2;
}

void CellOf(const R& x, int32_t& sheet, uint32_t& row, uint32_t& col) {
  if (x.ResultType == rtCell) {
    sheet = x.ResSheetIndex;
    row = x.ResRow;
    col = x.ResCol;
  } else {
    sheet = x.ResCellRange.Sheet1;
    row = x.ResCellRange.Row1;
    col = x.ResCellRange.Col1;
  }
}

void FnMultipleOperations(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.size() != 3 && a.size() != 5) return (void)FailWith(r, errWrongType);
  for (const R& x : a)
    if (!OneCell(x)) return (void)FailWith(r, errWrongType);
  TsWhatIf w;
  // Within another call's assumption, that one's inputs hold here as well.
  if (call.WhatIf) w.Inputs = call.WhatIf->Inputs;
  for (size_t i = 1; i + 1 < a.size(); i += 2) {
    int32_t vs = 0, is = 0;
    uint32_t vr = 0, vc = 0, ir = 0, ic = 0;
    CellOf(a[i + 1], vs, vr, vc);
    CellOf(a[i], is, ir, ic);
    R value;
    if (!call.WhatIf || !AssumedValue(call, vs, vr, vc, value))
      value = CellValue(call.Book ? call.Book->FindCell(vs, vr, vc) : nullptr);
    w.Inputs.push_back({is, ir, ic, std::move(value)});
  }
  if (call.WhatIf) w.Depth = call.WhatIf->Depth;
  TsEvalCall inner = call;
  inner.WhatIf = &w;
  int32_t fs = 0;
  uint32_t fr = 0, fc = 0;
  CellOf(a[0], fs, fr, fc);
  R value;
  if (!AssumedValue(inner, fs, fr, fc, value))
    value = CellValue(call.Book ? call.Book->FindCell(fs, fr, fc) : nullptr);
  // An empty cell reads as 0, as a reference to it would.
  r = value.ResultType == rtEmpty ? FloatResult(0.0) : value;
}

// Reached only where the evaluation loop does not answer it itself.
void FnCurrent(R& r, TsExprArgs, const TsEvalCall&) { r = ErrorResult(errArgError); }

const TsFunctionHandlerEntry kWhatIf[] = {
    {"CURRENT", FnCurrent},
    {"MULTIPLE.OPERATIONS", FnMultipleOperations},
};

}  // namespace

void ApplyWhatIf(TsExpressionResult& ref, const TsEvalCall& call) {
  if (ref.ResultType == rtCell) {
    R value;
    if (AssumedValue(call, ref.ResSheetIndex, ref.ResRow, ref.ResCol, value)) ref = value;
  } else if (ref.ResultType == rtCellRange) {
    if (RangeChanges(call, ref.ResCellRange)) ref = ErrorResult(errWrongType);
  }
}

std::span<const TsFunctionHandlerEntry> WhatIfFunctionHandlers() { return kWhatIf; }

}  // namespace orla
