// The BIFF2 writer: the first worksheet of a workbook as a bare record stream.
//
// Records go into the common buffer (FORMULA sizes are patched there) and reach the target
// stream in one write at the end. Texts are 8-bit in the code page (cp1252) with a one-byte
// length; cell formats are XF records reached through three attribute bytes per cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orla/formats/biff/common/biff_writer.h"

namespace orla {

class TsSpreadBIFF2Writer : public TsSpreadBIFFWriter {
 public:
  explicit TsSpreadBIFF2Writer(TsWorkbook* workbook);
  ~TsSpreadBIFF2Writer() override;

  void WriteToStream(TStream& stream, TsStreamParams params) override;

  void WriteRPNFormula(TStream& stream, uint32_t row, uint32_t col, const TsRPNFormula& formula,
                       TCell* cell) override;

 protected:
  using TAttributes = std::array<uint8_t, 3>;

  void AddBuiltinNumFormats() override;
  bool FunctionSupported(int32_t excelCode, const std::string& name) const override;
  void PopulatePalette(TsWorkbook* workbook) override;

  // The records of one file, in order, into the buffer.
  void WriteSheetRecords(TsWorksheet* sheet, TStream& stream);

  // Attribute bytes of the cell records (with the number format) and of FORMULA and ROW
  // (font only), for a workbook cell format and its XF.
  TAttributes GetCellAttributes(int32_t formatIndex, uint16_t xf);
  TAttributes GetFormulaAttributes(int32_t formatIndex, uint16_t xf);
  // Number-format position (0..63) and file font index of a cell format.
  void GetFormatAndFontIndex(const TsCellFormat* format, uint8_t& numFormat, uint16_t& font);
  // The XF of a cell, with an IXFE record first when it is 63 or more.
  uint16_t BeginCell(const TCell* cell);
  // row and col within the limits.
  bool InLimits(uint32_t row, uint32_t col) const {
    return row < FLimitations.MaxRowCount && col < FLimitations.MaxColCount;
  }
  void WriteCellHead(uint16_t id, uint16_t size, uint32_t row, uint32_t col,
                     const TAttributes& attr);
  // A cell text in the code page with at most 255 bytes; substitutions and cuts are logged
  // with the cell's address.
  const std::string& CellText(const std::string& utf8, uint32_t row, uint32_t col);

  // Cells
  void WriteBlank(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteBoolErr(uint32_t row, uint32_t col, const TCell* cell, uint8_t value,
                    bool isError) override;
  void WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value,
                   TCell* cell) override;
  void WriteLabel(TStream& stream, uint32_t row, uint32_t col, const std::string& value,
                  TCell* cell) override;
  void WriteStringRecord(const std::string& text) override;
  void WriteIXFE(uint16_t xf);

  // Formats and fonts
  void WriteFonts();
  void WriteFont(int32_t index);
  void WriteFormatCount();
  void WriteFormat(const std::string& formatString, int32_t index) override;
  void WriteXF(const TsCellFormat* format, int kind) override;
  // Text for FONT and FORMAT: in the code page, cut to 255 bytes with one log line per save.
  std::string ShortText(const std::string& utf8);

  // Sheet
  void WriteBOF();
  void WriteDefaultRowHeight(const TsWorksheet* sheet);
  void WritePassword(const TsWorksheet* sheet);
  void WriteColWidths(const TsWorksheet* sheet);
  void WriteColWidth(const TsWorksheet* sheet, const TCol& record);
  void WriteDimensions(TsWorksheet* sheet);
  void WriteColumnDefaults(const TsWorksheet* sheet);
  void WriteColumnDefault(uint32_t firstCol, uint32_t lastCol, int32_t formatIndex);
  void WriteRow(const TsWorksheet* sheet, uint32_t row, uint32_t firstCol, uint32_t lastCol,
                const TRow* record) override;
  void WriteWindow1() override;
  void WriteWindow2(const TsWorksheet* sheet);

  // Token operands, BIFF2 forms.
  size_t WriteRPNFunc(uint16_t code) override;
  size_t WriteRPNTokenArraySize(uint16_t size) override;
  size_t RPNMemFuncSizeBytes() const override { return 1; }
  bool WritesArrayFormulas() const override { return false; }
  void PatchRPNTokenArraySize(size_t offset, uint16_t size) override;

  int32_t FSheetIndex = 0;
  // Workbook number format -> position in the writer's list (0 when not there).
  std::vector<int32_t> FNumFormatPos;
  std::vector<bool> FNumFormatLogged;
  bool FShortTextLogged = false;
  bool FFontIndexLogged = false;
  std::string FText;  // scratch of CellText
};

}  // namespace orla
