// The chunked record pool behind the per-sheet stores: records never move while they live.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace orla {
namespace rowcol_detail {

// Slots of records of one type. Chunks grow from 16 records to 1024 and are never moved; a
// slot number is (chunk << 10) | offset. Chunks stay small enough for the allocator's heap, so
// a freed sheet's memory is reused instead of being unmapped and faulted in again. Freed slots
// form a list threaded through their memory.
template <class R>
class RecordPool {
 public:
  static constexpr unsigned kChunkBits = 10;
  static constexpr uint32_t kOffsetMask = (1u << kChunkBits) - 1;
  static_assert(sizeof(R) >= sizeof(uint32_t));

  RecordPool() = default;
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;
  RecordPool(RecordPool&& o) noexcept
      : chunks_(std::move(o.chunks_)),
        used_in_last_(std::exchange(o.used_in_last_, 0)),
        free_head_(std::exchange(o.free_head_, kNone)) {
    o.chunks_.clear();
  }
  RecordPool& operator=(RecordPool&& o) noexcept {
    if (this != &o) {
      ReleaseChunks();
      chunks_ = std::move(o.chunks_);
      o.chunks_.clear();
      used_in_last_ = std::exchange(o.used_in_last_, 0);
      free_head_ = std::exchange(o.free_head_, kNone);
    }
    return *this;
  }
  ~RecordPool() { ReleaseChunks(); }

  // A default-constructed record in a fresh or recycled slot.
  uint32_t Allocate() {
    uint32_t slot;
    if (free_head_ != kNone) {
      slot = free_head_;
      free_head_ = *std::launder(reinterpret_cast<uint32_t*>(Raw(slot)));
    } else {
      if (chunks_.empty() || used_in_last_ == chunks_.back().capacity) AddChunk();
      slot = (static_cast<uint32_t>(chunks_.size() - 1) << kChunkBits) | used_in_last_;
      ++used_in_last_;
    }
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

  // Gives all memory back; every record must have been freed before.
  void ReleaseChunks() {
    std::allocator<R> alloc;
    for (auto& c : chunks_) alloc.deallocate(c.data, c.capacity);
    chunks_.clear();
    chunks_.shrink_to_fit();
    used_in_last_ = 0;
    free_head_ = kNone;
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  struct Chunk {
    R* data;
    uint32_t capacity;
  };

  void* Raw(uint32_t slot) const {
    return static_cast<void*>(chunks_[slot >> kChunkBits].data + (slot & kOffsetMask));
  }
  void AddChunk() {
    uint32_t cap = std::min(16u << std::min<size_t>(chunks_.size(), 8), 1u << kChunkBits);
    std::allocator<R> alloc;
    chunks_.push_back({alloc.allocate(cap), cap});
    used_in_last_ = 0;
  }

  std::vector<Chunk> chunks_;
  uint32_t used_in_last_ = 0;
  uint32_t free_head_ = kNone;
};

}  // namespace rowcol_detail
}  // namespace orla
