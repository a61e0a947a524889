// Functions that make arrays of any size from their arguments: FILTER, SORT, SORTBY, UNIQUE,
// SEQUENCE and RANDARRAY. Their arguments are read whole (ranges become arrays); an empty
// result is #CALC!. Values compare as the lookups compare them: numbers by ApproxEqual, texts
// ignoring case.
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "orla/base/approx.h"
#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/eval_array.h"
#include "orla/formula/func_helpers.h"
#include "orla/formula/lookup_cache.h"
#include "orla/formula/text_utils.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// The argument as an array: an array of the evaluation as it is, a range or a value read into
// a new array of the store (whose memory later evaluations reuse: a million rows cost no fresh
// pages each time). nullptr with r set when it cannot be one (an error value, a range over
// sheets).
const TsArrayValue* ReadArray(R& r, const R& x) {
  if (x.ResultType == rtError) {
    r = ErrorResult(x.ResError);
    return nullptr;
  }
  if (x.ResultType == rtMissingArg || x.ResultType == rtRefList) {
    r = ErrorResult(errWrongType);
    return nullptr;
  }
  if (const TsArrayValue* a = ArrayOf(x)) return a;
  TsErrorValue e = errOK;
  uint32_t index;
  TsArrayValue& temp = CurrentArrayStore().New(index);
  if (!OperandToArray(x, temp, e)) {
    r = ErrorResult(e);
    return nullptr;
  }
  return &temp;
}

// A whole-number argument (truncated), def when left out; false with r set for an error or a
// value that is no number.
bool OptWhole(R& r, TsExprArgs a, size_t i, double def, double& out) {
  if (!HasArg(a, i)) {
    out = def;
    return true;
  }
  const TsArrayValue* arr = ArrayOf(a[i]);
  R one = arr && !arr->Items.empty() ? ArrayItemResult(*arr, arr->Items[0]) : a[i];
  if (!OptArgNumber(r, std::span<const R>(&one, 1), 0, def, out)) return false;
  out = std::trunc(out);
  return true;
}

// The sort order of array elements: numbers, texts, booleans, errors; empty elements last in
// either direction. Numbers compare by ApproxCompare, texts ignoring case.
int KindRank(const TsArrayItem& it) {
  switch (it.Type) {
    case rtFloat: return 0;
    case rtString: return 1;
    case rtBoolean: return 2;
    case rtError: return 3;
    default: return 4;
  }
}

int CompareItems(const TsArrayValue& a, const TsArrayItem& x, const TsArrayValue& b,
                 const TsArrayItem& y, bool descending) {
  const int kx = KindRank(x), ky = KindRank(y);
  if (kx == 4 || ky == 4) return kx == ky ? 0 : kx == 4 ? 1 : -1;
  int c;
  if (kx != ky) c = kx < ky ? -1 : 1;
  else if (kx == 1) c = CompareTextNoCase(a.Strings[x.Str], b.Strings[y.Str]);
  else if (kx == 3) c = 0;
  else c = ApproxCompare(x.Num, y.Num);
  return descending ? -c : c;
}

// Elements equal as UNIQUE and the lookups see them.
bool SameItem(const TsArrayValue& a, const TsArrayItem& x, const TsArrayItem& y) {
  if (x.Type != y.Type) return false;
  switch (x.Type) {
    case rtFloat:
    case rtBoolean: return ApproxEqual(x.Num, y.Num);
    case rtString: return CompareTextNoCase(a.Strings[x.Str], a.Strings[y.Str]) == 0;
    case rtError: return x.Err == y.Err;
    default: return true;
  }
}

// The element (line, k) of an array read along rows (line is a row) or columns.
const TsArrayItem& LineAt(const TsArrayValue& a, bool byCol, uint32_t line, uint32_t k) {
  return byCol ? a.At(k, line) : a.At(line, k);
}

