#include "model/types.h"

#include <iterator>

namespace orla {
// The cell record is the unit of memory of a sheet: keep it within 40 bytes.
static_assert(sizeof(TCell) <= 40, "TCell grew");

// ---- Error values --------------------------------------------------------------------------

namespace {
constexpr std::string_view kErrorTexts[] = {"",       "#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                            "#NAME?", "#NUM!",  "#N/A",    "<FMLA?>"};
}  // namespace

std::string GetErrorValueStr(TsErrorValue e) {
  if (static_cast<size_t>(e) < std::size(kErrorTexts))
    return std::string(kErrorTexts[static_cast<size_t>(e)]);
  return "#UNKNWON!";
}

bool TryStrToErrorValue(std::string_view text, TsErrorValue& e) {
  for (size_t i = 0; i < std::size(kErrorTexts); ++i) {
    if (text == kErrorTexts[i]) {
      e = static_cast<TsErrorValue>(i);
      return true;
    }
  }
  return false;
}

}  // namespace orla
