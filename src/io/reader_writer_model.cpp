// The parts of the reader and writer bases that ask the workbook.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "orla/base/text.h"
#include "orla/io/reader_writer.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

// The position arrives as 64-bit values so that a reader can pass on whatever it computed from the
// file before anything is narrowed. With the limits of 1048576 rows and 16384 columns, row 1048575
// and column 16383 are the last ones accepted. The sheet pointer serves as the key of the log-once
// list, and it is recorded even when there is no workbook to log to.
bool TsCustomSpreadReader::CellInSheetLimits(TsWorksheet* sheet, uint64_t row, uint64_t col) {
  if (row < kReadMaxRows && col < kReadMaxCols) return true;
  if (std::find(FLimitLogged.begin(), FLimitLogged.end(), sheet) == FLimitLogged.end()) {
    FLimitLogged.push_back(sheet);
    if (FWorkbook)
      FWorkbook->AddErrorMsgFmt("Cells outside the sheet limits were skipped in sheet \"%s\".",
                                {sheet ? sheet->GetName() : std::string()});
  }
  return false;
}

// Checking before the casts is what keeps them lossless: row 4294967296 narrowed first would turn
// into row 0 and land on an existing row. Callers must expect nullptr and go on with the next
// cell.
TCell* TsCustomSpreadReader::AddReadCell(TsWorksheet* sheet, uint64_t row, uint64_t col) {
  if (!CellInSheetLimits(sheet, row, col)) return nullptr;
  return sheet->AddCell(static_cast<uint32_t>(row), static_cast<uint32_t>(col));
}

TCell* TsCustomSpreadReader::GetReadCell(TsWorksheet* sheet, uint64_t row, uint64_t col) {
  if (!CellInSheetLimits(sheet, row, col)) return nullptr;
  return sheet->GetCell(static_cast<uint32_t>(row), static_cast<uint32_t>(col));
}

// CutCellText shortens the local view in place, so the result still points into the caller's text
// and must not outlive it. A text within the limit returns at once and leaves the log list alone.
std::string_view TsCustomSpreadReader::CapCellText(TsWorksheet* sheet, std::string_view text) {
  if (!CutCellText(text)) return text;
  if (std::find(FCutLogged.begin(), FCutLogged.end(), sheet) == FCutLogged.end()) {
    FCutLogged.push_back(sheet);
    if (FWorkbook)
      FWorkbook->AddErrorMsgFmt("Texts longer than %d characters were cut in sheet \"%s\".",
                                {static_cast<int>(kMaxCellTextChars),
                                 sheet ? sheet->GetName() : std::string()});
  }
  return text;
}

TsWorkbookOptions TsBasicSpreadReaderWriter::WorkbookOptions() const {
  return FWorkbook ? FWorkbook->Options : TsWorkbookOptions{};
}

// Both conditions are needed: with the option but no handler, or a handler but no option, the
// result is false.
bool TsCustomSpreadReader::WorkbookIsVirtual() const {
  return FWorkbook && FWorkbook->Options.Contains(boVirtualMode) &&
         static_cast<bool>(FWorkbook->OnReadCellData);
}

// The sheet being written takes precedence; the cell's own sheet is asked only while FWorksheet is
// null. The comment is looked up by row and column in the sheet's store, and the emptiness test
// spares that look-up for every cell of a sheet without comments.
bool TsCustomSpreadWriter::CellHasComment(const TCell* cell) const {
  if (!cell) return false;
  const TsWorksheet* sheet = FWorksheet ? FWorksheet : cell->Worksheet();
  if (!sheet || sheet->Comments.IsEmpty()) return false;
  // A comment without text is still one: the writers keep it.
  return sheet->Comments.FindComment(cell->Row, cell->Col) != nullptr;
}

