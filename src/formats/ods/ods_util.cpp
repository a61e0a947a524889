/*
 * Converts numbers, lengths and text between the attribute values of the file and the program's
 * own types. Numbers go through from_chars and to_chars, so the locale has no influence on the
 * decimal point.
 */
#include "orla/formats/ods/ods_util.h"

#include <charconv>
#include <limits>

namespace orla {

bool OdsStrToFloat(std::string_view text, double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end pointer is set past the number even when it is out of range, so "1e999x" is refused
  // here before the range is looked at.
  if (r.ptr != text.data() + text.size()) return false;
  // Out of range: the infinity of that sign, as the text means.
  if (r.ec == std::errc::result_out_of_range) {
    const bool tiny = text.find("e-") != std::string_view::npos ||
                      text.find("E-") != std::string_view::npos;
    const double inf = std::numeric_limits<double>::infinity();
    v = tiny ? 0.0 : text.front() == '-' ? -inf : inf;
  } else if (r.ec != std::errc()) {
    return false;
  }
  // The caller's variable is written on success alone; a failed call leaves it unchanged.
  value = v;
  return true;
}

std::string OdsFloatToStr(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars writes no terminator, so the length comes from the returned pointer.
  return std::string(buf, r.ptr);
}

}  // namespace orla

#include <algorithm>
#include <cmath>

#include "orla/base/conversions.h"
#include "orla/base/exceptions.h"

namespace orla {

double OdsLengthToPts(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double v = 0;
  try {
    v = HTMLLengthStrToPts(text, "pt");
  } catch (const EReVuriradedozReader&) {
    // Handlers are tried in order, so this one has to stand before the general one, which would
    // wrap the error anew.
    throw;
  } catch (const EReVuriradedoz& e) {
    // The reader's own error class, so that a bad length ends the read like any damage.
    throw EReVuriradedozReader(e.what());
  }
  // Tested before the clamp, which would pass a NaN through because its comparisons are all false.
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, -1e7, 1e7);
}

}  // namespace orla

#include "orla/io/codepage.h"
#include "orla/io/xml_utils.h"

namespace orla {

void OdsAppendXMLText(std::string& out, std::string_view text) {
  // The bytes are made valid UTF-8 first, so that the XML step works on whole characters.
  std::string s = IsValidUTF8(text) ? std::string(text) : SanitizeUTF8(text);
  ValidXMLText(s, true);
  out += s;
}

}  // namespace orla
