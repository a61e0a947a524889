// Text functions that search, join and convert: searching (FIND, SEARCH), joining ranges
// (CONCAT, TEXTJOIN), numbers shown as text (FIXED, DOLLAR) and read back (NUMBERVALUE), code
// points (UNICHAR, UNICODE) and the value filters T and N. Positions count characters (code
// points) of UTF-8 text.
#include <absl/container/flat_hash_map.h>
#include <unicode/uchar.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orla/formula/args.h"
#include "orla/formula/array_value.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/formula/text_utils.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// ---------------------------------------------------------------------------------------------
// FIND and SEARCH

// A pattern element: a code point, or for SEARCH the wildcard "?" (any one character).
constexpr char32_t kAnyChar = 0xFFFFFFFF;

std::u32string CodePoints(std::string_view s, bool fold) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = Utf8Next(s, i);
    // Simple folding maps one code point to one: positions stay those of the text.
    if (fold) cp = static_cast<uint32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
    out += static_cast<char32_t>(cp);
  }
  return out;
}

// The first match at or after from of a piece with "?", npos for none: shift-and over bit
// sets, one bit per piece position, so that the work is text length x piece length / 64
// whatever the texts. Characters frequent in the piece get a mask of their own (at most 64
// of them), the others are set bit by bit from their few positions.
size_t FindWithAnyChar(const std::u32string& text, size_t from, std::u32string_view piece) {
  const size_t m = piece.size(), words = (m + 63) / 64;
  auto bit = [](size_t j) { return uint64_t{1} << (j % 64); };
  std::vector<uint64_t> any(words, 0), state(words, 0), shifted(words, 0);
  absl::flat_hash_map<char32_t, std::vector<uint32_t>> positions;
  for (size_t j = 0; j < m; ++j) {
    if (piece[j] == kAnyChar) any[j / 64] |= bit(j);
    else positions[piece[j]].push_back(static_cast<uint32_t>(j));
  }
  absl::flat_hash_map<char32_t, std::vector<uint64_t>> dense;
  for (const auto& [c, pos] : positions) {
    if (pos.size() <= words) continue;
    std::vector<uint64_t>& mask = dense[c];
    mask.assign(words, 0);
    for (uint32_t j : pos) mask[j / 64] |= bit(j);
  }
  const uint64_t last = bit(m - 1);
  for (size_t i = from; i < text.size(); ++i) {
    uint64_t carry = 1;  // a match may start at every position
    for (size_t w = 0; w < words; ++w) {
      shifted[w] = (state[w] << 1) | carry;
      carry = state[w] >> 63;
    }
    if (auto d = dense.find(text[i]); d != dense.end()) {
      for (size_t w = 0; w < words; ++w) state[w] = shifted[w] & (any[w] | d->second[w]);
    } else {
      for (size_t w = 0; w < words; ++w) state[w] = shifted[w] & any[w];
      if (auto p = positions.find(text[i]); p != positions.end())
        for (uint32_t j : p->second)
          if (shifted[j / 64] & bit(j)) state[j / 64] |= bit(j);
    }
    if (state[words - 1] & last) return i + 1 - m;
  }
  return std::u32string::npos;
}

// The first position at or after from where piece matches, npos for none. A piece without
// wildcards is found with its prefix function, in linear time.
size_t FindPiece(const std::u32string& text, size_t from, std::u32string_view piece) {
  if (piece.empty()) return from <= text.size() ? from : std::u32string::npos;
  if (text.size() < piece.size() || from > text.size() - piece.size()) return std::u32string::npos;
  if (piece.find(kAnyChar) != std::u32string_view::npos) return FindWithAnyChar(text, from, piece);
  std::vector<uint32_t> fail(piece.size(), 0);
  for (size_t i = 1, k = 0; i < piece.size(); ++i) {
    while (k > 0 && piece[i] != piece[k]) k = fail[k - 1];
    if (piece[i] == piece[k]) ++k;
    fail[i] = static_cast<uint32_t>(k);
  }
  for (size_t i = from, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != piece[k]) k = fail[k - 1];
    if (text[i] == piece[k]) ++k;
    if (k == piece.size()) return i + 1 - k;
  }
  return std::u32string::npos;
}

