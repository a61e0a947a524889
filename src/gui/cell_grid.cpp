/*
 * Shows a scrollable table with columns and rows of individual sizes, of which the first few can
 * stay pinned. Size changes rebuild the running edge sums FColPos and FRowPos, and hit tests,
 * scrolling and painting find their lines there by binary search. Redraw requests only note cells
 * or set RedrawAllFlag and then ask the panel to draw. DrawObject brings an off-screen buffer up
 * to date, moving what is still usable by the distance scrolled since the last paint, and copies
 * it to the panel. The sums must hold one entry more than there are lines; DrawObject skips
 * painting while they do not.
 */
#include "orla/gui/cell_grid.h"

#include <algorithm>
#include <limits>
#include <string>

#include "orla/base/exceptions.h"

namespace orla {

namespace {

// Holds a 64-bit pixel value at the 32-bit limits instead of letting it wrap: 5000000000 becomes
// 2147483647.
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Negative counts become 0. Too large a count throws before the caller has changed anything.
int32_t CheckedCount(int32_t n, const char* what) {
  n = std::max(n, 0);
  if (n > TMUIGrid::MaxLines)
    throw EReVuriradedoz(std::string("Too many grid ") + what + ": " + std::to_string(n) + " (at most " +
                         std::to_string(TMUIGrid::MaxLines) + ")");
  return n;
}

}  // namespace

TMUIGrid::TMUIGrid() {
  // The group is filled in the order the children are added: panel and vertical bar side by side,
  // the horizontal bar below the panel.
  SetColumns(2);
  // An empty grid still has its one edge at 0, which keeps the rule of one entry more than lines.
  FColPos.assign(1, 0);
  FRowPos.assign(1, 0);
  DrawPanel = new TMUIDrawPanel;
  DrawPanel->SetFillArea(false);
  DrawPanel->OnDrawObject = [this](TObject* Sender, tk::RastPort* Rp, TRect R) { DrawObject(Sender, Rp, R); };
  DrawPanel->OnMouseWheel = [this](TObject* Sender, bool Up, bool& Eat) { MouseWheel(Sender, Up, Eat); };
  DrawPanel->SetParent(this);
  VertBar = new TMUIScrollbar;
  VertBar->SetParent(this);
  HorizBar = new TMUIScrollbar;
  HorizBar->SetHoriz(true);
  HorizBar->SetParent(this);
  HorizBar->OnFirstChange = [this](TObject*) {
    // UpdateScrollBars sets the bars itself. Without this test its changes would come back as user
    // scrolling, with values that are capped or only half updated.
    if (!FSyncingBars) ScrollTo(HorizBar->First(), FScrollY);
  };
  VertBar->OnFirstChange = [this](TObject*) {
    if (!FSyncingBars) ScrollTo(FScrollX, VertBar->First());
  };
}

TMUIGrid::~TMUIGrid() {
  delete Buffer;
  Buffer = nullptr;
}

// ---- Sizes -------------------------------------------------------------------------------------

void TMUIGrid::SetNumRows(int32_t ARows) {
  ARows = CheckedCount(ARows, "rows");
  if (ARows == FNumRows) return;
  // Existing heights stay and new rows get the default. Rows cut off lose their height, so they
  // return with the default one.
  RowHeights.resize(static_cast<size_t>(ARows), DefaultRowHeight);
  FNumRows = ARows;
  RecalcSize();
}

void TMUIGrid::SetNumCols(int32_t ACols) {
  ACols = CheckedCount(ACols, "columns");
  if (ACols == FNumCols) return;
  const bool first = FNumCols == 0;
  ColWidths.resize(static_cast<size_t>(ACols), DefaultColWidth);
  // Applies whenever the grid goes from no columns to some, not just once. GrowTo has no such step
  // and gives column 0 the default width.
  if (first && ACols > 0) ColWidths[0] = 50;
  FNumCols = ACols;
  RecalcSize();
}

int32_t TMUIGrid::GetColWidth(int32_t ACol) {
  return ACol >= 0 && ACol < FNumCols ? ColWidths[static_cast<size_t>(ACol)] : 0;
}

void TMUIGrid::SetColWidth(int32_t ACol, int32_t AWidth) {
  if (ACol < 0 || ACol >= FNumCols) return;
  // A line set by hand is at least 2 pixels wide. Each call rebuilds all edge sums, unless SetSize
  // is under way.
  ColWidths[static_cast<size_t>(ACol)] = std::max(AWidth, 2);
  RecalcSize();
}

int32_t TMUIGrid::GetRowHeight(int32_t ARow) {
  return ARow >= 0 && ARow < FNumRows ? RowHeights[static_cast<size_t>(ARow)] : 0;
}

void TMUIGrid::SetRowHeight(int32_t ARow, int32_t AHeight) {
  if (ARow < 0 || ARow >= FNumRows) return;
  RowHeights[static_cast<size_t>(ARow)] = std::max(AHeight, 2);
  RecalcSize();
}

void TMUIGrid::SetSize(int32_t ACols, int32_t ARows) {
  // Makes RecalcSize return at once inside both setters, so the sums are rebuilt and the grid
  // redrawn a single time at the end.
  InSetSize = true;
  try {
    SetNumCols(ACols);
    SetNumRows(ARows);
  } catch (...) {
    // Left set, the flag would switch RecalcSize off for good.
    InSetSize = false;
    throw;
  }
  InSetSize = false;
  RecalcSize();
}

void TMUIGrid::GrowTo(int32_t ACols, int32_t ARows) {
  // Never shrinks the grid, and caps at MaxLines without throwing, unlike SetNumCols and
  // SetNumRows.
  ACols = std::clamp(ACols, FNumCols, MaxLines);
  ARows = std::clamp(ARows, FNumRows, MaxLines);
  if (ACols == FNumCols && ARows == FNumRows) return;
  // Whether the old end lay inside the view: then the new lines show at once.
  const bool endInView = GridWidth() - FScrollX < FViewW || GridHeight() - FScrollY < FViewH;
  const int32_t oldCols = FNumCols, oldRows = FNumRows;
  ColWidths.resize(static_cast<size_t>(ACols), DefaultColWidth);
  RowHeights.resize(static_cast<size_t>(ARows), DefaultRowHeight);
  FNumCols = ACols;
  FNumRows = ARows;
  if (InSetSize) return;
  // Appending works only on sums that match the old counts; otherwise everything is rebuilt.
  if (FColPos.size() != size_t(oldCols) + 1 || FRowPos.size() != size_t(oldRows) + 1) {
    RecalcSize();
    return;
  }
  // Costs only as much as there are new lines: edges 0, 50, 130 and a new column of 80 give 0, 50,
  // 130, 210.
  for (int32_t c = oldCols; c < FNumCols; ++c) FColPos.push_back(FColPos.back() + std::max(GetColWidth(c), 0));
  for (int32_t r = oldRows; r < FNumRows; ++r) FRowPos.push_back(FRowPos.back() + std::max(GetRowHeight(r), 0));
  UpdateScrollBars();
  if (endInView) RedrawAll();
}

void TMUIGrid::LineSizes(bool ACols, std::vector<int32_t>& ASizes) {
  const int32_t n = ACols ? FNumCols : FNumRows;
  ASizes.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) ASizes[size_t(i)] = ACols ? GetColWidth(i) : GetRowHeight(i);
}

