// The autofilter's dropdown: its pop-up window, and the grid's side of it (the button's place,
// the column's values, the choice handed to the filter commands, the sheet repainted).
#include "orla/app/grid/filter_popup.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "orla/app/grid/office_grid.h"
#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/document/filter_commands.h"
#include "orla/gui/dialog.h"
#include "orla/model/autofilter.h"
#include "orla/platform/ids.h"

namespace orla {

namespace {

const char* const kSelectAll = "Select All";
const char* const kEmpty = "(empty)";
// Key codes of the panel's key events.
constexpr uint16_t kDownKey = 77;

std::string Thousands(size_t n) {
  const std::string digits = std::to_string(n);
  std::string s;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

}  // namespace

// ---- The pop-up window ---------------------------------------------------------------------------

TFilterPopup::TFilterPopup(std::vector<TFilterEntry> AEntries, size_t AUnlisted)
    : Entries(std::move(AEntries)), FUnlisted(AUnlisted) {
  SetBorderless(true);
  SetCloseGadget(false);
  SetDragBar(false);
  SetDepthGadget(false);
  SetSizeGadget(false);
  SetWidth(240);
  SetHeight(380);
  for (const TFilterEntry& e : Entries) FChecked += e.Checked ? 1 : 0;
  FLines.resize(Entries.size() + 1);
  for (int32_t i = 0; i <= int32_t(Entries.size()); ++i) FLines[size_t(i)] = LineText(i);

  auto closeThen = [this](std::function<void()> then) {
    return [this, then](TObject*) {
      Close();
      if (then) then();
    };
  };
  SortAscending = new TMUIButton("Sort Ascending");
  SortAscending->OnClick = closeThen([this] {
    if (OnSort) OnSort(false);
  });
  SortAscending->SetParent(this);
  SortDescending = new TMUIButton("Sort Descending");
  SortDescending->OnClick = closeThen([this] {
    if (OnSort) OnSort(true);
  });
  SortDescending->SetParent(this);

  View = new TMUIListView;
  List = new TMUIList;
  List->SetOnDisplay([this](TObject*, const char** ToPrint, void*) {
    if (!ToPrint) return;
    const auto pos = reinterpret_cast<intptr_t>(ToPrint[-1]);
    ToPrint[0] = pos >= 0 && size_t(pos) < FLines.size() ? FLines[size_t(pos)].c_str() : "";
  });
  // One line per value and one for "Select All"; the display event gives their texts.
  List->SetSourceStrings(FLines);
  View->SetList(List);
  View->OnClick = [this](TObject*) {
    const int32_t line = List->Active();
    if (line >= 0) Toggle(line);
  };
  View->SetParent(this);
  if (AUnlisted > 0) {
    Note = new TMUIText("Only the first " + Thousands(Entries.size()) + " values are listed; " +
                        Thousands(AUnlisted) + " more keep their state.");
    Note->SetParent(this);
  }
  auto* buttons = new TMUIGroup;
  buttons->SetHoriz(true);
  buttons->SetParent(this);
  OkButton = new TMUIButton("OK");
  OkButton->OnClick = closeThen([this] {
    if (OnOk) OnOk(this);
  });
  OkButton->SetParent(buttons);
  (new TMUIRectangle)->SetParent(buttons);
  CancelButton = new TMUIButton("Cancel");
  CancelButton->OnClick = closeThen(nullptr);
  CancelButton->SetParent(buttons);
  SetDefaultObject(OkButton);
  UpdateOk();
  // A click elsewhere leaves it, as Cancel does.
  OnDeactivate = [this](TObject*) { Close(); };
}

TFilterPopup::~TFilterPopup() {
  // The list must not ask for texts that are going.
  if (List) List->SetOnDisplay(nullptr);
}

std::string TFilterPopup::LineText(int32_t ALine) const {
  if (ALine == 0) {
    const char* box = FChecked == Entries.size() ? "[x] " : FChecked == 0 ? "[ ] " : "[-] ";
    return box + std::string(kSelectAll);
  }
  const TFilterEntry& e = Entries[size_t(ALine - 1)];
  return (e.Checked ? "[x] " : "[ ] ") + (e.Text.empty() ? std::string(kEmpty) : e.Text);
}

bool TFilterPopup::AllChecked() const { return FChecked == Entries.size(); }

void TFilterPopup::Toggle(int32_t ALine) {
  if (ALine < 0 || size_t(ALine) > Entries.size()) return;
  if (ALine == 0) {
    const bool to = !AllChecked();
    for (TFilterEntry& e : Entries) e.Checked = to;
    FChecked = to ? Entries.size() : 0;
    for (size_t i = 0; i < FLines.size(); ++i) FLines[i] = LineText(int32_t(i));
    List->Redraw(int32_t(tk::MUIV_List_Redraw_All));
    UpdateOk();
    return;
  }
  TFilterEntry& e = Entries[size_t(ALine - 1)];
  e.Checked = !e.Checked;
  FChecked += e.Checked ? 1 : size_t(-1);
  FLines[size_t(ALine)] = LineText(ALine);
  FLines[0] = LineText(0);
  List->Redraw(ALine);
  List->Redraw(0);
  UpdateOk();
}

void TFilterPopup::UpdateOk() {
  // Nothing checked would hide every row: OK waits for a value.
  if (OkButton) OkButton->SetDisabled(FChecked == 0 && FUnlisted == 0);
}

// ---- The grid's side -----------------------------------------------------------------------------

// The pop-up lives as long as the application keeps it; the grid and it each learn when the
// other goes.
struct TOfficeGrid::TFilterPopupRef {
  TFilterPopup* Popup = nullptr;
};

TFilterPopup* TOfficeGrid::FilterPopup() const { return FFilterPopup ? FFilterPopup->Popup : nullptr; }

bool TOfficeGrid::FilterButtonAt(int32_t X, int32_t Y, TPoint& ACell) {
  if (!Worksheet() || !Worksheet()->AutoFilter.Active()) return false;
  const TPoint cell = MouseToCell(X, Y);
  if (cell.X < FixedCols || cell.Y < FixedRows) return false;
  if (!Worksheet()->AutoFilter.IsHeaderCell(uint32_t(cell.Y - FixedRows), uint32_t(cell.X - FixedCols))) return false;
  // The box the painter draws at the cell's bottom-right corner, with a pixel to spare.
  const TRect R = CellRect(cell.X, cell.Y);
  const int32_t size = std::min<int32_t>(14, std::min(R.Bottom - R.Top, R.Right - R.Left) - 2);
  if (size < 6) return false;
  if (X < R.Right - size - 2 || X > R.Right || Y < R.Bottom - size - 2 || Y > R.Bottom) return false;
  ACell = cell;
  return true;
}

namespace {

// The values of a filter column the dropdown lists, and the checked values beyond the list.
struct TColumnValues {
  std::vector<TFilterEntry> Entries;
  size_t Unlisted = 0;
  std::vector<std::string> KeptUnlisted;
};

TColumnValues ColumnValues(const TsWorksheet& sheet, const TsAutoFilter& filter, uint32_t rel) {
  TColumnValues out;
  const TsCellRange range = filter.Range();
  if (range.Row2 <= range.Row1) return out;
  const uint32_t row1 = range.Row1 + 1, row2 = range.Row2, col = range.Col1 + rel;
  // The rows the other columns let through give the values; the column's own criteria give
  // their checks. One pass over the column's cells, the values gathered in a hash map.
  const std::vector<bool> others = FilterHiddenRows(sheet, filter, rel);
  std::vector<bool> own;
  if (const TsFilterColumn* c = filter.FindColumn(rel)) {
    TsAutoFilter alone;
    alone.SetRange(range);
    alone.SetColumn(*c);
    own = FilterHiddenRows(sheet, alone);
  }
  struct Value {
    bool Number = false;
    double Num = 0;
    bool Checked = false;
  };
  std::unordered_map<std::string, Value> values;
  std::vector<bool> hasText(others.size(), false);
  for (TCell* cell : sheet.Cells.Enumerate(row1, col, row2, col)) {
    const size_t i = cell->Row - row1;
    if (others[i] || cell->ContentType == ctEmpty) continue;
    std::string text = sheet.ReadAsText(cell);
    if (text.empty()) continue;
    hasText[i] = true;
    auto [it, added] = values.try_emplace(std::move(text));
    if (added) it->second.Number = cell->ContentType != ctBoolean && sheet.ReadSerialValue(cell, it->second.Num);
    it->second.Checked = it->second.Checked || own.empty() || !own[i];
  }
  bool blanks = false, blankChecked = false;
  for (size_t i = 0; i < others.size(); ++i)
    if (!others[i] && !hasText[i]) {
      blanks = true;
      blankChecked = blankChecked || own.empty() || !own[i];
    }
  std::vector<std::pair<const std::string*, const Value*>> sorted;
  sorted.reserve(values.size());
  for (const auto& [text, v] : values) sorted.emplace_back(&text, &v);
  // Numbers first by value, then texts without case, as the sort orders them.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    if (a.second->Number != b.second->Number) return a.second->Number;
    if (a.second->Number && a.second->Num != b.second->Num) return a.second->Num < b.second->Num;
    const std::string la = AsciiLower(*a.first), lb = AsciiLower(*b.first);
    return la != lb ? la < lb : *a.first < *b.first;
  });
  const size_t listed = std::min(sorted.size(), kMaxFilterListEntries);
  out.Unlisted = sorted.size() - listed;
  out.Entries.reserve(listed + 1);
  for (size_t i = 0; i < listed; ++i) out.Entries.push_back({*sorted[i].first, sorted[i].second->Checked});
  if (blanks) out.Entries.push_back({std::string(), blankChecked});
  for (size_t i = listed; i < sorted.size(); ++i)
    if (sorted[i].second->Checked) out.KeptUnlisted.push_back(*sorted[i].first);
  return out;
}

}  // namespace

