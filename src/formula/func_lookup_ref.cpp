// Lookup and reference functions: VLOOKUP, HLOOKUP and LOOKUP search a line of a table;
// INDEX, CHOOSE, OFFSET and INDIRECT give references (which SUM, ROWS and the other functions
// take as ranges); ADDRESS, ROWS, COLUMNS, AREAS and TRANSPOSE.
#include <cmath>
#include <string>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/eval_array.h"
#include "orla/formula/exceptions.h"
#include "orla/formula/func_helpers.h"
#include "orla/formula/lookup_cache.h"
#include "orla/formula/parser.h"
#include "orla/model/addresses.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// The last row and column of a sheet.
constexpr uint32_t kLastRow = kWholeColumnLastRow;
constexpr uint32_t kLastCol = kWholeRowLastCol;
// INDIRECT texts longer than this name no reference (the longest reference text is far
// shorter): they are refused before any parsing.
constexpr size_t kMaxIndirectText = 1024;
// References one evaluation records for the calculation at most; more are not followed.
constexpr size_t kMaxDynamicRefs = 4096;

// A table argument: a block of one sheet, or an array.
struct Table {
  TsCellRange3d Range;
  const TsArrayValue* Array = nullptr;
  TsCalcBook* Book = nullptr;
  const TsCells* Cells = nullptr;
  uint32_t Height() const { return Array ? Array->Rows : Range.Row2 - Range.Row1 + 1; }
  uint32_t Width() const { return Array ? Array->Cols : Range.Col2 - Range.Col1 + 1; }
};

// The block of a reference argument, open ends clamped to the sheet.
bool ReferenceBlock(const R& a, TsCellRange3d& g) {
  if (a.ResultType == rtCell) {
    g = {a.ResRow, a.ResCol, a.ResRow, a.ResCol, a.ResSheetIndex, a.ResSheetIndex};
    return true;
  }
  if (a.ResultType != rtCellRange) return false;
  g = a.ResCellRange;
  g.Row2 = std::min(g.Row2, kLastRow);
  g.Col2 = std::min(g.Col2, kLastCol);
  return g.Row1 <= g.Row2 && g.Col1 <= g.Col2;
}

// A table of one sheet or an array; error set otherwise.
bool ReadTable(const R& a, Table& t, TsErrorValue& error) {
  if (a.ResultType == rtError) {
    error = a.ResError;
    return false;
  }
  if (a.ResultType == rtArray) {
    t.Array = ArrayOf(a);
    if (t.Array && t.Array->Rows > 0 && t.Array->Cols > 0) return true;
    error = errWrongType;
    return false;
  }
  if (!ReferenceBlock(a, t.Range) || !a.Book) {
    error = errWrongType;
    return false;
  }
  if (t.Range.Sheet1 != t.Range.Sheet2) {
    error = errIllegalRef;
    return false;
  }
  t.Book = a.Book;
  t.Cells = a.Book->CalcSheetCells(t.Range.Sheet1);
  if (!t.Cells) {
    error = errIllegalRef;
    return false;
  }
  return true;
}

// The line of the table along its first column (or row) at index `at` from the first.
TsLookupLine TableLine(const Table& t, bool alongRow, uint32_t at) {
  TsLookupLine l;
  l.AlongRow = alongRow;
  if (t.Array) {
    l.Array = t.Array;
    l.Fixed = at;
    l.First = 0;
    l.Last = (alongRow ? t.Array->Cols : t.Array->Rows) - 1;
    return l;
  }
  l.Cells = t.Cells;
  l.Sheet = t.Range.Sheet1;
  l.Fixed = alongRow ? t.Range.Row1 + at : t.Range.Col1 + at;
  l.First = alongRow ? t.Range.Col1 : t.Range.Row1;
  l.Last = alongRow ? t.Range.Col2 : t.Range.Row2;
  return l;
}

