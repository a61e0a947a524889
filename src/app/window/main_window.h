// The program's main window: menus, a toolbar with the cell-text field and the formatting
// toggles, the spreadsheet grid, and a bottom bar that steps between worksheets. The window
// owns the open document; the grid shows it, and the commands change it. The window keeps its
// status texts (title, sheet label, cell name, cell text) in line with both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orla/app/widgets/border_button.h"
#include "orla/app/widgets/color_button.h"
#include "orla/app/grid/office_grid.h"
#include "orla/app/window/recent_files.h"
#include "orla/app/window/sheet_tabs.h"
#include "orla/document/document.h"
#include "orla/gui/area.h"
#include "orla/gui/gadget.h"
#include "orla/gui/image.h"
#include "orla/gui/menu.h"
#include "orla/gui/window.h"

namespace orla {

class TMainWindow : public TMUIWindow {
 public:
  // Builds the whole window without opening it and ends with a fresh workbook.
  TMainWindow();
  ~TMainWindow() override;
  const char* ClassName() const override { return "TMainWindow"; }

  // The open document, made with the window; the grid shows it.
  TsDocument& Document() const { return *FDocument; }

  // Status texts and sheet arrows from the grid.
  void UpdateTitle();
  // Replaces the document by the file; exceptions pass to the caller.
  bool LoadFile(const std::string& AFileName);

  // ---- Commands (menus, buttons, grid events) --------------------------------------------
  void NewWorkbookClick(TObject* Sender);
  void LoadClick(TObject* Sender);
  void SaveClick(TObject* Sender);
  void SaveAsClick(TObject* Sender);
  void AddSheetClick(TObject* Sender);
  void RemoveSheetClick(TObject* Sender);
  void RenameSheetClick(TObject* Sender);
  void SetSizeClick(TObject* Sender);
  void QuitClick(TObject* Sender);
  void CopyClick(TObject* Sender);
  void CutClick(TObject* Sender);
  void PasteClick(TObject* Sender);
  // Ctrl+A: every row of the sheet.
  void SelectAllClick(TObject* Sender);
  void EraseClick(TObject* Sender);
  void FormatClick(TObject* Sender);
  void SortClick(TObject* Sender);
  void SearchClick(TObject* Sender);
  void CellTextSet(TObject* Sender);
  void GoToClick(TObject* Sender);
  void NameBoxSet(TObject* Sender);
  void GridCellDblClick(TObject* Sender);
  void GridCellFocus(TObject* Sender);
  void SetSizeOK(TObject* Sender);
  void SetSizeAuto(TObject* Sender);
  void FontStyleClick(TObject* Sender);
  void AlignmentClick(TObject* Sender);
  void BorderSelect(TObject* Sender, TBorderLines Borders);
  void FontColorSelect(TObject* Sender);
  void BackgroundColorSelect(TObject* Sender);
  void CloseRequest(TObject* Sender, TCloseAction& CloseAction);
  // Undo and redo of the document's edit history (Ctrl+Z; Ctrl+Y and Ctrl+Shift+Z); a step the
  // history refuses is reported.
  void UndoClick(TObject* Sender);
  void RedoClick(TObject* Sender);
  // The Edit menu's items name the steps they would take back and do again ("Undo Paste"),
  // greyed when there is none.
  void UpdateUndoItems();

  // ---- Fill, insert, delete and the context menus (main_window_edit.cpp) -----------------
  void FillDownClick(TObject* Sender);
  void FillRightClick(TObject* Sender);
  void InsertRowsClick(TObject* Sender);
  void InsertColsClick(TObject* Sender);
  void DeleteRowsClick(TObject* Sender);
  void DeleteColsClick(TObject* Sender);
  // Ctrl+Plus and Ctrl+Minus: rows when whole rows are selected, columns when whole columns
  // are, else the user is asked how (the Insert Cells or Delete Cells window).
  void InsertClick(TObject* Sender);
  void DeleteClick(TObject* Sender);
  // Inserts as many rows (columns) as the selection spans before it, or deletes those; a
  // refusal of the sheet is reported and changes nothing.
  void InsertOrDelete(bool AColumns, bool ADelete);
  // Insert > Cells... and Edit > Delete Cells...: the Insert Cells (Delete Cells) window asks
  // how; Ctrl+Plus and Ctrl+Minus open it on a selection of neither whole rows nor columns.
  void InsertCellsClick(TObject* Sender);
  void DeleteCellsClick(TObject* Sender);
  // What the window answered (TInsertCellsWin::TChoice) done to the selection, as one step.
  void ShiftCells(bool ADelete, int32_t AChoice);
  // Format > Format as Table Style...: the window proposes the selection (the data region around a
  // single cell) and asks for headers and a totals row; the table is one step.
  void FormatAsTableClick(TObject* Sender);
  // The table made of ARange (A1 text) with the options, as one step; a refusal is reported.
  bool MakeTable(const std::string& ARange, bool AHeaders, bool ATotals);
  // A right click at (X, Y) of the grid's inner box: outside the selection it first selects the
  // cell, row or column there, then the menu for cells, rows or columns opens.
  void GridContextMenu(int32_t X, int32_t Y);

