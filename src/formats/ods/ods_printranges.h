// Print ranges of a table: the table:print-ranges attribute and the "_xlnm.Print_Area" named
// expression that other programs read, and the attribute read back.
#pragma once

#include <string>
#include <string_view>

namespace orla {

class TsWorksheet;

// ' table:print-ranges="..."' ('' without print ranges), escaped.
std::string OdsPrintRangesAttr(const TsWorksheet& sheet);
// The expression of "_xlnm.Print_Area" ("[$'My Sheet'.$A$1:.$D$20];[...]"), not escaped; ''
// without print ranges.
std::string OdsPrintAreaExpression(const TsWorksheet& sheet);
// <table:named-expressions> with the print area, '' without print ranges.
std::string OdsPrintAreaNamedExpressionsXML(const TsWorksheet& sheet);
// Adds the ranges of a table:print-ranges value to the sheet; a range on another sheet is
// logged and skipped, text that is no range is skipped.
void ReadOdsPrintRanges(std::string_view value, TsWorksheet& sheet);

}  // namespace orla
