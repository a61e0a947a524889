// The reader's styling parts that are not built yet: number styles, cell style properties,
// text styles, page layouts and master pages, protection, print ranges, settings beyond the
// active table, pictures and frames. Each leaves the workbook as if the file had none.
#include "formats/ods/ods.h"
#include "formats/ods/ods_common.h"

namespace orla {

using namespace ods;

void TsSpreadOpenDocReader::ReadNumFormats(const pugi::xml_node&) {}

void TsSpreadOpenDocReader::ReadCellStyleProperties(const pugi::xml_node&, TsCellFormat&) {}

void TsSpreadOpenDocReader::ReadTextStyle(const pugi::xml_node& node) {
  TsCellFormat fmt;
  fmt.Name = node.attribute("style:name").value();
  AddCellStyle(std::move(fmt));
}

void TsSpreadOpenDocReader::ReadPageLayouts(const pugi::xml_node&) {}
void TsSpreadOpenDocReader::ReadMasterPages(const pugi::xml_node&) {}
void TsSpreadOpenDocReader::ReadTableAttributes(const pugi::xml_node&) {}
void TsSpreadOpenDocReader::ReadDocumentProtection(const pugi::xml_node&) {}
void TsSpreadOpenDocReader::ReadFrame(const pugi::xml_node&, uint32_t, uint32_t) {}
void TsSpreadOpenDocReader::ReadPictures() {}

// The active table only.
void TsSpreadOpenDocReader::ReadSettings(const pugi::xml_node& node) {
  for (pugi::xml_node set = node.first_child(); set; set = set.next_sibling()) {
    if (std::string_view(set.attribute("config:name").value()) != "ooo:view-settings") continue;
    pugi::xml_node views = set.find_child_by_attribute("config:config-item-map-indexed",
                                                       "config:name", "Views");
    pugi::xml_node entry = Child(views, "config:config-item-map-entry");
    pugi::xml_node item =
        entry.find_child_by_attribute("config:config-item", "config:name", "ActiveTable");
    if (item) FActiveSheet = item.text().get();
  }
}

}  // namespace orla
