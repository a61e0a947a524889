// Element-wise evaluation over array values: operators and scalar functions applied to every
// element, with the usual size rules (a single row or column repeats; beyond the smaller
// operand #N/A), and the spreading of an array formula's result over its range.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orla/formula/array_value.h"
#include "orla/formula/eval.h"

namespace orla {

using TsScalarBinary = void (*)(TsFormulaNodeKind kind, TsExpressionResult& l,
                                const TsExpressionResult& r);
using TsScalarUnary = void (*)(TsExpressionResult& v);

// True when the operand makes an operator element-wise: an array, or in an array formula a
// range.
inline bool IsArrayOperand(const TsExpressionResult& r, bool arrayContext) {
  return r.ResultType == rtArray || (arrayContext && r.ResultType == rtCellRange);
}

// The rows x cols constants on top of the stack become one array.
void MakeInlineArray(std::vector<TsExpressionResult>& stack, uint32_t rows, uint32_t cols);
// l := l op r element by element (scalar applies the operator to one pair).
void ArrayBinary(TsFormulaNodeKind kind, TsExpressionResult& l, const TsExpressionResult& r,
                 TsScalarBinary scalar);
void ArrayUnary(TsExpressionResult& v, TsScalarUnary scalar);
// True when the function, given array arguments, is called once per element (the scalar
// functions) rather than once with the arrays (aggregates and range functions).
bool ActsElementwise(const TsExprIdentifierDef* def);
// True for the functions some of whose arguments are evaluated as arrays also outside an array
// formula (SUMPRODUCT((A1:A9>0)*B1:B9) compares and multiplies element by element;
// LOOKUP(4,H1:H3*2,H1:H3/3) searches the doubled column).
bool TakesArrayArguments(const TsExprIdentifierDef* def);
// Which arguments of such a function (0-based) are evaluated as arrays.
bool TakesArrayArgument(const TsExprIdentifierDef* def, size_t i);
// The arguments of the formula's nodes that are evaluated as arrays outside an array formula:
// those of such functions that compute something (a reference or a constant alone gives what
// it gives either way) or are a name, whose formula may. With depth, +1 is added where each
// begins and -1 one past its end (depth has nodes.size() + 1 entries); true when there is one.
bool MarkArrayArguments(const std::vector<TsFormulaNode>& nodes, std::vector<int32_t>* depth);
// True when the call at node i of the formula has only constants and cell references for
// arguments, with ranges only where the function takes a range (TakesOneValue false): outside
// an array formula none of them can be an array or a union, and none needs the implicit
// intersection, so the call skips both checks.
bool IsPlainCall(const std::vector<TsFormulaNode>& nodes, uint32_t i);
// True when argument i of the function wants one value: a range given there outside an array
// formula stands for the one cell it shares with the formula's row or column (implicit
// intersection), #VALUE! when there is none. From the parameter letters: the value letters
// (F I S B D ?) of the fixed parameters; the repeated last letter of a variable list takes
// ranges (SUM, AND, COUNT, IF's branches), except for CONCATENATE. ISREF looks at the
// reference itself; TEXTJOIN's delimiters may be a range.
bool TakesOneValue(const TsExprIdentifierDef* def, size_t i);
// The positions of the arguments that go element by element.
bool ElementwiseArgs(const TsExprIdentifierDef* def, std::span<const TsExpressionResult> args,
                     bool arrayContext, std::vector<uint8_t>& which);

// Calls call(args, out) once per element of the broadcast size of the marked arguments, each
// marked argument replaced by its element; the answers form the array in result.
template <class Call>
void CallElementwise(std::span<TsExpressionResult> args, const std::vector<uint8_t>& which,
                     TsExpressionResult& result, Call&& call);

// The value an array formula's result gives the cell (row, col) of its range, as offsets from
// the anchor: an array by its element (repeated along a single row or column, #N/A beyond),
// any other result as it is.
TsExpressionResult ArrayResultAt(const TsExpressionResult& r, uint32_t row, uint32_t col);

// ---------------------------------------------------------------------------------------------

namespace array_detail {
// Arrays of the marked arguments (ranges converted into arrays of the store); false with error set when
// an argument cannot be one or the result is too large.
bool CollectArgArrays(std::span<const TsExpressionResult> args, const std::vector<uint8_t>& which,
                      std::vector<const TsArrayValue*>& arrays, uint32_t& rows, uint32_t& cols,
                      TsErrorValue& error);
}  // namespace array_detail

template <class Call>
void CallElementwise(std::span<TsExpressionResult> args, const std::vector<uint8_t>& which,
                     TsExpressionResult& result, Call&& call) {
  std::vector<const TsArrayValue*> arrays;
  uint32_t rows = 0, cols = 0;
  TsErrorValue error = errOK;
  if (!array_detail::CollectArgArrays(args, which, arrays, rows, cols, error)) {
    result = TsExpressionResult();
    result.ResultType = rtError;
    result.ResError = error;
    return;
  }
  std::vector<TsExpressionResult> one(args.begin(), args.end());
  std::vector<TsExpressionResult> answers;
  answers.reserve(size_t{rows} * cols);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      bool outside = false;
      for (size_t i = 0; i < args.size(); ++i) {
        if (!which[i]) {
          one[i] = args[i];
          continue;
        }
        TsArrayItem item;
        if (!arrays[i]->Broadcast(r, c, item)) outside = true;
        one[i] = ArrayItemResult(*arrays[i], item);
      }
      TsExpressionResult out;
      if (outside) {
        out.ResultType = rtError;
        out.ResError = errArgError;
      } else {
        call(std::span<TsExpressionResult>(one.data(), one.size()), out);
      }
      answers.push_back(std::move(out));
    }
  }
  TsArrayValue& a = NewArrayResult(rows, cols, result);
  for (const TsExpressionResult& x : answers) a.AddResult(x);
}

}  // namespace orla
