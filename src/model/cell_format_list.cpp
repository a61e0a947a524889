/*
 * Keeps cell formats in a vector, where their position is the index cells use, and beside it a
 * hash set of indexes that finds a format by content. The set hashes and compares through the
 * vector, so a record has to be in place before its index is inserted. Adding looks in the set
 * first; deleting shifts positions and therefore refills the set. Searches by ID or name scan the
 * vector instead.
 */
#include "orla/model/cell_format_list.h"

#include <absl/hash/hash.h>

#include <array>
#include <string_view>

namespace orla {

bool SameCellFormatContent(const TsCellFormat& a, const TsCellFormat& b) {
  const TsUsedFormattingFields used = a.UsedFormattingFields;
  // The two sets are equal past this point, so one of them decides for both formats which fields
  // count.
  if (used != b.UsedFormattingFields) return false;
  if (used.Contains(uffFont) && a.FontIndex != b.FontIndex) return false;
  if (used.Contains(uffTextRotation) && a.TextRotation != b.TextRotation) return false;
  if (used.Contains(uffHorAlign) && a.HorAlignment != b.HorAlignment) return false;
  if (used.Contains(uffVertAlign) && a.VertAlignment != b.VertAlignment) return false;
  if (used.Contains(uffBorder) && a.Border != b.Border) return false;
  if (a.BorderStyles != b.BorderStyles) return false;
  if (used.Contains(uffBackground) && a.Background != b.Background) return false;
  if (used.Contains(uffNumberFormat) &&
      (a.NumberFormatIndex != b.NumberFormatIndex || a.NumberFormat != b.NumberFormat ||
       a.NumberFormatStr != b.NumberFormatStr))
    return false;
  if (used.Contains(uffBiDi) && a.BiDiMode != b.BiDiMode) return false;
  return a.Protection == b.Protection;
}

// Equal formats must give equal hashes, or the set would miss them. A field that
// SameCellFormatContent skips must therefore stay out of here as well.
size_t CellFormatContentHash(const TsCellFormat& f) {
  const TsUsedFormattingFields used = f.UsedFormattingFields;
  // Fields out of force stay zero so that they do not split equal formats.
  std::array<uint64_t, 12> v{};
  v[0] = used.Bits();
  v[1] = f.Protection.Bits();
  // Slots 2 to 7 belong to the border styles, as slot 8 holds the font; a seventh style would need
  // the array laid out anew.
  for (size_t i = 0; i < f.BorderStyles.size(); ++i)
    v[2 + i] = (uint64_t{f.BorderStyles[i].Color} << 8) | f.BorderStyles[i].LineStyle;
  if (used.Contains(uffFont)) v[8] = static_cast<uint32_t>(f.FontIndex);
  // Packs the small fields into one word, each shifted to its own bits.
  uint64_t small = 0;
  if (used.Contains(uffTextRotation)) small |= uint64_t{f.TextRotation};
  if (used.Contains(uffHorAlign)) small |= uint64_t{f.HorAlignment} << 8;
  if (used.Contains(uffVertAlign)) small |= uint64_t{f.VertAlignment} << 16;
  if (used.Contains(uffBorder)) small |= uint64_t{f.Border.Bits()} << 24;
  if (used.Contains(uffBiDi)) small |= uint64_t{f.BiDiMode} << 40;
  if (used.Contains(uffBackground)) small |= uint64_t{f.Background.Style} << 48;
  v[9] = small;
  std::string_view numStr;
  if (used.Contains(uffBackground))
    v[10] = (uint64_t{f.Background.FgColor} << 32) | f.Background.BgColor;
  if (used.Contains(uffNumberFormat)) {
    v[11] = (uint64_t{static_cast<uint32_t>(f.NumberFormatIndex)} << 8) | f.NumberFormat;
    numStr = f.NumberFormatStr;
  }
  return absl::HashOf(v, numStr);
}

int32_t TsCellFormatList::Add(const TsCellFormat& fmt) {
  if (!allow_duplicates_) {
    auto it = content_.find(&fmt);
    // The entry found keeps its own Name and ID; those of fmt are dropped, since they take no part
    // in equality.
    if (it != content_.end()) return *it;
  }
  items_.push_back(std::make_unique<TsCellFormat>(fmt));
  int32_t index = static_cast<int32_t>(items_.size() - 1);
  content_.insert(index);  // kept only when no equal format came before
  return index;
}

// Inserting in ascending order leaves the lowest index of each group of equal formats in the set.
void TsCellFormatList::Rebuild() {
  content_.clear();
  for (int32_t i = 0; i < Count(); ++i) content_.insert(i);
}

void TsCellFormatList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  // Every index after the removed one now names a different record, so the set cannot be patched
  // by dropping one entry.
  Rebuild();
}

void TsCellFormatList::Clear() {
  // The set goes first so that it never holds an index whose record is gone.
  content_.clear();
  while (!items_.empty()) items_.pop_back();
}

int32_t TsCellFormatList::FindIndexOfID(int32_t id) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[i]->ID == id) return i;
  return -1;
}

int32_t TsCellFormatList::FindIndexOfName(std::string_view name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[i]->Name == name) return i;
  return -1;
}

int32_t TsCellFormatList::FindIndexOfContent(const TsCellFormat& fmt) const {
  // Looks up by pointer through the transparent hash, so fmt need not be in the list.
  auto it = content_.find(&fmt);
  return it == content_.end() ? -1 : *it;
}

}  // namespace orla
