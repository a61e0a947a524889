// HTML pages: read every table, then write the workbook back as HTML (plain and with the
// clipboard header) and as a MediaWiki table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/io/registry.h"
#include "orla/model/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  TsWorkbook wb;
  auto reader = GetSpreadReaderClass(sfidHTML).Create(&wb);
  TMemoryStream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    reader->ReadFromStream(in, "", {});
  } catch (const EReVuriradedoz&) {
    return 0;
  }
  for (TsSpreadFormatID id : {sfidHTML, sfidWikiTableWikiMedia}) {
    auto writer = GetSpreadWriterClass(id).Create(&wb);
    TMemoryStream out;
    writer->WriteToStream(out, id == sfidHTML ? TsStreamParams{spHTMLClipboardHeader} : TsStreamParams{});
  }
  return 0;
}
