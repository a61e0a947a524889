// One-line text entry, proportional slider and scroll bar.
#pragma once

#include <string>
#include <vector>

#include "orla/gui/area.h"

namespace orla {

class TMUIString : public TMUIArea {
 public:
  TMUIString();
  const char* ClassName() const override { return "TMUIString"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("String.mui"); }
  void AfterCreateObject() override;

  TNotifyEvent OnAcknowledge, OnContentsChange;
  const std::string& Accept() const { return FAccept; }
  void SetAccept(const std::string& v) { SetLive(FAccept, v, tk::MUIA_String_Accept); }
  bool AdvanceOnCR() const { return FAdvanceOnCR; }
  void SetAdvanceOnCR(bool v) { SetLive(FAdvanceOnCR, v, tk::MUIA_String_AdvanceOnCR); }
  std::string Contents();
  void SetContents(const std::string& v);
  // Selects the whole text, so that typing replaces it.
  void SelectAll();
  int32_t Format() const { return FFormat; }
  void SetFormat(int32_t v) { SetCreateOnly(FFormat, v, "MUIA_String_Format"); }
  int32_t IntegerValue();
  void SetIntegerValue(int32_t v);
  int32_t MaxLen() const { return FMaxLen; }
  void SetMaxLen(int32_t v) { SetCreateOnly(FMaxLen, v, "MUIA_String_MaxLen"); }
  const std::string& Reject() const { return FReject; }
  void SetReject(const std::string& v) { SetLive(FReject, v, tk::MUIA_String_Reject); }
  bool Secret = false;  // used at creation
  // Entries offered in a drop-down list beside the text; choosing one writes it into the text
  // and acknowledges it. The list is there when entries were set before creation or
  // AlwaysPopup is; then they may change at any time.
  const TStringArray& PopupEntries() const { return FPopupEntries; }
  void SetPopupEntries(const TStringArray& v);
  bool AlwaysPopup = false;  // used at creation: the list even without entries yet

 private:
  TStringArray FPopupEntries;
  std::vector<const char*> FPopupPointers;
  bool FPopupMade = false;  // the object was made with its drop-down list
  std::string FAccept;
  bool FAdvanceOnCR = false;
  std::string FContents;
  int32_t FFormat = 0;
  int32_t FIntegerValue = 0;
  bool FIntegerSet = false;
  int32_t FMaxLen = 79;
  std::string FReject;
};

class TMUIProp : public TMUIArea {
 public:
  TMUIProp();
  const char* ClassName() const override { return "TMUIProp"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Prop.mui"); }
  void AfterCreateObject() override;

  TNotifyEvent OnFirstChange;
  int32_t Entries() const { return FEntries; }
  void SetEntries(int32_t v) { SetLive(FEntries, v, tk::MUIA_Prop_Entries); }
  int32_t First() { return LiveInt(tk::MUIA_Prop_First, FFirst); }
  void SetFirst(int32_t v);
  bool Horiz() const { return FHoriz; }
  void SetHoriz(bool v) { SetCreateOnly(FHoriz, v, "MUIA_Prop_Horiz"); }
  int32_t UseWinBorder() const { return FUseWinBorder; }
  void SetUseWinBorder(int32_t v) { SetCreateOnly(FUseWinBorder, v, "MUIA_Prop_UseWinBorder"); }
  int32_t Visible() const { return FVisible; }
  void SetVisible(int32_t v) { SetLive(FVisible, v, tk::MUIA_Prop_Visible); }

 protected:
  void AddPropTags(TATagList& Tags);

 private:
  int32_t FEntries = 0, FFirst = 0;
  bool FHoriz = false;
  int32_t FVisible = 0, FUseWinBorder = 0;
};

class TMUIScrollbar : public TMUIProp {
 public:
  const char* ClassName() const override { return "TMUIScrollbar"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Scrollbar.mui"); }
  void AfterWindowOpen() override;
  int32_t SType() const { return FSType; }
  void SetSType(int32_t v) { SetCreateOnly(FSType, v, "MUIA_Scrollbar_Type"); }

 private:
  int32_t FSType = 0;
};

}  // namespace orla
