/*
 * Wraps a MUI window so that it can be set up before the toolkit object exists. Setters store
 * values in fields; the first opening creates the object, turning the fields into creation tags
 * after a root group has been made to hold the children. From then on some setters also write to
 * the live object, and a few read back what it accepted. Closing sets an attribute instead of
 * disposing of the object, and a close request from the user goes through a handler that can
 * refuse it or have the wrapper freed.
 */
#include "orla/gui/window.h"

#include "orla/gui/area.h"

namespace orla {

namespace {
// The tag value is a pointer into the string's own buffer, so the string must outlive the tag
// list's use and stay unchanged meanwhile; the callers pass fields, not temporaries.
IPTR Str(const std::string& s) { return reinterpret_cast<IPTR>(s.c_str()); }
}  // namespace

TMUIWindow::TMUIWindow() {
  // Joins the application only while that has no object yet. A window made later gets its parent
  // in SetOpen.
  if (MUIApp && !MUIApp->HasObj()) SetParent(MUIApp);
}

TMUIWindow::~TMUIWindow() {
  delete FMenustrip;
  FMenustrip = nullptr;
}

// With a live object the toolkit has the last word: the value is written, then read back, so the
// getter reports what was accepted. Without one, v waits in the field for GetCreateTags.
void TMUIWindow::SetReadBack(int32_t& field, int32_t v, uint32_t attr) {
  field = v;
  if (HasObj()) {
    SetIntValue(attr, v);
    field = static_cast<int32_t>(GetValue(attr));
  }
}

void TMUIWindow::SetID(uint32_t v) {
  FID = v;
  if (HasObj()) {
    SetValue(tk::MUIA_Window_ID, v);
    FID = GetValue(tk::MUIA_Window_ID);
  }
}

void TMUIWindow::SetRefWindow(TMUIWindow* v) {
  FRefWindow = v;
  if (HasObj() && v && v->HasObj()) SetPointerValue(tk::MUIA_Window_RefWindow, v->MUIObj);
}

void TMUIWindow::SetDefaultObject(TMUIArea* v) {
  FDefaultObject = v;
  // A null v, or one without an object, clears the attribute in the live window instead of leaving
  // the earlier gadget there.
  if (HasObj()) SetPointerValue(tk::MUIA_Window_DefaultObject, v && v->HasObj() ? v->MUIObj : nullptr);
}

void TMUIWindow::GetCreateTags(TATagList& Tags) {
  TMUIWithParent::GetCreateTags(Tags);
  if (FOpen) Tags.AddTag(tk::MUIA_Window_Open, 1);
  if (FAltLeftEdge >= 0) Tags.AddTag(tk::MUIA_Window_AltLeftEdge, FAltLeftEdge);
  if (FAltTopEdge >= 0) Tags.AddTag(tk::MUIA_Window_AltTopEdge, FAltTopEdge);
  if (FAltHeight >= 0) Tags.AddTag(tk::MUIA_Window_AltHeight, FAltHeight);
  if (FAltWidth >= 0) Tags.AddTag(tk::MUIA_Window_AltWidth, FAltWidth);
  if (FAppWindow) Tags.AddTag(tk::MUIA_Window_AppWindow, 1);
  if (FBackdrop) Tags.AddTag(tk::MUIA_Window_Backdrop, 1);
  if (FBorderless) Tags.AddTag(tk::MUIA_Window_Borderless, 1);
  if (!FCloseGadget) Tags.AddTag(tk::MUIA_Window_CloseGadget, 0);
  if (!FDepthGadget) Tags.AddTag(tk::MUIA_Window_DepthGadget, 0);
  if (!FDragBar) Tags.AddTag(tk::MUIA_Window_DragBar, 0);
  if (FLeftEdge != -1) Tags.AddTag(tk::MUIA_Window_LeftEdge, FLeftEdge);
  if (FTopEdge != -1) Tags.AddTag(tk::MUIA_Window_TopEdge, FTopEdge);
  if (FHeight != -1001) Tags.AddTag(tk::MUIA_Window_Height, FHeight);
  if (FWidth != -1001) Tags.AddTag(tk::MUIA_Window_Width, FWidth);
  if (FID != 0) Tags.AddTag(tk::MUIA_Window_ID, static_cast<IPTR>(FID));
  // The strip must have its object before the window is made, as the tag carries the object's
  // pointer. If its creation fails, the window is built without a menu.
  if (FMenustrip) {
    FMenustrip->CreateObject();
    if (FMenustrip->HasObj()) Tags.AddTag(tk::MUIA_Window_Menustrip, reinterpret_cast<IPTR>(FMenustrip->MUIObj));
  }
  if (FNoMenus) Tags.AddTag(tk::MUIA_Window_NoMenus, 1);
  if (!FPublicScreen.empty()) Tags.AddTag(tk::MUIA_Window_PublicScreen, Str(FPublicScreen));
  if (!FScreenTitle.empty()) Tags.AddTag(tk::MUIA_Window_ScreenTitle, Str(FScreenTitle));
  if (!FSizeGadget) Tags.AddTag(tk::MUIA_Window_SizeGadget, 0);
  if (!FSizeRight) Tags.AddTag(tk::MUIA_Window_SizeRight, 0);
  if (!FTitle.empty()) Tags.AddTag(tk::MUIA_Window_Title, Str(FTitle));
  if (FUseBottom) Tags.AddTag(tk::MUIA_Window_UseBottomBorderScroller, 1);
  if (FUseLeft) Tags.AddTag(tk::MUIA_Window_UseLeftBorderScroller, 1);
  if (FUseRight) Tags.AddTag(tk::MUIA_Window_UseRightBorderScroller, 1);
  // Unlike the strip and the reference window, the default gadget is not created here; without an
  // object by now it is left out.
  if (FDefaultObject && FDefaultObject->HasObj())
    Tags.AddTag(tk::MUIA_Window_DefaultObject, reinterpret_cast<IPTR>(FDefaultObject->MUIObj));
  if (FRefWindow) {
    FRefWindow->CreateObject();
    if (FRefWindow->HasObj()) Tags.AddTag(tk::MUIA_Window_RefWindow, reinterpret_cast<IPTR>(FRefWindow->MUIObj));
  }
}

void TMUIWindow::CreateObject() {
  if (HasObj()) return;
  BeforeCreateObject();
  TATagList tags;
  tags.AddTag(tk::MUIA_Group_Horiz, Horizontal ? 1 : 0);
  // Children without an object at this point are left out of the group.
  for (TMUIRootClass* c : FChilds)
    if (c->HasObj()) tags.AddTag(tk::MUIA_Group_Child, reinterpret_cast<IPTR>(c->MUIObj));
  // The group comes first because the window takes it as its root object in a creation tag.
  FRootGroup = tk::MUI_NewObjectA("Group.mui", tags.GetTagPointer());
  tags.Clear();
  GetCreateTags(tags);
  tags.AddTag(tk::MUIA_Window_RootObject, reinterpret_cast<IPTR>(FRootGroup));
  MUIObj = tk::MUI_NewObjectA("Window.mui", tags.GetTagPointer());
  if (!MUIObj) {
    tk::MUI_DisposeObject(FRootGroup);  // nothing owns it
    FRootGroup = nullptr;
    // Disposing of a MUI group disposes of its members too, so the child wrappers must forget
    // their pointers or they would refer to freed objects.
    for (TMUIRootClass* c : FChilds) c->ClearObject();
  }
  AfterCreateObject();
}

void TMUIWindow::DestroyObject() {
  // The strip and the root group go when the MUI window is disposed of, so their pointers are
  // dropped here and not disposed of a second time.
  if (FMenustrip) FMenustrip->ClearObject();
  TMUIWithParent::DestroyObject();
  FRootGroup = nullptr;
}

void TMUIWindow::AfterCreateObject() {
  TMUIWithParent::AfterCreateObject();
  // CreateObject calls this even when creation failed, and then there is nothing to connect to.
  if (!HasObj()) return;
  ConnectEvent(tk::MUIA_Window_Activate, 1, &OnActivate);
  ConnectEvent(tk::MUIA_Window_Activate, 0, &OnDeactivate);
  ConnectHook(tk::MUIA_Window_CloseRequest, 1, [this](tk::Object*, void*) -> IPTR {
    RunCloseRequest();
    return 0;
  });
}

void TMUIWindow::RunCloseRequest() {
  // Without a handler the action stays caClose, so the window closes.
  TCloseAction action = caClose;
  Guarded([&] {
    if (OnCloseRequest) OnCloseRequest(this, action);
  });
  if (action == caClose) {
    Close();
  } else if (action == caFree) {
    Close();
    // Freeing is put off because this method, and the hook that called it, are still running on
    // the object.
    if (MUIApp) MUIApp->FreeLater(this);
  }
}

void TMUIWindow::AddChild(TMUIRootClass* Child) {
  if (!Child || std::find(FChilds.begin(), FChilds.end(), Child) != FChilds.end()) return;
  FChilds.push_back(Child);
  // Before creation the list alone is enough, as CreateObject builds the group from it; afterwards
  // the live group must be told as well.
  if (HasObj() && FRootGroup && Child->HasObj()) tk::DoMethod(FRootGroup, tk::OM_ADDMEMBER, Child->MUIObj);
}

void TMUIWindow::RemoveChild(TMUIRootClass* Child) {
  auto it = std::find(FChilds.begin(), FChilds.end(), Child);
  if (!Child || it == FChilds.end()) return;
  if (HasObj() && FRootGroup && Child->HasObj()) tk::DoMethod(FRootGroup, tk::OM_REMMEMBER, Child->MUIObj);
  FChilds.erase(std::find(FChilds.begin(), FChilds.end(), Child));
}

// On a live group, MUI expects InitChange before members are added or removed and ExitChange
// after, which lays the group out again. Calls must come in pairs.
void TMUIWindow::InitChange() {
  FChangeOpen = true;
  if (HasObj() && FRootGroup) tk::DoMethod(FRootGroup, tk::MUIM_Group_InitChange);
}

void TMUIWindow::ExitChange() {
  FChangeOpen = false;
  if (HasObj() && FRootGroup) tk::DoMethod(FRootGroup, tk::MUIM_Group_ExitChange);
}

void TMUIWindow::SetOpen(bool Value) {
  if (Value == FOpen) return;
  // Set before CreateObject, because GetCreateTags reads it to add the open tag.
  FOpen = Value;
  if (Value && !HasObj()) {
    // The parent is taken off during creation and set afterwards, so the application is given a
    // window whose object already exists if creation succeeded.
    SetParent(nullptr);
    CreateObject();
    if (MUIApp) SetParent(MUIApp);
  }
  if (!HasObj()) return;
  if (!Value) BeforeWindowClose();
  SetBoolValue(tk::MUIA_Window_Open, FOpen);
  // Opening can fail, so the real state is read back; the handlers below run only if the window
  // did open.
  FOpen = GetBoolValue(tk::MUIA_Window_Open);
  if (FOpen) {
    AfterWindowOpen();
    Guarded([this] {
      if (OnShow) OnShow(this);
    });
  }
  // Closing the main window ends the application.
  if (!Value && MUIApp && MUIApp->MainWindow == this) MUIApp->Terminate();
}

void TMUIWindow::SetActivate(bool Value) {
  if (Value && HasObj()) SetIntValue(tk::MUIA_Window_Activate, 1);
}

void TMUIWindow::SetActiveObject(TMUIArea* Gadget) {
  if (HasObj() && Gadget && Gadget->HasObj()) SetPointerValue(tk::MUIA_Window_ActiveObject, Gadget->MUIObj);
}

TMUIArea* TMUIWindow::ActiveObject() {
  if (!HasObj()) return nullptr;
  auto* obj = static_cast<tk::Object*>(GetPointerValue(tk::MUIA_Window_ActiveObject));
  return obj ? dynamic_cast<TMUIArea*>(WrapperFromObject(obj)) : nullptr;
}

void* TMUIWindow::WindowPtr() { return HasObj() ? GetPointerValue(tk::MUIA_Window_Window) : nullptr; }

}  // namespace orla
