// Reader of ".tcd" spreadsheet files: a record file (3-byte header: type and big-endian body
// length) with cells, formulas as token bytes, borders, font styles, alignments and a 12-bit
// colour palette. It fills one new worksheet; there is no writer. Registered as sfidTCD; the
// free functions below read without the workbook's load (the fuzz harness, the benchmark).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orla/io/reader_writer.h"

namespace orla {

class TsWorkbook;
class TStream;

class TsSpreadTCDReader : public TsCustomSpreadReader {
 public:
  explicit TsSpreadTCDReader(TsWorkbook* workbook) : TsCustomSpreadReader(workbook) {}

  // The files carry no signature, so their records are walked from the stream's position: the
  // first must be a header, cell or palette record, and either the records run exactly to the
  // end of the stream, or every record before an end record or a record cut short by the end
  // is a header, cell or palette record (a cell long enough for its coordinates and value
  // type), one at least a cell or palette. Texts and files of other formats almost never
  // pass. The position is kept.
  static bool CheckFileFormat(TStream& stream);

  // The sheet is named after the file (see TCDSheetName).
  void ReadFromFile(const std::string& fileName, const std::string& password,
                    TsStreamParams params) override;
  // Into a sheet named "Sheet1" unless a file named it. Formulas are read with the
  // workbook's boReadFormulas option; without it their cells keep the values the file holds.
  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;

 private:
  std::string FSheetName = "Sheet1";
};

// Adds a worksheet named after the file (directory dropped, extension kept, each character a
// sheet name cannot hold replaced by "_") and fills it, formulas included. Raises when the file
// cannot be opened or the name is taken; a truncated or damaged file keeps what was read before
// the damage, and the workbook's error log says so.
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
