// The grid's geometry from the shown sheet: column widths and row heights from the sheet's
// records at the sheet's zoom, bounded whatever the file says, and its frozen panes.
//
// At 100 % sizes are those the common programs give a sheet on a 96 dpi screen: a point is
// 4/3 of a pixel, and a width in characters counts the default font's widest digit as the
// file formats measure it (the sheet converts characters with it), so a column is as many
// pixels wide here as there; a default width carries the formats' padding in the sheet
// already. A row with no height of its own is as high as a line of the default font.
#include <algorithm>
#include <cmath>

#include "orla/app/grid/office_grid.h"
#include "orla/platform/font_list.h"
#include "orla/platform/graphics.h"

namespace orla {

namespace {

// The workbook's default font size in points, within the sizes a font has.
double BasePoints(const TsWorkbook& book) {
  const TsFont* d = book.GetDefaultFont();
  return d && std::isfinite(d->Size) && d->Size > 0 ? std::clamp(double(d->Size), 1.0, 409.0) : 10.0;
}

// A column width or row height in workbook units as pixels at 100 %, or -1 when the value is
// no usable size.
double SizePixels(const TsWorkbook& book, double value, int32_t limit) {
  if (!std::isfinite(value) || value < 0) return -1;
  const double pt = book.ConvertUnits(value, book.Units, suPoints);
  if (!std::isfinite(pt) || pt < 0) return -1;
  return std::min(pt * TOfficeGrid::kPixelsPerPoint, double(limit));
}

int32_t Round(double px) { return static_cast<int32_t>(std::lround(px)); }

// A new sheet's default sizes in millimetres: such a sheet has no size set; its columns are
// the grid's default width, its rows as high as the default font's line.
constexpr double kNewColWidthMM = 25.4, kNewRowHeightMM = 15.0 * 25.4 / 72.0;

// A line's room above and below the text, in pixels: a pixel each side, as the common programs
// make a default row (Carlito 11 is 20 pixels high, Liberation Sans 10 is 17).
constexpr int32_t kLineMargin = 2;

}  // namespace

int32_t TOfficeGrid::CharsToPixels(double AChars) const {
  if (!std::isfinite(AChars) || AChars <= 0) return 0;
  const double chars = std::min(AChars, 1e6);
  const double pt = Workbook() ? Workbook()->ConvertUnits(chars, suChars, suPoints)
                               : TsWorkbook::ConvertUnitsWithFontSize(chars, suChars, suPoints, 10.0);
  return Round(pt * kPixelsPerPoint);
}

double TOfficeGrid::PixelsToChars(int32_t APixels) const {
  const double pt = std::max(APixels, 0) / kPixelsPerPoint;
  return Workbook() ? Workbook()->ConvertUnits(pt, suPoints, suChars)
                    : TsWorkbook::ConvertUnitsWithFontSize(pt, suPoints, suChars, 10.0);
}

double TOfficeGrid::PointsPerPixel() const { return 1.0 / kPixelsPerPoint; }

int32_t TOfficeGrid::DrawnPixelSize(double APoints) {
  // Down to whole pixels (the font system draws no fractions): text is never wider than the
  // common programs draw it, so what fits their columns fits here.
  const double px = std::isfinite(APoints) ? APoints * kPixelsPerPoint : 13.0;
  return static_cast<int32_t>(std::clamp(std::floor(px + 1e-3), 4.0, 512.0));
}

int32_t TOfficeGrid::DefaultLinePixels() {
  const TsFont* d = Workbook() ? Workbook()->GetDefaultFont() : nullptr;
  const double size = Workbook() ? BasePoints(*Workbook()) : 10.0;
  const std::string& family = d && !d->FontName.empty() ? d->FontName : GridFontFamily();
  if (FBaseLine.Pixels > 0 && FBaseLine.Size == size && FBaseLine.Family == family) return FBaseLine.Pixels;
  // At the font's exact size, not the whole pixels it is drawn at: the row is the common
  // programs' height.
  const double em = size * kPixelsPerPoint;
  double line = tk::LineHeight(family, em);
  if (!(line > 0) || !std::isfinite(line)) line = em * 1.15;
  const int32_t px = std::clamp(Round(line) + kLineMargin, 2, MaxRowPixels);
  FBaseLine = {family, size, px};
  return px;
}

const std::string& TOfficeGrid::GridFontFamily() {
  static const std::string family = tk::DefaultFont()->font.family().toStdString();
  return family;
}

double TOfficeGrid::Zoom() const {
  const double z = Worksheet() ? Worksheet()->ZoomFactor : 1.0;
  return std::isfinite(z) ? std::clamp(z, 0.1, 4.0) : 1.0;
}

int32_t TOfficeGrid::ColPixels(const TCol* rec) {
  if (rec && rec->Hidden) return 0;
  const double z = Zoom();
  if (rec && rec->ColWidthType == cwtCustom) {
    const double px = SizePixels(*Workbook(), rec->Width, MaxColPixels);
    if (px >= 0) return Round(px * z);
  }
  const double mm = Workbook()->ConvertUnits(Worksheet()->DefaultColWidth, Workbook()->Units, suMillimeters);
  const double px = std::abs(mm - kNewColWidthMM) < 1e-3 ? -1 : SizePixels(*Workbook(), Worksheet()->DefaultColWidth, MaxColPixels);
  return Round((px >= 0 ? px : DefaultColWidth) * z);
}

int32_t TOfficeGrid::RowPixels(const TRow* rec) {
  if (rec && rec->Hidden) return 0;
  const double z = Zoom();
  if (rec && rec->RowHeightType == rhtCustom) {
    const double px = SizePixels(*Workbook(), rec->Height, MaxRowPixels);
    if (px >= 0) return Round(px * z);
  }
  const double mm = Workbook()->ConvertUnits(Worksheet()->DefaultRowHeight, Workbook()->Units, suMillimeters);
  const double px = std::abs(mm - kNewRowHeightMM) < 1e-3 ? -1 : SizePixels(*Workbook(), Worksheet()->DefaultRowHeight, MaxRowPixels);
  return Round((px >= 0 ? px : DefaultLinePixels()) * z);
}

void TOfficeGrid::LineSizes(bool ACols, std::vector<int32_t>& ASizes) {
  if (!Workbook() || !Worksheet()) {
    TMUIStrGrid::LineSizes(ACols, ASizes);
    return;
  }
  // Lines past the grid's end (a page counted beyond it) are of the sheet's default height.
  if (!ACols) DefaultRowHeight = std::max(RowPixels(nullptr), 1);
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
