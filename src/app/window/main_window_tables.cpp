// Format as Table from the window: the dialog proposes the block, the document makes the table.
#include <algorithm>
#include <string>

#include "orla/app/dialogs/table_win.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/base/exceptions.h"
#include "orla/document/table_commands.h"
#include "orla/gui/dialog.h"
#include "orla/model/addresses.h"

namespace orla {

namespace {

// Whether the block's first row looks like column names: some text there and no number.
bool LooksLikeHeaders(const TsWorksheet& ASheet, const TsCellRange& ABlock) {
  if (ABlock.Row1 == ABlock.Row2) return true;
  bool text = false;
  for (uint32_t col = ABlock.Col1; col <= ABlock.Col2 && col - ABlock.Col1 < 16384; ++col) {
    const TCell* c = ASheet.FindCell(ABlock.Row1, col);
    if (!c || c->ContentType == ctEmpty) continue;
    if (c->ContentType != ctText) return false;
    text = true;
  }
  return text;
}

}  // namespace

void TMainWindow::FormatAsTableClick(TObject*) {
  TsWorksheet* sheet = Document().Sheet();
  if (!TableWin || !sheet || Grid->Editing) return;
  // Whole rows or columns count as far as the grid shows them.
  const TsSelection sel = Grid->LinesSelection(false, false);
  if (sel.Cells().empty()) return;
  const TsCellRange block = TableBlockOf(sel);
  const std::string text = GetCellRangeString(block.Row1, block.Col1, block.Row2, block.Col2);
  if (!TableWin->Execute(text, LooksLikeHeaders(*sheet, block))) return;
  MakeTable(TableWin->RangeEdit->Contents(), TableWin->HeadersCheck->Selected(), TableWin->TotalsCheck->Selected());
}

bool TMainWindow::MakeTable(const std::string& ARange, bool AHeaders, bool ATotals) {
  TsWorksheet* sheet = Document().Sheet();
  if (!sheet) return false;
  uint32_t r1, c1, r2, c2;
  if (!ParseCellRangeString(ARange, r1, c1, r2, c2)) {
    if (!ParseCellString(ARange, r1, c1)) {
      ShowMessage("\"" + ARange + "\" is not a range of cells.", "Format as Table");
      return false;
    }
    r2 = r1;
    c2 = c1;
  }
  TsSelection sel;
  sel.Sheet = sheet;
  sel.Row = std::min(r1, r2);
  sel.Col = std::min(c1, c2);
  sel.Ranges = {{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)}};
  TsTableOptions options;
  options.HasHeaders = AHeaders;
  options.TotalsRow = ATotals;
  size_t index = 0;
  try {
    index = FormatAsTable(Document(), sel, options);
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), "Format as Table");
    return false;
  }
  // The whole table selected, as made.
  const TsCellRange range = Document().Workbook()->Tables().At(index).Range;
  Grid->RecalcSize();
  Grid->RedrawAll();
  GoTo(GetCellRangeString(range.Row1, range.Col1, range.Row2, range.Col2));
  GridCellFocus(this);
  return true;
}

}  // namespace orla
