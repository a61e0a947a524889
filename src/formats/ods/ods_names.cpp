// Defined names in OpenDocument: table:named-range (a cell range address) and
// table:named-expression (a formula), the workbook's after the tables, a sheet's own inside
// its table:table.
#include <algorithm>
#include <string>

#include "orla/formats/ods/ods.h"
#include "orla/formula/formula.h"
#include "orla/formula/parser.h"
#include "orla/formula/workbook_context.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// "of:=0.2", "msoxl:=A1", "=A1" and "A1" alike: the namespace and the "=" go.
std::string StripFormulaPrefix(std::string_view text) {
  size_t colon = text.find(':');
  size_t eq = text.find('=');
  if (colon != std::string_view::npos && eq == colon + 1) text.remove_prefix(eq + 1);
  else if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  return std::string(text);
}

// "$Sheet1.$B$1", "$'My sheet'.B1": the cell; A1 when there is none or it does not read.
void ReadBaseCell(std::string_view text, uint32_t& row, uint32_t& col) {
  row = col = 0;
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  std::string sheet;
  if (!ParseSheetCellString(text, sheet, row, col, '.')) row = col = 0;
}

}  // namespace

void TsSpreadOpenDocReader::ReadNamedExpressions(const pugi::xml_node& node, TsWorksheet* scope) {
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view kind = n.name();
    const std::string name = n.attribute("table:name").value();
    uint32_t baseRow, baseCol;
    ReadBaseCell(n.attribute("table:base-cell-address").value(), baseRow, baseCol);
    // The print area has its own place in the sheet's page layout.
    if (name == "_xlnm.Print_Area" || name == "_xlnm.Print_Titles") continue;
    if (kind == "table:named-range") {
      std::string range = n.attribute("table:cell-range-address").value();
      FPendingNames.push_back({name, scope, "[" + range + "]", baseRow, baseCol});
    } else if (kind == "table:named-expression") {
      FPendingNames.push_back({name, scope,
                               StripFormulaPrefix(n.attribute("table:expression").value()),
                               baseRow, baseCol});
    }
  }
}

void TsSpreadOpenDocReader::ApplyPendingNames() {
  if (FPendingNames.empty() || FWorkbook->GetWorksheetCount() == 0) {
    FPendingNames.clear();
    return;
  }
  TsWorkbookFormulaContext context(*FWorkbook);
  const TsFormulaEngine& engine = FormulaEngine();
  for (const TPendingName& p : FPendingNames) {
    const int32_t scope = p.Scope ? FWorkbook->GetWorksheetIndex(p.Scope) : -1;
    const TsWorksheet& sheet = *FWorkbook->GetWorksheetByIndex(scope < 0 ? 0 : scope);
    TsFormulaEnv env = SheetFormulaEnv(sheet, &context);
    env.Dialect = fdOpenDocument;
    env.ListSeparator = ';';
    std::string text;
    try {
      std::shared_ptr<TsCompiledFormula> parsed = ParseFormula(p.Text, env);
      if (parsed) {
        // The model keeps relative references relative to A1.
        ShiftNameReferences(*parsed, -int64_t{p.BaseRow}, -int64_t{p.BaseCol});
        text = engine.ToText(sheet, *parsed);
      }
    } catch (const std::exception& e) {
      // Kept as it was written: the name gives #NAME? where it is used.
      text = p.Text;
      FWorkbook->AddErrorMsgFmt("Formula error in the defined name \"%s\": %s", {p.Name, e.what()});
    }
    try {
      FWorkbook->AddDefinedName(p.Name, text, scope);
    } catch (const EReVuriradedoz& e) {
      FWorkbook->AddErrorMsg(e.what());
    }
  }
  FPendingNames.clear();
}

std::string TsSpreadOpenDocWriter::NamedExpressionsXML(int32_t scope) const {
  std::string out;
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(scope < 0 ? 0 : scope);
  if (!sheet) return out;
  const std::string sheetName = "$" + QuoteFormulaSheetName(sheet->GetName()) + ".";
  for (const TsDefinedName& n : FWorkbook->DefinedNames().Items()) {
    if (n.Scope != scope || IsAutoFilterName(*FWorkbook, n)) continue;
    std::string ods;
    bool range = false;
    uint32_t baseRow = 0, baseCol = 0;
    if (n.Parsed && engine) {
      // Relative references point from a base cell placed so that they all fall on the
      // sheet: "left of the cell" is A1 from B1, not the last column from A1.
      NameReferencesBase(*n.Parsed, baseRow, baseCol);
      if (baseRow != 0 || baseCol != 0) {
        TsCompiledFormula moved = *n.Parsed;
        ShiftNameReferences(moved, baseRow, baseCol);
        ods = engine->ToDialectText(*sheet, moved, fdOpenDocument, 0, 0);
      } else {
        ods = engine->ToDialectText(*sheet, *n.Parsed, fdOpenDocument, 0, 0);
      }
      const TsFormulaNode& root = n.Parsed->Node(n.Parsed->Root());
      // One reference that names its sheet is a named range.
      range = (root.Kind == nkCell || root.Kind == nkRange) && root.Is3D && root.Error == errOK &&
              ods.size() > 2 && ods.front() == '[' && ods.back() == ']';
    } else {
      ods = n.Formula;
    }
    out += range ? "<table:named-range table:name=\"" : "<table:named-expression table:name=\"";
    AppendXMLText(out, n.Name);
    out += "\" table:base-cell-address=\"";
    AppendXMLText(out, sheetName + GetCellString(baseRow, baseCol, {}));
    if (range) {
      out += "\" table:cell-range-address=\"$";
      AppendXMLText(out, ods.substr(1, ods.size() - 2));
    } else {
      out += "\" table:expression=\"of:=";
      AppendXMLText(out, ods);
    }
    out += "\"/>";
  }
  return out;
}

}  // namespace orla
