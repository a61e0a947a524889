/*
 * Checks defined names and keeps them in a vector, beside a hash map from case-folded name and
 * scope to the position in that vector. Adding validates first, then claims the key, then appends,
 * so a refused name leaves both containers as they were. Lookups fold their text the same way
 * before they ask the map. Removing entries shifts positions, so the map is then rebuilt from the
 * vector.
 */
#include "orla/model/defined_names.h"

#include <unicode/unistr.h>

#include "orla/base/exceptions.h"
#include "orla/model/addresses.h"

namespace orla {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "R", "C", "R1", "C2", "RC", "R1C1", "r[...]" style texts read as R1C1 references.
bool ReadsAsR1C1(std::string_view s) {
  // Both halves are optional, so "R2C" matches too; "Rate" stops at "a" with i = 1 and stays
  // usable as a name.
  size_t i = 0;
  auto digits = [&] {
    while (i < s.size() && IsDigit(s[i])) ++i;
  };
  if (i < s.size() && (s[i] == 'R' || s[i] == 'r')) {
    ++i;
    digits();
  }
  if (i < s.size() && (s[i] == 'C' || s[i] == 'c')) {
    ++i;
    digits();
  }
  return i > 0 && i == s.size();
}

}  // namespace

std::string DefinedNameProblem(std::string_view name) {
  if (name.empty()) return "A defined name cannot be empty.";
  if (name.size() > kMaxDefinedNameLength) {
    std::string msg = "A defined name has at most ";
    msg += std::to_string(kMaxDefinedNameLength);
    msg += " characters.";
    return msg;
  }
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  quoted.append(name);
  quoted += '"';
  const char first = name.front();
  // Bytes from 0x80 up belong to UTF-8 sequences of non-ASCII characters and pass unexamined. The
  // cast matters where char is signed: such a byte would be negative and count as below 0x80.
  if (!IsAsciiLetter(first) && first != '_' && first != '\\' &&
      static_cast<unsigned char>(first) < 0x80)
    return quoted + " is not a valid defined name: it must start with a letter, \"_\" or \"\\\".";
  for (char c : name) {
    if (IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '\\' || c == '?' ||
        static_cast<unsigned char>(c) >= 0x80)
      continue;
    return quoted + " is not a valid defined name: it holds \"" + std::string(1, c) + "\".";
  }
  uint32_t row, col;
  if (ParseCellString(name, row, col) || ReadsAsR1C1(name))
    return quoted + " is not a valid defined name: it reads as a cell address.";
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (upper == "TRUE" || upper == "FALSE")
    return quoted + " is not a valid defined name: it reads as a boolean.";
  return {};
}

// Full case folding may change the length: "ß" becomes "ss", so "Maße" and "MASSE" give one key.
std::string TsDefinedNames::Fold(std::string_view name) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

int32_t TsDefinedNames::Find(const std::string& folded, int32_t scope) const {
  auto it = index_.find(Key{folded, scope});
  return it == index_.end() ? -1 : static_cast<int32_t>(it->second);
}

int32_t TsDefinedNames::IndexOf(std::string_view name, int32_t scope) const {
  if (names_.empty()) return -1;
  // Any negative scope means the workbook, matching Add, which stores it as -1.
  return Find(Fold(name), scope < 0 ? -1 : scope);
}

int32_t TsDefinedNames::Resolve(std::string_view name, int32_t sheet) const {
  if (names_.empty()) return -1;
  std::string folded = Fold(name);
  if (sheet >= 0)
    if (int32_t i = Find(folded, sheet); i >= 0) return i;
  return Find(folded, -1);
}

size_t TsDefinedNames::Add(TsDefinedName name) {
  if (std::string problem = DefinedNameProblem(name.Name); !problem.empty())
    throw EReVuriradedoz(problem);
  if (name.Scope < 0) name.Scope = -1;
  // names_.size() is the position the push_back below will fill; on a duplicate, try_emplace
  // changes nothing.
  auto [it, added] = index_.try_emplace(Key{Fold(name.Name), name.Scope}, names_.size());
  if (!added) {
    std::string msg = "Duplicate defined name \"";
    msg += name.Name;
    msg += "\" in ";
    if (name.Scope < 0) {
      msg += "the workbook";
    } else {
      msg += "sheet ";
      msg += std::to_string(name.Scope + 1);
    }
    msg += '.';
    throw EReVuriradedoz(msg);
  }
  names_.push_back(std::move(name));
  return names_.size() - 1;
}

void TsDefinedNames::Remove(size_t index) {
  if (index >= names_.size()) return;
  names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(index));
  Reindex();
}

void TsDefinedNames::Clear() {
  names_.clear();
  index_.clear();
}

// Removing sheet 1 drops scope 1, turns scope 2 into 1 and leaves 0 and -1 alone. If no scope
// matched or moved, positions and keys are unchanged and the index stays as it is.
void TsDefinedNames::SheetRemoved(int32_t sheet) {
  bool changed = false;
  std::vector<TsDefinedName> kept;
  kept.reserve(names_.size());
  for (TsDefinedName& n : names_) {
    if (n.Scope == sheet) {
      changed = true;
      continue;
    }
    if (n.Scope > sheet) {
      --n.Scope;
      changed = true;
    }
    kept.push_back(std::move(n));
  }
  names_ = std::move(kept);
  if (changed) Reindex();
}

void TsDefinedNames::Reindex() {
  index_.clear();
  index_.reserve(names_.size());
  for (size_t i = 0; i < names_.size(); ++i)
    index_[Key{Fold(names_[i].Name), names_[i].Scope}] = i;
}

}  // namespace orla
