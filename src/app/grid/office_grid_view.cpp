// The grid's geometry from the shown sheet: column widths and row heights from the sheet's
// records at the sheet's zoom, bounded whatever the file says, and its frozen panes.
//
// Sizes follow the font the grid actually draws, not the metrics of the font a file names
// (which may not be installed): a width of N characters is N advances of the drawn default
// font's digit "0" plus the cell's padding, as the common programs derive their character unit
// from their own rendering of the default font; a height in points uses the scale at which that
// font is drawn. What the sheet stores (characters of the named font, points) never changes by
// being shown, so files keep their widths.
#include <algorithm>
#include <cmath>

#include "orla/app/grid/office_grid.h"
#include "orla/gui/draw_panel.h"
#include "orla/platform/graphics.h"

namespace orla {

namespace {

// The drawn default font: the advance of its digit "0" and its pixel size, measured once (the
// grid's own font never changes while the program runs).
struct TDrawnFont {
  double Digit = 8.0;
  double Pixels = 13.0;
};

const TDrawnFont& DrawnFont() {
  static const TDrawnFont measured = [] {
    TDrawnFont f;
    if (tk::TextFont* grid = tk::DefaultFont(); grid && grid->font.pixelSize() > 0) f.Pixels = grid->font.pixelSize();
    TDrawBuffer scratch(1, 1, 24, nullptr);
    if (scratch.RastPort) {
      tk::SetFont(scratch.RastPort, nullptr);
      // Ten digits: the advance with its fraction, as a row of digits lays out.
      const int32_t ten = tk::TextLength(scratch.RastPort, "0000000000", 10);
      if (ten > 0) f.Digit = ten / 10.0;
    }
    return f;
  }();
  return measured;
}

// The workbook's default font size in points, as the painter scales fonts by it.
double BasePoints(const TsWorkbook& book) {
  const TsFont* d = book.GetDefaultFont();
  return d && std::isfinite(d->Size) && d->Size > 0 ? std::clamp(double(d->Size), 1.0, 409.0) : 10.0;
}

// A column width in workbook units as pixels at 100 %, or -1 when the value is no usable size.
double WidthPixels(const TsWorkbook& book, double value, int32_t limit) {
  if (!std::isfinite(value) || value < 0) return -1;
  const double chars = book.ConvertUnits(value, book.Units, suChars);
  if (!std::isfinite(chars) || chars < 0) return -1;
  return std::min(double(TOfficeGrid::CharsToPixels(chars)), double(limit));
}

// A row height in workbook units as pixels at 100 %, or -1 when the value is no usable size.
double HeightPixels(const TsWorkbook& book, double value, int32_t limit) {
  if (!std::isfinite(value) || value < 0) return -1;
  const double pt = book.ConvertUnits(value, book.Units, suPoints);
  if (!std::isfinite(pt) || pt < 0) return -1;
  return std::min(pt * DrawnFont().Pixels / BasePoints(book), double(limit));
}

int32_t Round(double px) { return static_cast<int32_t>(std::lround(px)); }

// A new sheet's default sizes in millimetres: such a sheet shows the grid's own defaults.
constexpr double kNewColWidthMM = 25.4, kNewRowHeightMM = 15.0 * 25.4 / 72.0;

}  // namespace

int32_t TOfficeGrid::CharsToPixels(double AChars) {
  if (!std::isfinite(AChars) || AChars <= 0) return 0;
  // Rounded up, so that N digits always fit N characters; the slack takes the float the sheet
  // keeps widths in (20 characters may read back as 20.00001).
  const double px = std::ceil(std::min(AChars, 1e6) * DrawnFont().Digit - 1e-3) + kColPaddingPixels;
  return static_cast<int32_t>(px);
}

double TOfficeGrid::PixelsToChars(int32_t APixels) {
  return std::max(APixels - kColPaddingPixels, 0) / DrawnFont().Digit;
}

double TOfficeGrid::PointsPerPixel() const {
  return (Workbook() ? BasePoints(*Workbook()) : 10.0) / DrawnFont().Pixels;
}

double TOfficeGrid::Zoom() const {
  const double z = Worksheet() ? Worksheet()->ZoomFactor : 1.0;
  return std::isfinite(z) ? std::clamp(z, 0.1, 4.0) : 1.0;
}

int32_t TOfficeGrid::ColPixels(const TCol* rec) {
  if (rec && rec->Hidden) return 0;
  const double z = Zoom();
  if (rec && rec->ColWidthType == cwtCustom) {
    const double px = WidthPixels(*Workbook(), rec->Width, MaxColPixels);
    if (px >= 0) return Round(px * z);
  }
  const double mm = Workbook()->ConvertUnits(Worksheet()->DefaultColWidth, Workbook()->Units, suMillimeters);
  const double px = std::abs(mm - kNewColWidthMM) < 1e-3 ? -1 : WidthPixels(*Workbook(), Worksheet()->DefaultColWidth, MaxColPixels);
  return Round((px >= 0 ? px : DefaultColWidth) * z);
}

int32_t TOfficeGrid::RowPixels(const TRow* rec) {
  if (rec && rec->Hidden) return 0;
  const double z = Zoom();
  if (rec && rec->RowHeightType == rhtCustom) {
    const double px = HeightPixels(*Workbook(), rec->Height, MaxRowPixels);
    if (px >= 0) return Round(px * z);
  }
  const double mm = Workbook()->ConvertUnits(Worksheet()->DefaultRowHeight, Workbook()->Units, suMillimeters);
  const double px = std::abs(mm - kNewRowHeightMM) < 1e-3 ? -1 : HeightPixels(*Workbook(), Worksheet()->DefaultRowHeight, MaxRowPixels);
  return Round((px >= 0 ? px : DefaultRowHeight) * z);
}

void TOfficeGrid::LineSizes(bool ACols, std::vector<int32_t>& ASizes) {
  if (!Workbook() || !Worksheet()) {
    TMUIStrGrid::LineSizes(ACols, ASizes);
    return;
  }
  const int32_t n = ACols ? NumCols() : NumRows();
  const int32_t fixed = std::min(ACols ? HeaderOffset : FixedRows, n);
  ASizes.assign(static_cast<size_t>(n), ACols ? ColPixels(nullptr) : RowPixels(nullptr));
  for (int32_t i = 0; i < fixed; ++i)
    ASizes[size_t(i)] = ACols ? TMUIStrGrid::GetColWidth(i) : TMUIStrGrid::GetRowHeight(i);
  // Only the lines that have a record differ from the default.
  if (ACols) {
    for (const auto& [index, rec] : Worksheet()->ColRecords()) {
      const uint64_t g = uint64_t{index} + uint64_t(fixed);
      if (g >= uint64_t(n)) break;
      ASizes[size_t(g)] = ColPixels(&rec);
    }
  } else {
    for (const auto& [index, rec] : Worksheet()->RowRecords()) {
      const uint64_t g = uint64_t{index} + uint64_t(fixed);
      if (g >= uint64_t(n)) break;
      ASizes[size_t(g)] = RowPixels(&rec);
    }
    for (const auto& [index, px] : FContentRows) {
      const uint64_t g = uint64_t{index} + uint64_t(fixed);
      if (g >= uint64_t(n)) break;
      ASizes[size_t(g)] = ShownRowPixels(index, Worksheet()->FindRow(index));
    }
  }
}

void TOfficeGrid::ApplySheetView() {
  int64_t cols = FixedCols, rows = FixedRows;
  if (Worksheet() && Worksheet()->Options.Contains(soHasFrozenPanes)) {
    cols += std::max(Worksheet()->LeftPaneWidth, 0);
    rows += std::max(Worksheet()->TopPaneHeight, 0);
  }
  SetPinned(static_cast<int32_t>(std::min<int64_t>(cols, MaxLines)), static_cast<int32_t>(std::min<int64_t>(rows, MaxLines)));
}

}  // namespace orla
