// BIFF8 writer: entry point, stream order, workbook globals, extern data, names and the
// shared-string table.
#include "orla/formats/biff/biff8_writer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "orla/base/text.h"
#include "orla/formats/biff/biff8_autofilter.h"
#include "orla/formats/biff/biff8_formats.h"
#include "orla/formats/biff/biff8_validation_writer.h"
#include "orla/formats/biff/common/biff_functions.h"
#include "orla/formula/formula.h"
#include "orla/formula/function_file_names.h"
#include "orla/formula/registry.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/formats/common/shared_tables.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

namespace {

// Decodes one UTF-8 sequence at s[i]; invalid or truncated sequences give U+FFFD and consume
// one byte.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t n = 0;
  // n counts the continuation bytes, and min is the smallest code point that needs this length. It
  // serves to refuse overlong forms below: C1 81 decodes to 0x41, which is under 0x80, so the lead
  // byte gives U+FFFD.
  uint32_t cp = 0, min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  for (size_t k = 1; k <= n; ++k) {
    // Only the lead byte is consumed, so a good character right after a broken sequence survives:
    // E2 41 gives U+FFFD and then "A".
    if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Surrogate values encoded in UTF-8 are refused too, so the surrogates AppendUTF8AsUTF16LE puts
  // out come in pairs.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += n + 1;
  return cp;
}

// Low byte first; u must be below 0x10000, which callers ensure by splitting larger code points.
void PutUnit(std::string& out, uint32_t u) {
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>(u >> 8));
}

}  // namespace

void AppendUTF8AsUTF16LE(std::string_view utf8, std::string& out) {
  // Two bytes per input byte is an upper bound: one to three UTF-8 bytes become one unit, four
  // become two units, and a bad byte becomes one U+FFFD.
  out.reserve(out.size() + 2 * utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t c = static_cast<uint8_t>(utf8[i]);
    if (c < 0x80) {  // ASCII widened in place
      out.push_back(static_cast<char>(c));
      out.push_back('\0');
      ++i;
      continue;
    }
    uint32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits give 0xD83D, the lower ten 0xDE00.
      cp -= 0x10000;
      PutUnit(out, 0xD800 + (cp >> 10));
      PutUnit(out, 0xDC00 + (cp & 0x3FF));
    } else {
      PutUnit(out, cp);
    }
  }
}

// Decodes the same way as AppendUTF8AsUTF16LE, so positions agree with its output even for
// malformed text. In "a", U+1F600, "b" the first two code points take 3 units. A count beyond the
// text gives the length of the whole text.
size_t UTF16UnitsOfCodePoints(std::string_view utf8, size_t codePoints) {
  size_t units = 0, i = 0;
  for (size_t n = 0; n < codePoints && i < utf8.size(); ++n)
    units += NextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
  return units;
}

// ---------------------------------------------------------------------------------------------
// Object

TsSpreadBIFF8Writer::TsSpreadBIFF8Writer(TsWorkbook* workbook) : TsSpreadBIFFWriter(workbook) {
  FDateMode = DateModeOf(*workbook);
  // The base constructor cannot reach this override.
  PopulatePalette(workbook);
}

TsSpreadBIFF8Writer::~TsSpreadBIFF8Writer() = default;

// FVirtual has to be set before the collection, which reads it to decide whether there are cells
// to scan.
void TsSpreadBIFF8Writer::AfterConstruction() {
  TsSpreadBIFFWriter::AfterConstruction();
  FVirtual = FWorkbook && FWorkbook->Options.Contains(boVirtualMode);
  CollectSharedStrings();
}

// Earlier sources win: built-in colors, then those the workbook uses, then the format's defaults
// from index 16 on, which fill what is left up to 64 entries.
void TsSpreadBIFF8Writer::PopulatePalette(TsWorkbook* workbook) {
  FPalette.Clear();
  FPalette.AddBuiltinColors(true);
  if (workbook) FPalette.CollectFromWorkbook(*workbook);
  TsPalette defaults;
  PopulateBiff8Palette(defaults);
  for (int32_t i = 16; i < defaults.Count() && FPalette.Count() < 64; ++i)
    FPalette.AddColor(defaults.GetColor(i));
}

uint16_t TsSpreadBIFF8Writer::GetPrintOptions(const TsWorksheet* sheet) const {
  uint16_t w = TsSpreadBIFFWriter::GetPrintOptions(sheet);
  if (sheet->PageLayout.Options.Contains(poCommentsAtEnd)) w |= 0x0200;
  return w;
}

// Leaves the result in FUtf16, which the next call overwrites: a caller writes the bytes out
// before converting another text. The return value counts units, not bytes, and cut is reset on
// each call, so it speaks for this text only.
size_t TsSpreadBIFF8Writer::ToUTF16(std::string_view utf8, size_t maxUnits, bool& cut) {
  FUtf16.clear();
  cut = false;
  // A lone CR becomes LF, as in every BIFF text.
  if (utf8.find('\r') != std::string_view::npos)
    AppendUTF8AsUTF16LE(FixLineEnding(utf8), FUtf16);
  else
    AppendUTF8AsUTF16LE(utf8, FUtf16);
  size_t units = FUtf16.size() / 2;
  if (units > maxUnits) {
    cut = true;
    units = maxUnits;
    // Never keep half a surrogate pair.
    uint16_t last = static_cast<uint16_t>(static_cast<uint8_t>(FUtf16[2 * units - 2]) |
                                          (static_cast<uint8_t>(FUtf16[2 * units - 1]) << 8));
    if (units > 0 && last >= 0xD800 && last <= 0xDBFF) --units;
    FUtf16.resize(2 * units);
  }
  return units;
}

// ---------------------------------------------------------------------------------------------
// Entry points and stream order

void TsSpreadBIFF8Writer::WriteToStream(TStream& stream, TsStreamParams) {
  if (!FWorkbook) throw EReVuriradedozWriter("No workbook to write.");
  std::vector<size_t> boundsheetFields;
  FDrawings.clear();
  LogSpillsSavedAsArrays(*FWorkbook);
  FBlipStore.clear();
  FObjectBlips.clear();
  FObjectWhy.clear();
  FBlipStoreBytes = 0;
  PrepareTables(true, true);
  // The collecting steps run before any sheet is written, because formula tokens hold positions in
  // the lists they build. Nothing may be inserted into those lists ahead of an existing entry
  // afterwards.
  CollectExternData();
  CollectFunctionNames();
  ListNumFormatIndexes();
  // The names become the first NAME records of the globals, written after the sheets: the
  // sheets' name tokens count on that order.
  const size_t nameCount = FWorkbook->DefinedNames().Count();
  // Must be the same test as in WriteWorkbookNames: FunctionNameIndex adds the count of these
  // names when it is set, and would point at wrong records if they were then left out.
  FNamesWritten = nameCount > 0 && nameCount < 0xFFFF;
  // Sheets first, into their own buffer; their offsets are relative to its start.
  std::vector<size_t> sheetStarts;
  ReserveBufferForCells();
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    sheetStarts.push_back(FBuffer.Size());
    WriteSheet(FWorkbook->GetWorksheetByIndex(i));
  }
  std::string sheets = FBuffer.Take();
  FBuffer.Clear();
  // The globals come first in the stream but are built last, since the shared-string table they
  // contain may still grow while cells are written.
  WriteGlobals(boundsheetFields);
  const size_t globalsSize = FBuffer.Size();
  // Each BOUNDSHEET holds its sheet's position in the whole stream. With 5000 bytes of globals, a
  // sheet that started at 1200 in its own buffer is at 6200.
  for (size_t i = 0; i < boundsheetFields.size() && i < sheetStarts.size(); ++i)
    FBuffer.PutU32At(boundsheetFields[i], static_cast<uint32_t>(globalsSize + sheetStarts[i]));
  const std::string_view pieces[2] = {FBuffer.Data(), sheets};
  WriteCompoundFile(stream, pieces, "Workbook", MacrosWritten() ? &FWorkbook->Macros : nullptr);
}

