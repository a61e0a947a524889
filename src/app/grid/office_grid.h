// The application's spreadsheet view: the string grid showing one open document, which its
// owner (the main window) makes and hands over. It shows one worksheet at a time (grid cell
// (c, r) with c, r >= 1 is sheet cell (r - 1, c - 1)), keeps column widths and row heights in
// the worksheet, paints cells from the sheet, and carries text, the fill handle, dropdowns and
// the clipboard between the grid and the document's commands.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "orla/app/grid/table_look.h"
#include "orla/document/document.h"
#include "orla/document/format_commands.h"
#include "orla/gui/string_grid.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

class TFilterPopup;
struct TsFilterColumn;

class TOfficeGrid : public TMUIStrGrid {
 public:
  // The grid shows ADocument, which must outlive it; the grid listens to its cell changes and
  // to the replacing of its workbook.
  explicit TOfficeGrid(TsDocument& ADocument);
  ~TOfficeGrid() override;
  const char* ClassName() const override { return "TOfficeGrid"; }

  // ---- The document shown ----------------------------------------------------------------
  // The document's New, shown as ACols x ARows grid cells (headers included) from its first
  // cell.
  void NewWorkbook(int32_t ACols, int32_t ARows);
  // The document's Load (see TsDocument::Load), shown from its first sheet and cell; on
  // failure the error passes on and no sheet is shown.
  void LoadFromFile(const std::string& AFileName, bool APartial = false);
  // Shows the document's sheet (negative: the first sheet; beyond the last: the last sheet).
  void ShowWorksheet(int32_t AIndex);
  // Shows the workbook's chart sheet AIndex (TsDocument::ShowChartSheet): its chart fills the
  // view, no cell is shown, a click selects the chart and Delete deletes the chart sheet; keys
  // and clicks reach no cell. False (nothing changes) when there is no such chart sheet.
  bool ShowChartSheet(int32_t AIndex);
  // The panel rectangle the shown chart sheet's chart fills (inner coordinates); empty when
  // no chart sheet is shown.
  TRect ChartSheetRect();
  // The shown sheet's lines moved (rows or columns inserted or deleted, cells shifted): sizes,
  // measured row heights, panes and the grid's extent from the sheet as it now is.
  void SheetReshaped() { ShowWorksheet(FDocument.SheetIndex()); }
  // The widths of the shown sheet's columns ACol1..ACol2 changed: rows with wrapped text there
  // are measured again, then the grid's sizes follow.
  void ColumnsResized(uint32_t ACol1, uint32_t ACol2);
  // Pins the lines of the shown sheet's frozen panes again after they changed.
  void FrozenPanesChanged() { ApplySheetView(); }
  // The shown worksheet's change callback (sheet coordinates).
  void CellChanged(TsWorksheet* Sender, uint32_t ARow, uint32_t ACol);

  // ---- Sizes, kept in the worksheet ------------------------------------------------------
  int32_t GetColWidth(int32_t ACol) override;
  void SetColWidth(int32_t ACol, int32_t AWidth) override;
  int32_t GetRowHeight(int32_t ARow) override;
  void SetRowHeight(int32_t ARow, int32_t AHeight) override;
  int32_t PointsToPixels(double AValue) const;
  double PixelsToPoints(int32_t APixels) const;
  // All column (row) sizes at once from the sheet's records: one pass over the records.
  void LineSizes(bool ACols, std::vector<int32_t>& ASizes) override;
  // The shown sheet's zoom (1 = 100 %), within 0.1 .. 4.
  double Zoom() const;
  // Largest column width and row height taken from a sheet, in pixels at 100 %.
  static constexpr int32_t MaxColPixels = 2000, MaxRowPixels = 600;
  // Sizes at 100 % are the common programs' on a 96 dpi screen: a point is 4/3 of a pixel, a
  // character of a column width the default font's widest digit as the file formats measure
  // it. A width in characters of the shown workbook as pixels at 100 % and back.
  static constexpr double kPixelsPerPoint = 96.0 / 72.0;
  int32_t CharsToPixels(double AChars) const;
  double PixelsToChars(int32_t APixels) const;
  // The padding the formats add to a default width (3.75 points): the room a fitted column
  // keeps beside its widest text.
  static constexpr int32_t kColPaddingPixels = 5;
  // Pixels from a cell's left grid line to its left-aligned text (clear of the cursor frame).
  static constexpr int32_t kTextInset = 3;
  // Points of a row height per pixel at 100 %.
  double PointsPerPixel() const;
  // The pixel size a font of APoints (zoom included) is drawn at: whole pixels, never larger
  // than the common programs draw it.
  static int32_t DrawnPixelSize(double APoints);
  // The height at 100 % of a row with no height set: a line of the workbook's default font at
  // its size and a pixel above and below (Carlito 11: 20 pixels, Liberation Sans 10: 17).
  int32_t DefaultLinePixels();

