// Engineering functions: numbers between the binary, octal, decimal and hexadecimal forms
// (negative numbers as the ten-digit two's complement), comparisons to a step, bitwise
// operations on whole numbers below 2^48, the error function, and CONVERT between units of
// measure.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "orla/formula/args.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// ---- Bases ---------------------------------------------------------------------------------

// The forms have ten digits at most; a number whose top digit has the sign bit set is
// negative, as the two's complement of its bits: 10 bits binary, 30 octal, 40 hexadecimal.
struct TsRadix {
  int Base;
  int Bits;
};
constexpr TsRadix kBin{2, 10}, kOct{8, 30}, kHex{16, 40};
constexpr size_t kMaxDigits = 10;

// The text argument read in the radix: #NUM! for more than ten digits or a digit the radix
// lacks. A number argument reads as its decimal digits (BIN2DEC(1010) is 10); the empty text
// is 0.
bool ReadRadix(R& r, TsExprArgs a, TsRadix rx, int64_t& v) {
  if (a.empty()) return FailWith(r, errArgError);
  if (a[0].ResultType == rtError) return FailWith(r, a[0].ResError);
  std::string s;
  const TCell* c = a[0].ResultType == rtCell ? ArgToCell(a[0]) : nullptr;
  bool text = a[0].ResultType == rtString ||
              (a[0].ResultType == rtCell && (!c || c->ContentType == ctText));
  if (text) {
    s = ArgToString(a[0]);
  } else {
    // Its decimal digits, never an exponent form ("1E+20" has none to read).
    double x = ArgToFloat(a[0]);
    if (std::isnan(x)) return FailWith(r, errWrongType);
    if (x < 0.0 || x >= 1e10 || x != std::trunc(x)) return FailWith(r, errOverflow);
    s = std::to_string(static_cast<int64_t>(x));
  }
  if (s.size() > kMaxDigits) return FailWith(r, errOverflow);
  v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : 99;
    if (d >= rx.Base) return FailWith(r, errOverflow);
    v = v * rx.Base + d;
  }
  const int64_t half = int64_t{1} << (rx.Bits - 1);
  if (v >= half) v -= half * 2;
  return true;
}

// v written in the radix: #NUM! outside its range. A negative number takes all ten digits
// (places does not count for it); a positive one is padded with zeros to places, which must
// be 1 to 10 and leave room for the digits.
void WriteRadix(R& r, TsExprArgs a, size_t placesArg, TsRadix rx, int64_t v) {
  double places = 0.0;
  bool hasPlaces = HasArg(a, placesArg);
  if (hasPlaces) {
    if (!ArgNumber(r, a, placesArg, places)) return;
    places = std::trunc(places);
    if (places < 1.0 || places > static_cast<double>(kMaxDigits)) {
      r = ErrorResult(errOverflow);
      return;
    }
  }
  const int64_t half = int64_t{1} << (rx.Bits - 1);
  if (v < -half || v >= half) {
    r = ErrorResult(errOverflow);
    return;
  }
  uint64_t u = v < 0 ? static_cast<uint64_t>(v + half * 2) : static_cast<uint64_t>(v);
  size_t width = v < 0 ? kMaxDigits : hasPlaces ? static_cast<size_t>(places) : 1;
  std::string out;
  do {
    out.insert(out.begin(), "0123456789ABCDEF"[u % static_cast<uint64_t>(rx.Base)]);
    u /= static_cast<uint64_t>(rx.Base);
  } while (u);
  if (v >= 0 && hasPlaces && out.size() > width) {
    r = ErrorResult(errOverflow);
    return;
  }
  if (out.size() < width) out.insert(0, width - out.size(), '0');
  r = StringResult(std::move(out));
}

// BIN2DEC, OCT2DEC, HEX2DEC.
template <const TsRadix& From>
void FnToDecimal(R& r, TsExprArgs a, const TsEvalCall&) {
  int64_t v = 0;
  if (ReadRadix(r, a, From, v)) r = FloatResult(static_cast<double>(v));
}

