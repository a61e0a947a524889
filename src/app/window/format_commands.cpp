// The Format menu: wrap text, vertical alignment, merging, and the column-width and row-height
// questions; the Help menu beside it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "orla/app/dialogs/ask_text_win.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/base/currency.h"
#include "orla/base/format_settings.h"
#include "orla/gui/dialog.h"
#include "orla/model/edit_history.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"

namespace orla {

namespace {

// The largest sizes the common programs take.
constexpr double kMaxColumnChars = 255, kMaxRowPoints = 409;

// A size as the question shows it: up to two decimals, without trailing zeros.
std::string SizeText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string t = buf;
  while (!t.empty() && t.back() == '0') t.pop_back();
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

// A positive number up to AMax, read with the workbook's settings or with a point.
bool ReadSize(const std::string& AText, const TFormatSettings& ASettings, double AMax, double& AValue) {
  const std::string_view t = TrimBlanks(AText);
  double v;
  if (!TryStrToFloatWithSettings(t, ASettings, v) && !TryStrToFloatWithSettings(t, DefaultFormatSettings(), v))
    return false;
  if (!std::isfinite(v) || v <= 0 || v > AMax) return false;
  AValue = v;
  return true;
}

}  // namespace

void TMainWindow::BuildFormatMenus(TMUIMenustrip* AStrip) {
  auto menu = [AStrip](const char* title) {
    auto* m = new TMUIMenu;
    m->SetTitle(title);
    m->SetParent(AStrip);
    return m;
  };
  auto item = [](TMUIMenu* m, const char* title, std::function<void()> run) {
    auto* it = new TMUIMenuItem;
    it->SetTitle(title);
    if (run) it->OnTrigger = [run = std::move(run)](TObject*) { run(); };
    it->SetParent(m);
  };
  TMUIMenu* format = menu("F_ormat");
  item(format, "_Wrap Text", [this] { WrapTextClick(this); });
  item(format, "-", nullptr);
  item(format, "Align _Top", [this] { VertAlignClick(vaTop); });
  item(format, "Align _Middle", [this] { VertAlignClick(vaCenter); });
  item(format, "Align _Bottom", [this] { VertAlignClick(vaBottom); });
  item(format, "-", nullptr);
  item(format, "M_erge Cells", [this] { MergeClick(this); });
  item(format, "Merge and _Centre", [this] { MergeCentreClick(this); });
  item(format, "_Unmerge Cells", [this] { UnmergeClick(this); });
  item(format, "-", nullptr);
  item(format, "Column Wi_dth...", [this] { ColumnWidthClick(this); });
  item(format, "_Row Height...", [this] { RowHeightClick(this); });
  item(format, "-", nullptr);
  item(format, "_Hide Rows", [this] { HideLines(false, true); });
  item(format, "_Show Rows", [this] { HideLines(false, false); });
  item(format, "H_ide Columns", [this] { HideLines(true, true); });
  item(format, "Sh_ow Columns", [this] { HideLines(true, false); });
  TMUIMenu* view = menu("_View");
  item(view, "_Freeze Panes", [this] { FreezePanesClick(this); });
  item(view, "_Unfreeze Panes", [this] { UnfreezePanesClick(this); });
  TMUIMenu* help = menu("_Help");
  item(help, "_About ORLA...", [this] { AboutClick(this); });
}

// ---- Cell formats ------------------------------------------------------------------------------

void TMainWindow::ApplyFormatEdit(const std::function<void(TsCellFormat&)>& AEdit, bool AFontChanged) {
  TsWorksheet* sheet = Grid->Worksheet();
  if (!sheet || !Grid->Workbook()) return;
  if (Grid->FormatSelectedLines(AEdit)) return;
  TsEditStepGuard step(Grid->History(), "Format Cells", sheet, Grid->SelectionRanges());
  std::vector<TPoint> cells{TPoint{Grid->CurrentCol, Grid->CurrentRow}};
  for (int32_t i = 0; i < Grid->SelectionCount(); ++i) cells.push_back(Grid->GetSelection(i));
  TPoint last{-1, -1};
  {
    // One repaint at the end, also when an exception passes.
    struct Update {
      TOfficeGrid& g;
      bool was;
      explicit Update(TOfficeGrid& grid) : g(grid), was(grid.InUpdate) { g.BeginUpdate(); }
      ~Update() {
        if (!was) g.EndUpdate();
      }
    } update(*Grid);
    TsCellWriteBatch batch(sheet);
    for (const TPoint& p : cells) {
      if (p.X < Grid->FixedCols || p.Y < Grid->FixedRows) continue;
      TCell* cell = sheet->GetCell(uint32_t(p.Y - Grid->FixedRows), uint32_t(p.X - Grid->FixedCols));
      TsCellFormat fmt = *Grid->Workbook()->GetPointerToCellFormat(sheet->GetEffectiveCellFormatIndex(cell));
      AEdit(fmt);
      sheet->WriteCellFormatRecord(cell, fmt);
      Grid->RedrawCell(p.X, p.Y);
      last = p;
    }
    if (last.X >= 0)
      batch.Finish(uint32_t(last.Y - Grid->FixedRows), uint32_t(last.X - Grid->FixedCols), AFontChanged);
  }
  GridCellFocus(this);
}

void TMainWindow::WrapTextClick(TObject* Sender) {
  if (Updating || !Grid->Worksheet()) return;
  // The toggle says what it shows; the menu turns the current cell's wrap round.
  bool on;
  if (Sender == WrapButton) {
    on = WrapButton->Selected();
  } else {
    const TsCellFormat* fmt = nullptr;
    if (Grid->CurrentCol >= Grid->FixedCols && Grid->CurrentRow >= Grid->FixedRows)
      fmt = Grid->Worksheet()->GetPointerToEffectiveCellFormat(uint32_t(Grid->CurrentRow - Grid->FixedRows),
                                                             uint32_t(Grid->CurrentCol - Grid->FixedCols));
    on = !(fmt && fmt->UsedFormattingFields.Contains(uffWordWrap));
  }
  ApplyFormatEdit([on](TsCellFormat& f) { f.UsedFormattingFields.Set(uffWordWrap, on); }, false);
}

void TMainWindow::VertAlignClick(TsVertAlignment AValue) {
  ApplyFormatEdit(
      [AValue](TsCellFormat& f) {
        f.VertAlignment = AValue;
        f.UsedFormattingFields.Set(uffVertAlign, AValue != vaDefault);
      },
      false);
}

// ---- Merging -----------------------------------------------------------------------------------

bool TMainWindow::MergeSelection(bool ACentre) {
  TsWorksheet* sheet = Grid->Worksheet();
  if (!sheet) return false;
  int32_t col1, row1, col2, row2;
  SelectionBox(col1, row1, col2, row2);
  col1 = std::max(col1, Grid->FixedCols);
  row1 = std::max(row1, Grid->FixedRows);
  if (col2 < col1 || row2 < row1 || (col1 == col2 && row1 == row2)) return false;
  const auto r1 = uint32_t(row1 - Grid->FixedRows), c1 = uint32_t(col1 - Grid->FixedCols);
  const auto r2 = uint32_t(row2 - Grid->FixedRows), c2 = uint32_t(col2 - Grid->FixedCols);
  std::vector<TCell*> dropped;
  for (TCell* cell : sheet->Cells.Enumerate(r1, c1, r2, c2)) {
    if (sheet->FindArrayFormula(cell->Row, cell->Col)) {
      ShowMessage("Cells that hold part of an array formula cannot be merged.", "Merge Cells");
      return false;
    }
    if (cell->ContentType != ctEmpty && !(cell->Row == r1 && cell->Col == c1)) dropped.push_back(cell);
  }
  if (!dropped.empty() &&
      MessageBox("Merge Cells",
                 "The merged cell keeps only the upper-left value; the other values of the range are discarded.",
                 {"Merge", "Cancel"}) != 1)
    return false;
  {
    TsEditStepGuard step(Grid->History(), ACentre ? "Merge and Centre" : "Merge Cells", sheet,
                         {{r1, c1, r2, c2}});
    TsCellWriteBatch batch(sheet);
    for (TCell* cell : dropped) {
      if (HasFormula(cell)) sheet->UseFormulaInCell(cell, nullptr);
      sheet->WriteBlank(cell);
    }
    sheet->MergeCells(r1, c1, r2, c2);
    if (ACentre) sheet->WriteHorAlignment(sheet->GetCell(r1, c1), haCenter);
    batch.Finish(r1, c1);
  }
  Grid->Document().SetModified(true);
  Grid->RedrawAll();
  GridCellFocus(this);
  return true;
}

void TMainWindow::UnmergeSelection() {
  TsWorksheet* sheet = Grid->Worksheet();
  if (!sheet) return;
  int32_t col1, row1, col2, row2;
  SelectionBox(col1, row1, col2, row2);
  col1 = std::max(col1, Grid->FixedCols);
  row1 = std::max(row1, Grid->FixedRows);
  if (col2 < col1 || row2 < row1) return;
  // Each range once, found through a cell of it inside the block.
  std::set<std::pair<uint32_t, uint32_t>> bases;
  for (TCell* cell : sheet->Cells.Enumerate(uint32_t(row1 - Grid->FixedRows), uint32_t(col1 - Grid->FixedCols),
                                            uint32_t(row2 - Grid->FixedRows), uint32_t(col2 - Grid->FixedCols))) {
    uint32_t r1, c1, r2, c2;
    if (sheet->IsMerged(cell) && sheet->FindMergedRange(cell, r1, c1, r2, c2)) bases.insert({r1, c1});
  }
  if (bases.empty()) return;
  {
    TsEditStepGuard step(Grid->History(), "Unmerge Cells", sheet,
                         {{uint32_t(row1 - Grid->FixedRows), uint32_t(col1 - Grid->FixedCols),
                           uint32_t(row2 - Grid->FixedRows), uint32_t(col2 - Grid->FixedCols)}});
    TsCellWriteBatch batch(sheet);
    for (const auto& [r, c] : bases) sheet->UnmergeCells(r, c);
    batch.Finish(bases.begin()->first, bases.begin()->second);
  }
  Grid->Document().SetModified(true);
  Grid->RedrawAll();
}

void TMainWindow::MergeClick(TObject*) { MergeSelection(false); }
void TMainWindow::MergeCentreClick(TObject*) { MergeSelection(true); }
void TMainWindow::UnmergeClick(TObject*) { UnmergeSelection(); }

// ---- Column widths and row heights -------------------------------------------------------------

namespace {

// The size question's answer for the selected columns (characters) or rows (points), as one
// step; a size out of range is reported and changes nothing.
bool ApplyLineSize(TMainWindow& w, bool ACols, const std::string& AText) {
  TOfficeGrid* g = w.Grid;
  TsWorksheet* sheet = g->Worksheet();
  if (!sheet) return false;
  double size;
  if (!ReadSize(AText, g->Workbook()->FormatSettings, ACols ? kMaxColumnChars : kMaxRowPoints, size)) {
    if (ACols) ShowMessage("The column width must be a number of characters above 0 and at most 255.", "Column Width");
    else ShowMessage("The row height must be a number of points above 0 and at most 409.", "Row Height");
    return false;
  }
  int32_t col1, row1, col2, row2;
  w.SelectionBox(col1, row1, col2, row2);
  const int32_t fixed = ACols ? g->FixedCols : g->FixedRows;
  const int32_t first = std::max(ACols ? col1 : row1, fixed), last = ACols ? col2 : row2;
  if (last < first) return true;
  const TsLineSpans span{{uint32_t(first - fixed), uint32_t(last - fixed)}};
  TsEditStepGuard step(g->History(), ACols ? "Column Width" : "Row Height", sheet, {},
                       ACols ? TsLineSpans{} : span, ACols ? span : TsLineSpans{});
  for (int32_t l = first; l <= last; ++l) {
    if (ACols) sheet->WriteColWidth(uint32_t(l - fixed), float(size), suChars);
    else sheet->WriteRowHeight(uint32_t(l - fixed), float(size), suPoints);
  }
  g->Document().SetModified(true);
  g->RecalcSize();
  return true;
}

}  // namespace

bool TMainWindow::ApplyColumnWidth(const std::string& AText) { return ApplyLineSize(*this, true, AText); }
bool TMainWindow::ApplyRowHeight(const std::string& AText) { return ApplyLineSize(*this, false, AText); }

void TMainWindow::ColumnWidthClick(TObject*) {
  if (!AskTextWin || !Grid->Worksheet() || Grid->CurrentCol < Grid->FixedCols) return;
  const double now = Grid->Worksheet()->GetColWidth(uint32_t(Grid->CurrentCol - Grid->FixedCols), suChars);
  // Asked again until the answer is a width or the question is cancelled.
  std::string text = SizeText(now);
  while (AskTextWin->Execute("Column Width", "Column width (characters):", text)) {
    text = AskTextWin->GetText();
    if (ApplyColumnWidth(text)) return;
  }
}

void TMainWindow::RowHeightClick(TObject*) {
  if (!AskTextWin || !Grid->Worksheet() || Grid->CurrentRow < Grid->FixedRows) return;
  const double now = Grid->Worksheet()->GetRowHeight(uint32_t(Grid->CurrentRow - Grid->FixedRows), suPoints);
  std::string text = SizeText(now);
  while (AskTextWin->Execute("Row Height", "Row height (points):", text)) {
    text = AskTextWin->GetText();
    if (ApplyRowHeight(text)) return;
  }
}

}  // namespace orla
