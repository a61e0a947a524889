// Image headers from random bytes: every probe, alone and through the registry's search, stays
// inside the data and gives a usable size or none.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "orla/model/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::span<const uint8_t> bytes(data, size);
  for (int32_t hint = -1; hint < GetImageTypeCount(); ++hint) {
    int32_t w = 0, h = 0;
    double dx = 0, dy = 0;
    GetImageInfo(bytes, w, h, dx, dy, hint);
    double wi = 0, hi = 0;
    if (GetImageSizeInches(bytes, wi, hi, hint) >= 0 && (!std::isfinite(wi) || !std::isfinite(hi)))
      __builtin_trap();
  }
  return 0;
}
