/*
 * Turns numbers and date serials into text from compiled format sections. CompileRenderPlan
 * reduces a section to a list of ops, with the whole digit pattern folded into a single opNumber.
 * AppendFormattedValue picks the section, decodes the date parts if needed, scales the magnitude,
 * runs the ops and puts the minus in front last, when it is known whether a nonzero digit was
 * shown. Number ops go through TDigits, a decimal form of at most 15 digits, so rounding happens
 * on decimal digits and not on the binary value. Ops refer to elements by index, so a plan must be
 * used with the section it was compiled from.
 */
#include "orla/numformat/nf_render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "orla/base/conversions.h"
#include "orla/numformat/datetime.h"

namespace orla {

using namespace nfdetail;

namespace {

// ---- decimal digits ---------------------------------------------------------------------------

// A non-negative value as at most 15 significant decimal digits: d[0] stands at 10^e; no
// trailing zeros; n == 0 is zero.
struct TDigits {
  // ShortDecimal may fill sixteen places here before the trailing zeros are cut.
  char d[20];
  int n = 0;
  int e = 0;
  // Powers outside the stored digits read as '0', which restores the trimmed zeros: 1200 is stored
  // as "12" with e = 3, and At(1) gives '0'.
  char At(int power) const {
    const int i = e - power;
    return i >= 0 && i < n ? d[i] : '0';
  }
};

// Digits and exponent of to_chars scientific output ("d.ddde+XX").
void ReadScientific(const char* p, const char* end, char* digits, int& n, int& e) {
  // Needs at least one character of input, since the first digit is taken unchecked.
  n = 0;
  digits[n++] = *p++;
  // A mantissa of one digit has no point ("5e+00").
  if (p < end && *p == '.') ++p;
  while (p < end && *p >= '0' && *p <= '9') digits[n++] = *p++;
  e = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    while (p < end && *p >= '0' && *p <= '9') e = e * 10 + (*p++ - '0');
    if (neg) e = -e;
  }
}

// Adds one to the last of the first `keep` digits, carrying left; all nines become "1" with the
// exponent one up. The digits behind the last changed one go.
void IncrementLastDigit(TDigits& t, int keep) {
  // With "1299" and keep = 4 the scan stops at the 2 and leaves "13" with e unchanged; the dropped
  // nines have become zeros, which At() supplies. keep = 0 is allowed and goes straight to the "1"
  // case, so 0.6 rounded to a whole number becomes 1.
  int i = keep - 1;
  while (i >= 0 && t.d[i] == '9') --i;
  if (i < 0) {
    t.d[0] = '1';
    t.n = 1;
    t.e += 1;
  } else {
    t.d[i] = static_cast<char>(t.d[i] + 1);
    t.n = i + 1;
  }
}

// Most numbers in sheets are short decimals. When v is the double nearest to m / 10^k with m
// below 10^15, m's digits are v's 15-digit form (no other 15-digit decimal lies as close), so
// they come from integer arithmetic instead of the general conversion.
bool ShortDecimal(double v, TDigits& t) {
  // Tries the scales 10^0 to 10^6 in turn. For 12.34 the scales 1 and 10 leave a remainder, 100
  // gives m = 1234 and 1234 / 100 == v, so the digits are "1234" and e = 4 - 1 - 2 = 1.
  static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  for (int k = 0; k < 7; ++k) {
    const double x = v * kPow10[k];
    // Larger scales would only make x grow, so the search ends here.
    if (x >= 1e15) return false;
    if (x < 1) continue;
    // Adding 0.5 and truncating rounds to nearest because x is at least 1 here; the result is at
    // most 10^15, sixteen digits, which is what buf holds.
    const double m = static_cast<double>(static_cast<int64_t>(x + 0.5));
    // Such an x lies within two units in the last place of m; most other values fail here,
    // before the division.
    if (std::abs(x - m) > x * 4.5e-16 || m / kPow10[k] != v) continue;
    // The digits come out lowest first and are then reversed into t.d.
    char buf[16];
    int len = 0;
    for (auto u = static_cast<uint64_t>(m); u != 0; u /= 10) buf[len++] = static_cast<char>('0' + u % 10);
    for (int i = 0; i < len; ++i) t.d[i] = buf[len - 1 - i];
    t.n = len;
    t.e = len - 1 - k;
    while (t.n > 0 && t.d[t.n - 1] == '0') --t.n;
    return true;
  }
  return false;
}

// Expects a finite magnitude, as the callers pass it; zero, negative values and NaN all give n =
// 0.
void Decompose(double v, TDigits& t) {
  t.n = 0;
  t.e = 0;
  if (!(v > 0)) return;
  if (ShortDecimal(v, t)) return;
  // The shortest round-trip digits are the correctly rounded 15-digit form whenever they have
  // at most 15 digits, and round to it otherwise, except when they end exactly on a 16th-digit
  // tie: then the exact binary value decides, through the slower fixed-precision conversion.
  char buf[48];
  // The shortest round-trip form of a double has at most 17 digits, so there is room to spare.
  char digits[24];
  int n, e;
  auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  ReadScientific(buf, r.ptr, digits, n, e);
  // Subnormals carry fewer than 15 digits of precision: the shortcut does not hold there.
  if ((n == 16 && digits[15] == '5') || v < 2.2250738585072014e-308) {
    // Precision 14 means 14 digits behind the point, 15 in total. n is then at most 15, so the
    // rounding by the sixteenth digit further down does not apply a second time.
    r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific, 14);
    ReadScientific(buf, r.ptr, digits, n, e);
  }
  for (int i = 0; i < n && i < 15; ++i) t.d[i] = digits[i];
  t.n = n < 15 ? n : 15;
  t.e = e;
  // 0.1 + 0.2 has the shortest form 0.30000000000000004; its sixteenth digit is 0, so the fifteen
  // kept digits trim to "3" and the value shows as 0.3.
  if (n > 15 && digits[15] >= '5') IncrementLastDigit(t, 15);
  while (t.n > 0 && t.d[t.n - 1] == '0') --t.n;
}

