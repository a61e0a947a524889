/*
 * Applies formatting, borders, merges, line sizes, hidden lines and frozen panes to a selection or
 * sheet of a document. Cell formats go to FormatWholeLines when the selection is whole rows or
 * columns, and otherwise to ForEachCell, which writes cell by cell. Edits of cells and lines open
 * a TsEditStepGuard on the document's history, and those that write single cells add a
 * TsCellWriteBatch inside it, finished once at the end. Frozen panes are recorded through closures
 * instead. Input is checked before a step opens, and the document is marked modified after the
 * change.
 */
#include "orla/document/format_commands.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "orla/base/exceptions.h"
#include "orla/base/currency.h"
#include "orla/model/edit_history.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_parser.h"

namespace orla {

namespace {

// The sides of the font sizes the files take.
constexpr double kMinFontSize = 1, kMaxFontSize = 409;

// Every cell of the selection once per range, through AWrite(sheet, cell), as one step and one
// change notice at the last cell.
template <class Write>
void ForEachCell(TsDocument& ADoc, const TsSelection& ASel, const std::string& AStep, bool AFontChanged,
                 Write AWrite, const TsCellRangeArray* AStepRanges = nullptr) {
  // Without a sheet, a workbook or any range, no step is opened and the document is not marked
  // modified.
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet || !sheet->Workbook) return;
  const TsCellRangeArray ranges = ASel.Cells();
  if (ranges.empty()) return;
  {
    // AStepRanges widens what the step covers when AWrite also changes cells outside the
    // selection, as the border commands do. The guard is declared before the batch, so the batch
    // is destroyed first and lies wholly inside the step.
    TsEditStepGuard step(ADoc.History(), AStep, sheet, AStepRanges ? *AStepRanges : ranges);
    TsCellWriteBatch batch(sheet);
    uint32_t lastRow = 0, lastCol = 0;
    for (const TsCellRange& r : ranges) {
      // The corners of a range may come in either order, so they are sorted before the loops.
      const uint32_t r1 = std::min(r.Row1, r.Row2), r2 = std::max(r.Row1, r.Row2);
      const uint32_t c1 = std::min(r.Col1, r.Col2), c2 = std::max(r.Col1, r.Col2);
      // Both loops leave by an equality test after the write, not by a <= condition, so a last
      // index at the top of uint32_t cannot wrap round and run on.
      for (uint32_t row = r1;; ++row) {
        for (uint32_t col = c1;; ++col) {
          AWrite(sheet, sheet->GetCell(row, col));
          if (col == c2) break;
        }
        if (row == r2) break;
      }
      lastRow = r2;
      lastCol = c2;
    }
    batch.Finish(lastRow, lastCol, AFontChanged);
  }
  ADoc.SetModified(true);
}

// A format edit for whole lines, else for each cell.
template <class Write>
void FormatOrWrite(TsDocument& ADoc, const TsSelection& ASel, const TsFormatEdit& ALineEdit, const std::string& AStep,
                   bool AFontChanged, Write AWrite) {
  // The whole-line path records its step as "Format Cells"; AStep and AFontChanged matter only to
  // the cell path.
  if (FormatWholeLines(ADoc, ASel, ALineEdit)) return;
  ForEachCell(ADoc, ASel, AStep, AFontChanged, AWrite);
}

// The hidden lines among first..last: only the records there are visited.
template <class Line>
std::vector<uint32_t> HiddenIn(const std::map<uint32_t, Line>& records, uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  // The map is sorted by line number, so the walk starts at the first record not below first and
  // stops past last. With records 2, 5 and 9 and the span 3..8, only 5 is looked at.
  for (auto it = records.lower_bound(first); it != records.end() && it->first <= last; ++it)
    if (it->second.Hidden) out.push_back(it->first);
  return out;
}

// The stored neighbours of the cell take its facing sides (with their style) or lose them.
void SyncNeighbourBorders(TsWorksheet* sheet, const TCell* cell) {
  // Position is taken once, and the lambda finds the cell by it on each use. own is the side of
  // this cell, facing the touching side of the neighbour: the east side of column 3 is the west
  // side of column 4.
  const uint32_t row = cell->Row, col = cell->Col;
  auto sync = [&](TCell* other, TsCellBorder own, TsCellBorder facing) {
    // A neighbour that is not stored is skipped, not created.
    if (!other) return;
    const uint32_t orow = other->Row, ocol = other->Col;
    TsCellBorders set = sheet->ReadCellBorders(other);
    if (sheet->ReadCellBorders(sheet->FindCell(row, col)).Contains(own)) {
      set.Include(facing);
      // Only a side that is present hands its style over; the neighbour's set of sides is written
      // afterwards, in both cases, with its other sides kept.
      sheet->WriteBorderStyleAt(orow, ocol, facing, sheet->ReadCellBorderStyle(sheet->FindCell(row, col), own));
    } else {
      set.Exclude(facing);
    }
    sheet->WriteBordersAt(orow, ocol, set);
  };
  // The bounds tests keep the unsigned indexes from going below 0 or reaching ROWCOL_NONE.
  if (col > 0) sync(sheet->FindCell(row, col - 1), cbWest, cbEast);
  if (col < ROWCOL_NONE - 1) sync(sheet->FindCell(row, col + 1), cbEast, cbWest);
  if (row > 0) sync(sheet->FindCell(row - 1, col), cbNorth, cbSouth);
  if (row < ROWCOL_NONE - 1) sync(sheet->FindCell(row + 1, col), cbSouth, cbNorth);
}

// The borders of one cell and its neighbours' facing sides; a merged range's base stays.
void WriteCellBorders(TsWorksheet* sheet, TCell* cell, TsCellBorders borders) {
  // Returning here also leaves the neighbours of a merge base unsynchronised, so their facing
  // sides stay as they were.
  if (sheet->IsMergeBase(cell)) return;
  sheet->WriteBorders(cell, borders);
  SyncNeighbourBorders(sheet, cell);
}

// The selection's block as a range of the sheet; false without a sheet.
bool BlockOf(const TsSelection& ASel, TsCellRange& ABlock) {
  if (!ASel.Sheet) return false;
  ABlock = ASel.Block();
  return true;
}

}  // namespace

