// Deleting a chart without a window: one undo step that puts the same chart back at the same
// place in the sheet's list, with its anchor and every series, and a refusal that changes
// nothing.
#include "orla/document/chart_commands.h"

#include <string>

#include <gtest/gtest.h>

#include "orla/model/charts.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

std::string Names(const TsWorksheet& sheet) {
  std::string out;
  for (const TsChart& c : sheet.Charts.Items()) out += (out.empty() ? "" : ",") + c.Name;
  return out;
}

TEST(ChartCommands, DeleteIsOneStepUndoPutsItBack) {
  TsDocument doc;
  TsWorksheet* sheet = doc.Sheet();
  for (uint32_t i = 0; i < 3; ++i) {
    TsChart chart;
    chart.Name = "c" + std::to_string(i);
    chart.Type = i == 1 ? ctyScatter : ctyColumn;
    chart.Anchor = {i, i + 1, i + 8, i + 5, 1.5, 2.5, 3.5, 4.5};
    for (uint32_t s = 0; s <= i; ++s) {
      TsChartSeries series;
      series.Values.Ref = "Sheet1!$B$1:$B$" + std::to_string(s + 3);
      series.Values.Numbers = {1, 2, double(s)};
      series.Categories.Texts = {"a", "b", "c"};
      series.Categories.IsText = true;
      series.HasColor = true;
      series.Color = 0x123456;
      chart.Series.push_back(series);
    }
    sheet->Charts.Add(chart);
  }
  doc.SetModified(false);

  // Refusals: no such chart, no sheet.
  EXPECT_FALSE(DeleteChart(doc, sheet, 3));
  EXPECT_FALSE(DeleteChart(doc, sheet, -1));
  EXPECT_FALSE(DeleteChart(doc, nullptr, 0));
  EXPECT_FALSE(doc.Modified());
  EXPECT_FALSE(doc.CanUndo());

  ASSERT_TRUE(DeleteChart(doc, sheet, 1));
  EXPECT_EQ(Names(*sheet), "c0,c2");
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(doc.UndoName(), "Delete Chart");

  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Names(*sheet), "c0,c1,c2");
  const TsChart& back = sheet->Charts.At(1);
  EXPECT_EQ(back.Type, ctyScatter);
  EXPECT_EQ(back.Anchor.Row1, 1u);
  EXPECT_EQ(back.Anchor.Col2, 6u);
  EXPECT_DOUBLE_EQ(back.Anchor.OffsetX1, 1.5);
  EXPECT_DOUBLE_EQ(back.Anchor.OffsetY2, 4.5);
  ASSERT_EQ(back.Series.size(), 2u);
  EXPECT_EQ(back.Series[1].Values.Ref, "Sheet1!$B$1:$B$4");
  EXPECT_EQ(back.Series[1].Values.Numbers, (std::vector<double>{1, 2, 1}));
  EXPECT_EQ(back.Series[1].Categories.Texts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(back.Series[1].Color, 0x123456u);

  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(Names(*sheet), "c0,c2");
  // The last one too, then both undone in turn; then the first, the one before all others.
  ASSERT_TRUE(DeleteChart(doc, sheet, 1));
  EXPECT_EQ(Names(*sheet), "c0");
  ASSERT_TRUE(doc.Undo());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Names(*sheet), "c0,c1,c2");
  ASSERT_TRUE(DeleteChart(doc, sheet, 0));
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Names(*sheet), "c0,c1,c2");
  EXPECT_EQ(sheet->Charts.At(2).Series.size(), 3u);
}

}  // namespace
}  // namespace orla
