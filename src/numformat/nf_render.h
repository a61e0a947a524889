// Turns a value and a parsed number format into the text a spreadsheet shows.
#pragma once

#include <string>

#include "orla/base/format_settings.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

// Appends the text of the value under the format (the general form when params is null) to
// out. Allocates nothing beyond growing out, so a caller that reuses its buffer renders
// without heap allocations. Never raises: NaN gives nothing, infinities a fixed text, serials
// no date format can show the general form.
void AppendFormattedValue(std::string& out, double value, const TsNumFormatParams* params,
                          const TFormatSettings& settings);

std::string FormatValueWithParams(double value, const TsNumFormatParams* params,
                                  const TFormatSettings& settings);

// The general number form: at most 15 significant digits, shortest, an exponent below 1e-4 or
// from 1e15 on ("1E+15", "1E-05"), the settings' decimal separator.
void AppendGeneral(std::string& out, double value, const TFormatSettings& settings);

// Rounds half away from zero on the value's 15-significant-digit decimal form, the rounding
// that the shown digits follow (2.5 -> 3, 1.005 to 2 decimals -> 1.01). Shared with ROUND.
double RoundHalfAway15(double value, int decimals);

}  // namespace orla
