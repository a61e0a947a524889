#include "orla/formula/eval.h"
#include "orla/formula/table_ref.h"
#include "orla/formula/what_if.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "orla/base/approx.h"
#include "orla/formula/args.h"
#include "orla/formula/eval_array.h"
#include "orla/formula/lookup_cache.h"
#include "orla/formula/read_review.h"
#include "orla/formula/registry.h"
#include "orla/formula/text_utils.h"
#include "orla/model/addresses.h"

namespace orla {

// ---------------------------------------------------------------------------------------------
// Book defaults

TCell* TsCalcBook::CalcGetCell(int32_t sheet, uint32_t row, uint32_t col) {
  TsCells* cells = CalcSheetCells(sheet);
  if (!cells) return nullptr;
  bool added;
  return cells->FindOrAddCell(row, col, added);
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

// How a function takes errors among its value arguments (an error value, or a reference to an
// error cell). Most functions answer with the first such error; a few look at the argument
// itself and see the reference as it is.
enum class ArgErrorRule : uint8_t {
  Pass,       // the first error is the answer
  Condition,  // IF: an error condition is the answer; a chosen branch is passed on as it is
  Read,       // ERROR.TYPE: the handler reads the error value
  Inspect,    // the IS functions, COUNT and COUNTA see references unchanged
};

}  // namespace

struct TsCallInfo {
  TsFunctionHandler Handler = nullptr;
  ArgErrorRule Errors = ArgErrorRule::Pass;
  // The arguments that want one value (TakesOneValue): bit i for argument i < 32, OneValueRest
  // for those after.
  uint32_t OneValue = 0;
  bool OneValueRest = false;
  bool TakesOne(size_t i) const { return i < 32 ? (OneValue >> i & 1) != 0 : OneValueRest; }
};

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
    LookupRefFunctionHandlers,
    ConditionalFunctionHandlers,
    SubtotalFunctionHandlers,
    MatrixFunctionHandlers,
    MathMoreFunctionHandlers,
    TextMoreFunctionHandlers,
    DateMoreFunctionHandlers,
    InfoMoreFunctionHandlers,
    DistributionFunctionHandlers,
    EngineeringFunctionHandlers,
    StatisticsMoreFunctionHandlers,
    FinanceFunctionHandlers,
    DatabaseFunctionHandlers,
    ComplexFunctionHandlers,
    SpillFunctionHandlers,
    BesselFunctionHandlers,
    MathTrigFunctionHandlers,
    InfoCellFunctionHandlers,
    InfoOtherFunctionHandlers,
    TextWebFunctionHandlers,
    DateAddInFunctionHandlers,
    FourierFunctionHandlers,
    WhatIfFunctionHandlers,
    DynamicLookupFunctionHandlers,
    DynamicArrayFunctionHandlers,
};

using HandlerInfo = TsCallInfo;

ArgErrorRule ErrorRuleOf(std::string_view name) {
  static constexpr std::string_view kInspect[] = {
      "COUNT", "COUNTA",    "ISBLANK",  "ISERR", "ISERROR", "ISLOGICAL",
      "ISNA",  "ISNONTEXT", "ISNUMBER", "ISREF", "ISTEXT", "TYPE"};
  for (std::string_view n : kInspect)
    if (n == name) return ArgErrorRule::Inspect;
  if (name == "IF") return ArgErrorRule::Condition;
  if (name == "ERROR.TYPE" || name == "ERRORTYPE") return ArgErrorRule::Read;
  // They answer with the branch they take, which may be an error.
  if (name == "IFERROR" || name == "IFNA" || name == "IFS" || name == "SWITCH")
    return ArgErrorRule::Read;
  return ArgErrorRule::Pass;
}

HandlerInfo MakeHandlerInfo(const TsExprIdentifierDef* def, const TsFunctionHandlerEntry& e) {
  HandlerInfo info{e.Handler, ErrorRuleOf(e.Name)};
  // Past the parameter letters every argument is as the one after them all.
  info.OneValueRest = TakesOneValue(def, 32);
  const size_t letters = std::min<size_t>(def->ParameterTypes().size(), 32);
  for (size_t i = 0; i < 32; ++i)
    if (i < letters ? TakesOneValue(def, i) : info.OneValueRest)
      info.OneValue |= uint32_t{1} << i;
  return info;
}

const absl::flat_hash_map<const TsExprIdentifierDef*, HandlerInfo>& HandlerMap() {
  static const auto* map = [] {
    auto* m = new absl::flat_hash_map<const TsExprIdentifierDef*, HandlerInfo>();
    const TsBuiltInExpressionManager& mgr = GetBuiltInExpressionManager();
    for (HandlerTableFn table : AllFunctionHandlerTables)
      for (const TsFunctionHandlerEntry& e : table())
        if (const TsExprIdentifierDef* def = mgr.FindIdentifier(e.Name))
          (*m)[def] = MakeHandlerInfo(def, e);
    return m;
  }();
  return *map;
}

const HandlerInfo* FindHandlerInfo(const TsExprIdentifierDef* def) {
  const auto& m = HandlerMap();
  auto it = m.find(def);
  return it == m.end() ? nullptr : &it->second;
}

// The parameter letter of argument i (a variable list, "F+", repeats its last letter).
char ParameterLetter(const TsExprIdentifierDef* def, size_t i) {
  const std::string& letters = def->ParameterTypes();
  if (i < letters.size()) return letters[i];
  return def->VariableArgumentCount() && !letters.empty() ? letters.back() : '?';
}

TsExpressionResult& ImplicitCell(TsExpressionResult& v, const TsEvalCall& call);

