#include "orla/app/window/main_window.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "orla/base/exceptions.h"
#include "orla/document/format_commands.h"
#include "orla/document/sheet_commands.h"
#include "orla/gui/dialog.h"
#include "orla/gui/group.h"
#include "orla/model/addresses.h"
#include "orla/model/types.h"
#include "orla/model/workbook.h"

namespace orla {

namespace {

// Sets a flag for a scope, also when an exception passes.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = was_; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
  bool was_;
};

TMUIButton* ToggleButton(const std::string& caption, const std::string& fixWidth) {
  auto* b = new TMUIButton(caption);
  b->SetFixWidthTxt(fixWidth);
  b->SetCycleChain(0);
  b->SetInputMode(3);
  return b;
}

}  // namespace

std::string FilePart(const std::string& APath) {
  const size_t slash = APath.find_last_of('/');
  return slash == std::string::npos ? APath : APath.substr(slash + 1);
}

TMainWindow::TMainWindow() : FDocument(std::make_unique<TsDocument>()) {
  BuildMenus();
  BuildToolbar();
  BuildFormatBar();

  Grid = new TOfficeGrid(*FDocument);
  // A new sheet's columns are drawn as wide as its stored default width, so that the width
  // dialog, the file's widths and the grid agree.
  {
    TsWorkbook probe;
    const TsWorksheet* sheet = probe.AddWorksheet("Sheet1");
    Grid->DefaultColWidth = static_cast<int32_t>(std::lround(sheet->GetDefaultColWidth(suPoints) * TOfficeGrid::kPixelsPerPoint));
  }
  Grid->SetNumCols(12);
  Grid->SetNumRows(60);
  Grid->OnCellDblClick = [this](TObject* s) { GridCellDblClick(s); };
  Grid->OnCellFocus = [this](TObject* s) { GridCellFocus(s); };
  Grid->SetFrame(0);
  // The title's modified mark follows the flag, whatever changed it.
  FDocument->OnModifiedChanged = [this] { SetTitle(TitleText()); };
  // A sheet shown by another window (the search) brings the status texts along.
  Grid->OnSheetShown = [this](TObject*) {
    if (SheetTabs) UpdateTitle();
  };
  Grid->OnSelectionChange = [this](TObject*) {
    UpdateNameBox();
    UpdateSums();
  };
  Grid->OnSheetChange = [this](uint32_t row, uint32_t col, bool recalculated) { SheetChanged(row, col, recalculated); };
  Grid->SetParent(this);
  InstallGridContextMenu();
  FDocument->OnHistoryChanged = [this] { UpdateUndoItems(); };
  // Ctrl+Shift+Z redoes too; Ctrl+Z and Ctrl+Y are the menu items' keys.
  Grid->DrawPanel->OnKeyDown = [this, keys = Grid->DrawPanel->OnKeyDown](TObject* s, TMUIShiftState sh, uint16_t code,
                                                                         char32_t key, bool& eat) {
    if (sh.Contains(mssCtrl) && (sh.Contains(mssLShift) || sh.Contains(mssRShift) || sh.Contains(mssShift)) &&
        (key == U'z' || key == U'Z' || key == 26)) {
      RedoClick(this);
      eat = true;
      return;
    }
    if (keys) keys(s, sh, code, key, eat);
  };

  BuildBottomBar();
  RestoreSize();
  OnCloseRequest = [this](TObject* s, TCloseAction& a) { CloseRequest(s, a); };
  // The keyboard starts in the grid, on its current cell.
  OnShow = [this, before = OnShow](TObject* s) {
    if (before) before(s);
    SetActiveObject(Grid->DrawPanel);
  };

  SetTitle("ORLA <> Columns:" + std::to_string(Grid->NumCols()) + " Rows:" + std::to_string(Grid->NumRows()));
  NewWorkbookClick(this);
}

