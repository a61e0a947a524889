// Lookup functions: ROW and COLUMN of a reference, MATCH in a one-row or one-column range, and
// HYPERLINK, which makes the value that gives its cell a link.
#include <cmath>
#include <string>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/formula/lookup_cache.h"
#include "orla/formula/text_utils.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// Without an argument: the row or column of the formula's own cell.
template <bool Row>
void FnRowColumn(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.empty() || a[0].ResultType == rtMissingArg) {
    r = IntegerResult(int64_t{Row ? call.Row : call.Col} + 1);
    return;
  }
  const R& x = a[0];
  if (x.ResultType == rtCell) r = IntegerResult(int64_t{Row ? x.ResRow : x.ResCol} + 1);
  else if (x.ResultType == rtCellRange)
    r = IntegerResult(int64_t{Row ? x.ResCellRange.Row1 : x.ResCellRange.Col1} + 1);
  else r = ErrorResult(errWrongType);
}

// The link target, and after the marker the text the cell shows when one is given.
void FnHyperlink(R& r, TsExprArgs a, const TsEvalCall&) {
  r = ErrorResult(errWrongType);
  if (a.empty() || a[0].ResultType == rtError || (a.size() > 1 && a[1].ResultType == rtError))
    return;
  std::string s = ArgToString(a[0]);
  if (HasArg(a, 1)) {
    s += "|#@#|";
    s += ArgToString(a[1]);
  }
  r = TextResult(std::move(s));
  if (r.ResultType == rtString) r.ResultType = rtHyperlink;
}

// ---- MATCH ----------------------------------------------------------------------------------

// MATCH(value, line, [type]): type 0 finds the first equal cell (texts ignore case and take
// the wildcards * ? ~); type 1 (the default) the last cell not above the value in ascending
// data, type -1 the last not below it in descending data, both by binary search. Numbers
// compare with number, date and Boolean cells, texts with text cells; empty, error and
// uncalculated cells never match; numbers equal by ApproxEqual match. The line is one row or
// one column of a range (or one cell), or of an array.
void FnMatch(R& r, TsExprArgs a, const TsEvalCall& call) {
  r = ErrorResult(errArgError);
  if (a.size() < 2) return;
  int64_t type = HasArg(a, 2) ? ArgToInt(a[2]) : 1;
  if (type != -1 && type != 0) type = 1;
  const R& range = a[1];
  TsLookupValue value;
  TsErrorValue error = errOK;
  if (const TsArrayValue* arr = ArrayOf(range)) {
    // An array of one row or column.
    if ((arr->Rows != 1 && arr->Cols != 1) || arr->Items.empty()) return;
    if (!ReadLookupValue(a[0], value, error)) {
      r = ErrorResult(error);
      return;
    }
    TsLookupLine line;
    line.Array = arr;
    line.AlongRow = arr->Rows == 1;
    line.Last = (line.AlongRow ? arr->Cols : arr->Rows) - 1;
    const int64_t at = type == 0 ? LookupExact(call.Book, line, value)
                                 : LookupSorted(line, value, type == -1);
    if (at >= 0) r = IntegerResult(at + 1);
    else if (at == kLookupFailed) r = ErrorResult(errWrongType);
    return;
  }
  TsCellRange3d g;
  if (range.ResultType == rtCell) {
    g = {range.ResRow, range.ResCol, range.ResRow, range.ResCol, range.ResSheetIndex,
         range.ResSheetIndex};
  } else if (range.ResultType == rtCellRange) {
    g = range.ResCellRange;
  } else {
    return;
  }
  if (!range.Book) return;
  if (g.Sheet1 != g.Sheet2) return;
  bool alongRow = g.Row1 == g.Row2;
  if (!alongRow && g.Col1 != g.Col2) return;
  if (!ReadLookupValue(a[0], value, error)) {
    r = ErrorResult(error);
    return;
  }
  TsLookupLine line;
  line.Cells = range.Book->CalcSheetCells(g.Sheet1);
  if (!line.Cells) return;
  line.Sheet = g.Sheet1;
  line.AlongRow = alongRow;
  line.Fixed = alongRow ? g.Row1 : g.Col1;
  line.First = alongRow ? g.Col1 : g.Row1;
  line.Last = std::min(alongRow ? g.Col2 : g.Row2, ROWCOL_OPEN_END);
  const int64_t at = type == 0 ? LookupExact(call.Book ? call.Book : range.Book, line, value)
                               : LookupSorted(line, value, type == -1);
  if (at >= 0) r = IntegerResult(at + 1);
  else if (at == kLookupFailed) r = ErrorResult(errWrongType);
}

const TsFunctionHandlerEntry kLookup[] = {
    {"COLUMN", FnRowColumn<false>},
    {"HYPERLINK", FnHyperlink},
    {"MATCH", FnMatch},
    {"ROW", FnRowColumn<true>},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> LookupFunctionHandlers() { return kLookup; }

}  // namespace orla
