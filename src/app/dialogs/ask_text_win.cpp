#include "orla/app/dialogs/ask_text_win.h"

#include "orla/app/widgets/button_row.h"
#include "orla/gui/group.h"

namespace orla {

TModalWin::TModalWin() {
  OnDeactivate = [this](TObject*) { FReactivate = true; };
}

void TModalWin::RunModal() {
  FReactivate = false;
  while (Open()) {
    if (MUIApp) MUIApp->ProcessMessages();
    if (!Open()) break;
    if (FReactivate) {
      FReactivate = false;
      SetActivate(true);
    }
    tk::Delay(1);  // the clock's finest step (20 ms) stands for the 25 ms pause
  }
}

TAskTextWin::TAskTextWin() {
  SetCloseGadget(false);  // only the buttons leave the window
  SetWidth(300);
  Prompt = new TMUIText("Enter a text: ");
  Prompt->SetParent(this);
  FEdit = new TMUIString;
  FEdit->SetParent(this);
  // Return takes the text, as the Ok button does.
  FEdit->OnAcknowledge = [this](TObject* s) { OKClick(s); };
  AddOkCancelRow(
      this, "Ok", [this](TObject* s) { OKClick(s); }, [this](TObject* s) { CancelClick(s); });
}

bool TAskTextWin::Execute(const std::string& ATitle, const std::string& APrompt, const std::string& ADefault) {
  FResult = false;
  if (Open()) Close();
  SetTitle(ATitle);
  Prompt->SetContents(APrompt);
  FEdit->SetContents(ADefault);
  Show();
  // Typing replaces the preset text, as in any rename or size box.
  FEdit->SelectAll();
  SetActiveObject(FEdit);
  RunModal();
  return FResult;
}

std::string TAskTextWin::GetText() { return FEdit->Contents(); }

void TAskTextWin::OKClick(TObject*) {
  FResult = true;
  Close();
  if (OnOK) OnOK(this);
}

void TAskTextWin::CancelClick(TObject*) {
  FResult = false;
  Close();
}

}  // namespace orla
