// Header/footer code strings: parse with and without fonts, rebuild, and check that a
// rebuilt string without fonts reads back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/model/header_footer_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TsHeaderFooterFont def("Arial", 10, {}, 0);
  TsHeaderFooterFontList fonts;
  TsHeaderFooterParser withFonts(text, &fonts, &def);
  std::string rebuilt = withFonts.BuildHeaderFooter();
  TsHeaderFooterParser again(rebuilt, &fonts, &def);
  again.BuildHeaderFooter();

  TsHeaderFooterParser plain(text);
  std::string once = plain.BuildHeaderFooter();
  TsHeaderFooterParser reread(once);
  if (reread.BuildHeaderFooter() != once) __builtin_trap();
  return 0;
}
