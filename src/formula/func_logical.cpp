// Logical functions (AND, FALSE, IF, NOT, OR, TRUE) and information functions (ERROR.TYPE and
// the IS... tests). They look at the type of their arguments and, for a cell reference, at the
// content of the cell; none of them fails with an error of its own.
#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/array_value.h"
#include "orla/model/helpers.h"

namespace orla {

namespace {

using R = TsExpressionResult;

void FnTrue(R& r, TsExprArgs, const TsEvalCall&) { r = BooleanResult(true); }
void FnFalse(R& r, TsExprArgs, const TsEvalCall&) { r = BooleanResult(false); }

// A truth value argument: text other than "TRUE" or "FALSE" (any case) is no truth value and
// makes the call #VALUE!; false with r set then.
bool ReadLogical(R& r, const R& x, bool& v) {
  if (x.ResultType == rtString || x.ResultType == rtHyperlink) {
    std::string s = ArgToString(x);
    if (SameText(s, "TRUE") || SameText(s, "FALSE")) {
      v = SameText(s, "TRUE");
      return true;
    }
    r = ErrorResult(errWrongType);
    return false;
  }
  v = ArgToBoolean(x);
  return true;
}

void FnNot(R& r, TsExprArgs a, const TsEvalCall&) {
  bool v = false;
  if (a.empty() || ReadLogical(r, a[0], v)) r = BooleanResult(!v);
}

// The truth value of a referenced cell: numbers and booleans have one; text and empty cells
// are passed over (false). An error cell gives its error in e.
bool CellLogical(const TCell& c, bool& v, TsErrorValue& e) {
  switch (c.ContentType) {
    case ctNumber: v = c.NumberValue != 0.0; return true;
    case ctDateTime: v = DateCellSerial(c) != 0.0; return true;
    case ctBoolean: v = c.BoolValue; return true;
    case ctError:
      if (c.ErrorValue == errOK) return false;
      e = c.ErrorValue;
      return true;
    default: return false;
  }
}

// The truth values of the arguments of AND, OR and XOR, each handed to take: referenced text
// and empty cells are passed over, in ranges and arrays as in single cells. The first error
// (argument order, then range order) is the answer; when nothing at all is left to decide on,
// the answer is #VALUE!. False with r set in both cases.
template <class Take>
bool TakeLogicals(R& r, TsExprArgs a, Take take) {
  bool any = false;
  TsErrorValue e = errOK;
  auto put = [&](bool v) {
    any = true;
    take(v);
  };
  for (const R& x : a) {
    if (x.ResultType == rtCellRange) {
      ForEachRangeCell(x, [&](const TCell& c) {
        bool v;
        if (e == errOK && CellLogical(c, v, e) && e == errOK) put(v);
      });
    } else if (x.ResultType == rtCell) {
      const TCell* c = ArgToCell(x);
      bool v;
      if (c && CellLogical(*c, v, e) && e == errOK) put(v);
    } else if (x.ResultType == rtError) {
      // After a range the evaluator leaves errors to the handler.
      e = x.ResError;
    } else if (x.ResultType == rtArray) {
      if (const TsArrayValue* arr = ArrayOf(x))
        for (const TsArrayItem& it : arr->Items) {
          if (it.Type == rtError && e == errOK) e = it.Err;
          else if (it.Type == rtFloat || it.Type == rtBoolean) put(it.Num != 0.0);
        }
    } else if (x.ResultType == rtEmpty || x.ResultType == rtMissingArg) {
      continue;
    } else {
      bool v;
      if (!ReadLogical(r, x, v)) return false;
      put(v);
    }
    if (e != errOK) {
      r = ErrorResult(e);
      return false;
    }
  }
  if (!any) r = ErrorResult(errWrongType);
  return any;
}

// AND() is TRUE and OR() FALSE.
template <bool And>
void AndOr(R& r, TsExprArgs a) {
  bool result = And;
  if (a.empty() || TakeLogicals(r, a, [&](bool v) {
        if (v != And) result = !And;
      }))
    r = BooleanResult(result);
}

// XOR: TRUE when an odd number of the values are true.
void FnXor(R& r, TsExprArgs a, const TsEvalCall&) {
  bool odd = false;
  if (TakeLogicals(r, a, [&](bool v) { odd ^= v; })) r = BooleanResult(odd);
}

void FnAnd(R& r, TsExprArgs a, const TsEvalCall&) { AndOr<true>(r, a); }
void FnOr(R& r, TsExprArgs a, const TsEvalCall&) { AndOr<false>(r, a); }

// Both branches are evaluated already; the chosen one is copied whole (a text, an error, a
// reference...). Without a third argument a false condition gives FALSE. An error condition
// is the answer (the evaluator passes it on).
void FnIf(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) {
    r = BooleanResult(false);
    return;
  }
  bool cond;
  if (!ReadLogical(r, a[0], cond)) return;
  if (cond) r = a[1];
  else if (a.size() >= 3) r = a[2];
  else r = BooleanResult(false);
}

// ---- Information ----------------------------------------------------------------------------

// The stored cell of an rtCell argument (nullptr when none is stored), and whether the
// argument is a cell reference at all.
const TCell* RefCell(const R& x, bool& isRef) {
  isRef = x.ResultType == rtCell;
  return isRef ? ArgToCell(x) : nullptr;
}

bool CellError(const TCell* c, TsErrorValue& e) {
  if (!c || c->ContentType != ctError) return false;
  e = c->ErrorValue;
  return true;
}

void FnIsBlank(R& r, TsExprArgs a, const TsEvalCall&) {
  bool v = false, ref;
  if (!a.empty()) {
    const TCell* c = RefCell(a[0], ref);
    v = ref ? (!c || c->ContentType == ctEmpty) : a[0].ResultType == rtEmpty;
  }
  r = BooleanResult(v);
}

void FnIsErr(R& r, TsExprArgs a, const TsEvalCall&) {
  bool v = false, ref;
  if (!a.empty()) {
    const TCell* c = RefCell(a[0], ref);
    TsErrorValue e;
    if (ref) v = CellError(c, e) && e != errArgError;
    else v = a[0].ResultType == rtError && a[0].ResError != errArgError;
  }
  r = BooleanResult(v);
}

void FnIsError(R& r, TsExprArgs a, const TsEvalCall&) {
  bool v = false, ref;
  if (!a.empty()) {
    const TCell* c = RefCell(a[0], ref);
    TsErrorValue e;
    if (ref) v = CellError(c, e) && e < errFormulaNotSupported;
    else v = a[0].ResultType == rtError;
  }
  r = BooleanResult(v);
}

void FnIsNA(R& r, TsExprArgs a, const TsEvalCall&) {
  bool v = false, ref;
  if (!a.empty()) {
    const TCell* c = RefCell(a[0], ref);
    TsErrorValue e;
    if (ref) v = CellError(c, e) && e == errArgError;
    else v = a[0].ResultType == rtError && a[0].ResError == errArgError;
  }
  r = BooleanResult(v);
}

void FnIsLogical(R& r, TsExprArgs a, const TsEvalCall&) {
  bool v = false, ref;
  if (!a.empty()) {
    const TCell* c = RefCell(a[0], ref);
    v = ref ? (c && c->ContentType == ctBoolean) : a[0].ResultType == rtBoolean;
  }
  r = BooleanResult(v);
}

void FnIsNonText(R& r, TsExprArgs a, const TsEvalCall&) {
  bool v = false, ref;
  if (!a.empty()) {
    const TCell* c = RefCell(a[0], ref);
    v = ref ? (!c || c->ContentType != ctText) : a[0].ResultType != rtString;
  }
  r = BooleanResult(v);
}

void FnIsNumber(R& r, TsExprArgs a, const TsEvalCall&) {
  bool v = false, ref;
  if (!a.empty()) {
    const TCell* c = RefCell(a[0], ref);
    TsResultType t = a[0].ResultType;
    v = ref ? (c && (c->ContentType == ctNumber || c->ContentType == ctDateTime))
            : (t == rtInteger || t == rtFloat || t == rtDateTime);
  }
  r = BooleanResult(v);
}

void FnIsText(R& r, TsExprArgs a, const TsEvalCall&) {
  bool v = false, ref;
  if (!a.empty()) {
    const TCell* c = RefCell(a[0], ref);
    v = ref ? (c && c->ContentType == ctText) : a[0].ResultType == rtString;
  }
  r = BooleanResult(v);
}

void FnIsRef(R& r, TsExprArgs a, const TsEvalCall&) {
  r = BooleanResult(!a.empty() &&
                    (a[0].ResultType == rtCell || a[0].ResultType == rtCellRange));
}

void FnErrorType(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!a.empty() && a[0].ResultType == rtError && a[0].ResError < errFormulaNotSupported)
    r = IntegerResult(a[0].ResError);
  else if (!a.empty() && a[0].ResultType == rtError && a[0].ResError == errCalc)
    r = IntegerResult(14);
  else if (!a.empty() && a[0].ResultType == rtError && a[0].ResError == errSpill)
    r = IntegerResult(9);
  else
    r = EmptyResult();
}

const TsFunctionHandlerEntry kLogical[] = {
    {"AND", FnAnd}, {"FALSE", FnFalse}, {"IF", FnIf}, {"XOR", FnXor},
    {"NOT", FnNot}, {"OR", FnOr},       {"TRUE", FnTrue},
};

const TsFunctionHandlerEntry kInfo[] = {
    {"ERROR.TYPE", FnErrorType}, {"ISBLANK", FnIsBlank},     {"ISERR", FnIsErr},
    {"ISERROR", FnIsError},      {"ISLOGICAL", FnIsLogical}, {"ISNA", FnIsNA},
    {"ISNONTEXT", FnIsNonText},  {"ISNUMBER", FnIsNumber},   {"ISREF", FnIsRef},
    {"ISTEXT", FnIsText},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> LogicalFunctionHandlers() { return kLogical; }
std::span<const TsFunctionHandlerEntry> InfoFunctionHandlers() { return kInfo; }

}  // namespace orla