  // ---- Painting --------------------------------------------------------------------------
  void DrawCell(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect ARect) override;
  bool FillsDataCells() const override { return true; }
  // Each of red, green and blue below 128 gains the amount, from 128 up loses it.
  static TsColor ShiftColor(TsColor AColor, uint8_t AAmount);

  // ---- Text and formatting commands (grid coordinates) -----------------------------------
  std::string GetCellText(int32_t ACol, int32_t ARow) override;
  void SetCellText(int32_t ACol, int32_t ARow, const std::string& AText) override;
  void ClearCell(int32_t ACol, int32_t ARow) override;
  // Erases every selected cell as one change: one recalculation, one change notice.
  void EraseSelection() override;
  std::string ReadCellText(int32_t ACol, int32_t ARow);
  // Typed text into the cell as one "Typing" step (the document's typing command: numbers,
  // percentages, dates, Booleans, "'" for text; "=" starts a formula); a formula that does not
  // parse goes in as text, and its error is shown.
  void WriteTypedText(int32_t ACol, int32_t ARow, const std::string& AText, const std::string& AStepName = "Typing");
  // Typed text against the cell's data validation: a refused value asks the user (a stop
  // offers Retry or Cancel, a warning Yes, No or Cancel, an information OK or Cancel).
  TEditVerdict CheckEdit(int32_t ACol, int32_t ARow, const std::string& AText) override;
  // The input message of the cell's validation ("title: message"), "" when it shows none.
  std::string InputMessage(int32_t ACol, int32_t ARow) const;
  // Why the cell shows #SPILL!, in plain words; empty for any other cell.
  std::string SpillMessage(int32_t ACol, int32_t ARow) const;
  TsFontStyles GetFontStyle(int32_t ACol, int32_t ARow);
  // When whole columns or rows are selected (a header click): their formats, and those of
  // their stored cells, change by AEdit, no cell is written for each line's empty cells; the
  // document is modified and the grid repainted. False when the selection is not whole lines.
  bool FormatSelectedLines(const std::function<void(TsCellFormat&)>& AEdit);
  TsHorAlignment GetHorAlignment(int32_t ACol, int32_t ARow);
  // The cell's borders as one step; existing neighbours take the matching side.
  void SetBorders(int32_t ACol, int32_t ARow, TsCellBorders ABorders);
  // Sheet coordinates.
  void Sort(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, const TsSortParams& AParams);

  // ---- Fitting lines to their content (office_grid_fit.cpp) -------------------------------
  // The width of the column's widest shown text (each cell in its own font, merged and
  // wrapped cells left out), at least a few pixels; the height of the row's tallest cell.
  // Both in pixels at the sheet's zoom; the default size for an empty line.
  int32_t FittingColWidth(int32_t ACol);
  int32_t FittingRowHeight(int32_t ARow);
  void AutoFitColumn(int32_t ACol);
  void AutoFitRow(int32_t ARow);
  // The size fitting the column (row) would give it, in the sheet's terms; false when fitting
  // changes nothing (a hidden line, the size it has).
  bool FittedLineSize(bool ACols, int32_t ALine, TsLineSize& ASize);
  // The header border at the panel point: the column (cols) or row before it; false elsewhere.
  bool HeaderBorderAt(int32_t X, int32_t Y, bool& ACols, int32_t& ALine);

  // ---- Navigation over the sheet's cells ---------------------------------------------------
  TPoint DataEdge(int32_t ACol, int32_t ARow, int32_t dCol, int32_t dRow) override;
  TPoint DataEnd() override;
  // The first data cell becomes the current and only selected cell, scrolled into view.
  void SelectFirstCell();
  // The shown sheet's own cursor (its active cell) becomes current, scrolled into view, with
  // the selected range around it when the file gave one; the first cell when it has none.
  void SelectSheetCursor();
  // The view into the workbook, where a save finds it: the shown sheet becomes the active one,
  // the current cell its active cell and the selection its selected ranges.
  void StoreView();

