/*
 * Connects the formula code to a workbook: parsing and printing go through
 * TsWorkbookFormulaContext, calculation through TsWorkbookCalcBook. Both hold only a reference, so
 * the workbook has to outlive them, and each request is looked up in it anew. Sheets are addressed
 * by index, and an index without a sheet gives null or does nothing. TsWorkbookRecalc::CalcSheet
 * uses the calculation view to compute one sheet.
 */
#include "orla/formula/workbook_context.h"

#include <vector>

#include "orla/formula/calc.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

int32_t TsWorkbookFormulaContext::FormulaSheetIndex(std::string_view name) const {
  return workbook_.GetWorksheetIndexByName(name);
}

const std::string* TsWorkbookFormulaContext::FormulaSheetName(int32_t index) const {
  const TsWorksheet* sheet = workbook_.GetWorksheetByIndex(index);
  // Points at the sheet's own name rather than a copy, so it must not be kept beyond the sheet's
  // life.
  return sheet ? &sheet->GetName() : nullptr;
}

// Parsing text that names another workbook adds it to the list: a change of the workbook
// through a context that is otherwise read-only.
TsExternalLinks* TsWorkbookFormulaContext::FormulaExternalLinks() const {
  return &const_cast<TsWorkbook&>(workbook_).ExternalLinks();
}

const TsTables* TsWorkbookFormulaContext::FormulaTables() const { return &workbook_.Tables(); }

const TsTables* TsWorkbookCalcBook::FormulaTables() const { return &workbook_.Tables(); }

TsExternalLinks* TsWorkbookCalcBook::FormulaExternalLinks() const {
  return &workbook_.ExternalLinks();
}

int32_t TsWorkbookCalcBook::FormulaSheetIndex(std::string_view name) const {
  return workbook_.GetWorksheetIndexByName(name);
}

const std::string* TsWorkbookCalcBook::FormulaSheetName(int32_t index) const {
  const TsWorksheet* sheet = workbook_.GetWorksheetByIndex(index);
  return sheet ? &sheet->GetName() : nullptr;
}

// Calculates every formula of one sheet, changed or not, by passing them to CalcPendingFormulas
// directly instead of going through Engine.
void TsWorkbookRecalc::CalcSheet(int32_t sheet) {
  TsFormulas* formulas = Book.CalcSheetFormulas(sheet);
  if (!formulas) return;
  // Lookup caches filled by an earlier calculation could hold values that have changed since, so
  // they go before anything is evaluated.
  Book.CalcDropLookupCaches();
  std::vector<TsSheetFormula> list;
  list.reserve(formulas->Count());
  formulas->ForEach([&](TsFormula* f) {
    // The whole sheet is reset and listed before the first evaluation; a formula that refers to a
    // later one would otherwise meet the state left by the previous run.
    f->CalcState = 0;
    list.push_back({sheet, f});
  });
  CalcPendingFormulas(Book, list);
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

const TsCriteriaSettings* TsWorkbookCalcBook::CalcCriteriaSettings() const {
  return &workbook_.CriteriaSettings;
}

void TsWorkbookCalcBook::CalcErrorMsg(std::string msg) { workbook_.AddErrorMsg(std::move(msg)); }

bool TsWorkbookCalcBook::CalcIgnoreFormulas() const {
  return workbook_.Options.Contains(boIgnoreFormulas);
}

// Null both for an unknown name and for a name without a parsed formula. The defined name keeps
// ownership of the result.
const TsCompiledFormula* TsWorkbookCalcBook::CalcNameFormula(std::string_view name,
                                                             int32_t sheet) const {
  const TsDefinedName* n = workbook_.FindDefinedName(name, sheet);
  return n ? n->Parsed.get() : nullptr;
}

TCell* TsWorkbookCalcBook::CalcGetCell(int32_t sheet, uint32_t row, uint32_t col) {
  TsWorksheet* s = workbook_.GetWorksheetByIndex(sheet);
  return s ? s->GetCell(row, col) : nullptr;
}

// A sheet index that no longer resolves is ignored, so callers need no check of their own.
void TsWorkbookCalcBook::CalcCellChanged(int32_t sheet, uint32_t row, uint32_t col) {
  if (TsWorksheet* s = workbook_.GetWorksheetByIndex(sheet)) s->ChangedCell(row, col);
}

void TsWorkbookCalcBook::CalcWriteHyperlink(int32_t sheet, TCell& cell,
                                            const std::string& target) {
  if (TsWorksheet* s = workbook_.GetWorksheetByIndex(sheet)) s->WriteHyperlink(&cell, target);
}

// Nothing is counted here: each call goes straight to the workbook, so the caller has to pair
// every lock with an unlock.
void TsWorkbookCalcBook::CalcLockFormulas(bool lock) {
  if (lock)
    workbook_.LockFormulas();
  else
    workbook_.UnlockFormulas();
}

TsFormulaEnv SheetFormulaEnv(const TsWorksheet& sheet, const TsFormulaContext* context) {
  TsFormulaEnv env;
  env.Context = context;
  // A sheet that belongs to no workbook has no index and gets -1. The context is only borrowed and
  // must live as long as the environment is used.
  env.SheetIndex = sheet.Workbook ? sheet.Workbook->GetWorksheetIndex(&sheet) : -1;
  return env;
}

}  // namespace orla
