// Tables that several binary and zipped formats share: the built-in number formats 0-163,
// serial dates in the 1900 and 1904 systems, error codes and the page-setup paper sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orla/base/format_settings.h"
#include "orla/model/types.h"

namespace orla {

class TsWorkbook;

// The date system of a file.
enum TDateMode : uint8_t { dm1900 = 0, dm1904 = 1 };

// Serial numbers are the model's date/time values in the 1900 system; the 1904 system counts
// 1462 days less. A value in [0, 1) is a time of day in both. Serial 61 reads as 61 (the model
// and the files agree from 1900-03-01 on). Another mode raises EReVuriradedoz.
double ConvertExcelDateTimeToDateTime(double serial, TDateMode mode);
double ConvertDateTimeToExcelDateTime(double value, TDateMode mode);
// The date system a workbook's file of a 1900/1904 format gets: 1904 when it counts from
// 1904-01-01, else 1900 (its dates shift to it).
TDateMode DateModeOf(const TsWorkbook& book);
// Whether a cell's number is a date, which a file counts from the day of its date system: a
// date/time value other than a duration (a time-interval format), or a number shown with a
// date or time format. The readers decide alike when they convert.
bool CellHoldsDate(const TsWorkbook& book, const TCell* cell);
// The serial a writer stores for a number or date/time cell's value in mode: a date cell's
// day counted from the mode's day; a number shown as a date, which is a serial of the
// workbook's date base, moved to the mode's when the two differ.
double CellValueToSerial(const TsWorkbook& book, const TCell* cell, double value,
                         TDateMode mode);

// Error codes of the binary formats (0x00 #NULL!, 0x07 #DIV/0!, ... 0x2A #N/A).
TsErrorValue ConvertFromExcelError(uint8_t code);
uint8_t ConvertToExcelError(TsErrorValue value);

// The first number-format id a file defines for itself.
inline constexpr int kFirstUserNumFormatID = 164;

// Clears list and fills positions 0..lastIndex so that the position is the built-in format id;
// ids the table does not define are empty texts.
void AddBuiltinBiffFormats(std::vector<std::string>& list, const TFormatSettings& settings,
                           int lastIndex = kFirstUserNumFormatID - 1);

struct TPaperSize {
  double Width, Height;  // millimetres; 0 x 0 for codes without a size
};
inline constexpr int kPaperSizeCount = 91;  // codes 0..90
// False for a code outside the table.
bool GetPaperSize(int code, TPaperSize& size);
// The first code whose size equals width x height in either orientation (within 0.01 mm),
// -1 when none.
int FindPaperSize(double width, double height);

// Formats without spills write each spilling formula as an array formula over the range it
// spills to now: one log line per sheet that has some.
void LogSpillsSavedAsArrays(TsWorkbook& book);

}  // namespace orla
