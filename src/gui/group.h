// Groups lay out their children in rows, columns or pages; the group-based gadgets: list
// view, virtual and scroll groups, radio buttons, cycle gadget and colour adjustment.
#pragma once

#include <string>
#include <vector>

#include "orla/gui/area.h"
#include "orla/gui/gadget.h"
#include "orla/gui/list.h"

namespace orla {

// Base of the other gadgets here, which add their own tags after the group's. Horiz, PageMode and
// the same-size flags go through SetCreateOnly and have to be chosen before CreateObject.
class TMUIGroup : public TMUIArea {
 public:
  TMUIGroup();
  const char* ClassName() const override { return "TMUIGroup"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Group.mui"); }
  void InitChange() override;
  void ExitChange() override;
  void AfterCreateObject() override;

  TNotifyEvent OnPageChange;
  // Read live, since the page can change without SetActivePage, for instance when the user turns
  // it.
  int32_t ActivePage() { return LiveInt(tk::MUIA_Group_ActivePage, FActivePage); }
  void SetActivePage(int32_t v);
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t v) { SetLive(FColumns, v, tk::MUIA_Group_Columns); }
  bool Horiz() const { return FHoriz; }
  void SetHoriz(bool v) { SetCreateOnly(FHoriz, v, "MUIA_Group_Horiz"); }
  int32_t HorizSpacing() const { return FHorizSpacing; }
  void SetHorizSpacing(int32_t v) { SetReadBack(FHorizSpacing, v, tk::MUIA_Group_HorizSpacing); }
  bool PageMode() const { return FPageMode; }
  void SetPageMode(bool v) { SetCreateOnly(FPageMode, v, "MUIA_Group_PageMode"); }
  int32_t Rows() const { return FRows; }
  void SetRows(int32_t v) { SetLive(FRows, v, tk::MUIA_Group_Rows); }
  bool SameHeight() const { return FSameHeight; }
  void SetSameHeight(bool v) { SetCreateOnly(FSameHeight, v, "MUIA_Group_SameHeight"); }
  bool SameWidth() const { return FSameWidth; }
  void SetSameWidth(bool v) { SetCreateOnly(FSameWidth, v, "MUIA_Group_SameWidth"); }
  bool SameSize() const { return FSameHeight && FSameWidth; }
  void SetSameSize(bool v);
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t v) { SetLive(FSpacing, v, tk::MUIA_Group_Spacing); }
  int32_t VertSpacing() const { return FVertSpacing; }
  void SetVertSpacing(int32_t v) { SetReadBack(FVertSpacing, v, tk::MUIA_Group_VertSpacing); }

 protected:
  void SetReadBack(int32_t& field, int32_t v, uint32_t attr);

 private:
  int32_t FActivePage = 0, FColumns = 0;
  bool FHoriz = false;
  // Below 0 means not set and sends no tag, since 0 is a real spacing.
  int32_t FHorizSpacing = -1;
  bool FPageMode = false;
  int32_t FRows = 0;
  bool FSameHeight = false, FSameWidth = false;
  int32_t FSpacing = -1, FVertSpacing = -1;
};

// Shows a list with its scroller. The list is a separate wrapper that this class owns: its object
// is created on demand while the tags are gathered and then lives inside the list view's object,
// so both wrappers have to drop their pointers together.
class TMUIListView : public TMUIGroup {
 public:
  TMUIListView();
  ~TMUIListView() override;
  const char* ClassName() const override { return "TMUIListView"; }
  void GetCreateTags(TATagList& Tags) override;
  void ClearObject() override;
  void CreateObject() override { DoCreateObject("Listview.mui"); }
  void DestroyObject() override;
  void AfterCreateObject() override;

