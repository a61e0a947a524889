// The BIFF5 writer: a workbook as the record stream "Book" of a new compound file.
//
// Texts are 8-bit in the writer's code page; records hold at most 2080 data bytes. The globals
// come first, then one substream per sheet, whose start is patched into its BOUNDSHEET record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "orla/formats/biff/common/biff_writer.h"

namespace orla {

// Settings every BIFF5 writer starts from (process-wide).
struct TExcel5Settings {
  TDateMode DateMode = dm1900;
  std::string CodePage = "cp1252";
};
TExcel5Settings& Excel5Settings();

// The most rows the BIFF5 generation holds: readers of other programs refuse or cut files with
// rows past this one.
inline constexpr uint32_t kBiff5MaxRows = 16384;

class TsSpreadBIFF5Writer : public TsSpreadBIFFWriter {
 public:
  explicit TsSpreadBIFF5Writer(TsWorkbook* workbook);
  ~TsSpreadBIFF5Writer() override;

  void WriteToStream(TStream& stream, TsStreamParams params) override;

 protected:
  bool FunctionSupported(int32_t excelCode, const std::string& name) const override;
  void PopulatePalette(TsWorkbook* workbook) override;

  // The record stream into the buffer.
  void InternalWriteToStream();

  // Globals
  void WriteBOF(uint16_t version, uint16_t type);
  void WriteFonts();
  void WriteFont(const TsFont* font);
  void WriteFormat(const std::string& formatString, int32_t index) override;
  void WriteXF(const TsCellFormat* format, int kind) override;
  size_t WriteBoundSheet(const TsWorksheet* sheet);  // returns the offset field's position
  void WriteGlobalExternSheets();
  // The workbook's defined names, the first NAME records.
  void WriteWorkbookNames();
  // One NAME record of a name of the workbook or a table's.
  void WriteNameRecord(const TsDefinedName& n);
  void WriteDefinedName(TsWorksheet* sheet, char builtinName, int32_t externSheetIndex,
                        int32_t sheetIndex, int32_t kind) override;

  // Sheets
  void WriteSheet(TsWorksheet* sheet);
  void WriteIndex();
  void WriteLocalExternSheets(TsWorksheet* sheet);
  void WriteDimensions(TsWorksheet* sheet);
  void WriteWindow2(const TsWorksheet* sheet);
  void WriteLabel(TStream& stream, uint32_t row, uint32_t col, const std::string& value,
                  TCell* cell) override;
  void WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  uint8_t KeptFormulaKind() const override { return kfBIFF5; }
  void WriteStringRecord(const std::string& text) override;

  std::string ExternalSheetEntry(const TsFormulaElement& e) const override;
  uint16_t WriteRPNSheetIndex(const std::string& documentName, int32_t sheet1,
                              int32_t sheet2) override;

  // A cell text in the code page, cut to 255 bytes; one log line per cell for characters the
  // code page lacks and one for the cut.
  std::string CellTextBytes(std::string_view utf8, uint32_t row, uint32_t col);
  // A font name or format string in the code page, cut to 255 bytes with one log line.
  std::string ShortTextBytes(std::string_view utf8);

  // Kept calls of macro-sheet and add-in functions and DDE links (tokens kept as read, their
  // links in TsFileTokens::Next): the function NAMEs of the workbook, the extern sheets and
  // EXTERNNAMEs of the sheet being written, and the tokens numbered into them.
  void CollectFunctionNameLinks();
  void WriteFunctionNameLinks(size_t firstIndex);
  void CollectSheetLinks(TsWorksheet* sheet);
  bool LinkTokens(const TsWorksheet::TsFileTokens& t, std::string* patched) override;

  const TCell* FFormulaCell = nullptr;     // the cell whose STRING record follows
  // 'N' links in the order of their NAMEs, and each one's NAME index (1-based).
  std::vector<std::string> FFunctionLinks;
  std::map<std::string, uint16_t> FFunctionLinkIndex;
  // The sheet's 'D' and 'X' links by their extern sheet and name (kind, entry, NUL, name):
  // the entry's 1-based index in the sheet's list and the name's in the entry.
  std::map<std::string, std::pair<uint16_t, uint16_t>> FSheetLinks;
};

}  // namespace orla
