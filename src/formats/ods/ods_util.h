// Small helpers the OpenDocument style parts share.
#pragma once

#include <string>
#include <string_view>

namespace orla {

// A number with the decimal point "." (blanks around and a leading "+" allowed); false when the
// whole text is not one number.
bool OdsStrToFloat(std::string_view text, double& value);
// The shortest text that reads back to the same double, decimal point ".".
std::string OdsFloatToStr(double value);

}  // namespace orla

namespace orla {

// A length of the file in points (default unit "pt"); a value too large to be real is clamped
// to ±1e7 pt so that nothing computed from it overflows. Raises EReVuriradedozReader for a
// text that is no length (also one beyond what a double holds, such as "1e999pt").
double OdsLengthToPts(std::string_view text);

}  // namespace orla

namespace orla {

// Appends text escaped for XML, with bytes that are no UTF-8 and control characters that XML
// cannot hold replaced, so the part stays well-formed whatever a name or literal holds.
void OdsAppendXMLText(std::string& out, std::string_view text);

}  // namespace orla