  // ---- Fill (office_grid_fill.cpp) --------------------------------------------------------
  // The handle at the selection's bottom-right corner, in the panel's inner coordinates; false
  // when nothing is selected or the corner is out of view.
  bool FillHandleRect(TRect& ARect);
  // Extends the selection's content by ARows rows down (up when below 0) or ACols columns right
  // (left when below 0), the other 0, as the handle does; the block filled becomes the
  // selection. A refusal is reported.
  void FillFromSelection(int32_t ACols, int32_t ARows);
  // The selection's first row (column) into its other rows (columns); a one-line selection
  // takes the line above (left of) it. A refusal is reported.
  void FillSelection(bool ADown);
  void DrawObject(TObject* Sender, tk::RastPort* Rp, TRect DrawRect) override;
  // A fill-handle drag under way: the grid cell the block reaches, (-1, -1) when none.
  TPoint FillTarget{-1, -1};
  // After a fill: the document changed (the window refreshes its texts).
  TNotifyEvent OnFilled;

  // ---- Dropdowns: autofilter buttons (filter_popup.cpp), validation lists (list_dropdown.cpp) --
  // The autofilter header cell whose button is at the panel point (inner coordinates), grid
  // coordinates; false elsewhere (the rest of the cell selects it as usual).
  bool FilterButtonAt(int32_t X, int32_t Y, TPoint& ACell);
  // Opens the pop-up of the header cell's column under the cell: sorting, the column's shown
  // values to check, OK and Cancel. False when the cell is no autofilter header.
  bool ShowFilterPopup(int32_t ACol, int32_t ARow);
  // The pop-up last opened (nullptr before), while it exists.
  TFilterPopup* FilterPopup() const;
  // The filter commands (document/filter_commands.h) on the shown sheet, then the sheet
  // repainted; a sort the sheet refuses is reported.
  void ApplyFilterColumn(uint32_t ACol, const TsFilterColumn* ACriteria);
  void SortFilterColumn(uint32_t ACol, bool ADescending);
  // The items the validation list of the grid cell offers in a dropdown; false when the cell
  // has no list or its dropdown is turned off.
  bool ListDropdownItems(int32_t ACol, int32_t ARow, std::vector<std::string>& AItems);
  // The dropdown button beside the current cell when its validation offers a list (inner
  // coordinates); false when there is none.
  bool ListButtonRect(TRect& ARect);
  // Opens the current cell's validation list under the cell; false when it has none.
  bool ShowListPopup();
  // Writes the item into the grid cell as if it were typed (validation, undo, recalculation).
  void PickListItem(int32_t ACol, int32_t ARow, const std::string& AText);

  // ---- Pictures and charts over the cells (office_grid_pictures.cpp, office_grid_charts.cpp) --
  // Picture AIndex of the shown sheet in the panel's inner coordinates (Right and Bottom one
  // past it); empty when it is not shown (no such picture, its cell beyond the grid).
  TRect PictureRect(int32_t AIndex);
  // The topmost picture at the panel point (inner coordinates), -1 when none.
  int32_t PictureAt(int32_t X, int32_t Y);
  // Chart AIndex of the shown sheet between its anchor corners, as PictureRect; a corner past
  // the grid's last line stops at that line.
  TRect ChartRect(int32_t AIndex);
  int32_t ChartAt(int32_t X, int32_t Y);
  // A picture or a chart of the shown sheet; charts lie over pictures.
  enum TDrawingKind : uint8_t { dkNone, dkPicture, dkChart };
  struct TDrawingRef {
    TDrawingKind Kind = dkNone;
    int32_t Index = -1;
  };
  TDrawingRef DrawingAt(int32_t X, int32_t Y);
  // The object a click selected: drawn with a frame and handles; Delete removes it.
  TDrawingRef SelectedDrawing() const;
  void SelectDrawing(TDrawingRef ARef);
  // The selected picture (chart), -1 when none or another kind is selected.
  int32_t SelectedPicture() const;
  void SelectPicture(int32_t AIndex) { SelectDrawing({AIndex >= 0 ? dkPicture : dkNone, AIndex}); }
  int32_t SelectedChart() const;
  void SelectChart(int32_t AIndex) { SelectDrawing({AIndex >= 0 ? dkChart : dkNone, AIndex}); }
  // Deletes the selected picture or chart as one undo step (the document's commands); false
  // when none is selected.
  bool DeleteSelectedDrawing();

  // ---- Clipboard -------------------------------------------------------------------------
  void CopyToClipboard() override;
  void CutToClipboard() override;
  void PasteFromClipboard() override;