bool TsSpreadBIFF8Writer::MacrosWritten() const {
  return FWorkbook->Macros.Kind == mkBIFF && !FWorkbook->Macros.Empty();
}

// The name macros know the workbook or a sheet by, as the file format's plain text.
void TsSpreadBIFF8Writer::WriteCodeName(const std::string& name) {
  if (name.empty()) return;
  bool cut;
  const size_t n = ToUTF16(name, 255, cut);
  // The record length is needed before the text, so the conversion comes first; the 3 bytes are
  // the 16-bit length and the option byte.
  FBuffer.Header(kIdCodeName, static_cast<uint16_t>(3 + 2 * n));
  FBuffer.U16(static_cast<uint16_t>(n));
  FBuffer.U8(1);
  FBuffer.Bytes(FUtf16.data(), 2 * n);
}

// Gives the workbook stream without its container by writing a whole compound file to memory and
// reading the stream back. The result is empty when the stream is not found. As it goes through
// WriteToStream, it uses up the writer's one save.
std::string TsSpreadBIFF8Writer::WriteWorkbookStream() {
  TMemoryStream ms;
  WriteToStream(ms, {});
  TOLEDocument doc;
  ms.SetPosition(0);
  TOLEStorage().ReadOLEStream(ms, doc, "Workbook");
  std::string out;
  if (!doc.Stream) return out;
  out.resize(static_cast<size_t>(doc.Stream->GetSize()));
  doc.Stream->SetPosition(0);
  if (!out.empty()) doc.Stream->ReadBuffer(out.data(), out.size());
  return out;
}

// Appends one buffer position per sheet to boundsheetFields, in sheet order. The offsets there
// stay zero until WriteToStream patches them, when the size of the globals is known.
void TsSpreadBIFF8Writer::WriteGlobals(std::vector<size_t>& boundsheetFields) {
  WriteBOF(0x0005);
  WriteCodePage("ucs2le");
  if (MacrosWritten()) FBuffer.Header(kIdObProj, 0);
  WriteCodeName(FWorkbook->Macros.CodeName);
  WriteWindowProtect(FWorkbook->Protection.Contains(bpLockWindows));
  WriteProtect(FWorkbook->Protection.Contains(bpLockStructure));
  WritePassword(FWorkbook->CryptoInfo);
  WriteWindow1();
  WriteDateMode();
  for (int32_t i = 0; i < FWorkbook->GetFontCount(); ++i) WriteFont(FWorkbook->GetFont(i));
  WriteNumFormats();
  WritePalette();
  WriteXFRecords();
  WriteStyle();
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    boundsheetFields.push_back(WriteBoundsheet(FWorkbook->GetWorksheetByIndex(i)));
  WriteSupBook();
  WriteExternSheetList();
  // NAME records in the order the sheets' name tokens count on: the workbook's names, the
  // functions called by name, then the tables' names (which no token names), the print areas
  // and titles.
  WriteWorkbookNames();
  WriteFunctionNames();
  for (const TsDefinedName& n : TableNames()) WriteNameRecord(n);
  WriteDefinedNames();
  WriteOfficeArtDrawingGroup(FBuffer, FDrawings, FBlipStore);
  WriteSST();
  WriteEOF();
}

// Version 0x0600 stands for BIFF8, and type 0x0005 for the workbook globals.
void TsSpreadBIFF8Writer::WriteBOF(uint16_t type) {
  FBuffer.Header(INT_EXCEL_ID_BOF, 16);
  FBuffer.U16(0x0600);
  FBuffer.U16(type);
  FBuffer.U16(0x1FD2);
  FBuffer.U16(0x07CD);
  FBuffer.U32(0);
  FBuffer.U32(0);
}

// ---------------------------------------------------------------------------------------------
// Fonts, formats, XF

size_t TsSpreadBIFF8Writer::WriteString8BitLen(const std::string& text) {
  // The length field is one byte, hence the limit of 255 units; the rest of a longer text is
  // dropped without a message.
  bool cut;
  size_t n = ToUTF16(text, 255, cut);
  FBuffer.U8(static_cast<uint8_t>(n));
  FBuffer.U8(1);
  FBuffer.Bytes(FUtf16);
  return 2 + 2 * n;
}

// Cuts at 255 units as well, although its length field could hold more. Returns the bytes written:
// "abc" gives 3 + 6 = 9.
size_t TsSpreadBIFF8Writer::WriteString16BitLen(const std::string& text) {
  bool cut;
  size_t n = ToUTF16(text, 255, cut);
  FBuffer.U16(static_cast<uint16_t>(n));
  FBuffer.U8(1);
  FBuffer.Bytes(FUtf16);
  return 3 + 2 * n;
}

void TsSpreadBIFF8Writer::WriteFont(const TsFont* font) {
  if (!font) return;
  if (font->FontName.empty()) throw EReVuriradedozWriter("Font name not specified.");
  // Written as a negation so that a size that is not a number is refused along with zero and
  // negative ones.
  if (!(font->Size > 0)) throw EReVuriradedozWriter("Font size not specified.");
  bool cut;
  size_t n = ToUTF16(font->FontName, 255, cut);
  // The record size covers the fixed fields and the two bytes written below, the length and option
  // bytes, so the name has to be converted before the header goes out.
  WriteFontFields(*font, static_cast<uint16_t>(16 + 2 * n));
  FBuffer.U8(static_cast<uint8_t>(n));
  FBuffer.U8(1);
  FBuffer.Bytes(FUtf16);
}

// With 8224 bytes of data at most, (8224 - 5) / 2 allows 4109 units, which makes a record of 8223
// bytes. Longer format strings are cut.
void TsSpreadBIFF8Writer::WriteFormat(const std::string& formatString, int32_t index) {
  bool cut;
  // The record holds at most 8224 bytes.
  size_t n = ToUTF16(formatString, (kMaxRecordDataSize - 5) / 2, cut);
  FBuffer.Header(INT_EXCEL_ID_FORMAT, static_cast<uint16_t>(5 + 2 * n));
  FBuffer.U16(static_cast<uint16_t>(index));
  FBuffer.U16(static_cast<uint16_t>(n));
  FBuffer.U8(1);
  FBuffer.Bytes(FUtf16);
}

