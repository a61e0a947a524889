// Files saved by LibreOffice and Gnumeric from one source, each beside the dumps of what ORLA
// reads from it (the values those programs show), and the same files damaged.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/exceptions.h"
#include "base/streams.h"
#include "model/workbook.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

std::string Data(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/biff/data/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(Biff8Fixtures, DumpsMatch) {
  for (const char* name : {"libreoffice", "gnumeric"}) {
    const std::string file = Data(std::string(name) + ".xls");
    const std::pair<const char*, const char*> modes[] = {
        {"", "dump"}, {"--meta ", "meta"}, {"--styles ", "styles"}};
    for (auto [mode, ext] : modes) {
      int status;
      EXPECT_EQ(test::RunOrlaDump(mode + file, status), ReadFile(Data(std::string(name) + "." + ext)))
          << name << " " << mode;
      EXPECT_EQ(status, 0) << name << " " << mode;
    }
  }
}

// Cut at every sixteenth of the length, or with bytes flipped, a file loads or fails with the
// reader's exception: never a crash, a hang or a sanitizer report.
TEST(Biff8Fixtures, DamagedFilesFailCleanly) {
  for (const char* name : {"libreoffice.xls", "gnumeric.xls"}) {
    const std::string data = ReadFile(Data(name));
    ASSERT_FALSE(data.empty());
    std::vector<std::string> damaged;
    for (int k = 1; k < 16; ++k) damaged.push_back(data.substr(0, data.size() * k / 16));
    uint32_t x = 2463534242u;
    for (int k = 0; k < 12; ++k) {
      std::string d = data;
      for (int i = 0; i < 40; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        d[x % d.size()] ^= static_cast<char>(1 + (x >> 24) % 255);
      }
      damaged.push_back(std::move(d));
    }
    for (const std::string& d : damaged) {
      TsWorkbook wb;
      TMemoryStream m(d);
      try {
        wb.ReadFromStream(m, sfidBIFF8);
      } catch (const EReVuriradedoz&) {
      }
    }
  }
}

}  // namespace
}  // namespace orla
