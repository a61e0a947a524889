/*
 * Tracks nested row and column groups while a table is read and turns them into outline levels and
 * collapsed flags on the sheet. An open group is one stack entry that tells whether it is closed,
 * so the stack's size is the current level. Groups left on a stack would raise the levels of the
 * next table, which is what Reset prevents. Column levels wait in runs until ApplyColumns writes
 * them.
 */
#include "orla/formats/ods/ods_outline.h"

#include <algorithm>
#include <cstring>

#include "orla/formats/ods/ods_common.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla::ods {

void TOutlineReader::Reset() {
  rowGroups_.clear();
  colGroups_.clear();
  colRuns_.clear();
  logged_ = false;
}

void TOutlineReader::BeginGroup(bool rows, const char* display) {
  (rows ? rowGroups_ : colGroups_).push_back(display && std::strcmp(display, "false") == 0);
}

void TOutlineReader::EndGroup(bool rows, uint64_t at, TsWorksheet& sheet) {
  std::vector<bool>& groups = rows ? rowGroups_ : colGroups_;
  if (groups.empty()) return;
  const bool collapsed = groups.back();
  groups.pop_back();
  if (!collapsed) return;
  // A group that reaches the sheet's last row has no row after it, so no flag is set then.
  if (rows && at < kMaxRows) sheet.GetRow(static_cast<uint32_t>(at))->Collapsed = true;
  if (!rows && at < kMaxCols) sheet.GetCol(static_cast<uint32_t>(at))->Collapsed = true;
}

uint8_t TOutlineReader::Level(bool rows, TsWorkbook& book, const TsWorksheet& sheet) {
  const size_t depth = (rows ? rowGroups_ : colGroups_).size();
  if (depth <= kMaxOutlineLevel) return static_cast<uint8_t>(depth);
  if (!logged_)
    book.AddErrorMsgFmt("Outline groups of table \"%s\" nest deeper than %d levels: read as %d.",
                        {sheet.GetName(), kMaxOutlineLevel, kMaxOutlineLevel});
  logged_ = true;
  return kMaxOutlineLevel;
}

void TOutlineReader::NoteColumns(uint64_t first, uint64_t count, TsWorkbook& book,
                                 const TsWorksheet& sheet) {
  // Columns outside groups are not noted and so get no level from ApplyColumns.
  if (colGroups_.empty() || first >= kMaxCols) return;
  const uint8_t level = Level(false, book, sheet);
  colRuns_.push_back({first, std::min<uint64_t>(count, kMaxCols - first), level});
}

void TOutlineReader::ApplyColumns(TsWorksheet& sheet) {
  for (const TRun& run : colRuns_)
    for (uint64_t c = run.First; c < run.First + run.Count; ++c)
      sheet.GetCol(static_cast<uint32_t>(c))->OutlineLevel = run.Level;
  colRuns_.clear();
}

}  // namespace orla::ods