void TMUIGrid::RecalcSize() {
  if (InSetSize) return;
  std::vector<int32_t> sizes;
  auto fill = [&](bool cols, std::vector<int64_t>& pos, int32_t n) {
    sizes.clear();
    LineSizes(cols, sizes);
    // Ensures one size per line, whatever length LineSizes left; missing ones count as 0.
    sizes.resize(static_cast<size_t>(n), 0);
    pos.assign(static_cast<size_t>(n) + 1, 0);
    // Negative sizes count as 0, so the edges never decrease, which the binary searches rely on.
    // Sizes 50, 0, 20 give the edges 0, 50, 50, 70.
    for (size_t i = 0; i < size_t(n); ++i) pos[i + 1] = pos[i] + std::max(sizes[i], 0);
  };
  fill(true, FColPos, FNumCols);
  fill(false, FRowPos, FNumRows);
  // Each step needs the one before it: pinning reads the new edges, clamping the new grid size,
  // and the bars show the clamped position.
  UpdatePinned();
  ClampScroll();
  UpdateScrollBars();
  RedrawAll();
}

void TMUIGrid::SetPinned(int32_t ACols, int32_t ARows) {
  // The wish is kept apart from what fits now, so lines dropped in a small view are pinned again
  // when the view grows.
  FPinColsWanted = std::max(ACols, 0);
  FPinRowsWanted = std::max(ARows, 0);
  UpdatePinned();
  RedrawAll();
}

