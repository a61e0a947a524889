// BIFF5 writer: the worksheet substreams (record order, text cells, formula results, window)
// and the sheet references of 3D formula tokens.
#include "orla/formats/biff/biff5_writer.h"
#include "orla/formats/biff/biff8_extern.h"

#include "orla/formats/biff/biff5_records.h"
#include "orla/io/codepage.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"

namespace orla {

// FWorksheet has to be set before anything else, because WriteRPNSheetIndex uses it to find the
// extern sheet list that 3D tokens count into.
void TsSpreadBIFF5Writer::WriteSheet(TsWorksheet* sheet) {
  FWorksheet = sheet;
  WriteBOF(0x0000, kBiff5SubstreamWorksheet);
  WriteIndex();
  WriteSheetPageSettings(sheet);
  WriteLocalExternSheets(sheet);
  WriteSheetProtection(sheet);
  WriteDefaultColWidth(sheet);
  WriteColInfos(sheet);
  WriteDimensions(sheet);
  WriteWindow2(sheet);
  WriteSCLRecord(sheet);
  uint8_t pane = 3;
  WritePane(sheet, pane);
  WriteSelection(sheet, pane);
  // The cell writers take a stream by their signature, but the records written here go to FBuffer;
  // WriteLabel does not even name its stream parameter.
  TMemoryStream dummy;
  // In virtual mode the cells come from WriteVirtualCells instead of sheet->Cells, and no row
  // records are written here.
  if (FWorkbook->Options.Contains(boVirtualMode)) {
    WriteVirtualCells(dummy, sheet);
  } else {
    WriteRows(sheet);
    WriteCellsToStream(dummy, sheet->Cells);
  }
  WriteEOF();
}

void TsSpreadBIFF5Writer::WriteIndex() {
  FBuffer.Header(INT_EXCEL_ID_INDEX, 12);
  FBuffer.U32(0);
  FBuffer.U16(0);
  FBuffer.U16(33);
  FBuffer.U32(0);
}

void TsSpreadBIFF5Writer::WriteDimensions(TsWorksheet* sheet) {
  uint32_t r1, r2, c1, c2;
  GetSheetDimensions(sheet, r1, r2, c1, c2);
  FBuffer.Header(INT_EXCEL_ID_DIMENSIONS_BIFF5, 10);
  FBuffer.U16(static_cast<uint16_t>(r1));
  // Last row and last column are stored one past the end: A1:C10 gives rows 0 and 10, columns 0
  // and 3. The test keeps row 65535 from wrapping round to 0 in 16 bits.
  FBuffer.U16(static_cast<uint16_t>(r2 >= 65535 ? 0xFFFF : r2 + 1));
  FBuffer.U16(static_cast<uint16_t>(c1));
  FBuffer.U16(static_cast<uint16_t>(c2 + 1));
  FBuffer.U16(0);
}

void TsSpreadBIFF5Writer::WriteWindow2(const TsWorksheet* sheet) {
  FBuffer.Header(INT_EXCEL_ID_WINDOW2, 10);
  FBuffer.U16(Window2Flags(sheet));
  FBuffer.U16(0);
  FBuffer.U16(0);
  FBuffer.U32(0);
}

// ---------------------------------------------------------------------------------------------
// Text cells and formula results

std::string TsSpreadBIFF5Writer::CellTextBytes(std::string_view utf8, uint32_t row, uint32_t col) {
  // Owns the text that utf8 points to after a line-ending fix, so it has to live until the last
  // conversion below.
  std::string fixed;
  if (utf8.find('\r') != std::string_view::npos) {
    fixed = FixLineEnding(utf8);
    utf8 = fixed;
  }
  bool replaced = false;
  // Replacements are noted for the whole text, including characters that the cut below then
  // removes. One cell can therefore log both messages.
  std::string bytes = ConvertUTF8ToEncoding(utf8, FCodePage, &replaced);
  if (replaced)
    FWorkbook->AddErrorMsgFmt(
        "Characters not available in code page %s were replaced by \"?\" in cell %s.",
        {FCodePage, GetCellString(row, col, rfAllRel)});
  // The limit counts code-page bytes, not UTF-8: 200 "é" fit in cp1252, 300 are cut to 255. The
  // cut text is converted afresh from the UTF-8, with line endings already fixed.
  if (bytes.size() > 255) {
    bytes = ConvertToCodePage(utf8, 255);
    FWorkbook->AddErrorMsgFmt(
        "Text value exceeds the %d character limit in cell %s and has been truncated.",
        {int32_t{255}, GetCellString(row, col, rfAllRel)});
  }
  return bytes;
}

void TsSpreadBIFF5Writer::WriteLabel(TStream&, uint32_t row, uint32_t col,
                                     const std::string& value, TCell* cell) {
  // Cells outside the grid are left out without a log line. Row index 16383 is the last one
  // written.
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount) return;
  if (value.empty()) return;
  // Short ASCII text without CR is its own code-page form: no conversion, no copy.
  bool plain = value.size() <= 255;
  for (size_t i = 0; plain && i < value.size(); ++i)
    plain = static_cast<uint8_t>(value[i]) < 0x80 && value[i] != '\r';
  // Declared outside the condition because bytes may be a view into it until the record is
  // complete.
  std::string converted;
  if (!plain) converted = CellTextBytes(value, row, col);
  const std::string_view bytes = plain ? std::string_view(value) : std::string_view(converted);
  const size_t n = bytes.size();
  // Runs past the (possibly cut) text end the list; the count field is one byte.
  std::vector<std::pair<uint8_t, uint8_t>> runs;
  if (cell) {
    for (const TsRichTextParam& r : cell->RichTextParams()) {
      // FirstIndex counts from 1, and zero or less is taken as the start of the text. Leaving the
      // loop, instead of skipping one run, relies on the runs being sorted by position. As n is at
      // most 255, a kept position is at most 254 and fits its byte.
      size_t first = r.FirstIndex > 0 ? static_cast<size_t>(r.FirstIndex - 1) : 0;
      if (first >= n || runs.size() == 255) break;
      // A font the workbook does not have would name no FONT record.
      int32_t f = r.FontIndex > 0 && r.FontIndex < FWorkbook->GetFontCount() ? r.FontIndex : 0;
      // Font numbers in the file skip 4: fonts 0 to 3 keep their index, and workbook font 4, the
      // fifth record, is number 5.
      runs.emplace_back(static_cast<uint8_t>(first), static_cast<uint8_t>(f >= 4 ? f + 1 : f));
    }
  }
  const uint16_t xf = CellFormatToXFIndex(cell ? cell->FormatIndex : 0);
  // Four 16-bit fields make the 8. A run list adds its count byte and two bytes per run: "Hello"
  // takes 13 bytes as LABEL and 18 as RSTRING with two runs.
  if (runs.empty())
    FBuffer.Header(INT_EXCEL_ID_LABEL, static_cast<uint16_t>(8 + n));
  else
    FBuffer.Header(INT_EXCEL_ID_RSTRING, static_cast<uint16_t>(8 + n + 1 + 2 * runs.size()));
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(col));
  FBuffer.U16(xf);
  FBuffer.U16(static_cast<uint16_t>(n));
  FBuffer.Bytes(bytes);
  if (runs.empty()) return;
  FBuffer.U8(static_cast<uint8_t>(runs.size()));
  for (const auto& [first, font] : runs) {
    FBuffer.U8(first);
    FBuffer.U8(font);
  }
}

