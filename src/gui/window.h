// Windows: gadgets in a root group of the window's own, an optional menu strip, and closing
// negotiated through the close request.
#pragma once

#include <functional>
#include <string>

#include "orla/gui/base.h"

namespace orla {

class TMUIArea;

using TCloseReqEvent = std::function<void(TObject* Sender, TCloseAction& CloseAction)>;

// Create-only settings must be made before the first Show, since they reach the toolkit through
// GetCreateTags. The wrapper outlives a Close, so the same window can be shown again.
class TMUIWindow : public TMUIWithParent {
 public:
  TMUIWindow();
  ~TMUIWindow() override;
  const char* ClassName() const override { return "TMUIWindow"; }

  // Adds this class's tags after those of the base class; CreateObject appends the root object
  // itself, so it does not appear among these.
  void GetCreateTags(TATagList& Tags) override;
  // Does nothing if the object exists. On failure HasObj stays false, and the root group made for
  // the window is disposed of.
  void CreateObject() override;
  void DestroyObject() override;
  void AfterCreateObject() override;
  // Null and children already in the list are ignored, so adding twice is harmless. The new child
  // goes to the end.
  void AddChild(TMUIRootClass* Child) override;
  void RemoveChild(TMUIRootClass* Child) override;
  void InitChange() override;
  void ExitChange() override;

  void Show() { SetOpen(true); }
  void Close() { SetOpen(false); }
  // Setting the current state again does nothing, so closing a window that was never opened
  // neither runs the close steps nor ends the application.
  void SetOpen(bool Value);
  bool Open() const { return FOpen; }
  // Only true has an effect, and only once the object exists; the request is not remembered for
  // later.
  void SetActivate(bool Value);
  void SetActiveObject(TMUIArea* Gadget);
  // The gadget with the window's keyboard focus; nullptr when none or not one of this layer's.
  TMUIArea* ActiveObject();
  // The system's window behind the MUI object; nullptr while there is no object.
  void* WindowPtr();

  TNotifyEvent OnActivate, OnDeactivate, OnShow;
  // CloseAction arrives as caClose. Leaving it closes the window, caFree closes it and has the
  // application free the wrapper later, and another value keeps it open.
  TCloseReqEvent OnCloseRequest;
  // Changing this after the object exists does not turn the live group, as only CreateObject reads
  // it.
  bool Horizontal = false;  // the root group's direction, used at creation

