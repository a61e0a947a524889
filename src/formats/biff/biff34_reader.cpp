// BIFF3/BIFF4 reader: probe, the substreams of the stream, the worksheet record loop, and the
// sheet records of this generation (default width).
#include "orla/formats/biff/biff34_reader.h"

#include <cstring>

#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/formats/biff/biff34_records.h"
#include "orla/formats/biff/biff5_records.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

int VersionOfBOF(uint16_t id) {
  return id == BIFF34_ID_BOF3 ? 3 : id == BIFF34_ID_BOF4 ? 4 : 0;
}

}  // namespace

TsSpreadBIFF34Reader::TsSpreadBIFF34Reader(TsWorkbook* workbook) : TsSpreadBIFFReader(workbook) {
  // The sixteen colours of these generations are the first sixteen of BIFF5's palette.
  PopulateBiff5Palette(FPalette);
}

int TsSpreadBIFF34Reader::StreamVersion(TStream& stream) {
  const int64_t pos = stream.GetPosition();
  int version = 0;
  try {
    uint8_t head[4];
    int64_t got = 0;
    while (got < 4) {
      const int64_t n = stream.Read(head + got, 4 - got);
      if (n <= 0) break;
      got += n;
    }
    if (got == 4) version = VersionOfBOF(GetLE16(head));
  } catch (const EStreamError&) {
    version = 0;
  }
  stream.SetPosition(pos);
  return version;
}

void TsSpreadBIFF34Reader::AddBuiltinNumFormats() {
  FFirstNumFormatIndex = 0;
  FNumFormatList.clear();
}

void TsSpreadBIFF34Reader::ReadFromStream(TStream& stream, const std::string&, TsStreamParams) {
  FStreamData = stream.ReadRest();
  TBIFFRecordStream records(FStreamData);
  TBIFFRecord rec;
  // Without a BOF first this is no BIFF3/BIFF4 stream; an empty stream, or one cut inside its
  // first record, has no BOF either.
  if (!records.Next(rec) || VersionOfBOF(rec.Id) == 0)
    throw EReVuriradedozReader("BOF record not found.");
  FVersion = VersionOfBOF(rec.Id);
  const uint16_t type = rec.Size() >= 4 ? GetLE16(rec.Data.data() + 2) : kBiff34BOFWorksheet;
  if (type == kBiff34BOFWorkbook)
    throw EReVuriradedozReader(
        "BIFF4 workbook files (several sheets in one file) are not supported; BIFF4 worksheet "
        "files are.");
  if (type != kBiff34BOFWorksheet)
    throw EReVuriradedozReader(
        FormatText("The BIFF%d file holds no worksheet (a chart or macro sheet).", {FVersion}));
  FWorksheet = FWorkbook->AddWorksheet("Sheet", true);
  ReadSheetSubstream(records);
}

void TsSpreadBIFF34Reader::ReadSheetSubstream(TBIFFRecordStream& records) {
  TBIFFRecord rec;
  bool ended = false;
  while (records.Next(rec)) {
    if (rec.Id == INT_EXCEL_ID_EOF) {
      ended = true;
      break;
    }
    if (IsBOFRecordId(rec.Id)) {
      NoteDroppedSubstream(rec);
      SkipSubstream(records);  // an embedded chart or the like
      continue;
    }
    ReadSheetRecord(rec);
  }
  if (records.Truncated()) ReportDamagedRecord(rec);
  if (!ended) ReportEarlyEnd("the sheet");
  EndPendingCell();
  EndPendingShared();
  FixCols(FWorksheet);
  FixRows(FWorksheet);
}

void TsSpreadBIFF34Reader::EndPendingCell() {
  TCell* cell = FPendingCell;
  FPendingCell = nullptr;
  // In virtual mode the cell is the scratch cell the next record is about to reuse.
  if (cell && FIsVirtualMode && FWorkbook->OnReadCellData)
    FWorkbook->OnReadCellData(FWorksheet, cell->Row, cell->Col, cell);
}

void TsSpreadBIFF34Reader::ReadSheetRecord(const TBIFFRecord& rec) {
  // A formula whose text result did not come in a STRING record right after it keeps none.
  if (FPendingCell && rec.Id != INT_EXCEL_ID_STRING) EndPendingCell();
  switch (rec.Id) {
    case BIFF34_ID_FONT: ReadFont(rec); return;
    case BIFF34_ID_FORMAT3:
    case BIFF34_ID_FORMAT4: ReadFormat(rec); return;
    case BIFF34_ID_XF3:
    case BIFF34_ID_XF4: ReadXF(rec); return;
    case INT_EXCEL_ID_PALETTE:
      ReadPalette(rec);
      FFormatsPending = true;
      return;
    case INT_EXCEL_ID_LABEL:
      BindFormats();
      ReadLabel(rec);
      return;
    case BIFF34_ID_FORMULA3:
    case BIFF34_ID_FORMULA4:
      BindFormats();
      ReadFormula(rec);
      return;
    case INT_EXCEL_ID_STRING: ReadStringRecord(rec); return;
    case BIFF34_ID_STANDARDWIDTH: ReadStandardWidth(rec); return;
    // BIFF2's cell records and formula id are no records of these generations.
    case INT_EXCEL_ID_FORMULA: return;
    default: break;
  }
  BindFormats();
  if (!ReadCommonSheetRecord(rec)) ReadCommonGlobalsRecord(rec);
}

uint16_t TsSpreadBIFF34Reader::ReadRPNFunc(TBIFFCursor& c) {
  // BIFF3 numbers functions in one byte, as BIFF2 does; BIFF4 in a word, as later generations.
  return FVersion == 3 ? c.U8() : c.U16();
}

void TsSpreadBIFF34Reader::ReadStandardWidth(const TBIFFRecord& rec) {
  if (rec.Size() < 2) return ReportDamagedRecord(rec);
  FWorksheet->WriteDefaultColWidth(static_cast<float>(GetLE16(rec.Data.data()) / 256.0), suChars);
}

}  // namespace orla
