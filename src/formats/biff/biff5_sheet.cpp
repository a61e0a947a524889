// BIFF5 reader: the worksheet loop, text cells (LABEL, RSTRING, a formula's STRING) and the
// default column width.
#include <algorithm>

#include "orla/base/text.h"
#include "orla/formats/biff/biff5_reader.h"
#include "orla/formats/biff/biff5_records.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {
constexpr uint16_t kIdObj = 0x005D;
constexpr uint16_t kIdExternName = 0x0023;
}  // namespace

void TsSpreadBIFF5Reader::ReadWorksheet(TBIFFRecordStream& records) {
  FWorksheet = FCurrentSheetIndex < FWorkbook->GetWorksheetCount()
                   ? FWorkbook->GetWorksheetByIndex(FCurrentSheetIndex)
                   : nullptr;
  ReadSheetRecords(records, &IsBOFRecordId, [this](const TBIFFRecord& rec) {
    switch (rec.Id) {
      case INT_EXCEL_ID_LABEL: ReadLabel(rec); break;
      case INT_EXCEL_ID_RSTRING: ReadRichString(rec); break;
      case INT_EXCEL_ID_STRING: ReadStringRecord(rec); break;
      case INT_EXCEL_ID_STANDARDWIDTH: ReadStandardWidth(rec); break;
      case kIdExternName: ReadExternName(rec); break;
      case kIdObj:  // the object count, then its type
        if (rec.Size() >= 6) NoteDroppedObject(GetLE16(rec.Data.data() + 4));
        break;
      default: ReadCommonSheetRecord(rec); break;
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Text cells

int32_t TsSpreadBIFF5Reader::CharPosition(std::string_view bytes, size_t offset) const {
  offset = std::min(offset, bytes.size());
  if (!FMultiByteCodePage) return static_cast<int32_t>(offset) + 1;
  // Characters of one or two bytes: count the characters of the converted prefix.
  const std::string prefix = ConvertFromCodePage(bytes.substr(0, offset));
  int32_t n = 0;
  for (unsigned char ch : prefix)
    if ((ch & 0xC0) != 0x80) ++n;
  return n + 1;
}

void TsSpreadBIFF5Reader::StoreTextCell(uint16_t row, uint16_t col, uint16_t xf,
                                        std::string_view bytes,
                                        std::span<const TsRichTextParam> fileRuns) {
  TCell* cell = NewCell(row, col);
  if (!cell) return;
  FTextBuf = ConvertFromCodePage(bytes);
  const std::string_view text = CapCellText(FWorksheet, FTextBuf);
  FTextBuf.resize(text.size());
  cell->SetTextValue(FTextBuf);
  cell->ContentType = FTextBuf.empty() ? ctEmpty : ctText;
  if (!fileRuns.empty()) {
    FRunBuf.assign(fileRuns.begin(), fileRuns.end());
    // The format has no font 4: such a run takes the default font, as an unknown index does.
    for (TsRichTextParam& r : FRunBuf) r.FontIndex = std::max(FindOrAddFont(r.FontIndex), 0);
    cell->SetRichTextParams(FRunBuf);
  }
  FinishCell(cell, xf);
}

void TsSpreadBIFF5Reader::ReadLabel(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(8)) return ReportDamagedRecord(rec);
  const uint16_t row = c.U16(), col = c.U16(), xf = c.U16(), len = c.U16();
  if (!c.Has(len)) ReportDamagedRecord(rec);  // the text there is kept
  StoreTextCell(row, col, xf, c.Chars(std::min<size_t>(len, c.Remaining())), {});
}

void TsSpreadBIFF5Reader::ReadRichString(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(8)) return ReportDamagedRecord(rec);
  const uint16_t row = c.U16(), col = c.U16(), xf = c.U16(), len = c.U16();
  bool damaged = !c.Has(len);
  const std::string_view bytes = c.Chars(std::min<size_t>(len, c.Remaining()));
  TsRichTextParams runs;
  if (c.Has(1)) {
    const size_t count = c.U8();
    // A count beyond the record keeps the runs that are there.
    if (count * 2 > c.Remaining()) damaged = true;
    for (size_t i = 0; i < count && c.Has(2); ++i) {
      const uint8_t first = c.U8(), font = c.U8();
      // A run starting past the text formats nothing.
      if (first < bytes.size()) runs.push_back({CharPosition(bytes, first), font, -1});
    }
  } else if (!damaged) {
    damaged = true;  // no run count
  }
  if (damaged) ReportDamagedRecord(rec);
  StoreTextCell(row, col, xf, bytes, runs);
}

void TsSpreadBIFF5Reader::ReadStringRecord(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(2)) {
    FPendingCell = nullptr;
    return ReportDamagedRecord(rec);
  }
  const uint16_t len = c.U16();
  if (!c.Has(len)) ReportDamagedRecord(rec);
  std::string text = ConvertFromCodePage(c.Chars(std::min<size_t>(len, c.Remaining())));
  // An empty text leaves the formula's cell as it is; the pending cell ends either way.
  if (!text.empty())
    CompletePendingStringCell(text);
  else
    FPendingCell = nullptr;
}

void TsSpreadBIFF5Reader::ReadStandardWidth(const TBIFFRecord& rec) {
  if (rec.Size() < 2) return ReportDamagedRecord(rec);
  FWorksheet->WriteDefaultColWidth(static_cast<float>(GetLE16(rec.Data.data()) / 256.0), suChars);
}

}  // namespace orla
