// An editable text table on the cell grid: texts and selection kept sparsely per cell, mouse
// selection of cells, rows and columns, border dragging in the headers, keyboard movement and
// typing, and clipboard keys that call three virtual operations.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orla/gui/cell_grid.h"
#include "orla/platform/toolkit.h"

namespace orla {

class TMUIStrGrid : public TMUIGrid {
 public:
  TMUIStrGrid();
  const char* ClassName() const override { return "TMUIStrGrid"; }

  virtual std::string GetCellText(int32_t ACol, int32_t ARow);
  virtual void SetCellText(int32_t ACol, int32_t ARow, const std::string& AText);
  // What becomes of text typed into a cell when the edit ends: written, typed on (the cell
  // keeps its edit) or dropped.
  enum TEditVerdict { evAccept, evRetry, evCancel };
  virtual TEditVerdict CheckEdit(int32_t /*ACol*/, int32_t /*ARow*/, const std::string& /*AText*/) {
    return evAccept;
  }
  virtual void ClearCell(int32_t ACol, int32_t ARow);
  virtual int32_t SelectionCount();
  // (X = column, Y = row); (-1, -1) for an index outside the selection.
  virtual TPoint GetSelection(int32_t Index);
  virtual void CopyToClipboard() {}
  virtual void CutToClipboard() {}
  virtual void PasteFromClipboard() {}
  void SetNumRows(int32_t ARows) override;
  void SetNumCols(int32_t ACols) override;
  void DrawObject(TObject* Sender, tk::RastPort* Rp, TRect DrawRect) override;
  void DrawCell(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect ARect) override;

  void BeginUpdate() { InUpdate = true; }
  void EndUpdate();
  virtual void EraseSelection();
  void SetAllSelected(bool AValue);
  void SetCurrentCell(int32_t ACol, int32_t ARow) { MoveFocus(ACol, ARow); }
  void SetCurrentRow(int32_t ARow) { MoveFocus(CurrentCol, ARow); }
  // 1 header, 2 current, 3 selected, 0 normal.
  int32_t GetCellState(int32_t ACol, int32_t ARow) const;
  bool IsSelected(int32_t ACol, int32_t ARow) const { return FSelected.count(Key(ACol, ARow)) != 0; }
  // Makes the cell current and (with AScroll) scrolls it into view; with AutoGrow a cell past
  // the last line (up to the grow limits) first grows the grid.
  void MoveFocus(int32_t ACol, int32_t ARow, bool AScroll = true);
  // The current cell becomes the only selected cell.
  void SelectCurrentOnly();
  // The block between two cells becomes the selection (the current cell stays where it is).
  void SelectBlock(int32_t ACol1, int32_t ARow1, int32_t ACol2, int32_t ARow2);
  // Where Ctrl+arrow from (ACol, ARow) in the direction (dCol, dRow) lands: the edge of the
  // block of filled cells, else the next filled cell, else the first or last line. This grid
  // looks at its texts; a grid over other data says where its data ends.
  virtual TPoint DataEdge(int32_t ACol, int32_t ARow, int32_t dCol, int32_t dRow);
  // The last column and the last row that hold a filled cell, the first data cell when none.
  virtual TPoint DataEnd();
  // Starts editing the current cell with its text (F2), ends editing without storing (Escape).
  void EditCurrent();
  void CancelEdit();
  // The whole columns (rows) a header click selected, as grid indexes; false when the
  // selection is anything else.
  bool SelectedColumns(int32_t& ACol1, int32_t& ACol2) const;
  bool SelectedRows(int32_t& ARow1, int32_t& ARow2) const;
  // Selects whole columns (rows) AFirst..ALast, grid indexes, as a header click does: the
  // cells shown of them are marked, the lines asked for (also past the grid's last line) are
  // what SelectedColumns (SelectedRows) answers. The first line's first cell becomes current.
  void SelectLines(bool AColumns, int32_t AFirst, int32_t ALast);

  // The panel's events; coordinates relative to the panel's inner box.
  void MouseDown(TObject* Sender, TMUIMouseBtn MouseBtn, int32_t X, int32_t Y, bool& EatEvent);
  void MouseMove(TObject* Sender, int32_t X, int32_t Y, bool& EatEvent);
  void MouseUp(TObject* Sender, TMUIMouseBtn MouseBtn, int32_t X, int32_t Y, bool& EatEvent);
  void DblClick(TObject* Sender, TMUIMouseBtn MouseBtn, int32_t X, int32_t Y, bool& EatEvent);
  void KeyDown(TObject* Sender, TMUIShiftState Shift, uint16_t Code, char32_t Key, bool& EatEvent);
  void KeyUp(TObject* Sender, TMUIShiftState Shift, uint16_t Code, char32_t Key, bool& EatEvent);