TMainWindow::~TMainWindow() {
  // The grid and the other gadgets go while the document they show still exists; then no
  // change of the document reaches the window any more.
  FreeChilds();
  FDocument->OnModifiedChanged = nullptr;
  FDocument->OnHistoryChanged = nullptr;
}

void TMainWindow::BuildMenus() {
  struct Item {
    const char* title;
    const char* key;
    void (TMainWindow::*handler)(TObject*);
    TMUIMenuItem** keep = nullptr;  // where the item is kept for later changes
  };
  auto build = [this](TMUIMenustrip* strip, const char* title, std::initializer_list<Item> items) {
    auto* menu = new TMUIMenu;
    menu->SetTitle(title);
    menu->SetParent(strip);
    for (const Item& it : items) {
      auto* item = new TMUIMenuItem;
      item->SetTitle(it.title);
      if (it.key) {
        item->SetShortCut(it.key);
        item->SetCommandString(std::string(it.key).size() > 1);
      }
      if (it.handler) item->OnTrigger = [this, h = it.handler](TObject* s) { (this->*h)(s); };
      if (it.keep) *it.keep = item;
      item->SetParent(menu);
    }
    return menu;
  };
  // "_" marks a menu's access letter (Alt+letter, or the letter in an open menu). One letter
  // is a Ctrl key; longer keys are whole key names, only shown when they lack Ctrl or Alt.
  auto* strip = new TMUIMenustrip;
  TMUIMenu* project = build(strip, "_Project",
        {{"_New", "N", &TMainWindow::NewWorkbookClick},
         {"_Load...", "O", &TMainWindow::LoadClick},
         {"_Open Recent", nullptr, nullptr},
         {"_Save", "S", &TMainWindow::SaveClick},
         {"Save _As...", "Ctrl+Shift+S", &TMainWindow::SaveAsClick},
         {"-", nullptr, nullptr},
         {"A_dd Sheet", nullptr, &TMainWindow::AddSheetClick},
         {"_Remove Sheet", nullptr, &TMainWindow::RemoveSheetClick},
         {"Rena_me Sheet...", nullptr, &TMainWindow::RenameSheetClick},
         {"-", nullptr, nullptr},
         {"Set Si_ze...", nullptr, &TMainWindow::SetSizeClick},
         {"-", nullptr, nullptr},
         {"_Quit", "Q", &TMainWindow::QuitClick}});
  TMUIMenu* edit = build(strip, "_Edit",
        {{"_Undo", "Z", &TMainWindow::UndoClick, &UndoItem},
         {"_Redo", "Y", &TMainWindow::RedoClick, &RedoItem},
         {"-", nullptr, nullptr},
         {"_Copy", "C", &TMainWindow::CopyClick},
         {"Cu_t", "X", &TMainWindow::CutClick},
         {"_Paste", "V", &TMainWindow::PasteClick},
         {"Select A_ll", "A", &TMainWindow::SelectAllClick},
         {"-", nullptr, nullptr},
         {"Er_ase", "Delete", &TMainWindow::EraseClick},
         {"_Format...", "K", &TMainWindow::FormatClick},
         {"_Sort...", "J", &TMainWindow::SortClick},
         {"Searc_h & Replace...", "F", &TMainWindow::SearchClick},
         {"_Go To...", "G", &TMainWindow::GoToClick}});
  for (TMUIRootClass* child : project->Childs())
    if (auto* item = dynamic_cast<TMUIMenuItem*>(child); item && item->Title() == "_Open Recent") BuildRecentMenu(item);
  BuildEditCommands(strip, edit);
  BuildFormatMenus(strip);
  SetMenustrip(strip);
}

