// One workbook saved by another program as .ods, .xlsx and .xls (from keep_lo.fods): global,
// sheet-local and formula names, array formulas, a function the engine does not know, a whole
// column of another sheet and a (very) hidden sheet. Each file reads to the expected dump,
// recalculates to the values the other program saved, and keeps all of it when written to
// every format and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../io/orla_dump_run.h"

namespace orla {
namespace {

std::string Data(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/data/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string Dump(const std::string& args) {
  int status = 0;
  std::string out = test::RunOrlaDump(args, status);
  EXPECT_EQ(status, 0) << args;
  return out;
}

// The sheets' states and the defined names of a --meta dump (what the cell dump leaves out),
// sorted: formats list local and global names in their own orders.
std::string SheetsAndNames(const std::string& file) {
  std::istringstream in(Dump("--meta " + file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("sheet ", 0) == 0 || line.rfind("name ", 0) == 0) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + '\n';
  return out;
}

// Very hidden exists in .xlsx and .xls only: OpenDocument keeps the sheet hidden.
std::string WithoutVeryHidden(std::string s) {
  for (size_t p; (p = s.find(" veryhidden")) != std::string::npos;) s.erase(p, 11);
  return s;
}

TEST(KeepWorkbook, FilesOfAnotherProgramKeepNamesArraysAndFormulas) {
  const std::string cells = ReadFile(Data("keep_lo.dump"));
  const std::string names = ReadFile(Data("keep_lo.names"));
  ASSERT_FALSE(cells.empty());
  for (const char* ext : {"xlsx", "ods", "xls"}) {
    const std::string file = Data(std::string("keep_lo.") + ext);
    const bool veryHidden = std::string(ext) != "ods";
    EXPECT_EQ(Dump(file), cells) << ext;
    // The other program's values are what ORLA calculates (the unknown function keeps its own).
    EXPECT_EQ(Dump("--recalc " + file), cells) << ext;
    EXPECT_EQ(SheetsAndNames(file), veryHidden ? names : WithoutVeryHidden(names)) << ext;
    for (const char* to : {"xlsx", "ods", "xls"}) {
      const std::string out = ::testing::TempDir() + "keep_" + ext + "." + to;
      std::remove(out.c_str());
      Dump("--convert " + file + " " + out);
      EXPECT_EQ(Dump(out), cells) << ext << " -> " << to;
      EXPECT_EQ(Dump("--recalc " + out), cells) << ext << " -> " << to;
      const bool keepsVery = veryHidden && std::string(to) != "ods";
      EXPECT_EQ(SheetsAndNames(out), keepsVery ? names : WithoutVeryHidden(names))
          << ext << " -> " << to;
      std::remove(out.c_str());
    }
  }
}

}  // namespace
}  // namespace orla