void TMUIGrid::UpdatePinned() {
  // Pinned lines beyond the grid, or wider than most of the view, would leave nothing to scroll:
  // only those that fit stay.
  auto fit = [](const std::vector<int64_t>& pos, int32_t wanted, int32_t view) {
    int32_t n = std::min<int32_t>(wanted, static_cast<int32_t>(pos.size()) - 1);
    // Before the first drawing the view has no size, and only the number of lines limits the
    // pinning.
    if (view > 0) {
      const int64_t limit = int64_t{view} * 3 / 4;
      // Finds the last edge within the limit. With lines of 80 and a view of 200 the limit is 150;
      // among the edges 0, 80, 160 the first above it has index 2, so one line can stay pinned.
      const auto k = static_cast<int32_t>(std::upper_bound(pos.begin(), pos.begin() + n + 1, limit) - pos.begin()) - 1;
      n = std::clamp(k, 0, n);
    }
    return std::max(n, 0);
  };
  // The header lines always stay in view.
  FPinCols = fit(FColPos, std::max(FPinColsWanted, FixedCols), FViewW);
  FPinRows = fit(FRowPos, std::max(FPinRowsWanted, FixedRows), FViewH);
}

// ---- Geometry ----------------------------------------------------------------------------------

TPoint TMUIGrid::IndexToCell(int64_t Index) const {
  // Cells are numbered row by row: with 4 columns, index 9 is column 1, row 2. The row is not
  // checked against FNumRows.
  if (FNumCols <= 0 || Index < 0) return {-1, -1};
  return {static_cast<int32_t>(Index % FNumCols), Clamp32(Index / FNumCols)};
}

int32_t TMUIGrid::Locate(const std::vector<int64_t>& pos, int64_t p) {
  // The first line whose far edge is at or past p: a point on a border belongs to the line
  // before it, as when walking the lines from the first.
  if (pos.size() < 2 || p < 0 || p > pos.back()) return -1;
  return static_cast<int32_t>(std::lower_bound(pos.begin() + 1, pos.end(), p) - (pos.begin() + 1));
}

// With pinned columns 50 wide and FScrollX 100, X = 30 is looked up at 30, but X = 60 at 160. A
// miss across gives (-1, -1), while a miss down keeps the column and sets only the row to -1, so
// callers must test both.
TPoint TMUIGrid::MouseToCell(int32_t X, int32_t Y) const {
  // Points over the pinned lines hit them; the rest hits the scrolled content.
  const int32_t c = Locate(FColPos, FPinCols > 0 && X <= PinnedWidth() ? int64_t{X} : int64_t{X} + FScrollX);
  if (c < 0) return {-1, -1};
  return {c, Locate(FRowPos, FPinRows > 0 && Y <= PinnedHeight() ? int64_t{Y} : int64_t{Y} + FScrollY)};
}

// Works in view coordinates, with Right and Bottom one past the last pixel. The rectangle can lie
// partly or wholly outside the view; a cell that does not exist gives an empty one.
TRect TMUIGrid::CellRect(int32_t ACol, int32_t ARow) const {
  if (!CellExists(ACol, ARow) || size_t(ACol) + 1 >= FColPos.size() || size_t(ARow) + 1 >= FRowPos.size()) return {};
  const int64_t x = ColX(ACol), y = RowY(ARow);
  return {Clamp32(x), Clamp32(y), Clamp32(x + FColPos[size_t(ACol) + 1] - FColPos[size_t(ACol)]),
          Clamp32(y + FRowPos[size_t(ARow) + 1] - FRowPos[size_t(ARow)])};
}

