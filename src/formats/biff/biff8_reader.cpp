// BIFF8 reader: probe, stream, workbook globals and the BIFF8 forms of formula operands.
#include "formats/biff/biff8_reader.h"

#include <algorithm>

#include "base/exceptions.h"
#include "formats/biff/biff8_formats.h"
#include "formats/cfb/ole_storage.h"
#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {

namespace {
constexpr uint16_t kIdSupBook = 0x01AE;
constexpr const char* kStringMsg =
    "[TsSpreadBIFF8Reader.ReadWideString] CONTINUE record expected, but not found.";
}  // namespace

TsSpreadBIFF8Reader::TsSpreadBIFF8Reader(TsWorkbook* workbook) : TsSpreadBIFFReader(workbook) {
  FLimitations.MaxColCount = 256;
  FLimitations.MaxRowCount = 65536;
  FLimitations.MaxPaletteSize = 64;
  FLimitations.MaxSheetNameLength = 31;
  FLimitations.MaxCharsInTextCell = 32000;
  PopulatePalette();
}

bool TsSpreadBIFF8Reader::CheckStreamContent(TStream& stream) {
  return OLEFileExists(stream, "/Workbook");
}

bool TsSpreadBIFF8Reader::CheckFileFormat(TStream& stream) {
  return CheckCompoundFile(stream, &TsSpreadBIFF8Reader::CheckStreamContent);
}

void TsSpreadBIFF8Reader::ReadFromStream(TStream& stream, const std::string&, TsStreamParams) {
  ReadCompoundStream(stream, "Workbook");
}

void TsSpreadBIFF8Reader::PopulatePalette() { PopulateBiff8Palette(FPalette); }

TBiff8Cursor TsSpreadBIFF8Reader::CursorAt(const TBIFFRecord& rec, const char* msg) const {
  const size_t begin = size_t{rec.Offset} + 4;
  return TBiff8Cursor({reinterpret_cast<const uint8_t*>(FData.data()), FData.size()}, begin,
                      begin + rec.Size(), msg);
}

// ---------------------------------------------------------------------------------------------
// Workbook globals

void TsSpreadBIFF8Reader::ReadWorkbookGlobals(TBIFFRecordStream& records) {
  FData = records.Data();
  ReadGlobalsRecords(records, [this](const TBIFFRecord& rec) {
    switch (rec.Id) {
      case INT_EXCEL_ID_EXTERNSHEET: ReadExternSheet(rec); break;
      case INT_EXCEL_ID_NAME: ReadDefinedName(rec); break;
      case INT_EXCEL_ID_FONT: ReadFont(rec); break;
      case INT_EXCEL_ID_CONTINUE: break;  // belongs to nothing read here
      case INT_EXCEL_ID_BOUNDSHEET: ReadBoundsheet(rec); break;
      case INT_EXCEL_ID_XF: ReadXF(rec); break;
      case INT_EXCEL_ID_SST: ReadSST(rec); break;
      case kIdSupBook: ReadExternBook(rec); break;
      case INT_EXCEL_ID_FORMAT: ReadFormat(rec); break;
      default: ReadCommonGlobalsRecord(rec); break;
    }
  });
}

void TsSpreadBIFF8Reader::ReadSST(const TBIFFRecord& rec) {
  if (FSST.Loaded()) return;  // only the first table counts
  const size_t begin = size_t{rec.Offset} + 4;
  FSST.Read({reinterpret_cast<const uint8_t*>(FData.data()), FData.size()}, begin,
            begin + rec.Size());
}

void TsSpreadBIFF8Reader::ReadBoundsheet(const TBIFFRecord& rec) {
  if (rec.Size() < 8) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint32_t offset = c.U32();
  const uint8_t visibility = c.U8();
  c.U8();  // sheet type
  const uint8_t nameLen = c.U8();
  std::string name;
  size_t pos = c.Pos();
  if (!ReadBiff8StringInRecord(rec.Data, pos, 0, nameLen, name)) return ReportDamagedRecord(rec);
  TsWorksheet* sheet = FWorkbook->AddWorksheet(name, true);
  if (visibility != 0) sheet->Options.Include(soHidden);
  FSheetStreamOffsets.push_back(offset);
}

