#include "orla/model/shared_strings.h"

#include <absl/hash/hash.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace orla {

TsSharedStrings::TsSharedStrings() : index_(0, Hash{this}, Eq{this}) {}

TsSharedStrings::~TsSharedStrings() {
  // Texts in blocks go with the blocks; long ones have allocations of their own.
  for (uint32_t id = 0; id < next_id_; ++id)
    if (At(id).Data && TextOf(At(id)).size() + 4 > kLongText) delete[] At(id).Data;
}

std::string_view TsSharedStrings::Invalid() {
  // An id the table never handed out is a broken caller; release builds read it as empty.
  assert(false && "text id out of range");
  return {};
}

const TsRichTextParams* TsSharedStrings::FindRuns(uint32_t id) const {
  auto it = runs_.find(id);
  return it == runs_.end() ? nullptr : it->second.get();
}

namespace {
size_t PlaceSize(size_t textBytes) { return std::max<size_t>(8, (textBytes + 4 + 3) & ~size_t{3}); }
}  // namespace

char* TsSharedStrings::StoreText(std::string_view text) {
  if (text.empty()) return nullptr;
  if (text.size() > 0xFFFFFFF0u) throw std::length_error("text too long");
  const auto n = static_cast<uint32_t>(text.size());
  const size_t size = PlaceSize(text.size());
  char* p;
  if (size > kLongText) {
    p = new char[size];
  } else if (size / 4 < free_places_.size() && free_places_[size / 4]) {
    p = free_places_[size / 4];
    std::memcpy(&free_places_[size / 4], p, sizeof p);
  } else {
    if (size > block_left_) {
      // Blocks grow with the table: a small table stays small, a big one has few blocks.
      const size_t bytes = std::min<size_t>(size_t{1} << 20, size_t{4096} << std::min<size_t>(blocks_.size(), 8));
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
      block_at_ = blocks_.back().get();
      block_left_ = bytes;
    }
    p = block_at_;
    block_at_ += size;
    block_left_ -= size;
  }
  std::memcpy(p, &n, sizeof n);
  std::memcpy(p + sizeof n, text.data(), text.size());
  return p;
}

void TsSharedStrings::DropText(char* data) {
  if (!data) return;
  uint32_t n;
  std::memcpy(&n, data, sizeof n);
  const size_t size = PlaceSize(n);
  if (size > kLongText) {
    delete[] data;
    return;
  }
#if defined(__SANITIZE_ADDRESS__)
  // Sanitized builds never reuse a place and mark it unreadable, so that a view kept past its
  // text's end is reported as a use after free would be.
  __asan_poison_memory_region(data, size);
  return;
#endif
  if (free_places_.size() <= size / 4) free_places_.resize(kLongText / 4 + 1, nullptr);
  std::memcpy(data, &free_places_[size / 4], sizeof data);
  free_places_[size / 4] = data;
}

uint32_t TsSharedStrings::TextHash(std::string_view s) {
  const size_t h = absl::Hash<std::string_view>{}(s);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void TsSharedStrings::Reserve(size_t n) { index_.reserve(index_.size() + n); }

uint32_t TsSharedStrings::NewEntry() {
  uint32_t id;
  if (free_head_ != kNoText) {
    id = free_head_;
    free_head_ = At(id).NextFree;
  } else {
    if (next_id_ >= kPrivate - 1) throw std::length_error("too many distinct texts");
    id = next_id_;
    const uint32_t n = id + kFirstChunk;
    const size_t k = static_cast<size_t>(31 - __builtin_clz(n) - 6);
    // Left unwritten: the pages of a large chunk become resident as entries reach them.
    if (k == chunks_.size())
      chunks_.push_back(std::make_unique_for_overwrite<Entry[]>(size_t{kFirstChunk} << k));
    ++next_id_;
  }
  Entry& e = At(id);
  e.Data = nullptr;
  e.Refs = 1;
  e.NextFree = kNoText;
  ++live_;
  return id;
}

void TsSharedStrings::FreeEntry(uint32_t id) {
  Entry& e = At(id);
  DropText(e.Data);
  e.Data = nullptr;
  if (e.Refs & kPrivate) runs_.erase(id);
  e.Refs = 0;
  e.NextFree = free_head_;
  free_head_ = id;
  --live_;
}

uint32_t TsSharedStrings::Intern(std::string_view text) {
  const uint32_t hash = TextHash(text);
  auto it = index_.find(text, Spread(hash));
  if (it != index_.end()) {
    if ((At(*it).Refs & ~kPrivate) >= kPrivate - 1) throw std::length_error("too many references to a text");
    ++At(*it).Refs;
    return *it;
  }
  const uint32_t id = NewEntry();
  Entry& e = At(id);
  try {
    e.Data = StoreText(text);
    e.TextHash = hash;
    index_.insert(id);
  } catch (...) {
    FreeEntry(id);
    throw;
  }
  return id;
}

uint32_t TsSharedStrings::AddPrivate(std::string_view text, TsRichTextParams runs) {
  const uint32_t id = NewEntry();
  Entry& e = At(id);
  try {
    e.Data = StoreText(text);
    runs_[id] = std::make_unique<TsRichTextParams>(std::move(runs));
  } catch (...) {
    FreeEntry(id);
    throw;
  }
  e.Refs |= kPrivate;
  return id;
}

void TsSharedStrings::AddRef(uint32_t id) {
  assert(id < next_id_ && RefCount(id) > 0);
  if (id < next_id_) ++At(id).Refs;
}

void TsSharedStrings::Release(uint32_t id) {
  assert(id < next_id_ && RefCount(id) > 0);
  if (id >= next_id_) return;
  Entry& e = At(id);
  if ((e.Refs & ~kPrivate) == 0 || (--e.Refs & ~kPrivate) > 0) return;
  // The hash reads the text: out of the set before the text goes.
  if (!(e.Refs & kPrivate)) index_.erase(id);
  FreeEntry(id);
}

void TsSharedStrings::SetPrivateText(uint32_t id, std::string_view text) {
  if (!IsPrivate(id)) return;
  Entry& e = At(id);
  if (text == TextOf(e)) return;
  char* old = e.Data;
  e.Data = StoreText(text);  // before the old one goes: text may lie in it
  DropText(old);
}

void TsSharedStrings::SetPrivateRuns(uint32_t id, TsRichTextParams runs) {
  if (!IsPrivate(id)) return;
  // The runs stay where they are: a caller may be reading them.
  std::unique_ptr<TsRichTextParams>& r = runs_[id];
  if (r)
    *r = std::move(runs);
  else
    r = std::make_unique<TsRichTextParams>(std::move(runs));
}

}  // namespace orla
