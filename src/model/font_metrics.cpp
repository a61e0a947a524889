/*
 * Turns a font name and point size into a digit width in whole twips, from the installed measurer
 * if it gives a usable advance, else from a built-in table. Measured widths are cached by trimmed
 * name and size, and one mutex guards both cache and measurer. Both routes end in the same
 * rounding.
 */
#include "orla/model/font_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "orla/base/text.h"

namespace orla {

namespace {

struct TDigitWidth {
  std::string_view Name;
  double Em;
};

// Advance widths of "0" from the fonts' metrics (units per em 2048 unless noted).
constexpr TDigitWidth kDigitWidths[] = {
    {"calibri", 1038 / 2048.0},        {"carlito", 1038 / 2048.0},
    {"arial", 1139 / 2048.0},          {"liberation sans", 1139 / 2048.0},
    {"arimo", 1139 / 2048.0},          {"helvetica", 0.556},
    {"nimbus sans", 0.556},            {"nimbus sans l", 0.556},
    {"times new roman", 0.5},          {"liberation serif", 0.5},
    {"tinos", 0.5},                    {"times", 0.5},
    {"nimbus roman", 0.5},             {"cambria", 0.517},
    {"caladea", 0.517},                {"courier new", 1229 / 2048.0},
    {"liberation mono", 1229 / 2048.0}, {"cousine", 1229 / 2048.0},
    {"courier", 0.6},                  {"nimbus mono ps", 0.6},
    {"noto mono", 1229 / 2048.0},      {"verdana", 1302 / 2048.0},
    {"tahoma", 0.546},                 {"dejavu sans", 1303 / 2048.0},
    {"dejavu serif", 1303 / 2048.0},   {"dejavu sans mono", 1233 / 2048.0},
};

// Strips quotes as well as blanks; the result is a view into the caller's characters, so it lives
// no longer than they do.
std::string_view Trimmed(std::string_view fontName) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\'' || c == '"'; };
  while (!fontName.empty() && blank(fontName.front())) fontName.remove_prefix(1);
  while (!fontName.empty() && blank(fontName.back())) fontName.remove_suffix(1);
  return fontName;
}

// The measurer and what it measured: a workbook converts widths often, fonts are few.
struct TMeasured {
  std::mutex Lock;
  TDigitAdvanceMeasure Measure = nullptr;
  std::map<std::pair<std::string, double>, double> Twips;
};

TMeasured& Measured() {
  static TMeasured m;
  return m;
}

// An advance in twips to whole twips: in 1/64 steps first, then halves down.
double WholeTwips(double advance) {
  // Carlito at 11 points: 1038 / 2048 * 220 = 111.504 becomes 7136 steps (111.5), and (7136 + 31)
  // / 64 gives 111; rounding 111.504 directly would give 112.
  const int64_t steps = std::llround(advance * 64.0);
  return static_cast<double>(std::max<int64_t>((steps + 31) / 64, 1));
}

}  // namespace

void SetDigitAdvanceMeasure(TDigitAdvanceMeasure measure) {
  TMeasured& m = Measured();
  std::lock_guard<std::mutex> guard(m.Lock);
  m.Measure = measure;
  // Cached widths, remembered failures included, belong to the previous measurer.
  m.Twips.clear();
}

double DigitWidthTwips(std::string_view fontName, double points) {
  // A size no font has (none, negative, absurd) is measured as the nearest one that is.
  points = std::isfinite(points) && points > 0 ? std::clamp(points, 0.1, 4000.0) : 10.0;
  fontName = Trimmed(fontName);
  TMeasured& m = Measured();
  {
    std::lock_guard<std::mutex> guard(m.Lock);
    if (m.Measure && !fontName.empty()) {
      auto key = std::make_pair(std::string(fontName), points);
      auto it = m.Twips.find(key);
      if (it == m.Twips.end()) {
        // Runs with the lock held, and the mutex is not recursive: a measurer that calls back into
        // DigitWidthTwips or SetDigitAdvanceMeasure would deadlock.
        const double px = m.Measure(fontName, points * 20.0);
        // 0 records a failed measurement, so the family is not tried again at this size; it cannot
        // be mistaken for a width, as WholeTwips gives at least 1.
        it = m.Twips.emplace(std::move(key), std::isfinite(px) && px > 0 ? WholeTwips(px) : 0.0).first;
      }
      if (it->second > 0) return it->second;
    }
  }
  return WholeTwips(DigitWidthEm(fontName) * points * 20.0);
}

double DigitWidthEm(std::string_view fontName) {
  fontName = Trimmed(fontName);
  for (const TDigitWidth& d : kDigitWidths)
    if (SameText(fontName, d.Name)) return d.Em;
  return kFallbackDigitWidthEm;
}

}  // namespace orla
