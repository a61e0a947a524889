/*
 * Builds the window once and reuses it: Execute refills the fields, waits for a button and reports
 * whether it was OK. The range text is passed on as typed; after a true result the caller reads it
 * and both boxes from the public fields.
 */
#include "orla/app/dialogs/table_win.h"

#include "orla/app/widgets/button_row.h"
#include "orla/gui/group.h"

namespace orla {

TTableWin::TTableWin() {
  SetCloseGadget(false);  // only the buttons leave the window
  SetTitle("Format as Table");
  auto* where = new TMUIGroup;
  where->SetFrameTitle("Where is the data for your table?");
  where->SetParent(this);
  RangeEdit = new TMUIString;
  RangeEdit->SetCycleChain(1);
  RangeEdit->SetMaxLen(300);
  RangeEdit->SetParent(where);
  // Makes one line with a box and its label; the rectangle at the end takes the spare width and
  // keeps both at the left.
  auto row = [this](const char* label, int32_t chain) {
    auto* g = new TMUIGroup;
    g->SetHoriz(true);
    g->SetFrame(0);
    g->SetParent(this);
    auto* check = new TMUICheckmark;
    check->SetCycleChain(chain);
    check->SetParent(g);
    (new TMUIText(label))->SetParent(g);
    (new TMUIRectangle)->SetParent(g);
    return check;
  };
  HeadersCheck = row("My table has headers", 2);
  TotalsCheck = row("Totals row", 3);
  auto closeWith = [this](bool result) {
    return [this, result](TObject*) {
      FResult = result;
      Close();
    };
  };
  // Return confirms, as OK does.
  SetDefaultObject(AddOkCancelRow(this, "OK", closeWith(true), closeWith(false)));
}

bool TTableWin::Execute(const std::string& ARange, bool AHeaders) {
  FResult = false;
  if (Open()) Close();
  RangeEdit->SetContents(ARange);
  HeadersCheck->SetSelected(AHeaders);
  // Set on each opening, so a tick from the previous use does not carry over.
  TotalsCheck->SetSelected(false);
  Show();
  RunModal();
  return FResult;
}

}  // namespace orla
