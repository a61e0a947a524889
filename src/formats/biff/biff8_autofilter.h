// Autofilter records of a BIFF8 sheet: FILTERMODE, AUTOFILTERINFO and one AUTOFILTER per
// column with criteria. The range itself is the sheet's "_FilterDatabase" name.
#pragma once

#include <cstdint>

namespace orla {

class TsWorkbook;
class TsWorksheet;
class TsAutoFilter;
class TBIFFBuffer;
struct TBIFFRecord;

inline constexpr uint16_t kBiffIdFilterMode = 0x009B;
inline constexpr uint16_t kBiffIdAutoFilterInfo = 0x009D;
inline constexpr uint16_t kBiffIdAutoFilter = 0x009E;
inline constexpr uint8_t kBuiltinNameFilterDatabase = 0x0D;

// AUTOFILTERINFO: the sheet gets an autofilter of that many columns whose range comes from its
// "_FilterDatabase" name once the file is read.
void ReadBiffAutoFilterInfo(const TBIFFRecord& rec, TsWorkbook& book, TsWorksheet* sheet);
// AUTOFILTER: one column's criteria; damaged or unknown parts are logged and dropped.
void ReadBiffAutoFilter(const TBIFFRecord& rec, TsWorkbook& book, TsWorksheet* sheet);
// GUTS: the room of the outline symbols; nothing for a sheet without groups.
void WriteBiffGuts(TBIFFBuffer& buf, const TsWorksheet& sheet);
// The records of the autofilter written for the sheet (its own, or a table's); nothing when it
// is not active. Criteria the format cannot hold (more than two values of a list) are logged
// and not written.
void WriteBiffAutoFilter(TBIFFBuffer& buf, TsWorkbook& book, const TsWorksheet& sheet,
                         const TsAutoFilter& af);

}  // namespace orla
