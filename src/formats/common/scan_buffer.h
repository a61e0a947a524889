// The growing buffer the readers' row scanners read a part into, piece by piece, and the line
// count expat keeps of what is scanned without it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "orla/base/streams.h"

namespace orla::xml_scan {

// Line breaks as expat counts them: LF, CR LF and a lone CR. Counted pieces end at a unit's
// start, never between a CR and its LF.
inline uint64_t ExpatLineBreaks(const char* b, const char* e) {
  uint64_t n = static_cast<uint64_t>(std::count(b, e, '\n'));
  if (std::memchr(b, '\r', static_cast<size_t>(e - b)))
    for (const char* p = b; p < e; ++p)
      if (*p == '\r' && (p + 1 == e || p[1] != '\n')) ++n;
  return n;
}

// Appends the next piece of the stream to buf (len bytes used of cap): at least step bytes
// and as many as it holds already, so a long unit is not scanned anew more than a few times.
// False at the stream's end.
inline bool ReadNextPiece(TStream& in, std::unique_ptr<char[]>& buf, size_t& len, size_t& cap,
                          size_t step) {
  const size_t want = std::max(step, len);
  if (cap - len < want) {
    const size_t grownCap = std::max(cap * 2, len + want);
    std::unique_ptr<char[]> grown(new char[grownCap]);
    if (len) std::memcpy(grown.get(), buf.get(), len);
    buf = std::move(grown);
    cap = grownCap;
  }
  const int64_t n = in.Read(buf.get() + len, static_cast<int64_t>(want));
  if (n <= 0) return false;
  len += static_cast<size_t>(n);
  return true;
}

}  // namespace orla::xml_scan
