// Data validations of a BIFF8 sheet: DVAL, then one DV record per validation.
#pragma once

#include <vector>

#include "orla/model/rpn.h"

namespace orla {

class TsWorksheet;

inline constexpr uint16_t kBiffIdDVal = 0x01B2;
inline constexpr uint16_t kBiffIdDV = 0x01BE;

// The operands of the sheet's validations that name a sheet, as formulas of their base cell:
// their sheets need EXTERNSHEET entries before the sheets are written.
std::vector<TsRPNFormula> BiffValidationRPNsNamingSheets(const TsWorksheet& sheet);

}  // namespace orla
