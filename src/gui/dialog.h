// Modal requesters: a message with "OK", a message with any buttons, and the file requester.
#pragma once

#include <string>
#include <vector>

#include "orla/gui/base.h"

namespace orla {

void ShowMessage(const std::string& AText, const std::string& ATitle = "Message");
// 1 for the first button, 2 for the second ..., 0 for the last; an empty list shows "OK".
int32_t MessageBox(const std::string& ATitle, const std::string& AText, const TStringArray& AButtons);

class TBaseDialog : public TObject {
 public:
  std::string TitleText;
  virtual bool Execute() = 0;
};

// One entry of a file requester's type list.
struct TFileFilter {
  std::string Label;    // "OpenDocument spreadsheet"
  std::string Pattern;  // "#?.ods"
};

class TFileDialog : public TBaseDialog {
 public:
  bool SaveMode = false;
  bool MultiSelect = false;
  std::string FileName;   // initial, then the chosen file (full path)
  std::string Directory;  // initial, then the chosen drawer
  std::string Pattern;    // wildcard pattern, empty for none
  std::vector<std::string> Filenames;
  // Named types to choose from, shown in place of Pattern when not empty.
  std::vector<TFileFilter> Filters;
  // The type shown first, then the one chosen (kept when the requester does not tell).
  int32_t FilterIndex = 0;
  bool Execute() override;
};

// Drawer and file joined with one "/" unless the drawer is empty or ends in "/"; a file given
// with its full path stays as it is.
std::string JoinDrawer(const std::string& drawer, const std::string& file);

}  // namespace orla
