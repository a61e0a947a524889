// The Help menu's About box: the program's name, version and what the application object
// says of it.
#include <string>

#include "orla/app/window/main_window.h"
#include "orla/gui/base.h"
#include "orla/gui/dialog.h"
#include "orla_version.h"

namespace orla {

std::string AboutText() {
  std::string text = std::string("ORLA ") + ORLA_VERSION;
  if (MUIApp) {
    if (!MUIApp->Description().empty()) text += "\n" + MUIApp->Description();
    if (!MUIApp->Copyright().empty()) text += "\n\n" + MUIApp->Copyright();
  }
  return text;
}

void TMainWindow::AboutClick(TObject*) { ShowMessage(AboutText(), "About ORLA"); }

}  // namespace orla
