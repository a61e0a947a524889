#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "orla/gui/draw_panel.h"
#include "font_env.h"
#include "grid_env.h"

namespace orla {
namespace {

using testing::GridEnv;
using tk::PenRGB;

// The ink of one colour inside a grid cell's rectangle (edges excluded unless asked).
struct Ink {
  int count = 0, minX = 1 << 30, maxX = -1;
  std::set<int> xs, ys;
};

Ink InkIn(GridEnv& env, const QImage& shot, int32_t col, int32_t row, uint32_t rgb, int inset = 1) {
  const TRect r = env.g->CellRect(col, row);
  Ink ink;
  for (int y = r.Top + inset; y < r.Bottom - inset + 1 && y < r.Bottom; ++y)
    for (int x = r.Left + inset; x < r.Right - inset + 1 && x < r.Right; ++x)
      if (env.Px(shot, x, y) == rgb) {
        ++ink.count;
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
        ink.xs.insert(x);
        ink.ys.insert(y);
      }
  return ink;
}

// A text's width in the font a new workbook's cells are drawn in.
int32_t TextWidth(const std::string& s) {
  static const TsWorkbook fresh;
  return testing::DrawnTextPixels(fresh, s);
}

TEST(GridPaint, TextAlignmentFillSelectionAndColours) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  const uint32_t dark = PenRGB(nullptr, 1);
  ws->WriteNumberAt(0, 0, 12345);                                  // (1, 1)
  ws->WriteTextAt(1, 0, "ab");                                     // (1, 2)
  ws->WriteBooleanAt(2, 0, true);                                  // (1, 3)
  ws->WriteBackgroundColorAt(3, 0, 0x0000FFFF);                    // (1, 4) yellow, empty
  ws->WriteNumberFormatAt(4, 0, nfCustom, "0;[Red]-0");
  ws->WriteNumberAt(4, 0, -5);                                     // (1, 5)
  ws->WriteNumberFormatAt(5, 0, nfCustom, "0;[Red]-0");
  ws->WriteNumberAt(5, 0, 5);                                      // (1, 6)
  ws->WriteTextAt(6, 0, "'12");                                    // (1, 7)
  ws->WriteTextAt(7, 0, "12");                                     // (1, 8)
  ws->WriteTextAt(8, 0, "'ab");                                    // (1, 9)
  ws->WriteTextAt(9, 0, "ab");                                     // (1, 10)
  ws->WriteBackgroundColorAt(1, 3, scWhite);                       // (4, 2) white fill
  ws->WriteBackgroundColorAt(1, 5, scWhite);                       // (6, 2) white fill
  env.Drag(3, 2, 6, 2);  // (3, 2) .. (6, 2) selected
  g->MoveFocus(8, 12);   // the current cell elsewhere, the selection stays

  QImage shot = env.Shot();
  const TRect num = g->CellRect(1, 1);
  const Ink n = InkIn(env, shot, 1, 1, dark);
  ASSERT_GT(n.count, 0);
  const int right = num.Right - 1;  // inclusive
  EXPECT_GE(n.minX, right - TextWidth("12345") - 1);
  EXPECT_LE(n.maxX, right - 1);
  const Ink t = InkIn(env, shot, 1, 2, dark);
  ASSERT_GT(t.count, 0);
  // Left-aligned text keeps clear of the grid line and of the cursor's two-pixel frame.
  EXPECT_GE(t.minX, g->CellRect(1, 2).Left + TOfficeGrid::kTextInset);
  EXPECT_LE(t.minX, g->CellRect(1, 2).Left + TOfficeGrid::kTextInset + 2);
  const Ink b = InkIn(env, shot, 1, 3, dark);
  const TRect br = g->CellRect(1, 3);
  ASSERT_GT(b.count, 0);
  EXPECT_NEAR((b.minX + b.maxX) / 2.0, (br.Left + br.Right - 1) / 2.0, 2.0);

