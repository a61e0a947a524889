#include "formula/eval.h"

#include <absl/container/flat_hash_map.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "formula/args.h"
#include "formula/registry.h"
#include "formula/text_utils.h"
#include "model/addresses.h"

namespace orla {

// ---------------------------------------------------------------------------------------------
// Book defaults

TCell* TsCalcBook::CalcGetCell(int32_t sheet, uint32_t row, uint32_t col) {
  TsCells* cells = CalcSheetCells(sheet);
  if (!cells) return nullptr;
  TCell* c = cells->FindCell(row, col);
  return c ? c : cells->AddCell(row, col);
}

void TsCalcBook::CalcWriteHyperlink(int32_t /*sheet*/, TCell& cell, const std::string& /*target*/) {
  cell.Flags.Include(cfHyperlink);
}

TFormatSettings ExprFormatSettingsFor(const TFormatSettings& book) {
  TFormatSettings s;
  s.DecimalSeparator = '.';
  s.ThousandSeparator = ',';
  s.ListSeparator = ',';
  s.ShortDateFormat = book.ShortDateFormat;
  s.ShortTimeFormat = book.ShortTimeFormat;
  s.LongTimeFormat = book.LongTimeFormat;
  return s;
}

std::string CalcCellName(const TsCalcBook* book, int32_t sheet, uint32_t row, uint32_t col) {
  std::string out;
  if (const std::string* name = book ? book->FormulaSheetName(sheet) : nullptr) {
    out = QuoteFormulaSheetName(*name);
    out += '!';
  }
  out += GetCellString(row, col, {rfRow, rfCol});
  return out;
}

// ---------------------------------------------------------------------------------------------
// Handlers

namespace {

using HandlerTableFn = std::span<const TsFunctionHandlerEntry> (*)();

// Every handler table of the function library.
constexpr HandlerTableFn AllFunctionHandlerTables[] = {
    LogicalFunctionHandlers,
    InfoFunctionHandlers,
    MathFunctionHandlers,
    StatisticsFunctionHandlers,
    StringFunctionHandlers,
    DateTimeFunctionHandlers,
    LookupFunctionHandlers,
};

const absl::flat_hash_map<const TsExprIdentifierDef*, TsFunctionHandler>& HandlerMap() {
  static const auto* map = [] {
    auto* m = new absl::flat_hash_map<const TsExprIdentifierDef*, TsFunctionHandler>();
    const TsBuiltInExpressionManager& mgr = GetBuiltInExpressionManager();
    for (HandlerTableFn table : AllFunctionHandlerTables)
      for (const TsFunctionHandlerEntry& e : table())
        if (const TsExprIdentifierDef* def = mgr.FindIdentifier(e.Name)) (*m)[def] = e.Handler;
    return m;
  }();
  return *map;
}

}  // namespace

TsFunctionHandler FindFunctionHandler(const TsExprIdentifierDef* def) {
  const auto& m = HandlerMap();
  auto it = m.find(def);
  return it == m.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// Operators

namespace {

using R = TsExpressionResult;

bool IsWhole(double v) { return std::isfinite(v) && v == std::trunc(v); }

// A whole number as an integer result when it fits 64 bits, else as a float.
R WholeResult(double v) {
  if (std::fabs(v) < 9.2e18) return IntegerResult(static_cast<int64_t>(v));
  return FloatResult(v);
}

R NegateInteger(int64_t v) {
  if (v == std::numeric_limits<int64_t>::min()) return FloatResult(-static_cast<double>(v));
  return IntegerResult(-v);
}

void UnaryPlus(R& v) {
  switch (v.ResultType) {
    case rtEmpty: v = FloatResult(0.0); return;
    case rtInteger:
    case rtFloat:
    case rtError: return;
    case rtCell: {
      const TCell* c = ArgToCell(v);
      if (!c) {
        v = FloatResult(0.0);
      } else if (c->ContentType == ctNumber) {
        double d = c->NumberValue;
        v = IsWhole(d) ? WholeResult(d) : FloatResult(d);
      }
      return;  // other kinds of cell: the reference itself
    }
    default: v = ErrorResult(errWrongType); return;
  }
}

void UnaryMinus(R& v) {
  switch (v.ResultType) {
    case rtEmpty: v = FloatResult(0.0); return;
    case rtInteger: v = NegateInteger(v.ResInteger); return;
    case rtFloat: v = FloatResult(-v.ResFloat); return;
    case rtString: {
      double d;
      v = TryExprStrToFloat(v.ResString, '.', d) ? FloatResult(-d) : ErrorResult(errWrongType);
      return;
    }
    case rtCell: {
      const TCell* c = ArgToCell(v);
      if (!c) {
        v = FloatResult(0.0);
        return;
      }
      switch (c->ContentType) {
        case ctText: {
          double d;
          char sep = v.Book ? v.Book->CalcFormatSettings().DecimalSeparator : '.';
          v = TryExprStrToFloat(c->TextValue(), sep, d) ? FloatResult(-d)
                                                       : ErrorResult(errWrongType);
          return;
        }
        case ctNumber:
        case ctDateTime: {
          double d = c->ContentType == ctNumber ? c->NumberValue : c->DateTimeValue;
          v = IsWhole(d) ? WholeResult(-d) : FloatResult(-d);
          return;
        }
        case ctBoolean: v = ErrorResult(errWrongType); return;
        default: return;  // empty, formula and error cells: the reference itself
      }
    }
    case rtError: return;
    default: v = ErrorResult(errWrongType); return;
  }
}

void Percent(R& v) {
  switch (v.ResultType) {
    case rtInteger:
    case rtFloat:
    case rtCell: v = FloatResult(ArgToFloat(v) * 0.01); return;
    case rtError: return;
    default: v = ErrorResult(errWrongType); return;
  }
}

// Byte-wise comparison: -1, 0, 1.
int CompareText(const std::string& a, const std::string& b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Equality of two operands that are no errors.
bool EqualValues(const R& l, const R& r) {
  bool le = IsEmptyArg(l), re = IsEmptyArg(r);
  if (le) return re;
  if (re) return false;
  if (IsStringArg(l) && IsStringArg(r)) return ArgToString(l) == ArgToString(r);
  return ArgToFloat(l) == ArgToFloat(r);
}

// l := l op r.
void Binary(TsFormulaNodeKind kind, R& l, const R& r) {
  switch (kind) {
    case nkEqual:
    case nkNotEqual: {
      bool result;
      if (l.ResultType == rtError && r.ResultType == rtError) {
        result = l.ResError == r.ResError;
      } else if (l.ResultType == rtError) {
        return;
      } else if (r.ResultType == rtError) {
        l = r;
        return;
      } else {
        result = EqualValues(l, r);
      }
      l = BooleanResult(kind == nkEqual ? result : !result);
      return;
    }
    case nkLess:
    case nkGreater:
    case nkLessEqual:
    case nkGreaterEqual: {
      if (l.ResultType == rtError) return;
      if (r.ResultType == rtError) {
        l = r;
        return;
      }
      bool le = IsEmptyArg(l), re = IsEmptyArg(r);
      bool result;
      if (le || re) {
        result = (kind == nkLessEqual || kind == nkGreaterEqual) && le && re;
      } else if (IsStringArg(l) && IsStringArg(r)) {
        int c = CompareText(ArgToString(l), ArgToString(r));
        result = kind == nkLess ? c < 0 : kind == nkGreater ? c > 0 : kind == nkLessEqual ? c <= 0 : c >= 0;
      } else {
        double a = ArgToFloat(l), b = ArgToFloat(r);
        result = kind == nkLess ? a < b : kind == nkGreater ? a > b : kind == nkLessEqual ? a <= b : a >= b;
      }
      l = BooleanResult(result);
      return;
    }
    case nkConcat: {
      if (l.ResultType == rtError) return;
      if (r.ResultType == rtError) {
        l = r;
        return;
      }
      if (l.ResultType == rtString) {
        // Appending in place keeps long chains of "&" linear.
        if (r.ResultType == rtString) l.ResString += r.ResString;
        else l.ResString += ArgToString(r);
      } else {
        std::string s = ArgToString(l);
        s += ArgToString(r);
        l = StringResult(std::move(s));
      }
      // No text longer than a cell holds: this also ends chains that would grow unbounded.
      if (IsTextTooLong(l.ResString)) l = ErrorResult(errWrongType);
      return;
    }
    default: break;
  }
  // Arithmetic: error operands read as NaN and give #VALUE!.
  double a = ArgToFloat(l), b = ArgToFloat(r);
  if (std::isnan(a) || std::isnan(b)) {
    l = ErrorResult(errWrongType);
    return;
  }
  switch (kind) {
    case nkAdd: l = FloatResult(a + b); return;
    case nkSub: l = FloatResult(a - b); return;
    case nkMul: l = FloatResult(a * b); return;
    case nkDiv: l = b == 0.0 ? ErrorResult(errDivideByZero) : FloatResult(a / b); return;
    case nkPower: l = (b == 0.0) ? FloatResult(1.0) : FloatResult(std::pow(a, b)); return;
    default: l = ErrorResult(errWrongType); return;
  }
}

// The value of a reference node.
R ReferenceValue(const TsFormulaNode& n, const TsEvalCall& call) {
  if (n.Error != errOK) return ErrorResult(n.Error);
  TsRelativeFlags fl = n.RelFlags();
  auto shiftRow = [&call](uint32_t row, bool rel) {
    return call.CopyMode && rel ? row + call.RowShift : row;
  };
  auto shiftCol = [&call](uint32_t col, bool rel) {
    return call.CopyMode && rel ? col + call.ColShift : col;
  };
  int32_t sheetCount = call.Book ? call.Book->CalcSheetCount() : 0;
  R r;
  r.Book = call.Book;
  if (n.Kind == nkCell) {
    int32_t sheet = n.Is3D ? n.Cell.Sheet : call.Sheet;
    if (sheet < 0 || sheet >= sheetCount) return ErrorResult(errIllegalRef);
    r.ResultType = rtCell;
    r.ResRow = shiftRow(n.Cell.Row, fl.Contains(rfRow));
    r.ResCol = shiftCol(n.Cell.Col, fl.Contains(rfCol));
    r.ResSheetIndex = sheet;
    r.Worksheet = call.Book->CalcWorksheet(sheet);
    return r;
  }
  int32_t s1 = n.Is3D ? n.Range.Sheet1 : call.Sheet;
  int32_t s2 = n.Is3D ? n.Range.Sheet2 : call.Sheet;
  if (s1 > s2) std::swap(s1, s2);
  if (s1 < 0 || s2 >= sheetCount) return ErrorResult(errIllegalRef);
  r.ResultType = rtCellRange;
  r.ResCellRange.Row1 = shiftRow(n.Range.Row1, fl.Contains(rfRow));
  r.ResCellRange.Col1 = shiftCol(n.Range.Col1, fl.Contains(rfCol));
  r.ResCellRange.Row2 = shiftRow(n.Range.Row2, fl.Contains(rfRow2));
  r.ResCellRange.Col2 = shiftCol(n.Range.Col2, fl.Contains(rfCol2));
  if (r.ResCellRange.Row1 > r.ResCellRange.Row2)
    std::swap(r.ResCellRange.Row1, r.ResCellRange.Row2);
  if (r.ResCellRange.Col1 > r.ResCellRange.Col2)
    std::swap(r.ResCellRange.Col1, r.ResCellRange.Col2);
  r.ResCellRange.Sheet1 = s1;
  r.ResCellRange.Sheet2 = s2;
  r.ResSheetIndex = call.Sheet;
  r.Worksheet = call.Book->CalcWorksheet(call.Sheet);
  return r;
}

TsResultType FunctionResultType(const TsExprIdentifierDef* def) { return def->ResultType(); }

// Calls the function of node n on args; result holds the answer.
void CallFunction(const TsFormulaNode& n, TsExprArgs args, const TsEvalCall& call, R& result) {
  const TsExprIdentifierDef* def = n.Func.Def;
  result = R();
  result.ResultType = FunctionResultType(def);
  try {
    if (TsFunctionHandler h = FindFunctionHandler(def)) {
      h(result, args, call);
    } else if (def->FunctionCallBack() || def->OnGetFunctionValue()) {
      TsExprParameterArray copy(args.begin(), args.end());
      if (def->FunctionCallBack()) def->FunctionCallBack()(result, copy);
      else def->OnGetFunctionValue()(result, copy);
    } else {
      result = ErrorResult(errFormulaNotSupported);
      return;
    }
  } catch (const std::exception& e) {
    // A failing function spoils its own formula only: the calculation goes on.
    result = ErrorResult(errOverflow);
    if (call.Book)
      call.Book->CalcErrorMsg("Error in function " + def->Name() + " calculating cell " +
                              CalcCellName(call.Book, call.Sheet, call.Row, call.Col) + ": " +
                              e.what());
    return;
  }
  // Handlers make their floats through FloatResult; one that did not still stores no NaN.
  if (result.ResultType == rtFloat) result = FloatResult(result.ResFloat);
}

}  // namespace

void EvaluateFormula(const TsCompiledFormula& f, const TsEvalCall& call, R& result,
                     TsEvalScratch& scratch) {
  std::vector<R>& st = scratch.Stack;
  st.clear();
  if (f.Empty()) {
    result = R();
    return;
  }
  const std::vector<TsFormulaNode>& nodes = f.Nodes();
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    const TsFormulaNode& n = nodes[i];
    switch (n.Kind) {
      case nkInteger: st.emplace_back(IntegerResult(n.IntValue)); break;
      case nkFloat: st.emplace_back(FloatResult(n.FloatValue)); break;
      case nkBoolean: st.emplace_back(BooleanResult(n.BoolValue)); break;
      case nkError: st.emplace_back(ErrorResult(n.Error)); break;
      case nkString: st.emplace_back(StringResult(std::string(f.Text(n)))); break;
      case nkMissingArg: {
        R r;
        r.ResultType = rtMissingArg;
        st.push_back(std::move(r));
        break;
      }
      case nkCell:
      case nkRange: st.push_back(ReferenceValue(n, call)); break;
      case nkVariable: {
        R r = n.Func.Def->Value();
        r.ResultType = n.Func.Def->ResultType();
        st.push_back(std::move(r));
        break;
      }
      case nkUPlus: UnaryPlus(st.back()); break;
      case nkUMinus: UnaryMinus(st.back()); break;
      case nkPercent: Percent(st.back()); break;
      case nkParen: break;
      case nkFunction: {
        uint32_t argc = n.Func.ArgCount;
        size_t base = st.size() - argc;
        R out;
        CallFunction(n, TsExprArgs(st.data() + base, argc), call, out);
        st.resize(base);
        st.push_back(std::move(out));
        break;
      }
      default: {  // two operands
        R& l = st[st.size() - 2];
        Binary(n.Kind, l, st.back());
        st.pop_back();
        break;
      }
    }
  }
  result = std::move(st.back());
  st.clear();
}

TsExpressionResult EvaluateFormula(const TsCompiledFormula& f, const TsEvalCall& call) {
  TsEvalScratch scratch;
  R r;
  EvaluateFormula(f, call, r, scratch);
  return r;
}

}  // namespace orla