// Copies the chosen rows (or columns) of src, in the given order, into the result.
void TakeLines(R& r, const TsArrayValue& src, bool byCol, const std::vector<uint32_t>& lines) {
  const uint32_t rows = byCol ? src.Rows : static_cast<uint32_t>(lines.size());
  const uint32_t cols = byCol ? static_cast<uint32_t>(lines.size()) : src.Cols;
  // src may be an array of the store: held by address, it stays where it is.
  TsArrayValue& out = NewArrayResult(rows, cols, r);
  out.Strings.reserve(src.Strings.size());
  auto add = [&out, &src](const TsArrayItem& it) {
    if (it.Type == rtString) out.AddString(src.Strings[it.Str]);
    else out.Items.push_back(it);
  };
  if (byCol) {
    for (uint32_t row = 0; row < rows; ++row)
      for (uint32_t l : lines) add(src.At(row, l));
  } else {
    for (uint32_t l : lines)
      for (uint32_t col = 0; col < cols; ++col) add(src.At(l, col));
  }
}

// An empty array, which no cell can show.
void CalcError(R& r) { r = ErrorResult(errCalc); }

// ---- FILTER --------------------------------------------------------------------------------

// FILTER(array, include, [if_empty]): the rows of array whose element of include (one column
// of as many rows) is true, or the columns when include is one row of as many columns. An
// include element that is an error makes the answer that error, a text #VALUE!. Nothing kept
// gives if_empty, or #CALC! without it.
void FnFilter(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) return void(r = ErrorResult(errArgError));
  const TsArrayValue* arr = ReadArray(r, a[0]);
  if (!arr) return;
  const TsArrayValue* inc = ReadArray(r, a[1]);
  if (!inc) return;
  bool byCol;
  if (inc->Cols == 1 && inc->Rows == arr->Rows) byCol = false;
  else if (inc->Rows == 1 && inc->Cols == arr->Cols) byCol = true;
  else return void(r = ErrorResult(errWrongType));
  const uint32_t n = byCol ? arr->Cols : arr->Rows;
  std::vector<uint32_t> keep;
  keep.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const TsArrayItem& it = inc->Items[i];
    switch (it.Type) {
      case rtError: r = ErrorResult(it.Err); return;
      case rtString: r = ErrorResult(errWrongType); return;
      case rtFloat:
      case rtBoolean:
        if (it.Num != 0.0) keep.push_back(i);
        break;
      default: break;
    }
  }
  if (keep.empty()) {
    if (!HasArg(a, 2)) return CalcError(r);
    r = a[2];
    if (r.ResultType == rtCell) {
      // The cell's value: the answer is no reference to it.
      TsArrayValue one;
      one.Rows = one.Cols = 1;
      one.AddResult(a[2]);
      r = ArrayItemResult(one, one.Items[0]);
    }
    return;
  }
  TakeLines(r, *arr, byCol, keep);
}

// ---- SORT and SORTBY -----------------------------------------------------------------------

struct SortKey {
  const TsArrayValue* Array;
  bool ByCol;     // columns are sorted: the key is a row of Array
  uint32_t Line;  // the key's column (row) in Array
  bool Descending;
  const TsArrayItem& At(uint32_t x) const { return LineAt(*Array, ByCol, x, Line); }
};

// The bits of a number as an unsigned key in the numbers' order (0 and -0 alike), or in the
// reverse order.
uint64_t OrderedBits(double v, bool descending) {
  uint64_t b = std::bit_cast<uint64_t>(v == 0.0 ? 0.0 : v);
  b = (b >> 63) != 0 ? ~b : b | (uint64_t{1} << 63);
  return descending ? ~b : b;
}

double NumberOfBits(uint64_t b, bool descending) {
  if (descending) b = ~b;
  b = (b >> 63) != 0 ? b & ~(uint64_t{1} << 63) : ~b;
  return std::bit_cast<double>(b);
}

// The buffers of a sort, kept for the next one on the thread: a million lines would otherwise
// cost fresh pages, written twice, every time.
struct SortScratch {
  std::vector<uint64_t> Bits, BitsTmp;
  std::vector<uint32_t> Order, OrderTmp;
};

