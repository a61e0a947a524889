// Small pieces the handlers of the function library share.
#pragma once

#include <string>

#include "formula/args.h"
#include "formula/text_utils.h"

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

}  // namespace orla