void TMainWindow::BuildToolbar() {
  auto* bar = new TMUIGroup;
  bar->SetHoriz(true);
  bar->SetFrame(0);

  NameBox = new TMUIString;
  NameBox->SetFixWidthTxt("Www1000:W1");
  NameBox->SetMaxLen(300);
  NameBox->AlwaysPopup = true;  // the tables and names to choose from
  NameBox->SetCycleChain(1);
  NameBox->OnAcknowledge = [this](TObject* s) { NameBoxSet(s); };
  NameBox->SetParent(bar);

  CellEdit = new TMUIString;
  CellEdit->SetCycleChain(1);
  CellEdit->SetWeight(300);
  // A cell holds up to 32,767 characters; a shorter field would cut a text shown in it and the
  // next Set would write the cut text back.
  CellEdit->SetMaxLen(32767);
  CellEdit->OnAcknowledge = [this](TObject* s) { CellTextSet(s); };
  CellEdit->SetParent(bar);

  auto* set = new TMUIButton("Set");
  set->SetFixWidthTxt(" Set ");
  set->SetCycleChain(0);
  set->OnClick = [this](TObject* s) { CellTextSet(s); };
  set->SetParent(bar);

  auto* font = new TMUIGroup;
  font->SetHoriz(true);
  font->SetFrameTitle("Font");
  BoldButton = ToggleButton("\x1b" "bB", " B ");
  ItalicButton = ToggleButton("\x1b" "iI", " I ");
  UnderlineButton = ToggleButton("\x1b" "uU", " U ");
  for (TMUIButton* b : {BoldButton, ItalicButton, UnderlineButton}) {
    b->OnSelected = [this](TObject* s) { FontStyleClick(s); };
    b->SetParent(font);
  }
  FontColorButton = new TColorButton;
  FontColorButton->Current->SetBitmapWidth(15);
  FontColorButton->Current->SetBitmapHeight(15);
  FontColorButton->Current->SetFixWidth(15);
  FontColorButton->Current->SetFixHeight(15);
  FontColorButton->SetCaption("\x1b" "b" "\x1b" "cFont color");
  FontColorButton->OnColorSelect = [this](TObject* s) { FontColorSelect(s); };
  FontColorButton->SetParent(font);
  font->SetParent(bar);

  auto* align = new TMUIGroup;
  align->SetHoriz(true);
  align->SetFrameTitle("Text Alignment");
  LeftButton = ToggleButton("Left", "Left");
  CenterButton = ToggleButton("Center", "Center");
  RightButton = ToggleButton("Right", "Right");
  for (TMUIButton* b : {LeftButton, CenterButton, RightButton}) {
    b->OnSelected = [this](TObject* s) { AlignmentClick(s); };
    b->SetParent(align);
  }

  align->SetParent(bar);

  BorderButton = new TBorderButton;
  BorderButton->OnBorderSelect = [this](TObject* s, TBorderLines b) { BorderSelect(s, b); };
  BorderButton->SetParent(bar);

  BackgroundColorButton = new TColorButton;
  BackgroundColorButton->SetCaption("\x1b" "b" "\x1b" "cBackground color");
  BackgroundColorButton->OnColorSelect = [this](TObject* s) { BackgroundColorSelect(s); };
  BackgroundColorButton->SetParent(bar);

  bar->SetParent(this);
}

void TMainWindow::BuildBottomBar() {
  auto* bar = new TMUIGroup;
  bar->SetHoriz(true);
  bar->SetFrame(0);
  SheetTabs = new TSheetTabs;
  SheetTabs->SetWeight(300);
  // The tabs count the sheets not hidden; the commands take sheet indexes.
  SheetTabs->OnTabClick = [this](int32_t i) { ShowTab(i); };
  SheetTabs->OnTabDblClick = [this](int32_t i) {
    if (TabChartSheet(i) >= 0) return;  // a chart sheet keeps the name the file gave it
    if (TabSheet(i) != Document().SheetIndex()) SheetTabs->OnTabClick(i);
    RenameSheetClick(this);
  };
  // Worksheets move among themselves; a chart sheet's tab stays where the file put it.
  SheetTabs->OnTabMove = [this](int32_t from, int32_t to) {
    if (TabSheet(from) >= 0 && TabSheet(to) >= 0) MoveSheet(TabSheet(from), TabSheet(to));
  };
  SheetTabs->OnTabMenu = [this](int32_t i, int32_t x, int32_t y) {
    if (const int32_t chart = TabChartSheet(i); chart >= 0)
      ShowChartTabMenu(chart, x, y);
    else
      ShowTabMenu(i < 0 ? -1 : TabSheet(i), x, y);
  };
  SheetTabs->SetParent(bar);
  InputMessageLabel = new TMUIText;
  InputMessageLabel->SetParent(bar);
  SumLabel = new TMUIText;
  SumLabel->SetParent(bar);
  bar->SetParent(this);
}