SortScratch& CurrentSortScratch() {
  thread_local SortScratch scratch;
  return scratch;
}

// Sorts lines 0..n-1 (into order) by one key of numbers, as the stable sort by ApproxCompare
// orders them: by the numbers' bits, a byte at a time from the lowest (a radix sort: stable,
// so equal numbers keep their order, and no comparison per pair), then each run of neighbours
// equal by ApproxEqual but not identical put back in the lines' order.
void SortNumberLines(uint32_t n, const SortKey& k, std::vector<uint32_t>& order) {
  SortScratch& s = CurrentSortScratch();
  for (auto* v : {&s.Bits, &s.BitsTmp})
    if (v->size() < n) v->resize(n);
  if (s.OrderTmp.size() < n) s.OrderTmp.resize(n);
  order.resize(n);
  uint64_t* bits = s.Bits.data();
  uint64_t* bitsTmp = s.BitsTmp.data();
  uint32_t* line = order.data();
  uint32_t* lineTmp = s.OrderTmp.data();
  // The counts of every byte's values, all from one pass.
  std::vector<std::array<uint32_t, 256>> counts(8);
  for (auto& c : counts) c.fill(0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t b = OrderedBits(k.At(i).Num, k.Descending);
    bits[i] = b;
    line[i] = i;
    for (unsigned d = 0; d < 8; ++d) ++counts[d][(b >> (8 * d)) & 0xFF];
  }
  for (unsigned d = 0; d < 8; ++d) {
    std::array<uint32_t, 256>& c = counts[d];
    // A byte the same in every number moves nothing.
    if (c[(bits[0] >> (8 * d)) & 0xFF] == n) continue;
    uint32_t sum = 0;
    for (uint32_t& x : c) sum += std::exchange(x, sum);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t to = c[(bits[i] >> (8 * d)) & 0xFF]++;
      bitsTmp[to] = bits[i];
      lineTmp[to] = line[i];
    }
    std::swap(bits, bitsTmp);
    std::swap(line, lineTmp);
  }
  if (line != order.data()) std::copy(line, line + n, order.data());
  for (uint32_t i = 0; i + 1 < n;) {
    uint32_t j = i;
    bool differ = false;
    while (j + 1 < n) {
      if (bits[j] != bits[j + 1]) {
        if (!ApproxEqual(NumberOfBits(bits[j], k.Descending), NumberOfBits(bits[j + 1], k.Descending)))
          break;
        differ = true;
      }
      ++j;
    }
    if (differ) std::sort(order.begin() + i, order.begin() + j + 1);
    i = j + 1;
  }
}

// Sorts lines 0..n-1 by the keys in turn; equal lines keep their order. The order is the
// thread's scratch, valid until the next sort.
const std::vector<uint32_t>& SortLines(uint32_t n, const std::vector<SortKey>& keys) {
  std::vector<uint32_t>& order = CurrentSortScratch().Order;
  if (keys.size() == 1 && n > 0) {
    // One key of numbers (the common case): compared without going through the kinds.
    const SortKey& k = keys[0];
    bool numbers = true;
    for (uint32_t i = 0; i < n && numbers; ++i) numbers = k.At(i).Type == rtFloat;
    if (numbers) {
      SortNumberLines(n, k, order);
      return order;
    }
  }
  order.resize(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&keys](uint32_t x, uint32_t y) {
    for (const SortKey& k : keys) {
      const int c = CompareItems(*k.Array, k.At(x), *k.Array, k.At(y), k.Descending);
      if (c != 0) return c < 0;
    }
    return false;
  });
  return order;
}

// The numbers of an argument that may be one number or an array of them (SORT's indexes and
// orders); false with r set when one is no number.
bool ReadNumbers(R& r, const R& x, std::vector<double>& out) {
  out.clear();
  const TsArrayValue* arr = ReadArray(r, x);
  if (!arr) return false;
  for (const TsArrayItem& it : arr->Items) {
    if (it.Type == rtError) return FailWith(r, it.Err);
    if (it.Type != rtFloat && it.Type != rtBoolean) return FailWith(r, errWrongType);
    out.push_back(it.Num);
  }
  return true;
}

