/*
 * Turns the settings kept in the wrapper classes into MUI objects and keeps the two connected.
 * Before creation the settings live in fields; GetCreateTags lists those that differ from their
 * defaults, each class adding its own tags after those of its base. DoCreateObject is given the
 * MUI class name, and AfterCreateObject then connects the click and selection events. Once the
 * object exists, the context menu and selection setters also pass their value on to it.
 */
#include "orla/gui/area.h"

#include "orla/gui/menu.h"
#include "orla/gui/window.h"

namespace orla {

namespace {
// The tag holds a bare pointer into s, so s must stay alive and unchanged while the tag list is
// used. Passing a member field meets this, a temporary would not.
IPTR Str(const std::string& s) { return reinterpret_cast<IPTR>(s.c_str()); }
}  // namespace

TMUIArea::TMUIArea() = default;

TMUIArea::~TMUIArea() {
  // Bubble helps would be removed here; nothing in the program creates any.
}

// A field still at its default adds no tag, which leaves the choice to MUI. Each test therefore
// has to match the initial value of its field in the class: 100 for weights, true for FFillArea,
// FShowSelState and FShowMe.
void TMUIArea::GetCreateTags(TATagList& Tags) {
  TMUIWithParent::GetCreateTags(Tags);
  if (FBackground.IsSet()) Tags.AddTag(tk::MUIA_Background, FBackground.Spec());
  // Where char is signed, a code above 127 would be sign-extended in the wider tag value; the cast
  // keeps it within 0..255.
  if (FControlChar != 0) Tags.AddTag(tk::MUIA_ControlChar, static_cast<uint8_t>(FControlChar));
  if (FCycleChain != 0) Tags.AddTag(tk::MUIA_CycleChain, FCycleChain);
  if (FDisabled) Tags.AddTag(tk::MUIA_Disabled, 1);
  if (FDraggable) Tags.AddTag(tk::MUIA_Draggable, 1);
  if (FDropable) Tags.AddTag(tk::MUIA_Dropable, 1);
  if (!FFillArea) Tags.AddTag(tk::MUIA_FillArea, 0);
  if (FFixHeight > 0) Tags.AddTag(tk::MUIA_FixHeight, FFixHeight);
  if (!FFixHeightTxt.empty()) Tags.AddTag(tk::MUIA_FixHeightTxt, Str(FFixHeightTxt));
  if (FFixWidth > 0) Tags.AddTag(tk::MUIA_FixWidth, FFixWidth);
  if (!FFixWidthTxt.empty()) Tags.AddTag(tk::MUIA_FixWidthTxt, Str(FFixWidthTxt));
  if (FFont != 0) Tags.AddTag(tk::MUIA_Font, FFont);
  if (FFrame != 0) Tags.AddTag(tk::MUIA_Frame, FFrame);
  if (FFramePhantomHoriz) Tags.AddTag(tk::MUIA_FramePhantomHoriz, 1);
  if (!FFrameTitle.empty()) Tags.AddTag(tk::MUIA_FrameTitle, Str(FFrameTitle));
  if (FHorizDisappear != 0) Tags.AddTag(tk::MUIA_HorizDisappear, FHorizDisappear);
  if (FHorizWeight != 100) Tags.AddTag(tk::MUIA_HorizWeight, FHorizWeight);
  if (FVertDisappear != 0) Tags.AddTag(tk::MUIA_VertDisappear, FVertDisappear);
  if (FVertWeight != 100) Tags.AddTag(tk::MUIA_VertWeight, FVertWeight);
  // Zero is a valid inner spacing, so unset is -1 here and the test is >= 0, unlike the sizes
  // above.
  if (FInnerLeft >= 0) Tags.AddTag(tk::MUIA_InnerLeft, FInnerLeft);
  if (FInnerTop >= 0) Tags.AddTag(tk::MUIA_InnerTop, FInnerTop);
  if (FInnerRight >= 0) Tags.AddTag(tk::MUIA_InnerRight, FInnerRight);
  if (FInnerBottom >= 0) Tags.AddTag(tk::MUIA_InnerBottom, FInnerBottom);
  if (FInputMode != 0) Tags.AddTag(tk::MUIA_InputMode, FInputMode);
  if (FMaxHeight > 0) Tags.AddTag(tk::MUIA_MaxHeight, FMaxHeight);
  if (FMaxWidth > 0) Tags.AddTag(tk::MUIA_MaxWidth, FMaxWidth);
  if (FSelected) Tags.AddTag(tk::MUIA_Selected, 1);
  if (!FShortHelp.empty()) Tags.AddTag(tk::MUIA_ShortHelp, Str(FShortHelp));
  if (!FShowSelState) Tags.AddTag(tk::MUIA_ShowSelState, 0);
  if (!FShowMe) Tags.AddTag(tk::MUIA_ShowMe, 0);
  if (FWeight != 100) Tags.AddTag(tk::MUIA_Weight, FWeight);
  if (FObjectID != 0) Tags.AddTag(tk::MUIA_ObjectID, static_cast<IPTR>(FObjectID));
  if (FContextMenu) {
    // The tag needs the menu's MUI object, so the menu has to be created before the area that
    // refers to it.
    if (!FContextMenu->HasObj()) FContextMenu->CreateObject();
    Tags.AddTag(tk::MUIA_ContextMenu, reinterpret_cast<IPTR>(FContextMenu->MUIObj));
  }
}

void TMUIArea::BeforeWindowClose() { TMUIWithParent::BeforeWindowClose(); }

void TMUIArea::CreateObject() { DoCreateObject("Area.mui"); }

void TMUIArea::AfterCreateObject() {
  TMUIWithParent::AfterCreateObject();
  // Without an object there is nothing to attach the notifications to.
  if (!HasObj()) return;
  // MUIA_Pressed falls back to 0 when the button is let go, so a click is reported on release and
  // not on press.
  ConnectEvent(tk::MUIA_Pressed, 0, &OnClick);
  ConnectEvent(tk::MUIA_Selected, tk::MUIV_EveryTime, &OnSelected);
}

// Before creation only the pointer is stored and GetCreateTags passes it on later; afterwards the
// object is updated at once. The area does not delete the menu, neither here nor in its
// destructor.
void TMUIArea::SetContextMenu(TMUIMenustrip* v) {
  FContextMenu = v;
  if (!HasObj()) return;
  if (v) {
    if (!v->HasObj()) v->CreateObject();
    SetPointerValue(tk::MUIA_ContextMenu, v->MUIObj);
  } else {
    SetPointerValue(tk::MUIA_ContextMenu, nullptr);
  }
}

void TMUIArea::SetSelected(bool v) {
  // Selected() asks the live object, since the user can toggle it without FSelected following.
  // With the field false and the gadget selected by hand, comparing the field would drop a
  // SetSelected(false).
  if (v == Selected()) return;
  FSelected = v;
  if (HasObj()) SetBoolValue(tk::MUIA_Selected, v);
}

TMUIWindow* TMUIArea::WindowObject() {
  if (!HasObj()) return nullptr;
  auto* win = static_cast<tk::Object*>(GetPointerValue(tk::MUIA_WindowObject));
  // The cast gives null when the wrapper found is not a TMUIWindow, so callers have to check the
  // result.
  return dynamic_cast<TMUIWindow*>(WrapperFromObject(win));
}

void TMUIRectangle::GetCreateTags(TATagList& Tags) {
  TMUIArea::GetCreateTags(Tags);
  if (!FBarTitle.empty()) Tags.AddTag(tk::MUIA_Rectangle_BarTitle, Str(FBarTitle));
  if (FHBar) Tags.AddTag(tk::MUIA_Rectangle_HBar, 1);
  if (FVBar) Tags.AddTag(tk::MUIA_Rectangle_VBar, 1);
}

TMUIText::TMUIText(const std::string& AText) {
  SetContents(AText);
  SetFrame(tk::MUIV_Frame_Text);
}

void TMUIText::GetCreateTags(TATagList& Tags) {
  TMUIArea::GetCreateTags(Tags);
  if (!FContents.empty()) Tags.AddTag(tk::MUIA_Text_Contents, Str(FContents));
  if (FHiChar != 0) Tags.AddTag(tk::MUIA_Text_HiChar, static_cast<uint8_t>(FHiChar));
  if (!FPreParse.empty()) Tags.AddTag(tk::MUIA_Text_PreParse, Str(FPreParse));
  if (FSetMax) Tags.AddTag(tk::MUIA_Text_SetMax, 1);
  if (FSetMin) Tags.AddTag(tk::MUIA_Text_SetMin, 1);
  if (!FSetVMax) Tags.AddTag(tk::MUIA_Text_SetVMax, 0);
}

// Shared by both constructors and run before the object exists, as the frame, font and input mode
// are creation settings.
void TMUIButton::Setup() {
  SetFrame(tk::MUIV_Frame_Button);
  SetFont(tk::MUIV_Font_Button);
  // The literal is split because c is a hex digit and would otherwise be read as part of the \x1b
  // escape. Escape followed by c centres the text in MUI.
  SetPreParse("\x1b" "c");
  // A text object does not react to the mouse by itself; this mode makes it behave as a push
  // button and so lets OnClick fire.
  SetInputMode(tk::MUIV_InputMode_RelVerify);
  Background().SetSpec(tk::MUII_ButtonBack);
  SetCycleChain(1);
}

TMUIButton::TMUIButton() { Setup(); }

TMUIButton::TMUIButton(const std::string& ACaption) {
  Setup();
  SetHiChar('_');
  SetContents(ACaption);
}

}  // namespace orla
