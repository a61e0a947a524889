// What a sheet attaches to cells besides their values: formulas, comments, hyperlinks and
// merged ranges; copying cells with all of it (also into other workbooks); images.
#include <algorithm>
#include <cmath>

#include "orla/base/conversions.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

namespace {

// Image placement walks at most this many rows or columns (zero widths cannot make it hang).
constexpr uint32_t kMaxImageWalk = 1u << 20;
// A merged range creates its missing cells up to this area.
constexpr uint64_t kMaxMergeCellsCreated = 1u << 20;

bool StartsWithFileScheme(std::string_view s) {
  return s.size() >= 5 && SameText(s.substr(0, 5), "file:");
}

// A cell that knows its sheet is handled on that sheet, whatever sheet the method was called on;
// the fallback serves null cells and cells without a sheet.
TsWorksheet* SheetOf(const TCell* cell, TsWorksheet* fallback) {
  return cell && cell->Worksheet() ? cell->Worksheet() : fallback;
}

// Null for a missing cell or one without a sheet. CopyCellFormat treats that like a copy within
// one workbook.
TsWorkbook* BookOf(const TCell* cell) {
  return cell && cell->Worksheet() ? cell->Worksheet()->Workbook : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Formulas

void TsWorksheet::UseFormulaInCell(TCell* cell, TsFormula* formula) {
  if (!cell) return;
  // A null formula is a request to remove the one the cell has.
  if (!formula) {
    DeleteFormula(cell);
    return;
  }
  // The store is keyed by position: a record of another position is bound as a copy.
  if (formula->Row != cell->Row || formula->Col != cell->Col ||
      Formulas.FindFormula(cell->Row, cell->Col) != formula) {
    // KeepFormula stores the copy and sets the flags itself, so nothing below may run for it:
    // there is no parsed form to bind.
    if (formula->IsKept()) {
      KeepFormula(cell, static_cast<TsKeptFormulaKind>(formula->Kept), formula->Text,
                  formula->Namespace);
      return;
    }
    // The parsed form is handed on as it is, with no shift of relative references. A caller that
    // needs them moved does it beforehand, as CopyFormula does.
    formula = Formulas.AddFormula(cell->Row, cell->Col, formula->Text, formula->Parser);
  }
  cell->ContentType = ctFormula;
  cell->Flags.Include(cfHasFormula);
  // Worked out afresh at each binding, so a flag left by an earlier formula does not survive. A
  // record without a parsed form counts as having no links to other sheets.
  cell->Flags.Set(cf3dFormula, formula->Parser && FormulaEngine().Has3DLinks(*formula->Parser));
}

// Stores a formula as text with its kind, without parsing it. ContentType and the value are left
// alone, so the cell goes on holding the value it has.
TsFormula* TsWorksheet::KeepFormula(TCell* cell, TsKeptFormulaKind kind, std::string text,
                                    uint8_t ns) {
  if (!cell) return nullptr;
  TsFormula* f = Formulas.AddKeptFormula(cell->Row, cell->Col, kind, std::move(text), ns);
  cell->Flags.Include(cfHasFormula);
  // The flag is derived from a parsed form elsewhere; here there is none to look at, so one left
  // by the previous formula must go.
  cell->Flags.Exclude(cf3dFormula);
  return f;
}

// Attaches bytes to the parsed formula the cell has at this moment, so the formula must be bound
// first. Cells without a formula, with an unparsed one or with a kept one are passed over.
void TsWorksheet::KeepFileTokens(const TCell* cell, TsKeptFormulaKind kind, std::string bytes,
                                 std::string next) {
  const TsFormula* f = HasFormula(cell) ? Formulas.FindFormula(cell) : nullptr;
  if (!f || !f->Parser || f->IsKept()) return;
  // Row in the high 32 bits, column in the low ones: row 2, column 3 gives 2 * 2^32 + 3 =
  // 8589934595. There is one entry per cell, so a second call replaces the first even if its kind
  // differs. FileTokens must build the same key.
  TsFileTokens& t = FFileTokens[uint64_t{cell->Row} << 32 | cell->Col];
  // Held weakly: the entry does not keep a replaced formula alive, and FileTokens can tell that it
  // is gone.
  t.Parsed = f->Parser;
  t.Kind = kind;
  t.Bytes = std::move(bytes);
  t.Next = std::move(next);
}

// An entry counts only while the cell still holds the very parsed form it was stored with.
// Replacing the formula therefore makes the entry stale without anyone erasing it. The result
// points into FFileTokens and must not be freed.
const TsWorksheet::TsFileTokens* TsWorksheet::FileTokens(const TCell* cell,
                                                         TsKeptFormulaKind kind) const {
  if (FFileTokens.empty() || !HasFormula(cell)) return nullptr;
  auto it = FFileTokens.find(uint64_t{cell->Row} << 32 | cell->Col);
  if (it == FFileTokens.end() || it->second.Kind != kind) return nullptr;
  const TsFormula* f = Formulas.FindFormula(cell);
  // A parsed form that lives is not another one at the same address.
  const std::shared_ptr<TsCompiledFormula> parsed = it->second.Parsed.lock();
  if (!f || f->IsKept() || !parsed || f->Parser != parsed) return nullptr;
  return &it->second;
}

void TsWorksheet::DeleteFormula(TCell* cell) {
  // Stands before the test for a formula, so it also covers cells that have no formula record of
  // their own.
  CheckArrayWrite(cell);
  if (!HasFormula(cell)) return;
  // While the lock is held, both the record and the flags stay, so a value can be written into a
  // formula cell without losing its formula. CopyValue depends on this too.
  if (Workbook && Workbook->FormulaLock > 0) return;
  DropSpillOf(cell->Row, cell->Col);
  Formulas.DeleteFormula(cell->Row, cell->Col);
  cell->Flags.Exclude(cfHasFormula);
  cell->Flags.Exclude(cf3dFormula);
}

// Three sources in order: the text of a kept formula, the stored text, and last the text printed
// from the parsed form. An empty stored text with a parsed form is normal, since CopyFormula
// leaves it so while a file is read.
std::string TsWorksheet::ReadFormula(const TCell* cell) const {
  const TsFormula* f = HasFormula(cell) ? Formulas.FindFormula(cell) : nullptr;
  if (!f) return {};
  if (f->IsKept()) return std::string(f->KeptText());
  if (!f->Text.empty() || !f->Parser) return f->Text;
  // The printed text is not stored in the record here, so the next call prints it again.
  return FormulaEngine().ToText(*this, *f->Parser);
}

// Only a parsed formula can be put into another dialect. Kept and unparsed ones come back in the
// text they were stored with, whatever dialect is asked for.
std::string TsWorksheet::ReadFormulaAsString(const TCell* cell, TsFormulaDialect dialect) const {
  const TsFormula* f = HasFormula(cell) ? Formulas.FindFormula(cell) : nullptr;
  if (!f) return {};
  if (f->IsKept()) return std::string(f->KeptText());
  if (!f->Parser) return f->Text;
  return FormulaEngine().ToDialectText(*this, *f->Parser, dialect, cell->Row, cell->Col);
}

// Without a destination the references stay as they are; with one they are built as for a copy to
// that cell. A formula with no parsed form gives an empty result.
TsRPNFormula TsWorksheet::BuildRPNFormula(const TCell* cell, const TCell* destCell) const {
  const TsFormula* f = HasFormula(cell) ? Formulas.FindFormula(cell) : nullptr;
  if (!f || !f->Parser) return {};
  TsFormulaPlace place;
  place.BaseRow = cell->Row;
  place.BaseCol = cell->Col;
  if (destCell) {
    place.CopyMode = true;
    // The rows are unsigned, so a copy upwards wraps: from row 5 to row 2 the difference is 2^32 -
    // 3, which is -3 when read as a signed 32-bit number. Columns work alike.
    place.RowShift = destCell->Row - cell->Row;
    place.ColShift = destCell->Col - cell->Col;
  }
  return FormulaEngine().ToRPN(*this, *f->Parser, place);
}

void TsWorksheet::CalcFormula(TsFormula* formula) {
  if (!formula || !Workbook || Workbook->Options.Contains(boIgnoreFormulas)) return;
  // Cells written since the last calculation may feed this formula (directly or through
  // other formulas): those are brought up to date first. Not from inside a calculation,
  // which has its own order.
  if (Workbook->CalculationLock == 0 && Workbook->HasPendingChanges()) {
    Workbook->RecalcChangedCells();
    // What the changes reached is calculated now, the formula with it when it was reached.
    if (formula->CalcState == 2) return;
  }
  // The cells written on the way are notified without starting another calculation.
  TsCounterGuard lock(Workbook->CalculationLock);
  FormulaEngine().CalcFormula(*Workbook, Workbook->GetWorksheetIndex(this), formula);
}

void TsWorksheet::CalcSheet() {
  if (!Workbook || Workbook->Options.Contains(boIgnoreFormulas)) return;
  // With this handler set there is no calculation of a single sheet: the whole workbook goes
  // through CalcFormulas.
  if (Workbook->OnCalcWorkbook) {
    Workbook->CalcFormulas();
    return;
  }
  // The changes since the last calculation first, then this sheet's formulas afresh (the
  // formulas of other sheets they read are up to date by then).
  if (Workbook->CalculationLock == 0 && Workbook->HasPendingChanges())
    Workbook->RecalcChangedCells();
  Workbook->CalcSheetFormulas(this);
}

// ---------------------------------------------------------------------------------------------
// Comments

bool TsWorksheet::HasComment(const TCell* cell) const {
  // The flag stands for a record in Comments and spares a search for cells without one. Whoever
  // adds or deletes a record must change the flag with it, or FindComment misses the record.
  return cell && cell->Flags.Contains(cfHasComment);
}

TsComment* TsWorksheet::FindComment(const TCell* cell) const {
  return HasComment(cell) ? Comments.FindComment(cell->Row, cell->Col) : nullptr;
}

std::string TsWorksheet::ReadComment(const TCell* cell) const {
  const TsComment* c = FindComment(cell);
  return c ? c->Text : std::string();
}

TsComment* TsWorksheet::WriteComment(TCell* cell, const std::string& text) {
  if (!cell) return nullptr;
  // An empty text means no comment, so no empty records are stored. The caller gets null and must
  // test for it before setting further fields.
  if (text.empty()) {
    DeleteComment(cell);
    return nullptr;
  }
  // The record is returned so that the caller can fill in what the text does not carry; CopyCell
  // sets author and date this way.
  TsComment* c = Comments.AddComment(cell->Row, cell->Col, text);
  cell->Flags.Include(cfHasComment);
  ChangedCell(cell->Row, cell->Col);
  return c;
}

TCell* TsWorksheet::WriteCommentAt(uint32_t row, uint32_t col, const std::string& text) {
  return WriteAt(row, col, [&](TCell* c) { WriteComment(c, text); });
}

void TsWorksheet::DeleteComment(TCell* cell) {
  if (!HasComment(cell)) return;
  Comments.DeleteComment(cell->Row, cell->Col);
  cell->Flags.Exclude(cfHasComment);
}

// ---------------------------------------------------------------------------------------------
// Hyperlinks

TsHyperlink* TsWorksheet::FindHyperlink(const TCell* cell) const {
  return HasHyperlink(cell) ? Hyperlinks.FindHyperlink(cell->Row, cell->Col) : nullptr;
}

// Returns a copy, so changing it does not touch the sheet. For a cell without a link the result is
// blank except for its position.
TsHyperlink TsWorksheet::ReadHyperlink(const TCell* cell) const {
  if (const TsHyperlink* h = FindHyperlink(cell)) return *h;
  TsHyperlink h;
  if (cell) {
    h.Row = cell->Row;
    h.Col = cell->Col;
  }
  return h;
}

void TsWorksheet::RemoveHyperlink(TCell* cell) {
  if (!HasHyperlink(cell)) return;
  Hyperlinks.DeleteHyperlink(cell->Row, cell->Col);
  cell->Flags.Exclude(cfHyperlink);
}

// WriteHyperlink compares a cell's text with this result to learn whether the cell still shows its
// link. A change to the format made here would make texts already written look like the user's
// own.
std::string TsWorksheet::HyperlinkDisplayText(const std::string& target) {
  std::string address, bookmark;
  SplitHyperlink(target, address, bookmark);
  if (StartsWithFileScheme(target)) {
    std::string text = FileURIToFileName(address);
    if (!bookmark.empty()) text += "#" + bookmark;
    return text;
  }
  // A link to a place in the same workbook has no address part, so its bookmark alone is shown.
  // Other targets are shown in full, bookmark included.
  return address.empty() ? bookmark : target;
}

void TsWorksheet::WriteHyperlinkRange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                      const std::string& target, const std::string& tooltip,
                                      bool linkFont, bool showTarget) {
  TsCellRange r;
  NormalizeCellRange(r, row1, col1, row2, col2);
  // Widened to 64 bits before the product: 1048576 rows by 16384 columns are 2^34 cells, which
  // would not fit in 32 bits. Adding 1 after widening also covers a span of the full 32-bit range.
  const uint64_t area = (uint64_t{r.Row2 - r.Row1} + 1) * (uint64_t{r.Col2 - r.Col1} + 1);
  if (area <= kMaxHyperlinkRangeCells) {
    // The loops end by a break after the last row and column instead of a condition. With a last
    // index of 4294967295 the test "row <= r.Row2" would hold forever, as ++row wraps to 0.
    for (uint32_t row = r.Row1;; ++row) {
      for (uint32_t col = r.Col1;; ++col) {
        WriteHyperlink(GetCell(row, col), target, tooltip, linkFont, showTarget);
        if (col == r.Col2) break;
      }
      if (row == r.Row2) break;
    }
    return;
  }
  // Gathered before anything is written, because GetCell may add the first cell to the collection
  // being walked.
  std::vector<TCell*> existing;
  for (TCell* cell : Cells.GetRangeEnumerator(r.Row1, r.Col1, r.Row2, r.Col2)) existing.push_back(cell);
  // The first cell is linked even if it did not exist, so a large range without cells still gets
  // its link. The loop below leaves it out to avoid writing it twice.
  WriteHyperlink(GetCell(r.Row1, r.Col1), target, tooltip, linkFont, showTarget);
  for (TCell* cell : existing)
    if (cell->Row != r.Row1 || cell->Col != r.Col1)
      WriteHyperlink(cell, target, tooltip, linkFont, showTarget);
  if (Workbook)
    Workbook->AddErrorMsgFmt(
        "Hyperlink range %s exceeds 65536 cells: only existing cells and the first were linked.",
        {GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2)});
}

