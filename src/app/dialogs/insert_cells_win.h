// The modal window asking how Insert Cells... and Delete Cells... move the cells around the
// selection: shift them down (up) or right (left), or change entire rows or columns.
#pragma once

#include "orla/app/dialogs/ask_text_win.h"
#include "orla/gui/group.h"

namespace orla {

class TInsertCellsWin : public TModalWin {
 public:
  enum TChoice { icShiftVertical = 0, icShiftHorizontal, icEntireRow, icEntireColumn };

  TInsertCellsWin();
  const char* ClassName() const override { return "TInsertCellsWin"; }

  // Opens for insertion (or deletion) with the choice preset; returns when the window closed:
  // the choice for OK, -1 for Cancel.
  int32_t Execute(bool ADelete, TChoice APreset = icShiftVertical);

  // The choices of insertion and of deletion; the window shows the one it asks.
  TMUIRadio* InsertChoices = nullptr;
  TMUIRadio* DeleteChoices = nullptr;

 private:
  bool FResult = false;
};

}  // namespace orla
