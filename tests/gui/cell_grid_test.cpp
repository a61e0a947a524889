#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "orla/gui/cell_grid.h"
#include "orla/model/types.h"

namespace orla {
namespace {

using tk::PenRGB;
using tk::ReadPixelRGB;

// A grid that records which cells it paints and counts size-getter calls.
class RecordingGrid : public TMUIGrid {
 public:
  void DrawCell(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect ARect) override {
    painted.emplace_back(ACol, ARow);
    TMUIGrid::DrawCell(Sender, ACol, ARow, Rp, ARect);
  }
  int32_t GetColWidth(int32_t ACol) override {
    ++colWidthCalls;
    return TMUIGrid::GetColWidth(ACol);
  }
  // Paints into a fresh target of the given size.
  void Paint(int32_t W, int32_t H) {
    if (!target || target->Width != W || target->Height != H) target = std::make_unique<TDrawBuffer>(W, H, 24, nullptr);
    painted.clear();
    DrawObject(DrawPanel, target->RastPort, {0, 0, W, H});
  }
  uint32_t Pixel(int x, int y) { return ReadPixelRGB(target->RastPort, x, y); }
  std::vector<std::pair<int32_t, int32_t>> painted;
  int colWidthCalls = 0;
  std::unique_ptr<TDrawBuffer> target;
};

TEST(CellGrid, NewGridSizesAndHitTests) {
  RecordingGrid g;
  g.SetSize(12, 5);
  EXPECT_EQ(g.colWidthCalls, 12);  // one size recalculation for SetSize
  EXPECT_EQ(g.GetColWidth(0), 50);
  for (int c = 1; c < 12; ++c) EXPECT_EQ(g.GetColWidth(c), 60);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(g.GetRowHeight(r), 20);
  g.SetNumCols(13);
  EXPECT_EQ(g.GetColWidth(12), 60);  // growing keeps 60 for new columns
  g.SetNumCols(12);
  g.SetColWidth(3, 0);
  EXPECT_EQ(g.GetColWidth(3), 2);
  g.SetColWidth(12, 99);
  g.SetColWidth(-1, 99);
  EXPECT_EQ(g.GetColWidth(12), 0);
  EXPECT_EQ(g.GetColWidth(-1), 0);
  g.SetRowHeight(1, -7);
  EXPECT_EQ(g.GetRowHeight(1), 2);
  g.SetRowHeight(1, 20);
  g.SetColWidth(3, 60);

  struct Case {
    int32_t x, y;
    TPoint cell;
  };
  const int32_t right = 50 + 11 * 60, bottom = 5 * 20;
  for (const Case& c : std::vector<Case>{{0, 0, {0, 0}},
                                         {50, 10, {0, 0}},  // on the border: the left column
                                         {51, 10, {1, 0}},
                                         {110, 20, {1, 0}},
                                         {111, 21, {2, 1}},
                                         {right, bottom, {11, 4}},
                                         {right + 1, 10, {-1, -1}},  // right of the last column
                                         {10, bottom + 1, {0, -1}},  // below the last row
                                         {-1, 10, {-1, -1}},
                                         {10, -1, {0, -1}}}) {
    EXPECT_EQ(g.MouseToCell(c.x, c.y), c.cell) << c.x << "," << c.y;
  }
  EXPECT_EQ(g.CellRect(1, 2), (TRect{50, 40, 110, 60}));
  EXPECT_EQ(g.CellRect(12, 0), TRect{});
  EXPECT_EQ(g.CellRangeRect(3, 4, 1, 2), (TRect{50, 40, 230, 100}));
  EXPECT_EQ(g.IndexToCell(g.CellIndex(7, 3)), (TPoint{7, 3}));
}

TEST(CellGrid, RepaintsListedCellsOnceAndEverythingPastTheLimit) {
  RecordingGrid g;
  g.SetSize(6, 6);
  g.Paint(400, 200);
  EXPECT_EQ(g.painted.size(), 36u);  // the first paint paints all
  g.Paint(400, 200);
  EXPECT_TRUE(g.painted.empty());  // nothing listed: only the copy
  EXPECT_EQ(g.InvalidateCell(2, 3), 0);
  EXPECT_EQ(g.InvalidateCell(4, 1), 1);
  EXPECT_EQ(g.InvalidateCell(2, 3), 0);
  EXPECT_EQ(g.InvalidateCell(6, 0), -1);  // no such cell
  EXPECT_EQ(g.InvalidateCell(0, -1), -1);
  g.Paint(400, 200);
  const std::vector<std::pair<int32_t, int32_t>> want{{4, 1}, {2, 3}};
  EXPECT_EQ(g.painted, want);

  // A huge request collapses into one repaint of the visible cells.
  g.SetSize(20, 50000);
  g.Paint(400, 200);
  for (int r = 0; r < 50000; ++r) g.InvalidateCell(5, r);
  EXPECT_TRUE(g.RedrawAllPending());
  EXPECT_EQ(g.RepaintCount(), 0u);
  g.Paint(400, 200);
  EXPECT_EQ(g.painted.size(), 7u * 10u);  // 50 + 6 x 60 = 410 px wide, 10 rows visible
}

TEST(CellGrid, HeadersGridLinesAndPainterClipping) {
  RecordingGrid g;
  g.SetSize(4, 4);
  g.CurrentCol = 2;
  g.CurrentRow = 1;
  // The painter of (1, 1) scribbles far outside its cell; the last row and column are dark.
  g.OnDrawCell = [](TObject*, int32_t c, int32_t r, tk::RastPort* rp, TRect) {
    if ((c == 1 && r == 1) || (c > 0 && r > 0 && (c == 3 || r == 3))) {
      tk::SetAPen(rp, 1);
      tk::RectFill(rp, -500, -500, 500, 500);
    }
  };
  g.Paint(300, 100);
  const uint32_t grey = PenRGB(nullptr, 0), dark = PenRGB(nullptr, 1), light = PenRGB(nullptr, 2),
                 high = PenRGB(nullptr, 3);
  // Data cell (2, 2) spans x 110..169, y 40..59: light inside, its own left and top edges grey.
  EXPECT_EQ(g.Pixel(140, 50), light);
  EXPECT_EQ(g.Pixel(110, 50), grey);
  EXPECT_EQ(g.Pixel(140, 40), grey);
  EXPECT_EQ(g.Pixel(169, 59), light);
  // The scribbling cell is filled, its neighbours untouched.
  EXPECT_EQ(g.Pixel(80, 30), dark);
  EXPECT_EQ(g.Pixel(49, 30), light);  // header of the current row: sunken, light right edge
  EXPECT_EQ(g.Pixel(111, 30), light);  // right neighbour
  EXPECT_EQ(g.Pixel(80, 41), light);   // lower neighbour
  // The current column's header and the current row's header are sunken in the highlight pen.
  EXPECT_EQ(g.Pixel(140, 10), high);
  EXPECT_EQ(g.Pixel(111, 10), dark);  // sunken: dark left edge
  EXPECT_EQ(g.Pixel(20, 30), high);
  EXPECT_EQ(g.Pixel(80, 10), grey);   // other headers: raised in grey
  EXPECT_EQ(g.Pixel(51, 10), light);
  // Right of the last column: background.
  EXPECT_EQ(g.Pixel(290, 50), light);
  EXPECT_EQ(g.Pixel(200, 50), dark);
  EXPECT_EQ(g.Pixel(80, 70), dark);
  // One line fewer each way: where the last row and column were is background again.
  g.SetSize(3, 3);
  g.RedrawAll();
  g.Paint(300, 100);
  EXPECT_EQ(g.Pixel(200, 50), light);
  EXPECT_EQ(g.Pixel(80, 70), light);
  EXPECT_EQ(g.Pixel(200, 90), light);
}

TEST(CellGrid, ScrollingPaintsOnlyWhatScrolledInAndMatchesAFreshPaint) {
  RecordingGrid g, fresh;
  for (RecordingGrid* x : {&g, &fresh}) {
    x->SetSize(20, 50000);
    x->OnDrawCell = [](TObject*, int32_t c, int32_t r, tk::RastPort* rp, TRect R) {
      tk::SetAPen(rp, 4 + (c * 7 + r) % 200);
      tk::RectFill(rp, R.Left + 2, R.Top + 2, R.Left + 2 + (r % 9), R.Top + 2 + (c % 7));
    };
  }
  for (int pen = 4; pen < 204; ++pen) tk::ScreenColorMap()->rgb[pen] = 0x010203u * uint32_t(pen);
  g.Paint(500, 300);
  struct Step {
    int64_t x, y;
    size_t maxCells;
  };
  for (const Step& s : std::vector<Step>{{0, 60, 9u * 3u},      // three rows down
                                         {0, 0, 9u * 3u},       // and back
                                         {25, 0, 2u * 15u},     // a little right
                                         {25, 33, 9u * 3u + 2u * 15u},
                                         {100000, 9000000, 0}}) {  // a jump: all
    g.ScrollTo(s.x, s.y);
    g.Paint(500, 300);
    if (s.maxCells) {
      EXPECT_LE(g.painted.size(), s.maxCells) << s.x << "," << s.y;
    }
    fresh.ScrollTo(g.ScrollX(), g.ScrollY());
    fresh.RedrawAll();
    fresh.Paint(500, 300);
    int diff = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 500; ++x) diff += g.Pixel(x, y) != fresh.Pixel(x, y);
    EXPECT_EQ(diff, 0) << s.x << "," << s.y;
  }
  // The scroll position stays inside the grid.
  EXPECT_EQ(g.ScrollX(), g.GridWidth() - 500);
  EXPECT_EQ(g.ScrollY(), g.GridHeight() - 300);
  EXPECT_EQ(g.MouseToCell(499, 299), (TPoint{19, 49999}));
  EXPECT_EQ(g.CellRect(19, 49999).Bottom, 300);
}

TEST(CellGrid, PinnedLinesStayWhileTheRestScrolls) {
  RecordingGrid g, fresh;
  for (RecordingGrid* x : {&g, &fresh}) {
    x->SetSize(20, 50000);
    x->SetPinned(3, 2);  // the header column and two more, the header row and one more
    x->OnDrawCell = [](TObject*, int32_t c, int32_t r, tk::RastPort* rp, TRect R) {
      tk::SetAPen(rp, 4 + (c * 7 + r) % 200);
      tk::RectFill(rp, R.Left + 2, R.Top + 2, R.Left + 2 + (r % 9), R.Top + 2 + (c % 7));
    };
  }
  for (int pen = 4; pen < 204; ++pen) tk::ScreenColorMap()->rgb[pen] = 0x010203u * uint32_t(pen);
  g.Paint(500, 300);
  EXPECT_EQ(g.PinnedWidth(), 50 + 2 * 60);
  EXPECT_EQ(g.PinnedHeight(), 2 * 20);
  struct Step {
    int64_t x, y;
    size_t maxCells;
  };
  for (const Step& s : std::vector<Step>{{0, 60, 9u * 3u},  // three rows down: only they are painted
                                         {0, 0, 9u * 3u},
                                         {25, 0, 2u * 15u},
                                         {25, 33, 9u * 3u + 2u * 15u},
                                         {100000, 9000000, 0}}) {
    g.ScrollTo(s.x, s.y);
    g.Paint(500, 300);
    if (s.maxCells) {
      EXPECT_LE(g.painted.size(), s.maxCells) << s.x << "," << s.y;
    }
    fresh.ScrollTo(g.ScrollX(), g.ScrollY());
    fresh.RedrawAll();
    fresh.Paint(500, 300);
    int diff = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 500; ++x) diff += g.Pixel(x, y) != fresh.Pixel(x, y);
    EXPECT_EQ(diff, 0) << s.x << "," << s.y;
    // The pinned cells keep their places; hits over them find them.
    EXPECT_EQ(g.CellRect(2, 1), (TRect{110, 20, 170, 40}));
    EXPECT_EQ(g.MouseToCell(120, 30), (TPoint{2, 1}));
    EXPECT_EQ(g.MouseToCell(120, 41).Y, g.MouseToCell(300, 41).Y);
    EXPECT_EQ(g.MouseToCell(171, 30).X, g.MouseToCell(171, 250).X);
  }
  // Past the last row: the last rows fill the view below the pinned ones.
  EXPECT_EQ(g.CellRect(19, 49999).Bottom, 300);
  EXPECT_EQ(g.MouseToCell(499, 299), (TPoint{19, 49999}));
  g.ScrollTo(0, 0);
  g.ScrollRows(5);
  EXPECT_EQ(g.CellRect(1, 7).Top, g.PinnedHeight());  // row 2 + 5 now right below the pinned rows

