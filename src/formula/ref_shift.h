// Moving a formula with its cell: what sort does to the formulas of the rows it moves, and what
// fill, insert and move do to the formulas they carry.
#pragma once

#include <cstdint>

#include "formula/formula.h"

namespace orla {

// The formula of a cell that moves by (dRow, dCol): its relative references follow the cell,
// absolute ones stay. A reference that would leave the sheet (rows 0..lastRow, columns
// 0..lastCol) becomes #REF!, a range as a whole. Whole-column and whole-row ranges keep their
// absolute extent. True when some reference changed.
bool ShiftFormulaReferences(TsCompiledFormula& formula, int64_t dRow, int64_t dCol,
                            uint32_t lastRow = kWholeColumnLastRow,
                            uint32_t lastCol = kWholeRowLastCol);

}  // namespace orla
