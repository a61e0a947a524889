// For the .ods tests: the namespaces of a hand-written part, and looking into a package they
// wrote (one part's text, whether XML is well-formed), loading and saving a package.
#pragma once

#include <expat.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "../save_load.h"

namespace orla::test {

// The namespaces of a hand-written content.xml or styles.xml root.
inline constexpr const char* kNs =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

// The part of the package, "<missing>" when it has none.
inline std::string Part(const std::string& package, const std::string& name) {
  TMemoryStream in(package), out;
  if (!UnzipToStream(in, name, out)) return "<missing>";
  return out.DataString();
}

inline bool WellFormed(const std::string& xml) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

}  // namespace orla::test
