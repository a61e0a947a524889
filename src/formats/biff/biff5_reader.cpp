// BIFF5 reader: probe, stream, workbook globals (sheets, fonts, formats, cell formats, names)
// and the BIFF5 form of 3D references.
#include "orla/formats/biff/biff5_reader.h"

#include <algorithm>

#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/formats/biff/biff5_records.h"
#include "orla/formats/biff/biff8_extern.h"
#include "orla/formats/biff/common/biff_functions.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

namespace {

using namespace biff5xf;

constexpr uint16_t kIdExternName = 0x0023;
// Names of one extern-sheet entry beyond this many are not kept.
constexpr size_t kMaxExternNames = 65536;

// Code pages whose characters take one or two bytes.
bool IsMultiByteCodePage(std::string_view name) {
  return name == "cp932" || name == "cp936" || name == "cp949" || name == "cp950" ||
         name == "cp10001" || name == "cp10002" || name == "cp10003" || name == "cp10008";
}

// Colours of a cell format: 0..63 index the palette (resolved once it is final); the system's
// window text (64) is black and its window background (65) white as a pattern colour and
// transparent as a background colour.
TsColor PatternColor(uint32_t index) {
  if (index <= 63) return PaletteIndexColor(index);
  return index == kSystemBackground ? scWhite : scBlack;
}
TsColor BackgroundColor(uint32_t index) {
  if (index <= 63) return PaletteIndexColor(index);
  return index == kSystemForeground ? scBlack : scTransparent;
}
TsColor BorderColor(uint32_t index) { return index <= 63 ? PaletteIndexColor(index) : scBlack; }

}  // namespace

TsSpreadBIFF5Reader::TsSpreadBIFF5Reader(TsWorkbook* workbook) : TsSpreadBIFFReader(workbook) {
  PopulatePalette();
}

bool TsSpreadBIFF5Reader::CheckStreamContent(TStream& stream) {
  return !FindWorkbookStream(stream, 5).empty();
}

bool TsSpreadBIFF5Reader::CheckFileFormat(TStream& stream) {
  return CheckCompoundFile(stream, &TsSpreadBIFF5Reader::CheckStreamContent);
}

void TsSpreadBIFF5Reader::ReadFromStream(TStream& stream, const std::string&, TsStreamParams) {
  ReadGenerationStream(stream, 5);
}

void TsSpreadBIFF5Reader::PopulatePalette() { PopulateBiff5Palette(FPalette); }

// ---------------------------------------------------------------------------------------------
// Workbook globals

void TsSpreadBIFF5Reader::ReadWorkbookGlobals(TBIFFRecordStream& records) {
  FWorksheet = nullptr;
  ReadGlobalsRecords(records, [this](const TBIFFRecord& rec) {
    switch (rec.Id) {
      case INT_EXCEL_ID_NAME: ReadDefinedName(rec); break;
      case kIdExternName: ReadExternName(rec); break;
      case INT_EXCEL_ID_FONT: ReadFont(rec); break;
      case INT_EXCEL_ID_BOUNDSHEET: ReadBoundSheet(rec); break;
      case INT_EXCEL_ID_XF: ReadXF(rec); break;
      case INT_EXCEL_ID_FORMAT: ReadFormat(rec); break;
      case INT_EXCEL_ID_CODEPAGE:
        ReadCommonGlobalsRecord(rec);
        FMultiByteCodePage = IsMultiByteCodePage(FCodePage);
        break;
      default: ReadCommonGlobalsRecord(rec); break;
    }
  });
}

void TsSpreadBIFF5Reader::ReadBoundSheet(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(7)) return ReportDamagedRecord(rec);
  const uint32_t offset = c.U32();
  const uint8_t visibility = c.U8();
  const uint8_t type = c.U8();
  const uint8_t len = c.U8();
  if (!c.Has(len)) return ReportDamagedRecord(rec);
  AddFileSheet(ConvertFromCodePage(c.Chars(len)), visibility, type, offset);
}

