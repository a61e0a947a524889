// Format setters: each changes one aspect of a cell's format through the workbook's list of
// distinct formats, never a shared record in place.
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_classify.h"

namespace orla {

namespace {

// The cell's record copied, changed by edit, and the cell given the index of the equal record.
template <class Edit>
void ChangeCellFormat(TsWorksheet& sheet, TCell* cell, Edit edit) {
  // A null cell or a sheet without a workbook makes the call a silent no-op, so the setters built
  // on this need no checks of their own.
  if (!cell || !sheet.Workbook) return;
  // Copied by value because other cells may hold the same index; editing through the pointer would
  // change them as well.
  TsCellFormat fmt = *sheet.Workbook->GetPointerToCellFormat(cell->FormatIndex);
  edit(fmt);
  cell->FormatIndex = sheet.Workbook->AddCellFormat(fmt);
  // Reported only once the new index is stored, so whatever reacts to the change finds the new
  // format in the cell.
  sheet.ChangedCell(cell->Row, cell->Col);
}

void SetBackground(TsCellFormat& fmt, TsFillStyle style, TsColor patternColor, TsColor bgColor) {
  // Two transparent colours count as no fill whatever the style. Only the flag is cleared here;
  // the Background fields stay as they were.
  if (style == fsNoFill || (patternColor == scTransparent && bgColor == scTransparent)) {
    fmt.UsedFormattingFields.Exclude(uffBackground);
  } else {
    fmt.UsedFormattingFields.Include(uffBackground);
    fmt.Background.Style = style;
    fmt.Background.FgColor = patternColor;
    // A solid fill given one colour uses it for both: red with a transparent background is stored
    // as red and red. Other styles keep the transparent background.
    fmt.Background.BgColor =
        style == fsSolidFill && bgColor == scTransparent ? patternColor : bgColor;
  }
}

}  // namespace

void TsWorksheet::WriteHorAlignment(TCell* cell, TsHorAlignment value) {
  ChangeCellFormat(*this, cell, [value](TsCellFormat& fmt) {
    fmt.HorAlignment = value;
    // The flag follows the value: writing haDefault clears it, so the record no longer claims an
    // alignment of its own.
    fmt.UsedFormattingFields.Set(uffHorAlign, value != haDefault);
  });
}

TCell* TsWorksheet::WriteHorAlignmentAt(uint32_t row, uint32_t col, TsHorAlignment value) {
  return WriteAt(row, col, [&](TCell* c) { WriteHorAlignment(c, value); });
}

void TsWorksheet::WriteVertAlignment(TCell* cell, TsVertAlignment value) {
  ChangeCellFormat(*this, cell, [value](TsCellFormat& fmt) {
    fmt.VertAlignment = value;
    fmt.UsedFormattingFields.Set(uffVertAlign, value != vaDefault);
  });
}

TCell* TsWorksheet::WriteVertAlignmentAt(uint32_t row, uint32_t col, TsVertAlignment value) {
  return WriteAt(row, col, [&](TCell* c) { WriteVertAlignment(c, value); });
}

// Replaces the whole set of edges instead of adding to it; an empty set clears the flag. The line
// styles in BorderStyles are left alone.
void TsWorksheet::WriteBorders(TCell* cell, TsCellBorders borders) {
  ChangeCellFormat(*this, cell, [borders](TsCellFormat& fmt) {
    fmt.Border = borders;
    fmt.UsedFormattingFields.Set(uffBorder, !borders.Empty());
  });
}

TCell* TsWorksheet::WriteBordersAt(uint32_t row, uint32_t col, TsCellBorders borders) {
  return WriteAt(row, col, [&](TCell* c) { WriteBorders(c, borders); });
}

// Sets how one edge is drawn, not whether it is there: neither Border nor its flag changes, so
// WriteBorders has to switch the edge on.
void TsWorksheet::WriteBorderStyle(TCell* cell, TsCellBorder border,
                                   const TsCellBorderStyle& style) {
  ChangeCellFormat(*this, cell,
                   [border, &style](TsCellFormat& fmt) { fmt.BorderStyles[border] = style; });
}

TCell* TsWorksheet::WriteBorderStyleAt(uint32_t row, uint32_t col, TsCellBorder border,
                                       const TsCellBorderStyle& style) {
  return WriteAt(row, col, [&](TCell* c) { WriteBorderStyle(c, border, style); });
}

// Works on an index alone and touches no cell: the caller has to store the result. Without a
// workbook the index comes back unchanged.
int32_t TsWorksheet::ChangeBackground(int32_t formatIndex, TsFillStyle style,
                                      TsColor patternColor, TsColor bgColor) {
  if (!Workbook) return formatIndex;
  TsCellFormat fmt = *Workbook->GetPointerToCellFormat(formatIndex);
  SetBackground(fmt, style, patternColor, bgColor);
  return Workbook->AddCellFormat(fmt);
}

void TsWorksheet::WriteBackground(TCell* cell, TsFillStyle style, TsColor patternColor,
                                  TsColor bgColor) {
  if (!cell || !Workbook) return;
  cell->FormatIndex = ChangeBackground(cell->FormatIndex, style, patternColor, bgColor);
  ChangedCell(cell->Row, cell->Col);
}

// Transparent means removing the fill. Any other colour is passed as both pattern and background
// colour of a solid fill.
void TsWorksheet::WriteBackgroundColor(TCell* cell, TsColor color) {
  if (color == scTransparent)
    WriteBackground(cell, fsNoFill, scTransparent, scTransparent);
  else
    WriteBackground(cell, fsSolidFill, color, color);
}

TCell* TsWorksheet::WriteBackgroundColorAt(uint32_t row, uint32_t col, TsColor color) {
  return WriteAt(row, col, [&](TCell* c) { WriteBackgroundColor(c, color); });
}

// Returns the index of the font now used by the cell, or -1 when there is no cell or workbook. The
// format is changed in the same copy-and-add way as elsewhere, but the change is reported through
// ChangedFont.
int32_t TsWorksheet::WriteFont(TCell* cell, const std::string& name, float size,
                               TsFontStyles style, TsColor color, TsFontPosition position) {
  if (!cell || !Workbook) return -1;
  // Searched before adding, so writing the same font to many cells does not add it to the list
  // again each time.
  int32_t index = Workbook->FindFont(name, size, style, color, position);
  if (index < 0) index = Workbook->AddFont(name, size, style, color, position);
  TsCellFormat fmt = *Workbook->GetPointerToCellFormat(cell->FormatIndex);
  fmt.FontIndex = index;
  fmt.UsedFormattingFields.Include(uffFont);
  cell->FormatIndex = Workbook->AddCellFormat(fmt);
  ChangedFont(cell->Row, cell->Col);
  return index;
}

void TsWorksheet::WriteFontIndex(TCell* cell, int32_t index) {
  if (!cell || !Workbook) return;
  // Checked before the format is touched, so a bad index leaves the cell as it was. With 5 fonts,
  // 0 to 4 pass and 5 throws.
  if (index < 0 || index >= Workbook->GetFontCount()) throw EReVuriradedoz("Invalid font index");
  TsCellFormat fmt = *Workbook->GetPointerToCellFormat(cell->FormatIndex);
  fmt.FontIndex = index;
  fmt.UsedFormattingFields.Include(uffFont);
  cell->FormatIndex = Workbook->AddCellFormat(fmt);
  ChangedFont(cell->Row, cell->Col);
}

// Reads the cell's present font and hands its name, size and style to WriteFont with the new
// colour, so the old font record stays unchanged for its other users.
int32_t TsWorksheet::WriteFontColor(TCell* cell, TsColor color) {
  if (!cell) return 0;
  const TsFont* font = ReadCellFont(cell);
  if (!font) return 0;
  return WriteFont(cell, font->FontName, font->Size, font->Style, color, fpNormal);
}

int32_t TsWorksheet::WriteFontColorAt(uint32_t row, uint32_t col, TsColor color) {
  return WriteFontColor(GetCell(row, col), color);
}

// The given set replaces all styles of the font: writing italic to a bold cell leaves it italic
// only. FontStyleEdit switches a single style instead.
int32_t TsWorksheet::WriteFontStyle(TCell* cell, TsFontStyles style) {
  if (!cell) return -1;
  const TsFont* font = ReadCellFont(cell);
  if (!font) return -1;
  return WriteFont(cell, font->FontName, font->Size, style, font->Color, fpNormal);
}

int32_t TsWorksheet::WriteFontStyleAt(uint32_t row, uint32_t col, TsFontStyles style) {
  return WriteFontStyle(GetCell(row, col), style);
}

// Changes only the format; a text in the cell is not read again here, as WriteNumberFormat may do.
void TsWorksheet::WriteFractionFormat(TCell* cell, bool mixed, int numeratorDigits,
                                      int denominatorDigits) {
  TsWorkbook* book = Workbook;
  ChangeCellFormat(*this, cell, [&](TsCellFormat& fmt) {
    fmt.NumberFormatIndex = book->AddNumberFormat(
        BuildFractionFormatString(mixed, numeratorDigits, denominatorDigits));
    fmt.UsedFormattingFields.Include(uffNumberFormat);
  });
}

void TsWorksheet::WriteNumberFormat(TCell* cell, TsNumberFormat numFormat,
                                    const std::string& formatString) {
  if (!cell || !Workbook) return;
  TsCellWriteBatch batch(this);
  TsCellFormat fmt = *Workbook->GetPointerToCellFormat(cell->FormatIndex);
  bool wasText = false;
  if (numFormat != nfGeneral) {
    // Has to be asked while fmt still holds the old number format index, which is overwritten a
    // few lines below.
    wasText = IsTextFormatParams(Workbook->GetNumberFormat(fmt.NumberFormatIndex));
    fmt.UsedFormattingFields.Include(uffNumberFormat);
    std::string code = formatString;
    // A given format string wins over the one numFormat would build; numFormat then only matters
    // for being nfGeneral or not.
    if (code.empty())
      code = IsDateTimeFormat(numFormat)
                 ? BuildDateTimeFormatString(numFormat, Workbook->FormatSettings)
                 : BuildNumberFormatString(numFormat, Workbook->FormatSettings, -1, 1);
    fmt.NumberFormatIndex = Workbook->AddNumberFormat(code);
  } else {
    // General is stored as no number format at all: flag cleared and index -1. formatString is
    // ignored, and wasText stays false, so a text in the cell is not read again.
    fmt.UsedFormattingFields.Exclude(uffNumberFormat);
    fmt.NumberFormatIndex = -1;
  }
  // Stored before the text is written again below, so that the write meets the new format and not
  // the old text format.
  cell->FormatIndex = Workbook->AddCellFormat(fmt);
  // The text format ("@") decides how a value is shown and what typing into the cell makes;
  // a value already there keeps its type, as in other programs.
  if (wasText && cell->ContentType == ctText) {
    // Only a text cell has a text to read again; its runs stay when it stays that text.
    const std::string text = std::string(cell->TextValue());
    // Text and runs are copied out first because the write that follows may replace the cell's
    // content. If the text "12" becomes a number, the runs are dropped; if it stays the same text,
    // they are put back.
    const TsRichTextParams runs = cell->RichTextParams();
    WriteCellValueAsString(cell, text);
    if (cell->ContentType == ctText && cell->TextValue() == text) cell->SetRichTextParams(runs);
  }
  batch.Finish(cell->Row, cell->Col);
}

TCell* TsWorksheet::WriteNumberFormatAt(uint32_t row, uint32_t col, TsNumberFormat numFormat,
                                        const std::string& formatString) {
  return WriteAt(row, col, [&](TCell* c) { WriteNumberFormat(c, numFormat, formatString); });
}

void TsWorksheet::WriteCellFormatRecord(TCell* cell, const TsCellFormat& fmt) {
  if (!cell || !Workbook) return;
  WriteCellFormat(cell, Workbook->AddCellFormat(fmt));
}

void TsWorksheet::WriteCellFormat(TCell* cell, int32_t index) {
  // Tested before the null check, so an index past the end throws even without a cell. A negative
  // index is accepted and becomes format 0.
  if (Workbook && index >= Workbook->GetNumCellFormats())
    throw EReVuriradedoz("There is no cell format with this number.");
  if (!cell) return;
  cell->FormatIndex = index < 0 ? 0 : index;
  ChangedCell(cell->Row, cell->Col);
}

}  // namespace orla

