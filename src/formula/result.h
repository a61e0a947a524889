// The value record of formula evaluation: a type tag and one value. The same record carries
// the arguments of a built-in function and its answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orla/model/types.h"

namespace orla {

enum TsResultType : uint32_t {
  rtEmpty,
  rtBoolean,
  rtInteger,
  rtFloat,
  rtDateTime,
  rtString,
  rtCell,
  rtCellRange,
  rtHyperlink,
  rtError,
  rtMissingArg,
  rtAny,
  rtArray,  // a matrix of values, kept beside the evaluation (formula/array_value.h)
  // several areas ("(A1:B2,C3)"): their ranges packed in ResString (formula/args.h reads
  // them), Book and ResSheetIndex as for a range
  rtRefList
};

class TsCalcBook;

// The enumeration value's name ("rtEmpty" .. "rtAny"), used in messages.
const char* ResultTypeName(TsResultType t);

struct TsExpressionResult {
  TsWorksheet* Worksheet = nullptr;  // rtCell, rtCellRange: the sheet the reference is read on
  std::string ResString;             // rtString, rtHyperlink
  TsResultType ResultType = rtEmpty;
  TsErrorValue ResError = errOK;
  bool ResBoolean = false;
  bool CellKnown = false;  // see KnownCell
  int64_t ResInteger = 0;
  double ResFloat = 0.0;
  double ResDateTime = 0.0;
  uint32_t ResRow = 0;
  uint32_t ResCol = 0;
  int32_t ResSheetIndex = 0;
  TsCellRange3d ResCellRange;
  // rtCell, rtCellRange: the book the reference is read in (ResSheetIndex names the sheet of
  // an rtCell result).
  TsCalcBook* Book = nullptr;
  // rtCell, while a function reads its arguments: the cell already looked up (nullptr: none
  // stored), so that checking an argument and reading it cost one lookup.
  const TCell* KnownCell = nullptr;
};

using TsExprParameterArray = std::vector<TsExpressionResult>;
using TsExprFloatArray = std::vector<double>;

}  // namespace orla
