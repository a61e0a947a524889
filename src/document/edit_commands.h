// The editing commands of the document: clear, fill, insertion and deletion of rows, columns
// and cells, sort, cut and paste. Each works on a selection of the document's workbook and is
// one undo step; a refusal of the sheet raises EReVuriradedoz and changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orla/document/document.h"
#include "orla/model/fill.h"

namespace orla {

// ---- Clear -------------------------------------------------------------------------------------
// Empties every cell of the selection (its ranges, else the current cell) as one step "Clear",
// one recalculation: a cell that shows something becomes blank and keeps its format; one that
// shows nothing goes whole (format, comment, hyperlink) and a plain blank takes its place.
// Positions without a cell stay without one.
void ClearCells(TsDocument& ADoc, const TsSelection& ASel);

// ---- Fill --------------------------------------------------------------------------------------
// Extends the content of the selection's block by ACount lines in ADirection, as the fill
// handle does: one step "Fill". Returns the block filled, seeds included (the block itself
// when ACount is 0, and nothing changes then).
TsCellRange FillFromSelection(TsDocument& ADoc, const TsSelection& ASel, TsFillDirection ADirection,
                              uint32_t ACount);
// The block's first row into its other rows (ADown), or its first column into its other
// columns: one step "Fill Down" ("Fill Right"). A block of one line takes the line above (left
// of) it; false, and nothing changed, when there is none.
bool FillSelection(TsDocument& ADoc, const TsSelection& ASel, bool ADown);

// ---- Rows, columns and cells --------------------------------------------------------------------
// Inserts as many rows (columns) as the selection's block spans, before its first one; deletes
// those the block spans. One step each: "Insert Rows", "Insert Columns", "Delete Rows",
// "Delete Columns".
void InsertLines(TsDocument& ADoc, const TsSelection& ASel, bool AColumns);
void DeleteLines(TsDocument& ADoc, const TsSelection& ASel, bool AColumns);
// Inserts cells the size of the selection's block, shifting the cells there down (AVertical)
// or right; deletes the block's cells, the cells below (right of) it moving up (left). One
// step "Insert Cells" ("Delete Cells").
void InsertCells(TsDocument& ADoc, const TsSelection& ASel, bool AVertical);
void DeleteCells(TsDocument& ADoc, const TsSelection& ASel, bool AVertical);

// ---- Sort --------------------------------------------------------------------------------------
// The data region around a cell: the block of cells reached from it through non-empty cells,
// each touching the block beside it or at a corner. The cell alone when no non-empty cell is
// beside it. What Sort works on when the selection is one cell.
TsCellRange DataRegion(const TsWorksheet& ASheet, uint32_t ARow, uint32_t ACol);
// Sorts the selection's block by AParams (its keys name sheet rows or columns): one step "Sort".
void SortCells(TsDocument& ADoc, const TsSelection& ASel, const TsSortParams& AParams);

// ---- Copy, cut and paste ------------------------------------------------------------------------
// The cells of the selection's block as a workbook package for a clipboard (this program's own
// form, formats, formulas and merged ranges included); empty without a sheet. Not a change of
// the document (no step, not modified), but the sheet keeps the block as its selection and
// becomes the workbook's selected sheet, as a copy leaves them in a file saved next.
std::string CopyCells(TsDocument& ADoc, const TsSelection& ASel);
// The cells of the selection go whole (format, formula, comment, hyperlink) and plain blank
// cells take their places (positions without a cell stay without one): one step "Cut", one
// recalculation. ACopy, when given, runs first inside the
// step to put the cells on a clipboard; the sheet's cursor and selection it moves come back
// with undo.
void CutCells(TsDocument& ADoc, const TsSelection& ASel, const std::function<void()>& ACopy = nullptr);
// What a clipboard holds for a paste: the cells as a workbook package (this program's own
// form, formats and formulas included) and as tab-separated text (any program's). Empty: none.
struct TsPasteContent {
  std::string Package;
  std::string Text;
};
// Pastes into the selection as one step "Paste": into one cell the block lands with its first
// cell there, into a larger block it repeats over it. The package goes first; one that cannot
// be read gives way to the text when there is text, else its error passes on and nothing
// changed. The text is tab-separated, a "," or ";" part of a value. False when there is nothing
// to paste (no step then).
bool PasteCells(TsDocument& ADoc, const TsSelection& ASel, const TsPasteContent& AContent);

}  // namespace orla
