#include "orla/app/grid/office_grid.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <new>

#include "orla/document/edit_commands.h"
#include "orla/document/typing_commands.h"
#include "orla/gui/dialog.h"
#include "orla/model/addresses.h"
#include "orla/base/currency.h"
#include "orla/base/format_settings.h"
#include "orla/model/helpers.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"
#include "orla/platform/graphics.h"

namespace orla {

namespace {

// Suppresses the grid's size recalculation while it lives.
class SizeGuard {
 public:
  explicit SizeGuard(TMUIGrid& g) : g_(g), was_(g.InSetSize) { g_.InSetSize = true; }
  ~SizeGuard() { g_.InSetSize = was_; }
  SizeGuard(const SizeGuard&) = delete;
  SizeGuard& operator=(const SizeGuard&) = delete;

 private:
  TMUIGrid& g_;
  bool was_;
};

// BeginUpdate ... EndUpdate, also when an exception passes.
class UpdateGuard {
 public:
  explicit UpdateGuard(TMUIStrGrid& g) : g_(g), was_(g.InUpdate) { g_.BeginUpdate(); }
  ~UpdateGuard() {
    if (!was_) g_.EndUpdate();
  }
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;

 private:
  TMUIStrGrid& g_;
  bool was_;
};

// InitChange ... ExitChange of the group.
class ChangeGuard {
 public:
  explicit ChangeGuard(TMUIGroup& g) : g_(g) { g_.InitChange(); }
  ~ChangeGuard() { g_.ExitChange(); }
  ChangeGuard(const ChangeGuard&) = delete;
  ChangeGuard& operator=(const ChangeGuard&) = delete;

