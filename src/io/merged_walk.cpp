/*
 * Answers which merged range covers a cell while the caller goes through a sheet in ascending
 * order. StartRow keeps the ranges that reach the row, sorted by column; Find and NextCovered
 * share a cursor over them that moves only forward until the next StartRow.
 */
#include "orla/io/merged_walk.h"

#include <algorithm>

#include "orla/model/worksheet.h"

namespace orla {

TsMergedRangeWalker::TsMergedRangeWalker(const TsWorksheet& sheet) {
  sheet.MergedCells.ForEach([&](const TsCellRange* r) { ranges_.push_back(*r); });
}

void TsMergedRangeWalker::StartRow(uint32_t row) {
  row_ = row;
  std::erase_if(active_, [&](const TsCellRange& r) { return r.Row2 < row; });
  bool added = false;
  while (next_ < ranges_.size() && ranges_[next_].Row1 <= row) {
    // A range that ends above the row, as after skipped rows, is passed over for good.
    if (ranges_[next_].Row2 >= row) {
      active_.push_back(ranges_[next_]);
      added = true;
    }
    ++next_;
  }
  if (added)
    std::sort(active_.begin(), active_.end(),
              [](const TsCellRange& a, const TsCellRange& b) { return a.Col1 < b.Col1; });
  cursor_ = 0;
}

const TsCellRange* TsMergedRangeWalker::Find(uint32_t col) {
  while (cursor_ < active_.size() && active_[cursor_].Col2 < col) ++cursor_;
  if (cursor_ < active_.size() && active_[cursor_].Col1 <= col) return &active_[cursor_];
  return nullptr;
}

uint32_t TsMergedRangeWalker::NextCovered() const {
  return cursor_ < active_.size() ? active_[cursor_].Col1 : 0xFFFFFFFFu;
}

}  // namespace orla
