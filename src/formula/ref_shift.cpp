// Moving a formula with its cell.
#include "orla/formula/ref_shift.h"

#include <algorithm>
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

bool AdjustFormulaForRowColChange(TsCompiledFormula& formula, int32_t formulaSheet,
                                  const TsRowColChange& change, bool ofName) {
  if (change.Count == 0) return false;
  bool changed = false;
  for (TsFormulaNode& n : formula.MutableNodes()) {
    if (n.Error != errOK) continue;
    if (n.Kind == nkCell) {
      const int32_t sheet = n.Is3D ? n.Cell.Sheet : formulaSheet;
      if (sheet != change.Sheet) continue;
      if (ofName && n.RelFlags().Contains(change.Rows ? rfRow : rfCol)) continue;
      if (!change.InBand(change.Rows ? n.Cell.Col : n.Cell.Row)) continue;
      uint32_t& index = change.Rows ? n.Cell.Row : n.Cell.Col;
      const uint32_t old = index;
      if (!change.MoveIndex(index)) {
        index = old;
        n.Error = errIllegalRef;
        changed = true;
      } else if (index != old) {
        changed = true;
      }
    } else if (n.Kind == nkRange) {
      const int32_t s1 = n.Is3D ? n.Range.Sheet1 : formulaSheet;
      const int32_t s2 = n.Is3D ? n.Range.Sheet2 : formulaSheet;
      // A range over several sheets names the same cells on each: lines changed on one of
      // them leave it as it is.
      if (s1 != s2 || change.Sheet != s1) continue;
      const TsRelativeFlags fl = n.RelFlags();
      if (ofName && (fl.Contains(change.Rows ? rfRow : rfCol) ||
                     fl.Contains(change.Rows ? rfRow2 : rfCol2)))
        continue;
      // A whole column has no rows to move, a whole row no columns.
      if (change.Rows ? IsWholeColumnRange(n.Range.Row1, n.Range.Row2, fl)
                      : IsWholeRowRange(n.Range.Col1, n.Range.Col2, fl))
        continue;
      // Cells shifted in a band move a range only when it lies wholly inside the band.
      if (change.HasBand() &&
          !(change.Rows ? change.SpanInBand(std::min(n.Range.Col1, n.Range.Col2),
                                            std::max(n.Range.Col1, n.Range.Col2))
                        : change.SpanInBand(std::min(n.Range.Row1, n.Range.Row2),
                                            std::max(n.Range.Row1, n.Range.Row2))))
        continue;
      uint32_t first = change.Rows ? n.Range.Row1 : n.Range.Col1;
      uint32_t last = change.Rows ? n.Range.Row2 : n.Range.Col2;
      if (!change.MoveSpan(first, last)) {
        n.Error = errIllegalRef;
        changed = true;
        continue;
      }
      uint32_t& f = change.Rows ? n.Range.Row1 : n.Range.Col1;
      uint32_t& l = change.Rows ? n.Range.Row2 : n.Range.Col2;
      if (f != first || l != last) {
        f = first;
        l = last;
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace orla
