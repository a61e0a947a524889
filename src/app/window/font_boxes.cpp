// The toolbar's font family and size boxes: they show the current cell's font and set the
// font of the selection; the wrap toggle beside the alignment buttons shows the cell's wrap.
#include <cmath>
#include <cstdio>
#include <string>

#include "orla/app/window/main_window.h"
#include "orla/base/currency.h"
#include "orla/base/exceptions.h"
#include "orla/base/format_settings.h"
#include "orla/document/format_commands.h"
#include "orla/gui/dialog.h"
#include "orla/gui/area.h"
#include "orla/gui/group.h"
#include "orla/model/workbook.h"
#include "orla/platform/font_list.h"

namespace orla {

namespace {

const TStringArray kFontSizes = {"6",  "7",  "8",  "9",  "10", "11", "12", "14", "16",
                                 "18", "20", "22", "24", "26", "28", "36", "48", "72"};

// Rounds to one decimal, which hides the float's inexact digits, and %g drops a trailing zero:
// 10.5 stays "10.5", 11 gives "11" and 9.96 gives "10".
std::string SizeText(float size) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", std::round(double(size) * 10) / 10);
  return buf;
}

}  // namespace

void TMainWindow::BuildFormatBar() {
  auto* bar = new TMUIGroup;
  bar->SetHoriz(true);
  bar->SetFrame(0);
  auto* label = new TMUIText;
  label->SetContents("Font:");
  label->SetParent(bar);

  FontNameBox = new TMUIString;
  FontNameBox->SetPopupEntries(tk::FontFamilies());
  FontNameBox->SetFixWidthTxt("DejaVu Sans Condensed");
  FontNameBox->SetShortHelp("Font");
  FontNameBox->SetCycleChain(1);
  FontNameBox->OnAcknowledge = [this](TObject* s) { FontNameSet(s); };
  FontNameBox->SetParent(bar);

  FontSizeBox = new TMUIString;
  FontSizeBox->SetPopupEntries(kFontSizes);
  // The comma is accepted beside the point because FontSizeSet also reads the text with the
  // workbook's own settings.
  FontSizeBox->SetAccept("0123456789.,");
  FontSizeBox->SetFixWidthTxt("0000000");
  FontSizeBox->SetShortHelp("Font size");
  FontSizeBox->SetCycleChain(1);
  FontSizeBox->OnAcknowledge = [this](TObject* s) { FontSizeSet(s); };
  FontSizeBox->SetParent(bar);

  WrapButton = new TMUIButton("Wrap Text");
  WrapButton->SetFixWidthTxt(" Wrap Text ");
  WrapButton->SetCycleChain(0);
  WrapButton->SetInputMode(3);  // a toggle
  WrapButton->OnSelected = [this](TObject* s) { WrapTextClick(s); };
  WrapButton->SetParent(bar);

  (new TMUIRectangle)->SetParent(bar);
  bar->SetParent(this);
}

void TMainWindow::ShowCellFormat(int32_t ACol, int32_t ARow) {
  // Does nothing until the format bar is built and a sheet is shown.
  if (!FontNameBox || !Document().Sheet() || !Document().Workbook()) return;
  TsWorksheet* sheet = Document().Sheet();
  const TsCellFormat* fmt = nullptr;
  // The grid counts its fixed header lines, the sheet does not. On a header fmt stays null, so the
  // boxes show the default font and the wrap toggle is off.
  if (ACol >= Grid->FixedCols && ARow >= Grid->FixedRows)
    fmt = sheet->GetPointerToEffectiveCellFormat(uint32_t(ARow - Grid->FixedRows), uint32_t(ACol - Grid->FixedCols));
  const TsFont* font = fmt ? Document().Workbook()->GetFont(fmt->FontIndex) : nullptr;
  if (!font) font = Document().Workbook()->GetDefaultFont();
  // The old value is put back rather than false, because GridCellFocus calls this with the flag
  // already set and still relies on it. While it is set, the handlers of the boxes and the toggle
  // ignore the changes made here.
  const bool updating = Updating;
  Updating = true;
  FontNameBox->SetContents(font ? font->FontName : std::string());
  FontSizeBox->SetContents(font ? SizeText(font->Size) : std::string());
  WrapButton->SetSelected(fmt && fmt->UsedFormattingFields.Contains(uffWordWrap));
  Updating = updating;
}

void TMainWindow::FontNameSet(TObject*) {
  // Updating means the program itself is filling the box, which must not format the selection.
  if (Updating || !Document().Sheet()) return;
  const std::string name = FontNameBox->Contents();
  // An empty name changes nothing: the box shows the cell's font again.
  ApplyFormatCommand([&name](TsDocument& doc, const TsSelection& sel) { SetFontName(doc, sel, name); });
  // ApplyFormatCommand returns early when nothing is selected, without refreshing the toolbar;
  // this call restores the box in that case too.
  ShowCellFormat(Grid->CurrentCol, Grid->CurrentRow);
  SetActiveObject(Grid->DrawPanel);
}

void TMainWindow::FontSizeSet(TObject*) {
  if (Updating || !Document().Sheet()) return;
  const std::string text(TrimBlanks(FontSizeBox->Contents()));
  double size;
  // The default settings are tried first and the workbook's second, so a text both can read takes
  // the default meaning. A text neither can read becomes NaN and is left to SetFontSize to judge.
  if (!TryStrToFloatWithSettings(text, DefaultFormatSettings(), size) &&
      !TryStrToFloatWithSettings(text, Document().Workbook()->FormatSettings, size))
    size = NAN;
  try {
    ApplyFormatCommand([size](TsDocument& doc, const TsSelection& sel) { SetFontSize(doc, sel, size); });
  } catch (const EReVuriradedoz& e) {
    // A refused size is reported and the box returns to the cell's own size. The keyboard is not
    // handed to the grid here, unlike after a size that was taken.
    ShowMessage(e.what(), "Font Size");
    ShowCellFormat(Grid->CurrentCol, Grid->CurrentRow);
    return;
  }
  ShowCellFormat(Grid->CurrentCol, Grid->CurrentRow);
  // Hands the keyboard back to the grid, so that typing goes to the cells again.
  SetActiveObject(Grid->DrawPanel);
}

}  // namespace orla