void TsWorksheet::WriteHyperlink(TCell* cell, const std::string& target,
                                 const std::string& tooltip, bool linkFont, bool showTarget) {
  if (!cell) return;
  // Taken before any change: both the removal and the link font below are decided by the font the
  // cell had on entry.
  const TsCellFormat fmt = ReadCellFormat(cell);
  if (target.empty()) {
    RemoveHyperlink(cell);
    // Only font 1, the one set below for links, is put back to the default font 0. A font chosen
    // by the user stays when the link goes.
    if (fmt.FontIndex == 1 && Workbook) WriteFontIndex(cell, 0);
    ChangedCell(cell->Row, cell->Col);
    return;
  }
  bool showsTarget = false;
  // Must be read before AddHyperlink, which puts the new target in place of the old one.
  if (const TsHyperlink* old = FindHyperlink(cell))
    showsTarget = cell->ContentType == ctText &&
                  cell->TextValue() == HyperlinkDisplayText(old->Target);
  Hyperlinks.AddHyperlink(cell->Row, cell->Col, target, tooltip);
  cell->Flags.Include(cfHyperlink);
  // Text typed by the user is kept. With the old target "a.htm", a cell showing "a.htm" changes to
  // "b.htm" along with the target, while a cell showing "Manual" stays as it is.
  if (showTarget && (cell->ContentType == ctEmpty || showsTarget)) {
    const std::string text = HyperlinkDisplayText(target);
    cell->ClearText();
    cell->SetTextValue(text);
    cell->ContentType = text.empty() ? ctEmpty : ctText;
  }
  // Only a cell in the default font takes the link font. The rest of its format is carried over,
  // and uffFont marks the font as set, without which CopyCellFormat would not translate it for
  // another workbook.
  if (linkFont && fmt.FontIndex == 0 && Workbook) {
    TsCellFormat linked = fmt;
    linked.FontIndex = 1;
    linked.UsedFormattingFields.Include(uffFont);
    cell->FormatIndex = Workbook->AddCellFormat(linked);
  }
  ChangedCell(cell->Row, cell->Col);
}

