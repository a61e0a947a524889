// The shared-string table of a BIFF8 workbook, decoded once into one compact pool.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orla/formats/biff/biff8_strings.h"
#include "orla/model/types.h"

namespace orla {

class TBiff8SST {
 public:
  // Reads the SST record whose data are [begin, end) of stream and the CONTINUE records after
  // it. The strings stop at the unique count or where the data end between two strings,
  // whichever comes first; a string cut inside raises.
  void Read(std::span<const uint8_t> stream, size_t begin, size_t end);

  bool Loaded() const { return loaded_; }
  uint32_t Count() const { return static_cast<uint32_t>(offsets_.size()) - 1; }
  std::string_view Text(uint32_t index) const {
    return std::string_view(pool_).substr(offsets_[index], offsets_[index + 1] - offsets_[index]);
  }
  // The string's formatting runs (empty span without).
  std::span<const TsRichTextParam> Runs(uint32_t index) const;

 private:
  struct RunSlice {
    uint32_t String, First, Count;
  };
  bool loaded_ = false;
  std::string pool_;                    // every string's UTF-8 bytes, one after the other
  std::vector<uint32_t> offsets_{0};    // string i is pool_[offsets_[i], offsets_[i+1])
  std::vector<TsRichTextParam> runs_;   // the runs of all formatted strings
  std::vector<RunSlice> runSlices_;     // by ascending string index
};

}  // namespace orla