void TsSpreadBIFF5Writer::WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) {
  if (!cell || !cell->Worksheet()) return;
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount) return;
  // WriteStringRecord reads this to name the cell in its log lines. It is set around both ways of
  // writing a formula and reset after each, so that a later text is not logged under this cell.
  FFormulaCell = cell;
  const bool kept = WriteKeptFormula(row, col, cell);
  FFormulaCell = nullptr;
  if (kept) return;
  TsRPNFormula formula = cell->Worksheet()->BuildRPNFormula(cell);
  // A reference holds 14 bits of row: a cell past the last row cannot be named, and the end
  // of a range past it is the last row, which the file holds nothing beyond.
  const int32_t maxRow = static_cast<int32_t>(FLimitations.MaxRowCount) - 1;
  // The whole formula is checked before WriteRPNFormula is called, so falling back to the plain
  // value leaves no half-written record behind.
  for (TsFormulaElement& e : formula) {
    switch (e.ElementKind) {
      case fkCellRange: case fkCellRange3D:
        // In SUM(A1:A20000) the end row, index 19999, becomes 16383 and the formula is kept. The
        // fall-through then checks the start row too: SUM(A20000:A30000) starts past the limit and
        // is logged and replaced by the cell's value.
        if (e.Row2 > maxRow) e.Row2 = maxRow;
        [[fallthrough]];
      case fkCellValue: case fkCellRef: case fkCellValue3D: case fkCellRef3D:
        if (e.Row > maxRow) {
          FWorkbook->AddErrorMsgFmt(
              "The formula in cell %s is not supported by this file format: %s",
              {GetCellString(row, col, rfAllRel),
               "reference beyond row " + std::to_string(FLimitations.MaxRowCount)});
          WriteCellValue(stream, cell);
          return;
        }
        break;
      default: break;
    }
  }
  FFormulaCell = cell;
  WriteRPNFormula(stream, row, col, formula, cell);
  FFormulaCell = nullptr;
}

