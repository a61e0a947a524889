// The BIFF8 writer: a workbook as the record stream "Workbook" of a new compound file.
//
// The sheet substreams are written first, the workbook globals after them, so that the
// shared-string table is complete whatever mode the cells come from; the two buffers reach the
// compound file as two pieces and are never joined.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "orla/formats/biff/biff8_extern.h"
#include "orla/formats/biff/biff8_officeart.h"
#include "orla/formats/biff/common/biff_writer.h"
#include "orla/model/conditional_format.h"
#include "orla/model/string_hash_list.h"

namespace orla {

inline constexpr uint16_t INT_EXCEL_ID_RSTRING = 0x00D6;
inline constexpr uint16_t INT_EXCEL_ID_DIMENSIONS_BIFF8 = 0x0200;
inline constexpr uint16_t INT_EXCEL_ID_SUPBOOK = 0x01AE;
inline constexpr uint16_t INT_EXCEL_ID_HLINK = 0x01B8;
inline constexpr uint16_t INT_EXCEL_ID_HLINKTOOLTIP = 0x0800;

// The longest text a BIFF8 string holds, in UTF-16 units.
inline constexpr size_t kBiff8MaxTextUnits = 32000;
// The most EXTERNSHEET entries one record holds (2 + 6 x 1370 = 8222 bytes).
inline constexpr int32_t kBiff8MaxExternSheets = 1370;

// UTF-8 to UTF-16LE bytes appended to out (invalid sequences become U+FFFD).
void AppendUTF8AsUTF16LE(std::string_view utf8, std::string& out);
// Number of UTF-16 units of the first codePoints code points of a UTF-8 text.
size_t UTF16UnitsOfCodePoints(std::string_view utf8, size_t codePoints);

class TsSpreadBIFF8Writer : public TsSpreadBIFFWriter {
 public:
  explicit TsSpreadBIFF8Writer(TsWorkbook* workbook);
  ~TsSpreadBIFF8Writer() override;

  void AfterConstruction() override;
  void WriteToStream(TStream& stream, TsStreamParams params) override;

  // As the base, through a hash set: thousands of formats stay linear.

  // The extern lists of print ranges, print titles and 3D references; once per writer.
  void CollectExternData();

  // The functions the formulas call that neither the engine nor the format's function list
  // has: each gets a NAME record flagged as function, numbered from 1.
  void CollectFunctionNames();

  // The whole record stream, globals first (tests and tools).
  std::string WriteWorkbookStream();

 protected:
  struct SharedEntry;

  std::vector<std::string> FFunctionNames;
  absl::flat_hash_map<std::string, int32_t> FFunctionNameIndex;

  uint16_t CellFormatToXFIndex(int32_t formatIndex) const override {
    return static_cast<uint16_t>(formatIndex + 15);
  }
  uint16_t GetPrintOptions(const TsWorksheet* sheet) const override;
  void PopulatePalette(TsWorkbook* workbook) override;

  // Globals
  void WriteBOF(uint16_t type);
  void WriteFont(const TsFont* font);
  void WriteFormat(const std::string& formatString, int32_t index) override;
  void WriteXF(const TsCellFormat* format, int kind) override;
  size_t WriteBoundsheet(const TsWorksheet* sheet);  // returns the offset field's position
  void WriteSupBook();
  void WriteExternSheetList();
  void WriteDefinedNames();
  void WriteFunctionNames();
  int32_t FunctionNameIndex(const std::string& name) const override;
  // The workbook's defined names, the first NAME records.
  void WriteWorkbookNames();
  // One NAME record of a name of the workbook or a table's.
  void WriteNameRecord(const TsDefinedName& n);
  size_t WriteRPNNameIndex(uint16_t index) override;
  bool WriteBuiltinName(int32_t sheetIndex, uint8_t code, const std::string& tokens,
                        bool hidden = false);
  void WriteSST();
  size_t WriteString8BitLen(const std::string& text) override;
  size_t WriteString16BitLen(const std::string& text) override;
  void WriteGlobals(std::vector<size_t>& boundsheetFields);

  // Shared strings
  void CollectSharedStrings();
  // The SST index of a text of 256 or more bytes; adds it in virtual mode.
  uint32_t SharedStringIndex(const std::string& text, const TsRichTextParams& runs);