void TsSpreadBIFF5Reader::ReadFont(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(15)) return ReportDamagedRecord(rec);
  auto font = std::make_unique<TsFont>();
  font->Size = static_cast<float>(c.U16() / 20.0);
  const uint16_t options = c.U16();
  if (options & 0x01) font->Style.Include(fssBold);
  if (options & 0x02) font->Style.Include(fssItalic);
  if (options & 0x04) font->Style.Include(fssUnderline);
  if (options & 0x08) font->Style.Include(fssStrikeOut);
  const uint16_t color = c.U16();
  if (color < 8)
    font->Color = FPalette.GetColor(color);
  else if (color <= 63)
    font->Color = PaletteIndexColor(color);
  else
    font->Color = scBlack;  // 0x7FFF (automatic) and the system's text colours
  if (c.U16() >= 700) font->Style.Include(fssBold);
  const uint16_t escapement = c.U16();
  font->Position = escapement == 1 ? fpSuperscript : escapement == 2 ? fpSubscript : fpNormal;
  if (c.U8() != 0) font->Style.Include(fssUnderline);
  c.Skip(3);  // family, character set, reserved
  const uint8_t len = c.U8();
  if (!c.Has(len)) ReportDamagedRecord(rec);
  font->FontName = ConvertFromCodePage(c.Chars(std::min<size_t>(len, c.Remaining())));
  FillEmptyFontName(*font);
  if (FFontList.empty()) FWorkbook->SetDefaultFont(font->FontName, font->Size);
  FFontList.push_back(std::move(font));
  if (FFontList.size() == 4) FFontList.push_back(nullptr);  // the format has no font 4
}

void TsSpreadBIFF5Reader::ReadFormat(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(3)) return ReportDamagedRecord(rec);
  const uint16_t index = c.U16();
  const uint8_t len = c.U8();
  if (!c.Has(len)) return ReportDamagedRecord(rec);
  std::string code = ConvertFromCodePage(c.Chars(len));
  if (FNumFormatList.size() <= index) FNumFormatList.resize(size_t{index} + 1);
  FNumFormatList[index] = std::move(code);
}

void TsSpreadBIFF5Reader::ReadXF(const TBIFFRecord& rec) {
  if (rec.Size() < kBiff5XFSize) return ReportDamagedRecord(rec);
  const uint8_t* d = rec.Data.data();
  TsCellFormat fmt;
  fmt.ID = static_cast<int32_t>(FCellFormatList.size());

  // The font is bound after the globals (ResolveXFFonts).
  const uint16_t fileFont = GetLE16(d);

  const uint16_t numFmt = GetLE16(d + 2);
  if (numFmt != 0) {
    if (numFmt >= FNumFormatList.size()) {
      FWorkbook->AddErrorMsgFmt(
          "Number format index %d is not defined; the cell format has no number format.",
          {int{numFmt}});
    } else if (const std::string& code = FNumFormatList[numFmt];
               !code.empty() && !SameText(code, "General")) {
      fmt.NumberFormatIndex = FWorkbook->AddNumberFormat(code);
      if (const TsNumFormatParams* p = FWorkbook->GetNumberFormat(fmt.NumberFormatIndex))
        fmt.NumberFormat = p->GetNumFormat();
      fmt.NumberFormatStr = code;
      fmt.UsedFormattingFields.Include(uffNumberFormat);
    }
  }

  DecodeBiffXFProtection(GetLE16(d + 4), fmt);
  DecodeBiffXFAlignment(d[6], fmt);

  switch (d[7] & kOrientationMask) {
    case 1: fmt.TextRotation = rtStacked; break;
    case 2: fmt.TextRotation = rt90DegreeCounterClockwiseRotation; break;
    case 3: fmt.TextRotation = rt90DegreeClockwiseRotation; break;
    default: fmt.TextRotation = trHorizontal; break;
  }
  if (fmt.TextRotation != trHorizontal) fmt.UsedFormattingFields.Include(uffTextRotation);

  const uint32_t w8 = GetLE32(d + 8), w12 = GetLE32(d + 12);
  auto border = [&](TsCellBorder which, uint32_t style, uint32_t color) {
    fmt.BorderStyles[which].Color = BorderColor(color & kColorMask);
    if (style == 0) return;
    fmt.Border.Include(which);
    fmt.BorderStyles[which].LineStyle = static_cast<TsLineStyle>(style - 1);
    fmt.UsedFormattingFields.Include(uffBorder);
  };
  border(cbSouth, (w8 >> kBottomStyleShift) & kStyleMask, w8 >> kBottomColorShift);
  border(cbNorth, (w12 >> kTopStyleShift) & kStyleMask, w12 >> kTopColorShift);
  border(cbWest, (w12 >> kLeftStyleShift) & kStyleMask, w12 >> kLeftColorShift);
  border(cbEast, (w12 >> kRightStyleShift) & kStyleMask, w12 >> kRightColorShift);

  TsFillStyle fill;
  const uint32_t pattern = (w8 >> kPatternShift) & kPatternMask;
  if (pattern != 0 && BiffFillStyle(pattern, fill)) {
    fmt.Background.Style = fill;
    fmt.Background.FgColor = PatternColor((w8 >> kPatternColorShift) & kColorMask);
    fmt.Background.BgColor = BackgroundColor((w8 >> kBackColorShift) & kColorMask);
    fmt.UsedFormattingFields.Include(uffBackground);
  }

  FCellFormatList.push_back(std::move(fmt));
  FXFFileFonts.push_back(fileFont);
  InvalidateXFCache();
}


