#pragma once

#include <string_view>

namespace orla {

// Column widths counted in characters are multiples of the default font's digit "0", as the
// common programs measure them; this is that digit's advance as a fraction of the font size.
// Fonts not in the table get kFallbackDigitWidthEm, a typical proportional font's digit.
inline constexpr double kFallbackDigitWidthEm = 0.5484375;

// Case and surrounding blanks do not matter; metric-compatible substitutes share their
// original's width, so a file opened where only the substitute is installed keeps its widths.
double DigitWidthEm(std::string_view fontName);

// The cell padding the common programs add to a default width given in characters
// (xlsx baseColWidth, xls DEFCOLWIDTH): 5 pixels at 96 dpi, whatever the font.
inline constexpr double kColumnPaddingPts = 3.75;

}  // namespace orla
