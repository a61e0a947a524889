// Per-sheet stores keyed by (row, column): cells, comments, hyperlinks, merged ranges and
// formulas, with enumerators over rectangular windows.
//
// Layout: records live in a chunked pool and never move while they live, so callers may keep
// pointers to them across inserts and deletes of other records. An ordered index of 12-byte
// entries (row, column, pool slot) in a B-tree gives the row-major order; lookups never touch
// the records themselves.
#pragma once

#include <absl/container/btree_set.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/record_pool.h"
#include "model/types.h"

namespace orla {

class TsCompiledFormula;  // the parsed formula, owned by the formula engine

// One formula of a sheet.
struct TsFormula {
  uint32_t Row = 0;
  uint32_t Col = 0;
  std::string Text;
  std::shared_ptr<TsCompiledFormula> Parser;
  int8_t CalcState = 0;  // 0 not calculated, 1 being calculated, 2 calculated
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
};

// Open end of an enumeration window: rows and columns 0..ROWCOL_OPEN_END.
inline constexpr uint32_t ROWCOL_OPEN_END = 0x7FFFFFFF;

// Orders positions row-major as one unsigned 64-bit number (no 32-bit difference compare).
inline constexpr uint64_t RowColKey(uint32_t row, uint32_t col) {
  return (uint64_t{row} << 32) | col;
}

namespace rowcol_detail {

// One index entry. Row and column are mutable because deleting a row or column shifts the keys
// behind it by one, which keeps their order: they are changed in place.
struct IndexEntry {
  mutable uint32_t Row;
  mutable uint32_t Col;
  uint32_t Slot;
  uint64_t Key() const { return RowColKey(Row, Col); }
};

struct IndexLess {
  using is_transparent = void;
  bool operator()(const IndexEntry& a, const IndexEntry& b) const { return a.Key() < b.Key(); }
  bool operator()(const IndexEntry& a, uint64_t k) const { return a.Key() < k; }
  bool operator()(uint64_t k, const IndexEntry& b) const { return k < b.Key(); }
};

using Index = absl::btree_set<IndexEntry, IndexLess>;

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
  using It = rowcol_detail::Index::const_iterator;
  enum State : uint8_t { kFresh, kRunning, kDone };

  bool Finish() {
    state_ = kDone;
    current_ = nullptr;
    return false;
  }
  // Makes the record at it the current one.
  bool Land(It it) {
    it_ = it;
    key_ = it->Key();
    version_ = tree_->version_;
    current_ = tree_->pool_.Get(it->Slot);
    state_ = kRunning;
    return true;
  }
  bool Settle(It it);      // walks from it to the first record inside the window
  It SeekForward(It it, uint64_t key) const;
  bool SettleBack(It it);  // walks back from the record before it

  const TsRowColTree<R>* tree_;
  It it_;
  uint64_t version_ = 0;
  uint64_t key_ = 0;
  R* current_ = nullptr;
  State state_ = kFresh;
};

// The common store: owns its records, one per key.
template <class R>
class TsRowColTree {
 public:
  using Record = R;
  using Enumerator = TsRowColEnumeratorT<R>;

  TsRowColTree() = default;
  TsRowColTree(const TsRowColTree&) = delete;
  TsRowColTree& operator=(const TsRowColTree&) = delete;
  // Moving keeps the records where they are (their addresses stay valid).
  TsRowColTree(TsRowColTree&& o) noexcept
      : index_(std::move(o.index_)), pool_(std::move(o.pool_)),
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
    uint64_t key = RowColKey(row, col);
    // Files and bulk writes come in row-major order: appending needs no search.
    bool append = index_.empty() || key > std::prev(index_.end())->Key();
    if (!append) {
      auto it = index_.find(key);
      if (it != index_.end()) {
        R* rec = pool_.Get(it->Slot);
        rec->~R();
        ::new (static_cast<void*>(rec)) R();
        rowcol_detail::KeyOf<R>::Set(*rec, row, col);
        return rec;
      }
    }
    uint32_t slot = pool_.Allocate();
    R* rec = pool_.Get(slot);
    rowcol_detail::KeyOf<R>::Set(*rec, row, col);
    rowcol_detail::IndexEntry entry{row, col, slot};
    if (append)
      index_.insert(index_.end(), entry);
    else
      index_.insert(entry);
    ++version_;
    return rec;
  }