// Outside an array formula a range given where the function wants one value is the cell it
// shares with the formula's row or column.
void IntersectValueArgs(const HandlerInfo& info, std::span<TsExpressionResult> args,
                        const TsEvalCall& call) {
  if (call.ArrayContext || (info.OneValue == 0 && !info.OneValueRest)) return;
  for (size_t i = 0; i < args.size(); ++i)
    if ((args[i].ResultType == rtCellRange || args[i].ResultType == rtRefList) && info.TakesOne(i))
      ImplicitCell(args[i], call);
}

// Applies the function's error rule to its arguments: true with result set when an error is
// the answer. Otherwise a reference to an error cell among the value arguments becomes that
// error value, so that handlers see one kind of error. Reference parameters ("R", "r") keep
// their references. After a range argument errors are left to the handler, which walks the
// range in order: the first error in argument and range order is the answer.
bool PrepareArgErrors(const TsExprIdentifierDef* def, ArgErrorRule rule,
                      std::span<TsExpressionResult> args, TsExpressionResult& result) {
  if (rule == ArgErrorRule::Inspect) return false;
  bool answer = rule != ArgErrorRule::Read;
  for (size_t i = 0; i < args.size(); ++i) {
    TsExpressionResult& x = args[i];
    if (x.ResultType != rtCell && x.ResultType != rtError && x.ResultType != rtCellRange)
      continue;
    char letter = ParameterLetter(def, i);
    if (letter == 'R' || letter == 'r') continue;
    if (x.ResultType == rtCellRange) {
      answer = false;
      continue;
    }
    if (x.ResultType == rtCell) {
      // The handler reads the same cell: it is looked up once.
      x.KnownCell = ArgToCell(x);
      x.CellKnown = true;
    }
    TsErrorValue e;
    if (!ReferencedError(x, e)) continue;
    if (answer && (rule != ArgErrorRule::Condition || i == 0)) {
      result = ErrorResult(e);
      return true;
    }
    x = ErrorResult(e);
  }
  return false;
}

}  // namespace

TsFunctionHandler FindFunctionHandler(const TsExprIdentifierDef* def) {
  const HandlerInfo* info = FindHandlerInfo(def);
  return info ? info->Handler : nullptr;
}

const TsCallInfo* FindCallInfo(const TsExprIdentifierDef* def) {
  return def ? FindHandlerInfo(def) : nullptr;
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
      v = TryExprStrToFloat(v.ResString, '.', d) ||
                  TryExprStrToDateTime(v.ResString, v.Book ? v.Book->CalcFormatSettings()
                                                           : DefaultFormatSettings(), d)
              ? FloatResult(-d)
              : ErrorResult(errWrongType);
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
          const TFormatSettings& fs =
              v.Book ? v.Book->CalcFormatSettings() : DefaultFormatSettings();
          v = TryExprStrToFloat(c->TextValue(), fs.DecimalSeparator, d) ||
                      TryExprStrToDateTime(c->TextValue(), fs, d)
                  ? FloatResult(-d)
                  : ErrorResult(errWrongType);
          return;
        }
        case ctNumber:
        case ctDateTime: {
          double d = c->ContentType == ctNumber ? c->NumberValue : DateCellSerial(*c);
          v = IsWhole(d) ? WholeResult(-d) : FloatResult(-d);
          return;
        }
        case ctBoolean: v = ErrorResult(errWrongType); return;
        case ctError:
          if (c->ErrorValue != errOK) v = ErrorResult(c->ErrorValue);
          return;
        default: return;  // empty and formula cells: the reference itself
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
    case rtCell: {
      TsErrorValue e;
      v = ReferencedError(v, e) ? ErrorResult(e) : FloatResult(ArgToFloat(v) * 0.01);
      return;
    }
    case rtError: return;
    default: v = ErrorResult(errWrongType); return;
  }
}

// An operand of a comparison or concatenation as the value it stands for: a reference is read
// through its cell once. Text is viewed in place (the cell or the result outlives the operand).
struct Operand {
  enum Kind : uint8_t { Empty, Number, Text, Boolean, Error } K = Empty;
  double Num = 0.0;
  std::string_view Str;
  TsErrorValue Err = errOK;
  const TCell* Cell = nullptr;
};

Operand ReadOperand(const R& v) {
  Operand o;
  switch (v.ResultType) {
    case rtInteger: o.K = Operand::Number, o.Num = static_cast<double>(v.ResInteger); break;
    case rtFloat: o.K = Operand::Number, o.Num = v.ResFloat; break;
    case rtDateTime: o.K = Operand::Number, o.Num = v.ResDateTime; break;
    case rtBoolean: o.K = Operand::Boolean, o.Num = v.ResBoolean ? 1.0 : 0.0; break;
    case rtString: o.K = Operand::Text, o.Str = v.ResString; break;
    case rtHyperlink: {
      std::string_view s = v.ResString;
      size_t p = s.find("|#@#|");
      o.K = Operand::Text, o.Str = p == std::string_view::npos ? s : s.substr(p + 5);
      break;
    }
    case rtError: o.K = Operand::Error, o.Err = v.ResError; break;
    case rtCell: {
      const TCell* c = ArgToCell(v);
      o.Cell = c;
      if (!c) break;
      switch (c->ContentType) {
        case ctNumber: o.K = Operand::Number, o.Num = c->NumberValue; break;
        case ctDateTime: o.K = Operand::Number, o.Num = DateCellSerial(*c); break;
        case ctBoolean: o.K = Operand::Boolean, o.Num = c->BoolValue ? 1.0 : 0.0; break;
        case ctText: o.K = Operand::Text, o.Str = c->TextValue(); break;
        case ctError:
          if (c->ErrorValue != errOK) o.K = Operand::Error, o.Err = c->ErrorValue;
          break;
        default: break;
      }
      break;
    }
    // A whole range is no single value.
    case rtCellRange:
    case rtRefList: o.K = Operand::Error, o.Err = errWrongType; break;
    default: break;
  }
  return o;
}

