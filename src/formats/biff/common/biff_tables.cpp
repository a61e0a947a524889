/*
 * Translates between values as BIFF files store them and the model's own types: code pages,
 * colours, fill patterns, cell protection, alignment and relative-reference marks. Several
 * translations exist in both directions and must be changed in pairs, such as the two for relative
 * marks. The rest keeps track of sheets and names while a file is handled. Defined names hold
 * sheet names as text until UpdateSheetIndex fills in the indexes, and GetRanges copies whatever
 * indexes are set at that moment.
 */
#include "orla/formats/biff/common/biff_tables.h"

#include "orla/base/text.h"

namespace orla {

namespace {

// Several values may share one name, as 1252, 32769 and 367 do. ReadOnly on the aliases keeps the
// way back from name to value unambiguous.
struct TCodePageEntry {
  uint16_t Value;
  const char* Name;
  bool ReadOnly;  // known when read, never chosen for writing
};
// 32769 is an old alias of 1252. The far-eastern, DOS and Mac code pages are read so that such
// files do not come out as garbage; the writers stay with the code pages they always wrote.
// 367 (US-ASCII) reads as its superset 1252.
constexpr TCodePageEntry kCodePages[] = {
    {437, "cp437", false},     {850, "cp850", false},     {852, "cp852", false},
    {866, "cp866", false},     {874, "cp874", false},     {1200, "ucs2le", false},
    {1250, "cp1250", false},   {1251, "cp1251", false},   {1252, "cp1252", false},
    {1253, "cp1253", false},   {1254, "cp1254", false},   {1255, "cp1255", false},
    {1256, "cp1256", false},   {1257, "cp1257", false},   {1258, "cp1258", false},
    {32769, "cp1252", true},   {367, "cp1252", true},     {737, "cp737", true},
    {775, "cp775", true},      {857, "cp857", true},      {860, "cp860", true},
    {861, "cp861", true},      {862, "cp862", true},      {863, "cp863", true},
    {864, "cp864", true},      {865, "cp865", true},      {869, "cp869", true},
    {932, "cp932", true},      {936, "cp936", true},      {949, "cp949", true},
    {950, "cp950", true},      {10000, "mactintosh", true}, {32768, "mactintosh", true},
    {10001, "cp10001", true},  {10002, "cp10002", true},  {10003, "cp10003", true},
    {10006, "cp10006", true},  {10007, "cp10007", true},  {10008, "cp10008", true},
    {10010, "cp10010", true},  {10017, "cp10017", true},  {10029, "cp10029", true},
    {10079, "cp10079", true},  {10081, "cp10081", true},  {10082, "cp10082", true},
};

}  // namespace

// Gives an empty view for an unknown code page.
std::string_view CodePageName(uint16_t value) {
  for (const TCodePageEntry& e : kCodePages)
    if (e.Value == value) return e.Name;
  return {};
}

// Ignores the case of the name, which requires the table's names to be in lower case. "CP1252"
// gives 1252; an unknown name or a read-only one such as "cp932" gives 0.
uint16_t CodePageValue(std::string_view name) {
  std::string lower = AsciiLower(std::string(name));
  for (const TCodePageEntry& e : kCodePages)
    if (!e.ReadOnly && lower == e.Name) return e.Value;
  return 0;
}

// Row and column limits are counts, so the last valid indexes are 65535 and 255.
void InitBiffLimitations(TsSpreadsheetFormatLimitations& limits) {
  limits.MaxRowCount = 65536;
  limits.MaxColCount = 256;
  limits.MaxPaletteSize = 64;
  limits.MaxSheetNameLength = 31;
  limits.MaxCharsInTextCell = 32000;
}

// Swaps the first and third colour bytes in place, so 0xFF8040 becomes 0x4080FF. lastIndex is
// inclusive, and a second call on the same table would undo the first.
void MakeLEPalette(TsColor* table, int lastIndex) {
  for (int i = 0; i <= lastIndex; ++i) {
    TsColor c = table[i];
    table[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  }
}

// Indexed by TsFillStyle, so the order must follow that enumeration. Each pattern number from 0 to
// 18 occurs once, which lets BiffFillStyle search it backwards: pattern 17 is found at index 5.
const uint8_t kBiffFillPatterns[19] = {0, 1, 3, 2, 4, 17, 18, 5, 6, 8, 7, 11, 12, 14, 13, 9, 16, 10, 15};

void DecodeBiffXFProtection(uint16_t typeWord, TsCellFormat& fmt) {
  switch (typeWord & 0x07) {
    case 0: fmt.Protection = {}; break;
    case 1: fmt.Protection = {cpLockCell}; break;
    case 2: fmt.Protection = {cpHideFormulas}; break;
    case 3: fmt.Protection = {cpLockCell, cpHideFormulas}; break;
    default: break;  // a style XF keeps the default
  }
  // Locked alone is the default state; the field is marked as used just for something else.
  if (fmt.Protection != TsCellProtections{cpLockCell})
    fmt.UsedFormattingFields.Include(uffProtection);
}

// Unpacks three fields from one byte: horizontal in bits 0 to 2, wrapping in bit 3, vertical in
// bits 4 to 6. 0x1A gives horizontal value 2, word wrap and centred vertically.
void DecodeBiffXFAlignment(uint8_t align, TsCellFormat& fmt) {
  if (uint8_t h = align & 0x07; h >= 1 && h <= 3) {
    // The cast needs the enumerators 1 to 3 to match the file's numbers; other values leave the
    // format unchanged.
    fmt.HorAlignment = static_cast<TsHorAlignment>(h);
    fmt.UsedFormattingFields.Include(uffHorAlign);
  }
  if (align & 0x08) fmt.UsedFormattingFields.Include(uffWordWrap);
  switch ((align >> 4) & 0x07) {
    case 0:
      fmt.VertAlignment = vaTop;
      fmt.UsedFormattingFields.Include(uffVertAlign);
      break;
    case 1:
      fmt.VertAlignment = vaCenter;
      fmt.UsedFormattingFields.Include(uffVertAlign);
      break;
    default: break;  // bottom is the default
  }
}

// On false, style keeps the value the caller gave it.
bool BiffFillStyle(uint32_t pattern, TsFillStyle& style) {
  for (int i = 0; i < 19; ++i)
    if (kBiffFillPatterns[i] == pattern) {
      style = static_cast<TsFillStyle>(i);
      return true;
    }
  return false;
}

TsRelativeFlags BiffFlagsToRelFlags(uint8_t flags) {
  TsRelativeFlags r;
  if (flags & kBiffRelRow) r.Include(rfRow);
  if (flags & kBiffRelCol) r.Include(rfCol);
  if (flags & kBiffRelRow2) r.Include(rfRow2);
  if (flags & kBiffRelCol2) r.Include(rfCol2);
  return r;
}

uint8_t RelFlagsToBiffFlags(TsRelativeFlags flags) {
  uint8_t b = 0;
  if (flags.Contains(rfRow)) b |= kBiffRelRow;
  if (flags.Contains(rfCol)) b |= kBiffRelCol;
  if (flags.Contains(rfRow2)) b |= kBiffRelRow2;
  if (flags.Contains(rfCol2)) b |= kBiffRelCol2;
  return b;
}

// ---------------------------------------------------------------------------------------------

int32_t TsBIFFExternSheetList::AddSheet(const std::string& name, int32_t kind) {
  // A name already listed keeps its index and its first kind; the kind passed now is ignored.
  int32_t i = IndexOfSheet(name);
  if (i >= 0) return i;
  items_.push_back({kind, name, {}, -1, -1});
  return Count() - 1;
}

int32_t TsBIFFExternSheetList::IndexOfSheet(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].SheetName == name) return static_cast<int32_t>(i);
  return -1;
}

