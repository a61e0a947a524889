// Colours as 0x00BBGGRR numbers, with reserved forms for "transparent", "not defined" and
// palette indexes.
#pragma once

#include <cstdint>

namespace orla {

using TsColor = uint32_t;
inline constexpr TsColor scTransparent = 0x20000000;
inline constexpr TsColor scNotDefined = 0x40000000;
inline constexpr TsColor scPaletteIndexMask = 0x80000000;
inline constexpr TsColor scBlack = 0x00000000;
inline constexpr TsColor scWhite = 0x00FFFFFF;
inline constexpr TsColor scRed = 0x000000FF;
inline constexpr TsColor scGreen = 0x0000FF00;
inline constexpr TsColor scBlue = 0x00FF0000;

inline constexpr TsColor PaletteIndexColor(uint32_t index) {
  return (index & 0xFFFFFF) | scPaletteIndexMask;
}
inline constexpr bool IsPaletteIndexColor(TsColor c) { return (c & scPaletteIndexMask) != 0; }

}  // namespace orla