// An empty text gets no record. Without a formula cell the text is still cut to 255 bytes, but
// this method has no cell to log it under.
void TsSpreadBIFF5Writer::WriteStringRecord(const std::string& text) {
  if (text.empty()) return;
  const std::string bytes = FFormulaCell ? CellTextBytes(text, FFormulaCell->Row, FFormulaCell->Col)
                                         : ConvertToCodePage(text, 255);
  FBuffer.Header(INT_EXCEL_ID_STRING, static_cast<uint16_t>(2 + bytes.size()));
  FBuffer.U16(static_cast<uint16_t>(bytes.size()));
  FBuffer.Bytes(bytes);
}

std::string TsSpreadBIFF5Writer::ExternalSheetEntry(const TsFormulaElement& e) const {
  const TsExternalLinks& links = FWorkbook->ExternalLinks();
  const TsExternalDocument* doc = links.Document(e.Sheet);
  const std::string* sheet = links.SheetName(e.Sheet, e.Sheet2);
  // An empty result means that the document, its target or the sheet is unknown.
  // WriteRPNSheetIndex takes it as not found and writes nothing.
  if (!doc || doc->Target.empty() || !sheet) return {};
  return EncodeBiff5ExternalSheet(doc->Target, *sheet);
}

// Returns the number of bytes appended to the buffer, 14 = 2 + 8 + 2 + 2. When the sheet is not in
// the list it appends nothing and returns 0xFFFF for another workbook or 0xFFFE for this one, so
// these values must not be read as sizes.
uint16_t TsSpreadBIFF5Writer::WriteRPNSheetIndex(const std::string& documentName, int32_t sheet1,
                                                 int32_t sheet2) {
  // While workbook names are being written FWorksheet is null, which makes this the globals' list.
  const TsBIFFExternSheetList* list = FLinkLists.GetLocalLinks(FWorksheet);
  if (!documentName.empty()) {
    // Another workbook's sheet: the entry's 1-based position, positive (negative ones name
    // this workbook's sheets).
    const TsExternalLinks& links = FWorkbook->ExternalLinks();
    TsFormulaElement e;
    e.Sheet = links.Find(documentName);
    e.Sheet2 = sheet1;
    const std::string entry = ExternalSheetEntry(e);
    const int32_t x = list && !entry.empty() ? list->IndexOfSheet(entry) : -1;
    // The bound keeps x + 1 within 0x7FFF; a larger value would read as negative and so as a sheet
    // of this workbook.
    if (x < 0 || x >= 0x7FFF) return 0xFFFF;
    FBuffer.U16(static_cast<uint16_t>(x + 1));
    FBuffer.Zeros(8);
    FBuffer.U16(0);
    FBuffer.U16(0);
    return 14;
  }
  const TsWorksheet* first = FWorkbook->GetWorksheetByIndex(sheet1);
  // The list is searched for the first sheet alone; a span of sheets is expressed by the two index
  // fields below.
  int32_t x = list && first ? list->IndexOfSheet(first->GetName()) : -1;
  if (x < 0) return 0xFFFE;
  // A negative second sheet means a single one. With list position 2, sheet1 = 1 and sheet2 = -1,
  // the fields become 0xFFFD, 1 and 1.
  if (sheet2 < 0) sheet2 = sheet1;
  FBuffer.U16(static_cast<uint16_t>(-(x + 1)));
  FBuffer.Zeros(8);
  FBuffer.U16(static_cast<uint16_t>(sheet1));
  FBuffer.U16(static_cast<uint16_t>(sheet2));
  return 14;
}

// ---------------------------------------------------------------------------------------------
// Kept calls and DDE links