// DEC2BIN, DEC2OCT, DEC2HEX(number [, places]): the number truncated.
template <const TsRadix& To>
void FnFromDecimal(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (!ArgNumber(r, a, 0, x)) return;
  x = std::trunc(x);
  // Beyond every range: refused before it is made an integer.
  if (std::fabs(x) > 1e15) {
    r = ErrorResult(errOverflow);
    return;
  }
  WriteRadix(r, a, 1, To, static_cast<int64_t>(x));
}

// BIN2HEX, HEX2BIN, ... (number [, places]): through the value, so that a negative number
// keeps its sign and must fit the target's range.
template <const TsRadix& From, const TsRadix& To>
void FnRadixToRadix(R& r, TsExprArgs a, const TsEvalCall&) {
  int64_t v = 0;
  if (ReadRadix(r, a, From, v)) WriteRadix(r, a, 1, To, v);
}

// ---- Comparisons and bits ------------------------------------------------------------------

// DELTA(a [, b]): 1 when a = b (b defaults to 0); GESTEP(a [, step]): 1 when a >= step.
template <bool Delta>
void FnCompare(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0, y = 0.0;
  if (!ArgNumber(r, a, 0, x) || !OptArgNumber(r, a, 1, 0.0, y)) return;
  r = FloatResult(Delta ? (x == y) : (x >= y));
}

constexpr double kBitLimit = 281474976710656.0;  // 2^48

// A truncated whole argument in [0, 2^48); #NUM! outside.
bool BitArg(R& r, TsExprArgs a, size_t i, uint64_t& v) {
  double x = 0.0;
  if (!ArgNumber(r, a, i, x)) return false;
  x = std::trunc(x);
  if (x < 0.0 || x >= kBitLimit) return FailWith(r, errOverflow);
  v = static_cast<uint64_t>(x);
  return true;
}

enum class BitOp : uint8_t { And, Or, Xor };

template <BitOp Op>
void FnBitwise(R& r, TsExprArgs a, const TsEvalCall&) {
  uint64_t x = 0, y = 0;
  if (!BitArg(r, a, 0, x) || !BitArg(r, a, 1, y)) return;
  uint64_t v = Op == BitOp::And ? (x & y) : Op == BitOp::Or ? (x | y) : (x ^ y);
  r = FloatResult(static_cast<double>(v));
}

// BITLSHIFT(n, shift) and BITRSHIFT(n, shift): a negative shift goes the other way. Shifts
// beyond 53 places and results of 2^48 or more are #NUM!.
template <bool Left>
void FnBitShift(R& r, TsExprArgs a, const TsEvalCall&) {
  uint64_t x = 0;
  double s = 0.0;
  if (!BitArg(r, a, 0, x) || !ArgNumber(r, a, 1, s)) return;
  s = std::trunc(s);
  if (std::fabs(s) > 53.0) {
    r = ErrorResult(errOverflow);
    return;
  }
  int shift = static_cast<int>(Left ? s : -s);
  if (shift < 0) {
    r = FloatResult(static_cast<double>(x >> -shift));
    return;
  }
  // x < 2^48 and shift <= 53: the result is checked before it could leave 64 bits.
  if (x != 0 && (shift >= 48 || (x >> (48 - shift)) != 0)) {
    r = ErrorResult(errOverflow);
    return;
  }
  r = FloatResult(static_cast<double>(x << shift));
}

// ---- Error function ------------------------------------------------------------------------

// ERF(upper) from 0, or ERF(lower, upper).
void FnErf(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (!ArgNumber(r, a, 0, x)) return;
  if (!HasArg(a, 1)) {
    r = FloatResult(std::erf(x));
    return;
  }
  double y = 0.0;
  if (ArgNumber(r, a, 1, y)) r = FloatResult(std::erf(y) - std::erf(x));
}

void FnErfc(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (ArgNumber(r, a, 0, x)) r = FloatResult(std::erfc(x));
}

