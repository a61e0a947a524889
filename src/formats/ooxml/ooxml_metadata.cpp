#include "orla/formats/ooxml/ooxml_metadata.h"

#include <charconv>
#include <string_view>

namespace orla {

namespace {

std::string_view Local(const char* name) {
  std::string_view n(name);
  const size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node ChildNamed(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c : node.children())
    if (Local(c.name()) == name) return c;
  return {};
}

bool UInt(const char* text, uint32_t& out) {
  const std::string_view s(text);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// Blocks in a list are bounded by the part itself; this caps what one lookup may walk.
constexpr uint32_t kMaxBlocks = 1u << 20;

}  // namespace

std::vector<uint8_t> ReadDynamicArrayMetadata(const pugi::xml_node& metadata) {
  std::vector<uint8_t> out;
  if (!metadata) return out;
  // metadataTypes: 1-based; the one named XLDAPR.
  uint32_t type = 0, i = 0;
  if (pugi::xml_node types = ChildNamed(metadata, "metadataTypes"))
    for (pugi::xml_node t : types.children()) {
      if (Local(t.name()) != "metadataType") continue;
      ++i;
      if (std::string_view(t.attribute("name").value()) == "XLDAPR") {
        type = i;
        break;
      }
    }
  if (type == 0) return out;
  // The XLDAPR future-metadata blocks (0-based) that say fDynamic="1".
  std::vector<uint8_t> dynamic;
  for (pugi::xml_node fm : metadata.children()) {
    if (Local(fm.name()) != "futureMetadata" ||
        std::string_view(fm.attribute("name").value()) != "XLDAPR")
      continue;
    for (pugi::xml_node bk : fm.children()) {
      if (Local(bk.name()) != "bk" || dynamic.size() >= kMaxBlocks) continue;
      bool on = false;
      if (pugi::xml_node ext = ChildNamed(bk, "extLst"))
        for (pugi::xml_node e : ext.children())
          if (pugi::xml_node p = ChildNamed(e, "dynamicArrayProperties")) {
            const std::string_view v = p.attribute("fDynamic").value();
            on = on || v == "1" || v == "true";
          }
      dynamic.push_back(on);
    }
    break;
  }
  pugi::xml_node cells = ChildNamed(metadata, "cellMetadata");
  if (!cells) return out;
  for (pugi::xml_node bk : cells.children()) {
    if (Local(bk.name()) != "bk" || out.size() >= kMaxBlocks) continue;
    bool on = false;
    for (pugi::xml_node rc : bk.children()) {
      uint32_t t = 0, v = 0;
      if (Local(rc.name()) == "rc" && UInt(rc.attribute("t").value(), t) && t == type &&
          UInt(rc.attribute("v").value(), v) && v < dynamic.size() && dynamic[v])
        on = true;
    }
    out.push_back(on);
  }
  return out;
}

std::string DynamicArrayMetadataPart() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
         "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" "
         "copy=\"1\" pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" "
         "rowColShift=\"1\" clearFormats=\"1\" clearComments=\"1\" assign=\"1\" coerce=\"1\" "
         "cellMeta=\"1\"/></metadataTypes>"
         "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst>"
         "<ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\">"
         "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk>"
         "</futureMetadata>"
         "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"
         "</metadata>";
}

}  // namespace orla
