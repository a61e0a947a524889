// Conditional formats written also as style:map children of the cells' styles: the right
// cells carry them (empty ones and repeated runs too), the file reads back without doubled
// rules, and a whole-column format on an empty sheet stays small.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include <pugixml.hpp>

#include "orla/base/streams.h"
#include "orla/model/conditional_format.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "ods_package.h"

namespace orla {
namespace {

std::string Save(TsWorkbook& wb) {
  TMemoryStream out;
  wb.WriteToStream(out, sfidOpenDocument);
  return out.TakeData();
}

TsConditionalFormat Format(TsCellRange r, TsCFRuleKind kind, TsCFOperator op, std::vector<std::string> f) {
  TsConditionalFormat cf;
  cf.Ranges = {r};
  TsCFRule rule;
  rule.Kind = kind;
  rule.Operator = op;
  rule.Formulas = std::move(f);
  rule.Format.Fields.Include(dffFontColor);
  rule.Format.FontColor = scRed;
  cf.Rules.push_back(std::move(rule));
  return cf;
}

// The first map condition of each cell of the top-left rows x cols of the first table ("" for
// none, also past the last element of a row), with repeated rows and cells spread out.
std::vector<std::string> MapGrid(const std::string& content, uint32_t rows, uint32_t cols) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(content.c_str()));
  std::map<std::string, std::string> cond;  // style -> its first map's condition
  for (pugi::xml_node s : doc.child("office:document-content").child("office:automatic-styles").children("style:style"))
    if (pugi::xml_node m = s.child("style:map")) cond[s.attribute("style:name").value()] = m.attribute("style:condition").value();
  std::vector<std::string> grid(size_t{rows} * cols);
  pugi::xml_node table =
      doc.child("office:document-content").child("office:body").child("office:spreadsheet").child("table:table");
  uint32_t r = 0;
  for (pugi::xml_node row : table.children("table:table-row")) {
    const uint32_t nr = std::max(1u, row.attribute("table:number-rows-repeated").as_uint());
    for (uint32_t i = 0; i < nr && r + i < rows; ++i) {
      uint32_t c = 0;
      for (pugi::xml_node cell : row.children()) {
        const uint32_t nc = std::max(1u, cell.attribute("table:number-columns-repeated").as_uint());
        auto it = cond.find(cell.attribute("table:style-name").value());
        for (uint32_t j = 0; j < nc && c + j < cols; ++j)
          grid[size_t{r + i} * cols + c + j] = it == cond.end() ? "" : it->second;
        c += std::min(nc, cols);
      }
    }
    r += std::min(nr, rows);
  }
  return grid;
}

TEST(OdsStyleMapWriter, CellsCarryTheirFormatsMapsAndReadBackOnce) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(0, 0, 1);
  s->WriteBackgroundColor(s->WriteNumberAt(2, 2, 5), scGreen);  // C3: own format under the map
  s->WriteNumberAt(1, 5, 7);                                     // F2: beyond every range
  // B2:D4 first, so that it keeps B2 from the formula's A1:B2; F1 text rule has no map form.
  ASSERT_TRUE(s->ConditionalFormats.Add(*s, Format({1, 1, 3, 3}, cfrCellValue, cfoGreater, {"3"})));
  ASSERT_TRUE(s->ConditionalFormats.Add(*s, Format({0, 0, 1, 1}, cfrExpression, cfoEqual, {"A1>0"})));
  ASSERT_TRUE(s->ConditionalFormats.Add(*s, Format({4, 0, 4, 1}, cfrCellValue, cfoNotBetween, {"1", "2"})));
  TsConditionalFormat text = Format({0, 5, 0, 5}, cfrText, cfoEqual, {});
  text.Rules[0].Text = "x";
  ASSERT_TRUE(s->ConditionalFormats.Add(*s, std::move(text)));

  const std::string data = Save(wb);
  const std::string content = test::Part(data, "content.xml");
  ASSERT_TRUE(test::WellFormed(content));
  const std::string gt = "cell-content()>3", fx = "is-true-formula([.A1]>0)", nb = "cell-content-is-not-between(1,2)";
  const std::vector<std::string> want = {
      fx, fx, "", "", "", "", "",  //
      fx, gt, gt, gt, "", "", "",  //
      "", gt, gt, gt, "", "", "",  //
      "", gt, gt, gt, "", "", "",  //
      nb, nb, "", "", "", "", "",  //
      "", "", "", "", "", "", "",
  };
  EXPECT_EQ(MapGrid(content, 6, 7), want);
  // Conditions are escaped in the attribute.
  EXPECT_NE(content.find("cell-content()&gt;3"), std::string::npos);

  TsWorkbook back;
  TMemoryStream in(data);
  back.ReadFromStream(in, sfidOpenDocument);
  const TsWorksheet* b = back.GetWorksheetByIndex(0);
  ASSERT_EQ(b->ConditionalFormats.Count(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TsConditionalFormat& x = s->ConditionalFormats.Items[i];
    const TsConditionalFormat& y = b->ConditionalFormats.Items[i];
    EXPECT_EQ(y.Ranges, x.Ranges);
    ASSERT_EQ(y.Rules.size(), 1u);
    EXPECT_EQ(y.Rules[0].Kind, x.Rules[0].Kind);
    EXPECT_EQ(y.Rules[0].Formulas, x.Rules[0].Formulas);
  }
  const TCell* c3 = b->FindCell(2, 2);
  ASSERT_NE(c3, nullptr);
  EXPECT_EQ(back.GetPointerToCellFormat(c3->FormatIndex)->Background.BgColor, scGreen);
}

TEST(OdsStyleMapWriter, WholeColumnOnEmptySheetStaysSmall) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  ASSERT_TRUE(s->ConditionalFormats.Add(*s, Format({0, 1, 1048575, 1}, cfrCellValue, cfoLess, {"0"})));
  const std::string content = test::Part(Save(wb), "content.xml");
  EXPECT_LT(content.size(), 20000u);
  const std::vector<std::string> grid = MapGrid(content, 3, 3);
  for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(grid[r * 3 + 1], "cell-content()<0") << r;
  EXPECT_EQ(grid[0], "");
  EXPECT_EQ(grid[2], "");
}

}  // namespace
}  // namespace orla
