// The fill handle and the fill commands of the grid.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "orla/app/grid/office_grid.h"
#include "orla/base/exceptions.h"
#include "orla/document/edit_commands.h"
#include "orla/gui/dialog.h"
#include "orla/model/fill.h"
#include "orla/platform/graphics.h"

namespace orla {

namespace {
// Half the handle's side, and the slack around it a press still hits.
constexpr int32_t kHandleHalf = 3, kHandleSlack = 2;
}  // namespace

bool TOfficeGrid::FillHandleRect(TRect& ARect) {
  TsCellRange block;
  if (!Worksheet() || !SelectionBlock(block)) return false;
  const int64_t c = int64_t{block.Col2} + FixedCols, r = int64_t{block.Row2} + FixedRows;
  if (c >= NumCols() || r >= NumRows()) return false;
  const TRect R = CellRect(int32_t(c), int32_t(r));
  // Scrolled under the headers or out of the view: no handle.
  if ((c >= PinnedCols() && R.Right <= PinnedWidth()) || (r >= PinnedRows() && R.Bottom <= PinnedHeight()))
    return false;
  if (ViewWidth() > 0 && (R.Right > ViewWidth() + kHandleHalf || R.Bottom > ViewHeight() + kHandleHalf))
    return false;
  // Inside the corner cell, so that no neighbour's painting is covered.
  ARect = {R.Right - 2 * kHandleHalf, R.Bottom - 2 * kHandleHalf, R.Right, R.Bottom};
  return true;
}

void TOfficeGrid::DrawObject(TObject* Sender, tk::RastPort* Rp, TRect DrawRect) {
  if (FDocument.ChartSheetIndex() >= 0) {
    // A chart sheet: its chart over the whole view, no cells.
    if (Rp) PaintChartSheet(Rp, DrawRect);
    return;
  }
  TMUIStrGrid::DrawObject(Sender, Rp, DrawRect);
  if (!Rp) return;
  PaintPictures(Rp, DrawRect);
  PaintCharts(Rp, DrawRect);
  // Frozen panes: a dark line on their inner edges, across the view, parts them from the
  // lines that scroll.
  tk::SetAPen(Rp, 1);
  const int32_t right = DrawRect.Right - 1, bottom = DrawRect.Bottom - 1;
  if (PinnedCols() > FixedCols && PinnedWidth() > 0 && PinnedWidth() <= DrawRect.Right - DrawRect.Left) {
    const int32_t x = DrawRect.Left + PinnedWidth() - 1;
    tk::Move(Rp, x, DrawRect.Top);
    tk::Draw(Rp, x, bottom);
  }
  if (PinnedRows() > FixedRows && PinnedHeight() > 0 && PinnedHeight() <= DrawRect.Bottom - DrawRect.Top) {
    const int32_t y = DrawRect.Top + PinnedHeight() - 1;
    tk::Move(Rp, DrawRect.Left, y);
    tk::Draw(Rp, right, y);
  }
  if (Mode == 1 || Mode == 2) return;
  // On the window only, over the buffer's copy: the next paint's copy removes it again.
  TsCellRange block;
  if (FillTarget.X >= 0 && SelectionBlock(block)) {
    const int32_t c1 = int32_t(block.Col1) + FixedCols, r1 = int32_t(block.Row1) + FixedRows;
    const int32_t c2 = int32_t(block.Col2) + FixedCols, r2 = int32_t(block.Row2) + FixedRows;
    // The block and what the drag adds to it on any side.
    const TRect R = CellRangeRect(std::min(FillTarget.X, c1), std::min(FillTarget.Y, r1), std::max(FillTarget.X, c2),
                                  std::max(FillTarget.Y, r2));
    const int32_t L = DrawRect.Left + R.Left, T = DrawRect.Top + R.Top;
    const int32_t Rt = DrawRect.Left + R.Right - 1, B = DrawRect.Top + R.Bottom - 1;
    tk::SetAPen(Rp, 1);
    for (int32_t inset = 0; inset < 2; ++inset) {
      tk::Move(Rp, L + inset, T + inset);
      tk::Draw(Rp, Rt - inset, T + inset);
      tk::Draw(Rp, Rt - inset, B - inset);
      tk::Draw(Rp, L + inset, B - inset);
      tk::Draw(Rp, L + inset, T + inset);
    }
  }
  DrawListButton(Rp, DrawRect);
  TRect h;
  if (!Editing && FillHandleRect(h)) {
    const int32_t left = DrawRect.Left + h.Left, top = DrawRect.Top + h.Top;
    const int32_t right = std::min(DrawRect.Left + h.Right, DrawRect.Right) - 1;
    const int32_t bottom = std::min(DrawRect.Top + h.Bottom, DrawRect.Bottom) - 1;
    if (right <= left || bottom <= top) return;
    // A light edge at the top and left sets it off from a selected cell's shade.
    tk::SetAPen(Rp, 2);
    tk::RectFill(Rp, left, top, right, bottom);
    tk::SetAPen(Rp, 1);
    tk::RectFill(Rp, left + 1, top + 1, right, bottom);
  }
}

void TOfficeGrid::InstallFillHandle() {
  auto toInner = [this](int32_t& x, int32_t& y) {
    const TPoint o = DrawPanel->InnerOffset();
    x -= o.X;
    y -= o.Y;
  };
  // Where a drag to (x, y) takes the block: the line or column the pointer is over, on the
  // side (down, up, right or left) it went furthest beyond the block; the block's
  // bottom-right corner while it is over the block.
  auto target = [this](int32_t x, int32_t y) -> TPoint {
    TsCellRange block;
    if (!SelectionBlock(block)) return {-1, -1};
    const int32_t c1 = int32_t(block.Col1) + FixedCols, r1 = int32_t(block.Row1) + FixedRows;
    const int32_t c2 = int32_t(block.Col2) + FixedCols, r2 = int32_t(block.Row2) + FixedRows;
    // Column and row apart: past the last column the row still follows the pointer. Over the
    // headers (or beyond them) the first cell's line counts.
    int32_t col = MouseToCell(std::max(x, 0), 0).X, row = MouseToCell(0, std::max(y, 0)).Y;
    if (col < 0) col = NumCols() - 1;
    if (row < 0) row = NumRows() - 1;
    col = std::max(col, FixedCols);
    row = std::max(row, FixedRows);
    const int32_t dc = col > c2 ? col - c2 : col < c1 ? col - c1 : 0;
    const int32_t dr = row > r2 ? row - r2 : row < r1 ? row - r1 : 0;
    if (dc == 0 && dr == 0) return {c2, r2};
    return std::abs(dr) >= std::abs(dc) ? TPoint{c2, row} : TPoint{col, r2};
  };
  auto down = DrawPanel->OnMouseDown;
  auto move = DrawPanel->OnMouseMove;
  auto up = DrawPanel->OnMouseUp;
  DrawPanel->OnMouseDown = [this, toInner, down](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    int32_t ix = x, iy = y;
    toInner(ix, iy);
    TRect h;
    if (b == mmbLeft && !Editing && Mode == 0 && FillHandleRect(h) && ix >= h.Left - kHandleSlack &&
        ix < h.Right + kHandleSlack && iy >= h.Top - kHandleSlack && iy < h.Bottom + kHandleSlack) {
      TsCellRange block;
      SelectionBlock(block);
      FillTarget = {int32_t(block.Col2) + FixedCols, int32_t(block.Row2) + FixedRows};
      eat = true;
      DrawPanel->RedrawObject();
      return;
    }
    if (down) down(s, b, x, y, eat);
  };
  DrawPanel->OnMouseMove = [this, toInner, target, move](TObject* s, int32_t x, int32_t y, bool& eat) {
    if (FillTarget.X < 0) {
      if (move) move(s, x, y, eat);
      return;
    }
    toInner(x, y);
    const TPoint t = target(x, y);
    if (t.X >= 0 && !(t == FillTarget)) {
      FillTarget = t;
      DrawPanel->RedrawObject();
    }
    eat = true;
  };
  DrawPanel->OnMouseUp = [this, toInner, target, up](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    if (FillTarget.X < 0 || b != mmbLeft) {
      if (up) up(s, b, x, y, eat);
      return;
    }
    toInner(x, y);
    const TPoint t = target(x, y);
    FillTarget = {-1, -1};
    eat = true;
    TsCellRange block;
    if (t.X < 0 || !SelectionBlock(block)) {
      DrawPanel->RedrawObject();
      return;
    }
    const int32_t c1 = int32_t(block.Col1) + FixedCols, r1 = int32_t(block.Row1) + FixedRows;
    const int32_t c2 = int32_t(block.Col2) + FixedCols, r2 = int32_t(block.Row2) + FixedRows;
    const int32_t cols = t.X > c2 ? t.X - c2 : t.X < c1 ? t.X - c1 : 0;
    const int32_t rows = t.Y > r2 ? t.Y - r2 : t.Y < r1 ? t.Y - r1 : 0;
    Guarded([&] { FillFromSelection(cols, rows); });
    DrawPanel->RedrawObject();
  };
}

void TOfficeGrid::FillFromSelection(int32_t ACols, int32_t ARows) {
  TsCellRange block;
  if (!Worksheet() || (ACols == 0 && ARows == 0) || !SelectionBlock(block)) return;
  const bool vertical = ARows != 0;
  const int32_t by = vertical ? ARows : ACols;
  const TsFillDirection direction = vertical ? (by > 0 ? fdDown : fdUp) : (by > 0 ? fdRight : fdLeft);
  TsCellRange filled;
  try {
    filled = orla::FillFromSelection(FDocument, Selection(), direction, uint32_t(std::abs(int64_t{by})));
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), "Fill");
    return;
  }
  SelectBlock(int32_t(filled.Col1) + FixedCols, int32_t(filled.Row1) + FixedRows, int32_t(filled.Col2) + FixedCols,
              int32_t(filled.Row2) + FixedRows);
  RedrawAll();
  if (OnFilled) OnFilled(this);
}

void TOfficeGrid::FillSelection(bool ADown) {
  TsCellRange block;
  if (!Worksheet() || !SelectionBlock(block)) return;
  try {
    if (!orla::FillSelection(FDocument, Selection(), ADown)) return;
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), ADown ? "Fill Down" : "Fill Right");
    return;
  }
  RedrawAll();
  if (OnFilled) OnFilled(this);
}

}  // namespace orla
