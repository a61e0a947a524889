// Matrix functions: MMULT and MINVERSE give arrays, MDETERM a number. The arguments are
// evaluated as arrays; every element must be a number (else #VALUE!). The work is capped, so
// that a hostile size gives #NUM! and a log line instead of minutes of arithmetic.
#include <cmath>
#include <string>
#include <vector>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/eval_array.h"
#include "orla/formula/func_helpers.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// Multiply-adds one call may do (about a tenth of a second).
constexpr uint64_t kMaxMatrixWork = uint64_t{1} << 27;

struct Matrix {
  uint32_t Rows = 0, Cols = 0;
  std::vector<double> V;  // row by row
  double& At(uint32_t r, uint32_t c) { return V[size_t{r} * Cols + c]; }
};

// The argument as a matrix of numbers; false with r set otherwise (the first error element,
// #VALUE! for text, booleans and empty elements).
bool ReadMatrix(R& r, const R& x, Matrix& m) {
  if (x.ResultType == rtError || x.ResultType == rtMissingArg) {
    r = ErrorResult(x.ResultType == rtError ? x.ResError : errWrongType);
    return false;
  }
  const TsArrayValue* a = ArrayOf(x);
  TsArrayValue temp;
  if (!a) {
    TsErrorValue e = errOK;
    if (!OperandToArray(x, temp, e)) {
      r = ErrorResult(e);
      return false;
    }
    a = &temp;
  }
  m.Rows = a->Rows;
  m.Cols = a->Cols;
  m.V.resize(a->Items.size());
  for (const TsArrayItem& it : a->Items)
    if (it.Type == rtError) {
      r = ErrorResult(it.Err);
      return false;
    }
  for (size_t i = 0; i < a->Items.size(); ++i) {
    if (a->Items[i].Type != rtFloat) {
      r = ErrorResult(errWrongType);
      return false;
    }
    m.V[i] = a->Items[i].Num;
  }
  return !m.V.empty();
}

bool WithinCap(R& r, uint64_t work, const char* name, const TsEvalCall& call) {
  if (work <= kMaxMatrixWork) return true;
  r = ErrorResult(errOverflow);
  if (call.Book)
    call.Book->CalcErrorMsg(std::string(name) + " in cell " +
                            CalcCellName(call.Book, call.Sheet, call.Row, call.Col) +
                            ": the matrices are too large to calculate");
  return false;
}

void ArrayOfMatrix(R& r, const Matrix& m) {
  TsArrayValue& out = NewArrayResult(m.Rows, m.Cols, r);
  for (double v : m.V) out.AddResult(FloatResult(v));
}

void FnMMult(R& r, TsExprArgs a, const TsEvalCall& call) {
  if (a.size() != 2) {
    r = ErrorResult(errArgError);
    return;
  }
  // Refused before anything is read when the sizes alone are too large.
  uint64_t xr, xc, yr, yc;
  ArgSize(a[0], xr, xc);
  ArgSize(a[1], yr, yc);
  if (xc == yr && !WithinCap(r, xr * xc * yc, "MMULT", call)) return;
  Matrix x, y;
  if (!ReadMatrix(r, a[0], x) || !ReadMatrix(r, a[1], y)) return;
  if (x.Cols != y.Rows) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (!WithinCap(r, uint64_t{x.Rows} * x.Cols * y.Cols, "MMULT", call)) return;
  if (uint64_t{x.Rows} * y.Cols > kMaxArrayValueItems) {
    r = ErrorResult(errOverflow);
    return;
  }
  Matrix p;
  p.Rows = x.Rows;
  p.Cols = y.Cols;
  p.V.assign(size_t{p.Rows} * p.Cols, 0.0);
  for (uint32_t i = 0; i < x.Rows; ++i)
    for (uint32_t k = 0; k < x.Cols; ++k) {
      const double f = x.At(i, k);
      for (uint32_t j = 0; j < y.Cols; ++j) p.At(i, j) += f * y.At(k, j);
    }
  ArrayOfMatrix(r, p);
}

