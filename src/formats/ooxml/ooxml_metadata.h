// The cell metadata part (xl/metadata.xml) as far as dynamic formulas need it: which values of
// a cell's "cm" attribute mark a dynamic formula, and the part that gives value 1 that mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace orla {

// For each cellMetadata block (cm="1" is the first): whether it holds a record whose type is
// the dynamic-array properties ("XLDAPR") and whose future-metadata block says fDynamic="1".
std::vector<uint8_t> ReadDynamicArrayMetadata(const pugi::xml_node& metadata);

// The whole part: one metadata type, one future-metadata block with the dynamic-array
// properties, one cell metadata block; cells refer to it as cm="1".
std::string DynamicArrayMetadataPart();

inline constexpr const char* kMetadataRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata";
inline constexpr const char* kMetadataContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml";

}  // namespace orla
