// Lookup functions: ROW and COLUMN of a reference, MATCH in a one-row or one-column range, and
// HYPERLINK, which makes the value that gives its cell a link.
#include <unicode/uchar.h>

#include <cmath>
#include <string>

#include "formula/args.h"
#include "formula/eval.h"
#include "formula/func_helpers.h"
#include "formula/text_utils.h"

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

// The longest lookup text, in characters; a longer one is #VALUE!.
constexpr size_t kMaxLookupTextLength = 255;

// Case-folded code points: text comparisons of MATCH ignore case.
std::u32string Folded(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();)
    out += static_cast<char32_t>(
        u_foldCase(static_cast<UChar32>(Utf8Next(s, i)), U_FOLD_CASE_DEFAULT));
  return out;
}

// The whole text against a pattern of "*" (any run of characters) and "?" (one character).
// Backtracks only to the last "*", so it takes at most pattern length x text length steps.
bool WildcardMatch(const std::u32string& p, const std::u32string& t) {
  size_t pi = 0, ti = 0, star = std::u32string::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      mark = ti;
    } else if (star != std::u32string::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

// With type 0 the cells are visited from the first and the first equal cell is the answer.
// Otherwise they are visited from the last to the first and the first that passes ends the
// search: type 1 then finds the largest value not above the lookup value in ascending data,
// type -1 the smallest not below it in descending data. Numbers are
// compared with number, date and Boolean cells, text with text cells (whole text, ignoring
// case; type 0 knows the * and ? wildcards); empty, error and uncalculated cells never match.
// A lookup text may have up to 255 characters.
void FnMatch(R& r, TsExprArgs a, const TsEvalCall&) {
  r = ErrorResult(errArgError);
  if (a.size() < 2) return;
  int64_t type = HasArg(a, 2) ? ArgToInt(a[2]) : 1;
  if (type != -1 && type != 0) type = 1;
  const R& range = a[1];
  if (range.ResultType != rtCellRange || !range.Book) return;
  const TsCellRange3d& g = range.ResCellRange;
  if (g.Sheet1 != g.Sheet2) return;
  bool alongRow = g.Row1 == g.Row2;
  if (!alongRow && g.Col1 != g.Col2) return;

  bool isText = IsStringArg(a[0]);
  std::u32string text;
  double number = 0.0;
  if (isText) {
    text = Folded(ArgToString(a[0]));
    // Bounds the wildcard match, which may take lookup length x cell length steps per cell.
    if (text.size() > kMaxLookupTextLength) {
      r = ErrorResult(errWrongType);
      return;
    }
  } else {
    number = ArgToFloat(a[0]);
    if (std::isnan(number)) {
      r = ErrorResult(errWrongType);
      return;
    }
  }
  const TsCells* cells = range.Book->CalcSheetCells(g.Sheet1);
  if (!cells) return;
  auto passes = [type](int c) { return type == 0 ? c == 0 : type == 1 ? c <= 0 : c >= 0; };
  uint32_t row2 = std::min(g.Row2, ROWCOL_OPEN_END), col2 = std::min(g.Col2, ROWCOL_OPEN_END);
  for (const TCell* c : cells->Enumerate(g.Row1, g.Col1, row2, col2, type != 0)) {
    bool hit = false;
    if (isText) {
      if (c->ContentType != ctText) continue;
      std::u32string t = Folded(c->TextValue());
      hit = type == 0 ? WildcardMatch(text, t) : passes(t.compare(text));
    } else {
      double v;
      switch (c->ContentType) {
        case ctNumber: v = c->NumberValue; break;
        case ctDateTime: v = c->DateTimeValue; break;
        case ctBoolean: v = c->BoolValue ? 1.0 : 0.0; break;
        default: continue;
      }
      hit = passes(v < number ? -1 : v > number ? 1 : 0);
    }
    if (hit) {
      r = IntegerResult(alongRow ? int64_t{c->Col - g.Col1} + 1 : int64_t{c->Row - g.Row1} + 1);
      return;
    }
  }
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