void TsSpreadBIFF5Reader::ReadDefinedName(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  FFunctionNames.emplace_back();
  FFunctionLinks.emplace_back();
  if (!c.Has(14)) return ReportDamagedRecord(rec);
  const uint16_t options = c.U16();
  c.U8();                           // keyboard shortcut
  const uint8_t nameLen = c.U8();
  const uint16_t formulaSize = c.U16();
  c.U16();  // extern-sheet index
  const int32_t sheetIndex = static_cast<int32_t>(c.U16()) - 1;
  c.Skip(4);  // menu, description, help and status text lengths
  if (!c.Has(nameLen)) return ReportDamagedRecord(rec);
  std::string name = ConvertFromCodePage(c.Chars(nameLen));
  if ((options & 0x0002) && !(options & 0x0020) && !name.empty()) {
    // A function of a macro sheet or an add-in, called as tName + tFuncVar 255. A kept call
    // writes the NAME back as it was.
    FFunctionLinks.back() = std::string("N") + static_cast<char>(options & 0xFF) +
                            static_cast<char>(options >> 8) + name;
    if (IsBiffPrefixedBaseFunction(name)) name.erase(0, 6);
    FFunctionNames.back() = name;
    // Still a NAME record: name tokens count every record.
    auto placeholder = std::make_unique<TsBIFFDefinedName>(name, TsRPNFormula{}, -1);
    placeholder->Function = true;
    FDefinedNames.push_back(std::move(placeholder));
    return;
  }
  // Every record is kept, also one whose formula cannot be read: name tokens count them.
  TsRPNFormula formula;
  if (!ReadRPNTokenArray(c, formulaSize, formula, TsRPNPlace{rsName, 0, 0})) formula.clear();
  auto defined = std::make_unique<TsBIFFDefinedName>(name, formula, sheetIndex);
  defined->Hidden = (options & 0x0001) != 0;
  defined->BuiltIn = (options & 0x0020) != 0 && name.size() == 1;
  FDefinedNames.push_back(std::move(defined));
}

void TsSpreadBIFF5Reader::ReadExternName(const TBIFFRecord& rec) {
  TsBIFFExternSheetList* list = FLinkLists.GetLinks(FWorksheet);
  if (!list || list->Count() == 0) return;
  std::vector<std::string>& names = list->GetItem(list->Count() - 1).Names;
  if (names.size() >= kMaxExternNames) return;
  // Options, a reserved double word, then the name (length byte, bytes); a formula may follow.
  TBIFFCursor c = rec.Cursor();
  const uint16_t options = c.U16();
  c.Skip(4);
  const uint8_t len = c.U8();
  names.emplace_back();
  if (!c.Has(len)) return ReportDamagedRecord(rec);
  // An OLE link's item is no DDE item: it stays unnamed, so that no formula reads it as one.
  if (list->GetItem(list->Count() - 1).Kind == kBiffExternSheetDDE && (options & 0x0010)) return;
  names.back() = ConvertFromCodePage(c.Chars(len));
}

