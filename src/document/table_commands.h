// Tables made from a selection: Format as Table, one undo step. The window asks for the
// options and repaints; this only changes the workbook.
#pragma once

#include <string>

#include "orla/document/document.h"

namespace orla {

struct TsTableOptions {
  // The selection's first row holds the column names; else a row of names ("Column1", ...)
  // goes above it.
  bool HasHeaders = true;
  // A totals row below the data: "Total" under the first column, the sum (a count for a
  // column of texts) under the last.
  bool TotalsRow = false;
  std::string StyleName = "TableStyleMedium2";
};

// Makes a table ("Table1", the first free name) of the selection's block, or of the data
// region around the current cell when that cell alone is selected, with its filter buttons,
// row stripes and the style: one undo step, "Format as Table". The header cells hold the
// column names (texts, made unique; empty ones "Column1", ...). Returns the table's index.
// Raises EReVuriradedoz and changes nothing when the block overlaps a table, has a merged
// cell, or the row the header (totals) row needs above (below) the block is not free.
size_t FormatAsTable(TsDocument& ADoc, const TsSelection& ASel, const TsTableOptions& AOptions);

// The block Format as Table would use for the selection: the data region around the current
// cell (filled cells joined through their neighbours, diagonals included) when no range
// bigger than that cell is selected, else the selection's block.
TsCellRange TableBlockOf(const TsSelection& ASel);

}  // namespace orla
