// Array formulas of the BIFF5/8 writers: every cell of the range gets a FORMULA record whose
// tokens are a tExp naming the anchor, with the cell's cached result; the anchor's is followed
// by the ARRAY record with the range and the formula.
#include "orla/formats/biff/common/biff_writer.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"

namespace orla {

size_t TsSpreadBIFFWriter::WriteString16BitLen(const std::string& text) {
  std::string bytes = ConvertToCodePage(text, 255);
  FBuffer.U16(static_cast<uint16_t>(bytes.size()));
  FBuffer.Bytes(bytes);
  return 2 + bytes.size();
}

void TsSpreadBIFFWriter::WriteRPNArrayConstants(const TsRPNFormula& constants) {
  // Each array: its fkArray element, then its constants row by row.
  for (const TsFormulaElement& e : constants) {
    switch (e.ElementKind) {
      case fkArray:
        FBuffer.U8(static_cast<uint8_t>(e.Col - 1));
        FBuffer.U16(static_cast<uint16_t>(e.Row - 1));
        break;
      case fkNumber:
      case fkInteger:
        FBuffer.U8(0x01);
        FBuffer.F64(e.ElementKind == fkInteger ? static_cast<double>(e.IntValue) : e.DoubleValue);
        break;
      case fkString:
        FBuffer.U8(0x02);
        WriteString16BitLen(e.StringValue);
        break;
      case fkBool:
        FBuffer.U8(0x04);
        FBuffer.U8(e.DoubleValue != 0 ? 1 : 0);
        for (int i = 0; i < 7; ++i) FBuffer.U8(0);
        break;
      case fkError:
        FBuffer.U8(0x10);
        FBuffer.U8(ConvertToExcelError(static_cast<TsErrorValue>(e.IntValue)));
        for (int i = 0; i < 7; ++i) FBuffer.U8(0);
        break;
      default:  // a missing value: empty
        FBuffer.U8(0x00);
        for (int i = 0; i < 8; ++i) FBuffer.U8(0);
        break;
    }
  }
}

void TsSpreadBIFFWriter::WriteCellToStream(TStream& stream, TCell* cell) {
  const bool spill = cell && (cell->Flags.Contains(cfSpill) ||
                              (cell->Flags.Contains(cfHasFormula) && cell->Worksheet() &&
                               !cell->Worksheet()->Formulas.Spilled.IsEmpty() &&
                               cell->Worksheet()->Formulas.Spilled.Find(cell->Row, cell->Col)));
  if (cell && (cell->Flags.Contains(cfArray) || spill) && WritesArrayFormulas() &&
      WriteArrayCell(cell)) {
    if (CellHasComment(cell)) WriteComment(stream, cell);
  } else {
    TsCustomSpreadWriter::WriteCellToStream(stream, cell);
  }
  // A note without text is still a note (the base writes those with text).
  if (cell && cell->Flags.Contains(cfHasComment) && !CellHasComment(cell) && cell->Worksheet())
    if (cell->Worksheet()->Comments.FindComment(cell->Row, cell->Col)) WriteComment(stream, cell);
}

bool TsSpreadBIFFWriter::WriteArrayCell(TCell* cell) {
  TsWorksheet* sheet = cell->Worksheet();
  const TsFormula* f = sheet ? sheet->FindArrayFormula(cell->Row, cell->Col) : nullptr;
  uint32_t row2 = 0, col2 = 0;
  TsCellRange spill;
  if (f) {
    row2 = f->Row + f->ArrayRows - 1;
    col2 = f->Col + f->ArrayCols - 1;
  } else if (sheet && sheet->FindSpillRange(cell->Row, cell->Col, spill)) {
    // The format has no spill: an array formula over the range it spills to now (logged).
    f = sheet->Formulas.FindFormula(spill.Row1, spill.Col1);
    if (!f || !f->Dynamic) return false;
    row2 = spill.Row2;
    col2 = spill.Col2;
  }
  if (!f) return false;
  if (row2 >= FLimitations.MaxRowCount || col2 >= FLimitations.MaxColCount) return false;
  const bool anchor = f->Row == cell->Row && f->Col == cell->Col;
  TsRPNFormula rpn;
  std::string names;
  if (anchor) {
    rpn = sheet->BuildRPNFormula(cell);
    // A formula the format cannot hold: the values alone, logged by the plain writer.
    if (rpn.empty() || !FormulaSupported(rpn, names)) return false;
  } else {
    // The members follow the anchor's lead: no anchor formula, no array.
    if (FArrayChecked != f) {
      const TCell* a = sheet->FindCell(f->Row, f->Col);
      TsRPNFormula arpn = a ? sheet->BuildRPNFormula(a) : TsRPNFormula();
      FArrayChecked = f;
      FArrayWritable = !arpn.empty() && FormulaSupported(arpn, names);
    }
    if (!FArrayWritable) return false;
  }
  size_t recordAt = FBuffer.Size();
  FBuffer.Header(INT_EXCEL_ID_FORMULA, 0);
  FBuffer.U16(static_cast<uint16_t>(cell->Row));
  FBuffer.U16(static_cast<uint16_t>(cell->Col));
  FBuffer.U16(CellFormatToXFIndex(cell->FormatIndex));
  WriteFormulaResult(cell);
  FBuffer.U16(0);  // option flags
  FBuffer.U32(0);
  WriteRPNTokenArraySize(5);
  FBuffer.U8(0x01);  // tExp: the anchor
  FBuffer.U16(static_cast<uint16_t>(f->Row));
  FBuffer.U16(static_cast<uint16_t>(f->Col));
  FBuffer.EndRecord(recordAt);
  if (anchor) {
    size_t arrayAt = FBuffer.Size();
    FBuffer.Header(INT_EXCEL_ID_ARRAY, 0);
    FBuffer.U16(static_cast<uint16_t>(f->Row));
    FBuffer.U16(static_cast<uint16_t>(row2));
    FBuffer.U8(static_cast<uint8_t>(f->Col));
    FBuffer.U8(static_cast<uint8_t>(col2));
    FBuffer.U16(0);  // option flags
    FBuffer.U32(0);
    size_t size = 0;
    std::string reason;
    if (!WriteRPNTokenArray(cell, rpn, true, size, reason) ||
        FBuffer.Size() - arrayAt - 4 > FMaxRecordDataSize) {
      // Take both records back: the cell is written as a plain one.
      FBuffer.Data().resize(recordAt);
      return false;
    }
    FBuffer.EndRecord(arrayAt);
  }
  if (cell->ContentType == ctText && !cell->TextValue().empty())
    WriteStringRecord(std::string(cell->TextValue()));
  return true;
}

}  // namespace orla
