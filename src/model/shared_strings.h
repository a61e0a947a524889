// The texts of a workbook's cells: one reference-counted entry per distinct text.
#pragma once

#include <absl/container/flat_hash_map.h>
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
// cannot change another's. A freed id is reused by the next new entry.
//
// A table may hold millions of distinct texts, so an entry is 16 bytes and its text lies in
// blocks of the table's own, behind a 4-byte length (a long one in an allocation of its own):
// a distinct text costs its length and about 30 bytes. Entries and texts never move, so a view
// from Get stays valid while the table grows (until the entry's last reference goes).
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

  std::string_view Get(uint32_t id) const {
    if (id >= next_id_) return Invalid();
    return TextOf(At(id));
  }
  // The runs of a private entry, nullptr for a shared one.
  const TsRichTextParams* Runs(uint32_t id) const {
    if (id >= next_id_ || !(At(id).Refs & kPrivate)) return nullptr;
    return FindRuns(id);
  }
  bool IsPrivate(uint32_t id) const { return id < next_id_ && (At(id).Refs & kPrivate); }
  // Changes a private entry in place (it has one owner).
  void SetPrivateText(uint32_t id, std::string_view text);
  void SetPrivateRuns(uint32_t id, TsRichTextParams runs);

  uint32_t RefCount(uint32_t id) const { return id < next_id_ ? At(id).Refs & ~kPrivate : 0; }
  // Live entries.
  size_t Count() const { return live_; }
  // Ids handed out so far (live and free): bounds the ids a caller may hold.
  uint32_t Capacity() const { return next_id_; }

 private:
  static constexpr uint32_t kPrivate = 0x80000000u;  // in Refs: an entry with runs
  struct Entry {
    char* Data;  // the 4-byte length, then the text; nullptr for the empty text
    uint32_t Refs;
    // A free entry links to the next free one; a live one keeps its text's hash, so that
    // regrowing or erasing from the index never reads the texts again.
    union {
      uint32_t NextFree;
      uint32_t TextHash;
    };
  };
  static_assert(sizeof(Entry) == 16);
  static std::string_view TextOf(const Entry& e) {
    if (!e.Data) return {};
    uint32_t n;
    __builtin_memcpy(&n, e.Data, sizeof n);
    return {e.Data + sizeof n, n};
  }
  // Chunk k holds 64 << k entries: small tables stay small, and no chunk ever moves.
  static constexpr uint32_t kFirstChunk = 64;
  Entry& At(uint32_t id) const {
    const uint32_t n = id + kFirstChunk;
    const int k = 31 - __builtin_clz(n) - 6;
    return chunks_[static_cast<size_t>(k)][n - (kFirstChunk << k)];
  }
  static std::string_view Invalid();
  uint32_t NewEntry();
  void FreeEntry(uint32_t id);
  const TsRichTextParams* FindRuns(uint32_t id) const;

  // Text storage: a text of up to kLongText bytes sits in a block, a longer one on its own.
  // Sizes are rounded up to 4 bytes; freed places are kept in lists by size and reused.
  static constexpr size_t kLongText = 4096;
  char* StoreText(std::string_view text);
  void DropText(char* data);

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
    bool operator()(uint32_t a, std::string_view b) const { return TextOf(table->At(a)) == b; }
    bool operator()(std::string_view a, uint32_t b) const { return TextOf(table->At(b)) == a; }
  };

  std::vector<std::unique_ptr<Entry[]>> chunks_;
  uint32_t next_id_ = 0;  // ids below were handed out at least once
  uint32_t free_head_ = kNoText;
  size_t live_ = 0;
  absl::flat_hash_set<uint32_t, Hash, Eq> index_;
  absl::flat_hash_map<uint32_t, std::unique_ptr<TsRichTextParams>> runs_;  // private entries'
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_at_ = nullptr;  // the free rest of the last block
  size_t block_left_ = 0;
  std::vector<char*> free_places_;  // by size / 4: the first free place of that size
};

}  // namespace orla
