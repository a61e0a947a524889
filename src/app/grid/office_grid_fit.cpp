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

// Pixels beside the text: the painter's margin on each side and a little air. A fitted column
// keeps the padding the formats give a width beside its widest text.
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

int32_t TOfficeGrid::CellTextHeight(tk::RastPort* Rp, const TCell* cell) {
  const TextLook look = LookOf(cell);
  if (look.Rotation != trHorizontal && look.Rotation != rtStacked) return -1;
  const std::string text = CellText(cell);
  if (text.empty()) return -1;
  // Wrapped text breaks at its column's width, as painted.
  const int32_t width = GetColWidth(int32_t(cell->Col) + FixedCols);
  const TRect box{0, 0, std::max(width - 1, 2), 1 << 10};
  const TextMetrics m = PaintText(Rp, box, box, text, look, 1, false);
  return m.Lines * m.Height;
}

int32_t TOfficeGrid::DefaultTextHeight(tk::RastPort* Rp) {
  tk::SetFont(Rp, FontOf(nullptr));
  tk::TextExtent te;
  tk::TextExtentOf(Rp, "0", 1, &te);
  return te.te_Height;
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
    tallest = std::max(tallest, CellTextHeight(scratch.RastPort, cell));
  }
  // One line no taller than the default font's fits a row of the default height.
  if (tallest >= 0 && tallest <= DefaultTextHeight(scratch.RastPort)) tallest = -1;
  tk::SetFont(scratch.RastPort, nullptr);
  if (tallest < 0) return RowPixels(nullptr);
  return std::clamp(tallest + kTextPadding, kMinFitPixels, int32_t(MaxRowPixels * std::max(1.0, Zoom())));
}

int32_t TOfficeGrid::ContentRowPixels(tk::RastPort* Rp, uint32_t row) {
  TsWorksheet* sheet = Worksheet();
  const TsFont* base = Workbook()->GetDefaultFont();
  const float baseSize = base ? base->Size : 10.0f;
  FormulaTextOff values(ShowFormulas);
  int32_t tallest = -1;
  for (TCell* cell : sheet->Cells.GetRowEnumerator(row)) {
    if (cell->ContentType == ctEmpty || sheet->IsMerged(cell)) continue;
    // Only wrapped text and fonts larger than the default can need more than a plain row: the
    // rest is passed over without laying out its text.
    const TsCellFormat* fmt = Workbook()->GetPointerToCellFormat(sheet->GetEffectiveCellFormatIndex(cell));
    const bool wrap = fmt && fmt->UsedFormattingFields.Contains(uffWordWrap);
    const TsFont* font = sheet->ReadCellFont(cell);
    if (!wrap && (!font || !(font->Size > baseSize))) continue;
    tallest = std::max(tallest, CellTextHeight(Rp, cell));
  }
  if (tallest < 0 || tallest <= DefaultTextHeight(Rp)) return 0;
  // No taller than the largest row height (409 points), whatever the font or the line count.
  const int32_t limit = int32_t(std::lround(std::min(409.0 / PointsPerPixel(), double(MaxRowPixels)) * Zoom()));
  const int32_t h = std::min(tallest + kTextPadding, limit);
  return h > RowPixels(nullptr) ? h : 0;
}

void TOfficeGrid::MeasureRows() {
  FContentRows.clear();
  if (!Worksheet() || !Workbook() || Worksheet()->GetCellCount() == 0) return;
  TDrawBuffer scratch(1, 1, 24, nullptr);
  if (!scratch.RastPort) return;
  const uint32_t last = Worksheet()->GetLastOccupiedRowIndex();
  uint32_t row = 0;
  bool any = false;
  // Row by row over the rows that hold cells.
  for (TCell* cell : Worksheet()->Cells.GetEnumerator()) {
    if (any && cell->Row == row) continue;
    row = cell->Row;
    any = true;
    if (row > last) break;
    if (const int32_t h = ContentRowPixels(scratch.RastPort, row); h > 0) FContentRows[row] = h;
  }
  tk::SetFont(scratch.RastPort, nullptr);
}

bool TOfficeGrid::MeasureRow(uint32_t row) {
  if (!Worksheet() || !Workbook()) return false;
  TDrawBuffer scratch(1, 1, 24, nullptr);
  if (!scratch.RastPort) return false;
  const int32_t h = ContentRowPixels(scratch.RastPort, row);
  tk::SetFont(scratch.RastPort, nullptr);
  const auto it = FContentRows.find(row);
  const int32_t old = it == FContentRows.end() ? 0 : it->second;
  if (h == old) return false;
  if (h > 0) FContentRows[row] = h;
  else FContentRows.erase(it);
  return true;
}

int32_t TOfficeGrid::ShownRowPixels(uint32_t row, const TRow* rec) {
  const int32_t px = RowPixels(rec);
  if (rec && (rec->Hidden || rec->RowHeightType == rhtCustom)) return px;
  const auto it = FContentRows.find(row);
  return it == FContentRows.end() ? px : std::max(px, it->second);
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