  TNotifyEvent OnCellFocus, OnCellDblClick;
  // The set of selected cells changed; once per mouse, key or selection call, after it.
  TNotifyEvent OnSelectionChange;
  // The box the selected cells span (grid coordinates) without visiting them; false when no
  // cell is selected.
  bool SelectionBounds(int32_t& ACol1, int32_t& ARow1, int32_t& ACol2, int32_t& ARow2) const;
  // The blocks of a selection that Ctrl+click made of several (Left, Top, Right, Bottom: the
  // first and last column and row, grid coordinates), the one holding the current cell first;
  // empty for a selection of one block.
  std::vector<TRect> SelectedBlocks() const;
  // Drag state: 0 none, 1 column resize, 2 row resize, 3 mouse selection, 4 header selection
  // (A the anchor line, B the line reached); A and B by mode.
  int32_t Mode = 0, A = -1, B = -1, GuideX = 0, GuideY = 0, OffsetX = 0, OffsetY = 0;
  bool ShiftHeld = false, InUpdate = false, Editing = false;
  // Milliseconds between the steps a drag held past the view's edge scrolls by.
  int32_t DragScrollInterval = 50;
  // The edit text is selected (a refused value sent back to its edit): the next typed
  // character replaces it, Backspace erases it.
  bool EditSelected = false;
  // The grid grows as the cursor moves past its last line, up to these line counts.
  bool AutoGrow = false;
  int32_t GrowLimitCols = MaxLines, GrowLimitRows = MaxLines;
  std::string EditText;

 protected:
  // Lists the current cell and its headers for the next paint, before and after the cursor
  // moves; a grid whose cursor covers more cells lists those too.
  virtual void InvalidateCurrent();

 private:
  static uint64_t Key(int32_t c, int32_t r) { return (uint64_t(uint32_t(r)) << 32) | uint32_t(c); }
  void Select(int32_t c, int32_t r);
  void MarkRect(int32_t c1, int32_t r1, int32_t c2, int32_t r2);
  // False when the edit was not written (the cursor then stays on the cell).
  bool CommitEdit();
  // What a verdict other than evAccept leaves: a retry edits the typed text again, selected;
  // a cancel ends the edit and the cell keeps its value.
  void RefusedEdit(TEditVerdict AVerdict);
  // A navigation key (PageUp/PageDown, Home/End, Ctrl+arrow); false for other keys.
  bool NavigationKey(TMUIShiftState Shift, uint16_t Code);
  void DropOutside();
  // The column (ACols) or row a drag at the panel position reaches: the one at that position
  // (the last one past the grid's end), over the headers the line before the first one scrolled
  // in view (the first data line when none is); a line outside the view is scrolled into it.
  // -1 when the grid has no data line.
  int32_t DragLine(bool ACols, int32_t APos);
  // Ends a border drag: the guide stops at the line's leading edge; a change of more than two
  // pixels becomes the line's new size.
  void EndResize(int32_t& Guide, int32_t Offset, int32_t Edge, int32_t Pos, int32_t Line,
                 int32_t (TMUIGrid::*Get)(int32_t), void (TMUIGrid::*Set)(int32_t, int32_t));

  // The cell Shift with the keys stretches the selection from: the one clicked or where Shift
  // first went down, while it is still selected.
  int32_t FAnchorCol = -1, FAnchorRow = -1;
  bool AnchorValid() const;
  // Unmarks every selected cell; the blocks of a selection of several stay listed.
  void ClearMarks();
  // The drag's selection at the panel position: the block from the anchor (A, B) to the cell
  // reached, beside the blocks kept; past the view's edge the drag goes on scrolling.
  void DragSelect(int32_t X, int32_t Y);
  // The blocks selected before the one being made with Ctrl held, and that one.
  std::vector<TRect> FKeptBlocks;
  TRect FActiveBlock{0, 0, -1, -1};
  tk::RepeatTimer FDragTimer;
  int32_t FDragX = 0, FDragY = 0;

  std::unordered_map<uint64_t, std::string> FTexts;
  std::vector<TPoint> FSelection;  // in the order cells were selected
  // The lines of the last header click (FLineCols: columns, else rows) and the selection's
  // size then; a selection of another size is no longer whole lines.
  int32_t FLine1 = -1, FLine2 = -1;
  // The line a Shift+click on a header extends the line selection from.
  int32_t FLineAnchor = -1;
  bool FLineCols = false;
  size_t FLineCount = 0;
  std::unordered_set<uint64_t> FSelected;
  // The selection's box, kept as cells are selected; and the change count behind
  // OnSelectionChange, reported when the outermost call that may change it ends.
  int32_t FSelCol1 = 0, FSelRow1 = 0, FSelCol2 = -1, FSelRow2 = -1;
  uint64_t FSelChanges = 0, FSelReported = 0;
  int32_t FSelDepth = 0;
  // A row typed across with Tab: the column it started in, and the cell the last Tab reached.
  // Return from that cell goes to the next row in the starting column.
  int32_t FTabStartCol = -1, FTabCol = -1, FTabRow = -1;
  friend class TSelectionNotice;
};

}  // namespace orla