void TsSpreadBIFF8Reader::ReadFont(const TBIFFRecord& rec) {
  std::unique_ptr<TsFont> font = DecodeBiff8Font(rec.Data, FPalette);
  if (!font) return ReportDamagedRecord(rec);
  FillEmptyFontName(*font);
  if (FFontList.empty()) FWorkbook->SetDefaultFont(font->FontName, font->Size);
  FFontList.push_back(std::move(font));
  if (FFontList.size() == 4) FFontList.push_back(nullptr);  // the format has no font 4
}

void TsSpreadBIFF8Reader::ReadFormat(const TBIFFRecord& rec) {
  uint16_t index;
  std::string code;
  if (!DecodeBiff8Format(rec.Data, index, code)) return ReportDamagedRecord(rec);
  if (index == 0) return;
  if (FNumFormatList.size() <= index) FNumFormatList.resize(size_t{index} + 1);
  FNumFormatList[index] = std::move(code);
}

void TsSpreadBIFF8Reader::ReadXF(const TBIFFRecord& rec) {
  TsCellFormat fmt;
  if (!DecodeBiff8XF(rec.Data, [](uint16_t) { return 0; }, FNumFormatList, *FWorkbook, fmt))
    return ReportDamagedRecord(rec);
  fmt.ID = static_cast<int32_t>(FCellFormatList.size());
  FCellFormatList.push_back(std::move(fmt));
  FXFFileFonts.push_back(GetLE16(rec.Data.data()));
  InvalidateXFCache();
}


void TsSpreadBIFF8Reader::ReadExternBook(const TBIFFRecord& rec) {
  TsBIFF8ExternBook book;
  TBIFFCursor c = rec.Cursor();
  const uint16_t sheetCount = c.U16();
  const size_t mark = c.Pos();
  const uint8_t b0 = c.U8(), b1 = c.U8();
  if (b0 == 0x01 && b1 == 0x04) {
    book.Kind = ebkInternal;
  } else if (b0 == 0x01 && b1 == 0x3A) {
    book.Kind = ebkAddIn;
  } else if (sheetCount == 0) {
    book.Kind = ebkOLE;
  } else {
    book.Kind = ebkExternal;
    size_t pos = mark;
    ReadBiff8StringInRecord(rec.Data, pos, 2, 0, book.FileName);
    std::string name;
    for (uint32_t i = 0; i < sheetCount && pos < rec.Size(); ++i) {
      if (!ReadBiff8StringInRecord(rec.Data, pos, 2, 0, name)) break;
      if (i) book.SheetNames.push_back('\x01');
      book.SheetNames += name;
    }
  }
  FExternBooks.Append(std::move(book));
}

void TsSpreadBIFF8Reader::ReadExternSheet(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(2)) return ReportDamagedRecord(rec);
  // The count cannot promise more entries than the record holds.
  const size_t count = std::min<size_t>(c.U16(), c.Remaining() / 6);
  FExternSheets.clear();
  FExternSheets.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    TsBIFF8ExternSheet e;
    e.ExternBookIndex = c.U16();
    e.FirstSheetIndex = c.U16();
    e.LastSheetIndex = c.U16();
    FExternSheets.push_back(e);
  }
}

void TsSpreadBIFF8Reader::ReadDefinedName(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(14)) return ReportDamagedRecord(rec);
  const uint16_t options = c.U16();
  if (!(options & 0x0020)) return;  // only built-in names are used
  c.U8();  // keyboard shortcut
  const uint8_t nameLen = c.U8();
  const uint16_t formulaSize = c.U16();
  c.U16();
  const int32_t sheetIndex = static_cast<int32_t>(c.U16()) - 1;
  c.Skip(4);  // menu, description, help and status text lengths
  std::string name;
  size_t pos = c.Pos();
  if (!ReadBiff8StringInRecord(rec.Data, pos, 0, nameLen, name)) return ReportDamagedRecord(rec);
  c.Seek(pos);
  TsRPNFormula formula;
  if (!ReadRPNTokenArray(c, formulaSize, formula, TsRPNPlace{rsName, 0, 0})) return;
  FDefinedNames.push_back(std::make_unique<TsBIFFDefinedName>(name, formula, sheetIndex));
}

