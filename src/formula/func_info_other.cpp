// LibreOffice's own small functions: significant-digit rounding, subtraction without the
// rounding to zero, colour numbers, STYLE, and the fixed euro conversion rates.
#include <cmath>
#include <string>
#include <string_view>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/numformat/nf_render.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// x rounded to digits significant digits (digits from 1 on, truncated).
void FnRoundSig(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, digits = 0.0;
  if (!ArgNumber(r, a, 0, x) || !ArgNumber(r, a, 1, digits)) return;
  digits = std::trunc(digits);
  if (digits < 1.0) {
    r = ErrorResult(errWrongType);
    return;
  }
  if (x == 0.0) {
    r = FloatResult(0.0);
    return;
  }
  // Past 17 digits a double holds no more; the decimals stay within what ROUND takes.
  digits = std::min(digits, 17.0);
  const double decimals = digits - 1.0 - std::floor(std::log10(std::fabs(x)));
  r = FloatResult(RoundHalfAway15(x, static_cast<int>(std::clamp(decimals, -400.0, 400.0))) + 0.0);
}

// The first number minus all the others, one after the other in plain double arithmetic: no
// rounding of a near-zero difference to zero as "-" does.
void FnRawSubtract(R& r, TsExprArgs a, const TsEvalCall&) {
  if (a.size() < 2) {
    r = ErrorResult(errArgError);
    return;
  }
  bool first = true;
  double acc = 0.0;
  const TsErrorValue e = ForEachArgNumber(a, [&](double v) {
    if (first) acc = v;
    else acc -= v;
    first = false;
  });
  if (e != errOK) {
    r = ErrorResult(e);
    return;
  }
  r = FloatResult(acc);
}

// The colour number alpha * 2^24 + red * 2^16 + green * 2^8 + blue, each part 0..255.
void FnColor(R& r, TsExprArgs a, const TsEvalCall&) {
  double part[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    if (i == 3 && !HasArg(a, 3)) break;
    if (!ArgNumber(r, a, i, part[i])) return;
    part[i] = std::trunc(part[i]);
    if (part[i] < 0.0 || part[i] > 255.0) {
      r = ErrorResult(errWrongType);
      return;
    }
  }
  r = FloatResult(part[3] * 16777216.0 + part[0] * 65536.0 + part[1] * 256.0 + part[2]);
}

// STYLE applies a cell style in LibreOffice and gives 0; the style is not applied here.
void FnStyle(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 1)) return;
  r = IntegerResult(0);
}

// ---- The euro -------------------------------------------------------------------------------

struct EuroRate {
  const char* Code;
  double Rate;   // units for one euro
  int Decimals;  // the decimals of the currency
};

constexpr EuroRate kEuroRates[] = {
    {"EUR", 1.0, 2},      {"ATS", 13.7603, 2},  {"BEF", 40.3399, 0},  {"DEM", 1.95583, 2},
    {"ESP", 166.386, 0},  {"FIM", 5.94573, 2},  {"FRF", 6.55957, 2},  {"IEP", 0.787564, 2},
    {"ITL", 1936.27, 0},  {"LUF", 40.3399, 0},  {"NLG", 2.20371, 2},  {"PTE", 200.482, 2},
    {"GRD", 340.750, 2},  {"SIT", 239.640, 2},  {"MTL", 0.429300, 2}, {"CYP", 0.585274, 2},
    {"SKK", 30.1260, 2},  {"EEK", 15.6466, 2},  {"LVL", 0.702804, 2}, {"LTL", 3.45280, 2},
    {"HRK", 7.53450, 2},
};

const EuroRate* FindEuroRate(std::string_view code) {
  if (code.size() != 3) return nullptr;
  for (const EuroRate& e : kEuroRates) {
    bool same = true;
    for (size_t i = 0; i < 3; ++i) {
      char c = code[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      same = same && c == e.Code[i];
    }
    if (same) return &e;
  }
  return nullptr;
}

// Reads the value and the two currency codes; false with r set when one is wrong.
bool EuroArgs(R& r, TsExprArgs a, double& value, const EuroRate*& from, const EuroRate*& to,
              TsErrorValue unknown) {
  if (!ArgNumber(r, a, 0, value)) return false;
  for (size_t i = 1; i <= 2; ++i)
    if (a.size() <= i || a[i].ResultType == rtError)
      return FailWith(r, a.size() <= i ? errArgError : a[i].ResError);
  from = FindEuroRate(ArgToString(a[1]));
  to = FindEuroRate(ArgToString(a[2]));
  return (from && to) || FailWith(r, unknown);
}

// EUROCONVERT(value; from; to; full precision; triangulation precision): between two former
// currencies through the euro, the euro amount rounded to the triangulation precision (3 or
// more decimals) when given; the result rounded to the target's decimals unless full
// precision is asked for.
void FnEuroConvert(R& r, TsExprArgs a, const TsEvalCall&) {
  double value = 0.0;
  const EuroRate *from = nullptr, *to = nullptr;
  if (!EuroArgs(r, a, value, from, to, errWrongType)) return;
  double full = 0.0, tri = 0.0;
  if (!OptArgNumber(r, a, 3, 0.0, full)) return;
  const bool triangulate = HasArg(a, 4);
  if (triangulate) {
    if (!ArgNumber(r, a, 4, tri)) return;
    tri = std::trunc(tri);
    if (tri < 3.0) {
      r = ErrorResult(errWrongType);
      return;
    }
  }
  double result = value;
  if (from != to) {
    double euros = value / from->Rate;
    if (triangulate && from != &kEuroRates[0] && to != &kEuroRates[0])
      euros = RoundHalfAway15(euros, static_cast<int>(std::min(tri, 400.0)));
    result = euros * to->Rate;
  }
  if (full == 0.0) result = RoundHalfAway15(result, to->Decimals);
  r = FloatResult(result + 0.0);
}

// LibreOffice's legacy conversion between the euro and one former currency at the fixed rate,
// unrounded; two former currencies, or a code it lacks, are #N/A.
void FnConvertOOo(R& r, TsExprArgs a, const TsEvalCall&) {
  double value = 0.0;
  const EuroRate *from = nullptr, *to = nullptr;
  if (!EuroArgs(r, a, value, from, to, errArgError)) return;
  const EuroRate* euro = &kEuroRates[0];
  if (from == to) r = FloatResult(value);
  else if (from == euro) r = FloatResult(value * to->Rate);
  else if (to == euro) r = FloatResult(value / from->Rate);
  else r = ErrorResult(errArgError);
}

const TsFunctionHandlerEntry kInfoOther[] = {
    {"COLOR", FnColor},           {"CONVERT_OOO", FnConvertOOo}, {"EUROCONVERT", FnEuroConvert},
    {"RAWSUBTRACT", FnRawSubtract}, {"ROUNDSIG", FnRoundSig},    {"STYLE", FnStyle},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> InfoOtherFunctionHandlers() { return kInfoOther; }

}  // namespace orla
