// Functions that take only the address of a reference (OFFSET's base, ROW, ROWS) make no
// circle with the cell they name: offset_address_lo.xls (LibreOffice's, from
// offset_address_lo.fods) recalculates to the values LibreOffice cached, and only the formula
// whose OFFSET really reads the cell that reads it (B5) is circular.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../io/orla_dump_run.h"

namespace orla {
namespace {

std::string Data(const std::string& name) { return std::string(ORLA_TEST_DIR) + "/formats/data/" + name; }

TEST(OffsetAddress, RecalculatesToTheCachedValues) {
  int status = 0;
  EXPECT_EQ(test::RunOrlaDump("--recalc " + Data("offset_address_lo.xls"), status),
            test::ReadExpectedDump(Data("offset_address_lo.recalc")));
  EXPECT_EQ(status, 0);
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(Data("offset_address_lo.xls"));
  wb.ErrorMsgList.clear();
  wb.CalcFormulas();
  const auto circular = [&wb](const std::string& cell) {
    return std::any_of(wb.ErrorMsgList.begin(), wb.ErrorMsgList.end(), [&](const std::string& m) {
      return m.find("Circular reference") != std::string::npos && m.ends_with(cell);
    });
  };
  for (const char* cell : {"B2", "C2", "B3", "C3", "B4", "C4"})
    EXPECT_FALSE(circular(cell)) << cell;
  EXPECT_TRUE(circular("B5") || circular("C5"));
}

}  // namespace
}  // namespace orla
