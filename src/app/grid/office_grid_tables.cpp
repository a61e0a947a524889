// Tables in the grid: the look a table's style gives its cells and the style's lines.
#include <algorithm>

#include "orla/app/grid/office_grid.h"
#include "orla/platform/graphics.h"

namespace orla {

// Returns the first table in workbook order that covers the cell. ALook is written only on a hit,
// so after nullptr it still holds what the caller put there.
const TsTable* TOfficeGrid::TableAt(uint32_t ARow, uint32_t ACol, TTableCellLook& ALook) {
  const TsWorkbook* book = Workbook();
  const TsWorksheet* sheet = Worksheet();
  if (!book || !sheet || book->Tables().Empty()) return nullptr;
  const TsTables& tables = book->Tables();
  // The positions of this sheet's tables are kept between calls and gathered again only when the
  // stamp or the shown sheet changes.
  if (FTablesStamp != tables.Stamp() || FTablesSheet != sheet) {
    FTablesStamp = tables.Stamp();
    FTablesSheet = sheet;
    FSheetTables.clear();
    const int32_t index = book->GetWorksheetIndex(sheet);
    for (size_t i = 0; i < tables.Count(); ++i)
      if (tables.At(i).Sheet == index) FSheetTables.push_back(i);
  }
  for (size_t i : FSheetTables) {
    if (i >= tables.Count()) break;
    const TsTable& t = tables.At(i);
    if (!t.Contains(ARow, ACol)) continue;
    ALook = TableCellLook(t, ARow, ACol);
    return &t;
  }
  return nullptr;
}

void TOfficeGrid::ApplyTableLook(const TTableCellLook& ATable, TextLook& ALook, TsColor& ABackground, TsFont& AFont,
                                 const TsFont* ADefault) {
  const uint32_t top = ABackground >> 24;
  // A cell's fill beats the table's only if it isn't white and its top byte is 00 or FF:
  // 0x0000FFFF stays, while white or 0x80000000 gives way.
  const bool ownFill = ABackground != scWhite && (top == 0x00 || top == 0xFF);
  if (ATable.Fill && !ownFill) ABackground = ATable.FillColor;
  // Automatic (black) text takes the style's colour.
  if (ATable.TextColored && (ALook.Color & 0xFFFFFF) == scBlack) ALook.Color = ATable.TextColor;
  const TsFont* font = ALook.Font ? ALook.Font : ADefault;
  if (ATable.Bold && font && !font->Style.Contains(fssBold)) {
    // The bold copy lives in the caller's AFont, which must outlast the use of ALook.Font; the
    // shared font stays unchanged.
    AFont = *font;
    AFont.Style.Include(fssBold);
    ALook.Font = &AFont;
  }
}

// Edges of R are inclusive, and a double line's second stroke goes inward: with R.Bottom 40 it
// fills rows 40 and 38.
void TOfficeGrid::PaintTableLines(tk::RastPort* Rp, TRect R, const TTableCellLook& ALook) {
  const struct {
    const TTableLine& Line;
    bool Horizontal;
    int32_t At, Step;  // the line's pixel row (column) and where a second one goes
  } sides[] = {{ALook.Top, true, R.Top, 2}, {ALook.Bottom, true, R.Bottom, -2},
               {ALook.Left, false, R.Left, 2}, {ALook.Right, false, R.Right, -2}};
  for (const auto& s : sides) {
    if (!s.Line.Shown) continue;
    const TsColor c = s.Line.Color;
    // Red is the low byte, and each channel moves to the top of 32 bits: 0x332211 gives red
    // 0x11000000, green 0x22000000, blue 0x33000000.
    const int32_t pen = tk::ObtainBestPenA(tk::ScreenColorMap(), (c & 0xFF) << 24, (c & 0xFF00) << 16,
                                           (c & 0xFF0000) << 8, nullptr);
    tk::SetAPen(Rp, pen < 0 ? 1u : uint32_t(pen));
    for (int32_t k = 0; k < (s.Line.Double ? 2 : 1); ++k) {
      const int32_t at = s.At + k * s.Step;
      if (s.Horizontal) tk::RectFill(Rp, R.Left, at, R.Right, at);
      else tk::RectFill(Rp, at, R.Top, at, R.Bottom);
    }
    // Only an obtained pen is released; the fallback pen 1 was never obtained.
    if (pen >= 0) tk::ReleasePen(tk::ScreenColorMap(), uint32_t(pen));
  }
}

}  // namespace orla