// The corners may come in any order. Both corner cells should exist, as a missing one contributes
// the values of an empty rectangle.
TRect TMUIGrid::CellRangeRect(int32_t Col1, int32_t Row1, int32_t Col2, int32_t Row2) const {
  const TRect a = CellRect(std::min(Col1, Col2), std::min(Row1, Row2));
  const TRect b = CellRect(std::max(Col1, Col2), std::max(Row1, Row2));
  return {a.Left, a.Top, b.Right, b.Bottom};
}

// ---- Repaint requests --------------------------------------------------------------------------

int32_t TMUIGrid::InvalidateCell(int32_t ACol, int32_t ARow) {
  if (!CellExists(ACol, ARow) || RedrawAllFlag) return -1;
  // The size before insertion is the cell's position, and a repeated request keeps the old one:
  // the third cell gets 2, and gets 2 again when asked for later. The key is row first, then
  // column.
  auto [it, added] = FRepaintList.emplace(std::make_pair(ARow, ACol), static_cast<int32_t>(FRepaintList.size()));
  // Beyond the limit a full repaint replaces the list.
  if (added && FRepaintList.size() > RepaintListLimit) {
    FRepaintList.clear();
    RedrawAllFlag = true;
    return -1;
  }
  return it->second;
}

void TMUIGrid::RedrawCell(int32_t ACol, int32_t ARow) {
  InvalidateCell(ACol, ARow);
  DrawPanel->RedrawObject();
}

void TMUIGrid::RedrawAll() {
  RedrawAllFlag = true;
  // The full repaint covers the noted cells as well.
  FRepaintList.clear();
  DrawPanel->RedrawObject();
}

// ---- Scrolling ---------------------------------------------------------------------------------

void TMUIGrid::ClampScroll() {
  // A grid of 500 in a view of 200 scrolls up to 300. The inner max covers a grid smaller than the
  // view, where the upper bound would fall below 0 and std::clamp would be undefined.
  FScrollX = std::clamp<int64_t>(FScrollX, 0, std::max<int64_t>(0, GridWidth() - FViewW));
  FScrollY = std::clamp<int64_t>(FScrollY, 0, std::max<int64_t>(0, GridHeight() - FViewH));
}

void TMUIGrid::UpdateScrollBars() {
  // The bars count pixels in 32 bits; a grid larger than that scrolls by bar up to there.
  auto cap = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max())); };
  FSyncingBars = true;
  HorizBar->SetEntries(cap(GridWidth()));
  HorizBar->SetVisible(FViewW);
  HorizBar->SetFirst(cap(FScrollX));
  VertBar->SetEntries(cap(GridHeight()));
  VertBar->SetVisible(FViewH);
  VertBar->SetFirst(cap(FScrollY));
  FSyncingBars = false;
}

void TMUIGrid::SetViewSize(int32_t W, int32_t H) {
  W = std::max(W, 0);
  H = std::max(H, 0);
  // DrawObject calls this on each drawing, so an unchanged size has to cost nothing. No redraw is
  // requested here, as DrawObject goes on to paint.
  if (W == FViewW && H == FViewH) return;
  FViewW = W;
  FViewH = H;
  UpdatePinned();
  ClampScroll();
  UpdateScrollBars();
}

void TMUIGrid::ScrollTo(int64_t X, int64_t Y) {
  const int64_t oldX = FScrollX, oldY = FScrollY;
  FScrollX = X;
  FScrollY = Y;
  ClampScroll();
  // Compared after clamping, so scrolling on at the end of the grid causes no redraw.
  if (FScrollX == oldX && FScrollY == oldY) return;
  UpdateScrollBars();
  // RedrawAllFlag stays as it is, which lets DrawObject move the old picture and paint only the
  // strips that came in.
  DrawPanel->RedrawObject();
}