  // More pinned lines than three quarters of the view holds: only those that fit stay pinned.
  g.SetPinned(100, 100000);
  g.Paint(500, 300);
  EXPECT_LE(g.PinnedWidth(), 375);
  EXPECT_LE(g.PinnedHeight(), 225);
  EXPECT_GT(g.PinnedCols(), 2);
  g.ScrollTo(1 << 30, 1 << 30);
  g.Paint(500, 300);
  EXPECT_EQ(g.MouseToCell(499, 299), (TPoint{19, 49999}));
}

TEST(CellGrid, BadSizesAndWheelBurstsStayBounded) {
  RecordingGrid g;
  g.SetSize(5, 5);
  g.SetColWidth(2, INT32_MAX);
  g.SetRowHeight(3, INT32_MAX);
  g.SetRowHeight(1, 0);
  EXPECT_EQ(g.GridWidth(), 50 + 3 * 60 + int64_t{INT32_MAX});
  g.ScrollTo(INT64_MAX / 2, INT64_MAX / 2);
  EXPECT_EQ(g.ScrollY(), g.GridHeight());  // nothing painted yet: no view size known
  g.Paint(300, 200);
  EXPECT_EQ(g.ScrollX(), g.GridWidth() - 300);
  EXPECT_EQ(g.MouseToCell(299, 199), (TPoint{4, 4}));
  g.ScrollTo(1000000, 1000000);
  g.Paint(300, 200);  // deep inside one huge cell: it alone is painted behind the headers, clipped to the view
  EXPECT_EQ(g.painted, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {2, 0}, {0, 3}, {2, 3}}));
  EXPECT_EQ(g.Pixel(100, 100), PenRGB(nullptr, 2));
  EXPECT_EQ(g.CellRect(2, 3).Left, -1000000 + 110);
  g.ScrollTo(0, 0);
  EXPECT_EQ(g.CellRect(4, 4).Left, INT32_MAX);  // clamped, never wrapped

  g.SetNumRows(-5);
  EXPECT_EQ(g.NumRows(), 0);
  EXPECT_THROW(g.SetNumRows(TMUIGrid::MaxLines + 1), EReVuriradedoz);
  EXPECT_THROW(g.SetSize(3, INT32_MAX), EReVuriradedoz);
  EXPECT_FALSE(g.InSetSize);
  g.Paint(300, 200);

  g.SetSize(20, 1000);
  g.SetColWidth(2, 60);
  g.Paint(300, 200);
  bool eat = false;
  for (int i = 0; i < 10000; ++i) g.DrawPanel->OnMouseWheel(g.DrawPanel, false, eat);
  EXPECT_TRUE(eat);
  EXPECT_EQ(g.ScrollY(), g.GridHeight() - 200);
  g.Paint(300, 200);
  EXPECT_EQ(g.painted.size(), 6u * 10u);  // a jump this long repaints the view once
  g.DrawPanel->OnMouseWheel(g.DrawPanel, true, eat);
  EXPECT_EQ(g.ScrollY(), g.GridHeight() - 200 - 3 * 20);
  g.Paint(300, 200);
  EXPECT_EQ(g.painted.size(), 6u * 3u);  // three rows scrolled in
  for (int i = 0; i < 10000; ++i) g.DrawPanel->OnMouseWheel(g.DrawPanel, true, eat);
  EXPECT_EQ(g.ScrollY(), 0);
}

