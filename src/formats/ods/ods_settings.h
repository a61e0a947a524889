// settings.xml (view settings per sheet: cursor, frozen panes, zoom, grid, headers) and the
// protection attributes of the spreadsheet and of each table.
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

namespace orla {

class TsWorkbook;
class TsWorksheet;
struct TsCriteriaSettings;
enum TsNullDate : uint8_t;

// Reads office:settings into the sheets (named by their entries) and returns the name of the
// active table ("" when none). Positions are kept inside the sheet limits; a value that is not
// a number raises EReVuriradedozReader. A sheet's own grid and headers items win over the
// view's.
std::string ReadOdsSettings(const pugi::xml_node& settings, TsWorkbook& book);

// Attributes (each with a leading blank) of office:spreadsheet for a structure-locked workbook.
std::string OdsDocumentProtectionAttrs(const TsWorkbook& book);
// Attributes of table:table for a protected sheet ...
std::string OdsSheetProtectionAttrs(const TsWorksheet& sheet);
// ... and its child element (loext:table-protection), '' when unprotected.
std::string OdsSheetProtectionElement(const TsWorksheet& sheet);

// How criteria match texts in a document without table:calculation-settings: the
// OpenDocument defaults (regular expressions, case-sensitive, whole cell), as the other
// programs read such a file.
TsCriteriaSettings OdsDefaultCriteriaSettings();
// Reads the criteria attributes of table:calculation-settings over those defaults; wildcards
// switched on win over regular expressions.
void ReadOdsCriteriaSettings(const pugi::xml_node& calculationSettings, TsCriteriaSettings& out);
// The table:calculation-settings element with every criteria attribute written out, and the
// day the serial numbers count from when it is not 1899-12-30.
std::string OdsCriteriaSettingsXML(const TsCriteriaSettings& settings, TsNullDate nullDate);

void ReadOdsDocumentProtection(const pugi::xml_node& spreadsheet, TsWorkbook& book);
void ReadOdsSheetProtection(const pugi::xml_node& table, TsWorksheet& sheet);

}  // namespace orla
