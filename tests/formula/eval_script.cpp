/*
 * Executes a formula script line by line against an in-memory workbook and collects each
 * expectation that does not hold, with its line number. RunFormulaScript gives each script its own
 * Runner, whose Command picks a handler by the first word of the line. Handlers that store
 * formulas or values only mark the book dirty, and those that evaluate or compare calculate it
 * first, so a run of "cell" lines costs one calculation. Parsers for numbers, quoted text and
 * error names are shared by stored and expected values, which keeps their notation the same.
 */
#include "eval_script.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <sstream>

#include "orla/formula/args.h"
#include "orla/formula/calc.h"
#include "orla/formula/exceptions.h"
#include "orla/formula/parser.h"
#include "orla/model/addresses.h"

namespace orla::test {

namespace {

std::string_view Trim(std::string_view s) {
  // getline splits at "\n" only, so a file with "\r\n" endings leaves a "\r" here that would
  // otherwise become part of the last value.
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Cuts the first word off s and leaves the trimmed remainder there: "A1 =B1 + 2" returns "A1" and
// leaves "=B1 + 2". With a single word, s becomes empty.
std::string_view NextWord(std::string_view& s) {
  s = Trim(s);
  size_t p = s.find_first_of(" \t");
  std::string_view w = s.substr(0, p);
  s = p == std::string_view::npos ? std::string_view() : Trim(s.substr(p));
  return w;
}

bool ParseNumber(std::string_view s, double& v) {
  return TryExprStrToFloat(s, '.', v);
}

// "text" with "" for a quote inside.
bool ParseQuoted(std::string_view s, std::string& out) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  out.clear();
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    out += s[i];
    // A doubled quote adds one character and skips its twin: "a""b" with its outer quotes gives
    // a"b. The bound i + 2 keeps the closing quote from being taken as the second of a pair.
    if (s[i] == '"' && i + 2 < s.size() && s[i + 1] == '"') ++i;
  }
  return true;
}

// Finds the error by comparing s with the text of each value from errEmptyIntersection to
// errSpill, so those enum values must stay consecutive. The match is exact, case included, and e
// is untouched when there is none.
bool ParseError(std::string_view s, TsErrorValue& e) {
  for (int i = errEmptyIntersection; i <= errSpill; ++i)
    if (FormulaErrorText(static_cast<TsErrorValue>(i)) == s) {
      e = static_cast<TsErrorValue>(i);
      return true;
    }
  return false;
}

// Serves failure messages only, since Matches compares the fields itself. The type word comes
// first so that "int 3" and "float 3" can be told apart.
std::string Describe(const TsExpressionResult& r) {
  switch (r.ResultType) {
    case rtEmpty: return "empty";
    case rtBoolean: return r.ResBoolean ? "TRUE" : "FALSE";
    case rtInteger: return "int " + std::to_string(r.ResInteger);
    case rtFloat: return "float " + ExprFloatToStr(r.ResFloat);
    case rtDateTime: return "date " + ExprFloatToStr(r.ResDateTime);
    case rtString: return "\"" + r.ResString + "\"";
    case rtHyperlink: return "hyperlink \"" + r.ResString + "\"";
    case rtError: return FormulaErrorText(r.ResError);
    case rtCell:
      return "ref " + std::to_string(r.ResSheetIndex) + ":" + GetCellString(r.ResRow, r.ResCol);
    case rtCellRange:
      return "range " + std::to_string(r.ResCellRange.Sheet1) + ":" +
             GetCellRangeString(r.ResCellRange.Row1, r.ResCellRange.Col1, r.ResCellRange.Row2,
                                r.ResCellRange.Col2, {rfRow, rfCol, rfRow2, rfCol2}, true);
    case rtMissingArg: return "missing";
    default: return "any";
  }
}

std::string DescribeCell(const TCell* c) {
  if (!c) return "none";
  switch (c->ContentType) {
    case ctEmpty: return "empty";
    case ctFormula: return "formula (not calculated)";
    case ctNumber: return ExprFloatToStr(c->NumberValue);
    case ctText: return "\"" + std::string(c->TextValue()) + "\"";
    case ctDateTime: return "date " + ExprFloatToStr(c->DateTimeValue);
    case ctBoolean: return c->BoolValue ? "TRUE" : "FALSE";
    case ctError: return FormulaErrorText(c->ErrorValue);
  }
  return "?";
}

// The tolerance is relative above 1 and absolute below it: with rel 1e-9, values near 1000 may
// differ by 1e-6 and values near 0 by 1e-9. Equality is tested first because two equal infinities
// have a NaN difference.
bool Near(double a, double b, double rel) {
  if (a == b) return true;
  return std::fabs(a - b) <= rel * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

class Runner {
 public:
  std::vector<ScriptFailure> Run(const std::string& text) {
    NewBook();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      // Counted before blank and comment lines are skipped, so that reported numbers match the
      // script text.
      ++lineNo_;
      std::string_view s = Trim(line);
      if (s.empty() || s.front() == '#') continue;
      // An exception costs only its own line: it becomes a failure entry and the script goes on.
      try {
        Command(s);
      } catch (const std::exception& e) {
        Fail(std::string("exception: ") + e.what());
      }
    }
    // A member is not moved implicitly on return, hence the std::move. It leaves the Runner spent,
    // good for one Run.
    return std::move(failures_);
  }

 private:
  void Fail(std::string msg) { failures_.push_back({lineNo_, std::move(msg)}); }

  // Resets what refers to the old book, including the log position, because the new book has its
  // own log. The line number and the failures belong to the whole script and stay.
  void NewBook() {
    book_ = std::make_unique<TsCalcSheetsBook>();
    sheet_ = book_->AddSheet("Sheet1");
    atRow_ = atCol_ = 0;
    copy_ = false;
    logRead_ = 0;
    dirty_ = false;
  }

  // A cell address, possibly with a sheet name (the sheet is added when missing).
  bool Ref(std::string_view text, int32_t& sheet, uint32_t& row, uint32_t& col) {
    sheet = sheet_;
    // The last "!" separates sheet from address, so a sheet name may itself contain one. Without
    // any, the selected sheet is used.
    size_t bang = text.rfind('!');
    if (bang != std::string_view::npos) {
      std::string name(text.substr(0, bang));
      sheet = book_->FormulaSheetIndex(name);
      if (sheet < 0) sheet = book_->AddSheet(name);
      text = text.substr(bang + 1);
    }
    if (ParseCellString(text, row, col)) return true;
    Fail("bad cell address " + std::string(text));
    return false;
  }

  void Calc() {
    CalcFormulas(*book_);
    // Cleared only after the calculation returns. If it throws, the book stays dirty and the next
    // line that needs values tries again.
    dirty_ = false;
  }

  void Command(std::string_view s) {
    if (s.front() == '=') return Eval(s.substr(1));
    std::string_view rest = s;
    std::string_view cmd = NextWord(rest);
    if (cmd == "new") return NewBook();
    if (cmd == "sheet") {
      std::string name(rest);
      sheet_ = book_->FormulaSheetIndex(name);
      if (sheet_ < 0) sheet_ = book_->AddSheet(name);
      return;
    }
    if (cmd == "calc") return Calc();
    if (cmd == "cell") return SetCell(rest);
    if (cmd == "array") return SetArray(rest);
    if (cmd == "expect") return ExpectCell(rest);
    if (cmd == "at") {
      int32_t sheet;
      Ref(rest, sheet, atRow_, atCol_);
      return;
    }
    if (cmd == "copy") {
      if (rest == "off") {
        copy_ = false;
        return;
      }
      std::string_view from = NextWord(rest);
      int32_t s1, s2;
      uint32_t r1, c1, r2, c2;
      if (!Ref(from, s1, r1, c1) || !Ref(rest, s2, r2, c2)) return;
      copy_ = true;
      // The shifts are unsigned, so copying upwards wraps: from A3 to A1 gives 4294967294, and
      // adding that to a 32-bit row moves it back by 2.
      rowShift_ = r2 - r1;
      colShift_ = c2 - c1;
      return;
    }
    if (cmd == "log") return ExpectLog(rest);
    Fail("unknown command " + std::string(cmd));
  }

  // "array A1:B2 =FORMULA": an array formula over the block.
  void SetArray(std::string_view rest) {
    std::string_view block = NextWord(rest);
    size_t colon = block.find(':');
    int32_t s1, s2;
    uint32_t r1, c1, r2, c2;
    // The missing colon is tested first, which keeps colon + 1 from being computed out of npos.
    // The block's sheet comes from the first corner, so "Sheet2!A1:B2" names it once.
    if (colon == std::string_view::npos || !Ref(block.substr(0, colon), s1, r1, c1) ||
        !Ref(block.substr(colon + 1), s2, r2, c2))
      return Fail("bad array block " + std::string(block));
    book_->WriteArrayFormula(s1, r1, c1, r2, c2, rest);
    dirty_ = true;
  }

  void SetCell(std::string_view rest) {
    std::string_view ref = NextWord(rest);
    int32_t sheet;
    uint32_t row, col;
    if (!Ref(ref, sheet, row, col)) return;
    TsCalcSheetsBook::Sheet& sh = book_->GetSheet(sheet);
    if (!rest.empty() && rest.front() == '=') {
      book_->WriteFormula(sheet, row, col, rest);
      dirty_ = true;
      return;
    }
    // A value replaces any formula at the cell, so the formula goes first and the next calculation
    // no longer has it to run there.
    sh.Formulas.DeleteFormula(row, col);
    TCell* c = sh.Cells.FindCell(row, col);
    if (!c) c = sh.Cells.AddCell(row, col);
    c->ClearContent();
    double v;
    std::string text;
    TsErrorValue e;
    // Nothing more to set: the cell was cleared above but is still stored, unlike the absent cell
    // that "none" stands for in "expect".
    if (rest == "empty") {
    } else if (rest == "TRUE" || rest == "FALSE") {
      c->ContentType = ctBoolean;
      c->BoolValue = rest == "TRUE";
    } else if (rest.starts_with("date ") && ParseNumber(rest.substr(5), v)) {
      c->ContentType = ctDateTime;
      c->DateTimeValue = v;
    } else if (ParseQuoted(rest, text)) {
      c->ContentType = ctText;
      c->SetTextValue(text);
    } else if (ParseError(rest, e)) {
      c->ContentType = ctError;
      c->ErrorValue = e;
    } else if (ParseNumber(rest, v)) {
      c->ContentType = ctNumber;
      c->NumberValue = v;
    } else {
      Fail("bad cell value " + std::string(rest));
    }
    dirty_ = true;
  }

  void ExpectCell(std::string_view rest) {
    if (dirty_) Calc();
    std::string_view ref = NextWord(rest);
    int32_t sheet;
    uint32_t row, col;
    if (!Ref(ref, sheet, row, col)) return;
    const TCell* c = book_->FindCell(sheet, row, col);
    bool ok = false;
    double v;
    std::string text;
    TsErrorValue e;
    // "none" demands that no cell exists, while "empty" also accepts a stored cell without
    // content. The null test after them must precede the remaining branches, which all read
    // through c.
    if (rest == "none") ok = !c;
    else if (rest == "empty") ok = !c || c->ContentType == ctEmpty;
    else if (!c) ok = false;
    else if (rest == "TRUE" || rest == "FALSE")
      ok = c->ContentType == ctBoolean && c->BoolValue == (rest == "TRUE");
    else if (rest.starts_with("date ") && ParseNumber(rest.substr(5), v))
      ok = c->ContentType == ctDateTime && Near(c->DateTimeValue, v, 1e-12);
    else if (ParseQuoted(rest, text))
      ok = c->ContentType == ctText && c->TextValue() == text;
    else if (ParseError(rest, e))
      ok = c->ContentType == ctError && c->ErrorValue == e;
    else if (ParseNumber(rest, v))
      ok = c->ContentType == ctNumber && Near(c->NumberValue, v, 1e-12);
    else
      return Fail("bad expected value " + std::string(rest));
    if (!ok)
      Fail("cell " + std::string(ref) + ": expected " + std::string(rest) + ", got " +
           DescribeCell(c));
  }

  void Eval(std::string_view s) {
    // The last arrow splits the line, so a formula may contain "=>" inside a quoted string.
    size_t arrow = s.rfind("=>");
    if (arrow == std::string_view::npos) return Fail("missing =>");
    std::string formula(Trim(s.substr(0, arrow)));
    std::string_view expected = Trim(s.substr(arrow + 2));
    if (dirty_) Calc();
    TsFormulaEnv env;
    env.Context = book_.get();
    env.SheetIndex = sheet_;
    auto f = ParseFormula(formula, env);
    // The call holds only a pointer to these settings, so they must live until EvaluateFormula
    // returns.
    TFormatSettings settings = ExprFormatSettingsFor(book_->Settings);
    TsEvalCall call;
    call.Book = book_.get();
    call.Sheet = sheet_;
    call.Row = atRow_;
    call.Col = atCol_;
    call.Settings = &settings;
    call.CopyMode = copy_;
    call.RowShift = rowShift_;
    call.ColShift = colShift_;
    TsExpressionResult r = EvaluateFormula(*f, call);
    if (!Matches(r, expected))
      Fail("=" + formula + ": expected " + std::string(expected) + ", got " + Describe(r));
  }

  // Compares type as well as value: a float 3 does not satisfy "int 3". A malformed number, range
  // or result is reported here and also returns false, so Eval adds its mismatch entry too.
  bool Matches(const TsExpressionResult& r, std::string_view exp) {
    std::string_view rest = exp;
    std::string_view kind = NextWord(rest);
    double v;
    std::string text;
    TsErrorValue e;
    if (kind == "int") {
      int64_t i = 0;
      auto res = std::from_chars(rest.data(), rest.data() + rest.size(), i);
      if (res.ec != std::errc()) Fail("bad integer " + std::string(rest));
      return r.ResultType == rtInteger && r.ResInteger == i;
    }
    if (kind == "float" || kind == "approx" || kind == "exact" || kind == "date") {
      if (!ParseNumber(rest, v)) {
        Fail("bad number " + std::string(rest));
        return false;
      }
      TsResultType t = kind == "date" ? rtDateTime : rtFloat;
      double got = t == rtDateTime ? r.ResDateTime : r.ResFloat;
      // With tolerance 0, Near accepts equal values only; "float" and "date" allow 1e-12 for
      // rounding.
      double tolerance = kind == "approx" ? 1e-9 : kind == "exact" ? 0.0 : 1e-12;
      return r.ResultType == t && Near(got, v, tolerance);
    }
    if (exp == "TRUE" || exp == "FALSE")
      return r.ResultType == rtBoolean && r.ResBoolean == (exp == "TRUE");
    if (exp == "empty") return r.ResultType == rtEmpty;
    if (exp == "missing") return r.ResultType == rtMissingArg;
    // Quoted text such as "date 5" gets past the keyword tests above because its first word still
    // carries the opening quote.
    if (ParseQuoted(exp, text)) return r.ResultType == rtString && r.ResString == text;
    if (kind == "hyperlink" && ParseQuoted(rest, text))
      return r.ResultType == rtHyperlink && r.ResString == text;
    if (ParseError(exp, e)) return r.ResultType == rtError && r.ResError == e;
    if (kind == "ref") {
      int32_t sheet;
      uint32_t row, col;
      if (!Ref(rest, sheet, row, col)) return false;
      return r.ResultType == rtCell && r.ResSheetIndex == sheet && r.ResRow == row &&
             r.ResCol == col;
    }
    if (kind == "range") {
      uint32_t r1, c1, r2, c2;
      if (!ParseCellRangeString(rest, r1, c1, r2, c2)) {
        Fail("bad range " + std::string(rest));
        return false;
      }
      const TsCellRange3d& g = r.ResCellRange;
      return r.ResultType == rtCellRange && g.Row1 == r1 && g.Col1 == c1 && g.Row2 == r2 &&
             g.Col2 == c2;
    }
    Fail("bad expected result " + std::string(exp));
    return false;
  }

  void ExpectLog(std::string_view rest) {
    // Calculating can add log lines, so it has to happen before the log is read.
    if (dirty_) Calc();
    const std::vector<std::string>& log = book_->ErrorLog;
    if (rest == "end") {
      if (logRead_ < log.size())
        Fail("unexpected log line \"" + log[logRead_] + "\"");
      return;
    }
    std::string text;
    if (!ParseQuoted(rest, text)) return Fail("bad log text " + std::string(rest));
    if (logRead_ >= log.size()) return Fail("missing log line \"" + text + "\"");
    if (log[logRead_] != text)
      Fail("log line \"" + log[logRead_] + "\", expected \"" + text + "\"");
    // Moves on after a mismatch too, so one wrong line does not shift the comparisons that follow.
    ++logRead_;
  }

  std::unique_ptr<TsCalcSheetsBook> book_;
  int32_t sheet_ = 0;
  uint32_t atRow_ = 0, atCol_ = 0;
  bool copy_ = false;
  uint32_t rowShift_ = 0, colShift_ = 0;
  // Index of the first log line no "log" command has consumed yet.
  size_t logRead_ = 0;
  bool dirty_ = false;
  int lineNo_ = 0;
  std::vector<ScriptFailure> failures_;
};

}  // namespace

std::vector<ScriptFailure> RunFormulaScript(const std::string& text) {
  return Runner().Run(text);
}

}  // namespace orla::test