bool TOfficeGrid::ShowFilterPopup(int32_t ACol, int32_t ARow) {
  if (!Worksheet() || ACol < FixedCols || ARow < FixedRows) return false;
  const TsAutoFilter& filter = Worksheet()->AutoFilter;
  const uint32_t col = uint32_t(ACol - FixedCols);
  if (!filter.IsHeaderCell(uint32_t(ARow - FixedRows), col)) return false;
  const uint32_t rel = col - filter.Range().Col1;
  TColumnValues values = ColumnValues(*Worksheet(), filter, rel);
  const size_t unlisted = values.Unlisted;
  if (TFilterPopup* old = FilterPopup()) {
    old->Close();
    delete old;
  }
  if (!FFilterPopup) FFilterPopup = std::make_shared<TFilterPopupRef>();
  auto* popup = new TFilterPopup(std::move(values.Entries), unlisted);
  FFilterPopup->Popup = popup;
  // Events reach the grid only while it is there, and forget the pop-up when it goes.
  std::weak_ptr<TFilterPopupRef> ref = FFilterPopup;
  TsWorksheet* sheet = Worksheet();
  popup->OnSort = [this, ref, sheet, col](bool descending) {
    if (ref.expired() || sheet != Worksheet()) return;
    SortFilterColumn(col, descending);
  };
  auto kept = std::make_shared<std::vector<std::string>>(std::move(values.KeptUnlisted));
  popup->OnOk = [this, ref, sheet, rel, unlisted, kept](TObject* s) {
    auto* p = dynamic_cast<TFilterPopup*>(s);
    if (ref.expired() || !p || sheet != Worksheet() || !Worksheet()->AutoFilter.Active()) return;
    if (p->AllChecked() && kept->size() == unlisted) {
      ApplyFilterColumn(Worksheet()->AutoFilter.Range().Col1 + rel, nullptr);
      return;
    }
    TsFilterColumn c;
    c.Col = rel;
    c.Kind = fkValues;
    for (const TFilterEntry& e : p->Entries) {
      if (!e.Checked) continue;
      if (e.Text.empty()) c.Blank = true;
      else c.Values.push_back(e.Text);
    }
    c.Values.insert(c.Values.end(), kept->begin(), kept->end());
    ApplyFilterColumn(Worksheet()->AutoFilter.Range().Col1 + rel, &c);
  };
  // Under the header cell, on the screen.
  const TRect R = CellRect(ACol, ARow);
  const TPoint o = DrawPanel->InnerOffset();
  int32_t x = DrawPanel->LeftEdge() + o.X + R.Left, y = DrawPanel->TopEdge() + o.Y + R.Bottom + 1;
  if (TMUIWindow* w = DrawPanel->WindowObject()) {
    x += w->LeftEdge();
    y += w->TopEdge();
  }
  popup->SetLeftEdge(std::max(0, x));
  popup->SetTopEdge(std::max(0, y));
  popup->Show();
  // The keyboard starts in the list, on "Select All": arrows move, Space checks, Return is OK
  // and Escape leaves.
  if (popup->Open()) {
    popup->List->SetActive(0);
    popup->SetActiveObject(popup->List);
  }
  return popup->Open();
}

