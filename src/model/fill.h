// Filling cells from others: the first row (column) of a block copied into the rest, and a
// block extended by what its cells make a series of (numbers, dates, day and month names, text
// that ends in a number); what makes no series is copied. Copies carry value, format and
// formula; a formula's relative references move with it, absolute ones stay, and references
// moved off the sheet become #REF!.
#pragma once

#include <cstdint>

#include "orla/model/types.h"

namespace orla {

class TsWorksheet;

// Copies the block's first row into its other rows (FillDown) or its first column into its
// other columns (FillRight), as one change of the sheet. A block that cuts into an array
// formula raises "Cannot change part of an array." and changes nothing.
void FillDown(TsWorksheet& sheet, const TsCellRange& block);
void FillRight(TsWorksheet& sheet, const TsCellRange& block);

enum TsFillDirection : uint8_t { fdDown, fdRight, fdUp, fdLeft };

// Extends the block by count rows below it (fdDown) or above it (fdUp), or count columns right
// (fdRight) or left (fdLeft) of it. Each column (row) of the block is its own series: its cells
// are the seeds. Up and left the series runs backwards (1, 2 gives 0, -1 above; Tue gives Mon,
// Sun left of it) and what makes no series repeats backwards from the block's first cell. A single number
// or formula is copied; a single date steps by a day; a single day or month name, or text
// ending in a number, steps by one. Several seeds of one kind continue by their step (numbers
// by their linear trend; dates by months when all fall on the same day of the month). Seeds
// that make no series repeat in turn. Cells beyond the sheet's first or last row or column raise
// EReVuriradedoz before anything changes, as does an array formula in the way.
void FillSeries(TsWorksheet& sheet, const TsCellRange& block, TsFillDirection direction,
                uint32_t count);

}  // namespace orla