// Builds the fields in local words first and writes the 20 bytes at the end. A null format, or a
// group its used fields do not name, leaves the matching rotation, border and fill bits at zero.
void TsSpreadBIFF8Writer::WriteXF(const TsCellFormat* format, int kind) {
  const TsBIFFXFCommon xf = XFCommonFields(format, kind);
  uint8_t rotation = 0, bidi = 0;
  uint32_t border1 = 0, border2 = 0;
  uint16_t pattern = 0;
  if (format) {
    const TsUsedFormattingFields& used = format->UsedFormattingFields;
    if (used.Contains(uffTextRotation)) {
      switch (format->TextRotation) {
        case rt90DegreeClockwiseRotation: rotation = 180; break;
        case rt90DegreeCounterClockwiseRotation: rotation = 90; break;
        case rtStacked: rotation = 255; break;
        default: break;
      }
    }
    if (used.Contains(uffBiDi)) bidi = static_cast<uint8_t>(format->BiDiMode << 6);
    if (used.Contains(uffBorder)) {
      const auto& bs = format->BorderStyles;
      // Colors go in for both sides whether or not the side has a line; only the line style below
      // says if one is drawn.
      border1 = (uint32_t{PaletteIndex(bs[cbWest].Color)} << 16) |
                (uint32_t{PaletteIndex(bs[cbEast].Color)} << 23);
      // Style 0 means no line in the file, so the model's styles are moved up by one: its first,
      // 0, is written as 1.
      if (format->Border.Contains(cbWest)) border1 |= (bs[cbWest].LineStyle + 1u) & 0x0F;
      if (format->Border.Contains(cbEast)) border1 |= ((bs[cbEast].LineStyle + 1u) & 0x0F) << 4;
      if (format->Border.Contains(cbNorth)) border1 |= ((bs[cbNorth].LineStyle + 1u) & 0x0F) << 8;
      if (format->Border.Contains(cbSouth)) border1 |= ((bs[cbSouth].LineStyle + 1u) & 0x0F) << 12;
      if (format->Border.Contains(cbDiagDown)) border1 |= 0x40000000;
      if (format->Border.Contains(cbDiagUp)) border1 |= 0x80000000;
      border2 = uint32_t{PaletteIndex(bs[cbNorth].Color)} |
                (uint32_t{PaletteIndex(bs[cbSouth].Color)} << 7) |
                (uint32_t{PaletteIndex(bs[cbDiagUp].Color)} << 14);
      // The record has one style and one color for both diagonals. They are taken from the upward
      // one, even when only the downward one is drawn.
      if (format->Border.Contains(cbDiagUp) || format->Border.Contains(cbDiagDown))
        border2 |= ((bs[cbDiagUp].LineStyle + 1u) & 0x0F) << 21;
    }
    if (used.Contains(uffBackground)) {
      const TsFillPattern& bg = format->Background;
      size_t style = static_cast<size_t>(bg.Style);
      // A style beyond the table is written as pattern 0, no fill.
      uint32_t pat = style < std::size(kBiffFillPatterns) ? kBiffFillPatterns[style] : 0;
      border2 |= (pat & 0x3F) << 26;
      // 64 and 65 are the system foreground and background colors, used where the model has no
      // color of its own. Both together pack to 64 | (65 << 7) = 0x20C0.
      uint16_t fg = bg.FgColor == scTransparent ? 64 : PaletteIndex(bg.FgColor);
      uint16_t bk = bg.BgColor == scTransparent ? 65 : PaletteIndex(bg.BgColor);
      pattern = static_cast<uint16_t>((fg & 0x7F) | ((bk & 0x7F) << 7));
    }
  }
  FBuffer.Header(INT_EXCEL_ID_XF, 20);
  FBuffer.U16(xf.FontIndex);
  FBuffer.U16(xf.NumFormat);
  FBuffer.U16(xf.TypeWord);
  FBuffer.U8(xf.Align);
  FBuffer.U8(rotation);
  FBuffer.U8(bidi);
  FBuffer.U8(0x3F);
  FBuffer.U32(border1);
  FBuffer.U32(border2);
  FBuffer.U16(pattern);
}

// Returns where the sheet's stream offset goes; the zero written there is a placeholder.
size_t TsSpreadBIFF8Writer::WriteBoundsheet(const TsWorksheet* sheet) {
  bool cut;
  size_t n = ToUTF16(sheet->Name(), 255, cut);
  FBuffer.Header(INT_EXCEL_ID_BOUNDSHEET, static_cast<uint16_t>(8 + 2 * n));
  size_t field = FBuffer.Size();
  FBuffer.U32(0);
  // The very hidden option is tested first, so it wins when both options are set.
  FBuffer.U8(sheet->Options.Contains(soVeryHidden) ? 2 : sheet->Options.Contains(soHidden) ? 1 : 0);
  FBuffer.U8(0);
  FBuffer.U8(static_cast<uint8_t>(n));
  FBuffer.U8(1);
  FBuffer.Bytes(FUtf16);
  return field;
}

// ---------------------------------------------------------------------------------------------
// Extern data and names

void TsSpreadBIFF8Writer::CollectExternData() {
  // The flag stays set, so one writer serves one save: a second WriteToStream raises here instead
  // of handing out positions that differ from those already in use.
  if (FExternCollected)
    throw std::runtime_error("The links to other sheets are collected once per save.");
  FExternCollected = true;
  FExternBooks = std::make_unique<TsBIFF8ExternBookList>();
  FExternSheets = std::make_unique<TsBIFF8ExternSheetList>(*FExternBooks);
  // Enters a span of this workbook's own sheets. A negative first sheet names none and is ignored;
  // a negative last one means a single sheet. In a full list a span already present still goes
  // through, and only a new one sets FExternSheetsFull.
  auto add = [&](int32_t first, int32_t last) {
    if (first < 0) return;
    if (last < 0) last = first;
    if (FExternSheets->Count() >= kBiff8MaxExternSheets &&
        FExternSheets->IndexOf(std::string(), first, last) < 0) {
      FExternSheetsFull = true;
      return;
    }
    FExternSheets->AddSheets(first, last);
  };
  const int32_t n = FWorkbook->GetWorksheetCount();
  // Sheets with print ranges, repeated rows or columns, or an autofilter come first:
  // WriteDefinedNames needs an entry for each, and formulas with many sheet spans could otherwise
  // fill the list before them.
  for (int32_t i = 0; i < n; ++i) {
    const TsPageLayout& pl = FWorkbook->GetWorksheetByIndex(i)->PageLayout;
    if (pl.NumPrintRanges() > 0 || pl.HasRepeatedRows() || pl.HasRepeatedCols() ||
        SheetAutoFilter(i))
      add(i, i);
  }
  for (int32_t i = 0; i < n; ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    for (TsFormula* f : sheet->Formulas.GetEnumerator()) {
      const TCell* cell = sheet->FindCell(f->Row, f->Col);
      if (!cell) continue;
      // Cheap test first: only formulas naming another sheet can hold a 3D reference (a
      // formula read from a file has no text until it is asked for: its tokens tell).
      if (!f->Text.empty() && f->Text.find('!') == std::string::npos) continue;
      TsRPNFormula rpn = sheet->BuildRPNFormula(cell);
      for (const TsFormulaElement& e : rpn) {
        if (e.ElementKind == fkCellValue3D || e.ElementKind == fkCellRef3D ||
            e.ElementKind == fkCellRange3D)
          add(e.Sheet, e.Sheet2 < 0 ? e.Sheet : e.Sheet2);
        if (e.ElementKind == fkExtCell || e.ElementKind == fkExtRange ||
            e.ElementKind == fkExtName)
          AddExternal(e);
      }
    }
  }
  // Validation operands naming other sheets are written with 3D references too.
  for (int32_t i = 0; i < n; ++i)
    for (const TsRPNFormula& rpn : BiffValidationRPNsNamingSheets(*FWorkbook->GetWorksheetByIndex(i)))
      for (const TsFormulaElement& e : rpn)
        if (e.ElementKind == fkCellValue3D || e.ElementKind == fkCellRef3D ||
            e.ElementKind == fkCellRange3D)
          add(e.Sheet, e.Sheet2 < 0 ? e.Sheet : e.Sheet2);
  // The references of the defined names and the tables' names are written in the globals'
  // NAME records.
  for (const auto* list : {&FWorkbook->DefinedNames().Items(), &TableNames()})
    for (const TsDefinedName& n : *list)
      for (const TsFormulaElement& e : NameRPN(n))
        if (e.ElementKind == fkCellValue3D || e.ElementKind == fkCellRef3D ||
            e.ElementKind == fkCellRange3D)
          add(e.Sheet, e.Sheet2 < 0 ? e.Sheet : e.Sheet2);
  // Has to come before the test below, since a workbook may have DDE links as its only external
  // data.
  CollectLinkTokens();
  // Empty lists are dropped altogether. WriteSupBook, WriteExternSheetList, WriteDefinedNames and
  // the token writers take a null pointer to mean that there are no entries.
  if (FExternSheets->Count() == 0) {
    FExternSheets.reset();
    FExternBooks.reset();
  }
}

