/*
 * Turns data validations from worksheet XML into model entries and back. Both readers take the
 * formulas and ranges out of their own element layout and pass them to ReadOne, which fills one
 * TsDataValidation and adds it to the sheet, or drops it when no range is usable. Formulas are
 * held without a leading equals sign and go through FileFormula on the way out. The write side
 * leaves out attributes whose value the read side takes as the default, so a change to one
 * direction usually needs its match in the other.
 */
#include "orla/formats/ooxml/ooxml_validation.h"

#include <exception>
#include <string_view>

#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/formula/formula.h"
#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla::ooxml {

namespace {

// The file may spell a true value "1" or "true". A missing attribute reads as an empty string in
// pugixml and so counts as off.
bool IsOn(const pugi::xml_node& n, const char* name) {
  const std::string_view v = n.attribute(name).value();
  return v == "1" || v == "true";
}

// "A1:B3 D5": the ranges, each clipped to the sheet; false (logged) when none is left.
bool ReadSqref(std::string_view text, TsCellRangeArray& out, TsWorkbook* log) {
  // Set for parts that are dropped or unreadable as well as for parts that are cut, so one sqref
  // text gives at most one log line.
  bool clipped = false;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    // Only trailing spaces were left. Without this exit the empty part would fail to parse and be
    // reported as clipped.
    if (j == i) break;
    const std::string_view part = text.substr(i, j - i);
    // Moves on before the parsing, because the continue statements below would otherwise meet the
    // same part again and never end.
    i = j;
    TsCellRange r;
    if (!ParseCellRangeString(part, r.Row1, r.Col1, r.Row2, r.Col2)) {
      if (!ParseCellString(part, r.Row1, r.Col1)) {
        clipped = true;
        continue;
      }
      // A single cell such as "D5" becomes a range with equal corners.
      r.Row2 = r.Row1;
      r.Col2 = r.Col1;
    }
    // The corners are put in order before the limit test, which looks at Row1 and Col1 alone to
    // decide whether the whole range lies outside.
    if (r.Row1 > r.Row2) std::swap(r.Row1, r.Row2);
    if (r.Col1 > r.Col2) std::swap(r.Col1, r.Col2);
    if (r.Row1 >= kMaxRows || r.Col1 >= kMaxCols) {
      clipped = true;
      continue;
    }
    if (r.Row2 >= kMaxRows || r.Col2 >= kMaxCols) clipped = true;
    // A range whose last row is kMaxRows + 5 ends at kMaxRows - 1, the last valid zero-based row.
    r.Row2 = std::min(r.Row2, kMaxRows - 1);
    r.Col2 = std::min(r.Col2, kMaxCols - 1);
    out.push_back(r);
  }
  if (clipped && log)
    log->AddErrorMsgFmt("Data validation range \"%s\" lies partly outside the sheet: clipped.",
                        {std::string(text.substr(0, 200))});
  return !out.empty();
}

// "\"a,b,\"\"c\"\"\"" -> a | b | "c". False when the text is no quoted list.
bool ReadInlineList(const std::string& text, std::vector<std::string>& items, TsWorkbook* log) {
  // On false the caller keeps the text as a source formula, for example a cell range. A lone quote
  // has size 1 and is refused too, since it cannot be both the opening and the closing one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  std::string item;
  bool cut = false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const char ch = text[i];
    // The bound i + 2 < size keeps the closing quote out of a pair. In "a"" (four characters) the
    // quote at index 2 would need index 4, so it is added as a plain character.
    if (ch == '"' && i + 2 < text.size() && text[i + 1] == '"') {
      item += '"';
      ++i;
    } else if (ch == ',') {
      // This comma would complete one item more than the limit, so reading stops here and the
      // last-item step below is skipped.
      if (items.size() >= kMaxValidationListItems) {
        cut = true;
        break;
      }
      items.push_back(std::move(item));
      item.clear();
    } else {
      item += ch;
    }
  }
  // The last item has no comma after it and is added here. A text of just two quotes therefore
  // gives one empty item, not an empty list.
  if (!cut) {
    if (items.size() < kMaxValidationListItems) items.push_back(std::move(item));
    else cut = true;
  }
  if (cut && log)
    log->AddErrorMsgFmt("A data validation list has more than %d items: the rest was dropped.",
                        {static_cast<int>(kMaxValidationListItems)});
  return true;
}