 private:
  TMUIGroup& g_;
};

// A sheet's rows and columns; the grid adds one header line to each.
constexpr int32_t kSheetRows = 1048576, kSheetCols = 16384;

// Grid lines past the last one a grid can take are not shown.
int32_t GridLines(uint64_t lastIndex) {
  return static_cast<int32_t>(std::min<uint64_t>(lastIndex + 2, TMUIGrid::MaxLines));
}

}  // namespace

TOfficeGrid::TOfficeGrid(TsDocument& ADocument) : FDocument(ADocument) {
  // The screen's depth decides whether selected cells are shaded from their own colour.
  if (tk::BitMap* probe = tk::AllocBitMap(1, 1, 24, 0, nullptr)) {
    TrueColor = tk::GetBitMapAttr(probe, tk::BMA_DEPTH) > 8;
    tk::FreeBitMap(probe);
  }
  AutoGrow = true;
  GrowLimitCols = kSheetCols + 1;
  GrowLimitRows = kSheetRows + 1;
  // A double click on a header's border fits the line (all selected lines when it is one of
  // them) to its content; elsewhere it is the grid's own.
  DrawPanel->OnDblClick = [this, cellDblClick = DrawPanel->OnDblClick](TObject* s, TMUIMouseBtn b, int32_t x,
                                                                        int32_t y, bool& eat) {
    const TPoint o = DrawPanel->InnerOffset();
    bool cols = false;
    int32_t line = -1;
    if (b != mmbLeft || !HeaderBorderAt(x - o.X, y - o.Y, cols, line)) {
      if (cellDblClick) cellDblClick(s, b, x, y, eat);
      return;
    }
    eat = true;
    Mode = 0;
    int32_t first = line, last = line;
    if ((cols ? SelectedColumns(first, last) : SelectedRows(first, last)) && (line < first || line > last))
      first = last = line;
    Guarded([&] {
      // One step for all the lines fitted.
      std::vector<TsLineSize> sizes;
      TsLineSize size;
      for (int32_t l = first; l <= last; ++l)
        if (FittedLineSize(cols, l, size)) sizes.push_back(size);
      ApplyLineSizes(cols, sizes);
    });
    DrawPanel->RedrawObject();
  };
  FDocument.OnReplaced = [this] {
    FCFCache.reset();  // the old workbook's sheets are gone
    ForgetChartDrawings();
    if (OnWorkbookReplaced) OnWorkbookReplaced(this);
  };
  FDocument.OnCellChanged = [this](TsWorksheet* s, uint32_t row, uint32_t col) { CellChanged(s, row, col); };
  ShowDocument(20, 40);
  InstallFillHandle();
  InstallDropdowns();
  InstallPictures();
}

TOfficeGrid::~TOfficeGrid() {
  // The document outlives no callback of ours.
  FDocument.OnReplaced = nullptr;
  FDocument.OnCellChanged = nullptr;
}

// ---- Document ----------------------------------------------------------------------------------

void TOfficeGrid::NewWorkbook(int32_t ACols, int32_t ARows) {
  ChangeGuard change(*this);
  UpdateGuard update(*this);
  {
    // No line of the old sheet is measured once its workbook is gone.
    SizeGuard sizes(*this);
    SetNumRows(0);
    SetNumCols(0);
    FDocument.New();
  }
  ShowDocument(ACols, ARows);
}

void TOfficeGrid::ShowDocument(int32_t ACols, int32_t ARows) {
  ChangeGuard change(*this);
  UpdateGuard update(*this);
  {
    SizeGuard sizes(*this);
    SetNumRows(0);
    SetNumCols(0);
    RedrawAllFlag = true;
    SetNumRows(ARows);
    SetNumCols(ACols);
  }
  // The sheet the document shows (the first one when it shows none), the grid grown to its
  // last cell.
  ShowWorksheet(FDocument.SheetIndex());
  FCalculated = Workbook() ? Workbook()->FormulasCalculated() : 0;
  RecalcSize();
  SelectFirstCell();
}

void TOfficeGrid::SelectFirstCell() {
  Editing = false;
  SetAllSelected(false);
  if (CurrentCol >= 0 && CurrentRow >= 0) RedrawAll();
  // A new document starts at its first cell, also when the old one ended there.
  CurrentCol = CurrentRow = -1;
  ScrollTo(0, 0);
  MoveFocus(FixedCols, FixedRows);
  SelectCurrentOnly();
}

void TOfficeGrid::SelectSheetCursor() {
  const TsWorksheet* sheet = Worksheet();
  if (!sheet || sheet->ActiveRow == ROWCOL_NONE || sheet->ActiveCol == ROWCOL_NONE ||
      sheet->ActiveRow >= uint32_t(MaxLines - FixedRows) || sheet->ActiveCol >= uint32_t(MaxLines - FixedCols)) {
    SelectFirstCell();
    return;
  }
  const int32_t col = int32_t(sheet->ActiveCol) + FixedCols, row = int32_t(sheet->ActiveRow) + FixedRows;
  if (col >= NumCols() || row >= NumRows()) {
    UpdateGuard update(*this);
    {
      SizeGuard sizes(*this);
      if (row >= NumRows()) SetNumRows(row + 1);
      if (col >= NumCols()) SetNumCols(col + 1);
    }
    ApplySheetView();
    RecalcSize();
  }
  Editing = false;
  SetAllSelected(false);
  CurrentCol = CurrentRow = -1;
  ScrollTo(0, 0);
  MoveFocus(col, row);
  SelectCurrentOnly();
  // The range holding the cursor, when it lies within the grid's lines.
  const int32_t index = sheet->GetSelectionRangeIndexOfActiveCell();
  if (index < 0) return;
  const TsCellRange& r = sheet->Selection[size_t(index)];
  if (r.Row2 >= uint32_t(NumRows() - FixedRows) || r.Col2 >= uint32_t(NumCols() - FixedCols)) return;
  if (r.Row1 != r.Row2 || r.Col1 != r.Col2)
    SelectBlock(int32_t(r.Col1) + FixedCols, int32_t(r.Row1) + FixedRows, int32_t(r.Col2) + FixedCols,
                int32_t(r.Row2) + FixedRows);
}

void TOfficeGrid::StoreView() {
  TsWorksheet* sheet = Worksheet();
  if (!sheet || !Workbook()) return;
  if (CurrentCol >= FixedCols && CurrentRow >= FixedRows) {
    const TsSelection sel = Selection();
    sheet->SetSelection(sel.Ranges);
    sheet->SelectCell(sel.Row, sel.Col);
  }
  Workbook()->SelectSheet(sheet);
}

void TOfficeGrid::LoadFromFile(const std::string& AFileName, bool APartial) {
  RedrawAll();
  FDocument.Load(AFileName, APartial);
  // The file's active sheet, unless it is hidden.
  const TsWorksheet* active = Workbook()->ActiveWorksheet();
  ShowWorksheet(active && !active->Options.Contains(soHidden) ? Workbook()->GetWorksheetIndex(active) : -1);
  FCalculated = Workbook()->FormulasCalculated();
  SelectSheetCursor();
  // A workbook of chart sheets alone shows its first one.
  if (!Worksheet()) ShowChartSheet(0);
}

void TOfficeGrid::ShowWorksheet(int32_t AIndex) {
  FCFCache.reset();  // another sheet or workbook may reuse the old one's addresses
  ForgetChartDrawings();
  TsWorksheet* before = Worksheet();
  TsWorksheet* sheet = FDocument.ShowSheet(AIndex);
  if (!sheet) return;
  if (sheet != before) ScrollTo(0, 0);  // another sheet shows from its top-left cell
  int32_t rows = NumRows(), cols = NumCols();
  if (sheet->GetCellCount() > 0) {
    rows = std::max(rows, GridLines(sheet->GetLastOccupiedRowIndex()));
    cols = std::max(cols, GridLines(sheet->GetLastOccupiedColIndex()));
  }
  {
    // The sheet's own sizes, zoom and panes are used at once, also when the counts stay.
    UpdateGuard update(*this);
    {
      SizeGuard sizes(*this);
      SetNumRows(rows);
      SetNumCols(cols);
    }
    MeasureRows();
    ApplySheetView();
    RecalcSize();
  }
  RedrawAll();
  if (OnSheetShown) OnSheetShown(this);
}

bool TOfficeGrid::ShowChartSheet(int32_t AIndex) {
  if (!FDocument.ShowChartSheet(AIndex)) return false;
  FCFCache.reset();
  ForgetChartDrawings();
  Editing = false;
  FDrawingSel = {};
  FChartSheetSelected = false;
  RedrawAll();
  if (OnSheetShown) OnSheetShown(this);
  return true;
}

void TOfficeGrid::ListSheetCell(uint32_t ARow, uint32_t ACol) {
  const uint64_t c = uint64_t{ACol} + FixedCols, r = uint64_t{ARow} + FixedRows;
  if (c < uint64_t(NumCols()) && r < uint64_t(NumRows())) InvalidateCell(int32_t(c), int32_t(r));
}

void TOfficeGrid::ListVisibleFormulas() {
  if (!Worksheet() || ViewWidth() <= 0 || ViewHeight() <= 0 || RedrawAllPending()) return;
  // The first scrolled cell in view lies just behind the pinned headers.
  const auto x0 = static_cast<int32_t>(std::min<int64_t>(PinnedWidth() + 1, ViewWidth() - 1));
  const auto y0 = static_cast<int32_t>(std::min<int64_t>(PinnedHeight() + 1, ViewHeight() - 1));
  TPoint first = MouseToCell(x0, y0), last = MouseToCell(ViewWidth() - 1, ViewHeight() - 1);
  if (first.X < 0 || first.Y < 0) return;
  if (last.X < 0) last.X = NumCols() - 1;
  if (last.Y < 0) last.Y = NumRows() - 1;
  const auto r1 = static_cast<uint32_t>(std::max(first.Y - FixedRows, 0));
  const auto c1 = static_cast<uint32_t>(std::max(first.X - FixedCols, 0));
  if (last.Y < FixedRows || last.X < FixedCols) return;
  const auto r2 = static_cast<uint32_t>(last.Y - FixedRows), c2 = static_cast<uint32_t>(last.X - FixedCols);
  for (TsFormula* f : Worksheet()->Formulas.Enumerate(r1, c1, r2, c2)) {
    ListSheetCell(f->Row, f->Col);
    if (RedrawAllPending()) return;
  }
}

void TOfficeGrid::CellChanged(TsWorksheet* Sender, uint32_t ARow, uint32_t ACol) {
  if (Sender != Worksheet()) return;
  ForgetChartDrawings();  // a chart may show the cell
  // A rule may read other cells (scales, bars, top N, averages, formulas): any change can alter
  // the look of every cell under a conditional format, so the view is painted again whole.
  if (!Worksheet()->ConditionalFormats.Empty()) {
    if (!RedrawAllPending()) RedrawAll();
  } else {
    ListSheetCell(ARow, ACol);
    ListAround(ARow, ACol);
  }
  // A recalculation sends no notices of its own: dependents in view show new results.
  const uint64_t calculated = Workbook()->FormulasCalculated();
  const bool recalculated = calculated != FCalculated;
  if (recalculated) {
    FCalculated = calculated;
    ListVisibleFormulas();
  }
  // The row grows or shrinks with its content.
  if (MeasureRow(ARow)) RecalcSize();
  if (OnSheetChange) OnSheetChange(ARow, ACol, recalculated);
}

// ---- Sizes -------------------------------------------------------------------------------------

int32_t TOfficeGrid::PointsToPixels(double AValue) const {
  const double pt = Workbook() ? Workbook()->ConvertUnits(AValue, Workbook()->Units, suPoints) : AValue;
  return static_cast<int32_t>(std::lround(std::clamp(pt / 72.0 * 72.0, -1e9, 1e9)));
}

double TOfficeGrid::PixelsToPoints(int32_t APixels) const {
  const double pt = APixels / 72.0 * 72.0;
  return Workbook() ? Workbook()->ConvertUnits(pt, suPoints, Workbook()->Units) : pt;
}

int32_t TOfficeGrid::GetColWidth(int32_t ACol) {
  const int32_t col = ACol - HeaderOffset;
  if (!Worksheet() || col < 0) return TMUIStrGrid::GetColWidth(ACol);
  return ColPixels(Worksheet()->FindCol(uint32_t(col)));
}

void TOfficeGrid::SetColWidth(int32_t ACol, int32_t AWidth) {
  const int32_t col = ACol - HeaderOffset;
  if (!Worksheet() || col < 0) {
    TMUIStrGrid::SetColWidth(ACol, AWidth);  // the header column's width stays in the grid
    return;
  }
  if (const TCol* old = Worksheet()->FindCol(uint32_t(col)); old && old->Hidden) return;
  const double chars = PixelsToChars(static_cast<int32_t>(std::lround(std::max(AWidth, 2) / Zoom())));
  ApplyLineSizes(true, {{uint32_t(col), chars, false}});
}

int32_t TOfficeGrid::GetRowHeight(int32_t ARow) {
  const int32_t row = ARow - FixedRows;
  if (!Worksheet() || row < 0) return TMUIStrGrid::GetRowHeight(ARow);
  return ShownRowPixels(uint32_t(row), Worksheet()->FindRow(uint32_t(row)));
}

void TOfficeGrid::SetRowHeight(int32_t ARow, int32_t AHeight) {
  const int32_t row = ARow - FixedRows;
  if (!Worksheet() || row < 0) {
    TMUIStrGrid::SetRowHeight(ARow, AHeight);
    return;
  }
  if (const TRow* old = Worksheet()->FindRow(uint32_t(row)); old && old->Hidden) return;
  ApplyLineSizes(false, {{uint32_t(row), std::max(AHeight, 2) / Zoom() * PointsPerPixel(), false}});
}

void TOfficeGrid::ApplyLineSizes(bool ACols, const std::vector<TsLineSize>& ASizes) {
  if (!Worksheet() || ASizes.empty()) return;
  orla::SetLineSizes(FDocument, Worksheet(), ACols, ASizes);
  if (!ACols) {
    RecalcSize();
    return;
  }
  uint32_t first = ASizes.front().Line, last = first;
  for (const TsLineSize& s : ASizes) {
    first = std::min(first, s.Line);
    last = std::max(last, s.Line);
  }
  ColumnsResized(first, last);
}

void TOfficeGrid::ColumnsResized(uint32_t ACol1, uint32_t ACol2) {
  // Wrapped text breaks at the new width: the rows holding some in these columns are measured
  // again (only their stored cells are visited).
  if (Worksheet() && Workbook() && Worksheet()->GetCellCount() > 0) {
    std::vector<uint32_t> rows;
    const uint32_t lastRow = Worksheet()->GetLastOccupiedRowIndex();
    for (TCell* cell : Worksheet()->Cells.Enumerate(0, ACol1, lastRow, ACol2)) {
      if (cell->ContentType == ctEmpty || (!rows.empty() && rows.back() == cell->Row)) continue;
      const TsCellFormat* fmt = Workbook()->GetPointerToCellFormat(Worksheet()->GetEffectiveCellFormatIndex(cell));
      if (fmt && fmt->UsedFormattingFields.Contains(uffWordWrap)) rows.push_back(cell->Row);
    }
    for (uint32_t row : rows) MeasureRow(row);
  }
  RecalcSize();
}

// ---- Text --------------------------------------------------------------------------------------

bool TOfficeGrid::CursorInRange(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) const {
  const int64_t row = int64_t{CurrentRow} - FixedRows, col = int64_t{CurrentCol} - FixedCols;
  return row >= int64_t{r1} && row <= int64_t{r2} && col >= int64_t{c1} && col <= int64_t{c2};
}

void TOfficeGrid::InvalidateCurrent() {
  TMUIStrGrid::InvalidateCurrent();
  if (!Worksheet() || CurrentRow < FixedRows || CurrentCol < FixedCols) return;
  // The cursor's frame goes round a merged range, the blue frame round a spill range: both are
  // drawn by every cell of the range.
  const auto invalidate = [this](uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
    // The range's rows among the pinned ones and those in view (a range may be far taller).
    const int64_t top = TopRow(), bottom = int64_t{TopRow()} + PageRows() + 1;
    for (int64_t g = int64_t{r1} + FixedRows; g <= int64_t{r2} + FixedRows && g < NumRows(); ++g) {
      if (g >= PinnedRows() && g < top) g = top;
      if (g > bottom || g > int64_t{r2} + FixedRows || RedrawAllPending()) break;
      for (int64_t c = int64_t{c1} + FixedCols; c <= int64_t{c2} + FixedCols && c < NumCols(); ++c)
        InvalidateCell(int32_t(c), int32_t(g));
    }
  };
  const TCell* cell = SheetCell(CurrentCol, CurrentRow);
  uint32_t r1, c1, r2, c2;
  if (cell && Worksheet()->IsMerged(cell) && Worksheet()->FindMergedRange(cell, r1, c1, r2, c2))
    invalidate(r1, c1, r2, c2);
  TsCellRange spill;
  if (!Worksheet()->Formulas.Spilled.IsEmpty() &&
      Worksheet()->FindSpillRange(uint32_t(CurrentRow - FixedRows), uint32_t(CurrentCol - FixedCols), spill))
    invalidate(spill.Row1, spill.Col1, spill.Row2, spill.Col2);
}

TCell* TOfficeGrid::SheetCell(int32_t ACol, int32_t ARow) const {
  const int32_t row = ARow - HeaderOffset, col = ACol - HeaderOffset;
  if (!Worksheet() || row < 0 || col < 0) return nullptr;
  return Worksheet()->FindCell(uint32_t(row), uint32_t(col));
}

std::string TOfficeGrid::CellText(const TCell* cell) const {
  if (!cell || !Worksheet()) return {};
  if (ShowFormulas && HasFormula(cell)) {
    std::string text(1, '=');
    text += Worksheet()->ReadFormula(cell);
    return text;
  }
  if (ShowFormulas && (cell->ContentType == ctDateTime || cell->ContentType == ctNumber)) return NumberEditText(cell);
  return Worksheet()->ReadAsText(cell);
}

double TOfficeGrid::DateBaseShift(const TCell* cell, const TsNumFormatParams* params) const {
  if (!cell || cell->ContentType != ctNumber || !IsDateTimeFormatParams(params) ||
      IsTimeIntervalFormatParams(params))
    return 0.0;
  return NullDateOffset(Workbook()->NullDate);
}

std::string TOfficeGrid::NumberEditText(const TCell* cell) const {
  const TFormatSettings& fs = Workbook()->FormatSettings;
  const TsCellFormat* fmt = Workbook()->GetPointerToCellFormat(Worksheet()->GetEffectiveCellFormatIndex(cell));
  const TsNumFormatParams* params = fmt ? Workbook()->GetNumberFormat(fmt->NumberFormatIndex) : nullptr;
  const bool isDate = cell->ContentType == ctDateTime || IsDateTimeFormatParams(params);
  const double v = cell->ContentType == ctDateTime ? cell->DateTimeValue
                                                   : cell->NumberValue + DateBaseShift(cell, params);
  if (!isDate) {
    // The whole value, not the digits its format shows: editing must not round it.
    if (!params || params->GetNumFormat() == nfGeneral || IsTextFormatParams(params)) return Worksheet()->ReadAsText(cell);
    const bool percent = params->GetNumFormat() == nfPercentage;
    std::string text;
    AppendGeneral(text, percent ? v * 100 : v, fs);
    if (percent) text += '%';
    return text;
  }
  const bool timeOnly = IsTimeFormatParams(params);
  // A date or time as typing it back reads it: the short date, with the time when there is one.
  std::string code;
  if (timeOnly && v >= 0 && v < 1)
    code = BuildDateTimeFormatString(nfLongTime, fs);
  else if (v == std::floor(v))
    code = BuildDateTimeFormatString(nfShortDate, fs);
  else
    code = BuildDateTimeFormatString(nfShortDate, fs) + " " + BuildDateTimeFormatString(nfLongTime, fs);
  TsNumFormatParser parser(code, fs);
  const TsNumFormatParams editParams(parser.TakeSections());
  return FormatValueWithParams(v, &editParams, fs);
}

std::string TOfficeGrid::ReadCellText(int32_t ACol, int32_t ARow) {
  if (ShowHeaders && (ACol < FixedCols || ARow < FixedRows)) {
    if (ACol < FixedCols && ARow < FixedRows) return {};
    if (ARow < FixedRows) return ACol - HeaderOffset >= 0 ? GetColString(uint32_t(ACol - HeaderOffset)) : "";
    return std::to_string(ARow);
  }
  // The grid's texts are UTF-8, as the workbook's: no conversion.
  return CellText(SheetCell(ACol, ARow));
}

std::string TOfficeGrid::GetCellText(int32_t ACol, int32_t ARow) { return ReadCellText(ACol, ARow); }

void TOfficeGrid::SetCellText(int32_t ACol, int32_t ARow, const std::string& AText) {
  WriteTypedText(ACol, ARow, AText);
  TMUIStrGrid::SetCellText(ACol, ARow, AText);
}

void TOfficeGrid::WriteTypedText(int32_t ACol, int32_t ARow, const std::string& AText, const std::string& AStepName) {
  const int32_t r = ARow - FixedRows, c = ACol - FixedCols;
  if (!Worksheet() || r < 0 || c < 0) return;
  const std::string error = TypeIntoCell(FDocument, {Worksheet(), uint32_t(r), uint32_t(c), {}}, AText, AStepName);
  if (!error.empty()) ShowMessage("Error in Formula \n" + error, "Message");
}

// ---- Navigation --------------------------------------------------------------------------------

TPoint TOfficeGrid::DataEdge(int32_t ACol, int32_t ARow, int32_t dCol, int32_t dRow) {
  const int32_t r = ARow - FixedRows, c = ACol - FixedCols;
  if (!Worksheet() || r < 0 || c < 0 || (dCol == 0 && dRow == 0)) return {ACol, ARow};
  const auto filled = [&](int64_t row, int64_t col) {
    if (row < 0 || col < 0 || row >= kSheetRows || col >= kSheetCols) return false;
    const TCell* cell = Worksheet()->FindCell(uint32_t(row), uint32_t(col));
    return cell && cell->ContentType != ctEmpty;
  };
  int64_t row = r, col = c;
  if (filled(row, col) && filled(row + dRow, col + dCol)) {
    // To the far end of the block of filled cells.
    while (filled(row + dRow, col + dCol)) row += dRow, col += dCol;
  } else {
    // To the next filled cell, found through the sheet's index; else to the first line or
    // the grid's last one.
    TCell* next = nullptr;
    if (Worksheet()->GetCellCount() > 0) {
      const uint64_t lastRow = Worksheet()->GetLastOccupiedRowIndex(), lastCol = Worksheet()->GetLastOccupiedColIndex();
      auto walk = [&](uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, bool reverse) {
        auto cells = Worksheet()->Cells.Enumerate(r1, c1, r2, c2, reverse);
        for (TCell* cell : cells)
          if (cell->ContentType != ctEmpty) return cell;
        return static_cast<TCell*>(nullptr);
      };
      if (dRow > 0 && uint64_t(row) < lastRow) next = walk(uint32_t(row + 1), uint32_t(col), uint32_t(lastRow), uint32_t(col), false);
      if (dRow < 0 && row > 0) next = walk(0, uint32_t(col), uint32_t(row - 1), uint32_t(col), true);
      if (dCol > 0 && uint64_t(col) < lastCol) next = walk(uint32_t(row), uint32_t(col + 1), uint32_t(row), uint32_t(lastCol), false);
      if (dCol < 0 && col > 0) next = walk(uint32_t(row), 0, uint32_t(row), uint32_t(col - 1), true);
    }
    if (next) {
      row = next->Row;
      col = next->Col;
    } else {
      if (dRow > 0) row = std::max<int64_t>(row, NumRows() - 1 - FixedRows);
      if (dRow < 0) row = 0;
      if (dCol > 0) col = std::max<int64_t>(col, NumCols() - 1 - FixedCols);
      if (dCol < 0) col = 0;
    }
  }
  return {static_cast<int32_t>(std::min<int64_t>(col + FixedCols, GrowLimitCols - 1)),
          static_cast<int32_t>(std::min<int64_t>(row + FixedRows, GrowLimitRows - 1))};
}

TPoint TOfficeGrid::DataEnd() {
  if (!Worksheet() || Worksheet()->GetCellCount() == 0) return {FixedCols, FixedRows};
  return {static_cast<int32_t>(std::min<uint64_t>(uint64_t{Worksheet()->GetLastOccupiedColIndex()} + FixedCols, GrowLimitCols - 1)),
          static_cast<int32_t>(std::min<uint64_t>(uint64_t{Worksheet()->GetLastOccupiedRowIndex()} + FixedRows, GrowLimitRows - 1))};
}

void TOfficeGrid::ClearCell(int32_t ACol, int32_t ARow) {
  const int32_t r = ARow - FixedRows, c = ACol - FixedCols;
  if (!Worksheet() || r < 0 || c < 0) return;
  TsSelection one;
  one.Sheet = Worksheet();
  one.Row = uint32_t(r);
  one.Col = uint32_t(c);
  orla::ClearCells(FDocument, one);
  TMUIStrGrid::SetCellText(ACol, ARow, "");
}

void TOfficeGrid::EraseSelection() {
  if (DeleteSelectedDrawing()) return;  // a selected picture or chart goes first, the cells stay
  if (!Worksheet() || SelectionCount() == 0) return;
  UpdateGuard update(*this);
  orla::ClearCells(FDocument, Selection());
  for (int32_t i = 0; i < SelectionCount(); ++i) {
    const TPoint p = GetSelection(i);
    InvalidateCell(p.X, p.Y);
  }
}

// ---- Formatting commands -----------------------------------------------------------------------

TsFontStyles TOfficeGrid::GetFontStyle(int32_t ACol, int32_t ARow) {
  if (!Worksheet() || !Workbook()) return {};
  const TsFont* font = nullptr;
  if (const TCell* cell = SheetCell(ACol, ARow)) {
    font = Worksheet()->ReadCellFont(cell);
  } else if (ACol >= FixedCols && ARow >= FixedRows) {
    // An empty cell shows its row's or column's format.
    const TsCellFormat* fmt =
        Worksheet()->GetPointerToEffectiveCellFormat(uint32_t(ARow - FixedRows), uint32_t(ACol - FixedCols));
    font = fmt ? Workbook()->GetFont(fmt->FontIndex) : nullptr;
  }
  if (!font) font = Workbook()->GetDefaultFont();
  return font ? font->Style : TsFontStyles{};
}

bool TOfficeGrid::FormatSelectedLines(const std::function<void(TsCellFormat&)>& AEdit) {
  if (!Worksheet() || !FormatWholeLines(FDocument, LinesSelection(), AEdit)) return false;
  RedrawAll();
  return true;
}

TsHorAlignment TOfficeGrid::GetHorAlignment(int32_t ACol, int32_t ARow) {
  const TCell* cell = SheetCell(ACol, ARow);
  return Worksheet() && cell ? Worksheet()->ReadHorAlignment(cell) : haDefault;
}

void TOfficeGrid::SetBorders(int32_t ACol, int32_t ARow, TsCellBorders ABorders) {
  const int32_t r = ARow - FixedRows, c = ACol - FixedCols;
  if (!Worksheet() || r < 0 || c < 0) return;
  TsSelection cell;
  cell.Sheet = Worksheet();
  cell.Row = uint32_t(r);
  cell.Col = uint32_t(c);
  SetCellBorders(FDocument, cell, ABorders);
  InvalidateCell(ACol, ARow);
  if (ACol > 0) InvalidateCell(ACol - 1, ARow);
  InvalidateCell(ACol + 1, ARow);
  if (ARow > 0) InvalidateCell(ACol, ARow - 1);
  InvalidateCell(ACol, ARow + 1);
}

void TOfficeGrid::Sort(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, const TsSortParams& AParams) {
  if (!Worksheet()) return;
  UpdateGuard update(*this);
  TsSelection block;
  block.Sheet = Worksheet();
  block.Row = Row1;
  block.Col = Col1;
  block.Ranges = {{Row1, Col1, Row2, Col2}};
  SortCells(FDocument, block, AParams);
  for (uint64_t r = std::min(Row1, Row2); r <= std::max(Row1, Row2) && !RedrawAllPending(); ++r)
    for (uint64_t c = std::min(Col1, Col2); c <= std::max(Col1, Col2) && !RedrawAllPending(); ++c)
      ListSheetCell(uint32_t(r), uint32_t(c));
}

}  // namespace orla