bool ReadOrder(R& r, double v, bool& descending) {
  if (v != 1.0 && v != -1.0) return FailWith(r, errWrongType);
  descending = v < 0;
  return true;
}

// SORT(array, [sort_index], [sort_order], [by_col]): the rows of array ordered by their
// element in column sort_index (1 by default), ascending (1) or descending (-1); by_col TRUE
// orders the columns by a row instead. Several indexes (an array) sort by each in turn, with
// one order for all or one each. An index outside the array or another order is #VALUE!.
void FnSort(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty()) return void(r = ErrorResult(errArgError));
  const TsArrayValue* arr = ReadArray(r, a[0]);
  if (!arr) return;
  bool byCol = false;
  if (HasArg(a, 3)) {
    if (a[3].ResultType == rtError) return void(r = ErrorResult(a[3].ResError));
    double v = ArgToFloat(a[3]);
    if (std::isnan(v)) return void(r = ErrorResult(errWrongType));
    byCol = v != 0.0;
  }
  std::vector<double> indexes{1.0}, orders{1.0};
  if (HasArg(a, 1) && !ReadNumbers(r, a[1], indexes)) return;
  if (HasArg(a, 2) && !ReadNumbers(r, a[2], orders)) return;
  if (indexes.empty() || orders.empty() ||
      (orders.size() != 1 && orders.size() != indexes.size()))
    return void(r = ErrorResult(errWrongType));
  const uint32_t width = byCol ? arr->Rows : arr->Cols;
  std::vector<SortKey> keys;
  for (size_t i = 0; i < indexes.size(); ++i) {
    const double k = std::trunc(indexes[i]);
    if (k < 1 || k > width) return void(r = ErrorResult(errWrongType));
    bool descending;
    if (!ReadOrder(r, orders[orders.size() == 1 ? 0 : i], descending)) return;
    keys.push_back({arr, byCol, static_cast<uint32_t>(k) - 1, descending});
  }
  TakeLines(r, *arr, byCol, SortLines(byCol ? arr->Cols : arr->Rows, keys));
}

// SORTBY(array, by_array1, [order1], by_array2, [order2], ...): the rows of array ordered by
// the elements of the by-arrays beside them (each one column of as many rows), or the
// columns when they are rows of as many columns; the first by-array first. Orders are 1
// (ascending, the default) or -1. By-arrays of other sizes or mixed directions are #VALUE!.
void FnSortBy(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) return void(r = ErrorResult(errArgError));
  const TsArrayValue* arr = ReadArray(r, a[0]);
  if (!arr) return;
  std::vector<SortKey> keys;
  int direction = -1;  // 0: rows sort, 1: columns sort
  for (size_t i = 1; i < a.size(); i += 2) {
    const TsArrayValue* by = ReadArray(r, a[i]);
    if (!by) return;
    int d;
    if (by->Cols == 1 && by->Rows == arr->Rows && (arr->Rows > 1 || direction != 1)) d = 0;
    else if (by->Rows == 1 && by->Cols == arr->Cols) d = 1;
    else return void(r = ErrorResult(errWrongType));
    if (direction >= 0 && d != direction) return void(r = ErrorResult(errWrongType));
    direction = d;
    bool descending = false;
    if (HasArg(a, i + 1)) {
      if (a[i + 1].ResultType == rtError) return void(r = ErrorResult(a[i + 1].ResError));
      double v = ArgToFloat(a[i + 1]);
      if (std::isnan(v) || !ReadOrder(r, v, descending))
        return void(r = ErrorResult(errWrongType));
    }
    keys.push_back({by, d == 1, 0, descending});
  }
  const bool byCol = direction == 1;
  TakeLines(r, *arr, byCol, SortLines(byCol ? arr->Cols : arr->Rows, keys));
}

// ---- UNIQUE --------------------------------------------------------------------------------

