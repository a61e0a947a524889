// Array formulas: one formula over a block of cells. The anchor's formula record knows the
// block's size; every cell of the block carries cfArray and holds its own result.
#include <algorithm>
#include <exception>
#include <string>

#include "orla/model/formula_engine.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// Keeps three things in step for array formulas and spills: the formula records, the range lists
// Spilled and Blocked, and the cell flags cfArray and cfSpill. WriteArrayFormula and
// RemoveArrayFormula create and clear a whole block, while CheckArrayWrite refuses a write to a
// single cell of a larger one. When a file is read, blocks are first recorded by their anchors,
// and MarkArraysAfterReading flags the other cells once the cells are stored. The spill methods
// don't calculate; they note the anchor as changed, so that a later calculation lays the spill out
// again.
const char kPartOfArray[] = "Cannot change part of an array.";

}  // namespace

// Call before a cell's content changes. It throws for a cell of a multi-cell array, and otherwise
// strips the spill or array marks so that the cell can take ordinary content. A null cell passes.
void TsWorksheet::CheckArrayWrite(TCell* cell) {
  if (cell && cell->Flags.Contains(cfSpill)) [[unlikely]]
    SpillCellWritten(cell);
  if (!cell || !cell->Flags.Contains(cfArray)) return;
  // Results are written while formulas are locked; readers store the cached values.
  if (Workbook && (Workbook->FormulaLock > 0 || Workbook->ReadWriteFlag != rwfNormal)) return;
  TsFormula* f = Formulas.FindArray(cell->Row, cell->Col);
  if (f && (f->ArrayRows > 1 || f->ArrayCols > 1)) throw EReVuriradedoz(kPartOfArray);
  // A one-cell array is the whole array: the write makes it an ordinary cell.
  if (f) f->ArrayRows = f->ArrayCols = 0;
  cell->Flags.Exclude(cfArray);
}

TsFormula* TsWorksheet::FindArrayFormula(uint32_t row, uint32_t col) const {
  return Formulas.FindArray(row, col);
}

// Accepts a position anywhere in the block, not just the anchor. Both ends are inclusive: an
// anchor in row 2 with 3 rows gives rows 2 to 4. When nothing is found, range keeps its old value.
bool TsWorksheet::FindArrayRange(uint32_t row, uint32_t col, TsCellRange& range) const {
  const TsFormula* f = Formulas.FindArray(row, col);
  if (!f) return false;
  range = {f->Row, f->Col, f->Row + f->ArrayRows - 1, f->Col + f->ArrayCols - 1};
  return true;
}