// ---- Whole lines -------------------------------------------------------------------------------

bool SelectionColumns(const TsSelection& ASel, uint32_t& ACol1, uint32_t& ACol2) {
  if (!ASel.Sheet || ASel.Ranges.size() != 1) return false;
  const TsCellRange& r = ASel.Ranges[0];
  uint32_t r1, r2;
  // A selection of the whole sheet passes both tests, and asking for rows first makes it count as
  // rows. SelectionRows must not ask back, or the two would call each other without end.
  if (SelectionRows(ASel, r1, r2)) return false;
  // The range must begin at row 0 and reach at least kMaxArrayRow; a range that goes further is
  // accepted too.
  if (std::min(r.Row1, r.Row2) != 0 || std::max(r.Row1, r.Row2) < kMaxArrayRow) return false;
  ACol1 = std::min(r.Col1, r.Col2);
  // The last column is capped at kMaxArrayCol, so callers get a span inside the limits even from a
  // larger range.
  ACol2 = std::min(std::max(r.Col1, r.Col2), kMaxArrayCol);
  return true;
}

bool SelectionRows(const TsSelection& ASel, uint32_t& ARow1, uint32_t& ARow2) {
  if (!ASel.Sheet || ASel.Ranges.size() != 1) return false;
  const TsCellRange& r = ASel.Ranges[0];
  if (std::min(r.Col1, r.Col2) != 0 || std::max(r.Col1, r.Col2) < kMaxArrayCol) return false;
  ARow1 = std::min(r.Row1, r.Row2);
  // Capped like the columns above, so a selection that reaches past the limit still ends at
  // kMaxArrayRow.
  ARow2 = std::min(std::max(r.Row1, r.Row2), kMaxArrayRow);
  return true;
}