// The pieces of a SEARCH pattern between its "*": "?" any one character, "~" makes the next
// character stand for itself (as in criteria).
std::vector<std::u32string> PatternPieces(const std::u32string& pattern) {
  std::vector<std::u32string> pieces(1);
  for (size_t i = 0; i < pattern.size(); ++i) {
    char32_t c = pattern[i];
    if (c == U'~' && i + 1 < pattern.size()) {
      pieces.back() += pattern[++i];
    } else if (c == U'*') {
      pieces.emplace_back();
    } else {
      pieces.back() += c == U'?' ? kAnyChar : c;
    }
  }
  return pieces;
}

// FIND and SEARCH(find, within [, start]): the 1-based character position of the first match
// at or after start. A start before the first character or after the last, or no match, is
// #VALUE!. The empty find text matches at start.
template <bool Search>
void FnFind(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 2)) return;
  std::string what = ArgToString(a[0]), within = ArgToString(a[1]);
  // Texts no cell can hold are not searched: this bounds the work.
  if (IsTextTooLong(what) || IsTextTooLong(within)) {
    r = ErrorResult(errWrongType);
    return;
  }
  std::u32string text = CodePoints(within, Search);
  int64_t start = HasArg(a, 2) ? ArgToInt(a[2]) : 1;
  if (HasArg(a, 2) && std::isnan(ArgToFloat(a[2]))) start = 0;
  if (start < 1 || static_cast<uint64_t>(start) > text.size()) {
    r = ErrorResult(errWrongType);
    return;
  }
  size_t from = static_cast<size_t>(start - 1);
  size_t at = std::u32string::npos;
  std::u32string pattern = CodePoints(what, Search);
  if (!Search) {
    at = FindPiece(text, from, pattern);
  } else {
    // The first piece fixes the position; the others need only follow it in order, and the
    // leftmost place of each is as good as any later one.
    std::vector<std::u32string> pieces = PatternPieces(pattern);
    at = FindPiece(text, from, pieces[0]);
    size_t next = at == std::u32string::npos ? at : at + pieces[0].size();
    for (size_t i = 1; i < pieces.size() && next != std::u32string::npos; ++i) {
      size_t p = FindPiece(text, next, pieces[i]);
      next = p == std::u32string::npos ? p : p + pieces[i].size();
    }
    if (next == std::u32string::npos) at = next;
  }
  r = at == std::u32string::npos ? ErrorResult(errWrongType)
                                 : IntegerResult(static_cast<int64_t>(at) + 1);
}

// ---------------------------------------------------------------------------------------------
// Case and control characters

// The first letter of every run of letters upper case, the others lower case.
void FnProper(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  std::string s = ArgToString(a[0]), out;
  out.reserve(s.size());
  bool inWord = false;
  for (size_t i = 0; i < s.size();) {
    UChar32 cp = static_cast<UChar32>(Utf8Next(s, i));
    bool letter = u_isalpha(cp);
    AppendUTF8(out, static_cast<uint32_t>(letter ? (inWord ? u_tolower(cp) : u_toupper(cp)) : cp));
    inWord = letter;
  }
  r = TextResult(std::move(out));
}

// The control characters 0 to 31 removed.
void FnClean(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  std::string s = ArgToString(a[0]), out;
  out.reserve(s.size());
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 32) out += c;
  r = StringResult(std::move(out));
}

// ---------------------------------------------------------------------------------------------
// CONCAT and TEXTJOIN

// Joins texts with delimiters taken in turn. Empty positions of a range may come as a count
// (Gap), so that a whole column costs its stored cells; the length is counted in characters
// as it grows, and nothing is appended once it is known to be too long.
class Joiner {
 public:
  Joiner(const std::vector<std::string>& delimiters, bool skipEmpty) : skipEmpty_(skipEmpty) {
    offsets_.push_back(0);
    charsBefore_.push_back(0);
    for (const std::string& d : delimiters) {
      cycle_ += d;
      offsets_.push_back(cycle_.size());
      charsBefore_.push_back(charsBefore_.back() + Utf8Length(d));
    }
  }

