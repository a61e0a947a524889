// Searching one line of cells (a column or row of a range, or of an array) for a lookup
// value: exact lookups in long lines of a sheet go through a hash of the line kept by the book
// until a cell of the line changes; sorted lookups are binary searches.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orla/base/approx.h"
#include "orla/formula/array_value.h"
#include "orla/formula/criteria.h"
#include "orla/formula/eval.h"

namespace orla {

// The line searched: the cells (Fixed, First..Last) of a column, or (First..Last, Fixed) of a
// row, of a sheet; or one row or column of an array.
struct TsLookupLine {
  const TsCells* Cells = nullptr;
  int32_t Sheet = 0;
  bool AlongRow = false;
  uint32_t Fixed = 0, First = 0, Last = 0;
  const TsArrayValue* Array = nullptr;  // instead of the cells

  uint64_t Length() const { return uint64_t{Last} - First + 1; }
};

// What is looked for: a number (date and Boolean cells count as numbers) or a text (whole
// text, ignoring case).
struct TsLookupValue {
  bool IsText = false;
  double Number = 0.0;
  std::string Text;
};

// Longest lookup text, in characters (a longer one is #VALUE!): bounds the wildcard match.
inline constexpr size_t kMaxLookupTextLength = 255;

// Reads the lookup value of an argument; false with error set when it cannot be one.
bool ReadLookupValue(const TsExpressionResult& arg, TsLookupValue& value, TsErrorValue& error);

// The offset in the line of the first cell equal to the value, -1 when there is none. A text
// is matched under the book's criteria settings: by default a pattern with the wildcards
// * ? ~, else plain, a regular expression, or part of a cell, and number cells by their text
// where the settings say so; kLookupFailed for a regular expression that runs past its limit.
// The book keeps the index of long lines.
inline constexpr int64_t kLookupFailed = -2;
int64_t LookupExact(TsCalcBook* book, const TsLookupLine& line, const TsLookupValue& value);
// As LookupExact, with a text matched whole and ignoring case, every character standing for
// itself (no wildcards, whatever the book's settings).
int64_t LookupExactLiteral(TsCalcBook* book, const TsLookupLine& line, const TsLookupValue& value);
// Sorted data, ascending (descending): the offset of the last cell not above (not below) the
// value, found by binary search; cells of the other kind (text for a number, empty, errors)
// are passed over. -1 when there is none.
int64_t LookupSorted(const TsLookupLine& line, const TsLookupValue& value, bool descending);

// A window of a sheet's cells (ends within the sheet) that aggregates under criteria read.
struct TsCriteriaWindow {
  const TsCells* Cells = nullptr;
  int32_t Sheet = 0;
  uint32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
  uint64_t Width() const { return uint64_t{Col2} - Col1 + 1; }
  uint64_t Positions() const { return (uint64_t{Row2} - Row1 + 1) * Width(); }
  bool operator==(const TsCriteriaWindow&) const = default;
};

// The values of a window's cells by position (row by row from its top left corner, as the
// aggregates pair the cells of their ranges), up to its last stored cell: a criterion tests
// each distinct text once, and the positions of a number or a text are found through hashes
// made when first asked for. Numbers are keyed by ApproxKeyOf, so that numbers equal by
// ApproxEqual meet.
class TsCriteriaIndex {
 public:
  explicit TsCriteriaIndex(const TsCriteriaWindow& window);

  // Positions up to the last stored cell; those beyond are empty.
  uint32_t Length() const { return static_cast<uint32_t>(kinds_.size()); }
  TsCriterionValueKind KindAt(uint32_t p) const { return p < Length() ? kinds_[p] : cvEmpty; }
  // A number, date serial or Boolean's 1 or 0; for cvText the text's number (TextOf); for
  // cvOther the error value, -1 when it holds none.
  double NumberAt(uint32_t p) const { return numbers_[p]; }
  uint32_t TextAt(uint32_t p) const { return static_cast<uint32_t>(numbers_[p]); }
  size_t TextCount() const { return texts_.size(); }
  const std::string& TextOf(uint32_t text) const { return texts_[text]; }
  TsCriterionValue ValueAt(uint32_t p) const;

  // The positions of the cells that may meet an "=" criterion, ascending; exact tells that
  // each of them does (else each is still to be tested). False when the criterion has no
  // such set cheaper than a walk, or when there are more than limit positions in it.
  bool Candidates(const TsCriterion& crit, size_t limit, std::vector<uint32_t>& out,
                  bool& exact) const;
  // Brings the values of position p towards the processor ahead of their use.
  void Prefetch(uint32_t p) const {
    if (p < Length()) {
      __builtin_prefetch(&kinds_[p]);
      __builtin_prefetch(&numbers_[p]);
    }
  }
  // Memory held, roughly, in bytes.
  size_t Bytes() const;
  // Whether the window has cells too far from its corner to be indexed (then it holds none).
  bool TooLarge() const { return tooLarge_; }