// The value of a stored cell; an empty position reads as 0, as a reference to it does in a
// cell.
R CellValue(const TCell* c) {
  if (!c) return IntegerResult(0);
  switch (c->ContentType) {
    case ctNumber: return FloatResult(c->NumberValue);
    case ctDateTime: return DateTimeResult(DateCellSerial(*c));
    case ctBoolean: return BooleanResult(c->BoolValue);
    case ctText: return StringResult(std::string(c->TextValue()));
    case ctError: return c->ErrorValue != errOK ? ErrorResult(c->ErrorValue) : IntegerResult(0);
    default: return IntegerResult(0);
  }
}

// The value at (row, col) of the table, counted from its top left.
R TableValue(const Table& t, uint32_t row, uint32_t col) {
  if (t.Array) {
    if (row >= t.Array->Rows || col >= t.Array->Cols) return ErrorResult(errArgError);
    R v = ArrayItemResult(*t.Array, t.Array->At(row, col));
    return v.ResultType == rtEmpty ? IntegerResult(0) : v;
  }
  uint64_t r = uint64_t{t.Range.Row1} + row, c = uint64_t{t.Range.Col1} + col;
  if (r > kLastRow || c > kLastCol) return ErrorResult(errIllegalRef);
  return CellValue(t.Cells->FindCell(static_cast<uint32_t>(r), static_cast<uint32_t>(c)));
}

R CellRef(TsCalcBook* book, int32_t sheet, uint32_t row, uint32_t col) {
  R r;
  r.ResultType = rtCell;
  r.Book = book;
  r.ResSheetIndex = sheet;
  r.ResRow = row;
  r.ResCol = col;
  r.Worksheet = book ? book->CalcWorksheet(sheet) : nullptr;
  return r;
}

// A reference to the block: a cell when it is one, else a range read on the formula's sheet.
R BlockRef(TsCalcBook* book, const TsCellRange3d& g, int32_t formulaSheet) {
  if (g.Row1 == g.Row2 && g.Col1 == g.Col2 && g.Sheet1 == g.Sheet2)
    return CellRef(book, g.Sheet1, g.Row1, g.Col1);
  R r;
  r.ResultType = rtCellRange;
  r.Book = book;
  r.ResCellRange = g;
  r.ResSheetIndex = formulaSheet;
  r.Worksheet = book ? book->CalcWorksheet(formulaSheet) : nullptr;
  return r;
}

// The block a function made is one the calculation has to bring up to date.
void NoteDynamicRef(const TsEvalCall& call, const TsCellRange3d& g) {
  if (call.DynamicRefs && call.DynamicRefs->size() < kMaxDynamicRefs)
    call.DynamicRefs->push_back(g);
}

// A part of a table a lookup read; past some thousands of them in one formula, the whole
// table, so that none is left out.
void NoteTableRead(const TsEvalCall& call, const Table& t, TsCellRange3d g) {
  if (t.Array || !call.DynamicRefs) return;
  if (call.DynamicRefs->size() >= kMaxDynamicRefs / 2) {
    g = t.Range;
    if (call.DynamicRefs->back() == g) return;
  }
  NoteDynamicRef(call, g);
}

// A whole number argument (truncated toward zero); false for one that reads as none.
bool WholeArg(const R& a, double& v) {
  v = ArgToFloat(a);
  if (std::isnan(v)) return false;
  v = std::trunc(v);
  return true;
}

// ---- VLOOKUP, HLOOKUP, LOOKUP -----------------------------------------------------------

