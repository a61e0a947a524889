/*
 * Adds texts, selection, in-place editing, mouse and key handling to the base grid. Input moves
 * the current cell through MoveFocus, which grows the grid if allowed, commits an open edit and
 * selects the new cell. The selection is held twice, as an ordered list and as a set of keys, and
 * both must change together. Mode tells what a held mouse button is doing: 1 and 2 resize a column
 * or row, 3 drags a block, 4 drags whole lines, 0 is idle. A changed cell is marked with
 * InvalidateCell first, then RedrawObject paints.
 */
#include "orla/gui/string_grid.h"

#include <QString>

#include <algorithm>
#include <utility>
#include <cstdlib>

namespace orla {

namespace {

constexpr uint16_t kBackspace = 65, kTab = 66, kEnter = 67, kReturn = 68, kDel = 70;
constexpr uint16_t kUp = 76, kDown = 77, kRight = 78, kLeft = 79, kLShift = 96, kRShift = 97;
constexpr uint16_t kEscape = 69, kPageUp = 72, kPageDown = 73, kF2 = 81, kHome = 112, kEnd = 113;

// Relies on the four cursor codes being consecutive, 76 to 79.
bool IsCursorKey(uint16_t code) { return code >= kUp && code <= kLeft; }

// The cell one step from (c, r) in the cursor key's direction.
TPoint Step(uint16_t code, int32_t c, int32_t r) {
  switch (code) {
    case kUp: return {c, r - 1};
    case kDown: return {c, r + 1};
    case kRight: return {c + 1, r};
    default: return {c - 1, r};
  }
}

void PopCodePoint(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xc0) == 0x80) s.pop_back();
  // The loop has removed the UTF-8 continuation bytes; this takes the lead byte. From 61 C3 A9
  // first A9 goes, then C3, which leaves 61.
  if (!s.empty()) s.pop_back();
}

}  // namespace

TMUIStrGrid::TMUIStrGrid() {
  // Panel events arrive relative to the panel's outer box; the grid works inside it.
  auto inner = [this](int32_t& x, int32_t& y) {
    // With an inner offset of (4, 2), an event at (10, 7) becomes (6, 5). The key handlers carry
    // no position and need no shift.
    const TPoint o = DrawPanel->InnerOffset();
    x -= o.X;
    y -= o.Y;
  };
  DrawPanel->OnMouseDown = [this, inner](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    inner(x, y);
    MouseDown(s, b, x, y, eat);
  };
  DrawPanel->OnMouseMove = [this, inner](TObject* s, int32_t x, int32_t y, bool& eat) {
    inner(x, y);
    MouseMove(s, x, y, eat);
  };
  DrawPanel->OnMouseUp = [this, inner](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    inner(x, y);
    MouseUp(s, b, x, y, eat);
  };
  DrawPanel->OnDblClick = [this, inner](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    inner(x, y);
    DblClick(s, b, x, y, eat);
  };
  DrawPanel->OnKeyDown = [this](TObject* s, TMUIShiftState sh, uint16_t code, char32_t key, bool& eat) {
    KeyDown(s, sh, code, key, eat);
  };
  DrawPanel->OnKeyUp = [this](TObject* s, TMUIShiftState sh, uint16_t code, char32_t key, bool& eat) {
    KeyUp(s, sh, code, key, eat);
  };
}

// Reports a changed selection when the outermost selecting call ends.
class TSelectionNotice {
 public:
  // Methods that select also call each other, so the depth counts nested notices and only the last
  // one to end may report.
  explicit TSelectionNotice(TMUIStrGrid& g) : g_(g) { ++g_.FSelDepth; }
  ~TSelectionNotice() {
    if (--g_.FSelDepth > 0 || g_.FSelChanges == g_.FSelReported) return;
    // Recorded before the event runs, so that a handler calling a selecting method does not get
    // the same change again.
    g_.FSelReported = g_.FSelChanges;
    if (g_.OnSelectionChange) g_.Guarded([this] { g_.OnSelectionChange(&g_); });
  }
  TSelectionNotice(const TSelectionNotice&) = delete;
  TSelectionNotice& operator=(const TSelectionNotice&) = delete;

 private:
  TMUIStrGrid& g_;
};

// ---- Cell state ------------------------------------------------------------------------------

void TMUIStrGrid::DropOutside() {
  // Texts and selected cells outside the new size go; the current cell stays a data cell.
  for (auto it = FTexts.begin(); it != FTexts.end();) {
    // A key holds the row in its upper 32 bits and the column in the lower 32.
    const auto c = static_cast<int32_t>(it->first & 0xffffffffu), r = static_cast<int32_t>(it->first >> 32);
    it = CellExists(c, r) ? std::next(it) : FTexts.erase(it);
  }
  std::vector<TPoint> kept;
  for (const TPoint& p : FSelection)
    if (CellExists(p.X, p.Y)) kept.push_back(p);
    else FSelected.erase(Key(p.X, p.Y));
  if (kept.size() != FSelection.size()) {
    ++FSelChanges;
    // -1 marks bounds not yet started, which the loop can test because cell numbers are not
    // negative. Kept cells (2, 5) and (1, 7) give columns 1 to 2 and rows 5 to 7.
    FSelCol2 = FSelRow2 = -1;
    for (const TPoint& p : kept) {
      FSelCol1 = FSelCol2 < 0 ? p.X : std::min(FSelCol1, p.X);
      FSelRow1 = FSelRow2 < 0 ? p.Y : std::min(FSelRow1, p.Y);
      FSelCol2 = std::max(FSelCol2, p.X);
      FSelRow2 = std::max(FSelRow2, p.Y);
    }
  }
  FSelection.swap(kept);
  if (CurrentCol < 0 || CurrentRow < 0) return;
  CurrentCol = std::min(CurrentCol, NumCols() - 1);
  CurrentRow = std::min(CurrentRow, NumRows() - 1);
  // After the clamp this holds when no data column or no data row is left; then there is no
  // current cell, and an open edit is dropped.
  if (CurrentCol < FixedCols || CurrentRow < FixedRows) {
    CurrentCol = CurrentRow = -1;
    Editing = false;
  }
}

