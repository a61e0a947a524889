// Cell and range address texts: A1, R1C1 and OpenDocument bracket forms, and their parsing.
// Rows and columns are 0-based; row 0 prints as 1, column 0 as "A". All routines are stateless.
// Parse routines report failure by their result and never raise; after a failure every
// out-parameter is reset (0, empty) and must not be used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orla/model/types.h"

namespace orla {

// Which parts of a reference are relative (printed without "$"). A present flag means relative.
// rfRow/rfCol describe a cell or a range's first corner, rfRow2/rfCol2 the second corner.
// (File formats that store this set as a byte use the bits 0x80, 0x40, 0x20, 0x10 for
// rfRow, rfCol, rfRow2, rfCol2; that mapping belongs to them.)
enum TsRelativeFlag : uint8_t { rfRow, rfCol, rfRow2, rfCol2 };
using TsRelativeFlags = TSet<TsRelativeFlag, uint8_t>;
inline constexpr TsRelativeFlags rfAllRel{rfRow, rfCol, rfRow2, rfCol2};

// Largest accepted column: 0-based 65533 (the 1-based value 65535 is refused).
inline constexpr uint32_t kMaxAddressColumn = 65533;
// Row and column of a missing second corner (ParseSheetCellRangeString on one cell).
inline constexpr uint32_t kNoAddressIndex = 0xFFFFFFFF;

// ---- Text from positions -------------------------------------------------------------------

// Column letters in bijective base 26: 0 "A", 25 "Z", 26 "AA", 702 "AAA". A column with the top
// bit set (a negative index stored unsigned) gives the empty text.
std::string GetColString(uint32_t col);

// "$C$R" with the "$" left out for the parts named in flags (rfCol, rfRow).
std::string GetCellString(uint32_t row, uint32_t col, TsRelativeFlags flags = {rfRow, rfCol});

// "A1:B2"; with compact and both corners on the same cell, just the first corner.
std::string GetCellRangeString(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                               TsRelativeFlags flags = rfAllRel, bool compact = false);

// Sheet-qualified A1 text: "Sheet1!A1:B2", 3D "Sheet1:Sheet3!A1". Names that are not plain
// identifiers are quoted ('My Sheet'!A1, quotes inside doubled).
std::string GetSheetCellRangeString(std::string_view sheet1, std::string_view sheet2, uint32_t row1,
                                    uint32_t col1, uint32_t row2, uint32_t col2,
                                    TsRelativeFlags flags = rfAllRel, bool compact = false);

// R1C1 text of one cell; relative parts are offsets from the base cell ("R[-2]C[-1]", "RC").
std::string GetCellString_R1C1(uint32_t row, uint32_t col, TsRelativeFlags flags, uint32_t baseRow,
                               uint32_t baseCol);

// R1C1 text of a range; the second corner follows rfRow2/rfCol2. Equal corner texts print once.
std::string GetCellRangeString_R1C1(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                    TsRelativeFlags flags, uint32_t baseRow, uint32_t baseCol);

std::string GetSheetCellRangeString_R1C1(std::string_view sheet1, std::string_view sheet2,
                                         uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                         TsRelativeFlags flags, uint32_t baseRow, uint32_t baseCol);

// OpenDocument bracket text without sheet: "[.A1:.B2]", compact one cell "[.A1]".
std::string GetCellRangeString_ODS(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                   TsRelativeFlags flags = rfAllRel, bool compact = false);

// OpenDocument bracket text with sheets: "[Sheet1.A1:.B2]", "[Sheet1.A1:Sheet2.B2]". Names that
// OpenDocument cannot read bare (blank, ".", "$", "#", "]", "'") are single-quoted.
std::string GetSheetCellRangeString_ODS(std::string_view sheet1, std::string_view sheet2,
                                        uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                        TsRelativeFlags flags = rfAllRel);

// True when a sheet name must be quoted in A1 text: anything but a plain identifier (letters,
// digits, "_", non-ASCII; not starting with a digit), and names that read as a cell reference
// in A1 or R1C1 notation ("Q1", "R1C1"). False for the empty name.
bool SheetNameNeedsQuotes(std::string_view sheetName);

// ---- Positions from text -------------------------------------------------------------------

// "B3", "$B$3", "b$3". Needs column letters (at most 65534 columns) and a row from 1 to
// 4294967295; "5", "A0", "A", "A$", "1A", "A1B" fail.
bool ParseCellString(std::string_view text, uint32_t& row, uint32_t& col);
bool ParseCellStringFlags(std::string_view text, uint32_t& row, uint32_t& col,
                          TsRelativeFlags& flags);

// "A1:B2" (a ":" is required); flags get rfRow2/rfCol2 from the second corner.
bool ParseCellRangeString(std::string_view text, uint32_t& row1, uint32_t& col1, uint32_t& row2,
                          uint32_t& col2);
bool ParseCellRangeStringFlags(std::string_view text, uint32_t& row1, uint32_t& col1,
                               uint32_t& row2, uint32_t& col2, TsRelativeFlags& flags);

// "Sheet1!A1" (separator "!") or "Sheet1.A1" (separator "."): the sheet name is the text before
// the first separator outside quotes, unquoted; without a separator the sheet name is empty.
bool ParseSheetCellString(std::string_view text, std::string& sheetName, uint32_t& row,
                          uint32_t& col, char separator = '!');

// The formula scanner's reference parse: "'My Sheet'!$A$1", "Sheet1:Sheet3!A1:B2", "B2".
// Splits at "!" and ":" only outside quotes and unquotes the names (doubled quotes un-doubled).
// One cell gives row2 = col2 = kNoAddressIndex.
bool ParseSheetCellRangeString(std::string_view text, std::string& sheet1, std::string& sheet2,
                               uint32_t& row1, uint32_t& col1, uint32_t& row2, uint32_t& col2,
                               TsRelativeFlags& flags);

// Whole-row and whole-column parts such as "$1" and "$C" (print titles "$1:$3", "$A:$C").
bool ParseCellRowString(std::string_view text, uint32_t& row);
bool ParseCellColString(std::string_view text, uint32_t& col);

// ---- Ranges --------------------------------------------------------------------------------

// Swaps a and b when a > b.
void EnsureOrder(int32_t& a, int32_t& b);
// Stores the corners ordered: Row1 <= Row2, Col1 <= Col2 (unsigned compare).
void NormalizeCellRange(TsCellRange& range, uint32_t row1, uint32_t col1, uint32_t row2,
                        uint32_t col2);

}  // namespace orla