TCell* TsWorksheet::WriteHyperlinkAt(uint32_t row, uint32_t col, const std::string& target,
                                     const std::string& tooltip) {
  return WriteAt(row, col, [&](TCell* c) { WriteHyperlink(c, target, tooltip); });
}

// ---------------------------------------------------------------------------------------------
// Merged cells

bool TsWorksheet::IsMerged(const TCell* cell) const {
  return cell && cell->Flags.Contains(cfMerged);
}

const TsCellRange* TsWorksheet::MergedRangeAt(uint32_t row, uint32_t col) const {
  return MergedCells.FindRangeWithCell(row, col);
}

// The flag rules out most cells without a search; the range list then gives the top left position.
// A flagged cell for which no range is found gives null.
TCell* TsWorksheet::FindMergeBase(const TCell* cell) const {
  if (!IsMerged(cell)) return nullptr;
  const TsCellRange* r = MergedRangeAt(cell->Row, cell->Col);
  return r ? FindCell(r->Row1, r->Col1) : nullptr;
}

bool TsWorksheet::FindMergedRange(const TCell* cell, uint32_t& row1, uint32_t& col1,
                                  uint32_t& row2, uint32_t& col2) const {
  if (!IsMerged(cell)) return false;
  const TsCellRange* r = MergedRangeAt(cell->Row, cell->Col);
  // The four results are written only on success; on false they keep what the caller had in them.
  if (!r) return false;
  row1 = r->Row1;
  col1 = r->Col1;
  row2 = r->Row2;
  col2 = r->Col2;
  return true;
}