  // The record at (row, col), or a fresh one there when there is none (added tells which):
  // one search, and the insert starts where it ended.
  R* FindOrAdd(uint32_t row, uint32_t col, bool& added) {
    const uint64_t key = RowColKey(row, col);
    auto it = index_.empty() || key > std::prev(index_.end())->Key() ? index_.end()
                                                                      : index_.lower_bound(key);
    if (it != index_.end() && it->Key() == key) {
      added = false;
      return pool_.Get(it->Slot);
    }
    const uint32_t slot = pool_.Allocate();
    R* rec = pool_.Get(slot);
    rowcol_detail::KeyOf<R>::Set(*rec, row, col);
    index_.insert(it, rowcol_detail::IndexEntry{row, col, slot});
    ++version_;
    added = true;
    return rec;
  }

  R* Find(uint32_t row, uint32_t col) const {
    auto it = index_.find(RowColKey(row, col));
    return it == index_.end() ? nullptr : pool_.Get(it->Slot);
  }

  // Deletes and frees the record at (row, col); nothing when absent.
  void Delete(uint32_t row, uint32_t col) {
    auto it = index_.find(RowColKey(row, col));
    if (it == index_.end()) return;
    pool_.Free(it->Slot);
    index_.erase(it);
    ++version_;
  }

  void Clear() {
    if (index_.empty()) {
      pool_.ReleaseChunks();
      return;
    }
    for (const auto& e : index_) pool_.Free(e.Slot);
    index_.clear();
    pool_.ReleaseChunks();
    ++version_;
    ++moves_;
  }

  R* GetFirst() const { return index_.empty() ? nullptr : pool_.Get(index_.begin()->Slot); }
  R* GetLast() const { return index_.empty() ? nullptr : pool_.Get(std::prev(index_.end())->Slot); }
  size_t Count() const { return index_.size(); }
  bool IsEmpty() const { return index_.empty(); }
  // Changes whenever a key is added, removed or moved: lets a caller keep a derived index.
  uint64_t Version() const { return version_; }
  // Grows with every change that moves records to other keys or drops them in bulk (row and
  // column deletion, exchange, clear): what refers to positions must be looked at again.
  uint64_t MoveCount() const { return moves_; }

  // Deletes the records of row (column) index and moves every record behind it up (left) by
  // one. One pass over the index; the keys keep their order, so they are changed in place.
  void DeleteRowOrCol(uint32_t index, bool isRow) {
    if (isRow) {
      auto first = index_.lower_bound(RowColKey(index, 0));
      auto last = index == 0xFFFFFFFF ? index_.end() : index_.lower_bound(RowColKey(index + 1, 0));
      for (auto it = first; it != last; ++it) pool_.Free(it->Slot);
      auto it = index_.erase(first, last);
      for (; it != index_.end(); ++it) {
        --it->Row;
        rowcol_detail::KeyOf<R>::Set(*pool_.Get(it->Slot), it->Row, it->Col);
      }
    } else {
      for (auto it = index_.begin(); it != index_.end();) {
        if (it->Col == index) {
          pool_.Free(it->Slot);
          it = index_.erase(it);
          continue;
        }
        if (it->Col > index) {
          --it->Col;
          rowcol_detail::KeyOf<R>::Set(*pool_.Get(it->Slot), it->Row, it->Col);
        }
        ++it;
      }
    }
    ++version_;
    ++moves_;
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
    std::vector<rowcol_detail::IndexEntry> moved;
    auto it = index_.lower_bound(RowColKey(row1, col1));
    while (it != index_.end() && it->Row <= row2) {
      if (it->Col < col1) {
        it = index_.lower_bound(RowColKey(it->Row, col1));
      } else if (it->Col > col2) {
        if (it->Row == 0xFFFFFFFF) break;
        it = index_.lower_bound(RowColKey(it->Row + 1, col1));
      } else {
        moved.push_back(*it);
        it = index_.erase(it);
      }
    }
    for (rowcol_detail::IndexEntry& e : moved) {
      uint32_t row = e.Row, col = e.Col;
      move(row, col);
      e.Row = row;
      e.Col = col;
      rowcol_detail::KeyOf<R>::Set(*pool_.Get(e.Slot), row, col);
      if (!index_.insert(e).second) pool_.Free(e.Slot);  // a broken precondition: no leak
    }
    ++version_;
    ++moves_;
  }

