// BIFF5 writer: entry point, stream order, workbook globals (fonts, formats, XF, sheets),
// extern sheets and built-in names.
#include "orla/formats/biff/biff5_writer.h"

#include "orla/base/text.h"
#include "orla/formats/biff/biff5_records.h"
#include "orla/formats/common/shared_tables.h"
#include "orla/io/codepage.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

namespace {

// The generation's line-style codes: the styles it lacks become the nearest one it has.
uint32_t LineStyleCode(TsLineStyle style) {
  // The seven styles of the first case are cast straight from the enum, so their order in
  // TsLineStyle is part of the file format. A code has to fit in three bits, 0 to 7, because
  // WriteXF packs it into fields of that width. A style outside the list ends in the exception
  // below.
  switch (style) {
    case lsThin: case lsMedium: case lsDashed: case lsDotted: case lsThick: case lsDouble:
    case lsHair:
      return static_cast<uint32_t>(style) + 1;
    case lsMediumDash: case lsMediumDashDot: case lsMediumDashDotDot: case lsSlantDashDot:
      return 3;
    case lsDashDot: case lsDashDotDot: return 4;
  }
  throw EReVuriradedozWriter("This border line style cannot be written to an Excel 5 file.");
}

}  // namespace

// The object is created at the first call and handed out by reference, so a change reaches writers
// constructed afterwards. The constructor copies both values, so a writer that already exists
// keeps its own.
TExcel5Settings& Excel5Settings() {
  static TExcel5Settings settings;
  return settings;
}

// ---------------------------------------------------------------------------------------------
// Object

TsSpreadBIFF5Writer::TsSpreadBIFF5Writer(TsWorkbook* workbook) : TsSpreadBIFFWriter(workbook) {
  // The setting asks for 1904 whatever the workbook counts from.
  FDateMode = Excel5Settings().DateMode == dm1904 ? dm1904 : DateModeOf(*workbook);
  FCodePage = Excel5Settings().CodePage;
  // The name writers below test their records against this limit before they write a header.
  FMaxRecordDataSize = 2080;
  FLimitations.MaxRowCount = kBiff5MaxRows;
  // With 256 columns the highest index is 255, which fits the single column byte of a reference.
  FLimitations.MaxColCount = 256;
  FLimitations.MaxSheetNameLength = 31;
  // The base constructor cannot reach this override.
  PopulatePalette(workbook);
}

TsSpreadBIFF5Writer::~TsSpreadBIFF5Writer() = default;

// Starts from the base class's answer and takes one more function code away, so this override can
// narrow the set but not widen it.
bool TsSpreadBIFF5Writer::FunctionSupported(int32_t excelCode, const std::string& name) const {
  return TsSpreadBIFFWriter::FunctionSupported(excelCode, name) && excelCode != 359;
}

// The order decides which colours get a place: built-in ones first, then those the workbook uses,
// and the defaults last. The count is tested before each default is added, so the defaults stop at
// 64 entries. A null workbook just skips the middle step.
void TsSpreadBIFF5Writer::PopulatePalette(TsWorkbook* workbook) {
  FPalette.Clear();
  FPalette.AddBuiltinColors(true);
  if (workbook) FPalette.CollectFromWorkbook(*workbook);
  // The generation's default colours from 16 on fill the palette up.
  for (size_t i = 16; i < std::size(kBiff5DefaultPalette) && FPalette.Count() < 64; ++i)
    FPalette.AddColor(kBiff5DefaultPalette[i], true);
}

// Callers store the length in one byte, so the result must not exceed 255 bytes. The length is
// measured after conversion: 200 "é" are 400 bytes of UTF-8 but 200 in cp1252, and pass uncut. A
// longer text is converted again from the UTF-8 with the limit, rather than chopped as bytes.
std::string TsSpreadBIFF5Writer::ShortTextBytes(std::string_view utf8) {
  std::string bytes = ConvertToCodePage(utf8);
  if (bytes.size() <= 255) return bytes;
  FWorkbook->AddErrorMsg("A font name or number format longer than 255 bytes was cut.");
  return ConvertToCodePage(utf8, 255);
}

// ---------------------------------------------------------------------------------------------
// Entry points and stream order