// pugixml gives an empty string for a missing node, so callers can pass an absent formula2 without
// a test.
std::string FormulaText(const pugi::xml_node& n) {
  std::string s = n.text().get();
  if (!s.empty() && s.front() == '=') s.erase(0, 1);
  return s;
}

// One <dataValidation> (main or extension form: the formulas and the ranges come as given).
void ReadOne(const pugi::xml_node& n, const std::string& f1, const std::string& f2,
             std::string_view sqref, TsWorksheet& sheet, bool& overflowLogged) {
  TsWorkbook* log = sheet.Workbook;
  // The limit counts what the sheet already holds, so the main and the extension reader share it.
  // The log flag belongs to the caller, which keeps the message to one per reader call.
  if (sheet.DataValidations.Count() >= kMaxValidationsPerSheet) {
    if (!overflowLogged && log)
      log->AddErrorMsgFmt("Sheet \"%s\" has more than %d data validations: the rest was dropped.",
                          {sheet.GetName(), static_cast<int>(kMaxValidationsPerSheet)});
    overflowLogged = true;
    return;
  }
  TsDataValidation v;
  if (!ReadSqref(sqref, v.Ranges, log)) return;
  const std::string_view type = n.attribute("type").value();
  if (type.empty() || type == "none") v.Kind = TsValidationKind::Any;
  else if (!ValidationKindFromName(type, v.Kind)) {
    if (log) log->AddErrorMsgFmt("Unknown data validation type \"%s\" was read as any value.", {std::string(type)});
    v.Kind = TsValidationKind::Any;
  }
  const std::string_view op = n.attribute("operator").value();
  // An unknown operator becomes Between without a log line, unlike an unknown type.
  if (!op.empty() && !ValidationOperatorFromName(op, v.Operator))
    v.Operator = TsValidationOperator::Between;
  const std::string_view style = n.attribute("errorStyle").value();
  if (!style.empty() && !ValidationErrorStyleFromName(style, v.ErrorStyle))
    v.ErrorStyle = TsValidationErrorStyle::Stop;
  v.AllowBlank = IsOn(n, "allowBlank");
  // The format's flag hides the in-cell arrow when set.
  v.ShowDropdown = !IsOn(n, "showDropDown");
  v.ShowInputMessage = IsOn(n, "showInputMessage");
  v.ShowErrorMessage = IsOn(n, "showErrorMessage");
  v.InputTitle = n.attribute("promptTitle").value();
  v.InputMessage = n.attribute("prompt").value();
  v.ErrorTitle = n.attribute("errorTitle").value();
  v.ErrorMessage = n.attribute("error").value();
  // Quoted text is split only for the list kind; for other kinds it stays a formula. Evaluation
  // stops at the kind test, so ListItems is not touched for them.
  if (v.Kind == TsValidationKind::List && ReadInlineList(f1, v.ListItems, log)) {
    // inline items; no source formula
  } else {
    v.Formula1 = f1;
    // TwoOperands is asked only now, with the kind and operator already set; a second formula that
    // the rule does not use is dropped.
    if (v.TwoOperands()) v.Formula2 = f2;
  }
  sheet.DataValidations.Add(std::move(v));
}

// Model text in the file's notation (function prefixes for the newer functions).
std::string FileFormula(const TsWorksheet& sheet, const std::string& text, uint32_t row,
                        uint32_t col) {
  // Falls back to the text as it stands when there is no engine, the parse gives nothing or an
  // exception is thrown, so one unreadable formula does not stop the save.
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (!engine || text.empty()) return text;
  try {
    if (auto f = engine->Parse(sheet, text, false))
      return engine->ToDialectText(sheet, *f, fdExcelA1, row, col);
  } catch (const std::exception&) {
  }
  return text;
}

// Empty values are left out.
void AppendSetAttr(std::string& out, const char* name, const std::string& value) {
  if (!value.empty()) AppendAttr(out, name, value);
}

}  // namespace

void ReadDataValidations(const pugi::xml_node& node, TsWorksheet& sheet) {
  bool overflow = false;
  for (pugi::xml_node n : node.children()) {
    if (n.type() != pugi::node_element || LocalName(n.name()) != "dataValidation") continue;
    ReadOne(n, FormulaText(Child(n, "formula1")), FormulaText(Child(n, "formula2")),
            n.attribute("sqref").value(), sheet, overflow);
  }
}