bool FormatWholeLines(TsDocument& ADoc, const TsSelection& ASel, const TsFormatEdit& AEdit) {
  TsWorksheet* sheet = ASel.Sheet;
  uint32_t a, b;
  if (SelectionColumns(ASel, a, b)) {
    // The step covers the cells of the columns as well as the column records, because the edit
    // changes the formats of both.
    TsEditStepGuard step(ADoc.History(), "Format Cells", sheet, {{0, a, kMaxArrayRow, b}}, {}, {{a, b}});
    sheet->ChangeColFormats(a, b, AEdit);
  } else if (SelectionRows(ASel, a, b)) {
    TsEditStepGuard step(ADoc.History(), "Format Cells", sheet, {{a, 0, b, kMaxArrayCol}}, {{a, b}});
    sheet->ChangeRowFormats(a, b, AEdit);
  } else {
    // Nothing has been changed or recorded at this point, so FormatOrWrite can go on to the cell
    // path.
    return false;
  }
  ADoc.SetModified(true);
  return true;
}

// ---- Cell formats --------------------------------------------------------------------------------

void FormatCells(TsDocument& ADoc, const TsSelection& ASel, const TsFormatEdit& AEdit, bool AFontChanged,
                 const std::string& AStep) {
  FormatOrWrite(ADoc, ASel, AEdit, AStep, AFontChanged, [&](TsWorksheet* sheet, TCell* cell) {
    // The edit works on a copy of the format the cell shows, so the workbook's record is not
    // altered in place. The changed copy is then written to this cell alone.
    TsCellFormat fmt = *sheet->Workbook->GetPointerToCellFormat(sheet->GetEffectiveCellFormatIndex(cell));
    AEdit(fmt);
    sheet->WriteCellFormatRecord(cell, fmt);
  });
}

void WrapText(TsDocument& ADoc, const TsSelection& ASel, bool AOn) {
  FormatCells(ADoc, ASel, [AOn](TsCellFormat& f) { f.UsedFormattingFields.Set(uffWordWrap, AOn); });
}

void AlignVertically(TsDocument& ADoc, const TsSelection& ASel, TsVertAlignment AValue) {
  FormatCells(ADoc, ASel, [AValue](TsCellFormat& f) {
    f.VertAlignment = AValue;
    // The default value clears the used flag, so the format no longer claims a vertical alignment
    // of its own.
    f.UsedFormattingFields.Set(uffVertAlign, AValue != vaDefault);
  });
}

void AlignHorizontally(TsDocument& ADoc, const TsSelection& ASel, TsHorAlignment AValue) {
  // Two forms of the same change: the first edits the format of whole lines, the second writes
  // single cells.
  FormatOrWrite(
      ADoc, ASel,
      [AValue](TsCellFormat& fmt) {
        fmt.HorAlignment = AValue;
        fmt.UsedFormattingFields.Set(uffHorAlign, AValue != haDefault);
      },
      "Alignment", false, [AValue](TsWorksheet* sheet, TCell* cell) { sheet->WriteHorAlignment(cell, AValue); });
}

bool SetFontName(TsDocument& ADoc, const TsSelection& ASel, const std::string& AName) {
  // Trimmed before the test, so a name of blanks alone is refused like an empty one.
  const std::string name(TrimBlanks(AName));
  if (name.empty() || !ASel.Sheet) return false;
  FormatCells(ADoc, ASel, ASel.Sheet->FontEdit([name](TsFont& f) { f.FontName = name; }), true);
  return true;
}