// ---------------------------------------------------------------------------------------------
// Formula operands

void TsSpreadBIFF8Reader::ReadRPNCellAddress(TBIFFCursor& c, uint32_t& row, uint32_t& col,
                                             uint8_t& flags) {
  row = c.U16();
  const uint16_t w = c.U16();
  col = w & 0xFF;
  flags = 0;
  if (w & 0x4000) flags |= 0x40;
  if (w & 0x8000) flags |= 0x80;
}

void TsSpreadBIFF8Reader::ReadRPNCellAddressOffset(TBIFFCursor& c, int32_t& row, int32_t& col,
                                                   uint8_t& flags) {
  row = static_cast<int16_t>(c.U16());
  const uint16_t w = c.U16();
  col = static_cast<int8_t>(w & 0xFF);
  flags = 0;
  if (w & 0x4000) flags |= 0x40;
  if (w & 0x8000) flags |= 0x80;
}

void TsSpreadBIFF8Reader::ReadRPNCellRangeAddress(TBIFFCursor& c, uint32_t& row, uint32_t& col,
                                                  uint32_t& row2, uint32_t& col2,
                                                  uint8_t& flags) {
  row = c.U16();
  row2 = c.U16();
  const uint16_t w1 = c.U16(), w2 = c.U16();
  col = w1 & 0xFF;
  col2 = w2 & 0xFF;
  flags = 0;
  if (w1 & 0x4000) flags |= 0x40;
  if (w1 & 0x8000) flags |= 0x80;
  if (w2 & 0x4000) flags |= 0x10;
  if (w2 & 0x8000) flags |= 0x20;
}

void TsSpreadBIFF8Reader::ReadRPNCellRangeOffset(TBIFFCursor& c, int32_t& row, int32_t& col,
                                                 int32_t& row2, int32_t& col2, uint8_t& flags) {
  row = static_cast<int16_t>(c.U16());
  row2 = static_cast<int16_t>(c.U16());
  const uint16_t w1 = c.U16(), w2 = c.U16();
  col = static_cast<int8_t>(w1 & 0xFF);
  col2 = static_cast<int8_t>(w2 & 0xFF);
  flags = 0;
  if (w1 & 0x4000) flags |= 0x40;
  if (w1 & 0x8000) flags |= 0x80;
  if (w2 & 0x4000) flags |= 0x10;
  if (w2 & 0x8000) flags |= 0x20;
}

void TsSpreadBIFF8Reader::ReadRPNSheetIndex(TBIFFCursor& c, std::string& documentName,
                                            int32_t& sheet1, int32_t& sheet2) {
  documentName.clear();
  const int32_t index = static_cast<int16_t>(c.U16());
  ResolveBiff8ExternSheet(FExternBooks, FExternSheets, index, sheet1, sheet2);
}

std::string TsSpreadBIFF8Reader::ReadString16BitLen(TBIFFCursor& c) {
  std::string out;
  size_t pos = c.Pos();
  std::span<const uint8_t> all(c.Data(), c.Size());
  if (!ReadBiff8StringInRecord(all, pos, 2, 0, out)) {
    c.Seek(c.Size() + 1);  // fails the cursor
    return {};
  }
  c.Seek(pos);
  return out;
}

std::string TsSpreadBIFF8Reader::ReadString8BitLen(TBIFFCursor& c) {
  std::string out;
  size_t pos = c.Pos();
  std::span<const uint8_t> all(c.Data(), c.Size());
  if (!ReadBiff8StringInRecord(all, pos, 1, 0, out)) {
    c.Seek(c.Size() + 1);  // fails the cursor
    return {};
  }
  c.Seek(pos);
  return out;
}

}  // namespace orla
