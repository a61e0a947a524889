/*
 * Feeds a text entry, a proportional slider and a scroll bar to the toolkit. Values set early are
 * stored, GetCreateTags passes on what was set, and AfterCreateObject connects the change events
 * to the finished object. Overrides of these steps run the parent class's version first. Once the
 * object exists, text and slider position are read from it, because the user can change both.
 */
#include "orla/gui/gadget.h"

namespace orla {

namespace {
// Points into the string itself, without a copy, so the string must stay unchanged for as long as
// the pointer is in use; callers pass members, not temporaries.
IPTR Str(const std::string& s) { return reinterpret_cast<IPTR>(s.c_str()); }
}  // namespace

TMUIString::TMUIString() { SetFrame(tk::MUIV_Frame_String); }

void TMUIString::GetCreateTags(TATagList& Tags) {
  TMUIArea::GetCreateTags(Tags);
  if (!FAccept.empty()) Tags.AddTag(tk::MUIA_String_Accept, Str(FAccept));
  if (FAdvanceOnCR) Tags.AddTag(tk::MUIA_String_AdvanceOnCR, 1);
  if (!FContents.empty()) Tags.AddTag(tk::MUIA_String_Contents, Str(FContents));
  if (FFormat != 0) Tags.AddTag(tk::MUIA_String_Format, FFormat);
  // 0 is a valid number, so a flag and not the value tells whether one was set.
  if (FIntegerSet) Tags.AddTag(tk::MUIA_String_Integer, FIntegerValue);
  // The toolkit's length counts the closing zero, FMaxLen does not: a limit of 20 goes out as 21,
  // and the default 79 matches the toolkit's own 80, so it needs no tag.
  if (FMaxLen != 79) Tags.AddTag(tk::MUIA_String_MaxLen, FMaxLen + 1);
  if (!FReject.empty()) Tags.AddTag(tk::MUIA_String_Reject, Str(FReject));
  if (Secret) Tags.AddTag(tk::MUIA_String_Secret, 1);
  // With AlwaysPopup and no entries the array holds just the closing nullptr, and FPopupMade still
  // lets entries follow later.
  if (!FPopupEntries.empty() || AlwaysPopup) {
    FPopupPointers.clear();
    for (const std::string& e : FPopupEntries) FPopupPointers.push_back(e.c_str());
    FPopupPointers.push_back(nullptr);
    Tags.AddTag(tk::MUIA_String_Popup, reinterpret_cast<IPTR>(FPopupPointers.data()));
    FPopupMade = true;
  }
}

void TMUIString::SetPopupEntries(const TStringArray& v) {
  if (v == FPopupEntries) return;
  if (HasObj() && !FPopupMade) {
    WarnCreateOnlyAttribute("MUIA_String_Popup", "<string array>");
    return;
  }
  FPopupEntries = v;
  if (!HasObj()) return;
  // The assignment may have freed the old strings, so the pointers are all taken anew; data() is
  // read after the last push_back, which can move the array.
  FPopupPointers.clear();
  for (const std::string& e : FPopupEntries) FPopupPointers.push_back(e.c_str());
  FPopupPointers.push_back(nullptr);
  SetPointerValue(tk::MUIA_String_Popup, FPopupPointers.data());
}

void TMUIString::AfterCreateObject() {
  TMUIArea::AfterCreateObject();
  if (!HasObj()) return;
  ConnectEvent(tk::MUIA_String_Acknowledge, tk::MUIV_EveryTime, &OnAcknowledge);
  ConnectEvent(tk::MUIA_String_Contents, tk::MUIV_EveryTime, &OnContentsChange);
}

std::string TMUIString::Contents() { return HasObj() ? GetStringValue(tk::MUIA_String_Contents) : FContents; }

void TMUIString::SetContents(const std::string& v) {
  // Written through even when v equals FContents: typing does not update that field, so it can
  // differ from the text on screen.
  FContents = v;
  if (HasObj()) SetPointerValue(tk::MUIA_String_Contents, FContents.c_str());
}

void TMUIString::SelectAll() {
  if (HasObj()) SetIntValue(tk::MUIA_String_SelectAll, 1);
}

int32_t TMUIString::IntegerValue() { return HasObj() ? static_cast<int32_t>(GetValue(tk::MUIA_String_Integer)) : 0; }

void TMUIString::SetIntegerValue(int32_t v) {
  FIntegerValue = v;
  FIntegerSet = true;
  if (HasObj()) SetIntValue(tk::MUIA_String_Integer, v);
}

TMUIProp::TMUIProp() { SetFrame(tk::MUIV_Frame_Prop); }

void TMUIProp::AddPropTags(TATagList& Tags) {
  if (FEntries > 0) Tags.AddTag(tk::MUIA_Prop_Entries, FEntries);
  if (FHoriz) Tags.AddTag(tk::MUIA_Prop_Horiz, 1);
  if (FFirst > 0) Tags.AddTag(tk::MUIA_Prop_First, FFirst);
  if (FVisible > 0) Tags.AddTag(tk::MUIA_Prop_Visible, FVisible);
  if (FUseWinBorder > 0) Tags.AddTag(tk::MUIA_Prop_UseWinBorder, FUseWinBorder);
}

void TMUIProp::GetCreateTags(TATagList& Tags) {
  TMUIArea::GetCreateTags(Tags);
  AddPropTags(Tags);
}

void TMUIProp::AfterCreateObject() {
  TMUIArea::AfterCreateObject();
  if (!HasObj()) return;
  ConnectEvent(tk::MUIA_Prop_First, tk::MUIV_EveryTime, &OnFirstChange);
}

void TMUIProp::SetFirst(int32_t v) {
  if (v == First()) return;
  FFirst = v;
  if (HasObj()) SetIntValue(tk::MUIA_Prop_First, v);
}

void TMUIScrollbar::GetCreateTags(TATagList& Tags) {
  TMUIProp::GetCreateTags(Tags);
  if (Horiz()) Tags.AddTag(tk::MUIA_Group_Horiz, 1);
  if (FSType != 0) Tags.AddTag(tk::MUIA_Scrollbar_Type, FSType);
}

void TMUIScrollbar::AfterWindowOpen() {
  TMUIProp::AfterWindowOpen();
  if (!FirstOpen || !HasObj()) return;
  // The toolkit may have adjusted them during the first layout.
  const int32_t first = First();
  // First goes last because the other two bound it: with 100 entries and 20 visible it ends at 80,
  // and restoring it against smaller values could cut it.
  SetIntValue(tk::MUIA_Prop_Entries, Entries());
  SetIntValue(tk::MUIA_Prop_Visible, Visible());
  SetIntValue(tk::MUIA_Prop_First, first);
  FirstOpen = false;
}

}  // namespace orla
