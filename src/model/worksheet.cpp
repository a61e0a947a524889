/*
 * Implements a worksheet's cell access, format lookup, row and column records, index bounds,
 * change notification and the reading of cells as text or numbers. New cells take the format of
 * their position and widen four cached bounds, which the walks along rows and columns rely on.
 * Edits end in ChangedCell, which records the change with the workbook, may recalculate, and then
 * fires the sheet's event; while the workbook is being read it stops early. A sheet may stand
 * without a workbook: units, format settings and notification then fall back to fixed defaults,
 * and formats are not looked up.
 */
#include "orla/model/worksheet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "orla/model/addresses.h"
#include "orla/base/conversions.h"
#include "orla/model/helpers.h"
#include "orla/model/hyperlink_targets.h"
#include "orla/model/rule_texts.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"

namespace orla {

// The content type is set together with the value, since readers choose the field to read by it.
// Integers become doubles, so magnitudes above 2^53 can lose their last digits. A value holding
// none of the five kinds tested here leaves the cell as it was.
void SetVirtualCellValue(TCell& cell, const TsVirtualCellValue& value) {
  if (auto* b = std::get_if<bool>(&value)) {
    cell.ContentType = ctBoolean;
    cell.SetBoolValue(*b);
  } else if (auto* i = std::get_if<int64_t>(&value)) {
    cell.ContentType = ctNumber;
    cell.SetNumberValue(static_cast<double>(*i));
  } else if (auto* d = std::get_if<double>(&value)) {
    cell.ContentType = ctNumber;
    cell.SetNumberValue(*d);
  } else if (auto* dt = std::get_if<TsVirtualDateTime>(&value)) {
    cell.ContentType = ctDateTime;
    cell.SetDateTimeValue(dt->Value);
  } else if (auto* text = std::get_if<std::string>(&value)) {
    cell.SetTextValue(*text);
    cell.ContentType = ctText;
  }
}

namespace {

// Stands for "no number" in the numeric readers below. It compares unequal even to itself, so
// callers must test it with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The default sizes are points turned into millimetres, the unit Units() reports without a
// workbook: 72 pt gives 25.4 mm and 15 pt about 5.29 mm.
TsWorksheet::TsWorksheet()
    : Cells(this),
      DefaultColWidth(static_cast<float>(72.0 * 25.4 / 72.0)),
      DefaultRowHeight(static_cast<float>(15.0 * 25.4 / 72.0)),
      PageLayout(this) {
  Options = {soShowGridLines, soShowHeaders};
  InitCryptoInfo(CryptoInfo);
}

TsWorksheet::~TsWorksheet() = default;

// True while the workbook is loading. The Changed... methods test it so that cells and sizes
// stored by a reader raise no events.
bool TsWorksheet::Reading() const {
  return Workbook != nullptr && Workbook->ReadWriteFlag == rwfRead;
}

bool TsWorksheet::NotificationsOn() const {
  return Workbook == nullptr || Workbook->NotificationsEnabled();
}

TsSizeUnits TsWorksheet::Units() const { return Workbook ? Workbook->Units : suMillimeters; }

// Units that depend on the font need a font size; without a workbook to supply one, 10 is used.
double TsWorksheet::Convert(double value, TsSizeUnits from, TsSizeUnits to) const {
  if (Workbook) return Workbook->ConvertUnits(value, from, to);
  return TsWorkbook::ConvertUnitsWithFontSize(value, from, to, 10.0);
}

// ---------------------------------------------------------------------------------------------
// Cells

TCell* TsWorksheet::AddCell(uint32_t row, uint32_t col) {
  TCell* cell = Cells.AddCell(row, col);
  InitNewCell(cell);
  return cell;
}

// Takes the format index as given and so skips the style range, row and column lookup of
// InitNewCell. The bounds still have to be widened here.
TCell* TsWorksheet::AddCellWithFormat(uint32_t row, uint32_t col, int32_t formatIndex) {
  TCell* cell = Cells.AddCell(row, col);
  cell->FormatIndex = formatIndex;
  WidenCaches(row, col, true, true);
  return cell;
}

// The position's format index is copied into the cell at this moment. The cell must already be in
// the store, because a bound not yet computed is worked out from the stored cells.
void TsWorksheet::InitNewCell(TCell* cell) {
  cell->FormatIndex = GetPositionFormatIndex(cell->Row, cell->Col);
  WidenCaches(cell->Row, cell->Col, true, true);
}

TCell* TsWorksheet::GetCell(uint32_t row, uint32_t col) {
  // One search finds the cell or the place of the new one.
  bool added = false;
  TCell* cell = Cells.FindOrAddCell(row, col, added);
  // A cell that was already there keeps its own format, so only a new one is initialised.
  if (added) InitNewCell(cell);
  return cell;
}

// Each cache is widened when computed and computed afresh otherwise; the caches of an empty
// sheet hold "not computed" for the first indexes, so these stay cheap.
void TsWorksheet::WidenCaches(uint32_t row, uint32_t col, bool widenRow, bool widenCol) {
  // With a cached first column of 3 and last of 7, a cell added in column 1 gives 1 and 7.
  // Widening can only extend a bound; shrinking takes a forced recomputation.
  if (widenCol) {
    if (FFirstColIndex != ROWCOL_NONE)
      FFirstColIndex = std::min(FFirstColIndex, col);
    else
      GetFirstColIndex(true);
  }
  if (widenRow) {
    if (FFirstRowIndex != ROWCOL_NONE)
      FFirstRowIndex = std::min(FFirstRowIndex, row);
    else
      GetFirstRowIndex(true);
  }
  // An empty sheet caches 0 as its last index, not ROWCOL_NONE, so taking the maximum is also
  // right for its first cell.
  if (widenCol) {
    if (FLastColIndex != ROWCOL_NONE)
      FLastColIndex = std::max(FLastColIndex, col);
    else
      GetLastColIndex(true);
  }
  if (widenRow) {
    if (FLastRowIndex != ROWCOL_NONE)
      FLastRowIndex = std::max(FLastRowIndex, row);
    else
      GetLastRowIndex(true);
  }
}

TCell* TsWorksheet::FindNextCellInCol(uint32_t row, uint32_t col) {
  const uint32_t last = GetLastRowIndex();
  // Since row is below last here, row + 1 in the walk cannot wrap round to 0. On an empty sheet
  // last is 0, so the answer is null for every row.
  if (row >= last || row == ROWCOL_NONE) return nullptr;
  // The next cell of the column: one ordered walk of the column window below the row.
  auto e = Cells.Enumerate(row + 1, col, last, col);
  return e.MoveNext() ? e.GetCurrent() : nullptr;
}

// The counterpart along a row: the window is one row high and starts right of the given column.
TCell* TsWorksheet::FindNextCellInRow(uint32_t row, uint32_t col) {
  const uint32_t last = GetLastColIndex();
  if (col >= last || col == ROWCOL_NONE) return nullptr;
  auto e = Cells.Enumerate(row, col + 1, row, last);
  return e.MoveNext() ? e.GetCurrent() : nullptr;
}

// Comment, hyperlink and formula of the cell are dropped together with their flags.
void TsWorksheet::DropExtras(TCell* cell) {
  // Either the flag or a stored record is enough to start the removal, so a record whose flag is
  // not set does not stay behind at the position. The hyperlink test works the same way.
  if (cell->Flags.Contains(cfHasComment) || Comments.FindComment(cell->Row, cell->Col)) {
    Comments.DeleteComment(cell->Row, cell->Col);
    cell->Flags.Exclude(cfHasComment);
  }
  if (cell->Flags.Contains(cfHyperlink) || Hyperlinks.FindHyperlink(cell->Row, cell->Col)) {
    Hyperlinks.DeleteHyperlink(cell->Row, cell->Col);
    cell->Flags.Exclude(cfHyperlink);
  }
  // While formulas are locked (a reader storing results next to formulas) they stay.
  if (Workbook == nullptr || Workbook->FormulaLock == 0) {
    // The spill is dropped while the formula record still exists; the record and both formula
    // flags go after it.
    DropSpillOf(cell->Row, cell->Col);
    Formulas.DeleteFormula(cell->Row, cell->Col);
    cell->Flags.Exclude(cfHasFormula);
    cell->Flags.Exclude(cf3dFormula);
  }
}

// The range is removed by its top-left corner, then the merged mark is cleared from the cells that
// exist inside it. Without the second step they would still count as merged.
void TsWorksheet::Unmerge(const TsCellRange& r) {
  const TsCellRange range = r;  // r lives in the store that is changed below
  MergedCells.DeleteRange(range.Row1, range.Col1);
  auto e = Cells.Enumerate(range.Row1, range.Col1, range.Row2, range.Col2);
  while (e.MoveNext()) e.GetCurrent()->Flags.Exclude(cfMerged);
}

// A merged cell is not removed but reset: EraseCell dissolves its range and leaves a blank record
// in place. Other cells leave the store. A null cell is ignored.
void TsWorksheet::DeleteCell(TCell* cell) {
  if (!cell) return;
  CheckArrayWrite(cell);
  // The position is read before RemoveCell takes the record away, because the notification
  // afterwards still needs it.
  const uint32_t row = cell->Row, col = cell->Col;
  DropExtras(cell);
  if (cell->Flags.Contains(cfMerged)) {
    EraseCell(cell, false);
    return;  // EraseCell notified
  }
  RemoveCell(row, col);
  ChangedCell(row, col);
}

void TsWorksheet::EraseCell(TCell* cell, bool contentOnly) {
  if (!cell) return;
  CheckArrayWrite(cell);
  const uint32_t row = cell->Row, col = cell->Col;
  // A merged range found at the position is dissolved as a whole, even when only the content is to
  // be erased.
  if (const TsCellRange* r = MergedCells.Find(row, col)) Unmerge(*r);
  DropExtras(cell);
  // With contentOnly the format index stays, so the emptied cell keeps its look; otherwise the
  // whole record is reset.
  if (!contentOnly)
    InitCell(row, col, *cell);
  else
    cell->ContentType = ctEmpty;
  ChangedCell(row, col);
}

void TsWorksheet::ExchangeCells(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
  // Merged ranges stay where they are, so the merged mark belongs to the position, not to
  // the record that moves.
  TCell* c1 = FindCell(row1, col1);
  // Both marks must be read before the exchange. If the first position is merged and the second is
  // not, the record arriving at the first gets the mark and the one leaving it loses it.
  TCell* c2 = FindCell(row2, col2);
  const bool merged1 = c1 && c1->Flags.Contains(cfMerged);
  const bool merged2 = c2 && c2->Flags.Contains(cfMerged);
  Cells.Exchange(row1, col1, row2, col2);
  Comments.Exchange(row1, col1, row2, col2);
  Hyperlinks.Exchange(row1, col1, row2, col2);
  // The formula goes with its cell, or the record left behind would overwrite the moved
  // value at the next calculation.
  Formulas.Exchange(row1, col1, row2, col2);
  auto setMerged = [](TCell* c, bool on) {
    if (c) c->Flags.Set(cfMerged, on);
  };
  // The cells are looked up again because after the exchange a different record, or none, may
  // stand at each position.
  setMerged(FindCell(row1, col1), merged1);
  setMerged(FindCell(row2, col2), merged2);
}

// ---------------------------------------------------------------------------------------------
// Bounds

uint32_t TsWorksheet::GetFirstRowIndex(bool force) {
  // Row records count as well as cells: with the first cell in row 5 and a row record at 2 the
  // result is 2. With neither, the result is ROWCOL_NONE, which also means "not computed", so an
  // empty sheet is looked at afresh on each call.
  if (force || FFirstRowIndex == ROWCOL_NONE) {
    const TCell* first = Cells.GetFirstCell();
    uint32_t r = first ? first->Row : ROWCOL_NONE;
    if (!Rows.empty()) r = std::min(r, Rows.begin()->first);
    FFirstRowIndex = r;
  }
  return FFirstRowIndex;
}

uint32_t TsWorksheet::GetFirstColIndex(bool force) {
  if (force || FFirstColIndex == ROWCOL_NONE) {
    uint32_t c = ROWCOL_NONE, last = 0;
    // ColumnBounds reports false when there are no cells; c is then set back so that the minimum
    // below depends on the column records alone.
    if (!Cells.ColumnBounds(c, last)) c = ROWCOL_NONE;
    if (!Cols.empty()) c = std::min(c, Cols.begin()->first);
    FFirstColIndex = c;
  }
  return FFirstColIndex;
}

uint32_t TsWorksheet::GetLastRowIndex(bool force) {
  // An empty sheet gives 0, the same as a sheet using row 0 alone. To tell them apart, test
  // GetFirstRowIndex for ROWCOL_NONE.
  if (force || FLastRowIndex == ROWCOL_NONE) {
    uint32_t r = GetLastOccupiedRowIndex();
    if (!Rows.empty()) r = std::max(r, Rows.rbegin()->first);
    FLastRowIndex = r;
  }
  return FLastRowIndex;
}

uint32_t TsWorksheet::GetLastColIndex(bool force) {
  if (force || FLastColIndex == ROWCOL_NONE) {
    uint32_t c = GetLastOccupiedColIndex();
    if (!Cols.empty()) c = std::max(c, Cols.rbegin()->first);
    FLastColIndex = c;
  }
  return FLastColIndex;
}

// Counts cell records, blank ones included, and leaves out row records, unlike GetLastRowIndex.
// The result is 0 when there are no cells.
uint32_t TsWorksheet::GetLastOccupiedRowIndex() const {
  const TCell* last = Cells.GetLastCell();
  return last ? last->Row : 0;
}

uint32_t TsWorksheet::GetLastOccupiedColIndex() const {
  uint32_t first = 0, c = 0;
  Cells.ColumnBounds(first, c);
  return c;
}

// Needed after cells, rows or columns are taken away, since adding only ever widens the cached
// bounds.
void TsWorksheet::UpdateCaches() {
  GetFirstColIndex(true);
  GetFirstRowIndex(true);
  GetLastColIndex(true);
  GetLastRowIndex(true);
}

// ---------------------------------------------------------------------------------------------
// Reading cells

std::string TsWorksheet::ReadAsTextAt(uint32_t row, uint32_t col) const {
  const TCell* cell = FindCell(row, col);
  return cell ? ReadAsText(cell) : std::string();
}

std::string TsWorksheet::ReadAsText(const TCell* cell) const {
  if (Workbook) return ReadAsTextWithSettings(cell, Workbook->FormatSettings);
  return ReadAsTextWithSettings(cell, DefaultFormatSettings());
}

double TsWorksheet::ReadAsNumberAt(uint32_t row, uint32_t col) const {
  return ReadAsNumber(FindCell(row, col));
}

// Text is not parsed here, unlike in ReadAsNumber: a cell holding the text "12" gives false. On
// false, value is NaN rather than left unset.
bool TsWorksheet::ReadNumericValue(const TCell* cell, double& value) const {
  value = kNaN;
  if (!cell) return false;
  switch (cell->ContentType) {
    case ctNumber:
    case ctDateTime:
      value = cell->NumberValue;
      return true;
    case ctBoolean:
      value = cell->BoolValue ? 1.0 : 0.0;
      return true;
    default:
      return false;
  }
}

bool TsWorksheet::ReadSerialValue(const TCell* cell, double& value) const {
  if (!ReadNumericValue(cell, value)) return false;
  // The value of a date cell is its day, independent of the workbook's date base, so under a base
  // other than nd18991230 it has to be converted. Plain numbers are serials already and pass
  // unchanged.
  if (cell->ContentType == ctDateTime && Workbook && Workbook->NullDate != nd18991230)
    value = Workbook->DateCellSerial(*cell);
  return true;
}

// Index 0 counts as "no format of its own" and falls through to the format of the position.
int32_t TsWorksheet::GetEffectiveCellFormatIndex(const TCell* cell) const {
  if (!cell) return 0;
  const int32_t i = cell->FormatIndex;
  return i != 0 ? i : GetPositionFormatIndex(cell->Row, cell->Col);
}

int32_t TsWorksheet::GetPositionFormatIndex(uint32_t row, uint32_t col) const {
  // The first non-zero index wins, in the order style range, row, column. With no style range, row
  // format 4 and column format 7, the result is 4.
  int32_t i = StyleRanges.Get(row, col);
  if (i == 0) i = GetRowFormatIndex(row);
  if (i == 0) i = GetColFormatIndex(col);
  return i;
}

const TsCellFormat* TsWorksheet::GetPointerToEffectiveCellFormat(uint32_t row,
                                                                 uint32_t col) const {
  // Formats belong to the workbook, so a sheet without one has none to point to. An existing
  // cell's index is used as it stands, even 0; the position is asked only where there is no cell.
  if (!Workbook) return nullptr;
  int32_t i;
  if (const TCell* cell = FindCell(row, col))
    i = cell->FormatIndex;
  else
    i = GetPositionFormatIndex(row, col);
  return Workbook->GetPointerToCellFormat(i);
}

TsCellFormat TsWorksheet::ReadCellFormat(const TCell* cell) const {
  TsCellFormat fmt;
  if (Workbook && cell) fmt = *Workbook->GetPointerToCellFormat(cell->FormatIndex);
  return fmt;
}

// A missing cell, or a format whose font is not found, gets the workbook's default font. Without a
// workbook the result is null, which callers must expect.
const TsFont* TsWorksheet::ReadCellFont(const TCell* cell) const {
  if (!Workbook) return nullptr;
  if (cell) {
    const TsCellFormat* fmt = Workbook->GetPointerToCellFormat(cell->FormatIndex);
    if (const TsFont* f = Workbook->GetFont(fmt->FontIndex)) return f;
  }
  return Workbook->GetDefaultFont();
}

TsColor TsWorksheet::ReadBackgroundColor(const TCell* cell) const {
  if (!cell) return scTransparent;
  return ReadBackgroundColorOfFormat(cell->FormatIndex);
}

TsColor TsWorksheet::ReadBackgroundColorOfFormat(int32_t formatIndex) const {
  if (formatIndex < 0 || !Workbook) return scTransparent;
  const TsCellFormat* fmt = Workbook->GetPointerToCellFormat(formatIndex);
  if (!fmt->UsedFormattingFields.Contains(uffBackground)) return scTransparent;
  // A solid fill keeps its visible colour in FgColor; for other fill styles the colour behind the
  // pattern is returned.
  return fmt->Background.Style == fsSolidFill ? fmt->Background.FgColor : fmt->Background.BgColor;
}

TsCellBorders TsWorksheet::ReadCellBorders(const TCell* cell) const {
  const TsCellFormat fmt = ReadCellFormat(cell);
  // The border field counts only when its flag is set in UsedFormattingFields; otherwise the cell
  // has no borders.
  return fmt.UsedFormattingFields.Contains(uffBorder) ? fmt.Border : TsCellBorders{};
}

TsCellBorderStyle TsWorksheet::ReadCellBorderStyle(const TCell* cell, TsCellBorder border) const {
  if (!cell) return TsCellBorderStyle{};
  // The style is returned whether or not the border is in use; ask ReadCellBorders for that.
  return ReadCellFormat(cell).BorderStyles[border];
}

TsHorAlignment TsWorksheet::ReadHorAlignment(const TCell* cell) const {
  const TsCellFormat fmt = ReadCellFormat(cell);
  return fmt.UsedFormattingFields.Contains(uffHorAlign) ? fmt.HorAlignment : haDefault;
}

std::string TsWorksheet::CellPosToText(uint32_t row, uint32_t col) {
  return GetCellString(row, col, {rfRow, rfCol});
}

// ---------------------------------------------------------------------------------------------
// Notifications

void TsWorksheet::ChangedCell(uint32_t row, uint32_t col) {
  // Comes before every early return, so conditional formats learn of the change even during
  // loading or without a workbook.
  ConditionalFormats.NoteChange();
  if (!Workbook) {
    if (OnChangeCell) OnChangeCell(this, row, col);
    return;
  }
  if (Reading()) return;
  NoteBlockedSpills(row, col);
  // The change is recorded even when calculation is locked or automatic calculation is off, which
  // leaves it for a later recalculation. The event comes last, so that with automatic calculation
  // a handler already sees the new results.
  Workbook->NoteChangedCell(this, row, col);
  if (Workbook->CalculationLock == 0 && Workbook->Options.Contains(boAutoCalc))
    Workbook->RecalcChangedCells();
  if (Workbook->NotificationsEnabled() && OnChangeCell) OnChangeCell(this, row, col);
}

// Font, column and row changes only raise their event; unlike ChangedCell they record nothing for
// recalculation.
void TsWorksheet::ChangedFont(uint32_t row, uint32_t col) {
  if (Reading() || !NotificationsOn()) return;
  if (OnChangeFont) OnChangeFont(this, row, col);
}

void TsWorksheet::ChangedCol(uint32_t col) {
  if (Reading() || !NotificationsOn()) return;
  if (OnChangeCol) OnChangeCol(this, col);
}

void TsWorksheet::ChangedRow(uint32_t row) {
  if (Reading() || !NotificationsOn()) return;
  if (OnChangeRow) OnChangeRow(this, row);
}

// ---------------------------------------------------------------------------------------------
// Sheet settings

void TsWorksheet::SetName(const std::string& name) {
  if (name == FName || Workbook == nullptr) return;
  // Validation works on a copy, so the name stored below is exactly the one passed in.
  std::string checked = name;
  if (!Workbook->ValidWorksheetName(checked, false, this))
    throw EReVuriradedoz(FormatText("\"%s\" is not a valid worksheet name.", {name}));
  // Rule formulas name sheets in their text: those naming this one follow the new name.
  std::optional<TsRuleTextFollower> rules;
  // Set up while FName still holds the old name and written once the new one is in place. Outside
  // normal mode it stays empty, which is why Write is called under the same condition.
  if (Workbook->ReadWriteFlag == rwfNormal)
    rules.emplace(*Workbook, nullptr, [](TsCompiledFormula&) { return true; });
  const std::string oldName = std::exchange(FName, name);
  Workbook->NoteSheetName(this);
  if (Workbook->ReadWriteFlag == rwfNormal) {
    rules->Write();
    RenameInternalLinks(*Workbook, oldName, name);
    // Formulas of other sheets print the new name.
    Workbook->RebuildFormulas();
    if (Workbook->NotificationsEnabled() && Workbook->OnRenameWorksheet)
      Workbook->OnRenameWorksheet(Workbook, this);
  }
}

void TsWorksheet::SetBiDiMode(TsBiDiMode mode) {
  if (mode == BiDiMode) return;
  BiDiMode = mode;
  if (Workbook) Workbook->ChangedWorksheet(this);
}

void TsWorksheet::Protect(bool on) {
  Options.Set(soProtected, on);
  if (Workbook) Workbook->ChangedWorksheet(this);
}

void TsWorksheet::SetZoomFactor(double value) {
  if (value == ZoomFactor) return;
  ZoomFactor = value;
  // This event is not held back by loading or by disabled notifications.
  if (OnZoom) OnZoom(this);
}

// ---------------------------------------------------------------------------------------------
// Rows and columns

TRow* TsWorksheet::FindRow(uint32_t row) const {
  // A const lookup that still hands out a writable record, or null when the row has none. It
  // creates nothing.
  auto it = Rows.find(row);
  return it == Rows.end() ? nullptr : const_cast<TRow*>(&it->second);
}

TCol* TsWorksheet::FindCol(uint32_t col) const {
  auto it = Cols.find(col);
  return it == Cols.end() ? nullptr : const_cast<TCol*>(&it->second);
}

// Creates a missing record, which also widens the sheet's bounds. Code that just reads should use
// FindRow.
TRow* TsWorksheet::GetRow(uint32_t row) {
  TRow* r = FindRow(row);
  return r ? r : AddRow(row);
}

TCol* TsWorksheet::GetCol(uint32_t col) {
  TCol* c = FindCol(col);
  return c ? c : AddCol(col);
}

TRow* TsWorksheet::AddRow(uint32_t row) {
  // try_emplace keeps an existing record, but the next line resets it, so adding a row that is
  // already there discards its height, format and flags. GetRow avoids this by searching first.
  auto [it, inserted] = Rows.try_emplace(row);
  it->second = TRow{};
  it->second.Row = row;
  if (FFirstRowIndex != ROWCOL_NONE)
    FFirstRowIndex = std::min(FFirstRowIndex, row);
  else
    GetFirstRowIndex(true);
  if (FLastRowIndex != ROWCOL_NONE)
    FLastRowIndex = std::max(FLastRowIndex, row);
  else
    GetLastRowIndex(true);
  return &it->second;
}

TCol* TsWorksheet::AddCol(uint32_t col) {
  // As in AddRow, an existing column record is reset to its defaults.
  auto [it, inserted] = Cols.try_emplace(col);
  it->second = TCol{};
  it->second.Col = col;
  if (FFirstColIndex != ROWCOL_NONE)
    FFirstColIndex = std::min(FFirstColIndex, col);
  else
    GetFirstColIndex(true);
  if (FLastColIndex != ROWCOL_NONE)
    FLastColIndex = std::max(FLastColIndex, col);
  else
    GetLastColIndex(true);
  return &it->second;
}

TCol* TsWorksheet::FindFirstCol() const {
  return Cols.empty() ? nullptr : const_cast<TCol*>(&Cols.begin()->second);
}

float TsWorksheet::GetColWidth(uint32_t col, TsSizeUnits units) const {
  if (col == ROWCOL_NONE) return 0.0f;
  const TCol* c = FindCol(col);
  // A stored width counts only if its type is not cwtDefault; a record made just for a format or
  // outline level therefore still shows the default width.
  const float w = c && c->ColWidthType != cwtDefault ? c->Width : DefaultColWidth;
  return static_cast<float>(Convert(w, Units(), units));
}

float TsWorksheet::GetRowHeight(uint32_t row, TsSizeUnits units) const {
  if (row == ROWCOL_NONE) return 0.0f;
  const TRow* r = FindRow(row);
  const float h = r && r->RowHeightType != rhtDefault ? r->Height : DefaultRowHeight;
  return static_cast<float>(Convert(h, Units(), units));
}

float TsWorksheet::GetDefaultColWidth(TsSizeUnits units) const {
  return static_cast<float>(Convert(DefaultColWidth, Units(), units));
}

float TsWorksheet::GetDefaultRowHeight(TsSizeUnits units) const {
  return static_cast<float>(Convert(DefaultRowHeight, Units(), units));
}

void TsWorksheet::WriteDefaultColWidth(float width, TsSizeUnits units) {
  DefaultColWidth = static_cast<float>(Convert(width, units, Units()));
}

void TsWorksheet::WriteDefaultRowHeight(float height, TsSizeUnits units) {
  DefaultRowHeight = static_cast<float>(Convert(height, units, Units()));
}

void TsWorksheet::WriteColWidth(uint32_t col, float width, TsSizeUnits units,
                                TsColWidthType widthType) {
  if (col == ROWCOL_NONE) return;
  // Widths are kept in the workbook's units: 72 points written to a workbook in millimetres are
  // stored as 25.4.
  const float w = static_cast<float>(Convert(width, units, Units()));
  TCol* c = GetCol(col);
  c->Width = w;
  c->ColWidthType = widthType;
  ChangedCol(col);
}

void TsWorksheet::WriteRowHeight(uint32_t row, float height, TsSizeUnits units,
                                 TsRowHeightType heightType) {
  if (row == ROWCOL_NONE) return;
  const float h = static_cast<float>(Convert(height, units, Units()));
  TRow* r = GetRow(row);
  r->Height = h;
  r->RowHeightType = heightType;
  ChangedRow(row);
}

// The largest font size in the row is the whole measure; no line spacing or wrapped lines are
// added. Sizes 10 and 14 give 14 pt, about 4.94 mm. A row without cells gives 0, which
// CalcRowHeight takes as "no automatic height".
float TsWorksheet::CalcAutoRowHeight(uint32_t row) const {
  float size = 0.0f;
  for (TCell* cell : Cells.GetRowEnumerator(row)) {
    if (const TsFont* f = ReadCellFont(cell)) size = std::max(size, f->Size);
  }
  if (size == 0.0f) return 0.0f;
  return static_cast<float>(Convert(size, suPoints, Units()));
}

float TsWorksheet::CalcRowHeight(uint32_t row) const {
  const TRow* r = FindRow(row);
  // A custom height wins over the fonts. Otherwise the font-based height is used, and only when
  // that is 0 does the stored or default height count.
  if (r && r->RowHeightType == rhtCustom) return GetRowHeight(row, Units());
  const float h = CalcAutoRowHeight(row);
  return h == 0.0f ? GetRowHeight(row, Units()) : h;
}

int32_t TsWorksheet::GetColFormatIndex(uint32_t col) const {
  // The test for an empty map spares the lookup in sheets without column records; this runs for
  // new cells whose style range and row give no format.
  if (col == ROWCOL_NONE || Cols.empty()) return 0;
  const TCol* c = FindCol(col);
  return c ? c->FormatIndex : 0;
}

int32_t TsWorksheet::GetRowFormatIndex(uint32_t row) const {
  if (row == ROWCOL_NONE || Rows.empty()) return 0;
  const TRow* r = FindRow(row);
  return r ? r->FormatIndex : 0;
}

void TsWorksheet::WriteColFormatIndex(uint32_t col, int32_t formatIndex) {
  if (col == ROWCOL_NONE) return;
  GetCol(col)->FormatIndex = formatIndex;
  ChangedCol(col);
}

bool TsWorksheet::HasColFormats() const {
  return std::any_of(Cols.begin(), Cols.end(), [](auto& p) { return p.second.FormatIndex > 0; });
}

bool TsWorksheet::HasRowFormats() const {
  return std::any_of(Rows.begin(), Rows.end(), [](auto& p) { return p.second.FormatIndex > 0; });
}

void TsWorksheet::WriteRowInfo(uint32_t row, const TRow& data) {
  // Index 0xFFFFFFFF means "no row" (and "not computed" in the caches): a record there would
  // make every later walk up to the last row run over four billion rows.
  if (row == ROWCOL_NONE) return;
  TRow* r = GetRow(row);
  // Copied without conversion, so the caller must supply the height in the workbook's units.
  r->Height = data.Height;
  r->RowHeightType = data.RowHeightType;
  r->FormatIndex = data.FormatIndex;
  r->Hidden = data.Hidden;
  // A level above kMaxOutlineLevel is lowered to it, not refused.
  r->OutlineLevel = std::min(data.OutlineLevel, kMaxOutlineLevel);
  r->Collapsed = data.Collapsed;
  ChangedRow(row);
}

// Works like WriteRowInfo: the width must be in the workbook's units, and the index comes from the
// argument, not from data.Col.
void TsWorksheet::WriteColInfo(uint32_t col, const TCol& data) {
  if (col == ROWCOL_NONE) return;
  TCol* c = GetCol(col);
  c->Width = data.Width;
  c->ColWidthType = data.ColWidthType;
  c->FormatIndex = data.FormatIndex;
  c->Hidden = data.Hidden;
  c->OutlineLevel = std::min(data.OutlineLevel, kMaxOutlineLevel);
  c->Collapsed = data.Collapsed;
  ChangedCol(col);
}

uint8_t TsWorksheet::MaxRowOutlineLevel() const {
  uint8_t level = 0;
  for (const auto& [row, r] : Rows) level = std::max(level, r.OutlineLevel);
  return level;
}

uint8_t TsWorksheet::MaxColOutlineLevel() const {
  uint8_t level = 0;
  for (const auto& [col, c] : Cols) level = std::max(level, c.OutlineLevel);
  return level;
}

bool TsWorksheet::ColHidden(uint32_t col) const {
  const TCol* c = FindCol(col);
  return c && c->Hidden;
}

void TsWorksheet::HideCol(uint32_t col) {
  if (col == ROWCOL_NONE) return;
  TCol* c = GetCol(col);
  if (c->Hidden) return;
  c->Hidden = true;
  // Reported as a cell change in row 0 rather than through ChangedCol, so hiding a column can also
  // trigger a recalculation. A column already hidden reports nothing.
  ChangedCell(0, col);
}

void TsWorksheet::HideRow(uint32_t row) {
  if (row == ROWCOL_NONE) return;
  TRow* r = GetRow(row);
  if (r->Hidden) return;
  r->Hidden = true;
  ChangedCell(row, 0);
}

// Looks at cell records alone: a blank formatted cell makes the row non-empty, while a row record
// with just a height does not.
bool TsWorksheet::IsEmptyRow(uint32_t row) const {
  return Cells.GetFirstCellOfRow(row) == nullptr;
}

// These four remove just the records: cells stay, the cached bounds are not narrowed until they
// are recomputed with force, and no event is raised.
void TsWorksheet::RemoveRow(uint32_t row) { Rows.erase(row); }
void TsWorksheet::RemoveCol(uint32_t col) { Cols.erase(col); }
void TsWorksheet::RemoveAllRows() { Rows.clear(); }
void TsWorksheet::RemoveAllCols() { Cols.clear(); }

TFormatSettings TsWorksheet::GetFormatSettings() const {
  return Workbook ? Workbook->FormatSettings : DefaultFormatSettings();
}

TsImage* TsWorksheet::GetPointerToImage(int32_t index) const {
  // An index out of range gives null. The image returned stays owned by the sheet.
  if (index < 0 || index >= GetImageCount()) return nullptr;
  return Images[index].get();
}

}  // namespace orla

// ---------------------------------------------------------------------------------------------
// Display text and numbers

namespace orla {

namespace {

// Text to number under the settings' decimal separator (no thousand separators), as typed
// numbers are read: blanks around the number and a leading "+" are allowed.
bool TextToFloat(std::string_view s, const TFormatSettings& settings, double& value) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  // std::from_chars does not accept a leading plus sign, so it is taken off here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::string t(s);
  if (settings.DecimalSeparator != '.') {
    // Under a decimal comma "1,5" becomes "1.5" and reads as 1.5, while a typed "1.5" is refused
    // instead of being taken for the same number.
    if (t.find('.') != std::string::npos) return false;
    std::replace(t.begin(), t.end(), settings.DecimalSeparator, '.');
  }
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole text must be used up, so "12 kg" is no number; a value too large for a double fails
  // through ec.
  return ec == std::errc() && p == t.data() + t.size();
}

}  // namespace

std::string TsWorksheet::ReadAsTextWithSettings(const TCell* cell,
                                                const TFormatSettings& settings) const {
  if (!cell) return {};
  const TsNumFormatParams* params = nullptr;
  if (Workbook) {
    const TsCellFormat* fmt = Workbook->GetPointerToCellFormat(cell->FormatIndex);
    params = Workbook->GetNumberFormat(fmt->NumberFormatIndex);
  }
  // A number is a serial of the workbook's date base (a formula's result, say): a date format
  // shows the day it is there. A date cell holds its day: another format shows its serial.
  const double offset = Workbook ? NullDateOffset(Workbook->NullDate) : 0.0;
  // Interval formats show a length of time, not a day, so the offset must not be added for them.
  const bool showsDates = offset != 0.0 && IsDateTimeFormatParams(params) &&
                          !IsTimeIntervalFormatParams(params);
  switch (cell->ContentType) {
    case ctNumber:
      // With an offset of 1462, the number 1 is formatted as 1463 under a date format and as 1
      // under any other.
      return FormatValueWithParams(cell->NumberValue + (showsDates ? offset : 0.0), params,
                                   settings);
    case ctText:
      return std::string(cell->TextValue());
    case ctDateTime: {
      if (params)
        return FormatValueWithParams(
            offset != 0.0 && !IsDateTimeFormatParams(params)
                ? DateValueToSerial(cell->DateTimeValue, offset)
                : cell->DateTimeValue,
            params, settings);
      const double v = cell->DateTimeValue;
      // NaN would fail both tests below and end up formatted as a date with time.
      if (std::isnan(v)) return {};
      TsNumberFormat kind;
      // Without format parameters the value picks its own format: 45000 shows as a date, 0.5 as a
      // time and 45000.5 as both. The test for whole numbers comes first, so 0 shows as a date.
      if (v == std::trunc(v))
        kind = nfShortDate;
      else if (std::trunc(v) == 0)
        kind = nfLongTime;
      else
        kind = nfShortDateTime;
      TsNumFormatParser parser(BuildDateTimeFormatString(kind, settings), settings);
      const TsNumFormatParams dateParams(parser.TakeSections());
      return FormatValueWithParams(v, &dateParams, settings);
    }
    case ctBoolean:
      return cell->BoolValue ? "TRUE" : "FALSE";
    case ctError:
      return GetErrorValueStr(cell->ErrorValue);
    default:
      // An empty cell is empty text, a link on it or not (the link is no text of the cell).
      return {};
  }
}

// Unlike ReadNumericValue this also parses text, using the workbook's decimal separator. Date
// cells give their stored value, not the serial of the workbook's date base; empty cells, errors
// and unreadable text give NaN.
double TsWorksheet::ReadAsNumber(const TCell* cell) const {
  if (!cell) return kNaN;
  switch (cell->ContentType) {
    case ctNumber:
    case ctDateTime:
      return cell->NumberValue;
    case ctText: {
      double v;
      const TFormatSettings& fs = Workbook ? Workbook->FormatSettings : DefaultFormatSettings();
      return TextToFloat(cell->TextValue(), fs, v) ? v : kNaN;
    }
    case ctBoolean:
      return cell->BoolValue ? 1.0 : 0.0;
    default:
      return kNaN;
  }
}

}  // namespace orla
