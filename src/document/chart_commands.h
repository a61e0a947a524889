// The chart commands: a sheet's chart, or a chart sheet, deleted as one undo step.
#pragma once

#include <cstdint>

#include "orla/document/document.h"

namespace orla {

// Removes chart AIndex of the sheet (its place in the sheet's list): one step, "Delete Chart";
// undo puts the same chart back at the same place with its anchor and every series. False
// (and nothing changes) when the sheet has no such chart.
bool DeleteChart(TsDocument& ADoc, TsWorksheet* ASheet, int32_t AIndex);

// Removes chart sheet AIndex (its place in the workbook's chart sheets) with its chart: one
// step, "Delete Chart Sheet"; undo puts it back at the same place with its name, tab position
// and every series, and shows it when the document shows no other chart sheet. False (and
// nothing changes) when there is no such chart sheet.
bool DeleteChartSheet(TsDocument& ADoc, int32_t AIndex);

}  // namespace orla
