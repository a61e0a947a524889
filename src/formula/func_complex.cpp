// Complex numbers held as text: "3+4i", "-2.5j", "i", "7". An argument is such a text, a number
// (the real part alone) or a reference to either; a text that does not read as one, an empty
// cell and a result out of the number range give #NUM!. Results are text again, each part
// with up to 15 significant digits, written with the suffix of the first argument that had
// one ("i" unless one had "j").
#include <charconv>
#include <cmath>
#include <cstdint>
#include <complex>
#include <string>
#include <string_view>

#include "orla/base/print15.h"
#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"

namespace orla {

namespace {

using R = TsExpressionResult;
using Cplx = std::complex<double>;

struct TsComplex {
  Cplx Z;
  char Suffix = 0;  // 'i', 'j', or 0 when the text named neither
};

// Real parts beyond this have no meaningful sine or cosine left: #NUM!.
constexpr double kMaxCircularArgument = 18446744073709551616.0;  // 2^64

// Digits with at most one point and 15 digits in all, followed by neither an exponent nor
// another point: the whole number they make and the power of ten dividing it are both exact
// doubles, so one division rounds the value correctly. False leaves the rest to from_chars.
bool ReadShortDecimal(std::string_view s, size_t& pos, double& v) {
  static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = pos;
  uint64_t m = 0;
  int digits = 0, decimals = -1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return false;
      m = m * 10 + static_cast<uint64_t>(c - '0');
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  if (digits == 0 || (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == '.'))) return false;
  v = static_cast<double>(m) / kTens[decimals > 0 ? decimals : 0];
  pos = i;
  return true;
}

// A number at s[pos] without a sign: digits with an optional fraction and exponent.
bool ReadUnsigned(std::string_view s, size_t& pos, double& v) {
  if (pos >= s.size()) return false;
  const char c = s[pos];
  if (!(c >= '0' && c <= '9') && c != '.') return false;
  if (ReadShortDecimal(s, pos, v)) return true;
  const auto res = std::from_chars(s.data() + pos, s.data() + s.size(), v);
  if (res.ec != std::errc() || !std::isfinite(v)) return false;
  pos = static_cast<size_t>(res.ptr - s.data());
  return true;
}

bool IsUnit(char c) { return c == 'i' || c == 'j'; }

// "a", "bi", "a+bi", "a-i", "i", "-j": false for anything else (spaces, "I", "3+4", "i3").
bool ParseComplex(std::string_view s, TsComplex& out) {
  size_t pos = 0;
  double sign = 1.0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) sign = s[pos++] == '-' ? -1.0 : 1.0;
  double first = 0.0;
  if (!ReadUnsigned(s, pos, first)) {
    // Only the imaginary unit: "i", "-j".
    if (pos + 1 != s.size() || !IsUnit(s[pos])) return false;
    out = {Cplx(0.0, sign), s[pos]};
    return true;
  }
  first *= sign;
  if (pos == s.size()) {
    out = {Cplx(first, 0.0), 0};
    return true;
  }
  if (IsUnit(s[pos])) {
    if (pos + 1 != s.size()) return false;
    out = {Cplx(0.0, first), s[pos]};
    return true;
  }
  if (s[pos] != '+' && s[pos] != '-') return false;
  const double sign2 = s[pos++] == '-' ? -1.0 : 1.0;
  double second = 1.0;
  if (pos < s.size() && !IsUnit(s[pos]) && !ReadUnsigned(s, pos, second)) return false;
  if (pos + 1 != s.size() || !IsUnit(s[pos])) return false;
  out = {Cplx(first, sign2 * second), s[pos]};
  return true;
}

// One part with up to 15 significant digits, as "%.15g" writes it.
void AppendNumber(std::string& out, double v) {
  char buf[kPrint15Size];
  out.append(buf, PrintDouble15(buf, v));
}

