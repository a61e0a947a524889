/*
 * Asks for a sort direction and up to three criteria and turns the answers into sort keys. Execute
 * stores the block and runs the window; afterwards GetSortParams reads the choices from the
 * gadgets. FIndexes lists the block's columns or rows, and entry n of a cycle stands for
 * FIndexes[n - 1], entry 0 being "Nothing". The next criterion appears once the one before it has
 * a choice, and a hidden one yields no key.
 */
#include "orla/app/dialogs/sort_win.h"

#include <string>

#include "orla/app/dialogs/ask_text_win.h"
#include "orla/app/widgets/button_row.h"
#include "orla/gui/dialog.h"
#include "orla/model/addresses.h"

namespace orla {

TSortWin::TSortWin() {
  auto* top = new TMUIGroup;
  top->SetHoriz(true);
  top->SetParent(this);
  (new TMUIRectangle)->SetParent(top);
  DirectionRadio = new TMUIRadio;
  DirectionRadio->SetFrame(0);
  DirectionRadio->SetHoriz(true);
  DirectionRadio->SetEntries({"by Column ", "by Row "});
  DirectionRadio->SetActive(0);
  DirectionRadio->OnActiveChange = [this](TObject* s) { DirectionChange(s); };
  DirectionRadio->SetParent(top);
  (new TMUIRectangle)->SetParent(top);

  for (int i = 0; i < 3; ++i) {
    auto* g = new TMUIGroup;
    g->SetFrameTitle(std::to_string(i + 1) + ". sort criterion");
    g->SetHoriz(true);
    g->SetParent(this);
    CriterionGroups[i] = g;
    // A group of its own for the cycle: a rebuilt cycle then lands in front of the order radio and
    // not at the end of the criterion.
    CriterionInner[i] = new TMUIGroup;
    CriterionInner[i]->SetFrame(0);
    CriterionInner[i]->SetParent(g);
    OrderRadios[i] = new TMUIRadio;
    OrderRadios[i]->SetFrame(0);
    OrderRadios[i]->SetHoriz(true);
    OrderRadios[i]->SetEntries({"Ascending", "Descending"});
    OrderRadios[i]->SetActive(0);
    OrderRadios[i]->SetParent(g);
    CaseChecks[i] = new TMUICheckmark;
    CaseChecks[i]->SetSelected(false);
    CaseChecks[i]->SetParent(g);
    (new TMUIText("Case sensitive"))->SetParent(g);
  }

  auto closeWith = [this](bool result) {
    return [this, result](TObject*) {
      FResult = result;
      Close();
    };
  };
  // Return sorts, as Ok does.
  SetDefaultObject(AddOkCancelRow(this, "Ok", closeWith(true), closeWith(false)));
}

bool TSortWin::Execute(int32_t ARow1, int32_t ACol1, int32_t ARow2, int32_t ACol2) {
  if (ARow1 == ARow2 && ACol1 == ACol2) {
    ShowMessage("Select range to sort.", "Message");
    return false;
  }
  FResult = false;
  FRow1 = ARow1;
  FCol1 = ACol1;
  FRow2 = ARow2;
  FCol2 = ACol2;
  // Called directly, because the cycles must list the new block even when the direction stays the
  // same.
  DirectionChange(nullptr);
  // GetColString counts columns from 0, the block from 1: rows 2 to 9 of columns 2 to 4 give "Sort
  // B2:D9".
  SetTitle("Sort " + GetColString(static_cast<uint32_t>(ACol1 - 1)) + std::to_string(ARow1) + ":" +
           GetColString(static_cast<uint32_t>(ACol2 - 1)) + std::to_string(ARow2));
  Show();
  RunModal();
  return FResult;
}

void TSortWin::FreeCycle(int32_t AIndex) {
  delete CriterionCycles[AIndex];  // detaches and disposes its toolkit object
  // Cleared so that GetSortParams skips the slot and a second call deletes nothing.
  CriterionCycles[AIndex] = nullptr;
}

void TSortWin::DirectionChange(TObject*) {
  // The toolkit wants children of an open window added or removed between InitChange and
  // ExitChange.
  InitChange();
  for (int i = 0; i < 3; ++i) {
    CriterionGroups[i]->SetShowMe(false);
    FreeCycle(i);
  }
  FIndexes.clear();
  if (DirectionRadio->Active() == 1) {
    for (int32_t r = FRow1; r <= FRow2; ++r) FIndexes.push_back(r);
  } else {
    for (int32_t c = FCol1; c <= FCol2; ++c) FIndexes.push_back(c);
  }
  BuildCriterion(0);
  ExitChange();
}

// Makes the cycle anew, so the criterion starts at "Nothing" again. Sorting columns 2 to 4 gives
// the entries Nothing, Column B, Column C, Column D.
void TSortWin::BuildCriterion(int32_t AIndex) {
  if (AIndex < 0 || AIndex > 2) return;
  FreeCycle(AIndex);
  auto* cycle = new TMUICycle;
  // Tells CriterionChange which criterion the cycle belongs to.
  cycle->Tag = AIndex;
  const bool byRow = DirectionRadio->Active() == 1;
  TStringArray entries;
  entries.reserve(FIndexes.size() + 1);
  entries.push_back("Nothing");
  for (int32_t v : FIndexes)
    entries.push_back(byRow ? "Row " + std::to_string(v) : "Column " + GetColString(static_cast<uint32_t>(v - 1)));
  cycle->SetEntries(entries);
  cycle->OnActiveChange = [this](TObject* s) { CriterionChange(s); };
  cycle->SetParent(CriterionInner[AIndex]);
  CriterionCycles[AIndex] = cycle;
  CriterionGroups[AIndex]->SetShowMe(true);
}

void TSortWin::CriterionChange(TObject* Sender) {
  auto* cycle = dynamic_cast<TMUICycle*>(Sender);
  if (!cycle) return;
  InitChange();
  const int32_t i = cycle->Tag;
  if (cycle->Active() > 0) {
    // The next criterion is rebuilt even when it is already shown, which drops the choice made
    // there.
    if (i < 2) BuildCriterion(i + 1);
  } else {
    // The later cycles are only hidden and keep their choice, so GetSortParams has to check
    // visibility.
    for (int32_t j = i + 1; j < 3; ++j) CriterionGroups[j]->SetShowMe(false);
  }
  ExitChange();
}

void TSortWin::GetSortParams(TsSortParams& AParams) {
  AParams.SortByCols = DirectionRadio->Active() == 0;
  AParams.Priority = spNumAlpha;
  for (int i = 0; i < 3; ++i) {
    TMUICycle* cycle = CriterionCycles[i];
    if (!cycle || !CriterionGroups[i]->ShowMe()) continue;
    const int32_t a = cycle->Active();
    if (a <= 0 || a > static_cast<int32_t>(FIndexes.size())) continue;
    TsSortKey key;
    // From a 1-based grid number to the 0-based sheet index: with columns 2 to 4 listed, entry 2
    // is Column C, FIndexes[1] is 3 and the key gets 2.
    key.ColRowIndex = FIndexes[a - 1] - 1;
    if (OrderRadios[i]->Active() == 1) key.Options.Include(ssoDescending);
    // The box asks for the opposite of the option, so an unticked box adds it.
    if (!CaseChecks[i]->Selected()) key.Options.Include(ssoCaseInsensitive);
    AParams.Keys.push_back(key);
  }
}

}  // namespace orla