  // Every record in index order.
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& e : index_) f(pool_.Get(e.Slot));
  }

  // The smallest and largest column of any record, from the index alone (no record is
  // touched) and kept until the store changes; false when the store is empty.
  bool ColumnBounds(uint32_t& first, uint32_t& last) const {
    if (index_.empty()) return false;
    if (col_bounds_version_ != version_) {
      uint32_t lo = 0xFFFFFFFF, hi = 0;
      for (const auto& e : index_) {
        lo = std::min(lo, e.Col);
        hi = std::max(hi, e.Col);
      }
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
  // Re-keys the records of the two positions; move(rec, newRow, newCol) adjusts the record's
  // other fields before the key is set.
  template <class Move>
  void ExchangeKeys(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2, Move move) {
    uint64_t k1 = RowColKey(row1, col1), k2 = RowColKey(row2, col2);
    if (k1 == k2) return;
    auto i1 = index_.find(k1);
    auto i2 = index_.find(k2);
    bool has1 = i1 != index_.end(), has2 = i2 != index_.end();
    if (!has1 && !has2) return;
    if (has1 && has2) {
      // Same two keys, swapped records: swap the slots in place.
      uint32_t s1 = i1->Slot, s2 = i2->Slot;
      index_.erase(i1);
      index_.erase(index_.find(k2));
      index_.insert(rowcol_detail::IndexEntry{row1, col1, s2});
      index_.insert(rowcol_detail::IndexEntry{row2, col2, s1});
      R* r1 = pool_.Get(s1);
      R* r2 = pool_.Get(s2);
      move(*r1, row2, col2);
      move(*r2, row1, col1);
      rowcol_detail::KeyOf<R>::Set(*r1, row2, col2);
      rowcol_detail::KeyOf<R>::Set(*r2, row1, col1);
    } else {
      auto it = has1 ? i1 : i2;
      uint32_t slot = it->Slot;
      uint32_t nr = has1 ? row2 : row1, nc = has1 ? col2 : col1;
      index_.erase(it);
      index_.insert(rowcol_detail::IndexEntry{nr, nc, slot});
      R* r = pool_.Get(slot);
      move(*r, nr, nc);
      rowcol_detail::KeyOf<R>::Set(*r, nr, nc);
    }
    ++version_;
    ++moves_;
  }

  // Rebuilds the index from the records' own keys, after a change that may reorder them. Of
  // records that end on the same key the first in the old order stays, the others are freed.
  void Reindex() {
    std::vector<rowcol_detail::IndexEntry> entries;
    entries.reserve(index_.size());
    for (const auto& e : index_) {
      const R& r = *pool_.Get(e.Slot);
      entries.push_back({rowcol_detail::KeyOf<R>::Row(r), rowcol_detail::KeyOf<R>::Col(r), e.Slot});
    }
    std::stable_sort(entries.begin(), entries.end(), rowcol_detail::IndexLess{});
    index_.clear();
    for (const auto& e : entries) {
      if (!index_.empty() && std::prev(index_.end())->Key() == e.Key()) {
        pool_.Free(e.Slot);
        continue;
      }
      index_.insert(index_.end(), e);
    }
    ++version_;
    ++moves_;
  }

  rowcol_detail::Index index_;
  rowcol_detail::RecordPool<R> pool_;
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
class TsMergedCells : public TsRowColTree<TsCellRange> {
 public:
  TsCellRange* AddRange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);
  void DeleteRange(uint32_t row, uint32_t col) { Delete(row, col); }
  // The first range (in index order) that contains the cell, nullptr when none.
  TsCellRange* FindRangeWithCell(uint32_t row, uint32_t col) const;
  TsCellRangeEnumerator GetEnumerator() const {
    return Enumerate(0, 0, ROWCOL_OPEN_END, ROWCOL_OPEN_END);
  }
  // Ranges behind the index move up (left); ranges across it shrink; a range of only that
  // row (column) disappears.
  void DeleteRowOrCol(uint32_t index, bool isRow);
  // Moves the range based at one position to the other, keeping its size, and back.
  void Exchange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);
};

