// Formula token arrays into RPN formulas.
#include <algorithm>
#include <exception>

#include "orla/formats/biff/common/biff_functions.h"
#include "orla/formats/biff/common/biff_reader.h"
#include "orla/formats/biff/common/biff_rpn_tokens.h"
#include "orla/formula/formula.h"
#include "orla/formula/registry.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"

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

// A reference into another workbook is kept when the reader resolved it to a document of the
// external links (s1) and one of its sheets (s2); otherwise the formula is lost.
bool TsSpreadBIFFReader::ExternalSheetKnown(int32_t s1, int32_t s2) {
  if (s1 >= 0 && s2 >= 0) return true;
  FWorkbook->AddErrorMsg("External links are not supported.");
  FWorkbook->NoteDropped("external links");
  return false;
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

// A range from the first to the last row (column) a token addresses is a whole-column
// (whole-row) reference: it ends at the model's last row (column), with those rows (columns)
// absolute, so that it prints back as "A:A" ("1:3") and keeps its meaning on a larger sheet.
// The whole sheet reads as whole columns ("A:IV").
void WidenRange(int32_t& row, int32_t& col, int32_t& row2, int32_t& col2, uint8_t& flags,
                uint32_t rowCount, uint32_t colCount) {
  auto spans = [](int32_t a, int32_t b, uint32_t count) {
    return std::min(a, b) == 0 && static_cast<uint32_t>(std::max(a, b)) == count - 1;
  };
  if (spans(row, row2, rowCount)) {
    row = 0;
    row2 = static_cast<int32_t>(kWholeColumnLastRow);
    flags &= static_cast<uint8_t>(~(kBiffRelRow | kBiffRelRow2));
  } else if (spans(col, col2, colCount)) {
    col = 0;
    col2 = static_cast<int32_t>(kWholeRowLastCol);
    flags &= static_cast<uint8_t>(~(kBiffRelCol | kBiffRelCol2));
  }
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
  const uint32_t maxRows = FRPNRowCount, maxCols = FLimitations.MaxColCount;
  const bool offsets = place.Source != rsCellFormula;
  // Names keep their relative parts as offsets from A1, wrapping around the model's sheet
  // (a column offset of -1 is the last column) rather than the format's.
  const bool inName = place.Source == rsName;
  const uint32_t wrapRows = inName ? kNameWrapRows : maxRows;
  const uint32_t wrapCols = inName ? kNameWrapCols : maxCols;
  // A range operand's corners: offsets from the base cell, or an address.
  auto readRange = [&](bool asOffsets, uint32_t baseRow, uint32_t baseCol, uint32_t rows, uint32_t cols,
                       int32_t& r, int32_t& col, int32_t& r2, int32_t& c2, uint8_t& fl) {
    if (asOffsets) {
      ReadRPNCellRangeOffset(t, r, col, r2, c2, fl);
      r = AddOffset(r, fl & kBiffRelRow, baseRow, rows);
      col = AddOffset(col, fl & kBiffRelCol, baseCol, cols);
      r2 = AddOffset(r2, fl & kBiffRelRow2, baseRow, rows);
      c2 = AddOffset(c2, fl & kBiffRelCol2, baseCol, cols);
      return;
    }
    uint32_t ur, uc, ur2, uc2;
    ReadRPNCellRangeAddress(t, ur, uc, ur2, uc2, fl);
    r = static_cast<int32_t>(ur);
    col = static_cast<int32_t>(uc);
    r2 = static_cast<int32_t>(ur2);
    c2 = static_cast<int32_t>(uc2);
  };
  const TsBuiltInExpressionManager& registry = GetBuiltInExpressionManager();
  FLinkTokens.clear();
  TChainGuard g;
  // Names of add-in function calls whose tFuncVar 255 has not come yet.
  std::vector<std::string> addIns;
  bool failed = false;
  bool hasArrays = false;
  bool memAreas = false;
  // Whitespace counts by tAttrSpace type, waiting for the element they stand before.
  uint8_t spacing[6] = {};
  bool spaced = false;
  while (!failed && !t.AtEnd()) {
    const PRPNItem previous = g.chain;
    const size_t tokenAt = t.Pos();
    uint8_t token = t.U8();
    // Array-class operands read as their reference-class forms.
    if (token == 0x64 || token == 0x65 || token == 0x6C || token == 0x6D || token == 0x7A ||
        token == 0x7B)
      token -= 0x40;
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
        const size_t at = t.Pos();
        ReadRPNAttr(t, attr);
        if (attr == 0x10) g.chain = RPNFunc("SUM", 1, g.chain);
        // tAttrSpace: whitespace before the next element's text (its type, then its count).
        if ((attr & 0x40) && t.Ok() && t.Pos() == at + 2) {
          const uint8_t type = static_cast<uint8_t>(t.Data()[at]);
          const uint8_t count = static_cast<uint8_t>(t.Data()[at + 1]);
          if (type < 6) spacing[type] = count;
        }
        break;
      }
      case 0x1C: g.chain = RPNErr(ConvertFromExcelError(t.U8()), g.chain); break;
      case 0x1D: g.chain = RPNBool(t.U8() == 1, g.chain); break;
      case 0x1E: g.chain = RPNInteger(t.U16(), g.chain); break;
      case 0x1F: g.chain = RPNNumber(t.F64(), g.chain); break;
      case 0x21: case 0x41: case 0x61: {
        const uint16_t code = ReadRPNFunc(t);
        const TsExprIdentifierDef* def = registry.IdentifierByExcelCode(code);
        const TsBiffFunction* other = def ? nullptr : BiffFunctionByCode(code);
        if (def) {
          g.chain = RPNFuncFixed(def->Name(), g.chain);
        } else if (other && other->MinArgs == other->MaxArgs) {
          g.chain = RPNFunc(other->Name, other->MinArgs, g.chain);
        } else {
          failed = true;
        }
        break;
      }
      case 0x22: case 0x42: case 0x62: {
        uint8_t count = t.U8() & 0x7F;
        const uint16_t code = ReadRPNFunc(t) & 0x7FFF;
        const TsExprIdentifierDef* def = registry.IdentifierByExcelCode(code);
        if (def) {
          g.chain = RPNFunc(def->Name(), count, g.chain);
        } else if (code == kBiffAddInFunction && count > 0 && !addIns.empty()) {
          // The first argument was the name of the function.
          g.chain = RPNFunc(addIns.back(), static_cast<uint8_t>(count - 1), g.chain);
          addIns.pop_back();
        } else if (const TsBiffFunction* other = BiffFunctionByCode(code)) {
          g.chain = RPNFunc(other->Name, count, g.chain);
        } else {
          failed = true;
        }
        break;
      }
      case 0x39: case 0x59: case 0x79: {  // an add-in function or another workbook's name
        int32_t doc = -1;
        FExternLink.clear();
        std::string name = ReadRPNExternName(t, doc);
        const bool biff5 = KeptFormulaKind() == kfBIFF5;
        if (doc == kBiffDDELink) {
          // DDE("application", "topic", "item"): the engine keeps the value the file saved.
          size_t a = name.find('\x03'), b = a == std::string::npos ? a : name.find('\x03', a + 1);
          if (b == std::string::npos) {
            failed = true;
            break;
          }
          g.chain = RPNString(name.substr(0, a), g.chain);
          g.chain = RPNString(name.substr(a + 1, b - a - 1), g.chain);
          g.chain = RPNString(name.substr(b + 1), g.chain);
          g.chain = RPNFunc("DDE", 3, g.chain);
          if (FLinkTokens.size() < 256) FLinkTokens.emplace_back(tokenAt, biff5 ? "D" + name : name);
          break;
        }
        if (biff5 && !FExternLink.empty() && FLinkTokens.size() < 256)
          FLinkTokens.emplace_back(tokenAt, std::move(FExternLink));
        if (name.empty() || name.size() > 255) {
          failed = true;
          break;
        }
        if (doc >= 0) {
          PRPNItem p = NewRPNItem();
          p->FE.ElementKind = fkExtName;
          p->FE.StringValue = std::move(name);
          p->FE.Sheet = doc;
          p->Next = g.chain;
          g.chain = p;
          break;
        }
        addIns.push_back(std::move(name));
        break;
      }
      case 0x0F: g.chain = RPNOperator(fkIntersect, g.chain); break;
      case 0x10: g.chain = RPNOperator(fkUnion, g.chain); break;
      case 0x11: g.chain = RPNOperator(fkRange, g.chain); break;
      // Memory tokens before a reference sub-expression only say how to evaluate it: skipped.
      // A memory area caches its areas after the tokens, where array constants also go:
      // both together are not read.
      case 0x26: case 0x46: case 0x66:
        memAreas = true;
        t.Skip(6);
        break;
      case 0x27: case 0x47: case 0x67:  // memory error
      case 0x28: case 0x48: case 0x68:  // memory without memory
        t.Skip(6);
        break;
      case 0x2E: case 0x4E: case 0x6E:  // the same in shared formulas and names
      case 0x2F: case 0x4F: case 0x6F:
        t.Skip(2);
        break;
      case 0x24: case 0x44: {
        uint32_t r, col;
        uint8_t fl;
        if (inName) {
          int32_t sr, sc;
          ReadRPNCellAddressOffset(t, sr, sc, fl);
          r = static_cast<uint32_t>(AddOffset(sr, fl & kBiffRelRow, 0, wrapRows));
          col = static_cast<uint32_t>(AddOffset(sc, fl & kBiffRelCol, 0, wrapCols));
        } else {
          ReadRPNCellAddress(t, r, col, fl);
        }
        TsRelativeFlags rf = BiffFlagsToRelFlags(fl);
        g.chain = token == 0x24 ? RPNCellRef(r, col, rf, g.chain) : RPNCellValue(r, col, rf, g.chain);
        break;
      }
      case 0x25: case 0x45: {
        int32_t r, col, r2, c2;
        uint8_t fl;
        readRange(inName, 0, 0, wrapRows, wrapCols, r, col, r2, c2, fl);
        WidenRange(r, col, r2, c2, fl, maxRows, maxCols);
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
        readRange(true, place.Row, place.Col, maxRows, maxCols, r, col, r2, c2, fl);
        WidenRange(r, col, r2, c2, fl, maxRows, maxCols);
        g.chain = RPNCellRange(r, col, r2, c2, BiffFlagsToRelFlags(fl), g.chain);
        break;
      }
      case 0x3A: case 0x5A: {
        std::string doc;
        int32_t s1, s2;
        ReadRPNSheetIndex(t, doc, s1, s2);
        if (!doc.empty() && !ExternalSheetKnown(s1, s2)) {
          failed = true;
          break;
        }
        int32_t r, col;
        uint8_t fl;
        // Relative parts are offsets from the cell in shared formulas and names.
        if (offsets) {
          ReadRPNCellAddressOffset(t, r, col, fl);
          r = AddOffset(r, fl & kBiffRelRow, place.Row, wrapRows);
          col = AddOffset(col, fl & kBiffRelCol, place.Col, wrapCols);
        } else {
          uint32_t ur, uc;
          ReadRPNCellAddress(t, ur, uc, fl);
          r = static_cast<int32_t>(ur);
          col = static_cast<int32_t>(uc);
        }
        TsRelativeFlags rf = BiffFlagsToRelFlags(fl);
        if (!doc.empty()) {
          g.chain = RPNExternal(s1, s2, r, col, r, col, false, rf, g.chain);
        } else if (s1 >= 0 && s2 >= 0 && s1 != s2) {
          // A cell over several sheets (Sheet1:Sheet3!A1): a one-cell range through them.
          if (rf.Contains(rfRow)) rf.Include(rfRow2);
          if (rf.Contains(rfCol)) rf.Include(rfCol2);
          g.chain = RPNCellRange3D(s1, r, col, s2, r, col, rf, g.chain);
        } else {
          g.chain = token == 0x3A ? RPNCellRef3D(s1, r, col, rf, g.chain)
                                  : RPNCellValue3D(s1, r, col, rf, g.chain);
        }
        break;
      }
      case 0x3B: case 0x5B: {
        std::string doc;
        int32_t s1, s2;
        ReadRPNSheetIndex(t, doc, s1, s2);
        if (!doc.empty() && !ExternalSheetKnown(s1, s2)) {
          failed = true;
          break;
        }
        if (!doc.empty()) {
          uint32_t r, col, r2, c2;
          uint8_t fl;
          ReadRPNCellRangeAddress(t, r, col, r2, c2, fl);
          g.chain = RPNExternal(s1, s2, static_cast<int32_t>(r), static_cast<int32_t>(col),
                                static_cast<int32_t>(r2), static_cast<int32_t>(c2), true,
                                BiffFlagsToRelFlags(fl), g.chain);
          break;
        }
        if (s1 == -1 && s2 == -1) {
          failed = true;
          break;
        }
        int32_t r, col, r2, c2;
        uint8_t fl;
        readRange(offsets, place.Row, place.Col, wrapRows, wrapCols, r, col, r2, c2, fl);
        WidenRange(r, col, r2, c2, fl, maxRows, maxCols);
        g.chain = RPNCellRange3D(s1, r, col, s2, r2, c2, BiffFlagsToRelFlags(fl), g.chain);
        break;
      }
      // References the program that wrote the file found broken (a deleted sheet, a range
      // past the sheet): #REF! in their place.
      case 0x2A: case 0x4A: case 0x6A: case 0x2B: case 0x4B: case 0x6B:
      case 0x3C: case 0x5C: case 0x7C: case 0x3D: case 0x5D: case 0x7D: {
        const uint8_t base = token & 0x1F;
        if (base >= 0x1C) {
          std::string doc;
          int32_t s1, s2;
          ReadRPNSheetIndex(t, doc, s1, s2);
        }
        uint32_t r, col, r2, c2;
        uint8_t fl;
        if (base == 0x0A || base == 0x1C)
          ReadRPNCellAddress(t, r, col, fl);
        else
          ReadRPNCellRangeAddress(t, r, col, r2, c2, fl);
        g.chain = RPNErr(errIllegalRef, g.chain);
        break;
      }
      case 0x23: case 0x43: case 0x63: {  // a name of this workbook: its NAME record's index
        const int32_t tail = RPNNameTokenTail();
        const uint16_t index = t.U16();
        if (tail < 0 || index == 0) {
          failed = true;
          break;
        }
        t.Skip(static_cast<size_t>(tail));
        // A NAME of a function the format lacks: the call by name (tFuncVar 255) follows.
        if (index <= FFunctionNames.size() && !FFunctionNames[index - 1u].empty()) {
          addIns.push_back(FFunctionNames[index - 1u]);
          if (index <= FFunctionLinks.size() && !FFunctionLinks[index - 1u].empty() &&
              FLinkTokens.size() < 256)
            FLinkTokens.emplace_back(tokenAt, FFunctionLinks[index - 1u]);
          break;
        }
        // A cell's formula names a record read before it; a name may name a later one.
        if (index > FDefinedNames.size() && place.Source != rsName) {
          failed = true;
          break;
        }
        PRPNItem p = NewRPNItem();
        p->FE.ElementKind = fkName;
        p->FE.IntValue = index;
        p->FE.Sheet = -1;
        if (index <= FDefinedNames.size()) {
          // Names read later are filled in once all are known (names using names).
          p->FE.StringValue = DefinedNameText(index - 1u);
          const int32_t scope = ModelSheetIndex(FDefinedNames[index - 1u]->SheetIndex);
          if (scope >= 0 && (place.Source == rsName || scope != FCurrentSheetIndex))
            p->FE.Sheet = scope;
        }
        p->Next = g.chain;
        g.chain = p;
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
    if (g.chain != previous && spaced) {
      // Types 0/1 stand before the element, 2/3 before a "(" (a bracket's own text, else a
      // call's), 4/5 before a ")"; the odd ones count line breaks.
      TsFormulaElement& e = g.chain->FE;
      const bool paren = e.ElementKind == fkParen;
      for (int k = 0; k < 6; k += 2) {
        if (spacing[k] == 0 && spacing[k + 1] == 0) continue;
        e.Spacing += k == 0 || (k == 2 && paren) ? '0' : k == 2 ? '1' : '2';
        e.Spacing.append(spacing[k + 1], '\n');
        e.Spacing.append(spacing[k], ' ');
      }
      std::fill(std::begin(spacing), std::end(spacing), uint8_t{0});
    }
    spaced = std::any_of(std::begin(spacing), std::end(spacing), [](uint8_t v) { return v != 0; });
  }
  if (failed || !addIns.empty() || (hasArrays && memAreas)) return false;
  out = CreateRPNFormula(g.chain, true);
  g.chain = nullptr;
  return !hasArrays || ReadRPNArrayConstants(c, out);
}

namespace {

// Whether a token array can be written back as it is into a file whose lists are made afresh:
// every token is one whose size is known here, and none names a defined name, an entry of the
// sheet references, a shared formula or a table.
bool TokensStandAlone(std::span<const uint8_t> t, bool biff8,
                      const std::vector<std::pair<size_t, std::string>>* links = nullptr) {
  size_t i = 0;
  auto need = [&](size_t n) {
    if (t.size() - i < n) return false;
    i += n;
    return true;
  };
  while (i < t.size()) {
    const size_t at = i;
    const uint8_t token = t[i++];
    if (token >= 0x03 && token <= 0x16) continue;  // operators, brackets, missing argument
    // A DDE link's tNameX (or a function's tNameX or tName), whose book or extern sheet and
    // name the writer makes afresh.
    const bool nameX = token == 0x39 || token == 0x59 || token == 0x79;
    const bool name = !biff8 && (token == 0x23 || token == 0x43 || token == 0x63);
    if (links && (nameX || name) &&
        std::any_of(links->begin(), links->end(), [&](const auto& l) { return l.first == at; })) {
      if (!need(nameX ? (biff8 ? 6 : 24) : 14)) return false;
      continue;
    }
    const uint8_t base = token >= 0x20 ? static_cast<uint8_t>(0x20 | (token & 0x1F)) : token;
    switch (base) {
      case 0x17: {  // a string: its length, in BIFF8 a flags byte, the characters
        if (i >= t.size()) return false;
        size_t n = t[i++];
        if (biff8) {
          if (i >= t.size()) return false;
          if (t[i++] & 0x01) n *= 2;
        }
        if (!need(n)) return false;
        break;
      }
      case 0x19: {  // attributes; a choice carries its jump table
        if (t.size() - i < 3) return false;
        const uint8_t kind = t[i];
        const size_t data = static_cast<size_t>(t[i + 1]) | (static_cast<size_t>(t[i + 2]) << 8);
        i += 3;
        if ((kind & 0x04) && !need((data + 1) * 2)) return false;
        break;
      }
      case 0x1C: case 0x1D: if (!need(1)) return false; break;  // error, boolean
      case 0x1E: if (!need(2)) return false; break;                // integer
      case 0x1F: if (!need(8)) return false; break;                // number
      case 0x20: if (!need(7)) return false; break;                // array (values after the tokens)
      case 0x21: if (!need(2)) return false; break;                // function
      // A function with its argument count (255 calls the name token before it: refused).
      case 0x22: if (!need(3)) return false; break;
      case 0x24: case 0x2A: case 0x2C: if (!need(biff8 ? 4 : 3)) return false; break;
      case 0x25: case 0x2B: case 0x2D: if (!need(biff8 ? 8 : 6)) return false; break;
      case 0x26: case 0x27: case 0x28: if (!need(6)) return false; break;  // memory areas
      case 0x29: case 0x2E: case 0x2F: if (!need(2)) return false; break;
      default: return false;  // names, sheet references, shared formulas, tables, unknown
    }
  }
  return true;
}

}  // namespace

bool TsSpreadBIFFReader::KeepFormulaRecord(const TBIFFRecord& rec, TCell* cell) {
  const uint8_t kind = KeptFormulaKind();
  if (kind == kfNone || !cell || rec.Size() < 22) return false;
  const std::span<const uint8_t> d = rec.Data;
  const size_t size = static_cast<size_t>(d[20]) | (static_cast<size_t>(d[21]) << 8);
  if (size == 0 || size > d.size() - 22 || !TokensStandAlone(d.subspan(22, size), kind == kfBIFF8))
    return false;
  TsWorksheet* sheet = cell->Worksheet() ? cell->Worksheet() : FWorksheet;
  // From the option flags on; the mark of a shared formula's member cannot stay.
  std::string bytes(reinterpret_cast<const char*>(d.data()) + 14, d.size() - 14);
  bytes[0] = static_cast<char>(bytes[0] & ~0x08);
  sheet->KeepFormula(cell, static_cast<TsKeptFormulaKind>(kind), std::move(bytes));
  cell->ContentType = ctFormula;
  return true;
}

void TsSpreadBIFFReader::KeepLinkTokens(const TBIFFRecord& rec, TCell* cell) {
  const uint8_t kind = KeptFormulaKind();
  if ((kind != kfBIFF8 && kind != kfBIFF5) || FLinkTokens.empty() || !cell || rec.Size() < 22)
    return;
  const std::span<const uint8_t> d = rec.Data;
  const size_t size = static_cast<size_t>(d[20]) | (static_cast<size_t>(d[21]) << 8);
  if (size == 0 || size > d.size() - 22 ||
      !TokensStandAlone(d.subspan(22, size), kind == kfBIFF8, &FLinkTokens))
    return;
  // Each link: its place in the token array, the length of its text, the text.
  std::string links;
  for (const auto& [at, link] : FLinkTokens) {
    if (at > 0xFFFF || link.size() > 0xFFFF) return;
    for (size_t v : {at, link.size()}) {
      links.push_back(static_cast<char>(v & 0xFF));
      links.push_back(static_cast<char>(v >> 8));
    }
    links += link;
  }
  std::string bytes(reinterpret_cast<const char*>(d.data()) + 14, d.size() - 14);
  bytes[0] = static_cast<char>(bytes[0] & ~0x08);
  TsWorksheet* sheet = cell->Worksheet() ? cell->Worksheet() : FWorksheet;
  sheet->KeepFileTokens(cell, static_cast<TsKeptFormulaKind>(kind), std::move(bytes),
                        std::move(links));
}

bool TsSpreadBIFFReader::ReadRPNFormula(TBIFFCursor& c, TCell* cell, const TsRPNPlace& place) {
  size_t size = ReadRPNTokenArraySize(c);
  if (!c.Ok() || size == 0) return false;
  TsRPNFormula rpn;
  if (!ReadRPNTokenArray(c, size, rpn, place)) return false;
  if (rpn.empty() || !cell) return !rpn.empty();
  return StoreRPNFormula(cell, rpn);
}

bool TsSpreadBIFFReader::StoreRPNFormula(TCell* cell, const TsRPNFormula& rpn) {
  TsWorksheet* sheet = cell->Worksheet() ? cell->Worksheet() : FWorksheet;
  try {
    const TsFormulaEngine& engine = FormulaEngine();
    std::shared_ptr<TsCompiledFormula> compiled = engine.FromRPN(*sheet, rpn);
    // Printed when first asked for (TsWorksheet::ReadFormula), not all at the load.
    TsFormula* f = sheet->Formulas.AddFormula(cell->Row, cell->Col, std::string(), compiled);
    sheet->UseFormulaInCell(cell, f);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace orla