void SetFontSize(TsDocument& ADoc, const TsSelection& ASel, double APoints) {
  // NaN compares false with both limits and would slip through them, hence the separate isfinite
  // test. The check comes before the sheet test, so a bad size raises even without a sheet.
  if (!std::isfinite(APoints) || APoints < kMinFontSize || APoints > kMaxFontSize)
    throw EReVuriradedoz("The font size must be a number from 1 to 409.");
  if (!ASel.Sheet) return;
  // Half points, as the files keep them.
  const auto pts = static_cast<float>(std::round(APoints * 2) / 2);
  // A size of 11.3 doubles to 22.6, rounds to 23 and is stored as 11.5. Both limits are whole
  // numbers, so rounding cannot push an accepted size outside them.
  FormatCells(ADoc, ASel, ASel.Sheet->FontEdit([pts](TsFont& f) { f.Size = pts; }), true);
}

void SetFontStyle(TsDocument& ADoc, const TsSelection& ASel, TsFontStyle AStyle, bool AOn) {
  if (!ASel.Sheet) return;
  const char* name = AStyle == fssBold ? "Bold" : AStyle == fssItalic ? "Italic" : "Underline";
  FormatOrWrite(ADoc, ASel, ASel.Sheet->FontStyleEdit(AStyle, AOn), name, true,
                [AStyle, AOn](TsWorksheet* sheet, TCell* cell) {
                  const TsFont* font = sheet->ReadCellFont(cell);
                  // Starts from the cell's present styles, or from none when it has no font, and
                  // changes one of them: turning italic on in a bold cell leaves it bold and
                  // italic.
                  TsFontStyles style = font ? font->Style : TsFontStyles{};
                  style.Set(AStyle, AOn);
                  sheet->WriteFontStyle(cell, style);
                });
}

void SetFontColor(TsDocument& ADoc, const TsSelection& ASel, TsColor AColor) {
  if (!ASel.Sheet) return;
  FormatOrWrite(ADoc, ASel, ASel.Sheet->FontColorEdit(AColor), "Font Color", true,
                [AColor](TsWorksheet* sheet, TCell* cell) { sheet->WriteFontColorAt(cell->Row, cell->Col, AColor); });
}

void SetBackgroundColor(TsDocument& ADoc, const TsSelection& ASel, TsColor AColor) {
  if (!ASel.Sheet) return;
  FormatOrWrite(
      ADoc, ASel, ASel.Sheet->BackgroundColorEdit(AColor), "Background Color", false,
      [AColor](TsWorksheet* sheet, TCell* cell) { sheet->WriteBackgroundColorAt(cell->Row, cell->Col, AColor); });
}

void SetNumberFormat(TsDocument& ADoc, const TsSelection& ASel, TsNumberFormat AKind, const std::string& ACode) {
  if (!ASel.Sheet) return;
  {
    // Parsed before any cell is written, with the sheet's own format settings, so a refused code
    // leaves neither a change nor a step.
    TsNumFormatParser parser(ACode, ASel.Sheet->GetFormatSettings());
    if (parser.Status() != nfsOK) throw EReVuriradedoz("Invalid number format: " + ACode);
  }
  // Calls ForEachCell directly, so even a selection of whole columns is written cell by cell here.
  ForEachCell(ADoc, ASel, "Format Cells", false, [&](TsWorksheet* sheet, TCell* cell) {
    sheet->WriteNumberFormatAt(cell->Row, cell->Col, AKind, ACode);
  });
}

// ---- Borders -------------------------------------------------------------------------------------

