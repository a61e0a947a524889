// BIFF8 writer: the worksheet substreams (record order, text cells, window, hyperlinks, merged
// ranges) and the virtual-mode cell walk.
#include <algorithm>
#include <cctype>
#include <variant>

#include "orla/base/text.h"
#include "orla/formats/biff/biff8_autofilter.h"
#include "orla/formats/biff/biff8_writer.h"
#include "orla/io/codepage.h"
#include "orla/model/addresses.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"

namespace orla {

namespace {

// Low byte first; bits above the 16th are dropped without notice, so 0x12345 goes out as 45 23.
// Callers must bring rows and columns within the format's range beforehand, as WriteHyperlinks
// does.
void PutU16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so 0xDEADFFFF goes out as FF FF AD DE.
void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
// A class id in its binary layout: u32, u16, u16 little-endian, then eight bytes in order.
void PutGUID(std::string& out, uint32_t a, uint16_t b, uint16_t c, std::initializer_list<int> d) {
  PutU32(out, a);
  PutU16(out, b);
  PutU16(out, c);
  for (int x : d) out.push_back(static_cast<char>(x));
}
// The scheme of a URI ("https" of "https://..."), empty without one. One letter before ":"
// is a drive letter, not a scheme.
std::string UriScheme(std::string_view s) {
  size_t colon = s.find(':');
  // A colon at index 1 is the drive letter of "C:\a.xls", one at index 0 has nothing before it;
  // neither gives a scheme.
  if (colon == std::string_view::npos || colon < 2) return {};
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return {};
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    // A space, slash or other character before the colon means that the colon belongs to a path or
    // plain text, so "my file:1" has no scheme.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  // Lower case lets WriteHyperlink compare with "file" directly, however the target was typed.
  return AsciiLower(std::string(s.substr(0, colon)));
}

}  // namespace

// Style ranges as BLANK records with their XF where no cell is, bounded so that a huge range
// cannot blow the file up; what is left out is logged.
void TsSpreadBIFF8Writer::WriteStyleRanges(TStream& stream, TsWorksheet* sheet) {
  // The bound is 1,048,576 blanks a sheet, as the count starts again with each call.
  constexpr uint64_t kMaxStyledEmptyCells = uint64_t{1} << 20;
  uint64_t written = 0;
  bool cut = false;
  TsScratchCell blank(sheet);
  for (const auto& [col, runs] : sheet->StyleRanges.Columns()) {
    // Leaving the loop instead of skipping the column relies on the columns coming in ascending
    // order.
    if (col >= FLimitations.MaxColCount || cut) break;
    for (const TsStyleRanges::TRun& run : runs) {
      // A run that reaches past the format's rows ends at the last one; a run that starts past
      // them writes nothing.
      const uint64_t last = std::min<uint64_t>(run.Last, uint64_t{FLimitations.MaxRowCount} - 1);
      for (uint64_t r = run.First; r <= last && !cut; ++r) {
        // A stored cell has its own record from WriteCellsToStream, so a BLANK here would be a
        // second record for the same position.
        if (sheet->FindCell(static_cast<uint32_t>(r), col)) continue;
        // Only positions without a cell count. The one after the last allowed sets cut, which also
        // ends the remaining runs and columns.
        if (written++ >= kMaxStyledEmptyCells) {
          cut = true;
          break;
        }
        blank->FormatIndex = run.FormatIndex;
        WriteBlank(stream, static_cast<uint32_t>(r), col, blank.get());
      }
    }
  }
  if (cut)
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": styled empty cells beyond %d were not written.",
                              {sheet->Name(), static_cast<int64_t>(kMaxStyledEmptyCells)});
}

