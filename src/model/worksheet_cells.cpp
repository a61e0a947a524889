// Inserting and deleting cells of a range: the cells below it (right of it) in its columns
// (rows) move, the rest of the sheet stays.
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

constexpr uint32_t kSheetLastRow = kMaxArrayRow;
constexpr uint32_t kSheetLastCol = kMaxArrayCol;

std::string RangeText(const TsCellRange& r) {
  const std::string a = GetCellString(r.Row1, r.Col1);
  if (r.Row1 == r.Row2 && r.Col1 == r.Col2) return a;
  return a + ":" + GetCellString(r.Row2, r.Col2);
}

// The window of what moves: the band at and behind the first line that moves.
TsCellRange MovingWindow(const TsRowColChange& c, uint32_t from) {
  return c.Rows ? TsCellRange{from, c.BandFirst, ROWCOL_OPEN_END, c.BandLast}
                : TsCellRange{c.BandFirst, from, c.BandLast, ROWCOL_OPEN_END};
}

// Positions of the records of a window, for deleting them after the walk.
template <class Tree>
std::vector<std::pair<uint32_t, uint32_t>> KeysIn(const Tree& t, const TsCellRange& w) {
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  for (auto* rec : t.Enumerate(w.Row1, w.Col1, w.Row2, w.Col2))
    keys.emplace_back(rowcol_detail::KeyOf<std::remove_cvref_t<decltype(*rec)>>::Row(*rec),
                      rowcol_detail::KeyOf<std::remove_cvref_t<decltype(*rec)>>::Col(*rec));
  return keys;
}

// The farthest line along the axis any record in the window reaches, -1 when none.
template <class Tree>
int64_t FarthestIn(const Tree& t, const TsCellRange& w, bool rows) {
  int64_t far = -1;
  if (rows) {
    // Row-major order: the last record of the window is on its last row.
    for (auto* rec : t.Enumerate(w.Row1, w.Col1, w.Row2, w.Col2, true)) {
      far = rowcol_detail::KeyOf<std::remove_cvref_t<decltype(*rec)>>::Row(*rec);
      break;
    }
    return far;
  }
  for (auto* rec : t.Enumerate(w.Row1, w.Col1, w.Row2, w.Col2))
    far = std::max<int64_t>(far, rowcol_detail::KeyOf<std::remove_cvref_t<decltype(*rec)>>::Col(*rec));
  return far;
}

// Removes the records of the deleted block (deletion only) and moves the band's records behind
// the point by the change's count.
template <class Tree>
void ShiftBand(Tree& t, const TsRowColChange& c) {
  if (t.IsEmpty()) return;
  uint32_t from = c.Index;
  if (!c.Insert) {
    const uint32_t last = c.Index + c.Count - 1;
    const TsCellRange block = c.Rows ? TsCellRange{c.Index, c.BandFirst, last, c.BandLast}
                                     : TsCellRange{c.BandFirst, c.Index, c.BandLast, last};
    for (auto [row, col] : KeysIn(t, block)) t.Delete(row, col);
    from = last + 1;
  }
  const TsCellRange w = MovingWindow(c, from);
  t.MoveWindow(w.Row1, w.Col1, w.Row2, w.Col2, [&c](uint32_t& row, uint32_t& col) {
    uint32_t& line = c.Rows ? row : col;
    line = c.Insert ? line + c.Count : line - c.Count;
  });
}

// A block (merged range or array) against the change: "" when the change can take it, else
// why not.
std::string BlockConflict(const TsRowColChange& c, const TsCellRange& r) {
  const uint32_t o1 = c.Rows ? r.Col1 : r.Row1, o2 = c.Rows ? r.Col2 : r.Row2;
  const uint32_t l1 = c.Rows ? r.Row1 : r.Col1, l2 = c.Rows ? r.Row2 : r.Col2;
  if (o2 < c.BandFirst || o1 > c.BandLast || l2 < c.Index) return "";
  if (!c.SpanInBand(o1, o2)) return "lies partly in the cells that move";
  if (c.Insert) return c.Index > l1 && c.Index <= l2 ? "would be split" : "";
  const uint64_t end = uint64_t{c.Index} + c.Count - 1;
  const bool meets = l1 <= end && l2 >= c.Index;
  const bool inside = l1 >= c.Index && l2 <= end;
  return meets && !inside ? "would be cut" : "";
}

