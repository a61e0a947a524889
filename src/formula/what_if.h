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

}  // namespace orla