int32_t TMUIGrid::TopRow() const {
  const int32_t pinned = PinnedRows();
  if (FRowPos.size() != size_t(FNumRows) + 1) return pinned;
  // The first row whose bottom lies below the pinned rows' bottom edge in the view.
  const int64_t edge = PinnedHeight() + FScrollY;
  const auto r = static_cast<int32_t>(std::upper_bound(FRowPos.begin() + 1, FRowPos.end(), edge) - (FRowPos.begin() + 1));
  // With rows of 20, one pinned row and FScrollY 20, the edge is at 40 and row 2 comes first. The
  // inner max keeps the bounds in order when every row is pinned.
  return std::clamp(r, pinned, std::max(pinned, FNumRows - 1));
}

int32_t TMUIGrid::PageRows() const {
  if (FRowPos.size() != size_t(FNumRows) + 1) return 1;
  // Only whole rows count: a view of 110 with 20 pinned leaves 90, which holds four rows of 20, as
  // the fifth would need 100.
  const int64_t room = int64_t{FViewH} - PinnedHeight();
  const int32_t top = TopRow();
  int32_t n = 0;
  // Walks one page of rows only; past the last row the default height counts.
  for (int64_t used = 0; top + n < MaxLines; ++n) {
    used += top + n < FNumRows ? FRowPos[size_t(top + n) + 1] - FRowPos[size_t(top + n)] : DefaultRowHeight;
    if (used > room) break;
  }
  // At least one row, so that paging moves even when a single row is taller than the room.
  return std::max(n, 1);
}

void TMUIGrid::ScrollRows(int32_t ARows) {
  const int32_t pinned = PinnedRows();
  if (FNumRows <= pinned) return;
  // Adds in 64 bits, so a very large ARows cannot overflow before the clamp.
  const int64_t target = std::clamp<int64_t>(int64_t{TopRow()} + ARows, pinned, FNumRows - 1);
  // Puts the target row's top edge right below the pinned rows. ScrollTo clamps again, so near the
  // end of the grid the target may land lower in the view.
  ScrollTo(FScrollX, FRowPos[size_t(target)] - PinnedHeight());
}

void TMUIGrid::ScrollToCell(int32_t ACol, int32_t ARow) {
  if (!CellExists(ACol, ARow) || FViewW <= 0 || FViewH <= 0) return;
  if (FColPos.size() != size_t(FNumCols) + 1 || FRowPos.size() != size_t(FNumRows) + 1) return;
  // New scroll position along one axis: the line's far edge inside the view, then its near
  // edge behind the pinned lines (the near edge wins for a line larger than the view).
  auto follow = [](int64_t scroll, int64_t nearEdge, int64_t farEdge, int64_t pinned, int64_t view) {
    // With a view of 200, 50 of it pinned, and scroll 0, a line from 180 to 260 moves scroll to
    // 60. Its near edge then shows at 120, clear of the pinned part, so the second test changes
    // nothing.
    if (farEdge > scroll + view) scroll = farEdge - view;
    if (nearEdge < pinned + scroll) scroll = nearEdge - pinned;
    return scroll;
  };
  int64_t x = FScrollX, y = FScrollY;
  // A pinned line is in view already, so its axis keeps its scroll position.
  if (ACol >= PinnedCols())
    x = follow(x, FColPos[size_t(ACol)], FColPos[size_t(ACol) + 1], PinnedWidth(), FViewW);
  if (ARow >= PinnedRows())
    y = follow(y, FRowPos[size_t(ARow)], FRowPos[size_t(ARow) + 1], PinnedHeight(), FViewH);
  ScrollTo(x, y);
}

void TMUIGrid::MouseWheel(TObject*, bool ScrollUp, bool& EatEvent) {
  // The event is eaten even when the grid is at its end and does not move.
  EatEvent = true;
  ScrollRows(ScrollUp ? -WheelRows : WheelRows);
}

// ---- Painting ----------------------------------------------------------------------------------

void TMUIGrid::DrawCell(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect ARect) {
  Guarded([&] {
    if (OnDrawCell) OnDrawCell(Sender, ACol, ARow, Rp, ARect);
  });
}

