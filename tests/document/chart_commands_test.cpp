// Deleting a chart or a chart sheet without a window: one undo step that puts the same chart
// back at the same place, with its anchor (its name and tab place) and every series, and a
// refusal that changes nothing. A shown chart sheet leaves the document without a worksheet.
#include "orla/document/chart_commands.h"

#include <string>

#include <gtest/gtest.h>

#include "orla/model/charts.h"
#include "orla/model/edit_history.h"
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

TEST(ChartCommands, ChartSheetShownDeletedAndUndone) {
  TsDocument doc;
  doc.Workbook()->GetWorksheetByIndex(0)->SetName("Data");
  doc.Workbook()->AddWorksheet("Other");
  for (int i = 0; i < 3; ++i) {
    TsChartSheet cs;
    cs.Name = "Chart" + std::to_string(i + 1);
    cs.Position = i == 0 ? 0 : 1;
    cs.Chart.Type = i == 1 ? ctyPie : ctyLine;
    TsChartSeries series;
    series.Values.Ref = "Data!$A$1:$A$" + std::to_string(i + 2);
    series.Values.Numbers = {1, 2, 3};
    cs.Chart.Series.push_back(series);
    doc.Workbook()->ChartSheets.push_back(cs);
  }
  doc.SetModified(false);

  EXPECT_FALSE(doc.ShowChartSheet(3));
  EXPECT_FALSE(doc.ShowChartSheet(-1));
  EXPECT_EQ(doc.ChartSheetIndex(), -1);
  ASSERT_TRUE(doc.ShowChartSheet(2));
  EXPECT_EQ(doc.Sheet(), nullptr);
  EXPECT_EQ(doc.SheetIndex(), -1);
  ASSERT_NE(doc.ChartSheet(), nullptr);
  EXPECT_EQ(doc.ChartSheet()->Name, "Chart3");

  auto names = [&] {
    std::string out;
    for (const TsChartSheet& cs : doc.Workbook()->ChartSheets) out += (out.empty() ? "" : ",") + cs.Name;
    return out;
  };
  EXPECT_FALSE(DeleteChartSheet(doc, 3));
  EXPECT_FALSE(doc.CanUndo());
  // An earlier one: the shown one stays shown at its new place.
  ASSERT_TRUE(DeleteChartSheet(doc, 1));
  EXPECT_EQ(names(), "Chart1,Chart3");
  EXPECT_EQ(doc.ChartSheet()->Name, "Chart3");
  EXPECT_EQ(doc.UndoName(), "Delete Chart Sheet");
  // The shown one: the first worksheet is shown instead.
  ASSERT_TRUE(DeleteChartSheet(doc, 1));
  EXPECT_EQ(names(), "Chart1");
  EXPECT_EQ(doc.ChartSheetIndex(), -1);
  EXPECT_EQ(doc.SheetIndex(), 0);

  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(names(), "Chart1,Chart3");
  EXPECT_EQ(doc.ChartSheetIndex(), 1);  // the chart sheet back is shown
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(names(), "Chart1,Chart2,Chart3");
  EXPECT_EQ(doc.ChartSheet()->Name, "Chart3");
  const TsChartSheet& back = doc.Workbook()->ChartSheets[1];
  EXPECT_EQ(back.Position, 1);
  EXPECT_EQ(back.Chart.Type, ctyPie);
  ASSERT_EQ(back.Chart.Series.size(), 1u);
  EXPECT_EQ(back.Chart.Series[0].Values.Ref, "Data!$A$1:$A$3");
  EXPECT_EQ(back.Chart.Series[0].Values.Numbers, (std::vector<double>{1, 2, 3}));
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(names(), "Chart1,Chart3");

  // Undo while a chart sheet is shown: a step of no worksheet leaves it shown, a step of a
  // worksheet's cells shows that sheet.
  TsWorksheet* other = doc.Workbook()->GetWorksheetByName("Other");
  other->Charts.Add(TsChart{});
  ASSERT_TRUE(DeleteChart(doc, other, 0));
  ASSERT_TRUE(doc.ShowChartSheet(0));
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.ChartSheetIndex(), 0);
  EXPECT_EQ(other->Charts.Count(), 1u);
  {
    TsEditStepGuard step(doc.History(), "Typing", other, {{0, 0, 0, 0}});
    other->WriteNumberAt(0, 0, 5);
  }
  ASSERT_TRUE(doc.ShowChartSheet(1));
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.ChartSheetIndex(), -1);
  EXPECT_EQ(doc.Sheet(), other);
}

}  // namespace
}  // namespace orla