// VLOOKUP(value, table, column, [sorted]) and HLOOKUP(value, table, row, [sorted]): sorted
// (the default) finds the last key not above the value by binary search, unsorted the first
// equal key (texts ignore case and take the wildcards * ? ~).
template <bool Vertical>
void FnTableLookup(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.size() < 3) {
    r = ErrorResult(errArgError);
    return;
  }
  TsErrorValue error = errOK;
  TsLookupValue value;
  if (!ReadLookupValue(a[0], value, error)) {
    r = ErrorResult(error);
    return;
  }
  Table t;
  if (!ReadTable(a[1], t, error)) {
    r = ErrorResult(error);
    return;
  }
  double index;
  if (!WholeArg(a[2], index)) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (index < 1) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (index > (Vertical ? t.Width() : t.Height())) {
    r = ErrorResult(errIllegalRef);
    return;
  }
  const bool sorted = !HasArg(a, 3) || ArgToBoolean(a[3]);
  const TsLookupLine line = TableLine(t, !Vertical, 0);
  // The calculation does not bring the whole table up to date first (calc.cpp): only the
  // line searched and the cell answered are read, and only a circle through those is one.
  TsCellRange3d keys = t.Range;
  (Vertical ? keys.Col2 : keys.Row2) = Vertical ? keys.Col1 : keys.Row1;
  NoteTableRead(call, t, keys);
  const int64_t at = sorted ? LookupSorted(line, value, false)
                            : LookupExact(call.Book ? call.Book : t.Book, line, value);
  if (at < 0) {
    r = ErrorResult(at == kLookupFailed ? errWrongType : errArgError);
    return;
  }
  const uint32_t other = static_cast<uint32_t>(index) - 1, pos = static_cast<uint32_t>(at);
  if (t.Array) {
    r = Vertical ? TableValue(t, pos, other) : TableValue(t, other, pos);
    return;
  }
  const uint32_t row = t.Range.Row1 + (Vertical ? pos : other);
  const uint32_t col = t.Range.Col1 + (Vertical ? other : pos);
  // Only an answer a formula gives has to be brought up to date: the cell at hand tells, so
  // that plain answers cost the calculation no second look.
  const TCell* answer = t.Cells->FindCell(row, col);
  if (answer && (answer->Flags.Contains(cfHasFormula) || answer->Flags.Contains(cfArray)))
    NoteTableRead(call, t, {row, col, row, col, t.Range.Sheet1, t.Range.Sheet1});
  r = CellValue(answer);
}

// LOOKUP(value, vector, result vector): sorted search in the vector, the answer at the same
// place of the result vector (which runs along its own row or column). LOOKUP(value, table):
// the first row of a table wider than high is searched and the answer read from its last
// row; otherwise the first and last columns.
void FnLookup(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) {
    r = ErrorResult(errArgError);
    return;
  }
  TsErrorValue error = errOK;
  TsLookupValue value;
  Table t;
  if (!ReadLookupValue(a[0], value, error) || !ReadTable(a[1], t, error)) {
    r = ErrorResult(error);
    return;
  }
  if (!HasArg(a, 2)) {
    const bool alongRow = t.Width() > t.Height();
    const int64_t at = LookupSorted(TableLine(t, alongRow, 0), value, false);
    if (at < 0) {
      r = ErrorResult(errArgError);
      return;
    }
    const uint32_t pos = static_cast<uint32_t>(at);
    r = alongRow ? TableValue(t, t.Height() - 1, pos) : TableValue(t, pos, t.Width() - 1);
    return;
  }
  Table out;
  if (!ReadTable(a[2], out, error)) {
    r = ErrorResult(error);
    return;
  }
  const bool alongRow = t.Height() == 1 && t.Width() > 1;
  const int64_t at = LookupSorted(TableLine(t, alongRow, 0), value, false);
  if (at < 0) {
    r = ErrorResult(errArgError);
    return;
  }
  const uint32_t pos = static_cast<uint32_t>(at);
  r = out.Height() == 1 && out.Width() > 1 ? TableValue(out, 0, pos) : TableValue(out, pos, 0);
}

// ---- INDEX, CHOOSE, OFFSET, INDIRECT -----------------------------------------------------