// Keeps the first `keep` digits, rounding half away from zero.
void RoundDigits(TDigits& t, int keep) {
  // Zero, or a number with no digit behind the kept ones, is already exact.
  if (t.n == 0 || keep >= t.n) return;
  // The first digit stands more than one place below the last kept one, so the value is less than
  // half a unit: 0.04 with no decimals has e = -2 and keep = -1. Only n is cleared, so callers
  // must test n before they use e.
  if (keep < 0) {
    t.n = 0;
    return;
  }
  // keep may be 0 here: the leading digit alone then decides between zero and one unit.
  const bool up = t.d[keep] >= '5';
  t.n = keep;
  if (up) IncrementLastDigit(t, keep);
  while (t.n > 0 && t.d[t.n - 1] == '0') --t.n;
}

// minDigits counts digits without the sign: -5 with 2 gives "-05".
void AppendInt(std::string& out, int64_t v, int minDigits) {
  char buf[48];
  char* e = buf + sizeof(buf);
  char* b = e;
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude does not
  // fit the signed type.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // The loop body runs at least once, so 0 gives "0" even with minDigits = 0. The zero padding
  // behind it stops one place short of the buffer start to leave room for the minus.
  do {
    *--b = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (e - b < minDigits && b > buf + 1) *--b = '0';
  if (v < 0) *--b = '-';
  out.append(b, static_cast<size_t>(e - b));
}

// Rounds down where plain division would round toward zero: -5 / 3 gives -2. b must be positive.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// ---- context ------------------------------------------------------------------------------------

struct TCtx {
  // Both are references, so the section and the settings must outlive the rendering.
  const TsNumFormatElements& Els;
  const TFormatSettings& Fs;
  char Dec;
  // 0 means no thousand separator: digits are then written ungrouped.
  char Th;
};

// Handles the ops that need neither the value nor date parts; other kinds write nothing.
void EmitSimpleOp(std::string& out, const TRenderOp& op, const TCtx& c) {
  switch (op.Kind) {
    case opText: out += c.Els[op.Elem].TextValue; break;
    case opThousandSep: if (c.Th) out += c.Th; break;
    case opDecimalSep: out += c.Dec; break;
    case opDateSep: out += c.Fs.DateSeparator ? c.Fs.DateSeparator : '/'; break;
    case opTimeSep: out += c.Fs.TimeSeparator ? c.Fs.TimeSeparator : ':'; break;
    case opPadding: out += ' '; break;
    default: break;
  }
}

// Emits digits (L of them, most significant first) over a run of integer positions: the
// leftmost position takes every digit that has no position of its own, unfilled positions show
// their fill, literals stay where the pattern puts them.
void EmitIntRun(std::string& out, const TDigitRun& run, const char* digits, int L, bool grouping,
                const TCtx& c) {
  // Fill holds one character per position: '0', ' ' or 0 for a position that shows nothing when
  // unfilled. 12345 under two positions has three extras, which are written before the 4 and the
  // 5.
  const int N = static_cast<int>(run.Fill.size());
  // Characters collect in a local buffer and go out in one append (flushed around literals).
  char buf[256];
  int n = 0;
  const auto flush = [&] {
    out.append(buf, static_cast<size_t>(n));
    n = 0;
  };
  const auto emit = [&](char ch, int r) {
    // One call can add a digit and a separator, so two free places are needed.
    if (n > static_cast<int>(sizeof(buf)) - 2) flush();
    buf[n++] = ch;
    // r is the power of ten of the digit. The separator follows powers 3, 6 and so on, except
    // behind a blank fill; positions that show nothing do not get here, so no separator stands
    // without a digit before it.
    if (grouping && ch != ' ' && r > 0 && r % 3 == 0 && c.Th) buf[n++] = c.Th;
  };
  // Without integer positions the digits still appear: 12.5 under ".00" is "12.50".
  if (N == 0) {
    for (int j = 0; j < L; ++j) emit(digits[j], L - 1 - j);
    flush();
    return;
  }
  size_t ins = 0;
  const int extras = std::max(0, L - N);
  for (int i = 0; i < N; ++i) {
    const int p = N - 1 - i;
    if (i == 0)
      for (int j = 0; j < extras; ++j) emit(digits[j], L - 1 - j);
    // p is the power of ten of this position. 7 over three '0' fills takes the fill at p = 2 and p
    // = 1 and its digit at p = 0, giving "007".
    const char ch = p < L ? digits[L - 1 - p] : run.Fill[i];
    if (ch) emit(ch, p);
    // An insert's number is the count of positions before it, in ascending order. In "000-0000"
    // the dash has 3 and is written after the third position, so 5551234 shows as "555-1234".
    if (ins < run.Inserts.size() && run.Inserts[ins].first <= i + 1) {
      // The collected digits must go out first, or the literal would land in front of them.
      flush();
      while (ins < run.Inserts.size() && run.Inserts[ins].first <= i + 1)
        EmitSimpleOp(out, run.Inserts[ins++].second, c);
    }
  }
  flush();
  while (ins < run.Inserts.size()) EmitSimpleOp(out, run.Inserts[ins++].second, c);
}

// Decimal positions: T significant digits from the left, then the fills.
template <class DigitAt>
void EmitDecRun(std::string& out, const TDigitRun& run, int T, DigitAt digitAt, const TCtx& c) {
  const int D = static_cast<int>(run.Fill.size());
  // At most one character per position is written, so 64 positions fit the buffer.
  if (run.Inserts.empty() && D <= 64) {
    char buf[64];
    int n = 0;
    for (int i = 0; i < D; ++i) {
      const char ch = i < T ? digitAt(i) : run.Fill[i];
      if (ch) buf[n++] = ch;
    }
    out.append(buf, static_cast<size_t>(n));
    return;
  }
  size_t ins = 0;
  for (int i = 0; i < D; ++i) {
    // Checked before the position is written, so an insert numbered 0 stands directly behind the
    // decimal point.
    while (ins < run.Inserts.size() && run.Inserts[ins].first <= i)
      EmitSimpleOp(out, run.Inserts[ins++].second, c);
    const char ch = i < T ? digitAt(i) : run.Fill[i];
    if (ch) out += ch;
  }
  while (ins < run.Inserts.size()) EmitSimpleOp(out, run.Inserts[ins++].second, c);
}

// Counts the decimals that will really print; RenderFixed drops the point when there are none.
int ShownDecimals(const TDigitRun& run, int T) {
  int count = 0;
  for (int i = 0; i < static_cast<int>(run.Fill.size()); ++i)
    if (i < T || run.Fill[i]) ++count;
  return count;
}

// ---- number patterns ----------------------------------------------------------------------------

bool RenderFixed(std::string& out, double v, const TRenderPlan& p, const TCtx& c) {
  // Rounds first and lays out afterwards, so a carry into a new integer digit (9.99 to 10.0) is
  // already in t.e when the digits are counted.
  const int D = static_cast<int>(p.Dec.Fill.size());
  TDigits t;
  Decompose(v, t);
  // Keeps everything down to 10^-D: 1234.567 with two decimals has e = 3, so six digits stay,
  // "123457".
  RoundDigits(t, t.e + D + 1);
  // The largest double has 309 digits before the point.
  char digits[340];
  int L = 0;
  // Below 1 there are no integer digits at all, and the fill decides: 0.5 is "0.5" under "0.0" and
  // ".5" under "#.0".
  if (t.n > 0 && t.e >= 0) {
    L = std::min(t.e + 1, static_cast<int>(sizeof(digits)));
    for (int j = 0; j < L; ++j) digits[j] = t.At(t.e - j);
  }
  EmitIntRun(out, p.Int, digits, L, p.Grouping, c);
  if (p.HasPoint) {
    // T is the number of decimals down to the last nonzero digit. 0.05 has n = 1 and e = -2, hence
    // T = 2; 1200 gives a negative count, clamped to 0.
    const int T = t.n == 0 ? 0 : std::clamp(t.n - 1 - t.e, 0, D);
    // 5 under "0.##" loses its point and shows "5", while a pattern that ends in the point, "0.",
    // keeps it: "5.".
    if (D == 0 || ShownDecimals(p.Dec, T) > 0) {
      out += c.Dec;
      EmitDecRun(out, p.Dec, T, [&](int i) { return t.At(-1 - i); }, c);
    }
  }
  // False when the value rounded to zero, so that -0.001 under "0.00" gets no minus.
  return t.n > 0;
}

// Under "##0.0E+0" 12345 has t.e = 4 and k = 3, so the exponent is 3, two integer digits are shown
// and the result is "12.3E+3".
bool RenderScientific(std::string& out, double v, const TRenderPlan& p, const TCtx& c) {
  const int k = std::max(1, static_cast<int>(p.Int.Fill.size()));
  const int D = static_cast<int>(p.Dec.Fill.size());
  TDigits t;
  Decompose(v, t);
  int exponent = 0, intCount = 0;
  if (t.n > 0) {
    // With several integer placeholders the exponent is a multiple of their count.
    for (int pass = 0; pass < 2; ++pass) {
      exponent = k > 1 ? FloorDiv(t.e, k) * k : t.e;
      intCount = t.e - exponent + 1;
      const int before = t.e;
      // Rounding can carry into a higher power of ten, and then exponent and digit count must be
      // worked out again: 9.96 under "0.0E+0" becomes "1" with e = 1 and needs the second pass to
      // show "1.0E+1".
      RoundDigits(t, intCount + D);
      if (t.e == before) break;
    }
  }
  char digits[24];
  const int L = std::min(intCount, 24);
  for (int j = 0; j < L; ++j) digits[j] = t.At(t.e - j);
  EmitIntRun(out, p.Int, digits, L, false, c);
  if (p.HasPoint) {
    const int T = t.n == 0 ? 0 : std::clamp(t.n - intCount, 0, D);
    // Unlike in RenderFixed, the point stays even when no decimals follow.
    out += c.Dec;
    EmitDecRun(out, p.Dec, T, [&](int i) { return t.At(t.e - intCount - i); }, c);
  }
  // The letter is copied from the format, which preserves its case.
  out += c.Els[p.ExpElem].TextValue;
  // A negative exponent gets its sign under both "E+" and "E-"; a plus appears only under "E+".
  if (exponent < 0) out += '-';
  else if (p.ExpSign == '+') out += '+';
  AppendInt(out, exponent < 0 ? -exponent : exponent, p.ExpDigits);
  return t.n > 0;
}

// With no digits for 0, the fills of the run decide what a zero looks like: '0' shows it, ' '
// leaves a blank, 0 shows nothing.
int IntDigits(int64_t v, char* buf) {  // "" for 0
  if (v <= 0) return 0;
  auto r = std::to_chars(buf, buf + 24, v);
  return static_cast<int>(r.ptr - buf);
}

// Digits of a whole number of 2^53 or more, from its shortest decimal form.
int WholeDigits(double v, char (&digits)[340]) {
  // Digits beyond the fifteenth read as zeros: 2^53, 9007199254740992, gives 9007199254740990.
  TDigits t;
  Decompose(v, t);
  const int L = std::min(t.e + 1, static_cast<int>(sizeof(digits)));
  for (int j = 0; j < L; ++j) digits[j] = t.At(t.e - j);
  return L;
}

void EmitOps(std::string& out, const std::vector<TRenderOp>& ops, const TCtx& c) {
  for (const TRenderOp& op : ops) EmitSimpleOp(out, op, c);
}

// An empty range counts as blank.
bool IsBlankRange(const std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] != ' ') return false;
  return true;
}

