/*
 * Connects a toolkit list with C++ events and keeps the list's settings. Each of the five hooks
 * has a record whose handler calls the matching event; the records' addresses go to the toolkit at
 * creation for assigned events and are changed later by UpdateHook. Attributes that take text or
 * arrays receive pointers into this wrapper's members, so those members must outlive that use.
 * Calls that work on entries do nothing until the object exists.
 */
#include "orla/gui/list.h"

namespace orla {

namespace {
IPTR Str(const std::string& s) { return reinterpret_cast<IPTR>(s.c_str()); }
// Indexed by HookIndex, so the order must be that of the enum: display, compare, construct,
// destruct, multi-test.
constexpr uint32_t kHookAttr[] = {tk::MUIA_List_DisplayHook, tk::MUIA_List_CompareHook, tk::MUIA_List_ConstructHook,
                                  tk::MUIA_List_DestructHook, tk::MUIA_List_MultiTestHook};
}  // namespace

TMUIList::TMUIList() {
  SetFrame(tk::MUIV_Frame_InputList);
  for (int i = 0; i < hCount; ++i) InitHook(static_cast<HookIndex>(i));
}

TMUIList::~TMUIList() {
  if (!HasObj()) return;
  // The entries go while the events that made them still exist; then the object, which may
  // outlive this wrapper inside its list view, stops calling the hooks kept here.
  Clear();
  // Sets 0 directly instead of asking HookValue, which would give -1 for construct and destruct
  // and so turn on string handling.
  for (int i = 0; i < hCount; ++i) tk::SetAttr(MUIObj, kHookAttr[i], 0);
}

void TMUIList::InitHook(HookIndex i) {
  THookRecord& h = FHooks[i];
  h.h_Data = this;
  // A toolkit hook is a plain function pointer, so the lambda captures nothing and finds its state
  // by casting the hook back to the record it is the base of.
  h.h_Entry = h.h_SubEntry = [](tk::Hook* hook, tk::Object* obj, void* msg) -> IPTR {
    auto* rec = static_cast<THookRecord*>(hook);
    return rec->handler ? rec->handler(obj, msg) : 0;
  };
  switch (i) {
    case hDisplay:
      h.handler = [this](tk::Object* array, void* entry) -> IPTR {
        // The array of column texts arrives in the hook's object parameter, hence the cast. The
        // first column is set to null so that it has a defined value when no event fills it.
        auto** toPrint = reinterpret_cast<const char**>(array);
        if (toPrint) toPrint[0] = nullptr;
        Guarded([&] {
          if (FOnDisplay) FOnDisplay(this, toPrint, entry);
        });
        return 0;
      };
      break;
    case hCompare:
      h.handler = [this](tk::Object* e1, void* e2) -> IPTR {
        // 0, meaning equal, is the answer when no event is assigned.
        int32_t r = 0;
        Guarded([&] {
          if (FOnCompare) r = FOnCompare(this, e1, e2);
        });
        return r;
      };
      break;
    case hConstruct:
      h.handler = [this](tk::Object* pool, void* str) -> IPTR {
        void* r = nullptr;
        Guarded([&] {
          // What the event returns is what the list stores as its entry and later hands to the
          // display, compare and destruct events.
          if (FOnConstruct) r = FOnConstruct(this, pool, str);
        });
        return reinterpret_cast<IPTR>(r);
      };
      break;
    case hDestruct:
      h.handler = [this](tk::Object* pool, void* entry) -> IPTR {
        Guarded([&] {
          if (FOnDestruct) FOnDestruct(this, pool, entry);
        });
        return 0;
      };
      break;
    default:
      h.handler = [this](tk::Object*, void* entry) -> IPTR {
        // An entry may be multi-selected unless an event says no.
        bool r = true;
        Guarded([&] {
          if (FOnMultiTest) r = FOnMultiTest(this, entry);
        });
        return r ? 1 : 0;
      };
  }
}

// Gives the attribute value for a hook: the record's address when an event is assigned, else the
// toolkit's default. The cast yields the tk::Hook part, from which InitHook's function casts back.
IPTR TMUIList::HookValue(HookIndex i, bool assigned) const {
  if (assigned) return reinterpret_cast<IPTR>(static_cast<const tk::Hook*>(&FHooks[i]));
  // Without an event the toolkit copies and frees strings itself.
  return (i == hConstruct || i == hDestruct) ? -1 : 0;
}

// Called after the event member has changed, since the handler reads that member when it runs. On
// a live object this switches between event and default.
void TMUIList::UpdateHook(HookIndex i, bool assigned) {
  InitHook(i);
  if (HasObj()) tk::SetAttr(MUIObj, kHookAttr[i], HookValue(i, assigned));
}

void TMUIList::SetOnDisplay(TDisplayEvent e) {
  FOnDisplay = std::move(e);
  UpdateHook(hDisplay, static_cast<bool>(FOnDisplay));
}
void TMUIList::SetOnCompare(TCompareEvent e) {
  FOnCompare = std::move(e);
  UpdateHook(hCompare, static_cast<bool>(FOnCompare));
}
void TMUIList::SetOnConstruct(TConstructEvent e) {
  FOnConstruct = std::move(e);
  UpdateHook(hConstruct, static_cast<bool>(FOnConstruct));
}
void TMUIList::SetOnDestruct(TDestructEvent e) {
  FOnDestruct = std::move(e);
  UpdateHook(hDestruct, static_cast<bool>(FOnDestruct));
}
void TMUIList::SetOnMultiTest(TMultiTestEvent e) {
  FOnMultiTest = std::move(e);
  UpdateHook(hMultiTest, static_cast<bool>(FOnMultiTest));
}

void TMUIList::GetCreateTags(TATagList& Tags) {
  TMUIArea::GetCreateTags(Tags);
  if (FActive >= 0) Tags.AddTag(tk::MUIA_List_Active, FActive);
  if (FAdjustHeight) Tags.AddTag(tk::MUIA_List_AdjustHeight, 1);
  if (FAdjustWidth) Tags.AddTag(tk::MUIA_List_AdjustWidth, 1);
  if (FAutoVisible) Tags.AddTag(tk::MUIA_List_AutoVisible, 1);
  if (FDragSortable) Tags.AddTag(tk::MUIA_List_DragSortable, 1);
  if (!FFormat.empty()) Tags.AddTag(tk::MUIA_List_Format, Str(FFormat));
  if (FMinLineHeight > 0) Tags.AddTag(tk::MUIA_List_MinLineHeight, FMinLineHeight);
  if (!FShowDropMarks) Tags.AddTag(tk::MUIA_List_ShowDropMarks, 0);
  // The flag and not the array's size decides, so that an empty list set on purpose is still
  // passed.
  if (FSourceSet) Tags.AddTag(tk::MUIA_List_SourceArray, reinterpret_cast<IPTR>(FSourceArray.data()));
  // The single character \x01 becomes the value 1, which asks the display hook for the title row;
  // other text goes as a pointer.
  if (!FTitle.empty()) Tags.AddTag(tk::MUIA_List_Title, FTitle == "\x01" ? 1 : Str(FTitle));
  if (FOnDisplay) Tags.AddTag(tk::MUIA_List_DisplayHook, HookValue(hDisplay, true));
  if (FOnCompare) Tags.AddTag(tk::MUIA_List_CompareHook, HookValue(hCompare, true));
  if (FOnConstruct) Tags.AddTag(tk::MUIA_List_ConstructHook, HookValue(hConstruct, true));
  if (FOnDestruct) Tags.AddTag(tk::MUIA_List_DestructHook, HookValue(hDestruct, true));
  if (FOnMultiTest) Tags.AddTag(tk::MUIA_List_MultiTestHook, HookValue(hMultiTest, true));
}

void TMUIList::AfterCreateObject() {
  TMUIArea::AfterCreateObject();
  if (!HasObj()) return;
  ConnectEvent(tk::MUIA_List_DropMark, tk::MUIV_EveryTime, &OnDrop);
  ConnectEvent(tk::MUIA_List_Active, tk::MUIV_EveryTime, &OnActiveChange);
}

void TMUIList::SetActive(int32_t v) {
  // Compares with the live position rather than FActive, because the user can move the cursor
  // without FActive changing.
  if (v == Active()) return;
  FActive = v;
  if (HasObj()) SetIntValue(tk::MUIA_List_Active, v);
}

void TMUIList::SetSourceStrings(const TStringArray& v) {
  if (HasObj()) {
    WarnCreateOnlyAttribute("MUIA_List_SourceArray", ValueText(v));
    return;
  }
  // The strings are copied first and the pointers taken from the copies, closed by a null: two
  // strings give an array of three pointers.
  FSourceStrings = v;
  FSourceArray.clear();
  for (const auto& s : FSourceStrings) FSourceArray.push_back(s.c_str());
  FSourceArray.push_back(nullptr);
  FSourceSet = true;
}

void TMUIList::SetTitle(const std::string& v) {
  if (v == FTitle) return;
  // Stored before the call below, which passes FTitle's own buffer and not the caller's.
  FTitle = v;
  if (HasObj()) tk::SetAttr(MUIObj, tk::MUIA_List_Title, FTitle == "\x01" ? 1 : Str(FTitle));
}

void TMUIList::SetQuiet(bool Value) {
  FQuiet = Value;
  if (HasObj()) SetBoolValue(tk::MUIA_List_Quiet, Value);
}

void TMUIList::InsertSingle(const void* Entry, int32_t Position) {
  if (HasObj()) tk::DoMethod(MUIObj, tk::MUIM_List_InsertSingle, Entry, Position);
}

void TMUIList::Redraw(int32_t Position) {
  if (HasObj()) tk::DoMethod(MUIObj, tk::MUIM_List_Redraw, Position);
}

void TMUIList::Clear() {
  if (HasObj()) tk::DoMethod(MUIObj, tk::MUIM_List_Clear);
}

}  // namespace orla
