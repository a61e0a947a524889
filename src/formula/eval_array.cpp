#include "orla/formula/eval_array.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "orla/base/approx.h"
#include "orla/formula/args.h"
#include "orla/formula/registry.h"

namespace orla {

using R = TsExpressionResult;

// ---------------------------------------------------------------------------------------------
// Values and the store

bool TsArrayValue::Broadcast(uint32_t row, uint32_t col, TsArrayItem& out) const {
  if (Rows == 1) row = 0;
  if (Cols == 1) col = 0;
  if (row >= Rows || col >= Cols) {
    out = {0.0, 0, rtError, errArgError};
    return false;
  }
  out = At(row, col);
  return true;
}

void TsArrayValue::AddString(std::string s) {
  Items.push_back({0.0, static_cast<uint32_t>(Strings.size()), rtString, errOK});
  Strings.push_back(std::move(s));
}

void TsArrayValue::AddResult(const R& r) {
  switch (r.ResultType) {
    case rtInteger: AddNumber(static_cast<double>(r.ResInteger)); break;
    case rtFloat: AddNumber(r.ResFloat); break;
    case rtDateTime: AddNumber(r.ResDateTime); break;
    case rtBoolean: Items.push_back({r.ResBoolean ? 1.0 : 0.0, 0, rtBoolean, errOK}); break;
    case rtString:
    case rtHyperlink: AddString(r.ResString); break;
    case rtError: AddError(r.ResError); break;
    case rtCell: {
      const TCell* c = ArgToCell(r);
      if (!c) {
        Items.push_back({});
        break;
      }
      switch (c->ContentType) {
        case ctNumber: AddNumber(c->NumberValue); break;
        case ctDateTime: AddNumber(DateCellSerial(*c)); break;
        case ctBoolean: Items.push_back({c->BoolValue ? 1.0 : 0.0, 0, rtBoolean, errOK}); break;
        case ctText: AddString(std::string(c->TextValue())); break;
        case ctError:
          if (c->ErrorValue != errOK) AddError(c->ErrorValue);
          else Items.push_back({});
          break;
        default: Items.push_back({}); break;
      }
      break;
    }
    case rtArray: {
      const TsArrayValue* a = ArrayOf(r);
      if (a && !a->Items.empty()) {
        const TsArrayItem& first = a->Items.front();
        if (first.Type == rtString) AddString(a->Strings[first.Str]);
        else Items.push_back(first);
      } else {
        AddError(errWrongType);
      }
      break;
    }
    case rtCellRange: AddError(errWrongType); break;
    default: Items.push_back({}); break;
  }
}

TsArrayValue& TsArrayStore::New(uint32_t& index) {
  if (used_ == arrays_.size()) arrays_.push_back(std::make_unique<TsArrayValue>());
  TsArrayValue& a = *arrays_[used_];
  a.Rows = a.Cols = 0;
  a.Items.clear();
  a.Strings.clear();
  index = static_cast<uint32_t>(used_++);
  return a;
}

TsArrayStore& CurrentArrayStore() {
  thread_local TsArrayStore store;
  return store;
}

const TsArrayValue* ArrayOf(const R& r) {
  return r.ResultType == rtArray ? CurrentArrayStore().Get(r.ResInteger) : nullptr;
}

void ArgSize(const R& x, uint64_t& rows, uint64_t& cols) {
  rows = cols = 1;
  if (x.ResultType == rtCellRange) {
    const TsCellRange3d& g = x.ResCellRange;
    rows = uint64_t{g.Row2} - g.Row1 + 1;
    cols = uint64_t{g.Col2} - g.Col1 + 1;
  } else if (const TsArrayValue* a = ArrayOf(x)) {
    rows = a->Rows;
    cols = a->Cols;
  }
}

TsArrayValue& NewArrayResult(uint32_t rows, uint32_t cols, R& result) {
  uint32_t index;
  TsArrayValue& a = CurrentArrayStore().New(index);
  a.Rows = rows;
  a.Cols = cols;
  a.Items.reserve(size_t{rows} * cols);
  result = R();
  result.ResultType = rtArray;
  result.ResInteger = index;
  return a;
}

R ArrayItemResult(const TsArrayValue& a, const TsArrayItem& item) {
  switch (item.Type) {
    case rtFloat: return FloatResult(item.Num);
    case rtBoolean: return BooleanResult(item.Num != 0.0);
    case rtString: return StringResult(a.Strings[item.Str]);
    case rtError: return ErrorResult(item.Err);
    default: return EmptyResult();
  }
}

bool OperandToArray(const R& r, TsArrayValue& out, TsErrorValue& error) {
  out.Items.clear();
  out.Strings.clear();
  if (r.ResultType == rtCellRange) {
    const TsCellRange3d& g = r.ResCellRange;
    if (g.Sheet1 != g.Sheet2 || g.Row1 > g.Row2 || g.Col1 > g.Col2 || !r.Book) {
      error = errWrongType;
      return false;
    }
    uint64_t rows = uint64_t{g.Row2} - g.Row1 + 1, cols = uint64_t{g.Col2} - g.Col1 + 1;
    if (rows * cols > kMaxArrayValueItems) {
      error = errOverflow;
      return false;
    }
    out.Rows = static_cast<uint32_t>(rows);
    out.Cols = static_cast<uint32_t>(cols);
    out.Items.assign(rows * cols, TsArrayItem{});
    const TsCells* cells = r.Book->CalcSheetCells(g.Sheet1);
    if (!cells) return true;
    for (TCell* c : cells->GetRangeEnumerator(g.Row1, g.Col1, g.Row2, g.Col2)) {
      TsArrayItem& it = out.Items[size_t{c->Row - g.Row1} * out.Cols + (c->Col - g.Col1)];
      switch (c->ContentType) {
        case ctNumber: it = {c->NumberValue, 0, rtFloat, errOK}; break;
        case ctDateTime: it = {DateCellSerial(*c), 0, rtFloat, errOK}; break;
        case ctBoolean: it = {c->BoolValue ? 1.0 : 0.0, 0, rtBoolean, errOK}; break;
        case ctText:
          it = {0.0, static_cast<uint32_t>(out.Strings.size()), rtString, errOK};
          out.Strings.emplace_back(c->TextValue());
          break;
        case ctError:
          if (c->ErrorValue != errOK) it = {0.0, 0, rtError, c->ErrorValue};
          break;
        default: break;
      }
    }
    return true;
  }
  if (const TsArrayValue* a = ArrayOf(r)) {
    out = *a;
    return true;
  }
  out.Rows = out.Cols = 1;
  out.AddResult(r);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Operators

void MakeInlineArray(std::vector<R>& stack, uint32_t rows, uint32_t cols) {
  size_t n = size_t{rows} * cols;
  size_t base = stack.size() - n;
  R result;
  TsArrayValue& a = NewArrayResult(rows, cols, result);
  for (size_t i = base; i < stack.size(); ++i) a.AddResult(stack[i]);
  stack.resize(base);
  stack.push_back(std::move(result));
}

namespace {

// The operand as an array: an array result in place, anything else converted into an array
// of the store (whose memory the next evaluations reuse: no fresh pages for every range).
const TsArrayValue* AsArray(const R& r, TsErrorValue& error) {
  if (const TsArrayValue* a = ArrayOf(r)) return a;
  uint32_t index;
  TsArrayValue& temp = CurrentArrayStore().New(index);
  return OperandToArray(r, temp, error) ? &temp : nullptr;
}

bool IsArithmetic(TsFormulaNodeKind k) {
  return k == nkAdd || k == nkSub || k == nkMul || k == nkDiv || k == nkPower;
}

// The size of an element-wise result: the larger of each dimension (a single row or column
// repeats, so it does not limit the other operand).
void BroadcastSize(const TsArrayValue& a, uint32_t& rows, uint32_t& cols) {
  rows = std::max(rows, a.Rows);
  cols = std::max(cols, a.Cols);
}

}  // namespace

namespace {

// The size of an operand without converting it; false for one that is not simply sized
// (a range over several sheets or reversed, which the conversion reports).
bool OperandSize(const R& r, uint32_t& rows, uint32_t& cols) {
  if (r.ResultType == rtCellRange) {
    const TsCellRange3d& g = r.ResCellRange;
    if (g.Sheet1 != g.Sheet2 || g.Row1 > g.Row2 || g.Col1 > g.Col2 || !r.Book) return false;
    rows = g.Row2 - g.Row1 + 1;
    cols = g.Col2 - g.Col1 + 1;
    return true;
  }
  if (const TsArrayValue* a = ArrayOf(r)) {
    rows = a->Rows;
    cols = a->Cols;
    return true;
  }
  rows = cols = 1;
  return true;
}

// Which operand (1 left, 2 right, 0 none) is a range the size of the whole result: it can be
// read straight into the result, which the tight loop then overwrites element by element, so
// the range needs no array of its own.
int InPlaceOperand(const R& l, const R& r) {
  uint32_t lr, lc, rr, rc;
  if (!OperandSize(l, lr, lc) || !OperandSize(r, rr, rc)) return 0;
  // Only where the tight loop applies: both of the result's size, or one a single element.
  const uint32_t rows = std::max(lr, rr), cols = std::max(lc, rc);
  auto fits = [&](uint32_t r0, uint32_t c0) {
    return (r0 == rows && c0 == cols) || (r0 == 1 && c0 == 1);
  };
  if (!fits(lr, lc) || !fits(rr, rc)) return 0;
  if (l.ResultType == rtCellRange && lr == rows && lc == cols) return 1;
  if (r.ResultType == rtCellRange && rr == rows && rc == cols) return 2;
  return 0;
}

}  // namespace

void ArrayBinary(TsFormulaNodeKind kind, R& l, const R& r, TsScalarBinary scalar) {
  TsErrorValue error = errOK;
  R result;
  TsArrayValue* into = nullptr;
  const TsArrayValue *a = nullptr, *b = nullptr;
  const int inPlace = kind != nkPower && kind != nkConcat ? InPlaceOperand(l, r) : 0;
  if (inPlace != 0) {
    into = &NewArrayResult(0, 0, result);
    if (!OperandToArray(inPlace == 1 ? l : r, *into, error)) {
      l = ErrorResult(error);
      return;
    }
    (inPlace == 1 ? a : b) = into;
  }
  if (!a) a = AsArray(l, error);
  if (a && !b) b = AsArray(r, error);
  if (!a || !b) {
    l = ErrorResult(error);
    return;
  }
  uint32_t rows = 0, cols = 0;
  BroadcastSize(*a, rows, cols);
  BroadcastSize(*b, rows, cols);
  if (!into) into = &NewArrayResult(rows, cols, result);
  TsArrayValue& out = *into;
  const bool arithmetic = IsArithmetic(kind);
  // The common case, numeric arrays of one size (or one of them a single value), in one tight
  // loop; booleans count as 1 and 0 in arithmetic. The first other element leaves the rest to
  // the general loop below.
  const bool oneA = a->Items.size() == 1, oneB = b->Items.size() == 1;
  const bool fitA = oneA || (a->Rows == rows && a->Cols == cols);
  const bool fitB = oneB || (b->Rows == rows && b->Cols == cols);
  if (kind != nkPower && kind != nkConcat && fitA && fitB) {
    const size_t n = size_t{rows} * cols;
    out.Items.resize(n);
    size_t i = 0;
    // Each element is read before its place in out is written: out may be one of the operands.
    if (arithmetic) {
      auto numeric = [](const TsArrayItem& t) {
        return t.Type == rtFloat || t.Type == rtEmpty || t.Type == rtBoolean;
      };
      for (; i < n; ++i) {
        const TsArrayItem &x = a->Items[oneA ? 0 : i], &y = b->Items[oneB ? 0 : i];
        if (!numeric(x) || !numeric(y)) break;
        double v;
        switch (kind) {
          case nkAdd: v = ApproxAdd(x.Num, y.Num); break;
          case nkSub: v = ApproxSub(x.Num, y.Num); break;
          case nkMul: v = x.Num * y.Num; break;
          default:
            if (y.Num == 0.0) {
              out.Items[i] = {0.0, 0, rtError, errDivideByZero};
              continue;
            }
            v = x.Num / y.Num;
            break;
        }
        if (std::isfinite(v)) out.Items[i] = {v, 0, rtFloat, errOK};
        else out.Items[i] = {0.0, 0, rtError, std::isnan(v) ? errWrongType : errOverflow};
      }
    } else {
      // Comparisons of numbers (an empty element is 0 to a number, equal to another empty),
      // under the rule of the scalar operators.
      auto plain = [](const TsArrayItem& t) { return t.Type == rtFloat || t.Type == rtEmpty; };
      for (; i < n; ++i) {
        const TsArrayItem &x = a->Items[oneA ? 0 : i], &y = b->Items[oneB ? 0 : i];
        if (!plain(x) || !plain(y)) break;
        const int c = ApproxCompare(x.Num, y.Num);
        bool v;
        switch (kind) {
          case nkEqual: v = c == 0; break;
          case nkNotEqual: v = c != 0; break;
          case nkLess: v = c < 0; break;
          case nkGreater: v = c > 0; break;
          case nkLessEqual: v = c <= 0; break;
          default: v = c >= 0; break;
        }
        out.Items[i] = {v ? 1.0 : 0.0, 0, rtBoolean, errOK};
      }
    }
    if (i == n) {
      l = std::move(result);
      return;
    }
    if (a == &out || b == &out) {
      // The general loop reads the operand that out holds: give it a copy (its elements from i
      // on are still intact; the results before i hold no texts).
      uint32_t index;
      TsArrayValue& copy = CurrentArrayStore().New(index);
      copy = out;
      (a == &out ? a : b) = &copy;
      out.Strings.clear();
    }
    out.Items.resize(i);  // the rest element by element below
  }
  const size_t done = out.Items.size();
  for (size_t k = done; k < size_t{rows} * cols; ++k) {
    uint32_t row = static_cast<uint32_t>(k / cols), col = static_cast<uint32_t>(k % cols);
    TsArrayItem x, y;
    if (!a->Broadcast(row, col, x) || !b->Broadcast(row, col, y)) {
      out.AddError(errArgError);
      continue;
    }
    R lv = ArrayItemResult(*a, x);
    // An empty element reads as 0 in arithmetic, as the empty cell it came from.
    if (arithmetic && lv.ResultType == rtEmpty) lv = FloatResult(0.0);
    R rv = ArrayItemResult(*b, y);
    if (arithmetic && rv.ResultType == rtEmpty) rv = FloatResult(0.0);
    scalar(kind, lv, rv);
    out.AddResult(lv);
  }
  l = std::move(result);
}

void ArrayUnary(R& v, TsScalarUnary scalar) {
  TsErrorValue error = errOK;
  const TsArrayValue* a = AsArray(v, error);
  if (!a) {
    v = ErrorResult(error);
    return;
  }
  R result;
  TsArrayValue& out = NewArrayResult(a->Rows, a->Cols, result);
  for (const TsArrayItem& item : a->Items) {
    R x = ArrayItemResult(*a, item);
    scalar(x);
    out.AddResult(x);
  }
  v = std::move(result);
}

// ---------------------------------------------------------------------------------------------
// Functions

bool ActsElementwise(const TsExprIdentifierDef* def) {
  if (!def) return false;
  if (!def->VariableArgumentCount()) return true;
  // Of the functions with a variable argument list only these take single values.
  return def->Name() == "IF" || def->Name() == "CONCATENATE";
}

namespace {

// 0: no array arguments; 1: all arguments; 2: the searched line (and LOOKUP's result line)
// of a lookup, which may be computed (MATCH(4,H1:H3*2,0)) while the value looked for is one.
int ArrayArgumentKind(const TsExprIdentifierDef* def) {
  if (!def) return 0;
  static constexpr std::string_view kAll[] = {
      "SUMPRODUCT", "MMULT", "MDETERM", "MINVERSE", "AGGREGATE", "FOURIER", "FILTER",
      "SORT",       "SORTBY", "UNIQUE", "LET"};
  static constexpr std::string_view kLines[] = {"LOOKUP",  "MATCH",  "VLOOKUP",
                                                "HLOOKUP", "XMATCH", "XLOOKUP"};
  const std::string& name = def->Name();
  for (std::string_view n : kAll)
    if (name == n) return 1;
  for (std::string_view n : kLines)
    if (name == n) return 2;
  return 0;
}

}  // namespace

bool TakesArrayArguments(const TsExprIdentifierDef* def) { return ArrayArgumentKind(def) != 0; }

bool TakesArrayArgument(const TsExprIdentifierDef* def, size_t i) {
  switch (ArrayArgumentKind(def)) {
    case 1: return true;
    // XLOOKUP's result line and the value it gives when nothing is found too.
    case 2: return i == 1 || (i == 2 && def->Name() == "LOOKUP") ||
                   ((i == 2 || i == 3) && def->Name() == "XLOOKUP");
    default: return false;
  }
}

bool MarkArrayArguments(const std::vector<TsFormulaNode>& nodes, std::vector<int32_t>* depth) {
  bool any = false;
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    const TsFormulaNode& n = nodes[i];
    if (n.Kind != nkFunction || n.Span < 2 || !TakesArrayArguments(n.Func.Def)) continue;
    // The arguments end to start, each ending where the next begins.
    uint32_t end = i;  // one past the argument
    const uint32_t first = i + 1 - n.Span;
    for (uint32_t k = n.Func.ArgCount; k > 0 && end > first; --k) {
      const uint32_t span = nodes[end - 1].Span;
      if (span < 1 || span > end - first) break;
      const uint32_t start = end - span;
      if ((span > 1 || nodes[start].Kind == nkName) && TakesArrayArgument(n.Func.Def, k - 1)) {
        if (!depth) return true;
        ++(*depth)[start];
        --(*depth)[end];
        any = true;
      }
      end = start;
    }
  }
  return any;
}

bool IsPlainCall(const std::vector<TsFormulaNode>& nodes, uint32_t i) {
  const TsFormulaNode& n = nodes[i];
  if (n.Kind != nkFunction || n.Span != n.Func.ArgCount + 1) return false;
  // Every argument one node: the k-th of them is node i - ArgCount + k.
  const uint32_t first = i - n.Func.ArgCount;
  for (uint32_t k = 0; k < n.Func.ArgCount; ++k) {
    const TsFormulaNode& a = nodes[first + k];
    switch (a.Kind) {
      case nkInteger: case nkFloat: case nkString: case nkBoolean: case nkError:
      case nkMissingArg: case nkCell:
        break;
      case nkRange:
        if (TakesOneValue(n.Func.Def, k)) return false;
        break;
      default: return false;
    }
  }
  return true;
}

bool TakesOneValue(const TsExprIdentifierDef* def, size_t i) {
  if (!def) return false;
  const std::string& letters = def->ParameterTypes();
  if (letters.empty()) return false;
  if (def->VariableArgumentCount() && i + 1 >= letters.size())
    return def->Name() == "CONCATENATE";
  if (i >= letters.size()) return false;
  // TEXTJOIN takes its delimiters from a range or an array in turn.
  if (i == 0 && def->Name() == "TEXTJOIN") return false;
  switch (letters[i]) {
    case 'F': case 'f': case 'I': case 'i': case 'S': case 's':
    case 'B': case 'b': case 'D': case 'd':
      return true;
    case '?': return def->Name() != "ISREF";
    default: return false;
  }
}

bool ElementwiseArgs(const TsExprIdentifierDef* def, std::span<const R> args, bool arrayContext,
                     std::vector<uint8_t>& which) {
  which.assign(args.size(), 0);
  // The last letter of a variable list repeats.
  const std::string& letters = def->ParameterTypes();
  bool any = false;
  for (size_t i = 0; i < args.size(); ++i) {
    char letter = i < letters.size() ? letters[i] : letters.empty() ? '?' : letters.back();
    if (letter == 'R' || letter == 'r') continue;
    if (IsArrayOperand(args[i], arrayContext)) which[i] = 1, any = true;
  }
  return any;
}

namespace array_detail {

bool CollectArgArrays(std::span<const R> args, const std::vector<uint8_t>& which,
                      std::vector<const TsArrayValue*>& arrays, uint32_t& rows, uint32_t& cols,
                      TsErrorValue& error) {
  arrays.assign(args.size(), nullptr);
  rows = cols = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!which[i]) continue;
    arrays[i] = AsArray(args[i], error);
    if (!arrays[i]) return false;
    BroadcastSize(*arrays[i], rows, cols);
  }
  if (uint64_t{rows} * cols > kMaxArrayValueItems) {
    error = errOverflow;
    return false;
  }
  return true;
}

}  // namespace array_detail

// ---------------------------------------------------------------------------------------------
// Results

R ArrayResultAt(const R& r, uint32_t row, uint32_t col) {
  if (const TsArrayValue* a = ArrayOf(r)) {
    TsArrayItem item;
    if (!a->Broadcast(row, col, item)) return ErrorResult(errArgError);
    return ArrayItemResult(*a, item);
  }
  return r;
}

}  // namespace orla
