// The worksheet's autoFilter element and the outline attributes of rows and columns.
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "orla/model/types.h"

namespace orla {
class TsAutoFilter;
class TsWorkbook;
class TsWorksheet;
}  // namespace orla

namespace orla::ooxml {

// <autoFilter ref> with its filterColumn children into the sheet's autofilter. A range beyond
// the sheet drops the filter, criteria the model has no room for are dropped; each is logged.
void ReadAutoFilter(const pugi::xml_node& node, TsWorkbook& book, TsWorksheet& sheet);
// An <autoFilter> element into af, the sheet's or a table's; owner names it in the log
// ("sheet \"Data\"", "table \"Sales\""). False (logged) when its range is unusable.
bool ReadFilterElement(const pugi::xml_node& node, TsWorkbook& book, const std::string& owner,
                       TsAutoFilter& af);
// The sheet's <autoFilter> element; nothing without an autofilter.
void AppendAutoFilter(std::string& out, const TsWorksheet& sheet);
// An <autoFilter> element over range with af's column criteria (those inside range).
void AppendFilterElement(std::string& out, const TsAutoFilter& af, const TsCellRange& range);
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
