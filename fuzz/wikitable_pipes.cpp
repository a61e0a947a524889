// Pipe wiki tables: read the lines (a line that is not a table row may raise the tokenizer's
// error), then write the sheet back as a MediaWiki table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/io/registry.h"
#include "orla/model/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  TsWorkbook wb;
  auto reader = GetSpreadReaderClass(sfidWikiTablePipes).Create(&wb);
  TMemoryStream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    reader->ReadFromStream(in, "", {});
  } catch (const EReVuriradedoz&) {
  }
  if (wb.GetWorksheetCount() == 0) return 0;
  auto writer = GetSpreadWriterClass(sfidWikiTableWikiMedia).Create(&wb);
  TMemoryStream out;
  writer->WriteToStream(out, {});
  return 0;
}
