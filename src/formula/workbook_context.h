// A workbook as formulas see it: sheet names for parsing and printing, and the sheets' cell
// and formula stores for calculation.
#pragma once

#include "orla/formula/eval.h"
#include "orla/formula/recalc.h"
#include "orla/formula/formula.h"
#include "orla/model/formula_engine.h"

namespace orla {

class TsWorkbook;

class TsWorkbookFormulaContext : public TsFormulaContext {
 public:
  explicit TsWorkbookFormulaContext(const TsWorkbook& workbook) : workbook_(workbook) {}
  int32_t FormulaSheetIndex(std::string_view name) const override;
  const std::string* FormulaSheetName(int32_t index) const override;
  TsExternalLinks* FormulaExternalLinks() const override;
  const TsTables* FormulaTables() const override;

 private:
  const TsWorkbook& workbook_;
};

// The calculation's view of a workbook: results are written through the sheets' cells with
// the workbook's formulas locked, and each written cell is notified (which does not
// recalculate again while the calculation runs).
class TsWorkbookCalcBook : public TsCalcBook {
 public:
  explicit TsWorkbookCalcBook(TsWorkbook& workbook) : workbook_(workbook) {}

  int32_t FormulaSheetIndex(std::string_view name) const override;
  const std::string* FormulaSheetName(int32_t index) const override;
  TsExternalLinks* FormulaExternalLinks() const override;
  const TsTables* FormulaTables() const override;
  int32_t CalcSheetCount() const override;
  TsCells* CalcSheetCells(int32_t sheet) const override;
  TsFormulas* CalcSheetFormulas(int32_t sheet) const override;
  TsWorksheet* CalcWorksheet(int32_t sheet) const override;
  const TFormatSettings& CalcFormatSettings() const override;
  const TsCriteriaSettings* CalcCriteriaSettings() const override;
  void CalcErrorMsg(std::string msg) override;
  bool CalcIgnoreFormulas() const override;
  const TsCompiledFormula* CalcNameFormula(std::string_view name, int32_t sheet) const override;
  TCell* CalcGetCell(int32_t sheet, uint32_t row, uint32_t col) override;
  void CalcCellChanged(int32_t sheet, uint32_t row, uint32_t col) override;
  void CalcWriteHyperlink(int32_t sheet, TCell& cell, const std::string& target) override;
  void CalcLockFormulas(bool lock) override;

 private:
  TsWorkbook& workbook_;
};

// The calculation state a workbook keeps between edits: its view for the engine and the
// dependency index.
struct TsWorkbookRecalc final : TsWorkbookCalculator {
  explicit TsWorkbookRecalc(TsWorkbook& workbook) : Book(workbook) {}
  void FullRecalc(bool evaluateUnknown) override { Engine.FullRecalc(evaluateUnknown); }
  void Recalc() override { Engine.Recalc(); }
  void DropChanges() override { Engine.DropChanges(); }
  void CellChanged(int32_t sheet, uint32_t row, uint32_t col) override {
    Engine.CellChanged(sheet, row, col);
  }
  uint64_t Evaluations() const override { return Book.CalcEvaluations; }
  bool HasPendingChanges() const override { return Engine.HasPendingChanges(); }
  void WindowMoved(int32_t sheet, uint32_t row1, uint32_t col1, uint32_t row2,
                   uint32_t col2) override {
    Engine.WindowMoved(sheet, row1, col1, row2, col2);
  }
  void CalcSheet(int32_t sheet) override;
  void NamesChanged() override { Engine.Invalidate(); }
  void RowsColsChanged(const TsRowColChange& change) override { Engine.RowsColsChanged(change); }
  void SheetMoved(int32_t from, int32_t to) override { Engine.SheetMoved(from, to); }
  void SheetAdded(int32_t index) override { Engine.SheetAdded(index); }
  void SheetRemoved(int32_t index) override { Engine.SheetRemoved(index); }

  TsWorkbookCalcBook Book;
  TsRecalcEngine Engine{Book};
};

// Where a formula of the sheet is parsed and printed: the workbook's sheet names, the sheet's
// index, "." as decimal separator.
TsFormulaEnv SheetFormulaEnv(const TsWorksheet& sheet, const TsFormulaContext* context);

}  // namespace orla