bool TsWorksheet::IsMergeBase(const TCell* cell) const {
  // Compares addresses, so it must be given the sheet's own cell and not a copy of it.
  return cell && FindMergeBase(cell) == cell;
}

bool TsWorksheet::InSameMergedRange(const TCell* cell1, const TCell* cell2) const {
  if (!IsMerged(cell1) || !IsMerged(cell2)) return false;
  // Ranges do not overlap, so each has a base of its own, and equal bases mean the same range.
  const TCell* base = FindMergeBase(cell1);
  return base && base == FindMergeBase(cell2);
}

void TsWorksheet::MergeCells(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
  TsCellRange range;
  NormalizeCellRange(range, row1, col1, row2, col2);
  // A single cell is no merge. The return comes before the overlap search, so such a call leaves
  // an existing range around the cell as it was.
  if (range.Row1 == range.Row2 && range.Col1 == range.Col2) return;
  // A cell belongs to one range at most: what the new range overlaps is unmerged first.
  std::vector<TsCellRange> overlapped;
  // The ranges are copied out because Unmerge changes the list that these pointers lead into.
  for (const TsCellRange* r : MergedCells.FindOverlapping(range.Row1, range.Col1, range.Row2, range.Col2))
    overlapped.push_back(*r);
  for (const TsCellRange& r : overlapped) Unmerge(r);
  MergedCells.AddRange(range.Row1, range.Col1, range.Row2, range.Col2);
  const uint64_t area =
      (uint64_t{range.Row2 - range.Row1} + 1) * (uint64_t{range.Col2 - range.Col1} + 1);
  if (area <= kMaxMergeCellsCreated) {
    // Filled up to and including the last index by breaks, so that the counter cannot wrap when
    // the last index is the largest 32-bit number.
    for (uint32_t r = range.Row1;; ++r) {
      for (uint32_t c = range.Col1;; ++c) {
        GetCell(r, c)->Flags.Include(cfMerged);
        if (c == range.Col2) break;
      }
      if (r == range.Row2) break;
    }
  } else {
    // A range of whole rows or columns (from a file, say) is not filled with cells: its
    // base is created and the cells that exist are marked.
    GetCell(range.Row1, range.Col1);
    // Cells are marked after the base has been created, so the base gets its flag in the same
    // pass.
    for (TCell* cell : Cells.GetRangeEnumerator(range.Row1, range.Col1, range.Row2, range.Col2))
      cell->Flags.Include(cfMerged);
  }
  ChangedCell(range.Row1, range.Col1);
}