void TsSpreadBIFF5Writer::WriteToStream(TStream& stream, TsStreamParams) {
  if (!FWorkbook) throw EReVuriradedozWriter("No workbook to write.");
  // Clearing the buffer and the link lists lets one writer be used again. Sheet offsets are taken
  // from the buffer's size, so bytes left from an earlier run would shift them.
  FBuffer.Clear();
  FLinkLists = TsBIFFLinkLists();
  LogSpillsSavedAsArrays(*FWorkbook);
  InternalWriteToStream();
  // This is a view into FBuffer, not a copy: nothing may be added to the buffer until the compound
  // file has been written.
  const std::string_view data = FBuffer.Data();
  WriteCompoundFile(stream, std::span<const std::string_view>(&data, 1), "Book");
}

void TsSpreadBIFF5Writer::InternalWriteToStream() {
  PrepareTables(true, false);
  ReserveBufferForCells();
  ListNumFormatIndexes();
  WriteBOF(kBiff5BOFVersion, kBiff5SubstreamGlobals);
  WriteCodePage(FCodePage);
  WriteWindowProtect(FWorkbook->Protection.Contains(bpLockWindows));
  WriteProtect(FWorkbook->Protection.Contains(bpLockStructure));
  WritePassword(FWorkbook->CryptoInfo);
  // The extern sheets come before the names because the 3D tokens in a name refer to them by
  // position. The function links are collected next, since WriteWorkbookNames ends by writing them
  // and needs their final order.
  WriteGlobalExternSheets();
  CollectFunctionNameLinks();
  WriteWorkbookNames();
  WriteDefinedNames();
  WriteWindow1();
  WriteDateMode();
  WriteFonts();
  WriteNumFormats();
  WritePalette();
  WriteXFRecords();
  WriteStyle();
  // Holds, by sheet index, where in the buffer the offset field of that sheet's BOUNDSHEET record
  // lies.
  std::vector<size_t> fields;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    fields.push_back(WriteBoundSheet(FWorkbook->GetWorksheetByIndex(i)));
  WriteEOF();
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    // At this moment the buffer ends exactly where the sheet's BOF will start, so its size is the
    // offset. If the globals take 1500 bytes, the first sheet's field gets 1500. Patching after
    // WriteSheet would point past the sheet.
    FBuffer.PutU32At(fields[static_cast<size_t>(i)], static_cast<uint32_t>(FBuffer.Size()));
    WriteSheet(FWorkbook->GetWorksheetByIndex(i));
  }
}

void TsSpreadBIFF5Writer::WriteBOF(uint16_t version, uint16_t type) {
  FBuffer.Header(INT_EXCEL_ID_BOF, 8);
  FBuffer.U16(version);
  FBuffer.U16(type);
  FBuffer.U16(8146);
  FBuffer.U16(1997);
}

// ---------------------------------------------------------------------------------------------
// Fonts, formats, XF

void TsSpreadBIFF5Writer::WriteFonts() {
  // Rich-text runs name fonts by number, so the records must follow the workbook's font order.
  for (int32_t i = 0; i < FWorkbook->GetFontCount(); ++i) WriteFont(FWorkbook->GetFont(i));
}

void TsSpreadBIFF5Writer::WriteFont(const TsFont* font) {
  if (!font) return;
  if (font->FontName.empty()) throw EReVuriradedozWriter("Font name not specified.");
  if (!(font->Size > 0)) throw EReVuriradedozWriter("Font size not specified.");
  const std::string name = ShortTextBytes(font->FontName);
  // The 15 is the length byte written next plus the 14 bytes of fields before it. "Arial" gives a
  // record of 20 data bytes.
  WriteFontFields(*font, static_cast<uint16_t>(15 + name.size()));
  FBuffer.U8(static_cast<uint8_t>(name.size()));
  FBuffer.Bytes(name);
}

void TsSpreadBIFF5Writer::WriteFormat(const std::string& formatString, int32_t index) {
  const std::string bytes = ShortTextBytes(formatString);
  // Two bytes of index and one of length precede the text, so "0.00" gives 7.
  FBuffer.Header(INT_EXCEL_ID_FORMAT, static_cast<uint16_t>(3 + bytes.size()));
  FBuffer.U16(static_cast<uint16_t>(index));
  FBuffer.U8(static_cast<uint8_t>(bytes.size()));
  FBuffer.Bytes(bytes);
}