namespace {

// A DDE link kept beside a formula's tokens ("application\x03topic\x03item") as its book
// and its item; false for one that is not.
bool SplitDDELink(std::string_view link, std::string_view& book, std::string_view& item) {
  // Only the last separator counts, as the book keeps the one between application and topic:
  // "app\x03topic\x03item" splits into "app\x03topic" and "item". A link with nothing before that
  // separator is refused.
  const size_t cut = link.rfind('\x03');
  if (cut == std::string_view::npos || cut == 0) return false;
  book = link.substr(0, cut);
  item = link.substr(cut + 1);
  return true;
}

}  // namespace

// Gives each DDE book one extern sheet entry and gathers its distinct items in order of first use.
// Their order matters: WriteDDEBook writes them so, and LinkTokens refers to them by position. A
// book that no longer fits the list gets no entry and no items, and LinkTokens then refuses its
// tokens.
void TsSpreadBIFF8Writer::CollectLinkTokens() {
  FDDEBooks.clear();
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    ForEachKeptLink(FWorkbook->GetWorksheetByIndex(i), [this](std::string_view link) {
      std::string_view path, item;
      if (!SplitDDELink(link, path, item)) return false;
      auto [it, fresh] = FDDEBooks.try_emplace(std::string(path));
      TDDEBook& book = it->second;
      if (fresh && FExternSheets->Count() < kBiff8MaxExternSheets)
        book.ExternSheet = FExternSheets->Add(it->first, {}, 0xFFFE, 0xFFFE);
      if (book.ExternSheet >= 0 && book.Items.size() < 0xFFFF &&
          std::find(book.Items.begin(), book.Items.end(), item) == book.Items.end())
        book.Items.emplace_back(item);
      return true;
    });
}

// Tells whether the kept tokens can be written with this file's link positions and, when patched
// is given, fills it with the adjusted copy. With a null pointer it only tests. The copy is of use
// only when the result is true, because a later link may fail after earlier ones were patched.
bool TsSpreadBIFF8Writer::LinkTokens(const TsWorksheet::TsFileTokens& t, std::string* patched) {
  if (t.Next.empty() || t.Bytes.size() < 8) return false;
  if (patched) *patched = t.Bytes;
  return ForEachTokenLink(t.Next, [&](size_t at, std::string_view link) {
    std::string_view path, item;
    if (!SplitDDELink(link, path, item)) return false;
    auto it = FDDEBooks.find(std::string(path));
    if (it == FDDEBooks.end() || it->second.ExternSheet < 0) return false;
    const std::vector<std::string>& items = it->second.Items;
    const auto found = std::find(items.begin(), items.end(), item);
    // The token (at its place after the flags, chn and size) and its six bytes.
    if (found == items.end() || t.Bytes.size() < 8 + at + 7) return false;
    if (patched) {
      // The old positions belong to the file the tokens came from. The new ones are the extern
      // sheet's index and the item's number counted from 1: extern sheet 2 and the book's second
      // item give the bytes 02 00 02 00.
      const uint16_t ixti = static_cast<uint16_t>(it->second.ExternSheet);
      const uint16_t name = static_cast<uint16_t>(found - items.begin() + 1);
      // Skips the 8 bytes ahead of the tokens and the token's own code byte.
      char* p = patched->data() + 8 + at + 1;
      p[0] = static_cast<char>(ixti & 0xFF);
      p[1] = static_cast<char>(ixti >> 8);
      p[2] = static_cast<char>(name & 0xFF);
      p[3] = static_cast<char>(name >> 8);
    }
    return true;
  });
}

// A DDE link's book: no sheets, its application and topic as the file name; then each item
// as an EXTERNNAME (options: an automatic link; reserved; the name) without cached values.
void TsSpreadBIFF8Writer::WriteDDEBook(const std::string& path, const TDDEBook& book) {
  bool cut = false;
  const size_t units = ToUTF16(path, 0xFFFF - 5, cut);
  FBuffer.Header(INT_EXCEL_ID_SUPBOOK, static_cast<uint16_t>(5 + 2 * units));
  FBuffer.U16(0);
  FBuffer.U16(static_cast<uint16_t>(units));
  FBuffer.U8(1);
  FBuffer.Bytes(FUtf16.data(), FUtf16.size());
  // One record per item in list order, as that order gives the item numbers LinkTokens writes. The
  // data are 6 bytes of options and reserved words, the length and option bytes, and the name.
  for (const std::string& item : book.Items) {
    const size_t n = ToUTF16(item, 255, cut);
    FBuffer.Header(0x0023, static_cast<uint16_t>(6 + 2 + 2 * n));
    FBuffer.U16(0x0002);
    FBuffer.U32(0);
    FBuffer.U8(static_cast<uint8_t>(n));
    FBuffer.U8(1);
    FBuffer.Bytes(FUtf16.data(), FUtf16.size());
  }
}

// An extern sheet of another workbook: its book lists every sheet of the document.
// A name of another workbook is reached through an extern sheet of its book that names no
// sheet (0xFFFE).
constexpr int32_t kBiff8BookLevel = 0xFFFE;

// For external elements e.Sheet is the document's index among the links and e.Sheet2 the sheet
// within that document. Names use the book-level entry instead. Documents without a target and
// elements without a sheet are passed over.
void TsSpreadBIFF8Writer::AddExternal(const TsFormulaElement& e) {
  const TsExternalDocument* doc = FWorkbook->ExternalLinks().Document(e.Sheet);
  const int32_t sheet = e.ElementKind == fkExtName ? kBiff8BookLevel : e.Sheet2;
  if (!doc || doc->Target.empty() || sheet < 0) return;
  const std::string path = EncodeBiff8BookPath(doc->Target);
  // One entry per book and sheet is enough, however many formulas use it; this return also comes
  // before the limit, so known sheets go on working when the list is full.
  if (FExternSheets->IndexOf(path, sheet, sheet) >= 0) return;
  if (FExternSheets->Count() >= kBiff8MaxExternSheets) {
    FExternSheetsFull = true;
    return;
  }
  // The internal book first, as the other programs write it.
  FExternBooks->AddInternalBook();
  std::vector<std::string> names;
  // The book's record holds one record's worth (UTF-16 units never outnumber UTF-8 bytes);
  // a larger one is not written, and its formulas are written as values.
  size_t size = 2 + 3 + 2 * path.size();
  for (const TsExternalSheet& sh : doc->Sheets) {
    names.push_back(sh.Name);
    size += 3 + 2 * sh.Name.size();
  }
  // Nothing is added for the book, so later lookups of its path fail: WriteRPNSheetIndex answers
  // 0xFFFE and WriteRPNExternalName false.
  if (size > 8224) return;
  FExternSheets->Add(path, names, sheet, sheet);
}

// Makes all its checks before the first byte, so a false result leaves the buffer as it was. The
// name number counts from 1 in the order WriteExternalNames writes the document's names.
bool TsSpreadBIFF8Writer::WriteRPNExternalName(const TsFormulaElement& e) {
  const TsExternalLinks& links = FWorkbook->ExternalLinks();
  const TsExternalDocument* doc = links.Document(e.Sheet);
  const int32_t name = links.FindName(e.Sheet, e.StringValue);
  if (!doc || doc->Target.empty() || name < 0 || name >= 0xFFFF || !FExternSheets) return false;
  const int32_t ixti =
      FExternSheets->IndexOf(EncodeBiff8BookPath(doc->Target), kBiff8BookLevel, kBiff8BookLevel);
  if (ixti < 0) return false;
  FBuffer.U8(0x39);
  FBuffer.U16(static_cast<uint16_t>(ixti));
  FBuffer.U16(static_cast<uint16_t>(name + 1));
  FBuffer.U16(0);
  return true;
}