// The rule formulas (conditional formats, validations) of the changed sheet, as the whole-line
// change rewrites them, with one difference: a range not wholly in the band did not move, so
// its anchor's offsets stay where they are even when the anchor lies on a moved line. Those
// anchors are listed in stay.
TsFormulaTextAdjuster BandRuleAdjuster(const TsFormulaEngine* engine, const TsWorksheet& sheet,
                                       const TsRowColChange& c,
                                       const absl::flat_hash_set<uint64_t>* stay) {
  return [engine, &sheet, c, stay](const std::string& text, uint32_t oldRow, uint32_t oldCol,
                                   uint32_t newRow, uint32_t newCol) -> std::string {
    if (!engine || text.empty()) return text;
    const bool eq = text.front() == '=';
    try {
      auto parsed = engine->Parse(sheet, eq ? text.substr(1) : text, false);
      if (!parsed) return text;
      uint32_t fromRow = newRow, fromCol = newCol;
      const bool stayed = stay && stay->contains(RowColKey(oldRow, oldCol));
      if (!stayed && c.InBand(c.Rows ? newCol : newRow) &&
          (c.Rows ? c.OldIndex(fromRow) : c.OldIndex(fromCol)) &&
          (fromRow != oldRow || fromCol != oldCol)) {
        if (auto moved = engine->MovedWithCell(*parsed, int64_t{fromRow} - int64_t{oldRow},
                                               int64_t{fromCol} - int64_t{oldCol}))
          parsed = std::move(moved);
      }
      auto adjusted = engine->AdjustedForRowColChange(*parsed, c.Sheet, c);
      if (!adjusted) return text;
      return (eq ? "=" : "") + engine->ToText(sheet, *adjusted);
    } catch (const std::exception&) {
      return text;
    }
  };
}

}  // namespace

void TsWorksheet::InsertCells(const TsCellRange& range, bool shiftDown) {
  ShiftCells(range, shiftDown, true);
}

void TsWorksheet::DeleteCells(const TsCellRange& range, bool shiftUp) {
  ShiftCells(range, shiftUp, false);
}