namespace {

// A 'D' or 'X' link as its extern sheet's key in FSheetLinks: kind, entry, NUL, name (the
// entry and the name apart when asked). False for another kind or a malformed link.
bool SheetLinkKey(std::string_view link, std::string& key, std::string* entry = nullptr,
                  std::string* name = nullptr) {
  if (link.empty()) return false;
  const std::string_view body = link.substr(1);
  size_t cut;
  if (link[0] == 'D') {
    // A 'D' link is split at its last 0x03, an 'X' link at its first NUL. Both parts must be
    // non-empty, and on failure key, entry and name are left untouched.
    cut = body.rfind('\x03');
    if (cut == std::string_view::npos || cut == 0 || cut + 1 >= body.size()) return false;
  } else if (link[0] == 'X') {
    cut = body.find('\0');
    if (cut == std::string_view::npos || cut == 0 || cut + 1 >= body.size()) return false;
  } else {
    return false;
  }
  // Both kinds end up in one form: 'D', "srv", 0x03, "item" becomes 'D', "srv", NUL, "item". The
  // leading kind keeps a 'D' and an 'X' link with equal texts apart.
  key.assign(1, link[0]);
  key.append(body.substr(0, cut));
  key.push_back('\0');
  key.append(body.substr(cut + 1));
  if (entry) entry->assign(body.substr(0, cut));
  if (name) name->assign(body.substr(cut + 1));
  return true;
}

}  // namespace

// Goes through the sheets of the whole workbook, because the NAME records belong to the globals
// and are written before the first sheet.
void TsSpreadBIFF5Writer::CollectFunctionNameLinks() {
  FFunctionLinks.clear();
  FFunctionLinkIndex.clear();
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    ForEachKeptLink(FWorkbook->GetWorksheetByIndex(i), [this](std::string_view link) {
      // Options (two bytes) and a name the record holds.
      if (link[0] != 'N' || link.size() < 4 || FFunctionLinks.size() >= 0x3FFF) return true;
      // The name starts at byte 3, after the kind and two option bytes. Its converted form must
      // fit a one-byte length, which WriteFunctionNameLinks relies on without testing again.
      if (ConvertToCodePage(link.substr(3)).size() > 255) return true;
      // The key is the whole link, so a name with different options gets a record for each. The 0
      // means that no NAME has been written yet; LinkTokens refuses such a link.
      if (FFunctionLinkIndex.try_emplace(std::string(link), 0).second)
        FFunctionLinks.emplace_back(link);
      return true;
    });
}

void TsSpreadBIFF5Writer::WriteFunctionNameLinks(size_t firstIndex) {
  if (firstIndex + FFunctionLinks.size() >= 0xFFFF) {
    // Name numbers are 16 bits wide. If they would run out, no function NAME is written, and the
    // empty map makes LinkTokens refuse formulas with such links.
    FFunctionLinkIndex.clear();
    return;
  }
  // As read: the options and the name; no formula.
  for (size_t k = 0; k < FFunctionLinks.size(); ++k) {
    const std::string& link = FFunctionLinks[k];
    const std::string name = ConvertToCodePage(std::string_view(link).substr(3));
    FBuffer.Header(INT_EXCEL_ID_NAME, static_cast<uint16_t>(14 + name.size()));
    // The options are put together low byte first: 0x02, 0x01 gives 0x0102. The casts to unsigned
    // keep a byte above 0x7F from setting the high bits through its sign.
    FBuffer.U16(static_cast<uint16_t>(static_cast<uint8_t>(link[1]) |
                                      (static_cast<uint8_t>(link[2]) << 8)));
    FBuffer.U8(0);
    FBuffer.U8(static_cast<uint8_t>(name.size()));
    FBuffer.U16(0);
    FBuffer.U16(0);
    FBuffer.U16(0);
    FBuffer.U32(0);
    FBuffer.Bytes(name);
    FFunctionLinkIndex[link] = static_cast<uint16_t>(firstIndex + k + 1);
  }
}

