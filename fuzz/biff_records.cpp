// A raw BIFF record stream fed to the common record loop of a sheet and of the globals, and
// the same bytes read as a formula token array. Damage must end in the reader's exception or a
// line in the error log; any other exception, a crash, a hang or a sanitizer report is a fault.
// Seeds: fuzz/seeds/biff_records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "biff_fuzz.h"
#include "orla/formats/biff/common/biff_reader.h"
#include "orla/model/workbook.h"

namespace {

class FuzzReader : public orla::TsSpreadBIFFReader {
 public:
  explicit FuzzReader(orla::TsWorkbook* wb) : TsSpreadBIFFReader(wb) { AfterConstruction(); }
  void Run(const std::string& data) {
    orla::TBIFFRecordStream globals(data);
    orla::TBIFFRecord rec;
    while (globals.Next(rec)) {
      if (rec.Id == orla::INT_EXCEL_ID_FILEPASS || rec.Id == orla::INT_EXCEL_ID_DATEMODE) continue;
      ReadCommonGlobalsRecord(rec);
    }
    FWorksheet = FWorkbook->GetWorksheetByIndex(0);
    orla::TBIFFRecordStream sheet(data);
    ReadCommonSheetLoop(sheet);
    orla::TBIFFCursor c(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    orla::TsRPNFormula rpn;
    ReadRPNTokenArray(c, data.size(), rpn, {orla::rsSharedFormula, 3, 3});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::ReadExpectingDamage([&] {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.AddWorksheet("Sheet1");
    FuzzReader reader(&wb);
    reader.Run(bytes);
  });
  return 0;
}
