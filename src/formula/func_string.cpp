// String functions. Texts are UTF-8; lengths and positions count characters (code points).
// An error passed in is the result; a text result longer than a cell may hold is #VALUE!.
#include <unicode/uchar.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/formula/text_utils.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"

namespace orla {

namespace {

using R = TsExpressionResult;

std::string_view CharsFrom(std::string_view s, int64_t firstChar) {
  return s.substr(Utf8Offset(s, static_cast<size_t>(firstChar)));
}

std::string_view FirstChars(std::string_view s, int64_t count) {
  return s.substr(0, Utf8Offset(s, static_cast<size_t>(count)));
}

void FnLen(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  r = IntegerResult(static_cast<int64_t>(Utf8Length(ArgToString(a[0]))));
}

template <bool Upper>
void FnCase(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  std::string s = ArgToString(a[0]), out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = Utf8Next(s, i);
    AppendUTF8(out, static_cast<uint32_t>(Upper ? u_toupper(static_cast<UChar32>(cp))
                                                : u_tolower(static_cast<UChar32>(cp))));
  }
  r = TextResult(std::move(out));
}

// Length of the blank at the front (or the back) of s, 0 for none: space, tab, line feed,
// carriage return, DEL, no-break space or figure space.
template <bool Front>
size_t BlankAt(std::string_view s) {
  static constexpr std::string_view kMulti[] = {"\xC2\xA0", "\xE2\x80\x87"};
  if (s.empty()) return 0;
  char c = Front ? s.front() : s.back();
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\x7F') return 1;
  for (std::string_view m : kMulti)
    if (Front ? s.starts_with(m) : s.ends_with(m)) return m.size();
  return 0;
}

void FnTrim(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  std::string s = ArgToString(a[0]);
  std::string_view v = s;
  while (size_t n = BlankAt<true>(v)) v.remove_prefix(n);
  while (size_t n = BlankAt<false>(v)) v.remove_suffix(n);
  // Runs of spaces inside the text shrink to one.
  std::string out;
  out.reserve(v.size());
  for (char c : v)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  r = TextResult(std::move(out));
}

void FnExact(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 2)) return;
  r = BooleanResult(ArgToString(a[0]) == ArgToString(a[1]));
}

// A start before the first character is no position: #VALUE!.
void FnMid(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 3)) return;
  std::string s = ArgToString(a[0]);
  int64_t start = ArgToInt(a[1]), count = ArgToInt(a[2]);
  if (start < 1) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (count < 1) {
    r = StringResult(std::string());
    return;
  }
  r = TextResult(std::string(FirstChars(CharsFrom(s, start - 1), count)));
}

template <bool Left>
void FnLeftRight(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  if (a.size() > 2) {
    r = ErrorResult(errArgError);
    return;
  }
  std::string s = ArgToString(a[0]);
  if (s.empty()) {
    r = EmptyResult();
    return;
  }
  int64_t n = HasArg(a, 1) ? ArgToInt(a[1]) : 1;
  if (n < 1) {
    r = StringResult(std::string());
    return;
  }
  if (Left) {
    r = TextResult(std::string(FirstChars(s, n)));
    return;
  }
  int64_t len = static_cast<int64_t>(Utf8Length(s));
  r = TextResult(n >= len ? std::move(s) : std::string(CharsFrom(s, len - n)));
}

// A start before the first character or a negative count is #VALUE!.
void FnReplace(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 4)) return;
  std::string old = ArgToString(a[0]), repl = ArgToString(a[3]);
  int64_t start = ArgToInt(a[1]), count = ArgToInt(a[2]);
  if (start < 1 || count < 0) {
    r = ErrorResult(errWrongType);
    return;
  }
  std::string_view v = old;
  std::string_view tail = CharsFrom(v, start - 1);
  std::string out(v.substr(0, v.size() - tail.size()));
  out += repl;
  out += CharsFrom(tail, count);
  r = TextResult(std::move(out));
}

