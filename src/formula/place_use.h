// What of the cell a formula is evaluated for its value can depend on, when the formula is
// moved there as a conditional format's rule or a validation is (relative references shifted,
// ROW() and COLUMN() answering for that cell, ranges read by implicit intersection). Found from
// the nodes alone, erring towards "both": a formula that depends on the row only gives one value
// along a whole row of cells while the sheet stays as it is.
#pragma once

#include <cstdint>

namespace orla {

class TsCompiledFormula;

inline constexpr uint8_t kPlaceRow = 1, kPlaceCol = 2;

// kPlaceRow | kPlaceCol, either, or 0 (the same value at every cell).
uint8_t FormulaPlaceUse(const TsCompiledFormula& formula);

}  // namespace orla