// Writes one worksheet substream into FBuffer, from BOF to EOF. The calls stand in the order of
// the records in the file, so moving one moves its records: settings and columns come before the
// cells, drawings after them, then the window, links, merged ranges and the rest.
void TsSpreadBIFF8Writer::WriteSheet(TsWorksheet* sheet) {
  FWorksheet = sheet;
  WriteBOF(0x0010);
  WriteIndex();
  WriteSheetPageSettings(sheet);
  WriteSheetProtection(sheet);
  WriteBiffGuts(FBuffer, *sheet);
  WriteDefaultColWidth(sheet);
  WriteColInfos(sheet);
  if (const TsAutoFilter* af = SheetAutoFilter(FWorkbook->GetWorksheetIndex(sheet)))
    WriteBiffAutoFilter(FBuffer, *FWorkbook, *sheet, *af);
  WriteDimensions(sheet);
  // Cells come from the virtual walk only with a handler and both counts above zero; otherwise the
  // stored cells and the style ranges are written.
  if (FVirtual && sheet->OnWriteCellData && sheet->VirtualRowCount > 0 &&
      sheet->VirtualColCount > 0) {
    // The cell writers take a stream by signature, but WriteLabel, for one, ignores it and appends
    // to FBuffer. Nothing here reads the dummy afterwards.
    TMemoryStream dummy;
    WriteVirtualCells(dummy, sheet);
  } else {
    WriteRows(sheet);
    TMemoryStream dummy;
    WriteCellsToStream(dummy, sheet->Cells);
    WriteStyleRanges(dummy, sheet);
  }
  WriteSheetComments(sheet);
  WriteWindow2(sheet);
  WriteSCLRecord(sheet);
  uint8_t pane = 3;
  WritePane(sheet, pane);
  WriteSelection(sheet, pane);
  WriteHyperlinks(sheet);
  WriteMergedCells(sheet);
  WriteConditionalFormats(sheet);
  WriteDataValidations(sheet);
  WriteCodeName(sheet->CodeName);
  WriteSheetExt(sheet);
  WriteEOF();
}

// The tab colour: the nearest palette colour for readers of the short form, and the colour
// itself in the long form.
void TsSpreadBIFF8Writer::WriteSheetExt(const TsWorksheet* sheet) {
  // A value above 24 bits is no RGB colour, and such a sheet gets no record.
  if (sheet->TabColor > 0xFFFFFF) return;
  FBuffer.Header(0x0862, 40);
  FBuffer.U16(0x0862);  // the future-record header: its id, no flags, 8 reserved bytes
  FBuffer.Zeros(10);
  // 0x28 is 40, the record's data size again: 2 + 10 + 5 * 4 + 8.
  FBuffer.U32(0x28);
  const uint16_t icv = PaletteIndex(sheet->TabColor);
  FBuffer.U32(icv & 0x7F);
  FBuffer.U32(icv & 0x7F);  // the optional part's index; no flags
  FBuffer.U32(2);           // an RGB colour
  FBuffer.U32(sheet->TabColor & 0xFFFFFF);
  FBuffer.Zeros(8);         // no tint
}

// The record goes out before any row is written, with all its fields zero: it gives neither a row
// range nor offsets of row blocks.
void TsSpreadBIFF8Writer::WriteIndex() {
  FBuffer.Header(INT_EXCEL_ID_INDEX, 16);
  FBuffer.Zeros(16);
}

void TsSpreadBIFF8Writer::WriteDimensions(TsWorksheet* sheet) {
  uint32_t r1, r2, c1, c2;
  GetSheetDimensions(sheet, r1, r2, c1, c2);
  FBuffer.Header(INT_EXCEL_ID_DIMENSIONS_BIFF8, 14);
  FBuffer.U32(r1);
  // The ends are exclusive: cells A1:C10 have r2 = 9 and c2 = 2 and are written as 10 and 3.
  FBuffer.U32(r2 + 1);
  FBuffer.U16(static_cast<uint16_t>(c1));
  FBuffer.U16(static_cast<uint16_t>(c2 + 1));
  FBuffer.U16(0);
}

void TsSpreadBIFF8Writer::WriteWindow2(const TsWorksheet* sheet) {
  FBuffer.Header(INT_EXCEL_ID_WINDOW2, 18);
  FBuffer.U16(Window2Flags(sheet));
  FBuffer.Zeros(12);
  FBuffer.U32(0);
}

void TsSpreadBIFF8Writer::WriteHeaderFooter(const TsWorksheet* sheet, bool isHeader) {
  const std::string& text = isHeader ? sheet->PageLayout.Headers[1] : sheet->PageLayout.Footers[1];
  if (text.empty()) return;
  bool cut;
  // ToUTF16 leaves the characters in the shared FUtf16 and returns their count in 16-bit units.
  // The bytes must be written before the next conversion replaces them.
  size_t n = ToUTF16(text, 255, cut);
  if (cut) FWorkbook->AddErrorMsg("Header/footer text has been truncated to 255 characters.");
  FBuffer.Header(isHeader ? INT_EXCEL_ID_HEADER : INT_EXCEL_ID_FOOTER,
                 static_cast<uint16_t>(3 + 2 * n));
  FBuffer.U16(static_cast<uint16_t>(n));
  FBuffer.U8(1);
  FBuffer.Bytes(FUtf16);
}

// ---------------------------------------------------------------------------------------------
// Text cells

