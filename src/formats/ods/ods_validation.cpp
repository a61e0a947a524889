/*
 * Reads data validations in four steps that must run in order. ReadDefinitions parses each named
 * condition into defs_, keeping its operands as file text. NoteCells gathers the cells that name a
 * definition, FinishSheet turns those of one table into pending validations, and FinishAll
 * translates the operands and hands the validations to their sheets. An index into defs_ ties it
 * all together: byName_ yields it, and ranges_, used_ and the pending entries refer by it. The
 * sheets passed to FinishSheet must stay alive until FinishAll, which uses the stored pointers.
 */
#include "orla/formats/ods/ods_validation.h"

#include <algorithm>
#include <exception>
#include <tuple>

#include "orla/formats/ods/ods_common.h"
#include "orla/formula/formula.h"
#include "orla/formula/parser.h"
#include "orla/formula/workbook_context.h"
#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla::ods {

namespace {

// The result is a view into the same characters, so the text behind it must outlive every piece
// cut from it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Leaves s unchanged on failure, so the caller can try the next alternative. Eating "and" from
// "and cell-content()>5" leaves "cell-content()>5".
bool Eat(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  s = Trim(s);
  return true;
}

// The arguments of "(a;b)" or "(a,b)" split where no quote, bracket or parenthesis is open.
std::vector<std::string_view> SplitArgs(std::string_view s) {
  // Separators inside nested calls do not count: "DATE(2024;1;1);5" reaches depth 1 within the
  // parentheses and splits into "DATE(2024;1;1)" and "5".
  std::vector<std::string_view> out;
  int depth = 0;
  bool quote = false;
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    // A doubled quote inside a text closes it and opens it again at once, so a separator after it
    // is still seen as quoted.
    if (quote) {
      if (ch == '"') quote = false;
    } else if (ch == '"') {
      quote = true;
    } else if (ch == '(' || ch == '[' || ch == '{') {
      ++depth;
    } else if (ch == ')' || ch == ']' || ch == '}') {
      --depth;
    } else if ((ch == ';' || ch == ',') && depth == 0) {
      out.push_back(Trim(s.substr(from, i - from)));
      from = i + 1;
    }
  }
  // The last argument has no separator after it. Empty input therefore gives one empty argument,
  // not an empty list.
  out.push_back(Trim(s.substr(from)));
  return out;
}

// "name(...)" at the start of s: the text between the parentheses (s must end there).
bool Call(std::string_view s, std::string_view name, std::string_view& inner) {
  if (s.substr(0, name.size()) != name) return false;
  std::string_view rest = Trim(s.substr(name.size()));
  // The size test keeps a lone "(" from serving as both ends. For "is-true-formula(A1>0)" the
  // inner text is "A1>0".
  if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return false;
  inner = Trim(rest.substr(1, rest.size() - 2));
  return true;
}

bool Unquote(std::string_view s, std::string& out) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  out.clear();
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    // A doubled quote stands for one: "a""b" in quotes gives a"b. The bound i + 2 keeps the
    // closing quote from being taken as the second of a pair.
    if (s[i] == '"' && i + 2 < s.size() && s[i + 1] == '"') ++i;
    out += s[i];
  }
  return true;
}

// "<=5", ">DATE(2024;1;1)": the operator and its operand.
bool Comparison(std::string_view s, TsValidationOperator& op, std::string& operand) {
  // The first match wins, so the two-character operators stand before the one-character ones.
  // Otherwise "<=5" would be read as "<" with the operand "=5".
  static constexpr std::pair<std::string_view, TsValidationOperator> kOps[] = {
      {"<=", TsValidationOperator::LessOrEqual}, {">=", TsValidationOperator::GreaterOrEqual},
      {"!=", TsValidationOperator::NotEqual},    {"<>", TsValidationOperator::NotEqual},
      {"<", TsValidationOperator::Less},         {">", TsValidationOperator::Greater},
      {"=", TsValidationOperator::Equal}};
  for (const auto& [text, o] : kOps)
    if (s.substr(0, text.size()) == text) {
      op = o;
      operand = std::string(Trim(s.substr(text.size())));
      // An operator with nothing after it is no condition.
      return !operand.empty();
    }
  return false;
}