// The hash of an element: numbers by ApproxKeyOf (numbers equal by ApproxEqual have the same
// key or a neighbouring one), texts folded for case.
size_t ItemHash(const TsArrayValue& a, const TsArrayItem& it, const TsApproxKey* key) {
  switch (it.Type) {
    case rtFloat:
    case rtBoolean:
      return absl::HashOf(static_cast<int>(it.Type), key ? *key : ApproxKeyOf(it.Num));
    case rtString: return absl::HashOf(2, FoldLookupText(a.Strings[it.Str]));
    case rtError: return absl::HashOf(3, static_cast<int>(it.Err));
    default: return 0;
  }
}

// Counts the line into its group g, or opens a group for it when g is none: the new group's
// index, none when counted.
uint32_t JoinGroup(uint32_t g, uint32_t line, std::vector<uint32_t>& groupLine,
                   std::vector<uint32_t>& groupCount) {
  constexpr uint32_t kNone = UINT32_MAX;
  if (g != kNone) {
    ++groupCount[g];
    return kNone;
  }
  groupLine.push_back(line);
  groupCount.push_back(1);
  return static_cast<uint32_t>(groupLine.size() - 1);
}

// The groups of a single column (row) of numbers, as FnUnique's general search finds them: a
// number's key, then its neighbours' for a number near its key's edge, each group of a key
// tried from the latest; without hashing whole lines.
void GroupNumbers(const TsArrayValue& arr, uint32_t lines, std::vector<uint32_t>& groupLine,
                  std::vector<uint32_t>& groupCount) {
  constexpr uint32_t kNone = UINT32_MAX;
  absl::flat_hash_map<uint64_t, uint32_t> latest;  // by key: its latest group
  std::vector<uint32_t> next;                      // by group: the one before of the same key
  std::vector<double> value;                       // by group: its first line's number
  auto find = [&](uint64_t bucket, double v) -> uint32_t {
    auto it = latest.find(bucket);
    if (it == latest.end()) return kNone;
    for (uint32_t g = it->second; g != kNone; g = next[g])
      if (ApproxEqual(value[g], v)) return g;
    return kNone;
  };
  for (uint32_t line = 0; line < lines; ++line) {
    const double v = arr.Items[line].Num;
    bool edge = false;
    const TsApproxKey key = ApproxKeyOf(v, edge);
    uint32_t g = find(key.Bucket, v);
    if (g == kNone && edge) {
      TsApproxKey below, above;
      ApproxKeyNeighbours(key, below, above);
      g = find(below.Bucket, v);
      if (g == kNone) g = find(above.Bucket, v);
    }
    const uint32_t id = JoinGroup(g, line, groupLine, groupCount);
    if (id == kNone) continue;
    value.push_back(v);
    auto [it, added] = latest.try_emplace(key.Bucket, id);
    next.push_back(added ? kNone : it->second);
    if (!added) it->second = id;
  }
}

