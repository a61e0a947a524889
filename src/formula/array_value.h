// Array values of formula evaluation: a matrix of results (an inline array, a range read in an
// array formula, an element-wise result). They live in a store beside the evaluation under
// way; an rtArray result names its array by index (ResInteger), so the scalar result record
// stays as small as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orla/formula/result.h"
#include "orla/model/types.h"

namespace orla {

// One element: a number, boolean (Num 0 or 1), text (Str indexes Strings), error or empty.
struct TsArrayItem {
  double Num = 0.0;
  uint32_t Str = 0;
  TsResultType Type = rtEmpty;  // rtFloat, rtBoolean, rtString, rtError or rtEmpty
  TsErrorValue Err = errOK;
};

struct TsArrayValue {
  uint32_t Rows = 0, Cols = 0;
  std::vector<TsArrayItem> Items;  // row by row
  std::vector<std::string> Strings;

  const TsArrayItem& At(uint32_t row, uint32_t col) const { return Items[size_t{row} * Cols + col]; }
  // The element a result of size rows x cols takes at (row, col): a single row or column
  // repeats; outside the array #N/A (returned as false).
  bool Broadcast(uint32_t row, uint32_t col, TsArrayItem& out) const;
  void AddNumber(double v) { Items.push_back({v, 0, rtFloat, errOK}); }
  void AddError(TsErrorValue e) { Items.push_back({0.0, 0, rtError, e}); }
  void AddString(std::string s);
  void AddResult(const TsExpressionResult& r);
};

// Arrays larger than this give #NUM! instead of their elements.
inline constexpr uint64_t kMaxArrayValueItems = uint64_t{1} << 22;

// The arrays of the evaluation under way on this thread; cleared when an evaluation starts.
class TsArrayStore {
 public:
  TsArrayValue& New(uint32_t& index);
  const TsArrayValue* Get(int64_t index) const {
    return index >= 0 && static_cast<size_t>(index) < used_ ? arrays_[index].get() : nullptr;
  }
  bool Empty() const { return used_ == 0; }
  void Clear() { used_ = 0; }

 private:
  std::vector<std::unique_ptr<TsArrayValue>> arrays_;  // kept for reuse
  size_t used_ = 0;
};

TsArrayStore& CurrentArrayStore();
// The array of an rtArray result, nullptr for anything else.
const TsArrayValue* ArrayOf(const TsExpressionResult& r);
// The size of an operand before it is read: a range's area, an array's size, else 1 x 1.
void ArgSize(const TsExpressionResult& x, uint64_t& rows, uint64_t& cols);
// A new array of the size (elements to be appended) and the rtArray result naming it.
TsArrayValue& NewArrayResult(uint32_t rows, uint32_t cols, TsExpressionResult& result);
// The element as a result.
TsExpressionResult ArrayItemResult(const TsArrayValue& a, const TsArrayItem& item);
// Any operand as an array: a single-sheet range read cell by cell, a cell or a value as one
// element. False (with error set) when it cannot be one.
bool OperandToArray(const TsExpressionResult& r, TsArrayValue& out, TsErrorValue& error);

}  // namespace orla
