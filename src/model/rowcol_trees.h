// Per-sheet stores keyed by (row, column): cells, comments, hyperlinks, merged ranges and
// formulas, with enumerators over rectangular windows.
//
// Layout: records live in a chunked pool and never move while they live, so callers may keep
// pointers to them across inserts and deletes of other records. Each record holds its own key
// (KeyOf). The ordered index does not hold an entry per record but per RUN: {key of the run's
// first record, first slot, count}, where a run is Count records in consecutive slots of one
// pool chunk, in ascending key order, and no record of another run has a key between the run's
// first and last key. Keys inside a run are read from the records.
//  - Appending (a key above the last one) into the slot right after the last run's last slot
//    just counts the run up: a row-major load makes one index entry per pool chunk.
//  - Find: the run whose first key is the greatest not above the key, then a binary search
//    over the run's records.
//  - A record inserted inside a run splits it (prefix, the record as a run of one, suffix); a
//    run of one next to a neighbour's slots joins it. Deleting splits around the hole.
//  - Inserting and deleting rows or columns shifts the surviving keys monotonically, so keys
//    are changed in place (records and run entries) in one pass; only deleted records split
//    runs. Exchanges and window moves take the records out of their runs, re-key them and put
//    them back as runs of one (joined where their slots are adjacent).
#pragma once

#include <absl/container/btree_map.h>
#include <absl/container/btree_set.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orla/model/record_pool.h"
#include "orla/model/types.h"

namespace orla {

class TsCompiledFormula;  // the parsed formula, owned by the formula engine

// A formula a reader could not parse is kept as the file had it, with no parsed form: it keeps
// the value read, and a save to a format of the same notation writes it back unchanged (any
// other format gets the value, with a line in the error log).
enum TsKeptFormulaKind : uint8_t {
  kfNone,
  kfExcelText,    // Text: formula text in the A1 notation of .xlsx files, without "="
  kfOpenDocument, // Text: OpenDocument text without prefix and "=" (Namespace names the prefix)
  kfBIFF8,        // Text: a FORMULA record's bytes from the token array's size on (.xls 97)
  kfBIFF5,        // the same for Excel 5
};

// One formula of a sheet.
struct TsFormula {
  uint32_t Row = 0;
  uint32_t Col = 0;
  std::string Text;  // empty beside a Parser: printed when asked for (TsWorksheet::ReadFormula)
  std::shared_ptr<TsCompiledFormula> Parser;
  int8_t CalcState : 4 = 0;  // 0 not calculated, 1 being calculated, 2 calculated
  uint8_t Kept : 3 = kfNone;  // TsKeptFormulaKind: a formula kept as read (Parser stays empty)
  // A dynamic formula: an array result spills over the cells below and right of it (typed in
  // the program, or marked so in an .xlsx file); others show the implicit intersection.
  uint8_t Dynamic : 1 = 0;
  // The formula namespace an OpenDocument file gave the formula: 0 the usual one, else the
  // workbook's entry Namespace - 1 (TsWorkbook::FormulaNamespaces).
  uint8_t Namespace = 0;
  // An array formula covers ArrayRows x ArrayCols cells from its own; 0 for a one-cell formula.
  // (Sizes that keep the record in one cache line: a sheet has at most 16384 columns.)
  uint16_t ArrayCols = 0;
  uint32_t ArrayRows = 0;
  bool IsArray() const { return ArrayRows > 0; }
  bool ArrayContains(uint32_t row, uint32_t col) const {
    return row >= Row && col >= Col && row - Row < ArrayRows && col - Col < ArrayCols;
  }
  bool IsKept() const { return Kept != kfNone; }
  // The text to show of a kept formula: .xls token bytes have none.
  std::string_view KeptText() const {
    return Kept == kfBIFF8 || Kept == kfBIFF5 ? std::string_view() : std::string_view(Text);
  }
};
static_assert(sizeof(TsFormula) <= 64, "a formula record stays in one cache line");

// Open end of an enumeration window: rows and columns 0..ROWCOL_OPEN_END.
inline constexpr uint32_t ROWCOL_OPEN_END = 0x7FFFFFFF;

// Orders positions row-major as one unsigned 64-bit number (no 32-bit difference compare).
inline constexpr uint64_t RowColKey(uint32_t row, uint32_t col) {
  return (uint64_t{row} << 32) | col;
}

namespace rowcol_detail {

// One index entry: a run of records in consecutive slots of one chunk. All fields are mutable:
// appends count a run up and shifts of rows or columns change keys in place, which keeps the
// order of the entries.
struct Run {
  mutable uint32_t Row;  // key of the first record
  mutable uint32_t Col;
  mutable uint32_t First;  // slot of the first record
  mutable uint32_t Count;
  uint64_t Key() const { return RowColKey(Row, Col); }
  uint32_t Last() const { return First + Count - 1; }
};

struct RunLess {
  using is_transparent = void;
  bool operator()(const Run& a, const Run& b) const { return a.Key() < b.Key(); }
  bool operator()(const Run& a, uint64_t k) const { return a.Key() < k; }
  bool operator()(uint64_t k, const Run& b) const { return k < b.Key(); }
};

using Index = absl::btree_set<Run, RunLess>;

// Where a record keeps its key.
template <class R>
struct KeyOf {
  static uint32_t Row(const R& r) { return r.Row; }
  static uint32_t Col(const R& r) { return r.Col; }
  static void Set(R& r, uint32_t row, uint32_t col) {
    r.Row = row;
    r.Col = col;
  }
};
template <>
struct KeyOf<TsCellRange> {
  static uint32_t Row(const TsCellRange& r) { return r.Row1; }
  static uint32_t Col(const TsCellRange& r) { return r.Col1; }
  static void Set(TsCellRange& r, uint32_t row, uint32_t col) {
    r.Row1 = row;
    r.Col1 = col;
  }
};

}  // namespace rowcol_detail

template <class R>
class TsRowColTree;

// Walks the records of a window (StartRow..EndRow x StartCol..EndCol) in row-major order, or
// backwards. Usable as MoveNext/GetCurrent or in a range-for. The enumerator survives changes of
// its store: after an insert or delete it continues behind (before) the last record it yielded.
template <class R>
class TsRowColEnumeratorT {
 public:
  using Record = R;

