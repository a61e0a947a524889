// The worksheet functions of the binary formats that the formula engine does not calculate:
// their numbers in function tokens, so that formulas calling them are read and written with
// their names kept.
#pragma once

#include <cstdint>
#include <string_view>

namespace orla {

struct TsBiffFunction {
  uint16_t Code;
  const char* Name;
  uint8_t MinArgs, MaxArgs;  // equal: a fixed count (tFunc), else tFuncVar
};

// nullptr when the table has no function of this number (name: ASCII case-insensitive).
const TsBiffFunction* BiffFunctionByCode(uint16_t code);
const TsBiffFunction* BiffFunctionByName(std::string_view name);

// "_xlfn.IFERROR" and the other functions this format writes with the "_xlfn." prefix though
// the newer formats know them by their plain names (ASCII case-insensitive).
bool IsBiffPrefixedBaseFunction(std::string_view name);

// The function number of a call of a function the format lacks: the first argument names it
// (a NAME flagged as function, or an add-in EXTERNNAME).
inline constexpr uint16_t kBiffAddInFunction = 255;

}  // namespace orla
