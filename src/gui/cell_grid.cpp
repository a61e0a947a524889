#include "gui/cell_grid.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/exceptions.h"

namespace orla {

namespace {

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t CheckedCount(int32_t n, const char* what) {
  n = std::max(n, 0);
  if (n > TMUIGrid::MaxLines)
    throw EReVuriradedoz(std::string("Too many grid ") + what + ": " + std::to_string(n) + " (at most " +
                         std::to_string(TMUIGrid::MaxLines) + ")");
  return n;
}

}  // namespace

TMUIGrid::TMUIGrid() {
  SetColumns(2);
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
  RowHeights.resize(static_cast<size_t>(ARows), DefaultRowHeight);
  FNumRows = ARows;
  RecalcSize();
}

void TMUIGrid::SetNumCols(int32_t ACols) {
  ACols = CheckedCount(ACols, "columns");
  if (ACols == FNumCols) return;
  const bool first = FNumCols == 0;
  ColWidths.resize(static_cast<size_t>(ACols), DefaultColWidth);
  if (first && ACols > 0) ColWidths[0] = 50;
  FNumCols = ACols;
  RecalcSize();
}

int32_t TMUIGrid::GetColWidth(int32_t ACol) {
  return ACol >= 0 && ACol < FNumCols ? ColWidths[static_cast<size_t>(ACol)] : 0;
}

void TMUIGrid::SetColWidth(int32_t ACol, int32_t AWidth) {
  if (ACol < 0 || ACol >= FNumCols) return;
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
  InSetSize = true;
  try {
    SetNumCols(ACols);
    SetNumRows(ARows);
  } catch (...) {
    InSetSize = false;
    throw;
  }
  InSetSize = false;
  RecalcSize();
}

void TMUIGrid::GrowTo(int32_t ACols, int32_t ARows) {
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
  if (FColPos.size() != size_t(oldCols) + 1 || FRowPos.size() != size_t(oldRows) + 1) {
    RecalcSize();
    return;
  }
  for (int32_t c = oldCols; c < FNumCols; ++c) FColPos.push_back(FColPos.back() + std::max(GetColWidth(c), 0));
  for (int32_t r = oldRows; r < FNumRows; ++r) FRowPos.push_back(FRowPos.back() + std::max(GetRowHeight(r), 0));
  UpdateScrollBars();
  if (endInView) RedrawAll();
}

void TMUIGrid::RecalcSize() {
  if (InSetSize) return;
  FColPos.assign(static_cast<size_t>(FNumCols) + 1, 0);
  for (int32_t c = 0; c < FNumCols; ++c)
    FColPos[size_t(c) + 1] = FColPos[size_t(c)] + std::max(GetColWidth(c), 0);
  FRowPos.assign(static_cast<size_t>(FNumRows) + 1, 0);
  for (int32_t r = 0; r < FNumRows; ++r)
    FRowPos[size_t(r) + 1] = FRowPos[size_t(r)] + std::max(GetRowHeight(r), 0);
  ClampScroll();
  UpdateScrollBars();
  RedrawAll();
}

// ---- Geometry ----------------------------------------------------------------------------------

TPoint TMUIGrid::IndexToCell(int64_t Index) const {
  if (FNumCols <= 0 || Index < 0) return {-1, -1};
  return {static_cast<int32_t>(Index % FNumCols), Clamp32(Index / FNumCols)};
}

int32_t TMUIGrid::Locate(const std::vector<int64_t>& pos, int64_t p) {
  // The first line whose far edge is at or past p: a point on a border belongs to the line
  // before it, as when walking the lines from the first.
  if (pos.size() < 2 || p < 0 || p > pos.back()) return -1;
  return static_cast<int32_t>(std::lower_bound(pos.begin() + 1, pos.end(), p) - (pos.begin() + 1));
}

int32_t TMUIGrid::ColAt(int64_t X) const {
  if (FColPos.size() != size_t(FNumCols) + 1) return -1;
  // A point on the pinned lines' far border still belongs to them.
  if (PinnedCols() > 0 && X <= PinnedWidth()) return Locate(FColPos, X);
  return Locate(FColPos, X + FScrollX);
}

int32_t TMUIGrid::RowAt(int64_t Y) const {
  if (FRowPos.size() != size_t(FNumRows) + 1) return -1;
  if (PinnedRows() > 0 && Y <= PinnedHeight()) return Locate(FRowPos, Y);
  return Locate(FRowPos, Y + FScrollY);
}

TPoint TMUIGrid::MouseToCell(int32_t X, int32_t Y) const {
  const int32_t c = ColAt(X);
  if (c < 0) return {-1, -1};
  return {c, RowAt(Y)};
}

TRect TMUIGrid::CellRect(int32_t ACol, int32_t ARow) const {
  if (!CellExists(ACol, ARow) || size_t(ACol) + 1 >= FColPos.size() || size_t(ARow) + 1 >= FRowPos.size()) return {};
  const int64_t x = ColX(ACol), y = RowY(ARow);
  return {Clamp32(x), Clamp32(y), Clamp32(x + FColPos[size_t(ACol) + 1] - FColPos[size_t(ACol)]),
          Clamp32(y + FRowPos[size_t(ARow) + 1] - FRowPos[size_t(ARow)])};
}

TRect TMUIGrid::CellRangeRect(int32_t Col1, int32_t Row1, int32_t Col2, int32_t Row2) const {
  const TRect a = CellRect(std::min(Col1, Col2), std::min(Row1, Row2));
  const TRect b = CellRect(std::max(Col1, Col2), std::max(Row1, Row2));
  return {a.Left, a.Top, b.Right, b.Bottom};
}

// ---- Repaint requests --------------------------------------------------------------------------

int32_t TMUIGrid::InvalidateCell(int32_t ACol, int32_t ARow) {
  if (!CellExists(ACol, ARow) || RedrawAllFlag) return -1;
  auto [it, added] = FRepaintList.emplace(std::make_pair(ARow, ACol), static_cast<int32_t>(FRepaintList.size()));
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
  FRepaintList.clear();
  DrawPanel->RedrawObject();
}

// ---- Scrolling ---------------------------------------------------------------------------------

void TMUIGrid::ClampScroll() {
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
  if (W == FViewW && H == FViewH) return;
  FViewW = W;
  FViewH = H;
  ClampScroll();
  UpdateScrollBars();
}

void TMUIGrid::ScrollTo(int64_t X, int64_t Y) {
  const int64_t oldX = FScrollX, oldY = FScrollY;
  FScrollX = X;
  FScrollY = Y;
  ClampScroll();
  if (FScrollX == oldX && FScrollY == oldY) return;
  UpdateScrollBars();
  DrawPanel->RedrawObject();
}

int32_t TMUIGrid::TopRow() const {
  const int32_t pinned = PinnedRows();
  if (FRowPos.size() != size_t(FNumRows) + 1) return pinned;
  // The first row whose bottom lies below the pinned rows' bottom edge in the view.
  const int64_t edge = PinnedHeight() + FScrollY;
  const auto r = static_cast<int32_t>(std::upper_bound(FRowPos.begin() + 1, FRowPos.end(), edge) - (FRowPos.begin() + 1));
  return std::clamp(r, pinned, std::max(pinned, FNumRows - 1));
}

int32_t TMUIGrid::PageRows() const {
  if (FRowPos.size() != size_t(FNumRows) + 1) return 1;
  const int64_t room = int64_t{FViewH} - PinnedHeight();
  const int32_t top = TopRow();
  int32_t n = 0;
  // Walks one page of rows only; past the last row the default height counts.
  for (int64_t used = 0; top + n < MaxLines; ++n) {
    used += top + n < FNumRows ? FRowPos[size_t(top + n) + 1] - FRowPos[size_t(top + n)] : DefaultRowHeight;
    if (used > room) break;
  }
  return std::max(n, 1);
}

void TMUIGrid::ScrollRows(int32_t ARows) {
  const int32_t pinned = PinnedRows();
  if (FNumRows <= pinned) return;
  const int64_t target = std::clamp<int64_t>(int64_t{TopRow()} + ARows, pinned, FNumRows - 1);
  ScrollTo(FScrollX, FRowPos[size_t(target)] - PinnedHeight());
}

void TMUIGrid::ScrollToCell(int32_t ACol, int32_t ARow) {
  if (!CellExists(ACol, ARow) || FViewW <= 0 || FViewH <= 0) return;
  if (FColPos.size() != size_t(FNumCols) + 1 || FRowPos.size() != size_t(FNumRows) + 1) return;
  // New scroll position along one axis: the line's far edge inside the view, then its near
  // edge behind the pinned lines (the near edge wins for a line larger than the view).
  auto follow = [](int64_t scroll, int64_t nearEdge, int64_t farEdge, int64_t pinned, int64_t view) {
    if (farEdge > scroll + view) scroll = farEdge - view;
    if (nearEdge < pinned + scroll) scroll = nearEdge - pinned;
    return scroll;
  };
  int64_t x = FScrollX, y = FScrollY;
  if (ACol >= PinnedCols())
    x = follow(x, FColPos[size_t(ACol)], FColPos[size_t(ACol) + 1], PinnedWidth(), FViewW);
  if (ARow >= PinnedRows())
    y = follow(y, FRowPos[size_t(ARow)], FRowPos[size_t(ARow) + 1], PinnedHeight(), FViewH);
  ScrollTo(x, y);
}

void TMUIGrid::MouseWheel(TObject*, bool ScrollUp, bool& EatEvent) {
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
  tk::Move(Rp, R.Left, R.Bottom);
  tk::Draw(Rp, R.Left, R.Top);
  tk::Draw(Rp, R.Right, R.Top);
}

void TMUIGrid::PaintCell(tk::RastPort* T, int32_t c, int32_t r) {
  const int64_t w = FColPos[size_t(c) + 1] - FColPos[size_t(c)];
  const int64_t h = FRowPos[size_t(r) + 1] - FRowPos[size_t(r)];
  if (w <= 0 || h <= 0) return;
  // The visible part of the cell, in buffer coordinates; scrolled cells end at the pinned lines.
  const int64_t cx = ColX(c), cy = RowY(r);
  const int64_t x0 = std::max<int64_t>(cx, c < PinnedCols() ? 0 : PinnedWidth());
  const int64_t x1 = std::min<int64_t>(cx + w, Buffer->Width);
  const int64_t y0 = std::max<int64_t>(cy, r < PinnedRows() ? 0 : PinnedHeight());
  const int64_t y1 = std::min<int64_t>(cy + h, Buffer->Height);
  if (x1 <= x0 || y1 <= y0) return;
  const auto vw = static_cast<int32_t>(x1 - x0), vh = static_cast<int32_t>(y1 - y0);
  const auto vx = static_cast<int32_t>(x0 - cx), vy = static_cast<int32_t>(y0 - cy);
  // The cell buffer grows to twice the largest visible cell part met, at most the buffer's size.
  if (!FCellBuffer || !FCellBuffer->RastPort || FCellBuffer->Width < vw || FCellBuffer->Height < vh)
    FCellBuffer = std::make_unique<TDrawBuffer>(std::min(2 * vw, Buffer->Width), std::min(2 * vh, Buffer->Height),
                                                static_cast<int32_t>(tk::GetBitMapAttr(T->bitMap, tk::BMA_DEPTH)),
                                                T->bitMap);
  if (!FCellBuffer->RastPort) return;
  // A layer as large as the whole cell, placed so that its visible part lies at the buffer's
  // origin: the painter draws in cell coordinates and is clipped to the cell.
  const auto cw = static_cast<int32_t>(w), ch = static_cast<int32_t>(h);
  tk::Layer* layer =
      tk::CreateUpfrontLayer(FCellBuffer->LayerInfo, FCellBuffer->BitMap, -vx, -vy, cw - 1 - vx, ch - 1 - vy,
                             tk::LAYERSIMPLE, nullptr);
  tk::RastPort* rp = tk::LayerRastPort(layer);
  if (!rp) return;
  TRect R{0, 0, cw - 1, ch - 1};
  if (r >= FixedRows && c >= FixedCols) {
    FillDataCell(rp, R, 2);
  } else {
    const bool highlighted = (r < FixedRows && c == CurrentCol) || (c < FixedCols && r == CurrentRow);
    tk::SetAPen(rp, highlighted ? 3 : 0);
    tk::RectFill(rp, R.Left, R.Top, R.Right, R.Bottom);
    DrawFrame3D(rp, {1, 1, cw - 1, ch - 1}, !highlighted);
    R = {1, 1, cw - 2, ch - 2};
  }
  Guarded([&] { DrawCell(this, c, r, rp, R); });
  tk::ClipBlit(rp, vx, vy, T, static_cast<int32_t>(x0), static_cast<int32_t>(y0), vw, vh, 0xc0);
  tk::DeleteLayer(0, layer);
}

void TMUIGrid::PaintRegion(tk::RastPort* T, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
  if (X1 <= X0 || Y1 <= Y0) return;
  // Background where no cell lies.
  tk::SetAPen(T, 2);
  tk::RectFill(T, X0, Y0, X1 - 1, Y1 - 1);
  // The lines of [v0, v1) along one axis: the pinned ones where the view shows them, then the
  // scrolled ones behind them; {first, end} pairs.
  struct Span {
    int32_t first, end;
  };
  auto spans = [](const std::vector<int64_t>& pos, int32_t count, int32_t pinned, int64_t scroll, int64_t v0,
                  int64_t v1, Span out[2]) {
    auto lineAt = [&](int64_t p) {
      return static_cast<int32_t>(std::upper_bound(pos.begin() + 1, pos.end(), p) - (pos.begin() + 1));
    };
    const int64_t pinnedEnd = pos[size_t(pinned)];
    out[0] = {0, 0};
    out[1] = {0, 0};
    if (v0 < pinnedEnd) {
      int32_t e = lineAt(v0);
      out[0].first = e;
      while (e < pinned && pos[size_t(e)] < v1) ++e;
      out[0].end = e;
    }
    const int64_t s0 = std::max(v0, pinnedEnd) + scroll, s1 = v1 + scroll;
    if (s0 < s1) {
      int32_t e = std::max(lineAt(s0), pinned);
      out[1].first = e;
      while (e < count && pos[size_t(e)] < s1) ++e;
      out[1].end = e;
    }
  };
  Span cols[2], rows[2];
  spans(FColPos, FNumCols, PinnedCols(), FScrollX, X0, X1, cols);
  spans(FRowPos, FNumRows, PinnedRows(), FScrollY, Y0, Y1, rows);
  for (const Span& rs : rows)
    for (int32_t r = rs.first; r < rs.end; ++r)
      for (const Span& cs : cols)
        for (int32_t c = cs.first; c < cs.end; ++c) PaintCell(T, c, r);
}

void TMUIGrid::DrawObject(TObject*, tk::RastPort* Rp, TRect DrawRect) {
  const int32_t W = DrawRect.Right - DrawRect.Left, H = DrawRect.Bottom - DrawRect.Top;
  if (W <= 0 || H <= 0 || !Rp || !Rp->bitMap) return;
  // Sizes must agree with the counts (they do unless a size change is still under way).
  if (FColPos.size() != size_t(FNumCols) + 1 || FRowPos.size() != size_t(FNumRows) + 1) return;
  if (!Buffer || Buffer->Width != W || Buffer->Height != H || !Buffer->RastPort) {
    delete Buffer;
    Buffer = new TDrawBuffer(W, H, static_cast<int32_t>(tk::GetBitMapAttr(Rp->bitMap, tk::BMA_DEPTH)), Rp->bitMap);
    RedrawAllFlag = true;
  }
  if (!Buffer->RastPort) return;
  SetViewSize(W, H);
  tk::RastPort* T = Buffer->RastPort;
  const int64_t dx = FScrollX - FPaintedX, dy = FScrollY - FPaintedY;
  // Only the part behind the pinned lines scrolls; a move along both axes repaints everything.
  const auto px = static_cast<int32_t>(std::min<int64_t>(PinnedWidth(), W));
  const auto py = static_cast<int32_t>(std::min<int64_t>(PinnedHeight(), H));
  if (std::abs(dx) >= W - px || std::abs(dy) >= H - py || (dx != 0 && dy != 0)) RedrawAllFlag = true;
  if (RedrawAllFlag) {
    PaintRegion(T, 0, 0, W, H);
  } else {
    if (dy != 0) {
      // Keep what is still visible and paint only the strip that scrolled in.
      const auto sy = static_cast<int32_t>(dy);
      tk::ClipBlit(T, 0, py + std::max(sy, 0), T, 0, py + std::max(-sy, 0), W, H - py - std::abs(sy), 0xc0);
      if (sy > 0) PaintRegion(T, 0, H - sy, W, H);
      if (sy < 0) PaintRegion(T, 0, py, W, py - sy);
    }
    if (dx != 0) {
      const auto sx = static_cast<int32_t>(dx);
      tk::ClipBlit(T, px + std::max(sx, 0), 0, T, px + std::max(-sx, 0), 0, W - px - std::abs(sx), H, 0xc0);
      if (sx > 0) PaintRegion(T, W - sx, 0, W, H);
      if (sx < 0) PaintRegion(T, px, 0, px - sx, H);
    }
    for (const auto& [cell, order] : FRepaintList)
      if (CellExists(cell.second, cell.first)) PaintCell(T, cell.second, cell.first);
  }
  FRepaintList.clear();
  RedrawAllFlag = false;
  FPaintedX = FScrollX;
  FPaintedY = FScrollY;
  Buffer->DrawToRastPort(DrawRect.Left, DrawRect.Top, W, H, Rp);
}

}  // namespace orla
