// What the grid's own font measures, for tests that check sizes against the drawn text.
#pragma once

#include "orla/gui/draw_panel.h"
#include "orla/platform/graphics.h"

namespace orla::testing {

// The advance of the digit "0" in the grid's font, with its fraction (ten digits measured).
inline double DigitPixels() {
  TDrawBuffer scratch(1, 1, 24, nullptr);
  tk::SetFont(scratch.RastPort, nullptr);
  return tk::TextLength(scratch.RastPort, "0000000000", 10) / 10.0;
}

// Pixels of a point of a default-font line: the grid's font size over the default font's.
inline double PixelsPerPoint(double defaultFontPoints) { return tk::DefaultFont()->font.pixelSize() / defaultFontPoints; }

}  // namespace orla::testing
