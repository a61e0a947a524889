// The pop-up of an autofilter's dropdown button: sort buttons, a checklist of the column's
// shown values (with "Select All" first), OK and Cancel. It only collects the user's choice;
// the grid applies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orla/gui/area.h"
#include "orla/gui/group.h"
#include "orla/gui/list.h"
#include "orla/gui/window.h"

namespace orla {

// At most this many values are listed; the others keep their state.
inline constexpr size_t kMaxFilterListEntries = 10000;

struct TFilterEntry {
  std::string Text;     // as the cells show it; "" for blanks (listed as "(empty)")
  bool Checked = true;  // shown by the filter
};

class TFilterPopup : public TMUIWindow {
 public:
  // AUnlisted: values beyond the listed ones (a note says so).
  TFilterPopup(std::vector<TFilterEntry> AEntries, size_t AUnlisted);
  ~TFilterPopup() override;
  const char* ClassName() const override { return "TFilterPopup"; }

  // Checks or unchecks list line ALine (0: "Select All", which sets every value).
  void Toggle(int32_t ALine);
  // The text a list line shows: a check box and the value.
  std::string LineText(int32_t ALine) const;
  bool AllChecked() const;

  std::vector<TFilterEntry> Entries;
  TMUIButton* SortAscending = nullptr;
  TMUIButton* SortDescending = nullptr;
  TMUIListView* View = nullptr;
  TMUIList* List = nullptr;
  TMUIText* Note = nullptr;  // nullptr when every value is listed
  TMUIButton* OkButton = nullptr;
  TMUIButton* CancelButton = nullptr;
  // A sort button (true: descending) and OK; the pop-up has closed when they run.
  std::function<void(bool ADescending)> OnSort;
  TNotifyEvent OnOk;

 private:
  void UpdateOk();

  std::vector<std::string> FLines;  // the shown texts, kept for the list's display event
  size_t FChecked = 0, FUnlisted = 0;
};

}  // namespace orla
