// The BIFF8 (Excel 97-2003) reader: the record stream "Workbook" of a compound file, its
// workbook globals (shared strings, fonts, formats, sheets, names, external references) and
// its worksheets (text cells, comments, hyperlinks, merged cells, header and footer, the
// BIFF8 forms of formula operands). Records every BIFF generation shares are the common
// reader's.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orla/formats/biff/biff8_conditional_formats.h"
#include "orla/formats/biff/biff8_extern.h"
#include "orla/formats/biff/biff8_officeart.h"
#include "orla/model/external_links.h"
#include "orla/formats/biff/biff8_sst.h"
#include "orla/formats/biff/biff8_strings.h"
#include "orla/formats/biff/common/biff_reader.h"

namespace orla {

class TsSpreadBIFF8Reader : public TsSpreadBIFFReader {
 public:
  explicit TsSpreadBIFF8Reader(TsWorkbook* workbook);
  ~TsSpreadBIFF8Reader() override;

  // A compound file with a stream "Workbook" or "Book" whose BOF is Excel 97's (or a
  // "Workbook" whose BOF names no generation); the position is kept.
  static bool CheckFileFormat(TStream& stream);
  static bool CheckStreamContent(TStream& stream);

  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;

  const TBiff8SST& SharedStrings() const { return FSST; }
  const TsBIFF8ExternBookList& ExternBooks() const { return FExternBooks; }
  const std::vector<TsBIFF8ExternSheet>& ExternSheets() const { return FExternSheets; }

 protected:
  void PopulatePalette() override;
  void ReadWorkbookGlobals(TBIFFRecordStream& records) override;
  int32_t RPNNameTokenTail() const override { return 2; }
  uint8_t KeptFormulaKind() const override { return kfBIFF8; }
  void ReadWorksheet(TBIFFRecordStream& records) override;
  void ReadHeaderFooter(const TBIFFRecord& rec, bool isHeader) override;

  // BIFF8 operand forms: 16-bit rows, column words carrying the relative flags.
  void ReadRPNCellAddress(TBIFFCursor& c, uint32_t& row, uint32_t& col, uint8_t& flags) override;
  void ReadRPNCellAddressOffset(TBIFFCursor& c, int32_t& row, int32_t& col,
                                uint8_t& flags) override;
  void ReadRPNCellRangeAddress(TBIFFCursor& c, uint32_t& row, uint32_t& col, uint32_t& row2,
                               uint32_t& col2, uint8_t& flags) override;
  void ReadRPNCellRangeOffset(TBIFFCursor& c, int32_t& row, int32_t& col, int32_t& row2,
                              int32_t& col2, uint8_t& flags) override;
  // An index into the extern-sheet array: sheets of this workbook, else -1/-1 (external).
  void RegisterExternalBook(TsBIFF8ExternBook& book);
  void ReadRPNSheetIndex(TBIFFCursor& c, std::string& documentName, int32_t& sheet1,
                         int32_t& sheet2) override;
  std::string ReadRPNExternName(TBIFFCursor& c, int32_t& externalDoc) override;
  // A BIFF8 string with a one-byte length (formula string constants).
  std::string ReadString8BitLen(TBIFFCursor& c) override;
  std::string ReadString16BitLen(TBIFFCursor& c) override;

  // Globals.
  void ReadBoundsheet(const TBIFFRecord& rec);
  void ReadFont(const TBIFFRecord& rec);
  void ReadCodeName(const TBIFFRecord& rec, std::string& out);
  void ReadFormat(const TBIFFRecord& rec);
  void ReadXF(const TBIFFRecord& rec);
  void ReadDefinedName(const TBIFFRecord& rec);
  void ReadExternBook(const TBIFFRecord& rec);
  void ReadExternSheet(const TBIFFRecord& rec);
  // EXTERNNAME: a name of the SUPBOOK before it (add-in functions among them).
  void ReadExternName(const TBIFFRecord& rec);
  // Cached values of another workbook's sheet: XCT names the sheet, CRN records follow.
  void ReadExternCount(const TBIFFRecord& rec);
  void ReadExternCells(const TBIFFRecord& rec);
  void ReadSST(const TBIFFRecord& rec);

