#include "orla/app/dialogs/insert_cells_win.h"

#include "orla/app/widgets/button_row.h"

namespace orla {

namespace {

TMUIRadio* ChoiceRadio(TMUINotify* parent, const char* vertical, const char* horizontal) {
  auto* r = new TMUIRadio;
  r->SetFrameTitle("Selection");
  r->SetEntries({vertical, horizontal, "Entire row", "Entire column"});
  r->SetActive(0);
  r->SetParent(parent);
  return r;
}

}  // namespace

TInsertCellsWin::TInsertCellsWin() {
  SetCloseGadget(false);  // only the buttons leave the window
  // Entries are fixed once the toolkit made a radio: one radio per question.
  InsertChoices = ChoiceRadio(this, "Shift cells down", "Shift cells right");
  DeleteChoices = ChoiceRadio(this, "Shift cells up", "Shift cells left");
  auto closeWith = [this](bool result) {
    return [this, result](TObject*) {
      FResult = result;
      Close();
    };
  };
  // Return confirms, as OK does.
  SetDefaultObject(AddOkCancelRow(this, "OK", closeWith(true), closeWith(false)));
}

int32_t TInsertCellsWin::Execute(bool ADelete, TChoice APreset) {
  FResult = false;
  if (Open()) Close();
  SetTitle(ADelete ? "Delete Cells" : "Insert Cells");
  TMUIRadio* shown = ADelete ? DeleteChoices : InsertChoices;
  InsertChoices->SetShowMe(!ADelete);
  DeleteChoices->SetShowMe(ADelete);
  shown->SetActive(APreset);
  Show();
  RunModal();
  return FResult ? shown->Active() : -1;
}

}  // namespace orla