// A value condition after "cell-content-is-…() and", or the text-length forms.
bool ValueCondition(std::string_view s, std::string_view subject, TsDataValidation& v,
                    std::string& op1, std::string& op2) {
  std::string_view inner;
  const std::string between = std::string(subject) + "-is-between";
  const std::string notBetween = std::string(subject) + "-is-not-between";
  if (Call(s, between, inner) || Call(s, notBetween, inner)) {
    // Call has matched one of the two names already, so looking for the longer one is enough to
    // tell them apart.
    v.Operator = s.substr(0, notBetween.size()) == notBetween ? TsValidationOperator::NotBetween
                                                             : TsValidationOperator::Between;
    const std::vector<std::string_view> args = SplitArgs(inner);
    if (args.size() != 2) return false;
    op1 = args[0];
    op2 = args[1];
    return true;
  }
  std::string_view rest = s;
  // What remains after the subject is the comparison: "cell-content()<=5" leaves "<=5".
  if (!Eat(rest, std::string(subject) + "()")) return false;
  return Comparison(rest, v.Operator, op1);
}

bool ParseCondition(std::string_view c, TsDataValidation& v, std::string& op1, std::string& op2) {
  c = Trim(c);
  // The namespace prefix ("of:").
  const size_t colon = c.find(':');
  // A prefix is up to seven letters before the first colon. The colon of a cell range in an
  // operand is not taken for one, since the function name before it is longer and holds other
  // characters.
  if (colon != std::string_view::npos && colon < 8 &&
      std::all_of(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(colon),
                  [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }))
    c = Trim(c.substr(colon + 1));
  std::string_view inner;
  if (Call(c, "cell-content-is-in-list", inner)) {
    v.Kind = TsValidationKind::List;
    // A leading quote marks a list of literal items. Anything else, such as a cell range, is kept
    // whole as an operand for FinishAll to translate.
    if (!inner.empty() && inner.front() == '"') {
      std::string item;
      for (std::string_view a : SplitArgs(inner)) {
        if (!Unquote(a, item)) return false;
        // Returns success with the items read so far, so a long list is shortened and not lost.
        if (v.ListItems.size() >= kMaxValidationListItems) return true;  // logged by the caller
        v.ListItems.push_back(item);
      }
      return true;
    }
    op1 = inner;
    return !op1.empty();
  }
  if (Call(c, "is-true-formula", inner)) {
    v.Kind = TsValidationKind::Custom;
    op1 = inner;
    return !op1.empty();
  }
  // A length condition has no type clause in front; its subject alone gives the kind.
  if (c.substr(0, 24) == "cell-content-text-length") {
    v.Kind = TsValidationKind::TextLength;
    return ValueCondition(c, "cell-content-text-length", v, op1, op2);
  }
  static constexpr std::pair<std::string_view, TsValidationKind> kTypes[] = {
      {"cell-content-is-whole-number()", TsValidationKind::WholeNumber},
      {"cell-content-is-decimal-number()", TsValidationKind::Decimal},
      {"cell-content-is-date()", TsValidationKind::Date},
      {"cell-content-is-time()", TsValidationKind::Time}};
  // A condition without a type clause counts as Decimal. "cell-content-is-date() and
  // cell-content()>5" matches a clause in the loop instead, which sets Date and leaves
  // "cell-content()>5" for ValueCondition.
  v.Kind = TsValidationKind::Decimal;
  for (const auto& [text, kind] : kTypes)
    if (Eat(c, text)) {
      v.Kind = kind;
      if (!Eat(c, "and")) return false;
      break;
    }
  return ValueCondition(c, "cell-content", v, op1, op2);
}

std::string Paragraphs(const pugi::xml_node& n) {
  std::string out;
  for (pugi::xml_node p : n.children()) {
    if (p.type() != pugi::node_element) continue;
    if (!out.empty()) out += '\n';
    out += p.text().get();
    // Tested after each paragraph, so the text can pass the limit by the last one added.
    if (out.size() > 64 * 1024) break;
  }
  return out;
}