// ---- Status texts --------------------------------------------------------------------------

void TMainWindow::UpdateTitle() {
  FTitleCols = Grid->NumCols();
  FTitleRows = Grid->NumRows();
  SetTitle(TitleText());
  RefreshSheetTabs();
  UpdateNameBox();
  UpdateSums();
  if (Grid->CurrentRow < 0)
    CellEdit->SetContents("");
  else
    CellEdit->SetContents(Grid->GetCellText(Grid->CurrentCol, Grid->CurrentRow));
}

std::string TMainWindow::TitleText() const {
  return "ORLA <" + std::string(Document().Modified() ? "*" : "") + FilePart(Document().FileName()) +
         "> Columns:" + std::to_string(Grid->NumCols()) + " Rows:" + std::to_string(Grid->NumRows());
}

// ---- Files ---------------------------------------------------------------------------------

bool TMainWindow::LoadFile(const std::string& AFileName) {
  try {
    Grid->LoadFromFile(AFileName);
  } catch (const EReVuriradedozRepeatBudget& e) {
    // A file that repeats more cells than the budget: the user may load what fits.
    if (MessageBox("Load File", std::string(e.what()) + "\n\nLoad what fits anyway?", {"Load anyway", "Cancel"}) != 1)
      throw;
    Grid->LoadFromFile(AFileName, true);
  }
  RememberFile(AFileName);
  UpdateTitle();
  if (Document().Workbook() && !Document().Workbook()->LoadIncomplete.empty())
    ShowMessage("This file was loaded in part: " + Document().Workbook()->LoadIncomplete, "Message");
  // One message for everything the reader left out: saving would lose it.
  if (Document().Workbook() && !Document().Workbook()->DroppedKinds.empty()) {
    std::string kinds;
    for (const std::string& k : Document().Workbook()->DroppedKinds) kinds += (kinds.empty() ? "" : ", ") + k;
    ShowMessage("Some content of this file was not loaded and will be lost if you save it: " + kinds + ".",
                "Message");
  }
  return true;
}

bool TMainWindow::SaveQuestion(const std::string& ATitle, const std::string& AText) {
  if (!Document().Modified()) return true;
  switch (MessageBox(ATitle, AText, {"Yes", "No", "Cancel"})) {
    case 1:
      SaveClick(this);
      // A save that failed or was cancelled keeps the workbook: the command stops.
      return !Document().Modified();
    case 2:
      return true;
    default:
      return false;
  }
}

std::string TMainWindow::StartDrawer() const {
  const size_t slash = Document().FileName().find_last_of('/');
  return slash == std::string::npos ? std::string("PROGDIR:") : Document().FileName().substr(0, slash + 1);
}

void TMainWindow::NewWorkbookClick(TObject*) {
  if (!SaveQuestion("New Workbook", "File not saved, save before new workbook?")) return;
  Grid->NewWorkbook(20, 40);
  NameBox->SetContents("");
  CellEdit->SetContents("");
  UpdateTitle();
}

void TMainWindow::CloseRequest(TObject*, TCloseAction& CloseAction) {
  if (!SaveQuestion("Close Orla?", "File not saved, save before quit?")) CloseAction = caNone;
  if (CloseAction != caNone) RememberSize();
}

