// The other workbooks a workbook's formulas refer to: each one's target (a URL or file name as
// the file gave it), the sheets referred to, and the values the file cached for their cells.
// Formulas that refer to them are kept and printed back, never recalculated: the values of
// another workbook are only what the file carried.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orla/model/types.h"

namespace orla {

enum TsExternalValueKind : uint8_t { evEmpty, evNumber, evString, evBoolean, evError };

// One cell value of another workbook, as the file cached it.
struct TsExternalCell {
  uint32_t Row = 0, Col = 0;
  TsExternalValueKind Kind = evEmpty;
  double Number = 0.0;        // evNumber; evBoolean 0 or 1
  TsErrorValue Error = errOK;  // evError
  std::string Text;           // evString
};

struct TsExternalSheet {
  std::string Name;
  std::vector<TsExternalCell> Cells;  // in the order the file gave them
};

// A defined name of another workbook that formulas use: its formula as the file gave it
// (kept for writing back; never evaluated here), empty when unknown.
struct TsExternalName {
  std::string Name;
  std::string RefersTo;
};

struct TsExternalDocument {
  std::string Target;
  std::vector<TsExternalSheet> Sheets;
  std::vector<TsExternalName> Names;  // in the order the file gave them
};

class TsExternalLinks {
 public:
  // Hostile files cannot make the lists grow without bound: beyond these, lookups that would
  // add return -1.
  static constexpr size_t kMaxDocuments = 4096;
  static constexpr size_t kMaxSheets = 4096;
  static constexpr size_t kMaxNames = 65535;

  bool Empty() const { return docs_.empty(); }
  int32_t Count() const { return static_cast<int32_t>(docs_.size()); }
  // nullptr outside the list. Sheets may be appended through it; the target changes through
  // SetTarget.
  const TsExternalDocument* Document(int32_t index) const;
  TsExternalDocument* Document(int32_t index);
  // Index of the document with exactly this target, -1 when there is none.
  int32_t Find(std::string_view target) const;
  // Changes a document's target (keeps the lookup by target right).
  void SetTarget(int32_t doc, std::string_view target);
  // Appends a document (also one whose target another already has: the file formats index
  // their lists by position); -1 beyond the limit.
  int32_t Add(std::string_view target);
  // Find, else Add.
  int32_t FindOrAdd(std::string_view target);
  // Index of the named sheet in the document (ASCII letters compare without case), added when
  // new; -1 for no such document or beyond the limit.
  int32_t FindOrAddSheet(int32_t doc, std::string_view name);
  const std::string* SheetName(int32_t doc, int32_t sheet) const;
  // Index of the document's name (ASCII letters compare without case), added when new; -1
  // for no such document or beyond the limit. Readers may also append to Names directly.
  int32_t FindOrAddName(int32_t doc, std::string_view name);
  // Index of the document's name, -1 when it has none such.
  int32_t FindName(int32_t doc, std::string_view name) const;
  void Clear();

 private:
  // Lookups stay constant-time however many documents and sheets a file lists. Sheets are
  // indexed lazily: readers append to a document's sheets directly.
  struct SheetIndex {
    absl::flat_hash_map<std::string, int32_t> ByName;  // ASCII letters upper-cased
    size_t Indexed = 0;
    absl::flat_hash_map<std::string, int32_t> NamesByName;
    size_t NamesIndexed = 0;
  };
  void IndexNames(int32_t doc) const;
  std::vector<TsExternalDocument> docs_;
  absl::flat_hash_map<std::string, int32_t> byTarget_;  // the first document of each target
  mutable std::vector<SheetIndex> sheetIndex_;
};

}  // namespace orla
