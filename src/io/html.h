// The HTML format: every table of a document read into a worksheet of its own (or the one table
// asked for), cells typed as numbers, dates, Booleans or rich text; a workbook written as one
// document with a style sheet and one table per written sheet, optionally with the clipboard
// header of the HTML clipboard format. Parameters come from the process-wide HTMLParams().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "orla/io/html_richtext.h"
#include "orla/io/html_utils.h"
#include "orla/io/reader_writer.h"
#include "orla/base/format_settings.h"

namespace orla {

struct TsHTMLParams {
  int32_t TableIndex = -1;          // reader: -1 every table, n the (n+1)-th table start tag
  int32_t SheetIndex = -1;          // writer: -1 the active sheet, 2147483647 every sheet
  bool ShowRowColHeaders = false;   // writer
  bool DetectContentType = true;    // reader: false stores every cell as text
  std::string NumberFormat;         // kept for callers; neither side uses it
  bool AutoDetectNumberFormat = true;
  std::string TrueText = "TRUE";
  std::string FalseText = "FALSE";
  TFormatSettings FormatSettings;  // reader: undefined fields are taken from the workbook
};

// The process-wide parameters; their FormatSettings start with every field undefined.
TsHTMLParams& HTMLParams();

// Sheet index that makes the writer write every sheet.
inline constexpr int32_t HTML_ALL_SHEETS = 2147483647;

class TsHTMLReader : public TsCustomSpreadReader, protected TsHTMLScanner {
 public:
  explicit TsHTMLReader(TsWorkbook* workbook);
  ~TsHTMLReader() override;

  // Content detection takes a page with a table start tag and no binary data.
  static bool CheckFileFormat(TStream& stream);

  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;
  void ReadFromStrings(const TsStringList& strings, TsStreamParams params) override;

  // Tables nested deeper than this are passed over (their cells are read by nobody); the
  // tables around them go on.
  static constexpr int kMaxTableDepth = 64;
  // At most this many tables of a page become sheets (adding a sheet checks its name against
  // every other one, so very many sheets would cost time that grows with their square).
  static constexpr int kMaxTables = 1000;
  // A span is at most this many rows or columns.
  static constexpr int32_t kMaxRowSpan = 1000;
  static constexpr int32_t kMaxColSpan = static_cast<int32_t>(kReadMaxCols);
  // Formatting runs of one cell, and fonts opened inside one another, are counted this far.
  static constexpr size_t kMaxRuns = kMaxCellTextChars;

 protected:
  void ReadBlank(TStream&) override {}
  void ReadFormula(TStream&) override {}
  void ReadLabel(TStream&) override {}
  void ReadNumber(TStream&) override {}

  void TagFoundHandler(std::string_view upperTag, std::string_view tag) override;
  void TextFoundHandler(std::string_view text) override;

 private:
  struct CellState;
  struct TableFrame;

  void ReadText(std::string_view text);
  void Finish();
  void StartTable(std::string_view tag);
  void EndTable();
  void StartCell(std::string_view upperTag, std::string_view tag);
  void EndCell();
  void InlineStart(std::string_view upperTag, std::string_view tag);
  void InlineEnd(std::string_view upperTag);
  void DetectEncoding();
  void SetEncoding(std::string_view encoding);
  void ReadCellAttributes(bool withSpan);
  void ReadFont(TsFont& font);
  void StoreCell(uint32_t row, uint32_t col);
  void WriteCellValue(TCell* cell);

  int32_t FontListIndex(const TsFont& font);
  int32_t FontListIndexOf(const TsFont& font);
  int32_t WorkbookFontIndex(int32_t listIndex);
  void PushFont();
  void RestoreFont(bool addRun);
  void AddRun();
  void AppendText(std::string_view text);
  void NoteCut();
  void ParseAttributes(std::string_view tag);
  bool CellIsOpen() const;
  bool Reading() const;

  TFormatSettings FFormatSettings;
  std::string FEncoding = "utf8";
  int32_t FTableCounter = -1;
  // Tables open around the current position, innermost last; a frame of a table that is not
  // read holds nothing but its place.
  std::vector<TableFrame> FTables;
  std::unique_ptr<CellState> FCell;  // the open cell of the innermost read table
  TsFont FCurrFont;
  std::vector<int32_t> FFontStack;  // indexes into FFontList
  TsHTMLAttrList FAttrList;
  absl::flat_hash_map<std::string, int32_t> FFontIndex;  // font key -> FFontList index
  std::vector<int32_t> FWorkbookFontOf;                  // FFontList index -> workbook font
  int32_t FLastFontIndex = -1;                           // the font list's last answer
  int FSheetsRead = 0;
  bool FDepthLogged = false;
  bool FCountLogged = false;
  bool FCutLogged = false;    // a cell's text or runs were cut
  bool FAttrsLogged = false;  // a tag's attributes were cut
  uint64_t FFontOverflow = 0;  // fonts opened beyond kMaxRuns that were not pushed
};

class TsHTMLWriter : public TsCustomSpreadWriter {
 public:
  explicit TsHTMLWriter(TsWorkbook* workbook);

  void WriteToStream(TStream& stream, TsStreamParams params) override;
  void WriteToStrings(TsStringList& strings, TsStreamParams params) override;

  // The CSS of one cell format, as in the style sheet (exposed for tests and the clipboard).
  std::string CellFormatAsCSS(const TsCellFormat& fmt) const;

 protected:
  void WriteBlank(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteBool(TStream& stream, uint32_t row, uint32_t col, bool value, TCell* cell) override;
  void WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value,
                     TCell* cell) override;
  void WriteError(TStream& stream, uint32_t row, uint32_t col, TsErrorValue value,
                  TCell* cell) override;
  void WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteLabel(TStream& stream, uint32_t row, uint32_t col, const std::string& value,
                  TCell* cell) override;
  void WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value,
                   TCell* cell) override;

 private:
  void WriteDocument(TStream& stream);
  void WriteStyles();
  void WriteBody(TStream& stream);
  void WriteWorksheet(TStream& stream, TsWorksheet* sheet);
  void Flush(TStream& stream);
  // The stream position the next byte of output will have.
  int64_t OutputPosition() const;
  std::string FontAsStyle(int32_t fontIndex) const;
  std::string BorderAsStyle(const TsCellFormat& fmt) const;
  std::string ColWidthAsAttr(int64_t col) const;
  std::string RowHeightAsAttr(uint32_t row) const;
  void CollectLinkTargets();
  const std::string* LinkTargetBookmark(const TCell* cell) const;
  void WriteDiv(const std::string& text);

  TFormatSettings FPointSettings;
  bool FClipboardMode = false;
  int64_t FStartHTML = 0, FEndHTML = 0, FStartFragment = 0, FEndFragment = 0;
  std::string FOut;  // output not yet handed to the stream
  TStream* FStream = nullptr;
  // Per sheet: position (RowColKey) of every cell an internal link points at -> its bookmark.
  std::vector<std::unordered_map<uint64_t, std::string>> FLinkTargets;
  bool FHasColRecords = false;
};

}  // namespace orla
