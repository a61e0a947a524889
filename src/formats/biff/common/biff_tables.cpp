#include "formats/biff/common/biff_tables.h"

#include "base/text.h"

namespace orla {

namespace {

struct TCodePageEntry {
  uint16_t Value;
  const char* Name;
};
// 32769 is an old alias of 1252 and is only read.
constexpr TCodePageEntry kCodePages[] = {
    {437, "cp437"},   {850, "cp850"},   {852, "cp852"},   {866, "cp866"},   {874, "cp874"},
    {1200, "ucs2le"}, {1250, "cp1250"}, {1251, "cp1251"}, {1252, "cp1252"}, {1253, "cp1253"},
    {1254, "cp1254"}, {1255, "cp1255"}, {1256, "cp1256"}, {1257, "cp1257"}, {1258, "cp1258"},
    {32769, "cp1252"},
};

}  // namespace

std::string_view CodePageName(uint16_t value) {
  for (const TCodePageEntry& e : kCodePages)
    if (e.Value == value) return e.Name;
  return {};
}

uint16_t CodePageValue(std::string_view name) {
  std::string lower = AsciiLower(std::string(name));
  for (const TCodePageEntry& e : kCodePages)
    if (lower == e.Name) return e.Value;
  return 0;
}

void InitBiffLimitations(TsSpreadsheetFormatLimitations& limits) {
  limits.MaxRowCount = 65536;
  limits.MaxColCount = 256;
  limits.MaxPaletteSize = 64;
  limits.MaxSheetNameLength = 31;
  limits.MaxCharsInTextCell = 32000;
}

void MakeLEPalette(TsColor* table, int lastIndex) {
  for (int i = 0; i <= lastIndex; ++i) {
    TsColor c = table[i];
    table[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  }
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
  int32_t i = IndexOfSheet(name);
  if (i >= 0) return i;
  items_.push_back({kind, name});
  return Count() - 1;
}

int32_t TsBIFFExternSheetList::IndexOfSheet(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].SheetName == name) return static_cast<int32_t>(i);
  return -1;
}

TsBIFFLinkListItem& TsBIFFLinkLists::Add(TsWorksheet* sheet) {
  items_.push_back(std::make_unique<TsBIFFLinkListItem>());
  items_.back()->Worksheet = sheet;
  return *items_.back();
}

TsBIFFExternSheetList* TsBIFFLinkLists::GetLinks(const TsWorksheet* sheet) const {
  for (const auto& item : items_)
    if (item->Worksheet == sheet) return &item->ExternSheetList;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

TsCellRange3dArray TsBIFFDefinedName::GetRanges() const {
  TsCellRange3dArray out;
  for (const TsFormulaElement& e : Formula) {
    if (e.ElementKind == fkCellRef3D) {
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