void TMUIStrGrid::SetNumRows(int32_t ARows) {
  // The count is read again after the base call, so the scan runs only when the grid has really
  // shrunk.
  const int32_t before = NumRows();
  TMUIGrid::SetNumRows(ARows);
  if (NumRows() < before) DropOutside();
}

void TMUIStrGrid::SetNumCols(int32_t ACols) {
  const int32_t before = NumCols();
  TMUIGrid::SetNumCols(ACols);
  if (NumCols() < before) DropOutside();
}

std::string TMUIStrGrid::GetCellText(int32_t ACol, int32_t ARow) {
  auto it = FTexts.find(Key(ACol, ARow));
  return it == FTexts.end() || !CellExists(ACol, ARow) ? std::string() : it->second;
}

void TMUIStrGrid::SetCellText(int32_t ACol, int32_t ARow, const std::string& AText) {
  if (!CellExists(ACol, ARow)) return;
  // Empty texts are not stored, so FTexts grows with the filled cells and not with the grid;
  // GetCellText takes a missing entry as empty.
  if (AText.empty()) FTexts.erase(Key(ACol, ARow));
  else FTexts[Key(ACol, ARow)] = AText;
  if (!InUpdate) DrawPanel->RedrawObject();
}

void TMUIStrGrid::ClearCell(int32_t ACol, int32_t ARow) {
  if (CellExists(ACol, ARow)) SetCellText(ACol, ARow, "");
}

void TMUIStrGrid::EndUpdate() {
  // A flag, not a count: the first EndUpdate ends the batch, so pairs must not be nested, and
  // EraseSelection, which ends with one, belongs outside a batch.
  InUpdate = false;
  DrawPanel->RedrawObject();
}

void TMUIStrGrid::EraseSelection() {
  BeginUpdate();
  for (int32_t i = 0; i < SelectionCount(); ++i) {
    const TPoint p = GetSelection(i);
    ClearCell(p.X, p.Y);
    InvalidateCell(p.X, p.Y);  // the emptied cell must not keep showing its old text
  }
  EndUpdate();
}

int32_t TMUIStrGrid::SelectionCount() { return static_cast<int32_t>(FSelection.size()); }

TPoint TMUIStrGrid::GetSelection(int32_t Index) {
  if (Index < 0 || Index >= SelectionCount()) return {-1, -1};
  return FSelection[size_t(Index)];
}

void TMUIStrGrid::Select(int32_t c, int32_t r) {
  if (!CellExists(c, r)) return;
  InvalidateCell(c, r);
  if (!FSelected.insert(Key(c, r)).second) return;
  FSelection.push_back({c, r});
  ++FSelChanges;
  // The bounds are widened cell by cell, which lets SelectionBounds answer without a scan; the
  // first cell has no old bounds to compare with.
  const bool first = FSelection.size() == 1;
  FSelCol1 = first ? c : std::min(FSelCol1, c);
  FSelRow1 = first ? r : std::min(FSelRow1, r);
  FSelCol2 = first ? c : std::max(FSelCol2, c);
  FSelRow2 = first ? r : std::max(FSelRow2, r);
}

bool TMUIStrGrid::SelectionBounds(int32_t& ACol1, int32_t& ARow1, int32_t& ACol2, int32_t& ARow2) const {
  if (FSelection.empty()) return false;
  ACol1 = FSelCol1;
  ARow1 = FSelRow1;
  ACol2 = FSelCol2;
  ARow2 = FSelRow2;
  return true;
}

void TMUIStrGrid::ClearMarks() {
  // Clearing counts as a change even if the same cells are selected again before the notice ends.
  if (!FSelection.empty()) ++FSelChanges;
  for (const TPoint& p : FSelection) InvalidateCell(p.X, p.Y);
  // FKeptBlocks is left alone, because DragSelect clears the marks and then marks those blocks
  // again.
  FSelection.clear();
  FSelected.clear();
  FLine1 = FLine2 = -1;
}

bool TMUIStrGrid::AnchorValid() const {
  // The anchor counts only while it is a selected data cell. If it is also the current cell and
  // the sole selection, the answer is false, and the callers then take the current cell, which is
  // the same.
  return FAnchorCol >= FixedCols && FAnchorRow >= FixedRows && IsSelected(FAnchorCol, FAnchorRow) &&
         !(FAnchorCol == CurrentCol && FAnchorRow == CurrentRow && FSelection.size() == 1);
}

std::vector<TRect> TMUIStrGrid::SelectedBlocks() const {
  // Empty unless Ctrl+click has added blocks; then the active block comes first, followed by the
  // kept ones.
  if (FKeptBlocks.empty()) return {};
  std::vector<TRect> out{FActiveBlock};
  out.insert(out.end(), FKeptBlocks.begin(), FKeptBlocks.end());
  return out;
}

void TMUIStrGrid::SetAllSelected(bool AValue) {
  TSelectionNotice notice(*this);
  if (!AValue) {
    ClearMarks();
    FKeptBlocks.clear();
    return;
  }
  for (int32_t c = 0; c < NumCols(); ++c)
    for (int32_t r = 0; r < NumRows(); ++r) Select(c, r);
}

