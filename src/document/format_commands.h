// The format commands of a document: cell formats, fonts, alignment, wrap, borders, colours,
// number formats, merging, column widths and row heights, hidden lines and frozen panes.
// Each takes the document and the selection it works on, is one undo step of the document's
// history (frozen panes excepted: the program never made them one), marks the document
// modified when it changed anything, and reports a refusal by raising EReVuriradedoz before
// it changes anything. Nothing here shows or asks: the window does that around the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orla/document/document.h"
#include "orla/model/types.h"

namespace orla {

using TsFormatEdit = std::function<void(TsCellFormat&)>;

// ---- Whole lines -----------------------------------------------------------------------------
// A selection of one range over every row of its columns is whole columns, one over every
// column of its rows whole rows (a range over the whole sheet is rows, as Select All gives).
// Whole lines are formatted as lines: their own formats change and those of the cells stored
// in them, without a cell written for each empty position.
bool SelectionColumns(const TsSelection& ASel, uint32_t& ACol1, uint32_t& ACol2);
bool SelectionRows(const TsSelection& ASel, uint32_t& ARow1, uint32_t& ARow2);
// "Format Cells" for whole lines; false, and nothing done, when the selection is not whole lines.
bool FormatWholeLines(TsDocument& ADoc, const TsSelection& ASel, const TsFormatEdit& AEdit);

// ---- Cell formats ----------------------------------------------------------------------------
// Whole lines: FormatWholeLines. Otherwise each cell of the selection: AEdit changes the format
// the cell shows (its row's or column's when it has none of its own), one step named AStep,
// one change notice (AFontChanged: a font changed, rows may fit again).
void FormatCells(TsDocument& ADoc, const TsSelection& ASel, const TsFormatEdit& AEdit, bool AFontChanged = false,
                 const std::string& AStep = "Format Cells");
void WrapText(TsDocument& ADoc, const TsSelection& ASel, bool AOn);
void AlignVertically(TsDocument& ADoc, const TsSelection& ASel, TsVertAlignment AValue);
// "Alignment": the horizontal alignment (haDefault: the cell's own alignment goes).
void AlignHorizontally(TsDocument& ADoc, const TsSelection& ASel, TsHorAlignment AValue);
// An empty (or blank) name changes nothing: false.
bool SetFontName(TsDocument& ADoc, const TsSelection& ASel, const std::string& AName);
// Points from 1 to 409, kept in half points as the files keep them; anything else (NaN too)
// is refused.
void SetFontSize(TsDocument& ADoc, const TsSelection& ASel, double APoints);
// "Bold", "Italic", "Underline": one style of each cell's font included or excluded, its other
// styles kept.
void SetFontStyle(TsDocument& ADoc, const TsSelection& ASel, TsFontStyle AStyle, bool AOn);
// "Font Color", "Background Color" (scTransparent: none).
void SetFontColor(TsDocument& ADoc, const TsSelection& ASel, TsColor AColor);
void SetBackgroundColor(TsDocument& ADoc, const TsSelection& ASel, TsColor AColor);
// "Format Cells": the number format (kind and code) into every cell of the selection, left
// out of whole-line handling (the window gives the block it shows). A code the parser refuses
// is refused. Leaving the text format reads a text cell again as typed text.
void SetNumberFormat(TsDocument& ADoc, const TsSelection& ASel, TsNumberFormat AKind, const std::string& ACode);

// ---- Borders ---------------------------------------------------------------------------------
// The lines of the selection's block that get a border; every other side of the block's cells
// loses its border. Inner lines border every side of each cell.
struct TsBlockBorders {
  bool Left = false, Right = false, Top = false, Bottom = false, InnerVert = false, InnerHoriz = false;
};
// "Borders" over the selection's block. A merged range's base cell is left as it is. The
// stored neighbours of each cell take the facing side (with its style) or lose it; no
// neighbour is created for it.
void SetBorders(TsDocument& ADoc, const TsSelection& ASel, const TsBlockBorders& ALines);
// "Borders": exactly these sides for every cell of the selection, neighbours as above.
void SetCellBorders(TsDocument& ADoc, const TsSelection& ASel, TsCellBorders ABorders);

// ---- Merging ---------------------------------------------------------------------------------
enum class TsMergeCheck {
  None,        // the block is one cell: nothing to merge
  Merge,       // merges keeping every value
  DropsValues  // values besides the top-left one would be discarded
};
// What merging the selection's block would do. A block holding part of an array formula is
// refused.
TsMergeCheck CheckMerge(const TsDocument& ADoc, const TsSelection& ASel);
// "Merge Cells" ("Merge and Centre", its top-left cell centred): the block's values besides the
// top-left one are discarded, the block merged (taking in merged ranges inside it). False when
// the block is one cell; refused as CheckMerge.
bool MergeCells(TsDocument& ADoc, const TsSelection& ASel, bool ACentre);
// "Unmerge Cells": every merged range that meets the selection's block; false when none does.
bool UnmergeCells(TsDocument& ADoc, const TsSelection& ASel);

// ---- Column widths and row heights -------------------------------------------------------------
// The largest sizes the common programs take: characters of a column, points of a row.
inline constexpr double kMaxColumnChars = 255, kMaxRowPoints = 409;
// The size of one line: characters of a column, points of a row; Default: back to the sheet's
// default size (Size unused).
struct TsLineSize {
  uint32_t Line = 0;
  double Size = 0;
  bool Default = false;
};
// "Column Width" ("Row Height"): the sizes of the sheet's columns (rows) as one step; a size
// below 0 or no number is refused (0 is a line dragged shut). Nothing for an empty list.
void SetLineSizes(TsDocument& ADoc, TsWorksheet* ASheet, bool AColumns, const std::vector<TsLineSize>& ASizes);
// The width in characters for every column of the selection's block (above 0, at most 255),
// the height in points for every row (above 0, at most 409); anything else is refused with
// the message the size question shows.
void SetColumnWidths(TsDocument& ADoc, const TsSelection& ASel, double AChars);
void SetRowHeights(TsDocument& ADoc, const TsSelection& ASel, double APoints);

// ---- Hidden lines and frozen panes -------------------------------------------------------------
// "Hide Columns", "Show Columns", "Hide Rows", "Show Rows": the columns (rows) of the
// selection's block; showing visits only the hidden ones among them, so a whole-sheet
// selection costs what the sheet keeps. False when nothing changes.
bool SetLinesHidden(TsDocument& ADoc, const TsSelection& ASel, bool AColumns, bool AHide);
// The rows above and the columns left of the current cell stay in view: one step, "Freeze
// Panes", whose undo and redo show the sheet; false at A1 (nothing to freeze) and when the
// panes are frozen there already. UnfreezePanes: one step, "Unfreeze Panes"; false when the
// sheet has none.
bool FreezePanes(TsDocument& ADoc, const TsSelection& ASel);
bool UnfreezePanes(TsDocument& ADoc, TsWorksheet* ASheet);

}  // namespace orla