// The header row and column stay while the rest scrolls: hit tests, rectangles and painting.
TEST(CellGrid, HeadersStayInViewWhileScrolling) {
  RecordingGrid g, fresh;
  for (RecordingGrid* x : {&g, &fresh}) {
    x->SetSize(30, 400);
    x->OnDrawCell = [](TObject*, int32_t c, int32_t r, tk::RastPort* rp, TRect R) {
      tk::SetAPen(rp, 4 + (c * 7 + r) % 200);
      tk::RectFill(rp, R.Left + 2, R.Top + 2, R.Left + 2 + (r % 9), R.Top + 2 + (c % 7));
    };
  }
  for (int pen = 4; pen < 204; ++pen) tk::ScreenColorMap()->rgb[pen] = 0x010203u * uint32_t(pen);
  g.Paint(500, 300);
  struct Step {
    int64_t x, y;
  };
  for (const Step& s : std::vector<Step>{{0, 45}, {0, 20}, {37, 20}, {13, 20}, {600, 2000}, {590, 1990}}) {
    g.ScrollTo(s.x, s.y);
    g.Paint(500, 300);
    fresh.ScrollTo(s.x, s.y);
    fresh.RedrawAll();
    fresh.Paint(500, 300);
    int diff = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 500; ++x) diff += g.Pixel(x, y) != fresh.Pixel(x, y);
    EXPECT_EQ(diff, 0) << s.x << "," << s.y;
    // The corner, the column headers' row and the row headers' column stay where they were.
    EXPECT_EQ(g.CellRect(0, 0), (TRect{0, 0, 50, 20}));
    EXPECT_EQ(g.CellRect(3, 0).Top, 0);
    EXPECT_EQ(g.CellRect(0, 7).Left, 0);
    EXPECT_EQ(g.MouseToCell(10, 10), (TPoint{0, 0}));
    const TPoint under = g.MouseToCell(200, 10), beside = g.MouseToCell(10, 200);
    EXPECT_EQ(under.Y, 0);
    EXPECT_EQ(beside.X, 0);
    // A scrolled cell hit in the data area lies under the point.
    const TPoint hit = g.MouseToCell(200, 200);
    const TRect r = g.CellRect(hit.X, hit.Y);
    EXPECT_TRUE(r.Left < 200 && 200 <= r.Right && r.Top < 200 && 200 <= r.Bottom) << s.x << "," << s.y;
    EXPECT_EQ(under.X, hit.X);
    EXPECT_EQ(beside.Y, hit.Y);
  }
}

