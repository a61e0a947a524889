// A list of string keys ordered by a 32-bit hash of the key. Positions are ranks in hash order
// (a new key goes in front of the keys with an equal hash), which the BIFF8 writer relies on.
// Add and Find are logarithmic: a rank tree over the hash order plus a hash map from key to
// its latest item, so long keys with colliding hashes never make a scan.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace orla {

struct TStringHashItem {
  uint32_t Hash = 0;
  std::string Key;
  void* Data = nullptr;  // not owned
};

class TStringHashList {
 public:
  explicit TStringHashList(bool caseSensitive);
  ~TStringHashList();
  TStringHashList(const TStringHashList&) = delete;
  TStringHashList& operator=(const TStringHashList&) = delete;

  // Inserts the key (duplicates allowed); returns its position in hash order.
  int32_t Add(std::string_view key);
  // Position of an item with an equal key, -1 when none.
  int32_t Find(std::string_view key) const;
  void Clear();

  int32_t Count() const;
  bool CaseSensitive() const { return caseSensitive_; }
  // The item at a position in hash order (nullptr outside the list).
  const TStringHashItem* Item(int32_t index) const;

  // The list's key hash: the length, plus each byte shifted left by its position; shifts
  // take the position modulo 64 and give 0 from 32 on.
  static uint32_t HashOf(std::string_view key, bool caseSensitive);

 private:
  struct Impl;
  bool caseSensitive_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orla
