#include "model/external_links.h"

namespace orla {

namespace {

bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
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
  for (size_t i = 0; i < docs_.size(); ++i)
    if (docs_[i].Target == target) return static_cast<int32_t>(i);
  return -1;
}

int32_t TsExternalLinks::Add(std::string_view target) {
  if (docs_.size() >= kMaxDocuments) return -1;
  docs_.push_back(TsExternalDocument{std::string(target), {}});
  return Count() - 1;
}

int32_t TsExternalLinks::FindOrAdd(std::string_view target) {
  int32_t i = Find(target);
  return i >= 0 ? i : Add(target);
}

int32_t TsExternalLinks::FindOrAddSheet(int32_t doc, std::string_view name) {
  TsExternalDocument* d = Document(doc);
  if (!d) return -1;
  for (size_t i = 0; i < d->Sheets.size(); ++i)
    if (SameAsciiNoCase(d->Sheets[i].Name, name)) return static_cast<int32_t>(i);
  if (d->Sheets.size() >= kMaxSheets) return -1;
  d->Sheets.push_back(TsExternalSheet{std::string(name), {}});
  return static_cast<int32_t>(d->Sheets.size() - 1);
}

const std::string* TsExternalLinks::SheetName(int32_t doc, int32_t sheet) const {
  const TsExternalDocument* d = Document(doc);
  if (!d || sheet < 0 || static_cast<size_t>(sheet) >= d->Sheets.size()) return nullptr;
  return &d->Sheets[static_cast<size_t>(sheet)].Name;
}

}  // namespace orla
