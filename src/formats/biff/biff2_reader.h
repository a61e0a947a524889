// The BIFF2 (Excel 2.1) reader: a bare record stream holding one worksheet, read as "Sheet".
// Cells carry three attribute bytes of their own; their format comes from the XF the first
// byte names (63: the XF of the last IXFE record). Fonts, number formats and XFs are lists in
// record order. Records every BIFF generation shares are the common reader's.
#pragma once

#include <cstdint>
#include <string>

#include "orla/formats/biff/common/biff_reader.h"

namespace orla {

class TsSpreadBIFF2Reader : public TsSpreadBIFFReader {
 public:
  explicit TsSpreadBIFF2Reader(TsWorkbook* workbook);

  // The stream starts with the BOF record of a bare record stream: BIFF2's (09 00 04 00),
  // BIFF3's or BIFF4's (read by TsSpreadBIFF34Reader), or BIFF5/BIFF8's (refused with a
  // message naming the version, as those are read inside a compound file only). The position
  // is kept.
  static bool CheckFileFormat(TStream& stream);

  // Reads the stream from its position to its end. A stream whose first record is not a BOF
  // raises "BOF record not found.".
  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;

 protected:
  // The number-format list holds exactly the FORMAT records: an index is a position in it.
  void AddBuiltinNumFormats() override;

  // Cells.
  void ReadBlank(const TBIFFRecord& rec);
  void ReadInteger(const TBIFFRecord& rec);
  void ReadNumber(const TBIFFRecord& rec);
  void ReadLabel(const TBIFFRecord& rec);
  void ReadBool(const TBIFFRecord& rec);
  void ReadFormula(const TBIFFRecord& rec) override;
  void ReadStringRecord(const TBIFFRecord& rec);

  // Formats and fonts.
  void ReadFont(const TBIFFRecord& rec);
  void ReadFontColor(const TBIFFRecord& rec);
  void ReadFormat(const TBIFFRecord& rec);
  void ReadXF(const TBIFFRecord& rec);
  void ReadIXFE(const TBIFFRecord& rec);
  void ReadColumnDefault(const TBIFFRecord& rec);

  // Rows, columns, sheet.
  void ReadRowInfo(const TBIFFRecord& rec);
  void ReadColWidth(const TBIFFRecord& rec);
  void ReadDefRowHeight(const TBIFFRecord& rec);
  void ReadWindow2(const TBIFFRecord& rec) override;
  void ReadProtect(const TBIFFRecord& rec);
  void ReadPassword(const TBIFFRecord& rec);

  // BIFF2 token forms: one-byte array sizes, function numbers and attribute data.
  void ReadRPNAttr(TBIFFCursor& c, uint8_t attr) override;
  uint16_t ReadRPNFunc(TBIFFCursor& c) override;
  void ReadRPNSharedFormulaBase(TBIFFCursor& c, uint32_t& row, uint32_t& col) override;
  size_t ReadRPNTokenArraySize(TBIFFCursor& c) override;

 private:
  // Row, column and the XF of attribute byte 1 (the bytes after it are skipped). A cell record
  // ends the wait of a formula for its STRING record.
  void ReadRowColXF(TBIFFCursor& c, uint16_t& row, uint16_t& col, uint16_t& xf);
  // A formula cell whose STRING record did not come keeps no text; in virtual mode it goes to
  // the read handler as it is.
  void EndPendingCell();
  // The XF index the common XF calls get: an index the file has not defined (yet) becomes one
  // that never has a format, so that XFs read later find no stale cache entry.
  uint16_t CheckedXF(uint16_t xf) const;
  // Font index (of the attribute bits or an XF) and number-format position into a cell format.
  void SetFontAndNumberFormat(TsCellFormat& fmt, uint8_t fileFont, uint8_t numFormat);

  // The stream starts with a BIFF5/BIFF8 BOF record; the position is kept.
  static bool BareBIFF58Stream(TStream& stream);

  TsFont* FFont = nullptr;       // the last FONT; FONTCOLOR completes it
  uint16_t FPendingXFIndex = 0;  // the XF of the last IXFE record
};

}  // namespace orla