  void Piece(std::string_view s) {
    if (skipEmpty_ && s.empty()) return;
    if (count_ > 0) Delimiters(1);
    ++count_;
    Append(s, Utf8Length(s));
  }
  // n empty positions in a row.
  void Gap(uint64_t n) {
    if (skipEmpty_ || n == 0) return;
    Delimiters(count_ > 0 ? n : n - 1);
    count_ += n;
  }
  bool TooLong() const { return chars_ > kMaxFormulaTextLength; }
  std::string Take() { return std::move(out_); }

 private:
  void Append(std::string_view s, uint64_t chars) {
    chars_ += chars;
    if (!TooLong()) out_ += s;
  }
  // The next k delimiters of the cycle, counted before anything is appended.
  void Delimiters(uint64_t k) {
    const uint64_t d = offsets_.size() - 1;
    if (d == 0 || k == 0 || TooLong()) {
      if (d) next_ = (next_ + k % d) % d;
      return;
    }
    const uint64_t cycleChars = charsBefore_.back();
    const uint64_t full = k / d, rest = k % d;
    uint64_t add = 0;
    if (full > 0) {
      if (cycleChars > 0 && full > kMaxFormulaTextLength) add = kMaxFormulaTextLength + 1;
      else add = full * cycleChars;
    }
    // The rest runs from next_ and may wrap around the end of the cycle.
    const uint64_t end = next_ + rest;
    add += end <= d ? charsBefore_[end] - charsBefore_[next_]
                    : cycleChars - charsBefore_[next_] + charsBefore_[end - d];
    if (add == 0 || chars_ + add > kMaxFormulaTextLength) {
      // Empty delimiters (a whole column of empties joined by "") append nothing.
      chars_ += add;
      next_ = end % d;
      return;
    }
    std::string_view cycle = cycle_;
    for (uint64_t i = 0; i < full; ++i) out_ += cycle;
    if (end <= d) {
      out_ += cycle.substr(offsets_[next_], offsets_[end] - offsets_[next_]);
    } else {
      out_ += cycle.substr(offsets_[next_]);
      out_ += cycle.substr(0, offsets_[end - d]);
    }
    chars_ += add;
    next_ = end % d;
  }

  bool skipEmpty_;
  std::string cycle_;                 // the delimiters one after another
  std::vector<size_t> offsets_;       // byte offset of each delimiter in cycle_, and the end
  std::vector<uint64_t> charsBefore_; // characters before each delimiter, and in all
  std::string out_;
  uint64_t chars_ = 0, count_ = 0, next_ = 0;
};

// The text of an array element; false for an error (e holds it).
bool ItemText(const TsArrayValue& arr, const TsArrayItem& it, std::string& s, TsErrorValue& e) {
  switch (it.Type) {
    case rtError: e = it.Err; return false;
    case rtString: s = arr.Strings[it.Str]; return true;
    case rtFloat: s = ExprFloatToStr(it.Num); return true;
    case rtBoolean: s = it.Num != 0.0 ? "1" : "0"; return true;
    default: s.clear(); return true;
  }
}

// Feeds the texts of one argument to the joiner in row order: a range by its cells (an error
// cell is the answer), an array by its elements, anything else as one text.
TsErrorValue JoinArg(const R& x, Joiner& j) {
  switch (x.ResultType) {
    case rtError: return x.ResError;
    case rtCellRange: {
      if (!x.Book) return errOK;
      const TsCellRange3d& g = x.ResCellRange;
      const uint32_t row2 = std::min(g.Row2, ROWCOL_OPEN_END), col2 = std::min(g.Col2, ROWCOL_OPEN_END);
      if (g.Row1 > row2 || g.Col1 > col2) return errOK;
      const uint64_t width = uint64_t{col2} - g.Col1 + 1;
      const uint64_t area = (uint64_t{row2} - g.Row1 + 1) * width;
      for (int32_t s = g.Sheet1; s <= g.Sheet2; ++s) {
        uint64_t done = 0;  // positions of this sheet passed
        if (const TsCells* cells = x.Book->CalcSheetCells(s)) {
          for (TCell* c : cells->GetRangeEnumerator(g.Row1, g.Col1, row2, col2)) {
            if (c->ContentType == ctError && c->ErrorValue != errOK) return c->ErrorValue;
            uint64_t at = (uint64_t{c->Row} - g.Row1) * width + (c->Col - g.Col1);
            j.Gap(at - done);
            j.Piece(CellValueToString(c));
            done = at + 1;
            if (j.TooLong()) return errOK;
          }
        }
        j.Gap(area - done);
      }
      return errOK;
    }
    case rtArray: {
      const TsArrayValue* arr = ArrayOf(x);
      if (!arr) return errOK;
      std::string s;
      TsErrorValue e = errOK;
      for (const TsArrayItem& it : arr->Items) {
        if (!ItemText(*arr, it, s, e)) return e;
        j.Piece(s);
        if (j.TooLong()) return errOK;
      }
      return errOK;
    }
    default: j.Piece(ArgToString(x)); return errOK;
  }
}

