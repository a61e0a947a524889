// An indexed list of colours. File formats that store colours as palette indexes translate
// through it: readers turn indexes into RGB, writers turn RGB into the nearest index.
#pragma once

#include <cstdint>
#include <vector>

#include "orla/model/types.h"

namespace orla {

class TsWorkbook;

class TsPalette {
 public:
  TsPalette() = default;
  virtual ~TsPalette() = default;

  // Appends the colour (flipped from 0xRRGGBB first when flip is set); returns its index.
  int32_t AddColor(TsColor color, bool flip = false);
  // The eight basic colours; with extra they are appended twice (16 entries).
  virtual void AddBuiltinColors(bool extra = true);
  // The 56 colours of the default spreadsheet palette (indexes 8..63 of the BIFF formats).
  void AddExcelColors();
  // Index of the first equal entry, or the colour appended.
  int32_t AddUniqueColor(TsColor color, bool flip = false);
  void Clear() { colors_.clear(); }
  // AddUniqueColor for every colour the cell formats of the workbook's cells use.
  void CollectFromWorkbook(const TsWorkbook& workbook);
  // First entry at or after startIndex equal to the colour, -1 when none. Only existing
  // entries are examined; maxCount is kept for the callers' signature.
  int32_t FindColor(TsColor color, int32_t maxCount = -1, int32_t startIndex = 0) const;
  // Nearest existing entry by squared RGB distance (lowest index on ties), -1 when empty.
  int32_t FindClosestColorIndex(TsColor color, int32_t maxCount = -1) const;
  // scNotDefined for an index outside the palette.
  TsColor GetColor(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(colors_.size()); }
  void SetColor(int32_t index, TsColor color);
  void Trim(int32_t n);
  // Replaces the palette by entries 0..highIndex of colors.
  void UseColors(const TsColor* colors, int32_t highIndex, bool flip);
  void UseColors(const std::vector<TsColor>& colors, bool flip) {
    UseColors(colors.data(), static_cast<int32_t>(colors.size()) - 1, flip);
  }

  TsColor operator[](int32_t index) const { return GetColor(index); }

 private:
  std::vector<TsColor> colors_;
};

}  // namespace orla
