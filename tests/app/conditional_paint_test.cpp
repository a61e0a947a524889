// Conditional formats as the grid paints them: font colour and fill of the rules that hold, a
// colour scale's fill, a data bar's length, an icon in place of the value and borders.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "grid_env.h"

namespace orla {
namespace {

using testing::GridEnv;

int CountIn(GridEnv& env, const QImage& shot, TRect r, uint32_t rgb, int* maxX = nullptr) {
  int n = 0;
  for (int y = r.Top + 1; y < r.Bottom; ++y)
    for (int x = r.Left + 1; x < r.Right; ++x)
      if (env.Px(shot, x, y) == rgb) {
        ++n;
        if (maxX) *maxX = std::max(*maxX, x);
      }
  return n;
}

TsCFColorStop Stop(TsCFValueKind kind, TsColor color) {
  TsCFColorStop s;
  s.Value.Kind = kind;
  s.Color = color;
  return s;
}

TEST(GridPaint, ConditionalFormats) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  const uint32_t dark = tk::PenRGB(nullptr, 1);
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 4; ++c) ws->WriteNumberAt(r, c, 10 + 40.0 * r);  // 10, 50, 90
  TsConditionalFormat f;
  f.Ranges = {{0, 0, 2, 0}};
  TsCFRule greater;
  greater.Kind = cfrCellValue;
  greater.Operator = cfoGreater;
  greater.Formulas = {"40"};
  greater.Format.Fields = {dffFontColor, dffFill};
  greater.Format.FontColor = 0x0000FF;                      // red
  greater.Format.Fill = {fsSolidFill, 0x00FFFF, 0x00FFFF};  // yellow
  f.Rules = {greater};
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));
  TsConditionalFormat scale;
  scale.Ranges = {{0, 1, 2, 1}};
  scale.Rules.resize(1);
  scale.Rules[0].Kind = cfrColorScale;
  scale.Rules[0].Stops = {Stop(cfvMin, 0xFFFFFF), Stop(cfvMax, 0xFF0000)};  // white to blue
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, scale));
  TsConditionalFormat bar = scale;
  bar.Ranges = {{0, 2, 2, 2}};
  bar.Rules[0].Kind = cfrDataBar;
  bar.Rules[0].Stops = {Stop(cfvMin, 0x00C000), Stop(cfvMax, 0x00C000)};  // green
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, bar));
  TsConditionalFormat icons = scale;
  icons.Ranges = {{0, 3, 2, 3}};
  icons.Rules[0].Kind = cfrIconSet;
  icons.Rules[0].ShowValue = false;
  icons.Rules[0].Stops.resize(3);
  for (int i = 0; i < 3; ++i) {
    icons.Rules[0].Stops[i].Value.Kind = cfvPercent;
    icons.Rules[0].Stops[i].Value.Value = std::to_string(i * 33);
  }
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, icons));

  env.ClickCell(8, 12);  // nothing of the formats selected
  QImage shot = env.Shot();
  // The comparison: 10 keeps the plain look, 50 and 90 are red on yellow.
  EXPECT_GT(CountIn(env, shot, g->CellRect(1, 1), dark), 0);
  EXPECT_EQ(CountIn(env, shot, g->CellRect(1, 1), 0xFF0000), 0);
  for (int32_t row : {2, 3}) {
    const TRect r = g->CellRect(1, row);
    EXPECT_GT(CountIn(env, shot, r, 0xFF0000), 0) << row;
    EXPECT_EQ(env.Px(shot, r.Left + 3, r.Top + 3), 0xFFFF00u) << row;
  }
  // The colour scale: white at the lowest, blue at the highest, between in the middle.
  auto fillAt = [&](int32_t col, int32_t row) {
    const TRect r = g->CellRect(col, row);
    return env.Px(shot, r.Left + 3, r.Top + 3);
  };
  EXPECT_EQ(fillAt(2, 1), 0xFFFFFFu);
  EXPECT_EQ(fillAt(2, 3), 0x0000FFu);
  EXPECT_EQ(fillAt(2, 2), 0x8080FFu);
  // Data bars grow with the value.
  int ends[3] = {-1, -1, -1};
  for (int32_t row = 1; row <= 3; ++row)
    EXPECT_GT(CountIn(env, shot, g->CellRect(3, row), 0x00C000, &ends[row - 1]), 0) << row;
  EXPECT_LT(ends[0], ends[1]);
  EXPECT_LT(ends[1], ends[2]);
  // Icons without the value: a different colour for each stop, no text.
  uint32_t seen[3] = {};
  for (int32_t row = 1; row <= 3; ++row) {
    const TRect r = g->CellRect(4, row);
    EXPECT_EQ(CountIn(env, shot, r, dark), 0) << row;
    seen[row - 1] = env.Px(shot, r.Left + 2 + 4, r.Top + (r.Bottom - r.Top) / 2);
    EXPECT_NE(seen[row - 1], 0xFFFFFFu) << row;
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  // Selected, the icons and bars stay on the selection's shade.
  env.Drag(3, 1, 4, 3);
  shot = env.Shot();
  for (int32_t row = 2; row <= 3; ++row) {
    const TRect r = g->CellRect(4, row);
    EXPECT_EQ(env.Px(shot, r.Left + 2 + 4, r.Top + (r.Bottom - r.Top) / 2), seen[row - 1]) << row;
    EXPECT_GT(CountIn(env, shot, g->CellRect(3, row), 0x00C000), 0) << row;
  }
  env.ClickCell(8, 12);

  // A changed value is painted with what the rules now say.
  ws->WriteNumberAt(0, 0, 45);
  g->RedrawAll();
  shot = env.Shot();
  EXPECT_GT(CountIn(env, shot, g->CellRect(1, 1), 0xFF0000), 0);

  // A value typed in changes the scale for the other cells too: 90 is no longer the top.
  env.TypeIn(2, 1, "180");
  shot = env.Shot();
  EXPECT_EQ(fillAt(2, 1), 0x0000FFu);
  EXPECT_NE(fillAt(2, 3), 0x0000FFu);
}

