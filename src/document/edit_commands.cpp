#include "orla/document/edit_commands.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/io/csv.h"
#include "orla/model/edit_history.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

using TPositions = std::vector<std::pair<uint32_t, uint32_t>>;

// The stored cells of the ranges, row by row: positions without a cell hold nothing to clear
// or cut, and a range of whole columns must not be walked cell by cell.
TPositions StoredCells(const TsWorksheet& sheet, const TsCellRangeArray& ranges) {
  TPositions out;
  for (const TsCellRange& r : ranges) {
    const uint32_t r1 = std::min(r.Row1, r.Row2), r2 = std::max(r.Row1, r.Row2);
    const uint32_t c1 = std::min(r.Col1, r.Col2), c2 = std::max(r.Col1, r.Col2);
    for (TCell* cell : sheet.Cells.GetRangeEnumerator(r1, c1, r2, c2)) out.emplace_back(cell->Row, cell->Col);
  }
  return out;
}

// What the cell shows for editing is empty: no formula, no number, no text.
bool ShowsNothing(const TsWorksheet& sheet, const TCell* cell) {
  if (HasFormula(cell) || cell->ContentType == ctNumber || cell->ContentType == ctDateTime) return false;
  return sheet.ReadAsText(cell).empty();
}

// The cell goes whole (format, formula, comment, hyperlink) and a blank cell of its line's
// format takes its place.
void PlainBlank(TsWorksheet& sheet, TCell* cell) {
  const uint32_t row = cell->Row, col = cell->Col;
  sheet.DeleteCell(cell);
  sheet.WriteBlank(sheet.GetCell(row, col), false);
}

// A change of the sheet's shape as one undo step, begun by ABegin right before AAct: a refusal
// passes on and records nothing.
template <class Begin, class Act>
void ShapeStep(TsDocument& ADoc, Begin ABegin, Act AAct) {
  TsEditHistory* history = ADoc.History();
  if (history) ABegin(*history);
  try {
    AAct();
  } catch (...) {
    if (history) history->CancelStep();
    throw;
  }
  if (history) history->EndStep();
  ADoc.SetModified(true);
}

// Rows and columns a clipboard text spans past its first cell: its lines and the most tabs of
// a line. Quoted line breaks count as lines too, which only widens the answer.
void TextExtent(const std::string& AText, uint64_t& ARows, uint64_t& ACols) {
  ARows = ACols = 0;
  uint64_t tabs = 0;
  size_t end = AText.find('\0');
  if (end == std::string::npos) end = AText.size();
  for (size_t i = 0; i < end; ++i) {
    if (AText[i] == '\t') ACols = std::max(ACols, ++tabs);
    if (AText[i] == '\n' && i + 1 < end) {
      ++ARows;
      tabs = 0;
    }
  }
}

// The cells a paste can reach, for its undo step: the selection with the clipboard block's
// extent added (a text's lines and tabs, else the package's cells).
TsCellRangeArray PasteRanges(const TsSelection& ASel, const TsPasteContent& AContent) {
  TsCellRangeArray ranges{ASel.Block()};
  uint64_t rows = 0, cols = 0;
  if (AContent.Text.empty()) {
    try {
      TsWorkbook clip;
      TMemoryStream stream(AContent.Package);
      TsStreamParams params;
      params.Include(spClipboard);
      clip.ReadFromStream(stream, sfidOOXML, params);
      if (TsWorksheet* src = clip.GetWorksheetByIndex(0); src && src->GetCellCount() > 0) {
        rows = uint64_t{src->GetLastRowIndex(true)} - src->GetFirstRowIndex(true);
        cols = uint64_t{src->GetLastColIndex(true)} - src->GetFirstColIndex(true);
      }
    } catch (const EReVuriradedoz&) {
      // The paste itself reports a package it cannot read.
    }
  } else {
    TextExtent(AContent.Text, rows, cols);
  }
  TsCellRange& r = ranges[0];
  r.Row2 = uint32_t(std::min<uint64_t>(uint64_t{r.Row2} + rows, kMaxArrayRow));
  r.Col2 = uint32_t(std::min<uint64_t>(uint64_t{r.Col2} + cols, kMaxArrayCol));
  return ranges;
}

}  // namespace

// ---- Clear -------------------------------------------------------------------------------------

void ClearCells(TsDocument& ADoc, const TsSelection& ASel) {
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet) return;
  const TsCellRangeArray ranges = ASel.Cells();
  TsEditStepGuard step(ADoc.History(), "Clear", sheet, ranges);
  const TPositions cells = StoredCells(*sheet, ranges);
  TsCellWriteBatch batch(sheet);
  for (const auto& [row, col] : cells) {
    TCell* cell = sheet->FindCell(row, col);
    if (!cell) continue;  // ranges that overlap name a cell twice
    if (ShowsNothing(*sheet, cell)) {
      PlainBlank(*sheet, cell);
      continue;
    }
    if (HasFormula(cell)) sheet->UseFormulaInCell(cell, nullptr);
    sheet->WriteBlank(cell, false);
  }
  if (!cells.empty()) batch.Finish(cells.back().first, cells.back().second);
}

