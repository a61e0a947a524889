// The record pool behind the per-sheet stores: records never move while they live.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "orla/base/large_pages.h"
#include "orla/model/types.h"

namespace orla {
namespace rowcol_detail {

// bytes (a multiple of kPoolBlockSize) of memory aligned to kPoolBlockSize, mapped
// straight from the system: only the pages written become resident, and no allocator puts
// its bookkeeping or the fragments cut off for the alignment in the pages around it (the
// heap's way costs a few pages per slab). Throws std::bad_alloc when there is none.
void* MapBlocks(size_t bytes);
void UnmapBlocks(void* p, size_t bytes) noexcept;

// Slots of records of one type in blocks of kPoolBlockSize aligned to their size. Each block
// starts with a TsPoolBlockHeader (for cells: the sheet and its text table, found by masking a
// record's address); the records follow, adjacent slots adjacent in memory. A slot number is
// (block << kChunkBits) | offset. Blocks come in slabs of 1, 2, 4 ... up to a large page (2 MB),
// so a small sheet touches a few KB and a big one does not pay an allocation per block; the
// large slabs are large pages, so a big sheet's load does not pay a page fault per 4 KB. Freed
// slots form a list threaded through their memory.
template <class R>
class RecordPool {
 public:
  static_assert(sizeof(R) >= sizeof(uint32_t));
  static_assert(alignof(R) <= alignof(TsPoolBlockHeader) * 2);
  // The first record's offset in a block.
  static constexpr size_t kHeaderBytes =
      (sizeof(TsPoolBlockHeader) + alignof(R) - 1) / alignof(R) * alignof(R);
  static constexpr uint32_t kPerBlock =
      static_cast<uint32_t>((kPoolBlockSize - kHeaderBytes) / sizeof(R));
  // Bits of a slot number for the offset in its block: the rest number the blocks (cells:
  // 2^18 blocks of 10,922, far beyond what a sheet can hold).
  static constexpr unsigned kChunkBits = std::bit_width(kPerBlock);
  static constexpr uint32_t kOffsetMask = (1u << kChunkBits) - 1;
  static_assert(kPerBlock >= 1 && kChunkBits <= 16);

  RecordPool() = default;
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;
  RecordPool(RecordPool&& o) noexcept { Take(o); }
  RecordPool& operator=(RecordPool&& o) noexcept {
    if (this != &o) {
      ReleaseChunks();
      Take(o);
    }
    return *this;
  }
  ~RecordPool() { ReleaseChunks(); }

  // What the header of every block names; blocks that exist already are updated.
  void SetHeader(void* owner, TsSharedStrings* texts) {
    header_ = {owner, texts};
    for (TsPoolBlockHeader* b : blocks_) *b = header_;
  }
  const TsPoolBlockHeader& Header() const { return header_; }

  // A default-constructed record in a fresh or recycled slot.
  uint32_t Allocate() {
    uint32_t slot;
    if (free_head_ != kNone) {
      slot = free_head_;
      free_head_ = *std::launder(reinterpret_cast<uint32_t*>(Raw(slot)));
    } else {
      if (up_block_ == kNone || used_in_up_ == kPerBlock) {
        up_block_ = AddBlock();
        used_in_up_ = 0;
      }
      slot = (up_block_ << kChunkBits) | used_in_up_;
      ++used_in_up_;
    }
    ::new (Raw(slot)) R();
    return slot;
  }

  // As Allocate, but fresh slots come from a block filled from its end: records written in
  // descending key order then lie in ascending slots as well, so the store's index keeps one
  // entry per block for them, as for an ascending load.
  uint32_t AllocateDown() {
    if (free_head_ != kNone) return Allocate();
    if (down_block_ == kNone || down_left_ == 0) {
      down_block_ = AddBlock();
      down_left_ = kPerBlock;
    }
    --down_left_;
    const uint32_t slot = (down_block_ << kChunkBits) | down_left_;
    ::new (Raw(slot)) R();
    return slot;
  }

  void Free(uint32_t slot) {
    Get(slot)->~R();
    ::new (Raw(slot)) uint32_t(free_head_);
    free_head_ = slot;
  }

  R* Get(uint32_t slot) const { return std::launder(reinterpret_cast<R*>(Raw(slot))); }

  // Whether b is the record right after a in the same chunk (a run of the index may grow).
  bool Adjacent(uint32_t a, uint32_t b) const { return b == a + 1 && (b & kOffsetMask) != 0; }

