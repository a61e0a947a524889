// A workbook as formulas see it: its sheet names for parsing and printing, and its sheets,
// settings and error log for calculation.
#pragma once

#include "formula/eval.h"
#include "formula/formula.h"

namespace orla {

class TsWorkbook;
class TsWorksheet;

class TsWorkbookFormulaContext : public TsFormulaContext {
 public:
  explicit TsWorkbookFormulaContext(const TsWorkbook& workbook) : workbook_(workbook) {}
  int32_t FormulaSheetIndex(std::string_view name) const override;
  const std::string* FormulaSheetName(int32_t index) const override;

 private:
  const TsWorkbook& workbook_;
};

// The calculation's view of a workbook: results are written through the sheets (GetCell,
// ChangedCell) under the workbook's formula lock, log lines go to its error log.
class TsWorkbookCalcBook : public TsCalcBook {
 public:
  explicit TsWorkbookCalcBook(TsWorkbook& workbook) : workbook_(workbook) {}

  int32_t FormulaSheetIndex(std::string_view name) const override;
  const std::string* FormulaSheetName(int32_t index) const override;
  int32_t CalcSheetCount() const override;
  TsCells* CalcSheetCells(int32_t sheet) const override;
  TsFormulas* CalcSheetFormulas(int32_t sheet) const override;
  TsWorksheet* CalcWorksheet(int32_t sheet) const override;
  const TFormatSettings& CalcFormatSettings() const override;
  void CalcErrorMsg(std::string msg) override;
  bool CalcIgnoreFormulas() const override;
  TCell* CalcGetCell(int32_t sheet, uint32_t row, uint32_t col) override;
  void CalcCellChanged(int32_t sheet, uint32_t row, uint32_t col) override;
  void CalcLockFormulas(bool lock) override;

 private:
  TsWorkbook& workbook_;
};

// Calculates one formula record of a sheet of a workbook (and first the formulas it needs) and
// writes the result into its cell: the workbook's formula calculation procedure.
void CalcWorksheetFormula(TsWorksheet& sheet, TsFormula& formula);

}  // namespace orla
