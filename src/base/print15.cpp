#include "orla/base/print15.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace orla {

namespace {

char* Exact(char* out, double v) {
  return std::to_chars(out, out + kPrint15Size, v, std::chars_format::general, 15).ptr;
}

// 5^k for k up to 27, below 2^63.
constexpr int kMaxPower = 27;

struct Fives {
  uint64_t P[kMaxPower + 1];
  constexpr Fives() : P() {
    uint64_t p = 1;
    for (int i = 0; i <= kMaxPower; ++i, p *= 5) P[i] = p;
  }
};
constexpr Fives kFives;

using U128 = unsigned __int128;

// |v| = m 2^q scaled by 10^k, m 5^k 2^(q+k) as a quotient of whole numbers, exactly: its
// whole part, and whether rounding it to the nearest (half to even, as printf) goes up.
U128 ScaledWhole(uint64_t m, int q, int k, bool& up) {
  const int s = q + k;
  U128 num = static_cast<U128>(m) * (k >= 0 ? kFives.P[k] : 1);
  U128 den = k < 0 ? kFives.P[-k] : 1;
  if (s >= 0) num <<= s;
  else den <<= -s;
  const U128 whole = num / den, twice = (num - whole * den) * 2;
  up = twice > den || (twice == den && (whole & 1));
  return whole;
}

}  // namespace

// The 15 digits are |v| 10^(14 - e) rounded, e the decimal exponent, worked out exactly in
// 128-bit whole numbers for the numbers whose scale needs 5^27 at most; others (below 1e-13
// or from 1e42 on) go to the exact print of the library.
char* PrintDouble15(char* out, double v) {
  if (!std::isfinite(v) || v == 0.0) return Exact(out, v);
  int e2 = 0;
  const double f = std::frexp(std::fabs(v), &e2);  // |v| = f 2^e2, f in [0.5, 1)
  const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 53));
  const int q = e2 - 53;
  // An estimate of the decimal exponent, put right below.
  int e10 = static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));
  uint64_t n = 0;
  for (int tries = 0;; ++tries) {
    const int k = 14 - e10;
    if (k > kMaxPower || k < -kMaxPower || tries == 3) return Exact(out, v);
    bool up = false;
    const U128 whole = ScaledWhole(m, q, k, up);
    if (whole >= 1000000000000000ULL) {
      ++e10;
    } else if (whole < 100000000000000ULL) {
      --e10;
    } else {
      n = static_cast<uint64_t>(whole) + up;
      break;
    }
  }
  if (n == 1000000000000000ULL) {
    n = 100000000000000ULL;
    ++e10;
  }
  uint64_t digitsLeft = n;
  char d[15];
  for (int i = 14; i >= 0; --i, digitsLeft /= 10) d[i] = static_cast<char>('0' + digitsLeft % 10);
  int nd = 15;
  while (nd > 1 && d[nd - 1] == '0') --nd;

  char* o = out;
  if (v < 0) *o++ = '-';
  if (e10 >= -4 && e10 < 15) {
    if (e10 >= 0) {
      const int units = e10 + 1;
      for (int i = 0; i < units; ++i) *o++ = i < nd ? d[i] : '0';
      if (nd > units) {
        *o++ = '.';
        for (int i = units; i < nd; ++i) *o++ = d[i];
      }
    } else {
      *o++ = '0';
      *o++ = '.';
      for (int i = 0; i < -e10 - 1; ++i) *o++ = '0';
      for (int i = 0; i < nd; ++i) *o++ = d[i];
    }
    return o;
  }
  *o++ = d[0];
  if (nd > 1) {
    *o++ = '.';
    for (int i = 1; i < nd; ++i) *o++ = d[i];
  }
  *o++ = 'e';
  *o++ = e10 < 0 ? '-' : '+';
  int x = e10 < 0 ? -e10 : e10;
  if (x >= 100) {
    *o++ = static_cast<char>('0' + x / 100);
    x %= 100;
  }
  *o++ = static_cast<char>('0' + x / 10);
  *o++ = static_cast<char>('0' + x % 10);
  return o;
}

}  // namespace orla
