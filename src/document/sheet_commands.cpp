/*
 * Changes the workbook's sheets, their order, names and visibility, and keeps the undo history,
 * the shown sheet and the modified flag in step. Add, rename, move and hide change the model first
 * and record afterwards, so a change that throws leaves no step behind. Removal instead opens its
 * step first and then ends or cancels it. The history may be null; the commands then work without
 * undo.
 */
#include "orla/document/sheet_commands.h"

#include "orla/base/exceptions.h"
#include "orla/model/edit_history.h"

namespace orla {

TsWorksheet* AddSheet(TsDocument& ADoc) {
  TsWorksheet* sheet = ADoc.Workbook()->AddWorksheet("New Worksheet", true);
  if (ADoc.History()) ADoc.History()->RecordAddSheet("Add Sheet", sheet);
  ADoc.ShowSheet(sheet);
  ADoc.SetModified(true);
  return sheet;
}

bool RemoveSheet(TsDocument& ADoc, const TsSelection& ASel) {
  TsWorkbook* book = ADoc.Workbook();
  // The index test also refuses a sheet that is not in this workbook.
  if (!ASel.Sheet || book->GetWorksheetIndex(ASel.Sheet) < 0 || ADoc.SheetCount() < 2) return false;
  TsEditHistory* history = ADoc.History();
  // The history gets the sheet while it is still in the workbook; ASel.Sheet is not used after
  // RemoveWorksheet.
  if (history) history->BeginRemoveSheet("Remove Sheet", ASel.Sheet);
  try {
    book->RemoveWorksheet(ASel.Sheet);
  } catch (...) {
    // A failed removal must not leave the step open for later edits to fall into.
    if (history) history->CancelStep();
    throw;
  }
  if (history) history->EndStep();
  // The removed sheet may have been the shown one.
  ADoc.ShowSheet(-1);
  ADoc.SetModified(true);
  return true;
}

bool RenameSheet(TsDocument& ADoc, const TsSelection& ASel, const std::string& AName) {
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet) return false;
  const std::string before = sheet->GetName();
  sheet->SetName(AName);
  // Compared after the write, so a name that SetName leaves as it was makes no step and no
  // modified flag.
  if (sheet->GetName() == before) return false;
  ADoc.SetModified(true);
  if (ADoc.History()) ADoc.History()->RecordRenameSheet("Rename Sheet", sheet, before);
  return true;
}

bool MoveSheet(TsDocument& ADoc, int32_t AFrom, int32_t ATo) {
  if (AFrom == ATo) return false;
  ADoc.Workbook()->MoveWorksheet(AFrom, ATo);
  if (ADoc.History()) ADoc.History()->RecordMoveSheet("Move Sheet", AFrom, ATo);
  ADoc.SetModified(true);
  return true;
}

bool SheetHidden(const TsWorksheet* ASheet) {
  return ASheet && (ASheet->Options.Contains(soHidden) || ASheet->Options.Contains(soVeryHidden));
}

namespace {

// The sheet hidden or shown; a hidden shown sheet gives way, a sheet shown again is shown.
void ApplyHidden(TsDocument& ADoc, TsWorksheet* ASheet, bool AHide) {
  if (AHide) {
    ASheet->Options.Include(soHidden);
  } else {
    // Both flags go, since SheetHidden counts either one as hidden.
    ASheet->Options.Exclude(soHidden);
    ASheet->Options.Exclude(soVeryHidden);
  }
  if (!AHide)
    ADoc.ShowSheet(ASheet);
  else if (ADoc.Sheet() == ASheet)
    ADoc.ShowSheet(-1);
}

}  // namespace

bool SetSheetHidden(TsDocument& ADoc, TsWorksheet* ASheet, bool AHide) {
  TsWorkbook* book = ADoc.Workbook();
  const int32_t index = ASheet ? book->GetWorksheetIndex(ASheet) : -1;
  // A very hidden sheet already counts as hidden, so hiding it changes nothing.
  if (index < 0 || SheetHidden(ASheet) == AHide) return false;
  if (AHide) {
    int32_t visible = 0;
    // ASheet is itself visible here, so the count needs one more sheet and stops at two.
    for (int32_t i = 0; i < book->GetWorksheetCount() && visible < 2; ++i)
      if (!SheetHidden(book->GetWorksheetByIndex(i))) ++visible;
    if (visible < 2)
      throw EReVuriradedoz("The sheet \"" + ASheet->GetName() +
                           "\" is the only visible one: a workbook shows at least one sheet.");
  }
  ApplyHidden(ADoc, ASheet, AHide);
  ADoc.SetModified(true);
  // By index: the steps between keep the sheets where they were.
  if (ADoc.History())
    ADoc.History()->RecordCustom(
        AHide ? "Hide Sheet" : "Show Sheet",
        [&ADoc, index, AHide] {
          if (TsWorksheet* s = ADoc.Workbook()->GetWorksheetByIndex(index)) ApplyHidden(ADoc, s, !AHide);
        },
        [&ADoc, index, AHide] {
          if (TsWorksheet* s = ADoc.Workbook()->GetWorksheetByIndex(index)) ApplyHidden(ADoc, s, AHide);
        });
  return true;
}

}  // namespace orla