// ---- Units ---------------------------------------------------------------------------------

enum class Quantity : uint8_t {
  Mass,
  Length,
  Time,
  Pressure,
  Force,
  Energy,
  Power,
  Magnetism,
  Temperature,
  Volume,
  Area,
  Information,
  Speed,
};

struct TsUnit {
  const char* Name;
  Quantity Kind;
  double Factor;  // in the quantity's base unit (temperatures convert by formula)
  // How often a metric prefix counts: 0 takes none, 2 for areas (km2), 3 for volumes.
  uint8_t PrefixPower;
  bool BinaryPrefix = false;  // also "ki", "Mi", ... (information)
};

// Definitions of the units in SI terms.
constexpr double kLbm = 453.59237;                // g
constexpr double kGravity = 9.80665;              // m/s^2
constexpr double kLbf = kLbm / 1000.0 * kGravity;  // N
constexpr double kInch = 0.0254;                  // m
constexpr double kFoot = 0.3048, kYard = 0.9144, kMile = 1609.344, kNauticalMile = 1852.0;
constexpr double kLightYear = 9460730472580800.0;  // Julian year at the speed of light
constexpr double kParsec = 3.0856775814913673e16;  // 648000/pi astronomical units
constexpr double kPoint = kInch / 72.0;
constexpr double kSurveyMile = 5280.0 * 1200.0 / 3937.0;
constexpr double kAtm = 101325.0;                  // Pa
constexpr double kHorsepower = 550.0 * kFoot * kLbf;  // W
constexpr double kUsGallon = 3.785411784;             // l
constexpr double kUsPint = kUsGallon / 8.0;
constexpr double kUkPint = 0.56826125;
constexpr double kTeaspoon = kUsGallon / 768.0;

constexpr double Sq(double x) { return x * x; }
constexpr double Cube(double x) { return x * x * x; }