// ---------------------------------------------------------------------------------------------
// Whole columns and rows

namespace orla {

namespace {

// The largest sheet of any file format: a whole line never reaches past it.
constexpr uint32_t kLastFormatRow = 1048575;
constexpr uint32_t kLastFormatCol = 16383;

// Format index -> index of the edited format; each distinct format is edited once, and runs of
// equal formats (the usual column) cost no lookup.
class TsFormatEditCache {
 public:
  // Keeps references to the workbook and the edit, so both have to outlive the cache; here it is a
  // local of the method that was given the edit.
  TsFormatEditCache(TsWorkbook& book, const std::function<void(TsCellFormat&)>& edit)
      : book_(book), edit_(edit) {}
  // For the indexes 3, 3, 7, 3 the first 3 is edited and added, the second is answered from
  // lastOld_, 7 is edited, and the last 3 is found in done_: two edits for four cells.
  int32_t operator()(int32_t index) {
    if (index == lastOld_) return lastNew_;
    auto [it, added] = done_.try_emplace(index, 0);
    if (added) {
      TsCellFormat fmt = *book_.GetPointerToCellFormat(index);
      edit_(fmt);
      it->second = book_.AddCellFormat(fmt);
    }
    lastOld_ = index;
    lastNew_ = it->second;
    return lastNew_;
  }

