// Walks the merged ranges of a sheet row by row, for writers that go through a sheet's
// rectangle position by position: each question costs no search through all ranges.
#pragma once

#include <cstdint>
#include <vector>

#include "orla/model/types.h"

namespace orla {

class TsWorksheet;

class TsMergedRangeWalker {
 public:
  explicit TsMergedRangeWalker(const TsWorksheet& sheet);
  // Moves to a row; rows must come in ascending order.
  void StartRow(uint32_t row);
  // The range that covers (current row, col), or nullptr. Within a row, columns must be asked
  // in ascending order.
  const TsCellRange* Find(uint32_t col);
  // After Find(col) gave nullptr: the first column past col that a range of the current row
  // covers, 0xFFFFFFFF when none does.
  uint32_t NextCovered() const;

 private:
  std::vector<TsCellRange> ranges_;  // by first row, then first column
  size_t next_ = 0;                  // first range not yet active
  std::vector<TsCellRange> active_;  // ranges reaching the current row, by first column
  size_t cursor_ = 0;
  uint32_t row_ = 0;
};

}  // namespace orla
