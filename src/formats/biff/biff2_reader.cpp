// BIFF2 reader: probe, the record loop, rows, columns, window and protection records, and the
// BIFF2 forms of formula tokens.
#include "orla/formats/biff/biff2_reader.h"

#include <cmath>
#include <cstring>

#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/formats/biff/biff2_records.h"
#include "orla/formats/biff/biff34_reader.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

TsSpreadBIFF2Reader::TsSpreadBIFF2Reader(TsWorkbook* workbook) : TsSpreadBIFFReader(workbook) {
  InitBiff2Limitations(FLimitations);
}

// Also accepts the bare streams of later BIFF versions, because ReadFromStream hands them on or
// raises a message that names the version. The probe puts the stream back where it was, so the
// read that follows starts at the same place.
bool TsSpreadBIFF2Reader::CheckFileFormat(TStream& stream) {
  static constexpr uint8_t kBOFHeader[4] = {0x09, 0x00, 0x04, 0x00};
  if (TsSpreadBIFF34Reader::StreamVersion(stream) != 0 || BareBIFF58Stream(stream)) return true;
  const int64_t pos = stream.GetPosition();
  bool result = false;
  try {
    uint8_t head[4];
    int64_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until four are there. A
    // stream that ends sooner leaves got below 4 and is no match.
    while (got < 4) {
      const int64_t n = stream.Read(head + got, 4 - got);
      if (n <= 0) break;
      got += n;
    }
    result = got == 4 && std::memcmp(head, kBOFHeader, 4) == 0;
  } catch (const EStreamError&) {
    result = false;
  }
  stream.SetPosition(pos);
  return result;
}

// No built-in formats are put in: the list starts empty and its first index is 0.
void TsSpreadBIFF2Reader::AddBuiltinNumFormats() {
  FFirstNumFormatIndex = 0;
  FNumFormatList.clear();
}

// Looks at six bytes: the record id, its size and the version word. The version only has to be
// present here; ReadFromStream reads it at offset 4 for its message. An EStreamError counts as no
// match, and the position is restored.
bool TsSpreadBIFF2Reader::BareBIFF58Stream(TStream& stream) {
  const int64_t pos = stream.GetPosition();
  bool result = false;
  try {
    uint8_t head[6];
    int64_t got = 0;
    while (got < 6) {
      const int64_t n = stream.Read(head + got, 6 - got);
      if (n <= 0) break;
      got += n;
    }
    result = got == 6 && GetLE16(head) == INT_EXCEL_ID_BOF && GetLE16(head + 2) >= 4;
  } catch (const EStreamError&) {
    result = false;
  }
  stream.SetPosition(pos);
  return result;
}