TsBIFFLinkListItem& TsBIFFLinkLists::Add(TsWorksheet* sheet) {
  // Items are held by pointer, so the returned reference stays valid when the list grows.
  items_.push_back(std::make_unique<TsBIFFLinkListItem>());
  items_.back()->Worksheet = sheet;
  return *items_.back();
}

// The result points into the list's own item and must not be deleted. It is null for a sheet that
// was not added.
TsBIFFExternSheetList* TsBIFFLinkLists::GetLinks(const TsWorksheet* sheet) const {
  for (const auto& item : items_)
    if (item->Worksheet == sheet) return &item->ExternSheetList;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

std::string BiffBuiltinNameText(char code) {
  static const char* const kNames[] = {
      "Consolidate_Area", "Auto_Open", "Auto_Close", "Extract",     "Database",
      "Criteria",         "Print_Area", "Print_Titles", "Recorder", "Data_Form",
      "Auto_Activate",    "Auto_Deactivate", "Sheet_Title", "_FilterDatabase"};
  // char may be signed; without the cast a code such as 0xFF could become a negative index instead
  // of failing the range test.
  const auto i = static_cast<unsigned char>(code);
  if (i >= sizeof kNames / sizeof kNames[0]) return {};
  return std::string("_xlnm.") + kNames[i];
}

TsCellRange3dArray TsBIFFDefinedName::GetRanges() const {
  TsCellRange3dArray out;
  for (const TsFormulaElement& e : Formula) {
    if (e.ElementKind == fkCellRef3D) {
      // A single cell is marked by 0xFFFFFFFF as its end row and column and -1 as its second
      // sheet.
      out.push_back({static_cast<uint32_t>(e.Row), static_cast<uint32_t>(e.Col), 0xFFFFFFFFu,
                     0xFFFFFFFFu, e.Sheet, -1});
    } else if (e.ElementKind == fkCellRange3D) {
      out.push_back({static_cast<uint32_t>(e.Row), static_cast<uint32_t>(e.Col),
                     static_cast<uint32_t>(e.Row2), static_cast<uint32_t>(e.Col2), e.Sheet,
                     e.Sheet2});
    }
  }
  return out;
}

void TsBIFFDefinedName::UpdateSheetIndex(std::string_view sheetName, int32_t sheetIndex) {
  for (TsFormulaElement& e : Formula) {
    if (e.ElementKind != fkCellRef3D && e.ElementKind != fkCellRange3D) continue;
    if (e.SheetText.empty()) continue;
    std::string_view text = e.SheetText;
    // A tab separates the first and last sheet of a span. For "Jan" and "Mar" it takes one call
    // per sheet name to set both indexes.
    size_t tab = text.find('\t');
    if (tab != std::string_view::npos) {
      if (text.substr(0, tab) == sheetName) e.Sheet = sheetIndex;
      if (text.substr(tab + 1) == sheetName) e.Sheet2 = sheetIndex;
    } else if (text == sheetName) {
      e.Sheet = sheetIndex;
    }
  }
}

}  // namespace orla
