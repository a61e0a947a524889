// The parts of the reader and writer bases that ask the workbook.
#include "io/reader_writer.h"

namespace orla {

TsWorkbookOptions TsBasicSpreadReaderWriter::WorkbookOptions() const { return {}; }

bool TsCustomSpreadReader::WorkbookIsVirtual() const { return false; }

bool TsCustomSpreadWriter::CellHasComment(const TCell* cell) const {
  return cell && cell->Flags.Contains(cfHasComment);
}

void TsBasicSpreadWriter::CheckLimitations() {}

void TsCustomSpreadWriter::GetSheetDimensions(TsWorksheet*, uint32_t& firstRow, uint32_t& lastRow,
                                              uint32_t& firstCol, uint32_t& lastCol) {
  firstRow = lastRow = firstCol = lastCol = 0;
}

void TsCustomSpreadWriter::ListAllNumFormats() {}

void TsCustomSpreadReader::FixCols(TsWorksheet*) {}
void TsCustomSpreadReader::FixRows(TsWorksheet*) {}

}  // namespace orla
