// Autofilters in content.xml: table:database-ranges with the filter buttons shown, their
// table:filter conditions, one range per sheet.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace orla {
class TsWorkbook;
}

namespace orla::ods {

// The database ranges that show filter buttons become their sheets' autofilters; ranges that
// name no sheet or lie outside it, and conditions the model has no room for, are logged.
void ReadDatabaseRanges(const pugi::xml_node& ranges, TsWorkbook& book);
// The table:database-ranges element of the sheets' autofilters, "" without any.
std::string DatabaseRangesXML(const TsWorkbook& book);

}  // namespace orla::ods