void TsSpreadBIFF8Writer::WriteExternalNames(const TsBIFF8ExternBook& b) {
  const TsExternalLinks& links = FWorkbook->ExternalLinks();
  const TsExternalDocument* doc = nullptr;
  for (int32_t d = 0; d < links.Count() && !doc; ++d)
    if (EncodeBiff8BookPath(links.Document(d)->Target) == b.FileName) doc = links.Document(d);
  if (!doc) return;
  // Names are written without skipping, even those no formula uses, because tokens refer to them
  // by position in this list.
  for (const TsExternalName& n : doc->Names) {
    bool cut = false;
    const size_t units = ToUTF16(n.Name, 255, cut);
    // Options, the sheet scope (0: the workbook), reserved; the name; a formula of #REF!, as
    // the other programs write for names whose definition they do not keep.
    FBuffer.Header(0x0023, static_cast<uint16_t>(6 + 2 + 2 * units + 4));
    FBuffer.U16(0);
    FBuffer.U16(0);
    FBuffer.U16(0);
    FBuffer.U8(static_cast<uint8_t>(units));
    FBuffer.U8(1);
    FBuffer.Bytes(FUtf16.data(), FUtf16.size());
    FBuffer.U16(2);
    FBuffer.U8(0x1C);
    FBuffer.U8(0x17);
  }
}

