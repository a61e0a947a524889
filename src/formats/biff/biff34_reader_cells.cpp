// BIFF3/BIFF4 reader: the cell records whose layout is this generation's own (LABEL with a
// 16-bit length, FORMULA without BIFF5's reserved bytes) and the STRING record of a formula's
// text result. BLANK, NUMBER, RK and BOOLERR are the common reader's.
#include "orla/formats/biff/biff34_reader.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {
// Row, column, XF.
constexpr size_t kCellHead = 6;
// The head, the cached result and the option flags: the token array's size follows.
constexpr size_t kFormulaHead = kCellHead + 8 + 2;
}  // namespace

void TsSpreadBIFF34Reader::ReadLabel(const TBIFFRecord& rec) {
  if (rec.Size() < kCellHead + 2) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint16_t row = c.U16(), col = c.U16(), xf = c.U16(), len = c.U16();
  if (!c.Has(len)) ReportDamagedRecord(rec);  // the text there is kept
  TCell* cell = NewCell(row, col);
  if (!cell) return;
  const std::string text = ConvertFromCodePage(c.Chars(std::min<size_t>(len, c.Remaining())));
  FWorksheet->WriteText(cell, std::string(CapCellText(FWorksheet, text)));
  FinishCell(cell, xf);
}

void TsSpreadBIFF34Reader::ReadFormula(const TBIFFRecord& rec) {
  if (rec.Size() < kFormulaHead + 2) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint16_t row = c.U16(), col = c.U16(), xf = c.U16();
  const std::span<const uint8_t> res = c.Bytes(8);
  c.U16();  // option flags
  TCell* cell = FindOrAddCell(row, col);
  if (!cell) return;
  // The formula first: the cached result is then written into the formula cell. A formula
  // that cannot be read keeps its result.
  // A what-if table's cells name its first cell; the TABLE record follows that one.
  if (FWorkbook->Options.Contains(boReadFormulas) && !FIsVirtualMode &&
      !ReadRPNFormula(c, cell, TsRPNPlace{rsCellFormula, row, col}) &&
      !ReadFormulaMember(rec, kFormulaHead, cell)) {
    ReportUnsupportedFormula(row, col);
  }
  StoreFormulaResult(cell, res, xf);
  FinishCell(cell, xf);
}

void TsSpreadBIFF34Reader::ReadStringRecord(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  const uint16_t len = c.U16();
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
