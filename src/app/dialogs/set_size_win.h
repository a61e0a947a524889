// The modeless window that edits the grid's column and row counts (headers included).
#pragma once

#include "orla/gui/area.h"
#include "orla/gui/gadget.h"
#include "orla/gui/window.h"

namespace orla {

class TSetSizeWin : public TMUIWindow {
 public:
  TSetSizeWin();
  const char* ClassName() const override { return "TSetSizeWin"; }

  // Closes the window when open, keeps the values for Revert, fills the fields and opens.
  void ShowSize(int32_t ACols, int32_t ARows);
  // Below 2 reads and writes as 2.
  int32_t Columns();
  void SetColumns(int32_t v);
  int32_t Rows();
  void SetRows(int32_t v);

  TNotifyEvent OnOK;    // after OK closed the window
  TNotifyEvent OnAuto;  // Auto: the handler writes its proposal into the fields

 private:
  void OKClick(TObject* Sender);
  void CancelClick(TObject* Sender);
  void AutoClick(TObject* Sender);
  void RevertClick(TObject* Sender);

  int32_t FStartCols = 2, FStartRows = 2;
  TMUIString* FColsEdit = nullptr;
  TMUIString* FRowsEdit = nullptr;
};

}  // namespace orla