// Measures what WriteExternalBook is about to write, with the same split at \x01, so the two have
// to change together. The conversions are made for their length only and overwrite FUtf16.
uint16_t TsSpreadBIFF8Writer::ExternalBookSize(const TsBIFF8ExternBook& b) {
  size_t size = 2;
  bool cut = false;
  size += 3 + 2 * ToUTF16(b.FileName, 0xFFFF, cut);
  size_t start = 0;
  for (;;) {
    const size_t end = b.SheetNames.find('\x01', start);
    // On the last name end is npos, and substr shortens the huge count to what is left of the
    // text.
    size += 3 + 2 * ToUTF16(std::string_view(b.SheetNames).substr(start, end - start), 0xFFFF, cut);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return static_cast<uint16_t>(std::min<size_t>(size, 0xFFFF));
}

void TsSpreadBIFF8Writer::WriteExternalBook(const TsBIFF8ExternBook& b) {
  std::vector<std::string_view> names;
  size_t start = 0;
  for (;;) {
    const size_t end = b.SheetNames.find('\x01', start);
    names.push_back(std::string_view(b.SheetNames).substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  auto text = [this](std::string_view s) {
    bool cut = false;
    const size_t units = ToUTF16(s, 0xFFFF, cut);
    FBuffer.U16(static_cast<uint16_t>(units));
    FBuffer.U8(1);  // UTF-16
    FBuffer.Bytes(FUtf16.data(), FUtf16.size());
  };
  FBuffer.Header(INT_EXCEL_ID_SUPBOOK, ExternalBookSize(b));
  // The count of sheet names; the book's path, which follows it, is not included.
  FBuffer.U16(static_cast<uint16_t>(names.size()));
  text(b.FileName);
  for (std::string_view n : names) text(n);
}

// The values the workbook keeps for the book's sheets: per sheet an XCT, then one CRN per cell.
void TsSpreadBIFF8Writer::WriteExternalCachedCells(const TsBIFF8ExternBook& b) {
  const TsExternalLinks& links = FWorkbook->ExternalLinks();
  const TsExternalDocument* doc = nullptr;
  for (int32_t d = 0; d < links.Count() && !doc; ++d)
    if (EncodeBiff8BookPath(links.Document(d)->Target) == b.FileName) doc = links.Document(d);
  if (!doc) return;
  for (size_t s = 0; s < doc->Sheets.size(); ++s) {
    const std::vector<TsExternalCell>& cells = doc->Sheets[s].Cells;
    std::vector<const TsExternalCell*> kept;
    // Leaves out empty cells and those beyond the format's 65536 rows and 256 columns, and stops
    // at 65535 because the XCT count has 16 bits. The cells are filtered first since that count
    // precedes them.
    for (const TsExternalCell& c : cells)
      if (c.Row <= 65535 && c.Col <= 255 && c.Kind != evEmpty && kept.size() < 65535)
        kept.push_back(&c);
    if (kept.empty()) continue;
    FBuffer.Header(0x0059, 4);
    FBuffer.U16(static_cast<uint16_t>(kept.size()));
    FBuffer.U16(static_cast<uint16_t>(s));
    for (const TsExternalCell* c : kept) {
      bool cut = false;
      const size_t units = c->Kind == evString ? ToUTF16(c->Text, 255, cut) : 0;
      // Column twice, row and type byte make 5 bytes. A text adds a length, an option byte and its
      // units, 8 + 2 * units in all; other kinds add an 8-byte value, 13 in all, which is why
      // booleans and errors are padded with 7 zeros.
      FBuffer.Header(0x005A, static_cast<uint16_t>(c->Kind == evString ? 8 + 2 * units : 13));
      FBuffer.U8(static_cast<uint8_t>(c->Col));
      FBuffer.U8(static_cast<uint8_t>(c->Col));
      FBuffer.U16(static_cast<uint16_t>(c->Row));
      switch (c->Kind) {
        case evNumber: FBuffer.U8(0x01); FBuffer.F64(c->Number); break;
        case evString:
          FBuffer.U8(0x02);
          FBuffer.U16(static_cast<uint16_t>(units));
          FBuffer.U8(1);
          FBuffer.Bytes(FUtf16.data(), FUtf16.size());
          break;
        case evBoolean: FBuffer.U8(0x04); FBuffer.U8(c->Number != 0 ? 1 : 0); FBuffer.Zeros(7); break;
        default: FBuffer.U8(0x10); FBuffer.U8(ConvertToExcelError(c->Error)); FBuffer.Zeros(7); break;
      }
    }
  }
}

void TsSpreadBIFF8Writer::WriteSupBook() {
  if (!FExternBooks || FExternBooks->Count() == 0) return;
  // Each book gives exactly one SUPBOOK record, in list order, since EXTERNSHEET entries refer to
  // books by their index.
  for (int32_t i = 0; i < FExternBooks->Count(); ++i) {
    const TsBIFF8ExternBook* b = FExternBooks->GetItem(i);
    // Tested before the file name: a DDE book has a name too and would otherwise be written as
    // another workbook.
    if (auto dde = FDDEBooks.find(b->FileName); dde != FDDEBooks.end()) {
      WriteDDEBook(dde->first, dde->second);
      continue;
    }
    if (!b->FileName.empty()) {
      WriteExternalBook(*b);
      WriteExternalNames(*b);
      WriteExternalCachedCells(*b);
      continue;
    }
    FBuffer.Header(INT_EXCEL_ID_SUPBOOK, 4);
    // This workbook's own book holds only its sheet count and the marker 0x0401 in place of a
    // path.
    FBuffer.U16(static_cast<uint16_t>(FWorkbook->GetWorksheetCount()));
    FBuffer.U16(0x0401);
  }
}

void TsSpreadBIFF8Writer::WriteExternSheetList() {
  if (!FExternBooks || !FExternSheets) return;
  // Every entry, in list order: tokens refer to them by position.
  std::vector<const TsBIFF8ExternSheet*> list;
  for (int32_t i = 0; i < FExternSheets->Count(); ++i) list.push_back(FExternSheets->GetItem(i));
  FBuffer.Header(INT_EXCEL_ID_EXTERNSHEET, static_cast<uint16_t>(2 + 6 * list.size()));
  FBuffer.U16(static_cast<uint16_t>(list.size()));
  for (const TsBIFF8ExternSheet* s : list) {
    FBuffer.U16(s->ExternBookIndex);
    FBuffer.U16(s->FirstSheetIndex);
    FBuffer.U16(s->LastSheetIndex);
  }
}

namespace {
// Appends an 11-byte 3D area token with absolute corners. Rows and columns are held to the
// format's last ones, so a range reaching the model's last row ends at 65535 here.
void AppendArea3d(std::string& out, uint16_t ixti, uint32_t r1, uint32_t r2, uint32_t c1,
                  uint32_t c2) {
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  out.push_back(0x3B);
  u16(ixti);
  u16(std::min<uint32_t>(r1, 65535));
  u16(std::min<uint32_t>(r2, 65535));
  u16(std::min<uint32_t>(c1, 255));
  u16(std::min<uint32_t>(c2, 255));
}
}  // namespace

// Writes the name's number and a reserved word; the return value counts these 4 bytes.
size_t TsSpreadBIFF8Writer::WriteRPNNameIndex(uint16_t index) {
  FBuffer.U16(index);
  FBuffer.U16(0);
  return 4;
}

// Writes the names all together or not at all, so that each one's position in the workbook's list
// is also its position among the NAME records.
void TsSpreadBIFF8Writer::WriteWorkbookNames() {
  const std::vector<TsDefinedName>& names = FWorkbook->DefinedNames().Items();
  if (names.empty() || names.size() >= 0xFFFF) return;
  for (const TsDefinedName& n : names) WriteNameRecord(n);
}

// Writes one record whatever happens to the formula: leaving out a name would shift the numbers of
// those after it. The formula is encoded with no current sheet, as a name belongs to the globals,
// and the sheet is put back at the end.
void TsSpreadBIFF8Writer::WriteNameRecord(const TsDefinedName& n) {
  TsWorksheet* current = FWorksheet;
  FWorksheet = nullptr;
  std::string tokens = NameTokensOrLog(n);
  const int code = BuiltinNameCode(n.Name);
  bool cut = false;
  // Converted after the tokens are made, as FUtf16 has to keep the name until it is written below.
  // A built-in name is stored as its one-byte code instead.
  const size_t chars = code >= 0 ? 1 : ToUTF16(n.Name, 255, cut);
  const size_t fixed = 14 + 1 + (code >= 0 ? 1 : 2 * chars);
  // A formula too long for one record is dropped and the name is kept with an empty one.
  if (fixed + tokens.size() > kMaxRecordDataSize) tokens.clear();
  FBuffer.Header(INT_EXCEL_ID_NAME, static_cast<uint16_t>(fixed + tokens.size()));
  FBuffer.U16(static_cast<uint16_t>((n.Hidden ? 0x0001 : 0) | (code >= 0 ? 0x0020 : 0)));
  FBuffer.U8(0);
  FBuffer.U8(static_cast<uint8_t>(chars));
  FBuffer.U16(static_cast<uint16_t>(tokens.size()));
  FBuffer.U16(0);
  // The scope counts sheets from 1, with 0 for the whole workbook, so a scope of -1 in the model
  // becomes 0.
  FBuffer.U16(static_cast<uint16_t>(n.Scope + 1));
  FBuffer.U32(0);
  if (code >= 0) {
    FBuffer.U8(0);
    FBuffer.U8(static_cast<uint8_t>(code));
  } else {
    FBuffer.U8(1);
    FBuffer.Bytes(FUtf16);
  }
  FBuffer.Bytes(tokens);
  FWorksheet = current;
}

void TsSpreadBIFF8Writer::WriteDefinedNames() {
  if (!FExternBooks || !FExternSheets) return;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    const TsPageLayout& pl = sheet->PageLayout;
    bool titles = pl.HasRepeatedRows() || pl.HasRepeatedCols();
    const TsAutoFilter* af = SheetAutoFilter(i);
    if (pl.NumPrintRanges() == 0 && !titles && !af) continue;
    int32_t ixti = FExternSheets->IndexOf(std::string(), i, i);
    // The entry was reserved by the first pass of CollectExternData; without one there is no sheet
    // for the area tokens to name.
    if (ixti < 0) continue;
    // The autofilter's range, unless the names written already hold one for the sheet.
    if (af && FWorkbook->DefinedNames().IndexOf(kFilterDatabaseName, i) < 0) {
      std::string tokens;
      const TsCellRange& r = af->Range();
      AppendArea3d(tokens, static_cast<uint16_t>(ixti), r.Row1, r.Row2, r.Col1, r.Col2);
      WriteBuiltinName(i, kBuiltinNameFilterDatabase, tokens, true);
    }
    if (pl.NumPrintRanges() > 0) {
      std::string tokens;
      for (int32_t k = 0; k < pl.NumPrintRanges(); ++k) {
        const TsCellRange& r = pl.GetPrintRange(k);
        AppendArea3d(tokens, static_cast<uint16_t>(ixti), r.Row1, r.Row2, r.Col1, r.Col2);
        // The union operator follows its two operands, so ranges A, B and C are written as A B
        // union C union. A single range needs none.
        if (k > 0) tokens.push_back(0x10);
      }
      // Each range after the first takes 12 bytes with its operator. In a record of 8224 bytes, of
      // which 16 are fixed, 684 ranges fit; with more, the whole name is left out and the loss is
      // logged.
      if (!WriteBuiltinName(i, 6, tokens))
        FWorkbook->AddErrorMsgFmt("Print ranges of worksheet \"%s\" could not be saved.",
                                  {sheet->Name()});
    }
    if (titles) {
      std::string tokens;
      int areas = 0;
      if (pl.HasRepeatedCols()) {
        // A last index of 0xFFFFFFFF means that only the first column was given, so one column
        // repeats; rows below are treated alike.
        uint32_t last = pl.RepeatedCols.LastIndex == 0xFFFFFFFF ? pl.RepeatedCols.FirstIndex
                                                                  : pl.RepeatedCols.LastIndex;
        AppendArea3d(tokens, static_cast<uint16_t>(ixti), 0, 65535, pl.RepeatedCols.FirstIndex,
                     last);
        ++areas;
      }
      if (pl.HasRepeatedRows()) {
        uint32_t last = pl.RepeatedRows.LastIndex == 0xFFFFFFFF ? pl.RepeatedRows.FirstIndex
                                                                  : pl.RepeatedRows.LastIndex;
        AppendArea3d(tokens, static_cast<uint16_t>(ixti), pl.RepeatedRows.FirstIndex, last, 0,
                     255);
        // Joins the two areas only when columns were written as well; rows alone stand as a single
        // area.
        if (++areas == 2) tokens.push_back(0x10);
      }
      WriteBuiltinName(i, 7, tokens);
    }
  }
}

// Finds the functions that formulas call but the format has no number for, and gives each a NAME
// record. FFunctionNames holds the names as written to the file, and FFunctionNameIndex maps a
// formula's spelling in capitals to the record's place, counted from 1. Runs before the sheets are
// written, as their tokens use these places.
void TsSpreadBIFF8Writer::CollectFunctionNames() {
  FFunctionNames.clear();
  FFunctionNameIndex.clear();
  const TsBuiltInExpressionManager& registry = GetBuiltInExpressionManager();
  std::vector<std::string> found;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    for (TsFormula* f : sheet->Formulas.GetEnumerator()) {
      if (!f->Parser) continue;
      // A what-if table's cells that go back as read call nothing by name.
      if (sheet->HasFileTokens() && FileTokensToWrite(sheet->FindCell(f->Row, f->Col)))
        continue;
      found.clear();
      if (!f->Parser->Computable()) f->Parser->UnknownFunctions(found);
      // The engine's functions that have no number in the format.
      for (const TsFormulaNode& n : f->Parser->Nodes())
        if (n.Kind == nkFunction && n.Func.Def->ExcelCode() < 0) found.push_back(n.Func.Def->Name());
      for (std::string& name : found) {
        // The record holds an 8-bit name: others are written as values.
        bool ascii = name.size() <= 255;
        for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        // A function with a number in the format, or one the engine lacks but the format's own
        // table knows, is written by that number and needs no name.
        const TsExprIdentifierDef* def = registry.FindIdentifier(name);
        if (!ascii || (def && def->ExcelCode() >= 0) || (!def && BiffFunctionByName(name)))
          continue;
        // Names compare without regard to case, as the format's names do.
        std::string key = name;
        for (char& c : key)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        // The key comes from the name as the formula has it, before the renaming below, because
        // FunctionNameIndex is asked with that spelling.
        if (FFunctionNameIndex.contains(key)) continue;
        // The other programs know a newer function in this format by its "_xlfn." name, and
        // the ones of the former add-ins by their plain names. A function the engine does not
        // know stays as it was written: a macro sheet's or an add-in's by its plain name (the
        // prefix would make it another function), a newer one with the prefix its file gave.
        const TsFunctionFileName* listed = FindFunctionFileName(StripFunctionPrefixes(name));
        if (listed)
          // An add-in's NAME is the plain name, even where OOXML writes another.
          name = (listed->BiffPrefix ? "_xlfn." : "") +
                 std::string(listed->OtherName && listed->BiffPrefix ? listed->OtherName
                                                                     : listed->Name);
        else if (def)
          name = "_xlfn." + def->Name();
        // Tested again as the prefix adds 6 characters: a name of 250 would reach 256, more than
        // the one-byte length can tell.
        if (name.size() > 255) continue;
        // Two functions written under one name (a function and its twin) share its NAME.
        auto same = std::find(FFunctionNames.begin(), FFunctionNames.end(), name);
        if (same != FFunctionNames.end()) {
          FFunctionNameIndex.emplace(std::move(key),
                                     static_cast<int32_t>(same - FFunctionNames.begin() + 1));
          continue;
        }
        FFunctionNames.push_back(std::move(name));
        FFunctionNameIndex.emplace(std::move(key), static_cast<int32_t>(FFunctionNames.size()));
      }
    }
  }
}

// Returns the NAME record's number counted from 1, or -1 when the function has none. With 3 names
// of the workbook written first, the second function is number 5. The tables' names, print areas
// and titles come after the functions, so they do not enter into it.
int32_t TsSpreadBIFF8Writer::FunctionNameIndex(const std::string& name) const {
  if (FFunctionNameIndex.empty()) return -1;
  std::string key = name;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  auto it = FFunctionNameIndex.find(key);
  if (it == FFunctionNameIndex.end()) return -1;
  // After the workbook's own names.
  return it->second + (FNamesWritten ? static_cast<int32_t>(FWorkbook->DefinedNames().Count()) : 0);
}

void TsSpreadBIFF8Writer::WriteFunctionNames() {
  // Hidden, a function, a macro's: as the other programs write functions the format lacks;
  // its formula is #NAME?.
  for (const std::string& name : FFunctionNames) {
    // 14 fixed bytes, the option byte, the name and a formula of 2 bytes.
    FBuffer.Header(INT_EXCEL_ID_NAME, static_cast<uint16_t>(15 + name.size() + 2));
    FBuffer.U16(0x000B);
    FBuffer.U8(0);
    FBuffer.U8(static_cast<uint8_t>(name.size()));
    FBuffer.U16(2);
    FBuffer.U16(0);
    FBuffer.U16(0);
    FBuffer.U32(0);
    FBuffer.U8(0);  // 8-bit characters
    FBuffer.Bytes(name);
    FBuffer.U8(0x1C);
    FBuffer.U8(0x1D);
  }
}

// Writes a name known by a one-byte code and scoped to one sheet. False means that the formula
// does not fit one record and nothing was written; the caller decides whether to report it.
bool TsSpreadBIFF8Writer::WriteBuiltinName(int32_t sheetIndex, uint8_t code,
                                           const std::string& tokens, bool hidden) {
  if (16 + tokens.size() > kMaxRecordDataSize) return false;
  FBuffer.Header(INT_EXCEL_ID_NAME, static_cast<uint16_t>(16 + tokens.size()));
  FBuffer.U16(hidden ? 0x0021 : 0x0020);
  FBuffer.U8(0);
  FBuffer.U8(1);
  FBuffer.U16(static_cast<uint16_t>(tokens.size()));
  FBuffer.U16(0);
  FBuffer.U16(static_cast<uint16_t>(sheetIndex + 1));
  FBuffer.U32(0);
  FBuffer.U8(0);
  FBuffer.U8(code);
  FBuffer.Bytes(tokens);
  return true;
}

// The column takes the low 8 bits, leaving the top two for the relative marks. Row 4 and column 2,
// both relative, give the words 0x0004 and 0xC002.
size_t TsSpreadBIFF8Writer::WriteRPNCellAddress(uint32_t row, uint32_t col, uint8_t flags) {
  uint16_t c = static_cast<uint16_t>(col & 0xFF);
  if (flags & kBiffRelRow) c |= 0x8000;
  if (flags & kBiffRelCol) c |= 0x4000;
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(c);
  return 4;
}

// Negative distances wrap to the width of their field: one row up is 0xFFFF, one column to the
// left 0xFF in the low byte.
size_t TsSpreadBIFF8Writer::WriteRPNCellOffset(int32_t rowOffset, int32_t colOffset,
                                               uint8_t flags) {
  uint16_t c = static_cast<uint16_t>(colOffset & 0xFF);
  if (flags & kBiffRelRow) c |= 0x8000;
  if (flags & kBiffRelCol) c |= 0x4000;
  FBuffer.U16(static_cast<uint16_t>(rowOffset & 0xFFFF));
  FBuffer.U16(c);
  return 4;
}

// Both rows come before both columns, and each corner carries its own relative marks in its column
// word.
size_t TsSpreadBIFF8Writer::WriteRPNCellRangeAddress(uint32_t row, uint32_t col, uint32_t row2,
                                                     uint32_t col2, uint8_t flags) {
  uint16_t c1 = static_cast<uint16_t>(col & 0xFF), c2 = static_cast<uint16_t>(col2 & 0xFF);
  if (flags & kBiffRelCol) c1 |= 0x4000;
  if (flags & kBiffRelRow) c1 |= 0x8000;
  if (flags & kBiffRelCol2) c2 |= 0x4000;
  if (flags & kBiffRelRow2) c2 |= 0x8000;
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(row2));
  FBuffer.U16(c1);
  FBuffer.U16(c2);
  return 8;
}