// INDEX(reference or array, row, [column], [area]): row or column 0 stands for all of them,
// so that INDEX(A1:C3, 0, 2) is the reference B1:B3. In a single row the one number given
// counts columns. A reference gives a reference, an array a value (or an array).
void FnIndex(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.empty()) {
    r = ErrorResult(errArgError);
    return;
  }
  if (a[0].ResultType == rtError) {
    r = a[0];
    return;
  }
  // The area argument picks one area of a union; any other reference has only the first.
  R picked;
  const size_t areas = a[0].ResultType == rtRefList ? RefListCount(a[0]) : 1;
  double area = 1;
  if (HasArg(a, 3) && !WholeArg(a[3], area)) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (area < 1 || area > static_cast<double>(areas)) {
    r = ErrorResult(area < 1 ? errWrongType : errIllegalRef);
    return;
  }
  if (a[0].ResultType == rtRefList) picked = RefListAreaRef(a[0], static_cast<size_t>(area) - 1);
  const R& src = a[0].ResultType == rtRefList ? picked : a[0];
  TsCellRange3d g;
  const TsArrayValue* arr = nullptr;
  uint64_t height = 1, width = 1;
  if (ReferenceBlock(src, g)) {
    height = uint64_t{g.Row2} - g.Row1 + 1;
    width = uint64_t{g.Col2} - g.Col1 + 1;
  } else if (src.ResultType == rtArray) {
    arr = ArrayOf(src);
    if (!arr) {
      r = ErrorResult(errWrongType);
      return;
    }
    height = arr->Rows;
    width = arr->Cols;
  }
  double row = 0, col = 0;
  if ((HasArg(a, 1) && !WholeArg(a[1], row)) || (HasArg(a, 2) && !WholeArg(a[2], col))) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (!HasArg(a, 2) && height == 1 && width > 1) std::swap(row, col);
  if (row < 0 || col < 0) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (row > static_cast<double>(height) || col > static_cast<double>(width)) {
    r = ErrorResult(errIllegalRef);
    return;
  }
  const uint32_t r0 = row == 0 ? 0 : static_cast<uint32_t>(row) - 1;
  const uint32_t r1 = row == 0 ? static_cast<uint32_t>(height) - 1 : r0;
  const uint32_t c0 = col == 0 ? 0 : static_cast<uint32_t>(col) - 1;
  const uint32_t c1 = col == 0 ? static_cast<uint32_t>(width) - 1 : c0;
  if (src.ResultType == rtCell || src.ResultType == rtCellRange) {
    TsCellRange3d out = {g.Row1 + r0, g.Col1 + c0, g.Row1 + r1, g.Col1 + c1, g.Sheet1, g.Sheet2};
    NoteDynamicRef(call, out);
    r = BlockRef(src.Book, out, src.ResultType == rtCellRange ? src.ResSheetIndex : call.Sheet);
    return;
  }
  if (!arr) {  // a single value is a 1 x 1 array
    r = src;
    return;
  }
  if (r0 == r1 && c0 == c1) {
    r = ArrayItemResult(*arr, arr->At(r0, c0));
    if (r.ResultType == rtEmpty) r = IntegerResult(0);
    return;
  }
  TsArrayValue& part = NewArrayResult(r1 - r0 + 1, c1 - c0 + 1, r);
  for (uint32_t i = r0; i <= r1; ++i)
    for (uint32_t j = c0; j <= c1; ++j) part.AddResult(ArrayItemResult(*arr, arr->At(i, j)));
}

// CHOOSE(index, value1, value2, ...): the chosen argument as it is (a reference stays one);
// the others are not looked at, so an error among them does not matter.
void FnChoose(R& r, TsExprArgs a, const TsEvalCall&) {
  double index;
  if (a.size() < 2 || !WholeArg(a[0], index)) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (index < 1 || index > static_cast<double>(a.size() - 1)) {
    r = ErrorResult(errWrongType);
    return;
  }
  const R& chosen = a[static_cast<size_t>(index)];
  r = chosen.ResultType == rtMissingArg ? IntegerResult(0) : chosen;
}