void TMUIStrGrid::MarkRect(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
  for (int32_t c = std::min(c1, c2); c <= std::max(c1, c2); ++c)
    for (int32_t r = std::min(r1, r2); r <= std::max(r1, r2); ++r) Select(c, r);
}

bool TMUIStrGrid::SelectedColumns(int32_t& ACol1, int32_t& ACol2) const {
  // The line range holds only while the selection is as large as SelectLines left it. Two columns
  // of 10 data rows make 20 cells; one more selected cell makes 21 and the answer false.
  if (FLine1 < 0 || !FLineCols || FSelection.size() != FLineCount) return false;
  ACol1 = FLine1;
  ACol2 = FLine2;
  return true;
}

bool TMUIStrGrid::SelectedRows(int32_t& ARow1, int32_t& ARow2) const {
  if (FLine1 < 0 || FLineCols || FSelection.size() != FLineCount) return false;
  ARow1 = FLine1;
  ARow2 = FLine2;
  return true;
}

int32_t TMUIStrGrid::GetCellState(int32_t ACol, int32_t ARow) const {
  // 1 is a fixed cell, 2 the current one, 3 a selected one and 0 the rest. The order matters: the
  // current cell is normally selected too and has to come out as 2, or DrawCell would fill it
  // instead of framing it.
  if (ACol < FixedCols || ARow < FixedRows) return 1;
  if (ACol == CurrentCol && ARow == CurrentRow) return 2;
  return IsSelected(ACol, ARow) ? 3 : 0;
}

// ---- Focus -------------------------------------------------------------------------------------

void TMUIStrGrid::InvalidateCurrent() {
  // The headers of the current column and row are repainted with the cell. MoveFocus calls this
  // before and after the move, for the old and the new place.
  if (CurrentCol < 0 || CurrentRow < 0) return;
  InvalidateCell(CurrentCol, CurrentRow);
  if (FixedCols > 0) InvalidateCell(0, CurrentRow);
  if (FixedRows > 0) InvalidateCell(CurrentCol, 0);
}

// Returns false for any refusal, retry or not, which callers take as a reason to leave the cursor
// in place.
bool TMUIStrGrid::CommitEdit() {
  if (!Editing) return true;
  Editing = false;
  EditSelected = false;
  const TEditVerdict verdict = CheckEdit(CurrentCol, CurrentRow, EditText);
  if (verdict == evAccept) SetCellText(CurrentCol, CurrentRow, EditText);
  else RefusedEdit(verdict);
  InvalidateCell(CurrentCol, CurrentRow);  // shown as a plain cell again
  return verdict == evAccept;
}

void TMUIStrGrid::RefusedEdit(TEditVerdict AVerdict) {
  // On a retry the text stays and counts as selected, so the next typed character replaces it
  // whole; on other refusals it is thrown away.
  Editing = EditSelected = AVerdict == evRetry;
  if (!Editing) EditText.clear();
}

void TMUIStrGrid::MoveFocus(int32_t ACol, int32_t ARow, bool AScroll) {
  TSelectionNotice notice(*this);
  // Growing comes first so that the range test below can accept the new cell. In a grid of 5
  // columns and 10 rows, a move to (2, 10) grows it to 5 by 11, if the limits allow.
  if (AutoGrow && ACol >= FixedCols && ARow >= FixedRows && ACol < GrowLimitCols && ARow < GrowLimitRows &&
      (ACol >= NumCols() || ARow >= NumRows()))
    GrowTo(std::max(NumCols(), ACol + 1), std::max(NumRows(), ARow + 1));
  if (ACol < FixedCols || ACol >= NumCols() || ARow < FixedRows || ARow >= NumRows()) return;
  const bool other = ACol != CurrentCol || ARow != CurrentRow;
  // Leaving the cell ends its edit; text the cell refuses keeps the cursor on it.
  if (other && Editing && !CommitEdit()) {
    DrawPanel->RedrawObject();
    return;
  }
  // Scrolls even when the cell is already current, so that it comes back into view.
  if (AScroll) ScrollToCell(ACol, ARow);
  if (!other) return;
  InvalidateCurrent();
  CurrentRow = ARow;
  CurrentCol = ACol;
  InvalidateCurrent();
  // Adds to the selection without clearing it; callers that want a single cell clear it first.
  Select(ACol, ARow);
  if (OnCellFocus) Guarded([&] { OnCellFocus(this); });
  DrawPanel->RedrawObject();
}

void TMUIStrGrid::SelectBlock(int32_t ACol1, int32_t ARow1, int32_t ACol2, int32_t ARow2) {
  TSelectionNotice notice(*this);
  SetAllSelected(false);
  // The corners are clipped to the data area: with one fixed column and row, (0, 0) to (2, 2)
  // marks (1, 1) to (2, 2). The current cell does not move.
  MarkRect(std::max(ACol1, FixedCols), std::max(ARow1, FixedRows), std::min(ACol2, NumCols() - 1),
           std::min(ARow2, NumRows() - 1));
  DrawPanel->RedrawObject();
}

void TMUIStrGrid::SelectCurrentOnly() {
  TSelectionNotice notice(*this);
  SetAllSelected(false);
  if (CurrentCol >= FixedCols && CurrentRow >= FixedRows) Select(CurrentCol, CurrentRow);
  DrawPanel->RedrawObject();
}

