// RPN formulas into FORMULA records and token arrays.
#include <algorithm>

#include "base/text.h"
#include "formats/biff/common/biff_rpn_tokens.h"
#include "formats/biff/common/biff_writer.h"
#include "formula/registry.h"
#include "model/addresses.h"
#include "model/workbook.h"

namespace orla {

size_t TsSpreadBIFFWriter::WriteRPNCellAddress(uint32_t row, uint32_t col, uint8_t flags) {
  uint16_t r = static_cast<uint16_t>(row & 0x3FFF);
  if (flags & kBiffRelRow) r |= 0x8000;
  if (flags & kBiffRelCol) r |= 0x4000;
  FBuffer.U16(r);
  FBuffer.U8(static_cast<uint8_t>(col));
  return 3;
}

size_t TsSpreadBIFFWriter::WriteRPNCellOffset(int32_t rowOffset, int32_t colOffset,
                                              uint8_t flags) {
  uint16_t r = static_cast<uint16_t>(rowOffset & 0x3FFF);
  if (flags & kBiffRelRow) r |= 0x8000;
  if (flags & kBiffRelCol) r |= 0x4000;
  FBuffer.U16(r);
  FBuffer.U8(static_cast<uint8_t>(colOffset & 0xFF));
  return 3;
}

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

size_t TsSpreadBIFFWriter::WriteRPNFunc(uint16_t code) {
  FBuffer.U16(code);
  return 2;
}

uint16_t TsSpreadBIFFWriter::WriteRPNSheetIndex(const std::string& documentName, int32_t sheet1,
                                                int32_t sheet2) {
  (void)documentName;
  (void)sheet1;
  (void)sheet2;
  return 0xFFFF;
}

size_t TsSpreadBIFFWriter::WriteRPNTokenArraySize(uint16_t size) {
  FBuffer.U16(size);
  return 2;
}

void TsSpreadBIFFWriter::PatchRPNTokenArraySize(size_t offset, uint16_t size) {
  FBuffer.PutU16At(offset, size);
}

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
        size_t n = static_cast<size_t>(e.Row) * static_cast<size_t>(e.Col);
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
    for (const TsFormulaElement& e : arrays ? tokens : formula) {
      if (e.ElementKind == fkArray) {
        FBuffer.U8(0x60);
        for (int i = 0; i < 7; ++i) FBuffer.U8(0);
        continue;
      }
      uint8_t token;
      const TsExprIdentifierDef* def = nullptr;
      if (e.ElementKind == fkFunc) {
        def = registry.FindIdentifier(e.FuncName);
        if (!def) {
          reason = e.FuncName + "()";
          return false;
        }
        token = def->HasFixedArgumentCount() ? kBiffTokenFuncFixed : kBiffTokenFuncVar;
      } else if (e.ElementKind == fkInteger && (e.IntValue > 65535 || e.IntValue < 0)) {
        token = kBiffTokenOfKind[fkNumber];
      } else if (e.ElementKind <= fkParen) {
        token = kBiffTokenOfKind[e.ElementKind];
      } else {
        reason = "token array too long";
        return false;
      }
      FBuffer.U8(token);
      uint8_t flags = RelFlagsToBiffFlags(e.RelFlags);
      switch (token) {
        case 0x17:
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
          FBuffer.F64(e.ElementKind == fkInteger ? static_cast<double>(e.IntValue) : e.DoubleValue);
          break;
        case kBiffTokenFuncFixed: WriteRPNFunc(static_cast<uint16_t>(def->ExcelCode())); break;
        case kBiffTokenFuncVar:
          FBuffer.U8(e.ParamsNum);
          WriteRPNFunc(static_cast<uint16_t>(def->ExcelCode()));
          break;
        case 0x24: case 0x44: WriteRPNCellAddress(e.Row, e.Col, flags); break;
        case 0x4C: WriteRPNCellOffset(e.Row, e.Col, flags); break;
        case 0x25: WriteRPNCellRangeAddress(e.Row, e.Col, e.Row2, e.Col2, flags); break;
        case 0x3A: case 0x5A: case 0x3B: {
          uint16_t n = WriteRPNSheetIndex(std::string(), e.Sheet, e.Sheet2 < 0 ? e.Sheet : e.Sheet2);
          if (n == 0xFFFF) {
            FWorkbook->AddErrorMsg(token == 0x3B ? "3D cell address ranges are not supported."
                                                 : "3D cell addresses are not supported.");
            reason = "3D reference";
            return false;
          }
          if (n == 0xFFFE)
            throw std::runtime_error(
                "[TsSpreadBIFFWriter.WriteRPNTokenArray] Worksheet(s) not found.");
          if (token == 0x3B)
            WriteRPNCellRangeAddress(e.Row, e.Col, e.Row2, e.Col2, flags);
          else
            WriteRPNCellAddress(e.Row, e.Col, flags);
          break;
        }
        default: break;  // operators, parentheses, missing argument: the token alone
      }
      if (FBuffer.Size() - tokensAt > 0xFFFF) {
        reason = "token array too long";
        return false;
      }
    }
  }
  size = FBuffer.Size() - tokensAt;
  PatchRPNTokenArraySize(sizeAt, static_cast<uint16_t>(size));
  if (supported && arrays) WriteRPNArrayConstants(constants);
  return true;
}

void TsSpreadBIFFWriter::WriteRPNFormula(TStream& stream, uint32_t row, uint32_t col,
                                         const TsRPNFormula& formula, TCell* cell) {
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount || formula.empty())
    return;
  std::string names;
  bool supported = FormulaSupported(formula, names);
  size_t recordAt = FBuffer.Size();
  if (supported) {
    FBuffer.Header(INT_EXCEL_ID_FORMULA, 0);
    FBuffer.U16(static_cast<uint16_t>(row));
    FBuffer.U16(static_cast<uint16_t>(col));
    FBuffer.U16(CellFormatToXFIndex(cell ? cell->FormatIndex : 0));
    WriteFormulaResult(cell);
    FBuffer.U16(1);
    FBuffer.U32(0);
    size_t size = 0;
    std::string reason;
    if (WriteRPNTokenArray(cell, formula, true, size, reason) &&
        FBuffer.Size() - recordAt - 4 <= FMaxRecordDataSize) {
      FBuffer.EndRecord(recordAt);
      if (cell && cell->ContentType == ctText && !cell->TextValue().empty())
        WriteStringRecord(cell->TextValue());
      return;
    }
    // The record cannot hold the formula: take it back and write the value alone.
    FBuffer.Data().resize(recordAt);
    names = reason.empty() ? "token array too long" : reason;
  }
  FWorkbook->AddErrorMsgFmt("The formula in cell %s is not supported by this file format: %s",
                            {GetCellString(row, col, rfAllRel), names});
  if (cell) WriteCellValue(stream, cell);
}

}  // namespace orla