std::string TsSpreadBIFF5Reader::ReadRPNExternName(TBIFFCursor& c, int32_t& externalDoc) {
  externalDoc = -1;
  const int16_t sheetIndex = c.I16();
  c.Skip(8);
  const uint16_t nameIndex = c.U16();
  c.Skip(12);
  if (!c.Ok()) return std::string();
  // Programs write the entry's index with either sign.
  const int32_t entry = sheetIndex < 0 ? -int32_t{sheetIndex} : sheetIndex;
  const TsBIFFExternSheetList* list = FLinkLists.GetLinks(FWorksheet);
  if (!list || entry < 1 || entry > list->Count()) return std::string();
  const TsBIFFExternSheet& e = list->GetItem(entry - 1);
  if (e.Kind == kBiffExternSheetDDE) {
    // A DDE link: application and topic, then the item.
    if (nameIndex == 0 || nameIndex > e.Names.size() || e.Names[nameIndex - 1u].empty())
      return std::string();
    externalDoc = kBiffDDELink;
    return e.SheetName + '\x03' + e.Names[nameIndex - 1u];
  }
  // The add-in functions, and the functions a macro sheet of this workbook defines (its
  // entry a sheet of this workbook's, with EXTERNNAMEs).
  if ((e.Kind != kBiffExternSheetAddIn && e.Kind != 1) || nameIndex == 0 ||
      nameIndex > e.Names.size())
    return std::string();
  std::string name = e.Names[nameIndex - 1u];
  // A kept call writes the extern sheet and its name back as they were.
  if (!name.empty() && name.find('\0') == std::string::npos &&
      (e.Kind != 1 || e.SheetName.find('\0') == std::string::npos)) {
    FExternLink = "X";
    FExternLink += static_cast<char>(e.FileType);
    if (e.Kind == 1) FExternLink += e.SheetName;
    FExternLink += '\0';
    FExternLink += name;
  }
  // The functions the other formats know by their plain names lose the prefix.
  if (IsBiffPrefixedBaseFunction(name)) name.erase(0, 6);
  return name;
}

// ---------------------------------------------------------------------------------------------
// Formula operands

void TsSpreadBIFF5Reader::ResolveExternalSheet(TsBIFFExternSheet& entry) {
  if (entry.Doc != -1) return;
  entry.Doc = entry.DocSheet = -2;
  std::string target, sheet;
  if (!SplitBiff5ExternalSheet(entry.SheetName, target, sheet)) return;
  TsExternalLinks& links = FWorkbook->ExternalLinks();
  const int32_t d = links.FindOrAdd(target);
  const int32_t s = d >= 0 ? links.FindOrAddSheet(d, sheet) : -1;
  if (d < 0 || s < 0) return;
  entry.Doc = d;
  entry.DocSheet = s;
}

void TsSpreadBIFF5Reader::ReadRPNSheetIndex(TBIFFCursor& c, std::string& documentName,
                                            int32_t& sheet1, int32_t& sheet2) {
  documentName.clear();
  sheet1 = -1;
  sheet2 = -1;
  const int16_t index = c.I16();
  TsBIFFExternSheetList* list = FLinkLists.GetLocalLinks(FWorksheet);
  // Another workbook's sheet, by the entry's position (a negative one names sheets of this
  // workbook by the token's own sheet indexes).
  if (list && index >= 1 && index <= list->Count() &&
      list->GetItem(index - 1).Kind == kBiffExternSheetExternal) {
    c.Skip(12);
    TsBIFFExternSheet& entry = list->GetItem(index - 1);
    ResolveExternalSheet(entry);
    const TsExternalDocument* doc = FWorkbook->ExternalLinks().Document(entry.Doc);
    documentName = doc && !doc->Target.empty() ? doc->Target : std::string("?");
    sheet1 = entry.Doc >= 0 ? entry.Doc : -1;
    sheet2 = entry.DocSheet >= 0 ? entry.DocSheet : -1;
    return;
  }
  if (index < 0) {
    c.Skip(8);
    // A deleted sheet reads as -1 in either field.
    sheet1 = ModelSheetIndex(c.I16());
    sheet2 = ModelSheetIndex(c.I16());
    return;
  }
  c.Skip(12);
  if (!c.Ok()) return;
  if (!list || index < 1 || index > list->Count()) {
    FWorkbook->AddErrorMsgFmt("Extern sheet index %d is not defined; the reference is not resolved.",
                              {int{index}});
    return;
  }
  const TsBIFFExternSheet& entry = list->GetItem(index - 1);
  if (entry.Kind != 1) {
    documentName = entry.SheetName.empty() ? std::string("?") : entry.SheetName;
    return;
  }
  const int32_t sheet = FWorkbook->GetWorksheetIndexByName(entry.SheetName);
  if (sheet < 0) {
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\" of a 3D reference is not defined; the reference is not resolved.",
                              {entry.SheetName});
    return;
  }
  sheet1 = sheet2 = sheet;
}

}  // namespace orla
