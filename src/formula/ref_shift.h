// Moving a formula with its cell: what sort does to the formulas of the rows it moves, and what
// fill, insert and move do to the formulas they carry.
#pragma once

#include <cstdint>

#include "orla/formula/formula.h"
#include "orla/model/row_col_change.h"

namespace orla {

// The formula of a cell that moves by (dRow, dCol): its relative references follow the cell,
// absolute ones stay. A reference that would leave the sheet (rows 0..lastRow, columns
// 0..lastCol) becomes #REF!, a range as a whole. Whole-column and whole-row ranges keep their
// absolute extent. True when some reference changed.
bool ShiftFormulaReferences(TsCompiledFormula& formula, int64_t dRow, int64_t dCol,
                            uint32_t lastRow = kWholeColumnLastRow,
                            uint32_t lastCol = kWholeRowLastCol);

// The formula of a cell of sheet formulaSheet after rows or columns of change.Sheet were
// inserted or deleted: references into that sheet (its own, or naming it), absolute or
// relative alike, follow what they point at, while ranges over several sheets stay; a range
// the point falls inside grows or shrinks; a cell deleted, or a range deleted as a whole,
// becomes #REF!.
// Whole columns stay whole under row changes, whole rows under column changes. Names and
// references into other workbooks are left alone. ofName: the formula of a defined name,
// whose relative parts are offsets from the cell that uses it and stay. A change within a band
// moves only the references wholly inside the band. True when some reference changed.
bool AdjustFormulaForRowColChange(TsCompiledFormula& formula, int32_t formulaSheet,
                                  const TsRowColChange& change, bool ofName = false);

}  // namespace orla