// Joins the arguments from first on; a result beyond the length a cell holds is #VALUE!.
void Join(R& r, TsExprArgs a, size_t first, Joiner& j) {
  for (size_t i = first; i < a.size(); ++i) {
    if (TsErrorValue e = JoinArg(a[i], j); e != errOK) {
      r = ErrorResult(e);
      return;
    }
    if (j.TooLong()) break;
  }
  r = j.TooLong() ? ErrorResult(errWrongType) : StringResult(j.Take());
}

void FnConcat(R& r, TsExprArgs a, const TsEvalCall&) {
  Joiner j({}, true);
  Join(r, a, 0, j);
}

// TEXTJOIN(delimiter, ignore empty, text, ...): the delimiter may be a range or an array,
// whose texts are used in turn.
void FnTextJoin(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 3) {
    r = ErrorResult(errArgError);
    return;
  }
  std::vector<std::string> delimiters;
  const R& d = a[0];
  if (d.ResultType == rtCellRange || d.ResultType == rtArray) {
    TsArrayValue arr;
    TsErrorValue e = errOK;
    if (!OperandToArray(d, arr, e)) {
      r = ErrorResult(e);
      return;
    }
    std::string s;
    for (const TsArrayItem& it : arr.Items) {
      if (!ItemText(arr, it, s, e)) {
        r = ErrorResult(e);
        return;
      }
      delimiters.push_back(s);
    }
  } else if (d.ResultType == rtError) {
    r = ErrorResult(d.ResError);
    return;
  } else {
    delimiters.push_back(ArgToString(d));
  }
  if (a[1].ResultType == rtError) {
    r = ErrorResult(a[1].ResError);
    return;
  }
  Joiner j(delimiters, ArgToBoolean(a[1]));
  Join(r, a, 2, j);
}

// ---------------------------------------------------------------------------------------------
// Numbers as text and back

// The most decimals FIXED and DOLLAR show.
constexpr int64_t kMaxShownDecimals = 127;

// The parsed format of a code, nullptr when the parser rejects it. A column of FIXED or
// DOLLAR calls repeats one code: the last one is kept per thread.
const TsNumFormatParams* ParsedCode(const std::string& code, const TFormatSettings& fs) {
  struct Last {
    std::string Code;
    const TFormatSettings* Settings = nullptr;
    char Decimal = 0, Thousand = 0;
    std::unique_ptr<TsNumFormatParams> Params;
  };
  thread_local Last last;
  if (last.Settings != &fs || last.Code != code || last.Decimal != fs.DecimalSeparator ||
      last.Thousand != fs.ThousandSeparator) {
    TsNumFormatParser parser(code, fs);
    last.Params = parser.Status() == nfsOK
                      ? std::make_unique<TsNumFormatParams>(parser.TakeSections())
                      : nullptr;
    last.Code = code;
    last.Settings = &fs;
    last.Decimal = fs.DecimalSeparator;
    last.Thousand = fs.ThousandSeparator;
  }
  return last.Params.get();
}

