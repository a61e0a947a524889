// Information about cells and the program: CELL, INFO and LibreOffice's ERRORTYPE.
#include <cmath>
#include <string>
#include <string_view>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/formula.h"
#include "orla/formula/func_helpers.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

namespace {

using R = TsExpressionResult;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// ---- The number format code CELL("format") gives ------------------------------------------

// A format's sections split at ";" outside quotes, brackets and escapes.
std::vector<std::string_view> FormatSections(std::string_view f) {
  std::vector<std::string_view> out;
  size_t start = 0;
  bool quoted = false;
  int bracket = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (quoted) {
      quoted = c != '"';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      ++bracket;
    } else if (c == ']') {
      if (bracket > 0) --bracket;
    } else if (bracket == 0 && (c == '\\' || c == '_' || c == '*')) {
      ++i;
    } else if (bracket == 0 && c == ';') {
      out.push_back(f.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(f.substr(start));
  return out;
}

// What a section says once its quoted texts, escapes, spacing and brackets are gone: the
// bracketed parts are kept apart (a colour, a currency "[$€-407]", elapsed time "[h]").
struct SectionShape {
  std::string Plain;      // lower-cased codes outside brackets
  bool Color = false;     // a colour bracket
  bool Currency = false;  // a currency symbol, in brackets or plain
  bool Paren = false;     // a "(" shown
};

SectionShape ShapeOf(std::string_view s) {
  static constexpr std::string_view kColors[] = {"black", "blue",  "cyan",  "green", "magenta",
                                                 "red",   "white", "yellow", "color"};
  SectionShape out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      const size_t end = s.find('"', i + 1);
      const std::string_view q = s.substr(i + 1, end == std::string_view::npos ? s.npos : end - i - 1);
      if (q.find('(') != q.npos) out.Paren = true;
      if (q.find('$') != q.npos) out.Currency = true;
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      if (c == '\\' && i + 1 < s.size() && s[i + 1] == '(') out.Paren = true;
      if (c == '\\' && i + 1 < s.size() && s[i + 1] == '$') out.Currency = true;
      ++i;
    } else if (c == '[') {
      const size_t end = s.find(']', i);
      const std::string_view b = s.substr(i + 1, end == std::string_view::npos ? s.npos : end - i - 1);
      for (std::string_view col : kColors)
        if (b.size() >= col.size() && SameNoCase(b.substr(0, col.size()), col)) out.Color = true;
      if (!b.empty() && b[0] == '$' && b.size() > 1 && b[1] != '-') out.Currency = true;
      if (!b.empty() && (Lower(b[0]) == 'h' || Lower(b[0]) == 'm' || Lower(b[0]) == 's'))
        out.Plain += Lower(b[0]);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '(') {
      out.Paren = true;
    } else if (c == '$' || static_cast<unsigned char>(c) >= 0x80) {
      // "$" and the symbols outside ASCII (€, £, ¥) mark a currency.
      out.Currency = true;
    } else {
      out.Plain += Lower(c);
    }
  }
  return out;
}

// The date and time codes of the common programs: D1 d-mmm-yy, D2 d-mmm, D3 mmm-yy, D4 m/d/yy
// (with or without a time), D5 mm/dd, D6 h:mm:ss AM/PM, D7 h:mm AM/PM, D8 h:mm:ss, D9 h:mm.
// "" when the section is no date or time.
std::string DateCode(const std::string& p) {
  const bool ampm = p.find("am/pm") != p.npos || p.find("a/p") != p.npos;
  std::string s;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p.compare(i, 5, "am/pm") == 0) {
      i += 4;
      continue;
    }
    if (p.compare(i, 3, "a/p") == 0) {
      i += 2;
      continue;
    }
    s += p[i];
  }
  const bool hasY = s.find('y') != s.npos, hasD = s.find('d') != s.npos;
  const bool hasH = s.find('h') != s.npos, hasS = s.find('s') != s.npos;
  const bool hasM = s.find('m') != s.npos;
  if (!hasY && !hasD && !hasH && !hasS && !hasM) return "";
  if (!hasY && !hasD && (hasH || hasS)) {
    if (ampm) return hasS ? "D6" : "D7";
    return hasS ? "D8" : "D9";
  }
  if (!hasY && !hasD) return "";
  const bool monthName = s.find("mmm") != s.npos;
  if (monthName) {
    if (hasD && hasY) return "D1";
    if (hasD) return "D2";
    if (hasY) return "D3";
    return "G";
  }
  if (hasY && hasD && hasM) return "D4";
  if (hasD && hasM) return "D5";
  return "G";
}

// The number of decimals a section shows: digit places after its decimal point.
int SectionDecimals(const std::string& p) {
  const size_t dot = p.find('.');
  if (dot == p.npos) return 0;
  int n = 0;
  for (size_t i = dot + 1; i < p.size(); ++i) {
    if (p[i] == '0' || p[i] == '#' || p[i] == '?') ++n;
    else if (p[i] == 'e') break;
  }
  return n;
}

