// XLOOKUP and XMATCH: a value searched in one row or column, exactly, for the next smaller or
// larger item, or with wildcards; from the first item, from the last, or by binary search in
// sorted data. Values compare as MATCH compares them: numbers (date and Boolean cells among
// them) by ApproxEqual and ApproxCompare, texts whole and ignoring case; items of the other
// kind, empty items and errors never match.
#include <cmath>
#include <string>
#include <string_view>

#include "orla/base/approx.h"
#include "orla/formula/args.h"
#include "orla/formula/criteria.h"
#include "orla/formula/eval.h"
#include "orla/formula/eval_array.h"
#include "orla/formula/func_helpers.h"
#include "orla/formula/lookup_cache.h"
#include "orla/formula/text_utils.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// The searched line: one row or column of a sheet's range, or of an array.
struct Line {
  const TsArrayValue* Array = nullptr;  // an array of one row or column
  TsLookupLine Cells;                   // else these cells
  TsCellRange3d Range;                  // and the range they are part of
  bool AlongRow = false;                // the items run along a row
  uint32_t Length = 0;
};

// One item as the search sees it.
struct Item {
  enum Kind : uint8_t { Number, Text, Other } K = Other;
  double Num = 0.0;
  std::string_view Str;
};

Item FromArray(const TsArrayValue& a, const TsArrayItem& it) {
  Item x;
  if (it.Type == rtFloat || it.Type == rtBoolean) x.K = Item::Number, x.Num = it.Num;
  else if (it.Type == rtString) x.K = Item::Text, x.Str = a.Strings[it.Str];
  return x;
}

Item FromCell(const TCell* c) {
  Item x;
  if (!c) return x;
  switch (c->ContentType) {
    case ctNumber: x.K = Item::Number, x.Num = c->NumberValue; break;
    case ctDateTime: x.K = Item::Number, x.Num = DateCellSerial(*c); break;
    case ctBoolean: x.K = Item::Number, x.Num = c->BoolValue ? 1.0 : 0.0; break;
    case ctText: x.K = Item::Text, x.Str = c->TextValue(); break;
    default: break;
  }
  return x;
}

// Item i of a line of cells, looked up on its own (binary search probes few).
Item CellItem(const Line& l, uint32_t i) {
  const uint32_t pos = l.Cells.First + i;
  return FromCell(l.Cells.AlongRow ? l.Cells.Cells->FindCell(l.Cells.Fixed, pos)
                                   : l.Cells.Cells->FindCell(pos, l.Cells.Fixed));
}

// The line of an argument; false with r set (#VALUE!) when it is no single row or column.
bool ReadLine(R& r, const R& x, Line& l) {
  if (x.ResultType == rtError) return FailWith(r, x.ResError);
  if (const TsArrayValue* a = ArrayOf(x)) {
    if ((a->Rows != 1 && a->Cols != 1) || a->Items.empty()) return FailWith(r, errWrongType);
    l.Array = a;
    l.AlongRow = a->Rows == 1;
    l.Length = l.AlongRow ? a->Cols : a->Rows;
    return true;
  }
  TsCellRange3d g;
  if (x.ResultType == rtCell) g = {x.ResRow, x.ResCol, x.ResRow, x.ResCol, x.ResSheetIndex,
                                   x.ResSheetIndex};
  else if (x.ResultType == rtCellRange) g = x.ResCellRange;
  else return FailWith(r, errWrongType);
  if (!x.Book || g.Sheet1 != g.Sheet2) return FailWith(r, errWrongType);
  const bool alongRow = g.Row1 == g.Row2 && g.Col1 != g.Col2;
  if (!alongRow && g.Col1 != g.Col2) return FailWith(r, errWrongType);
  l.Cells.Cells = x.Book->CalcSheetCells(g.Sheet1);
  if (!l.Cells.Cells) return FailWith(r, errIllegalRef);
  l.Cells.Sheet = g.Sheet1;
  l.Cells.AlongRow = alongRow;
  l.Cells.Fixed = alongRow ? g.Row1 : g.Col1;
  l.Cells.First = alongRow ? g.Col1 : g.Row1;
  l.Cells.Last = alongRow ? g.Col2 : g.Row2;
  l.Range = g;
  l.AlongRow = alongRow;
  l.Length = l.Cells.Last - l.Cells.First + 1;
  return true;
}

enum MatchMode : int { kExact = 0, kSmaller = -1, kLarger = 1, kWildcard = 2 };

// The order of an item against the value looked for: items of the value's kind compare as
// values; the others are not comparable (false).
bool Order(const Item& it, const TsLookupValue& v, int& order) {
  if (v.IsText) {
    if (it.K != Item::Text) return false;
    order = CompareTextNoCase(it.Str, v.Text);
    return true;
  }
  if (it.K != Item::Number) return false;
  order = ApproxCompare(it.Num, v.Number);
  return true;
}

