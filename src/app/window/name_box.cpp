// The name box left of the cell-text field: it shows the selection ("B3", "A1:C5") and takes a
// cell, a range, either with a sheet ("Sheet2!C5"), a table or a defined name to go to; its
// list offers the tables and names.
#include <algorithm>
#include <string>

#include "orla/app/window/main_window.h"
#include "orla/gui/dialog.h"
#include "orla/model/addresses.h"
#include "orla/model/defined_names.h"
#include "orla/model/tables.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// How many lines past the first one asked for the grid grows to show.
constexpr int32_t kLinesGrown = 200;

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A place to go to: a sheet (empty: the shown one) and a block of sheet cells, or whole
// rows (Range's rows) or whole columns (Range's columns).
struct TGoToPlace {
  std::string Sheet;
  TsCellRange Range;
  enum { Cells, Rows, Cols } Kind = Cells;
};

// "3:5", "$C:$E", "Sheet2!3:3", "'My Sheet'!C:C": whole rows or columns; false for anything else.
bool ParseLines(const std::string& AText, TGoToPlace& APlace) {
  std::string text = AText, sheet;
  const size_t bang = text.rfind('!');
  if (bang != std::string::npos) {
    sheet = text.substr(0, bang);
    text = text.substr(bang + 1);
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
      std::string unquoted;
      for (size_t i = 1; i + 1 < sheet.size(); ++i) {
        unquoted += sheet[i];
        if (sheet[i] == '\'' && sheet[i + 1] == '\'') ++i;
      }
      sheet = unquoted;
    }
    if (sheet.empty()) return false;
  }
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
  uint32_t x, y;
  if (ParseCellRowString(a, x) && ParseCellRowString(b, y) && a.find_first_not_of("$0123456789") == std::string::npos &&
      b.find_first_not_of("$0123456789") == std::string::npos) {
    APlace.Kind = TGoToPlace::Rows;
    APlace.Range = {std::min(x, y), 0, std::max(x, y), kMaxArrayCol};
  } else if (ParseCellColString(a, x) && ParseCellColString(b, y)) {
    APlace.Kind = TGoToPlace::Cols;
    APlace.Range = {0, std::min(x, y), kMaxArrayRow, std::max(x, y)};
  } else {
    return false;
  }
  APlace.Sheet = sheet;
  return true;
}

