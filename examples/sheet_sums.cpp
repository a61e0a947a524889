// Reads a workbook of any format ORLA reads and prints, for each sheet, the range its cells
// cover and the sum of its numbers (formula results included).
//   sheet_sums FILE
#include <cstdint>
#include <cstdio>
#include <exception>

#include <orla/model/addresses.h>
#include <orla/model/workbook.h>
#include <orla/model/worksheet.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sheet_sums FILE\n");
    return 2;
  }
  orla::TsWorkbook book;
  try {
    book.ReadFromFile(argv[1]);  // the format is found from the content and the extension
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    orla::TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    uint32_t top = UINT32_MAX, left = UINT32_MAX, bottom = 0, right = 0;
    double sum = 0;
    for (orla::TCell* cell : sheet->Cells.GetEnumerator()) {
      if (cell->ContentType == orla::ctEmpty) continue;  // formatted but empty
      if (cell->Row < top) top = cell->Row;
      if (cell->Row > bottom) bottom = cell->Row;
      if (cell->Col < left) left = cell->Col;
      if (cell->Col > right) right = cell->Col;
      if (cell->ContentType == orla::ctNumber) sum += cell->NumberValue;
    }
    if (top == UINT32_MAX)
      std::printf("%s: empty\n", sheet->GetName().c_str());
    else
      std::printf("%s: %s, sum %g\n", sheet->GetName().c_str(),
                  orla::GetCellRangeString(top, left, bottom, right, orla::rfAllRel, true).c_str(), sum);
  }
  return 0;
}
