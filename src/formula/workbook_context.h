// Sheet names of a workbook as a formula sees them.
#pragma once

#include "formula/formula.h"

namespace orla {

class TsWorkbook;

class TsWorkbookFormulaContext : public TsFormulaContext {
 public:
  explicit TsWorkbookFormulaContext(const TsWorkbook& workbook) : workbook_(workbook) {}
  int32_t FormulaSheetIndex(std::string_view name) const override;
  const std::string* FormulaSheetName(int32_t index) const override;

 private:
  const TsWorkbook& workbook_;
};

}  // namespace orla