void TsSpreadBIFF5Writer::CollectSheetLinks(TsWorksheet* sheet) {
  // Cleared before the early return, so that a sheet without kept tokens does not find the links
  // of the sheet before it.
  FSheetLinks.clear();
  if (!sheet->HasFileTokens()) return;
  // The entries in the order the sheet's formulas name them, each with its names.
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
  std::map<std::string, size_t> entryIndex;
  std::string key, entry, name;
  ForEachKeptLink(sheet, [&](std::string_view link) {
    // A link already in the map is passed over, so repeated use in formulas adds no second name.
    if (!SheetLinkKey(link, key, &entry, &name) || FSheetLinks.contains(key)) return true;
    // What the records hold: a name of 255 bytes, an entry of 255.
    if (ConvertToCodePage(name).size() > 255 || ConvertToCodePage(entry).size() > 255)
      return true;
    const std::string entryKey = link[0] + entry;
    auto [it, fresh] = entryIndex.try_emplace(entryKey, entries.size());
    if (fresh) {
      if (entries.size() >= 0x3FFF) return true;
      entries.push_back({entryKey, {}});
    }
    std::vector<std::string>& names = entries[it->second].second;
    if (names.size() >= 0xFFFF) return true;
    names.push_back(name);
    // The entry's index once the list's entries before it are known.
    FSheetLinks[key] = {static_cast<uint16_t>(it->second), static_cast<uint16_t>(names.size())};
    return true;
  });
  if (entries.empty()) return;
  TsBIFFExternSheetList* list = FLinkLists.GetLocalLinks(sheet);
  // The sheet may have no list yet, since one is built beforehand only when a formula text
  // contains "!".
  if (!list) list = &FLinkLists.Add(sheet).ExternSheetList;
  const int32_t first = list->Count();
  // Positions must stay positive as signed 16-bit numbers, because LinkTokens may negate them. If
  // they would not, the map is emptied and the list stays as it was.
  if (first + entries.size() >= 0x7FFF) {
    FSheetLinks.clear();
    return;
  }
  for (auto& [entryKey, names] : entries) {
    // Appending leaves the positions of the entries already there unchanged. The first character
    // of the key is the kind, which goes into FileType instead of the text.
    list->Append(entryKey.substr(1), kBiffExternSheetRaw);
    TsBIFFExternSheet& e = list->GetItem(list->Count() - 1);
    e.FileType = static_cast<uint8_t>(entryKey[0]);
    // FSheetLinks refers to names by position and holds its own keys, so the strings can be moved
    // out.
    e.Names = std::move(names);
  }
  // Turns the 0-based place among this sheet's links into the 1-based place in the full list: with
  // 2 entries there before, the first link's entry becomes 3.
  for (auto& [k, at] : FSheetLinks) at.first = static_cast<uint16_t>(first + at.first + 1);
}

// Without patched this merely tells whether the links can be resolved; with it, the numbers are
// also written into a copy of the bytes. After false that copy may be partly patched and must not
// be used.
bool TsSpreadBIFF5Writer::LinkTokens(const TsWorksheet::TsFileTokens& t, std::string* patched) {
  if (t.Next.empty() || t.Bytes.size() < 8) return false;
  if (patched) *patched = t.Bytes;
  std::string key;
  return ForEachTokenLink(t.Next, [&](size_t at, std::string_view link) {
    // The token, after the flags, chn and size: tName's index, or tNameX's extern sheet
    // (its sign as read) and name.
    const size_t pos = 8 + at;
    if (link[0] == 'N') {
      auto it = FFunctionLinkIndex.find(std::string(link));
      // An index of 0 marks a link that was collected but got no NAME record. The size test covers
      // the token byte and 14 bytes after it, before anything is changed.
      if (it == FFunctionLinkIndex.end() || it->second == 0 || t.Bytes.size() < pos + 15)
        return false;
      if (patched) {
        (*patched)[pos + 1] = static_cast<char>(it->second & 0xFF);
        (*patched)[pos + 2] = static_cast<char>(it->second >> 8);
      }
      return true;
    }
    if (!SheetLinkKey(link, key)) return false;
    auto it = FSheetLinks.find(key);
    if (it == FSheetLinks.end() || t.Bytes.size() < pos + 25) return false;
    if (patched) {
      char* p = patched->data() + pos + 1;
      // The sign bit of the number as read is kept: entry 3 is written as 0xFFFD if the old value
      // was negative, otherwise as 3.
      const bool negative = static_cast<uint8_t>(p[1]) & 0x80;
      const uint16_t entry =
          negative ? static_cast<uint16_t>(-static_cast<int32_t>(it->second.first)) : it->second.first;
      p[0] = static_cast<char>(entry & 0xFF);
      p[1] = static_cast<char>(entry >> 8);
      // The name's number lies 10 bytes after the extern sheet's, low byte first, well inside the
      // 25 bytes tested above.
      p[10] = static_cast<char>(it->second.second & 0xFF);
      p[11] = static_cast<char>(it->second.second >> 8);
    }
    return true;
  });
}

}  // namespace orla
