// Small stateless conversions shared by the whole library: byte order of binary file data,
// length units, colour texts and colour arithmetic, numbers and fractions
// typed as text, and the zip-archive test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orla/base/color.h"

namespace orla {

class TStream;

// ---- Byte order: the binary formats store little-endian numbers and UTF-16LE text ----------

uint16_t WordToLE(uint16_t w);
uint32_t DWordToLE(uint32_t dw);
uint16_t WordLEToN(uint16_t w);
uint32_t DWordLEToN(uint32_t dw);
std::u16string WideStringToLE(const std::u16string& s);
std::u16string WideStringLEToN(const std::u16string& s);

// ---- Length units --------------------------------------------------------------------------

double InToMM(double inches);
double MMToIn(double mm);
double PtsToIn(double pts);
double MMToPts(double mm);
double PtsToMM(double pts);
double PxToPts(int px, int dpi);
int PtsToPx(double pts, int dpi);  // rounded to the nearest integer, halves to even

// A CSS or XML length such as "12pt", "0.5in", "2.54cm", "25.4mm", "96px" (96 px per inch) in
// points. A text without two trailing letters is a number in defaultUnits. Raises
// EReVuriradedoz "No valid number or units (<text>)" or "Unknown length units".
double HTMLLengthStrToPts(std::string_view text, std::string_view defaultUnits = "pt");

// ---- Colours -------------------------------------------------------------------------------

// "#RRGGBB", a colour name ("red", "grey", ...) or bare hex "RRGGBB"; scNotDefined when the
// text is none of these.
TsColor HTMLColorStrToColor(std::string_view text);
// "#rrggbb", or "00rrggbb" without the hash.
std::string ColorToHTMLColorStr(TsColor color, bool withoutHash = false);
// Exchanges the lowest and the third byte and clears the top byte: 0xAABBCCDD -> 0x00DDCCBB.
TsColor FlipColorBytes(TsColor color);
TsColor SetAsPaletteIndex(uint32_t index);
bool IsPaletteIndex(TsColor color);
// Lightens (tint > 0) or darkens (tint < 0) an RGB colour in HLS space; tint in -1..1. Palette
// indexes and special colours come back unchanged.
TsColor TintedColor(TsColor color, double tint);

// ---- Numbers typed as text -----------------------------------------------------------------

// Reads a number whose decimal separator may be "." or ",", guessing which from the text
// ("1,234.5", "1.234,5", "12,5", "50 %"). decimalSeparator and thousandSeparator report what
// was decided (0 when not decided); warning is set when a single separator followed by three
// digits was taken as decimal separator ("1,234" gives 1.234).
bool TryStrToFloatAuto(std::string_view text, double& value, char& decimalSeparator,
                       char& thousandSeparator, std::string& warning);

// "3/4" or "1 2/3" (no sign). isMixed tells whether an integer part was given, denominatorDigits
// is the length of the denominator text.
bool TryParseFractionText(std::string_view text, double& value, bool& isMixed,
                          int& denominatorDigits);

// The best continued-fraction approximation of x with a denominator below maxDenominator.
// Raises EReVuriradedoz "Range error" for |x| beyond 2^63 or NaN. A maximum of 1 or less
// gives the integer part over 1. The denominator is never negative.
void FloatToFraction(double x, int64_t maxDenominator, int64_t& numerator, int64_t& denominator);

// ---- Others --------------------------------------------------------------------------------

// True when the stream starts with "PK\3\4"; the stream position is kept.
bool HasZipHeader(TStream& stream);

inline int IfThenInt(bool condition, int a, int b) {
  return condition ? a : b;
}
inline uint8_t IfThenByte(bool condition, uint8_t a, uint8_t b) {
  return condition ? a : b;
}

}  // namespace orla
