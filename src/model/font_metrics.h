#pragma once

#include <string_view>

namespace orla {

// Column widths counted in characters are multiples of the default font's widest digit, as the
// common programs measure it: a whole number of twips (1/1440 inch), the digit's unhinted
// advance at one pixel per twip in the rasteriser's 1/64 steps, halves rounded down (Carlito
// 11 and Liberation Sans 10 both give 111 twips).
double DigitWidthTwips(std::string_view fontName, double points);

// The digit's advance as a fraction of the font size, from a table of fonts and their metric
// twins, for when no measurer is installed or it does not have the font. Fonts not in the table
// get kFallbackDigitWidthEm, a typical proportional font's digit.
inline constexpr double kFallbackDigitWidthEm = 0.5484375;
// Case and surrounding blanks do not matter; metric-compatible substitutes share their
// original's width, so a file opened where only the substitute is installed keeps its widths.
double DigitWidthEm(std::string_view fontName);

// Measures the widest digit's unhinted advance in pixels of the family at a pixel size, or
// gives 0 when the family is not installed as itself (a substitute would measure another
// font). The desktop program installs one over its font system; without one (a library
// without fonts, tests) the table decides, so results do not depend on the machine. Installed
// at start-up, before any workbook converts widths; nullptr removes it.
using TDigitAdvanceMeasure = double (*)(std::string_view family, double pixelSize);
void SetDigitAdvanceMeasure(TDigitAdvanceMeasure measure);

// The cell padding the common programs add to a default width given in characters
// (xlsx baseColWidth, xls DEFCOLWIDTH): 5 pixels at 96 dpi, whatever the font.
inline constexpr double kColumnPaddingPts = 3.75;

}  // namespace orla
