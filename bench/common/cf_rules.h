// The conditional-format rule the benches fill sheets with: the cell's value above a number,
// shown in one of 50 font colours, so that rules differ as they do in real sheets.
#pragma once

#include <cstdint>
#include <string>

#include "orla/model/conditional_format.h"

namespace orla {

inline TsCFRule GreaterThanRule(int64_t i) {
  TsCFRule r;
  r.Kind = cfrCellValue;
  r.Operator = cfoGreater;
  r.Formulas = {std::to_string(i % 100)};
  r.Priority = static_cast<int32_t>(i);
  r.Format.Fields = {dffFontColor};
  r.Format.FontColor = static_cast<TsColor>(i % 50);
  return r;
}

}  // namespace orla
