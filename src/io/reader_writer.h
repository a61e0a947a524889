// Base classes of every file format's reader and writer: construction for one workbook, the
// content check, the file / stream / string-list entry points, a format's limits, and the walk
// that hands a writer one cell at a time.
//
// A format derives its reader from TsCustomSpreadReader and its writer from
// TsCustomSpreadWriter, overrides what its format needs (ReadFromStream or ReadFromStrings,
// WriteToStream or WriteToStrings, the per-type write operations), gives its reader a static
// CheckFileFormat when it recognises its files by content, and registers both classes with
// the format registry (io/registry.h) through SpreadReaderClass<R>() / SpreadWriterClass<W>().
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orla/base/streams.h"
#include "orla/model/types.h"

namespace orla {

class TsCells;

// An operation a format does not implement was called.
class EAbstractError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// What every reader raises for an encrypted file (an .xlsx in a compound file, an .xls with a
// password record), whatever the encryption.
inline constexpr std::string_view kEncryptedFileMessage =
    "The file is encrypted and needs a password: reading encrypted workbooks is not supported.";
// What every reader raises for a file of no bytes (not an empty workbook).
inline constexpr std::string_view kEmptyFileMessage = "The file is empty.";

// Lines of a text document.
using TsStringList = std::vector<std::string>;
// Splits at CR LF, CR or LF; a final line break does not start an empty line.
TsStringList SplitLines(std::string_view text);
// Every line followed by LF.
std::string JoinLines(const TsStringList& lines);

struct TsSpreadsheetFormatLimitations {
  uint32_t MaxRowCount = 65536;
  uint32_t MaxColCount = 256;
  uint32_t MaxPaletteSize = 2147483647;
  uint32_t MaxSheetNameLength = 2147483647;
  uint32_t MaxCharsInTextCell = 0;  // 0: not limited
};

class TsBasicSpreadReaderWriter {
 public:
  explicit TsBasicSpreadReaderWriter(TsWorkbook* workbook) : FWorkbook(workbook) {}
  virtual ~TsBasicSpreadReaderWriter() = default;
  TsBasicSpreadReaderWriter(const TsBasicSpreadReaderWriter&) = delete;
  TsBasicSpreadReaderWriter& operator=(const TsBasicSpreadReaderWriter&) = delete;

  // Runs once right after construction, through the class factories of the registry: the
  // place for work that must reach a format's overrides (constructors cannot).
  virtual void AfterConstruction() {}

  void GetLimitations(TsSpreadsheetFormatLimitations& out) const { out = FLimitations; }
  const TsSpreadsheetFormatLimitations& Limitations() const { return FLimitations; }
  TsWorkbook* Workbook() const { return FWorkbook; }

 protected:
  // The workbook's option set (empty without a workbook).
  TsWorkbookOptions WorkbookOptions() const;

  TsWorkbook* FWorkbook;
  TsWorksheet* FWorksheet = nullptr;  // the sheet a format is working on
  TsSpreadsheetFormatLimitations FLimitations;
};

class TsBasicSpreadReader : public TsBasicSpreadReaderWriter {
 public:
  using TsBasicSpreadReaderWriter::TsBasicSpreadReaderWriter;
  virtual void ReadFromFile(const std::string& fileName, const std::string& password,
                            TsStreamParams params) = 0;
  virtual void ReadFromStream(TStream& stream, const std::string& password,
                              TsStreamParams params) = 0;
  virtual void ReadFromStrings(const TsStringList& strings, TsStreamParams params) = 0;
};

class TsBasicSpreadWriter : public TsBasicSpreadReaderWriter {
 public:
  using TsBasicSpreadReaderWriter::TsBasicSpreadReaderWriter;
  // Logs rows and columns beyond the format's limits (the save goes on) and raises for a
  // sheet name longer than the format allows.
  virtual void CheckLimitations();
  virtual void WriteToFile(const std::string& fileName, bool overwrite, TsStreamParams params) = 0;
  virtual void WriteToStream(TStream& stream, TsStreamParams params) = 0;
  virtual void WriteToStrings(TsStringList& strings, TsStreamParams params) = 0;
};

// The largest sheet any reader fills: the limits of the common formats. What a file places
// beyond them is skipped (one line in the error log per sheet), so that a short hostile file
// cannot ask for billions of cells.
inline constexpr uint32_t kReadMaxRows = 1048576;
inline constexpr uint32_t kReadMaxCols = 16384;

class TsCustomSpreadReader : public TsBasicSpreadReader {
 public:
  explicit TsCustomSpreadReader(TsWorkbook* workbook);
  ~TsCustomSpreadReader() override;

  void AfterConstruction() override { AddBuiltinNumFormats(); }

