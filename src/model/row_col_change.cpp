#include "orla/model/row_col_change.h"

#include <algorithm>

namespace orla {

bool TsRowColChange::MoveIndex(uint32_t& index) const {
  if (index < Index) return true;
  if (Insert) {
    if (static_cast<uint64_t>(index) + Count > Last) return false;
    index += Count;
    return true;
  }
  if (index - Index < Count) return false;
  index -= Count;
  return true;
}

bool TsRowColChange::OldIndex(uint32_t& index) const {
  if (index < Index) return true;
  if (Insert) {
    if (index - Index < Count) return false;
    index -= Count;
    return true;
  }
  const uint64_t old = static_cast<uint64_t>(index) + Count;
  if (old > Last) return false;
  index = static_cast<uint32_t>(old);
  return true;
}

bool TsRowColChange::MoveSpan(uint32_t& first, uint32_t& last) const {
  if (last < first) return false;
  if (first == 0 && last >= Last) return true;  // whole columns (rows) stay whole
  if (Insert) {
    if (Index > last) return true;
    if (Index > first) {  // inside: the span grows, cut at the sheet's end
      last = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(last) + Count, Last));
      return true;
    }
    if (static_cast<uint64_t>(first) + Count > Last) return false;
    first += Count;
    last = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(last) + Count, Last));
    return true;
  }
  const uint64_t delEnd = static_cast<uint64_t>(Index) + Count;  // one past the deleted ones
  if (Index > last) return true;
  if (first >= Index && last < delEnd) return false;
  const auto after = [&](uint32_t i) -> uint32_t {
    if (i < Index) return i;
    if (i < delEnd) return Index;  // the first row after the cut slides up to Index
    return static_cast<uint32_t>(i - Count);
  };
  const uint32_t nf = after(first);
  uint32_t nl;
  if (last < delEnd && last >= Index) nl = Index - 1;  // the span's end was deleted
  else if (last == Last) nl = Last;  // a span to the sheet's end keeps reaching it
  else nl = after(last);
  first = nf;
  last = nl;
  return first <= last;
}

bool TsRowColChange::MoveRange(TsCellRange& range) const {
  if (HasBand() && !(Rows ? SpanInBand(range.Col1, range.Col2) : SpanInBand(range.Row1, range.Row2)))
    return true;
  return Rows ? MoveSpan(range.Row1, range.Row2) : MoveSpan(range.Col1, range.Col2);
}

}  // namespace orla