  TsRowColEnumeratorT(const TsRowColTree<R>* tree, uint32_t row1, uint32_t col1, uint32_t row2,
                      uint32_t col2, bool reverse);

  R* GetCurrent() const { return current_; }
  bool MoveNext();

  uint32_t StartRow, EndRow, StartCol, EndCol;
  bool Reverse;

  struct Sentinel {};
  class Iterator {
   public:
    explicit Iterator(TsRowColEnumeratorT* e) : e_(e) {}
    R* operator*() const { return e_->GetCurrent(); }
    Iterator& operator++() {
      e_->MoveNext();
      return *this;
    }
    bool operator!=(Sentinel) const { return e_->GetCurrent() != nullptr; }
    bool operator==(Sentinel) const { return e_->GetCurrent() == nullptr; }

   private:
    TsRowColEnumeratorT* e_;
  };
  // Starts the walk (when MoveNext has not been called yet).
  Iterator begin() {
    if (state_ == kFresh) MoveNext();
    return Iterator(this);
  }
  Sentinel end() const { return {}; }

 private:
  using Pos = typename TsRowColTree<R>::Pos;
  enum State : uint8_t { kFresh, kRunning, kDone };

  bool Finish() {
    state_ = kDone;
    current_ = nullptr;
    return false;
  }
  // Makes the record at p the current one.
  bool Land(Pos p, R* rec, uint64_t key) {
    pos_ = p;
    key_ = key;
    version_ = tree_->version_;
    current_ = rec;
    state_ = kRunning;
    return true;
  }
  bool Settle(Pos p);      // walks from p to the first record inside the window
  bool SettleBack(Pos p);  // walks back from the record before p

  const TsRowColTree<R>* tree_;
  Pos pos_{};
  uint64_t version_ = 0;
  uint64_t key_ = 0;
  R* current_ = nullptr;
  State state_ = kFresh;
};

// The common store: owns its records, one per key.
template <class R>
class TsRowColTree {
  using Key = rowcol_detail::KeyOf<R>;
  using Run = rowcol_detail::Run;
  using RunIt = rowcol_detail::Index::const_iterator;

 public:
  using Record = R;
  using Enumerator = TsRowColEnumeratorT<R>;

  TsRowColTree() = default;
  TsRowColTree(const TsRowColTree&) = delete;
  TsRowColTree& operator=(const TsRowColTree&) = delete;
  // Moving keeps the records where they are (their addresses stay valid).
  TsRowColTree(TsRowColTree&& o) noexcept
      : index_(std::move(o.index_)), pool_(std::move(o.pool_)),
        size_(std::exchange(o.size_, 0)),
        version_(o.version_ + 1),
        moves_(o.moves_ + 1) {
    o.index_.clear();
    ++o.version_;
  }
  TsRowColTree& operator=(TsRowColTree&& o) noexcept {
    if (this != &o) {
      Clear();
      index_ = std::move(o.index_);
      o.index_.clear();
      pool_ = std::move(o.pool_);
      size_ = std::exchange(o.size_, 0);
      version_ = std::max(version_, o.version_) + 1;
      moves_ = std::max(moves_, o.moves_) + 1;
      ++o.version_;
      ++o.moves_;
    }
    return *this;
  }
  ~TsRowColTree() { Clear(); }

  // A fresh record at (row, col). When the key is present already its record is reset to a
  // fresh one and returned (its address does not change): a store holds one record per key.
  R* AddData(uint32_t row, uint32_t col) {
    const uint64_t key = RowColKey(row, col);
    // Files and bulk writes come in row-major order: appending needs no search.
    if (!index_.empty() && key <= LastKey(*std::prev(index_.end()))) {
      Pos p = Locate(key);
      if (p.run != index_.end()) {
        R* rec = RecAt(*p.run, p.off);
        rec->~R();
        ::new (static_cast<void*>(rec)) R();
        Key::Set(*rec, row, col);
        return rec;
      }
      return Insert(row, col);
    }
    return Append(row, col);
  }

  // The record at (row, col), or a fresh one there when there is none (added tells which).
  R* FindOrAdd(uint32_t row, uint32_t col, bool& added) {
    const uint64_t key = RowColKey(row, col);
    added = true;
    if (index_.empty() || key > LastKey(*std::prev(index_.end()))) return Append(row, col);
    Pos p = Locate(key);
    if (p.run != index_.end()) {
      added = false;
      return RecAt(*p.run, p.off);
    }
    return Insert(row, col);
  }

  // Bulk append, for readers that write row by row: fresh records on row at the columns
  // cols[0..count), fill(rec, i) setting up the i-th. Columns that ascend behind the last
  // record are appended without a search (the last run is looked up once per call); any
  // other position takes AddData's path, so a broken order costs time, never the index.
  template <class Fill>
  void AppendRow(uint32_t row, const uint32_t* cols, size_t count, Fill&& fill) {
    ++version_;
    size_t i = 0;
    while (i < count) {
      if (index_.empty()) {
        fill(Append(row, cols[i]), i);
        ++i;
        continue;
      }
      RunIt last = std::prev(index_.end());
      uint64_t lastKey = LastKey(*last);
      for (; i < count; ++i) {
        const uint64_t key = RowColKey(row, cols[i]);
        if (key <= lastKey) break;
        const auto [slot, rec] = NewRecord(row, cols[i]);
        if (pool_.Adjacent(last->Last(), slot))
          ++last->Count;
        else
          last = index_.insert(index_.end(), Run{row, cols[i], slot, 1});
        ++size_;
        lastKey = key;
        fill(rec, i);
      }
      if (i < count) {
        fill(AddData(row, cols[i]), i);
        ++i;
      }
    }
  }

