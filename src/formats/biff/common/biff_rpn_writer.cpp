// RPN formulas into FORMULA records and token arrays.
#include <algorithm>
#include <functional>

#include "orla/base/text.h"
#include "orla/formats/biff/common/biff_functions.h"
#include "orla/formats/biff/common/biff_rpn_tokens.h"
#include "orla/formats/biff/common/biff_writer.h"
#include "orla/formula/formula.h"
#include "orla/formula/registry.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"

namespace orla {

// Packs a three-byte cell address: a word with the row in its low 14 bits and the relative marks
// above, then the column byte. Row 4 and column 2, both relative, give 0xC004 and 0x02. Row bits
// above the fourteenth are cut off.
size_t TsSpreadBIFFWriter::WriteRPNCellAddress(uint32_t row, uint32_t col, uint8_t flags) {
  uint16_t r = static_cast<uint16_t>(row & 0x3FFF);
  if (flags & kBiffRelRow) r |= 0x8000;
  if (flags & kBiffRelCol) r |= 0x4000;
  FBuffer.U16(r);
  FBuffer.U8(static_cast<uint8_t>(col));
  return 3;
}

// Same layout as the cell address, but for signed distances, which are kept in two's complement
// cut to the field width. An offset of -1 row and -1 column with both marks set gives 0xFFFF and
// 0xFF; without the marks the row word is 0x3FFF.
size_t TsSpreadBIFFWriter::WriteRPNCellOffset(int32_t rowOffset, int32_t colOffset,
                                              uint8_t flags) {
  uint16_t r = static_cast<uint16_t>(rowOffset & 0x3FFF);
  if (flags & kBiffRelRow) r |= 0x8000;
  if (flags & kBiffRelCol) r |= 0x4000;
  FBuffer.U16(r);
  FBuffer.U8(static_cast<uint8_t>(colOffset & 0xFF));
  return 3;
}

// Both row words come first and the two column bytes after them, so this is not two cell addresses
// in a row. Each corner's marks travel in its own row word: B3:D5, wholly relative, gives 0xC002,
// 0xC004, 0x01, 0x03.
size_t TsSpreadBIFFWriter::WriteRPNCellRangeAddress(uint32_t row, uint32_t col, uint32_t row2,
                                                    uint32_t col2, uint8_t flags) {
  uint16_t r1 = static_cast<uint16_t>(row & 0x3FFF), r2 = static_cast<uint16_t>(row2 & 0x3FFF);
  if (flags & kBiffRelRow) r1 |= 0x8000;
  if (flags & kBiffRelCol) r1 |= 0x4000;
  if (flags & kBiffRelRow2) r2 |= 0x8000;
  if (flags & kBiffRelCol2) r2 |= 0x4000;
  FBuffer.U16(r1);
  FBuffer.U16(r2);
  FBuffer.U8(static_cast<uint8_t>(col));
  FBuffer.U8(static_cast<uint8_t>(col2));
  return 6;
}

// Writes the function number alone; for a variable function the caller must already have written
// the argument count.
size_t TsSpreadBIFFWriter::WriteRPNFunc(uint16_t code) {
  FBuffer.U16(code);
  return 2;
}

// The result 0xFFFF tells WriteRPNTokenArray that sheet references cannot be written, so it logs a
// message and gives the formula up. A result of 0xFFFE would mean an unknown sheet and makes it
// throw.
uint16_t TsSpreadBIFFWriter::WriteRPNSheetIndex(const std::string& documentName, int32_t sheet1,
                                                int32_t sheet2) {
  (void)documentName;
  (void)sheet1;
  (void)sheet2;
  return 0xFFFF;
}

namespace {

// Operands an element takes from the stack.
int ElementArity(const TsFormulaElement& e, const TsBuiltInExpressionManager& registry) {
  switch (e.ElementKind) {
    case fkAdd: case fkSub: case fkMul: case fkDiv: case fkPower: case fkConcat: case fkEqual:
    case fkGreater: case fkGreaterEqual: case fkLess: case fkLessEqual: case fkNotEqual:
    case fkList: case fkIntersect: case fkRange: case fkUnion:
      return 2;
    case fkPercent: case fkUMinus: case fkUPlus: case fkParen:
      return 1;
    case fkFunc: {
      // A count of 255 stands for "not stated": the registry's own argument count is used then, or
      // 0 for a function it does not know.
      if (e.ParamsNum != 255) return e.ParamsNum;
      const TsExprIdentifierDef* def = registry.FindIdentifier(e.FuncName);
      return def ? def->ArgumentCount() : 0;
    }
    default:
      // Constants, references and names take nothing and push one value.
      return 0;
  }
}

// For each element, the NAME indexes of the calls by NAME whose first argument starts there
// (outer calls first): their tName goes before it. Empty when there is no such call; false for
// an array whose operators lack operands.
bool AddInNamePositions(const TsRPNFormula& formula, const TsBuiltInExpressionManager& registry,
                        const std::function<int32_t(const std::string&)>& nameIndex,
                        std::vector<std::vector<uint16_t>>& out) {
  out.clear();
  // Simulates evaluation: each stack entry is the index of the element where that value's
  // sub-expression begins. For A1 B1 + the stack goes [0], [0, 1], and the operator folds it back
  // to [0].
  std::vector<size_t> starts;
  for (size_t i = 0; i < formula.size(); ++i) {
    const TsFormulaElement& e = formula[i];
    const int arity = ElementArity(e, registry);
    // Without this test the subtraction below would wrap and index outside the stack.
    if (starts.size() < static_cast<size_t>(arity)) return false;
    // The deepest operand taken marks where the whole sub-expression begins; an element without
    // operands begins at itself, so the name of a call without arguments lands right before its
    // function token.
    const size_t start = arity > 0 ? starts[starts.size() - arity] : i;
    starts.resize(starts.size() - arity);
    starts.push_back(start);
    if (e.ElementKind != fkFunc) continue;
    // Called by a NAME: what has no number in the format.
    const TsExprIdentifierDef* def = registry.FindIdentifier(e.FuncName);
    // A registry entry decides by its own code, even if that code is negative; the format's
    // function table is asked just for functions the registry lacks.
    if (def ? def->ExcelCode() >= 0 : BiffFunctionByName(e.FuncName) != nullptr) continue;
    const int32_t index = nameIndex(e.FuncName);
    // No NAME for this function: the position is left out here, and WriteRPNTokenArray rejects the
    // call when it reaches it.
    if (index < 0) continue;
    if (out.empty()) out.resize(formula.size());
    std::vector<uint16_t>& at = out[start];
    // An outer call comes later in RPN order than the calls inside it, yet its name must be
    // written first, hence the insertion at the front.
    at.insert(at.begin(), static_cast<uint16_t>(index));
  }
  return true;
}

// The reference operators (range, union) as the other programs write them: a memory-function
// token before each such sub-expression (giving its size, so that a reader may skip it), and
// its operands in reference class. opens[i] lists the ends of the sub-expressions starting at
// element i, outermost first; refClass marks the operands. False for a malformed array.
bool ReferenceOperatorSpans(const TsRPNFormula& formula, const TsBuiltInExpressionManager& registry,
                            std::vector<std::vector<uint32_t>>& opens,
                            std::vector<uint8_t>& refClass) {
  opens.clear();
  refClass.clear();
  std::vector<size_t> starts;
  std::vector<size_t> operandEnds;  // the last element of each operand on the stack
  for (size_t i = 0; i < formula.size(); ++i) {
    const TsFormulaElement& e = formula[i];
    const int arity = ElementArity(e, registry);
    if (starts.size() < static_cast<size_t>(arity)) return false;
    if (e.ElementKind == fkRange || e.ElementKind == fkUnion) {
      // Both lists stay empty until the first range or union turns up; the writer tests for that
      // before it indexes them.
      if (opens.empty()) {
        opens.resize(formula.size());
        refClass.assign(formula.size(), 0);
      }
      const size_t start = starts[starts.size() - 2];
      auto& at = opens[start];
      // Outer spans end later: they go first.
      at.insert(std::upper_bound(at.begin(), at.end(), static_cast<uint32_t>(i),
                                 std::greater<uint32_t>()),
                static_cast<uint32_t>(i));
      // Visits the two topmost operands. Both exist, since the arity test above demanded two for
      // these operators.
      for (size_t k = operandEnds.size() - 2; k < operandEnds.size(); ++k) {
        // Through brackets to what they hold.
        size_t j = operandEnds[k];
        while (formula[j].ElementKind == fkParen && j > 0) --j;
        refClass[j] = 1;
      }
    }
    const size_t start = arity > 0 ? starts[starts.size() - arity] : i;
    starts.resize(starts.size() - arity);
    // Must shrink by the same count as starts, or the two stacks would describe different
    // operands.
    operandEnds.resize(operandEnds.size() - arity);
    starts.push_back(start);
    operandEnds.push_back(i);
  }
  return true;
}

// The reference-class form of an operand token (value-class cells and functions).
uint8_t ReferenceClassToken(uint8_t token) {
  // The low five bits give the token kind and the bits 0x60 its class, so 0x44 becomes 0x24 by
  // trading 0x40 for 0x20. Range tokens 0x25 and 0x3B are in reference class already and pass
  // unchanged.
  switch (token) {
    case 0x44: return 0x24;
    case 0x5A: return 0x3A;
    case 0x41: return 0x21;
    case 0x42: return 0x22;
    default: return token;
  }
}

}  // namespace
// Expects the one-based index from NameRecordIndex; the twelve zero bytes fill the rest of the
// token's fixed-size operand.
size_t TsSpreadBIFFWriter::WriteRPNNameIndex(uint16_t index) {
  FBuffer.U16(index);
  FBuffer.Zeros(12);
  return 14;
}

// Gives the one-based position of the name in the workbook's list, or 0 when there is no usable
// index: the names were not written, the name is not found, or its position does not fit in 16
// bits.
uint16_t TsSpreadBIFFWriter::NameRecordIndex(const TsFormulaElement& e) const {
  if (!FNamesWritten) return 0;
  // A sheet stated in the element wins; otherwise the name is looked up from the sheet being
  // written, or with -1 when there is none.
  const int32_t sheet =
      e.Sheet >= 0 ? e.Sheet : (FWorksheet ? FWorkbook->GetWorksheetIndex(FWorksheet) : -1);
  const TsDefinedName* n = FWorkbook->FindDefinedName(e.StringValue, sheet);
  if (!n) return 0;
  // The pointer difference is a position just because FindDefinedName returns an element of this
  // same list; a pointer to a copy would break it.
  const size_t i = static_cast<size_t>(n - FWorkbook->DefinedNames().Items().data());
  // Position 0xFFFE still yields index 0xFFFF; the next one would wrap to 0, which already means
  // "none".
  return i < 0xFFFF ? static_cast<uint16_t>(i + 1) : 0;
}

// Converts the parsed name to RPN, on the first sheet when the scope is negative (no single
// sheet). A missing engine, sheet or parse result and a failed conversion all come back as an
// empty formula, which NameTokens reports as failure.
TsRPNFormula TsSpreadBIFFWriter::NameRPN(const TsDefinedName& name) const {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(name.Scope < 0 ? 0 : name.Scope);
  if (!engine || !sheet || !name.Parsed) return {};
  try {
    return engine->ToRPN(*sheet, *name.Parsed, TsFormulaPlace{});
  } catch (const std::exception&) {
    return {};
  }
}

// Uses the shared output buffer as scratch space: the array is written at its end, copied out, and
// the buffer is cut back to its former length. On failure tokens stays empty.
bool TsSpreadBIFFWriter::NameTokens(const TsDefinedName& name, std::string& tokens) {
  tokens.clear();
  TsRPNFormula rpn = NameRPN(name);
  if (rpn.empty()) return false;
  // Relative parts are offsets from A1 wrapping around the model's sheet; the file wraps them
  // around its own (a column offset of -1 is column 255).
  const int64_t rows = FLimitations.MaxRowCount, cols = FLimitations.MaxColCount;
  auto wrap = [](int32_t v, bool rel, int64_t modelSize, int64_t size) {
    // Absolute parts are real positions, and negative values are left as they are, so neither is
    // wrapped.
    if (!rel || v < 0) return v;
    // The upper half of the model's range stands for negative offsets. With a model size of 16384
    // and a file size of 256, 16383 becomes -1 and then 255.
    int64_t off = v >= modelSize / 2 ? int64_t{v} - modelSize : int64_t{v};
    // The remainder keeps the sign of the offset in C++, so the size is added back below when it
    // is negative.
    off %= size;
    return static_cast<int32_t>(off < 0 ? off + size : off);
  };
  for (TsFormulaElement& e : rpn) {
    // Relies on the order of the kinds: the cell reference kinds come first, up to fkCellRange3D.
    if (e.ElementKind > fkCellRange3D) continue;
    const TsRelativeFlags fl = e.RelFlags;
    e.Row = wrap(e.Row, fl.Contains(rfRow), kNameWrapRows, rows);
    e.Col = wrap(e.Col, fl.Contains(rfCol), kNameWrapCols, cols);
    e.Row2 = wrap(e.Row2, fl.Contains(rfRow2), kNameWrapRows, rows);
    e.Col2 = wrap(e.Col2, fl.Contains(rfCol2), kNameWrapCols, cols);
  }
  const size_t at = FBuffer.Size();
  size_t size = 0;
  std::string reason;
  bool ok = false;
  // The writer can throw for a sheet the workbook lacks. Catching it here lets the buffer be
  // restored below, whatever happened.
  try {
    ok = WriteRPNTokenArray(nullptr, rpn, true, size, reason);
  } catch (const std::exception&) {
    ok = false;
  }
  // The array went into the buffer after its 2-byte size: it is taken out again.
  if (ok && FBuffer.Size() >= at + 2 + size) tokens = FBuffer.Data().substr(at + 2, size);
  FBuffer.Data().resize(at);
  return ok;
}

// Callers get an empty string when the name cannot be written; the error message is the sole sign
// that something was lost.
std::string TsSpreadBIFFWriter::NameTokensOrLog(const TsDefinedName& name) {
  std::string tokens;
  if (!NameTokens(name, tokens))
    FWorkbook->AddErrorMsgFmt("The formula of the defined name \"%s\" could not be saved.",
                              {name.Name});
  return tokens;
}

// Inverse of BiffBuiltinNameText, found by trying the codes 0 to 13. "_xlnm.Print_Area" gives 6; a
// plain name, or an unknown one with the prefix, gives -1. The comparison is case-sensitive.
int TsSpreadBIFFWriter::BuiltinNameCode(const std::string& name) {
  if (name.rfind("_xlnm.", 0) != 0) return -1;
  for (int code = 0; code < 0x0E; ++code)
    if (BiffBuiltinNameText(static_cast<char>(code)) == name) return code;
  return -1;
}

size_t TsSpreadBIFFWriter::WriteRPNTokenArraySize(uint16_t size) {
  FBuffer.U16(size);
  return 2;
}

// The offset is the absolute buffer position where WriteRPNTokenArraySize put its placeholder.
void TsSpreadBIFFWriter::PatchRPNTokenArraySize(size_t offset, uint16_t size) {
  FBuffer.PutU16At(offset, size);
}

// Writes a size placeholder, the tokens and then the real size, followed by the constants of
// inline arrays. On false, reason says why and the buffer still holds the partial output, so the
// caller must cut it back to where it was. With supported false the array is left empty. The
// returned size leaves out the size field and the constants.
bool TsSpreadBIFFWriter::WriteRPNTokenArray(const TCell* cell, const TsRPNFormula& formula,
                                            bool supported, size_t& size, std::string& reason) {
  (void)cell;
  size = 0;
  reason.clear();
  size_t sizeAt = FBuffer.Size();
  WriteRPNTokenArraySize(0);
  size_t tokensAt = FBuffer.Size();
  // Inline arrays: their constants go after the token array, the tArray token holds none.
  TsRPNFormula tokens, constants;
  const bool arrays = std::any_of(formula.begin(), formula.end(),
                                  [](const TsFormulaElement& e) { return e.ElementKind == fkArray; });
  if (arrays) {
    for (const TsFormulaElement& e : formula) {
      if (e.ElementKind == fkArray) {
        // The values of an inline array stand right before its element. For a 2 by 2 array the
        // last four entries move to constants, behind a copy of the array element, and just that
        // element stays among the tokens.
        size_t n = static_cast<size_t>(e.Row) * static_cast<size_t>(e.Col);
        // Also guards the iterator arithmetic below, which would step before the beginning if the
        // array claimed more values than precede it.
        if (n > tokens.size() || e.Col > 256 || e.Row > 65536) {
          reason = "array constant";
          return false;
        }
        constants.push_back(e);
        constants.insert(constants.end(), tokens.end() - static_cast<std::ptrdiff_t>(n),
                         tokens.end());
        tokens.resize(tokens.size() - n);
      }
      tokens.push_back(e);
    }
  }
  if (supported) {
    const TsBuiltInExpressionManager& registry = GetBuiltInExpressionManager();
    std::vector<std::vector<uint16_t>> namesBefore;
    // The positions computed below are indexes into this list, so the writing loop must walk the
    // same one, with the array values already taken out.
    const TsRPNFormula& written = arrays ? tokens : formula;
    std::vector<std::vector<uint32_t>> memOpens;
    std::vector<uint8_t> refClass;
    if (!AddInNamePositions(written, registry,
                            [this](const std::string& n) { return FunctionNameIndex(n); },
                            namesBefore) ||
        !ReferenceOperatorSpans(written, registry, memOpens, refClass)) {
      reason = "malformed formula";
      return false;
    }
    // Memory-function tokens not closed yet: where their size goes, and their last element.
    std::vector<std::pair<size_t, uint32_t>> memOpen;
    for (size_t i = 0; i < written.size(); ++i) {
      const TsFormulaElement& e = written[i];
      if (!memOpens.empty()) {
        // The ends come outermost first, which leaves the innermost open span at the back of
        // memOpen.
        for (uint32_t end : memOpens[i]) {
          FBuffer.U8(0x29);
          memOpen.emplace_back(FBuffer.Size(), end);
          // A placeholder of the version's width; it is filled in when the span's last element has
          // been written.
          if (RPNMemFuncSizeBytes() == 1) FBuffer.U8(0);
          else FBuffer.U16(0);
        }
      }
      if (!namesBefore.empty()) {
        for (uint16_t index : namesBefore[i]) {
          FBuffer.U8(0x23);  // tName (BIFF8 form)
          FBuffer.U16(index);
          FBuffer.U16(0);
        }
      }
      // The whitespace written before the element (tAttrSpace; the first version has none):
      // line breaks, then spaces. A bracket's own text is its "(". Spacing before a separator
      // has no token.
      if (!e.Spacing.empty() && RPNMemFuncSizeBytes() == 2) {
        ForEachSpacing(e.Spacing, [this, &e](int place, std::string_view text) {
          // Places from 3 on are dropped, as they have no token.
          if (place >= 3) return;
          unsigned lines = 0, spaces = 0;
          for (size_t k = 0; k < text.size(); ++k) {
            // A CR directly followed by LF is passed over and the LF counted, so a CR LF pair is
            // one line break.
            if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= text.size() || text[k + 1] != '\n')))
              ++lines;
            else if (text[k] == ' ' || text[k] == '\t')
              ++spaces;
          }
          // The type is 0 for space before the element, 2 before an opening bracket and 4 before a
          // closing one; line breaks use the next higher number. One break and three spaces at
          // place 2 give type 5 with count 1, then type 4 with count 3.
          const uint8_t type = static_cast<uint8_t>(
              place == 0 && e.ElementKind != fkParen ? 0 : place == 2 ? 4 : 2);
          for (const auto& [t, count] : {std::pair{type + 1, lines}, std::pair{type + 0, spaces}}) {
            if (count == 0) continue;
            FBuffer.U8(0x19);
            FBuffer.U8(0x40);
            FBuffer.U8(static_cast<uint8_t>(t));
            // The count has one byte, so longer runs are cut to 255.
            FBuffer.U8(static_cast<uint8_t>(std::min(count, 255u)));
          }
        });
      }
      if (e.ElementKind == fkArray) {
        FBuffer.U8(0x60);
        // These seven bytes carry no data; the values follow after the token array, in the order
        // of the array tokens.
        for (int k = 0; k < 7; ++k) FBuffer.U8(0);
        continue;
      }
      uint8_t token;
      const TsExprIdentifierDef* def = nullptr;
      if (e.ElementKind == fkFunc) {
        def = registry.FindIdentifier(e.FuncName);
        if (!def || def->ExcelCode() < 0) {
          // A function the engine or the format lacks: by its number in the format, else by
          // its NAME.
          const TsBiffFunction* other = def ? nullptr : BiffFunctionByName(e.FuncName);
          const bool byName = !other && FunctionNameIndex(e.FuncName) >= 0;
          const bool fixed = other && other->MinArgs == other->MaxArgs;
          // A fixed function is stored without an argument count, so a call with another number of
          // arguments could not be read back. By NAME the limit is 126, because the name itself
          // takes up one of the 127 arguments.
          if ((!other && !byName) || (fixed && e.ParamsNum != other->MinArgs) ||
              e.ParamsNum > (byName ? 126 : 127)) {
            reason = e.FuncName + "()";
            return false;
          }
          if (fixed) {
            FBuffer.U8(kBiffTokenFuncFixed);
            WriteRPNFunc(other->Code);
          } else {
            FBuffer.U8(kBiffTokenFuncVar);
            // The tName written earlier counts as an argument: a call by NAME with two arguments
            // stores 3.
            FBuffer.U8(static_cast<uint8_t>(e.ParamsNum + (byName ? 1 : 0)));
            WriteRPNFunc(byName ? kBiffAddInFunction : other->Code);
          }
          continue;
        }
        // A call kept with more arguments than the function takes has no token.
        if (def->HasFixedArgumentCount() && e.ParamsNum != def->ArgumentCount()) {
          reason = e.FuncName + "()";
          return false;
        }
        token = def->HasFixedArgumentCount() ? kBiffTokenFuncFixed : kBiffTokenFuncVar;
      } else if (e.ElementKind == fkIntersect) {
        token = 0x0F;
      } else if (e.ElementKind == fkUnion || e.ElementKind == fkRange) {
        token = e.ElementKind == fkUnion ? 0x10 : 0x11;
      } else if (e.ElementKind == fkExtName) {
        if (!WriteRPNExternalName(e)) {
          reason = "external name " + e.StringValue;
          return false;
        }
        // The external name has been written in full, so 0 keeps the common code from adding a
        // token byte or operand.
        token = 0;
      } else if (e.ElementKind == fkName) {
        token = 0x23;
      } else if (e.ElementKind == fkInteger && (e.IntValue > 65535 || e.IntValue < 0)) {
        // The integer token holds an unsigned 16-bit value; -5 or 70000 goes out as a
        // floating-point number instead.
        token = kBiffTokenOfKind[fkNumber];
      } else if (e.ElementKind == fkExtCell || e.ElementKind == fkExtRange) {
        // References to other workbooks share the 3D tokens; the difference lies in the sheet
        // index looked up further down.
        token = kBiffTokenOfKind[e.ElementKind == fkExtCell ? fkCellValue3D : fkCellRange3D];
      } else if (e.ElementKind <= fkParen) {
        token = kBiffTokenOfKind[e.ElementKind];
      } else {
        reason = "token array too long";
        return false;
      }
      if (!refClass.empty() && refClass[i]) token = ReferenceClassToken(token);
      uint8_t flags = RelFlagsToBiffFlags(e.RelFlags);
      // Relative tRef and tArea as tRefN and tAreaN where references are offsets from a base
      // cell.
      const bool asOffsets = FRefsAsOffsets && (token & 0x60) != 0 &&
                             ((token & 0x1F) == 0x04 || (token & 0x1F) == 0x05) &&
                             (flags & (kBiffRelRow | kBiffRelCol | kBiffRelRow2 | kBiffRelCol2)) != 0;
      // Turns 0x24 into 0x2C, 0x25 into 0x2D and 0x44 into 0x4C. The class bits are part of the
      // condition because subtraction (0x04) and multiplication (0x05) have the same low bits but
      // no class.
      if (asOffsets) token += 0x08;
      if (token != 0) FBuffer.U8(token);
      // A range past the format's sheet (a whole column or row) ends at its last row or column.
      const uint32_t row2 = std::min(static_cast<uint32_t>(e.Row2), FLimitations.MaxRowCount - 1);
      // With 256 columns, an end column of 16383 becomes 255. A negative value turns into a huge
      // unsigned one and is limited in the same way.
      const uint32_t col2 = std::min(static_cast<uint32_t>(e.Col2), FLimitations.MaxColCount - 1);
      if (asOffsets) {
        // Absolute parts stay positions while relative ones become distances: row 8 seen from base
        // row 10 gives -2.
        auto off = [](int64_t v, bool rel, uint32_t base) { return static_cast<int32_t>(rel ? v - base : v); };
        const int32_t r1 = off(e.Row, flags & kBiffRelRow, FOffsetRow);
        const int32_t c1 = off(e.Col, flags & kBiffRelCol, FOffsetCol);
        // 0x0C is the single-cell form. The range form takes unsigned values, so its distances are
        // masked first, and -2 becomes 0xFFFE.
        if ((token & 0x1F) == 0x0C)
          WriteRPNCellOffset(r1, c1, flags);
        else
          WriteRPNCellRangeAddress(static_cast<uint32_t>(r1) & 0xFFFF, static_cast<uint32_t>(c1) & 0xFF,
                                   static_cast<uint32_t>(off(row2, flags & kBiffRelRow2, FOffsetRow)) & 0xFFFF,
                                   static_cast<uint32_t>(off(col2, flags & kBiffRelCol2, FOffsetCol)) & 0xFF,
                                   flags);
      } else switch (token) {
        case 0x17:
          // Counts characters rather than bytes, since the length is stored in a single byte.
          if (Utf8Length(e.StringValue) > 255) {
            reason = "string constant too long";
            return false;
          }
          WriteString8BitLen(e.StringValue);
          break;
        case 0x1C: FBuffer.U8(ConvertToExcelError(static_cast<TsErrorValue>(e.IntValue))); break;
        case 0x1D: FBuffer.U8(e.DoubleValue != 0 || e.IntValue != 0 ? 1 : 0); break;
        case 0x1E: FBuffer.U16(static_cast<uint16_t>(e.IntValue)); break;
        case 0x1F:
          // Integers outside the 16-bit range arrive here too, and their value is in IntValue.
          FBuffer.F64(e.ElementKind == fkInteger ? static_cast<double>(e.IntValue) : e.DoubleValue);
          break;
        case kBiffTokenFuncFixed:
        case 0x21:
          // def cannot be null here: function elements without a registry entry or a code left the
          // loop body earlier.
          WriteRPNFunc(static_cast<uint16_t>(def->ExcelCode()));
          break;
        case kBiffTokenFuncVar:
        case 0x22:
          FBuffer.U8(e.ParamsNum);
          WriteRPNFunc(static_cast<uint16_t>(def->ExcelCode()));
          break;
        case 0x23: {
          const uint16_t index = NameRecordIndex(e);
          if (index == 0) {
            reason = "name " + e.StringValue;
            return false;
          }
          WriteRPNNameIndex(index);
          break;
        }
        case 0x24: case 0x44: WriteRPNCellAddress(e.Row, e.Col, flags); break;
        case 0: break;  // written whole already
        // The element's Row and Col are offsets already; references turned into offsets by the
        // writer took the branch above.
        case 0x4C: WriteRPNCellOffset(e.Row, e.Col, flags); break;
        case 0x25: WriteRPNCellRangeAddress(e.Row, e.Col, row2, col2, flags); break;
        case 0x3A: case 0x5A: case 0x3B: {
          // Another workbook is named by its target, its sheet by the index in that document.
          const bool external = e.ElementKind == fkExtCell || e.ElementKind == fkExtRange;
          // For an external reference Sheet selects the document and Sheet2 the sheet inside it,
          // unlike in a local one, where they are the first and last sheet.
          const TsExternalDocument* doc =
              external ? FWorkbook->ExternalLinks().Document(e.Sheet) : nullptr;
          if (external && (!doc || doc->Target.empty())) {
            reason = "external reference";
            return false;
          }
          // The same sheet is passed twice when a reference spans one sheet; a negative Sheet2 in
          // a local reference means just that.
          uint16_t n = external ? WriteRPNSheetIndex(doc->Target, e.Sheet2, e.Sheet2)
                                : WriteRPNSheetIndex(std::string(), e.Sheet,
                                                     e.Sheet2 < 0 ? e.Sheet : e.Sheet2);
          if (n == 0xFFFF) {
            FWorkbook->AddErrorMsg(token == 0x3B ? "3D cell address ranges are not supported."
                                                 : "3D cell addresses are not supported.");
            reason = "3D reference";
            return false;
          }
          // Thrown rather than returned: NameTokens turns it into a failure, while WriteRPNFormula
          // lets it reach its caller.
          if (n == 0xFFFE)
            throw std::runtime_error(
                "A formula names a sheet the workbook does not have.");
          if (token == 0x3B)
            WriteRPNCellRangeAddress(e.Row, e.Col, row2, col2, flags);
          else
            WriteRPNCellAddress(e.Row, e.Col, flags);
          break;
        }
        default: break;  // operators, parentheses, missing argument: the token alone
      }
      while (!memOpen.empty() && memOpen.back().second == i) {
        const size_t at = memOpen.back().first;
        memOpen.pop_back();
        const size_t width = RPNMemFuncSizeBytes();
        // Counts what follows the size field, including the operator itself. For A1:B1 with
        // three-byte addresses that is 4 + 4 + 1 = 9.
        const size_t bytes = FBuffer.Size() - at - width;
        if (bytes > (width == 1 ? 0xFFu : 0xFFFFu)) {
          reason = "token array too long";
          return false;
        }
        if (width == 1) FBuffer.Data()[at] = static_cast<char>(bytes);
        else FBuffer.PutU16At(at, static_cast<uint16_t>(bytes));
      }
      // The size field has two bytes; a longer array would be stored with a wrapped size.
      if (FBuffer.Size() - tokensAt > 0xFFFF) {
        reason = "token array too long";
        return false;
      }
    }
  }
  size = FBuffer.Size() - tokensAt;
  PatchRPNTokenArraySize(sizeAt, static_cast<uint16_t>(size));
  // Comes after the size was taken, as the constants lie outside the counted tokens. They still
  // add to the record length that WriteRPNFormula checks.
  if (supported && arrays) WriteRPNArrayConstants(constants);
  return true;
}

