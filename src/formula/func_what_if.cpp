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
#include "orla/formula/what_if.h"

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
    case ctText: return StringResult(std::string(c->TextValue()));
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

struct TCellAt {
  int32_t Sheet = 0;
  uint32_t Row = 0, Col = 0;
};

// The formula cell's value with each input cell holding the value of its value cell (pairs of
// input, value).
R WhatIfValue(const TsEvalCall& call, const TCellAt& formula, const TCellAt* pairs, size_t n) {
  TsWhatIf w;
  // Within another call's assumption, that one's inputs hold here as well.
  if (call.WhatIf) w.Inputs = call.WhatIf->Inputs;
  for (size_t i = 0; i < n; ++i) {
    const TCellAt& in = pairs[2 * i];
    const TCellAt& v = pairs[2 * i + 1];
    R value;
    if (!call.WhatIf || !AssumedValue(call, v.Sheet, v.Row, v.Col, value))
      value = CellValue(call.Book ? call.Book->FindCell(v.Sheet, v.Row, v.Col) : nullptr);
    w.Inputs.push_back({in.Sheet, in.Row, in.Col, std::move(value)});
  }
  if (call.WhatIf) w.Depth = call.WhatIf->Depth;
  TsEvalCall inner = call;
  inner.WhatIf = &w;
  R value;
  if (!AssumedValue(inner, formula.Sheet, formula.Row, formula.Col, value))
    value = CellValue(call.Book ? call.Book->FindCell(formula.Sheet, formula.Row, formula.Col)
                                : nullptr);
  // An empty cell reads as 0, as a reference to it would.
  return value.ResultType == rtEmpty ? FloatResult(0.0) : value;
}

void FnMultipleOperations(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.size() != 3 && a.size() != 5) return (void)FailWith(r, errWrongType);
  for (const R& x : a)
    if (!OneCell(x)) return (void)FailWith(r, errWrongType);
  TCellAt cells[5];
  for (size_t i = 0; i < a.size(); ++i) CellOf(a[i], cells[i].Sheet, cells[i].Row, cells[i].Col);
  r = WhatIfValue(call, cells[0], cells + 1, (a.size() - 1) / 2);
}

// ---- The what-if tables of the common programs ----------------------------------------------

// The inputs of "TABLE(r, c)" standing alone in a formula: the row input, then the column one.
struct TTableInputs {
  bool Has[2] = {false, false};
  TCellAt At[2];
  bool operator==(const TTableInputs& o) const {
    for (int k = 0; k < 2; ++k) {
      if (Has[k] != o.Has[k]) return false;
      if (Has[k] && (At[k].Sheet != o.At[k].Sheet || At[k].Row != o.At[k].Row ||
                     At[k].Col != o.At[k].Col))
        return false;
    }
    return true;
  }
};

bool TableCallName(std::string_view name) {
  return name.size() == 5 && (name[0] | 0x20) == 't' && (name[1] | 0x20) == 'a' &&
         (name[2] | 0x20) == 'b' && (name[3] | 0x20) == 'l' && (name[4] | 0x20) == 'e';
}

bool TableInputsOf(const TsCompiledFormula& f, int32_t sheet, TTableInputs& in) {
  const std::vector<TsFormulaNode>& nodes = f.Nodes();
  if (nodes.size() != 3 || nodes[2].Kind != nkUnknownFunction || nodes[2].Call.ArgCount != 2 ||
      !TableCallName(f.CallName(nodes[2])))
    return false;
  for (int k = 0; k < 2; ++k) {
    const TsFormulaNode& a = nodes[static_cast<size_t>(k)];
    if (a.Kind == nkMissingArg) continue;
    if (a.Kind != nkCell || a.Error != errOK) return false;
    in.Has[k] = true;
    in.At[k] = {a.Is3D ? a.Cell.Sheet : sheet, a.Cell.Row, a.Cell.Col};
  }
  return in.Has[0] || in.Has[1];
}

bool SameTableCall(const TsCalcBook& book, int32_t sheet, uint32_t row, uint32_t col,
                   const TTableInputs& in) {
  const TCell* cell = book.FindCell(sheet, row, col);
  if (!cell || !cell->Flags.Contains(cfHasFormula)) return false;
  TsFormulas* formulas = const_cast<TsCalcBook&>(book).CalcSheetFormulas(sheet);
  const TsFormula* f = formulas ? formulas->FindFormula(row, col) : nullptr;
  TTableInputs other;
  return f && f->Parser && TableInputsOf(*f->Parser, sheet, other) && other == in;
}

