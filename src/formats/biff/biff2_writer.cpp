// BIFF2 writer: record order, cells with their attribute bytes, fonts, formats, XF records,
// columns, rows, passwords and formulas with their one-byte token arrays.
#include "orla/formats/biff/biff2_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/formats/biff/biff2_records.h"
#include "orla/formula/formula.h"
#include "orla/io/codepage.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_builders.h"

namespace orla {

namespace {

// Texts with a one-byte length.
constexpr size_t kMaxShortText = 255;
// The number of built-in formats of the format list.
constexpr uint16_t kBiff2BuiltinFormats = 21;

// With the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t RoundEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// The cast matters where char is signed, as bytes from 0x80 up would be negative there and pass
// the test. An empty text counts as ASCII.
bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

}  // namespace

TsSpreadBIFF2Writer::TsSpreadBIFF2Writer(TsWorkbook* workbook) : TsSpreadBIFFWriter(workbook) {
  // The common BIFF limits go in first and the assignments below then overwrite some of them, so
  // this call has to stay ahead of them.
  InitBiff2Limitations(FLimitations);
  // Row fields of cell references hold 14 bits; files with more rows are refused or cut by
  // the programs that read BIFF2.
  FLimitations.MaxRowCount = 16384;
  FLimitations.MaxColCount = 256;
  FLimitations.MaxSheetNameLength = 31;
  FMaxRecordDataSize = 2080;
  FDateMode = DateModeOf(*workbook);
  FCodePage = "cp1252";
  FSheetIndex = 0;
  // The base constructor cannot reach this override.
  PopulatePalette(workbook);
}

TsSpreadBIFF2Writer::~TsSpreadBIFF2Writer() = default;

// Clearing first lets the method run again without doubling entries. With a null workbook the
// palette holds the built-in colours alone.
void TsSpreadBIFF2Writer::PopulatePalette(TsWorkbook* workbook) {
  FPalette.Clear();
  FPalette.AddBuiltinColors(false);
  if (workbook) FPalette.CollectFromWorkbook(*workbook);
}

// A format's position in this list is its number in the file, so the order must not change. Entry
// 0 is the empty code, which GetFormatAndFontIndex falls back to. The list has 21 entries and must
// agree with kBiff2BuiltinFormats. Currency and date codes are built from the workbook's format
// settings, so the same position can hold different text for different workbooks.
void TsSpreadBIFF2Writer::AddBuiltinNumFormats() {
  FFirstNumFormatIndex = 0;
  FNumFormatList.clear();
  const TFormatSettings& fs = FWorkbook ? FWorkbook->FormatSettings : DefaultFormatSettings();
  auto cur = [&](TsNumberFormat kind, int decimals) {
    return BuildCurrencyFormatString(kind, fs, decimals, fs.CurrencyFormat, fs.NegCurrFormat,
                                     fs.CurrencyString);
  };
  auto dt = [&](TsNumberFormat kind) { return BuildDateTimeFormatString(kind, fs); };
  FNumFormatList = {"",
                    "0",
                    "0.00",
                    "#,##0",
                    "#,##0.00",
                    cur(nfCurrency, 0),
                    cur(nfCurrencyRed, 0),
                    cur(nfCurrency, 2),
                    cur(nfCurrencyRed, 2),
                    "0%",
                    "0.00%",
                    "0.00E+00",
                    dt(nfShortDate),
                    dt(nfLongDate),
                    dt(nfDayMonth),
                    dt(nfMonthYear),
                    dt(nfShortTimeAM),
                    dt(nfLongTimeAM),
                    dt(nfShortTime),
                    dt(nfLongTime),
                    dt(nfShortDateTime)};
}

// The base class has to accept the function as well. Number 199 can pass and 200 cannot, which
// keeps the cast in WriteRPNFunc from losing bits.
bool TsSpreadBIFF2Writer::FunctionSupported(int32_t excelCode, const std::string& name) const {
  // The function number is one byte in a BIFF2 token.
  return TsSpreadBIFFWriter::FunctionSupported(excelCode, name) && excelCode < 200;
}

// ---------------------------------------------------------------------------------------------
// Entry points and record order

void TsSpreadBIFF2Writer::WriteToStream(TStream& stream, TsStreamParams) {
  // FSheetIndex picks the one sheet that is saved. A missing workbook or an index without a sheet
  // raises before anything reaches the stream; each other sheet is only reported.
  TsWorksheet* sheet = FWorkbook ? FWorkbook->GetWorksheetByIndex(FSheetIndex) : nullptr;
  if (!sheet) throw EReVuriradedozWriter("Worksheet not found.");
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    if (i != FSheetIndex)
      FWorkbook->AddErrorMsgFmt("BIFF2 files hold one worksheet: worksheet \"%s\" was not saved.",
                                {FWorkbook->GetWorksheetByIndex(i)->GetName()});
  PrepareTables(false, false, FSheetIndex);
  FBuffer.Clear();
  // About 20 bytes per cell: one growth instead of many copies.
  FBuffer.Reserve(static_cast<size_t>(
      std::min<uint64_t>(uint64_t{sheet->GetCellCount()} * 20 + 4096, uint64_t{1} << 30)));
  // The records gather in FBuffer, which is copied to the stream afterwards. WriteRPNFormula
  // depends on this, since it takes back a record by shrinking the buffer.
  WriteSheetRecords(sheet, stream);
  stream.WriteBuffer(FBuffer.Data().data(), static_cast<int64_t>(FBuffer.Size()));
}

// The order of calls matters. The number formats are written before their positions are looked up,
// and FNumFormatPos must be filled before XF records, column defaults, rows and cells, which all
// turn workbook formats into file indexes. Window and selection records follow the cells, and EOF
// closes the stream.
void TsSpreadBIFF2Writer::WriteSheetRecords(TsWorksheet* sheet, TStream& stream) {
  FWorksheet = sheet;
  WriteBOF();
  WriteCodePage(FCodePage);
  WriteDateMode();
  WritePrintHeaders(sheet);
  WritePrintGridLines(sheet);
  WriteDefaultRowHeight(sheet);
  WriteFonts();
  WriteHeaderFooter(sheet, true);
  WriteHeaderFooter(sheet, false);
  for (int m = 0; m < 4; ++m) WriteMargin(sheet, m);
  WriteFormatCount();
  WriteNumFormats();
  // Positions of the workbook's number formats in the list just written, matched as the list
  // was built.
  FNumFormatPos = NumFormatIdsOfWorkbook();
  // One flag for each workbook number format, so that a format which does not fit is reported once
  // and not for every cell that uses it.
  FNumFormatLogged.assign(FNumFormatPos.size(), false);
  // There is one sheet and one PROTECT record, so a locked workbook structure and a protected
  // sheet lead to the same record.
  if (FWorkbook->Protection.Contains(bpLockStructure) || sheet->IsProtected()) WriteProtect(true);
  WriteWindowProtect(FWorkbook->Protection.Contains(bpLockWindows));
  WriteObjectProtect(sheet);
  WritePassword(sheet);
  WriteXFRecords();
  WriteDefaultColWidth(sheet);
  WriteColWidths(sheet);
  WriteDimensions(sheet);
  WriteColumnDefaults(sheet);
  WriteRows(sheet);
  if (FWorkbook->Options.Contains(boVirtualMode))
    WriteVirtualCells(stream, sheet);
  else
    WriteCellsToStream(stream, sheet->Cells);
  WriteWindow1();
  WriteWindow2(sheet);
  uint8_t pane = 3;
  WritePane(sheet, pane);
  WriteSelections(sheet);
  WriteEOF();
}

// Record id 0x0009 with a data size of 4 is the start by which CheckFileFormat tells a BIFF2
// stream from the later generations.
void TsSpreadBIFF2Writer::WriteBOF() {
  FBuffer.Header(BIFF2_ID_BOF, 4);
  FBuffer.U16(kBiff2BOFVersion);
  FBuffer.U16(kBiff2BOFWorksheet);
}

// ---------------------------------------------------------------------------------------------
// Attributes and texts

void TsSpreadBIFF2Writer::GetFormatAndFontIndex(const TsCellFormat* format, uint8_t& numFormat,
                                                uint16_t& font) {
  // Zero stands for the General format and the default font. These values remain for a null
  // format, for fields the format does not use and for a number format that does not fit.
  numFormat = 0;
  font = 0;
  if (!format) return;
  if (format->UsedFormattingFields.Contains(uffNumberFormat) && format->NumberFormatIndex >= 0 &&
      static_cast<size_t>(format->NumberFormatIndex) < FNumFormatPos.size()) {
    const size_t i = static_cast<size_t>(format->NumberFormatIndex);
    const int32_t pos = FNumFormatPos[i];
    // Position 63 is the last one that fits. From 64 on the index stays 0 and the cell is written
    // as General.
    if (pos <= 63) {
      numFormat = static_cast<uint8_t>(pos);
    } else if (!FNumFormatLogged[i]) {
      // The field has six bits.
      FNumFormatLogged[i] = true;
      const TsNumFormatParams* p = FWorkbook->GetNumberFormat(format->NumberFormatIndex);
      FWorkbook->AddErrorMsgFmt(
          "Number format \"%s\" cannot be stored in BIFF2 and was written as General.",
          {p ? p->GetNumFormatStr() : std::string()});
    }
  }
  if (format->UsedFormattingFields.Contains(uffFont)) {
    // File font index 4 does not exist.
    const int32_t f = std::max(format->FontIndex, 0);
    // Workbook fonts 0 to 3 keep their number and later ones move up by one to step over the gap:
    // 4 becomes 5 and 5 becomes 6. The result is capped at the 16-bit maximum.
    font = static_cast<uint16_t>(std::min(f >= 4 ? f + 1 : f, 0xFFFF));
  }
}

// Builds the three bytes after row and column for ordinary cells and column defaults. They repeat
// part of what the XF says, since readers may use either.
TsSpreadBIFF2Writer::TAttributes TsSpreadBIFF2Writer::GetCellAttributes(int32_t formatIndex,
                                                                       uint16_t xf) {
  const TsCellFormat* f = FWorkbook->GetPointerToCellFormat(formatIndex);
  // 0x4F is the locked bit 0x40 plus XF index 15. Formats without any used field get this fixed
  // triple, whatever xf is.
  if (!f || f->UsedFormattingFields.Empty()) return {0x4F, 0x00, 0x00};
  uint8_t numFormat;
  uint16_t font;
  GetFormatAndFontIndex(f, numFormat, font);
  TAttributes a{};
  // Indexes from 63 up are all stored as 63, which sends the reader to the last IXFE record. With
  // XF 70, BeginCell has written an IXFE holding 70 and the field here holds 63.
  a[0] = static_cast<uint8_t>(std::min<uint16_t>(xf, uint16_t{kBiff2XFFromIXFE}));
  if (f->Protection.Contains(cpLockCell)) a[0] |= 0x40;
  if (f->Protection.Contains(cpHideFormulas)) a[0] |= 0x80;
  // Two bits of font index: other fonts are left to the XF record.
  a[1] = static_cast<uint8_t>((numFormat & 0x3F) | ((font <= 3 ? font : 0) << 6));
  a[2] = EncodeBiff2Attr3(*f);
  return a;
}

// Used for formula cells and for ROW records. Unlike GetCellAttributes it leaves the number-format
// bits at 0, so the number format is found only through the XF.
TsSpreadBIFF2Writer::TAttributes TsSpreadBIFF2Writer::GetFormulaAttributes(int32_t formatIndex,
                                                                          uint16_t xf) {
  const TsCellFormat* f = FWorkbook->GetPointerToCellFormat(formatIndex);
  if (!f || f->UsedFormattingFields.Empty()) return {0, 0, 0};
  TAttributes a{};
  a[0] = static_cast<uint8_t>(std::min<uint16_t>(xf, uint16_t{kBiff2XFFromIXFE}));
  if (f->Protection.Contains(cpLockCell)) a[0] |= 0x40;
  if (f->Protection.Contains(cpHideFormulas)) a[0] |= 0x80;
  // Fonts 0 to 3 have the same number in workbook and file, so no step over the missing index 4 is
  // needed. Others do not fit in two bits and become 0.
  const int32_t font = f->FontIndex >= 0 && f->FontIndex <= 3 ? f->FontIndex : 0;
  a[1] = static_cast<uint8_t>(font << 6);
  a[2] = EncodeBiff2Attr3(*f);
  return a;
}

// Call this before the cell's own header, because the IXFE it may write is a separate record that
// must precede the cell. XF 62 fits in the attribute byte and needs none, while 63 already does. A
// null cell is given the XF of format 0. The full index is returned, and the attribute methods do
// the capping.
uint16_t TsSpreadBIFF2Writer::BeginCell(const TCell* cell) {
  const uint16_t xf = CellFormatToXFIndex(cell ? cell->FormatIndex : 0);
  if (xf >= uint16_t{kBiff2XFFromIXFE}) WriteIXFE(xf);
  return xf;
}

void TsSpreadBIFF2Writer::WriteIXFE(uint16_t xf) {
  FBuffer.Header(BIFF2_ID_IXFE, 2);
  FBuffer.U16(xf);
}

// The head takes 7 bytes: two for the row, two for the column and three attributes. The size
// passed in covers these and the data the caller appends, so both must agree or the reader loses
// its place in the stream. The casts rely on the callers having checked the limits.
void TsSpreadBIFF2Writer::WriteCellHead(uint16_t id, uint16_t size, uint32_t row, uint32_t col,
                                        const TAttributes& attr) {
  FBuffer.Header(id, size);
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(col));
  FBuffer.Bytes(attr.data(), attr.size());
}

