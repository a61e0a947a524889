// The name box left of the cell-text field: it shows the selection ("B3", "A1:C5") and takes a
// cell, a range, either with a sheet ("Sheet2!C5"), or a defined name to go to.
#include <algorithm>
#include <string>

#include "app/main_window.h"
#include "gui/dialog.h"
#include "model/addresses.h"
#include "model/defined_names.h"
#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {

namespace {

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A place to go to: a sheet (empty: the shown one) and a block of sheet cells.
struct TGoToPlace {
  std::string Sheet;
  TsCellRange Range;
};

// "B3", "A1:C5", "Sheet2!C5", "'My Sheet'!$A$1:$B$2"; false for anything else, a 3D range
// included.
bool ParsePlace(const std::string& AText, TGoToPlace& APlace) {
  std::string sheet1, sheet2;
  uint32_t r1, c1, r2, c2;
  TsRelativeFlags flags;
  if (!ParseSheetCellRangeString(AText, sheet1, sheet2, r1, c1, r2, c2, flags)) return false;
  if (!sheet2.empty() && sheet2 != sheet1) return false;
  if (r2 == kNoAddressIndex || c2 == kNoAddressIndex) {
    r2 = r1;
    c2 = c1;
  }
  APlace.Sheet = sheet1;
  APlace.Range = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  return true;
}

}  // namespace

void TMyWindow::UpdateNameBox() {
  if (!CellLabel) return;
  int32_t c1, r1, c2, r2;
  // A block shows as a range; the current cell stands for a single cell or a scattered set.
  if (Grid->SelectionBounds(c1, r1, c2, r2) && (c1 != c2 || r1 != r2) && c1 >= Grid->FixedCols &&
      r1 >= Grid->FixedRows && uint64_t(c2 - c1 + 1) * uint64_t(r2 - r1 + 1) == uint64_t(Grid->SelectionCount())) {
    CellLabel->SetContents(GetCellRangeString(uint32_t(r1 - Grid->FixedRows), uint32_t(c1 - Grid->FixedCols),
                                              uint32_t(r2 - Grid->FixedRows), uint32_t(c2 - Grid->FixedCols)));
  } else if (Grid->CurrentCol >= Grid->FixedCols && Grid->CurrentRow >= Grid->FixedRows) {
    CellLabel->SetContents(GetCellString(uint32_t(Grid->CurrentRow - Grid->FixedRows),
                                         uint32_t(Grid->CurrentCol - Grid->FixedCols), {rfRow, rfCol}));
  } else {
    CellLabel->SetContents("");
  }
}

bool TMyWindow::GoTo(const std::string& AText) {
  TsWorkbook* book = Grid->Workbook.get();
  if (!book || !Grid->Worksheet) return false;
  const std::string text = Trimmed(AText);
  auto refuse = [this](const std::string& why) {
    ShowMessage(why, "Go To");
    UpdateNameBox();
    return false;
  };
  TGoToPlace place;
  if (!ParsePlace(text, place)) {
    const TsDefinedName* name = text.empty() ? nullptr : book->FindDefinedName(text, Grid->SheetIndex());
    if (!name)
      return refuse("\"" + text + "\" is not a cell, a range or a defined name.");
    if (!ParsePlace(name->Formula, place))
      return refuse("The name \"" + name->Name + "\" does not refer to a block of cells (" + name->Formula + ").");
    // A name without a sheet refers to cells of the sheet it belongs to.
    if (place.Sheet.empty() && name->Scope >= 0) place.Sheet = book->GetWorksheetByIndex(name->Scope)->GetName();
  }
  TsWorksheet* sheet = Grid->Worksheet;
  if (!place.Sheet.empty()) {
    sheet = book->GetWorksheetByName(place.Sheet);
    if (!sheet) return refuse("There is no sheet \"" + place.Sheet + "\".");
  }
  if (place.Range.Row2 > kMaxArrayRow || place.Range.Col2 > kMaxArrayCol)
    return refuse("\"" + text + "\" lies outside the sheet (its last cell is " +
                  GetCellString(kMaxArrayRow, kMaxArrayCol, {rfRow, rfCol}) + ").");

  if (sheet != Grid->Worksheet) {
    Grid->ShowWorksheet(book->GetWorksheetIndex(sheet));
    UpdateTitle();
  }
  const int32_t c1 = int32_t(place.Range.Col1) + Grid->FixedCols, r1 = int32_t(place.Range.Row1) + Grid->FixedRows;
  const int32_t c2 = int32_t(place.Range.Col2) + Grid->FixedCols, r2 = int32_t(place.Range.Row2) + Grid->FixedRows;
  if (c2 >= Grid->NumCols() || r2 >= Grid->NumRows())
    Grid->GrowTo(std::max(Grid->NumCols(), c2 + 1), std::max(Grid->NumRows(), r2 + 1));
  Grid->MoveFocus(c1, r1);
  Grid->SelectBlock(c1, r1, c2, r2);
  if (Grid->NumCols() != FTitleCols || Grid->NumRows() != FTitleRows) UpdateTitle();
  UpdateNameBox();
  UpdateSums();
  SetActiveObject(Grid->DrawPanel);
  return true;
}

void TMyWindow::NameBoxSet(TObject*) { GoTo(CellLabel->Contents()); }

void TMyWindow::GoToClick(TObject*) {
  CellLabel->SelectAll();
  SetActiveObject(CellLabel);
}

}  // namespace orla
