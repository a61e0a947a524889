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

const char kPartOfArray[] = "Cannot change part of an array.";

}  // namespace

void TsWorksheet::CheckArrayWrite(TCell* cell) {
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

bool TsWorksheet::FindArrayRange(uint32_t row, uint32_t col, TsCellRange& range) const {
  const TsFormula* f = Formulas.FindArray(row, col);
  if (!f) return false;
  range = {f->Row, f->Col, f->Row + f->ArrayRows - 1, f->Col + f->ArrayCols - 1};
  return true;
}

void TsWorksheet::WriteArrayFormula(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                    const std::string& formula, bool localized) {
  if (row1 > row2) std::swap(row1, row2);
  if (col1 > col2) std::swap(col1, col2);
  if (row2 > kMaxArrayRow || col2 > kMaxArrayCol)
    throw EReVuriradedoz("The array " + CellPosToText(row1, col1) + ":" +
                         CellPosToText(row2, col2) + " exceeds the sheet.");
  const uint64_t rows = uint64_t{row2} - row1 + 1, cols = uint64_t{col2} - col1 + 1;
  if (rows * cols > kMaxArrayCells)
    throw EReVuriradedoz("The array " + CellPosToText(row1, col1) + ":" +
                         CellPosToText(row2, col2) + " has too many cells.");
  // Another array that the block cuts stays as it is.
  if (Formulas.HasArrays()) {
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
  if (!Workbook || !Workbook->Options.Contains(boIgnoreFormulas)) {
    const TsFormulaEngine& engine = FormulaEngine();
    try {
      parsed = engine.Parse(*this, text, localized);
    } catch (const std::exception& e) {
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
  for (TsFormula* f : Formulas.Enumerate(row1, col1, row2, col2)) old.push_back(f);
  for (TsFormula* f : old) Formulas.DeleteFormula(f->Row, f->Col);
  // A reader stores the range's cells after this; MarkArraysAfterReading marks them.
  for (uint32_t r = row1; r <= (reading ? row1 : row2); ++r) {
    for (uint32_t c = col1; c <= (reading ? col1 : col2); ++c) {
      TCell* cell = GetCell(r, c);
      cell->Flags.Exclude(cfHasFormula);
      cell->Flags.Exclude(cf3dFormula);
      cell->Flags.Include(cfArray);
      if (!reading && (r != row1 || c != col1)) {
        cell->ClearText();
        cell->ContentType = ctEmpty;
        ChangedCell(r, c);
      }
    }
  }
  TCell* anchor = GetCell(row1, col1);
  anchor->Flags.Set(cf3dFormula, parsed && FormulaEngine().Has3DLinks(*parsed));
  TsFormula* record = Formulas.AddFormula(row1, col1, std::move(text), std::move(parsed));
  Formulas.MarkArray(record, static_cast<uint32_t>(rows), static_cast<uint32_t>(cols));
  anchor->ContentType = ctFormula;
  anchor->Flags.Include(cfHasFormula);
  batch.Finish(row1, col1);
}

void TsWorksheet::MarkArraysAfterReading() {
  if (!Formulas.HasArrays() || (Workbook && Workbook->Options.Contains(boVirtualMode))) return;
  uint64_t budget = kMaxArrayCells;
  bool logged = false;
  for (TsFormula* f : Formulas.GetEnumerator()) {
    if (!f->IsArray()) continue;
    const uint64_t cells = uint64_t{f->ArrayRows} * f->ArrayCols;
    if (cells > budget) {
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

bool TsWorksheet::RemoveArrayFormula(uint32_t row, uint32_t col) {
  const TsFormula* f = Formulas.FindArray(row, col);
  if (!f) return false;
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
