// Database ranges in content.xml: LibreOffice's anonymous one per sheet with filter buttons is
// the sheet's autofilter; named ones are the workbook's tables (ods_tables.*). Both carry
// table:filter conditions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "orla/model/types.h"

namespace orla {
class TsAutoFilter;
class TsWorkbook;
class TsWorksheet;
}

namespace orla::ods {

// The name LibreOffice gives a sheet's own database range, followed by the sheet's index.
inline constexpr std::string_view kAnonymousDatabasePrefix = "__Anonymous_Sheet_DB__";
// The start of every unnamed database range's name (the document's own is
// "__Anonymous_DB__"): those are no tables.
inline constexpr std::string_view kAnonymousPrefix = "__Anonymous_";

// Anonymous database ranges that show filter buttons become their sheets' autofilters, named
// ones tables; a named one that is no valid table but shows buttons becomes its sheet's
// autofilter (when the sheet has none). Ranges that name no sheet or lie outside it,
// conditions the model has no room for, and what is not kept are logged.
void ReadDatabaseRanges(const pugi::xml_node& ranges, TsWorkbook& book);
// The table:database-ranges element of the sheets' autofilters and the tables, "" without any.
std::string DatabaseRangesXML(TsWorkbook& book);

// "Sheet1.A1:Sheet1.C9" (the second sheet may be left out): false for other text.
bool ParseDatabaseTarget(std::string_view text, std::string& sheet, TsCellRange& range);
// The table:filter conditions of a database range into filter, whose range is set; field
// numbers count from its first column. What the model cannot hold is logged.
void ReadFilterConditions(const pugi::xml_node& range, TsWorkbook& book, const TsWorksheet& sheet,
                          TsAutoFilter& filter);
// The table:filter element of the filter's criteria, field numbers shift columns further
// right; "" when it has none.
std::string FilterXML(const TsAutoFilter& filter, uint32_t shift);
// The sheet's name as a range address names it ("Sheet1", "'My Sheet'").
std::string OdsQuotedSheetName(const std::string& name);

}  // namespace orla::ods