  // ---- The work behind the dialog-driven commands ----------------------------------------
  // Renames the shown sheet; a name the workbook refuses is reported and changes nothing.
  void RenameSheet(const std::string& AName);
  // The size the set-size window proposes: two beyond the last used column and row, grid
  // lines counted with the header (never below 4 x 4).
  TPoint ProposedSize();
  // The grid size (columns first), then the title.
  void ApplySize(int32_t ACols, int32_t ARows);
  // The bounding box, in grid cells, of the current cell and the selection.
  void SelectionBox(int32_t& Col1, int32_t& Row1, int32_t& Col2, int32_t& Row2);
  // The colour (0x00BBGGRR) into the selected cells only; nothing without a selection.
  void ApplyColor(bool AFontColor, uint32_t AColor);
  // The window's size from the user's settings (two thirds of the screen without them), before
  // the window opens; and the open window's size back into them.
  void RestoreSize();
  void RememberSize();

  // ---- Format menu and font boxes (format_commands.cpp, font_boxes.cpp) -----------------
  void WrapTextClick(TObject* Sender);
  void VertAlignClick(TsVertAlignment AValue);
  void MergeClick(TObject* Sender);
  void MergeCentreClick(TObject* Sender);
  void UnmergeClick(TObject* Sender);
  void ColumnWidthClick(TObject* Sender);
  void RowHeightClick(TObject* Sender);
  // ---- View commands (main_window_view.cpp) ----------------------------------------------
  // The sheet lines the selection covers: whole lines selected, else the selection box's;
  // false without a sheet or a cell cursor.
  bool SelectedSheetLines(bool AColumns, uint32_t& AFirst, uint32_t& ALast);
  // Hides (shows) the selected rows or columns, or those of the selection's box, as one step.
  void HideLines(bool AColumns, bool AHide);
  void FreezePanesClick(TObject* Sender);
  void UnfreezePanesClick(TObject* Sender);
  void FontNameSet(TObject* Sender);
  void FontSizeSet(TObject* Sender);
  // A format command of the document over the selection (whole selected lines as lines), then
  // the grid and the toolbar repainted.
  void ApplyFormatCommand(const std::function<void(TsDocument&, const TsSelection&)>& ACommand);
  // Merges the selection's block (centred: its text too). Values besides the top-left one are
  // dropped after a question; false when nothing was merged (one cell, refused, cancelled).
  bool MergeSelection(bool ACentre);
  // Every merged range that meets the selection's block.
  void UnmergeSelection();
  // Sizes of the selected columns (characters) and rows (points); a size out of range is
  // reported and changes nothing.
  bool ApplyColumnWidth(const std::string& AText);
  bool ApplyRowHeight(const std::string& AText);
  // The font boxes and the wrap toggle show the cell's font and wrap.
  void ShowCellFormat(int32_t ACol, int32_t ARow);
  TMUIString* FontNameBox = nullptr;
  TMUIString* FontSizeBox = nullptr;
  TMUIButton* WrapButton = nullptr;

