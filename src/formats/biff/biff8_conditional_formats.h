// Conditional formats of a BIFF8 sheet: a CONDFMT record (the ranges) followed by one CF record
// per rule. The readers and writers are members of the BIFF8 reader and writer
// (biff8_conditional_formats.cpp); this holds what they share.
#pragma once

#include <cstdint>

#include "absl/container/flat_hash_map.h"

#include "orla/model/conditional_format.h"

namespace orla {

inline constexpr uint16_t kBiffIdCondFmt = 0x01B0;
inline constexpr uint16_t kBiffIdCF = 0x01B1;
// The later records of colour scales, data bars, icon sets and the newer rule kinds.
inline constexpr uint16_t kBiffIdCondFmt12 = 0x0879;
inline constexpr uint16_t kBiffIdCF12 = 0x087A;
inline constexpr uint16_t kBiffIdCFEx = 0x087B;

// The format a CONDFMT opened while its CF records come in.
struct TsBiff8PendingCF {
  bool Open = false;
  TsConditionalFormat Format;
  uint32_t Expected = 0;  // the rules the CONDFMT announced
  uint32_t Seen = 0;      // CF records read for it
  uint32_t BaseRow = 0, BaseCol = 0;  // the bounding range's top-left: the formulas' base
  size_t NotLoaded = 0;   // rules of the sheet not loaded (later kinds, damaged records)
  int32_t Priority = 0;   // the next rule's place in the sheet's order
  uint16_t Id = 0;        // of the open CONDFMT, which CFEX records name
  bool Is12 = false;      // the open format came from a CONDFMT12
  // The sheet's stored CONDFMT formats by id: their position in the sheet's list.
  absl::flat_hash_map<uint16_t, size_t> ById;
};

}  // namespace orla