// Mass in grams, length in metres, time in seconds, pressure in pascals, force in newtons,
// energy in joules, power in watts, magnetism in teslas, volume in litres, area in square
// metres, information in bits, speed in metres per second.
const TsUnit kUnits[] = {
    {"g", Quantity::Mass, 1.0, 1},
    {"sg", Quantity::Mass, kLbf / kFoot * 1000.0, 0},
    {"lbm", Quantity::Mass, kLbm, 0},
    {"u", Quantity::Mass, 1.66053906660e-24, 1},
    {"ozm", Quantity::Mass, kLbm / 16.0, 0},
    {"grain", Quantity::Mass, 0.06479891, 0},
    {"cwt", Quantity::Mass, 100.0 * kLbm, 0},
    {"shweight", Quantity::Mass, 100.0 * kLbm, 0},
    {"uk_cwt", Quantity::Mass, 112.0 * kLbm, 0},
    {"lcwt", Quantity::Mass, 112.0 * kLbm, 0},
    {"hweight", Quantity::Mass, 112.0 * kLbm, 0},
    {"stone", Quantity::Mass, 14.0 * kLbm, 0},
    {"ton", Quantity::Mass, 2000.0 * kLbm, 0},
    {"uk_ton", Quantity::Mass, 2240.0 * kLbm, 0},
    {"LTON", Quantity::Mass, 2240.0 * kLbm, 0},
    {"brton", Quantity::Mass, 2240.0 * kLbm, 0},

    {"m", Quantity::Length, 1.0, 1},
    {"mi", Quantity::Length, kMile, 0},
    {"Nmi", Quantity::Length, kNauticalMile, 0},
    {"in", Quantity::Length, kInch, 0},
    {"ft", Quantity::Length, kFoot, 0},
    {"yd", Quantity::Length, kYard, 0},
    {"ang", Quantity::Length, 1e-10, 1},
    {"ell", Quantity::Length, 45.0 * kInch, 0},
    {"ly", Quantity::Length, kLightYear, 1},
    {"parsec", Quantity::Length, kParsec, 1},
    {"pc", Quantity::Length, kParsec, 1},
    {"Picapt", Quantity::Length, kPoint, 0},
    {"Pica", Quantity::Length, kPoint, 0},
    {"pica", Quantity::Length, kInch / 6.0, 0},
    {"survey_mi", Quantity::Length, kSurveyMile, 0},

    {"yr", Quantity::Time, 365.25 * 86400.0, 0},
    {"day", Quantity::Time, 86400.0, 0},
    {"d", Quantity::Time, 86400.0, 0},
    {"hr", Quantity::Time, 3600.0, 0},
    {"mn", Quantity::Time, 60.0, 0},
    {"min", Quantity::Time, 60.0, 0},
    {"sec", Quantity::Time, 1.0, 1},
    {"s", Quantity::Time, 1.0, 1},

    {"Pa", Quantity::Pressure, 1.0, 1},
    {"p", Quantity::Pressure, 1.0, 1},
    {"atm", Quantity::Pressure, kAtm, 1},
    {"at", Quantity::Pressure, kAtm, 1},
    {"mmHg", Quantity::Pressure, 133.322387415, 1},
    {"psi", Quantity::Pressure, kLbf / Sq(kInch), 0},
    {"Torr", Quantity::Pressure, kAtm / 760.0, 0},

    {"N", Quantity::Force, 1.0, 1},
    {"dyn", Quantity::Force, 1e-5, 1},
    {"dy", Quantity::Force, 1e-5, 1},
    {"lbf", Quantity::Force, kLbf, 0},
    {"pond", Quantity::Force, kGravity / 1000.0, 1},

    {"J", Quantity::Energy, 1.0, 1},
    {"e", Quantity::Energy, 1e-7, 1},
    {"c", Quantity::Energy, 4.184, 1},
    {"cal", Quantity::Energy, 4.1868, 1},
    {"eV", Quantity::Energy, 1.602176634e-19, 1},
    {"ev", Quantity::Energy, 1.602176634e-19, 1},
    {"HPh", Quantity::Energy, kHorsepower * 3600.0, 0},
    {"hh", Quantity::Energy, kHorsepower * 3600.0, 0},
    {"Wh", Quantity::Energy, 3600.0, 1},
    {"wh", Quantity::Energy, 3600.0, 1},
    {"flb", Quantity::Energy, kFoot * kLbf, 0},
    {"BTU", Quantity::Energy, 1055.05585262, 0},
    {"btu", Quantity::Energy, 1055.05585262, 0},

    {"HP", Quantity::Power, kHorsepower, 0},
    {"h", Quantity::Power, kHorsepower, 0},
    {"PS", Quantity::Power, 75.0 * kGravity, 0},
    {"W", Quantity::Power, 1.0, 1},
    {"w", Quantity::Power, 1.0, 1},

    {"T", Quantity::Magnetism, 1.0, 1},
    {"ga", Quantity::Magnetism, 1e-4, 1},

    {"C", Quantity::Temperature, 0.0, 0},
    {"cel", Quantity::Temperature, 0.0, 0},
    {"F", Quantity::Temperature, 0.0, 0},
    {"fah", Quantity::Temperature, 0.0, 0},
    {"K", Quantity::Temperature, 0.0, 1},
    {"kel", Quantity::Temperature, 0.0, 1},
    {"Rank", Quantity::Temperature, 0.0, 0},
    {"Reau", Quantity::Temperature, 0.0, 0},

    {"tsp", Quantity::Volume, kTeaspoon, 0},
    {"tspm", Quantity::Volume, 0.005, 0},
    {"tbs", Quantity::Volume, 3.0 * kTeaspoon, 0},
    {"oz", Quantity::Volume, kUsPint / 16.0, 0},
    {"cup", Quantity::Volume, kUsPint / 2.0, 0},
    {"pt", Quantity::Volume, kUsPint, 0},
    {"us_pt", Quantity::Volume, kUsPint, 0},
    {"uk_pt", Quantity::Volume, kUkPint, 0},
    {"qt", Quantity::Volume, 2.0 * kUsPint, 0},
    {"uk_qt", Quantity::Volume, 2.0 * kUkPint, 0},
    {"gal", Quantity::Volume, kUsGallon, 0},
    {"uk_gal", Quantity::Volume, 8.0 * kUkPint, 0},
    {"l", Quantity::Volume, 1.0, 1},
    {"L", Quantity::Volume, 1.0, 1},
    {"lt", Quantity::Volume, 1.0, 1},
    {"ang3", Quantity::Volume, 1e-27, 3},
    {"ang^3", Quantity::Volume, 1e-27, 3},
    {"barrel", Quantity::Volume, 42.0 * kUsGallon, 0},
    {"bushel", Quantity::Volume, 35.23907016688, 0},
    {"ft3", Quantity::Volume, Cube(kFoot) * 1000.0, 0},
    {"ft^3", Quantity::Volume, Cube(kFoot) * 1000.0, 0},
    {"in3", Quantity::Volume, Cube(kInch) * 1000.0, 0},
    {"in^3", Quantity::Volume, Cube(kInch) * 1000.0, 0},
    {"ly3", Quantity::Volume, Cube(kLightYear) * 1000.0, 3},
    {"ly^3", Quantity::Volume, Cube(kLightYear) * 1000.0, 3},
    {"m3", Quantity::Volume, 1000.0, 3},
    {"m^3", Quantity::Volume, 1000.0, 3},
    {"mi3", Quantity::Volume, Cube(kMile) * 1000.0, 0},
    {"mi^3", Quantity::Volume, Cube(kMile) * 1000.0, 0},
    {"yd3", Quantity::Volume, Cube(kYard) * 1000.0, 0},
    {"yd^3", Quantity::Volume, Cube(kYard) * 1000.0, 0},
    {"Nmi3", Quantity::Volume, Cube(kNauticalMile) * 1000.0, 0},
    {"Nmi^3", Quantity::Volume, Cube(kNauticalMile) * 1000.0, 0},
    {"Picapt3", Quantity::Volume, Cube(kPoint) * 1000.0, 0},
    {"Picapt^3", Quantity::Volume, Cube(kPoint) * 1000.0, 0},
    {"Pica3", Quantity::Volume, Cube(kPoint) * 1000.0, 0},
    {"Pica^3", Quantity::Volume, Cube(kPoint) * 1000.0, 0},
    {"GRT", Quantity::Volume, 100.0 * Cube(kFoot) * 1000.0, 0},
    {"regton", Quantity::Volume, 100.0 * Cube(kFoot) * 1000.0, 0},
    {"MTON", Quantity::Volume, 40.0 * Cube(kFoot) * 1000.0, 0},

    {"uk_acre", Quantity::Area, 4840.0 * Sq(kYard), 0},
    {"us_acre", Quantity::Area, 43560.0 * Sq(kSurveyMile / 5280.0), 0},
    {"ang2", Quantity::Area, 1e-20, 2},
    {"ang^2", Quantity::Area, 1e-20, 2},
    {"ar", Quantity::Area, 100.0, 1},
    {"ft2", Quantity::Area, Sq(kFoot), 0},
    {"ft^2", Quantity::Area, Sq(kFoot), 0},
    {"ha", Quantity::Area, 10000.0, 0},
    {"in2", Quantity::Area, Sq(kInch), 0},
    {"in^2", Quantity::Area, Sq(kInch), 0},
    {"ly2", Quantity::Area, Sq(kLightYear), 2},
    {"ly^2", Quantity::Area, Sq(kLightYear), 2},
    {"m2", Quantity::Area, 1.0, 2},
    {"m^2", Quantity::Area, 1.0, 2},
    {"Morgen", Quantity::Area, 2500.0, 0},
    {"mi2", Quantity::Area, Sq(kMile), 0},
    {"mi^2", Quantity::Area, Sq(kMile), 0},
    {"Nmi2", Quantity::Area, Sq(kNauticalMile), 0},
    {"Nmi^2", Quantity::Area, Sq(kNauticalMile), 0},
    {"Picapt2", Quantity::Area, Sq(kPoint), 0},
    {"Picapt^2", Quantity::Area, Sq(kPoint), 0},
    {"Pica2", Quantity::Area, Sq(kPoint), 0},
    {"Pica^2", Quantity::Area, Sq(kPoint), 0},
    {"yd2", Quantity::Area, Sq(kYard), 0},
    {"yd^2", Quantity::Area, Sq(kYard), 0},

    {"bit", Quantity::Information, 1.0, 1, true},
    {"byte", Quantity::Information, 8.0, 1, true},

    {"admkn", Quantity::Speed, 6080.0 * kFoot / 3600.0, 0},
    {"kn", Quantity::Speed, kNauticalMile / 3600.0, 0},
    {"m/h", Quantity::Speed, 1.0 / 3600.0, 1},
    {"m/hr", Quantity::Speed, 1.0 / 3600.0, 1},
    {"m/s", Quantity::Speed, 1.0, 1},
    {"m/sec", Quantity::Speed, 1.0, 1},
    {"mph", Quantity::Speed, kMile / 3600.0, 0},
};

