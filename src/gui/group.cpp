/*
 * Builds groups, and the gadgets based on them, out of wrappers around toolkit objects. Children
 * and parts get their objects first, GetCreateTags hands those to the parent's creation, and
 * AfterCreateObject connects events or picks up parts the toolkit made itself. From then on the
 * parts belong to the parent's object, so when that goes the part wrappers just forget theirs.
 * Overrides call the parent class's version first.
 */
#include "orla/gui/group.h"

#include <algorithm>

namespace orla {

// ---- TMUIGroup ----------------------------------------------------------------------------------

TMUIGroup::TMUIGroup() { SetFrame(tk::MUIV_Frame_Group); }

// Child tags follow the order of FChilds, which the toolkit takes as layout order. A child without
// an object is skipped, so children have to be created before the group.
void TMUIGroup::GetCreateTags(TATagList& Tags) {
  TMUIArea::GetCreateTags(Tags);
  for (TMUIRootClass* c : FChilds)
    if (c->HasObj()) Tags.AddTag(tk::MUIA_Group_Child, reinterpret_cast<IPTR>(c->MUIObj));
  // The stored page may not fit the children: with 3 of them page 7 becomes 2, and with none min
  // gives -1, which max lifts to 0.
  FActivePage = std::max(0, std::min(FActivePage, static_cast<int32_t>(FChilds.size()) - 1));
  if (FActivePage > 0) Tags.AddTag(tk::MUIA_Group_ActivePage, FActivePage);
  if (FColumns > 0) Tags.AddTag(tk::MUIA_Group_Columns, FColumns);
  if (FHoriz) Tags.AddTag(tk::MUIA_Group_Horiz, 1);
  if (FHorizSpacing >= 0) Tags.AddTag(tk::MUIA_Group_HorizSpacing, FHorizSpacing);
  if (FPageMode) Tags.AddTag(tk::MUIA_Group_PageMode, 1);
  if (FSameHeight) Tags.AddTag(tk::MUIA_Group_SameHeight, 1);
  if (FSameWidth) Tags.AddTag(tk::MUIA_Group_SameWidth, 1);
  if (FSpacing >= 0) Tags.AddTag(tk::MUIA_Group_Spacing, FSpacing);
  if (FVertSpacing >= 0) Tags.AddTag(tk::MUIA_Group_VertSpacing, FVertSpacing);
}

// Children of a live group may be added or removed only between InitChange and ExitChange; the
// latter makes the toolkit lay the group out again.
void TMUIGroup::InitChange() {
  TMUIArea::InitChange();
  if (HasObj()) tk::DoMethod(MUIObj, tk::MUIM_Group_InitChange);
}

void TMUIGroup::ExitChange() {
  TMUIArea::ExitChange();
  if (HasObj()) tk::DoMethod(MUIObj, tk::MUIM_Group_ExitChange);
}

void TMUIGroup::AfterCreateObject() {
  TMUIArea::AfterCreateObject();
  if (!HasObj()) return;
  ConnectEvent(tk::MUIA_Group_ActivePage, tk::MUIV_EveryTime, &OnPageChange);
}

void TMUIGroup::SetActivePage(int32_t v) {
  if (v == ActivePage()) return;
  FActivePage = std::max(0, std::min(v, static_cast<int32_t>(FChilds.size()) - 1));
  if (HasObj()) {
    SetIntValue(tk::MUIA_Group_ActivePage, FActivePage);
    FActivePage = static_cast<int32_t>(GetValue(tk::MUIA_Group_ActivePage));
  }
}

void TMUIGroup::SetReadBack(int32_t& field, int32_t v, uint32_t attr) {
  // With an object, field holds the value the toolkit kept, not the one asked for: if 6 was cut to
  // 4, asking for 6 is sent again, while asking for 4 does nothing.
  if (v == field) return;
  field = v;
  if (HasObj()) {
    SetIntValue(attr, v);
    field = static_cast<int32_t>(GetValue(attr));
  }
}

void TMUIGroup::SetSameSize(bool v) {
  SetSameHeight(v);
  SetSameWidth(v);
}

// ---- TMUIListView ----------------------------------------------------------------------------------

TMUIListView::TMUIListView() { SetFrame(tk::MUIV_Frame_InputList); }

TMUIListView::~TMUIListView() {
  // A list object inside the list view's goes with it; a detached one with the list wrapper.
  delete FList;
  FList = nullptr;
}

void TMUIListView::GetCreateTags(TATagList& Tags) {
  TMUIGroup::GetCreateTags(Tags);
  if (FDefClickColumn >= 0) Tags.AddTag(tk::MUIA_Listview_DefClickColumn, FDefClickColumn);
  if (FDragType != 0) Tags.AddTag(tk::MUIA_Listview_DragType, FDragType);
  if (!FInput) Tags.AddTag(tk::MUIA_Listview_Input, 0);
  if (FMultiSelect != 0) Tags.AddTag(tk::MUIA_Listview_MultiSelect, FMultiSelect);
  if (FScrollerPos != 0) Tags.AddTag(tk::MUIA_Listview_ScrollerPos, FScrollerPos);
  if (FList) {
    // The list may already have an object; otherwise it is made here. If that fails, the list view
    // is created without the list tag.
    if (!FList->HasObj()) FList->CreateObject();
    if (FList->HasObj()) Tags.AddTag(tk::MUIA_Listview_List, reinterpret_cast<IPTR>(FList->MUIObj));
  }
}

void TMUIListView::ClearObject() {
  TMUIGroup::ClearObject();
  if (FList) FList->ClearObject();
}

void TMUIListView::DestroyObject() {
  TMUIGroup::DestroyObject();
  // Disposing the list view also disposed the list's object inside it, so the list wrapper only
  // drops its pointer; destroying it here would free it twice.
  if (FList) FList->ClearObject();
}

void TMUIListView::AfterCreateObject() {
  TMUIGroup::AfterCreateObject();
  if (!HasObj()) return;
  ConnectEvent(tk::MUIA_Listview_ClickColumn, tk::MUIV_EveryTime, &OnClick);
  // Trigger value 1 reports the attribute turning true and ignores its return to 0; ClickColumn
  // listens to every value because 0 is a column too.
  ConnectEvent(tk::MUIA_Listview_DoubleClick, 1, &OnDoubleClick);
  ConnectEvent(tk::MUIA_Listview_SelectChange, 1, &OnSelectChange);
}

// ---- TMUIVirtGroup, TMUIScrollGroup -------------------------------------------------------------------

void TMUIVirtGroup::GetCreateTags(TATagList& Tags) {
  TMUIGroup::GetCreateTags(Tags);
  if (FInput) Tags.AddTag(tk::MUIA_Virtgroup_Input, 1);
}

TMUIScrollGroup::TMUIScrollGroup()
    : FContents(new TMUIVirtGroup), FHorizBar(new TMUIScrollbar), FVertBar(new TMUIScrollbar) {}

TMUIScrollGroup::~TMUIScrollGroup() {
  delete FContents;
  for (TMUIScrollbar* bar : {FHorizBar, FVertBar}) {
    // The toolkit made the bar objects as parts of the scroll group, so each wrapper lets go of
    // its pointer before it is deleted.
    bar->ClearObject();
    delete bar;
  }
}

void TMUIScrollGroup::BeforeCreateObject() {
  TMUIGroup::BeforeCreateObject();
  // GetCreateTags passes the contents object on, so it has to exist before the tags are collected.
  FContents->CreateObject();
}

void TMUIScrollGroup::GetCreateTags(TATagList& Tags) {
  TMUIGroup::GetCreateTags(Tags);
  if (FContents->HasObj()) Tags.AddTag(tk::MUIA_Scrollgroup_Contents, reinterpret_cast<IPTR>(FContents->MUIObj));
  if (!FFreeHoriz) Tags.AddTag(tk::MUIA_Scrollgroup_FreeHoriz, 0);
  if (!FFreeVert) Tags.AddTag(tk::MUIA_Scrollgroup_FreeVert, 0);
}

void TMUIScrollGroup::AfterCreateObject() {
  TMUIGroup::AfterCreateObject();
  if (!HasObj()) return;
  // These pointers are borrowed: they end with the scroll group's object, which is when
  // ForgetParts drops them.
  FHorizBar->MUIObj = static_cast<tk::Object*>(GetPointerValue(tk::MUIA_Scrollgroup_HorizBar));
  FVertBar->MUIObj = static_cast<tk::Object*>(GetPointerValue(tk::MUIA_Scrollgroup_VertBar));
}

void TMUIScrollGroup::ForgetParts() {
  FContents->ClearObject();
  FHorizBar->ClearObject();
  FVertBar->ClearObject();
}

void TMUIScrollGroup::DestroyObject() {
  TMUIGroup::DestroyObject();
  ForgetParts();
}

void TMUIScrollGroup::ClearObject() {
  TMUIGroup::ClearObject();
  ForgetParts();
}

// ---- Radio and cycle -------------------------------------------------------------------------------------

void TMUIChoice::SetEntries(const TStringArray& v) {
  if (v == FEntries) return;
  // The object may still read the pointers into FEntries, so the strings must not change while it
  // exists.
  if (HasObj()) {
    WarnCreateOnlyAttribute(FEntriesName, "<string array>");
    return;
  }
  FEntries = v;
}

void TMUIChoice::GetCreateTags(TATagList& Tags) {
  TMUIGroup::GetCreateTags(Tags);
  if (FEntries.empty()) return;
  FPointers.clear();
  for (const auto& e : FEntries) FPointers.push_back(e.c_str());
  // The toolkit finds the end by the nullptr: entries A and B give three pointers. The array is a
  // member because it must outlive this call.
  FPointers.push_back(nullptr);
  Tags.AddTag(FEntriesAttr, reinterpret_cast<IPTR>(FPointers.data()));
}

void TMUIChoice::AfterCreateObject() {
  TMUIGroup::AfterCreateObject();
  if (!HasObj()) return;
  ConnectEvent(FActiveAttr, tk::MUIV_EveryTime, &OnActiveChange);
}

void TMUIChoice::SetActive(int32_t v) {
  if (v == Active()) return;
  FActive = v;
  if (HasObj()) SetIntValue(FActiveAttr, v);
}

TMUICycle::TMUICycle() : TMUIChoice(tk::MUIA_Cycle_Entries, tk::MUIA_Cycle_Active, "MUIA_Cycle_Entries") {
  SetFrame(tk::MUIV_Frame_Button);
  SetFont(tk::MUIV_Font_Button);
  SetCycleChain(1);
}

// ---- Colour adjust -----------------------------------------------------------------------------------------

void TMUIColorAdjust::SetGun(uint32_t& field, bool& mark, uint32_t v, uint32_t attr) {
  field = v;
  mark = true;
  if (HasObj()) SetValue(attr, v);
}

void TMUIColorAdjust::GetCreateTags(TATagList& Tags) {
  TMUIGroup::GetCreateTags(Tags);
  if (FRedSet) Tags.AddTag(tk::MUIA_Coloradjust_Red, static_cast<IPTR>(FRed));
  if (FGreenSet) Tags.AddTag(tk::MUIA_Coloradjust_Green, static_cast<IPTR>(FGreen));
  if (FBlueSet) Tags.AddTag(tk::MUIA_Coloradjust_Blue, static_cast<IPTR>(FBlue));
  if (FModeIDSet) Tags.AddTag(tk::MUIA_Coloradjust_ModeID, static_cast<IPTR>(FModeID));
}

void TMUIColorAdjust::AfterCreateObject() {
  TMUIGroup::AfterCreateObject();
  if (!HasObj()) return;
  // RGB covers the three guns together, so one event reports a change to any of them.
  ConnectEvent(tk::MUIA_Coloradjust_RGB, tk::MUIV_EveryTime, &OnColorChange);
}

}  // namespace orla
