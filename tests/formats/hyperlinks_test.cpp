// Linked cells through the formats that keep a link apart from the cell's text: an empty
// linked cell stays empty (other programs show nothing there), a cell with text keeps it.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

TEST(Hyperlinks, EmptyLinkedCellsStayEmptyThroughAFile) {
  for (TsSpreadFormatID format : {sfidOOXML, sfidBIFF8}) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    wb.AddWorksheet("T");
    s->WriteHyperlink(s->GetCell(0, 0), "https://example.org/", {}, true, false);
    s->WriteHyperlink(s->GetCell(1, 0), "#T!B2", {}, true, false);
    s->WriteHyperlink(s->WriteTextAt(2, 0, "shown"), "https://example.org/");
    ASSERT_EQ(s->FindCell(0, 0)->ContentType, ctEmpty);
    TMemoryStream out;
    wb.WriteToStream(out, format);
    TsWorkbook back;
    TMemoryStream in(out.TakeData());
    back.ReadFromStream(in, format);
    TsWorksheet* b = back.GetWorksheetByIndex(0);
    for (auto [row, target] : {std::pair{0u, "https://example.org/"}, {1u, "#T!B2"}}) {
      const TCell* cell = b->FindCell(row, 0);
      ASSERT_NE(b->FindHyperlink(cell), nullptr) << format << " " << row;
      EXPECT_EQ(b->FindHyperlink(cell)->Target, target) << format;
      EXPECT_EQ(cell->ContentType, ctEmpty) << format << " " << row;
    }
    EXPECT_EQ(b->ReadAsTextAt(2, 0), "shown") << format;
    ASSERT_NE(b->FindHyperlink(b->FindCell(2, 0)), nullptr) << format;
    // Nor does any text output show the target of an empty linked cell.
    EXPECT_EQ(b->ReadAsText(b->FindCell(0, 0)), "") << format;
    TMemoryStream csv;
    back.WriteToStream(csv, sfidCSV);
    EXPECT_EQ(csv.TakeData(), "\n\nshown\n") << format;
    TMemoryStream html;
    back.WriteToStream(html, sfidHTML);
    const std::string page = html.TakeData();
    EXPECT_EQ(page.find(">https://example.org/<"), std::string::npos) << format;
    EXPECT_EQ(page.find(">#T!B2<"), std::string::npos) << format;
    EXPECT_NE(page.find(">shown<"), std::string::npos) << format;
  }
}

}  // namespace
}  // namespace orla
