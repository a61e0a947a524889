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
#include "orla/base/exceptions.h"
#include "orla/base/format_settings.h"
#include "orla/document/format_commands.h"
#include "orla/gui/dialog.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"

namespace orla {

namespace {

// A size as the question shows it: up to two decimals, without trailing zeros.
std::string SizeText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string t = buf;
  while (!t.empty() && t.back() == '0') t.pop_back();
  // The zero loop stops at the point, so whole numbers keep their own zeros: "100.00" becomes
  // "100." and then "100", while "12.50" became "12.5" above.
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

// A number read with the workbook's settings or with a point; NaN when it is none.
double ReadSize(const std::string& AText, const TFormatSettings& ASettings) {
  const std::string_view t = TrimBlanks(AText);
  double v;
  // The workbook's settings come first, so where they use a decimal comma "8,5" is read as 8.5;
  // the default settings are the second try.
  if (!TryStrToFloatWithSettings(t, ASettings, v) && !TryStrToFloatWithSettings(t, DefaultFormatSettings(), v))
    return NAN;
  return v;
}

}  // namespace

void TMainWindow::BuildFormatMenus(TMUIMenustrip* AStrip) {
  auto menu = [AStrip](const char* title) {
    auto* m = new TMUIMenu;
    m->SetTitle(title);
    m->SetParent(AStrip);
    return m;
  };
  // AKey: a letter or digit taken with Ctrl.
  auto item = [](TMUIMenu* m, const char* title, std::function<void()> run, const char* key = nullptr) {
    auto* it = new TMUIMenuItem;
    it->SetTitle(title);
    if (key) it->SetShortCut(key);
    // Without a command the item gets no handler, as for the "-" separators.
    if (run) it->OnTrigger = [run = std::move(run)](TObject*) { run(); };
    it->SetParent(m);
  };
  // The style keys turn the current cell's style round, as its button would.
  auto toggle = [this](TMUIButton* b) {
    // Only the button is flipped here; its OnSelected handler, FontStyleClick, does the
    // formatting. Nothing happens while a cell is being edited or before the button exists.
    if (!b || Grid->Editing) return;
    b->SetSelected(!b->Selected());
  };
  TMUIMenu* format = menu("F_ormat");
  item(format, "_Format Cells...", [this] { FormatClick(this); }, "1");
  // The item keeps its own copy of toggle, which is local to this method, and reads the button's
  // pointer only when it is triggered.
  item(format, "Bo_ld", [this, toggle] { toggle(BoldButton); }, "B");
  item(format, "It_alic", [this, toggle] { toggle(ItalicButton); }, "I");
  item(format, "U_nderline", [this, toggle] { toggle(UnderlineButton); }, "U");
  item(format, "-", nullptr);
  // Passing the window instead of WrapButton as sender tells WrapTextClick to reverse the current
  // cell's wrap.
  item(format, "_Wrap Text", [this] { WrapTextClick(this); });
  item(format, "-", nullptr);
  item(format, "Align _Top", [this] { VertAlignClick(vaTop); });
  item(format, "Align _Middle", [this] { VertAlignClick(vaCenter); });
  item(format, "Align _Bottom", [this] { VertAlignClick(vaBottom); });
  item(format, "-", nullptr);
  item(format, "M_erge Cells", [this] { MergeClick(this); });
  item(format, "Merge and _Centre", [this] { MergeCentreClick(this); });
  item(format, "_Unmerge Cells", [this] { UnmergeClick(this); });
  item(format, "Format as Table St_yle...", [this] { FormatAsTableClick(this); });
  item(format, "-", nullptr);
  item(format, "Column Wi_dth...", [this] { ColumnWidthClick(this); });
  item(format, "_Row Height...", [this] { RowHeightClick(this); });
  item(format, "-", nullptr);
  // The first argument chooses columns over rows, the second hides or shows them.
  item(format, "_Hide Rows", [this] { HideLines(false, true); });
  item(format, "_Show Rows", [this] { HideLines(false, false); });
  item(format, "H_ide Columns", [this] { HideLines(true, true); });
  item(format, "Sh_ow Columns", [this] { HideLines(true, false); });
  TMUIMenu* view = menu("_View");
  item(view, "_Freeze Panes", [this] { FreezePanesClick(this); });
  item(view, "_Unfreeze Panes", [this] { UnfreezePanesClick(this); });
  item(view, "-", nullptr);
  item(view, "_Hide Sheet", [this] { HideSheetClick(this); });
  item(view, "_Show Sheet...", [this] { ShowSheetClick(this); });
  TMUIMenu* help = menu("_Help");
  item(help, "_About ORLA...", [this] { AboutClick(this); });
}

// ---- Cell formats ------------------------------------------------------------------------------

void TMainWindow::ApplyFormatCommand(const std::function<void(TsDocument&, const TsSelection&)>& ACommand) {
  // The common path of the formatting commands: without a sheet or a selected range ACommand is
  // not run. An exception from it passes to the caller and skips the refresh below; FontSizeSet
  // depends on that to report a refused size.
  if (!Document().Sheet()) return;
  const TsSelection sel = Grid->LinesSelection();
  if (sel.Ranges.empty()) return;
  ACommand(Document(), sel);
  Grid->RedrawAll();
  // Brings the toolbar in line with the new format. GridCellFocus sets Updating meanwhile, so the
  // buttons it changes do not start further commands.
  GridCellFocus(this);
}

void TMainWindow::WrapTextClick(TObject* Sender) {
  // ShowCellFormat sets the wrap toggle whenever the current cell changes; without the Updating
  // check, merely moving the cursor would format cells.
  if (Updating || !Document().Sheet()) return;
  // The toggle says what it shows; the menu turns the current cell's wrap round.
  bool on;
  if (Sender == WrapButton) {
    on = WrapButton->Selected();
  } else {
    const TsCellFormat* fmt = nullptr;
    if (Grid->CurrentCol >= Grid->FixedCols && Grid->CurrentRow >= Grid->FixedRows)
      fmt = Document().Sheet()->GetPointerToEffectiveCellFormat(uint32_t(Grid->CurrentRow - Grid->FixedRows),
                                                             uint32_t(Grid->CurrentCol - Grid->FixedCols));
    // A cell without a format counts as not wrapped, so the menu turns wrap on. The current cell
    // decides for the whole selection: if it wraps, wrap goes off in every selected cell.
    on = !(fmt && fmt->UsedFormattingFields.Contains(uffWordWrap));
  }
  ApplyFormatCommand([on](TsDocument& doc, const TsSelection& sel) { WrapText(doc, sel, on); });
}

void TMainWindow::VertAlignClick(TsVertAlignment AValue) {
  ApplyFormatCommand([AValue](TsDocument& doc, const TsSelection& sel) { AlignVertically(doc, sel, AValue); });
}

// ---- Merging -----------------------------------------------------------------------------------

bool TMainWindow::MergeSelection(bool ACentre) {
  // Returns true only when cells were merged; a refusal, a cancelled question or nothing to merge
  // gives false and leaves the grid undrawn.
  if (!Document().Sheet()) return false;
  const TsSelection sel = Grid->Selection();
  if (sel.Ranges.empty()) return false;
  TsMergeCheck check;
  try {
    // Checked before anything changes, so that the question below comes up only when values would
    // be lost.
    check = CheckMerge(Document(), sel);
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), "Merge Cells");
    return false;
  }
  if (check == TsMergeCheck::None) return false;
  // MessageBox numbers its buttons from 1, so only "Merge" goes on.
  if (check == TsMergeCheck::DropsValues &&
      MessageBox("Merge Cells",
                 "The merged cell keeps only the upper-left value; the other values of the range are discarded.",
                 {"Merge", "Cancel"}) != 1)
    return false;
  if (!MergeCells(Document(), sel, ACentre)) return false;
  Grid->RedrawAll();
  GridCellFocus(this);
  return true;
}