// Splits v into integer part, numerator and denominator, then writes them in that order, with the
// literals between them. What was written is examined afterwards, because a zero fraction may be
// absent, blank or shown, depending on its fills.
bool RenderFraction(std::string& out, double v, const TRenderPlan& p, const TCtx& c) {
  const bool hasInt = !p.Int.Fill.empty();
  char buf[24];
  char wide[340];
  // Points to buf or wide. Both are reused for the numerator later, so the integer part has to be
  // written first.
  const char* intDigits = buf;
  int intLen = 0;
  int64_t ip = 0, num = 0, den = 1;
  // A numerator of 2^53 or more has no exact integer: its digits come from the double itself,
  // as for a large integer part.
  double bigNum = 0.0;
  if (v >= 9007199254740992.0) {
    // No fraction is left at this magnitude: a whole number and a fraction of zero.
    if (hasInt) {
      intLen = WholeDigits(v, wide);
      intDigits = wide;
    } else {
      // Without integer positions the numerator carries the whole value, so it has to be scaled by
      // the fixed denominator.
      bigNum = p.FixedDenom > 0 ? v * static_cast<double>(p.FixedDenom) : v;
      if (!std::isfinite(bigNum)) {
        AppendGeneral(out, v, c.Fs);
        return true;
      }
      // num is only a nonzero marker here; the digits to show are taken from bigNum.
      num = 1;
      den = p.FixedDenom > 0 ? p.FixedDenom : 1;
    }
  } else {
    ip = hasInt ? static_cast<int64_t>(std::floor(v)) : 0;
    const double f = v - static_cast<double>(ip);
    if (p.FixedDenom > 0) {
      // A fixed denominator is kept without reducing the fraction: 0.25 in eighths is 0.25 * 8 =
      // 2, shown as 2/8.
      const double scaled = std::floor(f * static_cast<double>(p.FixedDenom) + 0.5);
      if (scaled >= 9007199254740992.0) {
        bigNum = scaled;
        num = 1;
      } else {
        num = static_cast<int64_t>(scaled);
      }
      den = p.FixedDenom;
    } else {
      FloatToFraction(f, p.MaxDenom, num, den);  // f < 2^53: never out of range
    }
    if (den <= 0 || num == 0) den = 1;  // a blanked zero fraction is as wide as its pattern
    if (hasInt && bigNum == 0.0 && num >= den) {  // 1.99 under "# ?/?" shows 2, not 1 1/1
      // f is below 1 when there is an integer part, so rounding adds at most one whole.
      ip += num / den;
      num %= den;
    }
    intLen = IntDigits(ip, buf);
  }
  const size_t start = out.size();
  if (hasInt) EmitIntRun(out, p.Int, intDigits, intLen, p.Grouping, c);
  const size_t intEnd = out.size();
  // Under a "?" numerator fractions align whether or not the integer part shows: the literal
  // before the numerator stays (0.5 under "# ?/?" is " 1/2").
  const bool aligned =
      std::find(p.Numer.Fill.begin(), p.Numer.Fill.end(), ' ') != p.Numer.Fill.end();
  if (intEnd != start || aligned) EmitOps(out, p.IntGap, c);
  const size_t fracStart = out.size();

  const size_t numStart = out.size();
  if (bigNum > 0.0) {
    EmitIntRun(out, p.Numer, wide, WholeDigits(bigNum, wide), false, c);
  } else if (num == 0 && !hasInt) {
    EmitIntRun(out, p.Numer, "0", 1, false, c);  // a lone fraction of zero reads 0/1
  } else {
    EmitIntRun(out, p.Numer, buf, IntDigits(num, buf), false, c);
  }
  const bool numEmpty = out.size() == numStart;
  // A "?" numerator of zero leaves blanks in its place; the slash and the denominator then turn to
  // blanks as well, which keeps columns aligned.
  const bool numBlank = !numEmpty && num == 0 && hasInt && IsBlankRange(out, numStart);
  if (num == 0 && hasInt && numEmpty) {
    // A "#" numerator of 0: no fraction at all.
  } else {
    EmitOps(out, p.NumerGap, c);
    out += numBlank ? ' ' : '/';
    EmitOps(out, p.DenomGap, c);
    const size_t denStart = out.size();
    if (p.FixedDenom > 0) {
      // Written exactly as given in the format, without regard to the fills.
      AppendInt(out, p.FixedDenom, 0);
    } else {
      const int L = IntDigits(den, buf);
      bool onlyBlankFills = true;
      for (char f2 : p.Denom.Fill)
        if (f2 == '0') onlyBlankFills = false;
      if (onlyBlankFills) {
        // Denominators align at the slash: digits first, blanks after.
        out.append(buf, static_cast<size_t>(L));
        for (int i = L; i < static_cast<int>(p.Denom.Fill.size()); ++i)
          if (p.Denom.Fill[i]) out += p.Denom.Fill[i];
      } else {
        EmitIntRun(out, p.Denom, buf, L, false, c);
      }
    }
    // The denominator is written first and then overwritten, so the blanks have exactly its width.
    if (numBlank) std::fill(out.begin() + static_cast<std::ptrdiff_t>(denStart), out.end(), ' ');
  }
  // Nothing but blanks: the integer part shows its 0 (0 under "# ?/?" is "0" and four blanks).
  if (IsBlankRange(out, fracStart)) {
    // An integer run of blanks, or nothing at all, means that no digit is visible anywhere.
    bool intBlank = true;
    for (size_t i = start; i < intEnd; ++i)
      if (out[i] != ' ') intBlank = false;
    if (intBlank) {
      // With "#" nothing was written and a 0 is inserted; with "?" the last blank becomes the 0,
      // so the width stays the same.
      if (intEnd == start) out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), '0');
      else out[intEnd - 1] = '0';
    }
  }
  // Tested after the carry into the integer part. A value whose fraction rounds to zero and has no
  // integer digits returns false and gets no minus.
  return intLen > 0 || num > 0;
}

