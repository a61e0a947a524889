// The status bar's figures for the selected cells: how many are not empty, and the sum and
// average of those that hold numbers (dates and times count as their serial numbers).
#pragma once

#include <cstdint>
#include <string>

#include "orla/base/format_settings.h"
#include "orla/model/types.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

class TsWorksheet;
struct TCell;

struct TSelectionSums {
  uint64_t Count = 0;    // cells that are not empty
  uint64_t Numbers = 0;  // of them, numbers
  double Sum = 0;
  // The workbook's null date (NullDateOffset): a date counts as its serial there, as formulas
  // see it.
  double DateOffset = 0;
};

// Adds one cell (nullptr: an empty position).
void AddCellSums(const TCell* ACell, TSelectionSums& ASums);
// Adds the cells of the sheet's range: one walk over the cells stored in it, whatever its size.
void AddRangeSums(const TsWorksheet& ASheet, const TsCellRange& ARange, TSelectionSums& ASums);
// "Sum=6   Average=2   Count=3": Sum and Average only when a number is among the cells, nothing
// when every cell is empty. The sum in the general form with the settings' decimal separator;
// the average in AAverageFormat (the current cell's), else in the general form rounded to at
// most 10 significant digits.
std::string SumsText(const TSelectionSums& ASums, const TFormatSettings& ASettings,
                     const TsNumFormatParams* AAverageFormat = nullptr);
// The number format of the sheet position (its cell's, else its row's or column's); nullptr
// for the general format.
const TsNumFormatParams* PositionNumberFormat(const TsWorksheet& ASheet, uint32_t ARow, uint32_t ACol);

}  // namespace orla