// The result refers to FText, which the next call overwrites, so callers must write it out before
// converting another text. Row and column serve only the messages.
const std::string& TsSpreadBIFF2Writer::CellText(const std::string& utf8, uint32_t row,
                                                 uint32_t col) {
  bool cut = false;
  if (IsAscii(utf8)) {
    // ASCII is the same in the code page: no conversion.
    cut = utf8.size() > kMaxShortText;
    FText.assign(utf8, 0, std::min(utf8.size(), kMaxShortText));
  } else {
    bool replaced = false;
    // The whole text is converted first because the limit counts code page bytes. In cp1252, 200
    // letters "é" take 200 bytes although they are 400 in UTF-8, so nothing is cut.
    FText = ConvertUTF8ToEncoding(utf8, FCodePage, &replaced);
    if (replaced)
      FWorkbook->AddErrorMsgFmt(
          "Characters not available in code page %s were replaced by \"?\" in cell %s.",
          {FCodePage, GetCellString(row, col, rfAllRel)});
    if (FText.size() > kMaxShortText) {
      cut = true;
      FText = ConvertToCodePage(utf8, kMaxShortText);
    }
  }
  if (cut)
    FWorkbook->AddErrorMsgFmt(
        "Text value exceeds the %d character limit in cell %s and has been truncated.",
        {static_cast<int32_t>(kMaxShortText), GetCellString(row, col, rfAllRel)});
  return FText;
}

