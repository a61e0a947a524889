// What the engine settles about formulas once a file is read: cached values take the type of
// their formula's result, and the formulas it cannot calculate are counted in the log.
#pragma once

#include "orla/formula/formula.h"

namespace orla {

class TsWorkbook;
class TsCalcBook;

// True when the formula's value is always a boolean: a comparison, TRUE(), AND, ISxxx, ...
bool FormulaGivesBoolean(const TsCompiledFormula& f);

// A cached value read as the number 0 or 1 for a formula that gives a boolean becomes that
// boolean (some programs store booleans so). Returns true when the cell changed.
bool ApplyFormulaResultType(const TsCompiledFormula& f, TCell& cell);

// True when a formula the engine cannot calculate stands for what is not computed here and
// keeps the value read whenever its file has one, however it is calculated: a reference into
// another workbook, DDE, a what-if table (TABLE, MULTIPLE.OPERATIONS), GETPIVOTDATA, WEBSERVICE.
bool KeepsFileValue(const TsCompiledFormula& f);

// The error a call of a function the engine does not compute gives when it is evaluated
// anyway (its cell has no value from a file): #REF! for GETPIVOTDATA (no pivot table here),
// #VALUE! for WEBSERVICE (no network requests), #NAME? for any other. The name may carry the
// files' prefixes.
TsErrorValue UnknownCallError(std::string_view name);

// The start of the log line of a calculation that evaluated calls of unknown functions.
inline constexpr char kUnknownCallsLine[] = "Functions ORLA does not have give #NAME?";

// Logs one line (kUnknownCallsLine: names) when formulas of the book call unknown functions
// that KeepsFileValue does not exempt (a hostile file's thousands of names: the first ones).
void LogUnknownCalls(TsCalcBook& book);

// Goes through the formulas of a workbook just read: applies ApplyFormulaResultType and logs
// one line naming the functions the engine does not know, with the number of formulas it
// cannot calculate (their cells keep the values read), and one line counting the formulas
// kept as read because they do not parse.
void ReviewReadFormulas(TsWorkbook& workbook);

}  // namespace orla