// ---- dates and times ----------------------------------------------------------------------------

void Append2(std::string& out, int64_t v, bool pad) { AppendInt(out, v, pad ? 2 : 0); }

// Count is the number of letters in the element, and a negative Count asks for the total elapsed
// units instead of the clock field. Letter counts without a branch write nothing.
void EmitDateTimeOp(std::string& out, const TRenderOp& op, const TDateTimeParts& t,
                    const TCtx& c) {
  const int cnt = op.Count;
  const int abs = cnt < 0 ? -cnt : cnt;
  switch (op.Kind) {
    case opYear:
      // One or two letters both give two digits: 2005 is "05".
      if (cnt == 1 || cnt == 2) AppendInt(out, t.Year % 100, 2);
      else if (cnt == 4) AppendInt(out, t.Year, 0);
      break;
    case opMonth:
      // Month and DayOfWeek count from 1 while the name arrays start at 0, hence the - 1 in the
      // name lookups.
      if (cnt == 1 || cnt == 2) Append2(out, t.Month, cnt == 2);
      else if (cnt == 3) out += c.Fs.ShortMonthNames[t.Month - 1];
      else if (cnt == 4) out += c.Fs.LongMonthNames[t.Month - 1];
      break;
    case opDay:
      if (cnt == 1 || cnt == 2) Append2(out, t.DayOfMonth, cnt == 2);
      else if (cnt == 3) out += c.Fs.ShortDayNames[t.DayOfWeek - 1];
      else if (cnt == 4) out += c.Fs.LongDayNames[t.DayOfWeek - 1];
      break;
    case opHour: {
      // Elapsed hours run past a day: a serial of 1.25 shows 30 under "[h]", where "h" shows 6.
      int64_t h = cnt < 0 ? t.TotalMs / 3600000 : t.Hour;
      // The twelve-hour clock has no 0: hours 0 and 12 both read 12, and 13 reads 1. Elapsed hours
      // are exempt.
      if (cnt >= 0 && op.Flag) {
        h %= 12;
        if (h == 0) h = 12;
      }
      Append2(out, h, abs == 2);
      break;
    }
    case opMinute:
      Append2(out, cnt < 0 ? t.TotalMs / 60000 : t.Minute, abs == 2);
      break;
    case opSecond:
      Append2(out, cnt < 0 ? t.TotalMs / 1000 : t.Second, abs == 2);
      break;
    case opSecondFraction:
      // The digits are cut, not rounded, here: 987 ms gives 9, 98 or 987. Rounding to the shown
      // precision is requested beforehand, through RoundMs.
      if (cnt == 1) AppendInt(out, t.Millisecond / 100, 1);
      else if (cnt == 2) AppendInt(out, t.Millisecond / 10, 2);
      else if (cnt == 3) AppendInt(out, t.Millisecond, 3);
      break;
    case opAmPm: {
      // "AMPM" in either case takes the texts of the settings. With a slash the halves of the
      // element's own text are used, so "a/p" gives "a" at 9:00 and "p" at 15:00.
      const std::string& s = c.Els[op.Elem].TextValue;
      const bool am = t.Hour < 12;
      const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch; };
      if (s.size() == 4 && lower(s[0]) == 'a' && lower(s[1]) == 'm' && lower(s[2]) == 'p' &&
          lower(s[3]) == 'm') {
        out += am ? c.Fs.TimeAMString : c.Fs.TimePMString;
        break;
      }
      const size_t slash = s.find('/');
      if (slash == std::string::npos) out += am ? "AM" : "PM";
      else if (am) out.append(s, 0, slash);
      else out.append(s, slash + 1, std::string::npos);
      break;
    }
    default:
      break;
  }
}

