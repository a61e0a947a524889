// FOURIER (array, grouped by columns, [inverse], [polar], [minimum magnitude]): the discrete
// Fourier transform of a line of numbers, as LibreOffice gives it. The array is one line of
// real numbers, or two (real parts, then imaginary parts) when grouped as the second argument
// says; every element must be a number (#VALUE!), and more than two lines is #NUM!. The
// answer is a column of N rows: real and imaginary parts, or with polar the magnitude and the
// phase, a magnitude below the minimum then giving 0 and 0. The inverse is divided by N.
// Lengths of any size cost N log N: a power of two directly, others through a convolution of
// a power-of-two length (the chirp transform).
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/eval_array.h"
#include "orla/formula/func_helpers.h"

namespace orla {

namespace {

using R = TsExpressionResult;
using Cplx = std::complex<double>;

// The longest line: its answer has two items a row, and the chirp transform works on four
// times its length.
constexpr uint64_t kMaxLength = kMaxArrayValueItems / 2;

// In place, length a power of two; sign -1 for the forward transform.
void PowerOfTwoTransform(std::vector<Cplx>& x, int sign) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  // Each factor from its own angle: no error builds up along a stage.
  std::vector<Cplx> w(n / 2);
  for (size_t k = 0; k < n / 2; ++k) {
    const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>(k) / n;
    w[k] = Cplx(std::cos(angle), std::sin(angle));
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const size_t step = n / len;
    for (size_t i = 0; i < n; i += len)
      for (size_t k = 0; k < len / 2; ++k) {
        const Cplx u = x[i + k], v = x[i + k + len / 2] * w[k * step];
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
  }
}

// X_k = sum x_j e^(sign 2 pi i jk/n) for any n.
std::vector<Cplx> Transform(const std::vector<Cplx>& x, int sign) {
  const size_t n = x.size();
  if ((n & (n - 1)) == 0) {
    std::vector<Cplx> y = x;
    PowerOfTwoTransform(y, sign);
    return y;
  }
  // jk = (j^2 + k^2 - (k-j)^2) / 2: the sum becomes a convolution with the chirp
  // e^(sign pi i m^2/n), whose angle is taken of m^2 mod 2n to stay exact.
  std::vector<Cplx> chirp(n);
  for (size_t m = 0; m < n; ++m) {
    const double angle =
        sign * std::numbers::pi * static_cast<double>((uint64_t{m} * m) % (2 * uint64_t{n})) / n;
    chirp[m] = Cplx(std::cos(angle), std::sin(angle));
  }
  size_t size = 1;
  while (size < 2 * n - 1) size <<= 1;
  std::vector<Cplx> a(size), b(size);
  for (size_t m = 0; m < n; ++m) a[m] = x[m] * chirp[m];
  b[0] = std::conj(chirp[0]);
  for (size_t m = 1; m < n; ++m) b[m] = b[size - m] = std::conj(chirp[m]);
  PowerOfTwoTransform(a, -1);
  PowerOfTwoTransform(b, -1);
  for (size_t m = 0; m < size; ++m) a[m] *= b[m];
  PowerOfTwoTransform(a, 1);
  std::vector<Cplx> y(n);
  for (size_t k = 0; k < n; ++k) y[k] = a[k] / static_cast<double>(size) * chirp[k];
  return y;
}

// Optional flag i: false when left out or empty.
bool ArgFlag(R& r, TsExprArgs a, size_t i, bool& flag) {
  double v = 0.0;
  if (!OptArgNumber(r, a, i, 0.0, v)) return false;
  flag = v != 0.0;
  return true;
}

void FnFourier(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) return (void)FailWith(r, errArgError);
  bool byColumns = false, inverse = false, polar = false;
  double minimum = 0.0;
  if (a[1].ResultType == rtMissingArg) return (void)FailWith(r, errArgError);
  if (!ArgFlag(r, a, 1, byColumns) || !ArgFlag(r, a, 2, inverse) || !ArgFlag(r, a, 3, polar) ||
      !OptArgNumber(r, a, 4, 0.0, minimum))
    return;
  const R& x = a[0];
  if (x.ResultType == rtError) return (void)FailWith(r, x.ResError);
  if (x.ResultType == rtMissingArg) return (void)FailWith(r, errArgError);
  // Refused before anything is read when the size alone is too large.
  uint64_t rows = 0, cols = 0;
  ArgSize(x, rows, cols);
  const uint64_t lines = byColumns ? cols : rows, length = byColumns ? rows : cols;
  if (lines > 2 || length > kMaxLength) return (void)FailWith(r, errOverflow);
  const TsArrayValue* arr = ArrayOf(x);
  TsArrayValue temp;
  if (!arr) {
    TsErrorValue e = errOK;
    if (!OperandToArray(x, temp, e)) return (void)FailWith(r, e);
    arr = &temp;
  }
  const size_t n = byColumns ? arr->Rows : arr->Cols;
  const size_t parts = byColumns ? arr->Cols : arr->Rows;
  if (parts > 2 || n > kMaxLength) return (void)FailWith(r, errOverflow);
  if (n == 0) return (void)FailWith(r, errWrongType);
  for (const TsArrayItem& it : arr->Items)
    if (it.Type == rtError) return (void)FailWith(r, it.Err);
  std::vector<Cplx> z(n);
  for (size_t k = 0; k < n; ++k)
    for (size_t p = 0; p < parts; ++p) {
      const size_t at = byColumns ? k * arr->Cols + p : p * arr->Cols + k;
      const TsArrayItem& it = arr->Items[at];
      if (it.Type != rtFloat) return (void)FailWith(r, errWrongType);
      if (p == 0) z[k].real(it.Num);
      else z[k].imag(it.Num);
    }
  std::vector<Cplx> y = Transform(z, inverse ? 1 : -1);
  TsArrayValue& out = NewArrayResult(static_cast<uint32_t>(n), 2, r);
  out.Items.reserve(2 * n);
  for (Cplx w : y) {
    if (inverse) w /= static_cast<double>(n);
    double first = w.real(), second = w.imag();
    if (polar) {
      first = std::abs(w);
      second = first < minimum ? 0.0 : std::arg(w);
      if (first < minimum) first = 0.0;
    }
    if (!std::isfinite(first) || !std::isfinite(second)) {
      out.AddResult(ErrorResult(errOverflow));
      out.AddResult(ErrorResult(errOverflow));
      continue;
    }
    out.AddNumber(first);
    out.AddNumber(second);
  }
}

const TsFunctionHandlerEntry kFourier[] = {
    {"FOURIER", FnFourier},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> FourierFunctionHandlers() { return kFourier; }

}  // namespace orla
