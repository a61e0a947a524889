/*
 * Keeps the list of other workbooks and turns targets, sheet names and defined names into
 * positions in it. The target lookup leads to the lowest position holding a target, while the
 * per-document name indexes run parallel to the document list and share its positions. Those
 * indexes are filled on lookup: each remembers how many entries it has read and catches up with
 * entries appended directly since.
 */
#include "orla/model/external_links.h"

namespace orla {

namespace {

// Changes only the bytes a to z, whatever the locale, so other letters, such as accented ones,
// still compare by case.
std::string AsciiUpperKey(std::string_view s) {
  std::string k(s);
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return k;
}

}  // namespace

const TsExternalDocument* TsExternalLinks::Document(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &docs_[static_cast<size_t>(index)];
}

TsExternalDocument* TsExternalLinks::Document(int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  return &docs_[static_cast<size_t>(index)];
}

int32_t TsExternalLinks::Find(std::string_view target) const {
  auto it = byTarget_.find(std::string(target));
  return it == byTarget_.end() ? -1 : it->second;
}

// With documents 0 and 2 both on target A, moving 0 to B hands A over to 2, the next lowest
// position. The search must run before the target is overwritten, as it compares with the old one.
void TsExternalLinks::SetTarget(int32_t doc, std::string_view target) {
  TsExternalDocument* d = Document(doc);
  if (!d) return;
  auto it = byTarget_.find(d->Target);
  if (it != byTarget_.end() && it->second == doc) {
    byTarget_.erase(it);
    // Another document with the old target takes its place in the lookup.
    for (int32_t i = 0; i < Count(); ++i)
      if (i != doc && docs_[static_cast<size_t>(i)].Target == d->Target) {
        byTarget_.try_emplace(d->Target, i);
        break;
      }
  }
  d->Target = std::string(target);
  auto [pos, added] = byTarget_.try_emplace(d->Target, doc);
  // An earlier document takes the entry over from a later one, so the lowest position keeps
  // winning.
  if (!added && pos->second > doc) pos->second = doc;
}

int32_t TsExternalLinks::Add(std::string_view target) {
  if (docs_.size() >= kMaxDocuments) return -1;
  // Appending may move the documents in memory, so pointers obtained from Document before this can
  // go stale.
  docs_.push_back(TsExternalDocument{std::string(target), {}, {}});
  sheetIndex_.emplace_back();
  byTarget_.try_emplace(std::string(target), Count() - 1);
  return Count() - 1;
}

int32_t TsExternalLinks::FindOrAdd(std::string_view target) {
  int32_t i = Find(target);
  return i >= 0 ? i : Add(target);
}

int32_t TsExternalLinks::FindOrAddSheet(int32_t doc, std::string_view name) {
  TsExternalDocument* d = Document(doc);
  if (!d) return -1;
  SheetIndex& index = sheetIndex_[static_cast<size_t>(doc)];
  // Of sheets whose names differ only in ASCII case, the first keeps the entry.
  for (; index.Indexed < d->Sheets.size(); ++index.Indexed)
    index.ByName.try_emplace(AsciiUpperKey(d->Sheets[index.Indexed].Name),
                             static_cast<int32_t>(index.Indexed));
  std::string key = AsciiUpperKey(name);
  auto it = index.ByName.find(key);
  if (it != index.ByName.end()) return it->second;
  if (d->Sheets.size() >= kMaxSheets) return -1;
  d->Sheets.push_back(TsExternalSheet{std::string(name), {}});
  index.ByName.emplace(std::move(key), static_cast<int32_t>(d->Sheets.size() - 1));
  // The new sheet is already entered, so the next catch-up starts after it.
  index.Indexed = d->Sheets.size();
  return static_cast<int32_t>(d->Sheets.size() - 1);
}

const std::string* TsExternalLinks::SheetName(int32_t doc, int32_t sheet) const {
  const TsExternalDocument* d = Document(doc);
  if (!d || sheet < 0 || static_cast<size_t>(sheet) >= d->Sheets.size()) return nullptr;
  return &d->Sheets[static_cast<size_t>(sheet)].Name;
}

// The caller must have checked doc; it is not tested here.
void TsExternalLinks::IndexNames(int32_t doc) const {
  const TsExternalDocument& d = docs_[static_cast<size_t>(doc)];
  SheetIndex& index = sheetIndex_[static_cast<size_t>(doc)];
  for (; index.NamesIndexed < d.Names.size(); ++index.NamesIndexed)
    index.NamesByName.try_emplace(AsciiUpperKey(d.Names[index.NamesIndexed].Name),
                                  static_cast<int32_t>(index.NamesIndexed));
}

int32_t TsExternalLinks::FindName(int32_t doc, std::string_view name) const {
  if (!Document(doc)) return -1;
  IndexNames(doc);
  const SheetIndex& index = sheetIndex_[static_cast<size_t>(doc)];
  auto it = index.NamesByName.find(AsciiUpperKey(name));
  return it == index.NamesByName.end() ? -1 : it->second;
}

int32_t TsExternalLinks::FindOrAddName(int32_t doc, std::string_view name) {
  int32_t i = FindName(doc, name);
  // FindName gives -1 for a missing document as well as a missing name; only the latter may go on
  // to append.
  if (i >= 0 || !Document(doc)) return i;
  TsExternalDocument& d = docs_[static_cast<size_t>(doc)];
  if (d.Names.size() >= kMaxNames) return -1;
  d.Names.push_back(TsExternalName{std::string(name), {}});
  IndexNames(doc);
  return static_cast<int32_t>(d.Names.size() - 1);
}

void TsExternalLinks::Clear() {
  docs_.clear();
  byTarget_.clear();
  sheetIndex_.clear();
}

}  // namespace orla
