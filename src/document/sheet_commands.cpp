#include "orla/document/sheet_commands.h"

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
  if (!ASel.Sheet || book->GetWorksheetIndex(ASel.Sheet) < 0 || ADoc.SheetCount() < 2) return false;
  TsEditHistory* history = ADoc.History();
  if (history) history->BeginRemoveSheet("Remove Sheet", ASel.Sheet);
  try {
    book->RemoveWorksheet(ASel.Sheet);
  } catch (...) {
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

}  // namespace orla
