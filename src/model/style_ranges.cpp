/*
 * Keeps the formats of empty positions as sorted row runs per column. Set hands the columns of a
 * block one by one to SetInColumn, which cuts and joins that column's runs; ApplyRowColChange
 * rebuilds runs through Push when rows or columns shift. Both paths keep what the binary search in
 * Get needs: runs ascending, not overlapping and never of format 0. A column left without runs is
 * dropped from FCols, so an empty map means that no range remains.
 */
#include "orla/model/style_ranges.h"

#include <algorithm>
#include <iterator>

namespace orla {

// Needs row1 <= row2. With rows 1-10 in format 5, setting rows 4-6 to format 7 leaves 1-3 in 5,
// 4-6 in 7 and 7-10 in 5.
void TsStyleRanges::SetInColumn(std::vector<TRun>& runs, uint32_t row1, uint32_t row2,
                                int32_t format) {
  // Appending below the last run is what readers do: no search, no moves.
  if (runs.empty() || runs.back().Last < row1) {
    if (format == 0) return;
    if (!runs.empty() && runs.back().Last + 1 == row1 && runs.back().FormatIndex == format)
      runs.back().Last = row2;
    else
      runs.push_back({row1, row2, format});
    return;
  }
  // The runs meeting row1 - 1 .. row2 + 1 are replaced by their parts outside row1..row2, the
  // new run between, neighbours of the same format joined.
  auto first = std::lower_bound(runs.begin(), runs.end(), row1,
                                [](const TRun& r, uint32_t row) { return r.Last < row; });
  auto last = first;
  while (last != runs.end() && last->First <= row2) ++last;
  TRun parts[3];
  int n = 0;
  if (first != last && first->First < row1) parts[n++] = {first->First, row1 - 1, first->FormatIndex};
  if (format != 0) parts[n++] = {row1, row2, format};
  if (first != last && std::prev(last)->Last > row2)
    parts[n++] = {row2 + 1, std::prev(last)->Last, std::prev(last)->FormatIndex};
  // The position outlives the erase and insert, which invalidate first and last.
  const size_t at = static_cast<size_t>(first - runs.begin());
  runs.erase(first, last);
  runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at), parts, parts + n);
  // Joins around the parts written.
  size_t lo = at > 0 ? at - 1 : 0;
  // The window holds the run before the parts, the parts and the run after them: with at = 2, n =
  // 1 and five runs it is runs 1 to 3.
  size_t hi = std::min(runs.size(), at + static_cast<size_t>(n) + 1);
  for (size_t i = lo; i + 1 < hi;) {
    TRun& a = runs[i];
    const TRun& b = runs[i + 1];
    // After a join i stays where it is, as the widened run may meet the next one too.
    if (a.Last + 1 == b.First && a.FormatIndex == b.FormatIndex) {
      a.Last = b.Last;
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      --hi;
    } else {
      ++i;
    }
  }
}

void TsStyleRanges::Set(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                        int32_t formatIndex) {
  if (row1 > row2) std::swap(row1, row2);
  if (col1 > col2) std::swap(col1, col2);
  if (formatIndex < 0) formatIndex = 0;
  if (formatIndex == 0) {
    // Clearing visits only the columns that have runs.
    for (auto it = FCols.lower_bound(col1); it != FCols.end() && it->first <= col2;) {
      SetInColumn(it->second, row1, row2, 0);
      it = it->second.empty() ? FCols.erase(it) : std::next(it);
    }
    return;
  }
  auto hint = FCols.lower_bound(col1);
  // Leaving at the end of the body lets col2 be UINT32_MAX, where a test of c <= col2 would hold
  // forever.
  for (uint32_t c = col1;; ++c) {
    hint = FCols.try_emplace(hint, c);
    SetInColumn(hint->second, row1, row2, formatIndex);
    ++hint;
    if (c == col2) break;
  }
}

// Runs must come in ascending rows. Dropping formats of 0 or less lets the change passed to Edit
// clear a part by returning 0.
void TsStyleRanges::Push(std::vector<TRun>& out, const TRun& run) {
  if (run.FormatIndex <= 0) return;
  if (!out.empty() && out.back().Last + 1 == run.First && out.back().FormatIndex == run.FormatIndex)
    out.back().Last = run.Last;
  else
    out.push_back(run);
}