// Compares the signed value, before scaling or taking the magnitude. CondOp[1] is 0 for a
// one-character operator, and a single character other than '<' and '>' means equality.
bool ConditionHolds(const TRenderPlan& p, double v) {
  const char a = p.CondOp[0], b = p.CondOp[1];
  const double x = p.CondValue;
  if (b == 0) {
    if (a == '<') return v < x;
    if (a == '>') return v > x;
    return v == x;
  }
  // Two-character operators are accepted in both orders, "<=" and "=<".
  if ((a == '<' && b == '=') || (a == '=' && b == '<')) return v <= x;
  if ((a == '>' && b == '=') || (a == '=' && b == '>')) return v >= x;
  if ((a == '<' && b == '>') || (a == '>' && b == '<')) return v != x;
  if (a == '=' && b == '=') return v == x;
  return false;
}

}  // namespace

// ---- public -------------------------------------------------------------------------------------

void AppendGeneral(std::string& out, double value, const TFormatSettings& settings) {
  // NaN adds nothing to the text.
  if (std::isnan(value)) return;
  if (std::isinf(value)) {
    out += value > 0 ? "Inf" : "-Inf";
    return;
  }
  // Whole numbers below 1E15 are their own digits: the common case, without the digit search.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    // Also catches negative zero, which therefore shows without a sign.
    if (value == 0) {
      out += '0';
      return;
    }
    char ibuf[24];
    auto r = std::to_chars(ibuf, ibuf + sizeof(ibuf), static_cast<int64_t>(value));
    out.append(ibuf, r.ptr);
    return;
  }
  // %.15G: fixed notation for exponents -4..14 of the rounded value, else scientific.
  TDigits t;
  // Rounding to 15 digits comes before the choice of notation, so a value that rounds up to 10^15
  // already counts as scientific.
  Decompose(std::fabs(value), t);
  char buf[48];
  int n = 0;
  if (value < 0 && t.n > 0) buf[n++] = '-';
  const char dec = settings.DecimalSeparator ? settings.DecimalSeparator : '.';
  if (t.n == 0) {
    buf[n++] = '0';
  } else if (t.e >= -4 && t.e < 15) {
    if (t.e >= 0) {
      // Trimmed zeros are put back: digits "1" with e = 5 give "100000".
      for (int i = 0; i <= t.e; ++i) buf[n++] = i < t.n ? t.d[i] : '0';
      if (t.n > t.e + 1) {
        buf[n++] = dec;
        for (int i = t.e + 1; i < t.n; ++i) buf[n++] = t.d[i];
      }
    } else {
      buf[n++] = '0';
      buf[n++] = dec;
      // 0.00123 has e = -3, so two zeros are written behind the point before "123".
      for (int i = -1; i > t.e; --i) buf[n++] = '0';
      for (int i = 0; i < t.n; ++i) buf[n++] = t.d[i];
    }
  } else {
    buf[n++] = t.d[0];
    if (t.n > 1) {
      buf[n++] = dec;
      for (int i = 1; i < t.n; ++i) buf[n++] = t.d[i];
    }
    buf[n++] = 'E';
    buf[n++] = t.e < 0 ? '-' : '+';
    const int x = t.e < 0 ? -t.e : t.e;
    // The exponent has at least two digits: "1E-05", "1E+15", "1.5E+300".
    if (x >= 100) buf[n++] = static_cast<char>('0' + x / 100);
    buf[n++] = static_cast<char>('0' + x / 10 % 10);
    buf[n++] = static_cast<char>('0' + x % 10);
  }
  out.append(buf, static_cast<size_t>(n));
}

