#include "orla/app/window/status_sum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "orla/app/window/main_window.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_render.h"

namespace orla {

void AddCellSums(const TCell* ACell, TSelectionSums& ASums) {
  if (!ACell) return;
  switch (ACell->ContentType) {
    case ctEmpty: return;
    case ctNumber:
      ++ASums.Numbers;
      ASums.Sum += ACell->NumberValue;
      break;
    case ctDateTime:
      ++ASums.Numbers;
      ASums.Sum += DateValueToSerial(ACell->DateTimeValue, ASums.DateOffset);
      break;
    default: break;
  }
  ++ASums.Count;
}

void AddRangeSums(const TsWorksheet& ASheet, const TsCellRange& ARange, TSelectionSums& ASums) {
  for (const TCell* c : ASheet.Cells.GetRangeEnumerator(ARange.Row1, ARange.Col1, ARange.Row2, ARange.Col2))
    AddCellSums(c, ASums);
}

namespace {

// The value rounded to 10 significant digits, as the general form of the status bar shows it.
double TenDigits(double v) {
  if (!std::isfinite(v) || v == 0) return v;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9e", v);
  return std::strtod(buf, nullptr);
}

}  // namespace

const TsNumFormatParams* PositionNumberFormat(const TsWorksheet& ASheet, uint32_t ARow, uint32_t ACol) {
  const TsWorkbook* book = ASheet.Workbook;
  if (!book) return nullptr;
  const TCell* cell = ASheet.FindCell(ARow, ACol);
  const int32_t index = cell ? ASheet.GetEffectiveCellFormatIndex(cell) : ASheet.GetPositionFormatIndex(ARow, ACol);
  const TsCellFormat* fmt = index >= 0 && index < book->GetNumCellFormats() ? book->GetPointerToCellFormat(index) : nullptr;
  if (!fmt || !fmt->UsedFormattingFields.Contains(uffNumberFormat)) return nullptr;
  const TsNumFormatParams* params = book->GetNumberFormat(fmt->NumberFormatIndex);
  return params && params->GetNumFormat() != nfGeneral ? params : nullptr;
}

std::string SumsText(const TSelectionSums& ASums, const TFormatSettings& ASettings,
                     const TsNumFormatParams* AAverageFormat) {
  if (ASums.Count == 0) return {};
  std::string out;
  if (ASums.Numbers > 0) {
    out += "Sum=";
    AppendGeneral(out, ASums.Sum, ASettings);
    out += "   Average=";
    const double average = ASums.Sum / double(ASums.Numbers);
    if (AAverageFormat) AppendFormattedValue(out, average, AAverageFormat, ASettings);
    else AppendGeneral(out, TenDigits(average), ASettings);
    out += "   ";
  }
  out += "Count=" + std::to_string(ASums.Count);
  return out;
}

// The figures follow the grid's selection; whole rows or columns are summed over the sheet's
// lines, and a selection that is one block (what the mouse, the keys and the name box make) is
// summed from the sheet's store, so a block of a million cells costs a walk over the cells
// stored in it. Any other set of cells is looked up cell by cell.
void TMainWindow::UpdateSums() {
  if (!SumLabel) return;
  TSelectionSums sums;
  TsWorksheet* sheet = Document().Sheet();
  if (sheet && sheet->Workbook) sums.DateOffset = NullDateOffset(sheet->Workbook->NullDate);
  int32_t c1 = 0, r1 = 0, c2 = -1, r2 = -1;
  const bool any = sheet && Grid->SelectionBounds(c1, r1, c2, r2);
  int32_t a = -1, b = -1;
  if (!sheet) {
    // nothing to sum
  } else if (Grid->SelectedRows(a, b) && a >= Grid->FixedRows) {
    AddRangeSums(*sheet, {uint32_t(a - Grid->FixedRows), 0, uint32_t(b - Grid->FixedRows), kMaxArrayCol}, sums);
  } else if (Grid->SelectedColumns(a, b) && a >= Grid->FixedCols) {
    AddRangeSums(*sheet, {0, uint32_t(a - Grid->FixedCols), kMaxArrayRow, uint32_t(b - Grid->FixedCols)}, sums);
  } else if (const std::vector<TRect> blocks = Grid->SelectedBlocks(); !blocks.empty()) {
    // Several blocks (Ctrl+click): each summed from the sheet's store.
    for (const TRect& b : blocks)
      if (b.Left >= Grid->FixedCols && b.Top >= Grid->FixedRows && b.Right >= b.Left && b.Bottom >= b.Top)
        AddRangeSums(*sheet,
                     {uint32_t(b.Top - Grid->FixedRows), uint32_t(b.Left - Grid->FixedCols),
                      uint32_t(b.Bottom - Grid->FixedRows), uint32_t(b.Right - Grid->FixedCols)},
                     sums);
  } else if (!any) {
    if (Grid->CurrentCol >= Grid->FixedCols && Grid->CurrentRow >= Grid->FixedRows)
      AddCellSums(sheet->FindCell(uint32_t(Grid->CurrentRow - Grid->FixedRows),
                                  uint32_t(Grid->CurrentCol - Grid->FixedCols)),
                  sums);
  } else if (uint64_t(c2 - c1 + 1) * uint64_t(r2 - r1 + 1) == uint64_t(Grid->SelectionCount())) {
    c1 = std::max(c1, Grid->FixedCols);
    r1 = std::max(r1, Grid->FixedRows);
    if (c1 <= c2 && r1 <= r2)
      AddRangeSums(*sheet,
                   {uint32_t(r1 - Grid->FixedRows), uint32_t(c1 - Grid->FixedCols), uint32_t(r2 - Grid->FixedRows),
                    uint32_t(c2 - Grid->FixedCols)},
                   sums);
  } else {
    for (int32_t i = 0; i < Grid->SelectionCount(); ++i) {
      const TPoint p = Grid->GetSelection(i);
      if (p.X >= Grid->FixedCols && p.Y >= Grid->FixedRows)
        AddCellSums(sheet->FindCell(uint32_t(p.Y - Grid->FixedRows), uint32_t(p.X - Grid->FixedCols)), sums);
    }
  }
  // The average reads as the current cell shows a number.
  const TsNumFormatParams* format =
      sheet && Grid->CurrentCol >= Grid->FixedCols && Grid->CurrentRow >= Grid->FixedRows
          ? PositionNumberFormat(*sheet, uint32_t(Grid->CurrentRow - Grid->FixedRows), uint32_t(Grid->CurrentCol - Grid->FixedCols))
          : nullptr;
  SumLabel->SetContents(
      SumsText(sums, sheet && sheet->Workbook ? sheet->Workbook->FormatSettings : InitUTF8FormatSettings(), format));
}

void TMainWindow::SheetChanged(uint32_t, uint32_t, bool) {
  // Commands notify once when they end (their writes are batched), so this is one pass per
  // change. The notice names one cell of what changed and a recalculation may change any
  // result: the selection is summed again whatever the cell.
  UpdateSums();
  // The cell-text field shows the current cell as it now is (after a sort, a list pick, a
  // command over the selection), unless the user is typing into it.
  if (CellEdit && Grid->CurrentRow >= Grid->FixedRows && Grid->CurrentCol >= Grid->FixedCols &&
      ActiveObject() != CellEdit) {
    const std::string text = Grid->GetCellText(Grid->CurrentCol, Grid->CurrentRow);
    if (text != CellEdit->Contents()) CellEdit->SetContents(text);
  }
}

}  // namespace orla