void TsSpreadBIFF8Writer::WriteLabel(TStream&, uint32_t row, uint32_t col,
                                     const std::string& value, TCell* cell) {
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount) return;
  const uint16_t xf = CellFormatToXFIndex(cell ? cell->FormatIndex : 0);
  static const TsRichTextParams kNone;
  const TsRichTextParams& runs = cell ? cell->RichTextParams() : kNone;
  // The size is in UTF-8 bytes, not characters: 255 ASCII letters stay in the cell's own record,
  // while 100 characters of three bytes each go to the shared strings.
  if (value.size() >= 256) {
    FBuffer.Header(INT_EXCEL_ID_LABELSST, 10);
    FBuffer.U16(static_cast<uint16_t>(row));
    FBuffer.U16(static_cast<uint16_t>(col));
    FBuffer.U16(xf);
    FBuffer.U32(SharedStringIndex(value, runs));
    return;
  }
  if (value.empty()) return;
  bool cut;
  size_t n = ToUTF16(value, kBiff8MaxTextUnits, cut);
  std::vector<std::pair<uint16_t, uint16_t>> fileRuns;
  for (const TsRichTextParam& r : runs) {
    // FirstIndex counts from 1; 0 or less is taken as the start of the text.
    size_t first = r.FirstIndex > 0 ? static_cast<size_t>(r.FirstIndex - 1) : 0;
    // Runs count code points, the file counts UTF-16 units. If the first character needs a
    // surrogate pair, a run with FirstIndex 2 starts at unit 2, not 1.
    size_t unit = UTF16UnitsOfCodePoints(value, first);
    // A run at or past the end of the text formats nothing. Stopping here relies on the runs being
    // in ascending order.
    if (unit >= n) break;
    int32_t f = std::max(r.FontIndex, 0);
    // BIFF leaves out font index 4, so fonts from 4 on move up by one: 3 stays 3, 4 becomes 5. A
    // negative index becomes font 0.
    fileRuns.emplace_back(static_cast<uint16_t>(unit), static_cast<uint16_t>(f >= 4 ? f + 1 : f));
  }
  if (fileRuns.empty()) {
    FBuffer.Header(INT_EXCEL_ID_LABEL, static_cast<uint16_t>(9 + 2 * n));
  } else {
    // Nine fixed bytes, the characters, a run count and four bytes a run: five characters with two
    // runs take 9 + 10 + 2 + 8 = 29.
    FBuffer.Header(INT_EXCEL_ID_RSTRING,
                   static_cast<uint16_t>(9 + 2 * n + 2 + 4 * fileRuns.size()));
  }
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(col));
  FBuffer.U16(xf);
  FBuffer.U16(static_cast<uint16_t>(n));
  FBuffer.U8(1);
  FBuffer.Bytes(FUtf16);
  if (!fileRuns.empty()) {
    FBuffer.U16(static_cast<uint16_t>(fileRuns.size()));
    for (const auto& [first, font] : fileRuns) {
      FBuffer.U16(first);
      FBuffer.U16(font);
    }
  }
}

void TsSpreadBIFF8Writer::WriteStringRecord(const std::string& text) {
  if (text.empty()) return;
  bool cut;
  size_t n = ToUTF16(text, kBiff8MaxTextUnits, cut);
  const size_t bytes = 2 * n;
  // Both part sizes are even, so no 16-bit unit is split between records. A text of 10,000 units,
  // 20,000 bytes, goes out as 8220, 8222 and 3558 bytes.
  size_t first = std::min(bytes, kMaxRecordDataSize - 4);  // 8220: count, option byte, chars
  FBuffer.Header(INT_EXCEL_ID_STRING, static_cast<uint16_t>(3 + first));
  // The count covers the whole text, including what follows in CONTINUE records.
  FBuffer.U16(static_cast<uint16_t>(n));
  FBuffer.U8(1);
  FBuffer.Bytes(FUtf16.data(), first);
  for (size_t pos = first; pos < bytes;) {
    size_t take = std::min(bytes - pos, kMaxRecordDataSize - 2);  // 8222
    FBuffer.Header(INT_EXCEL_ID_CONTINUE, static_cast<uint16_t>(1 + take));
    // Each CONTINUE that carries on with characters starts with an option byte of its own.
    FBuffer.U8(1);
    FBuffer.Bytes(FUtf16.data() + pos, take);
    pos += take;
  }
}

void TsSpreadBIFF8Writer::WriteComment(TStream&, TCell*) {
  // The comments go together after the cells: WriteSheetComments.
}

