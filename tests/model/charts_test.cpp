// A chart's anchor follows the rows and columns inserted or deleted on its sheet: it moves,
// grows over lines inserted inside it, shrinks over lines deleted inside it, and a corner
// whose line is deleted goes to the edge of the line that takes its place.
#include <gtest/gtest.h>

#include <string>

#include "orla/model/charts.h"
#include "orla/model/row_col_change.h"

namespace orla {
namespace {

TsRowColChange Change(bool rows, bool insert, uint32_t index, uint32_t count) {
  TsRowColChange c;
  c.Rows = rows;
  c.Insert = insert;
  c.Index = index;
  c.Count = count;
  c.Last = rows ? 1048575 : 16383;
  return c;
}

TEST(Charts, AnchorsFollowLines) {
  struct Case {
    const char* Label;
    TsRowColChange Change;
    uint32_t Row1, Col1, Row2, Col2;
    double OffY1, OffY2;
  } cases[] = {
      {"rows inserted above", Change(true, true, 0, 3), 5, 4, 15, 9, 1, 2},
      {"rows inserted inside", Change(true, true, 5, 2), 2, 4, 14, 9, 1, 2},
      {"rows inserted below", Change(true, true, 13, 2), 2, 4, 12, 9, 1, 2},
      {"columns deleted before", Change(false, false, 0, 2), 2, 2, 12, 7, 1, 2},
      {"first row deleted", Change(true, false, 2, 1), 2, 4, 11, 9, 0, 2},
      {"last row deleted", Change(true, false, 12, 1), 2, 4, 12, 9, 1, 0},
      {"rows inside deleted", Change(true, false, 4, 3), 2, 4, 9, 9, 1, 2},
      {"every row deleted", Change(true, false, 1, 20), 1, 4, 1, 9, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Label);
    TsCharts charts;
    TsChart c;
    c.Anchor = {2, 4, 12, 9, 0.5, 1, 0.5, 2};
    charts.Add(c);
    charts.ApplyRowColChange(k.Change);
    const TsChartAnchor& a = charts.At(0).Anchor;
    EXPECT_EQ(a.Row1, k.Row1);
    EXPECT_EQ(a.Col1, k.Col1);
    EXPECT_EQ(a.Row2, k.Row2);
    EXPECT_EQ(a.Col2, k.Col2);
    EXPECT_EQ(a.OffsetY1, k.OffY1);
    EXPECT_EQ(a.OffsetY2, k.OffY2);
  }
}

TEST(Charts, EveryReferenceIsOffered) {
  TsChart c;
  TsChartSeries s;
  s.Name.Ref = "S!$A$1";
  s.Values.Ref = "S!$B$2:$B$4";
  s.Categories.Texts = {"literal"};  // no reference: not offered
  s.BubbleSizes.Ref = "S!$C$2:$C$4";
  c.Series = {s, s};
  std::string seen;
  c.ForEachRef([&](std::string& r) {
    seen += r + ";";
    r = "x";
  });
  EXPECT_EQ(seen, "S!$A$1;S!$B$2:$B$4;S!$C$2:$C$4;S!$A$1;S!$B$2:$B$4;S!$C$2:$C$4;");
  EXPECT_EQ(c.Series[1].Values.Ref, "x");
  EXPECT_TRUE(c.Series[1].Categories.Ref.empty());
}

}  // namespace
}  // namespace orla