// Rows (columns) a table's cells are looked through for its first one; a larger table keeps
// its saved values.
constexpr uint32_t kMaxTableWalk = 4096;

// The cells a table's cell computes from: the formula cell and, per input, the value cell.
struct TTableCells {
  TTableInputs In;
  TCellAt Formula;
  TCellAt Values[2];
};

bool TableCells(const TsCalcBook& book, int32_t sheet, uint32_t row, uint32_t col,
                const TsCompiledFormula& f, TTableCells& out) {
  if (!TableInputsOf(f, sheet, out.In)) return false;
  // The first row and column of the table's cells: those above and left of it call alike.
  uint32_t r0 = row, c0 = col;
  while (r0 > 0 && SameTableCall(book, sheet, r0 - 1, col, out.In))
    if (row - --r0 >= kMaxTableWalk) return false;
  while (c0 > 0 && SameTableCall(book, sheet, row, c0 - 1, out.In))
    if (col - --c0 >= kMaxTableWalk) return false;
  if (r0 == 0 || c0 == 0) return false;  // no line for the values or formulas
  const TTableInputs& in = out.In;
  if (in.Has[0] && in.Has[1]) {
    out.Formula = {sheet, r0 - 1, c0 - 1};
    out.Values[0] = {sheet, r0 - 1, col};
    out.Values[1] = {sheet, row, c0 - 1};
  } else if (in.Has[0]) {  // the row input's values above, the formulas left
    out.Formula = {sheet, row, c0 - 1};
    out.Values[0] = {sheet, r0 - 1, col};
  } else {  // the column input's values left, the formulas above
    out.Formula = {sheet, r0 - 1, col};
    out.Values[1] = {sheet, row, c0 - 1};
  }
  // Without a formula there the file's value stays: the cells may be laid out otherwise.
  return FormulaAt(book, out.Formula.Sheet, out.Formula.Row, out.Formula.Col) != nullptr;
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

bool IsDataTableCall(const TsCompiledFormula& f, const TsFormulaNode& n) {
  return n.Kind == nkUnknownFunction && n.Call.ArgCount == 2 && TableCallName(f.CallName(n));
}

bool DataTableInputs(const TsCompiledFormula& f, int32_t sheet, TsDataTableInputs& out) {
  TTableInputs in;
  if (!TableInputsOf(f, sheet, in)) return false;
  out = TsDataTableInputs();
  for (int k = 0; k < 2; ++k)
    if (in.Has[k]) {
      out.Has[k] = true;
      out.Sheet[k] = in.At[k].Sheet;
      out.Row[k] = in.At[k].Row;
      out.Col[k] = in.At[k].Col;
    }
  return true;
}

bool DataTableLayout(const TsCalcBook& book, int32_t sheet, uint32_t row, uint32_t col,
                     const TsCompiledFormula& f, TsDataTableLayout& out) {
  TTableCells cells;
  if (!TableCells(book, sheet, row, col, f, cells) || !DataTableInputs(f, sheet, out.In))
    return false;
  out.FormulaRow = cells.Formula.Row;
  out.FormulaCol = cells.Formula.Col;
  for (int k = 0; k < 2; ++k) {
    out.ValueRow[k] = cells.Values[k].Row;
    out.ValueCol[k] = cells.Values[k].Col;
  }
  return true;
}

bool IsDataTableCell(const TsCalcBook& book, int32_t sheet, uint32_t row, uint32_t col,
                     const TsCompiledFormula& f) {
  TTableCells cells;
  return TableCells(book, sheet, row, col, f, cells);
}

bool DataTableValue(const TsCompiledFormula& f, const TsEvalCall& call, TsExpressionResult& out) {
  TTableCells cells;
  if (!call.Book || !TableCells(*call.Book, call.Sheet, call.Row, call.Col, f, cells))
    return false;
  TCellAt pairs[4];
  size_t n = 0;
  for (int k = 0; k < 2; ++k)
    if (cells.In.Has[k]) {
      pairs[2 * n] = cells.In.At[k];
      pairs[2 * n + 1] = cells.Values[k];
      ++n;
    }
  out = WhatIfValue(call, cells.Formula, pairs, n);
  return true;
}

}  // namespace orla
