// Files with defined names saved by LibreOffice: names read in every format, formulas that
// use them kept, and recalculation giving the values LibreOffice stored.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../io/orla_dump_run.h"

namespace orla {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(NamesFixtures, LibreOfficeFilesDumpAndRecalculate) {
  for (const char* file : {"ods/data/names-libreoffice.ods", "ooxml/data/names-libreoffice.xlsx",
                           "biff/data/names-libreoffice.xls"}) {
    const std::string path = std::string(ORLA_TEST_DIR) + "/formats/" + file;
    const std::string base = path.substr(0, path.rfind('.'));
    int status = 0;
    const std::string dump = ReadFile(base + ".dump");
    EXPECT_EQ(test::RunOrlaDump(path, status), dump) << file;
    EXPECT_EQ(status, 0) << file;
    EXPECT_EQ(test::RunOrlaDump("--recalc " + path, status), dump) << file;
    EXPECT_EQ(test::RunOrlaDump("--meta " + path, status), ReadFile(base + ".meta")) << file;
  }
}

}  // namespace
}  // namespace orla