// The corners may come in either order. The checks and the parse come before the first change, so
// a refused formula leaves the sheet as it was.
void TsWorksheet::WriteArrayFormula(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                    const std::string& formula, bool localized) {
  if (row1 > row2) std::swap(row1, row2);
  if (col1 > col2) std::swap(col1, col2);
  if (row2 > kMaxArrayRow || col2 > kMaxArrayCol)
    throw EReVuriradedoz("The array " + CellPosToText(row1, col1) + ":" +
                         CellPosToText(row2, col2) + " exceeds the sheet.");
  // Widened to 64 bits so that the product below can't wrap before it is compared with the limit.
  const uint64_t rows = uint64_t{row2} - row1 + 1, cols = uint64_t{col2} - col1 + 1;
  if (rows * cols > kMaxArrayCells)
    throw EReVuriradedoz("The array " + CellPosToText(row1, col1) + ":" +
                         CellPosToText(row2, col2) + " has too many cells.");
  // Another array that the block cuts stays as it is.
  if (Formulas.HasArrays()) {
    // Records are found by their anchor, which can lie above or left of the block, so the search
    // starts earlier by the largest array size less one. With row1 = 5 and ArrayMaxRows = 3 it
    // starts at row 3, since an array anchored in row 2 ends by row 4. The min stops the unsigned
    // subtraction at 0.
    const uint32_t top = row1 - std::min(row1, Formulas.ArrayMaxRows - 1);
    const uint32_t left = col1 - std::min(col1, Formulas.ArrayMaxCols - 1);
    for (TsFormula* f : Formulas.Enumerate(top, left, row2, col2)) {
      if (!f->IsArray()) continue;
      const uint32_t fr2 = f->Row + f->ArrayRows - 1, fc2 = f->Col + f->ArrayCols - 1;
      const bool overlaps = f->Row <= row2 && fr2 >= row1 && f->Col <= col2 && fc2 >= col1;
      const bool inside = f->Row >= row1 && fr2 <= row2 && f->Col >= col1 && fc2 <= col2;
      if (overlaps && !inside) throw EReVuriradedoz(kPartOfArray);
    }
  }
  std::string text = formula;
  if (!text.empty() && text.front() == '=') text.erase(0, 1);
  if (text.empty()) throw EReVuriradedoz("An array formula needs a formula.");
  std::shared_ptr<TsCompiledFormula> parsed;
  // With boIgnoreFormulas the text is stored unparsed, without its leading equals sign, and parsed
  // stays null.
  if (!Workbook || !Workbook->Options.Contains(boIgnoreFormulas)) {
    const TsFormulaEngine& engine = FormulaEngine();
    try {
      parsed = engine.Parse(*this, text, localized);
    } catch (const std::exception& e) {
      // One bad formula must not abort a file read: it is logged and the array skipped. Outside a
      // read the caller gets the exception.
      if (Workbook && Workbook->ReadWriteFlag != rwfNormal) {
        Workbook->AddErrorMsgFmt("Formula error in cell \"%s!%s\": %s",
                                 {Name(), CellPosToText(row1, col1), e.what()});
        return;
      }
      throw;
    }
    text = engine.ToText(*this, *parsed);
  }
  const bool reading = Workbook && Workbook->ReadWriteFlag != rwfNormal;
  TsCellWriteBatch batch(this);
  // Whatever was in the block goes: its formulas (arrays inside it included) and, outside a
  // file read, its values.
  std::vector<TsFormula*> old;
  // Collected first, because deleting records during the walk would change the container being
  // enumerated.
  for (TsFormula* f : Formulas.Enumerate(row1, col1, row2, col2)) old.push_back(f);
  for (TsFormula* f : old) Formulas.DeleteFormula(f->Row, f->Col);
  // A reader stores the range's cells after this; MarkArraysAfterReading marks them.
  for (uint32_t r = row1; r <= (reading ? row1 : row2); ++r) {
    for (uint32_t c = col1; c <= (reading ? col1 : col2); ++c) {
      TCell* cell = GetCell(r, c);
      cell->Flags.Exclude(cfHasFormula);
      cell->Flags.Exclude(cf3dFormula);
      cell->Flags.Include(cfArray);
      // The anchor is left out here; it gets its content type with the formula record below.
      if (!reading && (r != row1 || c != col1)) {
        cell->ClearText();
        cell->ContentType = ctEmpty;
        ChangedCell(r, c);
      }
    }
  }
  TCell* anchor = GetCell(row1, col1);
  // Must come before AddFormula, which is handed parsed by move.
  anchor->Flags.Set(cf3dFormula, parsed && FormulaEngine().Has3DLinks(*parsed));
  TsFormula* record = Formulas.AddFormula(row1, col1, std::move(text), std::move(parsed));
  Formulas.MarkArray(record, static_cast<uint32_t>(rows), static_cast<uint32_t>(cols));
  anchor->ContentType = ctFormula;
  anchor->Flags.Include(cfHasFormula);
  batch.Finish(row1, col1);
}

void TsWorksheet::MarkArraysAfterReading() {
  if (!Formulas.HasArrays() || (Workbook && Workbook->Options.Contains(boVirtualMode))) return;
  // One budget shared by all arrays of the sheet. With 100 cells, arrays of 60, 50 and 40 would
  // leave the 60 and the 40 marked: the 50 exceeds the remaining 40 and is demoted without using
  // any of it.
  uint64_t budget = kMaxArrayCells;
  bool logged = false;
  for (TsFormula* f : Formulas.GetEnumerator()) {
    if (!f->IsArray()) continue;
    const uint64_t cells = uint64_t{f->ArrayRows} * f->ArrayCols;
    if (cells > budget) {
      // Zero sizes turn the record into an ordinary formula, as in CheckArrayWrite.
      f->ArrayRows = f->ArrayCols = 0;
      if (!logged && Workbook)
        Workbook->AddErrorMsgFmt("Array formulas of sheet \"%s\" beyond %s cells were read as "
                                 "formulas of their first cell.",
                                 {Name(), std::to_string(kMaxArrayCells)});
      logged = true;
      continue;
    }
    budget -= cells;
    for (uint32_t r = 0; r < f->ArrayRows; ++r)
      for (uint32_t c = 0; c < f->ArrayCols; ++c)
        GetCell(f->Row + r, f->Col + c)->Flags.Include(cfArray);
  }
}

// ---------------------------------------------------------------------------------------------
// Spills

void TsWorksheet::SpillCellWritten(TCell* cell) {
  if (Workbook && (Workbook->FormulaLock > 0 || Workbook->ReadWriteFlag != rwfNormal)) return;
  cell->Flags.Exclude(cfSpill);
  const TsCellRange* g = Formulas.Spilled.FindRangeWithCell(cell->Row, cell->Col);
  // Noted without a calculation: the write's own change calculates after it.
  if (g && Workbook) Workbook->NoteChangedCell(this, g->Row1, g->Col1);
}

// Notes the anchors of blocked spills whose range covers this cell, since a change here may have
// freed their place. An anchor at the cell itself is skipped.
void TsWorksheet::NoteBlockedSpills(uint32_t row, uint32_t col) {
  if (Formulas.Blocked.IsEmpty() || !Workbook || Workbook->FormulaLock > 0) return;
  for (const TsCellRange* g : Formulas.Blocked.FindOverlapping(row, col, row, col))
    if (g->Row1 != row || g->Col1 != col) Workbook->NoteChangedCell(this, g->Row1, g->Col1);
}

