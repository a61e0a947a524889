/*
 * Builds and searches a list of colours held with red in the low byte. The fixed tables and
 * UseColors append entries as they come, duplicates included, because a colour's position is its
 * index. CollectFromWorkbook goes through AddUniqueColor instead, which asks FindColor first and
 * appends only what is new. Indexes handed out earlier stay valid while entries are only appended;
 * Trim and UseColors can invalidate them.
 */
#include "orla/model/palette.h"

#include "orla/model/workbook.h"

namespace orla {

namespace {

// 0xRRGGBB <-> 0x00BBGGRR.
constexpr TsColor Flip(TsColor c) {
  // Swaps the outer bytes, so applying it twice restores the colour: 0xFF8000 becomes 0x0080FF and
  // back. Anything above the low 24 bits is dropped.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

constexpr TsColor kBuiltinColors[8] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                       0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};

// Order matters and repeats must stay: 0x000080 stands at both 10 and 24.
constexpr TsColor kExcelColors[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

}  // namespace

int32_t TsPalette::AddColor(TsColor color, bool flip) {
  colors_.push_back(flip ? Flip(color) : color);
  return Count() - 1;
}

void TsPalette::AddBuiltinColors(bool extra) {
  for (TsColor c : kBuiltinColors) AddColor(c, true);
  if (extra)
    for (TsColor c : kBuiltinColors) AddColor(c, true);
}

void TsPalette::AddExcelColors() {
  // After AddBuiltinColors(false) these land on indexes 8 to 63.
  for (TsColor c : kExcelColors) AddColor(c, true);
}

int32_t TsPalette::AddUniqueColor(TsColor color, bool flip) {
  if (flip) color = Flip(color);
  int32_t i = FindColor(color, -1, 0);
  // The colour is already flipped here, so passing flip on would swap it back.
  return i >= 0 ? i : AddColor(color, false);
}

void TsPalette::CollectFromWorkbook(const TsWorkbook& workbook) {
  // A format adds the same colours wherever it is used again, so each format is looked at once,
  // at its first use in cell order: same palette, no walk of the palette per cell.
  std::vector<bool> seen(static_cast<size_t>(workbook.GetNumCellFormats()) + 1, false);
  for (int32_t i = 0; i < workbook.GetWorksheetCount(); ++i) {
    const TsWorksheet* sheet = workbook.GetWorksheetByIndex(i);
    sheet->Cells.ForEach([&](const TCell* cell) {
      int32_t fi = cell->FormatIndex;
      // The extra element of seen keeps index 0 valid even when the workbook has no formats.
      if (fi < 0 || fi >= workbook.GetNumCellFormats()) fi = 0;  // what the lookup falls back to
      if (seen[fi]) return;
      seen[fi] = true;
      const TsCellFormat* fmt = workbook.GetPointerToCellFormat(fi);
      const TsUsedFormattingFields used = fmt->UsedFormattingFields;
      if (used.Contains(uffBackground)) {
        AddUniqueColor(fmt->Background.BgColor);
        AddUniqueColor(fmt->Background.FgColor);
      }
      if (used.Contains(uffFont)) {
        if (const TsFont* font = workbook.GetFont(fmt->FontIndex)) AddUniqueColor(font->Color);
      }
      if (used.Contains(uffBorder)) {
        for (int b = cbNorth; b <= cbDiagDown; ++b)
          if (fmt->Border.Contains(TsCellBorder(b))) AddUniqueColor(fmt->BorderStyles[b].Color);
      }
    });
  }
}

int32_t TsPalette::FindColor(TsColor color, int32_t /*maxCount*/, int32_t startIndex) const {
  if (startIndex < 0) startIndex = 0;
  for (int32_t i = startIndex; i < Count(); ++i)
    if (colors_[i] == color) return i;
  return -1;
}

int32_t TsPalette::FindClosestColorIndex(TsColor color, int32_t /*maxCount*/) const {
  const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  int64_t best = INT64_MAX;
  int32_t bestIndex = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    const TsColor e = colors_[i];
    const int dr = r - static_cast<int>(e & 0xFF);
    const int dg = g - static_cast<int>((e >> 8) & 0xFF);
    const int db = b - static_cast<int>((e >> 16) & 0xFF);
    // Only the low three bytes count. Against black and white, 0x808080 gives 3*128*128 = 49152
    // and 3*127*127 = 48387, so white wins.
    const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
    if (d < best) {
      best = d;
      bestIndex = i;
    }
  }
  return bestIndex;
}

TsColor TsPalette::GetColor(int32_t index) const {
  if (index < 0 || index >= Count()) return scNotDefined;
  return colors_[index];
}

void TsPalette::SetColor(int32_t index, TsColor color) {
  if (index >= 0 && index < Count()) colors_[index] = color;
}

void TsPalette::Trim(int32_t n) {
  // Only ever shortens: a negative n or one not below Count() changes nothing.
  if (n >= 0 && n < Count()) colors_.resize(n);
}

void TsPalette::UseColors(const TsColor* colors, int32_t highIndex, bool flip) {
  colors_.clear();
  // A highIndex of -1, which the vector overload passes for an empty vector, leaves the palette
  // empty without reading colors.
  for (int32_t i = 0; i <= highIndex; ++i) colors_.push_back(flip ? Flip(colors[i]) : colors[i]);
}

}  // namespace orla