  // ---- After undo and redo ---------------------------------------------------------------
  // The document took back (did again) a step that changed ASheet: that sheet is shown (the
  // shown one, or the first, when ASheet is nullptr or gone) and everything repainted.
  void HistoryApplied(TsWorksheet* ASheet);
  // The cells the next command works on, in sheet coordinates: the block the current cell and
  // the selection span, grown by AGrow cells on every side (borders reach the neighbours);
  // empty when there is no cell.
  TsCellRangeArray SelectionRanges(uint32_t AGrow = 0);
  // What a command of the document works on: the shown sheet, the current cell (sheet
  // coordinates; 0, 0 when none) and SelectionRanges(AGrow).
  TsSelection Selection(uint32_t AGrow = 0);
  // Selection(), but whole columns (ACols) or rows (ARows) a header click selected are given
  // as whole lines of the sheet, also past the grid's last line: the format commands take
  // them as lines.
  TsSelection LinesSelection(bool ACols = true, bool ARows = true);
  // The document's New and Load replaced its workbook and search engine (also when the load
  // then fails).
  TNotifyEvent OnWorkbookReplaced;
  // ShowWorksheet showed a sheet.
  TNotifyEvent OnSheetShown;
  // The shown sheet's change notice (sheet coordinates), after the grid took it; ARecalculated:
  // formulas were calculated since the notice before.
  std::function<void(uint32_t ARow, uint32_t ACol, bool ARecalculated)> OnSheetChange;

  bool ShowHeaders = true;
  int32_t HeaderOffset = 1;
  // Formula cells read as "=" and the formula; the painter and the copy command turn it off
  // while they run.
  bool ShowFormulas = true;
  bool TrueColor = true;

 private:
  friend struct TCellPainter;
  // Turns ShowFormulas off for a scope (painting and copying show values).
  class FormulaTextOff {
   public:
    explicit FormulaTextOff(bool& flag) : flag_(flag) { flag_ = false; }
    ~FormulaTextOff() { flag_ = true; }
    FormulaTextOff(const FormulaTextOff&) = delete;
    FormulaTextOff& operator=(const FormulaTextOff&) = delete;

