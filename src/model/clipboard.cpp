// Copying the selected cells of the active sheet into a clipboard stream in a registered file
// format, and pasting such a stream into the active sheet's selection.
#include <absl/container/flat_hash_set.h>

#include <memory>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

void TsWorkbook::CopyToClipboardStream(TStream* stream, TsSpreadFormatID formatID,
                                       TsStreamParams params) {
  TsWorksheet* src = ActiveWorksheet();
  if (!stream || !src) return;
  auto clip = std::make_unique<TsWorkbook>();
  TsWorksheet* dest = clip->AddWorksheet(src->GetName());
  // The selection's existing cells, each merged range once through its top-left cell (which
  // keeps its own position, so that the range is copied whole).
  absl::flat_hash_set<uint64_t> bases;
  for (const TsCellRange& r : src->Selection) {
    for (TCell* cell : src->Cells.GetRangeEnumerator(r.Row1, r.Col1, r.Row2, r.Col2)) {
      const TCell* from = cell;
      if (cell->Flags.Contains(cfMerged)) {
        from = src->FindMergeBase(cell);
        if (!from || !bases.insert(RowColKey(from->Row, from->Col)).second) continue;
      }
      dest->CopyCell(from, dest->GetCell(from->Row, from->Col));
    }
  }
  dest->SetSelection(src->Selection);
  dest->SelectCell(src->ActiveRow, src->ActiveCol);
  params.Include(spClipboard);
  clip->WriteToStream(*stream, formatID, params);
  // Text on the clipboard ends with a zero byte.
  if (formatID == sfidCSV) stream->WriteBuffer("", 1);
  stream->SetPosition(0);
}

void TsWorkbook::PasteFromClipboardStream(TStream* stream, TsSpreadFormatID formatID,
                                          TsCopyOperation operation, TsStreamParams params,
                                          bool /*transpose*/) {
  TsWorksheet* dest = ActiveWorksheet();
  if (!stream || !dest || operation == coNone) return;
  auto clip = std::make_unique<TsWorkbook>();
  clip->Options.Include(boReadFormulas);
  params.Include(spClipboard);
  if (formatID == sfidCSV) {
    // Clipboard text ends with zero bytes, which are no part of the table.
    stream->SetPosition(0);
    std::string text = stream->ReadRest();
    while (!text.empty() && text.back() == '\0') text.pop_back();
    TMemoryStream trimmed(std::move(text));
    clip->ReadFromStream(trimmed, formatID, params);
  } else {
    clip->ReadFromStream(*stream, formatID, params);
  }
  TsWorksheet* src = clip->GetWorksheetByIndex(0);
  if (!src || src->GetCellCount() == 0) return;

  // All cells change under one batch: one recalculation and one change event at the end.
  TsCellWriteBatch batch(dest);
  auto apply = [&](const TCell* from, uint32_t row, uint32_t col) {
    TCell* to = dest->GetCell(row, col);
    switch (operation) {
      case coCopyFormat: dest->CopyFormat(from, to); break;
      case coCopyValue: dest->CopyValue(from, to); break;
      case coCopyFormula: dest->CopyFormula(from, to); break;
      case coCopyCell: dest->CopyCell(from, to); break;
      default: break;
    }
  };
  const uint32_t firstRow = src->GetFirstRowIndex(true), firstCol = src->GetFirstColIndex(true);
  uint32_t topRow = ROWCOL_NONE, topCol = ROWCOL_NONE;
  const TsCellRangeArray& sel = dest->Selection;
  if (sel.size() == 1 && sel[0].Row1 == sel[0].Row2 && sel[0].Col1 == sel[0].Col2) {
    // Into one selected cell: the block's first cell goes to the active cell.
    const int64_t dRow = int64_t{dest->ActiveRow} - firstRow;
    const int64_t dCol = int64_t{dest->ActiveCol} - firstCol;
    auto shift = [](uint32_t v, int64_t d) { return static_cast<uint32_t>(int64_t{v} + d); };
    for (TCell* cell : src->Cells.GetEnumerator())
      apply(cell, shift(cell->Row, dRow), shift(cell->Col, dCol));
    TsCellRangeArray ranges = src->Selection;
    for (TsCellRange& r : ranges) {
      r.Row1 = shift(r.Row1, dRow);
      r.Row2 = shift(r.Row2, dRow);
      r.Col1 = shift(r.Col1, dCol);
      r.Col2 = shift(r.Col2, dCol);
    }
    // A format that carries no selection (CSV) leaves the destination's selection alone:
    // an empty one would make the next paste do nothing.
    if (!ranges.empty()) dest->SetSelection(ranges);
    uint32_t row = src->ActiveRow, col = src->ActiveCol;
    if (row == 0 || col == 0) {
      row = col = ROWCOL_NONE;
      if (!src->Selection.empty()) {
        row = src->Selection.back().Row2;
        col = src->Selection.back().Col2;
      }
    }
    topRow = shift(firstRow, dRow);
    topCol = shift(firstCol, dCol);
    batch.Finish(topRow, topCol);
    if (row != ROWCOL_NONE && col != ROWCOL_NONE) dest->SelectCell(shift(row, dRow), shift(col, dCol));
    return;
  }
  // Otherwise the block is repeated over every selected range, cut at the range's end.
  const uint64_t nRows = uint64_t{src->GetLastRowIndex(true)} - firstRow + 1;
  const uint64_t nCols = uint64_t{src->GetLastColIndex(true)} - firstCol + 1;
  for (const TsCellRange& r : sel) {
    for (uint64_t tr = r.Row1; tr <= r.Row2; tr += nRows) {
      for (uint64_t tc = r.Col1; tc <= r.Col2; tc += nCols) {
        for (TCell* cell : src->Cells.GetEnumerator()) {
          const uint64_t row = tr + (cell->Row - firstRow), col = tc + (cell->Col - firstCol);
          if (row <= r.Row2 && col <= r.Col2)
            apply(cell, static_cast<uint32_t>(row), static_cast<uint32_t>(col));
        }
      }
    }
    if (topRow == ROWCOL_NONE) {
      topRow = r.Row1;
      topCol = r.Col1;
    }
  }
  if (topRow == ROWCOL_NONE)
    batch.Finish(dest->ActiveRow, dest->ActiveCol);
  else
    batch.Finish(topRow, topCol);
}

}  // namespace orla