// Borders a rule sets are drawn in their colour over the cell's own; the cell beside a rule's
// border shows it on its side of the shared line, as with the cells' own borders.
TEST(GridPaint, ConditionalBorders) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  const uint32_t dark = tk::PenRGB(nullptr, 1);
  for (uint32_t r = 0; r < 3; ++r) ws->WriteNumberAt(r, 1, r == 1 ? 50 : 10);  // B1:B3 10, 50, 10
  // B2's own bottom border is black; the rule makes it red.
  ws->WriteBordersAt(1, 1, TsCellBorders{cbSouth});
  TsConditionalFormat f;
  f.Ranges = {{0, 1, 2, 1}};
  TsCFRule greater;
  greater.Kind = cfrCellValue;
  greater.Operator = cfoGreater;
  greater.Formulas = {"40"};
  greater.Format.Borders = {cbSouth, cbWest};
  greater.Format.BorderStyles[cbSouth] = {lsThin, 0x0000FF};  // red
  greater.Format.BorderStyles[cbWest] = {lsThin, 0xFF0000};   // blue
  f.Rules = {greater};
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));
  env.ClickCell(8, 12);
  g->RedrawAll();
  QImage shot = env.Shot();

  auto rowsOf = [&](const TRect& r, int x, uint32_t rgb) {
    std::vector<int> ys;
    for (int y = r.Top - 2; y <= r.Bottom + 2; ++y)
      if (env.Px(shot, x, y) == rgb) ys.push_back(y);
    return ys;
  };
  auto colsOf = [&](const TRect& r, int y, uint32_t rgb) {
    std::vector<int> xs;
    for (int x = r.Left - 2; x <= r.Right + 2; ++x)
      if (env.Px(shot, x, y) == rgb) xs.push_back(x);
    return xs;
  };
  const TRect b1 = g->CellRect(2, 1), b2 = g->CellRect(2, 2), b3 = g->CellRect(2, 3);
  const int mx = (b2.Left + b2.Right) / 2 + 7, my = (b2.Top + b2.Bottom) / 2;
  // B2: red along its bottom (on both sides of the line, B3's side too), blue along its left
  // (A2's side too); no black line left of the rule.
  const std::vector<int> red = rowsOf(b2, mx, 0xFF0000);
  ASSERT_FALSE(red.empty());
  EXPECT_GE(red.front(), b2.Bottom - 2);
  EXPECT_TRUE(std::find(red.begin(), red.end(), b3.Top) != red.end());
  auto lineRows = [&](uint32_t rgb) {  // the rows of the colour about B2's bottom line
    std::vector<int> ys = rowsOf(b2, mx, rgb);
    std::erase_if(ys, [&](int y) { return y < b2.Bottom - 2; });
    return ys;
  };
  EXPECT_TRUE(lineRows(dark).empty());
  const std::vector<int> blue = colsOf(b2, my, 0x0000FF);
  ASSERT_FALSE(blue.empty());
  EXPECT_LE(blue.back(), b2.Left + 1);
  EXPECT_GE(blue.front(), b2.Left - 2);
  // B1 and B3 do not hold the rule: no blue on their left, no red line at their bottom.
  for (const TRect& r : {b1, b3}) {
    EXPECT_TRUE(colsOf(r, (r.Top + r.Bottom) / 2, 0x0000FF).empty());
    for (int y : rowsOf(r, mx, 0xFF0000)) EXPECT_LT(y, b2.Bottom + 4);
  }

  // When the value no longer holds, the rule's borders go and the cell's own comes back.
  ws->WriteNumberAt(1, 1, 20);
  g->RedrawAll();
  shot = env.Shot();
  EXPECT_TRUE(rowsOf(b2, mx, 0xFF0000).empty());
  EXPECT_TRUE(colsOf(b2, my, 0x0000FF).empty());
  EXPECT_FALSE(lineRows(dark).empty());
}

