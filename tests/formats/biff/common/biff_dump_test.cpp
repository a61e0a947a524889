#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "../../../io/orla_dump_run.h"
#include "biff_test_util.h"
#include "orla/formats/cfb/ole_storage.h"

namespace orla::test {
namespace {

// orla-dump --records lists the records of a plain stream and of a compound file's workbook
// stream alike: offset, id, size and the substream depth; a record cut off by the end shows.
TEST(BiffDump, Records) {
  std::string stream = Rec(INT_EXCEL_ID_BOF, U16(0x0600) + U16(0x10)) +
                       Rec(INT_EXCEL_ID_CODEPAGE, U16(1200)) +
                       Rec(INT_EXCEL_ID_BOF, U16(0x0600) + U16(0x20)) + Rec(INT_EXCEL_ID_EOF, "") +
                       Rec(INT_EXCEL_ID_EOF, "");
  const std::string expected =
      "00000000 0809     4 1\n"
      "00000008 0042     2 1\n"
      "0000000E 0809     4 2\n"
      "00000016 000A     0 2\n"
      "0000001A 000A     0 1\n";
  std::string dir = ::testing::TempDir();
  std::string plain = dir + "/biff_dump_" + std::to_string(getpid()) + ".bin";
  std::string cfb = dir + "/biff_dump_" + std::to_string(getpid()) + ".xls";
  TMemoryStream m(stream + U16(0x0203) + U16(14) + "cut");
  m.SaveToFile(plain);
  int status = 0;
  // The BIFF8 and the BIFF5 workbook stream.
  for (const char* name : {"Workbook", "Book"}) {
    TMemoryStream out;
    TOLEDocument d;
    d.Stream = std::make_unique<TMemoryStream>(stream);
    TOLEStorage().WriteOLEStream(out, d, name);
    out.SaveToFile(cfb);
    EXPECT_EQ(RunOrlaDump("--records " + cfb, status), expected) << name;
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(RunOrlaDump("--records " + plain, status),
            expected + "0000001E 0203 truncated: the record runs past the end of the stream\n");
  std::remove(plain.c_str());
  std::remove(cfb.c_str());
}

}  // namespace
}  // namespace orla::test