void SetBorders(TsDocument& ADoc, const TsSelection& ASel, const TsBlockBorders& ALines) {
  TsCellRange b;
  if (!BlockOf(ASel, b)) return;
  TsWorksheet* sheet = ASel.Sheet;
  {
    // The neighbours around the block take the facing sides.
    TsEditStepGuard step(ADoc.History(), "Borders", sheet,
                         {{b.Row1 - std::min(b.Row1, 1u), b.Col1 - std::min(b.Col1, 1u),
                           std::min(b.Row2, kMaxArrayRow - 1) + 1, std::min(b.Col2, kMaxArrayCol - 1) + 1}});
    TsCellWriteBatch batch(sheet);
    for (uint32_t c = b.Col1;; ++c) {
      for (uint32_t r = b.Row1;; ++r) {
        // Each cell starts with an empty set, so a side that no line asks for is removed. In a
        // block of 2 by 2 with only Top and Left on, the top-left cell gets north and west, the
        // bottom-left west, the top-right north and the bottom-right none.
        TsCellBorders set;
        if (ALines.Left && c == b.Col1) set.Include(cbWest);
        if (ALines.Right && c == b.Col2) set.Include(cbEast);
        if (ALines.Top && r == b.Row1) set.Include(cbNorth);
        if (ALines.Bottom && r == b.Row2) set.Include(cbSouth);
        // Both sides are set in every cell because a later cell's synchronising overwrites the
        // facing side of an earlier one. If two touching cells disagreed, the one written last
        // would win.
        if (ALines.InnerHoriz) {
          set.Include(cbNorth);
          set.Include(cbSouth);
        }
        if (ALines.InnerVert) {
          set.Include(cbWest);
          set.Include(cbEast);
        }
        WriteCellBorders(sheet, sheet->GetCell(r, c), set);
        // Ends on equality after the write, as the loops in ForEachCell do.
        if (r == b.Row2) break;
      }
      if (c == b.Col2) break;
    }
    batch.Finish(b.Row2, b.Col2);
  }
  ADoc.SetModified(true);
}

void SetCellBorders(TsDocument& ADoc, const TsSelection& ASel, TsCellBorders ABorders) {
  TsCellRange b;
  if (!BlockOf(ASel, b)) return;
  // The neighbours around the block take the facing sides.
  const TsCellRangeArray grown{{b.Row1 - std::min(b.Row1, 1u), b.Col1 - std::min(b.Col1, 1u),
                                std::min(b.Row2, kMaxArrayRow - 1) + 1, std::min(b.Col2, kMaxArrayCol - 1) + 1}};
  // WriteCellBorders also touches stored neighbours outside the selection, so the step is given
  // the block grown by one line on each side. A first row of 5 becomes 4 and 0 stays 0, while a
  // last row at kMaxArrayRow stays there.
  ForEachCell(
      ADoc, ASel, "Borders", false,
      [ABorders](TsWorksheet* sheet, TCell* cell) { WriteCellBorders(sheet, cell, ABorders); }, &grown);
}

// ---- Merging -------------------------------------------------------------------------------------

TsMergeCheck CheckMerge(const TsDocument&, const TsSelection& ASel) {
  TsCellRange b;
  // A block of one cell has nothing to join, and neither has a selection without a sheet.
  if (!BlockOf(ASel, b) || (b.Row1 == b.Row2 && b.Col1 == b.Col2)) return TsMergeCheck::None;
  TsWorksheet* sheet = ASel.Sheet;
  bool drops = false;
  for (TCell* cell : sheet->Cells.Enumerate(b.Row1, b.Col1, b.Row2, b.Col2)) {
    if (sheet->FindArrayFormula(cell->Row, cell->Col))
      throw EReVuriradedoz("Cells that hold part of an array formula cannot be merged.");
    // The scan goes on after the first value that would be lost, because a later cell may still be
    // part of an array formula and must raise.
    if (cell->ContentType != ctEmpty && !(cell->Row == b.Row1 && cell->Col == b.Col1)) drops = true;
  }
  return drops ? TsMergeCheck::DropsValues : TsMergeCheck::Merge;
}