void TsBasicSpreadWriter::CheckLimitations() {
  if (!FWorkbook) return;
  uint32_t lastRow = 0, lastCol = 0;
  FWorkbook->GetLastRowColIndex(lastRow, lastCol);
  // lastRow is a zero-based index, hence the >=: with a limit of 65536, index 65535 fits and index
  // 65536 is reported as 65537 rows. The sum is made in 64 bits because the largest 32-bit index
  // plus one would wrap to 0.
  if (lastRow >= FLimitations.MaxRowCount)
    FWorkbook->AddErrorMsg("This workbook contains " + std::to_string(uint64_t{lastRow} + 1) +
                           " rows, but the selected file format does not support more than " +
                           std::to_string(FLimitations.MaxRowCount) + " rows.");
  if (lastCol >= FLimitations.MaxColCount)
    FWorkbook->AddErrorMsg("This workbook contains " + std::to_string(uint64_t{lastCol} + 1) +
                           " columns, but the selected file format does not support more than " +
                           std::to_string(FLimitations.MaxColCount) + " columns.");
  // Unlike the two checks above, a name that is too long ends the save with an exception, at the
  // first such sheet. Rows and columns are checked earlier, so their lines are already in the log
  // by then.
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    const std::string& name = FWorkbook->GetWorksheetByIndex(i)->Name();
    if (Utf8Length(name) > FLimitations.MaxSheetNameLength)
      throw std::runtime_error("File cannot be written because the name of worksheet \"" + name +
                               "\" is too long (max " +
                               std::to_string(FLimitations.MaxSheetNameLength) + " characters).");
  }
}

// All four results are inclusive zero-based indexes. A null or empty sheet gives 0 to 0 in both
// directions, which is also what a sheet with only its first cell gives, so callers cannot tell
// these apart from the range alone.
void TsCustomSpreadWriter::GetSheetDimensions(TsWorksheet* sheet, uint32_t& firstRow,
                                              uint32_t& lastRow, uint32_t& firstCol,
                                              uint32_t& lastCol) {
  firstRow = lastRow = firstCol = lastCol = 0;
  if (!sheet) return;
  if (FWorkbook && FWorkbook->Options.Contains(boVirtualMode)) {
    // In virtual mode the range starts at 0 and comes from the declared counts, not from stored
    // cells. The test for 0 keeps the unsigned subtraction from wrapping to the largest index.
    lastRow = sheet->VirtualRowCount > 0 ? sheet->VirtualRowCount - 1 : 0;
    lastCol = sheet->VirtualColCount > 0 ? sheet->VirtualColCount - 1 : 0;
  } else {
    if (FWorkbook) FWorkbook->UpdateCaches();
    firstRow = sheet->GetFirstRowIndex();
    firstCol = sheet->GetFirstColIndex();
    if (firstRow == ROWCOL_NONE) firstRow = 0;
    if (firstCol == ROWCOL_NONE) firstCol = 0;
    lastRow = sheet->GetLastRowIndex();
    lastCol = sheet->GetLastColIndex();
    if (lastRow == ROWCOL_NONE) lastRow = 0;
    if (lastCol == ROWCOL_NONE) lastCol = 0;
  }
  // Clipping applies to the first indexes as well, so the range never ends before it starts: with
  // 65536 rows allowed, a sheet used from row 70000 to 80000 comes out as 65535 to 65535.
  const uint32_t maxCol = FLimitations.MaxColCount > 0 ? FLimitations.MaxColCount - 1 : 0;
  const uint32_t maxRow = FLimitations.MaxRowCount > 0 ? FLimitations.MaxRowCount - 1 : 0;
  if (firstCol > maxCol) firstCol = maxCol;
  if (lastCol > maxCol) lastCol = maxCol;
  if (firstRow > maxRow) firstRow = maxRow;
  if (lastRow > maxRow) lastRow = maxRow;
}

// Entries are only appended, so the indexes of those already listed, which serve as ids, stay as
// they are. The look-up set holds each listed text both as written and in stored form: with
// "d-mmm-yy" listed, the workbook's D"-"MMM"-"YY is found and not added again.
void TsCustomSpreadWriter::ListAllNumFormats() {
  if (!FWorkbook) return;
  // One hashed look-up per format: thousands of formats must not cost their square.
  absl::flat_hash_set<std::string> have;
  for (const std::string& f : FNumFormatList) have.insert(AsciiLower(f));
  for (const std::string& f : FNumFormatList)
    if (!f.empty()) have.insert(StoredNumFormatKey(f));
  for (int32_t i = 0; i < FWorkbook->GetNumberFormatCount(); ++i) {
    const TsNumFormatParams* params = FWorkbook->GetNumberFormat(i);
    if (!params) continue;
    std::string s = params->GetNumFormatStr();
    // The insert succeeds just for the first text of a given lower-case form, so formats that
    // differ only in ASCII case share one entry, in the spelling met first.
    if (have.insert(AsciiLower(s)).second) FNumFormatList.push_back(std::move(s));
  }
}