// Sorts out the other versions first, then loads the rest of the stream and passes each record to
// its handler in file order. All handlers fill the one sheet added here, since a BIFF2 stream has
// no list of sheets.
void TsSpreadBIFF2Reader::ReadFromStream(TStream& stream, const std::string& password,
                                         TsStreamParams params) {
  // The other bare record streams: BIFF3 and BIFF4 have a reader of their own; BIFF5 and BIFF8
  // are read inside a compound file only.
  if (TsSpreadBIFF34Reader::StreamVersion(stream) != 0) {
    TsSpreadBIFF34Reader reader(FWorkbook);
    reader.AfterConstruction();
    reader.ReadFromStream(stream, password, params);
    return;
  }
  if (BareBIFF58Stream(stream)) {
    const int64_t pos = stream.GetPosition();
    uint8_t version[2] = {0, 0};
    stream.SetPosition(pos + 4);
    stream.Read(version, 2);
    stream.SetPosition(pos);
    // 0x0600 is reported as BIFF8, every other version word as BIFF5.
    throw EReVuriradedozReader(FormatText(
        "A bare BIFF%d record stream (not inside a compound file) is not supported.",
        {GetLE16(version) == 0x0600 ? 8 : 5}));
  }
  FStreamData = stream.ReadRest();
  FWorksheet = FWorkbook->AddWorksheet("Sheet", true);
  TBIFFRecordStream records(FStreamData);
  TBIFFRecord rec;
  bool bofSeen = false, ended = false;
  while (records.Next(rec)) {
    // The contents of a BOF are not read; a repeated one is passed over as well.
    if (rec.Id == BIFF2_ID_BOF) {
      bofSeen = true;
      continue;
    }
    // Without a BOF first this is no BIFF2 stream: the next candidate format gets it.
    if (!bofSeen) break;
    if (rec.Id == BIFF2_ID_EOF) {
      ended = true;
      break;
    }
    switch (rec.Id) {
      case BIFF2_ID_BLANK: ReadBlank(rec); break;
      case BIFF2_ID_INTEGER: ReadInteger(rec); break;
      case BIFF2_ID_NUMBER: ReadNumber(rec); break;
      case BIFF2_ID_LABEL: ReadLabel(rec); break;
      case BIFF2_ID_BOOLERR: ReadBool(rec); break;
      case BIFF2_ID_FORMULA: ReadFormula(rec); break;
      case BIFF2_ID_ROW: ReadRowInfo(rec); break;
      // Scrambled cell records would load as garbage.
      case INT_EXCEL_ID_FILEPASS:
        throw EReVuriradedozReader(std::string(kEncryptedFileMessage));
      case INT_EXCEL_ID_PROTECT: ReadProtect(rec); break;
      case INT_EXCEL_ID_PASSWORD: ReadPassword(rec); break;
      case INT_EXCEL_ID_HEADER: ReadHeaderFooter(rec, true); break;
      case INT_EXCEL_ID_FOOTER: ReadHeaderFooter(rec, false); break;
      case INT_EXCEL_ID_WINDOWPROTECT: ReadWindowProtect(rec); break;
      case INT_EXCEL_ID_NOTE: ReadNote(rec); break;
      case INT_EXCEL_ID_SELECTION: ReadSelection(rec); break;
      case BIFF2_ID_FORMAT: ReadFormat(rec); break;
      case BIFF2_ID_COLUMNDEFAULT: ReadColumnDefault(rec); break;
      case INT_EXCEL_ID_DATEMODE: ReadDateMode(rec); break;
      case BIFF2_ID_COLWIDTH: ReadColWidth(rec); break;
      case BIFF2_ID_DEFAULTROWHEIGHT: ReadDefRowHeight(rec); break;
      case INT_EXCEL_ID_LEFTMARGIN: ReadMargin(rec, 0); break;
      case INT_EXCEL_ID_RIGHTMARGIN: ReadMargin(rec, 1); break;
      case INT_EXCEL_ID_TOPMARGIN: ReadMargin(rec, 2); break;
      case INT_EXCEL_ID_BOTTOMMARGIN: ReadMargin(rec, 3); break;
      case INT_EXCEL_ID_PRINTHEADERS: ReadPrintHeaders(rec); break;
      case INT_EXCEL_ID_PRINTGRID: ReadPrintGridLines(rec); break;
      case BIFF2_ID_FONT: ReadFont(rec); break;
      case BIFF2_ID_WINDOW2: ReadWindow2(rec); break;
      case INT_EXCEL_ID_PANE: ReadPane(rec); break;
      case INT_EXCEL_ID_CODEPAGE: ReadCodePage(rec); break;
      case BIFF2_ID_XF: ReadXF(rec); break;
      case BIFF2_ID_IXFE: ReadIXFE(rec); break;
      case BIFF2_ID_FONTCOLOR: ReadFontColor(rec); break;
      case INT_EXCEL_ID_DEFCOLWIDTH: ReadDefColWidth(rec); break;
      case INT_EXCEL_ID_OBJECTPROTECT: ReadObjectProtect(rec, FWorksheet); break;
      case BIFF2_ID_STRING:
      case INT_EXCEL_ID_STRING: ReadStringRecord(rec); break;
      // Records without a handler are skipped; the record stream moves on by their size.
      default: break;
    }
  }
  // An empty stream, or one cut inside its first record, has no BOF either.
  if (!bofSeen) throw EReVuriradedozReader("BOF record not found.");
  if (records.Truncated()) ReportDamagedRecord(rec);
  // A missing EOF is reported, not raised here, and the steps below still complete the sheet from
  // the records that were read.
  if (!ended) ReportEarlyEnd("the sheet");
  // The pending cell is closed before the columns and rows are fixed, as no further record can add
  // to it.
  EndPendingCell();
  FixCols(FWorksheet);
  FixRows(FWorksheet);
}

// ---------------------------------------------------------------------------------------------
// Rows, columns, sheet

void TsSpreadBIFF2Reader::ReadRowInfo(const TBIFFRecord& rec) {
  // The fixed part is 2 + 4 + 2 + 2 + 1 + 2 = 13 bytes. The row's format needs 3 + 2 more, hence
  // the 18 below; a shorter record is read as one without attributes.
  if (rec.Size() < 13) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint16_t row = c.U16();
  c.Skip(4);  // first column, last column + 1
  const uint16_t height = c.U16();
  c.Skip(2);  // reserved
  const bool hasAttributes = c.U8() == 1 && rec.Size() >= 18;
  c.Skip(2);  // offset of the row's cells
  uint16_t xf = 0;
  if (hasAttributes) {
    c.Skip(3);
    xf = c.U16();
  }
  TRow data;
  // The low 15 bits are the height in twentieths of a point: 255 gives 12.75 points, then
  // converted to the workbook's units. The top bit is masked off so that it cannot add to the
  // height.
  data.Height = static_cast<float>(
      FWorkbook->ConvertUnits((height & 0x7FFF) / 20.0, suPoints, FWorkbook->Units));
  // A row of default height without a format needs no entry of its own. One with attributes is
  // kept even at the default height, or its format would be lost.
  if (std::fabs(data.Height - FWorksheet->DefaultRowHeight) < 0.01 && !hasAttributes) return;
  data.RowHeightType = (height & kBiff2RowHeightDefault) ? rhtAuto : rhtCustom;
  // The index comes from the file, so it goes through CheckedXF before it is turned into a format
  // index.
  if (hasAttributes) data.FormatIndex = XFToFormatIndex(CheckedXF(xf));
  FWorksheet->WriteRowInfo(row, data);
}

