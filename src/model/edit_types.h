// Parameters of sorting and of clipboard pastes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "orla/model/types.h"

namespace orla {

enum TsSortOption : uint8_t { ssoDescending, ssoCaseInsensitive };
using TsSortOptions = TSet<TsSortOption>;

// spNumAlpha: numbers before texts; spAlphaNum: texts before numbers.
enum TsSortPriority : uint8_t { spNumAlpha, spAlphaNum };

struct TsSortKey {
  int32_t ColRowIndex = 0;  // the key column (the key row when the columns are sorted)
  TsSortOptions Options;
};
using TsSortKeys = std::vector<TsSortKey>;

struct TsSortParams {
  bool SortByCols = true;  // true: reorder the rows of the block by key columns
  TsSortPriority Priority = spNumAlpha;
  TsSortKeys Keys;
};

// Replaces the built-in comparison of two cells (either may be nullptr) when assigned.
using TsCompareCellsEvent =
    std::function<void(TsWorksheet* sheet, const TCell* cell1, const TCell* cell2, int32_t& result)>;

// What a paste takes from each clipboard cell.
enum TsCopyOperation : uint8_t { coNone, coCopyFormat, coCopyValue, coCopyFormula, coCopyCell };

}  // namespace orla