// ---- Fill --------------------------------------------------------------------------------------

TsCellRange FillFromSelection(TsDocument& ADoc, const TsSelection& ASel, TsFillDirection ADirection,
                              uint32_t ACount) {
  const TsCellRange block = ASel.Block();
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet || ACount == 0) return block;
  const bool vertical = ADirection == fdDown || ADirection == fdUp;
  const bool forward = ADirection == fdDown || ADirection == fdRight;
  // The seeds and the cells filled: what the step records and what the caller selects.
  TsCellRange filled = block;
  uint32_t& edge = vertical ? (forward ? filled.Row2 : filled.Row1) : (forward ? filled.Col2 : filled.Col1);
  // Past the sheet's edge the fill refuses below; the step's block must not wrap round.
  if (forward) edge = uint32_t(std::min<uint64_t>(uint64_t{edge} + ACount, UINT32_MAX));
  else edge -= std::min(edge, ACount);
  {
    TsEditStepGuard step(ADoc.History(), "Fill", sheet, {filled});
    FillSeries(*sheet, block, ADirection, ACount);
  }
  ADoc.SetModified(true);
  return filled;
}

bool FillSelection(TsDocument& ADoc, const TsSelection& ASel, bool ADown) {
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet) return false;
  TsCellRange block = ASel.Block();
  // One line selected: the line before it is the source, as the other programs do.
  if (ADown && block.Row1 == block.Row2) {
    if (block.Row1 == 0) return false;
    --block.Row1;
  } else if (!ADown && block.Col1 == block.Col2) {
    if (block.Col1 == 0) return false;
    --block.Col1;
  }
  {
    TsEditStepGuard step(ADoc.History(), ADown ? "Fill Down" : "Fill Right", sheet, {block});
    if (ADown) FillDown(*sheet, block);
    else FillRight(*sheet, block);
  }
  ADoc.SetModified(true);
  return true;
}

// ---- Rows, columns and cells --------------------------------------------------------------------

namespace {

void ChangeLines(TsDocument& ADoc, const TsSelection& ASel, bool AColumns, bool ADelete) {
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet) return;
  const TsCellRange b = ASel.Block();
  const uint32_t first = AColumns ? b.Col1 : b.Row1;
  const uint32_t count = (AColumns ? b.Col2 : b.Row2) - first + 1;
  const std::string name = std::string(ADelete ? "Delete " : "Insert ") + (AColumns ? "Columns" : "Rows");
  ShapeStep(
      ADoc, [&](TsEditHistory& h) { h.BeginRowColStep(name, sheet, !AColumns, !ADelete, first, count); },
      [&] {
        if (AColumns) {
          if (ADelete) sheet->DeleteCols(first, count);
          else sheet->InsertCols(first, count);
        } else {
          if (ADelete) sheet->DeleteRows(first, count);
          else sheet->InsertRows(first, count);
        }
      });
}

void ShiftCells(TsDocument& ADoc, const TsSelection& ASel, bool AVertical, bool ADelete) {
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet) return;
  const TsCellRange range = ASel.Block();
  const std::string name = ADelete ? "Delete Cells" : "Insert Cells";
  ShapeStep(
      ADoc, [&](TsEditHistory& h) { h.BeginCellShiftStep(name, sheet, range, AVertical, !ADelete); },
      [&] {
        if (ADelete) sheet->DeleteCells(range, AVertical);
        else sheet->InsertCells(range, AVertical);
      });
}

}  // namespace

void InsertLines(TsDocument& ADoc, const TsSelection& ASel, bool AColumns) { ChangeLines(ADoc, ASel, AColumns, false); }
void DeleteLines(TsDocument& ADoc, const TsSelection& ASel, bool AColumns) { ChangeLines(ADoc, ASel, AColumns, true); }
void InsertCells(TsDocument& ADoc, const TsSelection& ASel, bool AVertical) { ShiftCells(ADoc, ASel, AVertical, false); }
void DeleteCells(TsDocument& ADoc, const TsSelection& ASel, bool AVertical) { ShiftCells(ADoc, ASel, AVertical, true); }

// ---- Sort --------------------------------------------------------------------------------------