namespace orla {

// ---- Undo and redo -----------------------------------------------------------------------------

TsCellRangeArray TOfficeGrid::SelectionRanges(uint32_t AGrow) {
  auto grown = [AGrow](TsCellRange r) {
    r.Row1 -= std::min(r.Row1, AGrow);
    r.Col1 -= std::min(r.Col1, AGrow);
    r.Row2 = uint32_t(std::min<uint64_t>(uint64_t{r.Row2} + AGrow, kMaxArrayRow));
    r.Col2 = uint32_t(std::min<uint64_t>(uint64_t{r.Col2} + AGrow, kMaxArrayCol));
    return r;
  };
  // Blocks added with Ctrl+click are ranges of their own, the cursor's first.
  const std::vector<TRect> blocks = SelectedBlocks();
  if (!blocks.empty()) {
    TsCellRangeArray out;
    for (const TRect& b : blocks)
      if (b.Left >= FixedCols && b.Top >= FixedRows && b.Right >= b.Left && b.Bottom >= b.Top)
        out.push_back(grown({uint32_t(b.Top - FixedRows), uint32_t(b.Left - FixedCols), uint32_t(b.Bottom - FixedRows),
                             uint32_t(b.Right - FixedCols)}));
    if (!out.empty()) return out;
  }
  TsCellRange r;
  if (!SelectionBlock(r)) return {};
  return {grown(r)};
}

TsSelection TOfficeGrid::Selection(uint32_t AGrow) {
  TsSelection sel;
  sel.Sheet = Worksheet();
  if (CurrentCol >= FixedCols && CurrentRow >= FixedRows) {
    sel.Row = uint32_t(CurrentRow - FixedRows);
    sel.Col = uint32_t(CurrentCol - FixedCols);
  }
  sel.Ranges = SelectionRanges(AGrow);
  return sel;
}

TsSelection TOfficeGrid::LinesSelection(bool ACols, bool ARows) {
  TsSelection sel = Selection();
  int32_t a = -1, b = -1;
  if (ACols && SelectedColumns(a, b) && a >= FixedCols)
    sel.Ranges = {{0, uint32_t(a - FixedCols), kMaxArrayRow, std::min(uint32_t(b - FixedCols), kMaxArrayCol)}};
  else if (ARows && SelectedRows(a, b) && a >= FixedRows)
    sel.Ranges = {{uint32_t(a - FixedRows), 0, std::min(uint32_t(b - FixedRows), kMaxArrayRow), kMaxArrayCol}};
  return sel;
}

void TOfficeGrid::HistoryApplied(TsWorksheet* ASheet) {
  FCFCache.reset();
  ForgetChartDrawings();
  // A step that left a chart sheet shown (one of its own) shows it again as it now is.
  if (FDocument.ChartSheetIndex() >= 0) {
    ShowChartSheet(FDocument.ChartSheetIndex());
    return;
  }
  const int32_t index = ASheet ? Workbook()->GetWorksheetIndex(ASheet) : -1;
  if (index >= 0 && ASheet != Worksheet())
    ShowWorksheet(index);
  else if (!Worksheet() || FDocument.SheetIndex() < 0)
    ShowWorksheet(-1);
  else
    ShowWorksheet(FDocument.SheetIndex());  // sizes, panes and grid extent from the sheet as it is now
  FCalculated = Workbook()->FormulasCalculated();
  RedrawAll();
}

}  // namespace orla