// Tries to write a complete FORMULA record and falls back to the cell's plain value with a logged
// message if the formula is unsupported or does not fit. A position outside the sheet or an empty
// formula writes nothing at all, not even the value.
void TsSpreadBIFFWriter::WriteRPNFormula(TStream& stream, uint32_t row, uint32_t col,
                                         const TsRPNFormula& formula, TCell* cell) {
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount || formula.empty())
    return;
  std::string names;
  bool supported = FormulaSupported(formula, names);
  size_t recordAt = FBuffer.Size();
  if (supported) {
    // The length is 0 for now; EndRecord completes the record once the tokens are in.
    FBuffer.Header(INT_EXCEL_ID_FORMULA, 0);
    FBuffer.U16(static_cast<uint16_t>(row));
    FBuffer.U16(static_cast<uint16_t>(col));
    FBuffer.U16(CellFormatToXFIndex(cell ? cell->FormatIndex : 0));
    WriteFormulaResult(cell);
    FBuffer.U16(1);
    FBuffer.U32(0);
    size_t size = 0;
    std::string reason;
    // The 4 is the record header, which does not count towards the data limit.
    if (WriteRPNTokenArray(cell, formula, true, size, reason) &&
        FBuffer.Size() - recordAt - 4 <= FMaxRecordDataSize) {
      FBuffer.EndRecord(recordAt);
      // A text result goes into a record of its own, which must follow its formula directly.
      if (cell && cell->ContentType == ctText && !cell->TextValue().empty())
        WriteStringRecord(std::string(cell->TextValue()));
      return;
    }
    // The record cannot hold the formula: take it back and write the value alone.
    FBuffer.Data().resize(recordAt);
    // An empty reason means that the tokens were written but the record as a whole grew past the
    // limit.
    names = reason.empty() ? "token array too long" : reason;
  }
  FWorkbook->AddErrorMsgFmt("The formula in cell %s is not supported by this file format: %s",
                            {GetCellString(row, col, rfAllRel), names});
  if (cell) WriteCellValue(stream, cell);
}

}  // namespace orla