class TsFormulas : public TsRowColTree<TsFormula> {
 public:
  TsFormula* AddFormula(uint32_t row, uint32_t col, std::string text,
                        std::shared_ptr<TsCompiledFormula> parser = nullptr);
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
  // The largest height and width any array has had: anchors of arrays that hold a position
  // lie at most this far above and left of it.
  uint32_t ArrayMaxRows = 0, ArrayMaxCols = 0;
};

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
    EndRow = std::prev(tree_->index_.end())->Row;
}

template <class R>
bool TsRowColEnumeratorT<R>::Settle(It it) {
  const auto& index = tree_->index_;
  while (it != index.end()) {
    uint32_t r = it->Row, c = it->Col;
    if (r > EndRow) break;
    if (r < StartRow) {
      it = index.lower_bound(RowColKey(StartRow, StartCol));
    } else if (c < StartCol) {
      it = SeekForward(it, RowColKey(r, StartCol));
    } else if (c > EndCol) {
      if (r == 0xFFFFFFFF) break;
      it = SeekForward(it, RowColKey(r + 1, StartCol));  // jump over the rest of the row
    } else {
      return Land(it);
    }
  }
  return Finish();
}

// A key a few records ahead is reached by stepping, which is cheaper than a new search: a
// window of one column in a sheet of several is walked with a short step per row.
template <class R>
typename TsRowColEnumeratorT<R>::It TsRowColEnumeratorT<R>::SeekForward(It it,
                                                                         uint64_t key) const {
  const auto& index = tree_->index_;
  for (int i = 0; i < 8 && it != index.end(); ++i, ++it)
    if (it->Key() >= key) return it;
  return index.lower_bound(key);
}

template <class R>
bool TsRowColEnumeratorT<R>::SettleBack(It it) {
  const auto& index = tree_->index_;
  for (;;) {
    if (it == index.begin()) return Finish();
    --it;
    uint32_t r = it->Row, c = it->Col;
    if (r < StartRow) return Finish();
    if (r > EndRow) {
      it = index.upper_bound(RowColKey(EndRow, EndCol));
    } else if (c > EndCol) {
      it = index.upper_bound(RowColKey(r, EndCol));
    } else if (c < StartCol) {
      if (r == 0) return Finish();  // no row above row 0
      it = index.upper_bound(RowColKey(r - 1, EndCol));
    } else {
      return Land(it);
    }
  }
}

template <class R>
bool TsRowColEnumeratorT<R>::MoveNext() {
  const auto& index = tree_->index_;
  switch (state_) {
    case kDone:
      return false;
    case kFresh:
      if (index.empty()) return Finish();
      if (!Reverse) return Settle(index.lower_bound(RowColKey(StartRow, StartCol)));
      return SettleBack(index.upper_bound(RowColKey(EndRow, EndCol)));
    case kRunning:
      break;
  }
  bool changed = version_ != tree_->version_;
  if (!Reverse) {
    if (changed) return Settle(index.upper_bound(key_));
    return Settle(std::next(it_));
  }
  if (changed) return SettleBack(index.lower_bound(key_));
  return SettleBack(it_);
}

}  // namespace orla
