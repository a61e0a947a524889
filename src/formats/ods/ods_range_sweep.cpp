// The sweep of numbered ranges along a sheet's rows for the table writer.
#include "orla/formats/ods/ods_range_sweep.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

#include "orla/formats/ods/ods_common.h"

namespace orla::ods {

void TOdsRangeSweep::Reset() {
  ranges_.clear();
  active_.clear();
  stretches_.clear();
  next_ = 0;
  activeEnd_ = 0;
  overlapped_ = false;
}

void TOdsRangeSweep::Add(uint32_t item, const TsCellRangeArray& ranges) {
  for (const TsCellRange& r : ranges) {
    // A range that starts past the sheet has no part to keep, so it is dropped here; the clamps
    // below then cut only the far ends. Col2 = kMaxCols + 5 is stored as kMaxCols - 1, and this
    // also keeps the later Row2 + 1 and Col2 + 1 from wrapping.
    if (r.Row1 >= kMaxRows || r.Col1 >= kMaxCols || r.Row2 < r.Row1 || r.Col2 < r.Col1) continue;
    ranges_.push_back({r.Row1, std::min(r.Row2, kMaxRows - 1), r.Col1, std::min(r.Col2, kMaxCols - 1), item});
  }
}

void TOdsRangeSweep::Finish() {
  // MoveTo consumes the ranges through next_ and stops at the first one starting below the row,
  // which is right only in ascending Row1 order.
  std::stable_sort(ranges_.begin(), ranges_.end(),
                   [](const TRange& a, const TRange& b) { return a.Row1 < b.Row1; });
}

void TOdsRangeSweep::AddRowBounds(std::vector<uint32_t>& bounds) const {
  for (const TRange& r : ranges_) {
    bounds.push_back(r.Row1);
    bounds.push_back(r.Row2 + 1);
  }
}

const std::vector<TOdsRangeSweep::TStretch>& TOdsRangeSweep::MoveTo(uint32_t row) {
  bool changed = false;
  // Until row reaches activeEnd_, the smallest Row2 + 1 of the active ranges, none of them can
  // have ended and the scan is spared.
  if (!active_.empty() && row >= activeEnd_) {
    std::erase_if(active_, [row](const TRange& r) { return r.Row2 < row; });
    changed = true;
  }
  // next_ moves forward and is not rewound before Reset, hence the ascending rows. A range lying
  // wholly between two visited rows is passed without becoming active.
  for (; next_ < ranges_.size() && ranges_[next_].Row1 <= row; ++next_)
    if (ranges_[next_].Row2 >= row) {
      active_.push_back(ranges_[next_]);
      changed = true;
    }
  if (changed) {
    activeEnd_ = UINT32_MAX;
    for (const TRange& r : active_) activeEnd_ = std::min(activeEnd_, r.Row2 + 1);
    Rebuild();
  }
  return stretches_;
}

// The active ranges as disjoint column stretches: along the columns, the lowest item among
// the ranges covering each one.
void TOdsRangeSweep::Rebuild() {
  stretches_.clear();
  std::sort(active_.begin(), active_.end(),
            [](const TRange& a, const TRange& b) { return a.Col1 < b.Col1; });
  std::vector<uint32_t> cuts;
  cuts.reserve(active_.size() * 2);
  uint32_t reach = 0, reachItem = 0;  // the furthest column of the ranges before, and its item
  for (const TRange& r : active_) {
    if (&r != &active_.front() && r.Col1 <= reach && r.Item != reachItem) overlapped_ = true;
    if (&r == &active_.front() || r.Col2 > reach) reach = r.Col2, reachItem = r.Item;
    cuts.push_back(r.Col1);
    // Cuts are half-open. Item 3 on columns 0-5 and item 1 on 2-3 give cuts 0, 2, 4, 6 and the
    // stretches 0-1 (item 3), 2-3 (item 1), 4-5 (item 3).
    cuts.push_back(r.Col2 + 1);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // (item, last column) of the ranges begun, the lowest item on top.
  using TOpen = std::pair<uint32_t, uint32_t>;
  // Ended ranges are popped when they surface at the top; one buried under a lower item does no
  // harm until then.
  std::priority_queue<TOpen, std::vector<TOpen>, std::greater<TOpen>> open;
  size_t k = 0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const uint32_t from = cuts[i], last = cuts[i + 1] - 1;
    for (; k < active_.size() && active_[k].Col1 <= from; ++k) open.emplace(active_[k].Item, active_[k].Col2);
    while (!open.empty() && open.top().second < from) open.pop();
    if (open.empty()) continue;
    const uint32_t item = open.top().first;
    // Touching pieces of one item are joined: item 4 on 0-2 and on 3-5 becomes the single stretch
    // 0-5.
    if (!stretches_.empty() && stretches_.back().Item == item && stretches_.back().Last + 1 == from)
      stretches_.back().Last = last;
    else
      stretches_.push_back({from, last, item});
  }
}

}  // namespace orla::ods
