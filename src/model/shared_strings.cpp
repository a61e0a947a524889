#include "orla/model/shared_strings.h"

#include <absl/hash/hash.h>

#include <cassert>
#include <stdexcept>
#include <utility>

namespace orla {

TsSharedStrings::TsSharedStrings() : index_(0, Hash{this}, Eq{this}) {}

TsSharedStrings::~TsSharedStrings() = default;

const std::string& TsSharedStrings::Invalid() {
  static const std::string empty;
  // An id the table never handed out is a broken caller; release builds read it as empty.
  assert(false && "text id out of range");
  return empty;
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
    if (next_id_ >= kNoText - 1) throw std::length_error("too many distinct texts");
    id = next_id_;
    const uint32_t n = id + kFirstChunk;
    const size_t k = static_cast<size_t>(31 - __builtin_clz(n) - 6);
    if (k == chunks_.size()) chunks_.push_back(std::make_unique<Entry[]>(size_t{kFirstChunk} << k));
    ++next_id_;
  }
  Entry& e = At(id);
  e.Refs = 1;
  e.NextFree = kNoText;
  ++live_;
  return id;
}

void TsSharedStrings::FreeEntry(uint32_t id) {
  Entry& e = At(id);
  // Long texts give their memory back; short ones live in the string itself.
  std::string().swap(e.Text);
  e.Runs.reset();
  e.NextFree = free_head_;
  free_head_ = id;
  --live_;
}

uint32_t TsSharedStrings::Intern(std::string_view text) {
  const uint32_t hash = TextHash(text);
  auto it = index_.find(text, Spread(hash));
  if (it != index_.end()) {
    ++At(*it).Refs;
    return *it;
  }
  const uint32_t id = NewEntry();
  Entry& e = At(id);
  e.Text.assign(text.data(), text.size());
  e.TextHash = hash;
  index_.insert(id);
  return id;
}

uint32_t TsSharedStrings::AddPrivate(std::string_view text, TsRichTextParams runs) {
  const uint32_t id = NewEntry();
  Entry& e = At(id);
  e.Text.assign(text.data(), text.size());
  e.Runs = std::make_unique<TsRichTextParams>(std::move(runs));
  return id;
}

void TsSharedStrings::AddRef(uint32_t id) {
  assert(id < next_id_ && At(id).Refs > 0);
  if (id < next_id_) ++At(id).Refs;
}

void TsSharedStrings::Release(uint32_t id) {
  assert(id < next_id_ && At(id).Refs > 0);
  if (id >= next_id_) return;
  Entry& e = At(id);
  if (e.Refs == 0 || --e.Refs > 0) return;
  // The hash reads the text: out of the set before the text goes.
  if (!e.Runs) index_.erase(id);
  FreeEntry(id);
}

void TsSharedStrings::SetPrivateText(uint32_t id, std::string_view text) {
  if (!IsPrivate(id)) return;
  std::string& t = At(id).Text;
  if (text.data() != t.data() || text.size() != t.size()) t.assign(text.data(), text.size());
}

void TsSharedStrings::SetPrivateRuns(uint32_t id, TsRichTextParams runs) {
  if (!IsPrivate(id)) return;
  *At(id).Runs = std::move(runs);
}

}  // namespace orla