  // Replaces the area's click event for list views.
  TNotifyEvent OnClick, OnDoubleClick, OnSelectChange;
  int32_t DefClickColumn() const { return FDefClickColumn; }
  void SetDefClickColumn(int32_t v) { SetLive(FDefClickColumn, v, tk::MUIA_Listview_DefClickColumn); }
  int32_t DragType() const { return FDragType; }
  void SetDragType(int32_t v) { SetLive(FDragType, v, tk::MUIA_Listview_DragType); }
  bool Input() const { return FInput; }
  void SetInput(bool v) { SetCreateOnly(FInput, v, "MUIA_ListView_Input"); }
  TMUIList* List() const { return FList; }
  // The list view owns the list.
  void SetList(TMUIList* v) { SetCreateOnly(FList, v, "MUIA_ListView_List"); }
  int32_t MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(int32_t v) { SetCreateOnly(FMultiSelect, v, "MUIA_ListView_MultiSelect"); }
  int32_t ScrollerPos() const { return FScrollerPos; }
  void SetScrollerPos(int32_t v) { SetCreateOnly(FScrollerPos, v, "MUIA_ListView_ScrollerPos"); }

 private:
  // A click column of -1 means not set, because column 0 is a valid choice.
  int32_t FDefClickColumn = -1, FDragType = 0;
  bool FInput = true;
  TMUIList* FList = nullptr;
  int32_t FMultiSelect = 0, FScrollerPos = 0;
};

class TMUIVirtGroup : public TMUIGroup {
 public:
  const char* ClassName() const override { return "TMUIVirtGroup"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Virtgroup.mui"); }
  // Read from the object rather than from FLeft, because scrolling by the user moves it too; 0
  // while there is no object.
  int32_t VirtLeft() { return HasObj() ? static_cast<int32_t>(GetValue(tk::MUIA_Virtgroup_Left)) : 0; }
  void SetVirtLeft(int32_t v) { SetLive(FLeft, v, tk::MUIA_Virtgroup_Left); }
  int32_t VirtTop() { return HasObj() ? static_cast<int32_t>(GetValue(tk::MUIA_Virtgroup_Top)) : 0; }
  void SetVirtTop(int32_t v) { SetLive(FTop, v, tk::MUIA_Virtgroup_Top); }
  bool Input() const { return FInput; }
  void SetInput(bool v) { SetCreateOnly(FInput, v, "MUIA_VirtGroup_Input"); }

 private:
  bool FInput = false;
  int32_t FLeft = 0, FTop = 0;
};

// Puts a virtual group behind scroll bars. It owns three wrappers from construction to
// destruction, but their objects come by different ways: BeforeCreateObject creates the one for
// the contents, the toolkit those for the bars.
class TMUIScrollGroup : public TMUIGroup {
 public:
  TMUIScrollGroup();
  ~TMUIScrollGroup() override;
  const char* ClassName() const override { return "TMUIScrollGroup"; }
  void GetCreateTags(TATagList& Tags) override;
  void ClearObject() override;
  void CreateObject() override { DoCreateObject("Scrollgroup.mui"); }
  void DestroyObject() override;
  void BeforeCreateObject() override;
  void AfterCreateObject() override;

  // Never nullptr. Children to be scrolled go in here, not in the scroll group itself, and before
  // CreateObject, because the contents object is made first.
  TMUIVirtGroup* Contents() const { return FContents; }
  // The wrapper is there from the start, but its object only arrives in AfterCreateObject.
  TMUIScrollbar* HorizBar() const { return FHorizBar; }
  TMUIScrollbar* VertBar() const { return FVertBar; }
  bool FreeHoriz() const { return FFreeHoriz; }
  void SetFreeHoriz(bool v) { SetCreateOnly(FFreeHoriz, v, "MUIA_ScrollGroup_FreeHoriz"); }
  bool FreeVert() const { return FFreeVert; }
  void SetFreeVert(bool v) { SetCreateOnly(FFreeVert, v, "MUIA_ScrollGroup_FreeVert"); }
  bool UseWinBorder() const { return FUseWinBorder; }
  void SetUseWinBorder(bool v) { SetCreateOnly(FUseWinBorder, v, "MUIA_ScrollGroup_UseWinBorder"); }