  // Sheets
  void WriteSheet(TsWorksheet* sheet);
  void WriteIndex();
  void WriteDimensions(TsWorksheet* sheet);
  void WriteWindow2(const TsWorksheet* sheet);
  void WriteHyperlinks(const TsWorksheet* sheet);
  void WriteStyleRanges(TStream& stream, TsWorksheet* sheet);
  void WriteHyperlink(const TsWorksheet* sheet, const TsHyperlink& link);
  void WriteMergedCells(const TsWorksheet* sheet);
  void WriteSheetExt(const TsWorksheet* sheet);
  // A macro project read from a file of this format goes back beside the workbook stream.
  bool MacrosWritten() const;
  void WriteCodeName(const std::string& name);
  // CONDFMT and CF records of the rules BIFF8 holds (biff8_conditional_formats.cpp).
  void WriteConditionalFormats(const TsWorksheet* sheet);
  // Whether a rule needs a CF12 record (a kind CF cannot hold).
  static bool NeedsCF12(const TsCFRule& r);
  // A CF12 record's data after its header; false when the rule cannot go (formula turns a
  // formula's text into tokens).
  bool AppendCF12Rule(TBIFFBuffer& b, const TsCFRule& r, uint16_t priority,
                      const std::function<bool(const std::string&, std::string&)>& formula,
                      bool& numFmtDropped);
  // A CF record's data; numFmtDropped is set when the number format could not go.
  std::string CFRecordBody(uint8_t type, uint8_t op, const std::string& f1, const std::string& f2,
                           const TsDiffFormat& d, bool& numFmtDropped);
  // DVAL and the DV records of the sheet's data validations (biff8_validation_writer.cpp).
  void WriteDataValidations(const TsWorksheet* sheet);
  // The sheet's comments: drawing, objects, texts, then the NOTE records.
  void WriteSheetComments(const TsWorksheet* sheet);
  void WriteNoteText(const std::string& text, const TsWorksheet* sheet);
  // The sheet's pictures as shapes (biff8_writer_pictures.cpp), their images in the blip store.
  void CollectSheetPictures(const TsWorksheet* sheet);
  // The blip of an embedded object, 1-based; 0 with the reason when the format cannot hold it.
  uint32_t BlipOfObject(int32_t index, std::string& why);
  // Ends a record of the drawing begun at rec, with CONTINUE records when it is too long.
  void EndDrawingRecord(size_t rec);
  void WriteHeaderFooter(const TsWorksheet* sheet, bool isHeader) override;
  void WriteLabel(TStream& stream, uint32_t row, uint32_t col, const std::string& value,
                  TCell* cell) override;
  void WriteComment(TStream& stream, TCell* cell) override;
  void WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  uint8_t KeptFormulaKind() const override { return kfBIFF8; }
  void WriteStringRecord(const std::string& text) override;

  // Formula operands, BIFF8 forms.
  size_t WriteRPNCellAddress(uint32_t row, uint32_t col, uint8_t flags) override;
  size_t WriteRPNCellOffset(int32_t rowOffset, int32_t colOffset, uint8_t flags) override;
  size_t WriteRPNCellRangeAddress(uint32_t row, uint32_t col, uint32_t row2, uint32_t col2,
                                  uint8_t flags) override;
  void AddExternal(const TsFormulaElement& e);
  bool WriteRPNExternalName(const TsFormulaElement& e) override;
  // DDE links of kept tokens: a book ("application\x03topic") with its items, each book one
  // extern sheet (its index ixti).
  struct TDDEBook {
    int32_t ExternSheet = -1;
    std::vector<std::string> Items;
  };
  void CollectLinkTokens();
  bool LinkTokens(const TsWorksheet::TsFileTokens& t, std::string* patched) override;
  void WriteDDEBook(const std::string& path, const TDDEBook& book);
  // The defined names of the book's document, as EXTERNNAME records after its SUPBOOK.
  void WriteExternalNames(const TsBIFF8ExternBook& b);
  uint16_t ExternalBookSize(const TsBIFF8ExternBook& b);
  void WriteExternalBook(const TsBIFF8ExternBook& b);
  void WriteExternalCachedCells(const TsBIFF8ExternBook& b);
  uint16_t WriteRPNSheetIndex(const std::string& documentName, int32_t sheet1,
                              int32_t sheet2) override;

  // Text in UTF-16LE in the reused scratch buffer, line endings normalised, cut to maxUnits
  // (never inside a surrogate pair); returns the unit count, sets cut when it was longer.
  size_t ToUTF16(std::string_view utf8, size_t maxUnits, bool& cut);

  // State
  bool FVirtual = false;
  std::unique_ptr<TStringHashList> FSharedStrings;          // normal mode: index = hash rank
  absl::flat_hash_map<std::string, uint32_t> FFirstUseIndex;  // virtual mode: key -> index
  std::vector<std::string> FFirstUseKeys;                   // virtual mode: keys by index
  uint32_t FSharedStringTotal = 0;
  std::unique_ptr<TsBIFF8ExternBookList> FExternBooks;
  std::unique_ptr<TsBIFF8ExternSheetList> FExternSheets;
  bool FExternCollected = false;
  bool FExternSheetsFull = false;  // a sheet range was refused: too many entries
  absl::flat_hash_map<std::string, TDDEBook> FDDEBooks;  // by "application\x03topic"
  std::string FUtf16;                      // scratch
  std::vector<TOfficeArtDrawing> FDrawings;  // the sheets' drawings, for the drawing group
  std::vector<const TsComment*> FNotes;      // scratch: the comments of the sheet being written
  std::vector<TOfficeArtPicture> FPictures;  // scratch: the pictures of the sheet being written
  std::vector<TOfficeArtBlipOut> FBlipStore;  // the images the sheets' pictures show
  std::vector<int64_t> FObjectBlips;          // by embedded object: its blip, 0 not yet, -1 none
  std::vector<std::string> FObjectWhy;        // by embedded object: why it has no blip
  uint64_t FBlipStoreBytes = 0;
  TsWorksheet* FSheet = nullptr;
};

}  // namespace orla
