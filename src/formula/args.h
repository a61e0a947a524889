// Result makers and the argument readers through which operators and built-in functions read
// their operands: the engine's coercion rules. A cell reference is read through the cell it
// names, text is parsed as a number when a number is wanted (text that is none reads as NaN,
// which becomes #VALUE!), an empty cell reads as 0 or as the empty text, and an error reads as
// NaN. Errors read through references are passed on by the evaluator (ReferencedError).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "orla/formula/array_value.h"
#include "orla/formula/date_base.h"
#include "orla/formula/eval.h"
#include "orla/formula/result.h"
#include "orla/base/format_settings.h"
#include "orla/model/types.h"

namespace orla {

// ---- Result makers -------------------------------------------------------------------------

inline TsExpressionResult EmptyResult() { return {}; }
inline TsExpressionResult BooleanResult(bool b) {
  TsExpressionResult r;
  r.ResultType = rtBoolean;
  r.ResBoolean = b;
  return r;
}
inline TsExpressionResult IntegerResult(int64_t i) {
  TsExpressionResult r;
  r.ResultType = rtInteger;
  r.ResInteger = i;
  return r;
}
// NaN gives #VALUE!, an infinity #NUM!: neither is ever stored as a value.
inline TsExpressionResult ErrorResult(TsErrorValue e) {
  TsExpressionResult r;
  r.ResultType = rtError;
  r.ResError = e;
  return r;
}
inline TsExpressionResult FloatResult(double v) {
  if (std::isnan(v)) return ErrorResult(errWrongType);
  if (std::isinf(v)) return ErrorResult(errOverflow);
  TsExpressionResult r;
  r.ResultType = rtFloat;
  r.ResFloat = v;
  return r;
}
inline TsExpressionResult DateTimeResult(double v) {
  TsExpressionResult r;
  r.ResultType = rtDateTime;
  r.ResDateTime = v;
  return r;
}
inline TsExpressionResult StringResult(std::string s) {
  TsExpressionResult r;
  r.ResultType = rtString;
  r.ResString = std::move(s);
  return r;
}

// ---- Unions of references (rtRefList) --------------------------------------------------------

inline size_t RefListCount(const TsExpressionResult& r) {
  return r.ResultType == rtRefList ? r.ResString.size() / sizeof(TsCellRange3d) : 0;
}
inline TsCellRange3d RefListArea(const TsExpressionResult& r, size_t i) {
  TsCellRange3d g;
  std::memcpy(&g, r.ResString.data() + i * sizeof g, sizeof g);
  return g;
}
inline void AppendRefListArea(TsExpressionResult& r, const TsCellRange3d& g) {
  r.ResString.append(reinterpret_cast<const char*>(&g), sizeof g);
}
// One area of a union as the reference a cell or range operand is: a cell when it is one.
TsExpressionResult RefListAreaRef(const TsExpressionResult& list, size_t i);

// ---- Argument readers ----------------------------------------------------------------------

// The stored cell an rtCell argument names, nullptr for none (no cell is ever created).
const TCell* ArgToCell(const TsExpressionResult& arg);
// True for a boolean TRUE and for a nonzero number (also of a referenced cell); text, errors
// and empty read as false.
bool ArgToBoolean(const TsExpressionResult& arg);
// Truncated toward zero and saturated to the 64-bit range; NaN and non-integer text give 0.
int64_t ArgToInt(const TsExpressionResult& arg);
// The same, saturated to the 32-bit range (counts, character codes, positions).
int32_t ArgToInt32(const TsExpressionResult& arg);
// NaN for text that does not read as a number (the empty text included) and for errors.
double ArgToFloat(const TsExpressionResult& arg);
// A serial date/time; text is parsed under the expression settings (NaN when that fails); a
// number cell gives its number.
double ArgToDateTime(const TsExpressionResult& arg, const TFormatSettings& exprSettings);
std::string ArgToString(const TsExpressionResult& arg);
// A stored cell's value as text, as ArgToString reads a reference to it (nullptr: "").
std::string CellValueToString(const TCell* c);
// The error value of an rtError argument or of the error cell an rtCell argument names; false
// for anything else.
bool ReferencedError(const TsExpressionResult& arg, TsErrorValue& error);
bool IsEmptyArg(const TsExpressionResult& arg);
bool IsStringArg(const TsExpressionResult& arg);
// The numbers of all arguments in order, as the aggregates read them: a reference (a cell or a
// range) contributes its number and date/time cells only, while a value given directly
// converts (a boolean as 1 or 0, a text as the number it reads as, NaN when it reads as none).
// The first error, given directly or found in a referenced cell, stops it with that error.
void ArgsToFloatArray(TsExprArgs args, TsExprFloatArray& values, TsErrorValue& error);
// The same numbers handed to fn(double) one by one, without collecting them; returns the
// first error (fn has seen the numbers before it), errOK otherwise. With skipCellErrors the
// error cells of references are passed over instead (the counters look at them their own way).
template <class F>
TsErrorValue ForEachArgNumber(TsExprArgs args, F&& fn, bool skipCellErrors = false);

// Calls fn(const TCell&) for every stored cell of an rtCellRange argument, sheet by sheet and
// row by row. Positions without a stored cell are not visited: a count of empty cells is the
// area minus the cells counted.
template <class F>
void ForEachRangeCell(const TsExpressionResult& arg, F&& fn) {
  if (arg.ResultType != rtCellRange || !arg.Book) return;
  const TsCellRange3d& r = arg.ResCellRange;
  uint32_t row2 = r.Row2 > ROWCOL_OPEN_END ? ROWCOL_OPEN_END : r.Row2;
  uint32_t col2 = r.Col2 > ROWCOL_OPEN_END ? ROWCOL_OPEN_END : r.Col2;
  if (r.Row1 > row2 || r.Col1 > col2) return;
  for (int32_t s = r.Sheet1; s <= r.Sheet2; ++s) {
    const TsCells* cells = arg.Book->CalcSheetCells(s);
    if (!cells) continue;
    for (TCell* c : cells->GetRangeEnumerator(r.Row1, r.Col1, row2, col2)) fn(*c);
  }
}

// The number of positions of an rtCellRange argument (stored or not) on all its sheets, with
// open ends clamped as ForEachRangeCell does; 0 for any other argument.
uint64_t RangeArea(const TsExpressionResult& arg);

template <class F>
TsErrorValue ForEachArgNumber(TsExprArgs args, F&& fn, bool skipCellErrors) {
  for (const TsExpressionResult& a : args) {
    switch (a.ResultType) {
      case rtError: return a.ResError;
      case rtCellRange: {
        TsErrorValue e = errOK;
        ForEachRangeCell(a, [&fn, &e, skipCellErrors](const TCell& c) {
          if (c.ContentType == ctNumber) {
            if (e == errOK) fn(c.NumberValue);
          } else if (c.ContentType == ctDateTime) {
            if (e == errOK) fn(DateCellSerial(c));
          } else if (c.ContentType == ctError && !skipCellErrors && e == errOK &&
                     c.ErrorValue != errOK) {
            e = c.ErrorValue;
          }
        });
        if (e != errOK) return e;
        break;
      }
      case rtCell: {
        const TCell* c = ArgToCell(a);
        if (!c) break;
        if (c->ContentType == ctNumber) fn(c->NumberValue);
        else if (c->ContentType == ctDateTime) fn(DateCellSerial(*c));
        else if (c->ContentType == ctError && !skipCellErrors && c->ErrorValue != errOK)
          return c->ErrorValue;
        break;
      }
      case rtBoolean:
      case rtInteger:
      case rtFloat:
      case rtDateTime:
      case rtString:
      case rtHyperlink: fn(ArgToFloat(a)); break;
      case rtArray: {
        // As a range: its numbers count, its texts and booleans do not.
        const TsArrayValue* arr = ArrayOf(a);
        if (!arr) break;
        for (const TsArrayItem& it : arr->Items) {
          if (it.Type == rtFloat) fn(it.Num);
          else if (it.Type == rtError && !skipCellErrors) return it.Err;
        }
        break;
      }
      default: break;
    }
  }
  return errOK;
}

// ---- Text conversions of the engine --------------------------------------------------------

// A whole text as a number with the given decimal separator: blanks around it, a sign, digits,
// an optional fraction and exponent. No thousands separators, no "inf" or "nan".
bool TryExprStrToFloat(std::string_view text, char decimalSeparator, double& value);
// The same, also with thousands separators between groups of three digits before the decimal
// separator ("1,234.5") and a trailing percent sign ("50%" is 0.5).
bool TryExprStrToFloatGrouped(std::string_view text, char decimalSeparator,
                              char thousandSeparator, double& value);
// A date and/or time typed under the settings (order from the short date format), as a
// serial of the date base of the evaluation under way.
bool TryExprStrToDateTime(std::string_view text, const TFormatSettings& settings, double& value);
// General number form with up to 15 significant digits ("0.3", "1E20", "1.5E-7").
std::string ExprFloatToStr(double v);
// A date/time pattern of the settings ("M/d/yyyy", "h:nn:ss", "dddd, MMMM d, yyyy") applied.
std::string FormatDateTimePattern(std::string_view pattern, double v,
                                  const TFormatSettings& settings);

}  // namespace orla
