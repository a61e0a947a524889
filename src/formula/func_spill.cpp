// The two functions behind the spill notation: "A1#" (the anchor's whole spill range) and
// "@" (implicit intersection in a dynamic formula). Files write them as calls; the formula
// text shows the notation.
#include "orla/formula/args.h"
#include "orla/formula/array_value.h"
#include "orla/formula/eval.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// The spill range of the anchor the argument names: a range while it spills, the cell itself
// for a dynamic formula whose result is one value, #REF! for any other cell (no spill there).
void FnAnchorArray(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.empty()) {
    r = ErrorResult(errArgError);
    return;
  }
  if (a[0].ResultType == rtError) {
    r = a[0];
    return;
  }
  if (a[0].ResultType != rtCell || !call.Book) {
    r = ErrorResult(errIllegalRef);
    return;
  }
  const int32_t sheet = a[0].ResSheetIndex;
  const TsFormulas* formulas = call.Book->CalcSheetFormulas(sheet);
  const TsFormula* f = formulas ? formulas->FindFormula(a[0].ResRow, a[0].ResCol) : nullptr;
  if (!f || !f->Dynamic) {
    r = ErrorResult(errIllegalRef);
    return;
  }
  const TsCellRange* spill = formulas->Spilled.Find(a[0].ResRow, a[0].ResCol);
  if (!spill) {
    r = a[0];
    return;
  }
  r = a[0];
  r.ResultType = rtCellRange;
  r.KnownCell = nullptr;
  r.ResCellRange = {spill->Row1, spill->Col1, spill->Row2, spill->Col2, sheet, sheet};
}

// Implicit intersection: of a range the cell in the formula's row (a column) or column (a
// row), as a formula without the dynamic mark shows it; of an array its first element.
void FnSingle(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.empty()) {
    r = ErrorResult(errArgError);
    return;
  }
  const R& x = a[0];
  if (x.ResultType == rtCellRange) {
    const TsCellRange3d& g = x.ResCellRange;
    r = x;
    r.ResultType = rtCell;
    r.KnownCell = nullptr;
    r.ResSheetIndex = g.Sheet1;
    if (g.Sheet1 != g.Sheet2) {
      r = ErrorResult(errWrongType);
    } else if (g.Row1 == g.Row2 && g.Col1 == g.Col2) {
      r.ResRow = g.Row1;
      r.ResCol = g.Col1;
    } else if (g.Col1 == g.Col2 && call.Row >= g.Row1 && call.Row <= g.Row2) {
      r.ResRow = call.Row;
      r.ResCol = g.Col1;
    } else if (g.Row1 == g.Row2 && call.Col >= g.Col1 && call.Col <= g.Col2) {
      r.ResRow = g.Row1;
      r.ResCol = call.Col;
    } else {
      r = ErrorResult(errWrongType);
    }
    return;
  }
  if (const TsArrayValue* arr = ArrayOf(x)) {
    r = arr->Rows && arr->Cols ? ArrayItemResult(*arr, arr->At(0, 0)) : ErrorResult(errWrongType);
    return;
  }
  r = x;
}

const TsFunctionHandlerEntry kSpill[] = {
    {"ANCHORARRAY", FnAnchorArray},
    {"SINGLE", FnSingle},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> SpillFunctionHandlers() { return kSpill; }

}  // namespace orla
