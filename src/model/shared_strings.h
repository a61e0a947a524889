// The texts of a workbook's cells: one reference-counted entry per distinct text.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orla {

struct TsRichTextParam {
  int32_t FirstIndex = 0;  // 1-based character (code point) position where the run starts
  int32_t FontIndex = 0;
  int32_t HyperlinkIndex = 0;  // carried along and serialised, not interpreted by the model
  bool operator==(const TsRichTextParam&) const = default;
};
using TsRichTextParams = std::vector<TsRichTextParam>;

// A cell stores a 4-byte id instead of its text. Plain texts are shared: a hash set of ids,
// hashed and compared through the entries' texts, finds the entry of a text. A text with
// rich-text runs gets an entry of its own that is never shared, so changing one cell's runs
// cannot change another's. Entries sit in chunks that never move, so a reference from Get
// stays valid while the table grows (until the entry's last reference goes). A freed id is
// reused by the next new entry.
class TsSharedStrings {
 public:
  static constexpr uint32_t kNoText = 0xFFFFFFFF;

  TsSharedStrings();
  ~TsSharedStrings();
  TsSharedStrings(const TsSharedStrings&) = delete;
  TsSharedStrings& operator=(const TsSharedStrings&) = delete;

  // The entry of the text with one more reference (a new entry when there is none).
  uint32_t Intern(std::string_view text);
  // Room for n more distinct texts without regrowing the index (a reader that knows how many
  // it will intern).
  void Reserve(size_t n);
  // A new entry of its own holding the text and its runs, with one reference.
  uint32_t AddPrivate(std::string_view text, TsRichTextParams runs);
  void AddRef(uint32_t id);
  // One reference less; the entry is freed at zero and its id reused later.
  void Release(uint32_t id);

  const std::string& Get(uint32_t id) const {
    if (id >= next_id_) return Invalid();
    return At(id).Text;
  }
  // The runs of a private entry, nullptr for a shared one.
  const TsRichTextParams* Runs(uint32_t id) const {
    return id < next_id_ ? At(id).Runs.get() : nullptr;
  }
  bool IsPrivate(uint32_t id) const { return Runs(id) != nullptr; }
  // Changes a private entry in place (it has one owner).
  void SetPrivateText(uint32_t id, std::string_view text);
  void SetPrivateRuns(uint32_t id, TsRichTextParams runs);

  uint32_t RefCount(uint32_t id) const { return id < next_id_ ? At(id).Refs : 0; }
  // Live entries.
  size_t Count() const { return live_; }
  // Ids handed out so far (live and free): bounds the ids a caller may hold.
  uint32_t Capacity() const { return next_id_; }

 private:
  struct Entry {
    std::string Text;
    std::unique_ptr<TsRichTextParams> Runs;
    uint32_t Refs = 0;
    // A free entry links to the next free one; a live one keeps its text's hash, so that
    // regrowing or erasing from the index never reads the texts again.
    union {
      uint32_t NextFree = kNoText;
      uint32_t TextHash;
    };
  };
  // Chunk k holds 64 << k entries: small tables stay small, and no chunk ever moves.
  static constexpr uint32_t kFirstChunk = 64;
  Entry& At(uint32_t id) const {
    const uint32_t n = id + kFirstChunk;
    const int k = 31 - __builtin_clz(n) - 6;
    return chunks_[static_cast<size_t>(k)][n - (kFirstChunk << k)];
  }
  static const std::string& Invalid();
  uint32_t NewEntry();
  void FreeEntry(uint32_t id);

  // The index hashes the 32 bits an entry keeps, spread over a word.
  static uint32_t TextHash(std::string_view s);
  static size_t Spread(uint32_t h) { return size_t{h} * 0x9E3779B97F4A7C15ull; }
  struct Hash {
    using is_transparent = void;
    const TsSharedStrings* table;
    size_t operator()(std::string_view s) const { return Spread(TextHash(s)); }
    size_t operator()(uint32_t id) const { return Spread(table->At(id).TextHash); }
  };
  struct Eq {
    using is_transparent = void;
    const TsSharedStrings* table;
    bool operator()(uint32_t a, uint32_t b) const { return a == b; }
    bool operator()(uint32_t a, std::string_view b) const { return table->At(a).Text == b; }
    bool operator()(std::string_view a, uint32_t b) const { return table->At(b).Text == a; }
  };

  std::vector<std::unique_ptr<Entry[]>> chunks_;
  uint32_t next_id_ = 0;  // ids below were handed out at least once
  uint32_t free_head_ = kNoText;
  size_t live_ = 0;
  absl::flat_hash_set<uint32_t, Hash, Eq> index_;
};

}  // namespace orla
