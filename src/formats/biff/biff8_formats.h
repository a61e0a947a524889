// Fonts, number formats and cell formats (XF) of a BIFF8 workbook: the records decoded into
// the model's records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "orla/model/palette.h"
#include "orla/model/types.h"

namespace orla {

class TsWorkbook;

// The format's 64 default colours.
void PopulateBiff8Palette(TsPalette& palette);

// FONT: nullptr when the record is shorter than its fixed part. Colour indexes 8 and above
// stay palette-index colours until the palette is final.
std::unique_ptr<TsFont> DecodeBiff8Font(std::span<const uint8_t> data, const TsPalette& palette);

// FORMAT: the format index and its string; false when the record is too short.
bool DecodeBiff8Format(std::span<const uint8_t> data, uint16_t& index, std::string& code);

// XF (20 bytes; false when shorter). fontIndex maps the file's font index to a workbook font
// index (-1 for none); numFormats is the file's number-format list by index. Colours are
// palette-index colours until the palette is final.
bool DecodeBiff8XF(std::span<const uint8_t> data, const std::function<int32_t(uint16_t)>& fontIndex,
                   const std::vector<std::string>& numFormats, TsWorkbook& workbook,
                   TsCellFormat& fmt);

}  // namespace orla
