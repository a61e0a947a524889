// BIFF8 reader: probe, stream, workbook globals and the BIFF8 forms of formula operands.
#include "orla/formats/biff/biff8_reader.h"

#include <algorithm>

#include "orla/base/exceptions.h"
#include "orla/formats/biff/biff8_formats.h"
#include "orla/formats/biff/common/biff_functions.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {
constexpr uint16_t kIdSupBook = 0x01AE;
constexpr uint16_t kIdExternName = 0x0023;
// Enough names for any real book; a hostile file gets no further.
constexpr size_t kMaxExternNames = 65536;
constexpr const char* kStringMsg =
    "The file is damaged: a text goes on past the end of its record.";
}  // namespace

TsSpreadBIFF8Reader::TsSpreadBIFF8Reader(TsWorkbook* workbook) : TsSpreadBIFFReader(workbook) {
  FLimitations.MaxColCount = 256;
  FLimitations.MaxRowCount = 65536;
  FLimitations.MaxPaletteSize = 64;
  FLimitations.MaxSheetNameLength = 31;
  FLimitations.MaxCharsInTextCell = 32000;
  FRPNRowCount = 0x10000;
  FUnicodeTexts = true;
  PopulatePalette();
}

TsSpreadBIFF8Reader::~TsSpreadBIFF8Reader() {
  for (uint32_t id : FSSTIds)
    if (id < kSSTIdUnset && id != TsSharedStrings::kNoText) FWorkbook->SharedStrings().Release(id);
}

bool TsSpreadBIFF8Reader::CheckStreamContent(TStream& stream) {
  // An encrypted .xlsx comes in a compound file too: this reader is the one that says what it is.
  return !FindWorkbookStream(stream, 8).empty() || OLEEncryptedPackage(stream);
}

bool TsSpreadBIFF8Reader::CheckFileFormat(TStream& stream) {
  return CheckCompoundFile(stream, &TsSpreadBIFF8Reader::CheckStreamContent);
}

void TsSpreadBIFF8Reader::ReadFromStream(TStream& stream, const std::string&, TsStreamParams) {
  ReadGenerationStream(stream, 8);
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
    GatherDrawingGroup(rec);
    switch (rec.Id) {
      case INT_EXCEL_ID_EXTERNSHEET: ReadExternSheet(rec); break;
      case INT_EXCEL_ID_NAME: ReadDefinedName(rec); break;
      case INT_EXCEL_ID_FONT: ReadFont(rec); break;
      case INT_EXCEL_ID_CONTINUE: break;  // belongs to nothing read here
      case INT_EXCEL_ID_BOUNDSHEET: ReadBoundsheet(rec); break;
      case INT_EXCEL_ID_XF: ReadXF(rec); break;
      case INT_EXCEL_ID_SST: ReadSST(rec); break;
      case kIdSupBook: ReadExternBook(rec); break;
      case kIdExternName: ReadExternName(rec); break;
      case 0x0059: ReadExternCount(rec); break;
      case 0x005A: ReadExternCells(rec); break;
      case INT_EXCEL_ID_FORMAT: ReadFormat(rec); break;
      case kIdCodeName: ReadCodeName(rec, FWorkbook->Macros.CodeName); break;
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
  const uint8_t type = c.U8();
  const uint8_t nameLen = c.U8();
  std::string name;
  size_t pos = c.Pos();
  if (!ReadBiff8StringInRecord(rec.Data, pos, 0, nameLen, name)) return ReportDamagedRecord(rec);
  AddFileSheet(std::move(name), visibility, type, offset);
}

// The name the macros know the workbook or a sheet by.
void TsSpreadBIFF8Reader::ReadCodeName(const TBIFFRecord& rec, std::string& out) {
  size_t pos = 0;
  std::string name;
  if (!ReadBiff8StringInRecord(rec.Data, pos, 2, 0, name)) return ReportDamagedRecord(rec);
  out = std::move(name);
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
  } else {
    book.Kind = ebkExternal;
    size_t pos = mark;
    ReadBiff8StringInRecord(rec.Data, pos, 2, 0, book.FileName);
    // Without sheets only an encoded path is a workbook (DDE and OLE links have none).
    if (sheetCount == 0 && (book.FileName.empty() || book.FileName[0] != '\x01')) {
      // The application and topic of a DDE link stay ("server\x03topic").
      book.Kind = ebkOLE;
      if (book.FileName.find('\x03') == std::string::npos) book.FileName.clear();
      FExternBooks.Append(std::move(book));
      return;
    }
    std::string name;
    for (uint32_t i = 0; i < sheetCount && pos < rec.Size(); ++i) {
      if (!ReadBiff8StringInRecord(rec.Data, pos, 2, 0, name)) break;
      if (i) book.SheetNames.push_back('\x01');
      book.SheetNames += name;
    }
    RegisterExternalBook(book);
  }
  FExternBooks.Append(std::move(book));
}

