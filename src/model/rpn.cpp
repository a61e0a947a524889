/*
 * Builds a formula as a singly linked chain of heap items and flattens it into an array. Each
 * builder allocates one item, fills the element fields its kind uses and links it in front of the
 * chain it is given, so calls nest with the first operand innermost and a null next ends the
 * chain. The finished chain goes to CreateRPNFormula, which consumes it, or to DestroyRPNFormula
 * if it is dropped, but not to both, since each deletes every item.
 */
#include "orla/model/rpn.h"

namespace orla {

PRPNItem NewRPNItem() { return new TRPNItem(); }

namespace {

PRPNItem Item(TsFormulaElementKind kind, PRPNItem next) {
  PRPNItem p = NewRPNItem();
  p->FE.ElementKind = kind;
  p->Next = next;
  return p;
}

PRPNItem CellItem(TsFormulaElementKind kind, int32_t sheet, int32_t row, int32_t col,
                  TsRelativeFlags flags, PRPNItem next) {
  PRPNItem p = Item(kind, next);
  p->FE.Sheet = sheet;
  p->FE.Row = row;
  p->FE.Col = col;
  p->FE.RelFlags = flags;
  return p;
}

}  // namespace

// Sheet 0 here is only the field's default; the element kind tells this apart from a 3D reference
// to sheet 0.
PRPNItem RPNCellValue(int32_t row, int32_t col, TsRelativeFlags flags, PRPNItem next) {
  return CellItem(fkCellValue, 0, row, col, flags, next);
}
PRPNItem RPNCellRef(int32_t row, int32_t col, TsRelativeFlags flags, PRPNItem next) {
  return CellItem(fkCellRef, 0, row, col, flags, next);
}
PRPNItem RPNCellRange(int32_t row, int32_t col, int32_t row2, int32_t col2,
                      TsRelativeFlags flags, PRPNItem next) {
  PRPNItem p = CellItem(fkCellRange, 0, row, col, flags, next);
  p->FE.Row2 = row2;
  p->FE.Col2 = col2;
  return p;
}
PRPNItem RPNCellValue3D(int32_t sheet, int32_t row, int32_t col, TsRelativeFlags flags,
                        PRPNItem next) {
  return CellItem(fkCellValue3D, sheet, row, col, flags, next);
}
PRPNItem RPNCellRef3D(int32_t sheet, int32_t row, int32_t col, TsRelativeFlags flags,
                      PRPNItem next) {
  return CellItem(fkCellRef3D, sheet, row, col, flags, next);
}
PRPNItem RPNCellRange3D(int32_t sheet, int32_t row, int32_t col, int32_t sheet2, int32_t row2,
                        int32_t col2, TsRelativeFlags flags, PRPNItem next) {
  PRPNItem p = CellItem(fkCellRange3D, sheet, row, col, flags, next);
  p->FE.Sheet2 = sheet2;
  p->FE.Row2 = row2;
  p->FE.Col2 = col2;
  return p;
}
PRPNItem RPNExternal(int32_t doc, int32_t sheet, int32_t row, int32_t col, int32_t row2,
                     int32_t col2, bool range, TsRelativeFlags flags, PRPNItem next) {
  // The document index takes the Sheet slot, so the sheet index has to go into Sheet2, unlike in
  // RPNCellRange3D, where Sheet2 is the second sheet.
  PRPNItem p = CellItem(range ? fkExtRange : fkExtCell, doc, row, col, flags, next);
  p->FE.Sheet2 = sheet;
  p->FE.Row2 = range ? row2 : row;
  p->FE.Col2 = range ? col2 : col;
  return p;
}
PRPNItem RPNNumber(double value, PRPNItem next) {
  PRPNItem p = Item(fkNumber, next);
  p->FE.DoubleValue = value;
  return p;
}
PRPNItem RPNInteger(int64_t value, PRPNItem next) {
  PRPNItem p = Item(fkInteger, next);
  p->FE.IntValue = value;
  return p;
}
PRPNItem RPNString(const std::string& value, PRPNItem next) {
  PRPNItem p = Item(fkString, next);
  p->FE.StringValue = value;
  return p;
}
PRPNItem RPNBool(bool value, PRPNItem next) {
  PRPNItem p = Item(fkBool, next);
  // Booleans travel in DoubleValue, while error codes use IntValue.
  p->FE.DoubleValue = value ? 1.0 : 0.0;
  return p;
}
PRPNItem RPNErr(TsErrorValue value, PRPNItem next) {
  PRPNItem p = Item(fkError, next);
  p->FE.IntValue = value;
  return p;
}
PRPNItem RPNMissingArg(PRPNItem next) { return Item(fkMissingArg, next); }
PRPNItem RPNParenthesis(PRPNItem next) { return Item(fkParen, next); }
PRPNItem RPNOperator(TsFormulaElementKind kind, PRPNItem next) { return Item(kind, next); }
PRPNItem RPNFunc(const std::string& name, uint8_t paramsNum, PRPNItem next) {
  PRPNItem p = Item(fkFunc, next);
  p->FE.FuncName = name;
  p->FE.ParamsNum = paramsNum;
  return p;
}
PRPNItem RPNFuncFixed(const std::string& name, PRPNItem next) { return RPNFunc(name, 255, next); }

// For 1+2 the chain is fkAdd, 2, 1: with n = 3 the head lands at index 2 and the last item at 0,
// giving 1 2 +. A null chain gives an empty array.
TsRPNFormula CreateRPNFormula(PRPNItem chain, bool reverse) {
  size_t n = 0;
  for (PRPNItem p = chain; p; p = p->Next) ++n;
  TsRPNFormula result(n);
  size_t i = 0;
  while (chain) {
    PRPNItem next = chain->Next;
    // The element is moved out, which is fine because its item is deleted next.
    result[reverse ? n - 1 - i : i] = std::move(chain->FE);
    delete chain;
    chain = next;
    ++i;
  }
  return result;
}

void DestroyRPNFormula(PRPNItem chain) {
  while (chain) {
    PRPNItem next = chain->Next;
    delete chain;
    chain = next;
  }
}

// Frees this one item and leaves whatever Next points to alive, so the caller must still hold the
// rest of the chain.
void DisposeRPNItem(PRPNItem item) { delete item; }

}  // namespace orla