  int32_t AltLeftEdge() const { return FAltLeftEdge; }
  void SetAltLeftEdge(int32_t v) { SetReadBack(FAltLeftEdge, v, tk::MUIA_Window_AltLeftEdge); }
  int32_t AltTopEdge() const { return FAltTopEdge; }
  void SetAltTopEdge(int32_t v) { SetReadBack(FAltTopEdge, v, tk::MUIA_Window_AltTopEdge); }
  int32_t AltHeight() const { return FAltHeight; }
  void SetAltHeight(int32_t v) { SetReadBack(FAltHeight, v, tk::MUIA_Window_AltHeight); }
  int32_t AltWidth() const { return FAltWidth; }
  void SetAltWidth(int32_t v) { SetReadBack(FAltWidth, v, tk::MUIA_Window_AltWidth); }
  bool AppWindow() const { return FAppWindow; }
  // SetCreateOnly gets the attribute's name as text, not its id, so the value reaches the toolkit
  // by way of the creation tags.
  void SetAppWindow(bool v) { SetCreateOnly(FAppWindow, v, "MUIA_Window_AppWindow"); }
  bool Backdrop() const { return FBackdrop; }
  void SetBackdrop(bool v) { SetCreateOnly(FBackdrop, v, "MUIA_Window_Backdrop"); }
  bool Borderless() const { return FBorderless; }
  void SetBorderless(bool v) { SetCreateOnly(FBorderless, v, "MUIA_Window_Borderless"); }
  bool CloseGadget() const { return FCloseGadget; }
  void SetCloseGadget(bool v) { SetCreateOnly(FCloseGadget, v, "MUIA_Window_CloseGadget"); }
  bool DepthGadget() const { return FDepthGadget; }
  void SetDepthGadget(bool v) { SetCreateOnly(FDepthGadget, v, "MUIA_Window_DepthGadget"); }
  bool DragBar() const { return FDragBar; }
  void SetDragBar(bool v) { SetCreateOnly(FDragBar, v, "MUIA_Window_DragBar"); }
  bool SizeGadget() const { return FSizeGadget; }
  void SetSizeGadget(bool v) { SetCreateOnly(FSizeGadget, v, "MUIA_Window_SizeGadget"); }
  bool SizeRight() const { return FSizeRight; }
  void SetSizeRight(bool v) { SetCreateOnly(FSizeRight, v, "MUIA_Window_SizeRight"); }
  // Position and size are asked for by attribute as well as by field, since the user can move or
  // resize an open window and the field would then be out of date.
  int32_t LeftEdge() { return LiveInt(tk::MUIA_Window_LeftEdge, FLeftEdge); }
  void SetLeftEdge(int32_t v) { SetCreateOnly(FLeftEdge, v, "MUIA_Window_LeftEdge"); }
  int32_t TopEdge() { return LiveInt(tk::MUIA_Window_TopEdge, FTopEdge); }
  void SetTopEdge(int32_t v) { SetCreateOnly(FTopEdge, v, "MUIA_Window_TopEdge"); }
  int32_t Height() { return LiveInt(tk::MUIA_Window_Height, FHeight); }
  void SetHeight(int32_t v) { SetCreateOnly(FHeight, v, "MUIA_Window_Height"); }
  int32_t Width() { return LiveInt(tk::MUIA_Window_Width, FWidth); }
  void SetWidth(int32_t v) { SetCreateOnly(FWidth, v, "MUIA_Window_Width"); }
  uint32_t ID() const { return FID; }
  void SetID(uint32_t v);
  TMUINotify* Menustrip() const { return FMenustrip; }
  void SetMenustrip(TMUINotify* v) { SetCreateOnly(FMenustrip, v, "MUIA_Window_MenuStrip"); }
  bool NoMenus() const { return FNoMenus; }
  // SetLive is given the attribute id along with the field, so these settings can also be changed
  // on an existing window.
  void SetNoMenus(bool v) { SetLive(FNoMenus, v, tk::MUIA_Window_NoMenus); }
  const std::string& PublicScreen() const { return FPublicScreen; }
  void SetPublicScreen(const std::string& v) { SetLive(FPublicScreen, v, tk::MUIA_Window_PublicScreen); }
  const std::string& ScreenTitle() const { return FScreenTitle; }
  void SetScreenTitle(const std::string& v) { SetLive(FScreenTitle, v, tk::MUIA_Window_ScreenTitle); }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v) { SetLive(FTitle, v, tk::MUIA_Window_Title); }
  bool UseBottomBorderScroller() const { return FUseBottom; }
  void SetUseBottomBorderScroller(bool v) { SetLive(FUseBottom, v, tk::MUIA_Window_UseBottomBorderScroller); }
  bool UseLeftBorderScroller() const { return FUseLeft; }
  void SetUseLeftBorderScroller(bool v) { SetLive(FUseLeft, v, tk::MUIA_Window_UseLeftBorderScroller); }
  bool UseRightBorderScroller() const { return FUseRight; }
  void SetUseRightBorderScroller(bool v) { SetLive(FUseRight, v, tk::MUIA_Window_UseRightBorderScroller); }
  TMUIWindow* RefWindow() const { return FRefWindow; }
  void SetRefWindow(TMUIWindow* v);
  // The button Return presses when the gadget with the keyboard does not take the key.
  TMUIArea* DefaultObject() const { return FDefaultObject; }
  void SetDefaultObject(TMUIArea* v);

 private:
  void SetReadBack(int32_t& field, int32_t v, uint32_t attr);
  void RunCloseRequest();

  tk::Object* FRootGroup = nullptr;
  // The requested state while SetOpen runs, then the state the toolkit reports.
  bool FOpen = false;
  // -1 means not set: GetCreateTags sends these four only from 0 upwards.
  int32_t FAltLeftEdge = -1, FAltTopEdge = -1, FAltHeight = -1, FAltWidth = -1;
  bool FAppWindow = false, FBackdrop = false, FBorderless = false, FCloseGadget = true;
  bool FDepthGadget = true, FDragBar = true, FSizeGadget = true, FSizeRight = false;
  // -1 marks an unset edge, but -1001 an unset size, so a height or width of -1 is still sent as a
  // tag.
  int32_t FLeftEdge = -1, FTopEdge = -1, FHeight = -1001, FWidth = -1001;
  uint32_t FID = 0;
  // Owned: the destructor deletes it, so a strip handed over here must not be deleted by the
  // caller.
  TMUINotify* FMenustrip = nullptr;
  bool FNoMenus = false;
  // Creation tags point straight into these strings; an empty one adds no tag.
  std::string FPublicScreen, FScreenTitle, FTitle;
  bool FUseBottom = false, FUseLeft = false, FUseRight = false;
  // Not owned. It is dereferenced when this window is created, so it must still exist then; its
  // object is created on the way if needed.
  TMUIWindow* FRefWindow = nullptr;
  // Not owned either; the destructor leaves it alone.
  TMUIArea* FDefaultObject = nullptr;
};

}  // namespace orla
