// BIFF2 reader: cell records and the STRING record of a formula's text result.

#include "orla/base/text.h"
#include "orla/formats/biff/biff2_reader.h"
#include "orla/formats/biff/biff2_records.h"
#include "orla/formats/common/shared_tables.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {
// Row, column and the three attribute bytes.
constexpr size_t kCellHead = 7;
}  // namespace

void TsSpreadBIFF2Reader::ReadRowColXF(TBIFFCursor& c, uint16_t& row, uint16_t& col,
                                       uint16_t& xf) {
  EndPendingCell();
  row = c.U16();
  col = c.U16();
  xf = c.U8() & kBiff2AttrXFMask;
  if (xf == kBiff2XFFromIXFE) xf = FPendingXFIndex;
  c.Skip(2);  // the XF carries the format
  xf = CheckedXF(xf);
}

void TsSpreadBIFF2Reader::EndPendingCell() {
  TCell* cell = FPendingCell;
  if (!cell) return;
  FPendingCell = nullptr;
  // In virtual mode the cell is the scratch cell the next record is about to reuse.
  if (FIsVirtualMode && FWorkbook->OnReadCellData)
    FWorkbook->OnReadCellData(FWorksheet, cell->Row, cell->Col, cell);
}

uint16_t TsSpreadBIFF2Reader::CheckedXF(uint16_t xf) const {
  return xf < FCellFormatList.size() ? xf : 0xFFFF;
}

void TsSpreadBIFF2Reader::ReadBlank(const TBIFFRecord& rec) {
  if (rec.Size() < kCellHead) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  uint16_t row, col, xf;
  ReadRowColXF(c, row, col, xf);
  FinishCell(NewCell(row, col), xf);
}

void TsSpreadBIFF2Reader::ReadInteger(const TBIFFRecord& rec) {
  if (rec.Size() < kCellHead + 2) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  uint16_t row, col, xf;
  ReadRowColXF(c, row, col, xf);
  const uint16_t value = c.U16();
  TCell* cell = NewCell(row, col);
  if (!cell) return;
  FWorksheet->WriteNumber(cell, value);
  FinishCell(cell, xf);
}

void TsSpreadBIFF2Reader::ReadNumber(const TBIFFRecord& rec) {
  if (rec.Size() < kCellHead + 8) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  uint16_t row, col, xf;
  ReadRowColXF(c, row, col, xf);
  StoreNumberCell(row, col, c.F64(), xf);
}

void TsSpreadBIFF2Reader::ReadLabel(const TBIFFRecord& rec) {
  if (rec.Size() < kCellHead + 1) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  uint16_t row, col, xf;
  ReadRowColXF(c, row, col, xf);
  const uint8_t len = c.U8();
  if (!c.Has(len)) return ReportDamagedRecord(rec);
  const std::string text = ConvertFromCodePage(c.Chars(len));
  TCell* cell = NewCell(row, col);
  if (!cell) return;
  FWorksheet->WriteText(cell, text);  // at most 255 characters: nothing to cut
  FinishCell(cell, xf);
}

void TsSpreadBIFF2Reader::ReadBool(const TBIFFRecord& rec) {
  if (rec.Size() < kCellHead + 2) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  uint16_t row, col, xf;
  ReadRowColXF(c, row, col, xf);
  const uint8_t value = c.U8(), kind = c.U8();
  StoreBoolErrCell(row, col, xf, value, kind);
}

void TsSpreadBIFF2Reader::ReadFormula(const TBIFFRecord& rec) {
  if (rec.Size() < kCellHead + 10) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  uint16_t row, col, xf;
  ReadRowColXF(c, row, col, xf);
  const std::span<const uint8_t> res = c.Bytes(8);
  c.U8();  // option flags
  TCell* cell = FindOrAddCell(row, col);
  if (!cell) return;

  // The formula first: the cached result is then written into the formula cell. A formula
  // that cannot be read keeps its result.
  if (FWorkbook->Options.Contains(boReadFormulas) && !FIsVirtualMode &&
      !ReadRPNFormula(c, cell, TsRPNPlace{rsCellFormula, row, col})) {
    ReportUnsupportedFormula(row, col);
  }

  StoreFormulaResult(cell, res, xf);
  FinishCell(cell, xf);
}

void TsSpreadBIFF2Reader::ReadStringRecord(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  const uint8_t len = c.U8();
  if (!c.Ok() || !c.Has(len)) {
    FPendingCell = nullptr;
    return ReportDamagedRecord(rec);
  }
  if (len == 0 || !FPendingCell) {
    FPendingCell = nullptr;
    return;
  }
  CompletePendingStringCell(ConvertFromCodePage(c.Chars(len)));
}

}  // namespace orla
