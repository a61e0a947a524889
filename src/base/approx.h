// Numbers computed two ways (0.1+0.2 and 0.3) differ in their last bits. The common programs
// treat numbers that close as equal in comparisons, and let a subtraction of two such numbers
// give 0; these are their rules, used wherever the engine compares or indexes numbers.
// Aggregates (SUM and the like) add exactly.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace orla {

// 2^-48: the relative distance under which two numbers count as equal.
inline constexpr double kApproxEpsilon = 1.0 / 281474976710656.0;

// a and b are identical, or both differ by less than 2^-48 of each of them (never across 0).
inline bool ApproxEqual(double a, double b) {
  if (a == b) return true;
  if (a == 0.0 || b == 0.0) return false;
  const double d = std::fabs(a - b);
  if (!std::isfinite(d)) return false;
  return d < std::fabs(a) * kApproxEpsilon && d < std::fabs(b) * kApproxEpsilon;
}

// Three-way comparison under ApproxEqual: -1, 0 or 1.
inline int ApproxCompare(double a, double b) {
  if (ApproxEqual(a, b)) return 0;
  return a < b ? -1 : 1;
}

// ApproxCompare(a, b) with band = |b| * kApproxEpsilon worked out once for many a: an a
// outside b's band (most cells of a search) is settled by one subtraction.
inline int ApproxCompareBanded(double a, double b, double band) {
  const double d = a - b;
  if (d > band) return 1;
  if (d < -band) return -1;
  return ApproxCompare(a, b);
}

// a - b, 0 when a and b have the same sign and are equal by ApproxEqual.
inline double ApproxSub(double a, double b) {
  if (((a < 0.0 && b < 0.0) || (a > 0.0 && b > 0.0)) && ApproxEqual(a, b)) return 0.0;
  return a - b;
}

// a + b, 0 when a and -b are equal by ApproxEqual.
inline double ApproxAdd(double a, double b) {
  if (((a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0)) && ApproxEqual(a, -b)) return 0.0;
  return a + b;
}

// A key for hashing numbers so that numbers equal by ApproxEqual meet: the number's bits in
// buckets of 2^12 units in the last place, centred on the numbers whose low 12 bits are 0
// (whole numbers below 2^40 among them). Two equal numbers in [2^e, 2^(e+1)) differ by less
// than 2^-48 of 2^(e+1), 32 units; across a power of two by fewer units still. So their keys are the same or next to each other (ApproxKeyNeighbours), and only a number
// within 32 units of its bucket's edge may have an equal one in the next bucket: an index
// looks up the key, the neighbours only then (nearEdge), and confirms each candidate with
// ApproxEqual. 0 and -0 have one key; a key costs no more than reading the bits, as indexes
// key every number of a line.
struct TsApproxKey {
  uint64_t Bucket = 0;
  bool operator==(const TsApproxKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const TsApproxKey& k) {
    return H::combine(std::move(h), k.Bucket);
  }
};

namespace approx_detail {
inline constexpr int kKeyShift = 12;
inline constexpr uint64_t kKeyUnits = uint64_t{1} << kKeyShift;
// Units in the last place by which two equal numbers may differ, at most.
inline constexpr uint64_t kKeyReach = 32;
}  // namespace approx_detail

// nearEdge tells whether a number equal to v may have a neighbouring key.
inline TsApproxKey ApproxKeyOf(double v, bool& nearEdge) {
  using namespace approx_detail;
  // The magnitude's bits grow with it within a sign; the sign bit keeps the signs apart.
  const uint64_t bits = std::bit_cast<uint64_t>(v == 0.0 ? 0.0 : v) + kKeyUnits / 2;
  const uint64_t inBucket = bits & (kKeyUnits - 1);
  nearEdge = inBucket < kKeyReach || inBucket >= kKeyUnits - kKeyReach;
  return {bits >> kKeyShift};
}

inline TsApproxKey ApproxKeyOf(double v) {
  bool nearEdge;
  return ApproxKeyOf(v, nearEdge);
}

// The keys next to k, which numbers equal to one with key k may have.
inline void ApproxKeyNeighbours(const TsApproxKey& k, TsApproxKey& below, TsApproxKey& above) {
  below = {k.Bucket - 1};
  above = {k.Bucket + 1};
}

}  // namespace orla