  R* Find(uint32_t row, uint32_t col) const {
    Pos p = Locate(RowColKey(row, col));
    return p.run == index_.end() ? nullptr : RecAt(*p.run, p.off);
  }

  // Deletes and frees the record at (row, col); nothing when absent.
  void Delete(uint32_t row, uint32_t col) {
    Pos p = Locate(RowColKey(row, col));
    if (p.run == index_.end()) return;
    pool_.Free(Detach(p));
    ++version_;
  }

  void Clear() {
    if (index_.empty()) {
      pool_.ReleaseChunks();
      return;
    }
    for (const Run& r : index_)
      for (uint32_t i = 0; i < r.Count; ++i) pool_.Free(r.First + i);
    index_.clear();
    size_ = 0;
    pool_.ReleaseChunks();
    ++version_;
    ++moves_;
  }

  R* GetFirst() const { return index_.empty() ? nullptr : RecAt(*index_.begin(), 0); }
  R* GetLast() const {
    if (index_.empty()) return nullptr;
    const Run& r = *std::prev(index_.end());
    return RecAt(r, r.Count - 1);
  }
  size_t Count() const { return size_; }
  bool IsEmpty() const { return index_.empty(); }
  // Gives back memory reserved for records not written yet; for the end of a load, after
  // which a sheet mostly stops growing. Changes no record and no handle.
  void ReleaseUnused() { pool_.ReleaseUnused(); }
  // Entries of the ordered index (runs of records): a measure of its memory.
  size_t RunCount() const { return index_.size(); }
  // Changes whenever a key is added, removed or moved: lets a caller keep a derived index.
  uint64_t Version() const { return version_; }
  // Grows with every change that moves records to other keys or drops them in bulk (row and
  // column deletion, exchange, clear): what refers to positions must be looked at again.
  uint64_t MoveCount() const { return moves_; }

  // Deletes the records of row (column) index and moves every record behind it up (left) by
  // one, in one pass.
  void DeleteRowOrCol(uint32_t index, bool isRow) { DeleteRowsOrCols(index, 1, isRow); }

  // Deletes the records of rows (columns) index..index+count-1 and moves every record behind
  // them up (left) by count. The surviving keys keep their order: they are changed in place.
  void DeleteRowsOrCols(uint32_t index, uint32_t count, bool isRow) {
    if (count == 0) return;
    const uint32_t last = count - 1 > 0xFFFFFFFFu - index ? 0xFFFFFFFFu : index + count - 1;
    const uint32_t n = last - index + 1;  // 0 only when nothing can lie behind the block
    if (isRow) {
      RemoveKeys(RowColKey(index, 0), RowColKey(last, 0xFFFFFFFFu));
      if (last != 0xFFFFFFFFu) ShiftRows(index, n, false);
    } else {
      // Removed records split runs; the rest keep their order: rebuild the entries in one go.
      std::vector<Run> out;
      out.reserve(index_.size());
      for (const Run& r : index_)
        for (uint32_t i = 0; i < r.Count; ++i) {
          R& x = *RecAt(r, i);
          const uint32_t c = Key::Col(x);
          if (c >= index && c <= last) {
            pool_.Free(r.First + i);
            --size_;
            continue;
          }
          if (c > last) Key::Set(x, Key::Row(x), c - n);
          AppendTo(out, r.First + i, x);
        }
      index_.clear();
      for (const Run& r : out) index_.insert(index_.end(), r);
    }
    ++version_;
    ++moves_;
  }

  // Moves the records at row (column) index and behind down (right) by count, in one pass.
  // Refuses (false, nothing changed) when a record would move beyond limit, the sheet's last
  // row (column).
  bool InsertRowsOrCols(uint32_t index, uint32_t count, bool isRow, uint32_t limit) {
    if (count == 0 || index_.empty()) return true;
    if (isRow) {
      const uint32_t lastRow = Key::Row(*GetLast());
      if (lastRow >= index && (count > limit || lastRow > limit - count)) return false;
      ShiftRows(index, count, true);
    } else {
      uint32_t lo = 0, hi = 0;
      ColumnBounds(lo, hi);
      if (hi >= index && (count > limit || hi > limit - count)) return false;
      for (const Run& r : index_) {
        for (uint32_t i = 0; i < r.Count; ++i) {
          R& x = *RecAt(r, i);
          if (Key::Col(x) >= index) Key::Set(x, Key::Row(x), Key::Col(x) + count);
        }
        if (r.Col >= index) r.Col += count;
      }
    }
    ++version_;
    ++moves_;
    return true;
  }

  // Moves the record at (row1, col1) to (row2, col2) and the one there to (row1, col1).
  void Exchange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
    ExchangeKeys(row1, col1, row2, col2, [](R&, uint32_t, uint32_t) {});
  }

  // Moves the records of the window row1..row2 x col1..col2 at once: move(row, col) gives each
  // its new position. The new positions must be distinct and must not hold records from outside
  // the window, as with lines of the window reordered among themselves.
  template <class Move>
  void MoveWindow(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2, Move move) {
    std::vector<uint32_t> moved;
    Pos p = LowerBound(RowColKey(row1, col1));
    while (p.run != index_.end()) {
      const R& x = *RecAt(*p.run, p.off);
      const uint32_t r = Key::Row(x), c = Key::Col(x);
      if (r > row2) break;
      if (c < col1) {
        p = SeekForward(p, RowColKey(r, col1));
      } else if (c > col2) {
        if (r == 0xFFFFFFFFu) break;
        p = SeekForward(p, RowColKey(r + 1, col1));
      } else {
        moved.push_back(p.run->First + p.off);
        p = Next(p);
      }
    }
    // All leave their runs before any is re-keyed: the runs' keys are read from the records.
    for (uint32_t s : moved) Detach(Locate(KeyOfSlot(s)));
    for (uint32_t s : moved) {
      R& x = *pool_.Get(s);
      uint32_t row = Key::Row(x), col = Key::Col(x);
      move(row, col);
      Key::Set(x, row, col);
    }
    for (uint32_t s : moved)
      if (!Attach(s)) pool_.Free(s);  // a broken precondition: no leak
    ++version_;
    ++moves_;
  }