void TOfficeGrid::ApplyFilterColumn(uint32_t ACol, const TsFilterColumn* ACriteria) {
  if (!orla::ApplyFilterColumn(FDocument, Selection(), ACol, ACriteria).Done) return;
  ShowWorksheet(FDocument.SheetIndex());  // row sizes from the sheet as it is now
  RedrawAll();
}

void TOfficeGrid::SortFilterColumn(uint32_t ACol, bool ADescending) {
  try {
    if (!orla::SortFilterColumn(FDocument, Selection(), ACol, ADescending)) return;
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), "Sort");
    return;
  }
  ShowWorksheet(FDocument.SheetIndex());
  RedrawAll();
}

// ---- Mouse and keys ------------------------------------------------------------------------------

void TOfficeGrid::InstallDropdowns() {
  auto down = DrawPanel->OnMouseDown;
  DrawPanel->OnMouseDown = [this, down](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    const TPoint o = DrawPanel->InnerOffset();
    const int32_t ix = x - o.X, iy = y - o.Y;
    if (b == mmbLeft && Mode == 0) {
      TPoint cell;
      TRect list;
      if (!Editing && FilterButtonAt(ix, iy, cell)) {
        eat = true;
        Guarded([&] { ShowFilterPopup(cell.X, cell.Y); });
        return;
      }
      if (!Editing && ListButtonRect(list) && ix >= list.Left && ix < list.Right && iy >= list.Top &&
          iy < list.Bottom) {
        eat = true;
        Guarded([&] { ShowListPopup(); });
        return;
      }
    }
    if (down) down(s, b, x, y, eat);
  };
  auto keys = DrawPanel->OnKeyDown;
  DrawPanel->OnKeyDown = [this, keys](TObject* s, TMUIShiftState sh, uint16_t code, char32_t key, bool& eat) {
    if (code == kDownKey && (sh.Contains(mssLAlt) || sh.Contains(mssRAlt)) && !Editing) {
      // On a filter's header the column's pop-up, elsewhere the cell's validation list.
      bool shown = false;
      Guarded([&] { shown = ShowFilterPopup(CurrentCol, CurrentRow) || ShowListPopup(); });
      if (shown) {
        eat = true;
        return;
      }
    }
    if (keys) keys(s, sh, code, key, eat);
  };
}

}  // namespace orla