// "B3", "A1:C5", "Sheet2!C5", "'My Sheet'!$A$1:$B$2"; false for anything else, a 3D range
// included.
bool ParsePlace(const std::string& AText, TGoToPlace& APlace) {
  if (ParseLines(AText, APlace)) return true;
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

// The names offered in the name box's list: the workbook's tables and the defined names of the
// workbook and of the shown sheet (hidden and built-in ones apart), sorted without case. At
// most kListedNames: a longer list is no help to choose from.
constexpr size_t kListedNames = 1000;

TStringArray ListedNames(const TsWorkbook& ABook, int32_t ASheet) {
  TStringArray names;
  const TsTables& tables = ABook.Tables();
  for (size_t i = 0; i < tables.Count() && names.size() < kListedNames; ++i) names.push_back(tables.At(i).Name);
  const TsDefinedNames& defined = ABook.DefinedNames();
  for (size_t i = 0; i < defined.Count() && names.size() < kListedNames; ++i) {
    const TsDefinedName& d = defined.At(i);
    if (d.Hidden || (d.Scope >= 0 && d.Scope != ASheet) || d.Name.starts_with("_xlnm.") || d.Name.starts_with("_xlfn."))
      continue;
    names.push_back(d.Name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return TsTables::Fold(a) < TsTables::Fold(b);
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

void TMainWindow::UpdateNameBox() {
  if (!NameBox) return;
  if (const TsWorkbook* book = Document().Workbook()) NameBox->SetPopupEntries(ListedNames(*book, Document().SheetIndex()));
  int32_t c1, r1, c2, r2;
  // Whole rows show as "3:5", whole columns as "C:E" (every row: "1:1048576"); a block shows
  // as a range; the current cell stands for a single cell or a scattered set.
  if (Grid->SelectedRows(r1, r2) && r1 >= Grid->FixedRows) {
    NameBox->SetContents(std::to_string(r1 - Grid->FixedRows + 1) + ":" + std::to_string(r2 - Grid->FixedRows + 1));
  } else if (Grid->SelectedColumns(c1, c2) && c1 >= Grid->FixedCols) {
    NameBox->SetContents(GetColString(uint32_t(c1 - Grid->FixedCols)) + ":" + GetColString(uint32_t(c2 - Grid->FixedCols)));
  } else if (Grid->SelectionBounds(c1, r1, c2, r2) && (c1 != c2 || r1 != r2) && c1 >= Grid->FixedCols &&
      r1 >= Grid->FixedRows && uint64_t(c2 - c1 + 1) * uint64_t(r2 - r1 + 1) == uint64_t(Grid->SelectionCount())) {
    NameBox->SetContents(GetCellRangeString(uint32_t(r1 - Grid->FixedRows), uint32_t(c1 - Grid->FixedCols),
                                              uint32_t(r2 - Grid->FixedRows), uint32_t(c2 - Grid->FixedCols)));
  } else if (Grid->CurrentCol >= Grid->FixedCols && Grid->CurrentRow >= Grid->FixedRows) {
    NameBox->SetContents(GetCellString(uint32_t(Grid->CurrentRow - Grid->FixedRows),
                                         uint32_t(Grid->CurrentCol - Grid->FixedCols), {rfRow, rfCol}));
  } else {
    NameBox->SetContents("");
  }
}

bool TMainWindow::GoTo(const std::string& AText) {
  TsWorkbook* book = Document().Workbook();
  if (!book || !Document().Sheet()) return false;
  const std::string text = Trimmed(AText);
  auto refuse = [this](const std::string& why) {
    ShowMessage(why, "Go To");
    UpdateNameBox();
    return false;
  };
  TGoToPlace place;
  const int32_t table = ParsePlace(text, place) ? -1 : book->Tables().IndexOf(text);
  if (table >= 0) {
    // A table: its whole range on its sheet.
    const TsTable& t = book->Tables().At(size_t(table));
    const TsWorksheet* home = book->GetWorksheetByIndex(t.Sheet);
    if (!home) return refuse("The table \"" + t.Name + "\" has no sheet.");
    place.Sheet = home->GetName();
    place.Range = t.Range;
  } else if (!ParsePlace(text, place)) {
    const TsDefinedName* name = text.empty() ? nullptr : book->FindDefinedName(text, Document().SheetIndex());
    if (!name)
      return refuse("\"" + text + "\" is not a cell, a range or a defined name.");
    if (!ParsePlace(name->Formula, place))
      return refuse("The name \"" + name->Name + "\" does not refer to a block of cells (" + name->Formula + ").");
    // A name without a sheet refers to cells of the sheet it belongs to.
    if (place.Sheet.empty() && name->Scope >= 0) place.Sheet = book->GetWorksheetByIndex(name->Scope)->GetName();
  }
  TsWorksheet* sheet = Document().Sheet();
  if (!place.Sheet.empty()) {
    sheet = book->GetWorksheetByName(place.Sheet);
    if (!sheet) return refuse("There is no sheet \"" + place.Sheet + "\".");
  }
  if (place.Range.Row2 > kMaxArrayRow || place.Range.Col2 > kMaxArrayCol)
    return refuse("\"" + text + "\" lies outside the sheet (its last cell is " +
                  GetCellString(kMaxArrayRow, kMaxArrayCol, {rfRow, rfCol}) + ").");

  if (sheet != Document().Sheet()) {
    Grid->ShowWorksheet(book->GetWorksheetIndex(sheet));
    UpdateTitle();
  }
  const int32_t c1 = int32_t(place.Range.Col1) + Grid->FixedCols, r1 = int32_t(place.Range.Row1) + Grid->FixedRows;
  const int32_t c2 = int32_t(place.Range.Col2) + Grid->FixedCols, r2 = int32_t(place.Range.Row2) + Grid->FixedRows;
  if (place.Kind == TGoToPlace::Cells) {
    if (c2 >= Grid->NumCols() || r2 >= Grid->NumRows())
      Grid->GrowTo(std::max(Grid->NumCols(), c2 + 1), std::max(Grid->NumRows(), r2 + 1));
    Grid->MoveFocus(c1, r1);
    Grid->SelectBlock(c1, r1, c2, r2);
  } else {
    // Lines past the grid's end: it grows by a screenful of them at most, never to the
    // sheet's million rows; the selection still names every line asked for.
    const bool cols = place.Kind == TGoToPlace::Cols;
    const int32_t first = cols ? c1 : r1, last = cols ? c2 : r2;
    const int32_t shown = std::min(last, first + kLinesGrown) + 1;
    if (shown > (cols ? Grid->NumCols() : Grid->NumRows()))
      Grid->GrowTo(cols ? shown : Grid->NumCols(), cols ? Grid->NumRows() : shown);
    Grid->SelectLines(cols, first, last);
    Grid->MoveFocus(cols ? first : Grid->FixedCols, cols ? Grid->FixedRows : first);
  }
  if (Grid->NumCols() != FTitleCols || Grid->NumRows() != FTitleRows) UpdateTitle();
  UpdateNameBox();
  UpdateSums();
  SetActiveObject(Grid->DrawPanel);
  return true;
}

void TMainWindow::NameBoxSet(TObject*) { GoTo(NameBox->Contents()); }

void TMainWindow::GoToClick(TObject*) {
  NameBox->SelectAll();
  SetActiveObject(NameBox);
}

}  // namespace orla
