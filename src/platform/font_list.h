// The font families the screen offers.
#pragma once

#include <string>
#include <vector>

namespace orla::tk {

// Sorted without case, without duplicates; at most AMax names.
std::vector<std::string> FontFamilies(size_t AMax = 1000);

}  // namespace orla::tk
