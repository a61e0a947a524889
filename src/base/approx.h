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

// A key for hashing numbers so that numbers equal by ApproxEqual meet: the number rounded to
// 13 significant digits, whose unit is far above 2^-48 relative. Two equal numbers get the
// same key or keys next to each other (ApproxKeyNeighbours), so an index looks up the key and
// both neighbours and confirms each candidate with ApproxEqual. Keys of 0, infinities and
// NaN are the numbers themselves.
struct TsApproxKey {
  int32_t Exponent = 0;   // decimal exponent of the leading digit
  int64_t Mantissa = 0;   // signed, 13 digits
  bool operator==(const TsApproxKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const TsApproxKey& k) {
    return H::combine(std::move(h), k.Exponent, k.Mantissa);
  }
};

namespace approx_detail {
// 10^k for k in -300..308, exact where doubles can hold it: scaling by a table entry keeps the
// key's cost to a few multiplications (indexes key every number of a lookup range).
inline const double* PowersOfTen() {
  static const struct Table {
    double P[609];
    Table() {
      for (int k = -300; k <= 308; ++k) P[k + 300] = std::pow(10.0, k);
    }
  } table;
  return table.P;
}
}  // namespace approx_detail

// nearEdge tells whether a number equal to v may have a neighbouring key: v lies near the
// middle between two 13-digit values or at a power of ten. Elsewhere such numbers all share
// v's key, and a look-up needs no neighbours.
inline TsApproxKey ApproxKeyOf(double v, bool& nearEdge) {
  TsApproxKey k;
  nearEdge = false;
  if (v == 0.0 || !std::isfinite(v)) {
    k.Exponent = v == 0.0 ? 0 : 9999;
    k.Mantissa = v == 0.0 ? 0 : (std::isnan(v) ? 2 : (v > 0 ? 1 : -1));
    return k;
  }
  const double a = std::fabs(v);
  // a in [2^(bin-1), 2^bin): read from the bits for normal numbers (indexes key every number
  // of a line, and frexp is a call).
  int bin = static_cast<int>((std::bit_cast<uint64_t>(a) >> 52) & 0x7FF) - 1022;
  if (bin == -1022) std::frexp(a, &bin);  // subnormal
  // floor(log10(a)) or one less (floor((bin - 1) * log10(2)) in integers); the steps below
  // settle it.
  int e = ((bin - 1) * 78913) >> 18;
  const double* p10 = approx_detail::PowersOfTen();
  double unrounded = 0;
  auto scaled = [&](int exp) {
    const int s = 12 - exp;  // a * 10^s has 13 digits before the point
    if (s >= -300 && s <= 308) {
      unrounded = a * p10[s + 300];
    } else {  // far ends of the range
      unrounded = a / std::pow(10.0, exp - 12);
      nearEdge = true;
    }
    // unrounded is positive: below 2^53, adding a half and truncating rounds it as std::round
    // does, without a call (beyond, only subnormals on the way, it is whole or infinite).
    if (unrounded < 9e15) return static_cast<double>(static_cast<int64_t>(unrounded + 0.5));
    return std::round(unrounded);
  };
  double m = scaled(e);
  if (m >= 1e13) m = scaled(++e);
  if (m < 1e12) m = scaled(--e);
  if (m >= 1e13) {  // rounding carried into a 14th digit
    ++e;
    m = 1e12;
  }
  // Equal numbers lie within 0.04 of a unit of the 13th digit (2^-48 of 10^13 units, and the
  // scaling's rounding).
  if (std::fabs(unrounded - m) > 0.45 || m <= 1e12 + 1 || m >= 1e13 - 2) nearEdge = true;
  k.Exponent = e;
  k.Mantissa = static_cast<int64_t>(m) * (v < 0 ? -1 : 1);
  return k;
}

inline TsApproxKey ApproxKeyOf(double v) {
  bool nearEdge;
  return ApproxKeyOf(v, nearEdge);
}

// The keys next to k (one unit of the 13th digit below and above), which numbers equal to
// one with key k may have. Crossing a power of ten changes the exponent.
inline void ApproxKeyNeighbours(const TsApproxKey& k, TsApproxKey& below, TsApproxKey& above) {
  below = above = k;
  if (k.Exponent == 9999 || k.Mantissa == 0) return;
  const int64_t sign = k.Mantissa < 0 ? -1 : 1;
  const int64_t m = k.Mantissa * sign;
  auto make = [&](int64_t mm, TsApproxKey& out) {
    out.Exponent = k.Exponent;
    if (mm >= 10000000000000) {
      out.Exponent = k.Exponent + 1;
      mm = 1000000000000;
    } else if (mm < 1000000000000) {
      out.Exponent = k.Exponent - 1;
      mm = 9999999999999;
    }
    out.Mantissa = mm * sign;
  };
  make(m - 1, sign > 0 ? below : above);
  make(m + 1, sign > 0 ? above : below);
}

}  // namespace orla