 private:
  // Makes the three wrappers drop pointers to objects that went with the scroll group's.
  // DestroyObject and ClearObject both call it after the group's own version.
  void ForgetParts();
  bool FFreeHoriz = true, FFreeVert = true;
  TMUIVirtGroup* FContents;
  TMUIScrollbar* FHorizBar;
  TMUIScrollbar* FVertBar;
  bool FUseWinBorder = false;
};

// Radio buttons and the cycle gadget share one layout.
class TMUIChoice : public TMUIGroup {
 public:
  void GetCreateTags(TATagList& Tags) override;
  void AfterCreateObject() override;
  TNotifyEvent OnActiveChange;
  const TStringArray& Entries() const { return FEntries; }
  void SetEntries(const TStringArray& v);
  int32_t Active() { return LiveInt(FActiveAttr, FActive); }
  void SetActive(int32_t v);
  // The pointer array handed to the toolkit (entry count + 1, the last nullptr).
  const std::vector<const char*>& EntryPointers() const { return FPointers; }

 protected:
  // Derived classes supply the attribute ids and the name shown in the warning. The name is kept
  // as a pointer, so it must be a literal or live as long as the gadget.
  TMUIChoice(uint32_t entriesAttr, uint32_t activeAttr, const char* entriesName)
      : FEntriesAttr(entriesAttr), FActiveAttr(activeAttr), FEntriesName(entriesName) {}

 private:
  uint32_t FEntriesAttr, FActiveAttr;
  const char* FEntriesName;
  TStringArray FEntries;
  // Points into the strings of FEntries and is filled by GetCreateTags; SetEntries refuses changes
  // while an object exists, which keeps the pointers valid.
  std::vector<const char*> FPointers;
  int32_t FActive = 0;
};

class TMUIRadio : public TMUIChoice {
 public:
  TMUIRadio() : TMUIChoice(tk::MUIA_Radio_Entries, tk::MUIA_Radio_Active, "MUIA_Radio_Entries") {}
  const char* ClassName() const override { return "TMUIRadio"; }
  void CreateObject() override { DoCreateObject("Radio.mui"); }
};

// Shows one entry at a time, unlike the radio buttons; its constructor adds the button look and a
// place in the window's Tab cycle.
class TMUICycle : public TMUIChoice {
 public:
  TMUICycle();
  const char* ClassName() const override { return "TMUICycle"; }
  void CreateObject() override { DoCreateObject("Cycle.mui"); }
};

// Lets the user mix a colour from red, green and blue. Only values marked by a setter become
// creation tags, so the toolkit keeps its own defaults for the rest.
class TMUIColorAdjust : public TMUIGroup {
 public:
  const char* ClassName() const override { return "TMUIColorAdjust"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Coloradjust.mui"); }
  void AfterCreateObject() override;
  TNotifyEvent OnColorChange;
  // Components are left-justified 32-bit values (8-bit 0xNN is 0xNN000000).
  uint32_t Red() { return HasObj() ? GetValue(tk::MUIA_Coloradjust_Red) : FRed; }
  // For an 8-bit 0x80 pass 0x80u << 24, that is 0x80000000; a plain 0x80 would be almost black.
  void SetRed(uint32_t v) { SetGun(FRed, FRedSet, v, tk::MUIA_Coloradjust_Red); }
  uint32_t Green() { return HasObj() ? GetValue(tk::MUIA_Coloradjust_Green) : FGreen; }
  void SetGreen(uint32_t v) { SetGun(FGreen, FGreenSet, v, tk::MUIA_Coloradjust_Green); }
  uint32_t Blue() { return HasObj() ? GetValue(tk::MUIA_Coloradjust_Blue) : FBlue; }
  void SetBlue(uint32_t v) { SetGun(FBlue, FBlueSet, v, tk::MUIA_Coloradjust_Blue); }
  uint32_t ModeID() const { return FModeID; }
  void SetModeID(uint32_t v) { SetGun(FModeID, FModeIDSet, v, tk::MUIA_Coloradjust_ModeID); }

 private:
  // Writes through without comparing, because the user may have moved the live value away from
  // field.
  void SetGun(uint32_t& field, bool& mark, uint32_t v, uint32_t attr);
  uint32_t FRed = 0, FGreen = 0, FBlue = 0, FModeID = 0;
  // 0 is a valid component, so the value alone could not tell black from not set; the mode ID has
  // its flag for the same reason.
  bool FRedSet = false, FGreenSet = false, FBlueSet = false, FModeIDSet = false;
};

}  // namespace orla
