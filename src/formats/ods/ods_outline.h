// Outline groups in content.xml: nested table:table-row-group / table:table-column-group
// elements. A group's rows (columns) get its nesting depth as outline level; a group shown
// closed (table:display="false") marks the row (column) after it as collapsed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orla {
class TsWorkbook;
class TsWorksheet;
}  // namespace orla

namespace orla::ods {

class TOutlineReader {
 public:
  void Reset();
  void BeginGroup(bool rows, const char* display);
  // Ends the innermost group; at is the first row (column) after it.
  void EndGroup(bool rows, uint64_t at, TsWorksheet& sheet);
  // The outline level of rows (columns) read now: the nesting depth, at most the model's
  // highest level (deeper groups are logged once per table).
  uint8_t Level(bool rows, TsWorkbook& book, const TsWorksheet& sheet);
  // Columns first..first+count-1 were read at the current level.
  void NoteColumns(uint64_t first, uint64_t count, TsWorkbook& book, const TsWorksheet& sheet);
  // Gives the columns noted their levels.
  void ApplyColumns(TsWorksheet& sheet);

 private:
  struct TRun {
    uint64_t First, Count;
    uint8_t Level;
  };
  std::vector<bool> rowGroups_, colGroups_;  // collapsed state of each open group
  std::vector<TRun> colRuns_;
  bool logged_ = false;
};

// Writing: the groups open before the row (column) whose outline level is level. Groups
// deeper than level are closed, missing ones opened; collapsed(k) tells whether the group of
// level k that opens here is closed.
template <class Collapsed>
void MoveToOutlineLevel(std::string& out, int& depth, int level, bool rows, Collapsed collapsed) {
  const char* name = rows ? "table:table-row-group" : "table:table-column-group";
  for (; depth > level; --depth) {
    out += "</";
    out += name;
    out += '>';
  }
  for (; depth < level; ++depth) {
    out += '<';
    out += name;
    if (collapsed(depth + 1)) out += " table:display=\"false\"";
    out += '>';
  }
}

// Whether the group of level k that starts at first is closed: all its rows (columns) are
// hidden and the collapsed flag sits on the record after it (summaryAfter) or before it. recs
// are the sheet's row (column) records.
template <class Records>
bool OutlineGroupCollapsed(const Records& recs, uint32_t first, int k, bool summaryAfter) {
  uint64_t next = first;
  for (auto it = recs.find(first); it != recs.end() && it->first == next && it->second.OutlineLevel >= k;
       ++it, ++next)
    if (!it->second.Hidden) return false;
  const uint64_t at = summaryAfter ? next : uint64_t{first} - 1;
  auto button = first > 0 || summaryAfter ? recs.find(static_cast<uint32_t>(at)) : recs.end();
  return button != recs.end() && button->second.Collapsed;
}

}  // namespace orla::ods