// A rule's left border on column A, beside the row headers, is as wide as on any other column,
// and a medium or thick line wider than a thin one; none of it lies under the headers.
TEST(GridPaint, ConditionalLeftBorderBesideTheHeaders) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  const struct {
    TsLineStyle Style;
    const char* Name;
  } cases[] = {{lsThin, "thin"}, {lsMedium, "medium"}, {lsThick, "thick"}};
  for (uint32_t c : {0u, 2u}) ws->WriteNumberAt(0, c, 50);  // A1 and C1
  env.ClickCell(8, 12);
  int last = 0;
  for (const auto& k : cases) {
    ws->ConditionalFormats.Clear();
    TsConditionalFormat f;
    f.Ranges = {{0, 0, 0, 0}, {0, 2, 0, 2}};
    TsCFRule greater;
    greater.Kind = cfrCellValue;
    greater.Operator = cfoGreater;
    greater.Formulas = {"40"};
    greater.Format.Borders = {cbWest};
    greater.Format.BorderStyles[cbWest] = {k.Style, 0xFF0000};  // blue
    f.Rules = {greater};
    ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f));
    g->RedrawAll();
    const QImage shot = env.Shot();
    // The blue columns about a cell's left edge, at half its height.
    auto blueAt = [&](int32_t col) {
      const TRect r = g->CellRect(col, 1);
      std::vector<int> xs;
      for (int x = r.Left - 6; x <= r.Left + 6; ++x)
        if (env.Px(shot, x, (r.Top + r.Bottom) / 2) == 0x0000FF) xs.push_back(x);
      return xs;
    };
    const std::vector<int> a = blueAt(1), c = blueAt(3);
    ASSERT_FALSE(a.empty()) << k.Name;
    EXPECT_EQ(a.size(), c.size()) << k.Name;
    EXPECT_EQ(a.back() - a.front() + 1, static_cast<int>(a.size())) << k.Name;  // one band
    EXPECT_GE(a.front(), g->CellRect(1, 1).Left) << k.Name;  // not under the row header
    EXPECT_GT(static_cast<int>(a.size()), last) << k.Name;
    last = static_cast<int>(a.size());
  }
}

}  // namespace
}  // namespace orla
