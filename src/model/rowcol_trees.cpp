#include "orla/model/rowcol_trees.h"

#include <atomic>
#include <bit>
#include <mutex>
#include <new>
#include <unordered_set>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orla {

namespace rowcol_detail {

namespace {
// Slabs that came from the heap because the system refused another mapping (a file of tens of
// thousands of small sheets, each a mapping of its own): rare, so a set under a lock, looked at
// only while it is not empty.
std::mutex heap_slabs_lock;
std::unordered_set<void*> heap_slabs;
std::atomic<size_t> heap_slab_count{0};

void* HeapSlab(size_t bytes) {
  void* p = ::operator new(bytes, std::align_val_t{kPoolBlockSize});
  std::lock_guard<std::mutex> hold(heap_slabs_lock);
  try {
    heap_slabs.insert(p);
  } catch (...) {
    ::operator delete(p, std::align_val_t{kPoolBlockSize});
    throw;
  }
  heap_slab_count.store(heap_slabs.size(), std::memory_order_relaxed);
  return p;
}
}  // namespace

void* MapBlocks(size_t bytes) {
#if defined(__linux__)
  // Mapped with room to align, then trimmed to the aligned part.
  const size_t span = bytes + kPoolBlockSize;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return HeapSlab(bytes);
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kPoolBlockSize - 1) & ~uintptr_t{kPoolBlockSize - 1};
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + span, used = aligned + bytes;
  if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
  return reinterpret_cast<void*>(aligned);
#else
  return HeapSlab(bytes);
#endif
}

void UnmapBlocks(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (heap_slab_count.load(std::memory_order_relaxed) != 0) {
    std::lock_guard<std::mutex> hold(heap_slabs_lock);
    if (heap_slabs.erase(p)) {
      heap_slab_count.store(heap_slabs.size(), std::memory_order_relaxed);
      // The unsized form: every compiler has it without extra flags.
      ::operator delete(p, std::align_val_t{kPoolBlockSize});
      return;
    }
  }
#if defined(__linux__)
  munmap(p, bytes);
#else
  (void)bytes;
#endif
}

}  // namespace rowcol_detail

TsCells::TsCells(TsWorksheet* worksheet) : own_texts_(std::make_unique<TsSharedStrings>()) {
  pool_.SetHeader(worksheet, own_texts_.get());
}

// The cells release their texts while the table is still there.
TsCells::~TsCells() { Clear(); }

void TsCells::UseTexts(TsSharedStrings* texts) {
  if (!texts) {
    if (!own_texts_) own_texts_ = std::make_unique<TsSharedStrings>();
    texts = own_texts_.get();
  }
  if (texts == pool_.Header().Texts) return;
  // Ids mean nothing in another table: the texts go over as texts.
  struct Moved {
    TCell* cell;
    std::string text;
    TsRichTextParams runs;
  };
  std::vector<Moved> moved;
  ForEach([&](TCell* c) {
    if (!c->HasText()) return;
    moved.push_back({c, std::string(c->TextValue()), c->RichTextParams()});
    c->ClearText();
  });
  pool_.SetHeader(pool_.Header().Owner, texts);
  for (Moved& m : moved) {
    m.cell->SetTextValue(m.text);
    m.cell->SetRichTextParams(std::move(m.runs));
  }
  if (texts != own_texts_.get()) own_texts_.reset();
}

TCell* TsCells::GetFirstCellOfRow(uint32_t row) const {
  auto e = GetRowEnumerator(row, 0, ROWCOL_OPEN_END);
  return e.MoveNext() ? e.GetCurrent() : nullptr;
}

TCell* TsCells::GetLastCellOfRow(uint32_t row) const {
  auto e = GetReverseRowEnumerator(row, 0, ROWCOL_OPEN_END);
  return e.MoveNext() ? e.GetCurrent() : nullptr;
}

TsComment* TsComments::AddComment(uint32_t row, uint32_t col, std::string text) {
  TsComment* c = Find(row, col);
  if (!c) c = AddData(row, col);
  c->Text = std::move(text);
  return c;
}

TsHyperlink* TsHyperlinks::AddHyperlink(uint32_t row, uint32_t col, std::string target,
                                        std::string tooltip) {
  TsHyperlink* h = Find(row, col);
  if (!h) h = AddData(row, col);
  h->Target = std::move(target);
  h->Tooltip = std::move(tooltip);
  h->Spans.clear();
  return h;
}

TsCellRange* TsMergedCells::AddRange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
  const bool sync = InSync();
  TsCellRange* r = Find(row1, col1);
  if (r && sync) spots_.erase(SpotOf(*r));
  if (!r) r = AddData(row1, col1);
  r->Row2 = row2;
  r->Col2 = col2;
  if (sync) {
    Note(r);
    spots_version_ = Version();
  }
  return r;
}

void TsMergedCells::Delete(uint32_t row, uint32_t col) {
  const bool sync = InSync();
  if (sync)
    if (const TsCellRange* r = Find(row, col)) spots_.erase(SpotOf(*r));
  TsRowColTree<TsCellRange>::Delete(row, col);
  if (sync) spots_version_ = Version();
}