// UNIQUE(array, [by_col], [exactly_once]): the distinct rows of array (columns with by_col
// TRUE) in the order they first appear; with exactly_once TRUE only those that appear once.
// Rows are the same when every element is: numbers by ApproxEqual, texts ignoring case.
void FnUnique(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty()) return void(r = ErrorResult(errArgError));
  const TsArrayValue* arr = ReadArray(r, a[0]);
  if (!arr) return;
  bool flags[2] = {false, false};
  for (size_t i = 1; i <= 2; ++i) {
    if (!HasArg(a, i)) continue;
    if (a[i].ResultType == rtError) return void(r = ErrorResult(a[i].ResError));
    const double v = ArgToFloat(a[i]);
    if (std::isnan(v)) return void(r = ErrorResult(errWrongType));
    flags[i - 1] = v != 0.0;
  }
  const bool byCol = flags[0], once = flags[1];
  const uint32_t lines = byCol ? arr->Cols : arr->Rows;
  const uint32_t width = byCol ? arr->Rows : arr->Cols;
  auto same = [&](uint32_t x, uint32_t y) {
    for (uint32_t k = 0; k < width; ++k)
      if (!SameItem(*arr, LineAt(*arr, byCol, x, k), LineAt(*arr, byCol, y, k))) return false;
    return true;
  };
  // The hash of a line with its near-edge numbers given the keys in keys (the line's own ones
  // by default).
  std::vector<TsApproxKey> own(width);
  std::vector<uint8_t> nearEdge(width);
  auto lineHash = [&](uint32_t line, const std::vector<TsApproxKey>& keys) {
    size_t h = 0;
    for (uint32_t k = 0; k < width; ++k) {
      const TsArrayItem& it = LineAt(*arr, byCol, line, k);
      const bool num = it.Type == rtFloat || it.Type == rtBoolean;
      h = absl::HashOf(h, ItemHash(*arr, it, num ? &keys[k] : nullptr));
    }
    return h;
  };
  // First lines of each group, by hash (chained when hashes meet); the count of each group.
  absl::flat_hash_map<size_t, uint32_t> firstByHash;
  std::vector<uint32_t> next;        // by group: the next group of the same hash
  std::vector<uint32_t> groupLine;   // by group: its first line
  std::vector<uint32_t> groupCount;  // by group: lines in it
  std::vector<TsApproxKey> probe(width);
  constexpr uint32_t kNone = UINT32_MAX;
  bool numbers = width == 1;
  for (size_t i = 0; i < arr->Items.size() && numbers; ++i) numbers = arr->Items[i].Type == rtFloat;
  auto find = [&](uint32_t line, size_t h) -> uint32_t {
    auto it = firstByHash.find(h);
    if (it == firstByHash.end()) return kNone;
    for (uint32_t g = it->second; g != kNone; g = next[g])
      if (same(groupLine[g], line)) return g;
    return kNone;
  };
  if (numbers) GroupNumbers(*arr, lines, groupLine, groupCount);
  for (uint32_t line = 0; line < lines && !numbers; ++line) {
    std::vector<uint32_t> edges;
    for (uint32_t k = 0; k < width; ++k) {
      const TsArrayItem& it = LineAt(*arr, byCol, line, k);
      bool edge = false;
      if (it.Type == rtFloat || it.Type == rtBoolean) own[k] = ApproxKeyOf(it.Num, edge);
      if (edge) edges.push_back(k);
    }
    const size_t h = lineHash(line, own);
    uint32_t g = find(line, h);
    // A number near its key's edge may equal one of the neighbouring key: those hashes are
    // tried too (every combination of the few such numbers; past a handful, every group).
    if (g == kNone && !edges.empty()) {
      if (edges.size() <= 4) {
        size_t combos = 1;
        for (size_t e = 0; e < edges.size(); ++e) combos *= 3;
        for (size_t c = 1; c < combos && g == kNone; ++c) {
          probe = own;
          size_t rest = c;
          for (uint32_t k : edges) {
            TsApproxKey below, above;
            ApproxKeyNeighbours(own[k], below, above);
            const size_t pick = rest % 3;
            rest /= 3;
            if (pick == 1) probe[k] = below;
            else if (pick == 2) probe[k] = above;
          }
          g = find(line, lineHash(line, probe));
        }
      } else {
        for (uint32_t x = 0; x < groupLine.size() && g == kNone; ++x)
          if (same(groupLine[x], line)) g = x;
      }
    }
    const uint32_t id = JoinGroup(g, line, groupLine, groupCount);
    if (id == kNone) continue;
    auto [it, added] = firstByHash.try_emplace(h, id);
    next.push_back(added ? kNone : it->second);
    if (!added) it->second = id;
  }
  std::vector<uint32_t> keep;
  for (size_t g = 0; g < groupLine.size(); ++g)
    if (!once || groupCount[g] == 1) keep.push_back(groupLine[g]);
  if (keep.empty()) return CalcError(r);
  TakeLines(r, *arr, byCol, keep);
}

// ---- SEQUENCE and RANDARRAY ----------------------------------------------------------------

