// Helpers of the BIFF tests: records built from bytes, records walked back out of a saved
// stream, and reader and writer subclasses that open the protected record readers and writers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/formats/biff/common/biff_reader.h"
#include "orla/formats/biff/common/biff_writer.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/workbook.h"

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

// One record of a saved stream.
struct TWalkedRec {
  uint16_t id;
  std::string data;
  size_t offset;  // of the header in the stream
};

inline uint8_t U8At(const std::string& s, size_t pos) { return static_cast<uint8_t>(s[pos]); }
inline uint16_t U16At(const std::string& s, size_t pos) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[pos]) |
                               (static_cast<uint8_t>(s[pos + 1]) << 8));
}
inline uint32_t U32At(const std::string& s, size_t pos) {
  return U16At(s, pos) | (uint32_t{U16At(s, pos + 2)} << 16);
}

// Every record: headers complete, none over maxData data bytes, the stream used up.
inline std::vector<TWalkedRec> WalkRecords(const std::string& s, size_t maxData) {
  std::vector<TWalkedRec> recs;
  size_t pos = 0;
  while (pos < s.size()) {
    EXPECT_LE(pos + 4, s.size()) << "header cut at " << pos;
    if (pos + 4 > s.size()) break;
    uint16_t id = U16At(s, pos), size = U16At(s, pos + 2);
    EXPECT_LE(size, maxData) << "record " << std::hex << id << " at " << std::dec << pos;
    EXPECT_LE(pos + 4 + size, s.size());
    recs.push_back({id, s.substr(pos + 4, size), pos});
    pos += 4 + size;
  }
  return recs;
}
// The ids of records [from, to).
inline std::vector<uint16_t> Ids(const std::vector<TWalkedRec>& recs, size_t from = 0,
                                 size_t to = SIZE_MAX) {
  std::vector<uint16_t> ids;
  for (size_t i = from; i < recs.size() && i < to; ++i) ids.push_back(recs[i].id);
  return ids;
}
// The records of one id among [from, to).
inline std::vector<TWalkedRec> OfId(const std::vector<TWalkedRec>& recs, uint16_t id,
                                    size_t from = 0, size_t to = SIZE_MAX) {
  std::vector<TWalkedRec> out;
  for (size_t i = from; i < recs.size() && i < to; ++i)
    if (recs[i].id == id) out.push_back(recs[i]);
  return out;
}
// Index after the n-th EOF (n = 0: the end of the globals).
inline size_t AfterEOF(const std::vector<TWalkedRec>& recs, int n = 0) {
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i].id == 0x000A && n-- == 0) return i + 1;
  return recs.size();
}

inline bool Logged(const TsWorkbook& wb, const std::string& line) {
  for (const std::string& m : wb.ErrorMsgList)
    if (m == line) return true;
  return false;
}
inline int CountLogged(const TsWorkbook& wb, const std::string& part) {
  int n = 0;
  for (const std::string& m : wb.ErrorMsgList) n += m.find(part) != std::string::npos;
  return n;
}

// The named stream of the compound file in m, empty when there is none.
inline std::string OLEStream(TStream& m, const std::string& name) {
  m.SetPosition(0);
  TOLEDocument doc;
  TOLEStorage().ReadOLEStream(m, doc, name);
  if (!doc.Stream) return {};
  doc.Stream->SetPosition(0);
  return doc.Stream->ReadRest();
}

// Developer aid: the last file saved goes to ORLA_KEEP_XLS when set, for the format oracles.
inline void KeepSaved(const std::string& bytes) {
  if (const char* keep = std::getenv("ORLA_KEEP_XLS")) {
    std::ofstream f(keep, std::ios::binary);
    f << bytes;
  }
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