bool MergeCells(TsDocument& ADoc, const TsSelection& ASel, bool ACentre) {
  // Any refusal is raised here, before the step opens and before a cell is blanked.
  if (CheckMerge(ADoc, ASel) == TsMergeCheck::None) return false;
  const TsCellRange b = ASel.Block();
  TsWorksheet* sheet = ASel.Sheet;
  // Gathered before the first write, so the enumeration is finished when the cells start to
  // change. The top-left cell is left out and keeps its value.
  std::vector<TCell*> dropped;
  for (TCell* cell : sheet->Cells.Enumerate(b.Row1, b.Col1, b.Row2, b.Col2))
    if (cell->ContentType != ctEmpty && !(cell->Row == b.Row1 && cell->Col == b.Col1)) dropped.push_back(cell);
  {
    TsEditStepGuard step(ADoc.History(), ACentre ? "Merge and Centre" : "Merge Cells", sheet, {b});
    TsCellWriteBatch batch(sheet);
    for (TCell* cell : dropped) {
      // The formula is detached from the cell before its value is blanked.
      if (HasFormula(cell)) sheet->UseFormulaInCell(cell, nullptr);
      sheet->WriteBlank(cell);
    }
    sheet->MergeCells(b.Row1, b.Col1, b.Row2, b.Col2);
    // Centring goes to the top-left cell only, the one whose value the merge keeps.
    if (ACentre) sheet->WriteHorAlignment(sheet->GetCell(b.Row1, b.Col1), haCenter);
    batch.Finish(b.Row1, b.Col1);
  }
  ADoc.SetModified(true);
  return true;
}

bool UnmergeCells(TsDocument& ADoc, const TsSelection& ASel) {
  TsCellRange b;
  if (!BlockOf(ASel, b)) return false;
  TsWorksheet* sheet = ASel.Sheet;
  // Each range once, found through a cell of it inside the block.
  std::set<std::pair<uint32_t, uint32_t>> bases;
  // A merged range is met once for each of its enumerated cells, but its top-left position enters
  // the set only once. Four cells of a range based at row 0, column 0 leave the single entry {0,
  // 0}.
  for (TCell* cell : sheet->Cells.Enumerate(b.Row1, b.Col1, b.Row2, b.Col2)) {
    uint32_t r1, c1, r2, c2;
    if (sheet->IsMerged(cell) && sheet->FindMergedRange(cell, r1, c1, r2, c2)) bases.insert({r1, c1});
  }
  // Leaves before the guard is created, so a block without merges adds no step.
  if (bases.empty()) return false;
  {
    TsEditStepGuard step(ADoc.History(), "Unmerge Cells", sheet, {b});
    TsCellWriteBatch batch(sheet);
    for (const auto& [r, c] : bases) sheet->UnmergeCells(r, c);
    // The set is ordered by row and then column, so the change notice goes to the topmost base,
    // the leftmost one within that row.
    batch.Finish(bases.begin()->first, bases.begin()->second);
  }
  ADoc.SetModified(true);
  return true;
}

// ---- Column widths and row heights ---------------------------------------------------------------

void SetLineSizes(TsDocument& ADoc, TsWorksheet* ASheet, bool AColumns, const std::vector<TsLineSize>& ASizes) {
  if (!ASheet || !ASheet->Workbook || ASizes.empty()) return;
  // The whole list is checked before the first write, so one bad entry refuses all of them.
  // Entries that restore the default skip the check, as their Size is not used.
  for (const TsLineSize& s : ASizes)
    if (!s.Default && !(std::isfinite(s.Size) && s.Size >= 0))
      throw EReVuriradedoz(AColumns ? "A column width must be a number of 0 or more."
                                    : "A row height must be a number of 0 or more.");
  // The lines as spans for the step: each run of neighbouring lines once.
  std::set<uint32_t> lines;
  for (const TsLineSize& s : ASizes) lines.insert(s.Line);
  TsLineSpans spans;
  for (uint32_t l : lines) {
    if (!spans.empty() && spans.back().second + 1 == l) spans.back().second = l;
    else spans.emplace_back(l, l);
  }
  TsWorkbook* book = ASheet->Workbook;
  {
    // No cell ranges are given: the step covers only row spans or column spans, and the slot of
    // the other kind stays empty.
    TsEditStepGuard step(ADoc.History(), AColumns ? "Column Width" : "Row Height", ASheet, {},
                         AColumns ? TsLineSpans{} : spans, AColumns ? spans : TsLineSpans{});
    // Walks the list as given, not the set, so when a line appears twice the later entry is
    // applied over the earlier one.
    for (const TsLineSize& s : ASizes) {
      if (AColumns) {
        TCol* rec = ASheet->GetCol(s.Line);
        rec->ColWidthType = s.Default ? cwtDefault : cwtCustom;
        // Sizes arrive in characters, or in points for rows, and are stored in the workbook's own
        // units. For a default line only the type changes and the stored number is left alone.
        if (!s.Default) rec->Width = static_cast<float>(book->ConvertUnits(s.Size, suChars, book->Units));
      } else {
        TRow* rec = ASheet->GetRow(s.Line);
        rec->RowHeightType = s.Default ? rhtDefault : rhtCustom;
        if (!s.Default) rec->Height = static_cast<float>(book->ConvertUnits(s.Size, suPoints, book->Units));
      }
    }
  }
  ADoc.SetModified(true);
}

