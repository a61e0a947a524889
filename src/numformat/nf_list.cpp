/*
 * Keeps parsed number formats so that equal ones share one entry, known by its index. A string is
 * looked up by its spelling first, then parsed and looked up by the hash of its sections, so two
 * spellings that parse alike get the same index. items_ holds the entries and both maps hold
 * indexes into it, so the maps must change whenever an entry leaves.
 */
#include "orla/numformat/nf_list.h"

#include "orla/numformat/nf_parser.h"

namespace orla {

namespace {
TsNumFormatParams* NewParams() { return new TsNumFormatParams(); }
}  // namespace

TsNumFormatList::TsNumFormatList(const TFormatSettings& settings, bool ownsData)
    : OwnsData(ownsData), ItemClass(&NewParams), settings_(settings) {}

TsNumFormatList::~TsNumFormatList() { Clear(); }

int TsNumFormatList::AddFormat(std::string_view formatString) {
  if (auto it = byString_.find(absl::string_view(formatString.data(), formatString.size())); it != byString_.end()) return it->second;
  TsNumFormatParser parser(formatString, settings_);
  const int index = AddFormatSections(parser.Sections());
  byString_.emplace(std::string(formatString), index);
  return index;
}

int TsNumFormatList::AddFormatSections(const TsNumFormatSections& sections) {
  if (const int found = Find(sections); found >= 0) return found;
  TsNumFormatParams* p = ItemClass();
  p->SetSections(sections);
  const int index = static_cast<int>(items_.size());
  items_.push_back(p);
  byHash_[HashNumFormatSections(sections)].push_back(index);
  return index;
}

int TsNumFormatList::Find(const TsNumFormatSections& sections) const {
  // The hash only narrows the search; SectionsEqual decides, so formats whose hashes collide stay
  // separate.
  auto it = byHash_.find(HashNumFormatSections(sections));
  if (it == byHash_.end()) return -1;
  for (int index : it->second)  // ascending: the first equal entry wins
    if (items_[index]->SectionsEqual(sections)) return index;
  return -1;
}

TsNumFormatParams* TsNumFormatList::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EReVuriradedoz("List index (" + std::to_string(index) + ") out of bounds");
  return items_[index];
}

void TsNumFormatList::Delete(int index) {
  // A bad index raises here, before anything has changed.
  TsNumFormatParams* p = Items(index);
  if (OwnsData) delete p;
  items_.erase(items_.begin() + index);
  // Entries behind the removed one move down by one, so after Delete(1) the old index 2 is 1 and
  // both maps are stale.
  Reindex();
}

void TsNumFormatList::Clear() {
  if (OwnsData)
    for (size_t i = items_.size(); i-- > 0;) delete items_[i];
  items_.clear();
  byString_.clear();
  byHash_.clear();
}

void TsNumFormatList::Reindex() {
  byString_.clear();  // string lookups are only a shortcut; they refill as strings are added
  byHash_.clear();
  for (size_t i = 0; i < items_.size(); ++i)
    byHash_[HashNumFormatSections(items_[i]->Sections())].push_back(static_cast<int>(i));
}

}  // namespace orla