 private:
  void MakeNumberLists() const;
  void MakeTextLists() const;
  std::vector<TsCriterionValueKind> kinds_;
  std::vector<double> numbers_;
  std::vector<std::string> texts_;
  bool tooLarge_ = false;
  // Made when first asked for: number positions by approximate key, text positions by text,
  // texts by their folding (the first of each folding, the others chained).
  mutable bool numbersListed_ = false, textsListed_ = false;
  mutable absl::flat_hash_map<TsApproxKey, uint32_t> numberKeys_;
  mutable std::vector<uint32_t> numberStart_, numberPos_;
  mutable std::vector<uint32_t> textStart_, textPos_;
  mutable absl::flat_hash_map<std::string, uint32_t> folded_;
  mutable std::vector<uint32_t> foldedNext_;
};

// The hashes of the lines exact lookups searched, each kept until a cell in it changes.
class TsLookupCache {
 public:
  // The index of the line, built when missing; nullptr for lines too short to be worth one.
  struct Index {
    // The distinct numbers of the line with their first offsets, by approximate key
    // (ApproxKeyOf): numbers equal by ApproxEqual have the same key or neighbouring ones. The
    // first number of a key is kept in the set (keyed by its value's key, so that a slot is
    // no bigger than the number and its offset), further ones (rare: numbers within some
    // 2^-40 of each other) in Extra, chained.
    struct Number {
      double Value = 0.0;
      uint32_t Offset = 0;
      mutable uint32_t Next = UINT32_MAX;  // the next number of the same key, in Extra
    };
    struct NumberHash {
      using is_transparent = void;
      size_t operator()(const TsApproxKey& k) const { return absl::Hash<TsApproxKey>()(k); }
      size_t operator()(const Number& n) const { return (*this)(ApproxKeyOf(n.Value)); }
    };
    struct NumberKeyEq {
      using is_transparent = void;
      static TsApproxKey KeyOf(const TsApproxKey& k) { return k; }
      static TsApproxKey KeyOf(const Number& n) { return ApproxKeyOf(n.Value); }
      template <typename A, typename B>
      bool operator()(const A& a, const B& b) const {
        return KeyOf(a) == KeyOf(b);
      }
    };
    absl::flat_hash_set<Number, NumberHash, NumberKeyEq> Numbers;
    std::vector<Number> Extra;
    absl::flat_hash_map<std::string, uint32_t> Texts;  // first offset of each folded text
    // The first offset of a number equal to v by ApproxEqual, -1 for none.
    int64_t FindNumber(double v) const;
    size_t Items() const { return Numbers.size() + Extra.size() + Texts.size(); }
  };
  const Index* Find(const TsLookupLine& line);
  // The index of a window aggregates under criteria read, when it is worth one: windows of a
  // few cells are read directly, and so is a window on its first reading since the cache was
  // cleared (a single formula walks it once; a second one reading it pays for the index).
  const TsCriteriaIndex* FindWindow(const TsCriteriaWindow& window);
  void CellChanged(int32_t sheet, uint32_t row, uint32_t col);
  void Clear();
  // Whether anything is kept that edits must reach.
  bool Empty() const { return entries_.empty() && windows_.empty(); }
  size_t Count() const { return entries_.size(); }
  // Indexes built so far (tests read it).
  uint64_t Builds() const { return builds_; }
  uint64_t WindowBuilds() const { return windowBuilds_; }

 private:
  struct Entry {
    TsLookupLine Line;
    uint64_t Moves = 0;  // of the cell store when built
    Index Data;
  };
  std::vector<std::unique_ptr<Entry>> entries_;
  // The cells of a line being indexed, kept from build to build (each full calculation builds
  // again): fresh memory for them costs more than the build.
  std::vector<std::pair<double, uint32_t>> numbers_;
  std::vector<std::pair<std::string, uint32_t>> texts_;
  size_t items_ = 0;
  uint64_t builds_ = 0;

  struct WindowEntry {
    TsCriteriaWindow Window;
    uint64_t Moves = 0;
    std::unique_ptr<TsCriteriaIndex> Data;  // nullptr: read once, no index yet
    bool Refused = false;                   // too large for an index: always read directly
    size_t Bytes = 0;
  };
  std::vector<WindowEntry> windows_;
  size_t windowBytes_ = 0;
  uint64_t windowBuilds_ = 0;
};

// Windows of fewer positions are read cell by cell.
inline constexpr uint64_t kMinIndexedWindow = 256;

// The positions where the cell of every window meets its criterion (windows of one size,
// positions row by row from their top left corners), ascending, found through the indexes the
// book keeps of the windows: visit(p) for each, valueIndex set beforehand to the index of the
// values window (when one is given). The positions tried come from the most selective "="
// criterion, or else are all up to the last stored cell; each answer is the walk's. False
// when a window has no index (too small, or read for the first time since the cache was
// cleared), or a criterion is a regular expression, whose limits fail on the cells the walk
// tries: the caller walks the cells then.
bool ForEachCriteriaMatch(TsCalcBook& book, std::span<const TsCriteriaWindow> windows,
                          std::span<const TsCriterion> crits, const TsCriteriaWindow* values,
                          const TsCriteriaIndex*& valueIndex,
                          const std::function<void(uint32_t)>& visit);

// Lines shorter than this are searched cell by cell.
inline constexpr uint64_t kMinIndexedLine = 32;

// Text folded for case, as TsTextPattern compares it.
std::string FoldLookupText(std::string_view s);

}  // namespace orla
