// The modal window asking how to sort a block: by columns or rows and up to three criteria.
#pragma once

#include <array>
#include <vector>

#include "orla/app/dialogs/ask_text_win.h"
#include "orla/gui/area.h"
#include "orla/gui/group.h"
#include "orla/gui/image.h"
#include "orla/gui/window.h"
#include "orla/model/edit_types.h"

namespace orla {

class TSortWin : public TModalWin {
 public:
  TSortWin();
  const char* ClassName() const override { return "TSortWin"; }

  // The block in grid numbers (equal to the sheet's 1-based ones). A one-cell block gets a
  // message and no window. True for Ok.
  bool Execute(int32_t ARow1, int32_t ACol1, int32_t ARow2, int32_t ACol2);
  // AParams arrives with no keys.
  void GetSortParams(TsSortParams& AParams);

  TMUIRadio* DirectionRadio = nullptr;
  std::array<TMUIGroup*, 3> CriterionGroups{};
  std::array<TMUIGroup*, 3> CriterionInner{};
  std::array<TMUICycle*, 3> CriterionCycles{};
  std::array<TMUIRadio*, 3> OrderRadios{};
  std::array<TMUICheckmark*, 3> CaseChecks{};

 private:
  void DirectionChange(TObject* Sender);
  void CriterionChange(TObject* Sender);
  void BuildCriterion(int32_t AIndex);
  void FreeCycle(int32_t AIndex);

  bool FResult = false;
  int32_t FRow1 = 0, FCol1 = 0, FRow2 = 0, FCol2 = 0;
  std::vector<int32_t> FIndexes;
};

}  // namespace orla