void TsWorksheet::ShiftCells(const TsCellRange& range, bool vertical, bool insert) {
  TsCellRange r = range;
  if (r.Row1 > r.Row2) std::swap(r.Row1, r.Row2);
  if (r.Col1 > r.Col2) std::swap(r.Col1, r.Col2);
  const char* verb = insert ? "insert" : "delete";
  if (r.Row2 > kSheetLastRow || r.Col2 > kSheetLastCol)
    throw EReVuriradedoz(std::string("Cannot ") + verb + " cells at " + RangeText(r) +
                         ": the range lies outside the sheet.");
  // A band over the whole other axis is the change of whole lines.
  const uint32_t o1 = vertical ? r.Col1 : r.Row1, o2 = vertical ? r.Col2 : r.Row2;
  const uint32_t l1 = vertical ? r.Row1 : r.Col1, l2 = vertical ? r.Row2 : r.Col2;
  if (o1 == 0 && o2 == (vertical ? kSheetLastCol : kSheetLastRow)) {
    ChangeRowsOrCols(vertical, insert, l1, l2 - l1 + 1);
    return;
  }

  TsRowColChange c;
  c.Sheet = Workbook ? Workbook->GetWorksheetIndex(this) : 0;
  c.Rows = vertical;
  c.Insert = insert;
  c.Index = l1;
  c.Count = l2 - l1 + 1;
  c.Last = vertical ? kSheetLastRow : kSheetLastCol;
  c.BandFirst = o1;
  c.BandLast = o2;
  const std::string what = std::string("Cannot ") + verb + " cells at " + RangeText(r);

  // ---- Everything is checked before anything moves.
  if (insert) {
    const TsCellRange w = MovingWindow(c, c.Index);
    int64_t reach = std::max({FarthestIn(Cells, w, vertical), FarthestIn(Comments, w, vertical),
                              FarthestIn(Hyperlinks, w, vertical),
                              FarthestIn(Formulas, w, vertical)});
    MergedCells.ForEach([&](const TsCellRange* m) {
      if (c.SpanInBand(vertical ? m->Col1 : m->Row1, vertical ? m->Col2 : m->Row2) &&
          (vertical ? m->Row2 : m->Col2) >= c.Index)
        reach = std::max<int64_t>(reach, vertical ? m->Row2 : m->Col2);
    });
    if (Formulas.HasArrays())
      Formulas.ForEach([&](const TsFormula* f) {
        if (!f->IsArray()) return;
        const uint32_t o = vertical ? f->Col : f->Row;
        const int64_t end = vertical ? int64_t{f->Row} + f->ArrayRows - 1
                                     : int64_t{f->Col} + f->ArrayCols - 1;
        if (c.InBand(o) && end >= c.Index) reach = std::max(reach, end);
      });
    if (reach >= 0 && reach + c.Count > int64_t{c.Last})
      throw EReVuriradedoz(what + ": content would be pushed past the sheet's last " +
                           (vertical ? "row." : "column."));
  }
  MergedCells.ForEach([&](const TsCellRange* m) {
    const std::string why = BlockConflict(c, *m);
    if (!why.empty())
      throw EReVuriradedoz(what + ": the merged range " + RangeText(*m) + " " + why + ".");
  });
  // A table moves, grows or shrinks only whole: cells that move beside part of it would
  // tear it.
  if (Workbook && !Workbook->Tables().Empty())
    for (const TsTable& t : Workbook->Tables().Items()) {
      if (t.Sheet != c.Sheet) continue;
      const TsCellRange& b = t.Range;
      const uint32_t b1 = vertical ? b.Col1 : b.Row1, b2 = vertical ? b.Col2 : b.Row2;
      if (b2 < c.BandFirst || b1 > c.BandLast || (vertical ? b.Row2 : b.Col2) < c.Index) continue;
      if (!c.SpanInBand(b1, b2))
        throw EReVuriradedoz(what + ": the table \"" + t.Name +
                             "\" lies partly in the cells that move.");
    }
  if (Formulas.HasArrays())
    Formulas.ForEach([&](const TsFormula* f) {
      if (!f->IsArray()) return;
      const TsCellRange a{f->Row, f->Col, f->Row + f->ArrayRows - 1,
                          f->Col + uint32_t{f->ArrayCols} - 1};
      const std::string why = BlockConflict(c, a);
      if (!why.empty())
        throw EReVuriradedoz(what + ": the array formula in " + RangeText(a) + " " + why + ".");
    });

  // ---- The stores. Merged ranges move whole (those cut were refused above).
  std::vector<TsCellRange> merges;
  MergedCells.ForEach([&](const TsCellRange* m) {
    if (c.SpanInBand(vertical ? m->Col1 : m->Row1, vertical ? m->Col2 : m->Row2) &&
        (vertical ? m->Row1 : m->Col1) >= c.Index)
      merges.push_back(*m);
  });
  for (const TsCellRange& m : merges) MergedCells.Delete(m.Row1, m.Col1);
  ShiftBand(Cells, c);
  ShiftBand(Comments, c);
  ShiftBand(Hyperlinks, c);
  ShiftBand(Formulas, c);
  const uint64_t blockEnd = uint64_t{c.Index} + c.Count;  // one past a deleted block
  for (TsCellRange m : merges) {
    uint32_t& a = vertical ? m.Row1 : m.Col1;
    uint32_t& b = vertical ? m.Row2 : m.Col2;
    if (!insert && b < blockEnd) continue;  // inside the deleted block
    a = insert ? a + c.Count : a - c.Count;
    b = insert ? b + c.Count : b - c.Count;
    MergedCells.AddRange(m.Row1, m.Col1, m.Row2, m.Col2);
  }

  // ---- Formats over ranges and rule ranges move with their cells in the band; row heights,
  // column widths, images, the page layout and the view stay.
  StyleRanges.ApplyRowColChange(c);
  if (AutoFilter.Active()) {
    const TsCellRange& f = AutoFilter.Range();
    if (vertical ? c.SpanInBand(f.Col1, f.Col2) : c.SpanInBand(f.Row1, f.Row2))
      AutoFilter.ApplyRowColChange(c);
  }
  // Anchors of rule ranges on a moved line whose range stays (not wholly in the band).
  absl::flat_hash_set<uint64_t> stay;
  auto noteStay = [&](const std::vector<TsCellRange>& ranges) {
    if (ranges.empty()) return;
    const TsCellRange& f = ranges.front();
    if (!c.SpanInBand(vertical ? f.Col1 : f.Row1, vertical ? f.Col2 : f.Row2))
      stay.insert(RowColKey(f.Row1, f.Col1));
  };
  for (const TsConditionalFormat& f : ConditionalFormats.Items) noteStay(f.Ranges);
  for (const TsDataValidation& v : DataValidations.Items()) noteStay(v.Ranges);
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  const TsFormulaTextAdjuster adjust = BandRuleAdjuster(engine, *this, c, &stay);
  ConditionalFormats.ApplyRowColChange(c, adjust);
  DataValidations.ApplyRowColChange(c, adjust);

  FFirstRowIndex = FFirstColIndex = FLastRowIndex = FLastColIndex = ROWCOL_NONE;

  // ---- Formulas and names of the whole workbook, and the calculation.
  FollowRowColChange(*this, c, engine);
}

}  // namespace orla
