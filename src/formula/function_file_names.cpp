#include "formula/function_file_names.h"

#include <string>

#include <absl/container/flat_hash_map.h>

namespace orla {

namespace {

constexpr const char* kMs = nullptr;  // OpenDocument uses the plain name

const TsFunctionFileName kNames[] = {
    // Lookup and reference
    {"VLOOKUP", false, kMs, 102},
    {"HLOOKUP", false, kMs, 101},
    {"LOOKUP", false, kMs, 28},
    {"INDEX", false, kMs, 29},
    {"CHOOSE", false, kMs, 100},
    {"OFFSET", false, kMs, 78},
    {"INDIRECT", false, kMs, 148},
    {"ADDRESS", false, kMs, 219},
    {"ROWS", false, kMs, 76},
    {"COLUMNS", false, kMs, 77},
    {"AREAS", false, kMs, 75},
    {"TRANSPOSE", false, kMs, 83},
    // Logical
    {"IFERROR", false, kMs, -1},
    {"IFNA", true, kMs, -1},
    {"IFS", true, "COM.MICROSOFT.IFS", -1},
    {"SWITCH", true, "COM.MICROSOFT.SWITCH", -1},
    {"XOR", true, kMs, -1},
    // Conditional aggregates
    {"SUMIFS", false, kMs, -1},
    {"COUNTIFS", false, kMs, -1},
    {"AVERAGEIFS", false, kMs, -1},
    {"MAXIFS", true, "COM.MICROSOFT.MAXIFS", -1},
    {"MINIFS", true, "COM.MICROSOFT.MINIFS", -1},
    {"SUMPRODUCT", false, kMs, 228},
    {"SUBTOTAL", false, kMs, 344},
    {"AGGREGATE", true, "COM.MICROSOFT.AGGREGATE", -1},
    // Math
    {"ROUNDUP", false, kMs, 212},
    {"ROUNDDOWN", false, kMs, 213},
    {"TRUNC", false, kMs, 197},
    {"MROUND", false, kMs, -1},
    {"CEILING.MATH", true, "COM.MICROSOFT.CEILING.MATH", -1},
    {"FLOOR.MATH", true, "COM.MICROSOFT.FLOOR.MATH", -1},
    {"CEILING.PRECISE", true, "COM.MICROSOFT.CEILING.PRECISE", -1},
    {"FLOOR.PRECISE", true, "COM.MICROSOFT.FLOOR.PRECISE", -1},
    {"QUOTIENT", false, kMs, -1},
    {"GCD", false, kMs, -1},
    {"LCM", false, kMs, -1},
    {"RANDBETWEEN", false, kMs, -1},
    {"COMBIN", false, kMs, 276},
    {"PERMUT", false, kMs, 299},
    {"ATAN2", false, kMs, 97},
    {"SQRTPI", false, kMs, -1},
    {"FACTDOUBLE", false, kMs, -1},
    {"MULTINOMIAL", false, kMs, -1},
    {"ROMAN", false, kMs, 354},
    {"ARABIC", true, kMs, -1},
    {"BASE", true, kMs, -1},
    {"DECIMAL", true, kMs, -1},
    {"SUMX2MY2", false, kMs, 304},
    {"SUMX2PY2", false, kMs, 305},
    {"SUMXMY2", false, kMs, 303},
    {"MMULT", false, kMs, 165},
    {"MDETERM", false, kMs, 163},
    {"MINVERSE", false, kMs, 164},
    // Text
    {"FIND", false, kMs, 124},
    {"SEARCH", false, kMs, 82},
    {"PROPER", false, kMs, 114},
    {"CONCAT", true, "COM.MICROSOFT.CONCAT", -1},
    {"TEXTJOIN", true, "COM.MICROSOFT.TEXTJOIN", -1},
    {"CLEAN", false, kMs, 162},
    {"FIXED", false, kMs, 14},
    {"DOLLAR", false, kMs, 13},
    {"NUMBERVALUE", true, kMs, -1},
    {"UNICHAR", true, kMs, -1},
    {"UNICODE", true, kMs, -1},
    {"T", false, kMs, 130},
    {"N", false, kMs, 131},
    // Date and time
    {"EDATE", false, kMs, -1},
    {"EOMONTH", false, kMs, -1},
    {"NETWORKDAYS", false, kMs, -1},
    {"NETWORKDAYS.INTL", false, "COM.MICROSOFT.NETWORKDAYS.INTL", -1},
    {"WORKDAY", false, kMs, -1},
    {"WORKDAY.INTL", false, "COM.MICROSOFT.WORKDAY.INTL", -1},
    {"WEEKNUM", false, kMs, -1},
    {"ISOWEEKNUM", true, kMs, -1},
    {"YEARFRAC", false, kMs, -1},
    {"DAYS", true, kMs, -1},
    {"DAYS360", false, kMs, 220},
    // Information
    {"ISEVEN", false, kMs, -1},
    {"ISODD", false, kMs, -1},
    {"NA", false, kMs, 10},
    {"TYPE", false, kMs, 86},
    {"ISFORMULA", true, kMs, -1},
    {"FORMULATEXT", true, "FORMULA", -1},
    {"SHEET", true, kMs, -1},
    {"SHEETS", true, kMs, -1},
};

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

struct Maps {
  absl::flat_hash_map<std::string, const TsFunctionFileName*> byName, byOds;
};

const Maps& TheMaps() {
  static const Maps* maps = [] {
    auto* m = new Maps();
    for (const TsFunctionFileName& f : kNames) {
      m->byName.emplace(f.Name, &f);
      if (f.OdsName) m->byOds.emplace(f.OdsName, &f);
    }
    return m;
  }();
  return *maps;
}

const TsFunctionFileName* Find(const absl::flat_hash_map<std::string, const TsFunctionFileName*>& m,
                               std::string_view name) {
  // No listed name is longer; longer text is no need to copy.
  if (name.empty() || name.size() > 40) return nullptr;
  auto it = m.find(Upper(name));
  return it == m.end() ? nullptr : it->second;
}

bool StartsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace

std::span<const TsFunctionFileName> FunctionFileNames() { return kNames; }

const TsFunctionFileName* FindFunctionFileName(std::string_view name) {
  return Find(TheMaps().byName, name);
}

const TsFunctionFileName* FindFunctionByOdsName(std::string_view odsName) {
  return Find(TheMaps().byOds, odsName);
}

std::string_view StripFunctionPrefixes(std::string_view name) {
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view prefix : {"_xlfn.", "_xlws."}) {
      if (name.size() > prefix.size() && StartsWithNoCase(name, prefix)) {
        const char c = name[prefix.size()];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
          name.remove_prefix(prefix.size());
          stripped = true;
        }
      }
    }
  }
  return name;
}

}  // namespace orla