void TMainWindow::QuitClick(TObject*) {
  // As the close gadget: unsaved work is not dropped without the question.
  TCloseAction action = caClose;
  CloseRequest(this, action);
  if (action != caNone) Close();
}

// ---- Sheets --------------------------------------------------------------------------------

void TMainWindow::AddSheetClick(TObject*) {
  orla::AddSheet(Document());
  Grid->RedrawAll();
  UpdateTitle();
}

void TMainWindow::RemoveSheetClick(TObject*) {
  if (Document().ChartSheet()) {
    DeleteChartSheetClick();
    return;
  }
  if (!Document().Sheet()) return;
  const std::string name = Document().Sheet()->GetName();
  // The workbook never drops its last sheet; say so rather than do nothing.
  if (Document().SheetCount() < 2) {
    ShowMessage("The sheet \"" + name + "\" is the only one: a workbook keeps at least one sheet.", "Remove Sheet");
    return;
  }
  if (MessageBox("Remove Sheet", "Remove the sheet \"" + name + "\" with all its cells?", {"Remove", "Cancel"}) != 1)
    return;
  orla::RemoveSheet(Document(), Grid->Selection());
  Grid->ShowWorksheet(-1);
  UpdateTitle();
}

void TMainWindow::RenameSheet(const std::string& AName) {
  if (!Document().Sheet()) return;
  try {
    orla::RenameSheet(Document(), Grid->Selection(), AName);
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), "Message");
    return;
  }
  UpdateTitle();
}

// ---- Size ----------------------------------------------------------------------------------

TPoint TMainWindow::ProposedSize() {
  uint32_t cols = 2, rows = 2;
  TsWorksheet* sheet = Document().Sheet();
  if (sheet && sheet->GetCellCount() > 0) {
    rows = std::max(rows, sheet->GetLastOccupiedRowIndex());
    cols = std::max(cols, sheet->GetLastOccupiedColIndex());
  }
  auto fit = [](uint32_t v) { return int32_t(std::min<uint64_t>(uint64_t(v) + 2, INT32_MAX)); };
  return TPoint{fit(cols), fit(rows)};
}

void TMainWindow::ApplySize(int32_t ACols, int32_t ARows) {
  const int32_t cols = Grid->NumCols(), rows = Grid->NumRows();
  Grid->SetSize(ACols, ARows);
  UpdateTitle();
  // The grid's extent is the window's, not the workbook's: the step carries its own way back.
  if (cols != Grid->NumCols() || rows != Grid->NumRows())
    Document().RecordOwnStep(
        "Set Size", [this, cols, rows] { Grid->SetSize(cols, rows); },
        [this, ACols, ARows] { Grid->SetSize(ACols, ARows); });
}

namespace {

// Undo or redo of the document; a step the history refuses is reported under the command's
// name. The sheet the step changed, through ASheet; false when nothing was done.
bool StepHistory(TsDocument& ADoc, bool ARedo, TsWorksheet*& ASheet) {
  try {
    return ARedo ? ADoc.Redo(&ASheet) : ADoc.Undo(&ASheet);
  } catch (const EReVuriradedoz& e) {
    ShowMessage(e.what(), ARedo ? "Redo" : "Undo");
    return false;
  }
}

}  // namespace

void TMainWindow::UndoClick(TObject*) {
  // A cell being typed into is left as it was, as Escape leaves it.
  if (Grid->Editing) Grid->CancelEdit();
  TsWorksheet* sheet = nullptr;
  if (!StepHistory(Document(), false, sheet)) return;
  Grid->HistoryApplied(sheet);
  UpdateTitle();
  GridCellFocus(this);
}