  // Every record in index order.
  template <class F>
  void ForEach(F&& f) const {
    for (const Run& r : index_)
      for (uint32_t i = 0; i < r.Count; ++i) f(RecAt(r, i));
  }

  // The smallest and largest column of any record, kept until the store changes; false when
  // the store is empty.
  bool ColumnBounds(uint32_t& first, uint32_t& last) const {
    if (index_.empty()) return false;
    if (col_bounds_version_ != version_) {
      uint32_t lo = 0xFFFFFFFF, hi = 0;
      ForEach([&](const R* x) {
        lo = std::min(lo, Key::Col(*x));
        hi = std::max(hi, Key::Col(*x));
      });
      col_bounds_[0] = lo;
      col_bounds_[1] = hi;
      col_bounds_version_ = version_;
    }
    first = col_bounds_[0];
    last = col_bounds_[1];
    return true;
  }

  // A window enumerator; row2/col2 of ROWCOL_OPEN_END reach to the end of the store.
  Enumerator Enumerate(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                       bool reverse = false) const {
    return Enumerator(this, row1, col1, row2, col2, reverse);
  }

 protected:
  static constexpr uint32_t kNoSlot = 0xFFFFFFFF;

  // A place in the index: record off of run (run == end: behind the last record). Positions
  // handed out point at a record (off < Count) unless at the end.
  struct Pos {
    RunIt run;
    uint32_t off;
  };

  R* RecAt(const Run& r, uint32_t i) const { return pool_.Get(r.First + i); }
  static uint64_t KeyOfRec(const R& x) { return RowColKey(Key::Row(x), Key::Col(x)); }
  uint64_t KeyOfSlot(uint32_t slot) const { return KeyOfRec(*pool_.Get(slot)); }
  uint64_t KeyAt(const Run& r, uint32_t i) const { return KeyOfRec(*RecAt(r, i)); }
  uint64_t LastKey(const Run& r) const { return KeyAt(r, r.Count - 1); }