// Finds where Ctrl with a cursor key lands: the end of a run of filled cells, or across a gap the
// next filled cell or else the last cell. With rows 1 to 3 and 7 filled out of rows 0 to 9, going
// down from 1 gives 3, from 3 gives 7 and from 7 gives 9. One of dCol and dRow must be nonzero, or
// the loops may not end.
TPoint TMUIStrGrid::DataEdge(int32_t ACol, int32_t ARow, int32_t dCol, int32_t dRow) {
  auto filled = [&](int32_t c, int32_t r) { return CellExists(c, r) && !GetCellText(c, r).empty(); };
  auto inside = [&](int32_t c, int32_t r) { return c >= FixedCols && r >= FixedRows && c < NumCols() && r < NumRows(); };
  int32_t c = ACol, r = ARow;
  if (filled(c, r) && filled(c + dCol, r + dRow)) {
    while (filled(c + dCol, r + dRow)) c += dCol, r += dRow;
    return {c, r};
  }
  while (inside(c + dCol, r + dRow)) {
    c += dCol, r += dRow;
    if (filled(c, r)) break;
  }
  return {c, r};
}

// Takes the highest column and the highest row separately, so the corner itself may be empty:
// texts at (3, 1) and (1, 6) give (3, 6). Without any data it is the first data cell.
TPoint TMUIStrGrid::DataEnd() {
  TPoint end{FixedCols, FixedRows};
  for (const auto& [key, text] : FTexts) {
    const auto c = static_cast<int32_t>(key & 0xffffffffu), r = static_cast<int32_t>(key >> 32);
    if (text.empty() || !CellExists(c, r)) continue;
    end.X = std::max(end.X, c);
    end.Y = std::max(end.Y, r);
  }
  return end;
}

void TMUIStrGrid::EditCurrent() {
  if (CurrentCol < FixedCols || CurrentRow < FixedRows) return;
  EditText = GetCellText(CurrentCol, CurrentRow);
  Editing = true;
  // Not selected, so typing adds to the existing text instead of replacing it.
  EditSelected = false;
  InvalidateCell(CurrentCol, CurrentRow);
  DrawPanel->RedrawObject();
}

// The stored text needs no restoring, because an edit is written into the cell only by CommitEdit.
void TMUIStrGrid::CancelEdit() {
  if (!Editing) return;
  Editing = EditSelected = false;
  EditText.clear();
  InvalidateCell(CurrentCol, CurrentRow);
  DrawPanel->RedrawObject();
}

// ---- Painting ----------------------------------------------------------------------------------

void TMUIStrGrid::DrawObject(TObject* Sender, tk::RastPort* Rp, TRect DrawRect) {
  if (AutoGrow) {
    // A growing grid fills its view: no empty background below or right of the last line.
    auto more = [](int64_t shortBy, int32_t lineSize) {
      // Adds one line to the whole number that fits: 50 pixels short with lines of 20 gives 50 /
      // 20 + 1 = 3. A line size of 0 is taken as 1 to avoid dividing by zero.
      return shortBy > 0 ? static_cast<int32_t>(std::min<int64_t>(shortBy / std::max(lineSize, 1) + 1, MaxLines)) : 0;
    };
    const int32_t cols = more(ScrollX() + (DrawRect.Right - DrawRect.Left) - GridWidth(), DefaultColWidth);
    const int32_t rows = more(ScrollY() + (DrawRect.Bottom - DrawRect.Top) - GridHeight(), DefaultRowHeight);
    // The limit is raised to the present count where the grid is already larger, so painting never
    // shrinks it. Growing before the base class draws lets the new lines appear in the same pass.
    if (cols > 0 || rows > 0)
      GrowTo(std::min(NumCols() + cols, std::max(GrowLimitCols, NumCols())),
             std::min(NumRows() + rows, std::max(GrowLimitRows, NumRows())));
  }
  TMUIGrid::DrawObject(Sender, Rp, DrawRect);
  if (!Rp || (Mode != 1 && Mode != 2)) return;
  // The resize guide goes on the window only, never into the buffer.
  tk::SetAPen(Rp, 1);
  if (Mode == 1) {
    tk::Move(Rp, DrawRect.Left + GuideX, DrawRect.Top);
    tk::Draw(Rp, DrawRect.Left + GuideX, DrawRect.Bottom);
  } else {
    tk::Move(Rp, DrawRect.Left, DrawRect.Top + GuideY);
    tk::Draw(Rp, DrawRect.Right, DrawRect.Top + GuideY);
  }
}

void TMUIStrGrid::DrawCell(TObject*, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect R) {
  const int32_t state = GetCellState(ACol, ARow);
  const bool edited = Editing && state == 2;
  const std::string text = edited ? EditText : GetCellText(ACol, ARow);
  tk::SetDrMd(Rp, tk::JAM1);
  if (state == 3) {
    FillDataCell(Rp, R, 3);
    tk::SetAPen(Rp, 2);
  } else {
    tk::SetAPen(Rp, 1);
  }
  tk::TextExtent te;
  tk::TextExtentOf(Rp, text.data(), static_cast<int32_t>(text.size()), &te);
  // The extent's top is negative, measured up from the baseline. With a top of -8 in a cell from 0
  // to 20, the baseline lands at 10 + 4 = 14, which centres the text.
  const int32_t baseline = -te.te_Extent_MinY;
  const int32_t y = R.Top + (R.Bottom - R.Top) / 2 + baseline / 2;
  // Only the edited cell is right-aligned; every other cell starts at its left edge.
  const int32_t x = edited ? R.Right - 3 - te.te_Width : R.Left + 1;
  if (!text.empty()) {
    tk::Move(Rp, x, y);
    tk::Text(Rp, text.data(), static_cast<int32_t>(text.size()));
  }
  if (state != 2) return;
  tk::SetAPen(Rp, 1);
  // The edited text is aligned to end 3 pixels from the right edge, so the caret stays at that
  // spot while the text grows to the left.
  if (Editing) {
    tk::Move(Rp, R.Right - 3, y - te.te_Height);
    tk::Draw(Rp, R.Right - 3, y + te.te_Height / 2);
  }
  tk::Move(Rp, R.Left + 1, R.Top + 1);
  tk::Draw(Rp, R.Right, R.Top + 1);
  tk::Draw(Rp, R.Right, R.Bottom);
  tk::Draw(Rp, R.Left + 1, R.Bottom);
  tk::Draw(Rp, R.Left + 1, R.Top + 1);
}