void TMainWindow::RedoClick(TObject*) {
  if (Grid->Editing) Grid->CancelEdit();
  TsWorksheet* sheet = nullptr;
  if (!StepHistory(Document(), true, sheet)) return;
  Grid->HistoryApplied(sheet);
  UpdateTitle();
  GridCellFocus(this);
}

void TMainWindow::UpdateUndoItems() {
  if (!UndoItem || !RedoItem || !FDocument) return;
  const bool undo = FDocument->CanUndo(), redo = FDocument->CanRedo();
  UndoItem->SetTitle(undo ? "_Undo " + FDocument->UndoName() : std::string("_Undo"));
  RedoItem->SetTitle(redo ? "_Redo " + FDocument->RedoName() : std::string("_Redo"));
  UndoItem->SetEnabled(undo);
  RedoItem->SetEnabled(redo);
}

// ---- Editing -------------------------------------------------------------------------------

void TMainWindow::CopyClick(TObject*) { Grid->CopyToClipboard(); }
void TMainWindow::SelectAllClick(TObject*) {
  // The whole sheet is every row: the name box shows "1:1048576", and the row commands
  // (formats, delete) reach the rows past the grid's end too.
  if (Grid->Editing) return;
  Grid->SelectLines(false, Grid->FixedRows, Grid->FixedRows + int32_t(kMaxArrayRow));
  SetActiveObject(Grid->DrawPanel);
}
void TMainWindow::CutClick(TObject*) {
  Grid->CutToClipboard();
  UpdateSums();
}
void TMainWindow::PasteClick(TObject*) {
  Grid->PasteFromClipboard();
  UpdateSums();
}
void TMainWindow::EraseClick(TObject*) {
  Grid->EraseSelection();
  UpdateSums();
}

void TMainWindow::CellTextSet(TObject*) {
  if (Grid->CurrentCol < Grid->FixedCols || Grid->CurrentRow < Grid->FixedRows) return;
  const std::string text = CellEdit->Contents();
  const int32_t row = Grid->CurrentRow;
  // A refused value: Retry (or No) edits it again, selected; Cancel shows the cell's value
  // again and hands the keyboard back to the grid.
  switch (Grid->CheckEdit(Grid->CurrentCol, row, text)) {
    case TMUIStrGrid::evAccept: break;
    case TMUIStrGrid::evRetry:
      CellEdit->SelectAll();
      SetActiveObject(CellEdit);
      return;
    case TMUIStrGrid::evCancel:
      CellEdit->SetContents(Grid->GetCellText(Grid->CurrentCol, row));
      SetActiveObject(Grid->DrawPanel);
      return;
  }
  Grid->SetCellText(Grid->CurrentCol, row, text);
  Grid->SetCurrentRow(row + 1);
  // The new current cell is the selection, so Paste and the formatting commands have a target.
  Grid->SelectCurrentOnly();
  // On the sheet's last row the cell stays: the field shows what it now holds.
  if (Grid->CurrentRow == row) GridCellFocus(this);
  // The keyboard goes back to the grid, to the next cell.
  SetActiveObject(Grid->DrawPanel);
}

void TMainWindow::GridCellDblClick(TObject*) { SetActiveObject(CellEdit); }

void TMainWindow::GridCellFocus(TObject*) {
  // The grid may have grown with the cursor: the title counts its lines.
  if (Grid->NumCols() != FTitleCols || Grid->NumRows() != FTitleRows) UpdateTitle();
  FlagGuard updating(Updating);
  const int32_t col = Grid->CurrentCol, row = Grid->CurrentRow;
  UpdateNameBox();
  CellEdit->SetContents(Grid->GetCellText(col, row));
  const std::string note = Grid->InputMessage(col, row);
  InputMessageLabel->SetContents(note.empty() ? Grid->SpillMessage(col, row) : note);
  const TsFontStyles style = Grid->GetFontStyle(col, row);
  BoldButton->SetSelected(style.Contains(fssBold));
  ItalicButton->SetSelected(style.Contains(fssItalic));
  UnderlineButton->SetSelected(style.Contains(fssUnderline));
  const TsHorAlignment h = Grid->GetHorAlignment(col, row);
  RightButton->SetSelected(h == haRight);
  CenterButton->SetSelected(h == haCenter);
  LeftButton->SetSelected(h == haLeft);
  ShowCellFormat(col, row);
}

