// The loss log of the package reader: what a workbook holds that the reader does not read
// is named once per kind (TsBasicWorkbook::NoteDropped), so that nobody saves over it unaware.
#include <algorithm>
#include <iterator>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/workbook.h"

namespace orla {

using namespace ooxml;

namespace {

// Sheet children and the kind of content they hold.
struct TDroppedName {
  const char* Name;
  const char* Kind;
};
constexpr TDroppedName kSheetChildren[] = {
    {"controls", "form controls"},
    {"oleObjects", "embedded objects"},
    {"scenarios", "scenarios"},
    {"sortState", "sort settings"},
};
// Children of an "ext" of a sheet's or the workbook's extension list.
constexpr TDroppedName kExtensions[] = {
    {"sparklineGroups", "sparklines"},
    {"slicerList", "slicers"},
    {"slicerCaches", "slicers"},
    {"timelineRefs", "timelines"},
};
// Relationship types of a sheet or the workbook.
constexpr TDroppedName kRelationships[] = {
    {"pivotTable", "pivot tables"},
    {"pivotCacheDefinition", "pivot tables"},
    {"ctrlProp", "form controls"},
    {"oleObject", "embedded objects"},
    {"package", "embedded objects"},
    {"slicer", "slicers"},
    {"slicerCache", "slicers"},
    {"timeline", "timelines"},
    {"connections", "data connections"},
    {"queryTable", "data connections"},
};

const char* KindOf(std::string_view name, const TDroppedName* table, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (name == table[i].Name) return table[i].Kind;
  return nullptr;
}

}  // namespace

void TsSpreadOOXMLReader::NoteDroppedChild(const pugi::xml_node& node) {
  const std::string_view n = LocalName(node.name());
  if (const char* kind = KindOf(n, kSheetChildren, std::size(kSheetChildren))) {
    FWorkbook->NoteDropped(kind);
  } else if (n == "extLst") {
    for (pugi::xml_node ext : node.children())
      for (pugi::xml_node c : ext.children())
        if (c.type() == pugi::node_element)
          if (const char* kind = KindOf(LocalName(c.name()), kExtensions, std::size(kExtensions)))
            FWorkbook->NoteDropped(kind);
  }
}

void TsSpreadOOXMLReader::NoteDroppedParts(
    const absl::flat_hash_map<std::string, std::pair<std::string, std::string>>& rels) {
  // In the order of their ids: the log reads the same on every run.
  std::vector<std::pair<std::string_view, const std::pair<std::string, std::string>*>> sorted;
  sorted.reserve(rels.size());
  for (const auto& [id, rel] : rels) sorted.emplace_back(id, &rel);
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [id, relp] : sorted) {
    const auto& rel = *relp;
    const std::string& type = rel.first;
    if (const char* kind = KindOf(type, kRelationships, std::size(kRelationships))) {
      FWorkbook->NoteDropped(kind);
    }
    // A drawing's pictures are read with the sheet (ReadDrawing), which names what else it
    // holds.
  }
}

}  // namespace orla