namespace {

void SetBlockSizes(TsDocument& ADoc, const TsSelection& ASel, bool AColumns, double ASize) {
  const double max = AColumns ? kMaxColumnChars : kMaxRowPoints;
  // Stricter than SetLineSizes, which also takes 0 and has no upper limit. A size out of range
  // raises even when the selection has no sheet.
  if (!std::isfinite(ASize) || ASize <= 0 || ASize > max)
    throw EReVuriradedoz(AColumns ? "The column width must be a number of characters above 0 and at most 255."
                                  : "The row height must be a number of points above 0 and at most 409.");
  TsCellRange b;
  if (!BlockOf(ASel, b)) return;
  std::vector<TsLineSize> sizes;
  for (uint32_t l = AColumns ? b.Col1 : b.Row1;; ++l) {
    // Every line of the block gets the same size, and SetLineSizes then turns the run into one
    // span and one step.
    sizes.push_back({l, ASize, false});
    if (l == (AColumns ? b.Col2 : b.Row2)) break;
  }
  SetLineSizes(ADoc, ASel.Sheet, AColumns, sizes);
}

}  // namespace

void SetColumnWidths(TsDocument& ADoc, const TsSelection& ASel, double AChars) {
  SetBlockSizes(ADoc, ASel, true, AChars);
}

void SetRowHeights(TsDocument& ADoc, const TsSelection& ASel, double APoints) {
  SetBlockSizes(ADoc, ASel, false, APoints);
}

// ---- Hidden lines and frozen panes ---------------------------------------------------------------

bool SetLinesHidden(TsDocument& ADoc, const TsSelection& ASel, bool AColumns, bool AHide) {
  TsCellRange b;
  if (!BlockOf(ASel, b)) return false;
  TsWorksheet* sheet = ASel.Sheet;
  const uint32_t first = AColumns ? b.Col1 : b.Row1, last = AColumns ? b.Col2 : b.Row2;
  std::vector<uint32_t> lines;
  // Hiding lists every line of the block, with or without a record, while showing needs only the
  // lines whose record says hidden. The list can therefore be empty only when showing.
  if (AHide) {
    for (uint32_t l = first;; ++l) {
      lines.push_back(l);
      if (l == last) break;
    }
  } else {
    lines = AColumns ? HiddenIn(sheet->ColRecords(), first, last) : HiddenIn(sheet->RowRecords(), first, last);
  }
  if (lines.empty()) return false;
  // The step takes the full block as one span, even when only a few lines in it are written.
  const TsLineSpans span{{first, last}};
  const char* name = AHide ? (AColumns ? "Hide Columns" : "Hide Rows") : (AColumns ? "Show Columns" : "Show Rows");
  {
    TsEditStepGuard step(ADoc.History(), name, sheet, {}, AColumns ? TsLineSpans{} : span,
                         AColumns ? span : TsLineSpans{});
    for (uint32_t l : lines) {
      if (AColumns) {
        // The record is copied, changed in one field and written back, so the line keeps its size
        // and other settings.
        TCol c = *sheet->GetCol(l);
        c.Hidden = AHide;
        sheet->WriteColInfo(l, c);
      } else {
        TRow r = *sheet->GetRow(l);
        r.Hidden = AHide;
        sheet->WriteRowInfo(l, r);
      }
    }
  }
  ADoc.SetModified(true);
  return true;
}