void TMUIGrid::FillDataCell(tk::RastPort* Rp, TRect R, uint32_t Pen) {
  tk::SetAPen(Rp, Pen);
  tk::RectFill(Rp, R.Left, R.Top, R.Right, R.Bottom);
  tk::SetAPen(Rp, 0);
  // Draws only the left and top edges in pen 0; the neighbours to the right and below supply the
  // other two, so the grid lines stay one pixel wide.
  tk::Move(Rp, R.Left, R.Bottom);
  tk::Draw(Rp, R.Left, R.Top);
  tk::Draw(Rp, R.Right, R.Top);
}

// Gives the clip for repainting a single cell, so that a scrolled cell lying partly under pinned
// lines does not paint over them. In a 200 by 100 buffer with 50 by 20 pinned, a scrolled cell
// gets (50, 20, 200, 100). Needs an existing Buffer.
TRect TMUIGrid::QuarterOf(int32_t ACol, int32_t ARow) const {
  const int32_t pw = std::min(PinnedWidth(), Buffer->Width), ph = std::min(PinnedHeight(), Buffer->Height);
  return {ACol < FPinCols ? 0 : pw, ARow < FPinRows ? 0 : ph, ACol < FPinCols ? pw : Buffer->Width,
          ARow < FPinRows ? ph : Buffer->Height};
}

void TMUIGrid::PaintCell(tk::RastPort* T, int32_t c, int32_t r, TRect Clip) {
  const int64_t w = FColPos[size_t(c) + 1] - FColPos[size_t(c)];
  const int64_t h = FRowPos[size_t(r) + 1] - FRowPos[size_t(r)];
  // Lines of size 0 are hidden and paint nothing.
  if (w <= 0 || h <= 0) return;
  // The visible part of the cell, in buffer coordinates.
  const int64_t cx = ColX(c), cy = RowY(r);
  const int64_t x0 = std::max<int64_t>(cx, Clip.Left), x1 = std::min<int64_t>(cx + w, Clip.Right);
  const int64_t y0 = std::max<int64_t>(cy, Clip.Top), y1 = std::min<int64_t>(cy + h, Clip.Bottom);
  if (x1 <= x0 || y1 <= y0) return;
  // A layer over the whole cell in the view's buffer, clipped to the cell's visible part: the
  // painter draws in cell coordinates straight into the view, with nothing to copy after.
  const auto cw = static_cast<int32_t>(w), ch = static_cast<int32_t>(h);
  // The cell overlaps the clip at this point, so its start lies within one cell size of it and
  // fits into 32 bits.
  const auto bx = static_cast<int32_t>(cx), by = static_cast<int32_t>(cy);
  tk::Layer* layer =
      tk::CreateUpfrontLayer(Buffer->LayerInfo, T->bitMap, bx, by, bx + cw - 1, by + ch - 1, tk::LAYERSIMPLE, nullptr);
  tk::RastPort* rp = tk::LayerRastPort(layer);
  if (!rp) return;
  tk::MUI_RenderInfo mri{rp};
  // Relative to the cell: one that starts at -30 and is 80 wide, clipped at 0, gets a clip from 30
  // with a width of 50.
  tk::MUI_AddClipping(&mri, static_cast<int32_t>(x0 - cx), static_cast<int32_t>(y0 - cy),
                      static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0));
  TRect R{0, 0, cw - 1, ch - 1};
  if (r >= FixedRows && c >= FixedCols) {
    // When FillsDataCells is true, the background is left to the painter, which avoids filling the
    // cell twice.
    if (!FillsDataCells()) FillDataCell(rp, R, 2);
  } else {
    // Marks the column header above the current cell and the row header beside it.
    const bool highlighted = (r < FixedRows && c == CurrentCol) || (c < FixedCols && r == CurrentRow);
    tk::SetAPen(rp, highlighted ? 3 : 0);
    tk::RectFill(rp, R.Left, R.Top, R.Right, R.Bottom);
    DrawFrame3D(rp, {1, 1, cw - 1, ch - 1}, !highlighted);
    // The painter gets the area inside the frame, with inclusive edges: a header of 80 by 20
    // leaves (1, 1, 78, 18).
    R = {1, 1, cw - 2, ch - 2};
  }
  Guarded([&] { DrawCell(this, c, r, rp, R); });
  tk::DeleteLayer(0, layer);
}