// The order of two values that are not errors: numbers before texts before booleans; texts
// ignore case, numbers equal by ApproxEqual are equal (0.1+0.2 is 0.3). An empty value reads
// as the other side's zero (0, the empty text or FALSE), so an empty cell equals 0, "" and
// FALSE alike. -1, 0, 1.
int CompareValues(Operand a, Operand b) {
  if (a.K == Operand::Empty) a.K = b.K;
  else if (b.K == Operand::Empty) b.K = a.K;
  if (a.K != b.K) return a.K < b.K ? -1 : 1;
  if (a.K == Operand::Text) return CompareTextNoCase(a.Str, b.Str);
  return ApproxCompare(a.Num, b.Num);
}

// The first error of an arithmetic operand (left first): an error value, or the error cell a
// reference names; #VALUE! when neither is one (text that is no number).
TsErrorValue OperandError(const R& l, const R& r) {
  TsErrorValue e;
  if (ReferencedError(l, e) || ReferencedError(r, e)) return e;
  return errWrongType;
}

// An operator's operand outside array formulas: a range gives the one cell it shares with the
// formula's row (a one-column range) or column (a one-row range), and a range of one cell that
// cell, as the other programs read them ("B2:B2" as "B2 :B2"); any other range is #VALUE!.
R& ImplicitCell(R& v, const TsEvalCall& call) {
  if (v.ResultType == rtRefList) [[unlikely]] {
    v = ErrorResult(errWrongType);
    return v;
  }
  if (v.ResultType != rtCellRange) return v;
  const TsCellRange3d& c = v.ResCellRange;
  uint32_t row, col;
  if (c.Sheet1 != c.Sheet2) {
    v = ErrorResult(errWrongType);
    return v;
  }
  if (c.Col1 == c.Col2 && (c.Row1 == c.Row2 || (call.Row >= c.Row1 && call.Row <= c.Row2))) {
    row = c.Row1 == c.Row2 ? c.Row1 : call.Row;
    col = c.Col1;
  } else if (c.Row1 == c.Row2 && call.Col >= c.Col1 && call.Col <= c.Col2) {
    row = c.Row1;
    col = call.Col;
  } else {
    v = ErrorResult(errWrongType);
    return v;
  }
  v.ResultType = rtCell;
  v.ResSheetIndex = c.Sheet1;
  v.ResRow = row;
  v.ResCol = col;
  v.Worksheet = v.Book ? v.Book->CalcWorksheet(c.Sheet1) : nullptr;
  v.CellKnown = false;
  return v;
}