void TsMergedCells::Sync() const {
  if (InSync()) return;
  spots_.clear();
  classes_ = 0;
  ForEach([this](TsCellRange* r) { Note(r); });
  spots_version_ = Version();
}

template <class F>
bool TsMergedCells::Candidates(unsigned k, uint64_t rowLo, uint64_t rowHi, uint32_t col1,
                               uint32_t col2, F&& f) const {
  const uint64_t bandLo = rowLo >> k, bandHi = rowHi >> k;
  if (bandHi - bandLo >= spots_.size()) {
    // More bands than ranges (a tall window over small ranges): the class is read whole.
    for (auto it = spots_.lower_bound({HighOf(k, bandLo), 0, 0});
         it != spots_.end() && it->first.High <= HighOf(k, bandHi); ++it)
      if (!f(it->second)) return false;
    return true;
  }
  for (uint64_t band = bandLo; band <= bandHi; ++band) {
    const uint64_t high = HighOf(k, band);
    auto it = spots_.upper_bound({high, col1, 0xFFFFFFFFu});
    // Of the ranges starting left of col1 only the last can reach it: they follow each other
    // along the band's last row.
    if (it != spots_.begin()) {
      auto before = std::prev(it);
      if (before->first.High == high && !f(before->second)) return false;
    }
    for (; it != spots_.end() && it->first.High == high && it->first.Col <= col2; ++it)
      if (!f(it->second)) return false;
  }
  return true;
}

TsCellRange* TsMergedCells::FindRangeWithCell(uint32_t row, uint32_t col) const {
  if (IsEmpty()) return nullptr;
  Sync();
  TsCellRange* found = nullptr;
  for (uint64_t m = classes_; m != 0 && !found; m &= m - 1) {
    const unsigned k = static_cast<unsigned>(std::countr_zero(m));
    const uint64_t tallest = (uint64_t{2} << k) - 1;
    const uint64_t lo = uint64_t{row} + 1 > tallest ? uint64_t{row} + 1 - tallest : 0;
    Candidates(k, lo, row, col, col, [&](TsCellRange* r) {
      if (r->Row1 <= row && row <= r->Row2 && r->Col1 <= col && col <= r->Col2) found = r;
      return found == nullptr;
    });
  }
  return found;
}

std::vector<TsCellRange*> TsMergedCells::FindOverlapping(uint32_t row1, uint32_t col1,
                                                        uint32_t row2, uint32_t col2) const {
  std::vector<TsCellRange*> out;
  if (IsEmpty()) return out;
  if (row1 > row2) std::swap(row1, row2);
  if (col1 > col2) std::swap(col1, col2);
  Sync();
  for (uint64_t m = classes_; m != 0; m &= m - 1) {
    const unsigned k = static_cast<unsigned>(std::countr_zero(m));
    const uint64_t tallest = (uint64_t{2} << k) - 1;
    const uint64_t lo = uint64_t{row1} + 1 > tallest ? uint64_t{row1} + 1 - tallest : 0;
    Candidates(k, lo, row2, col1, col2, [&](TsCellRange* r) {
      if (r->Row1 <= row2 && row1 <= r->Row2 && r->Col1 <= col2 && col1 <= r->Col2)
        out.push_back(r);
      return true;
    });
  }
  return out;
}

void TsMergedCells::DeleteRowsOrCols(uint32_t index, uint32_t count, bool isRow) {
  if (count == 0) return;
  const uint32_t last = count - 1 > 0xFFFFFFFFu - index ? 0xFFFFFFFFu : index + count - 1;
  const uint32_t n = last - index + 1;
  std::vector<uint32_t> keep, doomed;
  bool rekey = false;
  for (const auto& run : index_)
    for (uint32_t i = 0; i < run.Count; ++i) {
      TsCellRange* r = RecAt(run, i);
      uint32_t& first = isRow ? r->Row1 : r->Col1;
      uint32_t& end = isRow ? r->Row2 : r->Col2;
      if (first >= index && end <= last) {
        doomed.push_back(run.First + i);
        continue;
      }
      keep.push_back(run.First + i);
      // A bound inside the block lands on its first line (the end on the line before it).
      const uint32_t newFirst = first < index ? first : first <= last ? index : first - n;
      end = end < index ? end : end <= last ? index - 1 : end - n;
      if (newFirst != first) rekey = true;
      first = newFirst;
    }
  Drop();
  if (rekey) {
    // A range that moves up may now sort before a range that stays in the same row: rebuild.
    for (uint32_t s : doomed) pool_.Free(s);
    RebuildFrom(std::move(keep));
    return;
  }
  // No key changed: the doomed ones leave their runs one by one.
  for (uint32_t s : doomed) pool_.Free(Detach(Locate(KeyOfSlot(s))));
  if (!doomed.empty()) ++version_;
}

