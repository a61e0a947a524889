// Inserting or deleting whole rows or columns of one sheet, and what that does to the
// positions and ranges the workbook holds: everything at or past the point moves, a range the
// point falls inside grows or shrinks, and what was deleted is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orla/model/types.h"

namespace orla {

struct TsRowColChange {
  int32_t Sheet = 0;    // index of the sheet whose rows or columns change
  bool Rows = true;     // rows, else columns
  bool Insert = true;   // insertion, else deletion
  uint32_t Index = 0;   // the first row/column inserted (the old one there moves on) or deleted
  uint32_t Count = 0;   // how many
  uint32_t Last = 0;    // the sheet's last row or column index (0-based), per Rows
  // Cells shifted within a band: only the columns (for rows) or rows (for columns)
  // BandFirst..BandLast move; whole lines when the band is the whole sheet.
  uint32_t BandFirst = 0;
  uint32_t BandLast = 0xFFFFFFFFu;

  bool HasBand() const { return BandFirst > 0 || BandLast < 0xFFFFFFFFu; }
  // Whether a position (span) on the other axis lies wholly inside the band.
  bool InBand(uint32_t other) const { return other >= BandFirst && other <= BandLast; }
  bool SpanInBand(uint32_t first, uint32_t last) const {
    return first >= BandFirst && last <= BandLast;
  }

  // The position of an old row/column after the change; false when it was deleted (or pushed
  // past Last).
  bool MoveIndex(uint32_t& index) const;
  // The reverse: the old row/column that moved to a new index; false for an inserted one (or
  // one the deletion freed at the sheet's end).
  bool OldIndex(uint32_t& index) const;
  // An old span first..last after the change: an insertion strictly inside it (Index in
  // (first, last]) widens it, a deletion cuts what it covers; false when nothing is left. A
  // span over every row (column) stays whole, and one that reaches the sheet's end keeps
  // reaching it when lines before the end are deleted.
  bool MoveSpan(uint32_t& first, uint32_t& last) const;
  // A range after the change, along the changed axis only. A range not wholly inside the band
  // stays as it is.
  bool MoveRange(TsCellRange& range) const;
};

// Rewrites a formula text held outside a cell (a conditional format's or a validation's rule,
// written as if it stood at (oldRow, oldCol)) for the change: the result is the text as it
// reads at (newRow, newCol), where its anchor moved to. (newRow, newCol) always survives the
// change; (oldRow, oldCol) need not, when the anchor's own row or column was deleted: the
// relative references then keep their offsets from the anchor, read as if the text stood at
// the old cell that moves to (newRow, newCol) (OldIndex gives it) and adjusted from there.
// The workbook supplies one; texts that do not parse come back unchanged.
using TsFormulaTextAdjuster = std::function<std::string(
    const std::string& text, uint32_t oldRow, uint32_t oldCol, uint32_t newRow, uint32_t newCol)>;

class TsFormulaEngine;
class TsWorksheet;
// The last part of every change of a sheet's lines: the formulas and names of its workbook
// follow and the workbook recalculates; a sheet outside a workbook adjusts its own formulas.
void FollowRowColChange(TsWorksheet& sheet, const TsRowColChange& change,
                        const TsFormulaEngine* engine);

}  // namespace orla