// Merges like MergeCells, but within a budget of created cells for the sheet, so that a file with
// many large ranges cannot fill the memory. False means that the range was skipped.
bool TsWorksheet::MergeCellsFromFile(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
  TsCellRange range;
  NormalizeCellRange(range, row1, col1, row2, col2);
  const uint64_t area =
      (uint64_t{range.Row2 - range.Row1} + 1) * (uint64_t{range.Col2 - range.Col1} + 1);
  uint64_t existing = 0;
  for (TCell* cell : Cells.GetRangeEnumerator(range.Row1, range.Col1, range.Row2, range.Col2)) {
    (void)cell;
    // Once every position is known to be taken, counting further tells nothing new.
    if (++existing >= area) break;
  }
  // A 10 by 10 range with 30 cells present costs 70. A range above the fill limit is not filled,
  // so it costs at most its base, counted when the range holds no cells yet.
  uint64_t created = area <= kMaxMergeCellsCreated ? area - existing : (existing == 0 ? 1 : 0);
  // One full range of 1024 by 1024 empty positions costs 1048576, so four use up the 4194304 and a
  // fifth is skipped. A skipped range costs nothing, so a smaller one after it may still fit.
  if (FMergeCreatedCells + created > kMaxMergeCreatedCellsPerSheet) {
    // Reported once for the sheet, or a file with thousands of such ranges would flood the
    // messages.
    if (!FMergeSkipLogged && Workbook) {
      FMergeSkipLogged = true;
      Workbook->AddErrorMsgFmt(
          "Merged ranges beyond 4194304 created cells were skipped in sheet \"%s\".", {GetName()});
    }
    return false;
  }
  FMergeCreatedCells += created;
  MergeCells(range.Row1, range.Col1, range.Row2, range.Col2);
  return true;
}

void TsWorksheet::MergeCellsByRangeString(const std::string& range) {
  uint32_t row1, col1, row2, col2;
  // A text that does not parse is ignored, and the four variables are not read in that case.
  if (ParseCellRangeString(range, row1, col1, row2, col2)) MergeCells(row1, col1, row2, col2);
}

void TsWorksheet::UnmergeCells(uint32_t row, uint32_t col) {
  // Any position inside the range will do, not just its base.
  if (const TsCellRange* r = MergedRangeAt(row, col)) Unmerge(*r);
  ChangedCell(row, col);
}

// ---------------------------------------------------------------------------------------------
// Copying

void TsWorksheet::CopyValue(const TCell* fromCell, TCell* toCell) {
  if (!toCell) return;
  TsWorksheet* dest = SheetOf(toCell, this);
  if (fromCell == toCell) return;
  // DeleteFormula below makes the same check, but by then the value would already be overwritten.
  dest->CheckArrayWrite(toCell);
  if (fromCell) {
    toCell->CopyValueFrom(*fromCell);
  } else {
    // A missing source counts as an empty cell, so the destination is blanked.
    toCell->ContentType = ctEmpty;
    toCell->ClearText();
  }
  // A formula left in place would write its own result over the copied value at the next
  // calculation. Under the formula lock it stays nevertheless.
  dest->DeleteFormula(toCell);
  dest->ChangedCell(toCell->Row, toCell->Col);
}

void TsWorksheet::CopyCellFormat(const TCell* fromCell, TCell* toCell) {
  if (!fromCell || !toCell) return;
  TsWorkbook* src = BookOf(fromCell);
  TsWorkbook* dst = BookOf(toCell);
  // Format indexes hold within one workbook only. If both cells share it, or one of them has none,
  // the index can be taken over directly.
  if (!src || !dst || src == dst) {
    toCell->FormatIndex = fromCell->FormatIndex;
    return;
  }
  // A copy, since its font and number format indexes are rewritten for the destination while the
  // source's record must stay as it is.
  TsCellFormat fmt = *src->GetPointerToCellFormat(fromCell->FormatIndex);
  if (fmt.UsedFormattingFields.Contains(uffFont)) {
    if (const TsFont* f = src->GetFont(fmt.FontIndex)) {
      // An equal font already in the destination is reused; otherwise each copied cell would add
      // another.
      int32_t i = dst->FindFont(f->FontName, f->Size, f->Style, f->Color, f->Position);
      if (i < 0) i = dst->AddFont(f->FontName, f->Size, f->Style, f->Color, f->Position);
      fmt.FontIndex = i;
    } else {
      fmt.FontIndex = 0;
    }
  }
  if (fmt.UsedFormattingFields.Contains(uffNumberFormat)) {
    const TsNumFormatParams* params = src->GetNumberFormat(fmt.NumberFormatIndex);
    // Number formats travel as their format string, since their indexes mean nothing in the other
    // workbook. A format that is not found becomes -1.
    fmt.NumberFormatIndex = params ? dst->AddNumberFormat(params->GetNumFormatStr()) : -1;
  }
  toCell->Worksheet()->WriteCellFormatRecord(toCell, fmt);
}