// X1 and Y1 are exclusive. The region may span several quarters; each one is painted with its own
// scroll offset.
void TMUIGrid::PaintRegion(tk::RastPort* T, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
  if (X1 <= X0 || Y1 <= Y0) return;
  // Each quarter of the view (pinned or scrolled in each direction) on its own, clipped to it.
  const int32_t pw = std::min(PinnedWidth(), Buffer->Width), ph = std::min(PinnedHeight(), Buffer->Height);
  for (int qr = 0; qr < 2; ++qr) {
    const int32_t qy0 = std::max(Y0, qr ? ph : 0), qy1 = std::min(Y1, qr ? Buffer->Height : ph);
    // Also skips the pinned pass when nothing is pinned, as ph is 0 then.
    if (qy1 <= qy0) continue;
    const int64_t oy = qr ? FScrollY : 0;
    const int32_t rowEnd = qr ? FNumRows : FPinRows;
    for (int qc = 0; qc < 2; ++qc) {
      const int32_t qx0 = std::max(X0, qc ? pw : 0), qx1 = std::min(X1, qc ? Buffer->Width : pw);
      if (qx1 <= qx0) continue;
      const int64_t ox = qc ? FScrollX : 0;
      const int32_t colEnd = qc ? FNumCols : FPinCols;
      const int64_t cx0 = qx0 + ox, cx1 = qx1 + ox, cy0 = qy0 + oy, cy1 = qy1 + oy;
      // Finds the first column that ends right of cx0: with the edges 0, 50, 130 and cx0 = 80 that
      // is column 1. Lines scrolled out of view are never visited, so the cost follows the region
      // and not the grid.
      auto firstCol = static_cast<int32_t>(std::upper_bound(FColPos.begin() + 1, FColPos.end(), cx0) - (FColPos.begin() + 1));
      auto firstRow = static_cast<int32_t>(std::upper_bound(FRowPos.begin() + 1, FRowPos.end(), cy0) - (FRowPos.begin() + 1));
      if (qc) firstCol = std::max(firstCol, FPinCols);
      if (qr) firstRow = std::max(firstRow, FPinRows);
      // Background where no cell lies: left of the first and right of the last column, above
      // the first and below the last row. The cells cover the rest and fill it themselves.
      const int64_t startX = FColPos[size_t(qc ? FPinCols : 0)] - ox, endX = FColPos[size_t(colEnd)] - ox;
      const int64_t startY = FRowPos[size_t(qr ? FPinRows : 0)] - oy, endY = FRowPos[size_t(rowEnd)] - oy;
      const auto fill = [&](int64_t L, int64_t Tp, int64_t R, int64_t B) {
        L = std::max<int64_t>(L, qx0), Tp = std::max<int64_t>(Tp, qy0);
        R = std::min<int64_t>(R, qx1), B = std::min<int64_t>(B, qy1);
        // RectFill includes its last pixel, hence the - 1 on the exclusive bounds.
        if (L < R && Tp < B) tk::RectFill(T, int32_t(L), int32_t(Tp), int32_t(R - 1), int32_t(B - 1));
      };
      tk::SetAPen(T, 2);
      fill(qx0, qy0, qx1, startY);
      fill(qx0, endY, qx1, qy1);
      fill(qx0, startY, startX, endY);
      // A grid 130 wide in a view of 200 leaves the pixels 130 to 199 to this strip.
      fill(endX, startY, qx1, endY);
      const TRect clip{qx0, qy0, qx1, qy1};
      for (int32_t r = firstRow; r < rowEnd && FRowPos[size_t(r)] < cy1; ++r)
        for (int32_t c = firstCol; c < colEnd && FColPos[size_t(c)] < cx1; ++c) PaintCell(T, c, r, clip);
    }
  }
}