struct TsPrefix {
  const char* Name;
  int Exponent;  // of 10, or of 2 for the binary ones
  bool Binary;
};

// "e" is an older name of deka.
constexpr TsPrefix kPrefixes[] = {
    {"Y", 24, false},  {"Z", 21, false},  {"E", 18, false},  {"P", 15, false},
    {"T", 12, false},  {"G", 9, false},   {"M", 6, false},   {"k", 3, false},
    {"h", 2, false},   {"da", 1, false},  {"e", 1, false},   {"d", -1, false},
    {"c", -2, false},  {"m", -3, false},  {"u", -6, false},  {"n", -9, false},
    {"p", -12, false}, {"f", -15, false}, {"a", -18, false}, {"z", -21, false},
    {"y", -24, false}, {"ki", 10, true},  {"Mi", 20, true},  {"Gi", 30, true},
    {"Ti", 40, true},  {"Pi", 50, true},  {"Ei", 60, true},  {"Zi", 70, true},
    {"Yi", 80, true},
};

// A unit name as given: the unit with the power of ten (and of two) its prefix adds.
struct TsScaledUnit {
  const TsUnit* Unit = nullptr;
  int Pow10 = 0;
  int Pow2 = 0;
};

const TsUnit* FindUnit(std::string_view name) {
  static const auto* byName = [] {
    auto* m = new absl::flat_hash_map<std::string_view, const TsUnit*>();
    for (const TsUnit& u : kUnits) m->emplace(u.Name, &u);
    return m;
  }();
  auto it = byName->find(name);
  return it == byName->end() ? nullptr : it->second;
}

