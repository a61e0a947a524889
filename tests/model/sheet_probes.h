// What a test reads back from a workbook: its log as lines, a cell's number.
#pragma once

#include <string>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla::test {

// No number there (empty, text, error, no cell).
inline constexpr double kNoNumber = -1e300;

inline std::string LogOf(const TsWorkbook& wb) {
  std::string out;
  for (const std::string& line : wb.ErrorMsgList) out += line + "\n";
  return out;
}

inline double NumberAt(const TsWorksheet* sh, uint32_t row, uint32_t col) {
  const TCell* c = sh->FindCell(row, col);
  return c && c->ContentType == ctNumber ? c->NumberValue : kNoNumber;
}

}  // namespace orla::test