void TMUIGrid::DrawObject(TObject*, tk::RastPort* Rp, TRect DrawRect) {
  const int32_t W = DrawRect.Right - DrawRect.Left, H = DrawRect.Bottom - DrawRect.Top;
  if (W <= 0 || H <= 0 || !Rp || !Rp->bitMap) return;
  // Sizes must agree with the counts (they do unless a size change is still under way).
  if (FColPos.size() != size_t(FNumCols) + 1 || FRowPos.size() != size_t(FNumRows) + 1) return;
  // A new buffer holds nothing that could be moved, so it is painted in full. The returns above
  // leave the repaint requests in place for the next drawing.
  if (!Buffer || Buffer->Width != W || Buffer->Height != H || !Buffer->RastPort) {
    delete Buffer;
    Buffer = new TDrawBuffer(W, H, static_cast<int32_t>(tk::GetBitMapAttr(Rp->bitMap, tk::BMA_DEPTH)), Rp->bitMap);
    RedrawAllFlag = true;
  }
  if (!Buffer->RastPort) return;
  // Has to come before the distances are taken, since a new view size can change both the scroll
  // position and the pinned lines.
  SetViewSize(W, H);
  tk::RastPort* T = Buffer->RastPort;
  const int64_t dx = FScrollX - FPaintedX, dy = FScrollY - FPaintedY;
  if (std::abs(dx) >= W || std::abs(dy) >= H) RedrawAllFlag = true;
  // Pinned sizes set the borders between the quarters; once these move, the old picture no longer
  // fits.
  if (PinnedWidth() != FPaintedPinW || PinnedHeight() != FPaintedPinH) RedrawAllFlag = true;
  if (RedrawAllFlag) {
    PaintRegion(T, 0, 0, W, H);
  } else {
    if (dx != 0 || dy != 0) {
      // Keep what is still visible and paint only the strips that scrolled in: the scrolled
      // quarter moves both ways, the pinned rows sideways only, the pinned columns up and down.
      const auto sx = static_cast<int32_t>(dx), sy = static_cast<int32_t>(dy);
      const int32_t pw = std::min(PinnedWidth(), W), ph = std::min(PinnedHeight(), H);
      auto shift = [&](int32_t L, int32_t Tp, int32_t R, int32_t B, int32_t mx, int32_t my) {
        const int32_t w = R - L, h = B - Tp;
        if (w <= 0 || h <= 0 || (mx == 0 && my == 0)) return;
        // A quarter is smaller than the view and can scroll out entirely on its own: with W 200,
        // 50 of it pinned and dx 160, the scrolled part of 150 keeps nothing.
        if (std::abs(mx) >= w || std::abs(my) >= h) {
          PaintRegion(T, L, Tp, R, B);
          return;
        }
        // Copies within the buffer: for my = 40 in a quarter 200 high, the lower 160 rows move up
        // to the top, and the strip from 160 to 200 is painted below. When both directions move,
        // the two strips share a corner, which is simply painted twice.
        tk::ClipBlit(T, L + std::max(mx, 0), Tp + std::max(my, 0), T, L + std::max(-mx, 0), Tp + std::max(-my, 0),
                     w - std::abs(mx), h - std::abs(my), 0xc0);
        if (my > 0) PaintRegion(T, L, B - my, R, B);
        if (my < 0) PaintRegion(T, L, Tp, R, Tp - my);
        if (mx > 0) PaintRegion(T, R - mx, Tp, R, B);
        if (mx < 0) PaintRegion(T, L, Tp, L - mx, B);
      };
      shift(pw, ph, W, H, sx, sy);
      shift(pw, 0, W, ph, sx, 0);
      shift(0, ph, pw, H, 0, sy);
    }
    // Runs after the move, so each cell is painted at its new place. The key holds the row first,
    // so second is the column.
    for (const auto& [cell, order] : FRepaintList)
      if (CellExists(cell.second, cell.first)) PaintCell(T, cell.second, cell.first, QuarterOf(cell.second, cell.first));
  }
  FRepaintList.clear();
  RedrawAllFlag = false;
  // Records what the buffer now shows; the next drawing measures its distances from here.
  FPaintedX = FScrollX;
  FPaintedY = FScrollY;
  FPaintedPinW = PinnedWidth();
  FPaintedPinH = PinnedHeight();
  Buffer->DrawToRastPort(DrawRect.Left, DrawRect.Top, W, H, Rp);
}

}  // namespace orla