// Returns the bytes written, 2, or 0xFFFE when the list has no such entry. In that case nothing
// was written, so a caller must test for it before going on with the token.
uint16_t TsSpreadBIFF8Writer::WriteRPNSheetIndex(const std::string& documentName,
                                                 int32_t sheet1, int32_t sheet2) {
  const std::string path = documentName.empty() ? std::string() : EncodeBiff8BookPath(documentName);
  int32_t idx = FExternSheets ? FExternSheets->IndexOf(path, sheet1, sheet2) : -1;
  if (idx < 0) return 0xFFFE;
  FBuffer.U16(static_cast<uint16_t>(idx));
  return 2;
}

// ---------------------------------------------------------------------------------------------
// Shared strings

void TsSpreadBIFF8Writer::CollectSharedStrings() {
  FSharedStrings = std::make_unique<TStringHashList>(true);
  FSharedStringTotal = 0;
  // In virtual mode the list stays empty, and strings are numbered by SharedStringIndex at their
  // first use.
  if (FVirtual || !FWorkbook) return;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    for (TCell* cell : sheet->Cells.GetEnumerator()) {
      // Takes only texts of at least 256 UTF-8 bytes. A shorter one that is asked for later gets
      // its number in SharedStringIndex.
      if (cell->ContentType != ctText || cell->TextValue().size() < 256) continue;
      if (cell->Row >= FLimitations.MaxRowCount || cell->Col >= FLimitations.MaxColCount) continue;
      // Counts cells, not distinct texts: two cells with the same text add 2 here and one entry to
      // the list.
      ++FSharedStringTotal;
      // The key joins the text with its formatting runs, so equal texts with different fonts
      // remain separate entries.
      std::string key = RichTextToStr(cell->TextValue(), cell->RichTextParams());
      if (FSharedStrings->Find(key) < 0) FSharedStrings->Add(key);
    }
  }
}