void TsSpreadBIFF2Reader::ReadColWidth(const TBIFFRecord& rec) {
  if (rec.Size() < 4) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint8_t first = c.U8(), last = c.U8();
  const uint16_t width = c.U16();
  // The default width as near as the field can hold it (1/256 character) is the default.
  const double chars = width / 256.0;
  // Half a step of 1/256 is about 0.00195, plus a little for rounding. A default of 8.43
  // characters is stored as 2158, which reads back as 8.4296875: only 0.0003 off, so no custom
  // width is written.
  if (std::fabs(chars - FWorksheet->GetDefaultColWidth(suChars)) <= 0.5 / 256 + 1e-6) return;
  const float w = static_cast<float>(FWorkbook->ConvertUnits(chars, suChars, FWorkbook->Units));
  // The counter is wider than the byte fields: with last at 255 a uint8_t would wrap to 0 and the
  // loop would not end. When first is greater than last, no column is written.
  for (uint32_t col = first; col <= last; ++col)
    FWorksheet->WriteColWidth(col, w, FWorkbook->Units, cwtCustom);
}

void TsSpreadBIFF2Reader::ReadDefRowHeight(const TBIFFRecord& rec) {
  if (rec.Size() < 2) return ReportDamagedRecord(rec);
  // In twentieths of a point, with the top bit masked off as in ReadRowInfo: 300 gives 15 points.
  const uint16_t h = rec.Cursor().U16() & 0x7FFF;
  FWorksheet->WriteDefaultRowHeight(static_cast<float>(h / 20.0), suPoints);
}

void TsSpreadBIFF2Reader::ReadWindow2(const TBIFFRecord& rec) {
  if (rec.Size() < 14) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  // Read only to move the cursor to the next flag; the value is not kept.
  c.U8();  // show formulas
  FWorksheet->Options.Set(soShowGridLines, c.U8() != 0);
  FWorksheet->Options.Set(soShowHeaders, c.U8() != 0);
  FWorksheet->Options.Set(soHasFrozenPanes, c.U8() != 0);
}

// The base method, called without a sheet, sets the workbook's protection, which is then copied to
// the sheet. The order matters, as IsProtected must already reflect this record.
void TsSpreadBIFF2Reader::ReadProtect(const TBIFFRecord& rec) {
  if (rec.Size() < 2) return ReportDamagedRecord(rec);
  TsSpreadBIFFReader::ReadProtect(rec, nullptr);
  // One sheet: the workbook's protection is the sheet's.
  FWorksheet->Protect(FWorkbook->IsProtected());
}

void TsSpreadBIFF2Reader::ReadPassword(const TBIFFRecord& rec) {
  // Workbook and sheet share the one hash.
  TsSpreadBIFFReader::ReadPassword(rec, nullptr);
  // The sheet's call is made only when the two bytes of the hash are there; a shorter record goes
  // to the base method just once.
  if (rec.Size() >= 2) TsSpreadBIFFReader::ReadPassword(rec, FWorksheet);
}

// ---------------------------------------------------------------------------------------------
// Formula tokens

void TsSpreadBIFF2Reader::ReadRPNAttr(TBIFFCursor& c, uint8_t attr) {
  switch (attr) {
    case 0x01: case 0x02: case 0x08: case 0x10: case 0x20:
      c.Skip(1);
      break;
    case 0x04: {  // choose: a count, then the jump table
      const size_t count = c.U8();
      // With a count of 3 this skips 2 * 3 + 1 = 7 bytes after the count itself.
      c.Skip(2 * count + 1);
      break;
    }
    // An attribute not listed above moves the cursor no further.
    default:
      break;
  }
}

// The function index is a single byte here, widened to the type the base class works with.
uint16_t TsSpreadBIFF2Reader::ReadRPNFunc(TBIFFCursor& c) { return c.U8(); }

// Three bytes in all: the row takes two, the column one, so a column is at most 255.
void TsSpreadBIFF2Reader::ReadRPNSharedFormulaBase(TBIFFCursor& c, uint32_t& row, uint32_t& col) {
  row = c.U16();
  col = c.U8();
}

// The size is one byte, so a token array holds at most 255 bytes.
size_t TsSpreadBIFF2Reader::ReadRPNTokenArraySize(TBIFFCursor& c) { return c.U8(); }

}  // namespace orla