TEST(CellGrid, ScrollToCellShowsItWholeBehindTheHeaders) {
  RecordingGrid g;
  g.SetSize(30, 400);
  g.Paint(500, 300);
  struct Case {
    int32_t col, row;
    int64_t x, y;  // scroll position after
  };
  for (const Case& c : std::vector<Case>{{1, 1, 0, 0},
                                         {1, 14, 0, 0},       // the last whole row: no scroll
                                         {1, 15, 0, 20},      // one row further: one row's scroll
                                         {1, 200, 0, 3720},   // far below: at the bottom
                                         {1, 100, 0, 1980},   // above the view: at the top
                                         {12, 100, 270, 1980},
                                         {2, 100, 60, 1980},
                                         {0, 0, 60, 1980}}) {  // a header needs no scrolling
    g.ScrollToCell(c.col, c.row);
    EXPECT_EQ(g.ScrollX(), c.x) << c.col << "," << c.row;
    EXPECT_EQ(g.ScrollY(), c.y) << c.col << "," << c.row;
  }
  // A cell larger than the view shows its top-left part.
  g.SetRowHeight(50, 1000);
  g.ScrollToCell(1, 50);
  EXPECT_EQ(g.CellRect(1, 50).Top, 20);
}

TEST(CellGrid, GrowToReadsOnlyTheNewLines) {
  RecordingGrid g;
  g.SetSize(10, 10);
  g.Paint(300, 200);
  g.colWidthCalls = 0;
  g.GrowTo(12, 10);
  EXPECT_EQ(g.colWidthCalls, 2);
  EXPECT_EQ(g.NumCols(), 12);
  EXPECT_EQ(g.GridWidth(), 50 + 11 * 60);
  g.GrowTo(5, 3);  // never shrinks
  EXPECT_EQ(g.NumCols(), 12);
  EXPECT_EQ(g.NumRows(), 10);
  g.GrowTo(12, TMUIGrid::MaxLines + 5);  // at most MaxLines
  EXPECT_EQ(g.NumRows(), TMUIGrid::MaxLines);
  EXPECT_EQ(g.GridHeight(), int64_t{TMUIGrid::MaxLines} * 20);
  EXPECT_EQ(g.VertBar->Entries(), TMUIGrid::MaxLines * 20);
}

}  // namespace
}  // namespace orla