  // True unless the stream begins with the ZIP signature "PK" 03 04; the position is kept.
  // Formats with their own signatures hide this with their own static CheckFileFormat.
  static bool CheckFileFormat(TStream& stream);
  // True here; compound-file formats look for their stream.
  static bool CheckStreamContent(TStream& stream);

  // Opens the file by the workbook's stream options and reads it through ReadFromStream.
  void ReadFromFile(const std::string& fileName, const std::string& password,
                    TsStreamParams params) override;
  // Text formats: the stream's bytes split into lines, then ReadFromStrings.
  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;
  // Raises "Tried to read a spreadsheet using an unsupported format".
  void ReadFromStrings(const TsStringList& strings, TsStreamParams params) override;

  // Collapse column / row records that only repeat a common size (called by readers after a
  // sheet is read).
  void FixCols(TsWorksheet* sheet);
  void FixRows(TsWorksheet* sheet);

 protected:
  virtual void AddBuiltinNumFormats() {}
  // Record-based formats.
  virtual void ReadBlank(TStream& stream);
  virtual void ReadBool(TStream& stream);
  virtual void ReadFormula(TStream& stream);
  virtual void ReadLabel(TStream& stream);
  virtual void ReadNumber(TStream& stream);
  // The whole file as a stream: a file stream, a buffered stream or a copy in memory, by the
  // workbook's stream options.
  std::unique_ptr<TStream> OpenFileForReading(const std::string& fileName);
  // Virtual mode: the workbook's option is set and it has a read-cell handler.
  bool WorkbookIsVirtual() const;
  // The path of every cell a reader creates. True inside the sheet limits; beyond them false,
  // and the first time for a sheet the line "Cells outside the sheet limits were skipped in
  // sheet "<name>"." in the error log.
  bool CellInSheetLimits(TsWorksheet* sheet, uint64_t row, uint64_t col);
  // A fresh cell (the sheet's AddCell: the caller knows the position is free) or the cell
  // there (GetCell); nullptr beyond the sheet limits.
  TCell* AddReadCell(TsWorksheet* sheet, uint64_t row, uint64_t col);
  TCell* GetReadCell(TsWorksheet* sheet, uint64_t row, uint64_t col);
  // The text cut to kMaxCellTextChars characters; the first cut of a sheet logs "Texts longer
  // than 32767 characters were cut in sheet "<name>".".
  std::string_view CapCellText(TsWorksheet* sheet, std::string_view text);

  std::vector<TsCellFormat> FCellFormatList;     // the file's cell formats, for formats that need them
  std::vector<std::unique_ptr<TsFont>> FFontList;  // the file's fonts
  bool FIsVirtualMode = false;  // cells go to the workbook's read handler, not into sheets
  TsStringList FNumFormatList;  // the file's number-format strings

 private:
  std::vector<const TsWorksheet*> FLimitLogged;  // sheets whose skipped cells were logged
  std::vector<const TsWorksheet*> FCutLogged;    // sheets whose cut texts were logged
};

class TsCustomSpreadWriter : public TsBasicSpreadWriter {
 public:
  explicit TsCustomSpreadWriter(TsWorkbook* workbook) : TsBasicSpreadWriter(workbook) {}

  void AfterConstruction() override { AddBuiltinNumFormats(); }

  // Replaces fileName only once the whole document is written and on the disk: the data go to
  // a new temporary file next to it, which is synced and renamed over the target. A failing
  // writer leaves an existing file untouched.
  void WriteToFile(const std::string& fileName, bool overwrite, TsStreamParams params) override;
  // Text formats: WriteToStrings, then the lines joined into the stream.
  void WriteToStream(TStream& stream, TsStreamParams params) override;
  // Raises "Tried to write a spreadsheet using an unsupported format".
  void WriteToStrings(TsStringList& strings, TsStreamParams params) override;

  // The sheet's used range clipped to the format's limits.
  virtual void GetSheetDimensions(TsWorksheet* sheet, uint32_t& firstRow, uint32_t& lastRow,
                                  uint32_t& firstCol, uint32_t& lastCol);
  // Appends the workbook's number-format strings missing from FNumFormatList (ASCII case
  // ignored); list indexes are the ids a format writes.
  virtual void ListAllNumFormats();
  // After ListAllNumFormats: the id of each of the workbook's number formats (0 where none).
  // A listed text matches as written (ASCII case ignored) or in the form the workbook stores
  // it in ("d-mmm-yy" is kept as D"-"MMM"-"YY).
  std::vector<int32_t> NumFormatIdsOfWorkbook() const;
  // Dispatches one cell to the write operation of its content type, then its comment. A
  // formula kept as read (TsKeptFormulaKind) of a kind the format does not write back goes as
  // its value (the workbook's save logs it).
  virtual void WriteCellToStream(TStream& stream, TCell* cell);
  // The kind of kept formulas the format writes back as read; kfNone (0) by default.
  virtual uint8_t KeptFormulaKind() const { return 0; }
  // A formula cell written as its value: its formula is kept as read for another format.
  bool WritesAsValue(const TCell* cell) const;
  // Every cell of the store, by row, then column.
  void WriteCellsToStream(TStream& stream, const TsCells& cells);

