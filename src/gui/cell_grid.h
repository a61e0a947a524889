// A grid of rectangular cells with one width per column and one height per row, header rows
// and columns, painted cell by cell through off-screen buffers. The panel and its buffer cover
// only the visible part: the grid keeps its own scroll position, driven by two scroll bars, and
// finds the visible rows and columns by binary search in prefix sums of the sizes. The leading
// (header) rows and columns stay in view: only the lines behind them scroll.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "orla/gui/area.h"
#include "orla/gui/draw_panel.h"
#include "orla/gui/gadget.h"
#include "orla/gui/group.h"

namespace orla {

using TDrawCellEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect ARect)>;

class TMUIGrid : public TMUIGroup {
 public:
  // Most rows or columns a grid takes; more is refused with an exception.
  static constexpr int32_t MaxLines = 1 << 22;
  // Past this many listed cells the next paint repaints every visible cell instead.
  static constexpr size_t RepaintListLimit = 4096;
  // Rows one wheel step scrolls.
  static constexpr int32_t WheelRows = 3;

  TMUIGrid();
  ~TMUIGrid() override;
  const char* ClassName() const override { return "TMUIGrid"; }

  virtual void SetNumRows(int32_t ARows);
  virtual void SetNumCols(int32_t ACols);
  virtual int32_t GetColWidth(int32_t ACol);
  virtual void SetColWidth(int32_t ACol, int32_t AWidth);
  virtual int32_t GetRowHeight(int32_t ARow);
  virtual void SetRowHeight(int32_t ARow, int32_t AHeight);
  // Paints the listed (or all visible) cells into the buffer and copies it to Rp.
  virtual void DrawObject(TObject* Sender, tk::RastPort* Rp, TRect DrawRect);
  // ARect has inclusive corners, in the cell's own coordinates.
  virtual void DrawCell(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect ARect);

  void SetSize(int32_t ACols, int32_t ARows);
  // Rebuilds the prefix sums from the line sizes, the scroll bars, and repaints everything.
  void RecalcSize();
  // The sizes of all columns (ACols) or rows in pixels, one per line; by default each from its
  // getter. A subclass that keeps sizes sparsely fills them in one pass.
  virtual void LineSizes(bool ACols, std::vector<int32_t>& ASizes);
  // Leading columns and rows (headers included) that stay in place while the rest scrolls.
  void SetPinned(int32_t ACols, int32_t ARows);
  // The pinned lines in effect: at most as many as fit in three quarters of the view.
  int32_t PinnedCols() const { return FPinCols; }
  int32_t PinnedRows() const { return FPinRows; }
  // Width (height) of the pinned columns (rows) in pixels: the scrolled part starts there.
  int32_t PinnedWidth() const { return PinnedExtent(FColPos, FPinCols); }
  int32_t PinnedHeight() const { return PinnedExtent(FRowPos, FPinRows); }
  int32_t NumRows() const { return FNumRows; }
  int32_t NumCols() const { return FNumCols; }
  bool CellExists(int32_t ACol, int32_t ARow) const {
    return ACol >= 0 && ACol < FNumCols && ARow >= 0 && ARow < FNumRows;
  }
  int64_t CellIndex(int32_t ACol, int32_t ARow) const { return ACol + int64_t{ARow} * FNumCols; }
  TPoint IndexToCell(int64_t Index) const;

  // Adds lines at the end (never removes any, at most MaxLines): only the new lines' sizes are
  // read, so growing a large grid line by line stays cheap.
  void GrowTo(int32_t ACols, int32_t ARows);

  // Points and rectangles are relative to the panel's inner box, so they move with scrolling
  // (pinned lines never move).
  // (-1, -1) right of the last column; (c, -1) below the last row.
  TPoint MouseToCell(int32_t X, int32_t Y) const;
  // Right and Bottom one past the cell; (0, 0, 0, 0) when the cell does not exist.
  TRect CellRect(int32_t ACol, int32_t ARow) const;
  TRect CellRangeRect(int32_t Col1, int32_t Row1, int32_t Col2, int32_t Row2) const;
  // Lists the cell for the next paint once; its position in the list, -1 when the cell does
  // not exist or the next paint repaints everything anyway.
  int32_t InvalidateCell(int32_t ACol, int32_t ARow);
  void RedrawCell(int32_t ACol, int32_t ARow);
  void RedrawAll();
  size_t RepaintCount() const { return FRepaintList.size(); }
  bool RedrawAllPending() const { return RedrawAllFlag; }

