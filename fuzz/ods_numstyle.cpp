// Number-format codes from random bytes written as OpenDocument number styles and read back:
// the XML is always well-formed, and reading it raises nothing but the library's errors.
#include <cstddef>
#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "orla/base/exceptions.h"
#include "orla/formats/ods/ods_numstyles.h"
#include "orla/numformat/nf_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::string code(reinterpret_cast<const char*>(data), size);
  const TFormatSettings& fs = DefaultFormatSettings();
  TsSpreadOpenDocNumFormatParser parser(code, fs);
  if (parser.Status() != 0) return 0;
  const std::string xml = "<office:automatic-styles xmlns:office=\"o\" xmlns:style=\"s\" "
                          "xmlns:number=\"n\" xmlns:fo=\"f\">" +
                          parser.BuildXMLAsString("N1000") + "</office:automatic-styles>";
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) __builtin_trap();  // not well-formed
  try {
    TsOdsNumStyles styles;
    styles.ReadNumFormats(doc.first_child(), fs);
    if (const std::string* back = styles.Find("N1000")) TsNumFormatParser again(*back, fs);
  } catch (const EReVuriradedoz&) {
  }
  return 0;
}
