// The grid's geometry from the shown sheet: column widths and row heights from the sheet's
// records at the sheet's zoom, bounded whatever the file says, and its frozen panes.
#include <algorithm>
#include <cmath>

#include "app/office_grid.h"

namespace orla {

namespace {

// A sheet size in workbook units as pixels at 100 % (1.2 pixels per point), or -1 when the value
// is no usable size.
double SizePixels(const TsWorkbook& book, double value, int32_t limit) {
  if (!std::isfinite(value) || value < 0) return -1;
  const double pt = book.ConvertUnits(value, book.Units, suPoints);
  if (!std::isfinite(pt) || pt < 0) return -1;
  return std::min(pt * 1.2, double(limit));
}

int32_t Round(double px) { return static_cast<int32_t>(std::lround(px)); }

// A new sheet's default sizes in millimetres: such a sheet shows the grid's own defaults.
constexpr double kNewColWidthMM = 25.4, kNewRowHeightMM = 15.0 * 25.4 / 72.0;

}  // namespace

double TOfficeGrid::Zoom() const {
  const double z = Worksheet ? Worksheet->ZoomFactor : 1.0;
  return std::isfinite(z) ? std::clamp(z, 0.1, 4.0) : 1.0;
}

int32_t TOfficeGrid::ColPixels(const TCol* rec) {
  if (rec && rec->Hidden) return 0;
  const double z = Zoom();
  if (rec && rec->ColWidthType == cwtCustom) {
    const double px = SizePixels(*Workbook, rec->Width, MaxColPixels);
    if (px >= 0) return Round(px * z);
  }
  const double mm = Workbook->ConvertUnits(Worksheet->DefaultColWidth, Workbook->Units, suMillimeters);
  const double px = std::abs(mm - kNewColWidthMM) < 1e-3 ? -1 : SizePixels(*Workbook, Worksheet->DefaultColWidth, MaxColPixels);
  return Round((px >= 0 ? px : DefaultColWidth) * z);
}

int32_t TOfficeGrid::RowPixels(const TRow* rec) {
  if (rec && rec->Hidden) return 0;
  const double z = Zoom();
  if (rec && rec->RowHeightType == rhtCustom) {
    const double px = SizePixels(*Workbook, rec->Height, MaxRowPixels);
    if (px >= 0) return Round(px * z);
  }
  const double mm = Workbook->ConvertUnits(Worksheet->DefaultRowHeight, Workbook->Units, suMillimeters);
  const double px = std::abs(mm - kNewRowHeightMM) < 1e-3 ? -1 : SizePixels(*Workbook, Worksheet->DefaultRowHeight, MaxRowPixels);
  return Round((px >= 0 ? px : DefaultRowHeight) * z);
}

void TOfficeGrid::LineSizes(bool ACols, std::vector<int32_t>& ASizes) {
  if (!Workbook || !Worksheet) {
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
    for (const auto& [index, rec] : Worksheet->ColRecords()) {
      const uint64_t g = uint64_t{index} + uint64_t(fixed);
      if (g >= uint64_t(n)) break;
      ASizes[size_t(g)] = ColPixels(&rec);
    }
  } else {
    for (const auto& [index, rec] : Worksheet->RowRecords()) {
      const uint64_t g = uint64_t{index} + uint64_t(fixed);
      if (g >= uint64_t(n)) break;
      ASizes[size_t(g)] = RowPixels(&rec);
    }
  }
}

void TOfficeGrid::ApplySheetView() {
  int64_t cols = FixedCols, rows = FixedRows;
  if (Worksheet && Worksheet->Options.Contains(soHasFrozenPanes)) {
    cols += std::max(Worksheet->LeftPaneWidth, 0);
    rows += std::max(Worksheet->TopPaneHeight, 0);
  }
  SetPinned(static_cast<int32_t>(std::min<int64_t>(cols, MaxLines)), static_cast<int32_t>(std::min<int64_t>(rows, MaxLines)));
}

}  // namespace orla
