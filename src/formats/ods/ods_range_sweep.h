// Numbered ranges of a sheet along its rows, for the table writer: validations and conditional
// formats both cut runs of alike cells where their ranges begin and end.
#pragma once

#include <cstdint>
#include <vector>

#include "orla/model/types.h"

namespace orla::ods {

// The rows where the set of covering ranges changes, and per row the column stretches each
// item covers (where ranges overlap the lowest item wins, as in the model). Rows are visited
// in ascending order; the stretches are remade only where a range starts or ends, so a row
// costs nothing between two edges.
class TOdsRangeSweep {
 public:
  struct TStretch {
    uint32_t First, Last;
    uint32_t Item;
  };
  // Forgets the ranges of the previous sheet.
  void Reset();
  // Ranges of an item; parts beyond the sheet are cut off, reversed ranges left out.
  void Add(uint32_t item, const TsCellRangeArray& ranges);
  // Every range is added: the sweep starts above the first row.
  void Finish();
  bool Empty() const { return ranges_.empty(); }
  // The first row of each range and the row after it.
  void AddRowBounds(std::vector<uint32_t>& bounds) const;
  const std::vector<TStretch>& MoveTo(uint32_t row);
  // Ranges of two items met on a row visited so far: the later item lost cells there.
  bool Overlapped() const { return overlapped_; }

 private:
  struct TRange {
    uint32_t Row1, Row2, Col1, Col2, Item;
  };
  void Rebuild();
  std::vector<TRange> ranges_;  // by first row
  std::vector<TRange> active_;
  std::vector<TStretch> stretches_;
  size_t next_ = 0;
  uint32_t activeEnd_ = 0;  // the first row past the end of an active range
  bool overlapped_ = false;
};

}  // namespace orla::ods