  // The first offset in from..Count whose key is >= key (> key when upper), Count when none.
  uint32_t SearchIn(const Run& r, uint64_t key, uint32_t from, bool upper) const {
    uint32_t lo = from, hi = r.Count;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const uint64_t k = KeyAt(r, mid);
      if (k < key || (upper && k == key))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // As SearchIn (lower bound), for a key expected a few records after from: the step doubles.
  uint32_t GallopIn(const Run& r, uint64_t key, uint32_t from) const {
    uint32_t lo = from, step = 1;
    while (lo + step - 1 < r.Count && KeyAt(r, lo + step - 1) < key) {
      lo += step;
      step *= 2;
    }
    uint32_t hi = std::min(lo + step - 1, r.Count);
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (KeyAt(r, mid) < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  // The first record whose key is >= key (> key when upper).
  Pos Bound(uint64_t key, bool upper) const {
    auto it = index_.upper_bound(key);
    if (it != index_.begin()) {
      auto p = std::prev(it);
      const uint32_t off = SearchIn(*p, key, 0, upper);
      if (off < p->Count) return {p, off};
    }
    return {it, 0};
  }
  Pos LowerBound(uint64_t key) const { return Bound(key, false); }
  Pos UpperBound(uint64_t key) const { return Bound(key, true); }

  // The record with the key; run == end when there is none.
  Pos Locate(uint64_t key) const {
    auto it = index_.upper_bound(key);
    if (it == index_.begin()) return {index_.end(), 0};
    --it;
    const uint32_t off = SearchIn(*it, key, 0, false);
    if (off < it->Count && KeyAt(*it, off) == key) return {it, off};
    return {index_.end(), 0};
  }

  Pos Next(Pos p) const {
    if (++p.off < p.run->Count) return p;
    return {std::next(p.run), 0};
  }

  // The first record at or after key, from p (before key): a key a few records ahead is found
  // by a gallop in the run or by stepping over short runs, cheaper than a new search.
  Pos SeekForward(Pos p, uint64_t key) const {
    for (int i = 0; i < 8 && p.run != index_.end(); ++i) {
      if (LastKey(*p.run) >= key) return {p.run, GallopIn(*p.run, key, p.off)};
      ++p.run;
      p.off = 0;
    }
    return LowerBound(key);
  }

  // The place behind the last record whose key is <= key, from p (whose key is above key).
  Pos SeekBack(Pos p, uint64_t key) const {
    if (p.run != index_.end() && p.run->Key() <= key) {
      uint32_t lo = 0, hi = p.off;
      while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (KeyAt(*p.run, mid) <= key)
          lo = mid + 1;
        else
          hi = mid;
      }
      return {p.run, lo};
    }
    return UpperBound(key);
  }

  // A new run entry for count records of r from offset from.
  Run SubRun(const Run& r, uint32_t from, uint32_t count) const {
    const R& x = *RecAt(r, from);
    return Run{Key::Row(x), Key::Col(x), r.First + from, count};
  }

  // Takes the record at p out of the index (not freeing it) and gives its slot.
  uint32_t Detach(Pos p) {
    const Run& r = *p.run;
    const uint32_t slot = r.First + p.off;
    if (r.Count == 1) {
      index_.erase(p.run);
    } else if (p.off == 0) {
      // The next record becomes the first: its key lies before the next run's, in place.
      const R& x = *RecAt(r, 1);
      r.Row = Key::Row(x);
      r.Col = Key::Col(x);
      ++r.First;
      --r.Count;
    } else if (p.off == r.Count - 1) {
      --r.Count;
    } else {
      Run suffix = SubRun(r, p.off + 1, r.Count - p.off - 1);
      r.Count = p.off;
      index_.insert(std::next(p.run), suffix);
    }
    --size_;
    return slot;
  }

  // Puts the record in slot into the index under the key it holds, joining a neighbouring run
  // whose slots it continues; false (nothing changed) when the key is taken.
  bool Attach(uint32_t slot) {
    const R& x = *pool_.Get(slot);
    const uint32_t row = Key::Row(x), col = Key::Col(x);
    const uint64_t key = RowColKey(row, col);
    auto next = index_.upper_bound(key);
    if (next != index_.begin()) {
      auto prev = std::prev(next);
      const uint32_t off = SearchIn(*prev, key, 0, false);
      if (off < prev->Count) {
        if (KeyAt(*prev, off) == key) return false;
        Run suffix = SubRun(*prev, off, prev->Count - off);
        prev->Count = off;  // > 0: the run's first key is below key
        next = index_.insert(next, suffix);
        prev = std::prev(next);
      }
      if (pool_.Adjacent(prev->Last(), slot)) {
        ++prev->Count;
        if (next != index_.end() && pool_.Adjacent(slot, next->First)) {
          prev->Count += next->Count;
          index_.erase(next);
        }
        ++size_;
        return true;
      }
    }
    if (next != index_.end() && pool_.Adjacent(slot, next->First)) {
      next->Row = row;
      next->Col = col;
      next->First = slot;
      ++next->Count;
    } else {
      index_.insert(next, Run{row, col, slot, 1});
    }
    ++size_;
    return true;
  }

  // A fresh record at the key in a new slot, not yet in the index.
  std::pair<uint32_t, R*> NewRecord(uint32_t row, uint32_t col, bool down = false) {
    const uint32_t slot = down ? pool_.AllocateDown() : pool_.Allocate();
    R* rec = pool_.Get(slot);
    Key::Set(*rec, row, col);
    return {slot, rec};
  }

  // A new record behind the last one.
  R* Append(uint32_t row, uint32_t col) {
    const auto [slot, rec] = NewRecord(row, col);
    if (!index_.empty() && pool_.Adjacent(std::prev(index_.end())->Last(), slot))
      ++std::prev(index_.end())->Count;
    else
      index_.insert(index_.end(), Run{row, col, slot, 1});
    ++size_;
    ++version_;
    return rec;
  }

  // A new record at a key that is not present and not behind the last one.
  R* Insert(uint32_t row, uint32_t col) {
    // A record before the first one takes a slot below the slots handed out before it, so a
    // file written backwards joins the first run rather than making a run per record.
    const bool front = RowColKey(row, col) < index_.begin()->Key();
    const auto [slot, rec] = NewRecord(row, col, front);
    Attach(slot);
    ++version_;
    return rec;
  }

  // Adds the slot's record (behind every record in out) to a list of runs being built.
  void AppendTo(std::vector<Run>& out, uint32_t slot, const R& x) const {
    if (!out.empty() && pool_.Adjacent(out.back().Last(), slot))
      ++out.back().Count;
    else
      out.push_back(Run{Key::Row(x), Key::Col(x), slot, 1});
  }

  // Frees the records with keys k1..k2 (both included).
  void RemoveKeys(uint64_t k1, uint64_t k2) {
    Pos p = LowerBound(k1);
    RunIt run = p.run;
    if (run == index_.end()) return;
    auto freeRecs = [&](const Run& r, uint32_t from, uint32_t to) {
      for (uint32_t i = from; i < to; ++i) pool_.Free(r.First + i);
      size_ -= to - from;
    };
    if (p.off > 0) {
      const Run& r = *run;
      const uint32_t end = SearchIn(r, k2, p.off, true);
      freeRecs(r, p.off, end);
      if (end < r.Count) {
        Run suffix = SubRun(r, end, r.Count - end);
        r.Count = p.off;
        index_.insert(std::next(run), suffix);
        return;
      }
      r.Count = p.off;
      ++run;
    }
    const RunIt from = run;
    while (run != index_.end() && run->Key() <= k2) {
      const Run& r = *run;
      const uint32_t end = SearchIn(r, k2, 0, true);
      freeRecs(r, 0, end);
      if (end < r.Count) {
        const R& x = *RecAt(r, end);
        r.Row = Key::Row(x);
        r.Col = Key::Col(x);
        r.First += end;
        r.Count -= end;
        break;
      }
      ++run;
    }
    index_.erase(from, run);
  }

  // Moves every record at row index or behind down (up) by n, keys in place.
  void ShiftRows(uint32_t index, uint32_t n, bool down) {
    Pos p = LowerBound(RowColKey(index, 0));
    for (RunIt run = p.run; run != index_.end(); ++run, p.off = 0) {
      const Run& r = *run;
      for (uint32_t i = p.off; i < r.Count; ++i) {
        R& x = *RecAt(r, i);
        Key::Set(x, down ? Key::Row(x) + n : Key::Row(x) - n, Key::Col(x));
      }
      if (p.off == 0) r.Row = down ? r.Row + n : r.Row - n;
    }
  }

  // Re-keys the records of the two positions; move(rec, newRow, newCol) adjusts the record's
  // other fields before the key is set.
  template <class Move>
  void ExchangeKeys(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2, Move move) {
    const uint64_t k1 = RowColKey(row1, col1), k2 = RowColKey(row2, col2);
    if (k1 == k2) return;
    Pos p1 = Locate(k1);
    const uint32_t s1 = p1.run == index_.end() ? kNoSlot : Detach(p1);
    Pos p2 = Locate(k2);
    const uint32_t s2 = p2.run == index_.end() ? kNoSlot : Detach(p2);
    if (s1 == kNoSlot && s2 == kNoSlot) return;
    if (s1 != kNoSlot) {
      move(*pool_.Get(s1), row2, col2);
      Key::Set(*pool_.Get(s1), row2, col2);
    }
    if (s2 != kNoSlot) {
      move(*pool_.Get(s2), row1, col1);
      Key::Set(*pool_.Get(s2), row1, col1);
    }
    if (s1 != kNoSlot) Attach(s1);
    if (s2 != kNoSlot) Attach(s2);
    ++version_;
    ++moves_;
  }

  // Rebuilds the index from the records' own keys, after a change that may reorder them. Of
  // records that end on the same key the first in the old order stays, the others are freed.
  void Reindex() {
    std::vector<uint32_t> kept;
    kept.reserve(size_);
    for (const Run& r : index_)
      for (uint32_t i = 0; i < r.Count; ++i) kept.push_back(r.First + i);
    RebuildFrom(std::move(kept));
  }
  // The index of exactly the records in kept (in the old order; the rest must be freed).
  void RebuildFrom(std::vector<uint32_t> kept) {
    std::stable_sort(kept.begin(), kept.end(), [&](uint32_t a, uint32_t b) {
      return KeyOfSlot(a) < KeyOfSlot(b);
    });
    std::vector<Run> out;
    size_ = 0;
    uint64_t prevKey = 0;
    for (uint32_t s : kept) {
      const uint64_t k = KeyOfSlot(s);
      if (size_ > 0 && k == prevKey) {
        pool_.Free(s);
        continue;
      }
      AppendTo(out, s, *pool_.Get(s));
      prevKey = k;
      ++size_;
    }
    index_.clear();
    for (const Run& r : out) index_.insert(index_.end(), r);
    ++version_;
    ++moves_;
  }

  rowcol_detail::Index index_;
  rowcol_detail::RecordPool<R> pool_;
  size_t size_ = 0;
  uint64_t version_ = 0;
  uint64_t moves_ = 0;  // changes that re-key or drop records in bulk
  // ColumnBounds' answer and the version it belongs to (every change of keys counts up the
  // version, and a moved-to store's version passes both stores' old ones).
  mutable uint64_t col_bounds_version_ = ~uint64_t{0};
  mutable uint32_t col_bounds_[2] = {0, 0};

  friend class TsRowColEnumeratorT<R>;
};

using TsCellEnumerator = TsRowColEnumeratorT<TCell>;
using TsCommentEnumerator = TsRowColEnumeratorT<TsComment>;
using TsHyperlinkEnumerator = TsRowColEnumeratorT<TsHyperlink>;
using TsCellRangeEnumerator = TsRowColEnumeratorT<TsCellRange>;
using TsFormulaEnumerator = TsRowColEnumeratorT<TsFormula>;

// The cells of a sheet.
class TsCells : public TsRowColTree<TCell> {
 public:
  // The cells name the sheet through their blocks' headers; until UseTexts hands them the
  // workbook's table they keep their texts in one of their own.
  explicit TsCells(TsWorksheet* worksheet = nullptr);
  ~TsCells();
  TsCells(TsCells&&) noexcept = default;
  TsCells& operator=(TsCells&&) = delete;

  TsWorksheet* Worksheet() const { return static_cast<TsWorksheet*>(pool_.Header().Owner); }
  TsSharedStrings& Texts() const { return *pool_.Header().Texts; }
  // Makes the cells keep their texts in the table (nullptr: a table of the store's own);
  // texts stored already move over.
  void UseTexts(TsSharedStrings* texts);

  // A new empty cell of this sheet (an existing cell at the position is reset, see AddData).
  TCell* AddCell(uint32_t row, uint32_t col) { return AddData(row, col); }
  // The cell at the position, a new empty one when there is none (added tells).
  TCell* FindOrAddCell(uint32_t row, uint32_t col, bool& added) {
    return FindOrAdd(row, col, added);
  }
  void DeleteCell(uint32_t row, uint32_t col) { Delete(row, col); }
  TCell* FindCell(uint32_t row, uint32_t col) const { return Find(row, col); }
  TCell* GetFirstCell() const { return GetFirst(); }
  TCell* GetLastCell() const { return GetLast(); }
  TCell* GetFirstCellOfRow(uint32_t row) const;
  TCell* GetLastCellOfRow(uint32_t row) const;

  TsCellEnumerator GetEnumerator() const {
    return Enumerate(0, 0, ROWCOL_OPEN_END, ROWCOL_OPEN_END);
  }
  TsCellEnumerator GetRangeEnumerator(uint32_t row1, uint32_t col1, uint32_t row2,
                                      uint32_t col2) const {
    return Enumerate(row1, col1, row2, col2);
  }
  TsCellEnumerator GetRowEnumerator(uint32_t row, uint32_t col1 = 0,
                                    uint32_t col2 = ROWCOL_OPEN_END) const {
    return Enumerate(row, col1, row, col2);
  }
  TsCellEnumerator GetReverseRowEnumerator(uint32_t row, uint32_t col1 = 0,
                                           uint32_t col2 = ROWCOL_OPEN_END) const {
    return Enumerate(row, col1, row, col2, true);
  }

 private:
  std::unique_ptr<TsSharedStrings> own_texts_;
};

class TsComments : public TsRowColTree<TsComment> {
 public:
  TsComment* AddComment(uint32_t row, uint32_t col, std::string text);
  void DeleteComment(uint32_t row, uint32_t col) { Delete(row, col); }
  TsComment* FindComment(uint32_t row, uint32_t col) const { return Find(row, col); }
  TsCommentEnumerator GetEnumerator() const {
    return Enumerate(0, 0, ROWCOL_OPEN_END, ROWCOL_OPEN_END);
  }
};

class TsHyperlinks : public TsRowColTree<TsHyperlink> {
 public:
  TsHyperlink* AddHyperlink(uint32_t row, uint32_t col, std::string target,
                            std::string tooltip = {});
  void DeleteHyperlink(uint32_t row, uint32_t col) { Delete(row, col); }
  TsHyperlink* FindHyperlink(uint32_t row, uint32_t col) const { return Find(row, col); }
  TsHyperlinkEnumerator GetEnumerator() const {
    return Enumerate(0, 0, ROWCOL_OPEN_END, ROWCOL_OPEN_END);
  }
  TsHyperlinkEnumerator GetRangeEnumerator(uint32_t row1, uint32_t col1, uint32_t row2,
                                           uint32_t col2) const {
    return Enumerate(row1, col1, row2, col2);
  }
};

// Merged ranges keyed by their top-left cell.
//
// Beside the store, an index finds the range holding a cell in logarithmic time. Ranges are
// grouped by height class k (height in [2^k, 2^(k+1))) and within a class by the band of their
// first row (Row1 >> k), then by first column. Every range of a band crosses the band's last
// row, so the ranges of one band (which do not overlap) follow each other along that row: in a
// band only the range with the greatest first column not right of a cell can hold it, and a
// cell's candidates lie in at most three bands per class. The index follows adds and deletes
// of single ranges; changes in bulk (rows, columns, exchanges) drop it, and the next lookup
// rebuilds it.
class TsMergedCells : public TsRowColTree<TsCellRange> {
 public:
  TsMergedCells() = default;
  TsMergedCells(TsMergedCells&&) noexcept = default;
  TsMergedCells& operator=(TsMergedCells&&) noexcept = default;

  TsCellRange* AddRange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);
  void DeleteRange(uint32_t row, uint32_t col) { Delete(row, col); }
  // The range based at the position goes (the index follows).
  void Delete(uint32_t row, uint32_t col);
  void Clear() {
    TsRowColTree<TsCellRange>::Clear();
    Drop();
  }
  // The range that contains the cell, nullptr when none (ranges do not overlap).
  TsCellRange* FindRangeWithCell(uint32_t row, uint32_t col) const;
  // The ranges that share a cell with the rectangle row1..row2 x col1..col2 (bounds ordered),
  // in no particular order.
  std::vector<TsCellRange*> FindOverlapping(uint32_t row1, uint32_t col1, uint32_t row2,
                                            uint32_t col2) const;
  TsCellRangeEnumerator GetEnumerator() const {
    return Enumerate(0, 0, ROWCOL_OPEN_END, ROWCOL_OPEN_END);
  }
  // Ranges behind the index move up (left); ranges across it shrink; a range of only that
  // row (column) disappears.
  void DeleteRowOrCol(uint32_t index, bool isRow) { DeleteRowsOrCols(index, 1, isRow); }
  // The same for the block of rows (columns) index..index+count-1: ranges inside it disappear.
  void DeleteRowsOrCols(uint32_t index, uint32_t count, bool isRow);
  // Ranges at or behind the index move down (right) by count; ranges across it grow. Refuses
  // (false, nothing changed) when a range would reach beyond limit.
  bool InsertRowsOrCols(uint32_t index, uint32_t count, bool isRow, uint32_t limit);
  // Moves the range based at one position to the other, keeping its size, and back.
  void Exchange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);

