// UTF-8 text as formulas see it: lengths and positions count code points, and no text result
// may grow beyond what a cell can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orla/base/text.h"  // AppendUTF8
#include "orla/model/helpers.h"  // Utf8Length

namespace orla {

// The longest text a formula may produce, in characters; longer results are #VALUE!.
inline constexpr size_t kMaxFormulaTextLength = 32767;

// Byte offset of the character at 0-based index chars, s.size() when s is shorter.
size_t Utf8Offset(std::string_view s, size_t chars);
// True when s has more than kMaxFormulaTextLength characters. Counts only when the byte length
// already exceeds the limit, so short texts cost nothing.
inline bool IsTextTooLong(std::string_view s) {
  return s.size() > kMaxFormulaTextLength && Utf8Length(s) > kMaxFormulaTextLength;
}

// Decodes the code point at s[pos] and advances pos past it; an invalid sequence gives
// U+FFFD and skips what it has read.
uint32_t Utf8Next(std::string_view s, size_t& pos);

// The order of two texts ignoring case (Unicode case folding, then bytes): -1, 0, 1.
int CompareTextNoCase(std::string_view a, std::string_view b);

// Windows-1252: the character of an 8-bit code, and the code of a character (-1 when the
// code page has none).
uint32_t Cp1252ToUnicode(uint8_t code);
int UnicodeToCp1252(uint32_t cp);

}  // namespace orla
