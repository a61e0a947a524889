// .tcd files: any bytes must import without a crash, with at most the library's own
// exceptions, and leave a sheet no larger than the limits the importer keeps.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "orla/formats/tcd/tcd_reader.h"
#include "orla/model/types.h"
#include "orla/model/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  TsWorkbook wb;
  wb.Options.Include(boAutoCalc);
  try {
    ReadTCDBytes(&wb, std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.tcd");
  } catch (const EReVuriradedoz&) {
    return 0;
  }
  TsWorksheet* sheet = wb.GetFirstWorksheet();
  if (sheet && sheet->GetCellCount() > 0 &&
      (sheet->GetLastOccupiedRowIndex() > 1048575 || sheet->GetLastOccupiedColIndex() > 16383))
    std::terminate();
  return 0;
}