void TsWorksheet::CopyFormat(const TCell* fromCell, TCell* toCell) {
  if (!fromCell || !toCell) return;
  TsWorksheet* dest = SheetOf(toCell, this);
  // CopyCellFormat sends no notices of its own; they follow here, while CopyCell leaves them to
  // its batch.
  CopyCellFormat(fromCell, toCell);
  dest->ChangedCell(toCell->Row, toCell->Col);
  dest->ChangedFont(toCell->Row, toCell->Col);
}

void TsWorksheet::CopyFormula(const TCell* fromCell, TCell* toCell) {
  // The same cell must be ruled out: the deletion below would destroy the formula about to be
  // copied.
  if (!fromCell || !toCell || fromCell == toCell) return;
  TsWorksheet* src = SheetOf(fromCell, this);
  TsWorksheet* dest = SheetOf(toCell, this);
  // Done even if the source has no formula, in which case the destination ends up without one.
  dest->DeleteFormula(toCell);
  const TsFormula* f = HasFormula(fromCell) ? src->Formulas.FindFormula(fromCell) : nullptr;
  if (f && f->IsKept()) {
    // Its text cannot be moved: the copy names the same cells as the original (another
    // workbook cannot use it: it gets the value alone).
    if (src->Workbook == dest->Workbook)
      dest->KeepFormula(toCell, static_cast<TsKeptFormulaKind>(f->Kept), f->Text, f->Namespace);
  } else if (f) {
    const TsFormulaEngine& engine = FormulaEngine();
    std::shared_ptr<TsCompiledFormula> parsed = f->Parser;
    // Parsed against the source sheet, because references in the text are meant as seen from
    // there.
    if (!parsed) parsed = engine.Parse(*src, f->Text, false);
    TsFormulaPlace place;
    place.CopyMode = true;
    // From row 3 to row 7 the shift is 4, so a relative reference to row 1 becomes one to row 5.
    place.RowShift = toCell->Row - fromCell->Row;
    place.ColShift = toCell->Col - fromCell->Col;
    TsRPNFormula rpn = engine.ToRPN(*src, *parsed, place);
    // Sheets are named, not numbered, across workbooks: each is looked up (or added) by name.
    TsWorkbook* srcBook = src->Workbook;
    TsWorkbook* destBook = dest->Workbook;
    auto retarget = [&](int32_t& index) {
      const TsWorksheet* s = srcBook ? srcBook->GetWorksheetByIndex(index) : nullptr;
      // An index that leads to no sheet is left unchanged, as there is no name to look for.
      if (!s || !destBook) return;
      int32_t i = destBook->GetWorksheetIndexByName(s->GetName());
      if (i < 0) {
        destBook->AddWorksheet(s->GetName());
        // The new sheet is at the end, so its index is the count less one.
        i = destBook->GetWorksheetCount() - 1;
      }
      index = i;
    };
    if (srcBook != destBook) {
      for (TsFormulaElement& e : rpn) {
        switch (e.ElementKind) {
          case fkCellValue3D:
          case fkCellRef3D: retarget(e.Sheet); break;
          case fkCellRange3D: {
            const bool second = e.Sheet2 >= 0 && e.Sheet2 != e.Sheet;
            retarget(e.Sheet);
            if (second) retarget(e.Sheet2);
            break;
          }
          default: break;
        }
      }
    }
    std::shared_ptr<TsCompiledFormula> copied = engine.FromRPN(*dest, rpn);
    // A file's shared formulas, as its others, are printed when first asked for.
    std::string text = dest->Workbook && dest->Workbook->ReadWriteFlag == rwfRead
                           ? std::string()
                           : engine.ToText(*dest, *copied);
    // Stored at the destination's own position, so UseFormulaInCell finds this very record and
    // only has to set the content type and the flags.
    TsFormula* record =
        dest->Formulas.AddFormula(toCell->Row, toCell->Col, std::move(text), std::move(copied));
    dest->UseFormulaInCell(toCell, record);
  }
  dest->ChangedCell(toCell->Row, toCell->Col);
}

TCell* TsWorksheet::CopyFormulaAt(const TCell* fromCell, uint32_t toRow, uint32_t toCol) {
  TCell* cell = GetCell(toRow, toCol);
  CopyFormula(fromCell, cell);
  return cell;
}

