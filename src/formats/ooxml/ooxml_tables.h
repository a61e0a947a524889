// Table parts (xl/tables/tableN.xml): a sheet's named tables with their columns, totals row,
// style, filter and sort state.
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

namespace orla {
class TsWorkbook;
struct TsTable;
}  // namespace orla

namespace orla::ooxml {

// The <table> root of a part into a table of sheet index sheet, added to the workbook. A
// table the workbook refuses (a name taken, an overlap, a range beyond the sheet, a bad
// column) is skipped with one line in the log naming the part; false then.
bool ReadTablePart(const pugi::xml_node& root, TsWorkbook& book, int32_t sheet,
                   const std::string& part);

// The whole part of a table, with the file's id of the table.
std::string TablePartXML(const TsTable& table, uint32_t id);

// A column name as the format writes it in a tableColumn: line breaks and other control
// characters as "_xHHHH_" escapes (the reader's DecodeXEscapes reads them back).
void AppendColumnName(std::string& out, const std::string& name);

}  // namespace orla::ooxml
