// Looking into a package the .ods tests wrote: one part's text, and whether XML is well-formed.
#pragma once

#include <expat.h>

#include <string>

#include "base/streams.h"
#include "io/zip_utils.h"

namespace orla::test {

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
