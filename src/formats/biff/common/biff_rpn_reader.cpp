// Formula token arrays into RPN formulas.
#include <exception>

#include "formats/biff/common/biff_reader.h"
#include "formats/biff/common/biff_rpn_tokens.h"
#include "formula/registry.h"
#include "model/formula_engine.h"
#include "model/workbook.h"

namespace orla {

// ---------------------------------------------------------------------------------------------
// Operand layouts (BIFF5 forms)

void TsSpreadBIFFReader::ReadRPNAttr(TBIFFCursor& c, uint8_t attr) {
  switch (attr) {
    case 0x01: case 0x02: case 0x08: case 0x10: case 0x20: case 0x40: case 0x41:
      c.Skip(2);
      break;
    case 0x04: {
      size_t count = c.U16();
      c.Skip(2 * count + 2);
      break;
    }
    default:
      break;
  }
}

void TsSpreadBIFFReader::ReadRPNCellAddress(TBIFFCursor& c, uint32_t& row, uint32_t& col,
                                            uint8_t& flags) {
  uint16_t r = c.U16();
  row = r & 0x3FFF;
  flags = 0;
  if (r & 0x8000) flags |= kBiffRelRow;
  if (r & 0x4000) flags |= kBiffRelCol;
  col = c.U8();
}

void TsSpreadBIFFReader::ReadRPNCellAddressOffset(TBIFFCursor& c, int32_t& row, int32_t& col,
                                                  uint8_t& flags) {
  uint16_t r = c.U16();
  flags = 0;
  if (r & 0x8000) flags |= kBiffRelRow;
  if (r & 0x4000) flags |= kBiffRelCol;
  int32_t v = r & 0x3FFF;
  row = (flags & kBiffRelRow) && (v & 0x2000) ? v - 0x4000 : v;
  uint8_t cb = c.U8();
  col = (flags & kBiffRelCol) ? static_cast<int8_t>(cb) : cb;
}

void TsSpreadBIFFReader::ReadRPNCellRangeAddress(TBIFFCursor& c, uint32_t& row, uint32_t& col,
                                                 uint32_t& row2, uint32_t& col2, uint8_t& flags) {
  uint16_t r1 = c.U16(), r2 = c.U16();
  flags = 0;
  if (r1 & 0x8000) flags |= kBiffRelRow;
  if (r1 & 0x4000) flags |= kBiffRelCol;
  if (r2 & 0x8000) flags |= kBiffRelRow2;
  if (r2 & 0x4000) flags |= kBiffRelCol2;
  row = r1 & 0x3FFF;
  row2 = r2 & 0x3FFF;
  col = c.U8();
  col2 = c.U8();
}

void TsSpreadBIFFReader::ReadRPNCellRangeOffset(TBIFFCursor& c, int32_t& row, int32_t& col,
                                                int32_t& row2, int32_t& col2, uint8_t& flags) {
  uint16_t r1 = c.U16(), r2 = c.U16();
  flags = 0;
  if (r1 & 0x8000) flags |= kBiffRelRow;
  if (r1 & 0x4000) flags |= kBiffRelCol;
  if (r2 & 0x8000) flags |= kBiffRelRow2;
  if (r2 & 0x4000) flags |= kBiffRelCol2;
  auto off14 = [](uint16_t v, bool rel) {
    int32_t x = v & 0x3FFF;
    return rel && (x & 0x2000) ? x - 0x4000 : x;
  };
  row = off14(r1, flags & kBiffRelRow);
  row2 = off14(r2, flags & kBiffRelRow2);
  uint8_t c1 = c.U8(), c2 = c.U8();
  col = (flags & kBiffRelCol) ? static_cast<int8_t>(c1) : c1;
  col2 = (flags & kBiffRelCol2) ? static_cast<int8_t>(c2) : c2;
}

uint16_t TsSpreadBIFFReader::ReadRPNFunc(TBIFFCursor& c) { return c.U16(); }

void TsSpreadBIFFReader::ReadRPNSharedFormulaBase(TBIFFCursor& c, uint32_t& row, uint32_t& col) {
  row = c.U16();
  col = c.U16();
}

void TsSpreadBIFFReader::ReadRPNSheetIndex(TBIFFCursor& c, std::string& documentName,
                                           int32_t& sheet1, int32_t& sheet2) {
  (void)c;
  documentName.clear();
  sheet1 = -1;
  sheet2 = -1;
}

size_t TsSpreadBIFFReader::ReadRPNTokenArraySize(TBIFFCursor& c) { return c.U16(); }

// ---------------------------------------------------------------------------------------------

namespace {

// Frees a chain unless released.
struct TChainGuard {
  PRPNItem chain = nullptr;
  ~TChainGuard() { DestroyRPNFormula(chain); }
};

// A relative part of an offset operand: the place's row or column added (modulo the format's
// rows or columns, as offsets wrap).
int32_t AddOffset(int32_t offset, bool relative, uint32_t base, uint32_t limit) {
  if (!relative) return offset;
  int64_t v = int64_t{offset} + base;
  v %= limit;
  if (v < 0) v += limit;
  return static_cast<int32_t>(v);
}

}  // namespace

bool TsSpreadBIFFReader::ReadRPNTokenArray(TBIFFCursor& c, size_t size, TsRPNFormula& out,
                                           const TsRPNPlace& place) {
  out.clear();
  if (!c.Has(size)) {
    c.Skip(c.Remaining());
    return false;
  }
  // The tokens only: a cursor bounded by the array.
  TBIFFCursor t(c.Data() + c.Pos(), size);
  c.Skip(size);
  const uint32_t maxRows = FLimitations.MaxRowCount, maxCols = FLimitations.MaxColCount;
  const bool offsets = place.Source != rsCellFormula;
  const TsBuiltInExpressionManager& registry = GetBuiltInExpressionManager();
  TChainGuard g;
  bool failed = false;
  bool hasArrays = false;
  while (!failed && !t.AtEnd()) {
    uint8_t token = t.U8();
    // Array-class operands read as their reference-class forms.
    if (token == 0x64 || token == 0x65 || token == 0x7A || token == 0x7B) token -= 0x40;
    switch (token) {
      case 0x01: {  // shared formula: SHRFMLA supplies it
        uint32_t r, col;
        ReadRPNSharedFormulaBase(t, r, col);
        // Only a member reference on its own; within other tokens it is not supported.
        failed = true;
        break;
      }
      case 0x20: case 0x40: case 0x60: {  // tArray: the constants follow the token array
        t.Skip(7);
        PRPNItem item = NewRPNItem();
        item->FE.ElementKind = fkArray;
        item->Next = g.chain;
        g.chain = item;
        hasArrays = true;
        break;
      }
      case 0x15: g.chain = RPNParenthesis(g.chain); break;
      case 0x16: g.chain = RPNMissingArg(g.chain); break;
      case 0x17: g.chain = RPNString(ReadString8BitLen(t), g.chain); break;
      case 0x19: {
        uint8_t attr = t.U8();
        ReadRPNAttr(t, attr);
        if (attr == 0x10) g.chain = RPNFunc("SUM", 1, g.chain);
        break;
      }
      case 0x1C: g.chain = RPNErr(ConvertFromExcelError(t.U8()), g.chain); break;
      case 0x1D: g.chain = RPNBool(t.U8() == 1, g.chain); break;
      case 0x1E: g.chain = RPNInteger(t.U16(), g.chain); break;
      case 0x1F: g.chain = RPNNumber(t.F64(), g.chain); break;
      case 0x21: case 0x41: case 0x61: {
        const TsExprIdentifierDef* def = registry.IdentifierByExcelCode(ReadRPNFunc(t));
        if (!def) {
          failed = true;
          break;
        }
        g.chain = RPNFuncFixed(def->Name(), g.chain);
        break;
      }
      case 0x22: case 0x42: case 0x62: {
        uint8_t count = t.U8();
        const TsExprIdentifierDef* def = registry.IdentifierByExcelCode(ReadRPNFunc(t));
        if (!def) {
          failed = true;
          break;
        }
        g.chain = RPNFunc(def->Name(), count, g.chain);
        break;
      }
      case 0x24: case 0x44: {
        uint32_t r, col;
        uint8_t fl;
        ReadRPNCellAddress(t, r, col, fl);
        TsRelativeFlags rf = BiffFlagsToRelFlags(fl);
        g.chain = token == 0x24 ? RPNCellRef(r, col, rf, g.chain) : RPNCellValue(r, col, rf, g.chain);
        break;
      }
      case 0x25: case 0x45: {
        uint32_t r, col, r2, c2;
        uint8_t fl;
        ReadRPNCellRangeAddress(t, r, col, r2, c2, fl);
        g.chain = RPNCellRange(r, col, r2, c2, BiffFlagsToRelFlags(fl), g.chain);
        break;
      }
      case 0x2C: case 0x4C: case 0x6C: {
        int32_t r, col;
        uint8_t fl;
        ReadRPNCellAddressOffset(t, r, col, fl);
        r = AddOffset(r, fl & kBiffRelRow, place.Row, maxRows);
        col = AddOffset(col, fl & kBiffRelCol, place.Col, maxCols);
        TsRelativeFlags rf = BiffFlagsToRelFlags(fl);
        g.chain = token == 0x2C ? RPNCellRef(r, col, rf, g.chain) : RPNCellValue(r, col, rf, g.chain);
        break;
      }
      case 0x2D: case 0x4D: {
        int32_t r, col, r2, c2;
        uint8_t fl;
        ReadRPNCellRangeOffset(t, r, col, r2, c2, fl);
        r = AddOffset(r, fl & kBiffRelRow, place.Row, maxRows);
        col = AddOffset(col, fl & kBiffRelCol, place.Col, maxCols);
        r2 = AddOffset(r2, fl & kBiffRelRow2, place.Row, maxRows);
        c2 = AddOffset(c2, fl & kBiffRelCol2, place.Col, maxCols);
        g.chain = RPNCellRange(r, col, r2, c2, BiffFlagsToRelFlags(fl), g.chain);
        break;
      }
      case 0x3A: case 0x5A: {
        std::string doc;
        int32_t s1, s2;
        ReadRPNSheetIndex(t, doc, s1, s2);
        if (!doc.empty()) {
          FWorkbook->AddErrorMsg("External links are not supported.");
          failed = true;
          break;
        }
        int32_t r, col;
        uint8_t fl;
        if (token == 0x3A && offsets) {
          ReadRPNCellAddressOffset(t, r, col, fl);
          r = AddOffset(r, fl & kBiffRelRow, place.Row, maxRows);
          col = AddOffset(col, fl & kBiffRelCol, place.Col, maxCols);
        } else {
          uint32_t ur, uc;
          ReadRPNCellAddress(t, ur, uc, fl);
          r = static_cast<int32_t>(ur);
          col = static_cast<int32_t>(uc);
        }
        TsRelativeFlags rf = BiffFlagsToRelFlags(fl);
        g.chain = token == 0x3A ? RPNCellRef3D(s1, r, col, rf, g.chain)
                                : RPNCellValue3D(s1, r, col, rf, g.chain);
        break;
      }
      case 0x3B: {
        std::string doc;
        int32_t s1, s2;
        ReadRPNSheetIndex(t, doc, s1, s2);
        if (!doc.empty()) {
          FWorkbook->AddErrorMsg("External links are not supported.");
          failed = true;
          break;
        }
        if (s1 == -1 && s2 == -1) {
          failed = true;
          break;
        }
        uint32_t r, col, r2, c2;
        uint8_t fl;
        ReadRPNCellRangeAddress(t, r, col, r2, c2, fl);
        // The last row and column of the format stand for whole columns and rows.
        int32_t row2 = r2 == 65535 ? -1 : static_cast<int32_t>(r2);
        int32_t col2 = c2 == 255 ? -1 : static_cast<int32_t>(c2);
        g.chain = RPNCellRange3D(s1, r, col, s2, row2, col2, BiffFlagsToRelFlags(fl), g.chain);
        break;
      }
      case 0x29: case 0x49: case 0x69:  // memory function: the size of the tokens that follow
        t.Skip(2);
        break;
      default: {
        bool found = false;
        for (int kind = fkAdd; kind <= static_cast<int>(fkParen); ++kind) {
          if (kBiffTokenOfKind[kind] == token) {
            g.chain = RPNOperator(static_cast<TsFormulaElementKind>(kind), g.chain);
            found = true;
            break;
          }
        }
        if (!found) failed = true;
        break;
      }
    }
    if (!t.Ok()) failed = true;
  }
  if (failed) return false;
  out = CreateRPNFormula(g.chain, true);
  g.chain = nullptr;
  return !hasArrays || ReadRPNArrayConstants(c, out);
}

bool TsSpreadBIFFReader::ReadRPNFormula(TBIFFCursor& c, TCell* cell, const TsRPNPlace& place) {
  size_t size = ReadRPNTokenArraySize(c);
  if (!c.Ok() || size == 0) return false;
  TsRPNFormula rpn;
  if (!ReadRPNTokenArray(c, size, rpn, place)) return false;
  if (rpn.empty() || !cell) return !rpn.empty();
  TsWorksheet* sheet = cell->Worksheet ? cell->Worksheet : FWorksheet;
  try {
    const TsFormulaEngine& engine = FormulaEngine();
    std::shared_ptr<TsCompiledFormula> compiled = engine.FromRPN(*sheet, rpn);
    std::string text = engine.ToText(*sheet, *compiled);
    TsFormula* f = sheet->Formulas.AddFormula(cell->Row, cell->Col, std::move(text), compiled);
    sheet->UseFormulaInCell(cell, f);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace orla
