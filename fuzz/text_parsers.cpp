// The model's text parsers from random bytes: addresses, lengths, colours, numbers typed as
// text, fractions and rich-text keys. Each gives failure or the library's exception; what
// parses as an address prints and parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orla/model/addresses.h"
#include "orla/base/conversions.h"
#include "orla/model/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  uint32_t r1, c1, r2, c2;
  TsRelativeFlags flags;
  if (ParseCellStringFlags(text, r1, c1, flags)) {
    uint32_t r, c;
    TsRelativeFlags f2;
    if (!ParseCellStringFlags(GetCellString(r1, c1, flags), r, c, f2) || r != r1 || c != c1 ||
        f2 != flags)
      __builtin_trap();
  }
  ParseCellRangeStringFlags(text, r1, c1, r2, c2, flags);
  std::string s1, s2;
  if (ParseSheetCellRangeString(text, s1, s2, r1, c1, r2, c2, flags) && !s1.empty() &&
      c2 == kNoAddressIndex) {
    std::string t1, t2;
    uint32_t a, b, d, e;
    TsRelativeFlags f2;
    const std::string printed =
        GetSheetCellRangeString(s1, s2, r1, c1, r1, c1, flags, true);
    if (!ParseSheetCellRangeString(printed, t1, t2, a, b, d, e, f2) || t1 != s1 || a != r1 ||
        b != c1)
      __builtin_trap();
  }
  ParseSheetCellString(text, s1, r1, c1);
  ParseCellRowString(text, r1);
  ParseCellColString(text, c1);
  UnquoteStr(text);

  try {
    HTMLLengthStrToPts(text);
  } catch (const EReVuriradedoz&) {
  }
  HTMLColorStrToColor(text);
  double v;
  char dec, th;
  std::string warning;
  TryStrToFloatAuto(text, v, dec, th, warning);
  bool mixed;
  int digits;
  TryParseFractionText(text, v, mixed, digits);
  TsErrorValue err;
  TryStrToErrorValue(text, err);

  std::string plain;
  TsRichTextParams runs;
  try {
    StrToRichText(text, plain, runs);
    FixLineEndings(plain, runs);
  } catch (const EReVuriradedoz&) {
  }
  return 0;
}