 private:
  // (height class, band) in High, then the first column; the first row tells apart ranges
  // that overlap (which no editing makes, but a file may hold).
  struct SpotKey {
    uint64_t High;
    uint32_t Col;
    uint32_t Row;
    auto operator<=>(const SpotKey&) const = default;
  };
  static unsigned HeightClass(const TsCellRange& r) {
    const uint64_t h = r.Row2 >= r.Row1 ? uint64_t{r.Row2} - r.Row1 + 1 : 1;
    return static_cast<unsigned>(std::bit_width(h) - 1);
  }
  static uint64_t HighOf(unsigned k, uint64_t band) { return (uint64_t{k} << 33) | band; }
  static SpotKey SpotOf(const TsCellRange& r) {
    const unsigned k = HeightClass(r);
    return {HighOf(k, uint64_t{r.Row1} >> k), r.Col1, r.Row1};
  }
  // Makes the index whole when a bulk change dropped it.
  void Sync() const;
  // The index no longer follows the store (rebuilt at the next lookup).
  void Drop() { spots_version_ = ~uint64_t{0}; }
  bool InSync() const { return spots_version_ == Version(); }
  void Note(TsCellRange* r) const {
    spots_.insert_or_assign(SpotOf(*r), r);
    classes_ |= uint64_t{1} << HeightClass(*r);
  }
  // Calls f(range) for the candidates of class k whose first row lies in rowLo..rowHi and
  // whose columns may reach col1..col2; f returns false to stop. False when stopped.
  template <class F>
  bool Candidates(unsigned k, uint64_t rowLo, uint64_t rowHi, uint32_t col1, uint32_t col2,
                  F&& f) const;

