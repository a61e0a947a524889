// What the engine settles about formulas once a file is read: cached values take the type of
// their formula's result, and the formulas it cannot calculate are counted in the log.
#pragma once

#include "formula/formula.h"

namespace orla {

class TsWorkbook;

// True when the formula's value is always a boolean: a comparison, TRUE(), AND, ISxxx, ...
bool FormulaGivesBoolean(const TsCompiledFormula& f);

// A cached value read as the number 0 or 1 for a formula that gives a boolean becomes that
// boolean (some programs store booleans so). Returns true when the cell changed.
bool ApplyFormulaResultType(const TsCompiledFormula& f, TCell& cell);

// Goes through the formulas of a workbook just read: applies ApplyFormulaResultType and logs
// one line naming the functions the engine does not know, with the number of formulas it
// cannot calculate (their cells keep the values read).
void ReviewReadFormulas(TsWorkbook& workbook);

}  // namespace orla
