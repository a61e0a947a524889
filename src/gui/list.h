// A scrollable list of entries, optionally in columns with a title row; the toolkit's five
// list hooks are method-pointer events.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "orla/gui/area.h"

namespace orla {

using TDisplayEvent = std::function<void(TObject* Sender, const char** ToPrint, void* Entry)>;
using TCompareEvent = std::function<int32_t(TObject* Sender, void* Entry1, void* Entry2)>;
using TConstructEvent = std::function<void*(TObject* Sender, void* Pool, void* Str)>;
using TDestructEvent = std::function<void(TObject* Sender, void* Pool, void* Entry)>;
using TMultiTestEvent = std::function<bool(TObject* Sender, void* Entry)>;

// Wraps the toolkit's list and offers its hooks as std::function events. Settings made before
// creation become tags through GetCreateTags; afterwards the live setters pass them on, while
// create-only ones must already be in place. Assign construct and destruct events as a pair,
// because whatever the first allocates the second has to release.
class TMUIList : public TMUIArea {
 public:
  TMUIList();
  ~TMUIList() override;
  const char* ClassName() const override { return "TMUIList"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("List.mui"); }
  void AfterCreateObject() override;

  // Connected in AfterCreateObject, so they can fire only for a list that has its object.
  TNotifyEvent OnDrop, OnActiveChange;

  // Asks the object, since the user moves the cursor too; without an object it is -1 even if
  // SetActive has stored a start position.
  int32_t Active() { return HasObj() ? static_cast<int32_t>(GetValue(tk::MUIA_List_Active)) : -1; }
  void SetActive(int32_t v);
  bool AdjustHeight() const { return FAdjustHeight; }
  void SetAdjustHeight(bool v) { SetCreateOnly(FAdjustHeight, v, "MUIA_List_AdjustHeight"); }
  bool AdjustWidth() const { return FAdjustWidth; }
  void SetAdjustWidth(bool v) { SetCreateOnly(FAdjustWidth, v, "MUIA_List_AdjustWidth"); }
  bool AutoVisible() const { return FAutoVisible; }
  void SetAutoVisible(bool v) { SetLive(FAutoVisible, v, tk::MUIA_List_AutoVisible); }
  bool DragSortable() const { return FDragSortable; }
  void SetDragSortable(bool v) { SetLive(FDragSortable, v, tk::MUIA_List_DragSortable); }
  const std::string& Format() const { return FFormat; }
  void SetFormat(const std::string& v) { SetLive(FFormat, v, tk::MUIA_List_Format); }
  int32_t MinLineHeight() const { return FMinLineHeight; }
  void SetMinLineHeight(int32_t v) { SetCreateOnly(FMinLineHeight, v, "MUIA_List_MinLineHeight"); }
  bool ShowDropMarks() const { return FShowDropMarks; }
  void SetShowDropMarks(bool v) { SetLive(FShowDropMarks, v, tk::MUIA_List_ShowDropMarks); }
  const TStringArray& SourceStrings() const { return FSourceStrings; }
  // Takes effect only before the object is created; afterwards the call just warns.
  void SetSourceStrings(const TStringArray& v);
  const std::string& Title() const { return FTitle; }
  // The one-character text "\x01" stands for a title row supplied by the display event.
  void SetTitle(const std::string& v);

  void SetOnDisplay(TDisplayEvent e);
  void SetOnCompare(TCompareEvent e);
  void SetOnConstruct(TConstructEvent e);
  void SetOnDestruct(TDestructEvent e);
  void SetOnMultiTest(TMultiTestEvent e);

  void SetQuiet(bool Value);
  bool Quiet() const { return FQuiet; }
  void InsertSingle(const void* Entry, int32_t Position);
  void Redraw(int32_t Position);
  void Clear();
  int32_t EntryCount() { return HasObj() ? static_cast<int32_t>(GetValue(tk::MUIA_List_Entries)) : 0; }

 private:
  // The order is also the index into FHooks and kHookAttr, and hCount must stay last. A new hook
  // needs its own case in InitHook, whose default case is multi-test.
  enum HookIndex { hDisplay, hCompare, hConstruct, hDestruct, hMultiTest, hCount };
  void InitHook(HookIndex i);
  void UpdateHook(HookIndex i, bool assigned);
  IPTR HookValue(HookIndex i, bool assigned) const;

  // The toolkit keeps the addresses of these records, so they must not move or go while the object
  // can call them; the destructor unsets the hooks first.
  THookRecord FHooks[hCount];
  TDisplayEvent FOnDisplay;
  TCompareEvent FOnCompare;
  TConstructEvent FOnConstruct;
  TDestructEvent FOnDestruct;
  TMultiTestEvent FOnMultiTest;
  // Start position for the creation tag, -1 for none; Active does not read it.
  int32_t FActive = -1;
  bool FAdjustHeight = false, FAdjustWidth = false, FAutoVisible = false, FDragSortable = false;
  std::string FFormat;
  int32_t FMinLineHeight = 0;
  bool FQuiet = false, FShowDropMarks = true;
  // Points into FSourceStrings and ends with null; rebuild it whenever that member changes.
  std::vector<const char*> FSourceArray;
  TStringArray FSourceStrings;
  // Tells an empty list that was set from one never set.
  bool FSourceSet = false;
  std::string FTitle;
};

}  // namespace orla
