// Number formats as OpenDocument data styles: a format code becomes number:*-style elements
// (one per section, joined by style:map conditions), and such elements read back to a code.
#pragma once

#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>
#include <pugixml.hpp>

#include "orla/base/format_settings.h"
#include "orla/numformat/nf_parser.h"

namespace orla {

// Digit counts read from a file are clamped to this.
inline constexpr int kOdsMaxDigits = 30;

class TsSpreadOpenDocNumFormatParser : public TsNumFormatParser {
 public:
  TsSpreadOpenDocNumFormatParser(std::string_view formatString, const TFormatSettings& settings)
      : TsNumFormatParser(formatString, settings) {}

  // The data-style XML of every section: sections before the last are named styleName + "P" +
  // index, the last carries styleName and the style:map conditions selecting the others.
  std::string BuildXMLAsString(std::string_view styleName) const;

 private:
  std::string BuildSection(int index, std::string_view styleName) const;
};

// The number styles of one styles node (office:styles or office:automatic-styles), by name.
// A name defined twice keeps its first definition.
class TsOdsNumStyles {
 public:
  // Throws EReVuriradedozReader for a digit count that is not an integer.
  void ReadNumFormats(const pugi::xml_node& stylesNode, const TFormatSettings& settings);
  // The format code of a style; nullptr when no such style was read.
  const std::string* Find(std::string_view name) const;

 private:
  void Add(std::string name, std::string format);
  absl::flat_hash_map<std::string, std::string> byName_;
};

// The format code of one number, percentage, currency, date, time or text style element. Maps
// are resolved through `styles` (only styles read before this one).
std::string ReadOdsNumberStyle(const pugi::xml_node& style, const TsOdsNumStyles& styles,
                               const TFormatSettings& settings);

}  // namespace orla