// Names are case-sensitive; a whole unit name wins over a prefix reading ("pc" is a parsec,
// "mm" a millimetre).
bool ParseUnit(std::string_view name, TsScaledUnit& out) {
  if ((out.Unit = FindUnit(name))) return true;
  for (const TsPrefix& p : kPrefixes) {
    std::string_view pn = p.Name;
    if (name.size() <= pn.size() || name.substr(0, pn.size()) != pn) continue;
    const TsUnit* u = FindUnit(name.substr(pn.size()));
    if (!u || u->PrefixPower == 0 || (p.Binary && !u->BinaryPrefix)) continue;
    out.Unit = u;
    (p.Binary ? out.Pow2 : out.Pow10) = p.Exponent * u->PrefixPower;
    return true;
  }
  return false;
}

// Temperatures go through degrees Celsius; each way keeps whole numbers whole where it can
// (100 C is 212 F).
double ToCelsius(std::string_view unit, double x) {
  if (unit == "F" || unit == "fah") return (x - 32.0) * 5.0 / 9.0;
  if (unit == "K" || unit == "kel") return x - 273.15;
  if (unit == "Rank") return (x - 491.67) * 5.0 / 9.0;
  if (unit == "Reau") return x * 1.25;
  return x;
}

double FromCelsius(std::string_view unit, double c) {
  if (unit == "F" || unit == "fah") return c * 9.0 / 5.0 + 32.0;
  if (unit == "K" || unit == "kel") return c + 273.15;
  if (unit == "Rank") return c * 9.0 / 5.0 + 491.67;
  if (unit == "Reau") return c / 1.25;
  return c;
}

