// The modal window of Format as Table: the range the table takes (editable), whether its first
// row holds the column names, and whether it gets a totals row.
#pragma once

#include <string>

#include "orla/app/dialogs/ask_text_win.h"
#include "orla/gui/image.h"

namespace orla {

class TTableWin : public TModalWin {
 public:
  TTableWin();
  const char* ClassName() const override { return "TTableWin"; }

  // Opens with the range text and the headers box ticked; returns when the window closed,
  // true for OK.
  bool Execute(const std::string& ARange, bool AHeaders = true);

  TMUIString* RangeEdit = nullptr;
  TMUICheckmark* HeadersCheck = nullptr;
  TMUICheckmark* TotalsCheck = nullptr;

 private:
  bool FResult = false;
};

}  // namespace orla