uint32_t TsSpreadBIFF8Writer::SharedStringIndex(const std::string& text,
                                                const TsRichTextParams& runs) {
  std::string key = RichTextToStr(text, runs);
  if (!FVirtual) {
    int32_t i = FSharedStrings->Find(key);
    if (i >= 0) return static_cast<uint32_t>(i);
    // A cell changed after collection: added in place would shift the ranks already written.
  }
  // Reached only for strings outside the collected list; collected ones were counted during the
  // scan and would count twice here.
  ++FSharedStringTotal;
  auto [it, added] = FFirstUseIndex.try_emplace(std::move(key), 0);
  if (added) {
    // Numbers go on after the collected list: with 10 strings there and 3 added since, the next
    // one gets 13. WriteSST writes the two lists in the same order, and both have to keep it.
    it->second = static_cast<uint32_t>((FVirtual ? 0 : FSharedStrings->Count()) +
                                       FFirstUseKeys.size());
    FFirstUseKeys.push_back(it->first);
  }
  return it->second;
}

void TsSpreadBIFF8Writer::WriteSST() {
  const uint32_t hashed = FSharedStrings ? static_cast<uint32_t>(FSharedStrings->Count()) : 0;
  const uint32_t count = hashed + static_cast<uint32_t>(FFirstUseKeys.size());
  if (count == 0) return;
  constexpr size_t kMax = kMaxRecordDataSize;
  size_t recAt = FBuffer.Size();
  // The length stays 0 until the record is closed, as it depends on where the strings break.
  FBuffer.Header(INT_EXCEL_ID_SST, 0);
  // The total of uses comes first, then the number of distinct strings that follow.
  FBuffer.U32(FSharedStringTotal);
  FBuffer.U32(count);
  size_t used = 8;
  // Closes the current record by patching its length, two bytes after its start, and opens a
  // CONTINUE. It writes no option byte, as only characters that go on need one; runs and the start
  // of a new string do not.
  auto newContinue = [&]() {
    FBuffer.PutU16At(recAt + 2, static_cast<uint16_t>(used));
    recAt = FBuffer.Size();
    FBuffer.Header(INT_EXCEL_ID_CONTINUE, 0);
    used = 0;
  };
  bool truncatedLogged = false;
  std::string text, bytes;
  TsRichTextParams runs;
  std::vector<std::pair<uint16_t, uint16_t>> fileRuns;
  for (uint32_t k = 0; k < count; ++k) {
    const std::string& key = k < hashed ? FSharedStrings->Item(static_cast<int32_t>(k))->Key
                                        : FFirstUseKeys[k - hashed];
    StrToRichText(key, text, runs);
    text = FixLineEnding(text);
    // Plain ASCII is stored with one byte per character, half of what UTF-16 takes. Anything else
    // makes the whole string wide.
    bool ascii = true;
    for (char c : text)
      if (static_cast<uint8_t>(c) >= 0x80) {
        ascii = false;
        break;
      }
    size_t units;
    bool cut = false;
    if (ascii) {
      bytes = text;
      if (bytes.size() > kBiff8MaxTextUnits) {
        bytes.resize(kBiff8MaxTextUnits);
        cut = true;
      }
      units = bytes.size();
    } else {
      units = ToUTF16(text, kBiff8MaxTextUnits, cut);
      // Takes over the converted bytes without copying; FUtf16 is left with old contents, which
      // its next use clears.
      bytes.swap(FUtf16);
    }
    if (cut && !truncatedLogged) {
      FWorkbook->AddErrorMsgFmt("Text value exceeds the %d character limit and has been truncated.",
                                {int32_t{32000}});
      truncatedLogged = true;
    }
    fileRuns.clear();
    for (const TsRichTextParam& r : runs) {
      size_t first = r.FirstIndex > 0 ? static_cast<size_t>(r.FirstIndex - 1) : 0;
      // Runs count code points from 1, the file counts UTF-16 units from 0. After "a" and U+1F600,
      // a run at character 3 starts at unit 3: two code points precede it and take 1 + 2 units. In
      // ASCII text both counts agree.
      size_t unit = ascii ? first : UTF16UnitsOfCodePoints(text, first);
      // The text may have been cut, and a run must start inside what is left. Stopping here relies
      // on the runs being in ascending order.
      if (unit >= units) break;  // ends the run list
      int32_t f = std::max(r.FontIndex, 0);
      // The format has no font number 4, so higher ones move up: the model's font 3 stays 3, and 4
      // becomes 5.
      fileRuns.emplace_back(static_cast<uint16_t>(unit), static_cast<uint16_t>(f >= 4 ? f + 1 : f));
      if (fileRuns.size() == 0xFFFF) break;
    }
    const size_t header = fileRuns.empty() ? 3 : 5;
    // The string's header may not be split between records, and the 2 extra bytes leave room for
    // at least one wide character after it. A string without runs thus needs 5 free bytes.
    if (kMax - used < header + 2) newContinue();
    FBuffer.U16(static_cast<uint16_t>(units));
    FBuffer.U8(static_cast<uint8_t>((ascii ? 0 : 1) | (fileRuns.empty() ? 0 : 0x08)));
    if (!fileRuns.empty()) FBuffer.U16(static_cast<uint16_t>(fileRuns.size()));
    used += header;
    for (size_t pos = 0; pos < bytes.size();) {
      size_t room = kMax - used;
      // Keeps both bytes of a unit in one record. With 3 bytes free, one unit is written and the
      // last byte stays unused; the next round finds 1 free, rounds it to 0 and goes on in a
      // CONTINUE.
      if (!ascii) room &= ~size_t{1};
      if (room == 0) {
        newContinue();
        // Characters that go on start with the option byte again, and it is counted in used.
        FBuffer.U8(ascii ? 0 : 1);
        used = 1;
        continue;
      }
      size_t take = std::min(room, bytes.size() - pos);
      FBuffer.Bytes(bytes.data() + pos, take);
      pos += take;
      used += take;
    }
    for (const auto& [first, font] : fileRuns) {
      // A run's 4 bytes stay together in one record.
      if (kMax - used < 4) newContinue();
      FBuffer.U16(first);
      FBuffer.U16(font);
      used += 4;
    }
  }
  // Closes the last record, which newContinue has not patched.
  FBuffer.PutU16At(recAt + 2, static_cast<uint16_t>(used));
}

}  // namespace orla