void TsSpreadBIFF8Writer::WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) {
  // When WriteKeptFormula returns true, nothing more is written for the cell here.
  if (!cell || !cell->Worksheet() || WriteKeptFormula(row, col, cell)) return;
  TsRPNFormula formula = cell->Worksheet()->BuildRPNFormula(cell);
  // Only when the table of sheet references is full can a 3D reference lack an entry, so the
  // elements are searched just then.
  if (FExternSheetsFull) {
    for (const TsFormulaElement& e : formula) {
      if (e.ElementKind != fkCellValue3D && e.ElementKind != fkCellRef3D &&
          e.ElementKind != fkCellRange3D)
        continue;
      // A negative Sheet2 means a single sheet, looked up as a range from that sheet to itself.
      int32_t s2 = e.Sheet2 < 0 ? e.Sheet : e.Sheet2;
      if (!FExternSheets || FExternSheets->IndexOf(std::string(), e.Sheet, s2) < 0) {
        if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount) return;
        FWorkbook->AddErrorMsgFmt("The formula in cell %s is not supported by this file format: %s",
                                  {GetCellString(row, col, rfAllRel), std::string("too many sheet references")});
        // The cell goes to WriteCellValue in place of its formula, and the return keeps a formula
        // record from following.
        WriteCellValue(stream, cell);
        return;
      }
    }
  }
  WriteRPNFormula(stream, row, col, formula, cell);
}

// ---------------------------------------------------------------------------------------------
// Hyperlinks and merged cells

void TsSpreadBIFF8Writer::WriteHyperlinks(const TsWorksheet* sheet) {
  for (TsHyperlink* h : sheet->Hyperlinks.GetEnumerator()) {
    // Links outside the format's cells are skipped without a message. The check also keeps row and
    // column within the 16 bits WriteHyperlink gives them.
    if (h->Row >= FLimitations.MaxRowCount || h->Col >= FLimitations.MaxColCount) continue;
    WriteHyperlink(sheet, *h);
  }
}

