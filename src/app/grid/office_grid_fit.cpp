// Fitting a column's width or a row's height to what its cells show: a double click on a
// header's border, or the commands that call the same.
#include <algorithm>
#include <cmath>
#include <string>

#include "orla/app/grid/office_grid.h"
#include "orla/gui/draw_panel.h"
#include "orla/platform/graphics.h"

namespace orla {

namespace {

// Pixels beside the text: the painter's margin on each side and a little air. A column keeps
// the padding of its character unit, so N digits of the default font fit to N characters.
constexpr int32_t kTextPadding = 6;
constexpr int32_t kColTextPadding = TOfficeGrid::kColPaddingPixels;
// Smallest size a fit gives a line with content.
constexpr int32_t kMinFitPixels = 8;

}  // namespace

int32_t TOfficeGrid::FittingColWidth(int32_t ACol) {
  const int32_t col = ACol - FixedCols;
  if (!Worksheet() || !Workbook() || col < 0 || Worksheet()->GetCellCount() == 0) return ColPixels(nullptr);
  TDrawBuffer scratch(1, 1, 24, nullptr);
  if (!scratch.RastPort) return GetColWidth(ACol);
  FormulaTextOff values(ShowFormulas);
  int32_t widest = -1;
  const uint32_t lastRow = Worksheet()->GetLastOccupiedRowIndex();
  for (TCell* cell : Worksheet()->Cells.Enumerate(0, uint32_t(col), lastRow, uint32_t(col))) {
    // A merged cell's text belongs to its range, a wrapped one takes the width it is given.
    if (cell->ContentType == ctEmpty || Worksheet()->IsMerged(cell)) continue;
    const TextLook look = LookOf(cell);
    if (look.Wrap || look.Rotation != trHorizontal) continue;
    const std::string text = CellText(cell);
    if (text.empty()) continue;
    // Laid out unwrapped in a box it cannot overflow: the extent is the widest line's.
    const TRect box{0, 0, 1 << 20, 1 << 10};
    TextLook left = look;
    left.Align = 1;
    const TextMetrics m = PaintText(scratch.RastPort, box, box, text, left, 1, false);
    widest = std::max(widest, m.MaxX - m.MinX + 1);
  }
  tk::SetFont(scratch.RastPort, nullptr);
  if (widest < 0) return ColPixels(nullptr);
  return std::clamp(widest + kColTextPadding, kMinFitPixels, int32_t(MaxColPixels * std::max(1.0, Zoom())));
}

int32_t TOfficeGrid::FittingRowHeight(int32_t ARow) {
  const int32_t row = ARow - FixedRows;
  if (!Worksheet() || !Workbook() || row < 0 || Worksheet()->GetCellCount() == 0) return RowPixels(nullptr);
  TDrawBuffer scratch(1, 1, 24, nullptr);
  if (!scratch.RastPort) return GetRowHeight(ARow);
  FormulaTextOff values(ShowFormulas);
  int32_t tallest = -1;
  const uint32_t lastCol = Worksheet()->GetLastOccupiedColIndex();
  for (TCell* cell : Worksheet()->Cells.Enumerate(uint32_t(row), 0, uint32_t(row), lastCol)) {
    if (cell->ContentType == ctEmpty || Worksheet()->IsMerged(cell)) continue;
    const TextLook look = LookOf(cell);
    if (look.Rotation != trHorizontal && look.Rotation != rtStacked) continue;
    const std::string text = CellText(cell);
    if (text.empty()) continue;
    // Wrapped text breaks at its column's width, as painted.
    const int32_t width = GetColWidth(int32_t(cell->Col) + FixedCols);
    const TRect box{0, 0, std::max(width - 1, 2), 1 << 10};
    const TextMetrics m = PaintText(scratch.RastPort, box, box, text, look, 1, false);
    tallest = std::max(tallest, m.Lines * m.Height);
  }
  tk::SetFont(scratch.RastPort, nullptr);
  if (tallest < 0) return RowPixels(nullptr);
  return std::clamp(tallest + kTextPadding, kMinFitPixels, int32_t(MaxRowPixels * std::max(1.0, Zoom())));
}

bool TOfficeGrid::FittedLineSize(bool ACols, int32_t ALine, TsLineSize& ASize) {
  if (!Worksheet()) return false;
  if (ACols) {
    if (ALine < FixedCols || ALine >= NumCols()) return false;
    const auto col = uint32_t(ALine - FixedCols);
    if (Worksheet()->ColHidden(col)) return false;
    const int32_t width = FittingColWidth(ALine);
    if (width == ColPixels(nullptr)) {
      // An empty column goes back to the sheet's default width.
      const TCol* rec = Worksheet()->FindCol(col);
      if (!rec || rec->ColWidthType == cwtDefault) return false;
      ASize = {col, 0, true};
      return true;
    }
    if (width == GetColWidth(ALine)) return false;
    ASize = {col, PixelsToChars(static_cast<int32_t>(std::lround(std::max(width, 2) / Zoom()))), false};
    return true;
  }
  if (ALine < FixedRows || ALine >= NumRows()) return false;
  const auto row = uint32_t(ALine - FixedRows);
  const TRow* rec = Worksheet()->FindRow(row);
  const int32_t height = FittingRowHeight(ALine);
  if (height == RowPixels(nullptr)) {
    if (!rec || rec->RowHeightType == rhtDefault || rec->Hidden) return false;
    ASize = {row, 0, true};
    return true;
  }
  if (height == GetRowHeight(ALine) || (rec && rec->Hidden)) return false;
  ASize = {row, std::max(height, 2) / Zoom() * PointsPerPixel(), false};
  return true;
}

void TOfficeGrid::AutoFitColumn(int32_t ACol) {
  TsLineSize size;
  if (FittedLineSize(true, ACol, size)) ApplyLineSizes(true, {size});
}

void TOfficeGrid::AutoFitRow(int32_t ARow) {
  TsLineSize size;
  if (FittedLineSize(false, ARow, size)) ApplyLineSizes(false, {size});
}

bool TOfficeGrid::HeaderBorderAt(int32_t X, int32_t Y, bool& ACols, int32_t& ALine) {
  // The same five pixels either side of a border that start a border drag.
  constexpr int32_t kGrip = 5;
  const TPoint p = MouseToCell(X, Y);
  if (p.X < 0 || p.Y < 0) return false;
  const TRect R = CellRect(p.X, p.Y);
  if (p.Y == 0 && (X - R.Left < kGrip || R.Right - X < kGrip)) {
    ACols = true;
    ALine = X - R.Left < kGrip && p.X > 0 ? p.X - 1 : p.X;
    return ALine >= FixedCols;
  }
  if (p.X == 0 && (Y - R.Top < kGrip || R.Bottom - Y < kGrip)) {
    ACols = false;
    ALine = Y - R.Top < kGrip && p.Y > 0 ? p.Y - 1 : p.Y;
    return ALine >= FixedRows;
  }
  return false;
}

}  // namespace orla
