// The base of every visible gadget and the three simplest gadgets on it: spacer/separator,
// text label and text push button.
#pragma once

#include <string>

#include "orla/gui/base.h"

namespace orla {

// Declared only, since this header uses both just as pointers; area.cpp includes their full
// definitions.
class TMUIMenustrip;
class TMUIWindow;

// An image or background specification that may be left unset.
class TSpecDesc : public TObject {
 public:
  int32_t Spec() const { return FSpec; }
  // Only stores the value. An object that already exists is not told, so the specification has to
  // be set before creation.
  void SetSpec(int32_t v) {
    FSpec = v;
    FSet = true;
  }
  void SetStdImage(int32_t v) { SetSpec(v); }
  bool IsSet() const { return FSet; }

 private:
  int32_t FSpec = 0;
  // Kept apart from the value so that 0 can be set as a specification and still differ from unset.
  bool FSet = false;
};

// Holds the settings common to all gadgets, usable before and after the MUI object exists. Setters
// come in two kinds: SetLive receives the attribute's tag and so can reach an existing object,
// while SetCreateOnly receives just a name, for attributes that belong to creation. Getters that
// are not const may ask the object, because the user or the layout can change the value behind the
// field's back. A new setting needs a field, its accessors and a line in GetCreateTags.
class TMUIArea : public TMUIWithParent {
 public:
  TMUIArea();
  ~TMUIArea() override;
  // The name of the wrapper class, not of the MUI class, which CreateObject passes to
  // DoCreateObject.
  const char* ClassName() const override { return "TMUIArea"; }
  void GetCreateTags(TATagList& Tags) override;
  void BeforeWindowClose() override;
  void CreateObject() override;
  void AfterCreateObject() override;

  // AfterCreateObject connects this to the release of the gadget, so it needs an input mode that
  // reacts to the mouse.
  TNotifyEvent OnClick;
  // Connected with MUIV_EveryTime, so it reports deselection as well as selection.
  TNotifyEvent OnSelected;

