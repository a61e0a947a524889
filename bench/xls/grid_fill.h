// The cell pattern of the xls benchmarks: one sheet "Data", numbers, and short texts in
// columns 3 and 7 of every ten.
#pragma once

#include <cstdint>
#include <string>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla::bench {

inline void FillGrid(TsWorkbook& wb, uint32_t rows, uint32_t cols) {
  TsWorksheet* s = wb.AddWorksheet("Data");
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c) {
      if (c % 10 == 3 || c % 10 == 7)
        s->WriteTextAt(r, c, "Text " + std::to_string(r % 1000));
      else
        s->WriteNumberAt(r, c, r * 0.5 + c);
    }
}

}  // namespace orla::bench
