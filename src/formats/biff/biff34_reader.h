// The BIFF3 (Excel 3) and BIFF4 (Excel 4) reader: a bare record stream holding one worksheet,
// read as "Sheet". Number formats, fonts and XFs are lists in record order. Records every BIFF
// generation shares are the common reader's. The BIFF4 workbook form (several sheets in one
// stream) is refused with a message that names it.
//
// The format's registry entry is BIFF2's (the other bare record stream): that reader hands a
// stream starting with a BIFF3 or BIFF4 BOF to this one.
#pragma once

#include <cstdint>
#include <string>

#include "orla/formats/biff/common/biff_reader.h"

namespace orla {

class TsSpreadBIFF34Reader : public TsSpreadBIFFReader {
 public:
  explicit TsSpreadBIFF34Reader(TsWorkbook* workbook);

  // The BIFF generation (3 or 4) of a stream starting with that generation's BOF record; 0
  // otherwise. The position is kept.
  static int StreamVersion(TStream& stream);

  // Reads the stream from its position to its end. A stream whose first record is not a
  // BIFF3/BIFF4 BOF raises "BOF record not found.".
  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;

 protected:
  // The number-format list holds exactly the FORMAT records: an index is a position in it.
  void AddBuiltinNumFormats() override;
  void ReadFormula(const TBIFFRecord& rec) override;
  uint16_t ReadRPNFunc(TBIFFCursor& c) override;

  // One worksheet substream from the record after its BOF up to its EOF.
  void ReadSheetSubstream(TBIFFRecordStream& records);
  void ReadSheetRecord(const TBIFFRecord& rec);

  // Cells.
  void ReadLabel(const TBIFFRecord& rec);
  void ReadStringRecord(const TBIFFRecord& rec);

  // Formats.
  void ReadFont(const TBIFFRecord& rec);
  void ReadFormat(const TBIFFRecord& rec);
  void ReadXF(const TBIFFRecord& rec);
  void ReadStandardWidth(const TBIFFRecord& rec);

 private:
  // Fonts, formats and XFs read since the last cell are bound (palette colours resolved, XF
  // fonts found) before a record uses an XF.
  void BindFormats() {
    if (FFormatsPending) BindPendingFormats();
  }
  void BindPendingFormats();
  // Ends the wait of a formula for its STRING record; in virtual mode the cell goes to the read
  // handler as it is.
  void EndPendingCell();
  int FVersion = 0;             // 3 or 4
  bool FFormatsPending = false;
};

}  // namespace orla
