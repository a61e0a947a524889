/*
 * Converts a sheet's zoom between a file's percent and the model's factor (150 is 1.5), clamping
 * in both directions.
 */
#include "orla/formats/common/view_zoom.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "orla/base/text.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

void SetZoomFromFile(TsWorksheet& sheet, double percent) {
  // NaN is sorted out first because clamp would hand it back unchanged.
  double kept = std::isnan(percent) ? 100.0 : std::clamp(percent, kMinZoomPercent, kMaxZoomPercent);
  if (kept != percent && sheet.Workbook) {
    std::string text = std::isnan(percent) ? std::string("NaN") : FormatText("%g", {percent});
    sheet.Workbook->AddErrorMsgFmt("Zoom of %s %% on sheet \"%s\" is outside 10-400 %%; set to %g %%.",
                                   {text, sheet.GetName(), kept});
  }
  sheet.SetZoomFactor(kept / 100);
}

int32_t ZoomPercentToWrite(const TsWorksheet& sheet) {
  const double p = sheet.ZoomFactor * 100;
  // Infinity also gives 100, not the upper limit; the check keeps NaN from the integer cast.
  if (!std::isfinite(p)) return 100;
  return static_cast<int32_t>(std::nearbyint(std::clamp(p, kMinZoomPercent, kMaxZoomPercent)));
}

}  // namespace orla
