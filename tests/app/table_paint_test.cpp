// Tables in the grid: the header, stripes and lines of the table's style, its filter buttons,
// and a cell's own fill over the style's.
#include <gtest/gtest.h>

#include <string>

#include "orla/app/grid/table_look.h"
#include "orla/model/tables.h"
#include "grid_env.h"

namespace orla {
namespace {

using testing::GridEnv;

// A1:B6 as a table of the style: header, four data rows, no totals.
void MakeTable(GridEnv& env, const std::string& style, bool stripes = true) {
  TsWorksheet* ws = env.doc.Sheet();
  ws->WriteTextAt(0, 0, "Name");
  ws->WriteTextAt(0, 1, "Qty");
  for (uint32_t r = 1; r <= 5; ++r) {
    ws->WriteTextAt(r, 0, "item" + std::to_string(r));
    ws->WriteNumberAt(r, 1, r);
  }
  ws->WriteColWidth(1, 20, suChars);  // column B's middle stays blank
  TsTable t;
  t.Name = "Stock";
  t.Range = {0, 0, 5, 1};
  for (const char* name : {"Name", "Qty"}) {
    TsTableColumn col;
    col.Name = name;
    t.Columns.push_back(col);
  }
  t.Style.Name = style;
  t.Style.RowStripes = stripes;
  t.Filter.SetRange(t.Range);
  env.doc.Workbook()->AddTable(t);
  env.g->RedrawAll();
}

// The middle of a grid cell: in wide column B away from the text and the filter button.
uint32_t Fill(GridEnv& env, const QImage& shot, int32_t col, int32_t row) {
  const TRect r = env.g->CellRect(col, row);
  return env.Px(shot, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

TEST(TablePaint, HeaderAndStripesOfTheStyle) {
  const uint32_t none = tk::PenRGB(nullptr, 2);  // a data cell without a fill
  const struct {
    const char* Style;
    bool Stripes;
    uint32_t Header, Stripe, Plain;  // fills of the header, the first and second data row
    uint32_t Line;                   // the line between the second and third data row; 0: none
  } cases[] = {
      {"TableStyleMedium2", true, 0x4472C4, 0xD9E1F2, none, 0x8EA9DB},
      {"TableStyleMedium2", false, 0x4472C4, none, none, 0x8EA9DB},
      {"TableStyleLight1", true, none, 0xD9D9D9, none, 0},
      {"TableStyleMedium9", true, 0x4472C4, 0xB4C6E7, 0xD9E1F2, 0},
      {"TableStyleLight9", true, 0x4472C4, none, none, 0},
      {"TableStyleMedium7", true, 0x70AD47, 0xE2EFDA, none, 0xA9D08E},
      {"tablestylemedium2", true, 0x4472C4, 0xD9E1F2, none, 0x8EA9DB},  // names without case
      {"MyOwnStyle", true, none, none, none, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Style) + (c.Stripes ? "" : " without stripes"));
    GridEnv env;
    MakeTable(env, c.Style, c.Stripes);
    env.g->MoveFocus(6, 12);  // the cursor away from the table
    const QImage shot = env.Shot();
    EXPECT_EQ(Fill(env, shot, 2, 1), c.Header);
    EXPECT_EQ(Fill(env, shot, 2, 2), c.Stripe);
    EXPECT_EQ(Fill(env, shot, 2, 3), c.Plain);
    EXPECT_EQ(Fill(env, shot, 2, 4), c.Stripe);
    EXPECT_EQ(Fill(env, shot, 3, 3), none);  // beside the table
    const TRect third = env.g->CellRect(2, 4);
    if (c.Line) {
      EXPECT_EQ(env.Px(shot, (third.Left + third.Right) / 2, third.Top), c.Line);
    }
  }
}

// The header's cells show filter buttons (grey boxes at their right edge), the data cells none;
// bold white text on a coloured header; a cell's own fill wins over the stripe.
TEST(TablePaint, FilterButtonsTextAndOwnFill) {
  GridEnv env;
  MakeTable(env, "TableStyleMedium2");
  env.doc.Sheet()->WriteBackgroundColorAt(1, 1, 0x0000FFFF);  // yellow, in the first stripe
  env.g->MoveFocus(6, 12);
  env.g->RedrawAll();
  const QImage shot = env.Shot();
  auto button = [&](int32_t col, int32_t row) {
    const TRect r = env.g->CellRect(col, row);
    return env.Px(shot, r.Right - 3, r.Bottom - 3) == 0xE0E0E0u;
  };
  EXPECT_TRUE(button(1, 1));
  EXPECT_TRUE(button(2, 1));
  EXPECT_FALSE(button(1, 2));
  EXPECT_FALSE(button(3, 1));
  // White ink in the header cell: its text.
  const TRect h = env.g->CellRect(1, 1);
  int white = 0;
  for (int y = h.Top + 1; y < h.Bottom; ++y)
    for (int x = h.Left + 1; x < h.Right - 16; ++x) white += env.Px(shot, x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 10);
  EXPECT_EQ(Fill(env, shot, 2, 2), 0xFFFF00u);
}

// Tints of theme colours as the formats define them: the luminance moves towards white
// (positive) or black (negative); hue and saturation stay.
TEST(TablePaint, TintColor) {
  const struct {
    TsColor Base;
    double Tint;
    TsColor Want;
  } cases[] = {
      {0x000000, 0.5, 0x808080}, {0xFFFFFF, -0.5, 0x808080}, {0x0000FF, 0, 0x0000FF},
      {0x0000FF, 0.5, 0x8080FF}, {0x0000FF, -0.5, 0x000080}, {0x123456, 1, 0xFFFFFF}, {0x123456, -1, 0x000000},
  };
  for (const auto& c : cases) EXPECT_EQ(TintColor(c.Base, c.Tint), c.Want) << std::hex << c.Base << " " << c.Tint;
}

}  // namespace
}  // namespace orla
