// A number with up to 15 significant digits, as printf's "%.15g" writes it in the C locale
// ("0.1", "1e+20", "1.23456789012346e-05"), at the cost of a shortest round-trip print: the
// text formulas make of their numbers.
#pragma once

namespace orla {

// Room PrintDouble15 needs: sign, 15 digits, point, "e-308", or "0." and four zeros.
inline constexpr int kPrint15Size = 32;

// Writes v at out (kPrint15Size chars of room) and returns the end; "inf", "-inf" and "nan"
// as printf writes them.
char* PrintDouble15(char* out, double v);

}  // namespace orla