  // ---- Recent files and About (recent_files.cpp, about_win.cpp) --------------------------
  void AboutClick(TObject* Sender);
  // Most recent first, as the File menu lists them.
  const std::vector<std::string>& RecentFiles() const;
  // Puts the file at the top of the list and into the user's settings.
  void RememberFile(const std::string& AFileName);
  // Loads the listed file; a file gone is dropped from the list with a message.
  void OpenRecentFile(size_t AIndex);
  std::vector<TMUIMenuItem*> RecentItems;
  TMUIMenuItem* NoRecentItem = nullptr;
  // "ORLA <name> Columns:C Rows:R", with "*" before the name while the document is modified.
  std::string TitleText() const;
  // ---- Sheet tabs, name box and status figures --------------------------------------------
  // The tabs from the workbook's sheets not hidden, the shown one marked.
  void RefreshSheetTabs();
  // The sheet index of a tab (-1 for none), and the tab of a sheet index (-1 when hidden).
  int32_t TabSheet(int32_t ATab) const;
  int32_t SheetTab(int32_t ASheet) const;
  // The chart sheet of a tab (its index in the workbook's chart sheets), -1 for a worksheet's.
  int32_t TabChartSheet(int32_t ATab) const;
  // Shows the worksheet or chart sheet of the tab.
  void ShowTab(int32_t ATab);
  // Deletes the shown chart sheet after a question, as one step.
  void DeleteChartSheetClick();
  // The tab menu of a chart sheet's tab: Insert Sheet and Delete Sheet; its name stays.
  void ShowChartTabMenu(int32_t AChartSheet, int32_t X, int32_t Y);
  // View > Hide Sheet and View > Show Sheet...: the shown sheet hidden; a hidden sheet picked
  // from a list and shown. Each one step; a refusal is reported.
  void HideSheetClick(TObject* Sender);
  void ShowSheetClick(TObject* Sender);
  // Shows the hidden sheet of that name again; false (reported) when there is none.
  bool UnhideSheet(const std::string& AName);
  // Moves a sheet (the model adjusts the references); the shown sheet stays shown.
  void MoveSheet(int32_t AFrom, int32_t ATo);
  // A new sheet in front of the sheet at AIndex (at the end for an index past the last).
  void InsertSheetAt(int32_t AIndex);
  // The tab menu for the sheet at AIndex (-1: beside the tabs), at a screen position.
  void ShowTabMenu(int32_t AIndex, int32_t X, int32_t Y);
  // Goes to what the text names (cell, range, "Sheet!range", table, defined name) and selects it;
  // anything else is reported and changes nothing. False then.
  bool GoTo(const std::string& AText);
  // The name box shows the selection ("A1:C5") or the current cell ("B3"); its list, the
  // workbook's tables and names.
  void UpdateNameBox();
  // Sum, Average and Count of the selected cells into the status bar.
  void UpdateSums();
  // A change notice of the shown sheet: the figures follow.
  void SheetChanged(uint32_t ARow, uint32_t ACol, bool ARecalculated);

  bool Updating = false;
  // The name box.
  TMUIString* NameBox = nullptr;
  TSheetTabs* SheetTabs = nullptr;
  // The tab menu: a pop-up with its three commands for the sheet it was opened on.
  // Sum, Average, Count of the selection.
  TMUIText* SumLabel = nullptr;
  // The input message of the current cell's data validation.
  TMUIText* InputMessageLabel = nullptr;
  TMUIString* CellEdit = nullptr;
  TOfficeGrid* Grid = nullptr;
  TMUIButton *BoldButton = nullptr, *ItalicButton = nullptr, *UnderlineButton = nullptr;
  TMUIButton *LeftButton = nullptr, *CenterButton = nullptr, *RightButton = nullptr;
  TColorButton* FontColorButton = nullptr;
  TBorderButton* BorderButton = nullptr;
  TColorButton* BackgroundColorButton = nullptr;
  TMUIMenuItem *UndoItem = nullptr, *RedoItem = nullptr;

 private:
  // The save question; true when the command may go on (the workbook is then either saved or
  // meant to be dropped).
  bool SaveQuestion(const std::string& ATitle, const std::string& AText);
  void BuildMenus();
  void BuildToolbar();
  void BuildBottomBar();
  // The Fill submenu of Edit, its delete items and the Insert menu after it; the grid's right
  // clicks.
  void BuildEditCommands(TMUIMenustrip* AStrip, TMUIMenu* AEdit);
  void InstallGridContextMenu();
  // The drawer the file requesters start in.
  std::string StartDrawer() const;
  // Writes the workbook and reports a failure; a CSV name first asks for the separator when
  // AAskCSV. False when nothing was written.
  bool SaveTo(const std::string& AFileName, bool AAskCSV);
  // Says what a CSV file keeps and asks for the separator; false for Cancel.
  bool AskCSVDelimiter();

  void BuildFormatMenus(TMUIMenustrip* AStrip);
  // The row under the toolbar: font family and size boxes, the wrap toggle.
  void BuildFormatBar();
  void BuildRecentMenu(TMUIMenuItem* AParent);
  void ShowRecentFiles();

  // Made before the grid, which keeps a reference to it; freed after the window's gadgets.
  std::unique_ptr<TsDocument> FDocument;
  TRecentFiles FRecent;
  char FCSVDelimiter = ',';
  std::string FCSVAskedFor;  // the CSV file last written after the question
  int32_t FTitleCols = -1, FTitleRows = -1;  // the grid size the title shows
  // The sheet index of each tab; -2 - k for chart sheet k.
  std::vector<int32_t> FTabSheets;
};

// Everything after the last path delimiter.
std::string FilePart(const std::string& APath);
// What the About box says: the name, version and description of the program.
std::string AboutText();

}  // namespace orla
