// .tcd files: any bytes must pass the content check and import without a crash, with at most
// the library's own exceptions, and leave a sheet no larger than the limits the importer keeps.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "orla/base/streams.h"
#include "orla/formats/tcd/tcd_reader.h"
#include "orla/model/types.h"
#include "orla/model/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TMemoryStream stream{std::string(bytes)};
  const bool accepted = TsSpreadTCDReader::CheckFileFormat(stream);
  if (stream.GetPosition() != 0) std::terminate();
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  try {
    // What the content check accepts goes through the workbook's load, as a file would.
    if (accepted) {
      wb.Options.Include(boReadFormulas);
      wb.ReadFromStream(stream, sfidTCD);
    } else {
      ReadTCDBytes(&wb, bytes, "fuzz.tcd");
    }
  } catch (const EReVuriradedoz&) {
    return 0;
  }
  TsWorksheet* sheet = wb.GetFirstWorksheet();
  if (sheet && sheet->GetCellCount() > 0 &&
      (sheet->GetLastOccupiedRowIndex() > 1048575 || sheet->GetLastOccupiedColIndex() > 16383))
    std::terminate();
  return 0;
}