void TMainWindow::SelectionBox(int32_t& Col1, int32_t& Row1, int32_t& Col2, int32_t& Row2) {
  Col1 = Col2 = Grid->CurrentCol;
  Row1 = Row2 = Grid->CurrentRow;
  for (int32_t i = 0; i < Grid->SelectionCount(); ++i) {
    const TPoint p = Grid->GetSelection(i);
    Col1 = std::min(Col1, p.X);
    Col2 = std::max(Col2, p.X);
    Row1 = std::min(Row1, p.Y);
    Row2 = std::max(Row2, p.Y);
  }
}

// ---- Toolbar formatting --------------------------------------------------------------------

void TMainWindow::FontStyleClick(TObject* Sender) {
  if (Updating) return;
  // Only the clicked button's style changes; each cell keeps its other styles.
  auto* button = dynamic_cast<TMUIButton*>(Sender);
  if (!button) return;
  const TsFontStyle style = button == BoldButton ? fssBold : button == ItalicButton ? fssItalic : fssUnderline;
  if (button != BoldButton && button != ItalicButton && button != UnderlineButton) return;
  const bool on = button->Selected();
  const TsSelection sel = Grid->LinesSelection();
  if (sel.Ranges.empty()) return;
  orla::SetFontStyle(Document(), sel, style, on);
  Grid->RedrawAll();
}

void TMainWindow::AlignmentClick(TObject* Sender) {
  if (Updating) return;
  FlagGuard updating(Updating);
  // A radio group that may be empty.
  if (auto* sender = dynamic_cast<TMUIButton*>(Sender); sender && sender->Selected())
    for (TMUIButton* b : {LeftButton, CenterButton, RightButton})
      if (b != sender) b->SetSelected(false);
  const TsHorAlignment h = LeftButton->Selected()     ? haLeft
                           : CenterButton->Selected() ? haCenter
                           : RightButton->Selected()  ? haRight
                                                      : haDefault;
  const TsSelection sel = Grid->LinesSelection();
  if (sel.Ranges.empty()) return;
  AlignHorizontally(Document(), sel, h);
  Grid->RedrawAll();
}

void TMainWindow::BorderSelect(TObject*, TBorderLines Borders) {
  const TsSelection sel = Grid->Selection();
  if (sel.Ranges.empty()) return;
  TsBlockBorders lines;
  lines.Left = Borders & blLeft;
  lines.Right = Borders & blRight;
  lines.Top = Borders & blTop;
  lines.Bottom = Borders & blBottom;
  lines.InnerVert = Borders & blInnerVert;
  lines.InnerHoriz = Borders & blInnerHoriz;
  orla::SetBorders(Document(), sel, lines);
  Grid->RedrawAll();
}

void TMainWindow::ApplyColor(bool AFontColor, uint32_t AColor) {
  if (!Document().Sheet() || Grid->SelectionCount() == 0) return;
  const TsSelection sel = Grid->LinesSelection();
  if (AFontColor)
    SetFontColor(Document(), sel, AColor);
  else
    SetBackgroundColor(Document(), sel, AColor);
  Grid->RedrawAll();
}

}  // namespace orla

namespace orla {

void TMainWindow::FontColorSelect(TObject* Sender) {
  if (auto* b = dynamic_cast<TColorButton*>(Sender)) ApplyColor(true, b->Color());
}

void TMainWindow::BackgroundColorSelect(TObject* Sender) {
  if (auto* b = dynamic_cast<TColorButton*>(Sender)) ApplyColor(false, b->Color());
}

}  // namespace orla
