// The font families the screen offers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orla::tk {

// Sorted without case, without duplicates; at most AMax names.
std::vector<std::string> FontFamilies(size_t AMax = 1000);

// The unhinted advance in pixels of the family's widest digit at a pixel size, or 0 when the
// family is not installed under that name (the font system would answer with a substitute) or
// there is no application to ask.
double DigitAdvance(std::string_view family, double pixelSize);

// The height of a line of the family (ascent and descent, unhinted) at a pixel size, with its
// fraction, in the font the screen draws for that name (a substitute when the family is not
// installed); 0 when there is no application to ask.
double LineHeight(std::string_view family, double pixelSize);

}  // namespace orla::tk
