// Data validations written to content.xml: the definitions before the tables, and the sweep
// that tells the table writer which validation each cell of a row carries.
#include <algorithm>
#include <exception>

#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_validation.h"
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

// Model text (written from the validation's top-left cell) as OpenFormula text; the text
// itself when it does not parse.
std::string OdsOperand(const TsWorksheet& sheet, const std::string& text) {
  // An empty operand would leave a condition such as "cell-content()>" that ParseCondition refuses
  // on reading, so a zero takes its place.
  if (text.empty()) return "0";
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  // Without an engine the text goes out as the model holds it.
  if (!engine || !sheet.Workbook) return text;
  try {
    TsWorkbookFormulaContext context(*sheet.Workbook);
    TsFormulaEnv env = SheetFormulaEnv(sheet, &context);
    std::shared_ptr<TsCompiledFormula> f = ParseFormula(text, env);
    if (f) return engine->ToDialectText(sheet, *f, fdOpenDocument, 0, 0);
  } catch (const std::exception&) {
  }
  return text;
}

std::string ValueCondition(const TsWorksheet& sheet, const TsDataValidation& v,
                           const std::string& subject) {
  // Two operands use the function form with both in one pair of parentheses:
  // "cell-content-is-between(1,10)".
  if (v.TwoOperands())
    return subject + (v.Operator == TsValidationOperator::Between ? "-is-between(" : "-is-not-between(") +
           OdsOperand(sheet, v.Formula1) + "," + OdsOperand(sheet, v.Formula2) + ")";
  // Indexed by the numeric value of the operator, so the entries have to follow the order of the
  // enumeration. The two empty ones hold the places of operators that yield no sign here.
  static constexpr const char* kOps[] = {"", "", "=", "!=", ">", "<", ">=", "<="};
  return subject + "()" + kOps[static_cast<int>(v.Operator)] + OdsOperand(sheet, v.Formula1);
}

// The table:condition, "" for any value.
std::string Condition(const TsWorksheet& sheet, const TsDataValidation& v, bool& truncated) {
  using K = TsValidationKind;
  switch (v.Kind) {
    case K::Any: return {};
    case K::List: {
      // Without literal items the source is a formula or range, written without added quotes; the
      // reader tells the two forms apart by a leading quote.
      if (v.ListItems.empty()) return "of:cell-content-is-in-list(" + OdsOperand(sheet, v.Formula1) + ")";
      std::string out = "of:cell-content-is-in-list(";
      const size_t n = std::min(v.ListItems.size(), kMaxValidationListItems);
      // Combined with |= so that a later short list does not clear the mark set by an earlier long
      // one.
      truncated |= n < v.ListItems.size();
      for (size_t i = 0; i < n; ++i) {
        if (i) out += ';';
        out += '"';
        for (char ch : v.ListItems[i]) {
          // A quote inside an item is doubled, which Unquote reverses: a"b is written as "a""b".
          if (ch == '"') out += '"';
          out += ch;
        }
        out += '"';
      }
      return out + ")";
    }
    case K::Custom: return "of:is-true-formula(" + OdsOperand(sheet, v.Formula1) + ")";
    case K::TextLength: return "of:" + ValueCondition(sheet, v, "cell-content-text-length");
    case K::WholeNumber:
    case K::Decimal:
    case K::Date:
    case K::Time: break;
  }
  // The break above leaves just these four kinds. A whole number from 1 to 10 gives
  // "of:cell-content-is-whole-number() and cell-content-is-between(1,10)".
  const char* type = v.Kind == K::WholeNumber ? "whole-number"
                     : v.Kind == K::Decimal   ? "decimal-number"
                     : v.Kind == K::Date      ? "date"
                                              : "time";
  // One namespace prefix for the whole condition, as other programs write and read it.
  return std::string("of:cell-content-is-") + type + "() and " +
         ValueCondition(sheet, v, "cell-content");
}

