// BIFF5 writer: the worksheet substreams (record order, text cells, formula results, window)
// and the sheet references of 3D formula tokens.
#include "orla/formats/biff/biff5_writer.h"
#include "orla/formats/biff/biff8_extern.h"

#include "orla/formats/biff/biff5_records.h"
#include "orla/io/codepage.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"

namespace orla {

void TsSpreadBIFF5Writer::WriteSheet(TsWorksheet* sheet) {
  FWorksheet = sheet;
  WriteBOF(0x0000, kBiff5SubstreamWorksheet);
  WriteIndex();
  WriteSheetPageSettings(sheet);
  WriteLocalExternSheets(sheet);
  WriteSheetProtection(sheet);
  WriteDefaultColWidth(sheet);
  WriteColInfos(sheet);
  WriteDimensions(sheet);
  WriteWindow2(sheet);
  WriteSCLRecord(sheet);
  uint8_t pane = 3;
  WritePane(sheet, pane);
  WriteSelection(sheet, pane);
  TMemoryStream dummy;
  if (FWorkbook->Options.Contains(boVirtualMode)) {
    WriteVirtualCells(dummy, sheet);
  } else {
    WriteRows(sheet);
    WriteCellsToStream(dummy, sheet->Cells);
  }
  WriteEOF();
}

void TsSpreadBIFF5Writer::WriteIndex() {
  FBuffer.Header(INT_EXCEL_ID_INDEX, 12);
  FBuffer.U32(0);
  FBuffer.U16(0);
  FBuffer.U16(33);
  FBuffer.U32(0);
}

void TsSpreadBIFF5Writer::WriteDimensions(TsWorksheet* sheet) {
  uint32_t r1, r2, c1, c2;
  GetSheetDimensions(sheet, r1, r2, c1, c2);
  FBuffer.Header(INT_EXCEL_ID_DIMENSIONS_BIFF5, 10);
  FBuffer.U16(static_cast<uint16_t>(r1));
  FBuffer.U16(static_cast<uint16_t>(r2 >= 65535 ? 0xFFFF : r2 + 1));
  FBuffer.U16(static_cast<uint16_t>(c1));
  FBuffer.U16(static_cast<uint16_t>(c2 + 1));
  FBuffer.U16(0);
}

void TsSpreadBIFF5Writer::WriteWindow2(const TsWorksheet* sheet) {
  FBuffer.Header(INT_EXCEL_ID_WINDOW2, 10);
  FBuffer.U16(Window2Flags(sheet));
  FBuffer.U16(0);
  FBuffer.U16(0);
  FBuffer.U32(0);
}

// ---------------------------------------------------------------------------------------------
// Text cells and formula results

std::string TsSpreadBIFF5Writer::CellTextBytes(std::string_view utf8, uint32_t row, uint32_t col) {
  std::string fixed;
  if (utf8.find('\r') != std::string_view::npos) {
    fixed = FixLineEnding(utf8);
    utf8 = fixed;
  }
  bool replaced = false;
  std::string bytes = ConvertUTF8ToEncoding(utf8, FCodePage, &replaced);
  if (replaced)
    FWorkbook->AddErrorMsgFmt(
        "Characters not available in code page %s were replaced by \"?\" in cell %s.",
        {FCodePage, GetCellString(row, col, rfAllRel)});
  if (bytes.size() > 255) {
    bytes = ConvertToCodePage(utf8, 255);
    FWorkbook->AddErrorMsgFmt(
        "Text value exceeds the %d character limit in cell %s and has been truncated.",
        {int32_t{255}, GetCellString(row, col, rfAllRel)});
  }
  return bytes;
}

void TsSpreadBIFF5Writer::WriteLabel(TStream&, uint32_t row, uint32_t col,
                                     const std::string& value, TCell* cell) {
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount) return;
  if (value.empty()) return;
  // Short ASCII text without CR is its own code-page form: no conversion, no copy.
  bool plain = value.size() <= 255;
  for (size_t i = 0; plain && i < value.size(); ++i)
    plain = static_cast<uint8_t>(value[i]) < 0x80 && value[i] != '\r';
  std::string converted;
  if (!plain) converted = CellTextBytes(value, row, col);
  const std::string_view bytes = plain ? std::string_view(value) : std::string_view(converted);
  const size_t n = bytes.size();
  // Runs past the (possibly cut) text end the list; the count field is one byte.
  std::vector<std::pair<uint8_t, uint8_t>> runs;
  if (cell) {
    for (const TsRichTextParam& r : cell->RichTextParams()) {
      size_t first = r.FirstIndex > 0 ? static_cast<size_t>(r.FirstIndex - 1) : 0;
      if (first >= n || runs.size() == 255) break;
      // A font the workbook does not have would name no FONT record.
      int32_t f = r.FontIndex > 0 && r.FontIndex < FWorkbook->GetFontCount() ? r.FontIndex : 0;
      runs.emplace_back(static_cast<uint8_t>(first), static_cast<uint8_t>(f >= 4 ? f + 1 : f));
    }
  }
  const uint16_t xf = CellFormatToXFIndex(cell ? cell->FormatIndex : 0);
  if (runs.empty())
    FBuffer.Header(INT_EXCEL_ID_LABEL, static_cast<uint16_t>(8 + n));
  else
    FBuffer.Header(INT_EXCEL_ID_RSTRING, static_cast<uint16_t>(8 + n + 1 + 2 * runs.size()));
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(col));
  FBuffer.U16(xf);
  FBuffer.U16(static_cast<uint16_t>(n));
  FBuffer.Bytes(bytes);
  if (runs.empty()) return;
  FBuffer.U8(static_cast<uint8_t>(runs.size()));
  for (const auto& [first, font] : runs) {
    FBuffer.U8(first);
    FBuffer.U8(font);
  }
}

