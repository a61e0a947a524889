// Formats of positions that hold no cell, kept as ranges: a block of styled empty cells costs
// a run per column instead of a cell per position.
//
// Design: column-wise run-length ranges. Per column a sorted vector of non-overlapping row
// runs, each with a format index (never 0); neighbouring runs of one format are joined. The
// format of (row, col) is a map lookup and a binary search, O(log n). Readers add ranges row by
// row in ascending order, which appends to (or widens) the last run of each column. Whole-row
// and whole-column formats stay in the row and column records. The order of precedence at a
// position: the cell's own format, then these ranges, then the row's, then the column's format.
// The cell store is meant to keep cell formats over ranges in this same structure later, so it
// knows nothing of cells.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "orla/model/row_col_change.h"

namespace orla {

class TsStyleRanges {
 public:
  struct TRun {
    uint32_t First = 0, Last = 0;  // rows, inclusive
    int32_t FormatIndex = 0;
    bool operator==(const TRun&) const = default;
  };
  using TColumns = std::map<uint32_t, std::vector<TRun>>;

  // Rows row1..row2 of columns col1..col2 take the format; format 0 clears them.
  void Set(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2, int32_t formatIndex);
  // The format of the position, 0 when no range covers it.
  int32_t Get(uint32_t row, uint32_t col) const;
  bool Empty() const { return FCols.empty(); }
  void Clear() { FCols.clear(); }
  // Columns in ascending order, each with its runs in ascending rows.
  const TColumns& Columns() const { return FCols; }
  // The runs of one column, nullptr when it has none.
  const std::vector<TRun>* ColumnRuns(uint32_t col) const;
  // The format of each run of column col that meets rows row1..row2, clipped to them, in order.
  template <class F>
  void ForEachRun(uint32_t col, uint32_t row1, uint32_t row2, F f) const;
  size_t RunCount() const;
  // Follows an insertion or deletion of rows or columns: runs move, a run the point falls
  // inside grows or shrinks, deleted columns and rows go. A change within a band moves only
  // the runs' parts in the band.
  void ApplyRowColChange(const TsRowColChange& change);
  // Each run's part within rows row1..row2 of columns col1..col2 takes change(its format), in
  // one pass over each column's runs.
  template <class F>
  void Edit(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2, F change);

 private:
  // Appends to out, joining with its last run.
  static void Push(std::vector<TRun>& out, const TRun& run);
  static void SetInColumn(std::vector<TRun>& runs, uint32_t row1, uint32_t row2, int32_t format);
  TColumns FCols;
};

template <class F>
void TsStyleRanges::ForEachRun(uint32_t col, uint32_t row1, uint32_t row2, F f) const {
  const std::vector<TRun>* runs = ColumnRuns(col);
  if (!runs) return;
  auto it = std::lower_bound(runs->begin(), runs->end(), row1,
                             [](const TRun& r, uint32_t row) { return r.Last < row; });
  for (; it != runs->end() && it->First <= row2; ++it)
    f(std::max(it->First, row1), std::min(it->Last, row2), it->FormatIndex);
}

template <class F>
void TsStyleRanges::Edit(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2, F change) {
  for (auto it = FCols.lower_bound(col1); it != FCols.end() && it->first <= col2;) {
    std::vector<TRun> out;
    out.reserve(it->second.size() + 2);
    for (const TRun& r : it->second) {
      if (r.Last < row1 || r.First > row2) {
        Push(out, r);
        continue;
      }
      if (r.First < row1) Push(out, {r.First, row1 - 1, r.FormatIndex});
      Push(out, {std::max(r.First, row1), std::min(r.Last, row2), change(r.FormatIndex)});
      if (r.Last > row2) Push(out, {row2 + 1, r.Last, r.FormatIndex});
    }
    it->second = std::move(out);
    it = it->second.empty() ? FCols.erase(it) : std::next(it);
  }
}

}  // namespace orla