// The number rounded to the decimals (half away from zero; negative decimals round to tens,
// hundreds...) and shown with the code under the workbook's separators.
R ShowRounded(double x, int64_t decimals, const std::string& code, const TFormatSettings& fs) {
  double v = RoundHalfAway15(x, static_cast<int>(std::max<int64_t>(decimals, -400))) + 0.0;
  if (!std::isfinite(v)) return ErrorResult(errOverflow);
  const TsNumFormatParams* params = ParsedCode(code, fs);
  if (!params) return ErrorResult(errWrongType);
  std::string out;
  AppendFormattedValue(out, v, params, fs);
  return TextResult(std::move(out));
}

// Reads the number and the decimals of FIXED and DOLLAR; false when r is the answer.
bool ShownNumberArgs(R& r, TsExprArgs a, double& x, int64_t& decimals) {
  if (!ReadyArgs(r, a, 1)) return false;
  x = ArgToFloat(a[0]);
  if (std::isnan(x)) {
    r = ErrorResult(errWrongType);
    return false;
  }
  decimals = 2;
  if (HasArg(a, 1)) {
    if (std::isnan(ArgToFloat(a[1]))) {
      r = ErrorResult(errWrongType);
      return false;
    }
    decimals = ArgToInt(a[1]);
  }
  if (decimals > kMaxShownDecimals) {
    r = ErrorResult(errWrongType);
    return false;
  }
  return true;
}

std::string DecimalZeros(int64_t decimals) {
  return decimals > 0 ? "." + std::string(static_cast<size_t>(decimals), '0') : std::string();
}

// FIXED(number [, decimals [, no commas]]).
void FnFixed(R& r, TsExprArgs a, const TsEvalCall& call) {
  double x = 0.0;
  int64_t decimals = 2;
  if (!ShownNumberArgs(r, a, x, decimals)) return;
  bool noCommas = HasArg(a, 2) && ArgToBoolean(a[2]);
  r = ShowRounded(x, decimals, (noCommas ? "0" : "#,##0") + DecimalZeros(decimals),
                  BookSettings(call));
}

// DOLLAR(number [, decimals]): in the workbook's currency format.
void FnDollar(R& r, TsExprArgs a, const TsEvalCall& call) {
  double x = 0.0;
  int64_t decimals = 2;
  if (!ShownNumberArgs(r, a, x, decimals)) return;
  const TFormatSettings& fs = BookSettings(call);
  std::string code = BuildCurrencyFormatString(
      nfCurrency, fs, static_cast<int>(std::max<int64_t>(decimals, 0)), -1, -1, "?");
  r = ShowRounded(x, decimals, code, fs);
}

// The first code point of a separator argument, or the workbook's separator when left out;
// false with #VALUE! for an empty text.
bool SeparatorArg(R& r, TsExprArgs a, size_t i, char def, uint32_t& sep) {
  if (!HasArg(a, i)) {
    sep = static_cast<unsigned char>(def);
    return true;
  }
  std::string s = ArgToString(a[i]);
  if (s.empty()) {
    r = ErrorResult(errWrongType);
    return false;
  }
  size_t pos = 0;
  sep = Utf8Next(s, pos);
  return true;
}

// NUMBERVALUE(text [, decimal separator [, group separator]]): blanks anywhere are dropped,
// group separators only before the decimal one, and every trailing "%" divides by 100. The
// empty text is 0.
void FnNumberValue(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (!ReadyArgs(r, a, 1)) return;
  const TFormatSettings& fs = BookSettings(call);
  uint32_t dec = 0, group = 0;
  if (!SeparatorArg(r, a, 1, fs.DecimalSeparator, dec) ||
      !SeparatorArg(r, a, 2, fs.ThousandSeparator ? fs.ThousandSeparator : ',', group))
    return;
  r = ErrorResult(errWrongType);
  if (dec == group) return;
  std::string s = ArgToString(a[0]);
  if (IsTextTooLong(s)) return;
  std::string plain;
  int percents = 0;
  bool seenDecimal = false;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = Utf8Next(s, i);
    if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0) continue;
    if (cp == '%') {
      ++percents;
      continue;
    }
    if (percents > 0) return;  // "%" only at the end
    if (cp == dec) {
      if (seenDecimal) return;
      seenDecimal = true;
      plain += '.';
    } else if (cp == group) {
      if (seenDecimal) return;
    } else if (cp < 0x80 && cp != '.') {
      plain += static_cast<char>(cp);
    } else {
      return;
    }
  }
  double v = 0.0;
  if (plain.empty()) {
    r = percents ? ErrorResult(errWrongType) : FloatResult(0.0);
    return;
  }
  if (!TryExprStrToFloat(plain, '.', v)) return;
  for (int i = 0; i < percents && v != 0.0; ++i) v /= 100.0;
  r = FloatResult(v);
}