bool TsMergedCells::InsertRowsOrCols(uint32_t index, uint32_t count, bool isRow,
                                     uint32_t limit) {
  if (count == 0) return true;
  bool fits = true;
  ForEach([&](const TsCellRange* r) {
    const uint32_t end = isRow ? r->Row2 : r->Col2;
    if (end >= index && (count > limit || end > limit - count)) fits = false;
  });
  if (!fits) return false;
  Drop();
  // Every range reaching the index grows or moves at its end; the keys move in the store.
  ForEach([&](TsCellRange* r) {
    uint32_t& end = isRow ? r->Row2 : r->Col2;
    if (end >= index) end += count;
  });
  return TsRowColTree<TsCellRange>::InsertRowsOrCols(index, count, isRow, limit);
}

void TsMergedCells::Exchange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
  Drop();
  ExchangeKeys(row1, col1, row2, col2, [](TsCellRange& r, uint32_t row, uint32_t col) {
    r.Row2 = row + (r.Row2 - r.Row1);
    r.Col2 = col + (r.Col2 - r.Col1);
  });
}

TsFormula* TsFormulas::AddFormula(uint32_t row, uint32_t col, std::string text,
                                  std::shared_ptr<TsCompiledFormula> parser) {
  TsFormula* f = Find(row, col);
  if (!f) f = AddData(row, col);
  f->Text = std::move(text);
  f->Parser = std::move(parser);
  f->CalcState = 0;
  f->Kept = kfNone;
  f->Dynamic = 0;
  f->ArrayRows = f->ArrayCols = 0;
  return f;
}

TsFormula* TsFormulas::FindArray(uint32_t row, uint32_t col) const {
  if (ArrayMaxRows == 0) return nullptr;
  uint32_t top = row - std::min(row, ArrayMaxRows - 1);
  uint32_t left = col - std::min(col, ArrayMaxCols - 1);
  for (TsFormula* f : Enumerate(top, left, row, col))
    if (f->ArrayContains(row, col)) return f;
  return nullptr;
}

bool TsFormulas::InsertRowsOrCols(uint32_t index, uint32_t count, bool isRow,
                                  uint32_t limit) {
  if (!TsRowColTree<TsFormula>::InsertRowsOrCols(index, count, isRow, limit)) return false;
  // Spills across the index grow with their cells; their anchors spill again when calculated.
  if (count > 0) {
    if (!Spilled.IsEmpty()) Spilled.InsertRowsOrCols(index, count, isRow, 0xFFFFFFFF);
    if (!Blocked.IsEmpty()) Blocked.InsertRowsOrCols(index, count, isRow, 0xFFFFFFFF);
  }
  if (!HasArrays() || count == 0) return true;
  // Anchors before the index stayed; an array of theirs across it grows. A width that no
  // longer fits its field keeps its size.
  ForEach([&](TsFormula* f) {
    if (!f->IsArray()) return;
    if (isRow) {
      if (f->Row < index && f->ArrayRows > index - f->Row) {
        f->ArrayRows += std::min(count, 0xFFFFFFFFu - f->ArrayRows);
        ArrayMaxRows = std::max(ArrayMaxRows, f->ArrayRows);
      }
    } else if (f->Col < index && f->ArrayCols > index - f->Col &&
               uint64_t{f->ArrayCols} + count <= 0xFFFF) {
      f->ArrayCols = static_cast<uint16_t>(f->ArrayCols + count);
      ArrayMaxCols = std::max<uint32_t>(ArrayMaxCols, f->ArrayCols);
    }
  });
  return true;
}

void TsFormulas::DeleteRowsOrCols(uint32_t index, uint32_t count, bool isRow) {
  if (count == 0) return;
  if (!Spilled.IsEmpty()) Spilled.DeleteRowsOrCols(index, count, isRow);
  if (!Blocked.IsEmpty()) Blocked.DeleteRowsOrCols(index, count, isRow);
  if (HasArrays()) {
    // Arrays anchored before the block lose the lines of it they cover.
    const uint64_t blockEnd = uint64_t{index} + count;  // one past the block
    ForEach([&](TsFormula* f) {
      if (!f->IsArray()) return;
      const uint32_t anchor = isRow ? f->Row : f->Col;
      const uint64_t size = isRow ? f->ArrayRows : f->ArrayCols;
      if (anchor >= index || anchor + size <= index) return;
      const uint64_t arrEnd = anchor + size;
      const uint64_t lost = std::min(arrEnd, blockEnd) - index;
      if (isRow)
        f->ArrayRows = static_cast<uint32_t>(size - lost);
      else
        f->ArrayCols = static_cast<uint16_t>(size - lost);
    });
  }
  TsRowColTree<TsFormula>::DeleteRowsOrCols(index, count, isRow);
}

void TsFormulas::MarkArray(TsFormula* f, uint32_t rows, uint32_t cols) {
  if (rows == 0 || cols == 0 || cols > 0xFFFF) rows = cols = 0;  // no sheet is that wide
  f->ArrayRows = rows;
  f->ArrayCols = static_cast<uint16_t>(cols);
  ArrayMaxRows = std::max(ArrayMaxRows, rows);
  ArrayMaxCols = std::max(ArrayMaxCols, cols);
}

}  // namespace orla