void TsSpreadBIFF5Writer::WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) {
  if (!cell || !cell->Worksheet()) return;
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount) return;
  FFormulaCell = cell;
  const bool kept = WriteKeptFormula(row, col, cell);
  FFormulaCell = nullptr;
  if (kept) return;
  TsRPNFormula formula = cell->Worksheet()->BuildRPNFormula(cell);
  // A reference holds 14 bits of row: a cell past the last row cannot be named, and the end
  // of a range past it is the last row, which the file holds nothing beyond.
  const int32_t maxRow = static_cast<int32_t>(FLimitations.MaxRowCount) - 1;
  for (TsFormulaElement& e : formula) {
    switch (e.ElementKind) {
      case fkCellRange: case fkCellRange3D:
        if (e.Row2 > maxRow) e.Row2 = maxRow;
        [[fallthrough]];
      case fkCellValue: case fkCellRef: case fkCellValue3D: case fkCellRef3D:
        if (e.Row > maxRow) {
          FWorkbook->AddErrorMsgFmt(
              "The formula in cell %s is not supported by this file format: %s",
              {GetCellString(row, col, rfAllRel),
               "reference beyond row " + std::to_string(FLimitations.MaxRowCount)});
          WriteCellValue(stream, cell);
          return;
        }
        break;
      default: break;
    }
  }
  FFormulaCell = cell;
  WriteRPNFormula(stream, row, col, formula, cell);
  FFormulaCell = nullptr;
}

void TsSpreadBIFF5Writer::WriteStringRecord(const std::string& text) {
  if (text.empty()) return;
  const std::string bytes = FFormulaCell ? CellTextBytes(text, FFormulaCell->Row, FFormulaCell->Col)
                                         : ConvertToCodePage(text, 255);
  FBuffer.Header(INT_EXCEL_ID_STRING, static_cast<uint16_t>(2 + bytes.size()));
  FBuffer.U16(static_cast<uint16_t>(bytes.size()));
  FBuffer.Bytes(bytes);
}

std::string TsSpreadBIFF5Writer::ExternalSheetEntry(const TsFormulaElement& e) const {
  const TsExternalLinks& links = FWorkbook->ExternalLinks();
  const TsExternalDocument* doc = links.Document(e.Sheet);
  const std::string* sheet = links.SheetName(e.Sheet, e.Sheet2);
  if (!doc || doc->Target.empty() || !sheet) return {};
  return EncodeBiff5ExternalSheet(doc->Target, *sheet);
}

uint16_t TsSpreadBIFF5Writer::WriteRPNSheetIndex(const std::string& documentName, int32_t sheet1,
                                                 int32_t sheet2) {
  const TsBIFFExternSheetList* list = FLinkLists.GetLocalLinks(FWorksheet);
  if (!documentName.empty()) {
    // Another workbook's sheet: the entry's 1-based position, positive (negative ones name
    // this workbook's sheets).
    const TsExternalLinks& links = FWorkbook->ExternalLinks();
    TsFormulaElement e;
    e.Sheet = links.Find(documentName);
    e.Sheet2 = sheet1;
    const std::string entry = ExternalSheetEntry(e);
    const int32_t x = list && !entry.empty() ? list->IndexOfSheet(entry) : -1;
    if (x < 0 || x >= 0x7FFF) return 0xFFFF;
    FBuffer.U16(static_cast<uint16_t>(x + 1));
    FBuffer.Zeros(8);
    FBuffer.U16(0);
    FBuffer.U16(0);
    return 14;
  }
  const TsWorksheet* first = FWorkbook->GetWorksheetByIndex(sheet1);
  int32_t x = list && first ? list->IndexOfSheet(first->GetName()) : -1;
  if (x < 0) return 0xFFFE;
  if (sheet2 < 0) sheet2 = sheet1;
  FBuffer.U16(static_cast<uint16_t>(-(x + 1)));
  FBuffer.Zeros(8);
  FBuffer.U16(static_cast<uint16_t>(sheet1));
  FBuffer.U16(static_cast<uint16_t>(sheet2));
  return 14;
}

}  // namespace orla
