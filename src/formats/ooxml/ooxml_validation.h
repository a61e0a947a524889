// A sheet's data validations in a worksheet part: the <dataValidations> child and the one an
// extension list carries for lists whose source is on another sheet.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace orla {

class TsWorksheet;

namespace ooxml {

// <dataValidations> of the sheet into its validations; bad entries are skipped with a log line.
void ReadDataValidations(const pugi::xml_node& node, TsWorksheet& sheet);
// The validations an <extLst> carries (<x14:dataValidations>), if any.
void ReadExtDataValidations(const pugi::xml_node& extLst, TsWorksheet& sheet);
// Appends <dataValidations> for the sheet; nothing when it has none.
void AppendDataValidations(std::string& out, const TsWorksheet& sheet);

}  // namespace ooxml
}  // namespace orla