struct FormatInfo {
  std::string Code;
  bool NegativeColor = false;
  bool Parentheses = false;
};

// CELL's view of a number format: "G" general text and fractions, "F2" fixed, ",2" with
// thousands, "C2" currency, "P2" percent, "S2" scientific, D1..D9 dates and times; "-" after
// it when negative numbers are coloured, "()" when numbers show in parentheses. The general
// format is "F0", as LibreOffice gives it.
FormatInfo ClassifyFormat(std::string_view format) {
  FormatInfo info;
  if (format.empty() || SameNoCase(format, "general")) {
    info.Code = "F0";
    return info;
  }
  const std::vector<std::string_view> sections = FormatSections(format);
  const SectionShape first = ShapeOf(sections[0]);
  for (size_t i = 0; i < sections.size(); ++i) {
    const SectionShape sh = i == 0 ? first : ShapeOf(sections[i]);
    if (sh.Paren) info.Parentheses = true;
    if (i == 1 && sh.Color) info.NegativeColor = true;
  }
  const std::string& p = first.Plain;
  std::string code;
  if (p.find('@') != p.npos || (p.find('?') != p.npos && p.find('/') != p.npos)) {
    code = "G";
  } else if (std::string d = DateCode(p); !d.empty()) {
    code = d;
  } else if (p.find("general") != p.npos) {
    code = "F0";
  } else {
    const int decimals = SectionDecimals(p);
    if (p.find("e+") != p.npos || p.find("e-") != p.npos) code = "S";
    else if (p.find('%') != p.npos) code = "P";
    else if (first.Currency) code = "C";
    else if (p.find(',') != p.npos) code = ",";
    else code = "F";
    code += std::to_string(decimals);
  }
  info.Code = std::move(code);
  return info;
}

// ---- CELL -----------------------------------------------------------------------------------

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
  if (x.ResultType == rtRefList && RefListCount(x) > 0) {
    const TsCellRange3d g = RefListArea(x, 0);
    sheet = g.Sheet1;
    row = g.Row1;
    col = g.Col1;
    return true;
  }
  return false;
}

// The workbook's file as the common .xlsx program shows it: "/dir/[book.xlsx]"; "" for a
// workbook never saved.
std::string BookFilePart(const TsWorksheet* ws, bool withDir) {
  if (!ws || !ws->Workbook || ws->Workbook->FileName.empty()) return "";
  const std::string& path = ws->Workbook->FileName;
  const size_t slash = path.find_last_of("/\\");
  const size_t cut = slash == std::string::npos ? 0 : slash + 1;
  return (withDir ? path.substr(0, cut) : std::string()) + "[" + path.substr(cut) + "]";
}

R CellContents(const TCell* c) {
  if (!c) return IntegerResult(0);
  switch (c->ContentType) {
    case ctNumber: return FloatResult(c->NumberValue);
    case ctDateTime: return FloatResult(c->DateTimeValue);
    case ctText: return StringResult(std::string(c->TextValue()));
    case ctBoolean: return BooleanResult(c->BoolValue);
    case ctError:
      return c->ErrorValue == errOK ? IntegerResult(0) : ErrorResult(c->ErrorValue);
    default: return IntegerResult(0);
  }
}