// Another workbook takes its place in the workbook's external links, with its sheets in the
// order of the record (extern sheets name them by position).
void TsSpreadBIFF8Reader::RegisterExternalBook(TsBIFF8ExternBook& book) {
  TsExternalLinks& links = FWorkbook->ExternalLinks();
  const int32_t d = links.Add(DecodeBiff8BookPath(book.FileName));
  if (d < 0) {
    FWorkbook->NoteDropped("external links");
    return;
  }
  book.LinkIndex = d;
  if (book.SheetNames.empty()) return;
  std::vector<TsExternalSheet>& sheets = links.Document(d)->Sheets;
  size_t start = 0;
  for (;;) {
    const size_t end = book.SheetNames.find('\x01', start);
    if (sheets.size() >= TsExternalLinks::kMaxSheets) break;
    sheets.push_back(TsExternalSheet{book.SheetNames.substr(start, end - start), {}});
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void TsSpreadBIFF8Reader::ReadExternCount(const TBIFFRecord& rec) {
  FCachedSheet = nullptr;
  TBIFFCursor c = rec.Cursor();
  c.U16();  // CRN records that follow: they are read as they come
  const uint16_t sheet = c.U16();
  const TsBIFF8ExternBook* book = FExternBooks.GetItem(FExternBooks.Count() - 1);
  if (!c.Ok() || !book || book->Kind != ebkExternal) return;
  TsExternalDocument* doc = FWorkbook->ExternalLinks().Document(book->LinkIndex);
  if (doc && sheet < doc->Sheets.size()) FCachedSheet = &doc->Sheets[sheet];
}

void TsSpreadBIFF8Reader::ReadExternCells(const TBIFFRecord& rec) {
  // Cached values beyond this many (in all the links of a file) are not kept.
  constexpr size_t kMaxCachedCells = 1000000;
  if (!FCachedSheet) return;
  TBIFFCursor c = rec.Cursor();
  const uint8_t colLast = c.U8(), colFirst = c.U8();
  const uint16_t row = c.U16();
  for (uint32_t col = colFirst; col <= colLast && c.Ok(); ++col) {
    if (FCachedCells >= kMaxCachedCells) {
      FWorkbook->NoteDropped("external links");
      return;
    }
    TsExternalCell cell;
    cell.Row = row;
    cell.Col = col;
    const uint8_t type = c.U8();
    switch (type) {
      case 0x01: cell.Kind = evNumber; cell.Number = c.F64(); break;
      case 0x02: {
        size_t pos = c.Pos();
        if (!ReadBiff8StringInRecord(rec.Data, pos, 2, 0, cell.Text)) return ReportDamagedRecord(rec);
        c.Seek(pos);
        cell.Kind = evString;
        break;
      }
      case 0x04: cell.Kind = evBoolean; cell.Number = c.U8() ? 1 : 0; c.Skip(7); break;
      case 0x10: cell.Kind = evError; cell.Error = ConvertFromExcelError(c.U8()); c.Skip(7); break;
      default: c.Skip(8); continue;  // empty
    }
    if (!c.Ok()) return ReportDamagedRecord(rec);
    FCachedSheet->Cells.push_back(std::move(cell));
    ++FCachedCells;
  }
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
  FFunctionNames.emplace_back();
  if (!c.Has(14)) return ReportDamagedRecord(rec);
  const uint16_t options = c.U16();
  if ((options & 0x0002) && !(options & 0x0020)) {
    // A function the format lacks ("_xlfn.IFERROR"), called as tName + tFuncVar 255.
    TBIFFCursor f = rec.Cursor();
    f.Skip(3);
    const uint8_t len = f.U8();
    size_t pos = 14;
    std::string& name = FFunctionNames.back();
    if (!ReadBiff8StringInRecord(rec.Data, pos, 0, len, name)) name.clear();
    // The functions the other formats know by their plain names lose the prefix.
    if (IsBiffPrefixedBaseFunction(name)) name.erase(0, 6);
    // Still a NAME record: name tokens count every record.
    auto placeholder = std::make_unique<TsBIFFDefinedName>(name, TsRPNFormula{}, -1);
    placeholder->Function = true;
    FDefinedNames.push_back(std::move(placeholder));
    return;
  }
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
  // Every record is kept, also one whose formula cannot be read: name tokens count them.
  TsRPNFormula formula;
  if (!ReadRPNTokenArray(c, formulaSize, formula, TsRPNPlace{rsName, 0, 0})) formula.clear();
  auto defined = std::make_unique<TsBIFFDefinedName>(name, formula, sheetIndex);
  defined->Hidden = (options & 0x0001) != 0;
  defined->BuiltIn = (options & 0x0020) != 0 && name.size() == 1;
  FDefinedNames.push_back(std::move(defined));
}

void TsSpreadBIFF8Reader::ReadExternName(const TBIFFRecord& rec) {
  if (FExternBooks.Count() == 0) return;
  FExternNames.resize(static_cast<size_t>(FExternBooks.Count()));
  std::vector<std::string>& names = FExternNames.back();
  if (names.size() >= kMaxExternNames) return;
  names.emplace_back();
  // Options, reserved word, name index, reserved word; then the name (length byte, string).
  if (rec.Size() < 8) return;
  const uint8_t len = static_cast<uint8_t>(rec.Data[6]);
  size_t pos = 7;
  if (!ReadBiff8StringInRecord(rec.Data, pos, 0, len, names.back())) names.back().clear();
  // An OLE link's item is no DDE item: it stays unnamed, so that no formula reads it as one.
  const uint16_t options = GetLE16(rec.Data.data());
  const TsBIFF8ExternBook* owner = FExternBooks.GetItem(FExternBooks.Count() - 1);
  if (owner && owner->Kind == ebkOLE && (options & 0x0010)) names.back().clear();
  // Another workbook's names join its document, in the record order tokens count by.
  const TsBIFF8ExternBook* book = FExternBooks.GetItem(FExternBooks.Count() - 1);
  if (book && book->Kind == ebkExternal && !names.back().empty())
    if (TsExternalDocument* doc = FWorkbook->ExternalLinks().Document(book->LinkIndex))
      if (doc->Names.size() < TsExternalLinks::kMaxNames && doc->Names.size() + 1 == names.size())
        doc->Names.push_back(TsExternalName{names.back(), {}});
}

std::string TsSpreadBIFF8Reader::ReadRPNExternName(TBIFFCursor& c, int32_t& externalDoc) {
  externalDoc = -1;
  const uint16_t ixti = c.U16();
  const uint16_t index = c.U16();
  c.Skip(2);
  if (ixti >= FExternSheets.size()) return std::string();
  const uint16_t book = FExternSheets[ixti].ExternBookIndex;
  const TsBIFF8ExternBook* b = FExternBooks.GetItem(book);
  if (!b || book >= FExternNames.size() || index == 0 || index > FExternNames[book].size())
    return std::string();
  // Another workbook's names are its defined names; add-in books (and this book's own
  // names) name functions, and so does a book of no sheets (an add-in file, "EUROTOOL.XLA"),
  // whose names have nothing else to stand for.
  if (b->Kind == ebkExternal && !b->SheetNames.empty()) {
    if (b->LinkIndex < 0) return std::string();
    externalDoc = b->LinkIndex;
  } else if (b->Kind == ebkOLE) {
    // A DDE link: application, topic and item.
    const std::string& item = FExternNames[book][index - 1];
    if (b->FileName.empty() || item.empty()) return std::string();
    externalDoc = kBiffDDELink;
    return b->FileName + '\x03' + item;
  } else if (b->Kind != ebkAddIn && b->Kind != ebkInternal && b->Kind != ebkExternal) {
    return std::string();
  }
  return FExternNames[book][index - 1];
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
  const uint16_t r = c.U16(), w = c.U16();
  flags = 0;
  if (w & 0x4000) flags |= 0x40;
  if (w & 0x8000) flags |= 0x80;
  // Only relative parts are signed offsets.
  row = (flags & 0x80) ? static_cast<int16_t>(r) : r;
  col = (flags & 0x40) ? static_cast<int8_t>(w & 0xFF) : (w & 0xFF);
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
  const uint16_t r1 = c.U16(), r2 = c.U16(), w1 = c.U16(), w2 = c.U16();
  flags = 0;
  if (w1 & 0x4000) flags |= 0x40;
  if (w1 & 0x8000) flags |= 0x80;
  if (w2 & 0x4000) flags |= 0x10;
  if (w2 & 0x8000) flags |= 0x20;
  // Only relative parts are signed offsets.
  row = (flags & 0x80) ? static_cast<int16_t>(r1) : r1;
  row2 = (flags & 0x20) ? static_cast<int16_t>(r2) : r2;
  col = (flags & 0x40) ? static_cast<int8_t>(w1 & 0xFF) : (w1 & 0xFF);
  col2 = (flags & 0x10) ? static_cast<int8_t>(w2 & 0xFF) : (w2 & 0xFF);
}

void TsSpreadBIFF8Reader::ReadRPNSheetIndex(TBIFFCursor& c, std::string& documentName,
                                            int32_t& sheet1, int32_t& sheet2) {
  documentName.clear();
  const int32_t index = static_cast<int16_t>(c.U16());
  ResolveBiff8ExternSheet(FExternBooks, FExternSheets, index, sheet1, sheet2);
  if (sheet1 >= 0 || index < 0 || static_cast<size_t>(index) >= FExternSheets.size()) {
    sheet1 = ModelSheetIndex(sheet1);
    sheet2 = ModelSheetIndex(sheet2);
    return;
  }
  // A sheet of another workbook: the document's name, then its index in the external links
  // and the sheet's in the document (-1 when the file names no single known sheet).
  const TsBIFF8ExternSheet& e = FExternSheets[static_cast<size_t>(index)];
  const TsBIFF8ExternBook* book = FExternBooks.GetItem(e.ExternBookIndex);
  if (!book || book->Kind != ebkExternal) return;
  documentName = book->FileName.empty() ? std::string("?") : book->FileName;
  sheet1 = book->LinkIndex;
  const TsExternalDocument* doc = FWorkbook->ExternalLinks().Document(book->LinkIndex);
  if (doc && e.FirstSheetIndex == e.LastSheetIndex && e.FirstSheetIndex < doc->Sheets.size())
    sheet2 = e.FirstSheetIndex;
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