// Parsing the text and building it again from its sections brings different spellings of one
// format to the same key. The parser works with the workbook's format settings, or with the
// defaults when there is no workbook.
std::string TsCustomSpreadWriter::StoredNumFormatKey(const std::string& format) const {
  TsNumFormatParser parser(format, FWorkbook ? FWorkbook->FormatSettings : DefaultFormatSettings());
  return AsciiLower(SectionsToFormatString(parser.Sections()));
}

// Element i of the result belongs to the workbook's number format i. A 0 stands both for "not
// found" and for a match with list entry 0. try_emplace keeps the first id stored under a key, so
// of several equal texts the lowest index wins.
std::vector<int32_t> TsCustomSpreadWriter::NumFormatIdsOfWorkbook() const {
  std::vector<int32_t> result;
  if (!FWorkbook) return result;
  absl::flat_hash_map<std::string, int32_t> ids;
  for (size_t i = 0; i < FNumFormatList.size(); ++i)
    if (!FNumFormatList[i].empty())
      ids.try_emplace(AsciiLower(FNumFormatList[i]), static_cast<int32_t>(i));
  // The stored forms second: a text written the same way wins over one that only reads alike.
  for (size_t i = 0; i < FNumFormatList.size(); ++i)
    if (!FNumFormatList[i].empty())
      ids.try_emplace(StoredNumFormatKey(FNumFormatList[i]), static_cast<int32_t>(i));
  const int32_t n = FWorkbook->GetNumberFormatCount();
  result.assign(static_cast<size_t>(std::max(n, 0)), 0);
  for (int32_t i = 0; i < n; ++i) {
    const TsNumFormatParams* p = FWorkbook->GetNumberFormat(i);
    if (!p) continue;
    auto it = ids.find(AsciiLower(p->GetNumFormatStr()));
    if (it != ids.end()) result[static_cast<size_t>(i)] = it->second;
  }
  return result;
}

void TsCustomSpreadWriter::WriteCellsToStream(TStream& stream, const TsCells& cells) {
  for (TCell* cell : cells.GetEnumerator()) WriteCellToStream(stream, cell);
}

// Works in two stages: a record for every possible column is first trimmed from the right, then,
// if the remaining widths agree, that width becomes the sheet's default and records that hold
// nothing else go. cols refers to the sheet's live records, so its size and last element change
// with each RemoveCol.
void TsCustomSpreadReader::FixCols(TsWorksheet* sheet) {
  if (!sheet) return;
  constexpr float kEps = 0.001f;
  const auto& cols = sheet->ColRecords();
  // A record of the default kind has no width of its own.
  auto width = [sheet](const TCol& c) { return c.ColWidthType == cwtDefault ? sheet->DefaultColWidth : c.Width; };
  if (cols.size() == FLimitations.MaxColCount && !cols.empty()) {
    // Taken as a value before the loop, because the record it comes from may be the first one
    // removed.
    const float w = width(cols.rbegin()->second);
    // Columns right of every cell are empty without searching them (a search per column
    // costs a walk of the cells).
    const uint32_t lastCol = sheet->GetLastOccupiedColIndex();
    // Trailing records that only repeat the last width, over empty visible columns.
    while (!cols.empty()) {
      const TCol& c = cols.rbegin()->second;
      if (std::fabs(width(c) - w) >= kEps || c.Hidden || c.OutlineLevel || c.Collapsed ||
          (c.Col <= lastCol && sheet->FindNextCellInCol(0, c.Col)))
        break;
      sheet->RemoveCol(c.Col);
    }
  }
  if (cols.size() < 2) return;
  const float w0 = width(cols.begin()->second);
  // One differing width ends the method before the default is touched: 20, 20 and 20.0005 count as
  // equal, while 20, 20 and 25 keep all their records.
  for (const auto& [index, c] : cols)
    if (std::fabs(width(c) - w0) >= kEps) return;
  sheet->WriteDefaultColWidth(w0, FWorkbook ? FWorkbook->Units : suMillimeters);
  // The indexes are collected first because RemoveCol changes the container being walked. Records
  // with a format, a hidden or collapsed flag or an outline level stay, since the default width
  // cannot express those.
  std::vector<uint32_t> drop;
  for (auto it = cols.rbegin(); it != cols.rend(); ++it)
    if (it->second.FormatIndex == 0 && !it->second.Hidden && it->second.OutlineLevel == 0 &&
        !it->second.Collapsed)
      drop.push_back(it->first);
  for (uint32_t c : drop) sheet->RemoveCol(c);
}