// A square matrix; false with r set otherwise (#VALUE!) or when it is too large.
bool ReadSquare(R& r, TsExprArgs a, Matrix& m, const char* name, const TsEvalCall& call) {
  if (a.size() != 1) {
    r = ErrorResult(errArgError);
    return false;
  }
  uint64_t rows, cols;
  ArgSize(a[0], rows, cols);
  if (rows == cols && !WithinCap(r, rows * rows * rows, name, call)) return false;
  if (!ReadMatrix(r, a[0], m)) return false;
  if (m.Rows != m.Cols) {
    r = ErrorResult(errWrongType);
    return false;
  }
  return WithinCap(r, uint64_t{m.Rows} * m.Rows * m.Rows, name, call);
}

// Gaussian elimination with partial pivoting: the determinant, and with inverse given the
// inverse (Gauss-Jordan on [m | I]). False when a pivot vanishes (a singular matrix).
bool Eliminate(Matrix& m, double& det, Matrix* inverse) {
  const uint32_t n = m.Rows;
  if (inverse) {
    inverse->Rows = inverse->Cols = n;
    inverse->V.assign(size_t{n} * n, 0.0);
    for (uint32_t i = 0; i < n; ++i) inverse->At(i, i) = 1.0;
  }
  double scale = 0.0;
  for (double v : m.V) scale = std::max(scale, std::fabs(v));
  det = 1.0;
  for (uint32_t col = 0; col < n; ++col) {
    uint32_t pivot = col;
    for (uint32_t row = col + 1; row < n; ++row)
      if (std::fabs(m.At(row, col)) > std::fabs(m.At(pivot, col))) pivot = row;
    const double p = m.At(pivot, col);
    // Relative to the entries: rounding leaves tiny pivots where exact arithmetic has none.
    if (p == 0.0 || std::fabs(p) <= scale * 1e-15) {
      det = 0.0;
      return false;
    }
    if (pivot != col) {
      for (uint32_t c = 0; c < n; ++c) std::swap(m.At(pivot, c), m.At(col, c));
      if (inverse)
        for (uint32_t c = 0; c < n; ++c) std::swap(inverse->At(pivot, c), inverse->At(col, c));
      det = -det;
    }
    det *= p;
    for (uint32_t row = inverse ? 0 : col + 1; row < n; ++row) {
      if (row == col) continue;
      const double f = m.At(row, col) / p;
      if (f == 0.0) continue;
      for (uint32_t c = col; c < n; ++c) m.At(row, c) -= f * m.At(col, c);
      if (inverse)
        for (uint32_t c = 0; c < n; ++c) inverse->At(row, c) -= f * inverse->At(col, c);
    }
  }
  if (inverse)
    for (uint32_t row = 0; row < n; ++row) {
      const double p = m.At(row, row);
      for (uint32_t c = 0; c < n; ++c) inverse->At(row, c) /= p;
    }
  return true;
}

void FnMDeterm(R& r, TsExprArgs a, const TsEvalCall& call) {
  Matrix m;
  if (!ReadSquare(r, a, m, "MDETERM", call)) return;
  double det;
  Eliminate(m, det, nullptr);
  r = FloatResult(det);
}

// A singular matrix has no inverse: #NUM!.
void FnMInverse(R& r, TsExprArgs a, const TsEvalCall& call) {
  Matrix m, inv;
  if (!ReadSquare(r, a, m, "MINVERSE", call)) return;
  double det;
  if (!Eliminate(m, det, &inv)) {
    r = ErrorResult(errOverflow);
    return;
  }
  ArrayOfMatrix(r, inv);
}

const TsFunctionHandlerEntry kMatrix[] = {
    {"MDETERM", FnMDeterm},
    {"MINVERSE", FnMInverse},
    {"MMULT", FnMMult},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> MatrixFunctionHandlers() { return kMatrix; }

}  // namespace orla