void TMainWindow::UnmergeSelection() {
  const TsSelection sel = Grid->Selection();
  // The range test comes first, so UnmergeCells is not called with an empty selection; when it
  // reports no change there is nothing to redraw.
  if (sel.Ranges.empty() || !UnmergeCells(Document(), sel)) return;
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
  // Returns whether the answer was accepted, which decides if the calling question is asked again.
  // An unreadable text reaches the size command as NaN.
  TOfficeGrid* g = w.Grid;
  if (!w.Document().Sheet()) return false;
  TsSelection sel = g->Selection();
  // Without a cell only the answer is checked.
  if (sel.Ranges.empty()) sel.Sheet = nullptr;
  try {
    const double size = ReadSize(AText, w.Document().Workbook()->FormatSettings);
    if (ACols) SetColumnWidths(w.Document(), sel, size);
    else SetRowHeights(w.Document(), sel, size);
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), ACols ? "Column Width" : "Row Height");
    return false;
  }
  if (ACols && !sel.Ranges.empty()) {
    // The block's corners may come in either order, so they are sorted: Col1 = 5 and Col2 = 2 are
    // reported as columns 2 to 5.
    const TsCellRange block = sel.Block();
    g->ColumnsResized(std::min(block.Col1, block.Col2), std::max(block.Col1, block.Col2));
  } else {
    // Rows take this way, and so does a column width given with no cell selected.
    g->RecalcSize();
  }
  return true;
}

}  // namespace

// Callable without the dialog; false means the text was refused and the user has already been told
// why.
bool TMainWindow::ApplyColumnWidth(const std::string& AText) { return ApplyLineSize(*this, true, AText); }
bool TMainWindow::ApplyRowHeight(const std::string& AText) { return ApplyLineSize(*this, false, AText); }

void TMainWindow::ColumnWidthClick(TObject*) {
  // On a header column the subtraction below would be negative and wrap round as uint32_t: -1
  // would become 4294967295.
  if (!AskTextWin || !Document().Sheet() || Grid->CurrentCol < Grid->FixedCols) return;
  const double now = Document().Sheet()->GetColWidth(uint32_t(Grid->CurrentCol - Grid->FixedCols), suChars);
  // Asked again until the answer is a width or the question is cancelled.
  std::string text = SizeText(now);
  // The box opens with the current column's width. A refused answer stays in text, so the next
  // round offers it for correction instead of starting over.
  while (AskTextWin->Execute("Column Width", "Column width (characters):", text)) {
    text = AskTextWin->GetText();
    if (ApplyColumnWidth(text)) return;
  }
}

void TMainWindow::RowHeightClick(TObject*) {
  // Only the row has to lie below the fixed lines, since a height does not depend on the current
  // column.
  if (!AskTextWin || !Document().Sheet() || Grid->CurrentRow < Grid->FixedRows) return;
  const double now = Document().Sheet()->GetRowHeight(uint32_t(Grid->CurrentRow - Grid->FixedRows), suPoints);
  std::string text = SizeText(now);
  while (AskTextWin->Execute("Row Height", "Row height (points):", text)) {
    // Kept before it is tried, so that a refused height is shown again; cancelling ends the loop
    // with the rows unchanged.
    text = AskTextWin->GetText();
    if (ApplyRowHeight(text)) return;
  }
}

}  // namespace orla