// Works on the 15-digit decimal form, so 1.005 to two decimals gives 1.01 although its binary
// value lies slightly below the tie. Negative decimals round left of the point: 1250 with -2 gives
// 1300.
double RoundHalfAway15(double value, int decimals) {
  if (!std::isfinite(value) || value == 0) return value;
  TDigits t;
  Decompose(std::fabs(value), t);
  RoundDigits(t, t.e + decimals + 1);
  // The sign survives a result of zero.
  if (t.n == 0) return value < 0 ? -0.0 : 0.0;
  // The rounded digits are written out as "d.ddde±x" and read back, which yields the double
  // nearest to that decimal.
  char buf[48];
  char* p = buf;
  *p++ = t.d[0];
  *p++ = '.';
  for (int i = 1; i < t.n; ++i) *p++ = t.d[i];
  *p++ = 'e';
  auto r = std::to_chars(p, buf + sizeof(buf), t.e);
  double v = 0;
  // Rounding up past the largest double gives an infinity, not the untouched 0.
  if (std::from_chars(buf, r.ptr, v).ec == std::errc::result_out_of_range)
    v = std::numeric_limits<double>::infinity();
  return value < 0 ? -v : v;
}

// Appends to out and leaves existing text alone. Whatever the format cannot show (no sections, no
// matching condition, a serial that does not decode, overflow from scaling) falls back to
// AppendGeneral with the original signed value.
void AppendFormattedValue(std::string& out, double value, const TsNumFormatParams* params,
                          const TFormatSettings& settings) {
  if (std::isnan(value)) return;
  if (std::isinf(value) || !params || params->Sections().empty()) {
    AppendGeneral(out, value, settings);
    return;
  }
  const TsNumFormatSections& secs = params->Sections();
  const size_t n = secs.size();
  const bool negative = value < 0;
  size_t idx = 0;
  bool writeMinus = false;
  // A condition in the first section switches the whole format from the choice by sign to the
  // choice by condition.
  if (params->Plan(0).HasCondition) {
    // Sections chosen by their conditions; a section without one takes what is left.
    if (ConditionHolds(params->Plan(0), value)) {
      idx = 0;
    } else if (n >= 2 && (!params->Plan(1).HasCondition || ConditionHolds(params->Plan(1), value))) {
      idx = 1;
    } else if (n >= 3 && params->Plan(1).HasCondition) {
      // Reached when both conditions failed: under "[<10]0;[<100]0.0;0.00" the value 500 takes the
      // third section.
      idx = 2;
    } else {
      AppendGeneral(out, value, settings);
      return;
    }
    // Conditions say nothing about the sign, so a negative value keeps its minus in whichever
    // section it lands.
    writeMinus = negative;
  } else {
    // A second section for text ("[h]:mm;@") leaves negative numbers to the first.
    bool textSecond = false;
    if (n == 2)
      for (const TsNumFormatElement& e : secs[1].Elements)
        textSecond = textSecond || e.Token == ntTextPlaceholder;
    // A zero needs a third section of its own; with two it uses the first.
    if (negative && n > 1 && !textSecond) idx = 1;
    else if (value == 0 && n > 2) idx = 2;
    // The section for negatives shows the magnitude only and supplies its own marks: -5 under
    // "0;(0)" is "(5)".
    writeMinus = negative && idx == 0;
  }
  const TsNumFormatSection& sec = secs[idx];
  const TRenderPlan& p = params->Plan(idx);
  const TCtx c{sec.Elements, settings, settings.DecimalSeparator ? settings.DecimalSeparator : '.',
               settings.ThousandSeparator};

  TDateTimeParts parts;
  if (p.HasDate || p.HasTime) {
    // The first section of a format without conditions shows the signed serial, split by the
    // floor (-2.5 is noon of 1899-12-27); elapsed times, and sections that carry the sign in
    // their own texts, show the magnitude.
    const bool ownSign = idx == 0 && !params->Plan(0).HasCondition;
    const double serial = ownSign && !(p.HasElapsed && !p.HasDate) ? value : std::fabs(value);
    // Decoding fills parts, which the date and time ops read below, so it has to succeed before
    // anything is written.
    if (!DecodeShownSerial(serial, parts, p.RoundMs) || (p.HasDate && parts.Year == 0)) {
      AppendGeneral(out, value, settings);
      return;
    }
  }

  // The digits are rendered from the magnitude; the sign is added at the end.
  double v = std::fabs(value);
  if (p.Percent) v *= 100.0;
  if (p.Scaled) v *= p.Factor;
  // 1E308 under a percent format overflows here.
  if (!std::isfinite(v)) {
    AppendGeneral(out, value, settings);
    return;
  }

  // out may already hold text from the caller, so the minus goes to this position and not to the
  // start of the string.
  const size_t start = out.size();
  // Elapsed times are shown by magnitude, so they need the minus like numbers do: -0.5 under "[h]"
  // is "-12". Date ops leave this flag alone.
  bool significant = p.HasElapsed && !p.HasDate && v != 0;
  for (const TRenderOp& op : p.Ops) {
    switch (op.Kind) {
      case opNumber:
        if (p.Mode == nmScientific) significant |= RenderScientific(out, v, p, c);
        else if (p.Mode == nmFraction) significant |= RenderFraction(out, v, p, c);
        else significant |= RenderFixed(out, v, p, c);
        break;
      case opGeneral:
        AppendGeneral(out, v, settings);
        significant |= v != 0;
        break;
      case opYear: case opMonth: case opDay: case opHour: case opMinute: case opSecond:
      case opSecondFraction: case opAmPm:
        EmitDateTimeOp(out, op, parts, c);
        break;
      default:
        EmitSimpleOp(out, op, c);
        break;
    }
  }
  // The minus goes before leading literals too, -5 under "$0" being "-$5", and is left out if no
  // nonzero digit was shown.
  if (writeMinus && significant) out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), '-');
}

std::string FormatValueWithParams(double value, const TsNumFormatParams* params,
                                  const TFormatSettings& settings) {
  std::string s;
  AppendFormattedValue(s, value, params, settings);
  return s;
}

// ---- render plans -------------------------------------------------------------------------------

