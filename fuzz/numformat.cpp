// Number-format codes from random bytes: the parser sets a status and never raises; a code it
// accepts renders hostile values, and its written form parses again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"

// Takes the whole input as one format code and drives it through parse, print, reparse and render.
// No result is compared, so a run fails only by a crash, a sanitizer report or an escaping
// exception.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::string code(reinterpret_cast<const char*>(data), size);
  const TFormatSettings& fs = DefaultFormatSettings();
  TsNumFormatParser parser(code, fs);
  if (parser.Status() != 0) return 0;
  // Printed before TakeSections below takes the sections out of the parser.
  const std::string written = parser.GetFormatString();
  TsNumFormatParser again(written, fs);
  const TsNumFormatParams params(parser.TakeSections());
  // Both zeros, the smallest subnormal, infinities and NaN are here; 1e20 lies beyond the 64-bit
  // integer range.
  static const double kValues[] = {0.0,
                                   -0.0,
                                   1.5,
                                   -1234.5678,
                                   45000.25,
                                   -36522.0,
                                   1e20,
                                   -1e300,
                                   5e-324,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN()};
  std::string out;
  for (double v : kValues) {
    // The render call appends, so without this the twelve results would pile up.
    out.clear();
    AppendFormattedValue(out, v, &params, fs);
  }
  return 0;
}
