// The dropdown of a cell whose validation is a list: a button beside the current cell and a
// pop-up of the list's items; a choice is written as if it were typed.
#include <algorithm>
#include <string>
#include <vector>

#include "orla/app/grid/office_grid.h"
#include "orla/gui/popup_menu.h"
#include "orla/model/data_validation.h"
#include "orla/platform/graphics.h"

namespace orla {

namespace {
// A long list is cut here in the pop-up (a menu of many thousands of items helps nobody);
// the rest can still be typed.
constexpr size_t kMaxListPopupItems = 1000;
// The button's side, and its distance from the cell (clear of the fill handle's reach).
constexpr int32_t kListButtonSide = 14, kListButtonGap = 3;
}  // namespace

bool TOfficeGrid::ListDropdownItems(int32_t ACol, int32_t ARow, std::vector<std::string>& AItems) {
  AItems.clear();
  if (!Worksheet() || ACol < FixedCols || ARow < FixedRows) return false;
  const uint32_t row = uint32_t(ARow - FixedRows), col = uint32_t(ACol - FixedCols);
  const int32_t index = Worksheet()->DataValidations.IndexAt(row, col);
  if (index < 0) return false;
  const TsDataValidation& v = Worksheet()->DataValidations.At(size_t(index));
  if (v.Kind != TsValidationKind::List || !v.ShowDropdown) return false;
  AItems = Worksheet()->DataValidations.ListValues(*Worksheet(), size_t(index), row, col);
  return true;
}

bool TOfficeGrid::ListButtonRect(TRect& ARect) {
  if (!Worksheet() || Editing || CurrentCol < FixedCols || CurrentRow < FixedRows) return false;
  if (CurrentCol >= NumCols() || CurrentRow >= NumRows()) return false;
  const uint32_t row = uint32_t(CurrentRow - FixedRows), col = uint32_t(CurrentCol - FixedCols);
  const TsDataValidation* v = Worksheet()->DataValidations.At(row, col);
  if (!v || v->Kind != TsValidationKind::List || !v->ShowDropdown) return false;
  const TRect R = CellRect(CurrentCol, CurrentRow);
  // Scrolled under the pinned lines or out of the view: no button.
  if ((CurrentCol >= PinnedCols() && R.Right <= PinnedWidth()) ||
      (CurrentRow >= PinnedRows() && R.Bottom <= PinnedHeight()))
    return false;
  if (R.Bottom <= R.Top || R.Right <= R.Left) return false;
  const int32_t side = std::min<int32_t>(kListButtonSide, R.Bottom - R.Top);
  // Beside the cell's right edge, as tall as the cell allows, bottom-aligned.
  ARect = {R.Right + kListButtonGap, R.Bottom - side, R.Right + kListButtonGap + side, R.Bottom};
  return true;
}

void TOfficeGrid::DrawListButton(tk::RastPort* Rp, TRect DrawRect) {
  TRect b;
  if (!Rp || !ListButtonRect(b)) return;
  const int32_t left = DrawRect.Left + b.Left, top = DrawRect.Top + b.Top;
  const int32_t right = std::min(DrawRect.Left + b.Right, DrawRect.Right) - 1;
  const int32_t bottom = std::min(DrawRect.Top + b.Bottom, DrawRect.Bottom) - 1;
  if (right - left < 6 || bottom - top < 6) return;
  // A grey box with a black triangle, as the filter buttons look.
  const int32_t grey = tk::ObtainBestPenA(tk::ScreenColorMap(), 0xE0u << 24, 0xE0u << 24, 0xE0u << 24, nullptr);
  const int32_t edge = tk::ObtainBestPenA(tk::ScreenColorMap(), 0x80u << 24, 0x80u << 24, 0x80u << 24, nullptr);
  tk::SetAPen(Rp, grey >= 0 ? uint32_t(grey) : 2);
  tk::RectFill(Rp, left, top, right, bottom);
  tk::SetAPen(Rp, edge >= 0 ? uint32_t(edge) : 1);
  tk::Move(Rp, left, top);
  tk::Draw(Rp, right, top);
  tk::Draw(Rp, right, bottom);
  tk::Draw(Rp, left, bottom);
  tk::Draw(Rp, left, top);
  tk::SetAPen(Rp, 1);
  const int32_t size = std::min(right - left, bottom - top);
  const int32_t half = (size - 4) / 2, cx = (left + right) / 2, y0 = top + size / 2 - half / 2;
  for (int32_t i = 0; i <= half; ++i) {
    tk::Move(Rp, cx - half + i, y0 + i);
    tk::Draw(Rp, cx + half - i, y0 + i);
  }
  if (grey >= 0) tk::ReleasePen(tk::ScreenColorMap(), uint32_t(grey));
  if (edge >= 0) tk::ReleasePen(tk::ScreenColorMap(), uint32_t(edge));
}

bool TOfficeGrid::ShowListPopup() {
  std::vector<std::string> items;
  if (!ListDropdownItems(CurrentCol, CurrentRow, items)) return false;
  std::erase_if(items, [](const std::string& s) { return s.empty(); });
  const int32_t col = CurrentCol, row = CurrentRow;
  std::vector<TPopupMenuItem> menu;
  const size_t shown = std::min(items.size(), kMaxListPopupItems);
  menu.reserve(shown + 1);
  for (size_t i = 0; i < shown; ++i) {
    TPopupMenuItem m;
    // The first character is the access key; later "_" stay as they are.
    m.Title = "_" + items[i];
    m.OnTrigger = [this, col, row, text = items[i]](TObject*) { PickListItem(col, row, text); };
    menu.push_back(std::move(m));
  }
  if (items.size() > shown) {
    TPopupMenuItem more;
    more.Title = std::to_string(items.size() - shown) + " more items: type the value";
    more.Enabled = false;
    menu.push_back(std::move(more));
  }
  if (menu.empty()) {
    TPopupMenuItem none;
    none.Title = "The list is empty";
    none.Enabled = false;
    menu.push_back(std::move(none));
  }
  const TRect R = CellRect(col, row);
  const TPoint o = DrawPanel->InnerOffset();
  return PopupMenu(DrawPanel, o.X + R.Left, o.Y + R.Bottom + 1, std::move(menu));
}

void TOfficeGrid::PickListItem(int32_t ACol, int32_t ARow, const std::string& AText) {
  if (!Worksheet() || ACol < FixedCols || ARow < FixedRows) return;
  // An item is a value, never a formula.
  const std::string typed = !AText.empty() && AText[0] == '=' ? "'" + AText : AText;
  if (CheckEdit(ACol, ARow, typed) != evAccept) return;
  // The write marks the document modified, as typing does; its undo step is named for the pick.
  WriteTypedText(ACol, ARow, typed, "Pick from List");
  TMUIStrGrid::SetCellText(ACol, ARow, typed);
  InvalidateCell(ACol, ARow);
  DrawPanel->RedrawObject();
}

}  // namespace orla