void FnCell(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.empty()) {
    r = ErrorResult(errArgError);
    return;
  }
  if (a[0].ResultType == rtError) {
    r = ErrorResult(a[0].ResError);
    return;
  }
  if (a[0].ResultType == rtCellRange || a[0].ResultType == rtArray) {
    r = ErrorResult(errWrongType);
    return;
  }
  const std::string info = ArgToString(a[0]);
  int32_t sheet = call.Sheet;
  uint32_t row = call.Row, col = call.Col;
  if (HasArg(a, 1)) {
    if (a[1].ResultType == rtError) {
      r = ErrorResult(a[1].ResError);
      return;
    }
    if (!RefCorner(a[1], sheet, row, col)) {
      r = ErrorResult(errWrongType);
      return;
    }
  }
  const TCell* c = call.Book ? call.Book->FindCell(sheet, row, col) : nullptr;
  TsWorksheet* ws = call.Book ? call.Book->CalcWorksheet(sheet) : nullptr;
  const std::string* sheetName = call.Book ? call.Book->FormulaSheetName(sheet) : nullptr;

  if (SameNoCase(info, "col")) {
    r = IntegerResult(int64_t{col} + 1);
  } else if (SameNoCase(info, "row")) {
    r = IntegerResult(int64_t{row} + 1);
  } else if (SameNoCase(info, "sheet")) {
    r = IntegerResult(int64_t{sheet} + 1);
  } else if (SameNoCase(info, "address")) {
    std::string text = GetCellString(row, col, {});
    if (sheet != call.Sheet && sheetName) {
      // Another sheet is named as the common .xlsx program names it, with its book once saved.
      std::string book = BookFilePart(ws, false) + *sheetName;
      if (QuoteFormulaSheetName(*sheetName) != *sheetName) book = QuoteFormulaSheetName(book);
      text = book + "!" + text;
    }
    r = TextResult(std::move(text));
  } else if (SameNoCase(info, "filename")) {
    const std::string file = BookFilePart(ws, true);
    r = TextResult(file.empty() || !sheetName ? std::string() : file + *sheetName);
  } else if (SameNoCase(info, "contents")) {
    r = CellContents(c);
  } else if (SameNoCase(info, "type")) {
    const char* t = "v";
    if (!c || c->ContentType == ctEmpty) t = "b";
    else if (c->ContentType == ctText) t = "l";
    r = StringResult(t);
  } else if (SameNoCase(info, "width")) {
    const double w = ws ? ws->GetColWidth(col, suChars) : 8.0;
    r = IntegerResult(static_cast<int64_t>(std::max(0.0, std::trunc(w))));
  } else if (SameNoCase(info, "prefix")) {
    std::string p;
    if (c && c->ContentType == ctText) {
      const TsHorAlignment h = ws ? ws->ReadCellFormat(c).HorAlignment : haDefault;
      p = h == haRight ? "\"" : h == haCenter ? "^" : "'";
    }
    r = StringResult(std::move(p));
  } else if (SameNoCase(info, "protect")) {
    bool locked = true;
    if (ws && c) locked = ws->ReadCellFormat(c).Protection.Contains(cpLockCell);
    r = IntegerResult(locked ? 1 : 0);
  } else if (SameNoCase(info, "format") || SameNoCase(info, "color") ||
             SameNoCase(info, "parentheses")) {
    std::string formatText;
    if (ws && c && ws->Workbook) {
      const TsCellFormat fmt = ws->ReadCellFormat(c);
      if (const TsNumFormatParams* p = ws->Workbook->GetNumberFormat(fmt.NumberFormatIndex))
        formatText = p->GetNumFormatStr();
    }
    const FormatInfo f = ClassifyFormat(formatText);
    if (SameNoCase(info, "color")) {
      r = IntegerResult(f.NegativeColor ? 1 : 0);
    } else if (SameNoCase(info, "parentheses")) {
      r = IntegerResult(f.Parentheses ? 1 : 0);
    } else {
      std::string code = f.Code;
      if (f.NegativeColor) code += '-';
      if (f.Parentheses) code += "()";
      r = StringResult(std::move(code));
    }
  } else {
    r = ErrorResult(errWrongType);
  }
}

// ---- INFO and ERRORTYPE ---------------------------------------------------------------------

// What a library can say of its environment; the rest is #N/A as in LibreOffice.
void FnInfo(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  const std::string t = ArgToString(a[0]);
  if (SameNoCase(t, "numfile")) {
    // The number of open documents in LibreOffice: this one.
    r = IntegerResult(1);
  } else if (SameNoCase(t, "recalc")) {
    r = StringResult("Automatic");
  } else if (SameNoCase(t, "system")) {
#if defined(_WIN32)
    r = StringResult("WNT");
#elif defined(__APPLE__)
    r = StringResult("MACOSX");
#else
    r = StringResult("LINUX");
#endif
  } else if (SameNoCase(t, "release")) {
    r = StringResult("ORLA");
  } else if (SameNoCase(t, "osversion")) {
#if defined(_WIN32)
    r = StringResult("Windows");
#elif defined(__APPLE__)
    r = StringResult("macOS");
#else
    r = StringResult("Linux");
#endif
  } else if (SameNoCase(t, "directory") || SameNoCase(t, "memavail") ||
             SameNoCase(t, "memused") || SameNoCase(t, "origin") || SameNoCase(t, "totmem")) {
    r = ErrorResult(errArgError);
  } else {
    r = ErrorResult(errWrongType);
  }
}

// LibreOffice's error numbers: 521 #NULL!, 532 #DIV/0!, 519 #VALUE!, 524 #REF!, 525 #NAME?,
// 503 #NUM!, 32767 #N/A; a value that is no error is #N/A.
void FnErrorTypeOOo(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty()) {
    r = ErrorResult(errArgError);
    return;
  }
  TsErrorValue e = errOK;
  if (!ReferencedError(a[0], e) || e == errOK) {
    r = ErrorResult(errArgError);
    return;
  }
  int64_t code = 0;
  switch (e) {
    case errEmptyIntersection: code = 521; break;
    case errDivideByZero: code = 532; break;
    case errWrongType: code = 519; break;
    case errIllegalRef: code = 524; break;
    case errWrongName: code = 525; break;
    case errOverflow: code = 503; break;
    case errArgError: code = 32767; break;
    default: code = 511; break;
  }
  r = IntegerResult(code);
}

const TsFunctionHandlerEntry kInfoCell[] = {
    {"CELL", FnCell},
    {"ERRORTYPE", FnErrorTypeOOo},
    {"INFO", FnInfo},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> InfoCellFunctionHandlers() { return kInfoCell; }

}  // namespace orla