  // Fills: yellow painted, no fill left to the grid.
  const TRect y = g->CellRect(1, 4);
  EXPECT_EQ(env.Px(shot, y.Left + 5, y.Top + 5), 0xFFFF00u);
  EXPECT_EQ(env.Px(shot, g->CellRect(2, 4).Left + 5, y.Top + 5), PenRGB(nullptr, 2));

  // A red negative section; the positive one keeps the font colour.
  EXPECT_GT(InkIn(env, shot, 1, 5, 0xFF0000).count, 0);
  EXPECT_EQ(InkIn(env, shot, 1, 5, dark).count, 0);
  EXPECT_GT(InkIn(env, shot, 1, 6, dark).count, 0);
  EXPECT_EQ(InkIn(env, shot, 1, 6, 0xFF0000).count, 0);

  // An apostrophe before a number is not shown; before letters it is.
  EXPECT_EQ(InkIn(env, shot, 1, 7, dark).xs, InkIn(env, shot, 1, 8, dark).xs);
  EXPECT_NE(InkIn(env, shot, 1, 9, dark).xs, InkIn(env, shot, 1, 10, dark).xs);

  // Selection: a white fill shaded to 0xBFBFBF, no fill in pen 3; without true colour pen 3.
  const TRect s1 = g->CellRect(4, 2), s2 = g->CellRect(5, 2), s3 = g->CellRect(6, 2);
  EXPECT_EQ(env.Px(shot, s1.Left + 5, s1.Top + 5), 0xBFBFBFu);
  EXPECT_EQ(env.Px(shot, s2.Left + 5, s2.Top + 5), PenRGB(nullptr, 3));
  g->TrueColor = false;
  g->RedrawAll();
  shot = env.Shot();
  EXPECT_EQ(env.Px(shot, s3.Left + 5, s3.Top + 5), PenRGB(nullptr, 3));
}

TEST(GridPaint, BordersAndFrames) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  const uint32_t dark = PenRGB(nullptr, 1);
  // B3 (2, 3): a double south border over an existing B4.
  ws->WriteBordersAt(2, 1, TsCellBorders{cbSouth});
  ws->WriteBorderStyleAt(2, 1, cbSouth, {lsDouble, scBlack});
  ws->WriteTextAt(3, 1, "");
  // C3, D3 (3, 3), (4, 3): dashed and dotted south borders.
  ws->WriteBordersAt(2, 2, TsCellBorders{cbSouth});
  ws->WriteBorderStyleAt(2, 2, cbSouth, {lsDashed, scBlack});
  ws->WriteBordersAt(2, 3, TsCellBorders{cbSouth});
  ws->WriteBorderStyleAt(2, 3, cbSouth, {lsDotted, scBlack});
  // F6 | G6 (6, 6) | (7, 6): a shared border, double on the left cell, thin on the right one.
  ws->WriteBordersAt(5, 5, TsCellBorders{cbEast});
  ws->WriteBorderStyleAt(5, 5, cbEast, {lsDouble, scBlack});
  ws->WriteBordersAt(5, 6, TsCellBorders{cbWest});
  // B8:C9 merged with all four borders on its top-left cell.
  ws->WriteBordersAt(7, 1, TsCellBorders{cbNorth, cbWest, cbEast, cbSouth});
  ws->MergeCells(7, 1, 8, 2);
  // E8 (5, 8): a green border is drawn in the red text's pen.
  TCell* e8 = ws->WriteTextAt(7, 4, "x");
  ws->WriteFontColor(e8, 0x000000FF);
  ws->WriteBordersAt(7, 4, TsCellBorders{cbSouth});
  ws->WriteBorderStyleAt(7, 4, cbSouth, {lsThin, 0x0000FF00});
  env.ClickCell(8, 12);
  g->RedrawAll();  // merging notifies its first cell only
  QImage shot = env.Shot();

