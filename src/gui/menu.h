// Pull-down menus: a strip of menus of items; choosing an item calls its OnTrigger.
#pragma once

#include <string>

#include "orla/gui/base.h"

namespace orla {

// Top of the menu tree, with menus as its children. Its enabled flag starts true and is passed at
// creation only when turned off.
class TMUIMenustrip : public TMUIFamily {
 public:
  const char* ClassName() const override { return "TMUIMenustrip"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Menustrip.mui"); }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { SetLive(FEnabled, v, tk::MUIA_Menustrip_Enabled); }

 private:
  bool FEnabled = true;
};

// One menu of the strip, with its items as children. The title tag points into FTitle, so that
// text must stay alive with the object.
class TMUIMenu : public TMUIFamily {
 public:
  const char* ClassName() const override { return "TMUIMenu"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Menu.mui"); }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { SetLive(FEnabled, v, tk::MUIA_Menu_Enabled); }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v) { SetLive(FTitle, v, tk::MUIA_Menu_Title); }

 private:
  bool FEnabled = true;
  std::string FTitle;
};

// One entry of a menu: a command, a checkable item or a separator. Settings are stored and sent as
// tags at creation, and the setters pass later changes to the object. Choosing the item reaches
// OnTrigger through the connection made in AfterCreateObject.
class TMUIMenuItem : public TMUIFamily {
 public:
  const char* ClassName() const override { return "TMUIMenuItem"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Menuitem.mui"); }
  void AfterCreateObject() override;

  TNotifyEvent OnTrigger;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { SetLive(FEnabled, v, tk::MUIA_Menuitem_Enabled); }
  const std::string& Title() const { return FTitle; }
  // "-" makes a separator bar.
  void SetTitle(const std::string& v);
  // Not const, because it refreshes FChecked from the object, whose state the user can change.
  bool Checked();
  void SetChecked(bool v);
  bool CheckIt() const { return FCheckIt; }
  void SetCheckIt(bool v) { SetLive(FCheckIt, v, tk::MUIA_Menuitem_Checkit); }
  bool CommandString() const { return FCommandString; }
  // Tells the toolkit that the shortcut is a whole string to show rather than a single key letter.
  void SetCommandString(bool v) { SetLive(FCommandString, v, tk::MUIA_Menuitem_CommandString); }
  uint32_t Exclude() const { return FExclude; }
  // A bit mask of the items that lose their check mark when this one is checked; bit 0 is the
  // menu's first item, so 6 excludes the second and third.
  void SetExclude(uint32_t v) { SetLive(FExclude, v, tk::MUIA_Menuitem_Exclude); }
  const std::string& ShortCut() const { return FShortCut; }
  void SetShortCut(const std::string& v) { SetLive(FShortCut, v, tk::MUIA_Menuitem_Shortcut); }
  bool Toggle() const { return FToggle; }
  void SetToggle(bool v) { SetLive(FToggle, v, tk::MUIA_Menuitem_Toggle); }
  // A hidden item takes no room in its menu (a list of variable length keeps its items).
  bool Shown() const { return FShown; }
  void SetShown(bool v) { SetLive(FShown, v, tk::MUIA_ShowMe); }

 private:
  bool FShown = true;
  bool FEnabled = true;
  std::string FTitle;
  // FChecked is the start value and afterwards a copy of the state last read or set.
  bool FChecked = false, FCheckIt = false, FCommandString = false;
  uint32_t FExclude = 0;
  std::string FShortCut;
  bool FToggle = false;
};

}  // namespace orla