void TsCustomSpreadReader::FixRows(TsWorksheet* sheet) {
  if (!sheet) return;
  constexpr float kEps = 0.001f;
  const auto& rows = sheet->RowRecords();
  if (rows.size() < 2) return;
  // A record that only carries a format or the hidden flag has no height of its own (its
  // Height is 0): a default made from it hides every row.
  const float h = rows.begin()->second.Height;
  for (const auto& [index, r] : rows)
    if (r.RowHeightType == rhtDefault || std::fabs(r.Height - h) > kEps) return;
  if (h <= 0) return;
  const TsSizeUnits units = FWorkbook ? FWorkbook->Units : suMillimeters;
  // Occupied rows after the last record show the default height, so a new default would resize
  // them. With records for rows 0 to 9 at height 8, cells down to row 20 and a default of 5,
  // nothing is changed; if the default were already 8, the method would go on.
  if (rows.rbegin()->first != sheet->GetLastOccupiedRowIndex() &&
      std::fabs(h - sheet->GetDefaultRowHeight(units)) > kEps)
    return;
  sheet->WriteDefaultRowHeight(h, units);
  std::vector<uint32_t> drop;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (it->second.FormatIndex == 0 && !it->second.Hidden && it->second.OutlineLevel == 0 &&
        !it->second.Collapsed)
      drop.push_back(it->first);
  for (uint32_t r : drop) sheet->RemoveRow(r);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TStream> CreateTempStream(TsWorkbookOptions options, const std::string& prefix) {
  // The file stream is tested first and therefore wins when both options are set. With neither,
  // the part is held in memory and the prefix is not used.
  if (options.Contains(boFileStream)) {
    std::string name;
    int fd = CreateUniqueTempFile(prefix, name);
    return std::make_unique<TFileStream>(fd, name, fmCreate);
  }
  if (options.Contains(boBufStream)) {
    std::string name;
    int fd = CreateUniqueTempFile(prefix, name);
    ::close(fd);
    // The name is reserved on the disk; the buffered stream reopens it when it first spills.
    return std::make_unique<TBufStream>(name, false);
  }
  return std::make_unique<TMemoryStream>();
}

std::unique_ptr<TStream> CreateTempStream(const TsWorkbook& workbook, const std::string& prefix) {
  return CreateTempStream(workbook.Options, prefix);
}

void SetCellNumberFormat(TsWorkbook* wb, TCell* cell, TsNumberFormat kind,
                         const std::string& code) {
  // A copy of the cell's present format is changed and added, so its other settings carry over and
  // cells sharing the old index keep their look. Both pointers must be valid.
  TsCellFormat fmt = wb->GetCellFormat(cell->FormatIndex);
  fmt.NumberFormat = kind;
  fmt.NumberFormatStr = code;
  fmt.NumberFormatIndex = wb->AddNumberFormat(code);
  if (kind == nfGeneral)
    fmt.UsedFormattingFields.Exclude(uffNumberFormat);
  else
    fmt.UsedFormattingFields.Include(uffNumberFormat);
  cell->FormatIndex = wb->AddCellFormat(fmt);
}

}  // namespace orla
