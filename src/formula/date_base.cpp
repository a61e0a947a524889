/*
 * Finds the date base of a sheet's workbook and converts date cells between stored days and
 * serials of that base, leaving durations unchanged.
 */
#include "orla/formula/date_base.h"

#include "orla/formula/eval.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

TsDateBase DateBaseOf(const TsCalcBook& book, int32_t sheet) {
  TsDateBase base;
  const TsWorksheet* ws = book.CalcWorksheet(sheet);
  // An index without a worksheet falls back to sheet 0; failing that too, the offset stays 0.
  if (!ws) ws = book.CalcWorksheet(0);
  if (ws && ws->Workbook) {
    base.Workbook = ws->Workbook;
    base.Offset = NullDateOffset(ws->Workbook->NullDate);
  }
  return base;
}

namespace {

bool ShowsDuration(const TsDateBase& base, const TCell& c) {
  return base.Workbook && base.Workbook->CellShowsDuration(c);
}

}  // namespace

double MovedDateCellSerial(const TCell& c) {
  // Set per thread by TsDateBaseScope, so the result depends on the evaluation under way.
  const TsDateBase& base = tCurrentDateBase;
  if (ShowsDuration(base, c)) return c.DateTimeValue;
  return DateValueToSerial(c.DateTimeValue, base.Offset);
}

double DateCellValueOfSerial(const TsDateBase& base, const TCell& cell, double serial) {
  // At offset 0 day and serial coincide, so the cell's format is not looked up.
  if (base.Offset == 0.0 || ShowsDuration(base, cell)) return serial;
  return SerialToDateValue(serial, base.Offset);
}

}  // namespace orla