// An empty old text leaves the text as it is. The instance search steps one character past
// each find, so occurrences may overlap; the plain form replaces without overlap.
void FnSubstitute(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 3)) return;
  std::string s = ArgToString(a[0]), old = ArgToString(a[1]), repl = ArgToString(a[2]);
  bool instance = HasArg(a, 3);
  int64_t n = instance ? ArgToInt(a[3]) : 0;
  if (instance && n < 1) {
    r = ErrorResult(errWrongType);
    return;
  }
  // Bounds the searches below: texts a cell cannot hold are not searched.
  if (IsTextTooLong(s)) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (old.empty()) {
    r = StringResult(std::move(s));
    return;
  }
  if (!instance) {
    std::string out;
    size_t from = 0;
    for (size_t p; (p = s.find(old, from)) != std::string::npos; from = p + old.size()) {
      out.append(s, from, p - from);
      out += repl;
      if (IsTextTooLong(out)) {
        r = ErrorResult(errWrongType);
        return;
      }
    }
    out.append(s, from, std::string::npos);
    r = TextResult(std::move(out));
    return;
  }
  size_t from = 0;
  for (int64_t k = 1;; ++k) {
    size_t p = s.find(old, from);
    if (p == std::string::npos) break;
    if (k == n) {
      s.replace(p, old.size(), repl);
      break;
    }
    from = p + Utf8Offset(std::string_view(s).substr(p), 1);
  }
  r = TextResult(std::move(s));
}

// The count is read from numbers (also of a referenced cell); any other second argument
// repeats nothing. The length is checked before anything is built.
void FnRept(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 2)) return;
  std::string s = ArgToString(a[0]);
  if (s.empty()) {
    r = EmptyResult();
    return;
  }
  const R& c = a[1];
  bool numeric = c.ResultType == rtInteger || c.ResultType == rtFloat ||
                 c.ResultType == rtDateTime;
  if (c.ResultType == rtCell) {
    const TCell* cell = ArgToCell(c);
    numeric = cell && (cell->ContentType == ctNumber || cell->ContentType == ctDateTime);
  }
  int64_t n = numeric ? ArgToInt(c) : 0;
  if (n < 1) {
    r = StringResult(std::string());
    return;
  }
  size_t len = Utf8Length(s);
  if (static_cast<uint64_t>(n) > kMaxFormulaTextLength / len) {
    r = ErrorResult(errWrongType);
    return;
  }
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) out += s;
  r = StringResult(std::move(out));
}

// The character of a Windows-1252 code. Numbers (also of a referenced cell) are read; every
// other kind of argument and a code outside 0..255 is #VALUE!.
void FnChar(R& r, TsExprArgs a, const TsEvalCall&) {
  r = ErrorResult(errWrongType);
  if (a.empty()) return;
  const R& x = a[0];
  bool numeric = x.ResultType == rtInteger || x.ResultType == rtFloat;
  switch (x.ResultType) {
    case rtEmpty: r = EmptyResult(); return;
    case rtError: r = ErrorResult(x.ResError); return;
    case rtCell: {
      const TCell* c = ArgToCell(x);
      numeric = c && (c->ContentType == ctNumber || c->ContentType == ctDateTime);
      break;
    }
    default: break;
  }
  if (!numeric) return;
  int64_t n = ArgToInt(x);
  if (n < 0 || n > 255) return;
  std::string s;
  AppendUTF8(s, Cp1252ToUnicode(static_cast<uint8_t>(n)));
  r = StringResult(std::move(s));
}

// The Windows-1252 code of the first character; one the code page lacks reads as "?".
void FnCode(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  std::string s = ArgToString(a[0]);
  if (s.empty()) {
    r = ErrorResult(errWrongType);
    return;
  }
  size_t pos = 0;
  int code = UnicodeToCp1252(Utf8Next(s, pos));
  r = IntegerResult(code < 0 ? '?' : code);
}

void FnConcatenate(R& r, TsExprArgs a, const TsEvalCall&) {
  std::string out;
  for (const R& x : a) {
    if (x.ResultType == rtError) {
      r = ErrorResult(x.ResError);
      return;
    }
    out += ArgToString(x);
    if (IsTextTooLong(out)) {
      r = ErrorResult(errWrongType);
      return;
    }
  }
  r = StringResult(std::move(out));
}

