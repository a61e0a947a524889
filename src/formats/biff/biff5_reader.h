// The BIFF5 (Excel 5) reader: the record stream "Book" of a compound file, its workbook
// globals (fonts, formats, cell formats, sheets, names) and its worksheets (8-bit text cells in
// the file's code page, rich text, the BIFF5 form of 3D references). Records every BIFF
// generation shares are the common reader's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "orla/formats/biff/common/biff_reader.h"

namespace orla {

class TsSpreadBIFF5Reader : public TsSpreadBIFFReader {
 public:
  explicit TsSpreadBIFF5Reader(TsWorkbook* workbook);

  // A compound file with a stream "Book" or "Workbook" whose BOF is Excel 5's (or a "Book"
  // whose BOF names no generation); the position is kept.
  static bool CheckFileFormat(TStream& stream);
  static bool CheckStreamContent(TStream& stream);

  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;

 protected:
  void PopulatePalette() override;
  void ReadWorkbookGlobals(TBIFFRecordStream& records) override;
  int32_t RPNNameTokenTail() const override { return 12; }
  uint8_t KeptFormulaKind() const override { return kfBIFF5; }
  void ReadWorksheet(TBIFFRecordStream& records) override;
  // Negative index: the sheets stand in the token. Otherwise the entry of the sheet's (or in
  // the globals the workbook's) extern-sheet list names the sheet; an index beyond the list,
  // or no list at all, leaves the reference unresolved (-1, -1) with a line in the log.
  // Lists an EXTERNSHEET entry's workbook and sheet in the external links, once.
  void ResolveExternalSheet(TsBIFFExternSheet& entry);
  void ReadRPNSheetIndex(TBIFFCursor& c, std::string& documentName, int32_t& sheet1,
                         int32_t& sheet2) override;

  // Globals.
  void ReadBoundSheet(const TBIFFRecord& rec);
  void ReadFont(const TBIFFRecord& rec);
  void ReadFormat(const TBIFFRecord& rec);
  void ReadXF(const TBIFFRecord& rec);
  void ReadDefinedName(const TBIFFRecord& rec);
  // EXTERNNAME: a name of the extern-sheet entry read last (an add-in function).
  void ReadExternName(const TBIFFRecord& rec);
  std::string ReadRPNExternName(TBIFFCursor& c, int32_t& externalDoc) override;

  // Sheets.
  void ReadLabel(const TBIFFRecord& rec);
  void ReadRichString(const TBIFFRecord& rec);
  void ReadStringRecord(const TBIFFRecord& rec);
  void ReadStandardWidth(const TBIFFRecord& rec);

 private:
  // A text cell from the file's bytes: converted, capped, with runs mapped to workbook fonts.
  void StoreTextCell(uint16_t row, uint16_t col, uint16_t xf, std::string_view bytes,
                     std::span<const TsRichTextParam> fileRuns);
  // The 1-based character position of a byte offset into text of the file's code page.
  int32_t CharPosition(std::string_view bytes, size_t offset) const;

  std::string FTextBuf;
  TsRichTextParams FRunBuf;
  bool FMultiByteCodePage = false;
};

}  // namespace orla