TsCellRange DataRegion(const TsWorksheet& ASheet, uint32_t ARow, uint32_t ACol) {
  TsCellRange r{ARow, ACol, ARow, ACol};
  const uint32_t lastRow = kMaxArrayRow, lastCol = kMaxArrayCol;
  // Whether the strip (r1, c1)-(r2, c2) holds a cell that is not empty.
  auto filled = [&](uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
    for (const TCell* cell : ASheet.Cells.Enumerate(r1, c1, r2, c2))
      if (cell->ContentType != ctEmpty) return true;
    return false;
  };
  // Each side grows as far as the strip beside it (corners included) holds something; then
  // the other sides look again, until none grows.
  for (bool grew = true; grew;) {
    grew = false;
    auto c1 = [&] { return r.Col1 > 0 ? r.Col1 - 1 : 0; };
    auto c2 = [&] { return std::min(r.Col2 + 1, lastCol); };
    auto r1 = [&] { return r.Row1 > 0 ? r.Row1 - 1 : 0; };
    auto r2 = [&] { return std::min(r.Row2 + 1, lastRow); };
    while (r.Row1 > 0 && filled(r.Row1 - 1, c1(), r.Row1 - 1, c2())) --r.Row1, grew = true;
    while (r.Row2 < lastRow && filled(r.Row2 + 1, c1(), r.Row2 + 1, c2())) ++r.Row2, grew = true;
    while (r.Col1 > 0 && filled(r1(), r.Col1 - 1, r2(), r.Col1 - 1)) --r.Col1, grew = true;
    while (r.Col2 < lastCol && filled(r1(), r.Col2 + 1, r2(), r.Col2 + 1)) ++r.Col2, grew = true;
  }
  return r;
}

void SortCells(TsDocument& ADoc, const TsSelection& ASel, const TsSortParams& AParams) {
  if (!ASel.Sheet) return;
  const TsCellRange b = ASel.Block();
  TsEditStepGuard step(ADoc.History(), "Sort", ASel.Sheet, {b});
  ASel.Sheet->Sort(AParams, b.Row1, b.Col1, b.Row2, b.Col2);
}

// ---- Cut and paste -----------------------------------------------------------------------------

std::string CopyCells(TsDocument& ADoc, const TsSelection& ASel) {
  TsWorksheet* sheet = ASel.Sheet;
  TsWorkbook* book = ADoc.Workbook();
  if (!sheet || !book) return {};
  // The workbook copies the selection of its selected sheet.
  sheet->SetSelection({ASel.Block()});
  book->SelectSheet(sheet);
  TMemoryStream stream;
  book->CopyToClipboardStream(&stream, sfidOOXML);
  return stream.GetSize() > 0 ? stream.TakeData() : std::string();
}

void CutCells(TsDocument& ADoc, const TsSelection& ASel, const std::function<void()>& ACopy) {
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet) {
    if (ACopy) ACopy();
    return;
  }
  const TsCellRangeArray ranges = ASel.Cells();
  // The step begins before the copy, which may move the sheet's cursor and selection.
  TsEditStepGuard step(ADoc.History(), "Cut", sheet, ranges);
  if (ACopy) ACopy();
  const TPositions cells = StoredCells(*sheet, ranges);
  TsCellWriteBatch batch(sheet);
  for (const auto& [row, col] : cells)
    if (TCell* cell = sheet->FindCell(row, col)) PlainBlank(*sheet, cell);
  if (!cells.empty()) batch.Finish(cells.back().first, cells.back().second);
}

bool PasteCells(TsDocument& ADoc, const TsSelection& ASel, const TsPasteContent& AContent) {
  TsWorksheet* sheet = ASel.Sheet;
  TsWorkbook* book = ADoc.Workbook();
  if (!sheet || !book || (AContent.Package.empty() && AContent.Text.empty())) return false;
  // One step for the cells the block can reach. It begins before the sheet's cursor and
  // selection are set for the paste.
  TsEditStepGuard step(ADoc.History(), "Paste", sheet, PasteRanges(ASel, AContent));
  sheet->SetSelection(ASel.Cells());
  sheet->SelectCell(ASel.Row, ASel.Col);
  book->SelectSheet(sheet);
  if (!AContent.Package.empty()) {
    TMemoryStream stream(AContent.Package);
    try {
      book->PasteFromClipboardStream(&stream, sfidOOXML, coCopyCell);
      return true;
    } catch (const EReVuriradedozReader&) {
      // A package another program put there that cannot be read: its text form is pasted.
      if (AContent.Text.empty()) throw;
    }
  }
  // Clipboard text ends at its first zero byte.
  TMemoryStream stream(AContent.Text.substr(0, std::strlen(AContent.Text.c_str())));
  // Other programs put cells as tab-separated text; a ";" or "," is part of a value.
  TsCSVParams& csv = CSVParams();
  const char delimiter = csv.Delimiter;
  csv.Delimiter = '\t';
  try {
    book->PasteFromClipboardStream(&stream, sfidCSV, coCopyCell);
  } catch (...) {
    csv.Delimiter = delimiter;
    throw;
  }
  csv.Delimiter = delimiter;
  return true;
}

}  // namespace orla
