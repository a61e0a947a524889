// Information functions: parity, the type of a value, what a cell's formula is, and which
// sheets a reference covers.
#include <cmath>
#include <string>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/formula.h"
#include "orla/formula/func_helpers.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// ISEVEN and ISODD look at the number truncated toward zero; text that is no number and
// booleans are #VALUE!.
template <bool Even>
void FnParity(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  const R& x = a[0];
  const TCell* c = x.ResultType == rtCell ? ArgToCell(x) : nullptr;
  double v = ArgToFloat(x);
  if (x.ResultType == rtBoolean || x.ResultType == rtCellRange || std::isnan(v) ||
      (c && c->ContentType == ctBoolean)) {
    r = ErrorResult(errWrongType);
    return;
  }
  const double half = std::fmod(std::trunc(v), 2.0);
  r = BooleanResult((half == 0.0) == Even);
}

void FnNA(R& r, TsExprArgs, const TsEvalCall&) { r = ErrorResult(errArgError); }

// 1 a number (or nothing), 2 text, 4 a boolean, 16 an error, 64 an array. A range of several
// cells stands for no single value: an error.
void FnType(R& r, TsExprArgs a, const TsEvalCall&) {
  int64_t t = 1;
  if (!a.empty()) {
    const R& x = a[0];
    switch (x.ResultType) {
      case rtString:
      case rtHyperlink: t = 2; break;
      case rtBoolean: t = 4; break;
      case rtError: t = 16; break;
      case rtArray: t = 64; break;
      case rtCellRange: {
        const TsCellRange3d& g = x.ResCellRange;
        t = g.Row1 == g.Row2 && g.Col1 == g.Col2 && g.Sheet1 == g.Sheet2 ? 0 : 16;
        if (t == 0) {
          R one;
          one.ResultType = rtCell;
          one.Book = x.Book;
          one.ResRow = g.Row1;
          one.ResCol = g.Col1;
          one.ResSheetIndex = g.Sheet1;
          const TCell* c = ArgToCell(one);
          t = !c ? 1
              : c->ContentType == ctText ? 2
              : c->ContentType == ctBoolean ? 4
              : c->ContentType == ctError && c->ErrorValue != errOK ? 16 : 1;
        }
        break;
      }
      case rtCell: {
        const TCell* c = ArgToCell(x);
        if (c && c->ContentType == ctText) t = 2;
        else if (c && c->ContentType == ctBoolean) t = 4;
        else if (c && c->ContentType == ctError && c->ErrorValue != errOK) t = 16;
        break;
      }
      default: break;
    }
  }
  r = IntegerResult(t);
}

// The sheet and top-left cell of a reference argument; false for anything else.
bool RefCorner(const R& x, int32_t& sheet, uint32_t& row, uint32_t& col) {
  if (x.ResultType == rtCell) {
    sheet = x.ResSheetIndex;
    row = x.ResRow;
    col = x.ResCol;
    return true;
  }
  if (x.ResultType == rtCellRange) {
    sheet = x.ResCellRange.Sheet1;
    row = x.ResCellRange.Row1;
    col = x.ResCellRange.Col1;
    return true;
  }
  return false;
}

// The formula record of the referenced cell, nullptr when it has none. r is the answer when
// the argument is no reference.
const TsFormula* RefFormula(R& r, TsExprArgs a, const TsEvalCall& call, bool& isRef) {
  isRef = false;
  if (a.empty()) return nullptr;
  if (a[0].ResultType == rtError) {
    r = ErrorResult(a[0].ResError);
    return nullptr;
  }
  int32_t sheet;
  uint32_t row, col;
  if (!call.Book || !RefCorner(a[0], sheet, row, col)) {
    r = ErrorResult(errWrongType);
    return nullptr;
  }
  isRef = true;
  const TCell* c = call.Book->FindCell(sheet, row, col);
  const TsFormulas* formulas = call.Book->CalcSheetFormulas(sheet);
  if (!c || !c->Flags.Contains(cfHasFormula) || !formulas) return nullptr;
  return formulas->FindFormula(row, col);
}

void FnIsFormula(R& r, TsExprArgs a, const TsEvalCall& call) {
  bool isRef;
  const TsFormula* f = RefFormula(r, a, call, isRef);
  if (isRef) r = BooleanResult(f != nullptr);
}

// The formula as the user sees it in the A1 notation, with its "="; an array formula in
// braces. A cell without a formula is #N/A.
void FnFormulaText(R& r, TsExprArgs a, const TsEvalCall& call) {
  bool isRef;
  const TsFormula* f = RefFormula(r, a, call, isRef);
  if (!isRef) return;
  if (!f) {
    r = ErrorResult(errArgError);
    return;
  }
  std::string text;
  if (f->Parser) {
    TsFormulaEnv env;
    env.Context = call.Book;
    RefCorner(a[0], env.SheetIndex, env.BaseRow, env.BaseCol);
    text = FormulaToString(*f->Parser, env);
  } else {
    text = f->IsKept() ? std::string(f->KeptText()) : f->Text;
    if (!text.empty() && text.front() == '=') text.erase(0, 1);
  }
  text.insert(0, "=");
  if (f->ArrayRows > 0) text = "{" + text + "}";
  r = TextResult(std::move(text));
}

// The number of the sheet of a reference, of the sheet a text names, or of the formula's own
// sheet. A text naming no sheet is #N/A.
void FnSheet(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (!HasArg(a, 0)) {
    r = IntegerResult(call.Sheet + 1);
    return;
  }
  const R& x = a[0];
  int32_t sheet;
  uint32_t row, col;
  if (x.ResultType == rtError) {
    r = ErrorResult(x.ResError);
  } else if (RefCorner(x, sheet, row, col)) {
    r = IntegerResult(sheet + 1);
  } else if (x.ResultType == rtString) {
    const int32_t i = call.Book ? call.Book->FormulaSheetIndex(x.ResString) : -1;
    r = i >= 0 ? IntegerResult(i + 1) : ErrorResult(errArgError);
  } else {
    r = ErrorResult(errArgError);
  }
}

// The number of sheets a reference covers, or of the workbook.
void FnSheets(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (!HasArg(a, 0)) {
    r = IntegerResult(call.Book ? call.Book->CalcSheetCount() : 1);
    return;
  }
  const R& x = a[0];
  if (x.ResultType == rtError) r = ErrorResult(x.ResError);
  else if (x.ResultType == rtCell) r = IntegerResult(1);
  else if (x.ResultType == rtCellRange)
    r = IntegerResult(int64_t{x.ResCellRange.Sheet2} - x.ResCellRange.Sheet1 + 1);
  else
    r = ErrorResult(errArgError);
}

const TsFunctionHandlerEntry kInfoMore[] = {
    {"FORMULATEXT", FnFormulaText}, {"ISEVEN", FnParity<true>}, {"ISFORMULA", FnIsFormula},
    {"ISODD", FnParity<false>},     {"NA", FnNA},               {"SHEET", FnSheet},
    {"SHEETS", FnSheets},           {"TYPE", FnType},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> InfoMoreFunctionHandlers() { return kInfoMore; }

}  // namespace orla
