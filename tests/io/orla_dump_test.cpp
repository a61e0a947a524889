// The orla-dump test aid: dumps of real files through the format registry.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct RunResult {
  int status = -1;
  std::string out;
};

// Runs orla-dump with the arguments (each single-quoted), stdout captured, stderr merged.
RunResult Dump(std::initializer_list<std::string> args) {
  std::string cmd = ORLA_DUMP;
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

const fs::path kCsvDir = fs::path(ORLA_TEST_DIR) / "io" / "data" / "csv";

TEST(OrlaDump, CsvMatchesItsExpectedDump) {
  const RunResult r = Dump({(kCsvDir / "libreoffice_utf8.csv").string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, ReadFile(kCsvDir / "libreoffice_utf8.dump"));
}

TEST(OrlaDump, ShownTextAndConversion) {
  const RunResult shown = Dump({"--shown", (kCsvDir / "libreoffice_utf8.csv").string()});
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr("libreoffice_utf8\tB4\tnumber\t1000000\n"));

  // A CSV written by --convert reads back to the same cells (the sheet takes the file's name).
  const fs::path dir = fs::temp_directory_path() / ("orla-dump-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "libreoffice_utf8.csv";
  const RunResult conv = Dump({"--convert", (kCsvDir / "libreoffice_utf8.csv").string(), out});
  EXPECT_EQ(conv.status, 0) << conv.out;
  EXPECT_EQ(Dump({out.string()}).out, ReadFile(kCsvDir / "libreoffice_utf8.dump"));
  fs::remove_all(dir);
}

TEST(OrlaDump, ErrorsAndUsage) {
  const RunResult missing = Dump({"/nonexistent/x.csv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.out, HasSubstr("File \"/nonexistent/x.csv\" not found."));
  EXPECT_EQ(Dump({}).status, 2);
  EXPECT_EQ(Dump({"--convert", "only-one"}).status, 2);
}

}  // namespace
