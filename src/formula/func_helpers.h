// Small pieces the handlers of the function library share.
#pragma once

#include <cmath>
#include <string>

#include "orla/formula/args.h"
#include "orla/formula/text_utils.h"

namespace orla {

// A text result; one longer than a cell may hold is #VALUE! instead.
inline TsExpressionResult TextResult(std::string s) {
  if (IsTextTooLong(s)) return ErrorResult(errWrongType);
  return StringResult(std::move(s));
}

// An argument that is an error value makes the call's result that error, so that a failure
// is never read as 0 or as the empty text. True when one was found (r then holds it).
inline bool TakeArgError(TsExprArgs args, TsExpressionResult& r) {
  for (const TsExpressionResult& a : args)
    if (a.ResultType == rtError) {
      r = ErrorResult(a.ResError);
      return true;
    }
  return false;
}

// Checks the count of required arguments and passes on an error argument; false when r is
// the answer already.
inline bool ReadyArgs(TsExpressionResult& r, TsExprArgs args, size_t required) {
  if (args.size() < required) {
    r = ErrorResult(errArgError);
    return false;
  }
  return !TakeArgError(args, r);
}

// The settings of the workbook the formula is in (names, separators, the short date order).
inline const TFormatSettings& BookSettings(const TsEvalCall& call) {
  return call.Book ? call.Book->CalcFormatSettings() : DefaultFormatSettings();
}

// True when argument index was given (neither left out at the end nor written empty).
inline bool HasArg(TsExprArgs args, size_t index) {
  return index < args.size() && args[index].ResultType != rtMissingArg;
}

// Sets r to the error e and answers false: the failure path of the readers below.
inline bool FailWith(TsExpressionResult& r, TsErrorValue e) {
  r = ErrorResult(e);
  return false;
}

// Argument i as a number: an error argument arrives as its error, a value that is no number
// gives #VALUE!, and a required argument left out gives errArgError.
inline bool ArgNumber(TsExpressionResult& r, TsExprArgs a, size_t i, double& x) {
  if (a.size() <= i) return FailWith(r, errArgError);
  if (a[i].ResultType == rtError) return FailWith(r, a[i].ResError);
  x = ArgToFloat(a[i]);
  return !std::isnan(x) || FailWith(r, errWrongType);
}

// An optional numeric argument: def when left out.
inline bool OptArgNumber(TsExpressionResult& r, TsExprArgs a, size_t i, double def, double& x) {
  if (!HasArg(a, i)) {
    x = def;
    return true;
  }
  return ArgNumber(r, a, i, x);
}

}  // namespace orla
