// What the grid's sizes and fonts measure, for tests that check sizes against the drawn text.
#pragma once

#include <string>

#include "orla/app/grid/office_grid.h"
#include "orla/gui/draw_panel.h"
#include "orla/model/workbook.h"
#include "orla/platform/graphics.h"

namespace orla::testing {

// A character of column widths in pixels at 100 %: the default font's widest digit as the
// formats measure it.
inline double CharPixels(const TsWorkbook& book) {
  return book.ConvertUnits(1, suChars, suPoints) * TOfficeGrid::kPixelsPerPoint;
}

// The width of a text in the font the grid draws the workbook's default font in at 100 %.
inline int32_t DrawnTextPixels(const TsWorkbook& book, const std::string& text) {
  const TsFont* d = book.GetDefaultFont();
  static tk::TextFont* font = nullptr;
  static std::string key;
  const std::string want = d->FontName + "/" + std::to_string(d->Size);
  if (!font || key != want) {
    if (font) tk::CloseFont(font);
    font = tk::OpenFont(d->FontName.c_str(), TOfficeGrid::DrawnPixelSize(d->Size));
    key = want;
  }
  TDrawBuffer scratch(1, 1, 24, nullptr);
  tk::SetFont(scratch.RastPort, font);
  const int32_t width = tk::TextLength(scratch.RastPort, text.data(), static_cast<int32_t>(text.size()));
  tk::SetFont(scratch.RastPort, nullptr);
  return width;
}

// The advance of the digit "0" in that font, with its fraction (ten digits measured).
inline double DrawnDigitPixels(const TsWorkbook& book) { return DrawnTextPixels(book, "0000000000") / 10.0; }

}  // namespace orla::testing
