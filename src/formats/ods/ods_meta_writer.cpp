// meta.xml: the generator and an empty statistic.
#include "formats/ods/ods.h"
#include "formats/ods/ods_common.h"

namespace orla {

using namespace ods;

void TsSpreadOpenDocWriter::WriteMeta() {
  BeginPart("meta.xml");
  FOut += kDecl;
  FOut += "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
          " xmlns:dcterms=\"http://purl.org/dc/terms/\""
          " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
          " xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\""
          " xmlns:ex=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">";
  FOut += "<office:meta><meta:generator>REVuriradedoz Library</meta:generator>"
          "<meta:document-statistic /></office:meta></office:document-meta>";
  EndPart();
}

}  // namespace orla