// Packs background and borders into two 32-bit words. Settings not marked in UsedFormattingFields
// leave their bits zero, and a null format leaves rotation and both words zero while
// XFCommonFields still supplies the rest.
void TsSpreadBIFF5Writer::WriteXF(const TsCellFormat* format, int kind) {
  const TsBIFFXFCommon xf = XFCommonFields(format, kind);
  uint8_t rotation = 0;
  uint32_t fill = 0, lines = 0;
  if (format) {
    const TsUsedFormattingFields& used = format->UsedFormattingFields;
    if (used.Contains(uffTextRotation)) {
      switch (format->TextRotation) {
        case rtStacked: rotation = 1; break;
        case rt90DegreeCounterClockwiseRotation: rotation = 2; break;
        case rt90DegreeClockwiseRotation: rotation = 3; break;
        default: break;
      }
    }
    if (used.Contains(uffBackground)) {
      const TsFillPattern& bg = format->Background;
      size_t style = static_cast<size_t>(bg.Style);
      // A style beyond the end of the table becomes pattern 0 instead of reading past it.
      uint32_t pat = style < std::size(kBiffFillPatterns) ? kBiffFillPatterns[style] : 0;
      uint32_t fg = bg.FgColor == scTransparent ? 64 : PaletteIndex(bg.FgColor);
      uint32_t bk = bg.BgColor == scTransparent ? 65 : PaletteIndex(bg.BgColor);
      // Foreground takes bits 0 to 6, background bits 7 to 13 and the pattern bits 16 to 21.
      // Foreground 10, background 65 and pattern 1 give 10 + 8320 + 65536 = 73866.
      fill |= (fg & 0x7F) | ((bk & 0x7F) << 7) | ((pat & 0x3F) << 16);
    }
    if (used.Contains(uffBorder)) {
      const auto& bs = format->BorderStyles;
      // The colours of the four sides are stored whether or not the side has a line; the line
      // codes below depend on Border. The mask is applied to an unsigned 32-bit value because a
      // 7-bit colour shifted by 25 reaches the top bit.
      fill |= (uint32_t{PaletteIndex(bs[cbSouth].Color)} & 0x7F) << 25;
      lines |= (uint32_t{PaletteIndex(bs[cbNorth].Color)} & 0x7F) << 9;
      lines |= (uint32_t{PaletteIndex(bs[cbWest].Color)} & 0x7F) << 16;
      lines |= (uint32_t{PaletteIndex(bs[cbEast].Color)} & 0x7F) << 23;
      // The bottom line's code sits in bits 22 to 24, between pattern and bottom colour. The other
      // three share the low nine bits of the second word, three bits apiece, so a code above 7
      // would spill into its neighbour.
      if (format->Border.Contains(cbSouth)) fill |= LineStyleCode(bs[cbSouth].LineStyle) << 22;
      if (format->Border.Contains(cbNorth)) lines |= LineStyleCode(bs[cbNorth].LineStyle);
      if (format->Border.Contains(cbWest)) lines |= LineStyleCode(bs[cbWest].LineStyle) << 3;
      if (format->Border.Contains(cbEast)) lines |= LineStyleCode(bs[cbEast].LineStyle) << 6;
    }
  }
  FBuffer.Header(INT_EXCEL_ID_XF, 16);
  FBuffer.U16(xf.FontIndex);
  FBuffer.U16(xf.NumFormat);
  FBuffer.U16(xf.TypeWord);
  FBuffer.U8(xf.Align);
  FBuffer.U8(rotation);
  FBuffer.U32(fill);
  FBuffer.U32(lines);
}

size_t TsSpreadBIFF5Writer::WriteBoundSheet(const TsWorksheet* sheet) {
  const std::string name = ConvertToCodePage(sheet->Name(), 255);
  FBuffer.Header(INT_EXCEL_ID_BOUNDSHEET, static_cast<uint16_t>(7 + name.size()));
  // Taken after the header and before the placeholder, so it is the position of the four offset
  // bytes. InternalWriteToStream fills them in once the sheet's start is known.
  size_t field = FBuffer.Size();
  FBuffer.U32(0);
  // Very hidden is tested first and wins when both options are set.
  FBuffer.U8(sheet->Options.Contains(soVeryHidden) ? 2 : sheet->Options.Contains(soHidden) ? 1 : 0);
  FBuffer.U8(0);
  FBuffer.U8(static_cast<uint8_t>(name.size()));
  FBuffer.Bytes(name);
  return field;
}