// ---- Mouse -------------------------------------------------------------------------------------

void TMUIStrGrid::MouseDown(TObject*, TMUIMouseBtn MouseBtn, int32_t X, int32_t Y, bool& EatEvent) {
  TSelectionNotice notice(*this);
  if (MouseBtn != mmbLeft) return;
  EatEvent = true;
  const TPoint p = MouseToCell(X, Y);
  const int32_t c = p.X, r = p.Y;
  TRect R = CellRect(c, r);
  // Within 5 pixels of a vertical border in the top row, the press starts a resize instead of a
  // selection. Near a left edge it is the column before that is resized: if column 3 covers 100 to
  // 180, X = 102 picks column 2 and X = 177 column 3.
  if (r == 0 && (X - R.Left < 5 || R.Right - X < 5)) {
    Mode = 1;
    A = X - R.Left < 5 && c > 0 ? c - 1 : c;
    R = CellRect(A, 0);
    B = R.Left;
    // The distance from the pointer to the border, kept so that the border does not jump to the
    // pointer when the drag starts.
    OffsetX = R.Right - X;
    OffsetY = 0;
    GuideX = X + OffsetX;
    GuideY = Y;
    DrawPanel->RedrawObject();
    return;
  }
  if (c == 0 && r >= 0 && (Y - R.Top < 5 || R.Bottom - Y < 5)) {
    Mode = 2;
    B = Y - R.Top < 5 && r > 0 ? r - 1 : r;
    R = CellRect(0, B);
    A = R.Top;
    OffsetY = R.Bottom - Y;
    OffsetX = 0;
    GuideX = X;
    GuideY = Y + OffsetY;
    DrawPanel->RedrawObject();
    return;
  }
  if (!CellExists(c, r)) return;
  // A press in the corner, fixed in both directions, meets neither branch and is only eaten.
  if (c >= FixedCols && r >= FixedRows) {
    if (DrawPanel->MouseShift.Contains(mssCtrl) && !FSelection.empty()) {
      // Ctrl+click starts another block beside those selected.
      int32_t c1, r1, c2, r2;
      // The first extra block keeps the old selection as its bounding rectangle; later ones keep
      // the block that was active until now.
      if (FKeptBlocks.empty() && SelectionBounds(c1, r1, c2, r2)) FKeptBlocks.push_back({c1, r1, c2, r2});
      else if (!FKeptBlocks.empty()) FKeptBlocks.push_back(FActiveBlock);
    } else {
      SetAllSelected(false);
    }
    FActiveBlock = {c, r, c, r};
    FAnchorCol = c;
    FAnchorRow = r;
    Select(c, r);
    // In mode 3 these are the cell where the drag began, the corner that stays put in DragSelect.
    A = c;
    B = r;
    MoveFocus(c, r);
    DrawPanel->RedrawObject();
    Mode = 3;
  } else if (c >= FixedCols || r >= FixedRows) {
    // A header click selects its line; with Shift held, the lines from the last one clicked.
    const bool cols = c >= FixedCols;
    const int32_t line = cols ? c : r;
    // FLine1 goes to -1 when the marks are cleared, so Shift extends only a line selection that
    // still stands, and only along the same axis.
    const bool extend = ShiftHeld && FLineAnchor >= 0 && FLineCols == cols && FLine1 >= 0;
    const int32_t anchor = extend ? FLineAnchor : line;
    SelectLines(cols, anchor, line);
    // SelectLines leaves the lower line as the anchor: with anchor 5 and a click on 2 it stores 2,
    // so 5 is put back.
    FLineAnchor = anchor;
    // A drag from here on takes the lines between the anchor and the header under the mouse.
    Mode = 4;
    A = anchor;
    B = line;
  }
}

// Finds the line under a position along one axis, for both kinds of drag, and scrolls it into
// view. Called again with the same position beyond an edge it can move on further, which
// DragSelect's timer relies on. Gives -1 when there are no data lines.
int32_t TMUIStrGrid::DragLine(bool ACols, int32_t APos) {
  const int32_t view = ACols ? ViewWidth() : ViewHeight();
  const int32_t pinned = ACols ? PinnedWidth() : PinnedHeight();
  const int32_t fixed = ACols ? FixedCols : FixedRows;
  const int32_t count = ACols ? NumCols() : NumRows();
  if (count <= fixed) return -1;
  // The line at a panel position along the axis; -1 past the last line.
  auto at = [&](int32_t p) {
    const TPoint c = ACols ? MouseToCell(p, 0) : MouseToCell(0, p);
    return ACols ? c.X : c.Y;
  };
  int32_t line;
  if (APos < pinned && at(std::max(APos, 0)) < fixed) {
    // Over the headers (or before the panel): the line before the first one scrolled in view.
    const int64_t scrolled = ACols ? ScrollX() : ScrollY();
    line = scrolled > 0 && pinned + 1 < view ? at(pinned + 1) - 1 : fixed;
  } else {
    // Past the far edge: the line that lies there beyond the view, scrolled in (the farther
    // out, the faster the view moves); past the last line, the last one.
    line = at(std::max(APos, 0));
    if (line < 0) line = count - 1;
    // A growing grid grows a line at a time while the drag goes on past its last line.
    const int32_t limit = ACols ? GrowLimitCols : GrowLimitRows;
    if (AutoGrow && view > 0 && line == count - 1 && APos >= view && count < limit) {
      GrowTo(ACols ? count + 1 : NumCols(), ACols ? NumRows() : count + 1);
      line = count;
    }
  }
  const int32_t lines = ACols ? NumCols() : NumRows();
  line = std::clamp(line, fixed, lines - 1);
  if (view > 0 && line >= (ACols ? PinnedCols() : PinnedRows())) {
    const TRect r = ACols ? CellRect(line, 0) : CellRect(0, line);
    const int32_t lo = ACols ? r.Left : r.Top, hi = ACols ? r.Right : r.Bottom;
    int64_t by = 0;
    // Brings in the far edge, but not so far that the line's start slips under the pinned part.
    // With a view of 200 and 40 pinned, a line from 210 to 240 scrolls by 40, while one from 220
    // to 520 scrolls by 180 and starts at 40.
    if (hi > view) by = std::min<int64_t>(int64_t{hi} - view, int64_t{lo} - pinned);
    else if (lo < pinned) by = int64_t{lo} - pinned;
    if (by != 0) ScrollTo(ScrollX() + (ACols ? by : 0), ScrollY() + (ACols ? 0 : by));
  }
  return line;
}