// The text of z; #NUM! when a part is no finite number.
void ComplexAnswer(R& r, Cplx z, char suffix) {
  const double re = z.real(), im = z.imag();
  if (!std::isfinite(re) || !std::isfinite(im)) return (void)FailWith(r, errOverflow);
  std::string s;
  if (re != 0.0) AppendNumber(s, re);
  if (im != 0.0) {
    if (im > 0.0 && re != 0.0) s += '+';
    if (im == -1.0) s += '-';
    else if (im != 1.0) AppendNumber(s, im);
    s += suffix ? suffix : 'i';
  }
  if (s.empty()) s = "0";
  r = StringResult(std::move(s));
}

// A value as a complex number; empty says the value was empty (a cell or "") and is left out
// where arguments are summed or multiplied.
bool ValueComplex(R& r, const R& x, TsComplex& out, bool* empty = nullptr) {
  if (empty) *empty = false;
  auto blank = [&]() { return empty ? (*empty = true) : FailWith(r, errOverflow); };
  auto text = [&](std::string_view s) {
    if (s.empty()) return blank();
    return ParseComplex(s, out) || FailWith(r, errOverflow);
  };
  auto number = [&](double v) {
    out = {Cplx(v, 0.0), 0};
    return true;
  };
  switch (x.ResultType) {
    case rtError: return FailWith(r, x.ResError);
    case rtMissingArg:
    case rtEmpty: return blank();
    case rtString:
    case rtHyperlink: return text(ArgToString(x));
    case rtCell: {
      const TCell* c = ArgToCell(x);
      if (!c) return blank();
      switch (c->ContentType) {
        case ctText: return text(c->TextValue());
        case ctNumber: return number(c->NumberValue);
        case ctDateTime: return number(c->DateTimeValue);
        case ctBoolean: return number(c->BoolValue ? 1.0 : 0.0);
        case ctError: return FailWith(r, c->ErrorValue);
        default: return blank();
      }
    }
    case rtBoolean:
    case rtInteger:
    case rtFloat:
    case rtDateTime: {
      const double v = ArgToFloat(x);
      return !std::isnan(v) ? number(v) : FailWith(r, errWrongType);
    }
    default: return FailWith(r, errWrongType);
  }
}

bool ArgComplex(R& r, TsExprArgs a, size_t i, TsComplex& out) {
  if (a.size() <= i) return FailWith(r, errArgError);
  return ValueComplex(r, a[i], out);
}

// COMPLEX (real, imaginary, [suffix]): the suffix is "i", "j" or empty.
void FnComplex(R& r, TsExprArgs a, const TsEvalCall&) {
  double re = 0.0, im = 0.0;
  if (!ArgNumber(r, a, 0, re) || !ArgNumber(r, a, 1, im)) return;
  char suffix = 'i';
  if (HasArg(a, 2)) {
    if (a[2].ResultType == rtError) return (void)FailWith(r, a[2].ResError);
    const std::string s = ArgToString(a[2]);
    if (s == "j") suffix = 'j';
    else if (!s.empty() && s != "i") return (void)FailWith(r, errOverflow);
  }
  ComplexAnswer(r, Cplx(re, im), suffix);
}

// The functions answering a number: IMABS, IMREAL, IMAGINARY, IMARGUMENT.
enum class Part { Abs, Real, Imaginary, Argument };

template <Part P>
void FnComplexNumber(R& r, TsExprArgs a, const TsEvalCall&) {
  TsComplex z;
  if (!ArgComplex(r, a, 0, z)) return;
  const double re = z.Z.real(), im = z.Z.imag();
  switch (P) {
    // As the other programs: the square root of the squares, which overflows where they do.
    case Part::Abs: r = FloatResult(std::sqrt(re * re + im * im)); break;
    case Part::Real: r = FloatResult(re); break;
    case Part::Imaginary: r = FloatResult(im); break;
    case Part::Argument:
      r = re == 0.0 && im == 0.0 ? ErrorResult(errOverflow) : FloatResult(std::atan2(im, re));
      break;
  }
}

// The functions of one complex number answering one.
enum class Op {
  Conjugate, Exp, Ln, Log10, Log2, Sqrt,
  Sin, Cos, Tan, Cot, Sec, Csc,
  Sinh, Cosh, Sech, Csch
};