  mutable absl::btree_map<SpotKey, TsCellRange*> spots_;
  mutable uint64_t classes_ = 0;  // bit k: class k may have ranges
  mutable uint64_t spots_version_ = ~uint64_t{0};  // the store's Version() the index matches
};

class TsFormulas : public TsRowColTree<TsFormula> {
 public:
  TsFormula* AddFormula(uint32_t row, uint32_t col, std::string text,
                        std::shared_ptr<TsCompiledFormula> parser = nullptr);
  // A formula kept as read (kind and text as TsKeptFormulaKind says; ns the Namespace).
  TsFormula* AddKeptFormula(uint32_t row, uint32_t col, TsKeptFormulaKind kind, std::string text,
                            uint8_t ns = 0) {
    TsFormula* f = AddFormula(row, col, std::move(text));
    f->Kept = kind;
    f->Namespace = ns;
    return f;
  }
  void DeleteFormula(const TCell* cell) {
    if (cell) Delete(cell->Row, cell->Col);
  }
  void DeleteFormula(uint32_t row, uint32_t col) { Delete(row, col); }
  TsFormula* FindFormula(const TCell* cell) const {
    return cell ? Find(cell->Row, cell->Col) : nullptr;
  }
  TsFormula* FindFormula(uint32_t row, uint32_t col) const { return Find(row, col); }
  TsFormulaEnumerator GetEnumerator() const {
    return Enumerate(0, 0, ROWCOL_OPEN_END, ROWCOL_OPEN_END);
  }
  // The array formula whose range holds the position, nullptr when none.
  TsFormula* FindArray(uint32_t row, uint32_t col) const;
  // Makes the record an array formula of the size (the lookup above learns its extent).
  void MarkArray(TsFormula* f, uint32_t rows, uint32_t cols);
  bool HasArrays() const { return ArrayMaxRows > 0; }
  // As the common store's, and arrays across the index grow (shrink) with the rows (columns).
  bool InsertRowsOrCols(uint32_t index, uint32_t count, bool isRow, uint32_t limit);
  void DeleteRowsOrCols(uint32_t index, uint32_t count, bool isRow);
  // The largest height and width any array has had: anchors of arrays that hold a position
  // lie at most this far above and left of it.
  uint32_t ArrayMaxRows = 0, ArrayMaxCols = 0;
  // The spills of dynamic formulas: one range per anchor, its top-left cell. Spilled holds
  // the ranges whose cells show the anchor's values (cfSpill), which never overlap; Blocked
  // the ranges an anchor would cover but cannot (it shows #SPILL!), so that clearing a cell
  // there tells the anchor to try again.
  TsMergedCells Spilled, Blocked;
  // Counts the spills that changed their extent, so that a calculation can tell whether the
  // cells other formulas read moved under them.
  uint64_t SpillMoves = 0;
};