// The offset found by walking the line (from the last item with reverse): the first exact
// match, or for the next smaller (larger) mode the nearest item below (above) the value, the
// first of equal ones in the walk's order. -1 for none.
int64_t Walk(const TsArrayValue& a, bool alongRow, uint32_t n, const TsLookupValue& v, int mode,
             bool reverse) {
  TsTextPattern pattern;
  const bool wild = mode == kWildcard && v.IsText;
  if (wild) pattern = TsTextPattern(v.Text, true);
  int64_t best = -1;
  Item bestItem;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t i = reverse ? n - 1 - k : k;
    const Item it = FromArray(a, alongRow ? a.At(0, i) : a.At(i, 0));
    if (wild) {
      if (it.K == Item::Text && pattern.Matches(it.Str)) return i;
      continue;
    }
    int order;
    if (!Order(it, v, order)) continue;
    if (order == 0) return i;
    if (mode == kExact || mode == kWildcard) continue;
    if ((mode == kSmaller && order > 0) || (mode == kLarger && order < 0)) continue;
    // Nearer than the best so far: above it for the smaller, below it for the larger.
    int nearer = 1;
    if (best >= 0) {
      nearer = it.K == Item::Text ? CompareTextNoCase(it.Str, bestItem.Str)
                                  : ApproxCompare(it.Num, bestItem.Num);
      if (mode == kLarger) nearer = -nearer;
    }
    if (nearer > 0) best = i, bestItem = it;
  }
  return best;
}

// Binary search in data sorted ascending (descending): the offset of an equal item, or for
// the next smaller (larger) mode the nearest item on that side. Items of the other kind sort
// after those of the value's kind (numbers before texts, as SORT orders them); -1 for none.
template <class At>
int64_t Binary(At at, uint32_t n, const TsLookupValue& v, int mode, bool descending) {
  // cmp(i) < 0 when item i sorts before the value in the data's order.
  const int valueRank = v.IsText ? 1 : 0;
  auto cmp = [&](uint32_t i) {
    const Item it = at(i);
    // Numbers sort before texts; empty items and errors after both, either way.
    const int rank = it.K == Item::Number ? 0 : it.K == Item::Text ? 1 : 2;
    if (rank == 2) return 1;
    int order;
    if (!Order(it, v, order)) order = rank < valueRank ? -1 : 1;
    return descending ? -order : order;
  };
  // The first item not before the value.
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (cmp(mid) < 0) lo = mid + 1;
    else hi = mid;
  }
  auto comparable = [&](int64_t i) {
    int order;
    return i >= 0 && i < n && Order(at(static_cast<uint32_t>(i)), v, order);
  };
  if (lo < n && cmp(lo) == 0) return lo;
  if (mode == kExact) return -1;
  // Before lo the items sort before the value: smaller when ascending, larger when descending.
  const bool before = (mode == kSmaller) != descending;
  const int64_t i = before ? int64_t{lo} - 1 : int64_t{lo};
  return comparable(i) ? i : -1;
}

// Reads the modes; false with r set (#VALUE!) for others.
bool ReadModes(R& r, TsExprArgs a, size_t first, int& match, int& search) {
  double m = 0, s = 1;
  if (!OptArgNumber(r, a, first, 0.0, m) || !OptArgNumber(r, a, first + 1, 1.0, s)) return false;
  m = std::trunc(m);
  s = std::trunc(s);
  if (m != 0 && m != -1 && m != 1 && m != 2) return FailWith(r, errWrongType);
  if (s != 1 && s != -1 && s != 2 && s != -2) return FailWith(r, errWrongType);
  // Wildcards need a walk: binary search cannot order patterns.
  if (m == 2 && (s == 2 || s == -2)) return FailWith(r, errWrongType);
  match = static_cast<int>(m);
  search = static_cast<int>(s);
  return true;
}

// The offset of the value in the line under the modes; -1 when not found, kLookupFailed (with
// r set) on an error.
int64_t Search(R& r, TsCalcBook* book, const Line& l, const TsLookupValue& v, int match,
               int search) {
  if (search == 2 || search == -2) {
    if (l.Array)
      return Binary([&l](uint32_t i) {
        return FromArray(*l.Array, l.AlongRow ? l.Array->At(0, i) : l.Array->At(i, 0));
      }, l.Length, v, match, search == -2);
    return Binary([&l](uint32_t i) { return CellItem(l, i); }, l.Length, v, match,
                  search == -2);
  }
  const bool literal = match == kExact || (match == kWildcard && !v.IsText);
  // The common lookup: through the index the book keeps of the line.
  if (literal && search == 1) {
    if (l.Array) {
      TsLookupLine line;
      line.Array = l.Array;
      line.AlongRow = l.AlongRow;
      line.Last = l.Length - 1;
      return LookupExactLiteral(book, line, v);
    }
    return LookupExactLiteral(book, l.Cells, v);
  }
  if (l.Array) return Walk(*l.Array, l.AlongRow, l.Length, v, match, search == -1);
  TsArrayValue cells;
  TsErrorValue e = errOK;
  R range;
  range.ResultType = rtCellRange;
  range.ResCellRange = l.Range;
  range.Book = book;
  if (!OperandToArray(range, cells, e)) {
    r = ErrorResult(e);
    return kLookupFailed;
  }
  return Walk(cells, l.AlongRow, l.Length, v, match, search == -1);
}