template <Op O>
void FnComplexUnary(R& r, TsExprArgs a, const TsEvalCall&) {
  TsComplex x;
  if (!ArgComplex(r, a, 0, x)) return;
  const Cplx z = x.Z;
  const bool zero = z.real() == 0.0 && z.imag() == 0.0;
  bool circular = O == Op::Sin || O == Op::Cos || O == Op::Tan || O == Op::Cot ||
                  O == Op::Sec || O == Op::Csc;
  if (circular && !(std::fabs(z.real()) < kMaxCircularArgument))
    return (void)FailWith(r, errOverflow);
  Cplx w;
  switch (O) {
    case Op::Conjugate: w = Cplx(z.real(), -z.imag()); break;
    case Op::Exp: w = std::exp(z); break;
    case Op::Ln:
    case Op::Log10:
    case Op::Log2:
      if (zero) return (void)FailWith(r, errOverflow);
      w = std::log(z);
      if (O == Op::Log10) w *= 0.43429448190325182765;
      if (O == Op::Log2) w *= 1.44269504088896340736;
      break;
    case Op::Sqrt: w = zero ? Cplx(0.0, 0.0) : std::sqrt(z); break;
    case Op::Sin: w = std::sin(z); break;
    case Op::Cos: w = std::cos(z); break;
    case Op::Tan: w = std::tan(z); break;
    case Op::Cot:
    case Op::Csc:
    case Op::Csch:
      // Poles at 0 (and, for the circular ones, at the multiples of pi where the sine is 0).
      if (zero) return (void)FailWith(r, errOverflow);
      w = O == Op::Cot ? 1.0 / std::tan(z) : O == Op::Csc ? 1.0 / std::sin(z) : 1.0 / std::sinh(z);
      break;
    case Op::Sec: w = 1.0 / std::cos(z); break;
    case Op::Sinh: w = std::sinh(z); break;
    case Op::Cosh: w = std::cosh(z); break;
    case Op::Sech: w = 1.0 / std::cosh(z); break;
  }
  ComplexAnswer(r, w, x.Suffix);
}

char FirstSuffix(char a, char b) { return a ? a : b; }

// IMSUB and IMDIV (a, b).
template <bool Divide>
void FnComplexBinary(R& r, TsExprArgs a, const TsEvalCall&) {
  TsComplex x, y;
  if (!ArgComplex(r, a, 0, x) || !ArgComplex(r, a, 1, y)) return;
  const char suffix = FirstSuffix(x.Suffix, y.Suffix);
  if (!Divide) return ComplexAnswer(r, x.Z - y.Z, suffix);
  if (y.Z.real() == 0.0 && y.Z.imag() == 0.0) return (void)FailWith(r, errOverflow);
  ComplexAnswer(r, x.Z / y.Z, suffix);
}

// IMPOWER (z, n): any real power through the polar form; 0 to a power not above 0 is #NUM!.
void FnImPower(R& r, TsExprArgs a, const TsEvalCall&) {
  TsComplex x;
  double n = 0.0;
  if (!ArgComplex(r, a, 0, x) || !ArgNumber(r, a, 1, n)) return;
  const double re = x.Z.real(), im = x.Z.imag();
  if (re == 0.0 && im == 0.0) {
    if (n > 0.0) return ComplexAnswer(r, Cplx(0.0, 0.0), x.Suffix);
    return (void)FailWith(r, errOverflow);
  }
  const double p = std::pow(std::sqrt(re * re + im * im), n);
  const double phi = std::atan2(im, re) * n;
  if (!std::isfinite(p) || !(std::fabs(phi) < kMaxCircularArgument))
    return (void)FailWith(r, errOverflow);
  ComplexAnswer(r, Cplx(p * std::cos(phi), p * std::sin(phi)), x.Suffix);
}

