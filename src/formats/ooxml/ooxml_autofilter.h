// The worksheet's autoFilter element and the outline attributes of rows and columns.
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

namespace orla {
class TsWorkbook;
class TsWorksheet;
}  // namespace orla

namespace orla::ooxml {

// <autoFilter ref> with its filterColumn children into the sheet's autofilter. A range beyond
// the sheet drops the filter, criteria the model has no room for are dropped; each is logged.
void ReadAutoFilter(const pugi::xml_node& node, TsWorkbook& book, TsWorksheet& sheet);
// The sheet's <autoFilter> element; nothing without an autofilter.
void AppendAutoFilter(std::string& out, const TsWorksheet& sheet);
// The hidden "_xlnm._FilterDatabase" definedName of sheet index; nothing without an autofilter.
void AppendFilterDatabaseName(std::string& out, const TsWorksheet& sheet, int32_t index);

// An outlineLevel value: levels above the highest the model keeps are clamped, text that is no
// number gives 0; either is logged once per sheet (logged carries that).
uint8_t ReadOutlineLevel(const char* text, TsWorkbook& book, const TsWorksheet& sheet,
                         bool& logged);
// <sheetFormatPr>'s outlineLevelRow/outlineLevelCol attributes (with a leading space), ""
// without groups.
std::string OutlineLevelAttrs(const TsWorksheet& sheet);
// <outlinePr> for sheetPr when the summary rows or columns are not below/right, else "".
std::string OutlinePrElement(const TsWorksheet& sheet);

}  // namespace orla::ooxml