 private:
  TsWorkbook& book_;
  const std::function<void(TsCellFormat&)>& edit_;
  std::unordered_map<int32_t, int32_t> done_;
  int32_t lastOld_ = -1, lastNew_ = 0;
};

}  // namespace

void TsWorksheet::ChangeColFormats(uint32_t col1, uint32_t col2,
                                   const std::function<void(TsCellFormat&)>& edit) {
  // The limit also lets the loops below end: with col2 at the largest uint32_t, c <= col2 would
  // hold forever. A start past the last column leaves nothing to do.
  col2 = std::min(col2, kLastFormatCol);
  if (!Workbook || !edit || col1 > col2) return;
  {
    TsCellWriteBatch batch(this);
    TsFormatEditCache change(*Workbook, edit);
    // Stored cells first, by the format they show now (their column's as it was).
    // One pass over the store: a window of a few columns of a tall sheet would search once
    // per row.
    uint32_t first, last;
    // The bounds spare the pass over the store when no stored cell lies in the window.
    if (Cells.ColumnBounds(first, last) && col1 <= last && col2 >= first)
      Cells.ForEach([&](TCell* cell) {
        // The effective index can come from the row, range or column, so this has to run before
        // any of those formats is edited; otherwise the change could be applied twice.
        if (cell->Col >= col1 && cell->Col <= col2)
          cell->FormatIndex = change(GetEffectiveCellFormatIndex(cell));
      });
    // Where a formatted row meets the columns the row's format wins over the column's: a cell
    // keeps the row's format there, with the change.
    for (const auto& [row, info] : Rows) {
      if (info.FormatIndex <= 0) continue;
      for (uint32_t c = col1; c <= col2; ++c) {
        // Existing cells were changed in the pass above, and places under a range format are
        // covered by the StyleRanges edit below.
        if (FindCell(row, c) || StyleRanges.Get(row, c) != 0) continue;
        GetCell(row, c)->FormatIndex = change(info.FormatIndex);
      }
    }
    StyleRanges.Edit(0, col1, kLastFormatRow, col2, [&](int32_t f) { return change(f); });
    // Columns come last, since the cells above still needed their old formats. A column at format
    // 0 gets an edited format too.
    for (uint32_t c = col1; c <= col2; ++c) {
      TCol* col = GetCol(c);
      col->FormatIndex = change(col->FormatIndex);
    }
  }
  // Sent after the inner block has closed, when the batch is gone and cells, ranges and columns
  // all hold their new formats.
  for (uint32_t c = col1; c <= col2; ++c) ChangedCol(c);
}

void TsWorksheet::ChangeRowFormats(uint32_t row1, uint32_t row2,
                                   const std::function<void(TsCellFormat&)>& edit) {
  row2 = std::min(row2, kLastFormatRow);
  if (!Workbook || !edit || row1 > row2) return;
  {
    TsCellWriteBatch batch(this);
    TsFormatEditCache change(*Workbook, edit);
    // As with columns, the cells come first, while the row, range and column formats they may take
    // theirs from are still the old ones.
    for (TCell* cell : Cells.Enumerate(row1, 0, row2, ROWCOL_OPEN_END))
      cell->FormatIndex = change(GetEffectiveCellFormatIndex(cell));
    // A row's format wins over a column's: where a formatted column meets a row that had no
    // format of its own, a cell keeps the column's format there, with the change.
    for (uint32_t r = row1; r <= row2; ++r) {
      TRow* row = GetRow(r);
      if (row->FormatIndex <= 0)
        for (const auto& [col, info] : Cols) {
          if (info.FormatIndex <= 0 || FindCell(r, col) || StyleRanges.Get(r, col) != 0) continue;
          GetCell(r, col)->FormatIndex = change(info.FormatIndex);
        }
      // Set only after the loop over Cols, which tests whether the row had a format before the
      // change.
      row->FormatIndex = change(row->FormatIndex);
    }
    // Edited after the loop above, which uses the ranges to tell which places need no cell of
    // their own.
    StyleRanges.Edit(row1, 0, row2, ROWCOL_OPEN_END, [&](int32_t f) { return change(f); });
  }
  for (uint32_t r = row1; r <= row2; ++r) ChangedRow(r);
}

// Touches one style and keeps the rest: switching bold off in a bold italic font leaves italic.
std::function<void(TsCellFormat&)> TsWorksheet::FontStyleEdit(TsFontStyle style, bool on) {
  return FontEdit([style, on](TsFont& font) { font.Style.Set(style, on); });
}

std::function<void(TsCellFormat&)> TsWorksheet::FontColorEdit(TsColor color) {
  return FontEdit([color](TsFont& font) { font.Color = color; });
}

std::function<void(TsCellFormat&)> TsWorksheet::BackgroundColorEdit(TsColor color) {
  return [color](TsCellFormat& fmt) {
    if (color == scTransparent)
      SetBackground(fmt, fsNoFill, scTransparent, scTransparent);
    else
      SetBackground(fmt, fsSolidFill, color, color);
  };
}

std::function<void(TsCellFormat&)> TsWorksheet::FontEdit(std::function<void(TsFont&)> change) {
  // The returned function holds this sheet's pointer, so it must not be called after the sheet is
  // gone. Formats with different fonts each get their own changed font.
  return [this, change = std::move(change)](TsCellFormat& fmt) {
    if (!Workbook) return;
    const TsFont* font = Workbook->GetFont(fmt.FontIndex);
    if (!font) font = Workbook->GetDefaultFont();
    // A copy, because the font belongs to the workbook's list and other formats may use it. An
    // unknown index falls back to the default font, then to a plain TsFont.
    TsFont changed = font ? *font : TsFont();
    change(changed);
    int32_t index = Workbook->FindFont(changed.FontName, changed.Size, changed.Style,
                                       changed.Color, changed.Position);
    if (index < 0)
      index = Workbook->AddFont(changed.FontName, changed.Size, changed.Style, changed.Color,
                                changed.Position);
    fmt.FontIndex = index;
    fmt.UsedFormattingFields.Include(uffFont);
  };
}

}  // namespace orla