void TsWorksheet::SpillPlaceRestored(uint32_t row, uint32_t col) {
  if (!Workbook || (Formulas.Spilled.IsEmpty() && Formulas.Blocked.IsEmpty())) return;
  const TCell* cell = FindCell(row, col);
  const TsCellRange* g = Formulas.Spilled.FindRangeWithCell(row, col);
  // A cell inside a spill range but without cfSpill holds content of its own, so the anchor has to
  // be worked out again.
  if (g && (g->Row1 != row || g->Col1 != col) && cell && !cell->Flags.Contains(cfSpill))
    Workbook->NoteChangedCell(this, g->Row1, g->Col1);
  NoteBlockedSpills(row, col);
}

// Takes the anchor's position; other cells of the spill find nothing here. Cells in the range that
// lost cfSpill to a write keep their content.
void TsWorksheet::DropSpillOf(uint32_t row, uint32_t col) {
  if (Formulas.Blocked.Find(row, col)) Formulas.Blocked.Delete(row, col);
  const TsCellRange* g = Formulas.Spilled.Find(row, col);
  if (!g) return;
  // Copied because g points into the list that the next line deletes from.
  const TsCellRange range = *g;
  Formulas.Spilled.Delete(row, col);
  ++Formulas.SpillMoves;
  std::vector<TCell*> spilled;
  for (TCell* cell : Cells.GetRangeEnumerator(range.Row1, range.Col1, range.Row2, range.Col2))
    if (cell->Flags.Contains(cfSpill)) spilled.push_back(cell);
  for (TCell* cell : spilled) {
    // Read before DeleteCell below, after which the cell must not be used.
    const uint32_t r = cell->Row, c = cell->Col;
    cell->Flags.Exclude(cfSpill);
    cell->ClearText();
    cell->ContentType = ctEmpty;
    // A cell with no format and no remaining flags carries nothing more, so it is dropped from the
    // store.
    if (cell->FormatIndex == 0 && cell->Flags.Bits() == 0) Cells.DeleteCell(r, c);
    ChangedCell(r, c);
  }
}

bool TsWorksheet::FindSpillRange(uint32_t row, uint32_t col, TsCellRange& range) const {
  const TsCellRange* g = Formulas.Spilled.FindRangeWithCell(row, col);
  if (!g) return false;
  range = *g;
  return true;
}

bool TsWorksheet::SpillBlocked(uint32_t row, uint32_t col) const {
  return Formulas.Blocked.Find(row, col) != nullptr;
}

// Ranges that are reversed, outside the sheet, too large or overlapping a known spill are ignored
// silently. The anchor doesn't get cfSpill, as it holds the formula rather than a spilled value.
void TsWorksheet::MarkSpillAfterReading(const TsCellRange& range) {
  if (range.Row2 > kMaxArrayRow || range.Col2 > kMaxArrayCol || range.Row1 > range.Row2 ||
      range.Col1 > range.Col2)
    return;
  if (uint64_t{range.Row2 - range.Row1 + 1} * (range.Col2 - range.Col1 + 1) > kMaxArrayCells) return;
  if (!Formulas.Spilled.FindOverlapping(range.Row1, range.Col1, range.Row2, range.Col2).empty())
    return;
  Formulas.Spilled.AddRange(range.Row1, range.Col1, range.Row2, range.Col2);
  for (uint32_t r = range.Row1; r <= range.Row2; ++r)
    for (uint32_t c = range.Col1; c <= range.Col2; ++c)
      if (r != range.Row1 || c != range.Col1) GetCell(r, c)->Flags.Include(cfSpill);
}

// Any cell of the block will do. Returns false when there is no array there; otherwise formula and
// results go together, while the cells themselves stay.
bool TsWorksheet::RemoveArrayFormula(uint32_t row, uint32_t col) {
  const TsFormula* f = Formulas.FindArray(row, col);
  if (!f) return false;
  // The bounds are taken now because DeleteFormula ends the life of the record f points to.
  const uint32_t row1 = f->Row, col1 = f->Col;
  const uint32_t row2 = row1 + f->ArrayRows - 1, col2 = col1 + f->ArrayCols - 1;
  TsCellWriteBatch batch(this);
  Formulas.DeleteFormula(row1, col1);
  for (TCell* cell : Cells.GetRangeEnumerator(row1, col1, row2, col2)) {
    cell->Flags.Exclude(cfArray);
    cell->Flags.Exclude(cfHasFormula);
    cell->Flags.Exclude(cf3dFormula);
    cell->ClearText();
    cell->ContentType = ctEmpty;
    ChangedCell(cell->Row, cell->Col);
  }
  batch.Finish(row1, col1);
  return true;
}

}  // namespace orla
