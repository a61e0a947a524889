// The autofilter's commands: a column's criteria set or removed, and the filter range sorted by
// a column, each one undo step. The window repaints and reports; these only change the sheet.
#pragma once

#include <cstdint>
#include <vector>

#include "orla/document/document.h"
#include "orla/model/autofilter.h"

namespace orla {

// What a filter command changed.
struct TsFilterChange {
  bool Done = false;  // false: no active autofilter on a sheet of the document, or the column outside it
  std::vector<uint32_t> Rows;  // the data rows whose hidden state turned over
};

// Sets (ACriteria) or removes (nullptr) the criteria of sheet column ACol of the autofilter of
// the selection's sheet, hides the data rows that fail any column's criteria and shows the
// others: one undo step, "Filter". Undo and redo turn the same rows over and show the sheet
// they change (the document's shown sheet).
TsFilterChange ApplyFilterColumn(TsDocument& ADoc, const TsSelection& ASel, uint32_t ACol,
                                 const TsFilterColumn* ACriteria);

// Sorts the data rows of the autofilter range of the selection's sheet by sheet column ACol
// (numbers before texts, texts without case); the criteria then hide the rows that fail them.
// One undo step, "Sort". False when there is nothing to sort (no active autofilter on a sheet
// of the document, no data rows, the column outside the range). A sort the sheet refuses raises EReVuriradedoz and
// changes nothing.
bool SortFilterColumn(TsDocument& ADoc, const TsSelection& ASel, uint32_t ACol, bool ADescending);

}  // namespace orla
