// Array formulas of the BIFF5/8 readers: the ARRAY record that gives the anchor's FORMULA (a
// tExp) its formula and range, and the constants of tArray tokens, stored after the tokens.
#include <string>

#include "orla/formats/biff/common/biff_reader.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"

namespace orla {

std::string TsSpreadBIFFReader::ReadString16BitLen(TBIFFCursor& c) {
  uint16_t len = c.U16();
  std::string_view s = c.Chars(len);
  return ConvertFromCodePage(s);
}

bool TsSpreadBIFFReader::ReadRPNArrayConstants(TBIFFCursor& c, TsRPNFormula& out) {
  TsRPNFormula result;
  result.reserve(out.size());
  for (TsFormulaElement& e : out) {
    if (e.ElementKind != fkArray) {
      result.push_back(std::move(e));
      continue;
    }
    // Columns - 1 (a byte, 0 standing for 256 in the later files) and rows - 1.
    uint32_t cols = c.U8() + 1u;
    uint32_t rows = c.U16() + 1u;
    if (!c.Ok() || uint64_t{rows} * cols > 65536) return false;
    for (uint32_t i = 0; i < rows * cols; ++i) {
      TsFormulaElement v;
      uint8_t type = c.U8();
      switch (type) {
        case 0x00:  // empty: read as 0
          c.Skip(8);
          v.ElementKind = fkInteger;
          break;
        case 0x01:
          v.ElementKind = fkNumber;
          v.DoubleValue = c.F64();
          break;
        case 0x02:
          v.ElementKind = fkString;
          v.StringValue = ReadString16BitLen(c);
          break;
        case 0x04:
          v.ElementKind = fkBool;
          v.DoubleValue = c.U8() != 0 ? 1.0 : 0.0;
          c.Skip(7);
          break;
        case 0x10:
          v.ElementKind = fkError;
          v.IntValue = ConvertFromExcelError(c.U8());
          c.Skip(7);
          break;
        default: return false;
      }
      if (!c.Ok()) return false;
      result.push_back(std::move(v));
    }
    e.Row = static_cast<int32_t>(rows);
    e.Col = static_cast<int32_t>(cols);
    result.push_back(std::move(e));
  }
  out = std::move(result);
  return true;
}

void TsSpreadBIFFReader::ReadArrayFormula(const TBIFFRecord& rec) {
  TCell* anchor = FExpAnchor;
  FExpAnchor = nullptr;
  FPendingShared = nullptr;  // the anchor: reported below when the range does not fit
  if (FIsVirtualMode || !FWorkbook->Options.Contains(boReadFormulas)) return;
  if (rec.Size() < 14) {
    ReportDamagedRecord(rec);
    return;
  }
  TBIFFCursor c = rec.Cursor();
  uint32_t row1 = c.U16(), row2 = c.U16();
  uint32_t col1 = c.U8(), col2 = c.U8();
  c.Skip(6);  // option flags, reserved
  const std::string where = GetCellRangeString(row1, col1, row2, col2, rfAllRel, true);
  // The range must start at the FORMULA cell just read and stay inside the sheet.
  if (!anchor || anchor->Row != row1 || anchor->Col != col1 || row2 < row1 || col2 < col1 ||
      row2 >= FLimitations.MaxRowCount || col2 >= FLimitations.MaxColCount) {
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": an ARRAY record for %s does not match its cells and was skipped.",
        {FWorksheet->GetName(), where});
    return;
  }
  TsRPNPlace place{rsCellFormula, row1, col1};
  const TCellContentType kept = anchor->ContentType;
  if (!ReadRPNFormula(c, anchor, place)) {
    ReportUnsupportedFormula(row1, col1);
    return;
  }
  // The anchor keeps the result its FORMULA record gave it.
  if (kept != ctEmpty && kept != ctFormula) anchor->ContentType = kept;
  if (TsFormula* f = FWorksheet->Formulas.FindFormula(row1, col1))
    FWorksheet->Formulas.MarkArray(f, row2 - row1 + 1, col2 - col1 + 1);
}

}  // namespace orla
