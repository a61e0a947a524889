// Defined names of a workbook: named ranges and named formulas, global or local to a sheet.
// The workbook owns the list (TsWorkbook::DefinedNames); lookups by name go through a hash
// index, so loading and resolving many names stays linear.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orla {

class TsCompiledFormula;

struct TsDefinedName {
  std::string Name;
  int32_t Scope = -1;       // -1: the whole workbook, else the index of its sheet
  std::string Formula;      // A1 text without "=", as given or rebuilt after sheet changes
  bool Hidden = false;
  std::string Comment;
  // The parsed form; nullptr when the text does not parse (the name then gives #NAME?).
  std::shared_ptr<TsCompiledFormula> Parsed;
};

// Longest name accepted (the common file formats allow 255 characters).
inline constexpr size_t kMaxDefinedNameLength = 255;

// Empty when the name is valid, else why it is not: empty, too long, a character that no
// name may hold (spaces, operators), a bad first character, or text that reads as a cell
// address (A1, R1C1) or a boolean.
std::string DefinedNameProblem(std::string_view name);

// The list: names in the order they were added, unique per scope without regard to case.
class TsDefinedNames {
 public:
  size_t Count() const { return names_.size(); }
  bool Empty() const { return names_.empty(); }
  const TsDefinedName& At(size_t i) const { return names_[i]; }
  TsDefinedName& MutableAt(size_t i) { return names_[i]; }
  const std::vector<TsDefinedName>& Items() const { return names_; }

  // Index of the name in exactly this scope, -1 when there is none.
  int32_t IndexOf(std::string_view name, int32_t scope) const;
  // The name as a formula of the sheet sees it: the sheet's own before the global one.
  int32_t Resolve(std::string_view name, int32_t sheet) const;

  // Raises EReVuriradedoz for an invalid name or one the scope has already.
  size_t Add(TsDefinedName name);
  void Remove(size_t index);
  void Clear();
  // After sheet index was removed: its local names go, later scopes move down by one.
  void SheetRemoved(int32_t sheet);

 private:
  struct Key {
    std::string Folded;
    int32_t Scope;
    bool operator==(const Key&) const = default;
    template <class H>
    friend H AbslHashValue(H h, const Key& k) {
      return H::combine(std::move(h), k.Folded, k.Scope);
    }
  };
  void Reindex();
  static std::string Fold(std::string_view name);
  int32_t Find(const std::string& folded, int32_t scope) const;

  std::vector<TsDefinedName> names_;
  absl::flat_hash_map<Key, size_t> index_;
};

}  // namespace orla