  // Gives back the memory of the last large slab that no record has reached yet (the blocks not
  // handed out, and the pages of the block being filled behind its last record): a large page
  // makes the whole 2 MB resident at its first touch, 2 bytes a record on a sheet of a million.
  // Records added later go to the same place, a page fault per 4 KB.
  void ReleaseUnused() {
    if (slabs_.empty() || slabs_.back().blocks != kMaxSlabBlocks) return;
    constexpr size_t kPage = 4096;
    char* const slab = static_cast<char*>(slabs_.back().data);
    char* from = slab + size_t{kMaxSlabBlocks - slab_left_} * kPoolBlockSize;
    if (up_block_ != kNone) {
      char* const up = reinterpret_cast<char*>(blocks_[up_block_]);
      if (up + kPoolBlockSize == from)
        from = up + (kHeaderBytes + size_t{used_in_up_} * sizeof(R) + kPage - 1) / kPage * kPage;
    }
    ReleaseUnusedPages(from, static_cast<size_t>(slab + kLargeSlabBytes - from));
  }

  // Gives all memory back; every record must have been freed before.
  void ReleaseChunks() {
    for (const Slab& s : slabs_) {
      if (s.blocks == kMaxSlabBlocks)
        FreeLargePages(s.data, kLargeSlabBytes);
      else
        UnmapBlocks(s.data, s.blocks * kPoolBlockSize);
    }
    slabs_.clear();
    slabs_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
    slab_left_ = 0;
    up_block_ = down_block_ = kNone;
    used_in_up_ = down_left_ = 0;
    free_head_ = kNone;
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr uint32_t kMaxSlabBlocks = static_cast<uint32_t>(kLargePageSize / kPoolBlockSize);
  static constexpr size_t kLargeSlabBytes = size_t{kMaxSlabBlocks} * kPoolBlockSize;
  static_assert(kLargeSlabBytes == kLargePageSize);
  struct Slab {
    void* data;
    uint32_t blocks;
  };

  void* Raw(uint32_t slot) const {
    return reinterpret_cast<char*>(blocks_[slot >> kChunkBits]) + kHeaderBytes +
           (slot & kOffsetMask) * sizeof(R);
  }
  // A new block; gives its number.
  uint32_t AddBlock() {
    if (slab_left_ == 0) {
      const uint32_t n = std::min<uint32_t>(1u << std::min<size_t>(slabs_.size(), 16), kMaxSlabBlocks);
      void* data = n == kMaxSlabBlocks
                       ? AllocateLargePages(kLargeSlabBytes)
                       : MapBlocks(n * kPoolBlockSize);
      slabs_.push_back({data, n});
      slab_left_ = n;
    }
    const Slab& s = slabs_.back();
    char* block = static_cast<char*>(s.data) + (s.blocks - slab_left_) * kPoolBlockSize;
    --slab_left_;
    blocks_.push_back(::new (block) TsPoolBlockHeader(header_));
    return static_cast<uint32_t>(blocks_.size() - 1);
  }
  void Take(RecordPool& o) {
    slabs_ = std::move(o.slabs_);
    blocks_ = std::move(o.blocks_);
    o.slabs_.clear();
    o.blocks_.clear();
    header_ = o.header_;
    slab_left_ = std::exchange(o.slab_left_, 0);
    up_block_ = std::exchange(o.up_block_, kNone);
    down_block_ = std::exchange(o.down_block_, kNone);
    used_in_up_ = std::exchange(o.used_in_up_, 0);
    down_left_ = std::exchange(o.down_left_, 0);
    free_head_ = std::exchange(o.free_head_, kNone);
  }

  std::vector<Slab> slabs_;
  std::vector<TsPoolBlockHeader*> blocks_;
  TsPoolBlockHeader header_;
  uint32_t slab_left_ = 0;  // blocks of the last slab not handed out yet
  // The blocks fresh slots come from: upwards (Allocate) and downwards (AllocateDown).
  uint32_t up_block_ = kNone, down_block_ = kNone;
  uint32_t used_in_up_ = 0;   // slots of up_block_ handed out, from its start
  uint32_t down_left_ = 0;    // slots of down_block_ not handed out, below those that are
  uint32_t free_head_ = kNone;
};

}  // namespace rowcol_detail
}  // namespace orla
