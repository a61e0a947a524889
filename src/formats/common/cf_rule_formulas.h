// The formula a conditional-format rule stands for when a format knows only formula rules or
// wants one beside the rule's kind (text, blanks, errors, dates).
#pragma once

#include <string>

#include "orla/model/conditional_format.h"

namespace orla {

// The formula, relative to the format's top-left cell, that holds where the rule does; empty
// for kinds no single-cell formula expresses (top N, average, duplicates, scales, bars, icons).
std::string CFRuleFormula(const TsConditionalFormat& f, const TsCFRule& r);

}  // namespace orla