void TsWorksheet::CopyCell(const TCell* fromCell, TCell* toCell) {
  if (!fromCell || !toCell || fromCell == toCell) return;
  TsWorksheet* src = SheetOf(fromCell, this);
  TsWorksheet* dest = SheetOf(toCell, this);
  TsWorkbook* srcBook = src->Workbook;
  TsWorkbook* destBook = dest->Workbook;
  // Made before the comment, link or value is touched, so that the check comes while the
  // destination is still whole.
  dest->CheckArrayWrite(toCell);
  TsCellWriteBatch batch(dest);

  // The destination's own comment and hyperlink go; its flags come only from the records
  // created below (a merged destination stays in its range).
  dest->DeleteComment(toCell);
  dest->RemoveHyperlink(toCell);
  // The value goes in before the formula. When CopyFormula cannot carry a kept formula to another
  // workbook, this value is what remains in the cell.
  toCell->CopyValueFrom(*fromCell);

  dest->CopyFormula(fromCell, toCell);
  // Has to come before the hyperlink, since WriteHyperlink looks at the destination's font and
  // gives the link font only to cells in font 0.
  CopyCellFormat(fromCell, toCell);

  // Only a copy of the base brings the range along, in the same size: rows 1 to 3 and columns 1 to
  // 2 copied to row 10, column 5 become rows 10 to 12 and columns 5 to 6.
  uint32_t r1, c1, r2, c2;
  if (src->IsMergeBase(fromCell) && src->FindMergedRange(fromCell, r1, c1, r2, c2))
    dest->MergeCells(toCell->Row, toCell->Col, toCell->Row + (r2 - r1), toCell->Col + (c2 - c1));
  if (const TsComment* from = src->FindComment(fromCell))
    if (TsComment* to = dest->WriteComment(toCell, from->Text)) {
      to->Author = from->Author;
      to->Date = from->Date;
    }
  if (const TsHyperlink* h = src->FindHyperlink(fromCell)) {
    // Copied out before the write, which adds to the same hyperlink store when both cells are on
    // one sheet.
    std::vector<TsHyperlinkSpan> spans = h->Spans;
    dest->WriteHyperlink(toCell, h->Target, h->Tooltip);
    // WriteHyperlink takes only target and tooltip, so the spans are set on the finished record.
    if (TsHyperlink* to = dest->FindHyperlink(toCell)) to->Spans = std::move(spans);
  }

  // Comes after the hyperlink, which may rewrite the cell's text. Each run names a font by its
  // index in the source workbook and must be translated for another one.
  if (fromCell->ContentType == ctText && !fromCell->RichTextParams().empty()) {
    TsRichTextParams runs = fromCell->RichTextParams();
    if (srcBook && destBook && srcBook != destBook) {
      for (TsRichTextParam& run : runs) {
        const TsFont* f = srcBook->GetFont(run.FontIndex);
        if (!f) {
          run.FontIndex = 0;
          continue;
        }
        int32_t i = destBook->FindFont(f->FontName, f->Size, f->Style, f->Color, f->Position);
        if (i < 0) i = destBook->AddFont(f->FontName, f->Size, f->Style, f->Color, f->Position);
        run.FontIndex = i;
      }
    }
    toCell->SetRichTextParams(std::move(runs));
  }
  batch.Finish(toCell->Row, toCell->Col, true);
}

TCell* TsWorksheet::CopyCellAt(uint32_t fromRow, uint32_t fromCol, uint32_t toRow, uint32_t toCol,
                               TsWorksheet* fromSheet) {
  const TsWorksheet* src = fromSheet ? fromSheet : this;
  const TCell* from = src->FindCell(fromRow, fromCol);
  // Created only after the source was looked up: if both positions are the same empty one, the new
  // cell would otherwise be taken for a source.
  TCell* to = GetCell(toRow, toCol);
  if (from) {
    CopyCell(from, to);  // notifies the destination
  } else {
    ChangedCell(toRow, toCol);
    ChangedFont(toRow, toCol);
  }
  return to;
}

// ---------------------------------------------------------------------------------------------
// Images

int32_t TsWorksheet::WriteImage(uint32_t row, uint32_t col, int32_t index, double offsetX,
                                double offsetY, double scaleX, double scaleY) {
  // The index names an embedded object of the workbook and is stored unchecked; CalcImageExtent
  // gives an image without a matching object the size 0. The number returned is the place in this
  // sheet's Images, a different count.
  auto img = std::make_unique<TsImage>();
  img->Row = row;
  img->Col = col;
  img->Index = index;
  img->OffsetX = offsetX;
  img->OffsetY = offsetY;
  img->ScaleX = scaleX;
  img->ScaleY = scaleY;
  Images.push_back(std::move(img));
  return GetImageCount() - 1;
}

TsImage TsWorksheet::GetImage(int32_t index) const {
  const TsImage* img = GetPointerToImage(index);
  if (!img) throw EReVuriradedoz("There is no image with this number.");
  return *img;
}

void TsWorksheet::RemoveImage(int32_t index) {
  if (index < 0 || index >= GetImageCount()) return;
  // The images behind it move down by one, so numbers obtained earlier for them no longer fit.
  Images.erase(Images.begin() + index);
}