// ---------------------------------------------------------------------------------------------
// Code points

// The character of a code point: 0 and codes beyond Unicode are #VALUE!, the halves of
// surrogate pairs #N/A.
void FnUnichar(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  double x = ArgToFloat(a[0]);
  if (std::isnan(x)) {
    r = ErrorResult(errWrongType);
    return;
  }
  x = std::trunc(x);
  if (x < 1 || x > 0x10FFFF) {
    r = ErrorResult(errWrongType);
    return;
  }
  uint32_t cp = static_cast<uint32_t>(x);
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    r = ErrorResult(errArgError);
    return;
  }
  std::string s;
  AppendUTF8(s, cp);
  r = StringResult(std::move(s));
}

void FnUnicode(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  std::string s = ArgToString(a[0]);
  if (s.empty()) {
    r = ErrorResult(errWrongType);
    return;
  }
  size_t pos = 0;
  r = IntegerResult(Utf8Next(s, pos));
}

// ---------------------------------------------------------------------------------------------
// T and N

// The value T and N look at: a range stands for its top left cell.
R FirstValue(const R& x) {
  if (x.ResultType != rtCellRange) return x;
  R c;
  c.ResultType = rtCell;
  c.Book = x.Book;
  c.ResRow = x.ResCellRange.Row1;
  c.ResCol = x.ResCellRange.Col1;
  c.ResSheetIndex = x.ResCellRange.Sheet1;
  c.Worksheet = x.Book ? x.Book->CalcWorksheet(c.ResSheetIndex) : nullptr;
  return c;
}

// T(value): a text as it is, anything else the empty text.
void FnT(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  R x = FirstValue(a[0]);
  TsErrorValue e;
  if (ReferencedError(x, e)) {
    r = ErrorResult(e);
    return;
  }
  r = StringResult(IsStringArg(x) || x.ResultType == rtHyperlink ? ArgToString(x) : std::string());
}

// N(value): a number or date as its number, TRUE 1, anything else 0.
void FnN(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  R x = FirstValue(a[0]);
  TsErrorValue e;
  if (ReferencedError(x, e)) {
    r = ErrorResult(e);
    return;
  }
  switch (x.ResultType) {
    case rtInteger: r = FloatResult(static_cast<double>(x.ResInteger)); return;
    case rtFloat: r = FloatResult(x.ResFloat); return;
    case rtDateTime: r = FloatResult(x.ResDateTime); return;
    case rtBoolean: r = FloatResult(x.ResBoolean ? 1.0 : 0.0); return;
    case rtCell: {
      const TCell* c = ArgToCell(x);
      double v = 0.0;
      if (c && c->ContentType == ctNumber) v = c->NumberValue;
      else if (c && c->ContentType == ctDateTime) v = DateCellSerial(*c);
      else if (c && c->ContentType == ctBoolean) v = c->BoolValue ? 1.0 : 0.0;
      r = FloatResult(v);
      return;
    }
    default: r = FloatResult(0.0); return;
  }
}

const TsFunctionHandlerEntry kTextMore[] = {
    {"CLEAN", FnClean},
    {"CONCAT", FnConcat},
    {"DOLLAR", FnDollar},
    {"FIND", FnFind<false>},
    {"FIXED", FnFixed},
    {"N", FnN},
    {"NUMBERVALUE", FnNumberValue},
    {"PROPER", FnProper},
    {"SEARCH", FnFind<true>},
    {"T", FnT},
    {"TEXTJOIN", FnTextJoin},
    {"UNICHAR", FnUnichar},
    {"UNICODE", FnUnicode},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> TextMoreFunctionHandlers() { return kTextMore; }

}  // namespace orla