// For font names and number formats, which belong to no cell. The flag limits the message to one
// for all of them, and the second conversion happens only when the first result is too long.
std::string TsSpreadBIFF2Writer::ShortText(const std::string& utf8) {
  std::string bytes = ConvertToCodePage(utf8);
  if (bytes.size() > kMaxShortText) {
    bytes = ConvertToCodePage(utf8, kMaxShortText);
    if (!FShortTextLogged) {
      FShortTextLogged = true;
      FWorkbook->AddErrorMsg("A font name or number format longer than 255 bytes was cut.");
    }
  }
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Cells

void TsSpreadBIFF2Writer::WriteBlank(TStream&, uint32_t row, uint32_t col, TCell* cell) {
  if (!InLimits(row, col)) return;
  // BeginCell must come first, as the attributes need its XF index and its IXFE may not land
  // inside this record.
  const uint16_t xf = BeginCell(cell);
  WriteCellHead(BIFF2_ID_BLANK, 7, row, col, GetCellAttributes(cell ? cell->FormatIndex : 0, xf));
}

// The two bytes after the head are the value and its kind: 0 marks a boolean and 1 an error code.
// ReadBool takes them back in this order.
void TsSpreadBIFF2Writer::WriteBoolErr(uint32_t row, uint32_t col, const TCell* cell,
                                       uint8_t value, bool isError) {
  if (!InLimits(row, col)) return;
  const uint16_t xf = BeginCell(cell);
  WriteCellHead(BIFF2_ID_BOOLERR, 9, row, col, GetCellAttributes(cell ? cell->FormatIndex : 0, xf));
  FBuffer.U8(value);
  FBuffer.U8(isError ? 1 : 0);
}

void TsSpreadBIFF2Writer::WriteNumber(TStream&, uint32_t row, uint32_t col, double value,
                                      TCell* cell) {
  if (!InLimits(row, col)) return;
  const uint16_t xf = BeginCell(cell);
  WriteCellHead(BIFF2_ID_NUMBER, 15, row, col, GetCellAttributes(cell ? cell->FormatIndex : 0, xf));
  // The value goes through the workbook's date mode first, so that dates are counted from the same
  // base that WriteDateMode announces. The 8-byte double and the 7-byte head make up the 15.
  FBuffer.F64(CellValueToSerial(*FWorkbook, cell, value, FDateMode));
}

void TsSpreadBIFF2Writer::WriteLabel(TStream&, uint32_t row, uint32_t col,
                                     const std::string& value, TCell* cell) {
  // An empty text produces no record at all, not even a BLANK.
  if (!InLimits(row, col) || value.empty()) return;
  // Line ends are only rewritten when a carriage return is present, which spares other texts a
  // copy. The temporary may vanish afterwards because the result lives in FText.
  const std::string& bytes = value.find('\r') == std::string::npos
                                 ? CellText(value, row, col)
                                 : CellText(FixLineEnding(value), row, col);
  const uint16_t xf = BeginCell(cell);
  // The 8 is the 7-byte head plus the length byte. With at most 255 characters the record stays
  // within 263 bytes.
  WriteCellHead(BIFF2_ID_LABEL, static_cast<uint16_t>(8 + bytes.size()), row, col,
                GetCellAttributes(cell ? cell->FormatIndex : 0, xf));
  FBuffer.U8(static_cast<uint8_t>(bytes.size()));
  FBuffer.Bytes(bytes);
}

// The text is cut to 255 bytes without a message, as there is no cell position to report here.
void TsSpreadBIFF2Writer::WriteStringRecord(const std::string& text) {
  std::string bytes = ConvertToCodePage(text, kMaxShortText);
  FBuffer.Header(INT_EXCEL_ID_STRING, static_cast<uint16_t>(1 + bytes.size()));
  FBuffer.U8(static_cast<uint8_t>(bytes.size()));
  FBuffer.Bytes(bytes);
}

// ---------------------------------------------------------------------------------------------
// Formulas

size_t TsSpreadBIFF2Writer::WriteRPNFunc(uint16_t code) {
  // FunctionSupported has already refused numbers of 200 and more, so the cast keeps the whole
  // value. The return value is the count of bytes written.
  FBuffer.U8(static_cast<uint8_t>(code));
  return 1;
}

// Sizes above 255 lose their high bits here and in PatchRPNTokenArraySize. WriteRPNFormula
// therefore checks the full size afterwards and discards the record when it does not fit.
size_t TsSpreadBIFF2Writer::WriteRPNTokenArraySize(uint16_t size) {
  FBuffer.U8(static_cast<uint8_t>(size));
  return 1;
}

// Overwrites one byte already in the buffer, so offset must be the position of the size byte and
// the buffer length does not change.
void TsSpreadBIFF2Writer::PatchRPNTokenArraySize(size_t offset, uint16_t size) {
  FBuffer.Data()[offset] = static_cast<char>(size & 0xFF);
}

// Tries the formula first and falls back to the plain value. Unsupported functions and references
// out of range are found before anything is written; trouble met while writing the tokens is
// undone by cutting the buffer back. Both ways end in one message that names the cell and the
// reason.
void TsSpreadBIFF2Writer::WriteRPNFormula(TStream& stream, uint32_t row, uint32_t col,
                                          const TsRPNFormula& formula, TCell* cell) {
  if (!InLimits(row, col) || formula.empty()) return;
  std::string names;
  bool supported = FormulaSupported(formula, names);
  if (supported) {
    // A reference the 14-bit row or 8-bit column field cannot hold would point elsewhere;
    // whole columns and rows end at the sheet's last row and column.
    for (const TsFormulaElement& e : formula) {
      // Only these three kinds are checked for a position; other elements such as constants and
      // functions are passed over.
      if (e.ElementKind != fkCellValue && e.ElementKind != fkCellRef &&
          e.ElementKind != fkCellRange)
        continue;
      const bool range = e.ElementKind == fkCellRange;
      // The casts to unsigned let one comparison catch negative positions too. Row 16383 is
      // accepted and 16384 refused. The start of a range must always fit, while its end may lie
      // beyond the limit for whole columns or rows.
      if (static_cast<uint32_t>(e.Row) >= FLimitations.MaxRowCount ||
          static_cast<uint32_t>(e.Col) >= FLimitations.MaxColCount ||
          (range && ((static_cast<uint32_t>(e.Row2) >= FLimitations.MaxRowCount &&
                      !IsWholeColumnRange(e.Row, e.Row2, e.RelFlags)) ||
                     (static_cast<uint32_t>(e.Col2) >= FLimitations.MaxColCount &&
                      !IsWholeRowRange(e.Col, e.Col2, e.RelFlags))))) {
        supported = false;
        names = "reference beyond the sheet limits";
        break;
      }
    }
  }
  // Taken before BeginCell, so that cutting back to this point also removes an IXFE written for
  // the cell.
  const size_t startAt = FBuffer.Size();
  if (supported) {
    const uint16_t xf = BeginCell(cell);
    // The length of the token array is not known yet, so the record is opened here and closed by
    // EndRecord with the position returned.
    const size_t recordAt = FBuffer.BeginRecord(BIFF2_ID_FORMULA);
    FBuffer.U16(static_cast<uint16_t>(row));
    FBuffer.U16(static_cast<uint16_t>(col));
    const TAttributes attr = GetFormulaAttributes(cell ? cell->FormatIndex : 0, xf);
    FBuffer.Bytes(attr.data(), attr.size());
    // The cached result goes ahead of the flag byte and the tokens, in the place where ReadFormula
    // takes its 8 bytes.
    WriteFormulaResult(cell);
    FBuffer.U8(1);
    size_t size = 0;
    std::string reason;
    // The token-array size is one byte.
    if (WriteRPNTokenArray(cell, formula, true, size, reason) && size <= 255) {
      FBuffer.EndRecord(recordAt);
      // A text result does not fit in the formula record and follows in a STRING record. It has to
      // come directly after, since the reader gives up waiting for it at the next cell record.
      if (cell && cell->ContentType == ctText && !cell->TextValue().empty()) {
        const std::string& bytes = CellText(std::string(cell->TextValue()), row, col);
        FBuffer.Header(INT_EXCEL_ID_STRING, static_cast<uint16_t>(1 + bytes.size()));
        FBuffer.U8(static_cast<uint8_t>(bytes.size()));
        FBuffer.Bytes(bytes);
      }
      return;
    }
    // Take the record (and its IXFE) back and write the value alone.
    FBuffer.Data().resize(startAt);
    // An empty reason means the tokens were written but took more than 255 bytes.
    names = reason.empty() ? "token array too long" : reason;
  }
  FWorkbook->AddErrorMsgFmt("The formula in cell %s is not supported by this file format: %s",
                            {GetCellString(row, col, rfAllRel), names});
  // The cell is written again through the ordinary value path, which writes its own IXFE if one is
  // needed. Without a cell there is no value and only the message remains.
  if (cell) WriteCellValue(stream, cell);
}

// ---------------------------------------------------------------------------------------------
// Fonts, formats, XF

void TsSpreadBIFF2Writer::WriteFonts() {
  // Fonts go out in workbook order, because XFs find them by record position.
  for (int32_t i = 0; i < FWorkbook->GetFontCount(); ++i) WriteFont(i);
}

void TsSpreadBIFF2Writer::WriteFont(int32_t index) {
  const TsFont* font = FWorkbook->GetFont(index);
  if (!font) return;
  if (font->FontName.empty()) throw EReVuriradedozWriter("Font name not specified.");
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones. Either exception ends the save.
  if (!(font->Size > 0)) throw EReVuriradedozWriter("Font size not specified.");
  const std::string name = ShortText(font->FontName);
  FBuffer.Header(INT_EXCEL_ID_FONT, static_cast<uint16_t>(5 + name.size()));
  // Twentieths of a point: 10 pt is stored as 200. Clamping keeps a huge size from wrapping into a
  // small one.
  FBuffer.U16(static_cast<uint16_t>(std::clamp<int64_t>(RoundEven(font->Size * 20.0), 0, 0xFFFF)));
  FBuffer.U16(FontOptions(*font));
  FBuffer.U8(static_cast<uint8_t>(name.size()));
  FBuffer.Bytes(name);
  // FONTCOLOR carries no font index and applies to the FONT before it, so the two records must
  // stay together.
  FBuffer.Header(BIFF2_ID_FONTCOLOR, 2);
  FBuffer.U16(PaletteIndex(font->Color));
}

// Counts the built-in formats only, so a change to the list in AddBuiltinNumFormats has to be made
// to this constant too.
void TsSpreadBIFF2Writer::WriteFormatCount() {
  FBuffer.Header(BIFF2_ID_FORMATCOUNT, 2);
  FBuffer.U16(kBiff2BuiltinFormats);
}

// The index argument is ignored: the record has no field for it, and its position among the FORMAT
// records serves as the number.
void TsSpreadBIFF2Writer::WriteFormat(const std::string& formatString, int32_t) {
  const std::string bytes = ShortText(formatString);
  FBuffer.Header(BIFF2_ID_FORMAT, static_cast<uint16_t>(1 + bytes.size()));
  FBuffer.U8(static_cast<uint8_t>(bytes.size()));
  FBuffer.Bytes(bytes);
}

// XF indexes are positions too, so one record is written for every call, even for a null format,
// which becomes locked, General and in the default font.
void TsSpreadBIFF2Writer::WriteXF(const TsCellFormat* format, int) {
  uint8_t numFormat = 0;
  uint16_t font = 0;
  GetFormatAndFontIndex(format, numFormat, font);
  // The font field is one byte, so file index 255 is the last that fits. The message appears once
  // per writer, not for each format.
  if (font > 0xFF) {
    if (!FFontIndexLogged) {
      FFontIndexLogged = true;
      FWorkbook->AddErrorMsg(
          "Cells with a font beyond the 255th cannot be stored in BIFF2 and use the default font.");
    }
    font = 0;
  }
  // Starts out locked and takes the bit away when the format lacks it. Number format 14, locked
  // and hidden, gives 0x0E + 0x40 + 0x80 = 0xCE.
  uint8_t b2 = static_cast<uint8_t>((numFormat & 0x3F) | 0x40);
  if (format) {
    if (!format->Protection.Contains(cpLockCell)) b2 &= static_cast<uint8_t>(~0x40);
    if (format->Protection.Contains(cpHideFormulas)) b2 |= 0x80;
  }
  FBuffer.Header(BIFF2_ID_XF, 4);
  FBuffer.U8(static_cast<uint8_t>(font));
  FBuffer.U8(0);
  FBuffer.U8(b2);
  FBuffer.U8(format ? EncodeBiff2Attr3(*format) : 0);
}

// ---------------------------------------------------------------------------------------------
// Sheet records

void TsSpreadBIFF2Writer::WriteDefaultRowHeight(const TsWorksheet* sheet) {
  // Stored in twentieths of a point, so 12.75 pt becomes 255. The upper clamp keeps bit 15 clear.
  FBuffer.Header(BIFF2_ID_DEFAULTROWHEIGHT, 2);
  FBuffer.U16(static_cast<uint16_t>(
      std::clamp<int64_t>(RoundEven(sheet->GetDefaultRowHeight(suPoints) * 20), 0, 0x7FFF)));
}

// The file has room for one 16-bit hash, while workbook and sheet may each have a password. A
// single password is used as it is, and two must be equal. Anything else leaves the record out
// with a message, and the file is saved without a password.
void TsSpreadBIFF2Writer::WritePassword(const TsWorksheet* sheet) {
  // A hash text as a 16-bit number; false when it is not one.
  auto parse = [](const std::string& text, uint32_t& hash) {
    hash = 0;
    // An empty text counts as valid and gives 0, which the code below treats as no password.
    if (text.empty()) return true;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    // The whole text must be hexadecimal: "12G" stops at the G and fails. Leading zeros are
    // accepted up to eight characters, so "00001A2B" gives 0x1A2B.
    if (!end || *end != '\0' || text.size() > 8 || v > 0xFFFF) return false;
    hash = static_cast<uint32_t>(v);
    return true;
  };
  const TsCryptoInfo& wbInfo = FWorkbook->CryptoInfo;
  const TsCryptoInfo& wsInfo = sheet->CryptoInfo;
  uint32_t wbHash, wsHash;
  if (!parse(wbInfo.PasswordHash, wbHash) || !parse(wsInfo.PasswordHash, wsHash)) {
    FWorkbook->AddErrorMsg("Password removed (Not valid).");
    return;
  }
  if (wbHash == 0 && wsHash == 0) return;
  const char* kAlgorithm = "Password removed (Hashing algorithm not compatible with Excel)";
  uint32_t hash;
  if (wsHash == 0) {
    if (wbInfo.Algorithm != caExcel) return FWorkbook->AddErrorMsg(kAlgorithm);
    hash = wbHash;
  } else if (wbHash == 0) {
    if (wsInfo.Algorithm != caExcel) return FWorkbook->AddErrorMsg(kAlgorithm);
    hash = wsHash;
  } else {
    // Equal hashes are not enough: both must also come from the Excel algorithm, which is checked
    // next.
    if (wbHash != wsHash)
      return FWorkbook->AddErrorMsg(
          "Password removed (BIFF2 requires matching workbook and worksheet passwords)");
    if (wbInfo.Algorithm != caExcel || wsInfo.Algorithm != caExcel)
      return FWorkbook->AddErrorMsg(kAlgorithm);
    hash = wbHash;
  }
  FBuffer.Header(INT_EXCEL_ID_PASSWORD, 2);
  FBuffer.U16(static_cast<uint16_t>(hash));
}

void TsSpreadBIFF2Writer::WriteColWidths(const TsWorksheet* sheet) {
  for (const auto& [col, record] : sheet->ColRecords())
    if (col < FLimitations.MaxColCount) WriteColWidth(sheet, record);
}

// The record holds a first and a last column, here the same one. Widths are in 1/256 of a
// character: 8.5 characters are stored as 2176. A record without a custom width gets the sheet's
// default. The byte casts rely on WriteColWidths having dropped columns from 256 on.
void TsSpreadBIFF2Writer::WriteColWidth(const TsWorksheet* sheet, const TCol& record) {
  const double chars = record.ColWidthType == cwtCustom
                           ? FWorkbook->ConvertUnits(record.Width, FWorkbook->Units, suChars)
                           : sheet->GetDefaultColWidth(suChars);
  FBuffer.Header(BIFF2_ID_COLWIDTH, 4);
  FBuffer.U8(static_cast<uint8_t>(record.Col));
  FBuffer.U8(static_cast<uint8_t>(record.Col));
  FBuffer.U16(static_cast<uint16_t>(std::clamp<int64_t>(RoundEven(chars * 256), 0, 0xFFFF)));
}

void TsSpreadBIFF2Writer::WriteDimensions(TsWorksheet* sheet) {
  uint32_t r1, r2, c1, c2;
  GetSheetDimensions(sheet, r1, r2, c1, c2);
  FBuffer.Header(BIFF2_ID_DIMENSIONS, 8);
  FBuffer.U16(static_cast<uint16_t>(r1));
  // The end row and column are exclusive: a last row of 9 is stored as 10. The row is capped so
  // that adding one cannot wrap to 0.
  FBuffer.U16(r2 >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(r2 + 1));
  FBuffer.U16(static_cast<uint16_t>(c1));
  FBuffer.U16(static_cast<uint16_t>(c2 + 1));
}

// Joins successive column records with the same format index into one range. Columns 0, 1 and 2
// with formats 5, 5 and 7 give one record for 0 to 1 and one for 2.
void TsSpreadBIFF2Writer::WriteColumnDefaults(const TsWorksheet* sheet) {
  bool open = false;
  uint32_t first = 0, last = 0;
  int32_t format = 0;
  for (const auto& [col, record] : sheet->ColRecords()) {
    // Leaving the loop here counts on the records coming in ascending column order.
    if (col >= FLimitations.MaxColCount) break;
    if (open && record.FormatIndex == format) {
      last = col;
      continue;
    }
    if (open) WriteColumnDefault(first, last, format);
    open = true;
    first = last = col;
    format = record.FormatIndex;
  }
  // The loop writes a range only when the next one begins, so the last is still open here.
  if (open) WriteColumnDefault(first, last, format);
}

void TsSpreadBIFF2Writer::WriteColumnDefault(uint32_t firstCol, uint32_t lastCol,
                                             int32_t formatIndex) {
  // One attribute triple per column of the range: readers take the attributes of column
  // first + k from position 4 + 3k.
  const TAttributes attr = GetCellAttributes(formatIndex, CellFormatToXFIndex(formatIndex));
  const uint32_t n = lastCol - firstCol + 1;
  // Four bytes of column bounds, three for each column and a closing word: three columns give 15
  // bytes. All 256 columns need 774, well below the record limit of 2080.
  FBuffer.Header(BIFF2_ID_COLUMNDEFAULT, static_cast<uint16_t>(4 + 3 * n + 2));
  FBuffer.U16(static_cast<uint16_t>(firstCol));
  FBuffer.U16(static_cast<uint16_t>(lastCol + 1));
  for (uint32_t i = 0; i < n; ++i) FBuffer.Bytes(attr.data(), attr.size());
  FBuffer.U16(0);
}

void TsSpreadBIFF2Writer::WriteRow(const TsWorksheet* sheet, uint32_t row, uint32_t firstCol,
                                   uint32_t lastCol, const TRow* record) {
  if (row >= FLimitations.MaxRowCount || firstCol >= FLimitations.MaxColCount ||
      lastCol >= FLimitations.MaxColCount)
    return;
  // Rows with format 0 count as unformatted and get the short record.
  const bool attributes = record && record->FormatIndex > 0;
  int64_t height;
  if (record && record->RowHeightType != rhtDefault) {
    const double points = FWorkbook->ConvertUnits(record->Height, FWorkbook->Units, suPoints);
    // Heights beyond the field are clamped, not wrapped.
    height = std::clamp<int64_t>(RoundEven(points * 20), 0, 0x7FFF);
    // Bit 15 marks a height that is not set by hand. A custom 15 pt is stored as 300 (0x012C), and
    // the same height of another type as 0x812C. A custom height of 0 gets the bit as well.
    if (height == 0 || record->RowHeightType != rhtCustom) height |= 0x8000;
  } else {
    height = std::clamp<int64_t>(RoundEven(sheet->GetDefaultRowHeight(suPoints) * 20), 0, 0x7FFF);
    height |= 0x8000;
  }
  // The fixed part is five words, a byte and a word, 13 bytes. Row attributes add three bytes and
  // the XF word, giving 18; the byte after the fifth word tells which form it is.
  FBuffer.Header(BIFF2_ID_ROW, attributes ? 18 : 13);
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(firstCol));
  FBuffer.U16(static_cast<uint16_t>(lastCol + 1));
  FBuffer.U16(static_cast<uint16_t>(height));
  FBuffer.U16(0);
  FBuffer.U8(attributes ? 1 : 0);
  FBuffer.U16(0);
  if (attributes) {
    const uint16_t xf = CellFormatToXFIndex(record->FormatIndex);
    const TAttributes attr = GetFormulaAttributes(record->FormatIndex, xf);
    FBuffer.Bytes(attr.data(), attr.size());
    // The full index follows the attributes, so the cap of 63 in the first one loses nothing and
    // no IXFE is written for rows.
    FBuffer.U16(xf);
  }
}