void TMUIStrGrid::SelectLines(bool AColumns, int32_t AFirst, int32_t ALast) {
  TSelectionNotice notice(*this);
  if (AFirst > ALast) std::swap(AFirst, ALast);
  const int32_t fixed = AColumns ? FixedCols : FixedRows;
  AFirst = std::max(AFirst, fixed);
  ALast = std::max(ALast, AFirst);
  SetAllSelected(false);
  // Only lines the grid has are marked.
  if (AFirst < (AColumns ? NumCols() : NumRows()) && NumCols() > FixedCols && NumRows() > FixedRows) {
    if (AColumns) MarkRect(AFirst, FixedRows, std::min(ALast, NumCols() - 1), NumRows() - 1);
    else MarkRect(FixedCols, AFirst, NumCols() - 1, std::min(ALast, NumRows() - 1));
  }
  // Keeps the view where it is, as a header click does.
  MoveFocus(AColumns ? AFirst : FixedCols, AColumns ? FixedRows : AFirst, false);
  // Set after the marking, because clearing the old selection resets the range to -1; the count is
  // taken after MoveFocus so that it covers the focused cell too.
  FLine1 = AFirst;
  FLine2 = ALast;
  FLineAnchor = AFirst;
  FLineCols = AColumns;
  FLineCount = FSelection.size();
  DrawPanel->RedrawObject();
}

void TMUIStrGrid::MouseMove(TObject*, int32_t X, int32_t Y, bool&) {
  TSelectionNotice notice(*this);
  switch (Mode) {
    case 1:
      // A pointer left of the column's left edge counts as on it: with B = 100 and an offset of 3,
      // X = 90 puts the guide at 103.
      GuideX = OffsetX + std::max(B, X);
      GuideY = Y;
      DrawPanel->RedrawObject();
      break;
    case 2:
      GuideY = OffsetY + std::max(A, Y);
      GuideX = X;
      DrawPanel->RedrawObject();
      break;
    case 3: DragSelect(X, Y); break;
    case 4: {
      const int32_t line = DragLine(FLineCols, FLineCols ? X : Y);
      if (line < 0 || line == B) break;
      B = line;
      SelectLines(FLineCols, A, line);
      // Put back after SelectLines, so that a later Shift+click still starts from the line the
      // drag began at.
      FLineAnchor = A;
      break;
    }
    default: break;
  }
}

void TMUIStrGrid::DragSelect(int32_t X, int32_t Y) {
  TSelectionNotice notice(*this);
  // Remembered for the timer, which repeats the drag from here while the mouse sends nothing.
  FDragX = X;
  FDragY = Y;
  // Past an edge of the view the grid scrolls, and the block reaches the line shown there.
  const int32_t c = DragLine(true, X), r = DragLine(false, Y);
  if (c >= FixedCols && r >= FixedRows) {
    // The whole selection is rebuilt on each move, so cells drop out when the block shrinks.
    // SetAllSelected(false) would lose the kept blocks as well.
    ClearMarks();
    for (const TRect& b : FKeptBlocks) MarkRect(b.Left, b.Top, b.Right, b.Bottom);
    MarkRect(A, B, c, r);
    FActiveBlock = {std::min(A, c), std::min(B, r), std::max(A, c), std::max(B, r)};
    DrawPanel->RedrawObject();
  }
  // Held still out there, the drag goes on scrolling until the mouse comes back or lets go.
  bool outside = X < 0 || Y < 0 || X >= ViewWidth() || Y >= ViewHeight();
  if (!outside) {
    const TPoint at = MouseToCell(X, Y);
    // Over the headers counts as outside too, because DragLine scrolls back there.
    outside = (at.X >= 0 && at.X < FixedCols) || (at.Y >= 0 && at.Y < FixedRows);
  }
  if (!outside) {
    FDragTimer.Stop();
  } else if (!FDragTimer.Active()) {
    // Started only when idle, as each tick calls this method again. If the mode has changed by
    // then, the tick stops the timer.
    FDragTimer.Start(DragScrollInterval, [this] {
      if (Mode == 3) DragSelect(FDragX, FDragY);
      else FDragTimer.Stop();
    });
  }
}

