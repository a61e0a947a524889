// The sweep that tells the table writer which numbered range covers each cell of a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_range_sweep.h"

namespace orla::ods {
namespace {

// Ranges are {Row1, Col1, Row2, Col2}.
struct TItemRanges {
  // The number reported for a covered cell; where items overlap, the lower number wins.
  uint32_t Item;
  TsCellRangeArray Ranges;
};

// Stretches as "first-last:item ..." for readable failures.
std::string Show(const std::vector<TOdsRangeSweep::TStretch>& st) {
  std::string s;
  for (const auto& x : st)
    s += (s.empty() ? "" : " ") + std::to_string(x.First) + "-" + std::to_string(x.Last) + ":" +
         std::to_string(x.Item);
  return s;
}

TEST(OdsRangeSweep, StretchesPerRow) {
  struct TCase {
    const char* Name;
    std::vector<TItemRanges> Items;
    std::vector<std::pair<uint32_t, std::string>> Rows;  // visited in order
    std::vector<uint32_t> Bounds;                        // sorted, unique
  };
  // In the first case, item 1 covers columns 2-6 and item 0 columns 4-8 on rows 2 and 3, so item 1
  // keeps only 2-3 there and has 2-6 again from row 4.
  const TCase cases[] = {
      {"overlap: the lower item wins, the other keeps its uncovered parts",
       {{1, {{0, 2, 5, 6}}}, {0, {{2, 4, 3, 8}}}},
       {{0, "2-6:1"}, {2, "2-3:1 4-8:0"}, {3, "2-3:1 4-8:0"}, {4, "2-6:1"}, {5, "2-6:1"}, {6, ""}},
       {0, 2, 4, 6}},
      {"an item's touching ranges make one stretch; ranges of a later row start there",
       {{0, {{1, 0, 1, 1}, {1, 2, 1, 4}, {6, 9, 6, 9}}}},
       {{0, ""}, {1, "0-4:0"}, {2, ""}, {6, "9-9:0"}},
       {1, 2, 6, 7}},
      {"rows skipped over: ranges that began and ended between two visits never show",
       {{0, {{3, 0, 4, 0}}}, {1, {{0, 1, 10, 1}}}},
       {{0, "1-1:1"}, {9, "1-1:1"}, {11, ""}},
       {0, 3, 5, 11}},
      {"parts beyond the sheet are cut, reversed and outside ranges left out",
       {{0, {{kMaxRows - 1, kMaxCols - 2, kMaxRows + 5, kMaxCols + 5}, {5, 5, 4, 5}, {kMaxRows, 0, kMaxRows, 0}}}},
       {{kMaxRows - 2, ""}, {kMaxRows - 1, std::to_string(kMaxCols - 2) + "-" + std::to_string(kMaxCols - 1) + ":0"}},
       {kMaxRows - 1, kMaxRows}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOdsRangeSweep sweep;
    // A sweep is reused sheet after sheet: nothing of the previous one may remain.
    sweep.Add(7, {{0, 0, 20, 20}});
    sweep.Finish();
    // Moves onto a row with an active range, so that Reset has to clear the sweep's position as
    // well as its ranges.
    sweep.MoveTo(0);
    sweep.Reset();
    // Added in the order listed; the first case adds item 1 before item 0, so priority must come
    // from the number and not from the order of adding.
    for (const TItemRanges& it : c.Items) sweep.Add(it.Item, it.Ranges);
    sweep.Finish();
    EXPECT_FALSE(sweep.Empty());
    std::vector<uint32_t> bounds;
    sweep.AddRowBounds(bounds);
    // Bounds are a range's first row and the row after its last, so rows 2-3 give 2 and 4. They
    // are sorted and made unique here, so the sweep's own order and duplicates do not matter.
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    EXPECT_EQ(bounds, c.Bounds);
    // Rows are visited in ascending order on one sweep, which carries its state from row to row.
    for (const auto& [row, want] : c.Rows) EXPECT_EQ(Show(sweep.MoveTo(row)), want) << "row " << row;
  }
}

TEST(OdsRangeSweep, NoRangesIsEmpty) {
  TOdsRangeSweep sweep;
  // A reversed range is dropped when added, so the sweep counts as empty even though Add was
  // called.
  sweep.Add(0, {{3, 3, 2, 2}});
  sweep.Finish();
  EXPECT_TRUE(sweep.Empty());
  EXPECT_TRUE(sweep.MoveTo(3).empty());
}

}  // namespace
}  // namespace orla::ods