// The parsed format of a code, nullptr when the parser rejects it. Parsing costs several times
// what rendering does, and a column of TEXT calls mostly repeats one code: the last one is kept
// per thread.
const TsNumFormatParams* ParsedFormat(const std::string& code, const TFormatSettings& fs) {
  struct Last {
    std::string Code;
    const TFormatSettings* Settings = nullptr;
    std::unique_ptr<TsNumFormatParams> Params;
    bool Valid = false;
  };
  thread_local Last last;
  if (!last.Valid || last.Settings != &fs || last.Code != code) {
    last.Valid = false;
    TsNumFormatParser parser(code, fs);
    last.Params = parser.Status() == nfsOK
                      ? std::make_unique<TsNumFormatParams>(parser.TakeSections())
                      : nullptr;
    last.Code = code;
    last.Settings = &fs;
    last.Valid = true;
  }
  return last.Params.get();
}

// The value shown as a number format code would show it (date and time codes included); a
// code the format parser rejects is #VALUE!.
void FnText(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (!ReadyArgs(r, a, 2)) return;
  double x = ArgToFloat(a[0]);
  if (std::isnan(x) && IsStringArg(a[0])) {
    // A text that is no number is shown as it is.
    r = TextResult(ArgToString(a[0]));
    return;
  }
  if (!std::isfinite(x)) {
    r = ErrorResult(std::isnan(x) ? errWrongType : errOverflow);
    return;
  }
  const TFormatSettings& fs = BookSettings(call);
  const TsNumFormatParams* params = ParsedFormat(ArgToString(a[1]), fs);
  if (!params) {
    r = ErrorResult(errWrongType);
    return;
  }
  // A date code shows the day the serial is in the workbook's date base.
  if (IsDateTimeFormatParams(params) && !IsTimeIntervalFormatParams(params))
    x = SerialToCalendarDay(x);
  std::string out;
  AppendFormattedValue(out, x, params, fs);
  r = TextResult(std::move(out));
}

// A whole 32-bit number as an integer, else a decimal number ("." separator), else a number
// with the workbook's separators and an optional percent sign, else a date and/or time typed
// under the workbook's settings.
void FnValue(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (!ReadyArgs(r, a, 1)) return;
  std::string s = ArgToString(a[0]);
  double v = 0.0;
  if (TryExprStrToFloat(s, '.', v)) {
    bool plainInt = s.find_first_of(".eE") == std::string::npos;
    if (plainInt && std::fabs(v) <= 2147483647.0) r = IntegerResult(static_cast<int64_t>(v));
    else r = FloatResult(v);
    return;
  }
  // Thousands separators and a percent sign as the workbook writes them ("1,234", "50%").
  const TFormatSettings& fs = BookSettings(call);
  if (TryExprStrToFloatGrouped(s, fs.DecimalSeparator, fs.ThousandSeparator, v)) {
    r = FloatResult(v);
    return;
  }
  if (TryExprStrToDateTime(s, fs, v)) {
    r = FloatResult(v);
    return;
  }
  r = ErrorResult(errWrongType);
}

const TsFunctionHandlerEntry kStrings[] = {
    {"CHAR", FnChar},
    {"CODE", FnCode},
    {"CONCATENATE", FnConcatenate},
    {"EXACT", FnExact},
    {"LEFT", FnLeftRight<true>},
    {"LEN", FnLen},
    {"LOWER", FnCase<false>},
    {"MID", FnMid},
    {"REPLACE", FnReplace},
    {"REPT", FnRept},
    {"RIGHT", FnLeftRight<false>},
    {"SUBSTITUTE", FnSubstitute},
    {"TEXT", FnText},
    {"TRIM", FnTrim},
    {"UPPER", FnCase<true>},
    {"VALUE", FnValue},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> StringFunctionHandlers() { return kStrings; }

}  // namespace orla
