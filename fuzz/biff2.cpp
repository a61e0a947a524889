// Excel 2.1 input: the bytes read as a bare BIFF2 record stream (format id 0), once with the
// formulas and once in virtual mode. Damage must end in the reader's exception or a line in the
// error log; any other exception, a crash, a hang or a sanitizer report is a fault. Seeds:
// fuzz/seeds/biff2.
#include <cstddef>
#include <cstdint>
#include <string>

#include "biff_fuzz.h"
#include "orla/model/worksheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::ReadExpectingDamage([&] {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    TMemoryStream m(bytes);
    wb.ReadFromStream(m, sfidBIFF2);
    TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
    for (TCell* cell : sheet->Cells.GetEnumerator()) sheet->ReadAsText(cell);
  });
  fuzz::ReadExpectingDamage([&] {
    TsWorkbook wb;
    wb.Options.Include(boVirtualMode);
    size_t cells = 0;
    wb.OnReadCellData = [&](TsWorksheet*, uint32_t, uint32_t, const TCell*) { ++cells; };
    TMemoryStream m(bytes);
    wb.ReadFromStream(m, sfidBIFF2);
  });
  return 0;
}
