// The modal window asking for one line of text (the Rename Sheet command's new name).
#pragma once

#include <string>

#include "orla/gui/area.h"
#include "orla/gui/gadget.h"
#include "orla/gui/window.h"

namespace orla {

// A window that keeps the focus while it is open and runs its own input loop: one
// non-waiting input pass and a short pause until it closes.
class TModalWin : public TMUIWindow {
 public:
  TModalWin();
  void RunModal();

 private:
  // The toolkit takes no activation from inside a deactivation report; the loop's next pass
  // takes the focus back.
  bool FReactivate = false;
};

class TAskTextWin : public TModalWin {
 public:
  TAskTextWin();
  const char* ClassName() const override { return "TAskTextWin"; }

  // Opens with the title, prompt and preset text; returns when the window closed, true for Ok.
  bool Execute(const std::string& ATitle, const std::string& APrompt, const std::string& ADefault);
  // The field's text, also after the window closed.
  std::string GetText();

  TNotifyEvent OnOK;
  TMUIText* Prompt = nullptr;

 private:
  void OKClick(TObject* Sender);
  void CancelClick(TObject* Sender);

  TMUIString* FEdit = nullptr;
  bool FResult = false;
};

}  // namespace orla
