// XML documents: parse, walk every node reading attributes and text, escape what was read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/io/xml_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  pugi::xml_document doc;
  try {
    ReadXMLStream(doc, stream);
  } catch (const EReVuriradedozReader&) {
    return 0;
  }
  struct Walker : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
      std::string v = GetNodeValue(node);
      GetAttrValue(node, "a");
      ValidXMLText(v, true, true);
      LineEndingToBR(v);
      return true;
    }
  } walker;
  doc.traverse(walker);
  return 0;
}
