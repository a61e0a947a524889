// The CSV format: one delimited text file read into a new worksheet, fields typed as numbers,
// dates, Booleans or text; one worksheet written as delimited text. The dialect, encoding,
// Boolean words and number formatting come from the process-wide CSVParams().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orla/io/csv_document.h"
#include "orla/model/typed_text.h"
#include "orla/io/reader_writer.h"
#include "orla/base/format_settings.h"

namespace orla {

struct TsCSVParams {
  int32_t SheetIndex = 0;         // writer: sheet to write; out of range means sheet 0
  uint32_t LineEnding = 0;        // 0 and 3: LF; 1: CR LF; 2: CR; other codes: none
  // The comma, as other programs expect of a .csv; ';' and TAB are the usual others. A field
  // holding the delimiter, the quote or a line break is quoted, quotes doubled.
  char Delimiter = ',';
  char QuoteChar = '"';
  std::string Encoding;           // '' lets the reader guess and the writer use "utf8"
  // Writer: a byte-order mark first (UTF-8 and UTF-16 only); off, as most readers of CSV
  // take a UTF-8 mark for part of the first field.
  bool WriteBOM = false;
  // Writer ("csv-safe"): a field starting with = + - @ TAB or CR is written with a leading
  // "'", so a program opening the file does not run it as a formula: a text, a number's shown
  // text (other than the minus sign of a negative number), a formula's result, an error, a
  // Boolean's text. The reader takes the apostrophe off again. Writing with WriteFormulas too
  // raises an error.
  bool SafeText = false;
  // Writer: a formula cell as "=" and its formula (never prefixed); off writes its value.
  bool WriteFormulas = false;
  // Writer: every non-empty field quoted, not only those that need it.
  bool QuoteAll = false;
  // Writer: the stored values rather than the shown text: numbers in their shortest exact
  // form with a '.', dates and times as ISO 8601 ("2024-03-01", "13:30:00",
  // "2024-03-01T13:30:00"), Booleans and errors as usual.
  bool WriteValues = false;
  // Reader: false stores every field as text; true reads numbers, Booleans, dates, times,
  // percentages and currency amounts (the writer's own shown text among them) as values with
  // a matching number format.
  bool DetectContentType = true;
  // Reader: the delimiter is guessed among ',' ';' TAB '|' from how often each occurs outside
  // quotes in each of the first lines: the one with the same count on the most lines, then
  // the one more frequent; a tie keeps the configured one (never for the clipboard).
  bool GuessDelimiter = true;
  std::string NumberFormat;       // writer: a pattern such as "%.2f" for number cells
  bool AutoDetectNumberFormat = true;  // stored only
  std::string TrueText = "TRUE";
  std::string FalseText = "FALSE";
  TFormatSettings FormatSettings;  // undefined fields are taken from the workbook
};

// The process-wide parameters; their FormatSettings start with every field undefined.
TsCSVParams& CSVParams();

// The line-ending string of a TsCSVParams code.
std::string CSVLineEnding(uint32_t code);

class TsCSVReader : public TsCustomSpreadReader {
 public:
  explicit TsCSVReader(TsWorkbook* workbook);

  // Refuses ZIP packages, compound documents, BIFF record streams and, unless it is UTF-16,
  // data whose first 64 KB hold more than two control bytes and more than 1 % (NUL among
  // them; TAB, line breaks and ESC not), so content detection never takes a binary file for text while text with a
  // stray NUL is read. The reader turns a NUL byte into U+FFFD.
  static bool CheckFileFormat(TStream& stream);

  // The sheet is named after the file's stem (made a valid sheet name).
  void ReadFromFile(const std::string& fileName, const std::string& password,
                    TsStreamParams params) override;
  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;
  void ReadFromStrings(const TsStringList& strings, TsStreamParams params) override;

 protected:
  void ReadBlank(TStream&) override {}
  void ReadFormula(TStream&) override {}
  void ReadLabel(TStream&) override {}
  void ReadNumber(TStream&) override {}

