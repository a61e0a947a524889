/*
 * Builds the creation tags for menu strips, menus and items, and handles the item settings that
 * need more than a plain store. Flags at their default are left out, while menu and item titles
 * are always passed. An item's check state can be changed by the user, so it is read back from the
 * object.
 */
#include "orla/gui/menu.h"

namespace orla {

namespace {
IPTR Str(const std::string& s) { return reinterpret_cast<IPTR>(s.c_str()); }
// A lone "-" becomes -1, the toolkit's mark for a separator bar; other text is passed as a pointer
// into the caller's string, which has to stay alive.
IPTR TitleValue(const std::string& t) { return t == "-" ? -1 : Str(t); }
}  // namespace

void TMUIMenustrip::GetCreateTags(TATagList& Tags) {
  TMUIFamily::GetCreateTags(Tags);
  if (!FEnabled) Tags.AddTag(tk::MUIA_Menustrip_Enabled, 0);
}

void TMUIMenu::GetCreateTags(TATagList& Tags) {
  TMUIFamily::GetCreateTags(Tags);
  if (!FEnabled) Tags.AddTag(tk::MUIA_Menu_Enabled, 0);
  Tags.AddTag(tk::MUIA_Menu_Title, Str(FTitle));
}

void TMUIMenuItem::GetCreateTags(TATagList& Tags) {
  TMUIFamily::GetCreateTags(Tags);
  if (!FEnabled) Tags.AddTag(tk::MUIA_Menuitem_Enabled, 0);
  Tags.AddTag(tk::MUIA_Menuitem_Title, TitleValue(FTitle));
  if (FCheckIt) Tags.AddTag(tk::MUIA_Menuitem_Checkit, 1);
  if (FChecked) Tags.AddTag(tk::MUIA_Menuitem_Checked, 1);
  if (FCommandString) Tags.AddTag(tk::MUIA_Menuitem_CommandString, 1);
  if (FExclude != 0) Tags.AddTag(tk::MUIA_Menuitem_Exclude, static_cast<IPTR>(FExclude));
  if (!FShortCut.empty()) Tags.AddTag(tk::MUIA_Menuitem_Shortcut, Str(FShortCut));
  if (FToggle) Tags.AddTag(tk::MUIA_Menuitem_Toggle, 1);
  if (!FShown) Tags.AddTag(tk::MUIA_ShowMe, 0);
}

void TMUIMenuItem::AfterCreateObject() {
  TMUIFamily::AfterCreateObject();
  if (!HasObj()) return;
  ConnectEvent(tk::MUIA_Menuitem_Trigger, tk::MUIV_EveryTime, &OnTrigger);
}

void TMUIMenuItem::SetTitle(const std::string& v) {
  if (v == FTitle) return;
  FTitle = v;
  if (HasObj()) tk::SetAttr(MUIObj, tk::MUIA_Menuitem_Title, TitleValue(FTitle));
}

bool TMUIMenuItem::Checked() {
  if (HasObj()) FChecked = GetBoolValue(tk::MUIA_Menuitem_Checked);
  return FChecked;
}

void TMUIMenuItem::SetChecked(bool v) {
  // Compared with the live state: after a toggle by the user, FChecked alone could be stale and a
  // needed change would be skipped.
  if (v == Checked()) return;
  FChecked = v;
  if (HasObj()) SetBoolValue(tk::MUIA_Menuitem_Checked, v);
}

}  // namespace orla