void TMUIStrGrid::EndResize(int32_t& Guide, int32_t Offset, int32_t Edge, int32_t Pos, int32_t Line,
                            int32_t (TMUIGrid::*Get)(int32_t), void (TMUIGrid::*Set)(int32_t, int32_t)) {
  // Cleared first, so that the redraw from here no longer paints the guide.
  Mode = 0;
  Guide = Offset + std::max(Edge, Pos);
  // Edge 100, offset 3 and pointer 157 put the guide at 160, a size of 60. An old size of 62
  // stays, since 2 is not more than 2; one of 50 becomes 60.
  const int32_t size = Guide - Edge;
  // Less than three pixels of change is a slip of the hand.
  if (std::abs(int64_t{size} - (this->*Get)(Line)) > 2) (this->*Set)(Line, size);
  else DrawPanel->RedrawObject();
}

void TMUIStrGrid::MouseUp(TObject*, TMUIMouseBtn MouseBtn, int32_t X, int32_t Y, bool& EatEvent) {
  if (MouseBtn != mmbLeft) return;
  switch (Mode) {
    case 1:
      // A column border: A the column, B its left edge.
      GuideY = Y;
      EndResize(GuideX, OffsetX, B, X, A, &TMUIGrid::GetColWidth, &TMUIGrid::SetColWidth);
      EatEvent = true;
      break;
    case 2:
      // A row border: A the row's top edge, B the row.
      GuideX = X;
      EndResize(GuideY, OffsetY, A, Y, B, &TMUIGrid::GetRowHeight, &TMUIGrid::SetRowHeight);
      EatEvent = true;
      break;
    case 3:
      Mode = 0;
      FDragTimer.Stop();
      EatEvent = true;
      DrawPanel->RedrawObject();
      break;
    case 4:
      Mode = 0;
      EatEvent = true;
      break;
    default: break;
  }
}

void TMUIStrGrid::DblClick(TObject* Sender, TMUIMouseBtn MouseBtn, int32_t X, int32_t Y, bool& EatEvent) {
  TSelectionNotice notice(*this);
  if (MouseBtn != mmbLeft) return;
  EatEvent = true;
  const TPoint p = MouseToCell(X, Y);
  // Elsewhere (a header) the current cell stays: the keys and the cell-text field keep a target.
  if (CellExists(p.X, p.Y) && p.X >= FixedCols && p.Y >= FixedRows) MoveFocus(p.X, p.Y);
  DrawPanel->RedrawObject();
  // Runs after the focus move, so the handler sees the grid's new current cell.
  if (OnCellDblClick) Guarded([&] { OnCellDblClick(Sender); });
}

// ---- Keys --------------------------------------------------------------------------------------

bool TMUIStrGrid::NavigationKey(TMUIShiftState Shift, uint16_t Code) {
  // Handles the keys that jump, and returns true when the key is used up, even if a refused edit
  // kept the cursor in place. False lets KeyDown go on, as for a cursor key without Ctrl.
  const bool ctrl = Shift.Contains(mssCtrl);
  TPoint t{CurrentCol, CurrentRow};
  switch (Code) {
    case kPageUp:
    case kPageDown: {
      // The view moves by a page and the cursor with it.
      const int32_t page = PageRows() * (Code == kPageUp ? -1 : 1);
      t.Y = static_cast<int32_t>(std::clamp<int64_t>(int64_t{CurrentRow} + page, FixedRows, MaxLines - 1));
      if (!AutoGrow || t.Y >= GrowLimitRows) t.Y = std::min(t.Y, NumRows() - 1);
      // A growing grid first grows a page past the cursor, so that the view can move by a
      // whole page whatever the rows' heights.
      if (AutoGrow && page > 0) {
        // With the cursor on row 5 and a page of 20, t.Y is 25 and 46 rows are wanted, a full page
        // beyond the target.
        const int64_t want = std::min<int64_t>(int64_t{t.Y} + page + 1, std::max(GrowLimitRows, NumRows()));
        if (want > NumRows()) GrowTo(NumCols(), static_cast<int32_t>(want));
      }
      ScrollRows(page);
      break;
    }
    case kHome:
      t = {FixedCols, ctrl ? FixedRows : CurrentRow};
      break;
    case kEnd:
      // The far corner of the data; on one row, its last filled cell.
      if (ctrl) {
        t = DataEnd();
      } else if (t.X = NumCols() - 1; GetCellText(t.X, CurrentRow).empty()) {
        // Walks left from an empty last cell: with columns 2 and 5 filled out of 10, it goes from
        // 9 to 5.
        t = DataEdge(t.X, CurrentRow, -1, 0);
        if (GetCellText(t.X, CurrentRow).empty()) t.X = FixedCols;
      }
      break;
    case kUp:
    case kDown:
    case kRight:
    case kLeft: {
      if (!ctrl) return false;
      const TPoint step = Step(Code, 0, 0);
      t = DataEdge(CurrentCol, CurrentRow, step.X, step.Y);
      break;
    }
    default: return false;
  }
  if (!CommitEdit()) {
    DrawPanel->RedrawObject();
    return true;
  }
  // With Shift the selection stretches from the anchor to where the key leads.
  const bool anchored = AnchorValid();
  // Taken before the selection is cleared, since AnchorValid asks whether the anchor is still
  // selected.
  const int32_t ac = anchored ? FAnchorCol : CurrentCol, ar = anchored ? FAnchorRow : CurrentRow;
  SetAllSelected(false);
  if (Shift.Contains(mssShift) || ShiftHeld) {
    MoveFocus(t.X, t.Y);
    // Marks to the cell reached, not to t, because MoveFocus may have refused the move.
    MarkRect(ac, ar, CurrentCol, CurrentRow);
    DrawPanel->RedrawObject();
    return true;
  }
  MoveFocus(t.X, t.Y);
  // Needed even after the move, because MoveFocus selects nothing when the target is the cell
  // already current.
  SelectCurrentOnly();
  return true;
}