namespace nfdetail {

namespace {

bool IsIntPh(TsNumFormatToken t) {
  return t == ntIntHash || t == ntIntZero || t == ntIntQuestion || t == ntIntGrouped;
}
bool IsDecPh(TsNumFormatToken t) { return t == ntDecZero || t == ntDecHash || t == ntDecQuestion; }
bool IsNumerPh(TsNumFormatToken t) {
  return t == ntNumerHash || t == ntNumerQuestion || t == ntNumerZero;
}
bool IsDenomPh(TsNumFormatToken t) {
  return t == ntDenomHash || t == ntDenomQuestion || t == ntDenomZero || t == ntDenomFixed;
}
// Exponent digits are not counted as placeholders, so a scientific pattern first ends at its
// mantissa and is extended separately.
bool IsPh(TsNumFormatToken t) { return IsIntPh(t) || IsDecPh(t) || IsNumerPh(t) || IsDenomPh(t); }

// Translates a placeholder into fills, one per position: '0' shows a zero, ' ' a blank and 0
// nothing when no digit lands there.
void PushFills(TDigitRun& run, const TsNumFormatElement& e) {
  // Keeps negative or huge counts from the format from producing a bad or enormous run.
  const int n = std::clamp(e.IntValue, 0, 1000);
  switch (e.Token) {
    // One grouped element stands for four positions, with IntValue zeros at the right end: 1 gives
    // three empty fills and a '0', as in "#,##0".
    case ntIntGrouped: {
      const int z = std::clamp(e.IntValue, 0, 4);
      for (int i = 0; i < 4 - z; ++i) run.Fill.push_back(0);
      for (int i = 0; i < z; ++i) run.Fill.push_back('0');
      return;
    }
    case ntIntZero: case ntDecZero: case ntNumerZero: case ntDenomZero:
      run.Fill.insert(run.Fill.end(), static_cast<size_t>(n), '0');
      return;
    case ntIntQuestion: case ntDecQuestion: case ntNumerQuestion: case ntDenomQuestion:
      run.Fill.insert(run.Fill.end(), static_cast<size_t>(n), ' ');
      return;
    default:
      run.Fill.insert(run.Fill.end(), static_cast<size_t>(n), 0);
      return;
  }
}

// The rendering of an element outside a number pattern; false when it shows nothing.
bool OpFor(const TsNumFormatElement& e, int32_t idx, TRenderOp& op) {
  op = TRenderOp{};
  op.Elem = idx;
  op.Count = e.IntValue;
  switch (e.Token) {
    case ntLiteral: case ntSignChar: case ntParenthesis: case ntPercentSign: case ntCurrency:
    case ntBlank: case ntEscaped:
      op.Kind = opText;
      return !e.TextValue.empty();
    case ntGroupSeparator: op.Kind = opThousandSep; return true;
    case ntDecimalPoint: op.Kind = opDecimalSep; return true;
    case ntYear: op.Kind = opYear; return true;
    case ntMonth: op.Kind = opMonth; return true;
    case ntDay: op.Kind = opDay; return true;
    case ntHour:
      op.Kind = opHour;
      // An hour element whose text is "AM" runs on the twelve-hour clock; EmitDateTimeOp reads
      // this flag.
      op.Flag = e.TextValue == "AM";
      return true;
    case ntMinute: op.Kind = opMinute; return true;
    case ntSecond: op.Kind = opSecond; return true;
    case ntSecondFraction: op.Kind = opSecondFraction; return true;
    case ntAmPm: op.Kind = opAmPm; return true;
    case ntDateTimeSeparator:
      // "/" and ":" are replaced by the separators of the settings when rendering; other
      // separators are copied as text.
      op.Kind = e.TextValue == "/" ? opDateSep : e.TextValue == ":" ? opTimeSep : opText;
      return true;
    case ntPadding: op.Kind = opPadding; return true;
    case ntGeneral:
    case ntTextPlaceholder:  // a number in a text-formatted cell still shows
      op.Kind = opGeneral;
      return true;
    default:
      return false;
  }
}

// Integer and decimal runs of a fixed or scientific mantissa over [first, last].
void CompileMantissa(const TsNumFormatElements& els, int first, int last, TRenderPlan& p) {
  // The first decimal point splits the runs; a later one is kept as an insert among the decimals.
  int point = -1;
  for (int i = first; i <= last; ++i)
    if (els[i].Token == ntDecimalPoint) {
      point = i;
      break;
    }
  p.HasPoint = point >= 0;
  for (int i = first; i <= last; ++i) {
    if (i == point) continue;
    const TsNumFormatElement& e = els[i];
    // Without a point everything belongs to the integer run.
    TDigitRun& run = (point < 0 || i < point) ? p.Int : p.Dec;
    if (IsPh(e.Token)) {
      if (e.Token == ntIntGrouped) p.Grouping = true;
      if (e.Token == ntDenomFixed) continue;
      PushFills(run, e);
      continue;
    }
    // A separator between integer placeholders only turns grouping on. One with no placeholder
    // behind it stays in the output as a character.
    if (e.Token == ntGroupSeparator && &run == &p.Int && !run.Fill.empty()) {
      bool phAfter = false;
      for (int j = i + 1; j <= last && (point < 0 || j < point); ++j)
        if (IsPh(els[j].Token)) phAfter = true;
      if (phAfter) {
        p.Grouping = true;
        continue;
      }
    }
    TRenderOp op;
    // The current fill count places the literal: after two positions it gets the number 2, which
    // is how EmitIntRun and EmitDecRun find its place.
    if (OpFor(e, i, op)) run.Inserts.emplace_back(static_cast<int32_t>(run.Fill.size()), op);
  }
}

}  // namespace

// Collects the section's flags first, then locates the digit pattern and its mode, and builds the
// op list last, because that list needs the final bounds of the pattern.
TRenderPlan CompileRenderPlan(const TsNumFormatSection& s) {
  TRenderPlan p;
  const TsNumFormatElements& els = s.Elements;
  const int n = static_cast<int>(els.size());
  p.Percent = s.Kind.Contains(skPercent);
  p.Scaled = s.Kind.Contains(skScaled);
  p.Factor = p.Scaled ? s.Factor : 1.0;
  p.HasDate = s.Kind.Contains(skDate);
  p.HasTime = s.Kind.Contains(skTime);
  p.HasElapsed = s.Kind.Contains(skElapsed);
  int fracDigits = 0;
  for (const auto& e : els) {
    if (e.Token == ntSecondFraction) fracDigits = std::max(fracDigits, std::min(e.IntValue, 3));
    // The first condition element with an operator wins; further ones are ignored.
    if (e.Token == ntCondition && !p.HasCondition && !e.TextValue.empty()) {
      p.HasCondition = true;
      p.CondValue = e.FloatValue;
      p.CondOp[0] = e.TextValue[0];
      p.CondOp[1] = e.TextValue.size() > 1 ? e.TextValue[1] : 0;
    }
    // The elements can set these flags even when the section's Kind does not.
    if (e.Token == ntMonth || e.Token == ntYear || e.Token == ntDay) p.HasDate = true;
    if (e.Token == ntHour || e.Token == ntMinute || e.Token == ntSecond ||
        e.Token == ntSecondFraction) {
      p.HasTime = true;
      // A negative letter count marks an elapsed unit, the convention EmitDateTimeOp follows.
      if (e.IntValue < 0) p.HasElapsed = true;
    }
  }
  // The unit in milliseconds that times are rounded to: without fraction digits whole seconds,
  // with two digits 10 ms.
  p.RoundMs = fracDigits == 0 ? 1000 : fracDigits == 1 ? 100 : fracDigits == 2 ? 10 : 1;

  // The one number pattern of the section: from its first to its last placeholder.
  int first = -1, last = -1;
  for (int i = 0; i < n; ++i)
    if (IsPh(els[i].Token)) {
      if (first < 0) first = i;
      last = i;
    }
  if (first >= 0) {
    // A point at the edge of the pattern is not a placeholder and would be left out of the range,
    // so it is pulled in here.
    bool pointInside = false;
    for (int i = first; i <= last; ++i)
      if (els[i].Token == ntDecimalPoint) pointInside = true;
    if (!pointInside && first > 0 && els[first - 1].Token == ntDecimalPoint &&
        IsDecPh(els[first].Token))
      --first;  // ".00"
    else if (!pointInside && last + 1 < n && els[last + 1].Token == ntDecimalPoint)
      ++last;  // "0."
    // Scientific: mantissa, then exponent letter, sign and digits.
    int x = last + 1;
    if (x + 2 < n && els[x].Token == ntExpChar && els[x + 1].Token == ntExpSign &&
        els[x + 2].Token == ntExpZero) {
      p.Mode = nmScientific;
      CompileMantissa(els, first, last, p);
      // CompileMantissa may have turned grouping on, but a mantissa is shown ungrouped.
      p.Grouping = false;
      p.ExpElem = x;
      p.ExpSign = els[x + 1].TextValue.empty() ? '+' : els[x + 1].TextValue[0];
      p.ExpDigits = std::clamp(els[x + 2].IntValue, 0, 10);
      // Moves the end over the exponent so that the op loop below skips it together with the
      // mantissa.
      last = x + 2;
    } else {
      // Placeholders count as numerator before the first slash and as denominator behind it. If
      // one of the three parts is absent, the pattern is treated as fixed.
      int slash = -1, numFirst = -1, numLast = -1, denFirst = -1;
      for (int i = first; i <= last; ++i) {
        if (els[i].Token == ntFractionSlash && slash < 0) slash = i;
        if (IsNumerPh(els[i].Token) && slash < 0) {
          if (numFirst < 0) numFirst = i;
          numLast = i;
        }
        if (IsDenomPh(els[i].Token) && slash >= 0 && denFirst < 0) denFirst = i;
      }
      if (slash >= 0 && numFirst >= 0 && denFirst >= 0) {
        p.Mode = nmFraction;
        // Literals before the last integer placeholder belong inside the integer run, later ones
        // to the gap before the numerator: the blank in "# ?/?" goes to IntGap.
        int lastIntPh = -1;
        for (int i = first; i < numFirst; ++i)
          if (IsIntPh(els[i].Token)) lastIntPh = i;
        for (int i = first; i < numFirst; ++i) {
          const TsNumFormatElement& e = els[i];
          TRenderOp op;
          if (IsIntPh(e.Token)) {
            if (e.Token == ntIntGrouped) p.Grouping = true;
            PushFills(p.Int, e);
          } else if (e.Token == ntGroupSeparator && i < lastIntPh) {
            p.Grouping = true;
          } else if (OpFor(e, i, op)) {
            if (i < lastIntPh) p.Int.Inserts.emplace_back(static_cast<int32_t>(p.Int.Fill.size()), op);
            else p.IntGap.push_back(op);
          }
        }
        for (int i = numFirst; i < slash; ++i) {
          const TsNumFormatElement& e = els[i];
          TRenderOp op;
          if (IsNumerPh(e.Token)) PushFills(p.Numer, e);
          else if (OpFor(e, i, op)) {
            if (i < numLast)
              p.Numer.Inserts.emplace_back(static_cast<int32_t>(p.Numer.Fill.size()), op);
            else
              p.NumerGap.push_back(op);
          }
        }
        int denDigits = 0;
        for (int i = slash + 1; i <= last; ++i) {
          const TsNumFormatElement& e = els[i];
          TRenderOp op;
          if (e.Token == ntDenomFixed) {
            if (e.IntValue > 0) p.FixedDenom = e.IntValue;
          } else if (IsDenomPh(e.Token)) {
            PushFills(p.Denom, e);
            denDigits += std::max(0, e.IntValue);
          } else if (i < denFirst && OpFor(e, i, op)) {
            p.DenomGap.push_back(op);
          }
        }
        // Fifteen digits at most keeps the power of ten computed below within 10^15; two "?" give
        // 100.
        denDigits = std::clamp(denDigits, 1, 15);
        p.MaxDenom = 1;
        for (int i = 0; i < denDigits; ++i) p.MaxDenom *= 10;
      } else {
        p.Mode = nmFixed;
        CompileMantissa(els, first, last, p);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    // The pattern becomes one op, and the literals inside it already sit in its runs. Elements
    // around it keep their own ops, so "$0" yields a text op and a number op.
    if (first >= 0 && i == first) {
      TRenderOp op;
      op.Kind = opNumber;
      p.Ops.push_back(op);
      // Continues behind the pattern, since the loop's own increment steps past last.
      i = last;
      continue;
    }
    TRenderOp op;
    if (OpFor(els[i], i, op)) {
      if (op.Kind == opGeneral) p.HasGeneral = true;
      p.Ops.push_back(op);
    }
  }
  return p;
}

}  // namespace nfdetail

}  // namespace orla
