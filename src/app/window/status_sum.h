// The status bar's figures for the selected cells: how many are not empty, and the sum and
// average of those that hold numbers (dates and times count as their serial numbers).
#pragma once

#include <cstdint>
#include <string>

#include "orla/base/format_settings.h"
#include "orla/model/types.h"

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
// when every cell is empty. Numbers in the general form with the settings' decimal separator.
std::string SumsText(const TSelectionSums& ASums, const TFormatSettings& ASettings);

}  // namespace orla
