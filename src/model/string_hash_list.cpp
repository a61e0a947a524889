#include "orla/model/string_hash_list.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <utility>

namespace orla {

namespace {

constexpr unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

bool SameKey(std::string_view a, std::string_view b, bool caseSensitive) {
  if (a.size() != b.size()) return false;
  if (caseSensitive) return a == b;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(static_cast<unsigned char>(a[i])) != Upper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Hash and equality of the key map; they follow the list's case rule.
struct KeyHash {
  bool caseSensitive;
  size_t operator()(std::string_view s) const {
    if (caseSensitive) return absl::Hash<std::string_view>{}(s);
    size_t h = s.size() * 0x9E3779B97F4A7C15ull;
    for (unsigned char c : s) h = (h ^ Upper(c)) * 0x100000001B3ull;
    return absl::HashOf(h);
  }
};
struct KeyEq {
  bool caseSensitive;
  bool operator()(std::string_view a, std::string_view b) const {
    return SameKey(a, b, caseSensitive);
  }
};

// Tree key: hash first, then newest first among equal hashes (negated insertion number).
using RankKey = std::pair<uint32_t, int64_t>;
using RankTree = __gnu_pbds::tree<RankKey, __gnu_pbds::null_type, std::less<RankKey>,
                                  __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;

}  // namespace

struct TStringHashList::Impl {
  explicit Impl(bool cs) : latest(0, KeyHash{cs}, KeyEq{cs}) {}
  std::deque<TStringHashItem> items;  // by insertion number; never moves its elements
  RankTree order;
  // Key -> insertion number of the newest item with that key (the lowest position among the
  // items with that key, since newer items stand in front of older ones of equal hash).
  absl::flat_hash_map<std::string_view, int64_t, KeyHash, KeyEq> latest;

  const TStringHashItem& At(int32_t pos) const {
    return items[static_cast<size_t>(-order.find_by_order(pos)->second)];
  }
};

TStringHashList::TStringHashList(bool caseSensitive)
    : caseSensitive_(caseSensitive), impl_(std::make_unique<Impl>(caseSensitive)) {}

TStringHashList::~TStringHashList() = default;

uint32_t TStringHashList::HashOf(std::string_view key, bool caseSensitive) {
  uint32_t h = static_cast<uint32_t>(key.size());
  for (size_t i = key.size(); i-- > 0;) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (!caseSensitive) c = Upper(c);
    const unsigned shift = static_cast<unsigned>(i % 64);
    if (shift < 32) h += static_cast<uint32_t>(c) << shift;
  }
  return h;
}

int32_t TStringHashList::Count() const { return static_cast<int32_t>(impl_->items.size()); }

const TStringHashItem* TStringHashList::Item(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &impl_->At(index);
}

int32_t TStringHashList::Add(std::string_view key) {
  const uint32_t h = HashOf(key, caseSensitive_);
  const int64_t seq = static_cast<int64_t>(impl_->items.size());
  impl_->items.push_back(TStringHashItem{h, std::string(key), nullptr});
  const std::string& stored = impl_->items.back().Key;
  impl_->order.insert({h, -seq});
  impl_->latest.insert_or_assign(std::string_view(stored), seq);
  // Rank of the new item: the number of items with a smaller hash.
  return static_cast<int32_t>(impl_->order.order_of_key({h, INT64_MIN}));
}

int32_t TStringHashList::Find(std::string_view key) const {
  const int32_t count = Count();
  if (count == 0) return -1;
  const uint32_t h = HashOf(key, caseSensitive_);
  // The binary search of the hash order, probing the same positions as a plain array would.
  // The items of hash h hold the positions [first, last), so each probe is decided by
  // comparing positions, without fetching the item.
  const auto first = static_cast<int32_t>(impl_->order.order_of_key({h, INT64_MIN}));
  const auto last = h == UINT32_MAX
                        ? count
                        : static_cast<int32_t>(impl_->order.order_of_key({h + 1, INT64_MIN}));
  if (first == last) return -1;
  int32_t lo = 0, hi = count - 1, found = -1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (mid >= first && mid < last) {
      found = mid;
      break;
    }
    if (mid >= last)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  if (found < 0) return -1;
  if (SameKey(impl_->At(found).Key, key, caseSensitive_)) return found;
  // Otherwise the lowest position in the run of equal hashes whose key matches.
  auto it = impl_->latest.find(key);
  if (it == impl_->latest.end()) return -1;
  return static_cast<int32_t>(impl_->order.order_of_key({h, -it->second}));
}

void TStringHashList::Clear() {
  impl_->latest.clear();
  impl_->order.clear();
  impl_->items.clear();
}

}  // namespace orla