// The size of a made array; false with r set when it is none or too large. Fewer than one row
// or column is #CALC! (an empty array). More elements than an array may hold is #NUM!: the
// engine's answer for any array past its limit (MMULT's too), and the other programs' for a
// count no sheet could show; the size is refused before anything is allocated.
bool ReadSize(R& r, TsExprArgs a, uint32_t& rows, uint32_t& cols) {
  double nr, nc;
  if (!OptWhole(r, a, 0, 1, nr) || !OptWhole(r, a, 1, 1, nc)) return false;
  if (nr < 1 || nc < 1) return FailWith(r, errCalc);
  if (nr * nc > static_cast<double>(kMaxArrayValueItems)) return FailWith(r, errOverflow);
  rows = static_cast<uint32_t>(nr);
  cols = static_cast<uint32_t>(nc);
  return true;
}

// SEQUENCE(rows, [columns], [start], [step]): start, start + step, ... row by row.
void FnSequence(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty() || !HasArg(a, 0)) return void(r = ErrorResult(errArgError));
  uint32_t rows, cols;
  double start, step;
  if (!ReadSize(r, a, rows, cols)) return;
  if (!OptArgNumber(r, a, 2, 1.0, start) || !OptArgNumber(r, a, 3, 1.0, step)) return;
  TsArrayValue& out = NewArrayResult(rows, cols, r);
  const uint64_t n = uint64_t{rows} * cols;
  out.Items.resize(n);
  // Each element from its index, not by repeated adding, so that no error accumulates.
  for (uint64_t i = 0; i < n; ++i)
    out.Items[i] = {start + step * static_cast<double>(i), 0, rtFloat, errOK};
}

std::mt19937_64& ArrayRandom() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

// RANDARRAY([rows], [columns], [min], [max], [whole_number]): random numbers in [min, max)
// (0 and 1 by default), or whole numbers in [min, max] with whole_number TRUE. min above max
// is #VALUE!, and so are bounds that are not whole for whole numbers.
void FnRandArray(R& r, TsExprArgs a, const TsEvalCall&) {
  uint32_t rows, cols;
  if (!ReadSize(r, a, rows, cols)) return;
  double lo, hi;
  if (!OptArgNumber(r, a, 2, 0.0, lo) || !OptArgNumber(r, a, 3, 1.0, hi)) return;
  bool whole = false;
  if (HasArg(a, 4)) {
    if (a[4].ResultType == rtError) return void(r = ErrorResult(a[4].ResError));
    const double v = ArgToFloat(a[4]);
    if (std::isnan(v)) return void(r = ErrorResult(errWrongType));
    whole = v != 0.0;
  }
  if (lo > hi) return void(r = ErrorResult(errWrongType));
  if (whole && (lo != std::trunc(lo) || hi != std::trunc(hi)))
    return void(r = ErrorResult(errWrongType));
  if (whole && hi - lo >= 9e15) return void(r = ErrorResult(errOverflow));
  TsArrayValue& out = NewArrayResult(rows, cols, r);
  const uint64_t n = uint64_t{rows} * cols;
  out.Items.resize(n);
  std::mt19937_64& gen = ArrayRandom();
  for (uint64_t i = 0; i < n; ++i) {
    // 53 random bits: a double in [0, 1).
    const double u = static_cast<double>(gen() >> 11) * (1.0 / 9007199254740992.0);
    double v = lo + (hi - lo) * u;
    if (whole) v = std::min(hi, std::floor(lo + (hi - lo + 1.0) * u));
    out.Items[i] = {v, 0, rtFloat, errOK};
  }
}

const TsFunctionHandlerEntry kDynamicArrays[] = {
    {"FILTER", FnFilter},       {"RANDARRAY", FnRandArray}, {"SEQUENCE", FnSequence},
    {"SORT", FnSort},           {"SORTBY", FnSortBy},       {"UNIQUE", FnUnique},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> DynamicArrayFunctionHandlers() { return kDynamicArrays; }

}  // namespace orla