// Operand text of the file, written from (baseRow, baseCol), as model text written from the
// top-left cell of the validation's first range; false when it does not parse.
bool ModelText(const TsWorksheet& sheet, const std::string& ods, uint32_t baseRow,
               uint32_t baseCol, uint32_t top, uint32_t left, std::string& out) {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  // Without an engine or a workbook nothing can be translated, and the caller falls back to the
  // file's text.
  if (!engine || !sheet.Workbook) return false;
  try {
    TsWorkbookFormulaContext context(*sheet.Workbook);
    TsFormulaEnv env = SheetFormulaEnv(sheet, &context);
    env.Dialect = fdOpenDocument;
    env.ListSeparator = ';';
    std::shared_ptr<TsCompiledFormula> f = ParseFormula(ods, env);
    if (!f) return false;
    // Relative references count from the base cell. With the base in row 4 and the first range
    // starting in row 6 the shift is 2 rows down; the signed type allows a shift up or left as
    // well.
    if (top != baseRow || left != baseCol)
      ShiftNameReferences(*f, int64_t{top} - baseRow, int64_t{left} - baseCol);
    out = engine->ToText(sheet, *f);
    return true;
  } catch (const std::exception&) {
    // A formula that raises an error costs its own validation the translation but does not end the
    // read.
    return false;
  }
}

}  // namespace

void TOdsValidationReader::ReadDefinitions(const pugi::xml_node& node) {
  for (pugi::xml_node n : node.children()) {
    if (n.type() != pugi::node_element || std::string_view(n.name()) != "table:content-validation")
      continue;
    const std::string name = n.attribute("table:name").value();
    // The first definition of a name wins; one without a name could not be referred to by a cell.
    if (name.empty() || byName_.contains(name)) continue;
    TDef d;
    TsDataValidation& v = d.V;
    const std::string cond = n.attribute("table:condition").value();
    if (!cond.empty() && !ParseCondition(cond, v, d.Op1, d.Op2)) {
      wb_.AddErrorMsgFmt("The data validation condition \"%s\" was not understood: any value is allowed.",
                         {cond.substr(0, 200)});
      // A failed parse may have set the kind, the operator or some list items already, so
      // everything is reset. The messages and flags below are still read.
      v = TsDataValidation();
      d.Op1.clear();
      d.Op2.clear();
    }
    if (v.ListItems.size() >= kMaxValidationListItems)
      wb_.AddErrorMsgFmt("A data validation list has more than %d items: the rest was dropped.",
                         {static_cast<int>(kMaxValidationListItems)});
    // Missing attributes allow blanks and show the list; just the explicit "false" and "none" turn
    // them off.
    v.AllowBlank = std::string_view(n.attribute("table:allow-empty-cell").value()) != "false";
    v.ShowDropdown = std::string_view(n.attribute("table:display-list").value()) != "none";
    uint32_t r = 0, c = 0;
    std::string base = n.attribute("table:base-cell-address").value();
    // Cuts at the last dot, because the sheet name may contain dots itself: "Plan.A.B3" leaves
    // "B3". If the rest is no cell address, the base stays at row 0, column 0.
    if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(0, dot + 1);
    if (ParseCellString(base, r, c)) {
      d.BaseRow = r;
      d.BaseCol = c;
    }
    if (pugi::xml_node h = n.child("table:help-message")) {
      v.ShowInputMessage = std::string_view(h.attribute("table:display").value()) == "true";
      v.InputTitle = h.attribute("table:title").value();
      v.InputMessage = Paragraphs(h);
    }
    if (pugi::xml_node e = n.child("table:error-message")) {
      v.ShowErrorMessage = std::string_view(e.attribute("table:display").value()) == "true";
      v.ErrorTitle = e.attribute("table:title").value();
      v.ErrorMessage = Paragraphs(e);
      // Any other type, "stop" included, keeps the default style.
      const std::string_view type = e.attribute("table:message-type").value();
      if (type == "warning") v.ErrorStyle = TsValidationErrorStyle::Warning;
      else if (type == "information") v.ErrorStyle = TsValidationErrorStyle::Information;
    } else {
      v.ShowErrorMessage = false;
    }
    // The index is taken before the push_back below, so it is the place the definition is about to
    // get.
    byName_.emplace(name, defs_.size());
    defs_.push_back(std::move(d));
  }
  // Keeps one range list for each definition, as NoteCells indexes ranges_ with the same number.
  ranges_.resize(defs_.size());
}

