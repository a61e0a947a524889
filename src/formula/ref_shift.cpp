// Moving a formula with its cell.
#include "formula/ref_shift.h"

#include <utility>

namespace orla {

namespace {

// The index moved by d when relative; false when it would leave 0..last.
bool ShiftIndex(uint32_t& index, int64_t d, bool relative, uint32_t last) {
  if (!relative || d == 0) return true;
  const int64_t moved = int64_t{index} + d;
  if (moved < 0 || moved > int64_t{last}) return false;
  index = static_cast<uint32_t>(moved);
  return true;
}

}  // namespace

bool ShiftFormulaReferences(TsCompiledFormula& formula, int64_t dRow, int64_t dCol,
                            uint32_t lastRow, uint32_t lastCol) {
  if (dRow == 0 && dCol == 0) return false;
  bool changed = false;
  for (TsFormulaNode& n : formula.MutableNodes()) {
    if (n.Error != errOK) continue;
    if (n.Kind != nkCell && n.Kind != nkRange && n.Kind != nkExtCell && n.Kind != nkExtRange)
      continue;
    const TsRelativeFlags fl = n.RelFlags();
    const bool range = n.Kind == nkRange || n.Kind == nkExtRange;
    const bool cellNode = n.Kind == nkCell;
    // A cell of another workbook keeps its corner in the range fields, both corners equal.
    uint32_t r1 = cellNode ? n.Cell.Row : n.Range.Row1;
    uint32_t c1 = cellNode ? n.Cell.Col : n.Range.Col1;
    uint32_t r2 = cellNode ? r1 : n.Range.Row2;
    uint32_t c2 = cellNode ? c1 : n.Range.Col2;
    const bool relR1 = fl.Contains(rfRow), relC1 = fl.Contains(rfCol);
    const bool relR2 = range ? fl.Contains(rfRow2) : relR1;
    const bool relC2 = range ? fl.Contains(rfCol2) : relC1;
    const bool moved = (dRow != 0 && (relR1 || relR2)) || (dCol != 0 && (relC1 || relC2));
    if (!moved) continue;
    changed = true;
    const bool inside = ShiftIndex(r1, dRow, relR1, lastRow) && ShiftIndex(c1, dCol, relC1, lastCol) &&
                        ShiftIndex(r2, dRow, relR2, lastRow) && ShiftIndex(c2, dCol, relC2, lastCol);
    if (!inside) {
      n.Error = errIllegalRef;
      continue;
    }
    if (cellNode) {
      n.Cell.Row = r1;
      n.Cell.Col = c1;
      continue;
    }
    // A relative corner may pass an absolute one: the corners are exchanged with their flags,
    // so that the first stays above and left of the second.
    TsRelativeFlags f = fl;
    if (r1 > r2) {
      std::swap(r1, r2);
      f.Set(rfRow, relR2);
      f.Set(rfRow2, relR1);
    }
    if (c1 > c2) {
      std::swap(c1, c2);
      f.Set(rfCol, relC2);
      f.Set(rfCol2, relC1);
    }
    n.SetRelFlags(f);
    n.Range.Row1 = r1;
    n.Range.Col1 = c1;
    n.Range.Row2 = r2;
    n.Range.Col2 = c2;
  }
  return changed;
}

}  // namespace orla