  // Scrolling: the content position shown at the panel's top-left corner.
  int64_t ScrollX() const { return FScrollX; }
  int64_t ScrollY() const { return FScrollY; }
  void ScrollTo(int64_t X, int64_t Y);
  // Moves the top row by ARows rows (negative: up).
  void ScrollRows(int32_t ARows);
  // Scrolls as little as needed to show the cell whole (its top-left part when it is larger
  // than the view); pinned lines need no scrolling. Nothing before the view size is known.
  void ScrollToCell(int32_t ACol, int32_t ARow);
  // The first scrolled row in view (partly or whole); the pinned count when there is none.
  int32_t TopRow() const;
  // Scrolled rows that fit whole in the view from the top row on (at least 1).
  int32_t PageRows() const;
  int64_t GridWidth() const { return FColPos.empty() ? 0 : FColPos.back(); }
  int64_t GridHeight() const { return FRowPos.empty() ? 0 : FRowPos.back(); }
  // Size of the visible area (known after the first paint).
  int32_t ViewWidth() const { return FViewW; }
  int32_t ViewHeight() const { return FViewH; }
  void SetViewSize(int32_t W, int32_t H);

  TMUIDrawPanel* DrawPanel;
  TMUIScrollbar* HorizBar;
  TMUIScrollbar* VertBar;
  int32_t DefaultRowHeight = 20;
  int32_t DefaultColWidth = 60;
  int32_t FixedRows = 1, FixedCols = 1;
  int32_t CurrentCol = -1, CurrentRow = -1;
  TDrawCellEvent OnDrawCell;
  bool InSetSize = false;
  TDrawBuffer* Buffer = nullptr;
  bool RedrawAllFlag = false;

 protected:
  void MouseWheel(TObject* Sender, bool ScrollUp, bool& EatEvent);
  // A data cell's background: R filled in Pen, its left and top edges (the grid lines) in pen 0.
  static void FillDataCell(tk::RastPort* Rp, TRect R, uint32_t Pen);
  // True when DrawCell fills each data cell itself (with its own colour or as FillDataCell in
  // pen 2): the cell is then not filled twice.
  virtual bool FillsDataCells() const { return false; }
  // Index of the column or row whose span holds the content position, -1 when none.
  static int32_t Locate(const std::vector<int64_t>& pos, int64_t p);

  std::vector<int32_t> ColWidths, RowHeights;

 private:
  void PaintRegion(tk::RastPort* T, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1);
  // Paints the part of the cell inside the clip (buffer coordinates, right and bottom excluded).
  void PaintCell(tk::RastPort* T, int32_t ACol, int32_t ARow, TRect Clip);
  // The cell's clip: the pinned or scrolled quarter of the view it is shown in.
  TRect QuarterOf(int32_t ACol, int32_t ARow) const;
  // Left (top) edge of a column (row) in view coordinates.
  int64_t ColX(int32_t ACol) const { return ACol < FPinCols ? FColPos[size_t(ACol)] : FColPos[size_t(ACol)] - FScrollX; }
  int64_t RowY(int32_t ARow) const { return ARow < FPinRows ? FRowPos[size_t(ARow)] : FRowPos[size_t(ARow)] - FScrollY; }
  void UpdatePinned();
  static int32_t PinnedExtent(const std::vector<int64_t>& APos, int32_t ACount) {
    return APos.empty() ? 0 : static_cast<int32_t>(std::min<int64_t>(APos[std::min(size_t(ACount), APos.size() - 1)], INT32_MAX));
  }
  void UpdateScrollBars();
  void ClampScroll();

  int32_t FNumRows = 0, FNumCols = 0;
  std::vector<int64_t> FColPos, FRowPos;  // left (top) edges, one more than columns (rows)
  // Cells waiting for the next paint, (row, column) in paint order, with their request order.
  std::map<std::pair<int32_t, int32_t>, int32_t> FRepaintList;
  int64_t FScrollX = 0, FScrollY = 0;
  int64_t FPaintedX = 0, FPaintedY = 0;  // scroll position the buffer shows
  int32_t FPinColsWanted = 0, FPinRowsWanted = 0, FPinCols = 0, FPinRows = 0;
  int32_t FPaintedPinW = 0, FPaintedPinH = 0;  // pinned sizes the buffer shows
  int32_t FViewW = 0, FViewH = 0;
  bool FSyncingBars = false;
};

}  // namespace orla