void TsSpreadBIFF8Writer::WriteHyperlink(const TsWorksheet* sheet, const TsHyperlink& link) {
  const TCell* cell = sheet->FindCell(link.Row, link.Col);
  // A link needs a cell at its position, since the display text is read from it.
  if (!cell || link.Target.empty()) return;
  std::string target, location;
  SplitHyperlink(link.Target, target, location);
  std::string scheme = target.empty() ? std::string() : UriScheme(target);
  std::string fileName;
  bool isFile = false;
  if (!target.empty()) {
    // Without a scheme the target is a file name, be it a relative path or one with a drive
    // letter.
    if (scheme.empty()) {
      fileName = target;
      isFile = true;
    } else if (scheme == "file") {
      fileName = FileURIToFileName(target);
      isFile = true;
    }
  }
  const std::string display = sheet->ReadAsText(cell);
  // The bits tell the reader which parts follow: 0x01 a target, 0x02 an absolute one, 0x14 a
  // display name, 0x08 a location. A location alone gives 0x1C; a relative file with a location
  // and a different display text gives 0x01 + 0x14 + 0x08 = 0x1D.
  uint32_t flags = target.empty() ? 0x1C : 0x01;
  if (!scheme.empty()) flags |= 0x02;  // every absolute target, https included
  if (display != link.Target) flags |= 0x14;
  if (!location.empty()) flags |= 0x08;

  const auto tooLong = [&]() {
    FWorkbook->AddErrorMsgFmt(
        "The hyperlink in cell %s is too long for this file format and was not saved.",
        {GetCellString(link.Row, link.Col, rfAllRel)});
  };
  // It is built first, though it stands last in the record, because its size decides whether the
  // display name still fits.
  std::string tail;  // everything after the display name
  if (!target.empty()) {
    if (!isFile) {
      PutGUID(tail, 0x79EAC9E0, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B});
      FUtf16.clear();
      AppendUTF8AsUTF16LE(target, FUtf16);
      // A URL's length is in bytes and includes the two of its closing zero.
      PutU32(tail, static_cast<uint32_t>(FUtf16.size() + 2));
      tail += FUtf16;
      PutU16(tail, 0);
    } else {
      PutGUID(tail, 0x00000303, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46});
      PutU16(tail, 0);
      std::string ansi = ConvertUTF8ToEncoding(fileName, "cp1252");
      // The single-byte path is counted with its closing zero; the UTF-16 path further down has no
      // closing zero.
      PutU32(tail, static_cast<uint32_t>(ansi.size() + 1));
      tail += ansi;
      tail.push_back('\0');
      PutU32(tail, 0xDEADFFFF);
      for (int i = 0; i < 5; ++i) PutU32(tail, 0);
      FUtf16.clear();
      AppendUTF8AsUTF16LE(fileName, FUtf16);
      // The outer size takes in the inner size field and the key after it: five characters give 10
      // + 6 = 16 here and 10 in the next field.
      PutU32(tail, static_cast<uint32_t>(FUtf16.size() + 6));
      PutU32(tail, static_cast<uint32_t>(FUtf16.size()));
      PutU16(tail, 3);
      tail += FUtf16;
    }
  }
  if (!location.empty()) {
    FUtf16.clear();
    AppendUTF8AsUTF16LE(location, FUtf16);
    // Unlike the URL, the location is counted in characters, closing zero included.
    PutU32(tail, static_cast<uint32_t>(FUtf16.size() / 2 + 1));
    tail += FUtf16;
    PutU16(tail, 0);
  }
  // Cell range 8, class id 16, version 4 and flags 4 make 32 bytes.
  const size_t fixed = 8 + 16 + 4 + 4;
  // Target and location cannot be left out, so a link too long even without its display name is
  // dropped whole.
  if (fixed + tail.size() > kMaxRecordDataSize) {
    tooLong();
    return;
  }
  std::string displayBytes;
  if ((flags & 0x14) == 0x14) {
    FUtf16.clear();
    AppendUTF8AsUTF16LE(display, FUtf16);
    PutU32(displayBytes, static_cast<uint32_t>(FUtf16.size() / 2 + 1));
    displayBytes += FUtf16;
    PutU16(displayBytes, 0);
    if (fixed + displayBytes.size() + tail.size() > kMaxRecordDataSize) {
      // Without its display name the link still fits.
      displayBytes.clear();
      // The bits must go together with the bytes, or a reader would take the start of the tail for
      // a display name.
      flags &= ~uint32_t{0x14};
    }
  }
  std::string body;
  // First and last row, then first and last column: the link covers one cell.
  PutU16(body, link.Row);
  PutU16(body, link.Row);
  PutU16(body, link.Col);
  PutU16(body, link.Col);
  PutGUID(body, 0x79EAC9D0, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B});
  PutU32(body, 2);
  PutU32(body, flags);
  body += displayBytes;
  body += tail;
  FBuffer.Header(INT_EXCEL_ID_HLINK, static_cast<uint16_t>(body.size()));
  FBuffer.Bytes(body);

  if (!link.Tooltip.empty()) {
    FUtf16.clear();
    AppendUTF8AsUTF16LE(link.Tooltip, FUtf16);
    // Ten bytes are the record id and the cell range, the last two the closing zero.
    size_t size = 10 + FUtf16.size() + 2;
    if (size > kMaxRecordDataSize) {
      tooLong();
      return;
    }
    FBuffer.Header(INT_EXCEL_ID_HLINKTOOLTIP, static_cast<uint16_t>(size));
    FBuffer.U16(0x0800);
    FBuffer.U16(static_cast<uint16_t>(link.Row));
    FBuffer.U16(static_cast<uint16_t>(link.Row));
    FBuffer.U16(static_cast<uint16_t>(link.Col));
    FBuffer.U16(static_cast<uint16_t>(link.Col));
    FBuffer.Bytes(FUtf16);
    FBuffer.U16(0);
  }
}

void TsSpreadBIFF8Writer::WriteMergedCells(const TsWorksheet* sheet) {
  std::vector<const TsCellRange*> ranges;
  for (TsCellRange* r : sheet->MergedCells.GetEnumerator())
    if (r->Row1 < FLimitations.MaxRowCount && r->Col1 < FLimitations.MaxColCount)
      ranges.push_back(r);
  // 1026 ranges take 2 + 8 * 1026 = 8210 bytes and fit one record. 2000 ranges become records of
  // 1026 and 974; without ranges no record is written.
  constexpr size_t kPerRecord = 1026;
  for (size_t i = 0; i < ranges.size(); i += kPerRecord) {
    size_t n = std::min(kPerRecord, ranges.size() - i);
    FBuffer.Header(INT_EXCEL_ID_MERGEDCELLS, static_cast<uint16_t>(2 + 8 * n));
    FBuffer.U16(static_cast<uint16_t>(n));
    for (size_t k = i; k < i + n; ++k) {
      const TsCellRange& r = *ranges[k];
      FBuffer.U16(static_cast<uint16_t>(r.Row1));
      // A range that starts inside but ends outside is cut at the edge: with 65,536 rows, a Row2
      // of 99,999 is written as 65,535.
      FBuffer.U16(static_cast<uint16_t>(std::min(r.Row2, FLimitations.MaxRowCount - 1)));
      FBuffer.U16(static_cast<uint16_t>(r.Col1));
      FBuffer.U16(static_cast<uint16_t>(std::min(r.Col2, FLimitations.MaxColCount - 1)));
    }
  }
}

}  // namespace orla
