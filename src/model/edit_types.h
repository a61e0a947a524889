// Parameters of sorting and clipboard pastes, and the batch that groups the many cell changes of
// one such operation into one recalculation.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model/types.h"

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

// Holds automatic recalculation and change events back while one operation changes many cells;
// Finish recalculates once and reports the change. Without Finish (an exception) the locks are
// only released.
class TsChangeBatch {
 public:
  explicit TsChangeBatch(TsWorkbook* workbook);
  ~TsChangeBatch();
  TsChangeBatch(const TsChangeBatch&) = delete;
  TsChangeBatch& operator=(const TsChangeBatch&) = delete;

  // Releases the locks, then one ChangedCell of the sheet at (row, col): with automatic
  // calculation the workbook is recalculated there, once.
  void Finish(TsWorksheet* sheet, uint32_t row, uint32_t col);
  // Releases the locks and recalculates once (with automatic calculation), without an event.
  void FinishQuietly();

 private:
  void Release();
  TsWorkbook* workbook_;
  bool held_ = false;
};

}  // namespace orla
