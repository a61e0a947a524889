// Calculation of the formulas of a workbook: each formula is evaluated after the formulas it
// refers to, in dependency order on an explicit stack (a chain of any length needs no deep
// recursion), circular references are detected, and results are written into the cells.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orla/formula/eval.h"
#include "orla/base/format_settings.h"
#include "orla/model/rowcol_trees.h"

namespace orla {

// Calculates one formula record of a sheet and writes its result into its cell. Formulas it
// refers to that are not calculated yet (CalcState 0) are calculated first. A circular
// reference gives #REF! and one line in the error log: "Circular reference found when
// calculating worksheet formula in cell A1". A record without text and parser raises
// ECalcEngine "CalcFormula: no formula specified."; formula text that does not parse raises
// EExprParser (the states of the formulas under way are reset to 0).
void CalcFormula(TsCalcBook& book, int32_t sheet, TsFormula* formula);
// Formulas the engine cannot calculate keep the values their cells hold (read from a file;
// one without a value gives #NAME?): formulas kept as read, references into other workbooks
// and the calls that stand for what is not computed here (KeepsFileValue) always; calls of
// functions the engine does not know until they are evaluated on purpose, which gives #NAME?
// where the call's value is used. A set of formulas to evaluate so; nullptr none.
using TsUnknownCallSet = absl::flat_hash_set<const TsFormula*>;

// Resets every formula's state, then calculates every formula of every sheet once; with
// evaluateUnknown, calls of unknown functions are evaluated too.
void CalcFormulas(TsCalcBook& book, bool evaluateUnknown = false,
                  const TsUnknownCallSet* evaluate = nullptr);
// A formula record with the index of its sheet.
struct TsSheetFormula {
  int32_t Sheet;
  TsFormula* Formula;
};
// Calculates the listed formulas whose CalcState is not 2, in list order; formulas they refer
// to are calculated first unless their CalcState is 2 already. Nothing is reset.
void CalcPendingFormulas(TsCalcBook& book, std::span<const TsSheetFormula> formulas,
                         const TsUnknownCallSet* evaluateUnknown = nullptr);
// Writes a formula result into the cell of the formula (the formula stays); an array
// formula's result is spread over its range.
void WriteFormulaResult(TsCalcBook& book, int32_t sheet, const TsFormula& formula,
                        const TsExpressionResult& result);
// A dynamic formula's result: an array or a range of more than one cell spills over the cells
// below and right of the anchor (they show its values, flagged cfSpill, and the sheet's Spilled
// index holds the range); a non-empty cell there, or the sheet's end, gives #SPILL! at the
// anchor and leaves those cells alone (Blocked holds the range it wanted). A single value ends
// the spill.
void SpillFormulaResult(TsCalcBook& book, int32_t sheet, const TsFormula& formula,
                        const TsExpressionResult& result);
// The result over the range: an array element by element (a single row or column repeated,
// #N/A beyond it), any other value in every cell.
void WriteArrayFormulaResult(TsCalcBook& book, int32_t sheet, const TsFormula& formula,
                             const TsExpressionResult& result);

// A book of plain sheets (names with cell and formula stores), for tools and tests.
class TsCalcSheetsBook : public TsCalcBook {
 public:
  struct Sheet {
    std::string Name;
    TsCells Cells;
    TsFormulas Formulas;
  };

  // Returns the new sheet's index.
  int32_t AddSheet(std::string name);
  Sheet& GetSheet(int32_t index) { return *Sheets[static_cast<size_t>(index)]; }
  // Stores the formula (text with or without "=") in the cell: the cell becomes a formula
  // cell, the formula not calculated. Raises EExprParser for text that does not parse.
  TsFormula* WriteFormula(int32_t sheet, uint32_t row, uint32_t col, std::string_view text);
  // The same as an array formula over row1..row2 x col1..col2 (row1 <= row2, col1 <= col2).
  TsFormula* WriteArrayFormula(int32_t sheet, uint32_t row1, uint32_t col1, uint32_t row2,
                               uint32_t col2, std::string_view text);

  int32_t FormulaSheetIndex(std::string_view name) const override;
  const std::string* FormulaSheetName(int32_t index) const override;
  int32_t CalcSheetCount() const override { return static_cast<int32_t>(Sheets.size()); }
  TsCells* CalcSheetCells(int32_t sheet) const override;
  TsFormulas* CalcSheetFormulas(int32_t sheet) const override;
  const TFormatSettings& CalcFormatSettings() const override { return Settings; }
  void CalcErrorMsg(std::string msg) override { ErrorLog.push_back(std::move(msg)); }
  bool CalcIgnoreFormulas() const override { return IgnoreFormulas; }
  const TsTables* FormulaTables() const override { return &Tables; }

  std::vector<std::unique_ptr<Sheet>> Sheets;
  TsTables Tables;  // the tables structured references name
  TFormatSettings Settings;
  std::vector<std::string> ErrorLog;
  bool IgnoreFormulas = false;
};

}  // namespace orla
