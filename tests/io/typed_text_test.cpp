/*
 * Checks that the registry's CSV reader gives its fields types: one line becomes a date, a
 * percentage, a Boolean and a text cell.
 */
#include "orla/io/typed_text.h"

#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/io/registry.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// The CSV reader reads its fields through the same recogniser.
TEST(TypedText, CSVReaderUsesIt) {
  TsWorkbook wb;
  auto reader = GetSpreadReaderClass(sfidCSV).Create(&wb);
  TMemoryStream stream(std::string("2024-03-15;25%;TRUE;x\n"));
  reader->ReadFromStream(stream, "", {});
  TsWorksheet* sh = wb.GetLastWorksheet();
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->FindCell(0, 0)->ContentType, ctDateTime);
  EXPECT_EQ(sh->ReadAsText(sh->FindCell(0, 0)), "2024-03-15");
  // The field 25% is stored as the number 0.25, and reading the cell as text gives 25% again.
  EXPECT_EQ(sh->FindCell(0, 1)->NumberValue, 0.25);
  EXPECT_EQ(sh->ReadAsText(sh->FindCell(0, 1)), "25%");
  EXPECT_EQ(sh->FindCell(0, 2)->ContentType, ctBoolean);
  EXPECT_EQ(sh->FindCell(0, 3)->ContentType, ctText);
}

}  // namespace
}  // namespace orla
