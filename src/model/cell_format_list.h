// The workbook's list of distinct cell formats (cells refer to them by index), the integer
// stack of the HTML and rich-text code, and the font lookup.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "orla/model/helpers.h"
#include "orla/model/types.h"

namespace orla {

// Equality by content: Name and ID take no part; the other fields count where the used
// formatting fields put them in force; border styles and protection always count.
bool SameCellFormatContent(const TsCellFormat& a, const TsCellFormat& b);
// A hash over exactly the fields SameCellFormatContent compares.
size_t CellFormatContentHash(const TsCellFormat& f);

class TsCellFormatList {
 public:
  explicit TsCellFormatList(bool allowDuplicates = false) : allow_duplicates_(allowDuplicates) {}
  TsCellFormatList(const TsCellFormatList&) = delete;
  TsCellFormatList& operator=(const TsCellFormatList&) = delete;

  bool AllowDuplicates() const { return allow_duplicates_; }

  // Index of an equal format already present (unless duplicates are allowed), else of the
  // appended copy. O(1) on average.
  int32_t Add(const TsCellFormat& fmt);

  // The record at the index; nullptr out of range. Records are read-only here so that the
  // content index stays right: to change a cell's format, add the changed copy.
  const TsCellFormat* GetItem(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < items_.size() ? items_[index].get() : nullptr;
  }
  const TsCellFormat* Items(int32_t index) const { return GetItem(index); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }

  // Removes the entry; later indexes move down by one.
  void Delete(int32_t index);
  void Clear();

  int32_t FindIndexOfID(int32_t id) const;
  // Exact, case-sensitive compare.
  int32_t FindIndexOfName(std::string_view name) const;
  // The first entry equal by content, -1 if none.
  int32_t FindIndexOfContent(const TsCellFormat& fmt) const;

 private:
  // Holds, for every class of equal contents, the lowest index; looked up by content.
  struct Hash {
    using is_transparent = void;
    const TsCellFormatList* list;
    size_t operator()(int32_t i) const { return CellFormatContentHash(*list->items_[i]); }
    size_t operator()(const TsCellFormat* f) const { return CellFormatContentHash(*f); }
  };
  struct Eq {
    using is_transparent = void;
    const TsCellFormatList* list;
    const TsCellFormat& At(int32_t i) const { return *list->items_[i]; }
    bool operator()(int32_t a, int32_t b) const {
      return a == b || SameCellFormatContent(At(a), At(b));
    }
    bool operator()(int32_t a, const TsCellFormat* b) const {
      return SameCellFormatContent(At(a), *b);
    }
    bool operator()(const TsCellFormat* a, int32_t b) const {
      return SameCellFormatContent(*a, At(b));
    }
  };
  void Rebuild();

  bool allow_duplicates_;
  std::vector<std::unique_ptr<TsCellFormat>> items_;
  absl::flat_hash_set<int32_t, Hash, Eq> content_{0, Hash{this}, Eq{this}};
};

class TsIntegerStack {
 public:
  void Push(int32_t value) { items_.push_back(value); }
  // The last value pushed, or -1 when the stack is empty.
  int32_t Pop() {
    if (items_.empty()) return -1;
    int32_t v = items_.back();
    items_.pop_back();
    return v;
  }
  size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }

 private:
  std::vector<int32_t> items_;
};

namespace detail {
inline const TsFont* FontPtr(const TsFont& f) {
  return &f;
}
inline const TsFont* FontPtr(const TsFont* f) {
  return f;
}
template <class P>
const TsFont* FontPtr(const P& p) {
  return p.get();
}
}  // namespace detail

// Index of the first font of the list (of fonts, font pointers or owning pointers) with these
// parameters (name compared without case, size within 0.001), -1 if none.
template <class FontList>
int32_t FindFontInList(const FontList& fonts, std::string_view name, float size, TsFontStyles style,
                       TsColor color, TsFontPosition position) {
  int32_t i = 0;
  for (const auto& f : fonts) {
    if (SameFontParams(detail::FontPtr(f), name, size, style, color, position)) return i;
    ++i;
  }
  return -1;
}

}  // namespace orla