void AppendMessage(std::string& out, const char* element, const std::string& title,
                   const std::string& text, bool display, const char* type) {
  out += "<table:";
  out += element;
  out += " table:title=\"";
  AppendXMLText(out, title);
  out += "\" table:display=\"";
  out += display ? "true\"" : "false\"";
  // The help message passes a null type, as the attribute belongs to the error message alone.
  if (type) {
    out += " table:message-type=\"";
    out += type;
    out += '"';
  }
  out += '>';
  if (!text.empty()) {
    size_t from = 0;
    // Writes one paragraph per line, empty lines included: "a", an empty line and "b" become three
    // paragraphs, which Paragraphs joins back with line breaks.
    while (true) {
      const size_t nl = text.find('\n', from);
      out += "<text:p>";
      AppendXMLText(out, text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
      out += "</text:p>";
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
  }
  out += "</table:";
  out += element;
  out += '>';
}

}  // namespace

std::string ValidationName(int32_t sheet, size_t index) {
  // Both numbers start at 1 in the name: sheet 0, index 2 gives "val1_3".
  return "val" + std::to_string(sheet + 1) + "_" + std::to_string(index + 1);
}

std::string ContentValidationsXML(const TsWorkbook& workbook) {
  std::string out;
  bool truncated = false;
  for (int32_t s = 0; s < workbook.GetWorksheetCount(); ++s) {
    const TsWorksheet& sheet = *workbook.GetWorksheetByIndex(s);
    const std::string sheetName = QuoteFormulaSheetName(sheet.GetName());
    for (size_t i = 0; i < sheet.DataValidations.Count(); ++i) {
      const TsDataValidation& v = sheet.DataValidations.At(i);
      // A validation without cells is left out, but its index stays used. The names thus still
      // agree with those TOdsValidationSweep gives by position.
      if (v.Ranges.empty()) continue;
      out += "<table:content-validation table:name=\"" + ValidationName(s, i) + '"';
      // A validation that allows any value has no condition; the attribute is left out and the
      // reader then keeps its default.
      if (const std::string cond = Condition(sheet, v, truncated); !cond.empty()) {
        out += " table:condition=\"";
        AppendXMLText(out, cond);
        out += '"';
      }
      out += v.AllowBlank ? " table:allow-empty-cell=\"true\"" : " table:allow-empty-cell=\"false\"";
      if (v.Kind == TsValidationKind::List)
        out += v.ShowDropdown ? " table:display-list=\"unsorted\"" : " table:display-list=\"none\"";
      // Relative references in the operands count from this cell. The reader compares it with the
      // top-left cell of the first range and shifts the formula when they differ.
      out += " table:base-cell-address=\"";
      AppendXMLText(out, sheetName + "." + GetCellString(v.BaseRow(), v.BaseCol(), {}));
      out += "\">";
      AppendMessage(out, "help-message", v.InputTitle, v.InputMessage, v.ShowInputMessage, nullptr);
      // Indexed by the numeric value of the error style, so the order has to match the
      // enumeration.
      static constexpr const char* kTypes[] = {"stop", "warning", "information"};
      AppendMessage(out, "error-message", v.ErrorTitle, v.ErrorMessage, v.ShowErrorMessage,
                    kTypes[static_cast<int>(v.ErrorStyle)]);
      out += "</table:content-validation>";
    }
  }
  // Logged once for the whole workbook, however many lists were cut.
  if (truncated)
    const_cast<TsWorkbook&>(workbook).AddErrorMsgFmt(
        "A data validation list has more than %d items: the rest was not written.",
        {static_cast<int>(kMaxValidationListItems)});
  // With no validations the result stays empty, so that no empty wrapper element is written.
  return out.empty() ? out : "<table:content-validations>" + out + "</table:content-validations>";
}

// Prepares the sweep for one sheet, replacing what the previous sheet left. sheetIndex must be the
// sheet's index in the workbook, or the cells would name definitions that ContentValidationsXML
// gave to another sheet.
void TOdsValidationSweep::Start(const TsWorksheet& sheet, int32_t sheetIndex) {
  Reset();
  names_.clear();
  const TsDataValidations& dvs = sheet.DataValidations;
  for (size_t i = 0; i < dvs.Count(); ++i) {
    // One name for each validation, even one without ranges, because Name uses the item number as
    // the index into this list.
    names_.push_back(ValidationName(sheetIndex, i));
    Add(static_cast<uint32_t>(i), dvs.At(i).Ranges);
  }
  Finish();
}

}  // namespace orla::ods
