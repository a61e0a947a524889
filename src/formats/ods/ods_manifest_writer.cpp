// "mimetype" and META-INF/manifest.xml.
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"

namespace orla {

using namespace ods;

void TsSpreadOpenDocWriter::WriteMimetype() {
  // Stored and first, without an extra field: its bytes stand at offset 38 of the file.
  BeginPart("mimetype", false);
  FOut += kMimeType;
  EndPart();
}

void TsSpreadOpenDocWriter::WriteManifest() {
  BeginPart("META-INF/manifest.xml");
  FOut += "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">";
  FOut += "<manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\" manifest:full-path=\"/\" />";
  FOut += "<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\" />";
  FOut += "<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"styles.xml\" />";
  FOut += "<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"meta.xml\" />";
  FOut += "<manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"settings.xml\" />";
  for (int32_t i = 0; i < FWorkbook->GetEmbeddedObjCount(); ++i) {
    const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(i);
    if (!obj || obj->ImageType < 0) continue;
    FOut += FormatText("<manifest:file-entry manifest:media-type=\"%s\" manifest:full-path=\"Pictures/%d.%s\" />",
                       {GetImageMimeType(obj->ImageType), i + 1, GetImageTypeExt(obj->ImageType)});
  }
  AppendMacroManifest(FOut);
  FOut += "</manifest:manifest>";
  EndPart();
}

}  // namespace orla