// IMSUM and IMPRODUCT: every value of the arguments, ranges and arrays included; empty cells
// and empty texts are left out. Nothing at all is 0.
template <bool Product>
void FnComplexFold(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.empty()) return (void)FailWith(r, errArgError);
  double re = Product ? 1.0 : 0.0, im = 0.0;
  bool any = false;
  char suffix = 0;
  auto take = [&](const TsComplex& z) {
    suffix = FirstSuffix(suffix, z.Suffix);
    if (!any && Product) {
      re = z.Z.real();
      im = z.Z.imag();
    } else if (Product) {
      const double c = z.Z.real(), d = z.Z.imag();
      const double nr = re * c - im * d;
      im = re * d + im * c;
      re = nr;
    } else {
      re += z.Z.real();
      im += z.Z.imag();
    }
    any = true;
  };
  for (const R& x : a) {
    if (x.ResultType == rtCellRange) {
      TsErrorValue e = errOK;
      ForEachRangeCell(x, [&](const TCell& c) {
        if (e != errOK) return;
        TsComplex z;
        bool empty = false;
        R one;
        switch (c.ContentType) {
          case ctText: one = StringResult(std::string(c.TextValue())); break;
          case ctNumber: one = FloatResult(c.NumberValue); break;
          case ctDateTime: one = FloatResult(c.DateTimeValue); break;
          case ctBoolean: one = FloatResult(c.BoolValue ? 1.0 : 0.0); break;
          case ctError: e = c.ErrorValue == errOK ? errWrongType : c.ErrorValue; return;
          default: return;
        }
        R err;
        if (!ValueComplex(err, one, z, &empty)) e = err.ResError;
        else if (!empty) take(z);
      });
      if (e != errOK) return (void)FailWith(r, e);
    } else if (const TsArrayValue* arr = ArrayOf(x)) {
      for (const TsArrayItem& item : arr->Items) {
        if (item.Type == rtEmpty) continue;
        TsComplex z;
        bool empty = false;
        if (!ValueComplex(r, ArrayItemResult(*arr, item), z, &empty)) return;
        if (!empty) take(z);
      }
    } else {
      TsComplex z;
      bool empty = false;
      if (!ValueComplex(r, x, z, &empty)) return;
      if (!empty) take(z);
    }
  }
  ComplexAnswer(r, any ? Cplx(re, im) : Cplx(0.0, 0.0), suffix);
}

const TsFunctionHandlerEntry kComplex[] = {
    {"COMPLEX", FnComplex},
    {"IMABS", FnComplexNumber<Part::Abs>},
    {"IMAGINARY", FnComplexNumber<Part::Imaginary>},
    {"IMARGUMENT", FnComplexNumber<Part::Argument>},
    {"IMCONJUGATE", FnComplexUnary<Op::Conjugate>},
    {"IMCOS", FnComplexUnary<Op::Cos>},
    {"IMCOSH", FnComplexUnary<Op::Cosh>},
    {"IMCOT", FnComplexUnary<Op::Cot>},
    {"IMCSC", FnComplexUnary<Op::Csc>},
    {"IMCSCH", FnComplexUnary<Op::Csch>},
    {"IMDIV", FnComplexBinary<true>},
    {"IMEXP", FnComplexUnary<Op::Exp>},
    {"IMLN", FnComplexUnary<Op::Ln>},
    {"IMLOG10", FnComplexUnary<Op::Log10>},
    {"IMLOG2", FnComplexUnary<Op::Log2>},
    {"IMPOWER", FnImPower},
    {"IMPRODUCT", FnComplexFold<true>},
    {"IMREAL", FnComplexNumber<Part::Real>},
    {"IMSEC", FnComplexUnary<Op::Sec>},
    {"IMSECH", FnComplexUnary<Op::Sech>},
    {"IMSIN", FnComplexUnary<Op::Sin>},
    {"IMSINH", FnComplexUnary<Op::Sinh>},
    {"IMSQRT", FnComplexUnary<Op::Sqrt>},
    {"IMSUB", FnComplexBinary<false>},
    {"IMSUM", FnComplexFold<false>},
    {"IMTAN", FnComplexUnary<Op::Tan>},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> ComplexFunctionHandlers() { return kComplex; }

}  // namespace orla
