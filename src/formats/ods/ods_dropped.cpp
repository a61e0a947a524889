// The loss log of the OpenDocument reader: what a file holds that the reader does not read is
// named once per kind (TsBasicWorkbook::NoteDropped).
#include <string_view>

#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/model/workbook.h"

namespace orla {

using namespace ods;

const char* TsSpreadOpenDocReader::DroppedKindOf(std::string_view element) {
  struct TItem {
    const char* Element;
    const char* Kind;
  };
  static constexpr TItem kItems[] = {
      {"table:data-pilot-tables", "pivot tables"},
      {"table:dde-links", "external links"},
      {"table:table-source", "external links"},
      {"table:scenario", "scenarios"},
      {"calcext:sparkline-groups", "sparklines"},
  };
  for (const TItem& i : kItems)
    if (element == i.Element) return i.Kind;
  return nullptr;
}

void TsSpreadOpenDocReader::NoteDroppedShape(const pugi::xml_node& node) {
  const std::string_view n = node.name();
  if (n == "draw:a") {
    for (pugi::xml_node c : node.children())
      if (c.type() == pugi::node_element) NoteDroppedShape(c);
  } else if (n == "draw:frame") {
    for (pugi::xml_node c : node.children()) {
      const std::string_view k = c.name();
      if (k == "draw:object") FWorkbook->NoteDropped("charts");
      else if (k == "draw:object-ole" || k == "draw:plugin" || k == "draw:applet") FWorkbook->NoteDropped("embedded objects");
    }
  } else if (n == "draw:control") {
    FWorkbook->NoteDropped("form controls");
  } else if (n.substr(0, 5) == "draw:") {
    FWorkbook->NoteDropped("drawings");  // lines, shapes, groups
  }
}

void TsSpreadOpenDocReader::NoteDroppedParts() {
  for (const std::string& name : FUnzip->EntryNames()) {
    // Scripts/: scripts in other languages than Basic, whose libraries are kept (ReadMacros).
    if (name.rfind("Scripts/", 0) == 0 && name.back() != '/') {
      FWorkbook->NoteDropped("macros");
      return;
    }
  }
}

}  // namespace orla
