// Sums over ranges of one column that share their first cell (running totals, SUM($A$1:A9)
// copied down), kept for one calculation: each such sum reads only the cells the ranges
// before it did not, and answers with the very additions, in the very order, a walk over the
// whole range makes, so the value is the same to the last bit.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <vector>

#include "orla/formula/eval.h"

namespace orla {

class TsRangeSums {
 public:
  explicit TsRangeSums(TsCalcBook& book) : book_(book) {}

  // What the walk over the numbers of a range gives: the sum of the numbers before the first
  // error cell, whether a number that is no number (NaN) came before it, and that error.
  struct Fold {
    double Sum = 0.0;
    bool Nan = false;
    TsErrorValue Error = errOK;
  };
  // The fold of an rtCellRange argument of one column of one sheet; false when it is not kept
  // (another shape, a short range, a start met for the first time, or the memory allowance
  // spent): the caller walks the range itself.
  bool Sum(const TsExpressionResult& range, Fold& out);
  // Cells of the window got a new value: what was read of them is forgotten.
  void CellsWritten(int32_t sheet, uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
    if (!lines_.empty()) Forget(sheet, row1, col1, row2, col2);
  }

 private:
  // The cells of one column from First on, read up to Next - 1: after each number its row
  // and the sum so far.
  struct Line {
    uint32_t First = 0, Next = 0;
    std::vector<uint32_t> Rows;
    std::vector<double> Sums;
    uint32_t NanRow = UINT32_MAX, ErrorRow = UINT32_MAX;
    TsErrorValue Error = errOK;
  };
  struct Key {
    int32_t Sheet;
    uint32_t Col, Row;
    bool operator==(const Key&) const = default;
    template <typename H>
    friend H AbslHashValue(H h, const Key& k) {
      return H::combine(std::move(h), k.Sheet, k.Col, k.Row);
    }
  };
  void Forget(int32_t sheet, uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);
  void Truncate(Line& line, uint32_t row);

  TsCalcBook& book_;
  absl::flat_hash_map<Key, Line> lines_;  // by sheet, column and first row
  // The first rows of the lines of each column (Key.Row unused).
  absl::flat_hash_map<Key, std::vector<uint32_t>> byColumn_;
  size_t kept_ = 0;  // rows kept over all lines
};

}  // namespace orla
