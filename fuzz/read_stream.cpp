// Reading a stream as one format: the first byte picks the format id (modulo the ten built-in
// ids), the rest is the file. A reader may refuse the data with the library's exception; any
// other exception, crash or sanitizer report is a fault. Seeds: fuzz/seeds/read_stream, each
// file starting with its format id byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/io/registry.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  if (size == 0) return 0;
  const TsSpreadFormatID id = data[0] % sfidUser;
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  TsWorkbook book;
  try {
    book.ReadFromStream(stream, id);
  } catch (const EReVuriradedoz&) {
  }
  // Whatever was read must be walkable and showable.
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    for (TCell* cell : sheet->Cells.GetEnumerator()) sheet->ReadAsText(cell);
  }
  return 0;
}