namespace {

// A sheet's frozen panes: the columns and rows that stay in view, none when not frozen.
struct TsPanes {
  bool Frozen = false;
  int32_t Cols = 0, Rows = 0;
};

// The counts are read even when the panes are not frozen, so a state put back later matches the
// sheet's fields exactly.
TsPanes PanesOf(const TsWorksheet& ASheet) {
  return {ASheet.Options.Contains(soHasFrozenPanes), ASheet.LeftPaneWidth, ASheet.TopPaneHeight};
}

void ApplyPanes(TsWorksheet& ASheet, const TsPanes& APanes) {
  if (APanes.Frozen) ASheet.Options.Include(soHasFrozenPanes);
  else ASheet.Options.Exclude(soHasFrozenPanes);
  ASheet.LeftPaneWidth = APanes.Cols;
  ASheet.TopPaneHeight = APanes.Rows;
}

// Sets the sheet's panes as one step; undo and redo show the sheet (found by index, as the
// steps between keep the sheets where they were).
void SetPanes(TsDocument& ADoc, TsWorksheet& ASheet, const TsPanes& APanes, const char* AName) {
  // Must be read before ApplyPanes overwrites the fields, since this is the state undo returns to.
  const TsPanes before = PanesOf(ASheet);
  ApplyPanes(ASheet, APanes);
  ADoc.SetModified(true);
  TsEditHistory* history = ADoc.History();
  const int32_t index = ADoc.Workbook() ? ADoc.Workbook()->GetWorksheetIndex(&ASheet) : -1;
  // The panes are already set and the document marked by now; without a history, or for a sheet
  // outside the workbook, only the recording is left out.
  if (!history || index < 0) return;
  // Keeps the sheet's index, not its pointer, and looks the sheet up on each run; if none is found
  // there, nothing happens.
  auto apply = [&ADoc, index](const TsPanes& panes) {
    TsWorksheet* sheet = ADoc.Workbook()->GetWorksheetByIndex(index);
    if (!sheet) return;
    ApplyPanes(*sheet, panes);
    ADoc.ShowSheet(sheet);
  };
  // Each closure holds a complete pane state and sets it outright, so the result does not depend
  // on the panes found when it runs.
  history->RecordCustom(AName, [apply, before] { apply(before); }, [apply, APanes] { apply(APanes); });
}

}  // namespace

bool FreezePanes(TsDocument& ADoc, const TsSelection& ASel) {
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet || (ASel.Row == 0 && ASel.Col == 0)) return false;
  // Indexes count from 0, so the current cell's column equals the number of columns to its left.
  // At C4, Col is 2 and Row is 3, which freezes two columns and three rows.
  const TsPanes panes{true, static_cast<int32_t>(ASel.Col), static_cast<int32_t>(ASel.Row)};
  const TsPanes now = PanesOf(*sheet);
  // The same panes again would only add a step that changes nothing.
  if (now.Frozen && now.Cols == panes.Cols && now.Rows == panes.Rows) return false;
  SetPanes(ADoc, *sheet, panes, "Freeze Panes");
  return true;
}

bool UnfreezePanes(TsDocument& ADoc, TsWorksheet* ASheet) {
  if (!ASheet || !ASheet->Options.Contains(soHasFrozenPanes)) return false;
  // A default TsPanes is not frozen and has both counts at 0, so the old counts are cleared along
  // with the option.
  SetPanes(ADoc, *ASheet, TsPanes{}, "Unfreeze Panes");
  return true;
}

}  // namespace orla
