#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

TsFontStyles StyleOfFormat(const TsWorkbook& wb, int32_t index) {
  const TsCellFormat* f = wb.GetPointerToCellFormat(index);
  if (!f || !f->UsedFormattingFields.Contains(uffFont)) return {};
  const TsFont* font = wb.GetFont(f->FontIndex);
  return font ? font->Style : TsFontStyles{};
}

// A column formatted as a whole (as a click on its header and then Bold does) is written as
// the column's format and read back as one, without a cell for each of its rows; the stored
// cells of the column keep the change.
TEST(ColumnFormats, WholeColumnFormatSurvivesEveryFormatThatKeepsColumnFormats) {
  struct Case {
    TsSpreadFormatID id;
    const char* name;
  };
  const Case cases[] = {{sfidOOXML, "xlsx"},
                        {sfidOpenDocument, "ods"},
                        {sfidBIFF8, "xls (BIFF8)"},
                        {sfidBIFF5, "xls (BIFF5)"}};
  for (const Case& c : cases) {
    TsWorkbook wb;
    TsWorksheet* ws = wb.AddWorksheet("Sheet1");
    ws->WriteTextAt(0, 1, "head");
    ws->WriteNumberAt(4, 1, 5);
    ws->WriteNumberAt(2, 3, 7);  // a neighbour column left as it is
    ws->ChangeColFormats(1, 1, ws->FontStyleEdit(fssBold, true));
    ASSERT_EQ(ws->GetCellCount(), 3u) << c.name;

    TMemoryStream out;
    wb.WriteToStream(out, c.id);
    TMemoryStream in(out.TakeData());
    TsWorkbook back;
    back.ReadFromStream(in, c.id);
    TsWorksheet* s = back.GetWorksheetByIndex(0);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(StyleOfFormat(back, s->GetColFormatIndex(1)), TsFontStyles{fssBold}) << c.name;
    EXPECT_EQ(StyleOfFormat(back, s->GetColFormatIndex(3)), TsFontStyles{}) << c.name;
    EXPECT_LE(s->GetCellCount(), 3u) << c.name;
    for (uint32_t row : {0u, 4u}) {
      const TCell* cell = s->FindCell(row, 1);
      ASSERT_NE(cell, nullptr) << c.name << " row " << row;
      EXPECT_EQ(s->ReadCellFont(cell)->Style, TsFontStyles{fssBold}) << c.name << " row " << row;
    }
    EXPECT_EQ(s->ReadCellFont(s->FindCell(2, 3))->Style, TsFontStyles{}) << c.name;
    // An empty cell of the column shows the column's format.
    const TsCellFormat* empty = s->GetPointerToEffectiveCellFormat(100, 1);
    ASSERT_NE(empty, nullptr) << c.name;
    EXPECT_TRUE(empty->UsedFormattingFields.Contains(uffFont)) << c.name;
    EXPECT_EQ(back.GetFont(empty->FontIndex)->Style, TsFontStyles{fssBold}) << c.name;
  }
}

}  // namespace
}  // namespace orla