// x times 10^e, dividing for a negative e: 10^-e is exact where 10^e is not.
double ScaleBy10(double x, int e) {
  static const std::array<double, 23> kPow = [] {
    std::array<double, 23> p{};
    p[0] = 1.0;
    for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10.0;
    return p;
  }();
  while (e > 22) x *= kPow[22], e -= 22;
  while (e < -22) x /= kPow[22], e += 22;
  return e >= 0 ? x * kPow[static_cast<size_t>(e)] : x / kPow[static_cast<size_t>(-e)];
}

// CONVERT(number, from, to): #N/A for an unknown unit or units of different quantities.
void FnConvert(R& r, TsExprArgs a, const TsEvalCall&) {
  if (!ReadyArgs(r, a, 3)) return;
  double x = 0.0;
  if (!ArgNumber(r, a, 0, x)) return;
  TsScaledUnit from, to;
  if (!ParseUnit(ArgToString(a[1]), from) || !ParseUnit(ArgToString(a[2]), to) ||
      from.Unit->Kind != to.Unit->Kind) {
    r = ErrorResult(errArgError);
    return;
  }
  if (from.Unit->Kind == Quantity::Temperature) {
    // Only kelvins take a prefix.
    double c = ToCelsius(from.Unit->Name, ScaleBy10(x, from.Pow10));
    r = FloatResult(ScaleBy10(FromCelsius(to.Unit->Name, c), -to.Pow10));
    return;
  }
  double v = from.Unit == to.Unit ? x : x * from.Unit->Factor / to.Unit->Factor;
  v = std::ldexp(ScaleBy10(v, from.Pow10 - to.Pow10), from.Pow2 - to.Pow2);
  r = FloatResult(v);
}

const TsFunctionHandlerEntry kEngineering[] = {
    {"BIN2DEC", FnToDecimal<kBin>},
    {"BIN2HEX", FnRadixToRadix<kBin, kHex>},
    {"BIN2OCT", FnRadixToRadix<kBin, kOct>},
    {"BITAND", FnBitwise<BitOp::And>},
    {"BITLSHIFT", FnBitShift<true>},
    {"BITOR", FnBitwise<BitOp::Or>},
    {"BITRSHIFT", FnBitShift<false>},
    {"BITXOR", FnBitwise<BitOp::Xor>},
    {"CONVERT", FnConvert},
    {"DEC2BIN", FnFromDecimal<kBin>},
    {"DEC2HEX", FnFromDecimal<kHex>},
    {"DEC2OCT", FnFromDecimal<kOct>},
    {"DELTA", FnCompare<true>},
    {"ERF", FnErf},
    {"ERFC", FnErfc},
    {"ERFC.PRECISE", FnErfc},
    {"ERF.PRECISE", FnErf},
    {"GESTEP", FnCompare<false>},
    {"HEX2BIN", FnRadixToRadix<kHex, kBin>},
    {"HEX2DEC", FnToDecimal<kHex>},
    {"HEX2OCT", FnRadixToRadix<kHex, kOct>},
    {"OCT2BIN", FnRadixToRadix<kOct, kBin>},
    {"OCT2DEC", FnToDecimal<kOct>},
    {"OCT2HEX", FnRadixToRadix<kOct, kHex>},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> EngineeringFunctionHandlers() { return kEngineering; }

}  // namespace orla
