#include "formula/criteria.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <unicode/uchar.h>

#include "formula/args.h"
#include "formula/text_utils.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// The longest criterion text, in characters; a longer one is #VALUE!.
constexpr size_t kMaxCriterionLength = 255;

template <class T>
bool Compare(TsCompareOperator op, const T& value, const T& criterion) {
  switch (op) {
    case copEqual: return value == criterion;
    case copNotEqual: return value != criterion;
    case copLess: return value < criterion;
    case copGreater: return value > criterion;
    case copLessEqual: return value <= criterion;
    case copGreaterEqual: return value >= criterion;
    default: return false;
  }
}

bool MatchesEmptiness(TsCompareOperator op, bool empty) {
  return op == copEqual ? empty : op == copNotEqual && !empty;
}

// What a cell of the sum range adds: its number, 1 for TRUE, nothing for anything else.
double Addend(const TCell* c) {
  if (!c) return 0.0;
  switch (c->ContentType) {
    case ctNumber: return c->NumberValue;
    case ctDateTime: return c->DateTimeValue;
    case ctBoolean: return c->BoolValue ? 1.0 : 0.0;
    default: return 0.0;
  }
}

bool IsReference(const R& a) { return a.ResultType == rtCell || a.ResultType == rtCellRange; }

// The window of a range argument, open ends clamped to the sheet.
struct Window {
  uint32_t Row1, Col1, Row2, Col2;
};

Window RangeWindow(const TsCellRange3d& r) {
  return {r.Row1, r.Col1, std::min(r.Row2, ROWCOL_OPEN_END), std::min(r.Col2, ROWCOL_OPEN_END)};
}

// The key of a cell relative to a window's top left corner, in row-major order.
uint64_t RelativeKey(const TCell& c, const Window& w) {
  return RowColKey(c.Row - w.Row1, c.Col - w.Col1);
}

struct Totals {
  uint64_t Count = 0;    // matching positions
  uint64_t Numbers = 0;  // matching positions whose addend is a value: what an average divides by
  double Sum = 0.0;
  // Empty and text addends are no values: they add nothing and an average leaves them out.
  void Add(const TCell* addend) {
    if (!addend) return;
    switch (addend->ContentType) {
      case ctNumber:
      case ctDateTime:
      case ctBoolean:
        Sum += Addend(addend);
        ++Numbers;
        break;
      default: break;
    }
  }
};

// The sum range walked with the criteria range's size: both windows are in row-major order,
// so the sum cell of each matching criteria cell is found by stepping one enumerator forward.
class SumCursor {
 public:
  SumCursor(const TsCells* cells, const Window& w) : window_(w) {
    if (cells) {
      enum_.emplace(cells->GetRangeEnumerator(w.Row1, w.Col1, w.Row2, w.Col2));
      enum_->MoveNext();
    }
  }
  // The sum cell at the relative position key, nullptr when none is stored (keys asked for in
  // ascending order).
  const TCell* At(uint64_t key) {
    if (!enum_) return nullptr;
    while (const TCell* c = enum_->GetCurrent()) {
      uint64_t k = RelativeKey(*c, window_);
      if (k > key) return nullptr;
      if (k == key) return c;
      enum_->MoveNext();
    }
    return nullptr;
  }

 private:
  Window window_;
  std::optional<TsCellEnumerator> enum_;
};

R Finish(const Totals& t, TsCriteriaMode mode) {
  switch (mode) {
    case TsCriteriaMode::Count: return IntegerResult(static_cast<int64_t>(t.Count));
    case TsCriteriaMode::Sum: return FloatResult(t.Sum);
    case TsCriteriaMode::Average:
      if (t.Numbers == 0) return ErrorResult(errDivideByZero);
      return FloatResult(t.Sum / static_cast<double>(t.Numbers));
  }
  return FloatResult(0.0);
}

// A single criteria cell.
R AggregateCell(const R& cell, const TsCriterion& crit, const R* sum, TsCriteriaMode mode) {
  bool match = crit.Kind == TsCriterionKind::Empty
                   ? MatchesEmptiness(crit.Op, ArgToString(cell).empty())
                   : crit.Matches(ArgToCell(cell));
  Totals t;
  if (match) {
    t.Count = 1;
    if (sum) t.Add(ArgToCell(*sum));
    else if (crit.Kind == TsCriterionKind::Number) t.Add(ArgToCell(cell));
  }
  return Finish(t, mode);
}