void TMUIStrGrid::KeyDown(TObject*, TMUIShiftState Shift, uint16_t Code, char32_t Key, bool& EatEvent) {
  TSelectionNotice notice(*this);
  EatEvent = true;
  if (CurrentCol < 0 || CurrentRow < 0) return;
  if (NavigationKey(Shift, Code)) return;
  if (ShiftHeld && IsCursorKey(Code)) {
    // Extend from the anchor, never beyond the data area.
    const TPoint t = Step(Code, CurrentCol, CurrentRow);
    auto col = [&](int32_t c) { return std::clamp(c, FixedCols, std::max(FixedCols, NumCols() - 1)); };
    auto row = [&](int32_t r) { return std::clamp(r, FixedRows, std::max(FixedRows, NumRows() - 1)); };
    const int32_t tc = col(t.X), tr = row(t.Y);
    const bool anchored = AnchorValid();
    const int32_t ac = anchored ? col(FAnchorCol) : CurrentCol, ar = anchored ? row(FAnchorRow) : CurrentRow;
    SetAllSelected(false);
    // Marks the block up to the next cell; the cursor key case further down then moves the focus.
    // From anchor (2, 2) and current cell (4, 3), Down marks columns 2 to 4 and rows 2 to 4.
    MarkRect(ac, ar, tc, tr);
  }
  // Letters with these modifiers are commands, such as the clipboard keys at the end, and must not
  // start an edit.
  const bool command = Shift.Contains(mssCtrl) || Shift.Contains(mssLAmiga) || Shift.Contains(mssRAmiga) ||
                       Shift.Contains(mssLAlt);
  if ((Key == U' ' || Key >= 33) && Key != 127 && Code != kDel && !command) {
    // The first character of a new edit replaces the old text, as does one typed over selected
    // edit text; further ones are added at the end.
    if (!Editing || EditSelected) {
      Editing = true;
      EditSelected = false;
      EditText.clear();
    }
    EditText += QString::fromUcs4(&Key, 1).toStdString();
    InvalidateCell(CurrentCol, CurrentRow);
    DrawPanel->RedrawObject();
  }
  const bool back = Shift.Contains(mssShift);
  switch (Code) {
    case kBackspace:
      if (Editing) {
        if (EditSelected) EditText.clear();
        EditSelected = false;
        PopCodePoint(EditText);
        InvalidateCell(CurrentCol, CurrentRow);
        DrawPanel->RedrawObject();
      } else {
        EraseSelection();
      }
      break;
    case kTab: {
      if (!CommitEdit()) {
        DrawPanel->RedrawObject();
        break;
      }
      SetAllSelected(false);
      // True while the cursor is still where the last Tab left it; it has to be worked out before
      // MoveFocus changes the cell.
      const bool goOn = !back && FTabCol == CurrentCol && FTabRow == CurrentRow;
      const int32_t from = CurrentCol;
      MoveFocus(CurrentCol + (back ? -1 : 1), CurrentRow);
      if (back) {
        FTabCol = FTabRow = FTabStartCol = -1;
      } else {
        // Tab from column 2 to 3 and on to 4 keeps 2 as the start, and Return then goes to column
        // 2 of the next row.
        if (!goOn) FTabStartCol = from;
        FTabCol = CurrentCol;
        FTabRow = CurrentRow;
      }
      DrawPanel->RedrawObject();
      break;
    }
    case kEnter:
    case kReturn:
      if (Editing && Shift.Contains(mssCtrl)) {
        EditText += '\n';
        InvalidateCell(CurrentCol, CurrentRow);
        DrawPanel->RedrawObject();
        break;
      }
      if (!CommitEdit()) {
        DrawPanel->RedrawObject();
        break;
      }
      SetAllSelected(false);
      {
        // After a row typed across with Tab, the next row starts under its first cell.
        const bool tabbed = !back && FTabCol == CurrentCol && FTabRow == CurrentRow && FTabStartCol >= 0;
        MoveFocus(tabbed ? FTabStartCol : CurrentCol, CurrentRow + (back ? -1 : 1));
        FTabCol = FTabRow = FTabStartCol = -1;
      }
      DrawPanel->RedrawObject();
      break;
    case kDel:
      if (!Editing) EraseSelection();
      break;
    case kEscape:
      CancelEdit();
      break;
    case kF2:
      if (!Editing) EditCurrent();
      break;
    case kUp:
    case kDown:
    case kRight:
    case kLeft: {
      // With Shift the block was marked above and must stay.
      if (!back) SetAllSelected(false);
      const TPoint t = Step(Code, CurrentCol, CurrentRow);
      MoveFocus(t.X, t.Y);
      DrawPanel->RedrawObject();
      break;
    }
    case kLShift:
    case kRShift:
      // A selection stretched before keeps its anchor: Shift pressed again goes on from there.
      if (!AnchorValid()) {
        FAnchorCol = CurrentCol;
        FAnchorRow = CurrentRow;
      }
      ShiftHeld = true;
      break;
    default: break;
  }
  if (Shift.Contains(mssRAmiga) || Shift.Contains(mssCtrl)) {
    if (Key == U'c') CopyToClipboard();
    else if (Key == U'v') PasteFromClipboard();
    else if (Key == U'x') CutToClipboard();
  }
}

void TMUIStrGrid::KeyUp(TObject*, TMUIShiftState, uint16_t Code, char32_t, bool&) {
  if (Code != kLShift && Code != kRShift) return;
  ShiftHeld = false;
}

}  // namespace orla
