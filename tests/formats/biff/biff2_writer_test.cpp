// The BIFF2 writer: the records it writes, walked back out of the bare stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/streams.h"
#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {
namespace {

struct Rec {
  uint16_t id;
  std::string data;
};

uint16_t U16At(const std::string& s, size_t pos) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[pos]) |
                               (static_cast<uint8_t>(s[pos + 1]) << 8));
}
uint8_t U8At(const std::string& s, size_t pos) { return static_cast<uint8_t>(s[pos]); }
std::string Hex(std::string_view s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(d[static_cast<uint8_t>(s[i]) >> 4]);
    out.push_back(d[static_cast<uint8_t>(s[i]) & 15]);
  }
  return out;
}

// The saved stream (kept in ORLA_KEEP_XLS for the format oracles when set).
std::string Save(TsWorkbook& wb) {
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF2);
  std::string bytes = m.DataString();
  if (const char* keep = std::getenv("ORLA_KEEP_XLS")) {
    std::ofstream f(keep, std::ios::binary);
    f << bytes;
  }
  return bytes;
}

// Walks every record: headers complete, no record over 2080 bytes, one BOF first, one EOF last.
std::vector<Rec> Walk(const std::string& s) {
  std::vector<Rec> recs;
  size_t pos = 0;
  while (pos < s.size()) {
    EXPECT_LE(pos + 4, s.size()) << "header cut at " << pos;
    if (pos + 4 > s.size()) break;
    uint16_t id = U16At(s, pos), size = U16At(s, pos + 2);
    EXPECT_LE(size, 2080u) << "record " << std::hex << id << " at " << std::dec << pos;
    EXPECT_LE(pos + 4 + size, s.size());
    recs.push_back({id, s.substr(pos + 4, size)});
    pos += 4 + size;
  }
  EXPECT_FALSE(recs.empty());
  if (!recs.empty()) {
    EXPECT_EQ(recs.front().id, 0x0009);
    EXPECT_EQ(recs.back().id, 0x000A);
  }
  return recs;
}
std::vector<Rec> Records(TsWorkbook& wb) { return Walk(Save(wb)); }

std::vector<uint16_t> Ids(const std::vector<Rec>& recs) {
  std::vector<uint16_t> ids;
  for (const Rec& r : recs) ids.push_back(r.id);
  return ids;
}
std::vector<Rec> OfId(const std::vector<Rec>& recs, uint16_t id) {
  std::vector<Rec> out;
  for (const Rec& r : recs)
    if (r.id == id) out.push_back(r);
  return out;
}
// The first cell record (or IXFE) of the given row and column; nullptr when none.
const Rec* CellRec(const std::vector<Rec>& recs, uint16_t row, uint16_t col) {
  for (const Rec& r : recs)
    if ((r.id >= 0x0001 && r.id <= 0x0006) && r.data.size() >= 4 && U16At(r.data, 0) == row &&
        U16At(r.data, 2) == col)
      return &r;
  return nullptr;
}
bool Logged(const TsWorkbook& wb, const std::string& line) {
  for (const std::string& m : wb.ErrorMsgList)
    if (m == line) return true;
  return false;
}

TEST(BIFF2Writer, NewWorkbookRecordOrder) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  auto recs = Records(wb);
  std::vector<uint16_t> expected = {0x0009, 0x0042, 0x002A, 0x002B, 0x0025};
  ASSERT_EQ(wb.GetFontCount(), 4);
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {0x0031, 0x0045});
  expected.insert(expected.end(), {0x0026, 0x0027, 0x0028, 0x0029, 0x001F});
  expected.insert(expected.end(), 21, 0x001E);
  expected.push_back(0x0019);
  expected.insert(expected.end(), 16, 0x0043);
  expected.insert(expected.end(), {0x0055, 0x0000, 0x003D, 0x003E, 0x001D, 0x000A});
  EXPECT_EQ(Ids(recs), expected);
  EXPECT_EQ(Hex(recs[0].data), "00 00 10 00");
  EXPECT_EQ(U16At(recs[1].data, 0), 1252);
  EXPECT_EQ(U16At(OfId(recs, 0x0025)[0].data, 0), 300);
  EXPECT_EQ(U16At(OfId(recs, 0x001F)[0].data, 0), 21);
  EXPECT_EQ(OfId(recs, 0x003D)[0].data.size(), 9u);
  EXPECT_EQ(OfId(recs, 0x003E)[0].data.size(), 14u);
  // Fonts: the default font's name and size, colour automatic black.
  const std::string font = OfId(recs, 0x0031)[0].data;
  EXPECT_EQ(U8At(font, 4), font.size() - 5);
  EXPECT_EQ(U16At(font, 0), static_cast<uint16_t>(wb.GetFont(0)->Size * 20));
  EXPECT_EQ(font.substr(5), wb.GetFont(0)->FontName);
  EXPECT_EQ(U16At(OfId(recs, 0x0045)[0].data, 0), 0);
  EXPECT_TRUE(wb.ErrorMsgList.empty());
}

}  // namespace
}  // namespace orla