  // Gives the description itself, to be changed in place: Background().SetSpec(v) before
  // CreateObject ends up as the MUIA_Background tag.
  TSpecDesc& Background() { return FBackground; }
  TMUIMenustrip* ContextMenu() const { return FContextMenu; }
  void SetContextMenu(TMUIMenustrip* v);
  char ControlChar() const { return FControlChar; }
  void SetControlChar(char v) { SetLive(FControlChar, v, tk::MUIA_ControlChar); }
  // Given both the attribute and the field, so that the value can come from the object as well as
  // from what was stored.
  int32_t CycleChain() { return LiveInt(tk::MUIA_CycleChain, FCycleChain); }
  void SetCycleChain(int32_t v) { SetLive(FCycleChain, v, tk::MUIA_CycleChain); }
  bool Disabled() const { return FDisabled; }
  void SetDisabled(bool v) { SetLive(FDisabled, v, tk::MUIA_Disabled); }
  bool Draggable() const { return FDraggable; }
  void SetDraggable(bool v) { SetLive(FDraggable, v, tk::MUIA_Draggable); }
  bool Dropable() const { return FDropable; }
  void SetDropable(bool v) { SetLive(FDropable, v, tk::MUIA_Dropable); }
  bool FillArea() const { return FFillArea; }
  void SetFillArea(bool v) { SetLive(FFillArea, v, tk::MUIA_FillArea); }
  int32_t FixHeight() const { return FFixHeight; }
  // 0 leaves the height to the layout, as GetCreateTags passes on only values above 0. FixWidth,
  // MaxHeight and MaxWidth follow the same rule.
  void SetFixHeight(int32_t v) { SetCreateOnly(FFixHeight, v, "MUIA_FixHeight"); }
  const std::string& FixHeightTxt() const { return FFixHeightTxt; }
  // Takes a sample text instead of a number: MUI derives the fixed height from the size of that
  // text. An empty string means no such limit.
  void SetFixHeightTxt(const std::string& v) { SetCreateOnly(FFixHeightTxt, v, "MUIA_FixHeightTxt"); }
  int32_t FixWidth() const { return FFixWidth; }
  void SetFixWidth(int32_t v) { SetCreateOnly(FFixWidth, v, "MUIA_FixWidth"); }
  const std::string& FixWidthTxt() const { return FFixWidthTxt; }
  void SetFixWidthTxt(const std::string& v) { SetCreateOnly(FFixWidthTxt, v, "MUIA_FixWidthTxt"); }
  int32_t Font() const { return FFont; }
  void SetFont(int32_t v) { SetCreateOnly(FFont, v, "MUIA_Font"); }
  int32_t Frame() const { return FFrame; }
  void SetFrame(int32_t v) { SetCreateOnly(FFrame, v, "MUIA_Frame"); }
  bool FramePhantomHoriz() const { return FFramePhantomHoriz; }
  void SetFramePhantomHoriz(bool v) { SetCreateOnly(FFramePhantomHoriz, v, "MUIA_FFramePhantomHoriz"); }
  const std::string& FrameTitle() const { return FFrameTitle; }
  void SetFrameTitle(const std::string& v) { SetCreateOnly(FFrameTitle, v, "MUIA_FrameTitle"); }
  int32_t HorizDisappear() const { return FHorizDisappear; }
  void SetHorizDisappear(int32_t v) { SetLive(FHorizDisappear, v, tk::MUIA_HorizDisappear); }
  int32_t VertDisappear() const { return FVertDisappear; }
  void SetVertDisappear(int32_t v) { SetLive(FVertDisappear, v, tk::MUIA_VertDisappear); }
  int32_t HorizWeight() const { return FHorizWeight; }
  // Weights share out spare space in a group relative to the neighbours: 200 beside 100 gets about
  // two thirds of it, within the size limits of both.
  void SetHorizWeight(int32_t v) { SetLive(FHorizWeight, v, tk::MUIA_HorizWeight); }
  int32_t VertWeight() const { return FVertWeight; }
  void SetVertWeight(int32_t v) { SetLive(FVertWeight, v, tk::MUIA_VertWeight); }
  // The spacing in use is known only to the object, which may take it from the frame settings.
  // Without an object the result is 0, whatever SetInnerLeft stored; the other three sides work
  // alike.
  int32_t InnerLeft() { return HasObj() ? static_cast<int32_t>(GetValue(tk::MUIA_InnerLeft)) : 0; }
  void SetInnerLeft(int32_t v) { SetCreateOnly(FInnerLeft, v, "MUIA_InnerLeft"); }
  int32_t InnerTop() { return HasObj() ? static_cast<int32_t>(GetValue(tk::MUIA_InnerTop)) : 0; }
  void SetInnerTop(int32_t v) { SetCreateOnly(FInnerTop, v, "MUIA_InnerTop"); }
  int32_t InnerRight() { return HasObj() ? static_cast<int32_t>(GetValue(tk::MUIA_InnerRight)) : 0; }
  void SetInnerRight(int32_t v) { SetCreateOnly(FInnerRight, v, "MUIA_InnerRight"); }
  int32_t InnerBottom() { return HasObj() ? static_cast<int32_t>(GetValue(tk::MUIA_InnerBottom)) : 0; }
  void SetInnerBottom(int32_t v) { SetCreateOnly(FInnerBottom, v, "MUIA_InnerBottom"); }
  int32_t InputMode() const { return FInputMode; }
  void SetInputMode(int32_t v) { SetCreateOnly(FInputMode, v, "MUIA_InputMode"); }
  int32_t MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(int32_t v) { SetCreateOnly(FMaxHeight, v, "MUIA_MaxHeight"); }
  int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t v) { SetCreateOnly(FMaxWidth, v, "MUIA_MaxWidth"); }
  // The object's state wins once there is one, since clicks change it without passing through
  // SetSelected.
  bool Selected() { return HasObj() ? GetBoolValue(tk::MUIA_Selected) : FSelected; }
  void SetSelected(bool v);
  const std::string& ShortHelp() const { return FShortHelp; }
  void SetShortHelp(const std::string& v) { SetLive(FShortHelp, v, tk::MUIA_ShortHelp); }
  bool ShowSelState() const { return FShowSelState; }
  void SetShowSelState(bool v) { SetCreateOnly(FShowSelState, v, "MUIA_FShowSelState"); }
  bool ShowMe() const { return FShowMe; }
  void SetShowMe(bool v) { SetLive(FShowMe, v, tk::MUIA_ShowMe); }
  int32_t Weight() const { return FWeight; }
  // Sets one weight for both directions at creation; SetHorizWeight and SetVertWeight are the ones
  // that take a live tag.
  void SetWeight(int32_t v) { SetCreateOnly(FWeight, v, "MUIA_Weight"); }
  uint32_t ObjectID() const { return FObjectID; }
  void SetObjectID(uint32_t v) { SetLive(FObjectID, v, tk::MUIA_ObjectID); }

  // Position and height result from the layout, so no field stands behind them and they are read
  // from the object each time.
  int32_t LeftEdge() { return static_cast<int32_t>(GetValue(tk::MUIA_LeftEdge)); }
  int32_t TopEdge() { return static_cast<int32_t>(GetValue(tk::MUIA_TopEdge)); }
  int32_t Height() { return static_cast<int32_t>(GetValue(tk::MUIA_Height)); }
  TMUIWindow* WindowObject();

