#include "formula/workbook_context.h"

#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {

int32_t TsWorkbookFormulaContext::FormulaSheetIndex(std::string_view name) const {
  return workbook_.GetWorksheetIndexByName(name);
}

const std::string* TsWorkbookFormulaContext::FormulaSheetName(int32_t index) const {
  const TsWorksheet* sheet = workbook_.GetWorksheetByIndex(index);
  return sheet ? &sheet->GetName() : nullptr;
}

}  // namespace orla
