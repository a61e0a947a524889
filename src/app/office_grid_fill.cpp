// The fill handle and the fill commands of the grid.
#include <algorithm>

#include "model/edit_history.h"
#include "app/office_grid.h"
#include "base/exceptions.h"
#include "gui/dialog.h"
#include "model/fill.h"
#include "platform/graphics.h"

namespace orla {

namespace {
// Half the handle's side, and the slack around it a press still hits.
constexpr int32_t kHandleHalf = 3, kHandleSlack = 2;
}  // namespace

// Places the handle in the lower right cell of the selected block and reports whether it can be
// shown. With that cell's right edge at 100 and its bottom at 40, ARect becomes {94, 34, 100, 40}.
// ARect stays untouched when the result is false.
bool TOfficeGrid::FillHandleRect(TRect& ARect) {
  TsCellRange block;
  if (!Worksheet || !SelectionBlock(block)) return false;
  // The sums are 64-bit so that the grid's bounds are tested before the narrowing to int32_t; a
  // block that ends past the last line gets no handle.
  const int64_t c = int64_t{block.Col2} + FixedCols, r = int64_t{block.Row2} + FixedRows;
  if (c >= NumCols() || r >= NumRows()) return false;
  const TRect R = CellRect(int32_t(c), int32_t(r));
  // Scrolled under the headers or out of the view: no handle.
  if ((c >= PinnedCols() && R.Right <= PinnedWidth()) || (r >= PinnedRows() && R.Bottom <= PinnedHeight()))
    return false;
  // A corner may lie up to 3 pixels past the view and keep its handle; a view width of 0 skips the
  // test.
  if (ViewWidth() > 0 && (R.Right > ViewWidth() + kHandleHalf || R.Bottom > ViewHeight() + kHandleHalf))
    return false;
  // Inside the corner cell, so that no neighbour's painting is covered.
  ARect = {R.Right - 2 * kHandleHalf, R.Bottom - 2 * kHandleHalf, R.Right, R.Bottom};
  return true;
}

void TOfficeGrid::DrawObject(TObject* Sender, tk::RastPort* Rp, TRect DrawRect) {
  TMUIStrGrid::DrawObject(Sender, Rp, DrawRect);
  if (!Rp || Mode == 1 || Mode == 2) return;
  // On the window only, over the buffer's copy: the next paint's copy removes it again.
  TsCellRange block;
  // FillTarget.X is the flag of a running drag: the press on the handle sets it to a real column,
  // the release sets it back to -1.
  if (FillTarget.X >= 0 && SelectionBlock(block)) {
    const int32_t c1 = int32_t(block.Col1) + FixedCols, r1 = int32_t(block.Row1) + FixedRows;
    const TRect R = CellRangeRect(c1, r1, std::max(FillTarget.X, c1), std::max(FillTarget.Y, r1));
    const int32_t L = DrawRect.Left + R.Left, T = DrawRect.Top + R.Top;
    // Right and Bottom lie one past the last pixel, while Draw includes its end point, hence the
    // minus 1.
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
  TRect h;
  if (!Editing && FillHandleRect(h)) {
    const int32_t left = DrawRect.Left + h.Left, top = DrawRect.Top + h.Top;
    // The handle is clipped to the painted area, and a remainder of one pixel or less in either
    // direction is not drawn.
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

// Wraps the mouse handlers of DrawPanel and keeps the earlier ones, which still get the events
// that are no part of a fill drag. DrawPanel and those handlers must therefore be in place before
// the call.
void TOfficeGrid::InstallFillHandle() {
  auto toInner = [this](int32_t& x, int32_t& y) {
    const TPoint o = DrawPanel->InnerOffset();
    x -= o.X;
    y -= o.Y;
  };
  // Where a drag to (x, y) takes the block: down or right, whichever the pointer went further.
  auto target = [this](int32_t x, int32_t y) -> TPoint {
    TsCellRange block;
    if (!SelectionBlock(block)) return {-1, -1};
    const int32_t c2 = int32_t(block.Col2) + FixedCols, r2 = int32_t(block.Row2) + FixedRows;
    TPoint p = MouseToCell(std::max(x, 0), std::max(y, 0));
    // No column under the pointer counts as past the last one, so a drag beyond the grid reaches
    // to its end; rows work the same way.
    if (p.X < 0) p.X = NumCols() - 1;
    if (p.Y < 0) p.Y = NumRows() - 1;
    const int32_t dc = p.X - c2, dr = p.Y - r2;
    if (dc <= 0 && dr <= 0) return {c2, r2};
    // One direction wins, and a tie goes down. With the block ending at column 3, row 5, a pointer
    // at column 5, row 9 gives dc 2 and dr 4, so the target is {3, 9}.
    return dr >= dc ? TPoint{c2, p.Y} : TPoint{p.X, r2};
  };
  auto down = DrawPanel->OnMouseDown;
  auto move = DrawPanel->OnMouseMove;
  auto up = DrawPanel->OnMouseUp;
  DrawPanel->OnMouseDown = [this, toInner, down](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    // Copies are converted, since the earlier handler must get the coordinates as they came.
    int32_t ix = x, iy = y;
    toInner(ix, iy);
    TRect h;
    if (b == mmbLeft && !Editing && Mode == 0 && FillHandleRect(h) && ix >= h.Left - kHandleSlack &&
        ix < h.Right + kHandleSlack && iy >= h.Top - kHandleSlack && iy < h.Bottom + kHandleSlack) {
      TsCellRange block;
      SelectionBlock(block);
      // Starting at the block's own corner marks the drag as running and outlines just the block
      // until the pointer reaches another cell.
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
    // The drag ends before the fill runs, so repaints from here on draw no outline.
    FillTarget = {-1, -1};
    eat = true;
    TsCellRange block;
    if (t.X < 0 || !SelectionBlock(block)) {
      DrawPanel->RedrawObject();
      return;
    }
    const int32_t c2 = int32_t(block.Col2) + FixedCols, r2 = int32_t(block.Row2) + FixedRows;
    // The target less the block's corner is the number of lines to add: from row 5 to row 9 gives
    // ARows 4 and ACols 0.
    Guarded([&] { FillFromSelection(t.X - c2, t.Y - r2); });
    DrawPanel->RedrawObject();
  };
}

// Continues the block by ARows lines down or, when ARows is not positive, by ACols to the right.
// After an EReVuriradedoz the message is shown, and Modified and the selection stay as they were.
void TOfficeGrid::FillFromSelection(int32_t ACols, int32_t ARows) {
  TsCellRange block;
  if (!Worksheet || (ACols <= 0 && ARows <= 0) || !SelectionBlock(block)) return;
  const bool down = ARows > 0;
  try {
    TsCellRange target = block;
    if (down) target.Row2 += uint32_t(ARows);
    else target.Col2 += uint32_t(ACols);
    // The step covers the source block together with the new lines. It is opened before the sheet
    // changes and ends with the try block, before the grid is redrawn.
    TsEditStepGuard step(History.get(), "Fill", Worksheet, {target});
    FillSeries(*Worksheet, block, down ? fdDown : fdRight, uint32_t(down ? ARows : ACols));
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), "Fill");
    return;
  }
  Modified = true;
  const int32_t c1 = int32_t(block.Col1) + FixedCols, r1 = int32_t(block.Row1) + FixedRows;
  const int32_t c2 = int32_t(block.Col2) + FixedCols + (down ? 0 : ACols);
  const int32_t r2 = int32_t(block.Row2) + FixedRows + (down ? ARows : 0);
  SelectBlock(c1, r1, c2, r2);
  RedrawAll();
  if (OnFilled) OnFilled(this);
}

// Works inside the selection and leaves it as it is, where FillFromSelection goes beyond the block
// and selects the result.
void TOfficeGrid::FillSelection(bool ADown) {
  TsCellRange block;
  if (!Worksheet || !SelectionBlock(block)) return;
  // One line selected: the line before it is the source, as the other programs do.
  if (ADown && block.Row1 == block.Row2) {
    if (block.Row1 == 0) return;
    // Row 5 selected alone becomes the block of rows 4 to 5; row 0 has no line before it, so
    // nothing is filled.
    --block.Row1;
  } else if (!ADown && block.Col1 == block.Col2) {
    if (block.Col1 == 0) return;
    --block.Col1;
  }
  try {
    TsEditStepGuard step(History.get(), ADown ? "Fill Down" : "Fill Right", Worksheet, {block});
    if (ADown) FillDown(*Worksheet, block);
    else FillRight(*Worksheet, block);
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), ADown ? "Fill Down" : "Fill Right");
    return;
  }
  Modified = true;
  RedrawAll();
  if (OnFilled) OnFilled(this);
}

}  // namespace orla