 private:
  // Reads the file's bytes; release frees where they lie once a decoded copy replaces them.
  void ReadData(std::string_view data, const std::function<void()>& release, TsStreamParams params);
  // Without guessDelimiter (clipboard text) the configured delimiter is used as it is.
  void ReadText(std::string_view utf8, bool guessDelimiter);
  // A field of the row being read. Most fields need no number format and are typed in
  // place; the others keep their whole typed value in FRowFormatted.
  struct TRowField {
    double Number;          // Number and DateTime; a Boolean as 1 or 0
    std::string_view Text;  // Text
    TsTypedKind Kind;
    int32_t Formatted;      // index into FRowFormatted, -1 for none
  };
  void TypeField(std::string_view text, TRowField& field);
  void PutValue(TCell* cell, const TRowField& field);

  std::string FWorksheetName = "Sheet1";
  TFormatSettings FFormatSettings;
  // This read's parameters, looked up once.
  bool FDetectContentType = true;
  std::string_view FTrueText, FFalseText;
  // The row being read: its fields' columns and typed values.
  std::vector<uint32_t> FRowCols;
  std::vector<TRowField> FRowValues;
  std::vector<TsTypedValue> FRowFormatted;
  // Texts that do not lie in the source (unquoted fields) are copied into FRowText: the value's
  // index and the text's offset there.
  std::string FRowText;
  std::vector<std::pair<size_t, size_t>> FRowCopied;
  // Short texts stored lately, by a hash of their bytes: a text seen again takes the entry
  // the first one interned, without hashing it the workbook's way. Valid for one read, in
  // which the new sheet's cells only gain texts, so no entry a slot names is freed.
  struct TTextMemo {
    uint64_t Head = 0, Tail = 0;  // the text's bytes, zero-padded
    uint32_t Size = 0;            // 0: the slot is unused
    uint32_t Id = 0;
  };
  static constexpr size_t kTextMemoSize = 1024;
  std::unique_ptr<TTextMemo[]> FTextMemo;
  void PutText(TCell* cell, std::string_view text);
  // Formats given lately: the cell's format, the number format asked for, the result.
  struct TFormatMemo {
    int32_t Base;
    TsNumberFormat Kind;
    std::string Code;
    int32_t Result;
  };
  static constexpr size_t kFormatMemoSize = 8;
  std::vector<TFormatMemo> FFormatMemo;
  size_t FFormatMemoNext = 0;
};

class TsCSVWriter : public TsCustomSpreadWriter {
 public:
  explicit TsCSVWriter(TsWorkbook* workbook);

  // The text goes to the file slice by slice as it is made, never whole in memory.
  void WriteToFile(const std::string& fileName, bool overwrite, TsStreamParams params) override;
  void WriteToStream(TStream& stream, TsStreamParams params) override;
  void WriteToStrings(TsStringList& strings, TsStreamParams params) override;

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
  void WriteSheet(TStream& stream, TsWorksheet* sheet);
  void AppendField(std::string_view field, bool negativeNumber = false);

  std::unique_ptr<TCSVBuilder> FCSVBuilder;
  std::string FEncoding;
  TFormatSettings FFormatSettings;
  bool FClipboardMode = false;
  std::string FSafeText;  // a field with its apostrophe, reused between cells
};

// Formats one number with a pattern such as "%.2f", "%10.3e", "%n" or "Total: %g"; the pattern
// is interpreted here, never handed to a printf-like routine. Conversions: d, f, e, g, n
// (fixed with thousand separators), m (currency); "%%" is a percent sign. False for a pattern
// without exactly one conversion or with an unknown one.
bool FormatNumberPattern(std::string_view pattern, double value, const TFormatSettings& settings,
                         std::string& out);

// A file stem made a valid worksheet name: the characters * / : ? [ \ ] replaced by "_", at
// most 31 characters, "Sheet1" when nothing is left.
std::string CSVSheetNameFromFileName(const std::string& fileName);

}  // namespace orla