// l := l op r.
[[gnu::noinline, gnu::flatten]] void Binary(TsFormulaNodeKind kind, R& l, const R& r) {
  switch (kind) {
    case nkEqual:
    case nkNotEqual:
    case nkLess:
    case nkGreater:
    case nkLessEqual:
    case nkGreaterEqual: {
      Operand a = ReadOperand(l), b = ReadOperand(r);
      bool result;
      if (a.K == Operand::Error || b.K == Operand::Error) {
        // Two errors are equal when their values are; else the error (left first) passes on.
        bool both = a.K == Operand::Error && b.K == Operand::Error;
        if (both && (kind == nkEqual || kind == nkNotEqual)) {
          result = (a.Err == b.Err) == (kind == nkEqual);
        } else {
          l = ErrorResult(a.K == Operand::Error ? a.Err : b.Err);
          return;
        }
      } else {
        int c = CompareValues(a, b);
        switch (kind) {
          case nkEqual: result = c == 0; break;
          case nkNotEqual: result = c != 0; break;
          case nkLess: result = c < 0; break;
          case nkGreater: result = c > 0; break;
          case nkLessEqual: result = c <= 0; break;
          default: result = c >= 0; break;
        }
      }
      l = BooleanResult(result);
      return;
    }
    case nkConcat: {
      TsErrorValue e;
      if (ReferencedError(l, e) || ReferencedError(r, e)) {
        l = ErrorResult(e);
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
  // Arithmetic: an error operand (also one read through a reference) passes on; text that is
  // no number gives #VALUE!. A sum or difference of two numbers equal but for their last bits
  // is 0 (0.1+0.2-0.3).
  double a = ArgToFloat(l), b = ArgToFloat(r);
  if (std::isnan(a) || std::isnan(b)) {
    l = ErrorResult(OperandError(l, r));
    return;
  }
  switch (kind) {
    case nkAdd: l = FloatResult(ApproxAdd(a, b)); return;
    case nkSub: l = FloatResult(ApproxSub(a, b)); return;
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
    if (!call.CopyMode || !rel) return row;
    return call.WrapShift ? WrapNameRow(int64_t{row} + call.RowShift) : row + call.RowShift;
  };
  auto shiftCol = [&call](uint32_t col, bool rel) {
    if (!call.CopyMode || !rel) return col;
    return call.WrapShift ? WrapNameCol(int64_t{col} + call.ColShift) : col + call.ColShift;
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

// The value of a structured reference: the cells it stands for where the formula is.
[[gnu::noinline]] R TableRefValue(const TsCompiledFormula& f, const TsFormulaNode& n,
                                  const TsEvalCall& call) {
  TsFormulaNode area;
  const TsErrorValue e = ResolveTableRef(call.Book ? call.Book->FormulaTables() : nullptr, f, n,
                                         call.Sheet, call.Row, call.Col, area);
  if (e != errOK) return ErrorResult(e);
  R r = ReferenceValue(area, call);
  if (call.WhatIf) [[unlikely]]
    ApplyWhatIf(r, call);
  return r;
}

// The value of a defined name: what its formula gives where the name is used, so that a name
// of a range hands the range itself to a function. Unknown names and names whose text does
// not parse give #NAME?; names nested too deep (cycles among names) give #REF!.
[[gnu::noinline]] R NameValue(const TsCompiledFormula& f, const TsFormulaNode& n,
                              const TsEvalCall& call) {
  if (n.Error != errOK) return ErrorResult(n.Error);
  const int32_t sheet = n.Is3D ? n.Name.Sheet : call.Sheet;
  const TsCompiledFormula* def = call.Book ? call.Book->CalcNameFormula(f.Text(n), sheet) : nullptr;
  if (!def || def->Empty()) {
    // No such name: a table's name alone stands for its data rows.
    TsFormulaNode area;
    TsErrorValue e = errOK;
    if (!n.Is3D && call.Book &&
        ResolveTableName(call.Book->FormulaTables(), f.Text(n), area, e))
      return e != errOK ? ErrorResult(e) : ReferenceValue(area, call);
    return ErrorResult(errWrongName);
  }
  uint32_t budget = kMaxNameEvaluations;
  uint32_t* left = call.NameBudget ? call.NameBudget : &budget;
  if (*left == 0 || call.NameDepth >= kMaxNameDepth) return ErrorResult(errIllegalRef);
  --*left;
  TsEvalCall inner = call;
  // Relative references of the name (and of names it uses) point from the cell using it.
  inner.CopyMode = true;
  inner.WrapShift = true;
  inner.RowShift = call.Row;
  inner.ColShift = call.Col;
  ++inner.NameDepth;
  inner.NameBudget = left;
  TsEvalScratch scratch;
  R r;
  EvaluateFormula(*def, inner, r, scratch);
  return r;
}

TsResultType FunctionResultType(const TsExprIdentifierDef* def) { return def->ResultType(); }

// A block of cells as an operand: one cell as a cell reference (read on its own sheet), more
// as a range read on sheet rangeSheet.
R BlockResult(const TsCellRange3d& c, TsCalcBook* book, int32_t rangeSheet,
              TsWorksheet* rangeWorksheet) {
  R out;
  out.Book = book;
  if (c.Sheet1 == c.Sheet2 && c.Row1 == c.Row2 && c.Col1 == c.Col2) {
    out.ResultType = rtCell;
    out.ResRow = c.Row1;
    out.ResCol = c.Col1;
    out.ResSheetIndex = c.Sheet1;
    out.Worksheet = book ? book->CalcWorksheet(c.Sheet1) : nullptr;
  } else {
    out.ResultType = rtCellRange;
    out.ResCellRange = c;
    out.ResSheetIndex = rangeSheet;
    out.Worksheet = rangeWorksheet;
  }
  return out;
}

// The cells two references both hold, as a cell or a range; none gives #NULL!. An error
// operand passes on; an operand that is no reference is #VALUE!.
[[gnu::noinline]] void Intersect(R& l, const R& r) {
  if (l.ResultType == rtError) return;
  if (r.ResultType == rtError) {
    l = ErrorResult(r.ResError);
    return;
  }
  auto box = [](const R& v, TsCellRange3d& out) {
    if (v.ResultType == rtCell) {
      out = {v.ResRow, v.ResCol, v.ResRow, v.ResCol, v.ResSheetIndex, v.ResSheetIndex};
      return true;
    }
    if (v.ResultType != rtCellRange) return false;
    out = v.ResCellRange;
    return true;
  };
  TsCellRange3d a, b;
  if (!box(l, a) || !box(r, b)) {
    l = ErrorResult(errWrongType);
    return;
  }
  TsCellRange3d c;
  c.Sheet1 = std::max(a.Sheet1, b.Sheet1);
  c.Sheet2 = std::min(a.Sheet2, b.Sheet2);
  c.Row1 = std::max(a.Row1, b.Row1);
  c.Row2 = std::min(a.Row2, b.Row2);
  c.Col1 = std::max(a.Col1, b.Col1);
  c.Col2 = std::min(a.Col2, b.Col2);
  if (c.Sheet1 > c.Sheet2 || c.Row1 > c.Row2 || c.Col1 > c.Col2) {
    l = ErrorResult(errEmptyIntersection);
    return;
  }
  // A range is read on the sheet of the formula, as its operands were.
  const R& on = l.ResultType == rtCellRange ? l : r;
  l = BlockResult(c, l.Book ? l.Book : r.Book, on.ResSheetIndex, on.Worksheet);
}

// A cell or range operand as its block of cells; false for anything else.
bool ReferenceBox(const R& v, TsCellRange3d& out) {
  if (v.ResultType == rtCell) {
    out = {v.ResRow, v.ResCol, v.ResRow, v.ResCol, v.ResSheetIndex, v.ResSheetIndex};
    return true;
  }
  if (v.ResultType != rtCellRange) return false;
  out = v.ResCellRange;
  return true;
}

// The range operator: the smallest range holding both references. References on different
// sheets and operands that are no reference give #VALUE!; an error operand passes on. The
// range may hold cells neither operand names: the calculation is told of it as of the
// references OFFSET makes.
[[gnu::noinline]] void RangeOperator(R& l, const R& r, const TsEvalCall& call) {
  if (l.ResultType == rtError) return;
  if (r.ResultType == rtError) {
    l = ErrorResult(r.ResError);
    return;
  }
  TsCellRange3d a, b;
  if (!ReferenceBox(l, a) || !ReferenceBox(r, b) || a.Sheet1 != b.Sheet1 || a.Sheet2 != b.Sheet2) {
    l = ErrorResult(errWrongType);
    return;
  }
  TsCellRange3d c = {std::min(a.Row1, b.Row1), std::min(a.Col1, b.Col1), std::max(a.Row2, b.Row2),
                     std::max(a.Col2, b.Col2), a.Sheet1, a.Sheet2};
  constexpr size_t kMaxRangeOpRefs = 4096;
  if (call.DynamicRefs && call.DynamicRefs->size() < kMaxRangeOpRefs) call.DynamicRefs->push_back(c);
  TsCalcBook* book = l.Book ? l.Book : r.Book;
  l = BlockResult(c, book, call.Sheet, book ? book->CalcWorksheet(call.Sheet) : nullptr);
}

// The union of references: the areas of both, in order. Operands that are no reference give
// #VALUE!; an error operand passes on.
[[gnu::noinline]] void UnionOperator(R& l, const R& r, const TsEvalCall& call) {
  if (l.ResultType == rtError) return;
  if (r.ResultType == rtError) {
    l = ErrorResult(r.ResError);
    return;
  }
  TsCellRange3d g;
  if (l.ResultType != rtRefList) {
    if (!ReferenceBox(l, g)) {
      l = ErrorResult(errWrongType);
      return;
    }
    R list;
    list.ResultType = rtRefList;
    list.Book = l.Book ? l.Book : r.Book;
    list.ResSheetIndex = call.Sheet;
    list.Worksheet = list.Book ? list.Book->CalcWorksheet(call.Sheet) : nullptr;
    AppendRefListArea(list, g);
    l = std::move(list);
  }
  if (!l.Book) l.Book = r.Book;
  // Names of unions of names could multiply the areas: their number is bounded.
  constexpr size_t kMaxUnionAreas = 65536;
  if (RefListCount(l) + std::max<size_t>(RefListCount(r), 1) > kMaxUnionAreas) {
    l = ErrorResult(errWrongType);
  } else if (r.ResultType == rtRefList) {
    l.ResString += r.ResString;
  } else if (ReferenceBox(r, g)) {
    AppendRefListArea(l, g);
  } else {
    l = ErrorResult(errWrongType);
  }
}

// The aggregates read every area of a union as an argument of its own; AREAS and INDEX pick
// areas themselves; any other function wants one area and gets #VALUE!.
bool SpreadsUnions(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "AVEDEV", "AVERAGE", "AVERAGEA", "COUNT",   "COUNTA",  "DEVSQ",   "GEOMEAN", "HARMEAN",
      "MAX",    "MAXA",    "MEDIAN",   "MIN",     "MINA",    "PRODUCT", "STDEV",   "STDEV.P",
      "STDEV.S", "STDEVA", "STDEVP",   "STDEVPA", "SUM",     "SUMSQ",   "VAR",     "VAR.P",
      "VAR.S",  "VARA",    "VARP",     "VARPA"};
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

// Calls the function of node n on args; result holds the answer. Without intersect no
// argument is a range where one value is wanted (a plain call).
[[gnu::noinline]] void CallFunction(const TsFormulaNode& n, std::span<R> args,
                                    const TsEvalCall& call, R& result, bool intersect = true) {
  const TsExprIdentifierDef* def = n.Func.Def;
  result = R();
  result.ResultType = FunctionResultType(def);
  try {
    if (const HandlerInfo* info = n.Func.Info) {
      if (intersect) IntersectValueArgs(*info, args, call);
      if (PrepareArgErrors(def, info->Errors, args, result)) return;
      info->Handler(result, TsExprArgs(args.data(), args.size()), call);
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
  // A reference passed on (IF) is read afresh: the store may change before it is read.
  result.CellKnown = false;
  result.KnownCell = nullptr;
}

// Nodes most formulas never hold, out of the evaluation loop.
[[gnu::noinline]] void RareNode(const TsCompiledFormula& f, const TsFormulaNode& n,
                                std::vector<R>& st, bool& arraysCleared, const TsEvalCall& call) {
  switch (n.Kind) {
    // Other workbooks are not opened: what they hold is not known here.
    case nkExtCell:
    case nkExtRange:
    case nkExtName: st.emplace_back(ErrorResult(errIllegalRef)); break;
    // Not computed: calculation keeps such a cell's value; asked anyway, it is #NAME?, but
    // for what is not computed here: a pivot table's value is #REF!, a web request's #VALUE!.
    case nkUnknownFunction: {
      st.resize(st.size() - n.Call.ArgCount);
      // A what-if table's cell is computed where it stands in one.
      R table;
      if (IsDataTableCall(f, n) && DataTableValue(f, call, table)) st.push_back(std::move(table));
      else st.push_back(ErrorResult(UnknownCallError(f.CallName(n))));
      break;
    }
    case nkArray:
      if (!arraysCleared) CurrentArrayStore().Clear();
      arraysCleared = true;
      MakeInlineArray(st, n.Array.Rows, n.Array.Cols);
      break;
    default: break;
  }
}

// A call with an array among its arguments: element by element when the function takes
// scalars there, else as it is. Kept out of the evaluation loop, which it would weigh down.
[[gnu::noinline]] void CallWithArrays(const TsFormulaNode& n, std::span<R> args,
                                      const TsEvalCall& call, TsEvalScratch& scratch, R& out) {
  bool unions = false;
  for (const R& a : args) unions = unions || a.ResultType == rtRefList;
  if (unions) {
    const std::string& name = n.Func.Def->Name();
    if (name == "AREAS" || name == "INDEX") {
      CallFunction(n, args, call, out);
      return;
    }
    if (!SpreadsUnions(name)) {
      out = ErrorResult(errWrongType);
      return;
    }
    std::vector<R> spread;
    spread.reserve(args.size());
    for (R& a : args) {
      const size_t areas = RefListCount(a);
      if (a.ResultType != rtRefList) spread.push_back(std::move(a));
      for (size_t i = 0; i < areas; ++i) spread.push_back(RefListAreaRef(a, i));
    }
    CallWithArrays(n, spread, call, scratch, out);
    return;
  }
  if (ActsElementwise(n.Func.Def) &&
      ElementwiseArgs(n.Func.Def, args, call.ArrayContext, scratch.Which)) {
    CallElementwise(args, scratch.Which, out, [&n, &call](std::span<R> one, R& answer) {
      CallFunction(n, one, call, answer);
    });
  } else {
    CallFunction(n, args, call, out);
  }
}

}  // namespace

namespace {

bool IsCurrentCall(const TsFormulaNode& n) {
  const std::string& name = n.Func.Def->Name();
  return name.size() == 7 && name == "CURRENT";
}

// CURRENT (): the value worked out last, #N/A before any.
[[gnu::noinline]] void PushCurrent(std::vector<R>& st) {
  R top = st.empty() ? ErrorResult(errArgError) : st.back();
  st.push_back(std::move(top));
}

// One node of the evaluation loop.
[[gnu::always_inline]] inline void EvaluateNode(const TsCompiledFormula& f, const TsFormulaNode& n,
                                                const TsEvalCall& call, TsEvalScratch& scratch,
                                                bool& arraysCleared) {
  std::vector<R>& st = scratch.Stack;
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
    case nkRange:
      st.push_back(ReferenceValue(n, call));
      if (call.WhatIf) [[unlikely]]
        ApplyWhatIf(st.back(), call);
      break;
    case nkExtCell:
    case nkExtRange:
    case nkExtName:
    case nkUnknownFunction:
    case nkArray: RareNode(f, n, st, arraysCleared, call); break;
    case nkTableRef: {
      // The usual "[@Qty]" of a calculated column, found before: the cell of this row.
      int32_t sheet;
      uint32_t col;
      if (call.Book && !call.WhatIf &&
          ThisRowCell(call.Book->FormulaTables(), n, call.Sheet, call.Row, call.Col, sheet, col)) {
        R& r = st.emplace_back();
        r.Book = call.Book;
        r.ResultType = rtCell;
        r.ResRow = call.Row;
        r.ResCol = col;
        r.ResSheetIndex = sheet;
        r.Worksheet = call.Book->CalcWorksheet(sheet);
      } else {
        st.push_back(TableRefValue(f, n, call));
      }
      break;
    }
    case nkName:
      // A name may make arrays (its evaluation never clears the store: the arrays of the
      // formula using it live there too).
      if (!arraysCleared) CurrentArrayStore().Clear();
      arraysCleared = true;
      st.push_back(NameValue(f, n, call));
      break;
    case nkVariable: {
      R r = n.Func.Def->Value();
      r.ResultType = n.Func.Def->ResultType();
      st.push_back(std::move(r));
      break;
    }
    case nkUPlus:
      if (IsArrayOperand(st.back(), call.ArrayContext)) ArrayUnary(st.back(), UnaryPlus);
      else UnaryPlus(ImplicitCell(st.back(), call));
      break;
    case nkUMinus:
      if (IsArrayOperand(st.back(), call.ArrayContext)) ArrayUnary(st.back(), UnaryMinus);
      else UnaryMinus(ImplicitCell(st.back(), call));
      break;
    case nkPercent:
      if (IsArrayOperand(st.back(), call.ArrayContext)) ArrayUnary(st.back(), Percent);
      else Percent(ImplicitCell(st.back(), call));
      break;
    case nkParen: break;
    case nkFunction: {
      uint32_t argc = n.Func.ArgCount;
      if (argc == 0 && IsCurrentCall(n)) [[unlikely]] {
        PushCurrent(st);
        break;
      }
      size_t base = st.size() - argc;
      R out;
      std::span<R> args(st.data() + base, argc);
      if ((n.Flags & kPlainCall) && !call.ArrayContext) {
        CallFunction(n, args, call, out, false);
        st.resize(base);
        st.push_back(std::move(out));
        break;
      }
      bool arrayArg = false;
      // Arrays and unions of references (the types after rtArray) take the slower way.
      for (const R& a : args)
        arrayArg = arrayArg || a.ResultType >= rtArray ||
                   (call.ArrayContext && a.ResultType == rtCellRange);
      if (arrayArg) [[unlikely]]
        CallWithArrays(n, args, call, scratch, out);
      else
        CallFunction(n, args, call, out);
      st.resize(base);
      st.push_back(std::move(out));
      break;
    }
    case nkIntersect:
      Intersect(st[st.size() - 2], st.back());
      st.pop_back();
      break;
    case nkRangeOp:
      RangeOperator(st[st.size() - 2], st.back(), call);
      st.pop_back();
      break;
    case nkUnion:
      UnionOperator(st[st.size() - 2], st.back(), call);
      st.pop_back();
      break;
    default: {  // two operands
      R& l = st[st.size() - 2];
      if (IsArrayOperand(l, call.ArrayContext) || IsArrayOperand(st.back(), call.ArrayContext))
          [[unlikely]]
        ArrayBinary(n.Kind, l, st.back(), Binary);
      else
        Binary(n.Kind, ImplicitCell(l, call), ImplicitCell(st.back(), call));
      st.pop_back();
      break;
    }
  }
}

void EvaluateNodes(const TsCompiledFormula& f, const TsEvalCall& call, R& result,
                   TsEvalScratch& scratch);

// A formula outside an array formula that calls a function taking arrays (SUMPRODUCT,
// MMULT...): the arguments of such calls are evaluated in array context, the rest as usual.
[[gnu::noinline]] void EvaluateWithArrayArguments(const TsCompiledFormula& f,
                                                  const TsEvalCall& call, R& result,
                                                  TsEvalScratch& scratch) {
  const std::vector<TsFormulaNode>& nodes = f.Nodes();
  // Depth of array-taking arguments around each node: +1 where such an argument begins, -1
  // after it. An argument of one node (a reference, a constant) computes nothing; a name's
  // formula may.
  std::vector<int32_t>& depth = scratch.Depth;
  depth.assign(nodes.size() + 1, 0);
  if (!MarkArrayArguments(nodes, &depth)) {
    EvaluateNodes(f, call, result, scratch);
    return;
  }
  TsEvalCall inner = call;
  inner.ArrayContext = true;
  if (call.NameDepth == 0) CurrentArrayStore().Clear();
  bool arraysCleared = true;
  std::vector<R>& st = scratch.Stack;
  st.clear();
  int32_t level = 0;
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    level += depth[i];
    EvaluateNode(f, nodes[i], level > 0 ? inner : call, scratch, arraysCleared);
  }
  result = std::move(st.back());
  st.clear();
  if (result.ResultType == rtArray) result = ArrayResultAt(result, 0, 0);
  if (result.ResultType == rtRefList && call.NameDepth == 0) result = ErrorResult(errWrongType);
}

// A formula calling LET: its names are bound to their values for the rest of the call. The
// nodes are walked once, in order, as for any formula: the name of a declaration pushes a
// placeholder, the last node of its value binds the name to the value on top, names read
// within the call find the binding before any defined name of that spelling, and the LET
// node answers with its last argument and drops its bindings (an inner LET's shadow the outer
// ones until then). No recursion and no work per name beyond a hash lookup: thousands of names
// cost what as many cells would. A call whose names are no names (the parser refuses those)
// is #NAME?.
[[gnu::noinline]] void EvaluateWithLet(const TsCompiledFormula& f, const TsEvalCall& call,
                                       R& result, TsEvalScratch& scratch) {
  const std::vector<TsFormulaNode>& nodes = f.Nodes();
  const uint32_t count = static_cast<uint32_t>(nodes.size());
  constexpr uint32_t kNone = UINT32_MAX;
  // By node: the declaration whose name it is, or whose value it ends (kNone for neither).
  std::vector<uint32_t> nameOf(count, kNone), bindAt(count, kNone);
  std::vector<uint8_t> validLet(count, 0);
  std::vector<TsLetPair> pairs;
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsLetCall(nodes[i]) || !LetDeclarations(nodes, i, pairs)) continue;
    validLet[i] = 1;
    for (const TsLetPair& p : pairs) {
      nameOf[p.Name] = p.Name;
      bindAt[p.ValueEnd] = p.Name;
    }
  }
  // Array-taking arguments as EvaluateWithArrayArguments evaluates them.
  std::vector<int32_t>& depth = scratch.Depth;
  depth.assign(count + 1, 0);
  const bool arrayArgs = f.HasArrayArguments() && !call.ArrayContext &&
                         MarkArrayArguments(nodes, &depth);
  TsEvalCall inner = call;
  inner.ArrayContext = true;
  // Bound values may be arrays of the store: it is cleared here only, before any is made.
  if (call.NameDepth == 0) CurrentArrayStore().Clear();
  bool arraysCleared = true;
  struct Binding {
    std::string Name;  // folded
    R Value;
    uint32_t Shadowed;  // the binding of the same name before this one, kNone for none
  };
  std::vector<Binding> bindings;
  absl::flat_hash_map<std::string, uint32_t> latest;
  std::vector<R>& st = scratch.Stack;
  st.clear();
  int32_t level = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const TsFormulaNode& n = nodes[i];
    level += depth[i];
    const TsEvalCall& c = level > 0 && arrayArgs ? inner : call;
    if (nameOf[i] != kNone) {
      st.emplace_back();
    } else if (n.Kind == nkName && !n.Is3D && !latest.empty() &&
               latest.contains(FoldLookupText(f.Text(n)))) {
      st.push_back(bindings[latest.find(FoldLookupText(f.Text(n)))->second].Value);
    } else if (IsLetCall(n)) {
      const uint32_t argc = n.Func.ArgCount;
      R answer = validLet[i] ? std::move(st.back()) : ErrorResult(errWrongName);
      st.resize(st.size() - argc);
      st.push_back(std::move(answer));
      for (uint32_t k = validLet[i] ? (argc - 1) / 2 : 0; k > 0; --k) {
        Binding& b = bindings.back();
        if (b.Shadowed == kNone) latest.erase(b.Name);
        else latest[b.Name] = b.Shadowed;
        bindings.pop_back();
      }
    } else {
      EvaluateNode(f, n, c, scratch, arraysCleared);
    }
    if (bindAt[i] != kNone) {
      std::string name = FoldLookupText(f.Text(nodes[bindAt[i]]));
      auto [it, added] = latest.try_emplace(name, static_cast<uint32_t>(bindings.size()));
      const uint32_t shadowed = added ? kNone : it->second;
      it->second = static_cast<uint32_t>(bindings.size());
      bindings.push_back({std::move(name), st.back(), shadowed});
    }
  }
  result = std::move(st.back());
  st.clear();
  if (result.ResultType == rtArray && !call.ArrayContext) result = ArrayResultAt(result, 0, 0);
  if (result.ResultType == rtRefList && call.NameDepth == 0) result = ErrorResult(errWrongType);
}

}  // namespace

[[gnu::flatten]] void EvaluateFormula(const TsCompiledFormula& f, const TsEvalCall& call,
                                      R& result, TsEvalScratch& scratch) {
  const TsDateBaseScope dateBase(call.Book, call.Sheet);
  if (f.HasLet()) [[unlikely]] {
    EvaluateWithLet(f, call, result, scratch);
    return;
  }
  if (f.HasArrayArguments() && !call.ArrayContext) [[unlikely]] {
    EvaluateWithArrayArguments(f, call, result, scratch);
    return;
  }
  EvaluateNodes(f, call, result, scratch);
}

namespace {

// Flattened as EvaluateFormula was before it called this: the step of every node inline.
[[gnu::flatten]] void EvaluateNodes(const TsCompiledFormula& f, const TsEvalCall& call, R& result,
                                    TsEvalScratch& scratch) {
  std::vector<R>& st = scratch.Stack;
  st.clear();
  // Arrays come from inline arrays, or from ranges in an array formula: the store of the last
  // evaluation is cleared then, and only then (formulas without arrays never touch it). The
  // formula of a name is evaluated within another one, whose arrays it keeps.
  const bool nested = call.NameDepth > 0;
  bool arraysCleared = call.ArrayContext || nested;
  if (call.ArrayContext && !nested) CurrentArrayStore().Clear();
  if (f.Empty()) {
    result = R();
    return;
  }
  const std::vector<TsFormulaNode>& nodes = f.Nodes();
  for (uint32_t i = 0; i < nodes.size(); ++i)
    EvaluateNode(f, nodes[i], call, scratch, arraysCleared);
  result = std::move(st.back());
  st.clear();
  // Outside an array formula an array stands for its first element.
  if (result.ResultType == rtArray && !call.ArrayContext) result = ArrayResultAt(result, 0, 0);
  // Several areas are no value of a cell; a name hands them on to the formula using it.
  if (result.ResultType == rtRefList && call.NameDepth == 0) [[unlikely]]
    result = ErrorResult(errWrongType);
}

}  // namespace

void AppendNameReferences(const TsCalcBook& book, std::string_view name, int32_t sheet,
                          uint32_t row, uint32_t col, std::vector<TsFormulaNode>& out,
                          std::vector<const TsCompiledFormula*>* formulas) {
  struct Item {
    const TsCompiledFormula* F;
    int32_t Sheet;
    uint32_t Depth;
  };
  absl::flat_hash_map<const TsCompiledFormula*, bool> seen;
  std::vector<Item> todo;
  if (const TsCompiledFormula* f = book.CalcNameFormula(name, sheet)) {
    todo.push_back({f, sheet, 0});
  } else {
    // A table's name alone: its data rows.
    TsFormulaNode area;
    TsErrorValue e = errOK;
    if (ResolveTableName(book.FormulaTables(), name, area, e) && e == errOK) out.push_back(area);
  }
  while (!todo.empty()) {
    Item it = todo.back();
    todo.pop_back();
    if (!seen.try_emplace(it.F, true).second) continue;
    if (formulas) formulas->push_back(it.F);
    for (const TsFormulaNode& n : it.F->Nodes()) {
      if (n.Error != errOK) continue;
      if (n.Kind == nkName) {
        if (it.Depth + 1 >= kMaxNameDepth) continue;
        const int32_t s = n.Is3D ? n.Name.Sheet : it.Sheet;
        if (const TsCompiledFormula* g = book.CalcNameFormula(it.F->Text(n), s))
          todo.push_back({g, s, it.Depth + 1});
        continue;
      }
      if (n.Kind == nkTableRef) {
        // A structured reference in a name: from the cell that uses the name.
        TsFormulaNode area;
        if (ResolveTableRef(book.FormulaTables(), *it.F, n, sheet, row, col, area) == errOK)
          out.push_back(area);
        continue;
      }
      if (n.Kind != nkCell && n.Kind != nkRange) continue;
      TsFormulaNode ref = n;
      const TsRelativeFlags fl = ref.RelFlags();
      if (ref.Kind == nkCell) {
        if (fl.Contains(rfRow)) ref.Cell.Row = WrapNameRow(int64_t{ref.Cell.Row} + row);
        if (fl.Contains(rfCol)) ref.Cell.Col = WrapNameCol(int64_t{ref.Cell.Col} + col);
      } else if (fl.Bits() != 0) {
        uint32_t r1 = ref.Range.Row1, r2 = ref.Range.Row2;
        uint32_t c1 = ref.Range.Col1, c2 = ref.Range.Col2;
        if (fl.Contains(rfRow)) r1 = WrapNameRow(int64_t{r1} + row);
        if (fl.Contains(rfRow2)) r2 = WrapNameRow(int64_t{r2} + row);
        if (fl.Contains(rfCol)) c1 = WrapNameCol(int64_t{c1} + col);
        if (fl.Contains(rfCol2)) c2 = WrapNameCol(int64_t{c2} + col);
        ref.Range.Row1 = std::min(r1, r2);
        ref.Range.Row2 = std::max(r1, r2);
        ref.Range.Col1 = std::min(c1, c2);
        ref.Range.Col2 = std::max(c1, c2);
      }
      ref.SetRelFlags({});
      if (!ref.Is3D) {
        ref.Is3D = true;
        if (ref.Kind == nkCell)
          ref.Cell.Sheet = it.Sheet;
        else
          ref.Range.Sheet1 = ref.Range.Sheet2 = it.Sheet;
      }
      out.push_back(ref);
    }
  }
}

TsExpressionResult EvaluateFormula(const TsCompiledFormula& f, const TsEvalCall& call) {
  TsEvalScratch scratch;
  R r;
  EvaluateFormula(f, call, r, scratch);
  return r;
}

}  // namespace orla
