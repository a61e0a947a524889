/*
 * Builds the search window and runs its find and replace commands on the document's search engine.
 * FindClick copies the fields into FSearch and FReplace and starts at the top of the workbook;
 * FindNextClick goes on from FoundSheet, FoundRow and FoundCol with that same copy. ShowMatch
 * stores a hit there and moves the grid to it. During a replace run the engine can call
 * ConfirmReplacement, which asks the user and sets FAsked, so that declined matches can be told
 * from no match. ShowSearch has to come first, since it supplies the document and the grid.
 */
#include "orla/app/dialogs/search_win.h"

#include "orla/document/search_commands.h"
#include "orla/gui/dialog.h"
#include "orla/gui/group.h"
#include "orla/model/addresses.h"

namespace orla {

TSearchWin::TSearchWin() {
  SetTitle("Search & Replace");
  auto* search = new TMUIGroup;
  search->SetFrameTitle("Search");
  search->SetParent(this);
  SearchEdit = new TMUIString;
  SearchEdit->SetCycleChain(1);
  SearchEdit->SetParent(search);

  auto* replace = new TMUIGroup;
  replace->SetFrameTitle("Replace");
  replace->SetParent(this);
  auto* row1 = new TMUIGroup;
  row1->SetHoriz(true);
  row1->SetFrame(0);
  row1->SetParent(replace);
  ReplaceCheck = new TMUICheckmark;
  ReplaceCheck->SetCycleChain(2);
  ReplaceCheck->OnSelected = [this](TObject* s) { ReplaceToggle(s); };
  ReplaceCheck->SetParent(row1);
  ReplaceEdit = new TMUIString;
  ReplaceEdit->SetCycleChain(3);
  // There is nothing to type until ReplaceCheck is ticked; ReplaceToggle enables the field then.
  ReplaceEdit->SetDisabled(true);
  ReplaceEdit->SetParent(row1);
  auto* row2 = new TMUIGroup;
  row2->SetHoriz(true);
  row2->SetFrame(0);
  row2->SetParent(replace);
  ReplaceAllCheck = new TMUICheckmark;
  // Shares the handler of ReplaceCheck, because the button captions depend on both boxes.
  ReplaceAllCheck->OnSelected = [this](TObject* s) { ReplaceToggle(s); };
  ReplaceAllCheck->SetParent(row2);
  (new TMUIText("Replace All"))->SetParent(row2);
  ConfirmCheck = new TMUICheckmark;
  ConfirmCheck->SetParent(row2);
  (new TMUIText("Confirmation"))->SetParent(row2);

  auto* buttons = new TMUIGroup;
  buttons->SetHoriz(true);
  buttons->SetFrame(0);
  buttons->SetParent(this);
  FindButton = new TMUIButton("Find");
  // The width is reserved for the longer captions ReplaceToggle sets later: the button starts as
  // "Find" but must also hold "Replace All".
  FindButton->SetFixWidthTxt("Replace     ");
  FindButton->OnClick = [this](TObject* s) { FindClick(s); };
  FindButton->SetParent(buttons);
  FindNextButton = new TMUIButton("Find Next");
  FindNextButton->SetFixWidthTxt("Replace Next  ");
  FindNextButton->OnClick = [this](TObject* s) { FindNextClick(s); };
  FindNextButton->SetParent(buttons);
  (new TMUIRectangle)->SetParent(buttons);
}

void TSearchWin::ShowSearch(TsDocument& ADocument, TOfficeGrid* AGrid) {
  if (Open()) Close();
  // The handler left on a previous grid captures this window, so it is cleared before another grid
  // gets one.
  if (Grid && Grid != AGrid) Grid->OnWorkbookReplaced = nullptr;
  Document = &ADocument;
  Grid = AGrid;
  // A new or loaded document frees the old workbook and engine: forget the match, which
  // points into the old workbook, and answer the new engine's questions.
  Grid->OnWorkbookReplaced = [this](TObject*) {
    Forget();
    Attach();
  };
  Attach();
  Show();
  SetActiveObject(SearchEdit);
}

// The handler belongs to one engine object, so it has to be installed again each time the workbook
// and its engine are replaced.
void TSearchWin::Attach() {
  if (!Grid || !Document || !Document->SearchEngine()) return;
  Document->SearchEngine()->OnConfirmReplacement = [this](TsSearchEngine* e, TsWorksheet* sheet, uint32_t row,
                                                    uint32_t col, const std::string& s, const std::string& r,
                                                    TsReplaceAnswer& a) {
    ConfirmReplacement(e, sheet, row, col, s, r, a);
  };
}

// A null FoundSheet is what makes FindNextClick return at once; row and column mean nothing
// without it.
void TSearchWin::Forget() {
  FoundSheet = nullptr;
  FoundRow = 0;
  FoundCol = 0;
}

bool TSearchWin::IsReplace() { return ReplaceCheck->Selected(); }

void TSearchWin::ReplaceToggle(TObject*) {
  const bool replace = IsReplace();
  ReplaceEdit->SetDisabled(!replace);
  // Replace All counts only while ReplaceCheck is ticked too. One run then takes all matches, so
  // the button for the next one is hidden.
  if (replace && ReplaceAllCheck->Selected()) {
    FindButton->SetContents("Replace All");
    FindNextButton->SetContents("Replace Next");
    FindNextButton->SetShowMe(false);
  } else if (replace) {
    FindButton->SetContents("Replace");
    FindNextButton->SetContents("Replace Next");
    FindNextButton->SetShowMe(true);
  } else {
    FindButton->SetContents("Find");
    FindNextButton->SetContents("Find Next");
    FindNextButton->SetShowMe(true);
  }
}

// The sheet is switched first, because the current cell is set on the sheet the grid shows. Sheet
// coordinates count from 0 and the grid's from 1: Row 4, Col 2 becomes grid row 5, column 3, which
// is C5.
void TSearchWin::GoTo(TsWorksheet* Sheet, uint32_t Row, uint32_t Col) {
  if (Sheet && Sheet != Document->Sheet()) Grid->ShowWorksheet(Document->Workbook()->GetWorksheetIndex(Sheet));
  Grid->SetAllSelected(false);
  Grid->SetCurrentCell(static_cast<int32_t>(Col) + 1, static_cast<int32_t>(Row) + 1);
}

void TSearchWin::AfterReplace() { Grid->RedrawAll(); }

void TSearchWin::ShowMatch(bool Replaced, TsWorksheet* Sheet, uint32_t Row, uint32_t Col) {
  FoundSheet = Sheet;
  FoundRow = Row;
  FoundCol = Col;
  if (Replaced) AfterReplace();
  GoTo(Sheet, Row, Col);
}

void TSearchWin::FindClick(TObject*) {
  if (!Grid || !Document || !Document->SearchEngine()) return;
  // Dropped before the run, so a search without a hit leaves Find Next nothing to go on from.
  Forget();
  FSearch = TsSearchParams{};
  FSearch.FindText = SearchEdit->Contents();
  FSearch.Flags = TsSearchFlags{};
  FSearch.Flags.Include(sfFromStart);
  FSearch.Scope = ssWorkbook;
  FReplace = TsReplaceParams{};
  FReplace.ReplaceWith = ReplaceEdit->Contents();
  if (ReplaceAllCheck->Selected()) FReplace.Flags.Include(rpReplaceAll);
  if (ConfirmCheck->Selected()) FReplace.Flags.Include(rpConfirm);

  TsWorksheet* sheet = nullptr;
  uint32_t row = 0, col = 0;
  const bool replace = IsReplace();
  // Cleared before each run; ConfirmReplacement sets it from inside ReplaceText.
  FAsked = false;
  const bool found = replace ? ReplaceText(*Document, FSearch, FReplace, false, sheet, row, col)
                             : Document->SearchEngine()->FindFirst(FSearch, sheet, row, col);
  if (found) {
    ShowMatch(replace, sheet, row, col);
  } else if (FAsked) {
    // Matches were declined, not missing: a declined one is where Replace Next goes on.
    if (sheet) ShowMatch(false, sheet, row, col);
  } else {
    ShowMessage("Nothing found.", "Message");
  }
}

// Works with FSearch and FReplace as FindClick left them, so new text or a changed Replace All or
// Confirmation box counts only from the next FindClick. The Replace box alone is read afresh.
void TSearchWin::FindNextClick(TObject*) {
  if (!FoundSheet || !Grid || !Document || !Document->SearchEngine()) return;
  // The copies go in as the starting point and come back as the match, so the remembered position
  // stays as it was until the outcome is known.
  TsWorksheet* sheet = FoundSheet;
  uint32_t row = FoundRow, col = FoundCol;
  const bool replace = IsReplace();
  FAsked = false;
  const bool found = replace ? ReplaceText(*Document, FSearch, FReplace, true, sheet, row, col)
                             : Document->SearchEngine()->FindNext(FSearch, sheet, row, col);
  if (found) {
    ShowMatch(replace, sheet, row, col);
  } else if (FAsked && sheet) {
    ShowMatch(false, sheet, row, col);
  } else if (FAsked) {
    // Questions were asked but no position came back: the run has ended, and the user, who has
    // just answered, gets no message.
    Forget();
  } else {
    ShowMessage("No more matches found", "Message");
    Forget();
  }
}

void TSearchWin::ConfirmReplacement(TsSearchEngine*, TsWorksheet* Sheet, uint32_t Row, uint32_t Col,
                                    const std::string& SearchText, const std::string& ReplaceText,
                                    TsReplaceAnswer& Answer) {
  // The cell asked about, on its own sheet, becomes the current cell.
  FAsked = true;
  GoTo(Sheet, Row, Col);
  // Buttons count from 1 at the left, so 1 is Yes and 2 is No; every other result cancels. The row
  // is widened before 1 is added, so the largest 32-bit row cannot wrap to 0.
  const int32_t r = MessageBox("Search & Replace",
                               "Replace \"" + SearchText + "\" with \"" + ReplaceText + "\" in cell " +
                                   GetColString(Col) + std::to_string(uint64_t{Row} + 1),
                               {"Yes", "No", "Cancel"});
  Answer = r == 1 ? caReplace : r == 2 ? caSkip : caCancel;
}

}  // namespace orla
