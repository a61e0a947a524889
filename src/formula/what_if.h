// The what-if tables of the common programs' files, computed as MULTIPLE.OPERATIONS computes.
#pragma once

#include <cstdint>

#include "orla/formula/eval.h"
#include "orla/formula/formula.h"

namespace orla {

// A cell of a what-if table of the common programs ("TABLE(row input, column input)", either
// input left out) laid out as they make one: the cells of the call around it, the values for
// the row input in the row above them, those for the column input in the column left of them,
// the formula in the corner between (one input: the formulas in the other line). Its value is
// what MULTIPLE.OPERATIONS gives for the formula with the inputs taking the values of the
// cell's column and row. False for a formula that is no such call or a cell outside such a
// table: the call keeps the value its file saved.
bool IsDataTableCell(const TsCalcBook& book, int32_t sheet, uint32_t row, uint32_t col,
                     const TsCompiledFormula& f);
bool DataTableValue(const TsCompiledFormula& f, const TsEvalCall& call, TsExpressionResult& out);
// Whether the call of an unknown function node n of f is such a table's "TABLE(r, c)".
bool IsDataTableCall(const TsCompiledFormula& f, const TsFormulaNode& n);
// The inputs of f when it is such a table's "TABLE(r, c)" alone (false otherwise): per input,
// the row input then the column input, whether it is given and its cell (sheet: that of the
// formula's cell, for a reference without one).
struct TsDataTableInputs {
  bool Has[2] = {false, false};
  int32_t Sheet[2] = {0, 0};
  uint32_t Row[2] = {0, 0}, Col[2] = {0, 0};
  bool operator==(const TsDataTableInputs&) const = default;
};
bool DataTableInputs(const TsCompiledFormula& f, int32_t sheet, TsDataTableInputs& out);
// Where a table is laid out around such a cell at (sheet, row, col): the formula cell and, per
// input given, the cell whose value the input takes (the cells MULTIPLE.OPERATIONS would name).
struct TsDataTableLayout {
  TsDataTableInputs In;
  uint32_t FormulaRow = 0, FormulaCol = 0;
  uint32_t ValueRow[2] = {0, 0}, ValueCol[2] = {0, 0};
};
bool DataTableLayout(const TsCalcBook& book, int32_t sheet, uint32_t row, uint32_t col,
                     const TsCompiledFormula& f, TsDataTableLayout& out);

}  // namespace orla
