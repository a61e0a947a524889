/*
 * Shows modal requesters through the toolkit and turns the answers into plain values. Both message
 * functions end in Request, which ties the requester to the main window when there is one.
 * TFileDialog::Execute takes its public fields as the initial state, runs the file requester and
 * writes the choice back into the same fields, so the next run starts from the last choice. Its
 * tag lists carry raw pointers, so the strings, the hook and the filter list must stay alive until
 * the requester returns.
 */
#include "orla/gui/dialog.h"

#include <QDir>

#include <algorithm>

#include "orla/gui/window.h"

namespace orla {

namespace {
int32_t Request(const std::string& title, const std::string& text, const std::string& buttons) {
  tk::Object* app = nullptr;
  tk::Object* win = nullptr;
  // Both objects stay null until a main window exists; the application is not passed without its
  // window.
  if (MUIApp && MUIApp->MainWindow) {
    app = MUIApp->MUIObj;
    win = MUIApp->MainWindow->MUIObj;
  }
  // The text goes as it is: the stand-in never treats it as a format.
  return tk::MUI_RequestA(app, win, 0, title.c_str(), buttons.c_str(), text.c_str());
}
}  // namespace

void ShowMessage(const std::string& AText, const std::string& ATitle) { Request(ATitle, AText, "OK"); }

int32_t MessageBox(const std::string& ATitle, const std::string& AText, const TStringArray& AButtons) {
  std::string buttons = "OK";
  // The labels go into one string split by "|": {"Yes", "No"} becomes "Yes|No".
  for (size_t i = 0; i < AButtons.size(); ++i) {
    if (i == 0)
      buttons = AButtons[0];
    else
      buttons += "|" + AButtons[i];
  }
  return Request(ATitle, AText, buttons);
}

std::string JoinDrawer(const std::string& drawer, const std::string& file) {
  // A drawer ending in ":" is a directory whose name ends so; only "/" separates.
  if (!file.empty() && file.front() == '/') return file;
  // An empty drawer adds no "/", which would turn a relative name into one at the root.
  if (drawer.empty() || drawer.back() == '/') return drawer + file;
  return drawer + "/" + file;
}

// FileName and FilterIndex change only after a confirmed choice, but Directory may already be
// filled in when the user cancels.
bool TFileDialog::Execute() {
  Filenames.clear();
  // Refresh messages reach the application while the requester covers its windows.
  THookRecord refresh;
  refresh.h_Data = this;
  refresh.h_Entry = [](tk::Hook*, tk::Object*, void*) -> IPTR {
    TMUIRootClass::Guarded([] {
      if (MUIApp) MUIApp->CheckRefresh();
    });
    return 0;
  };
  TATagList alloc;
  if (MUIApp && MUIApp->MainWindow) alloc.AddTag(tk::ASLFR_Window, reinterpret_cast<IPTR>(MUIApp->MainWindow->WindowPtr()));
  if (MUIApp) alloc.AddTag(tk::ASLFR_UserData, reinterpret_cast<IPTR>(MUIApp->MUIObj));
  alloc.AddTag(tk::ASLFR_IntuiMsgFunc, reinterpret_cast<IPTR>(static_cast<tk::Hook*>(&refresh)));
  tk::FileRequester* req = tk::MUI_AllocAslRequest(tk::ASL_FileRequest, alloc.GetTagPointer());
  if (!req) return false;
  // Frees the requester on every return below. It is declared after refresh and so destroyed
  // before it: the requester is gone before the hook it was given.
  struct Free {
    tk::FileRequester* r;
    ~Free() { tk::MUI_FreeAslRequest(r); }
  } freeReq{req};

  TATagList tags;
  tags.AddTag(tk::ASLFR_DoSaveMode, SaveMode ? 1 : 0);
  tags.AddTag(tk::ASLFR_TitleText, reinterpret_cast<IPTR>(TitleText.c_str()));
  // Only "/" separates a drawer from a file here (":" may be part of a file name), so the
  // drawer of a name is the text up to its last "/".
  const size_t slash = FileName.rfind('/');
  // A given Directory wins over the drawer in FileName. The "/" is kept: "/a.ods" gives "/", not
  // an empty drawer that would become the current directory below.
  if (Directory.empty() && !FileName.empty()) Directory = slash == std::string::npos ? "" : FileName.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  if (!file.empty()) tags.AddTag(tk::ASLFR_InitialFile, reinterpret_cast<IPTR>(file.c_str()));
  if (Directory.empty()) Directory = QDir::currentPath().toStdString();
  tags.AddTag(tk::ASLFR_InitialDrawer, reinterpret_cast<IPTR>(Directory.c_str()));
  if (!Pattern.empty()) {
    tags.AddTag(tk::ASLFR_DoPatterns, 1);
    tags.AddTag(tk::ASLFR_InitialPattern, reinterpret_cast<IPTR>(Pattern.c_str()));
  }
  if (!TitleText.empty()) tags.AddTag(tk::ASLFR_TitleText, reinterpret_cast<IPTR>(TitleText.c_str()));
  if (!SaveMode) tags.AddTag(tk::ASLFR_DoMultiSelect, MultiSelect ? 1 : 0);
  tk::FileFilters filters;
  for (const TFileFilter& f : Filters) filters.push_back({f.Label, f.Pattern});
  if (!filters.empty()) {
    tags.AddTag(tk::ASLFR_FilterList, reinterpret_cast<IPTR>(&filters));
    // A negative index selects the first type.
    tags.AddTag(tk::ASLFR_InitialFilter, static_cast<IPTR>(std::max(FilterIndex, 0)));
  }
  if (tk::MUI_AslRequest(req, tags.GetTagPointer()) == 0) return false;
  FileName = JoinDrawer(req->rf_Drawer, req->rf_File);
  Directory = req->rf_Drawer;
  if (req->rf_Filter >= 0) FilterIndex = req->rf_Filter;
  if (MultiSelect) {
    for (const auto& name : req->rf_ArgList) Filenames.push_back(JoinDrawer(req->rf_Drawer, name));
  } else {
    Filenames.push_back(FileName);
  }
  return true;
}

}  // namespace orla
