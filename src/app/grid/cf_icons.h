// The icons of conditional-format icon sets, drawn as small shapes: arrows, triangles, flags,
// signs, symbols, stars, rating bars, quarters, boxes and lights, in the set's colours.
#pragma once

#include <cstdint>
#include <string_view>

#include "orla/gui/draw_panel.h"
#include "orla/platform/graphics.h"

namespace orla {

// Draws icon `icon` (0 = the lowest stop's) of a set of `count` icons named as the files name
// them ("3Arrows", "5Quarters", ...) in the square of side `size` whose top-left is (x, y).
// Unknown sets are drawn as lights.
void DrawCFIcon(tk::RastPort* Rp, int32_t x, int32_t y, int32_t size, std::string_view set, int32_t icon,
                int32_t count);

}  // namespace orla