// OFFSET(reference, rows, columns, [height], [width]): the block moved by rows and columns,
// of the reference's size unless given. A block reaching past the sheet is #REF!.
void FnOffset(R& r, TsExprArgs a, const TsEvalCall& call) {
  TsCellRange3d g;
  if (a.size() < 3 || !ReferenceBlock(a[0], g)) {
    r = ErrorResult(a.empty() || a[0].ResultType != rtError ? errWrongType : a[0].ResError);
    return;
  }
  double rows, cols;
  double height = static_cast<double>(g.Row2 - g.Row1) + 1;
  double width = static_cast<double>(g.Col2 - g.Col1) + 1;
  if (!WholeArg(a[1], rows) || !WholeArg(a[2], cols) ||
      (HasArg(a, 3) && !WholeArg(a[3], height)) || (HasArg(a, 4) && !WholeArg(a[4], width))) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (height < 0 || width < 0) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (height == 0 || width == 0) {
    r = ErrorResult(errIllegalRef);
    return;
  }
  const double top = g.Row1 + rows, left = g.Col1 + cols;
  const double bottom = top + height - 1, right = left + width - 1;
  if (top < 0 || left < 0 || bottom > kLastRow || right > kLastCol) {
    r = ErrorResult(errIllegalRef);
    return;
  }
  TsCellRange3d out = {static_cast<uint32_t>(top), static_cast<uint32_t>(left),
                       static_cast<uint32_t>(bottom), static_cast<uint32_t>(right), g.Sheet1,
                       g.Sheet2};
  NoteDynamicRef(call, out);
  r = BlockRef(a[0].Book ? a[0].Book : call.Book, out,
               a[0].ResultType == rtCellRange ? a[0].ResSheetIndex : call.Sheet);
}

// One part of an R1C1 reference at text[pos] ("R5", "R[-2]", "R" alone), as a 0-based row or
// column; false when there is none or it leaves the sheet.
bool ReadR1C1Part(std::string_view text, size_t& pos, char letter, uint32_t base, uint32_t last,
                  uint32_t& out) {
  if (pos >= text.size() || (text[pos] != letter && text[pos] != letter + ('a' - 'A')))
    return false;
  ++pos;
  bool relative = pos < text.size() && text[pos] == '[';
  if (relative) ++pos;
  bool negative = relative && pos < text.size() && text[pos] == '-';
  if (negative || (relative && pos < text.size() && text[pos] == '+')) ++pos;
  int64_t n = 0;
  size_t digits = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 8; ++digits, ++pos)
    n = n * 10 + (text[pos] - '0');
  if (relative) {
    if (digits == 0 || pos >= text.size() || text[pos] != ']') return false;
    ++pos;
    n = int64_t{base} + (negative ? -n : n);
  } else if (digits == 0) {
    n = base;  // "R" alone: the base's own row
  } else {
    n -= 1;
  }
  if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') return false;
  if (n < 0 || n > last) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

