#define PCRE2_CODE_UNIT_WIDTH 8
#include "orla/formula/criteria.h"

#include <pcre2.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>

#include <unicode/uchar.h>

#include "orla/formula/args.h"
#include "orla/formula/lookup_cache.h"
#include "orla/formula/text_utils.h"
#include "orla/base/approx.h"
#include "orla/model/workbook.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// The longest criterion text, in characters; a longer one is #VALUE!.
constexpr size_t kMaxCriterionLength = 255;

bool MatchesEmptiness(TsCompareOperator op, bool empty) {
  return op == copEqual ? empty : op == copNotEqual && !empty;
}

// What a cell of the sum range adds: its number, 1 for TRUE, nothing for anything else.
double Addend(const TCell* c) {
  if (!c) return 0.0;
  switch (c->ContentType) {
    case ctNumber: return c->NumberValue;
    case ctDateTime: return DateCellSerial(*c);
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
  // The same for a value of a window's index.
  void Add(TsCriterionValueKind k, double v) {
    if (k != cvNumber && k != cvDate && k != cvBoolean) return;
    Sum += v;
    ++Numbers;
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
    else t.Add(ArgToCell(cell));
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
  // A long range read again goes through the book's index of it (and of the sum range, when
  // that has the same size).
  const bool sumAlike = sumCells && sw.Row2 - sw.Row1 == w.Row2 - w.Row1 &&
                        sw.Col2 - sw.Col1 == w.Col2 - w.Col1;
  if (!crit.MatchesMissing() && range.Book && (!wantSum || !sum || sumAlike)) {
    const TsCriteriaWindow window{cells, cr.Sheet1, w.Row1, w.Col1, w.Row2, w.Col2};
    const TsCriteriaWindow sumWindow{sumCells, sum ? sum->ResCellRange.Sheet1 : 0,
                                     sw.Row1, sw.Col1, sw.Row2, sw.Col2};
    const TsCriteriaIndex* values = nullptr;
    if (ForEachCriteriaMatch(*range.Book, {&window, 1}, {&crit, 1},
                             !wantSum ? nullptr : sum ? &sumWindow : &window, values,
                             [&](uint32_t p) {
                               ++t.Count;
                               if (values && p < values->Length())
                                 t.Add(values->KindAt(p), values->NumberAt(p));
                             }))
      return Finish(t, mode);
    t = Totals();
  }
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

// Bounds of one regular-expression match on a cell text: backtracking steps, nesting depth
// and heap (KiB). A pattern that needs more fails the criterion instead of running for
// minutes.
constexpr uint32_t kRegexMatchLimit = 1000000;
constexpr uint32_t kRegexDepthLimit = 10000;
constexpr uint32_t kRegexHeapLimitKiB = 32 * 1024;

const TsCriteriaSettings kDefaultCriteriaSettings{};

}  // namespace

// A compiled regular expression of a criterion, ignoring case, anchored at both ends for
// whole-cell matching. One evaluation owns it (its match data is reused from cell to cell).
class TsCriterionRegex {
 public:
  TsCriterionRegex() = default;
  ~TsCriterionRegex() {
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  TsCriterionRegex(const TsCriterionRegex&) = delete;
  TsCriterionRegex& operator=(const TsCriterionRegex&) = delete;

  // False when the pattern does not compile.
  bool Compile(std::string_view pattern, bool wholeCell) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_CASELESS;
    if (wholeCell) options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                          &error, &offset, nullptr);
    if (!code_) return false;
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    if (!data_ || !context_) throw std::bad_alloc();
    pcre2_set_match_limit(context_, kRegexMatchLimit);
    pcre2_set_depth_limit(context_, kRegexDepthLimit);
    pcre2_set_heap_limit(context_, kRegexHeapLimitKiB);
    return true;
  }

  // 1 for a match, 0 for none, -1 when the match failed (a limit reached).
  int Match(std::string_view text) const {
    static const char kEmpty = 0;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.empty() ? &kEmpty : text.data());
    const int rc = pcre2_match(code_, subject, text.size(), 0, 0, data_, context_);
    if (rc >= 0) return 1;
    return rc == PCRE2_ERROR_NOMATCH ? 0 : -1;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
};

TsTextPattern::TsTextPattern(std::string_view p, bool wildcards, bool wholeCell) {
  tokens_.reserve(p.size() + 2);
  if (!wholeCell) tokens_ += kAnyRun;
  for (size_t i = 0; i < p.size();) {
    uint32_t cp = Utf8Next(p, i);
    if (!wildcards) {
      tokens_ += FoldCodePoint(cp);
    } else if (cp == '~' && i < p.size()) {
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
  if (!wholeCell) {
    if (tokens_.back() != kAnyRun) tokens_ += kAnyRun;
    wildcards_ = true;
  }
}

std::string TsTextPattern::Literal() const {
  std::string out;
  if (wildcards_) return out;
  out.reserve(tokens_.size());
  for (char32_t cp : tokens_) AppendUTF8(out, static_cast<uint32_t>(cp));
  return out;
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

const TsCriteriaSettings& CriteriaSettingsOf(const TsCalcBook* book) {
  const TsCriteriaSettings* s = book ? book->CalcCriteriaSettings() : nullptr;
  return s ? *s : kDefaultCriteriaSettings;
}

TsCriterionValue CriterionValueOf(const TCell* c) {
  TsCriterionValue v;
  if (!c) return v;
  switch (c->ContentType) {
    case ctEmpty: break;
    case ctNumber: v.K = cvNumber, v.Number = c->NumberValue; break;
    case ctDateTime: v.K = cvDate, v.Number = DateCellSerial(*c); break;
    case ctBoolean: v.K = cvBoolean, v.Number = c->BoolValue ? 1.0 : 0.0; break;
    case ctText: v.K = cvText, v.Text = c->TextValue(); break;
    default: v.K = cvOther; break;
  }
  return v;
}

bool TsCriterion::Matches(const TCell* c) const {
  // A number against a number cell, most cells of most ranges: no frame for the other kinds
  // (for it "<>" is the operator's own answer).
  if (Kind == TsCriterionKind::Number && c && c->ContentType == ctNumber) [[likely]]
    return Holds(Op, CompareNumber(c->NumberValue));
  return Matches(CriterionValueOf(c));
}

bool TsCriterion::Matches(const TsCriterionValue& v) const {
  if (Kind == TsCriterionKind::Number && v.K == cvNumber) [[likely]]
    return Holds(Op, CompareNumber(v.Number));
  // "<>" a value: every cell that does not equal it, other kinds and empty positions too.
  if (Op == copNotEqual && Kind != TsCriterionKind::Empty) return !MatchesAs(copEqual, v);
  return MatchesAs(Op, v);
}

bool TsCriterion::MatchesText(std::string_view text) const {
  if (!Regex) return Pattern.Matches(text);
  if (Failed) return false;
  const int m = Regex->Match(text);
  if (m < 0) Failed = true;
  return m > 0;
}

// ApproxCompare(v, Number), settled by one subtraction for a cell outside the criterion's
// band of equality (most cells of a range): the loop over a million cells stays as cheap as
// an exact compare.
int TsCriterion::CompareNumber(double v) const {
  return ApproxCompareBanded(v, Number, std::fabs(Number) * kApproxEpsilon);
}

[[gnu::noinline]] bool TsCriterion::MatchesAs(TsCompareOperator op,
                                               const TsCriterionValue& v) const {
  switch (Kind) {
    case TsCriterionKind::Empty: return MatchesEmptiness(op, v.K == cvEmpty);
    case TsCriterionKind::Text:
      if (v.K == cvNumber && NumbersAsText && op == copEqual)
        return MatchesText(ExprFloatToStr(v.Number));
      if (v.K != cvText) return false;
      if (op == copEqual) return MatchesText(v.Text);
      return Holds(op, CompareTextNoCase(v.Text, Text));
    case TsCriterionKind::Number:
      switch (v.K) {
        case cvNumber:
        case cvDate:
        case cvBoolean: return Holds(op, CompareNumber(v.Number));
        case cvText: return AlsoText && op == copEqual && CompareTextNoCase(v.Text, Text) == 0;
        default: return false;
      }
  }
  return false;
}

namespace {

// The pattern or regular expression "=" and "<>" match a text criterion with; false for a
// regular expression that does not compile.
bool SetTextPattern(std::string_view text, const TsCriteriaSettings& matching,
                    TsCriterion& crit) {
  if (!matching.RegularExpressions) {
    crit.Pattern = TsTextPattern(text, matching.Wildcards, matching.WholeCell);
    return true;
  }
  auto regex = std::make_shared<TsCriterionRegex>();
  if (!regex->Compile(text, matching.WholeCell)) return false;
  crit.Regex = std::move(regex);
  return true;
}

// A criterion text, typed or held in a cell: the operator, then a number, date or time, or
// a text matched under the settings.
TsErrorValue ReadCriterionText(std::string_view text, bool typed, const TFormatSettings& fs,
                               const TsCriteriaSettings& matching, TsCriterion& crit) {
  // A pattern is matched against every cell: its length is bounded as MATCH bounds its text
  // (checked on bytes first, so that a huge text costs nothing more).
  if (text.size() > 4 * kMaxCriterionLength + 2 || Utf8Length(text) > kMaxCriterionLength + 2)
    return errWrongType;
  std::string rest = AnalyzeCompareStr(text, crit.Op);
  // "=" alone asks for empty cells.
  if (text == "=") rest.clear();
  if (Utf8Length(rest) > kMaxCriterionLength) return errWrongType;
  // A number argument reads as its own text, which has "." whatever the sheet's settings.
  char sep = typed ? fs.DecimalSeparator : '.';
  double v;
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
    crit.NumbersAsText = matching.PatternsMatchNumbers;
    if ((crit.Op == copEqual || crit.Op == copNotEqual) && !SetTextPattern(rest, matching, crit))
      return errWrongType;
    crit.Text = std::move(rest);
  }
  // Nothing is less or greater than nothing.
  if (crit.Kind == TsCriterionKind::Empty && crit.Op != copEqual && crit.Op != copNotEqual)
    return errArgError;
  return errOK;
}

}  // namespace

TsErrorValue MakeTextCriterion(std::string_view text, const TsCriteriaSettings& matching,
                               TsCriterion& crit) {
  crit = TsCriterion();
  crit.Kind = TsCriterionKind::Text;
  crit.Text = std::string(text);
  return SetTextPattern(text, matching, crit) ? errOK : errWrongType;
}

TsErrorValue ReadCriterion(const R& arg, const TFormatSettings& fs,
                           const TsCriteriaSettings& matching, TsCriterion& crit) {
  crit = TsCriterion();
  if (arg.ResultType == rtError) return arg.ResError;
  if (arg.ResultType == rtCell) {
    // A cell holding text reads as that text typed; an empty cell is 0.
    const TCell* c = ArgToCell(arg);
    if (!c || c->ContentType == ctEmpty) {
      crit.Kind = TsCriterionKind::Number;
      return errOK;
    }
    switch (c->ContentType) {
      case ctNumber:
      case ctDateTime:
      case ctBoolean:
        crit.Kind = TsCriterionKind::Number;
        crit.Number = Addend(c);
        return errOK;
      case ctText: return ReadCriterionText(c->TextValue(), true, fs, matching, crit);
      case ctError: return c->ErrorValue != errOK ? c->ErrorValue : errWrongType;
      default: return errWrongType;
    }
  }
  const bool typed = arg.ResultType == rtString || arg.ResultType == rtHyperlink;
  return ReadCriterionText(ArgToString(arg), typed, fs, matching, crit);
}

TsErrorValue ReadCellCriterion(const TCell& c, const TFormatSettings& fs,
                               const TsCriteriaSettings& matching, TsCriterion& crit) {
  crit = TsCriterion();
  switch (c.ContentType) {
    case ctText: return ReadCriterionText(c.TextValue(), true, fs, matching, crit);
    case ctError: return c.ErrorValue != errOK ? c.ErrorValue : errWrongType;
    case ctNumber:
      // A number is also the text it reads as: 0 finds the text "0" too.
      crit.AlsoText = true;
      crit.Text = ExprFloatToStr(c.NumberValue);
      [[fallthrough]];
    case ctDateTime:
    case ctBoolean:
      crit.Kind = TsCriterionKind::Number;
      crit.Number = Addend(&c);
      return errOK;
    default: return errOK;
  }
}

TsExpressionResult AggregateByCriterion(TsExprArgs args, TsCriteriaMode mode) {
  if (args.empty()) return IntegerResult(0);
  if (args.size() < 2 || !IsReference(args[0])) return ErrorResult(errArgError);
  const R& range = args[0];
  const TFormatSettings& fs =
      range.Book ? range.Book->CalcFormatSettings() : DefaultFormatSettings();
  TsCriterion crit;
  if (TsErrorValue e = ReadCriterion(args[1], fs, CriteriaSettingsOf(range.Book), crit);
      e != errOK)
    return ErrorResult(e);
  const R* sum = mode != TsCriteriaMode::Count && args.size() >= 3 &&
                         args[2].ResultType != rtMissingArg
                     ? &args[2]
                     : nullptr;
  if (mode != TsCriteriaMode::Count && !sum) {
    // The cells themselves are summed: text and empty cells add nothing.
    if (crit.Kind != TsCriterionKind::Number && !crit.NumbersAsText)
      return mode == TsCriteriaMode::Sum ? FloatResult(0.0) : ErrorResult(errDivideByZero);
  }
  if (sum && sum->ResultType != range.ResultType) return ErrorResult(errArgError);
  R result = range.ResultType == rtCell ? AggregateCell(range, crit, sum, mode)
                                        : AggregateRange(range, crit, sum, mode);
  // A regular expression that ran out of its limit on some cell leaves no true answer.
  return crit.Failed ? ErrorResult(errWrongType) : result;
}

}  // namespace orla