// Nothing here depends on the workbook: four words and a byte, 9 in all, are the same in each
// file.
void TsSpreadBIFF2Writer::WriteWindow1() {
  FBuffer.Header(INT_EXCEL_ID_WINDOW1, 9);
  FBuffer.U16(0);
  FBuffer.U16(105);
  FBuffer.U16(13215);
  FBuffer.U16(7005);
  FBuffer.U8(0);
}

void TsSpreadBIFF2Writer::WriteWindow2(const TsWorksheet* sheet) {
  // The option alone is not enough: without a pane width or height there is nothing to freeze, and
  // the flag stays 0.
  const bool frozen = sheet->Options.Contains(soHasFrozenPanes) &&
                      (sheet->LeftPaneWidth > 0 || sheet->TopPaneHeight > 0);
  FBuffer.Header(BIFF2_ID_WINDOW2, 14);
  FBuffer.U8(0);
  FBuffer.U8(sheet->Options.Contains(soShowGridLines) ? 1 : 0);
  FBuffer.U8(sheet->Options.Contains(soShowHeaders) ? 1 : 0);
  FBuffer.U8(frozen ? 1 : 0);
  FBuffer.U8(1);
  FBuffer.U16(0);
  FBuffer.U16(0);
  FBuffer.U8(1);
  FBuffer.U32(0);
}

}  // namespace orla