void TsWorksheet::CalcImageCell(int32_t index, double x, double y, double width, double height,
                                uint32_t& row, uint32_t& col, double& rowOffset,
                                double& colOffset, double& scaleX, double& scaleY) const {
  const TsSizeUnits units = Units();
  double sum = 0.0;
  col = 0;
  while (col < kMaxImageWalk) {
    const double w = GetColWidth(col, units);
    // A point on a border belongs to the cell before it. With columns 50 wide, x = 50 gives column
    // 0 and offset 50, and x = 70 gives column 1 and offset 20.
    if (sum + w >= x) break;
    sum += w;
    ++col;
  }
  colOffset = x - sum;
  sum = 0.0;
  row = 0;
  while (row < kMaxImageWalk) {
    const double h = CalcRowHeight(row);
    if (sum + h >= y) break;
    sum += h;
    ++row;
  }
  rowOffset = y - sum;
  scaleX = scaleY = 1.0;
  if (Workbook) {
    const TsEmbeddedObj* obj = Workbook->GetEmbeddedObj(index);
    // An object of unknown width keeps scale 1 instead of dividing by zero. A width of 200 for an
    // object 100 wide gives 2.
    if (obj->ImageWidth != 0.0) scaleX = width / obj->ImageWidth;
    if (obj->ImageHeight != 0.0) scaleY = height / obj->ImageHeight;
  }
}

void TsWorksheet::CalcImageExtent(int32_t index, bool usePixels, uint32_t& row1, uint32_t& col1,
                                  uint32_t& row2, uint32_t& col2, double& rowOffset1,
                                  double& colOffset1, double& rowOffset2, double& colOffset2,
                                  double& x, double& y, double& width, double& height) const {
  const TsImage img = GetImage(index);  // raises for a bad index
  const TsSizeUnits units = Units();
  row1 = img.Row;
  col1 = img.Col;
  colOffset1 = img.OffsetX;
  rowOffset1 = img.OffsetY;
  width = height = 0.0;
  if (Workbook && img.Index >= 0 && img.Index < Workbook->GetEmbeddedObjCount()) {
    const TsEmbeddedObj* obj = Workbook->GetEmbeddedObj(img.Index);
    width = obj->ImageWidth * img.ScaleX;
    height = obj->ImageHeight * img.ScaleY;
  }
  // The distance from the sheet's left edge: all columns before the anchor plus the offset inside
  // it. The vertical position is summed in the same way.
  x = img.OffsetX;
  for (uint32_t c = 0; c < col1 && c < kMaxImageWalk; ++c) x += GetColWidth(c, units);
  y = img.OffsetY;
  for (uint32_t r = 0; r < row1 && r < kMaxImageWalk; ++r) y += CalcRowHeight(r);

  // A walk from the anchor until the summed lengths pass the size: the far cell and the part
  // of it the image covers.
  auto walk = [](uint32_t first, auto length, double start, double size, bool strict,
                 uint32_t& last, double& offset) {
    // Starts at minus the anchor offset, as that part of the first cell is not covered. Offset 10,
    // cells of 50 and size 100 give the sums 40, 90 and 140, so the image ends in the third cell.
    double sum = start;
    uint32_t i = first;
    for (uint32_t n = 0; n < kMaxImageWalk; ++n, ++i) {
      const double len = length(i);
      sum += len;
      // Decides where an image ending exactly on a border belongs. With cells of 50, size 100 and
      // no offset, the strict test gives the third cell with offset 0, the other the second cell
      // with offset 50.
      if (strict ? sum > size : sum >= size) {
        last = i;
        // The overshoot is taken off the cell's length: in the case of the sums 40, 90 and 140
        // that is 50 - (140 - 100) = 10.
        offset = len - (sum - size);
        return;
      }
    }
    // The walk ran into its limit, for instance over cells of length zero. The offset keeps the
    // value the caller gave it.
    last = i;
  };
  col2 = col1;
  row2 = row1;
  colOffset2 = colOffset1;
  rowOffset2 = rowOffset1;
  if (usePixels) {
    auto px = [this, units](double v) { return PtsToPx(Convert(v, units, suPoints), 96); };
    // The cast drops fractions of a pixel before the way back through points to the sheet's units.
    auto back = [this, units](double pixels) {
      return Convert(PxToPts(static_cast<int>(pixels), 96), suPoints, units);
    };
    double off = 0.0;
    walk(col1, [&](uint32_t c) { return static_cast<double>(px(GetColWidth(c, units))); },
         -px(colOffset1), px(width), true, col2, off);
    colOffset2 = back(off);
    off = 0.0;
    walk(row1, [&](uint32_t r) { return static_cast<double>(px(CalcRowHeight(r))); },
         -px(rowOffset1), px(height), true, row2, off);
    rowOffset2 = back(off);
  } else {
    walk(row1, [this](uint32_t r) { return static_cast<double>(CalcRowHeight(r)); },
         -rowOffset1, height, false, row2, rowOffset2);
  }
}

}  // namespace orla
