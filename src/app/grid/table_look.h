// How the grid paints the cells of a table from the table's style: fills of the header, the
// row stripes and the totals row, bold and coloured text, and the style's lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "orla/model/tables.h"
#include "orla/model/types.h"

namespace orla {

struct TTableLine {
  bool Shown = false;
  bool Double = false;
  TsColor Color = scBlack;
};

struct TTableCellLook {
  bool Fill = false;
  TsColor FillColor = scWhite;
  bool Bold = false;
  bool TextColored = false;  // Color replaces the cell's automatic (black) text colour
  TsColor TextColor = scBlack;
  TTableLine Top, Bottom, Left, Right;
};

// The look of sheet cell (row, col) of the table (which holds it). A style the program does
// not know, or none, paints nothing but the header's boldness.
TTableCellLook TableCellLook(const TsTable& ATable, uint32_t ARow, uint32_t ACol);

// The colour of a theme colour lightened (tint > 0) or darkened (tint < 0) by its luminance,
// as the file formats define tints.
TsColor TintColor(TsColor ARGB, double ATint);

}  // namespace orla