void TOdsValidationReader::NoteCells(std::string_view name, uint64_t row, uint64_t rows,
                                     uint64_t col, uint64_t cols) {
  // Zero counts have to leave here: with row 0 and rows 0 the end computed below would wrap to a
  // huge value.
  if (row >= kMaxRows || col >= kMaxCols || rows == 0 || cols == 0) return;
  size_t i = last_;
  // Neighbouring cells often name the same validation, so the last lookup is kept and the map is
  // asked when the name changes or a new table begins.
  if (i == SIZE_MAX || name != lastName_) {
    auto it = byName_.find(std::string(name));
    if (it == byName_.end()) {
      if (!unknownLogged_)
        wb_.AddErrorMsgFmt("Cells name the data validation \"%s\", which the file does not define.",
                           {std::string(name.substr(0, 200))});
      // One line for the whole file, as thousands of cells may carry unknown names.
      unknownLogged_ = true;
      return;
    }
    i = it->second;
    last_ = i;
    lastName_ = name;
  }
  // The ends are inclusive and cut at the sheet's limits: row 10 with 3 rows covers 10 to 12.
  const TsCellRange r{static_cast<uint32_t>(row), static_cast<uint32_t>(col),
                      static_cast<uint32_t>(std::min<uint64_t>(row + rows, kMaxRows) - 1),
                      static_cast<uint32_t>(std::min<uint64_t>(col + cols, kMaxCols) - 1)};
  TsCellRangeArray& list = ranges_[i];
  // Must be tested before the run is added. That way a definition enters used_ once per table.
  if (list.empty()) used_.push_back(i);
  // The cells of a row join the run to their left; runs join vertically when the table ends.
  AddCellRun(list, r);
}

void TOdsValidationReader::FinishSheet(TsWorksheet& sheet) {
  // Puts the validations in the order of their definitions, not of the cells met first. The order
  // matters, since the validation added first wins where ranges overlap.
  std::sort(used_.begin(), used_.end());
  for (size_t i : used_) {
    TsCellRangeArray& list = ranges_[i];
    // Runs of the same columns in consecutive rows become one range, the top-left one first.
    JoinRunsDown(list);
    TPending p;
    p.Sheet = &sheet;
    p.Def = i;
    // Copied, not moved: later tables may name the same definition.
    p.V = defs_[i].V;
    p.V.Ranges = std::move(list);
    list.clear();
    pending_.push_back(std::move(p));
  }
  for (size_t i : used_) ranges_[i].clear();
  used_.clear();
  // Forces a fresh lookup in the next table, whatever name its first cell carries.
  last_ = SIZE_MAX;
}

void TOdsValidationReader::FinishAll() {
  // Formulas may name sheets that follow their own: they are read once every sheet exists.
  for (TPending& p : pending_) {
    TsWorksheet& sheet = *p.Sheet;
    const TDef& d = defs_[p.Def];
    TsDataValidation& v = p.V;
    // front() needs at least one range. FinishSheet guarantees it, as used_ holds just definitions
    // that received cells.
    const uint32_t top = v.Ranges.front().Row1, left = v.Ranges.front().Col1;
    bool ok = true;
    if (!d.Op1.empty()) ok = ModelText(sheet, d.Op1, d.BaseRow, d.BaseCol, top, left, v.Formula1);
    // Skipped once the first operand has failed; the fallback below then keeps the second one as
    // file text.
    if (ok && !d.Op2.empty()) ok = ModelText(sheet, d.Op2, d.BaseRow, d.BaseCol, top, left, v.Formula2);
    if (!ok) {
      wb_.AddErrorMsgFmt("A data validation formula of sheet \"%s\" does not parse: \"%s\".",
                         {sheet.GetName(), (d.Op2.empty() ? d.Op1 : d.Op1 + "; " + d.Op2).substr(0, 200)});
      // An operand that was translated stays; the others keep the file's notation so that their
      // text is not lost.
      if (v.Formula1.empty()) v.Formula1 = d.Op1;
      if (v.Formula2.empty()) v.Formula2 = d.Op2;
    }
    if (sheet.DataValidations.Count() >= kMaxValidationsPerSheet) {
      wb_.AddErrorMsgFmt("Sheet \"%s\" has more than %d data validations: the rest was dropped.",
                         {sheet.GetName(), static_cast<int>(kMaxValidationsPerSheet)});
      // Goes on with the next entry, since the remaining ones may belong to other sheets.
      continue;
    }
    sheet.DataValidations.Add(std::move(v));
  }
  pending_.clear();
}

}  // namespace orla::ods