// ---------------------------------------------------------------------------------------------
// Extern sheets and built-in names

void TsSpreadBIFF5Writer::WriteGlobalExternSheets() {
  // Null stands for the workbook globals here. No record is written when the list is missing or
  // empty.
  BuildLinkListItem(nullptr);
  const TsBIFFExternSheetList* globals = FLinkLists.GetGlobalLinks();
  if (globals && globals->Count() > 0) WriteExternSheets(*globals);
}

// Has to run before the sheet's cells are written, because their tokens refer to list entries by
// position. CollectSheetLinks appends to the list, so it comes after BuildLinkListItem and before
// the list is written.
void TsSpreadBIFF5Writer::WriteLocalExternSheets(TsWorksheet* sheet) {
  // Cheap test first: only formulas naming another sheet can hold a 3D reference.
  bool any = false;
  // (A formula read from a file has its text printed only when asked for.)
  for (TsFormula* f : sheet->Formulas.GetEnumerator())
    if ((f->Text.empty() && f->Parser ? sheet->ReadFormula(sheet->FindCell(f->Row, f->Col))
                                      : f->Text)
            .find('!') != std::string::npos) {
      // A "!" inside a string constant, as in ="Hi!", also ends up here. That costs one needless
      // build of the list and changes nothing else.
      any = true;
      break;
    }
  if (any) BuildLinkListItem(sheet);
  // After them, the extern sheets of kept calls and DDE links.
  CollectSheetLinks(sheet);
  const TsBIFFExternSheetList* list = FLinkLists.GetLocalLinks(sheet);
  if (list && list->Count() > 0) WriteExternSheets(*list);
}

void TsSpreadBIFF5Writer::WriteWorkbookNames() {
  const std::vector<TsDefinedName>& names = FWorkbook->DefinedNames().Items();
  TsWorksheet* current = FWorksheet;
  FWorksheet = nullptr;  // 3D references go through the globals' EXTERNSHEET list
  if (!names.empty() && names.size() < 0xFFFF) {
    FNamesWritten = true;
    for (const TsDefinedName& n : names) WriteNameRecord(n);
  }
  // The tables' names after them: no token counts on their places.
  for (const TsDefinedName& n : TableNames()) WriteNameRecord(n);
  // The argument is the number of NAME records already written, since links are numbered after
  // them. With 3 defined names and 2 table names it is 5, and the first function link becomes name
  // 6.
  WriteFunctionNameLinks((FNamesWritten ? names.size() : 0) + TableNames().size());
  FWorksheet = current;
}

void TsSpreadBIFF5Writer::WriteNameRecord(const TsDefinedName& n) {
  std::string tokens = NameTokensOrLog(n);
  const int code = BuiltinNameCode(n.Name);
  // A built-in name is stored as one character holding its code, and flagged 0x0020 below; other
  // names are stored as text.
  const std::string text =
      code >= 0 ? std::string(1, static_cast<char>(code)) : ConvertToCodePage(n.Name, 255);
  const size_t fixed = 14 + text.size();
  // Tokens that do not fit are dropped but the record stays, because formulas refer to names by
  // position and a missing record would renumber those after it. A 10-byte name leaves room for
  // 2080 - 24 = 2056 token bytes.
  if (fixed + tokens.size() > FMaxRecordDataSize) tokens.clear();
  FBuffer.Header(INT_EXCEL_ID_NAME, static_cast<uint16_t>(fixed + tokens.size()));
  FBuffer.U16(static_cast<uint16_t>((n.Hidden ? 0x0001 : 0) | (code >= 0 ? 0x0020 : 0)));
  FBuffer.U8(0);
  FBuffer.U8(static_cast<uint8_t>(text.size()));
  FBuffer.U16(static_cast<uint16_t>(tokens.size()));
  FBuffer.U16(0);
  // Stored one higher than Scope, so -1 becomes 0 and sheet 0 becomes 1.
  FBuffer.U16(static_cast<uint16_t>(n.Scope + 1));
  FBuffer.U32(0);
  FBuffer.Bytes(text);
  FBuffer.Bytes(tokens);
}