// ---------------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------------
// Enumerator

template <class R>
TsRowColEnumeratorT<R>::TsRowColEnumeratorT(const TsRowColTree<R>* tree, uint32_t row1,
                                            uint32_t col1, uint32_t row2, uint32_t col2,
                                            bool reverse)
    : Reverse(reverse), tree_(tree) {
  // The bounds are ordered as signed numbers, as the callers pass them.
  auto lo = [](uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a) <= static_cast<int32_t>(b) ? a : b;
  };
  auto hi = [](uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a) <= static_cast<int32_t>(b) ? b : a;
  };
  StartRow = lo(row1, row2);
  EndRow = hi(row1, row2);
  StartCol = lo(col1, col2);
  EndCol = hi(col1, col2);
  if (EndRow == ROWCOL_OPEN_END && !tree_->index_.empty())
    EndRow = rowcol_detail::KeyOf<R>::Row(*tree_->GetLast());
}

template <class R>
bool TsRowColEnumeratorT<R>::Settle(Pos p) {
  const auto end = tree_->index_.end();
  while (p.run != end) {
    R* rec = tree_->RecAt(*p.run, p.off);
    const uint32_t r = rowcol_detail::KeyOf<R>::Row(*rec), c = rowcol_detail::KeyOf<R>::Col(*rec);
    if (r > EndRow) break;
    if (r < StartRow) {
      p = tree_->LowerBound(RowColKey(StartRow, StartCol));
    } else if (c < StartCol) {
      p = tree_->SeekForward(p, RowColKey(r, StartCol));
    } else if (c > EndCol) {
      if (r == 0xFFFFFFFF) break;
      p = tree_->SeekForward(p, RowColKey(r + 1, StartCol));  // jump over the rest of the row
    } else {
      return Land(p, rec, RowColKey(r, c));
    }
  }
  return Finish();
}

template <class R>
bool TsRowColEnumeratorT<R>::SettleBack(Pos p) {
  const auto& index = tree_->index_;
  for (;;) {
    if (p.off == 0) {
      if (p.run == index.begin()) return Finish();
      --p.run;
      p.off = p.run->Count;
    }
    --p.off;
    R* rec = tree_->RecAt(*p.run, p.off);
    const uint32_t r = rowcol_detail::KeyOf<R>::Row(*rec), c = rowcol_detail::KeyOf<R>::Col(*rec);
    if (r < StartRow) return Finish();
    if (r > EndRow) {
      p = tree_->SeekBack(p, RowColKey(EndRow, EndCol));
    } else if (c > EndCol) {
      p = tree_->SeekBack(p, RowColKey(r, EndCol));
    } else if (c < StartCol) {
      if (r == 0) return Finish();  // no row above row 0
      p = tree_->SeekBack(p, RowColKey(r - 1, EndCol));
    } else {
      return Land(p, rec, RowColKey(r, c));
    }
  }
}

template <class R>
bool TsRowColEnumeratorT<R>::MoveNext() {
  switch (state_) {
    case kDone:
      return false;
    case kFresh:
      if (tree_->index_.empty()) return Finish();
      if (!Reverse) return Settle(tree_->LowerBound(RowColKey(StartRow, StartCol)));
      return SettleBack(tree_->UpperBound(RowColKey(EndRow, EndCol)));
    case kRunning:
      break;
  }
  // After a change of the store the old place may be gone: find the way on by the last key.
  const bool changed = version_ != tree_->version_;
  if (!Reverse && !changed) {
    // The next records of the run lie right behind this one in memory, in key order: a few
    // steps over them find the next one inside the window (a column of a sheet of several
    // columns skips the rest of the row) without a lookup.
    const uint32_t count = pos_.run->Count;
    uint32_t off = pos_.off;
    R* rec = current_;
    for (int i = 0; i < 8 && off + 1 < count; ++i) {
      ++off;
      ++rec;
      const uint32_t r = rowcol_detail::KeyOf<R>::Row(*rec), c = rowcol_detail::KeyOf<R>::Col(*rec);
      if (r > EndRow) return Finish();
      if (c >= StartCol && c <= EndCol) {
        pos_.off = off;
        key_ = RowColKey(r, c);
        current_ = rec;
        return true;
      }
    }
    if (off != pos_.off) return Settle({pos_.run, off});
  }
  if (!Reverse) return Settle(changed ? tree_->UpperBound(key_) : tree_->Next(pos_));
  return SettleBack(changed ? tree_->LowerBound(key_) : pos_);
}

}  // namespace orla
