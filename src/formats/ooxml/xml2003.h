// XML Spreadsheet 2003 documents (.xml; format id 3). The writer sends the document straight
// into the destination stream through a 64 KiB text buffer: styles from the cell-format list,
// then one worksheet after the other, each row walking only the cells it has. The reader
// streams the document (xml2003_reader.cpp): expat reads it, and the rows of the tables, nearly
// all of its bytes, go through a scanner of their few element forms that hands anything else
// back to expat.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "orla/io/reader_writer.h"

namespace orla {

class TXml2003Parser;

// The A1 text of formula text in R1C1 notation written in the cell (baseRow, baseCol).
std::string R1C1FormulaToA1(std::string_view text, uint32_t baseRow, uint32_t baseCol);

class TsSpreadExcelXMLReader : public TsCustomSpreadReader {
 public:
  explicit TsSpreadExcelXMLReader(TsWorkbook* workbook);
  ~TsSpreadExcelXMLReader() override;
  // The document starts with the processing instruction of the format or a Workbook root in
  // its namespace (the position is kept).
  static bool CheckFileFormat(TStream& stream);
  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;
  // Rows are read by the reader's own scanner unless this is off, when expat reads the whole
  // document (for comparing the two; on by default, for the whole process).
  static void UseRowScanner(bool on);

 private:
  friend class TXml2003Parser;

// The A1 text of formula text in R1C1 notation written in the cell (baseRow, baseCol).
std::string R1C1FormulaToA1(std::string_view text, uint32_t baseRow, uint32_t baseCol);
};

class TsSpreadExcelXMLWriter : public TsCustomSpreadWriter {
 public:
  explicit TsSpreadExcelXMLWriter(TsWorkbook* workbook);
  void WriteToStream(TStream& stream, TsStreamParams params) override;
  // Formula cells go by their result; one without a result keeps its formula.
  void WriteCellToStream(TStream& stream, TCell* cell) override;

 protected:
  void WriteBlank(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteBool(TStream& stream, uint32_t row, uint32_t col, bool value, TCell* cell) override;
  void WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value, TCell* cell) override;
  void WriteError(TStream& stream, uint32_t row, uint32_t col, TsErrorValue value,
                  TCell* cell) override;
  void WriteLabel(TStream& stream, uint32_t row, uint32_t col, const std::string& value,
                  TCell* cell) override;
  void WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value, TCell* cell) override;

 private:
  void Flush();
  void FlushIfFull();
  void WriteStyles();
  void WriteDocumentProperties();
  void WriteStyle(int32_t index);
  void WriteWorksheet(TsWorksheet* sheet);
  void WriteTable(TsWorksheet* sheet);
  void WriteWorksheetOptions(TsWorksheet* sheet);
  void WritePanes(const TsWorksheet* sheet, int activePane);
  // <Names> with a NamedRange per defined name of the scope (-1: the workbook's), if any.
  void WriteNames(int32_t scope, const char* indent);
  // "<Cell" and the attributes every cell writer shares; the comment text goes to FComment.
  void CellStart(uint32_t row, uint32_t col, const TCell* cell, bool withFormula);
  // A cell with its data on a line of its own (numbers, date/times, errors, texts).
  void CellWithData(uint32_t row, uint32_t col, const TCell* cell, std::string_view type,
                    std::string_view data);
  // Every model text passes here on its way into the document, repaired (RepairText) and
  // escaped; false when characters were replaced.
  static bool AppendText(std::string& out, std::string_view text, bool lineEnds = false);
  // The text in out with invalid UTF-8 as U+FFFD, control characters as U+2395 and the two
  // code points XML forbids outright (U+FFFE, U+FFFF) as U+FFFD, so that the document always
  // parses; false when something was replaced.
  static bool RepairText(std::string_view text, std::string& out);
  // The escaper of rich-text pieces: repaired, escaped, line ends as character references.
  static void EscapeRun(std::string& out, std::string_view text);

  TStream* FStream = nullptr;
  std::string FOut;      // flushed to FStream every 64 KiB
  std::string FComment;  // the comment element of the cell being written
  uint32_t FLastRow = 0, FLastCol = 0;  // of the sheet being written, clipped to the limits
};

}  // namespace orla