void ReadExtDataValidations(const pugi::xml_node& extLst, TsWorksheet& sheet) {
  // Declared outside both loops so that several extension entries together log the overflow once.
  bool overflow = false;
  for (pugi::xml_node ext : extLst.children()) {
    pugi::xml_node dvs = Child(ext, "dataValidations");
    // An extension list also holds entries for other features; those have no such child and are
    // passed over.
    if (!dvs) continue;
    for (pugi::xml_node n : dvs.children()) {
      if (n.type() != pugi::node_element || LocalName(n.name()) != "dataValidation") continue;
      // <x14:formula1><xm:f>...</xm:f></x14:formula1> and <xm:sqref>.
      const std::string f1 = FormulaText(Child(Child(n, "formula1"), "f"));
      const std::string f2 = FormulaText(Child(Child(n, "formula2"), "f"));
      const std::string sqref = Child(n, "sqref").text().get();
      ReadOne(n, f1, f2, sqref, sheet, overflow);
    }
  }
}

void AppendDataValidations(std::string& out, const TsWorksheet& sheet) {
  const TsDataValidations& dvs = sheet.DataValidations;
  if (dvs.Empty()) return;
  // The count is written ahead of the loop, so the loop has to write one element for each stored
  // validation and must not skip an entry.
  out += "<dataValidations count=\"" + std::to_string(dvs.Count()) + "\">";
  for (const TsDataValidation& v : dvs.Items()) {
    out += "<dataValidation";
    if (v.Kind != TsValidationKind::Any) {
      out += " type=\"";
      out += ValidationKindName(v.Kind);
      out += '"';
    }
    if (v.UsesOperator() && v.Operator != TsValidationOperator::Between) {
      out += " operator=\"";
      out += ValidationOperatorName(v.Operator);
      out += '"';
    }
    if (v.ErrorStyle != TsValidationErrorStyle::Stop) {
      out += " errorStyle=\"";
      out += ValidationErrorStyleName(v.ErrorStyle);
      out += '"';
    }
    if (v.AllowBlank) out += " allowBlank=\"1\"";
    // Inverted like in ReadOne: the attribute appears when the arrow is not to be shown.
    if (!v.ShowDropdown) out += " showDropDown=\"1\"";
    if (v.ShowInputMessage) out += " showInputMessage=\"1\"";
    if (v.ShowErrorMessage) out += " showErrorMessage=\"1\"";
    AppendSetAttr(out, "errorTitle", v.ErrorTitle);
    AppendSetAttr(out, "error", v.ErrorMessage);
    AppendSetAttr(out, "promptTitle", v.InputTitle);
    AppendSetAttr(out, "prompt", v.InputMessage);
    out += " sqref=\"";
    bool first = true;
    for (const TsCellRange& r : v.Ranges) {
      // Ranges set through the model have not passed through ReadSqref, so the sheet limits are
      // applied again here.
      if (r.Row1 >= kMaxRows || r.Col1 >= kMaxCols) continue;
      if (!first) out += ' ';
      first = false;
      out += GetCellRangeString(r.Row1, r.Col1, std::min(r.Row2, kMaxRows - 1),
                                std::min(r.Col2, kMaxCols - 1), rfAllRel, true);
    }
    out += "\">";
    // Reverses ReadInlineList: the items a and "c" are joined as "a,""c""" with the inner quotes
    // doubled, and only then escaped for XML.
    if (v.Kind == TsValidationKind::List && !v.ListItems.empty()) {
      std::string list = "\"";
      for (size_t i = 0; i < v.ListItems.size(); ++i) {
        if (i) list += ',';
        for (char ch : v.ListItems[i]) {
          if (ch == '"') list += '"';
          list += ch;
        }
      }
      list += '"';
      out += "<formula1>";
      AppendXMLText(out, list);
      out += "</formula1>";
    } else if (!v.Formula1.empty()) {
      out += "<formula1>";
      AppendXMLText(out, FileFormula(sheet, v.Formula1, v.BaseRow(), v.BaseCol()));
      out += "</formula1>";
      // The second formula is nested under the first, so it is not written without one.
      if (v.UsesOperator() && v.TwoOperands() && !v.Formula2.empty()) {
        out += "<formula2>";
        AppendXMLText(out, FileFormula(sheet, v.Formula2, v.BaseRow(), v.BaseCol()));
        out += "</formula2>";
      }
    }
    out += "</dataValidation>";
  }
  out += "</dataValidations>";
}

}  // namespace orla::ooxml
