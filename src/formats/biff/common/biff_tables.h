// Conversions and small lists the BIFF generations share: code-page numbers and names, the
// format limits, palettes stored as 0xRRGGBB, relative-flag bytes of formula operands, the
// extern-sheet and link lists of 3D references, and defined names read from NAME records.
// (Dates, error codes, built-in number formats and paper sizes live in formats/common.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orla/formats/common/shared_tables.h"
#include "orla/io/reader_writer.h"
#include "orla/model/rpn.h"
#include "orla/model/types.h"

namespace orla {

class TsWorksheet;

// The code-page name of a CODEPAGE value ("cp1252", "ucs2le", ...); empty for a value the
// table does not know (the reader then keeps its code page).
std::string_view CodePageName(uint16_t value);
// The CODEPAGE value of a name (any letter case) for writing, 0 when the table does not know it
// or knows it for reading only (far-eastern, DOS and Mac code pages).
uint16_t CodePageValue(std::string_view name);

// Limits every BIFF generation starts from: 65536 rows, 256 columns, 64 colours, sheet names
// of 31 characters, 32000 characters per text cell.
void InitBiffLimitations(TsSpreadsheetFormatLimitations& limits);

// Turns entries 0..lastIndex of a table written as 0xRRGGBB into 0x00BBGGRR, in place.
void MakeLEPalette(TsColor* table, int lastIndex);

// BIFF fill-pattern number of each TsFillStyle (fsNoFill 0, fsSolidFill 1, ...); BIFF5 and
// BIFF8 cell formats use the same numbers.
extern const uint8_t kBiffFillPatterns[19];
// The fill style of a pattern number; false when the table has none.
bool BiffFillStyle(uint32_t pattern, TsFillStyle& style);

// Fields laid out alike in the BIFF5 and BIFF8 XF records, decoded into a fresh cell format
// (marking the fields that differ from the defaults as used): the protection bits (0-2) of the
// type word and the alignment byte (horizontal, wrap, vertical).
void DecodeBiffXFProtection(uint16_t typeWord, TsCellFormat& fmt);
void DecodeBiffXFAlignment(uint8_t align, TsCellFormat& fmt);

// Relative flags of a formula operand as the byte BIFF code uses: 0x80 row, 0x40 column, 0x20
// second row, 0x10 second column relative.
inline constexpr uint8_t kBiffRelRow = 0x80, kBiffRelCol = 0x40, kBiffRelRow2 = 0x20,
                         kBiffRelCol2 = 0x10;
TsRelativeFlags BiffFlagsToRelFlags(uint8_t flags);
uint8_t RelFlagsToBiffFlags(TsRelativeFlags flags);

// An entry of an extern-sheet list: Kind 1 is a sheet of this workbook, Kind 2 the add-in
// functions (the names of its EXTERNNAME records in Names); entries a reader keeps only to hold
// the file's positions have Kind 0.
inline constexpr int32_t kBiffExternSheetAddIn = 2;
// A sheet of another workbook: SheetName holds the encoded document name and sheet as stored
// (after the 0x01 that marks them).
inline constexpr int32_t kBiffExternSheetExternal = 3;
// A DDE link: SheetName holds the application and topic ("application\x03topic"), Names its
// items.
inline constexpr int32_t kBiffExternSheetDDE = 4;
// Written as it is: SheetName holds the record's type byte and name (the type 3 of a sheet,
// 4 of this workbook, ':' of the add-ins, or a DDE link's text), Names its EXTERNNAMEs.
inline constexpr int32_t kBiffExternSheetRaw = 5;
struct TsBIFFExternSheet {
  int32_t Kind = 1;
  std::string SheetName;
  std::vector<std::string> Names;
  // kBiffExternSheetExternal, once resolved: the document's index in the workbook's external
  // links and the sheet's in it (-1: not resolved yet, -2: unusable).
  int32_t Doc = -1, DocSheet = -1;
  uint8_t FileType = 0;  // the record's type byte, as read
};

class TsBIFFExternSheetList {
 public:
  // The index of the entry with that exact name, appended when there is none.
  int32_t AddSheet(const std::string& name, int32_t kind = 1);
  // Appends an entry even when its name is there already (a file's list, read by position).
  void Append(const std::string& name, int32_t kind) { items_.push_back({kind, name, {}, -1, -1, 0}); }
  // The first index with that exact name, -1 when none.
  int32_t IndexOfSheet(std::string_view name) const;
  const TsBIFFExternSheet& GetItem(int32_t index) const { return items_[index]; }
  TsBIFFExternSheet& GetItem(int32_t index) { return items_[index]; }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }

 private:
  std::vector<TsBIFFExternSheet> items_;
};

// The extern-sheet list of one sheet (nullptr Worksheet: the workbook globals).
struct TsBIFFLinkListItem {
  TsWorksheet* Worksheet = nullptr;
  TsBIFFExternSheetList ExternSheetList;
};

class TsBIFFLinkLists {
 public:
  // Appends an item with an empty list; returns it.
  TsBIFFLinkListItem& Add(TsWorksheet* sheet);
  void Add(std::unique_ptr<TsBIFFLinkListItem> item) { items_.push_back(std::move(item)); }
  // The list of the first item of that sheet, nullptr when none.
  TsBIFFExternSheetList* GetLinks(const TsWorksheet* sheet) const;
  TsBIFFExternSheetList* GetGlobalLinks() const { return GetLinks(nullptr); }
  TsBIFFExternSheetList* GetLocalLinks(const TsWorksheet* sheet) const { return GetLinks(sheet); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TsBIFFLinkListItem& Item(int32_t index) const { return *items_[index]; }

 private:
  std::vector<std::unique_ptr<TsBIFFLinkListItem>> items_;
};

// The built-in names of print ranges and print titles.
inline constexpr char kBuiltinNamePrintArea = '\x06';
inline constexpr char kBuiltinNamePrintTitles = '\x07';

// A name read from a NAME record. SheetIndex is the sheet the name is local to as the record
// gives it (0 = global).
class TsBIFFDefinedName {
 public:
  TsBIFFDefinedName(std::string name, TsRPNFormula formula, int32_t sheetIndex)
      : Name(std::move(name)), Formula(std::move(formula)), SheetIndex(sheetIndex) {}

  // The ranges of the 3D reference (kind 5) and 3D range (kind 6) elements, in order; the
  // missing corner of a reference is -1.
  TsCellRange3dArray GetRanges() const;
  // Elements naming a sheet by text ("Jan", or "Jan" TAB "Mar" for a sheet range) get the
  // index for the parts equal to sheetName.
  void UpdateSheetIndex(std::string_view sheetName, int32_t sheetIndex);

  std::string Name;
  TsRPNFormula Formula;
  int32_t SheetIndex = 0;
  bool Hidden = false;
  bool BuiltIn = false;  // Name is the one-character code of a built-in name
  bool Function = false;  // names a function the format lacks, called by name; no workbook name
};

// The text of a built-in name's code ("_xlnm.Print_Area" for 6); empty for an unknown code.
std::string BiffBuiltinNameText(char code);

}  // namespace orla
