/*
 * Draws a table of texts through a list whose entries are mere placeholders. The texts live in
 * Columns; the display event set in the constructor looks them up by entry position, so a changed
 * text needs only a redraw, whereas a changed row count makes InsertRows refill the list. While
 * the list has no object, changes are only stored, and AfterCreateObject inserts the rows. Each
 * column must have FNumRows cells, which the two resizing methods keep true.
 */
#include "orla/gui/listview_grid.h"

#include <algorithm>
#include <cstdint>

#include "orla/base/exceptions.h"
#include "orla/gui/cell_grid.h"
#include "orla/platform/panel.h"

namespace orla {

TMUIStringGrid::TMUIStringGrid() {
  auto* list = new TMUIList;
  SetList(list);
  list->SetOnDisplay([this](TObject*, const char** ToPrint, void*) {
    if (!ToPrint) return;
    // The toolkit puts the entry's position just before the first text; -1 is the title row.
    const auto pos = reinterpret_cast<intptr_t>(ToPrint[-1]);
    // A position at or past the cell count gives an empty text, which covers the moment in
    // SetNumRows when the cells have shrunk and the list has not.
    for (size_t i = 0; i < Columns.size(); ++i) {
      const TGridColumn& col = Columns[i];
      if (pos < 0) ToPrint[i] = col.Title.c_str();
      else if (size_t(pos) < col.Cells.size()) ToPrint[i] = col.Cells[size_t(pos)].Text.c_str();
      else ToPrint[i] = "";
    }
  });
  // Entries carry nothing: only their positions matter.
  list->SetOnConstruct([](TObject*, void*, void*) -> void* { return new uint8_t[2]{}; });
  // The array delete matches the array new of the construct event.
  list->SetOnDestruct([](TObject*, void*, void* Entry) { delete[] static_cast<uint8_t*>(Entry); });
}

TMUIStringGrid::~TMUIStringGrid() {
  // The list goes after the texts: it must not ask for them any more.
  List()->SetOnDisplay(nullptr);
}

void TMUIStringGrid::InsertRows() {
  TMUIList* list = List();
  // The previous state is put back at the end, so a caller that had already silenced the list
  // keeps it silent.
  const bool quiet = list->Quiet();
  list->SetQuiet(true);
  list->Clear();
  // Sized before the loop, so that no string moves after its pointer was handed to the list.
  FRowTexts.resize(size_t(FNumRows));
  for (int32_t i = 0; i < FNumRows; ++i) {
    FRowTexts[size_t(i)] = std::to_string(i);
    list->InsertSingle(FRowTexts[size_t(i)].c_str(), static_cast<int32_t>(tk::MUIV_List_Insert_Bottom));
  }
  list->SetQuiet(quiet);
}

void TMUIStringGrid::AfterCreateObject() {
  TMUIListView::AfterCreateObject();
  if (List()->HasObj()) InsertRows();
}

void TMUIStringGrid::SetNumColumns(int32_t ACount) {
  ACount = std::clamp(ACount, 0, TMUIGrid::MaxLines);
  if (ACount == NumColumns()) return;
  Columns.resize(size_t(ACount));
  // Columns just added have no cells yet, while SetCell and Cell index by row after checking only
  // against FNumRows.
  for (TGridColumn& c : Columns) c.Cells.resize(size_t(FNumRows));
  UpdateFormat();
}

void TMUIStringGrid::SetNumRows(int32_t ARows) {
  // Negative counts become 0, but too many rows throw before anything has changed.
  ARows = std::max(ARows, 0);
  if (ARows > TMUIGrid::MaxLines)
    throw EReVuriradedoz("Too many list rows: " + std::to_string(ARows) + " (at most " +
                         std::to_string(TMUIGrid::MaxLines) + ")");
  FNumRows = ARows;
  for (TGridColumn& c : Columns) c.Cells.resize(size_t(ARows));
  if (List()->HasObj()) InsertRows();
}

void TMUIStringGrid::SetCell(int32_t ACol, int32_t ARow, const std::string& AText) {
  if (ACol < 0 || ACol >= NumColumns() || ARow < 0 || ARow >= FNumRows) return;
  Columns[size_t(ACol)].Cells[size_t(ARow)].Text = AText;
  // In quiet mode the change shows when SetQuiet(false) repaints the whole list.
  if (!GetQuiet() && List()->HasObj()) List()->Redraw(ARow);
}

std::string TMUIStringGrid::Cell(int32_t ACol, int32_t ARow) const {
  if (ACol < 0 || ACol >= NumColumns() || ARow < 0 || ARow >= FNumRows) return {};
  return Columns[size_t(ACol)].Cells[size_t(ARow)].Text;
}

void TMUIStringGrid::SetShowLines(bool AValue) {
  if (AValue == FShowLines) return;
  FShowLines = AValue;
  UpdateFormat();
}

// The one-character title makes the list ask the display event for position -1, which answers with
// the column titles.
void TMUIStringGrid::SetShowTitle(bool AValue) { List()->SetTitle(AValue ? "\x01" : ""); }

int32_t TMUIStringGrid::GetRow() { return List()->HasObj() ? List()->Active() : -1; }

void TMUIStringGrid::SetRow(int32_t ARow) {
  if (ARow >= 0 && ARow < FNumRows) List()->SetActive(ARow);
}

bool TMUIStringGrid::GetQuiet() const { return List()->Quiet(); }

void TMUIStringGrid::SetQuiet(bool AValue) {
  List()->SetQuiet(AValue);
  if (!AValue && List()->HasObj()) tk::MUI_Redraw(List()->MUIObj, tk::MADF_DRAWOBJECT);
}

const std::string& TMUIStringGrid::Format() const { return List()->Format(); }

// Builds one comma-separated field for each column, with BAR on all but the last when lines are
// shown. Three columns give "BAR,BAR," with lines and ",," without.
void TMUIStringGrid::UpdateFormat() {
  std::string f;
  const size_t n = Columns.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) f += ",";
    if (FShowLines && i + 1 < n) f += "BAR";
  }
  List()->SetFormat(f);
  if (!GetQuiet() && List()->HasObj()) List()->Redraw(static_cast<int32_t>(tk::MUIV_List_Redraw_All));
}

}  // namespace orla