   private:
    bool& flag_;
  };
  // The cursor on a merged cell covers its range: those cells are listed too.
  void InvalidateCurrent() override;
  // Whether the current cell lies in the sheet range (r1, c1)-(r2, c2).
  bool CursorInRange(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) const;
  // The sheet cell of a grid cell, nullptr when none or outside the sheet.
  TCell* SheetCell(int32_t ACol, int32_t ARow) const;
  // The text of an existing cell: the formula with ShowFormulas, else the display text.
  std::string CellText(const TCell* cell) const;
  // A number cell's edit text, which types back to the same value: a date or time as the
  // short date and the time with seconds, a percentage with "%", other numbers in full.
  std::string NumberEditText(const TCell* cell) const;
  // A number is a serial of the workbook's date system: the days to add before a date format
  // shows it (0 but in a 1904 workbook and the like), as the sheet's own text does.
  double DateBaseShift(const TCell* cell, const TsNumFormatParams* params) const;
  // What the grid paints and edits through the document's commands.
  TsDocument& FDocument;
  TsWorkbook* Workbook() const { return FDocument.Workbook(); }
  // The sheet shown, nullptr when none.
  TsWorksheet* Worksheet() const { return FDocument.Sheet(); }
  // The document as it is, shown as ACols x ARows grid cells (or more, to its last cell) from
  // the first cell of its shown sheet.
  void ShowDocument(int32_t ACols, int32_t ARows);
  // The shown sheet's frozen panes as pinned lines (headers always stay in view).
  void ApplySheetView();
  // Pixels of a column or row record at the sheet's zoom; nullptr: the sheet's default size.
  int32_t ColPixels(const TCol* rec);
  int32_t RowPixels(const TRow* rec);
  // Rows without a height of their own grow to their tallest content (a larger font, wrapped
  // text), as measured by MeasureRows: the row's pixels at the sheet's zoom.
  int32_t ShownRowPixels(uint32_t row, const TRow* rec);
  // The height the content of the row needs at the sheet's zoom, up to the largest row height;
  // 0 when its cells fit the default height (plain text in the default font or smaller).
  int32_t ContentRowPixels(tk::RastPort* Rp, uint32_t row);
  // Height in pixels of a cell's text laid out as painted; -1 for none or turned text.
  int32_t CellTextHeight(tk::RastPort* Rp, const TCell* cell);
  // Measures every row of the shown sheet (on showing it), or one row (on a change of its
  // cells): the heights are kept, not measured again by a paint. True when one changed.
  void MeasureRows();
  bool MeasureRow(uint32_t row);
  // Lists the grid cell of a sheet position for the next paint.
  void ListSheetCell(uint32_t ARow, uint32_t ACol);
  // Lists the visible formula cells after a recalculation (their results may have changed).
  void ListVisibleFormulas();
  // The rectangle of sheet cells (row1, col1, row2, col2) the current cell and the selection
  // span; false when there is neither.
  bool SelectionBlock(TsCellRange& ARange);
  // Takes the panel's mouse events first for the fill handle (office_grid_fill.cpp).
  void InstallFillHandle();
  // Takes the panel's clicks on dropdown buttons and Alt+Down first (filter_popup.cpp).
  void InstallDropdowns();
  // Takes the panel's clicks on pictures and charts first; paints the pictures over the cells,
  // each decoded and scaled once per size (office_grid_pictures.cpp), then the charts from
  // their series' cells (office_grid_charts.cpp).
  void InstallPictures();
  void PaintPictures(tk::RastPort* Rp, TRect DrawRect);
  void PaintCharts(tk::RastPort* Rp, TRect DrawRect);
  // The shown chart sheet: its chart over the whole view.
  void PaintChartSheet(tk::RastPort* Rp, TRect DrawRect);
  bool FChartSheetSelected = false;  // a click selected the shown chart sheet's chart
  // The panel point of a sheet position: the cell's corner plus offsets (workbook units) as
  // fractions of the cell. A cell beyond the grid: false, or with AClamp the far edge of the
  // grid's last line.
  bool AnchorPoint(uint32_t ARow, uint32_t ACol, double AOffsetX, double AOffsetY, bool AClamp, double& X,
                   double& Y);
  // The frame with handles of a selected picture or chart.
  static void PaintSelectionFrame(tk::RastPort* Rp, int32_t X, int32_t Y, int32_t W, int32_t H);
  struct TPictureCache;
  std::shared_ptr<TPictureCache> FPictures;
  TDrawingRef FDrawingSel;
  const TsWorksheet* FDrawingSheet = nullptr;  // the sheet FDrawingSel belongs to
  struct TChartCache;
  std::shared_ptr<TChartCache> FCharts;
  // The kept drawings of charts (a picture per chart, size and zoom) are dropped: the cells
  // they show changed. CheckChartDrawings drops them after a calculation or for another book.
  void ForgetChartDrawings();
  void CheckChartDrawings();
  void DrawListButton(tk::RastPort* Rp, TRect DrawRect);
  // The filter pop-up and a token its events check: the pop-up belongs to the application.
  struct TFilterPopupRef;
  std::shared_ptr<TFilterPopupRef> FFilterPopup;
  // How a cell's text is drawn: its font, colour, alignment, wrap, rotation and whether it is
  // a number (which never runs into its neighbours but shows "###" when too wide).
  struct TextLook {
    const TsFont* Font = nullptr;
    TsColor Color = scBlack;
    int32_t Align = 0;  // 1 left, 2 centre, 3 right
    TsVertAlignment VAlign = vaDefault;
    TsTextRotation Rotation = trHorizontal;
    bool Wrap = false, Number = false, General = false;
    bool GridFont = false;  // headers: the grid's own font, whatever the zoom
    double Value = 0;
  };
  struct TextMetrics {
    int32_t Height = 0, Baseline = 0;
    int32_t MinX = 0, MaxX = -1;  // horizontal extent of the laid-out lines
    int32_t Lines = 1;            // lines laid out
    int32_t EndX = 0, EndY = 0;   // just past the last line's end, on its baseline
  };
  TextLook LookOf(const TCell* cell);
  // The grid font of a sheet font (nullptr: the default font) at the sheet's zoom: its family
  // (the default font's when it names none) at its size on screen; nullptr past the cache's
  // cap, for the grid's own font.
  tk::TextFont* FontOf(const TsFont* font);
  // The family of the grid's own font (headers), for a workbook without a default font.
  static const std::string& GridFontFamily();
  // The last font FontOf gave and what it was asked for: most cells are in one font.
  struct TLastFont {
    std::string Family;
    double Size = 0, Zoom = 0;
    tk::TextFont* Font = nullptr;
  } FLastFont;
  // The height of a line of text in the default font as drawn at the sheet's zoom (leaves the
  // font set on Rp).
  int32_t DefaultTextHeight(tk::RastPort* Rp);
  // DefaultLinePixels' answer and the default font it measured.
  struct TBaseLine {
    std::string Family;
    double Size = 0;
    int32_t Pixels = 0;
  } FBaseLine;
  // The merged range's rectangle in the coordinates of the cell rectangle R, bounded.
  TRect MergedBox(int32_t ACol, int32_t ARow, TRect R, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) const;
  // Lays the text out in Box and draws what falls inside Clip (nothing with ADraw false).
  TextMetrics PaintText(tk::RastPort* Rp, TRect Box, TRect Clip, const std::string& AText, const TextLook& ALook,
                        uint32_t APen, bool ADraw = true);
  // The text of a neighbour in the row that runs into the empty cell (ACol, ARow).
  void PaintOverflow(tk::RastPort* Rp, int32_t ACol, int32_t ARow, TRect R, bool ASelected);
  // Lists the visible cells a change of the sheet cell may repaint besides itself: its row
  // (text running into neighbours) and its merged range.
  void ListAround(uint32_t ARow, uint32_t ACol);
  // Whether any cell format of the workbook uses borders (cached by format count).
  bool AnyBorders();
  // AByRule: whether a conditional format's rule gave the style.
  bool GetBorderStyle(int32_t ACol, int32_t ARow, int32_t dCol, int32_t dRow, const TCell* cell,
                      TsCellBorderStyle& AStyle, bool* AByRule = nullptr);
  bool HasBorder(const TCell* cell, TsCellBorder ABorder) const;
  void BorderStyleAt(TsCellBorderStyle& AStyle, int32_t ACol, int32_t ARow, TsCellBorder ABorder) const;
  void DrawCellBorders(tk::RastPort* Rp, int32_t ACol, int32_t ARow, TRect ARect, const TCell* cell);
  // The border a rule gives a side of the grid cell (not inside merged ranges); false: none.
  bool ConditionalBorder(int32_t ACol, int32_t ARow, const TCell* cell, TsCellBorder ABorder, TsCellBorderStyle& AStyle);
  // Sizes into the sheet as one step, then the grid's extent.
  void ApplyLineSizes(bool ACols, const std::vector<TsLineSize>& ASizes);
  // Conditional formats: the look the rules holding for the sheet cell give it (false: none
  // hold; font keeps a changed font for look), then the data bar and icon they draw.
  bool ConditionalLook(uint32_t row, uint32_t col, const TCell* cell, const TsCFEffect*& effect, TextLook& look,
                       TsColor& background, std::string& text, TsFont& font);
  void PaintConditionalMarks(tk::RastPort* Rp, TRect R, const TsCFEffect& effect);
  // What the rules give the sheet cell, nullptr when none hold; the results are kept until the
  // sheet changes or is recalculated, so a repaint does not evaluate them again. The pointer
  // lasts until the next call.
  const TsCFEffect* ConditionalEffect(uint32_t row, uint32_t col);
  // Whether a rule of the shown sheet sets borders (kept with the results above).
  bool ConditionalBorders();
  // Tables: the one holding the sheet cell and the look its style gives the cell (nullptr:
  // none); the sheet's tables are listed again when the tables or the sheet change.
  const TsTable* TableAt(uint32_t ARow, uint32_t ACol, TTableCellLook& ALook);
  // The look's fill, bold and colour over the cell's own where the cell has none.
  static void ApplyTableLook(const TTableCellLook& ATable, TextLook& ALook, TsColor& ABackground, TsFont& AFont,
                             const TsFont* ADefault);
  void PaintTableLines(tk::RastPort* Rp, TRect R, const TTableCellLook& ALook);
  std::vector<size_t> FSheetTables;
  uint64_t FTablesStamp = 0;
  const TsWorksheet* FTablesSheet = nullptr;
  struct TCFPaintCache;
  std::shared_ptr<TCFPaintCache> FCFCache;
  bool FCFBorders = false;  // the last answer of ConditionalBorders

  uint64_t FCalculated = 0;  // the workbook's formula count at the last change notice
  // Rows whose content needs more than the default height: row -> pixels at the sheet's zoom.
  std::map<uint32_t, int32_t> FContentRows;
  const TsWorkbook* FBorderBook = nullptr;
  int32_t FBorderFormats = -1;
  bool FAnyBorders = false;
};

}  // namespace orla