R AggregateRange(const R& range, const TsCriterion& crit, const R* sum, TsCriteriaMode mode) {
  const TsCellRange3d& cr = range.ResCellRange;
  if (cr.Sheet1 != cr.Sheet2 || (sum && sum->ResCellRange.Sheet1 != sum->ResCellRange.Sheet2))
    return ErrorResult(errArgError);
  const TsCells* cells = range.Book ? range.Book->CalcSheetCells(cr.Sheet1) : nullptr;
  const Window w = RangeWindow(cr);
  if (w.Row1 > w.Row2 || w.Col1 > w.Col2) return Finish({}, mode);

  // The sum window: the criteria window's size from the sum range's top left cell.
  Window sw{};
  const TsCells* sumCells = nullptr;
  bool sumInSheet = false;
  if (sum) {
    const TsCellRange3d& sr = sum->ResCellRange;
    uint64_t row2 = uint64_t{sr.Row1} + (w.Row2 - w.Row1);
    uint64_t col2 = uint64_t{sr.Col1} + (w.Col2 - w.Col1);
    sw = {sr.Row1, sr.Col1, static_cast<uint32_t>(std::min<uint64_t>(row2, ROWCOL_OPEN_END)),
          static_cast<uint32_t>(std::min<uint64_t>(col2, ROWCOL_OPEN_END))};
    sumInSheet = sw.Row1 <= sw.Row2 && sw.Col1 <= sw.Col2;
    if (sumInSheet && sum->Book) sumCells = sum->Book->CalcSheetCells(sr.Sheet1);
  }

  Totals t;
  const bool wantSum = mode != TsCriteriaMode::Count;
  if (crit.MatchesMissing()) {
    // Every position without a stored cell matches: count by area, sum the stored cells (of
    // the sum range, or the criteria cells themselves without one).
    t.Count = RangeArea(range);
    if (cells)
      for (const TCell* c : cells->GetRangeEnumerator(w.Row1, w.Col1, w.Row2, w.Col2)) {
        if (!crit.Matches(c)) --t.Count;
        else if (wantSum && !sum) t.Add(c);
      }
    if (wantSum && sumCells) {
      for (const TCell* s : sumCells->GetRangeEnumerator(sw.Row1, sw.Col1, sw.Row2, sw.Col2)) {
        const TCell* c =
            cells ? cells->FindCell(s->Row - sw.Row1 + w.Row1, s->Col - sw.Col1 + w.Col1) : nullptr;
        if (crit.Matches(c)) t.Add(s);
      }
    }
    return Finish(t, mode);
  }
  if (!cells) return Finish(t, mode);
  std::optional<SumCursor> cursor;
  if (wantSum && sum) cursor.emplace(sumCells, sw);
  for (const TCell* c : cells->GetRangeEnumerator(w.Row1, w.Col1, w.Row2, w.Col2)) {
    if (!crit.Matches(c)) continue;
    ++t.Count;
    if (!wantSum) continue;
    t.Add(cursor ? cursor->At(RelativeKey(*c, w)) : c);
  }
  return Finish(t, mode);
}

}  // namespace

namespace {

// The case folding of one code point; ASCII without a table.
inline char32_t FoldCodePoint(uint32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
}

// The folded code point at t[i], advancing i past it.
inline char32_t NextFolded(std::string_view t, size_t& i) {
  unsigned char b = static_cast<unsigned char>(t[i]);
  if (b < 0x80) {
    ++i;
    return b >= 'A' && b <= 'Z' ? b + 32 : b;
  }
  return FoldCodePoint(Utf8Next(t, i));
}

}  // namespace

TsTextPattern::TsTextPattern(std::string_view p) {
  tokens_.reserve(p.size());
  for (size_t i = 0; i < p.size();) {
    uint32_t cp = Utf8Next(p, i);
    if (cp == '~' && i < p.size()) {
      tokens_ += FoldCodePoint(Utf8Next(p, i));
    } else if (cp == '*') {
      // A run of stars is one star.
      if (tokens_.empty() || tokens_.back() != kAnyRun) tokens_ += kAnyRun;
      wildcards_ = true;
    } else if (cp == '?') {
      tokens_ += kAnyOne;
      wildcards_ = true;
    } else {
      tokens_ += FoldCodePoint(cp);
    }
  }
}

bool TsTextPattern::Matches(std::string_view t) const {
  const std::u32string& p = tokens_;
  size_t pi = 0, ti = 0, star = std::u32string::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == kAnyRun) {
      star = pi++;
      mark = ti;
      continue;
    }
    size_t next = ti;
    char32_t c = NextFolded(t, next);
    if (pi < p.size() && (p[pi] == kAnyOne || p[pi] == c)) {
      ++pi;
      ti = next;
    } else if (star != std::u32string::npos) {
      // Let the last star take one more character and try again from there.
      pi = star + 1;
      NextFolded(t, mark);
      ti = mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == kAnyRun) ++pi;
  return pi == p.size();
}