  auto rowsWithInk = [&](int x, int y0, int y1) {
    std::vector<int> ys;
    for (int y = y0; y <= y1; ++y)
      if (env.Px(shot, x, y) == dark) ys.push_back(y);
    return ys;
  };
  const TRect b3 = g->CellRect(2, 3);
  const int mid = (b3.Left + b3.Right) / 2;
  EXPECT_EQ(rowsWithInk(mid, b3.Bottom - 4, b3.Bottom + 4), (std::vector<int>{b3.Bottom - 1, b3.Bottom, b3.Bottom + 1}));
  for (int32_t col : {3, 4}) {
    const TRect r = g->CellRect(col, 3);
    for (int x = r.Left + 1; x < r.Right; ++x) ASSERT_EQ(env.Px(shot, x, r.Bottom - 1), dark) << col << " x " << x;
  }
  const TRect f6 = g->CellRect(6, 6);
  std::vector<int> xs;
  for (int x = f6.Right - 4; x <= f6.Right + 4; ++x)
    if (env.Px(shot, x, (f6.Top + f6.Bottom) / 2) == dark) xs.push_back(x);
  EXPECT_EQ(xs, (std::vector<int>{f6.Right - 1, f6.Right, f6.Right + 1}));

  // The merged range: outline, and nothing between its cells.
  const TRect m1 = g->CellRect(2, 8), m4 = g->CellRect(3, 9);
  EXPECT_EQ(env.Px(shot, m1.Left + 10, m1.Top), dark);
  EXPECT_EQ(env.Px(shot, m4.Right - 1, m4.Top + 5), dark);
  EXPECT_EQ(env.Px(shot, m4.Left + 10, m4.Bottom - 1), dark);
  EXPECT_NE(env.Px(shot, m1.Right - 1, m1.Top + 10), dark);
  EXPECT_NE(env.Px(shot, m1.Left + 10, m1.Bottom - 1), dark);

  const TRect e = g->CellRect(5, 8);
  EXPECT_EQ(env.Px(shot, e.Left + 10, e.Bottom - 1), 0xFF0000u);

  // The current cell's two frames; headers black on white.
  const TRect cur = g->CellRect(8, 12);
  const int cy = (cur.Top + cur.Bottom) / 2;
  EXPECT_EQ(env.Px(shot, cur.Left + 1, cy), dark);
  EXPECT_EQ(env.Px(shot, cur.Left + 2, cy), dark);
  EXPECT_EQ(env.Px(shot, cur.Left + 3, cy), PenRGB(nullptr, 2));
  EXPECT_EQ(env.Px(shot, cur.Right - 1, cy), dark);
  EXPECT_EQ(env.Px(shot, cur.Right - 2, cy), dark);
  const TRect h = g->CellRect(1, 0);
  EXPECT_EQ(env.Px(shot, h.Left + 3, h.Top + 3), 0xFFFFFFu);
  const Ink a = InkIn(env, shot, 1, 0, dark, 3);
  ASSERT_GT(a.count, 0);
  EXPECT_NEAR((a.minX + a.maxX) / 2.0, (h.Left + h.Right - 1) / 2.0, 2.0);
}