const std::vector<TsStyleRanges::TRun>* TsStyleRanges::ColumnRuns(uint32_t col) const {
  auto it = FCols.find(col);
  return it == FCols.end() ? nullptr : &it->second;
}

int32_t TsStyleRanges::Get(uint32_t row, uint32_t col) const {
  if (FCols.empty()) return 0;
  const std::vector<TRun>* runs = ColumnRuns(col);
  if (!runs) return 0;
  // Finds the first run ending at or after row. With runs 1-3 and 7-9, row 5 finds 7-9, which
  // starts too late, so the result is 0.
  auto it = std::lower_bound(runs->begin(), runs->end(), row,
                             [](const TRun& r, uint32_t x) { return r.Last < x; });
  return it != runs->end() && it->First <= row ? it->FormatIndex : 0;
}

size_t TsStyleRanges::RunCount() const {
  size_t n = 0;
  for (const auto& [col, runs] : FCols) n += runs.size();
  return n;
}

void TsStyleRanges::ApplyRowColChange(const TsRowColChange& change) {
  if (change.Count == 0 || FCols.empty()) return;
  if (!change.Rows && change.HasBand()) {
    // Cells shifted left or right within rows: the parts of runs in those rows change
    // columns, the rest stay; each column's runs are rebuilt in row order.
    const uint32_t b1 = change.BandFirst, b2 = change.BandLast;
    TColumns stay, moved;
    for (auto& [col, runs] : FCols) {
      uint32_t to = col;
      const bool goes = col >= change.Index;
      const bool kept = !goes || change.MoveIndex(to);
      std::vector<TRun>& out = stay[col];
      std::vector<TRun>* in = goes && kept ? &moved[to] : nullptr;
      for (const TRun& r : runs) {
        if (!goes || r.Last < b1 || r.First > b2) {
          Push(out, r);
          continue;
        }
        // With band 5-8, a run 3-10 leaves 3-4 and 9-10 in this column and sends 5-8 to the new
        // one, or drops 5-8 when the column itself goes.
        if (r.First < b1) Push(out, {r.First, b1 - 1, r.FormatIndex});
        if (in) in->push_back({std::max(r.First, b1), std::min(r.Last, b2), r.FormatIndex});
        if (r.Last > b2) Push(out, {b2 + 1, r.Last, r.FormatIndex});
      }
    }
    for (auto& [col, in] : moved) {
      std::vector<TRun>& out = stay[col];
      // Merging by First gives Push the ascending order it needs, so pieces that meet again are
      // joined.
      std::vector<TRun> both;
      both.reserve(out.size() + in.size());
      std::merge(out.begin(), out.end(), in.begin(), in.end(), std::back_inserter(both),
                 [](const TRun& a, const TRun& b) { return a.First < b.First; });
      out.clear();
      for (const TRun& r : both) Push(out, r);
    }
    std::erase_if(stay, [](const auto& kv) { return kv.second.empty(); });
    FCols = std::move(stay);
    return;
  }
  if (!change.Rows) {
    TColumns moved;
    for (auto& [col, runs] : FCols) {
      uint32_t c = col;
      if (change.MoveIndex(c)) moved.emplace_hint(moved.end(), c, std::move(runs));
    }
    FCols = std::move(moved);
    return;
  }
  for (auto it = FCols.begin(); it != FCols.end();) {
    if (!change.InBand(it->first)) {  // a column outside the band of a shift up or down
      ++it;
      continue;
    }
    // Deleting rows 4-5 between runs 1-3 and 6-8 of one format turns them into 1-3 and 4-6, which
    // Push joins to 1-6.
    std::vector<TRun> out;
    out.reserve(it->second.size());
    for (TRun r : it->second)
      if (change.MoveSpan(r.First, r.Last)) Push(out, r);
    it->second = std::move(out);
    it = it->second.empty() ? FCols.erase(it) : std::next(it);
  }
}

}  // namespace orla
