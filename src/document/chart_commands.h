// The chart commands: a sheet's chart deleted as one undo step.
#pragma once

#include <cstdint>

#include "orla/document/document.h"

namespace orla {

// Removes chart AIndex of the sheet (its place in the sheet's list): one step, "Delete Chart";
// undo puts the same chart back at the same place with its anchor and every series. False
// (and nothing changes) when the sheet has no such chart.
bool DeleteChart(TsDocument& ADoc, TsWorksheet* ASheet, int32_t AIndex);

}  // namespace orla
