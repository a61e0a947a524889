// Helpers of the common BIFF tests: records built from bytes, and reader and writer subclasses
// that open the protected record readers and writers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/streams.h"
#include "formats/biff/common/biff_reader.h"
#include "formats/biff/common/biff_writer.h"
#include "model/workbook.h"

namespace orla::test {

inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}
inline std::string U16(uint16_t v) { return Bytes({v & 0xFF, v >> 8}); }
inline std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
inline std::string F64(double d) {
  std::string s(8, '\0');
  TBIFFBuffer b;
  b.F64(d);
  return b.Data();
}
// One record: header and data.
inline std::string Rec(uint16_t id, const std::string& data) {
  return U16(id) + U16(static_cast<uint16_t>(data.size())) + data;
}
inline std::string Hex(std::string_view s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(d[static_cast<uint8_t>(s[i]) >> 4]);
    out.push_back(d[static_cast<uint8_t>(s[i]) & 15]);
  }
  return out;
}

// The reader with its record readers opened; Feed runs the common sheet loop over records.
class TestBIFFReader : public TsSpreadBIFFReader {
 public:
  explicit TestBIFFReader(TsWorkbook* wb) : TsSpreadBIFFReader(wb) { AfterConstruction(); }
  void Feed(TsWorksheet* sheet, const std::string& records) {
    FWorksheet = sheet;
    data_ = records;
    TBIFFRecordStream rs(data_);
    ReadCommonSheetLoop(rs);
  }
  void FeedGlobals(const std::string& records) {
    data_ = records;
    TBIFFRecordStream rs(data_);
    TBIFFRecord rec;
    while (rs.Next(rec)) ReadCommonGlobalsRecord(rec);
  }
  std::vector<TsCellFormat>& CellFormats() { return FCellFormatList; }
  std::vector<std::unique_ptr<TsFont>>& Fonts() { return FFontList; }
  using TsSpreadBIFFReader::FindOrAddFont;
  using TsSpreadBIFFReader::FActivePane;
  using TsSpreadBIFFReader::FCodePage;
  using TsSpreadBIFFReader::FDateMode;
  using TsSpreadBIFFReader::FPendingNote;

 private:
  std::string data_;
};

// The writer with its record writers opened; labels are written as BIFF5 LABEL records.
class TestBIFFWriter : public TsSpreadBIFFWriter {
 public:
  explicit TestBIFFWriter(TsWorkbook* wb) : TsSpreadBIFFWriter(wb) { AfterConstruction(); }
  std::string Take() { return FBuffer.Take(); }
  const TsBIFFLinkLists& Links() const { return FLinkLists; }
  using TsSpreadBIFFWriter::BuildLinkListItem;
  using TsSpreadBIFFWriter::WriteVirtualCells;
  using TsSpreadBIFFWriter::FPalette;
  using TsSpreadBIFFWriter::WriteCellValue;
  using TsSpreadBIFFWriter::WriteCodePage;
  using TsSpreadBIFFWriter::WriteColInfo;
  using TsSpreadBIFFWriter::WriteComment;
  using TsSpreadBIFFWriter::WriteDefaultRowHeight;
  using TsSpreadBIFFWriter::WriteFormula;
  using TsSpreadBIFFWriter::WriteHeaderFooter;
  using TsSpreadBIFFWriter::WritePageSetup;
  using TsSpreadBIFFWriter::WritePalette;
  using TsSpreadBIFFWriter::WritePane;
  using TsSpreadBIFFWriter::WritePassword;
  using TsSpreadBIFFWriter::WriteRow;
  using TsSpreadBIFFWriter::CellFormatToXFIndex;

 protected:
  void WriteLabel(TStream&, uint32_t row, uint32_t col, const std::string& value,
                  TCell* cell) override {
    FBuffer.Header(INT_EXCEL_ID_LABEL, static_cast<uint16_t>(8 + value.size()));
    FBuffer.U16(static_cast<uint16_t>(row));
    FBuffer.U16(static_cast<uint16_t>(col));
    FBuffer.U16(CellFormatToXFIndex(cell ? cell->FormatIndex : 0));
    FBuffer.U16(static_cast<uint16_t>(value.size()));
    FBuffer.Bytes(value);
  }
};

// The operand forms of the 16-bit-row generation, sheet indexes stubbed as sheet numbers.
class TestBIFF8FormWriter : public TestBIFFWriter {
 public:
  using TestBIFFWriter::TestBIFFWriter;

 protected:
  size_t WriteRPNCellAddress(uint32_t row, uint32_t col, uint8_t flags) override {
    FBuffer.U16(static_cast<uint16_t>(row));
    FBuffer.U16(ColWord(col, flags & kBiffRelRow, flags & kBiffRelCol));
    return 4;
  }
  size_t WriteRPNCellRangeAddress(uint32_t row, uint32_t col, uint32_t row2, uint32_t col2,
                                  uint8_t flags) override {
    FBuffer.U16(static_cast<uint16_t>(row));
    FBuffer.U16(static_cast<uint16_t>(row2));
    FBuffer.U16(ColWord(col, flags & kBiffRelRow, flags & kBiffRelCol));
    FBuffer.U16(ColWord(col2, flags & kBiffRelRow2, flags & kBiffRelCol2));
    return 8;
  }

 private:
  static uint16_t ColWord(uint32_t col, bool relRow, bool relCol) {
    return static_cast<uint16_t>((col & 0x3FFF) | (relRow ? 0x8000 : 0) | (relCol ? 0x4000 : 0));
  }
};

}  // namespace orla::test
