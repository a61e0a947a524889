/*
 * Checks TStringHashList, a list of string keys sorted by hash, where the position of a key is
 * part of the result. Fixed cases pin the hash formula, the case rules and lookup among colliding
 * keys. A pseudo-random run then feeds the same keys to the list and to a plain sorted-array model
 * and compares the index from each Add and Find. The model takes its hashes from HashOf too, so
 * that run tests placement and search, not the hash.
 */
#include "orla/model/string_hash_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace orla {
namespace {

// The list as the plain sorted array it stands for: insert in front of equal hashes, binary
// search, then a scan of the run of equal hashes.
class ReferenceList {
 public:
  explicit ReferenceList(bool cs) : cs_(cs) {}
  int Add(const std::string& k) {
    const uint32_t h = TStringHashList::HashOf(k, cs_);
    int lo = 0, hi = int(items_.size()) - 1, mid = 0;
    bool greater = false;
    while (lo <= hi) {
      mid = (lo + hi) / 2;
      greater = h > items_[mid].first;
      if (greater)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    // The last probe yields the first slot whose hash is not below h. With hashes 3, 7 and h = 5
    // it probes 3 (greater), then 7 (not greater), so pos is 1.
    const int pos = items_.empty() ? 0 : (greater ? mid + 1 : mid);
    items_.insert(items_.begin() + pos, {h, k});
    return pos;
  }
  int Find(const std::string& k) const {
    const uint32_t h = TStringHashList::HashOf(k, cs_);
    int lo = 0, hi = int(items_.size()) - 1, found = -1;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      if (items_[mid].first == h) {
        found = mid;
        break;
      }
      if (items_[mid].first > h)
        hi = mid - 1;
      else
        lo = mid + 1;
    }
    if (found < 0) return -1;
    // The entry hit first wins over an earlier duplicate: among three equal keys the first probe
    // is 1, so 1 is returned, not 0. The midpoint rule thus shapes the expected index.
    if (Same(items_[found].second, k)) return found;
    int a = found;
    while (a > 0 && items_[a - 1].first == h) --a;
    for (int i = a; i < int(items_.size()) && items_[i].first == h; ++i)
      if (Same(items_[i].second, k)) return i;
    return -1;
  }

 private:
  bool Same(const std::string& a, const std::string& b) const {
    if (cs_) return a == b;
    // Sizes are compared first because std::equal reads as many bytes from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
             return up(x) == up(y);
           });
  }
  bool cs_;
  std::vector<std::pair<uint32_t, std::string>> items_;
};

TEST(StringHashList, HashRule) {
  EXPECT_EQ(TStringHashList::HashOf("", true), 0u);
  EXPECT_EQ(TStringHashList::HashOf("A", true), 1u + 'A');
  EXPECT_EQ(TStringHashList::HashOf("AB", true), 2u + 'A' + ('B' << 1));
  // Bytes 32..63 add nothing, 64..95 count like 0..31.
  std::string a(70, 'x'), b(70, 'x');
  b[40] = 'y';
  EXPECT_EQ(TStringHashList::HashOf(a, true), TStringHashList::HashOf(b, true));
  b[40] = 'x';
  b[65] = 'y';
  EXPECT_NE(TStringHashList::HashOf(a, true), TStringHashList::HashOf(b, true));
  EXPECT_EQ(TStringHashList::HashOf("abc", false), TStringHashList::HashOf("ABC", false));
}

TEST(StringHashList, CaseRulesAndEmpty) {
  TStringHashList ci(false), cs(true);
  EXPECT_EQ(ci.Find("x"), -1);
  ci.Add("abc");
  cs.Add("abc");
  EXPECT_EQ(ci.Find("ABC"), 0);
  EXPECT_EQ(cs.Find("ABC"), -1);
  EXPECT_EQ(cs.Find("abc"), 0);
  // Non-ASCII bytes are not folded.
  ci.Add("\xC3\xA4");
  EXPECT_EQ(ci.Find("\xC3\x84"), -1);
}

TEST(StringHashList, CollidingKeysFoundThroughTheRun) {
  TStringHashList l(true);
  std::string k1(50, 'a'), k2(50, 'a');
  k2[40] = 'b';
  l.Add(k1);
  l.Add(k2);
  EXPECT_EQ(l.Item(l.Find(k1))->Key, k1);
  EXPECT_EQ(l.Item(l.Find(k2))->Key, k2);
  std::string k3 = k1;
  // Byte 45 adds nothing to the hash, so k3 meets the run of k1 and k2 and only the key comparison
  // can reject it.
  k3[45] = 'z';
  EXPECT_EQ(l.Find(k3), -1);
  // A duplicate is inserted again; Find still lands on that key.
  l.Add(k1);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Item(l.Find(k1))->Key, k1);
}

TEST(StringHashList, PositionsMatchTheSortedArray) {
  // Mixed short keys, colliding long keys and duplicates, in both case modes.
  for (bool cs : {true, false}) {
    TStringHashList l(cs);
    ReferenceList ref(cs);
    std::mt19937 rng(7);
    std::vector<std::string> keys;
    for (int i = 0; i < 600; ++i) {
      std::string k;
      switch (rng() % 4) {
        case 0: k = std::to_string(rng() % 50); break;
        // The digits start at byte 40, so only the length alters the hash: 45 bytes with one
        // digit, 46 with two. The 80 keys share two hashes.
        case 1: k = std::string(40, 'p') + std::to_string(rng() % 80) + "tail"; break;
        case 2: k = std::string(3, char('a' + rng() % 3)); break;
        default: k = keys.empty() ? "x" : keys[rng() % keys.size()]; break;
      }
      if (!cs && rng() % 2) std::transform(k.begin(), k.end(), k.begin(), ::toupper);
      keys.push_back(k);
      ASSERT_EQ(l.Add(k), ref.Add(k)) << k;
      const std::string probe = keys[rng() % keys.size()];
      ASSERT_EQ(l.Find(probe), ref.Find(probe)) << probe;
      // No added key contains '?', so both must miss, for long probes after scanning a run.
      ASSERT_EQ(l.Find(probe + "?"), ref.Find(probe + "?"));
    }
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Find(keys[0]), -1);
  }
}

}  // namespace
}  // namespace orla
