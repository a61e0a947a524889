// The orla-dump test aid: dumps of real files through the format registry.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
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

  // The log of the read survives the save, which starts a log of its own.
  const fs::path page = dir / "wide.html";
  {
    std::ofstream f(page);
    f << "<table><tr><td colspan=20000>a</td><td>b</td></tr></table>";
  }
  const RunResult wide = Dump({"--convert", page.string(), (dir / "wide.csv").string()});
  EXPECT_EQ(wide.status, 0) << wide.out;
  EXPECT_THAT(wide.out,
              HasSubstr("Cells outside the sheet limits were skipped in sheet \"Table #1\".\n"));
  fs::remove_all(dir);
}

TEST(OrlaDump, ErrorsAndUsage) {
  const RunResult missing = Dump({"/nonexistent/x.csv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.out, HasSubstr("File \"/nonexistent/x.csv\" not found."));
  EXPECT_EQ(Dump({}).status, 2);
  EXPECT_EQ(Dump({"--convert", "only-one"}).status, 2);
}

// Binary files no reader recognises fail to load whatever their name says: the tool reports
// the extension's reader's complaint (or that nothing recognised the content), exits with 1
// and writes no output file.
TEST(OrlaDump, UnreadableFilesFailAndWriteNothing) {
  const fs::path dir = fs::temp_directory_path() / ("orla-dump-bad-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29);
  png += std::string("\x1F\x15\xC4\x89\0\0\0\0IEND\xAE\x42\x60\x82", 16);
  std::string random;
  uint32_t x = 2463534242u;
  for (int i = 0; i < 10240; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random.push_back(static_cast<char>(x & 0xFF));
  }
  // The start of a compound document, as a file made by another program begins.
  std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  compound += std::string(4096, '\0') + random;
  struct Data {
    const char* name;
    const std::string* bytes;
  } data[] = {{"png", &png}, {"random", &random}, {"compound", &compound}};
  struct Ext {
    const char* ext;
    const char* message;
  } exts[] = {
      // The Excel 97-2003 reader says what is wrong with the container (a real .xls loads:
      // tests/formats/biff).
      {".xls", ""},
      {".csv", "The file contains binary data and cannot be read as CSV."},
      {".html", "its content is not of the format its extension names"},
      {"", "no reader recognises its content"},
  };
  for (const Data& d : data) {
    for (const Ext& e : exts) {
      const fs::path in = dir / (std::string(d.name) + e.ext);
      std::ofstream(in, std::ios::binary) << *d.bytes;
      const fs::path out = dir / "out.csv";
      const RunResult r = Dump({"--convert", in.string(), out.string()});
      EXPECT_EQ(r.status, 1) << in;
      EXPECT_THAT(r.out, HasSubstr("is not a valid spreadsheet file")) << in;
      // CSV reads what is not a binary signature (the caller could have chosen it).
      if (*e.message && (std::string(e.ext) != ".csv" || d.bytes == &compound)) {
        EXPECT_THAT(r.out, HasSubstr(e.message)) << in;
      }
      EXPECT_FALSE(fs::exists(out)) << in;
    }
  }
  // An Excel 97-2003 file under .xls converts.
  const fs::path xls = fs::path(ORLA_TEST_DIR) / "formats/biff/data/libreoffice.xls";
  const RunResult ok = Dump({"--convert", xls.string(), (dir / "ok.csv").string()});
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_TRUE(fs::exists(dir / "ok.csv"));
  fs::remove_all(dir);
}

// A CSV file read with a delimiter given on the command line uses it, also where a guess
// would take another.
TEST(OrlaDump, CsvDelimiterOption) {
  const fs::path dir = fs::temp_directory_path() / ("orla-dump-delim-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "d.csv";
  std::ofstream(in, std::ios::binary) << "a,b\n1,2\n";
  EXPECT_THAT(Dump({in.string()}).out, HasSubstr("d\tB1\ttext\tb\n"));
  const RunResult r = Dump({"--csv-delimiter", "|", in.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("d\tA1\ttext\ta,b\n"));
  EXPECT_EQ(Dump({"--csv-delimiter", "ab", in.string()}).status, 2);
  fs::remove_all(dir);
}

// The CSV switches reach the reader and the writer, in any order before the other arguments.
TEST(OrlaDump, CsvTextSafeAndFormulaOptions) {
  const fs::path dir = fs::temp_directory_path() / ("orla-dump-csvopt-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "t.csv";
  std::ofstream(in, std::ios::binary) << "2024-03-15,=1+2\n";
  EXPECT_THAT(Dump({in.string()}).out, HasSubstr("t\tA1\tdate"));
  EXPECT_THAT(Dump({"--csv-text", in.string()}).out, HasSubstr("t\tA1\ttext\t2024-03-15\n"));
  const fs::path out = dir / "out.csv";
  ASSERT_EQ(Dump({"--csv-safe", "--csv-text", "--convert", in.string(), out.string()}).status, 0);
  EXPECT_EQ(ReadFile(out), "2024-03-15,'=1+2\n");
  const fs::path semi = dir / "s.csv";
  std::ofstream(semi, std::ios::binary) << "a,b;=1+2\n";
  ASSERT_EQ(Dump({"--csv-delimiter", ";", "--csv-safe", "--convert", semi.string(), out.string()}).status, 0);
  EXPECT_EQ(ReadFile(out), "a,b;'=1+2\n");
  ASSERT_EQ(Dump({"--convert", in.string(), out.string()}).status, 0);
  EXPECT_EQ(ReadFile(out), "2024-03-15,=1+2\n");
  fs::remove_all(dir);
}

}  // namespace
