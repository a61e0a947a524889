// The date base formulas count in. Numbers in formulas are day serials counted from the
// workbook's null date (1899-12-30, or 1904-01-01 and the like in files of another date
// system), as the other programs count them; a date cell keeps its day counted from 1899-12-30
// whatever the base. So a formula sees a date cell as the serial of its day in the base, the
// date functions move serials to and from the calendar by the base's offset, and a date result
// is stored back as a day.
#pragma once

#include <cstdint>

#include "orla/model/types.h"

namespace orla {

class TsCalcBook;
class TsWorkbook;

struct TsDateBase {
  double Offset = 0.0;  // days from 1899-12-30 to the null date
  const TsWorkbook* Workbook = nullptr;
};

// The base of the evaluation under way on this thread: 1899-12-30 outside one.
inline thread_local TsDateBase tCurrentDateBase;

// The base of a book: that of its workbook, 1899-12-30 for a book of plain stores.
TsDateBase DateBaseOf(const TsCalcBook& book, int32_t sheet);

// Holds the book's base while a formula evaluates, then restores the one before.
class TsDateBaseScope {
 public:
  TsDateBaseScope(const TsCalcBook* book, int32_t sheet) : saved_(tCurrentDateBase) {
    tCurrentDateBase = book ? DateBaseOf(*book, sheet) : TsDateBase();
  }
  ~TsDateBaseScope() { tCurrentDateBase = saved_; }
  TsDateBaseScope(const TsDateBaseScope&) = delete;
  TsDateBaseScope& operator=(const TsDateBaseScope&) = delete;

 private:
  TsDateBase saved_;
};

inline double DateBaseOffset() { return tCurrentDateBase.Offset; }

// The serial a date cell (ctDateTime) has in the current base. A duration (a cell in an
// elapsed-time format) and a time of day are no day: they keep their value.
double MovedDateCellSerial(const TCell& c);
inline double DateCellSerial(const TCell& c) {
  return tCurrentDateBase.Offset == 0.0 ? c.DateTimeValue : MovedDateCellSerial(c);
}

// The value a date cell gets for a serial of the base: its day, or the serial itself as a
// time of day or a duration (the cell's format is an elapsed-time one).
double DateCellValueOfSerial(const TsDateBase& base, const TCell& cell, double serial);

// A serial of the current base as the day of the calendar the date functions count (from
// 1899-12-30), and back.
inline double SerialToCalendarDay(double serial) { return serial + tCurrentDateBase.Offset; }
inline double CalendarDayToSerial(double day) { return day - tCurrentDateBase.Offset; }

}  // namespace orla