// The lookup value; false with r set when it is an error or no single value.
bool ReadValue(R& r, const R& x, TsLookupValue& v) {
  TsErrorValue e = errOK;
  if (!ReadLookupValue(x, v, e)) return FailWith(r, e);
  return true;
}

// XMATCH(value, line, [match_mode], [search_mode]): the position of the value in the line,
// from 1. match_mode 0 (exact, the default), -1 (else the next smaller), 1 (else the next
// larger), 2 (texts with the wildcards * ? ~); search_mode 1 (from the first, the default),
// -1 (from the last), 2 (binary search, ascending data), -2 (binary search, descending).
// #N/A when nothing is found; other modes or a line of several rows and columns #VALUE!.
void FnXMatch(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.size() < 2) return void(r = ErrorResult(errArgError));
  int match, search;
  Line l;
  TsLookupValue v;
  if (!ReadModes(r, a, 2, match, search) || !ReadLine(r, a[1], l) || !ReadValue(r, a[0], v))
    return;
  const int64_t at = Search(r, call.Book ? call.Book : a[1].Book, l, v, match, search);
  if (at == kLookupFailed) return;
  r = at < 0 ? ErrorResult(errArgError) : IntegerResult(at + 1);
}

// XLOOKUP(value, line, result, [if_not_found], [match_mode], [search_mode]): the item of
// result beside the one XMATCH finds: its row when line is a column (result has as many
// rows), its column when line is a row. A single cell of a range comes as a reference to it.
// Not found: if_not_found when given, else #N/A. A result of another length is #VALUE!.
void FnXLookup(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.size() < 3) return void(r = ErrorResult(errArgError));
  int match, search;
  Line l;
  TsLookupValue v;
  if (!ReadModes(r, a, 4, match, search) || !ReadLine(r, a[1], l)) return;
  // The result's size must fit the line before anything is searched.
  const R& res = a[2];
  if (res.ResultType == rtError) return void(r = ErrorResult(res.ResError));
  uint64_t rows, cols;
  ArgSize(res, rows, cols);
  const TsArrayValue* resArray = ArrayOf(res);
  const bool isRange = res.ResultType == rtCellRange || res.ResultType == rtCell;
  if ((!resArray && !isRange) || (isRange && res.ResultType == rtCellRange &&
                                  res.ResCellRange.Sheet1 != res.ResCellRange.Sheet2))
    return void(r = ErrorResult(errWrongType));
  // A line of one item may run either way: the result's shape decides.
  bool alongRow = l.AlongRow;
  if (l.Length == 1) alongRow = rows == 1 && cols != 1;
  if ((alongRow ? cols : rows) != l.Length) return void(r = ErrorResult(errWrongType));
  if (!ReadValue(r, a[0], v)) return;
  const int64_t at = Search(r, call.Book ? call.Book : a[1].Book, l, v, match, search);
  if (at == kLookupFailed) return;
  if (at < 0) {
    if (!HasArg(a, 3)) return void(r = ErrorResult(errArgError));
    r = a[3];
    return;
  }
  const uint32_t k = static_cast<uint32_t>(at);
  if (isRange) {
    TsCellRange3d g = res.ResultType == rtCell
                          ? TsCellRange3d{res.ResRow, res.ResCol, res.ResRow, res.ResCol,
                                          res.ResSheetIndex, res.ResSheetIndex}
                          : res.ResCellRange;
    if (alongRow) g.Col1 = g.Col2 = g.Col1 + k;
    else g.Row1 = g.Row2 = g.Row1 + k;
    if (g.Row1 == g.Row2 && g.Col1 == g.Col2) {
      r = R();
      r.ResultType = rtCell;
      r.Book = res.Book;
      r.ResRow = g.Row1;
      r.ResCol = g.Col1;
      r.ResSheetIndex = g.Sheet1;
      r.Worksheet = res.Book ? res.Book->CalcWorksheet(g.Sheet1) : nullptr;
      return;
    }
    R part = res;
    part.ResultType = rtCellRange;
    part.ResCellRange = g;
    TsArrayValue values;
    TsErrorValue e = errOK;
    if (!OperandToArray(part, values, e)) return void(r = ErrorResult(e));
    TsArrayValue& out = NewArrayResult(values.Rows, values.Cols, r);
    out = std::move(values);
    return;
  }
  const uint32_t n = alongRow ? resArray->Rows : resArray->Cols;
  TsArrayValue& out = NewArrayResult(alongRow ? n : 1, alongRow ? 1 : n, r);
  for (uint32_t i = 0; i < n; ++i) {
    const TsArrayItem& it = alongRow ? resArray->At(i, k) : resArray->At(k, i);
    if (it.Type == rtString) out.AddString(resArray->Strings[it.Str]);
    else out.Items.push_back(it);
  }
}

const TsFunctionHandlerEntry kDynamicLookup[] = {
    {"XLOOKUP", FnXLookup},
    {"XMATCH", FnXMatch},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> DynamicLookupFunctionHandlers() { return kDynamicLookup; }

}  // namespace orla