  // Sheets.
  void ReadLabel(const TBIFFRecord& rec);
  void ReadLabelSST(const TBIFFRecord& rec);
  void ReadRichString(const TBIFFRecord& rec);
  void ReadStringRecord(const TBIFFRecord& rec);
  void ReadMergedCells(const TBIFFRecord& rec);
  void ReadObj(const TBIFFRecord& rec);
  void ReadTXO(const TBIFFRecord& rec);
  void ReadContinue(const TBIFFRecord& rec);
  void ReadNote8(const TBIFFRecord& rec);
  void ReadHyperlink(const TBIFFRecord& rec);
  void ReadHyperlinkToolTip(const TBIFFRecord& rec);
  void ReadSheetExt(const TBIFFRecord& rec);
  // Conditional formats (biff8_conditional_formats.cpp): CONDFMT opens a format, its CF records
  // add the rules; the format is stored once its rules are in, at the next CONDFMT or at the
  // sheet's end (FinishConditionalFormats, which also logs what was not loaded).
  void ReadCondFmt(const TBIFFRecord& rec);
  void ReadCF(const TBIFFRecord& rec);
  // CONDFMT12 and CF12: the same, with the newer rule kinds.
  void ReadCF12(const TBIFFRecord& rec);
  bool ReadCF12Tail(TBIFFCursor& c, uint8_t type, TsCFRule& r, uint16_t& icfTemplate);
  void StorePendingCF();
  void FinishConditionalFormats();
  // Pictures (biff8_pictures.cpp): the drawing group's data and each sheet's drawing are
  // gathered record by record; the sheet's pictures are placed at its end.
  void GatherDrawingGroup(const TBIFFRecord& rec);
  bool GatherDrawing(const TBIFFRecord& rec);
  void ReadSheetPictures();
  int32_t BlipObject(uint32_t blip, const std::string& sheetName);

 private:
  // A cursor over a record and the CONTINUE records after it.
  TBiff8Cursor CursorAt(const TBIFFRecord& rec, const char* missingContinueMsg) const;
  // A text cell: text (capped), file runs mapped to workbook fonts, the XF.
  void StoreTextCell(uint16_t row, uint16_t col, uint16_t xf, std::string_view text,
                     std::span<const TsRichTextParam> fileRuns);
  // The workbook's text id of plain SST string index, interned on first use; kNoText for a
  // string the general path must store (empty, with runs, or long enough to be cut).
  uint32_t SSTTextId(uint32_t index);

  std::string_view FData;  // the workbook stream
  TBiff8SST FSST;
  // SSTTextId's ids by SST index (each holds one reference until the reader ends).
  static constexpr uint32_t kSSTIdUnset = 0xFFFFFFFE;
  std::vector<uint32_t> FSSTIds;
  TBiff8TextScratch FScratch;
  TsRichTextParams FRunBuf;
  TsBIFF8ExternBookList FExternBooks;
  std::vector<TsBIFF8ExternSheet> FExternSheets;
  // The EXTERNNAME names of each SUPBOOK, by book index.
  std::vector<std::vector<std::string>> FExternNames;
  TsExternalSheet* FCachedSheet = nullptr;  // where CRN values go; nullptr: nowhere
  size_t FCachedCells = 0;
  // Comment texts of the current sheet by object id (first one read wins).
  absl::flat_hash_map<uint16_t, std::string> FComments;
  bool FCommentPending = false;
  uint16_t FPendingObjId = 0;
  uint16_t FPendingTextLen = 0;
  TsBiff8PendingCF FCF;
  std::string FDrawingGroup;  // MSODRAWINGGROUP and its CONTINUE records
  bool FInDrawingGroup = false;
  bool FBlipsRead = false;
  std::vector<TOfficeArtBlip> FBlips;
  std::vector<int32_t> FBlipObjects;  // embedded object per blip; -2 not made yet, -1 unusable
  std::string FDrawing;  // the sheet's MSODRAWING records
  bool FInDrawing = false;
};

}  // namespace orla
