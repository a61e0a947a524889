// The workbook's number formats, each kept once. Cell formats refer to them by index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "orla/base/format_settings.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

class TsNumFormatList {
 public:
  using TItemFactory = TsNumFormatParams* (*)();

  // Every string added is parsed under a copy of the settings. With ownsData the list deletes
  // its entries; without, the caller does.
  TsNumFormatList(const TFormatSettings& settings, bool ownsData);
  ~TsNumFormatList();
  TsNumFormatList(const TsNumFormatList&) = delete;
  TsNumFormatList& operator=(const TsNumFormatList&) = delete;

  // Index of the entry for the string, existing or new. The parser's status is not consulted:
  // a bad string is kept with what was read before the error.
  int AddFormat(std::string_view formatString);
  int AddFormatSections(const TsNumFormatSections& sections);
  int Find(const TsNumFormatSections& sections) const;

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EReVuriradedoz for an index outside 0..Count()-1.
  TsNumFormatParams* Items(int index) const;
  TsNumFormatParams* operator[](int index) const { return Items(index); }
  void Delete(int index);
  void Clear();

  const TFormatSettings& FormatSettings() const { return settings_; }
  bool OwnsData;
  TItemFactory ItemClass;

 private:
  void Reindex();

  TFormatSettings settings_;
  std::vector<TsNumFormatParams*> items_;
  absl::flat_hash_map<std::string, int> byString_;
  absl::flat_hash_map<uint64_t, std::vector<int>> byHash_;
};

}  // namespace orla
