#include "orla/model/font_metrics.h"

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

}  // namespace

double DigitWidthEm(std::string_view fontName) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\'' || c == '"'; };
  while (!fontName.empty() && blank(fontName.front())) fontName.remove_prefix(1);
  while (!fontName.empty() && blank(fontName.back())) fontName.remove_suffix(1);
  for (const TDigitWidth& d : kDigitWidths)
    if (SameText(fontName, d.Name)) return d.Em;
  return kFallbackDigitWidthEm;
}

}  // namespace orla
