/*
 * Takes one picture out of a sheet's list and records closures for undo and redo that find the
 * sheet again by index each time, so ADoc must outlive its history.
 */
#include "orla/document/picture_commands.h"

#include <memory>

#include "orla/model/edit_history.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

bool DeletePicture(TsDocument& ADoc, TsWorksheet* ASheet, int32_t AIndex) {
  TsWorkbook* book = ADoc.Workbook();
  // A null ASheet or a null workbook gives -1, and the test below then returns before ASheet is
  // dereferenced.
  const int32_t sheetIndex = ASheet && book ? book->GetWorksheetIndex(ASheet) : -1;
  if (sheetIndex < 0 || AIndex < 0 || AIndex >= ASheet->GetImageCount()) return false;
  // Copied before the removal, since undo builds a new TsImage from this copy.
  const TsImage picture = ASheet->GetImage(AIndex);
  ASheet->RemoveImage(AIndex);
  ADoc.SetModified(true);
  // By index: the steps between keep the sheets and the other pictures where they were.
  if (ADoc.History())
    ADoc.History()->RecordCustom(
        "Delete Picture",
        [&ADoc, sheetIndex, AIndex, picture] {
          TsWorksheet* s = ADoc.Workbook()->GetWorksheetByIndex(sheetIndex);
          if (!s) return;
          // Clamped to the list's end: with AIndex 3 and two pictures left, the picture goes in at
          // 2.
          const auto at = static_cast<size_t>(std::min(AIndex, s->GetImageCount()));
          s->Images.insert(s->Images.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<TsImage>(picture));
          ADoc.SetModified(true);
        },
        [&ADoc, sheetIndex, AIndex] {
          TsWorksheet* s = ADoc.Workbook()->GetWorksheetByIndex(sheetIndex);
          if (s && AIndex < s->GetImageCount()) s->RemoveImage(AIndex);
          ADoc.SetModified(true);
        },
        sizeof(TsImage) + picture.AltText.size() + picture.HyperlinkTarget.size());
  return true;
}

}  // namespace orla
