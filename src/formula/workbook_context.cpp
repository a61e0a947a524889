#include "formula/workbook_context.h"

#include "formula/calc.h"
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

// ---------------------------------------------------------------------------------------------
// TsWorkbookCalcBook

int32_t TsWorkbookCalcBook::FormulaSheetIndex(std::string_view name) const {
  return workbook_.GetWorksheetIndexByName(name);
}

const std::string* TsWorkbookCalcBook::FormulaSheetName(int32_t index) const {
  const TsWorksheet* sheet = workbook_.GetWorksheetByIndex(index);
  return sheet ? &sheet->GetName() : nullptr;
}

int32_t TsWorkbookCalcBook::CalcSheetCount() const { return workbook_.GetWorksheetCount(); }

TsCells* TsWorkbookCalcBook::CalcSheetCells(int32_t sheet) const {
  TsWorksheet* s = workbook_.GetWorksheetByIndex(sheet);
  return s ? &s->Cells : nullptr;
}

TsFormulas* TsWorkbookCalcBook::CalcSheetFormulas(int32_t sheet) const {
  TsWorksheet* s = workbook_.GetWorksheetByIndex(sheet);
  return s ? &s->Formulas : nullptr;
}

TsWorksheet* TsWorkbookCalcBook::CalcWorksheet(int32_t sheet) const {
  return workbook_.GetWorksheetByIndex(sheet);
}

const TFormatSettings& TsWorkbookCalcBook::CalcFormatSettings() const {
  return workbook_.FormatSettings;
}

void TsWorkbookCalcBook::CalcErrorMsg(std::string msg) { workbook_.AddErrorMsg(std::move(msg)); }

bool TsWorkbookCalcBook::CalcIgnoreFormulas() const {
  return workbook_.Options.Contains(boIgnoreFormulas);
}

TCell* TsWorkbookCalcBook::CalcGetCell(int32_t sheet, uint32_t row, uint32_t col) {
  TsWorksheet* s = workbook_.GetWorksheetByIndex(sheet);
  return s ? s->GetCell(row, col) : nullptr;
}

void TsWorkbookCalcBook::CalcCellChanged(int32_t sheet, uint32_t row, uint32_t col) {
  if (TsWorksheet* s = workbook_.GetWorksheetByIndex(sheet)) s->ChangedCell(row, col);
}

void TsWorkbookCalcBook::CalcLockFormulas(bool lock) {
  if (lock) workbook_.LockFormulas();
  else workbook_.UnlockFormulas();
}

void CalcWorksheetFormula(TsWorksheet& sheet, TsFormula& formula) {
  TsWorkbook* wb = sheet.Workbook;
  if (!wb) return;
  int32_t index = wb->GetWorksheetIndex(&sheet);
  if (index < 0) return;
  TsWorkbookCalcBook book(*wb);
  CalcFormula(book, index, &formula);
}

}  // namespace orla
