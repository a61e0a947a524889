// Formulas as reverse-Polish element arrays: the form exchanged with the binary file formats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orla/model/addresses.h"
#include "orla/model/types.h"

namespace orla {

// The ordinals index per-kind tables of the file formats: keep them fixed.
enum TsFormulaElementKind : uint32_t {
  fkCellValue,
  fkCellRef,
  fkCellRange,
  fkCellOffset,
  fkCellValue3D,
  fkCellRef3D,
  fkCellRange3D,
  fkNumber,
  fkInteger,
  fkString,
  fkBool,
  fkError,
  fkMissingArg,
  fkAdd,
  fkSub,
  fkMul,
  fkDiv,
  fkPercent,
  fkPower,
  fkUMinus,
  fkUPlus,
  fkConcat,
  fkEqual,
  fkGreater,
  fkGreaterEqual,
  fkLess,
  fkLessEqual,
  fkNotEqual,
  fkList,
  fkParen,
  fkFunc,
  // A cell or range of another workbook: Sheet is the document's index in the workbook's
  // external links, Sheet2 the sheet's index in that document; Row2/Col2 equal Row/Col for
  // a cell.
  fkExtCell,
  fkExtRange,
  fkIntersect,  // two references: the cells both hold
  fkName,  // a defined name: StringValue is the name, Sheet the sheet of a qualified one (else -1)
  // an inline array: the Row x Col constants before it, row by row
  fkArray,
  fkRange,  // two references: the smallest range holding both
  fkUnion,  // two references: the areas of both
  // a defined name of another workbook: StringValue is the name, Sheet the document's index
  // in the workbook's external links
  fkExtName
};

struct TsFormulaElement {
  TsFormulaElementKind ElementKind = fkCellValue;
  int32_t Row = 0, Row2 = 0, Col = 0, Col2 = 0;
  int32_t Sheet = 0, Sheet2 = -1;
  std::string SheetText;
  double DoubleValue = 0.0;
  int64_t IntValue = 0;
  std::string StringValue;
  TsRelativeFlags RelFlags;
  std::string FuncName;
  uint8_t ParamsNum = 0;  // 255: the function's own fixed count
  // Whitespace of the formula text at this element: entries of a place digit ('0' before the
  // element's text, '1' between a call's name and its "(", '2' before its ")" or "}", '3' after
  // it) each followed by the whitespace itself; a lone '4' marks a constant the text leaves out
  // (ROUND's digits in "ROUND(2.5)"). Empty for most elements.
  std::string Spacing;
};

using TsRPNFormula = std::vector<TsFormulaElement>;

// Calls f(place, text) for each entry of an element's Spacing (place 0..4 as listed there).
template <typename F>
void ForEachSpacing(const std::string& spacing, F f) {
  size_t i = 0;
  while (i < spacing.size()) {
    const int place = spacing[i] - '0';
    size_t end = i + 1;
    while (end < spacing.size() && (spacing[end] < '0' || spacing[end] > '4')) ++end;
    if (place >= 0 && place <= 4) f(place, std::string_view(spacing).substr(i + 1, end - i - 1));
    i = end;
  }
}

// One link of a chain of elements; each builder puts a new item in front of a chain.
struct TRPNItem {
  TsFormulaElement FE;
  TRPNItem* Next = nullptr;
};
using PRPNItem = TRPNItem*;

PRPNItem NewRPNItem();
PRPNItem RPNCellValue(int32_t row, int32_t col, TsRelativeFlags flags, PRPNItem next);
PRPNItem RPNCellRef(int32_t row, int32_t col, TsRelativeFlags flags, PRPNItem next);
PRPNItem RPNCellRange(int32_t row, int32_t col, int32_t row2, int32_t col2,
                      TsRelativeFlags flags, PRPNItem next);
PRPNItem RPNCellValue3D(int32_t sheet, int32_t row, int32_t col, TsRelativeFlags flags,
                        PRPNItem next);
PRPNItem RPNCellRef3D(int32_t sheet, int32_t row, int32_t col, TsRelativeFlags flags,
                      PRPNItem next);
PRPNItem RPNCellRange3D(int32_t sheet, int32_t row, int32_t col, int32_t sheet2, int32_t row2,
                        int32_t col2, TsRelativeFlags flags, PRPNItem next);
// A cell (range false: row2 and col2 unused) or range of sheet sheet of external document doc.
PRPNItem RPNExternal(int32_t doc, int32_t sheet, int32_t row, int32_t col, int32_t row2,
                     int32_t col2, bool range, TsRelativeFlags flags, PRPNItem next);
PRPNItem RPNNumber(double value, PRPNItem next);
PRPNItem RPNInteger(int64_t value, PRPNItem next);
PRPNItem RPNString(const std::string& value, PRPNItem next);
PRPNItem RPNBool(bool value, PRPNItem next);
PRPNItem RPNErr(TsErrorValue value, PRPNItem next);
PRPNItem RPNMissingArg(PRPNItem next);
PRPNItem RPNParenthesis(PRPNItem next);
PRPNItem RPNOperator(TsFormulaElementKind kind, PRPNItem next);
PRPNItem RPNFunc(const std::string& name, uint8_t paramsNum, PRPNItem next);
PRPNItem RPNFuncFixed(const std::string& name, PRPNItem next);

// Turns a chain into an array and frees the chain. With reverse set the head becomes the last
// element (a chain whose head is the root gives RPN order).
TsRPNFormula CreateRPNFormula(PRPNItem chain, bool reverse = true);
void DestroyRPNFormula(PRPNItem chain);
void DisposeRPNItem(PRPNItem item);

}  // namespace orla
