// Data validations in .xls: the DV records the writer makes, compared with those of a file
// LibreOffice wrote, and validations the format cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "biff_fixture_util.h"
#include "common/biff_test_util.h"
#include "orla/formats/biff/biff8_validation_writer.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

using test::U16At;
using test::U32At;

struct TDV {
  uint32_t Flags = 0;
  std::string Formula[2];  // token arrays
};

// The DV records of the stream's first sheet, their flags and operand tokens.
std::vector<TDV> DVs(const std::string& stream) {
  std::vector<TDV> out;
  for (const test::TWalkedRec& r : test::OfId(test::WalkRecords(stream, 8224), kBiffIdDV)) {
    TDV dv;
    dv.Flags = U32At(r.data, 0);
    size_t pos = 4;
    for (int i = 0; i < 4; ++i) {
      const size_t chars = U16At(r.data, pos);
      pos += 3 + chars * (r.data[pos + 2] & 1 ? 2 : 1);
    }
    for (std::string& f : dv.Formula) {
      const size_t n = U16At(r.data, pos);
      f = r.data.substr(pos + 4, n);
      pos += 4 + n;
    }
    out.push_back(dv);
  }
  return out;
}

std::string Stream(TsWorkbook& wb) {
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF8);
  return test::OLEStream(m, "Workbook");
}

// Operands as LibreOffice writes them, relative references as offsets from the base cell
// (MOD(I1,2)=0 at I1 names the cell itself), absolute ones as addresses: the other kinds
// LibreOffice wrote from the same workbook come out byte for byte (an inline list aside,
// whose text is stored in another width).
TEST(Biff8ValidationWriter, OperandsAsLibreOfficeWritesThem) {
  const std::string path = std::string(ORLA_TEST_DIR) + "/formats/data/validations_lo.xls";
  TsWorkbook wb;
  wb.ReadFromFile(path, sfidBIFF8);
  TMemoryStream lo(test::ReadFile(path));
  const std::vector<TDV> want = DVs(test::OLEStream(lo, "Workbook"));
  const std::vector<TDV> got = DVs(Stream(wb));
  ASSERT_EQ(got.size(), want.size());
  ASSERT_EQ(got.size(), 9u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Flags, want[i].Flags) << i;
    if (want[i].Flags & 0x80) continue;
    EXPECT_EQ(test::Hex(got[i].Formula[0]), test::Hex(want[i].Formula[0])) << i;
    // LibreOffice fills an unused second operand with 0.
    const uint32_t op = (want[i].Flags >> 20) & 0x0F;
    if (op <= 1 && (want[i].Flags & 0x0F) != 3 && (want[i].Flags & 0x0F) != 7) {
      EXPECT_EQ(test::Hex(got[i].Formula[1]), test::Hex(want[i].Formula[1])) << i;
    }
  }
}

// A relative range is an offset too, from the first range's top-left cell; a list longer
// than the format's 255 characters keeps the items that fit; ranges and validations beyond
// the format's sheet are dropped; each loss is logged.
TEST(Biff8ValidationWriter, LimitsOfTheFormat) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("S");
  TsDataValidation custom;
  custom.Ranges = {{2, 2, 9, 2}, {70000, 0, 70001, 0}};
  custom.Kind = TsValidationKind::Custom;
  custom.Formula1 = "SUM(D3:E4)>0";
  sh->DataValidations.Add(custom);
  TsDataValidation list;
  list.Ranges = {{0, 0, 0, 0}};
  list.Kind = TsValidationKind::List;
  for (int i = 0; i < 1000000; ++i) list.ListItems.push_back("item" + std::to_string(i));
  sh->DataValidations.Add(list);
  TsDataValidation beyond;
  beyond.Ranges = {{0, 300, 0, 300}};
  beyond.Kind = TsValidationKind::WholeNumber;
  beyond.Formula1 = "1";
  sh->DataValidations.Add(beyond);
  const std::vector<TDV> got = DVs(Stream(wb));
  ASSERT_EQ(got.size(), 2u);
  // tAreaN: rows 0 and 1, columns 1 and 2 from C3, all relative; then tInt 0 and tGT.
  EXPECT_EQ(test::Hex(got[0].Formula[0].substr(0, 9)),
            test::Hex(std::string("\x2D\x00\x00\x01\x00\x01\xC0\x02\xC0", 9)));
  TsWorkbook back;
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF8);
  m.SetPosition(0);
  back.ReadFromStream(m, sfidBIFF8);
  const TsDataValidations& dvs = back.GetWorksheetByIndex(0)->DataValidations;
  ASSERT_EQ(dvs.Count(), 2u);
  EXPECT_EQ(dvs.At(size_t{0}).Formula1, "SUM(D3:E4)>0");
  EXPECT_EQ(dvs.At(size_t{0}).Ranges, (TsCellRangeArray{{2, 2, 9, 2}}));
  const std::vector<std::string>& items = dvs.At(size_t{1}).ListItems;
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front(), "item0");
  size_t chars = items.size() - 1;
  for (const std::string& s : items) chars += s.size();
  EXPECT_LE(chars, 255u);
  EXPECT_GT(chars, 240u);
  auto logged = [&](const std::string& text) {
    for (const std::string& msg : wb.ErrorMsgList)
      if (msg.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("255 characters"));
  EXPECT_TRUE(logged("ranges beyond this format's sheet"));
  EXPECT_TRUE(logged("beyond the sheet's last row or column"));
}

}  // namespace
}  // namespace orla
