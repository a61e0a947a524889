// Importer of ".tcd" spreadsheet files: a record file (3-byte header: type and big-endian body
// length) with cells, formulas as token bytes, borders, font styles, alignments and a 12-bit
// colour palette. It fills one new worksheet; there is no writer. Kept free of the toolkit so
// that the fuzz build can link it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orla {

class TsWorkbook;
class TStream;

// Adds a worksheet named after the file (directory dropped, extension kept, each character a
// sheet name cannot hold replaced by "_") and fills it. Raises when the file cannot be opened or
// the name is taken; a truncated or damaged file keeps what was read before the damage.
void ReadTCDFile(TsWorkbook* workbook, const std::string& fileName);
// The same from bytes, into a sheet of the given name.
void ReadTCDBytes(TsWorkbook* workbook, std::string_view bytes, const std::string& sheetName);
void ReadTCDStream(TsWorkbook* workbook, TStream& stream, const std::string& sheetName);

// The function name of a formula's function token ("" for codes that add no text, "U" and the
// code for unknown ones).
std::string TCDFunctionName(uint8_t code);
// The sheet name a file gets: its name without directory, forbidden characters replaced.
std::string TCDSheetName(const std::string& fileName);

}  // namespace orla