// An R1C1 reference relative to (baseRow, baseCol): "R2C3", "R[-1]C", "R1C1:R2C[2]", whole
// rows "R2:R4" and columns "C1:C3", after an optional sheet name ("'My Sheet'!R1C1").
bool ParseR1C1Reference(std::string_view text, const TsCalcBook& book, int32_t ownSheet,
                        uint32_t baseRow, uint32_t baseCol, TsCellRange3d& g) {
  int32_t sheet = ownSheet;
  size_t bang = text.rfind('!');
  if (bang != std::string_view::npos) {
    std::string_view name = text.substr(0, bang);
    std::string unquoted;
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
      for (size_t i = 1; i + 1 < name.size(); ++i) {
        unquoted += name[i];
        if (name[i] == '\'' && i + 2 < name.size() && name[i + 1] == '\'') ++i;
      }
    } else {
      unquoted = name;
    }
    sheet = book.FormulaSheetIndex(unquoted);
    if (sheet < 0) return false;
    text = text.substr(bang + 1);
  }
  // One corner: a cell, a whole row (R only) or a whole column (C only).
  enum Kind { kCell, kRow, kCol };
  auto corner = [&](std::string_view t, Kind& kind, uint32_t& row, uint32_t& col) {
    size_t pos = 0;
    bool hasRow = ReadR1C1Part(t, pos, 'R', baseRow, kLastRow, row);
    bool hasCol = ReadR1C1Part(t, pos, 'C', baseCol, kLastCol, col);
    if (pos != t.size() || (!hasRow && !hasCol)) return false;
    kind = hasRow && hasCol ? kCell : hasRow ? kRow : kCol;
    return true;
  };
  size_t colon = text.find(':');
  Kind k1, k2;
  uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  if (!corner(text.substr(0, colon), k1, r1, c1)) return false;
  if (colon == std::string_view::npos) {
    k2 = k1;
    r2 = r1;
    c2 = c1;
  } else if (!corner(text.substr(colon + 1), k2, r2, c2)) {
    return false;
  }
  if (k1 != k2 || (k1 != kCell && colon == std::string_view::npos)) return false;
  if (k1 == kRow) {
    c1 = 0;
    c2 = kLastCol;
  } else if (k1 == kCol) {
    r1 = 0;
    r2 = kLastRow;
  }
  g = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2), sheet, sheet};
  return true;
}

// INDIRECT(text, [a1]): the reference the text names: a cell, a range or a defined name, in
// A1 notation or (a1 FALSE) R1C1 relative to the formula's cell, with or without a sheet.
// Any other text is #REF!.
void FnIndirect(R& r, TsExprArgs a, const TsEvalCall& call) {
  r = ErrorResult(errIllegalRef);
  if (a.empty() || !call.Book) return;
  const std::string text = ArgToString(a[0]);
  if (text.empty() || text.size() > kMaxIndirectText || text.front() == '=') return;
  if (HasArg(a, 1) && !ArgToBoolean(a[1])) {
    TsCellRange3d g;
    if (!ParseR1C1Reference(text, *call.Book, call.Sheet, call.Row, call.Col, g)) return;
    NoteDynamicRef(call, g);
    r = BlockRef(call.Book, g, call.Sheet);
    return;
  }
  TsFormulaEnv env;
  env.Context = call.Book;
  env.SheetIndex = call.Sheet;
  std::shared_ptr<TsCompiledFormula> f;
  try {
    f = ParseFormula(text, env);
  } catch (const std::exception&) {
    return;
  }
  if (!f || f->Nodes().size() != 1) return;
  const TsFormulaNodeKind kind = f->Nodes().front().Kind;
  if (kind != nkCell && kind != nkRange && kind != nkName) return;
  // The text's references are where it says, also within a name or an array formula.
  TsEvalCall inner = call;
  inner.CopyMode = false;
  inner.WrapShift = false;
  inner.ArrayContext = false;
  R ref = EvaluateFormula(*f, inner);
  TsCellRange3d g;
  if (!ReferenceBlock(ref, g)) return;
  NoteDynamicRef(call, g);
  r = std::move(ref);
}

// ---- ADDRESS, ROWS, COLUMNS, AREAS, TRANSPOSE --------------------------------------------