bool TsCriterion::Matches(const TCell* c) const {
  // "<>" a value: every cell that does not equal it, other kinds and empty positions too.
  if (Op == copNotEqual && Kind != TsCriterionKind::Empty) return !MatchesAs(copEqual, c);
  return MatchesAs(Op, c);
}

bool TsCriterion::MatchesAs(TsCompareOperator op, const TCell* c) const {
  switch (Kind) {
    case TsCriterionKind::Empty: return MatchesEmptiness(op, !c || c->ContentType == ctEmpty);
    case TsCriterionKind::Text: {
      if (!c || c->ContentType != ctText) return false;
      if (op == copEqual) return Pattern.Matches(c->TextValue());
      return Compare(op, CompareTextNoCase(c->TextValue(), Text), 0);
    }
    case TsCriterionKind::Number:
      if (!c) return false;
      switch (c->ContentType) {
        case ctNumber: return Compare(op, c->NumberValue, Number);
        case ctDateTime: return Compare(op, c->DateTimeValue, Number);
        case ctBoolean: return Compare(op, c->BoolValue ? 1.0 : 0.0, Number);
        case ctText:
          return AlsoText && op == copEqual && CompareTextNoCase(c->TextValue(), Text) == 0;
        default: return false;
      }
  }
  return false;
}

TsErrorValue ReadCriterion(const R& arg, const TFormatSettings& fs, TsCriterion& crit) {
  crit = TsCriterion();
  if (arg.ResultType == rtError) return arg.ResError;
  if (arg.ResultType == rtCell) {
    // A cell gives its value as it is, with "=".
    const TCell* c = ArgToCell(arg);
    if (!c) return errOK;
    switch (c->ContentType) {
      case ctNumber:
      case ctDateTime:
      case ctBoolean:
        crit.Kind = TsCriterionKind::Number;
        crit.Number = Addend(c);
        break;
      case ctText:
        crit.Kind = TsCriterionKind::Text;
        crit.Text = c->TextValue();
        crit.Pattern = TsTextPattern(crit.Text);
        break;
      case ctError: return c->ErrorValue;
      default: break;
    }
    return errOK;
  }
  std::string rest = AnalyzeCompareStr(ArgToString(arg), crit.Op);
  // A number argument reads as its own text, which has "." whatever the sheet's settings.
  bool typed = arg.ResultType == rtString || arg.ResultType == rtHyperlink;
  char sep = typed ? fs.DecimalSeparator : '.';
  double v;
  // A pattern is matched against every cell: its length is bounded as MATCH bounds its text.
  if (Utf8Length(rest) > kMaxCriterionLength) return errWrongType;
  if (rest.empty()) {
    crit.Kind = TsCriterionKind::Empty;
  } else if (TryExprStrToFloat(rest, sep, v) || TryExprStrToDateTime(rest, fs, v)) {
    crit.Kind = TsCriterionKind::Number;
    crit.Number = v;
    // Typed "10" is also the text "10".
    crit.AlsoText = typed;
    if (typed) crit.Text = std::move(rest);
  } else {
    crit.Kind = TsCriterionKind::Text;
    crit.Pattern = TsTextPattern(rest);
    crit.Text = std::move(rest);
  }
  // Nothing is less or greater than nothing.
  if (crit.Kind == TsCriterionKind::Empty && crit.Op != copEqual && crit.Op != copNotEqual)
    return errArgError;
  return errOK;
}

TsExpressionResult AggregateByCriterion(TsExprArgs args, TsCriteriaMode mode) {
  if (args.empty()) return IntegerResult(0);
  if (args.size() < 2 || !IsReference(args[0])) return ErrorResult(errArgError);
  const R& range = args[0];
  const TFormatSettings& fs =
      range.Book ? range.Book->CalcFormatSettings() : DefaultFormatSettings();
  TsCriterion crit;
  if (TsErrorValue e = ReadCriterion(args[1], fs, crit); e != errOK) return ErrorResult(e);
  const R* sum = mode != TsCriteriaMode::Count && args.size() >= 3 &&
                         args[2].ResultType != rtMissingArg
                     ? &args[2]
                     : nullptr;
  if (mode != TsCriteriaMode::Count && !sum) {
    // The cells themselves are summed: text and empty cells add nothing.
    if (crit.Kind != TsCriterionKind::Number)
      return mode == TsCriteriaMode::Sum ? FloatResult(0.0) : ErrorResult(errDivideByZero);
  }
  if (sum && sum->ResultType != range.ResultType) return ErrorResult(errArgError);
  if (range.ResultType == rtCell) return AggregateCell(range, crit, sum, mode);
  return AggregateRange(range, crit, sum, mode);
}

}  // namespace orla
