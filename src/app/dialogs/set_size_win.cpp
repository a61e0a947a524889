/*
 * Edits two counts in number fields and leaves their use to the OnOK and OnAuto handlers. ShowSize
 * keeps the starting counts, which Revert puts back. The accessors hold values at 2 or more in
 * both directions, so a caller never reads less.
 */
#include "orla/app/dialogs/set_size_win.h"

#include <algorithm>

#include "orla/gui/group.h"

namespace orla {

namespace {

TMUIString* SizeField(TMUIGroup* parent, int32_t chain) {
  auto* s = new TMUIString;
  // With digits alone no minus sign can be typed; 0 and 1 still can, and the accessors raise them.
  s->SetAccept("0123456789");
  s->SetFormat(2);  // right-aligned
  s->SetIntegerValue(0);
  s->SetCycleChain(chain);
  s->SetParent(parent);
  return s;
}

TMUIButton* Button(TMUIGroup* parent, const std::string& caption, int32_t chain, TNotifyEvent click) {
  auto* b = new TMUIButton(caption);
  b->SetCycleChain(chain);
  b->OnClick = std::move(click);
  b->SetParent(parent);
  return b;
}

}  // namespace

TSetSizeWin::TSetSizeWin() {
  SetTitle("Set Size");
  auto* table = new TMUIGroup;
  table->SetHoriz(true);
  table->SetColumns(3);
  table->SetParent(this);
  (new TMUIText("Columns: "))->SetParent(table);
  FColsEdit = SizeField(table, 1);
  // Chain 0 keeps Auto and Revert out of the Tab order, which runs columns, rows, OK, Cancel.
  Button(table, "Auto", 0, [this](TObject* s) { AutoClick(s); });
  (new TMUIText("Rows: "))->SetParent(table);
  FRowsEdit = SizeField(table, 2);
  Button(table, "Revert", 0, [this](TObject* s) { RevertClick(s); });

  auto* buttons = new TMUIGroup;
  buttons->SetHoriz(true);
  buttons->SetParent(this);
  Button(buttons, "OK", 3, [this](TObject* s) { OKClick(s); });
  Button(buttons, "Cancel", 4, [this](TObject* s) { CancelClick(s); });
}

void TSetSizeWin::ShowSize(int32_t ACols, int32_t ARows) {
  if (Open()) Close();
  FStartCols = ACols;
  FStartRows = ARows;
  SetColumns(ACols);
  SetRows(ARows);
  Show();
}

// A typed 1 reads as 2 here, though the field goes on showing 1.
int32_t TSetSizeWin::Columns() { return std::max(FColsEdit->IntegerValue(), 2); }
void TSetSizeWin::SetColumns(int32_t v) { FColsEdit->SetIntegerValue(std::max(v, 2)); }
int32_t TSetSizeWin::Rows() { return std::max(FRowsEdit->IntegerValue(), 2); }
void TSetSizeWin::SetRows(int32_t v) { FRowsEdit->SetIntegerValue(std::max(v, 2)); }

void TSetSizeWin::OKClick(TObject*) {
  // Closed before the handler runs; the fields live on, so the handler can read the counts from
  // the sender.
  Close();
  if (OnOK) OnOK(this);
}

void TSetSizeWin::CancelClick(TObject*) { Close(); }

void TSetSizeWin::AutoClick(TObject*) {
  if (OnAuto) OnAuto(this);
}

void TSetSizeWin::RevertClick(TObject*) {
  SetColumns(FStartCols);
  SetRows(FStartRows);
}

}  // namespace orla