// ADDRESS(row, column, [kind], [a1], [sheet]): kind 1 both absolute, 2 the row, 3 the column,
// 4 neither; in R1C1 a relative part is written as an offset of that many.
void FnAddress(R& r, TsExprArgs a, const TsEvalCall&) {
  double row, col, kind = 1;
  if (a.size() < 2 || !WholeArg(a[0], row) || !WholeArg(a[1], col) ||
      (HasArg(a, 2) && !WholeArg(a[2], kind))) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (row < 1 || col < 1 || row > kLastRow + 1.0 || col > kLastCol + 1.0 || kind < 1 ||
      kind > 4) {
    r = ErrorResult(errWrongType);
    return;
  }
  const bool a1 = !HasArg(a, 3) || ArgToBoolean(a[3]);
  const bool absRow = kind == 1 || kind == 2, absCol = kind == 1 || kind == 3;
  const uint32_t ir = static_cast<uint32_t>(row), ic = static_cast<uint32_t>(col);
  std::string s;
  if (HasArg(a, 4)) {
    std::string sheet = ArgToString(a[4]);
    if (!sheet.empty()) s = QuoteFormulaSheetName(sheet) + '!';
  }
  if (a1) {
    if (absCol) s += '$';
    s += GetColString(ic - 1);
    if (absRow) s += '$';
    s += std::to_string(ir);
  } else {
    s += absRow ? "R" + std::to_string(ir) : "R[" + std::to_string(ir) + "]";
    s += absCol ? "C" + std::to_string(ic) : "C[" + std::to_string(ic) + "]";
  }
  r = StringResult(std::move(s));
}

// ROWS and COLUMNS of a reference, an array or (1) a single value.
template <bool Rows>
void FnRowsColumns(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty()) {
    r = ErrorResult(errArgError);
    return;
  }
  TsCellRange3d g;
  if (a[0].ResultType == rtError) r = a[0];
  else if (ReferenceBlock(a[0], g))
    r = IntegerResult(Rows ? int64_t{g.Row2} - g.Row1 + 1 : int64_t{g.Col2} - g.Col1 + 1);
  else if (const TsArrayValue* arr = ArrayOf(a[0]))
    r = IntegerResult(Rows ? arr->Rows : arr->Cols);
  else if (a[0].ResultType == rtCellRange)
    r = ErrorResult(errIllegalRef);
  else
    r = IntegerResult(1);
}

// AREAS: a union counts its areas, any other reference is one.
void FnAreas(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty()) r = ErrorResult(errArgError);
  else if (a[0].ResultType == rtError) r = a[0];
  else if (a[0].ResultType == rtRefList) r = IntegerResult(static_cast<int64_t>(RefListCount(a[0])));
  else if (a[0].ResultType == rtCell || a[0].ResultType == rtCellRange) r = IntegerResult(1);
  else r = ErrorResult(errWrongType);
}

// TRANSPOSE: rows become columns; in a cell that is no array formula only its first element
// shows.
void FnTranspose(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty()) {
    r = ErrorResult(errArgError);
    return;
  }
  if (a[0].ResultType == rtError) {
    r = a[0];
    return;
  }
  TsErrorValue error = errOK;
  uint32_t index;
  TsArrayValue& src = CurrentArrayStore().New(index);
  if (!OperandToArray(a[0], src, error)) {
    r = ErrorResult(error);
    return;
  }
  TsArrayValue& out = NewArrayResult(src.Cols, src.Rows, r);
  for (uint32_t i = 0; i < src.Cols; ++i)
    for (uint32_t j = 0; j < src.Rows; ++j) out.AddResult(ArrayItemResult(src, src.At(j, i)));
}

const TsFunctionHandlerEntry kLookupRef[] = {
    {"ADDRESS", FnAddress},
    {"AREAS", FnAreas},
    {"CHOOSE", FnChoose},
    {"COLUMNS", FnRowsColumns<false>},
    {"HLOOKUP", FnTableLookup<false>},
    {"INDEX", FnIndex},
    {"INDIRECT", FnIndirect},
    {"LOOKUP", FnLookup},
    {"OFFSET", FnOffset},
    {"ROWS", FnRowsColumns<true>},
    {"TRANSPOSE", FnTranspose},
    {"VLOOKUP", FnTableLookup<true>},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> LookupRefFunctionHandlers() { return kLookupRef; }

}  // namespace orla
