// A sheet's zoom as the files store it: a whole percent between 10 and 400, the range the
// spreadsheet programs offer.
#pragma once

#include <cstdint>

namespace orla {

class TsWorksheet;

inline constexpr double kMinZoomPercent = 10, kMaxZoomPercent = 400;

// Sets the sheet's zoom from a file's percent. A percent outside the range (0, 4000, not a
// number) is clamped into it, with a line in the workbook's log.
void SetZoomFromFile(TsWorksheet& sheet, double percent);
// The whole percent a writer stores for the sheet's zoom, within the range; 100 for a zoom
// that is no number.
int32_t ZoomPercentToWrite(const TsWorksheet& sheet);

}  // namespace orla