  const TsStringList& NumFormatList() const { return FNumFormatList; }

 protected:
  virtual void AddBuiltinNumFormats() {}
  virtual void WriteBlank(TStream& stream, uint32_t row, uint32_t col, TCell* cell);
  virtual void WriteBool(TStream& stream, uint32_t row, uint32_t col, bool value, TCell* cell);
  virtual void WriteComment(TStream& stream, TCell* cell);
  virtual void WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value, TCell* cell);
  virtual void WriteError(TStream& stream, uint32_t row, uint32_t col, TsErrorValue value,
                          TCell* cell);
  virtual void WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell);
  virtual void WriteLabel(TStream& stream, uint32_t row, uint32_t col, const std::string& value,
                          TCell* cell);
  virtual void WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value, TCell* cell);
  bool CellHasComment(const TCell* cell) const;
  // A format text as the workbook stores it, in lower case.
  std::string StoredNumFormatKey(const std::string& format) const;

  TsStringList FNumFormatList;
};

// Content checks of the text formats (the stream's position is kept).
// The start of a ZIP package, a compound document or a BIFF record stream.
bool HasBinarySignature(std::string_view head);
// The XML spreadsheet formats with readers of their own, told by the start of the document:
// XML Spreadsheet 2003 (its "mso-application" processing instruction, or a Workbook root in its
// namespace) and flat OpenDocument (an office:document root in the office namespace). UTF-8
// and UTF-16 with a byte-order mark are looked at.
enum TsXMLSpreadsheetKind : uint8_t { xskNone, xskExcel2003, xskFlatOpenDocument };
TsXMLSpreadsheetKind XMLSpreadsheetKindOf(std::string_view head);
// The same for the first 64 KiB of a stream (the position is kept).
TsXMLSpreadsheetKind StreamXMLSpreadsheetKind(TStream& stream);
// A binary signature or an XML spreadsheet at the start (documents the text formats leave to
// their own readers), or a NUL byte anywhere in data that is not UTF-16.
bool StreamLooksBinary(TStream& stream);
// True when the ASCII text (given in lower case) occurs in the stream, ASCII case ignored.
bool StreamContainsNoCase(TStream& stream, std::string_view lowerText);

// The longest text a reader stores in one cell, in characters (the common formats' limit).
inline constexpr size_t kMaxCellTextChars = 32767;
// The text cut after kMaxCellTextChars code points (never inside one); false when it was
// not longer.
bool CutCellText(std::string_view& text);

// Readers that fill fresh cells themselves: gives the cell a number format of that kind and
// code, shared through the workbook's number-format and cell-format lists.
void SetCellNumberFormat(TsWorkbook* workbook, TCell* cell, TsNumberFormat kind,
                         const std::string& code);

// Writes a file so that fileName is replaced only by a complete document: produce(stream)
// writes into a stream chosen by the options (file, buffered or memory) on a new temporary
// file in the target's directory; then the data are synced and the temporary file renamed
// over fileName. On any failure the temporary file is removed and fileName is untouched.
// Without overwrite an existing file raises EFCreateError "File "%s" already exists.".
template <class F>
void SaveFileAtomically(const std::string& fileName, bool overwrite, TsWorkbookOptions options,
                        F&& produce);

namespace detail {
struct TAtomicFile {
  TAtomicFile(const std::string& fileName, bool overwrite);
  ~TAtomicFile();  // removes the temporary file unless committed
  std::unique_ptr<TStream> OpenStream(TsWorkbookOptions options);
  void Commit(std::unique_ptr<TStream> stream);  // flush, fsync, rename
  std::string target, temp;
  int fd = -1;
  bool committed = false;
};
}  // namespace detail

template <class F>
void SaveFileAtomically(const std::string& fileName, bool overwrite, TsWorkbookOptions options,
                        F&& produce) {
  detail::TAtomicFile file(fileName, overwrite);
  std::unique_ptr<TStream> stream = file.OpenStream(options);
  produce(*stream);
  file.Commit(std::move(stream));
}

// Stream for a temporary part of a zipped format, chosen by the stream options: a file stream
// on a private temporary file (boFileStream), a TBufStream (boBufStream) or memory.
std::unique_ptr<TStream> CreateTempStream(TsWorkbookOptions options, const std::string& prefix);
std::unique_ptr<TStream> CreateTempStream(const TsWorkbook& workbook, const std::string& prefix);

}  // namespace orla