void TsSpreadBIFF5Writer::WriteDefinedName(TsWorksheet* sheet, char builtinName,
                                           int32_t externSheetIndex, int32_t sheetIndex,
                                           int32_t) {
  if (builtinName != kBuiltinNamePrintArea && builtinName != kBuiltinNamePrintTitles)
    throw EReVuriradedozWriter("Name not supported.");
  const TsPageLayout& pl = sheet->PageLayout;
  // Rows of a reference hold 14 bits; the two above them are the relative flags.
  const uint32_t lastRow = FLimitations.MaxRowCount - 1;
  std::string tokens;
  int areas = 0;
  // Appends one 3D area of 21 bytes. From the second area on, a joining operator follows its
  // operand, so three areas are laid out as area, area, operator, area, operator: 65 bytes.
  auto area = [&](uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2) {
    auto u16 = [&](uint32_t v) {
      tokens.push_back(static_cast<char>(v & 0xFF));
      tokens.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    tokens.push_back(0x3B);
    // Negative, as for sheets of this workbook: index 0 becomes -1, stored as 0xFFFF. The record's
    // own field further down holds the same number as a positive value.
    u16(static_cast<uint16_t>(-(externSheetIndex + 1)));
    tokens.append(8, '\0');
    u16(static_cast<uint32_t>(sheetIndex));
    u16(static_cast<uint32_t>(sheetIndex));
    u16(std::min(r1, lastRow));
    u16(std::min(r2, lastRow));
    tokens.push_back(static_cast<char>(std::min<uint32_t>(c1, 255)));
    tokens.push_back(static_cast<char>(std::min<uint32_t>(c2, 255)));
    if (++areas > 1) tokens.push_back(0x10);
  };
  if (builtinName == kBuiltinNamePrintArea) {
    for (int32_t k = 0; k < pl.NumPrintRanges(); ++k) {
      const TsCellRange& r = pl.GetPrintRange(k);
      area(r.Row1, r.Row2, r.Col1, r.Col2);
    }
  } else {
    if (pl.HasRepeatedRows()) {
      // A last index of 0xFFFFFFFF means just the first row. Left as it is, the clamp in area
      // would stretch the title down to row index 16383.
      uint32_t last = pl.RepeatedRows.LastIndex == 0xFFFFFFFF ? pl.RepeatedRows.FirstIndex
                                                                : pl.RepeatedRows.LastIndex;
      area(pl.RepeatedRows.FirstIndex, last, 0, 255);
    }
    if (pl.HasRepeatedCols()) {
      uint32_t last = pl.RepeatedCols.LastIndex == 0xFFFFFFFF ? pl.RepeatedCols.FirstIndex
                                                                : pl.RepeatedCols.LastIndex;
      area(0, lastRow, pl.RepeatedCols.FirstIndex, last);
    }
  }
  // Checked before the header, so an oversized name leaves no partial record, just a log line.
  // Each area after the first costs 22 bytes, so 93 print ranges (2045 bytes) still fit and 94
  // (2067) do not.
  if (14 + 1 + tokens.size() > FMaxRecordDataSize) {
    FWorkbook->AddErrorMsgFmt(builtinName == kBuiltinNamePrintArea
                                  ? "Print ranges of worksheet \"%s\" could not be saved."
                                  : "Print titles of worksheet \"%s\" could not be saved.",
                              {sheet->Name()});
    return;
  }
  FBuffer.Header(INT_EXCEL_ID_NAME, static_cast<uint16_t>(14 + 1 + tokens.size()));
  FBuffer.U16(0x0020);
  FBuffer.U8(0);
  FBuffer.U8(1);
  FBuffer.U16(static_cast<uint16_t>(tokens.size()));
  FBuffer.U16(static_cast<uint16_t>(externSheetIndex + 1));
  FBuffer.U16(static_cast<uint16_t>(sheetIndex + 1));
  FBuffer.U32(0);
  FBuffer.U8(static_cast<uint8_t>(builtinName));
  FBuffer.Bytes(tokens);
}

}  // namespace orla