// The cursor's frame goes round the merged range it stands on; text being typed reads from the
// left with the caret after it, and a text wider than the cell keeps its end and caret in view.
TEST(GridPaint, CursorOnAMergedRangeAndTypedText) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  const uint32_t dark = PenRGB(nullptr, 1), white = PenRGB(nullptr, 2);
  ws->MergeCells(1, 1, 2, 2);  // B2:C3
  g->RedrawAll();
  env.ClickCell(2, 2);
  QImage shot = env.Shot();
  const TRect b2 = g->CellRect(2, 2), c3 = g->CellRect(3, 3);
  const int cx = (c3.Left + c3.Right) / 2, cy = (c3.Top + c3.Bottom) / 2;
  EXPECT_EQ(env.Px(shot, c3.Right - 1, cy), dark);
  EXPECT_EQ(env.Px(shot, c3.Right - 2, cy), dark);
  EXPECT_EQ(env.Px(shot, cx, c3.Bottom - 1), dark);
  EXPECT_EQ(env.Px(shot, b2.Right - 1, (b2.Top + b2.Bottom) / 2), white);  // no frame inside
  env.ClickCell(6, 6);
  shot = env.Shot();
  EXPECT_EQ(env.Px(shot, c3.Right - 1, cy), white);

  struct Case {
    const char* text;
    bool fits;
  } cases[] = {{"ab", true}, {"wwwwwwwwwwwwwwwwwwwwwwww", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    env.ClickCell(5, 5);
    testing::Type(env.Panel(), c.text);
    ASSERT_TRUE(g->Editing);
    shot = env.Shot();
    const TRect r = g->CellRect(5, 5);
    const int y = (r.Top + r.Bottom) / 2;
    // The caret: a dark column of pixels just past the text's end.
    const int caret = c.fits ? r.Left + TOfficeGrid::kTextInset + TextWidth(c.text) + 1 : r.Right - 5;
    for (int dy = -2; dy <= 2; ++dy) EXPECT_EQ(env.Px(shot, caret, y + dy), dark) << dy;
    const Ink ink = InkIn(env, shot, 5, 5, dark, 3);
    ASSERT_GT(ink.count, 0);
    if (c.fits) {
      EXPECT_LE(ink.minX, r.Left + TOfficeGrid::kTextInset + 2);
    }
    EXPECT_LE(ink.maxX, r.Right - 3);
    env.Key(Qt::Key_Escape);
  }
}

// The spill range of the current cell has a blue frame: on its outer edges only, and only while
// the cursor is inside it.
TEST(GridPaint, SpillFrame) {
  GridEnv env;
  TsWorksheet* ws = env.doc.Sheet();
  env.doc.Workbook()->Options.Include(boAutoCalc);
  ws->WriteFormulaAt(1, 1, "SEQUENCE(3,2)", false, true);  // B2:C4
  ASSERT_EQ(ws->FindCell(3, 2)->NumberValue, 6);
  const uint32_t blue = 0x2060D0;
  env.ClickCell(3, 3);  // C3, a spilled cell
  QImage shot = env.Shot();
  const TRect b3 = env.g->CellRect(2, 3), c3 = env.g->CellRect(3, 3), c4 = env.g->CellRect(3, 4);
  EXPECT_EQ(env.Px(shot, b3.Left, (b3.Top + b3.Bottom) / 2), blue);   // left edge
  EXPECT_EQ(env.Px(shot, c4.Right - 1, (c4.Top + c4.Bottom) / 2), blue);  // right edge
  EXPECT_EQ(env.Px(shot, (c4.Left + c4.Right) / 2, c4.Bottom - 1), blue);  // bottom edge
  EXPECT_NE(env.Px(shot, c3.Left, (c3.Top + c3.Bottom) / 2), blue);   // not inside
  env.ClickCell(6, 6);
  shot = env.Shot();
  EXPECT_NE(env.Px(shot, b3.Left, (b3.Top + b3.Bottom) / 2), blue);
}

TEST(GridPaint, ShiftColorAndDegenerateDiagonals) {
  EXPECT_EQ(TOfficeGrid::ShiftColor(0x00FFFFFF, 64), 0x00BFBFBFu);
  EXPECT_EQ(TOfficeGrid::ShiftColor(0xFF10807F, 64), 0x005040BFu);
  // A double diagonal in cells of no width or height paints without faults.
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  for (uint32_t c : {0u, 1u}) {
    ws->WriteBordersAt(0, c, TsCellBorders{cbDiagUp, cbDiagDown});
    ws->WriteBorderStyleAt(0, c, cbDiagUp, {lsDouble, scBlack});
    ws->WriteBorderStyleAt(0, c, cbDiagDown, {lsDouble, scBlack});
  }
  g->SetColWidth(1, 2);
  g->SetRowHeight(1, 2);
  env.Shot();
  g->SetColWidth(1, 60);
  g->SetRowHeight(1, 20);
  const QImage shot = env.Shot();
  EXPECT_GT(InkIn(env, shot, 2, 1, PenRGB(nullptr, 1)).count, 20);
}

}  // namespace
}  // namespace orla