 private:
  TSpecDesc FBackground;
  // Borrowed: whoever made the menu has to keep it alive as long as the area may use it.
  TMUIMenustrip* FContextMenu = nullptr;
  char FControlChar = 0;
  int32_t FCycleChain = 0;
  // FFillArea is the one that starts true, so GetCreateTags adds its tag for false and the tags of
  // the others for true.
  bool FDisabled = false, FDraggable = false, FDropable = false, FFillArea = true;
  int32_t FFixHeight = 0;
  std::string FFixHeightTxt;
  int32_t FFixWidth = 0;
  std::string FFixWidthTxt;
  // 0 stands for not set in both: no tag is added and MUI's own default applies.
  int32_t FFont = 0, FFrame = 0;
  bool FFramePhantomHoriz = false;
  std::string FFrameTitle;
  // 100 is MUI's normal weight and is not passed on. A weight of 0 differs from it and is, which
  // keeps the gadget at its minimum size in that direction.
  int32_t FHorizDisappear = 0, FVertDisappear = 0, FHorizWeight = 100, FVertWeight = 100;
  // Negative means not set, because 0 is a real spacing.
  int32_t FInnerLeft = -1, FInnerTop = -1, FInnerRight = -1, FInnerBottom = -1;
  int32_t FInputMode = 0, FMaxHeight = 0, FMaxWidth = 0;
  bool FSelected = false;
  std::string FShortHelp;
  bool FShowSelState = true;
  int32_t FWeight = 100;
  // 0 means no ID. MUI uses the ID to recognise an object when it saves and restores its contents,
  // so IDs in use should differ from one another.
  uint32_t FObjectID = 0;
  bool FShowMe = true;
};

// An empty area for spacing or, with one of the bars set, a separator line. It adds creation
// settings only, so bars and title must be chosen before the object is made.
class TMUIRectangle : public TMUIArea {
 public:
  const char* ClassName() const override { return "TMUIRectangle"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Rectangle.mui"); }
  const std::string& BarTitle() const { return FBarTitle; }
  void SetBarTitle(const std::string& v) { SetCreateOnly(FBarTitle, v, "MUIA_Rectangle_BarTitle"); }
  bool HBar() const { return FHBar; }
  void SetHBar(bool v) { SetCreateOnly(FHBar, v, "MUIA_Rectangle_HBar"); }
  bool VBar() const { return FVBar; }
  void SetVBar(bool v) { SetCreateOnly(FVBar, v, "MUIA_Rectangle_VBar"); }

 private:
  std::string FBarTitle;
  bool FHBar = false, FVBar = false;
};

// Shows a text that can be replaced while it is on screen, as contents and pre-parse string go
// through SetLive; highlight character and size limits are fixed at creation.
class TMUIText : public TMUIArea {
 public:
  // Leaves the frame unset, unlike the constructor with a text.
  TMUIText() = default;
  // Contents := text, with a text frame.
  explicit TMUIText(const std::string& AText);
  const char* ClassName() const override { return "TMUIText"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Text.mui"); }
  const std::string& Contents() const { return FContents; }
  void SetContents(const std::string& v) { SetLive(FContents, v, tk::MUIA_Text_Contents); }
  char HiChar() const { return FHiChar; }
  void SetHiChar(char v) { SetCreateOnly(FHiChar, v, "MUIA_Text_HiChar"); }
  const std::string& PreParse() const { return FPreParse; }
  // Formatting codes that MUI puts in front of the contents, so alignment or style survives a
  // change of the text.
  void SetPreParse(const std::string& v) { SetLive(FPreParse, v, tk::MUIA_Text_PreParse); }
  bool SetMax() const { return FSetMax; }
  // The doubled name comes from the attribute, which is itself called SetMax; SetMax() without the
  // prefix is the getter. True keeps the gadget from growing wider than its text.
  void SetSetMax(bool v) { SetCreateOnly(FSetMax, v, "MUIA_Text_SetMax"); }
  bool SetMin() const { return FSetMin; }
  void SetSetMin(bool v) { SetCreateOnly(FSetMin, v, "MUIA_Text_SetMin"); }
  bool SetVMax() const { return FSetVMax; }
  void SetSetVMax(bool v) { SetCreateOnly(FSetVMax, v, "MUIA_Text_SetVMax"); }

 private:
  std::string FContents;
  char FHiChar = 0;
  std::string FPreParse;
  // FSetVMax starts true, as in MUI, and limits the height to that of the text; only false needs a
  // tag.
  bool FSetMax = false, FSetMin = false, FSetVMax = true;
};

// A text object dressed as a push button. CreateObject is inherited, so the MUI class stays
// Text.mui, and the frame, font, background and input mode from Setup make the difference.
class TMUIButton : public TMUIText {
 public:
  TMUIButton();
  // The caption may mark its shortcut with "_".
  explicit TMUIButton(const std::string& ACaption);
  const char* ClassName() const override { return "TMUIButton"; }

 private:
  void Setup();
};

}  // namespace orla
