// orla-convert run as a program: conversions between every format read and every format
// written, the exit statuses, what a failed write leaves, the choice of sheets and the CSV
// options; and the command line of orla-dump, which shares its options.
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../formats/biff/biff8_records_util.h"
#include "orla/io/registry.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/tools/convert.h"
#include "orla/tools/tool_options.h"

namespace {

namespace fs = std::filesystem;
using namespace orla;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kData = fs::path(ORLA_TEST_DIR) / "tools" / "data";

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

std::string Quote(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program with the arguments; prefix goes before it in the shell (a ulimit, ...).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const fs::path& errFile, const std::string& prefix = {}) {
  std::string cmd = prefix + program;
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " 2>" + Quote(errFile.string());
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = ReadFile(errFile);
  return r;
}

class OrlaConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("orla-convert-test-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the converter in this process (a run of the program costs far more).
  RunResult Convert(const std::vector<std::string>& args) {
    char *outText = nullptr, *errText = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    RunResult r;
    r.status = RunOrlaConvert(args, out, err);
    std::fclose(out);
    std::fclose(err);
    r.out.assign(outText, outSize);
    r.err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);
    return r;
  }
  RunResult ConvertProgram(const std::vector<std::string>& args, const std::string& prefix = {}) {
    return RunProgram(ORLA_CONVERT, args, dir / "stderr", prefix);
  }
  RunResult Dump(const std::vector<std::string>& args) {
    return RunProgram(ORLA_DUMP, args, dir / "stderr");
  }
  std::string In(const std::string& name) const { return (kData / name).string(); }
  std::string Out(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

// The cells of the first sheet as "A1=shown text" in order.
std::vector<std::string> FirstSheet(const std::string& file, int32_t* sheets = nullptr,
                                    std::string* formula = nullptr) {
  TsWorkbook book;
  book.Options.Include(boReadFormulas);
  book.ReadFromFile(file);
  if (sheets) *sheets = book.GetWorksheetCount();
  TsWorksheet* sheet = book.GetWorksheetByIndex(0);
  std::vector<std::string> cells;
  for (TCell* cell : sheet->Cells.GetEnumerator())
    cells.push_back(GetCellString(cell->Row, cell->Col) + "=" + sheet->ReadAsText(cell));
  if (formula) {
    const TCell* b4 = sheet->FindCell(3, 1);
    *formula = b4 ? sheet->ReadFormula(b4) : std::string();
    if (!formula->empty() && (*formula)[0] == '=') formula->erase(0, 1);
  }
  return cells;
}

const std::vector<std::string> kFixtureCells = {"A1=Item", "B1=Amount", "A2=pen",   "B2=2.5",
                                                "A3=book", "B3=12",     "A4=total", "B4=14.5"};

bool IsWorkbookFormat(std::string_view name) {
  return name == "xlsx" || name == "xlsm" || name == "ods" || name == "xls" || name == "xls5" ||
         name == "xls2" || name == "xml";
}

// The tools choose the written format by extension without the registry (which costs start-up
// time); their choice must be the registry's.
TEST(ToolFormats, ExtensionsChooseWhatTheRegistryChooses) {
  for (const char* ext :
       {".xlsx", ".XLSM", ".ods", ".xls", ".xml", ".csv", ".txt", ".html", ".htm"}) {
    const std::string file = std::string("dir.v1/name") + ext;
    const TsToolFormat* f = ToolFormatForFile(file);
    ASSERT_NE(f, nullptr) << ext;
    const TsSpreadFormatIDArray ids = GetSpreadFormatsFromFileName(
        sfmWrite, file, std::string_view(ext) == ".xls" ? sfidBIFF8 : sfidUnknown);
    ASSERT_FALSE(ids.empty()) << ext;
    EXPECT_EQ(f->ID, ids[0]) << ext;
  }
  EXPECT_EQ(ToolFormatForFile("name.pdf"), nullptr);
  EXPECT_EQ(ToolFormatForFile("dir.csv/name"), nullptr);
  for (const TsToolFormat& f : ToolFormats()) {
    EXPECT_TRUE(GetSpreadWriterClass(f.ID)) << f.Name;
    EXPECT_EQ(FindToolFormat(std::string(f.Name)), &f);
  }
}

TEST_F(OrlaConvert, EveryReadFormatToEveryWriteFormat) {
  // The fixture (two sheets, a formula in B4) in every format the library reads, made by other
  // programs; no other program writes BIFF2, so that one is made here.
  struct Input {
    std::string file;
    bool workbook;  // holds both sheets and the formula
  };
  std::vector<Input> inputs = {
      {In("convert.ods"), true},
      {In("convert.xlsx"), true},
      {In("convert.xls"), true},
      {In("convert_biff5.xls"), true},
      {In("convert.csv"), false},
      {In("convert.html"), false},
      {In("convert.wikitable_pipes"), false},
      {In("convert.tcd"), false},
  };
  const std::string biff2 = Out("convert_biff2.xls");
  ASSERT_EQ(Convert({"--to", "xls2", In("convert.ods"), biff2}).status, 0);
  inputs.push_back({biff2, false});

  for (const Input& in : inputs) {
    for (const TsToolFormat& f : ToolFormats()) {
      SCOPED_TRACE(in.file + " -> " + std::string(f.Name));
      const std::string out = Out(fs::path(in.file).filename().string() + "_" +
                                  std::string(f.Name) + std::string(f.Extension));
      const RunResult r = Convert({"--quiet", "--to", std::string(f.Name), in.file, out});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      if (!GetSpreadReaderClass(f.ID)) {
        // Written only: the values are in the text.
        const std::string text = ReadFile(out);
        for (const char* v : {"Amount", "pen", "2.5", "book", "14.5"})
          EXPECT_THAT(text, HasSubstr(v));
        continue;
      }
      int32_t sheets = 0;
      std::string formula;
      EXPECT_EQ(FirstSheet(out, &sheets, &formula), kFixtureCells);
      const bool keepsAll = IsWorkbookFormat(f.Name) && f.Name != "xls2";
      if (in.workbook && keepsAll) {
        EXPECT_EQ(sheets, 2);
      }
      if (in.workbook && IsWorkbookFormat(f.Name)) {
        EXPECT_EQ(formula, "SUM(B2:B3)");
      }
    }
  }
}

TEST_F(OrlaConvert, BadInputGetsOneLineAndItsStatus) {
  const std::string empty = Out("empty.xlsx"), garbage = Out("garbage.xlsx");
  WriteFile(empty, "");
  WriteFile(garbage, std::string("PK\x03\x04", 4) + std::string(300, '\x7f'));
  const std::string copy = Out("copy.ods");
  fs::copy_file(In("convert.ods"), copy);
  WriteFile(Out("plain-file"), "x");
  fs::create_directory(dir / "folder.csv");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{}, 2, "IN and OUT are needed"},
      {{In("convert.ods")}, 2, "IN and OUT are needed"},
      {{In("convert.ods"), Out("a.csv"), Out("b.csv")}, 2, "too many"},
      {{"--bogus", In("convert.ods"), Out("a.csv")}, 2, "unknown option --bogus"},
      {{"--to", "pdf", In("convert.ods"), Out("a.csv")}, 2, "unknown format \"pdf\""},
      {{"--to"}, 2, "--to needs a value"},
      {{"--repeat-budget", "lots", In("convert.ods"), Out("a.csv")}, 2, "whole number"},
      {{"--csv-separator", ";;", In("convert.ods"), Out("a.csv")}, 2, "one character"},
      {{"--csv-encoding", "no-such-code", In("convert.ods"), Out("a.csv")}, 2, "unknown encoding"},
      {{In("convert.ods"), Out("a.pdf")}, 2, "give --to"},
      {{"--sheet", "Data", In("convert.ods"), Out("a.xlsx")}, 2, "one-sheet formats"},
      {{"--sheet", "Data", "--all-sheets", In("convert.ods"), Out("a.csv")}, 2, "exclude"},
      {{"--sheet", "Missing", In("convert.ods"), Out("a.csv")}, 2, "has no sheet \"Missing\""},
      {{"--sheet", "3", In("convert.ods"), Out("a.csv")}, 2, "has no sheet \"3\""},
      {{"--csv-safe", "--csv-formulas", In("convert.ods"), Out("a.csv")}, 2, "exclude each other"},
      {{copy, copy}, 2, "is the input"},
      {{copy, (dir / "." / "copy.ods").string()}, 2, "is the input"},
      {{Out("missing.ods"), Out("a.csv")}, 1, "cannot read"},
      {{empty, Out("a.csv")}, 1, "the file is empty"},
      {{garbage, Out("a.csv")}, 1, "cannot read"},
      {{dir.string(), Out("a.csv")}, 1, "it is a folder"},
      {{In("convert.ods"), Out("no-folder/a.csv")}, 3, "does not exist"},
      {{In("convert.ods"), Out("plain-file/a.csv")}, 3, "is not a folder"},
      {{In("convert.ods"), Out("folder.csv")}, 3, "it is a folder"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = Convert(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir / "a.csv"));
  EXPECT_EQ(ReadFile(copy), ReadFile(In("convert.ods")));
}

// A BIFF8 workbook of one chart sheet: the globals list it, its substream is a chart's.
std::string ChartOnlyXls() {
  test::TBiffStream s;
  s.Rec(0x0809, test::TBiffBytes().U16(0x0600).U16(0x0005).U16(0).U16(0).U32(0).U32(0));
  s.Rec(0x0085, test::TBiffBytes().U32(0).U8(0).U8(2).U8(6).U8(0).Str("Chart1"));
  s.Rec(0x000A, test::TBiffBytes());
  const size_t offset = s.str().size();
  s.Rec(0x0809, test::TBiffBytes().U16(0x0600).U16(0x0020).U16(0).U16(0).U32(0).U32(0));
  s.Rec(0x000A, test::TBiffBytes());
  std::string stream = s.str();
  for (int k = 0; k < 4; ++k) stream[4 + 16 + 4 + static_cast<size_t>(k)] = static_cast<char>(offset >> (8 * k));
  return test::Compound(stream, "Workbook");
}

// A workbook of chart sheets alone converts: the log names the chart sheets, and the file
// written has an empty sheet in their place.
TEST_F(OrlaConvert, ChartOnlyWorkbooksConvertAndNameTheirChartSheets) {
  WriteFile(Out("chart_only.xls"), ChartOnlyXls());
  const struct {
    std::string in;
    const char* named;
  } inputs[] = {
      {In("chart_only.xlsx"), "Not loaded: chart sheets (\"Chart One\", \"Chart 2\")."},
      {Out("chart_only.xls"), "Not loaded: chart sheets (\"Chart1\")."},
  };
  for (const auto& input : inputs) {
    for (const char* out : {"out.xlsx", "out.ods", "out.xls", "out.csv"}) {
      SCOPED_TRACE(input.in + " -> " + out);
      const RunResult r = Convert({"--log", input.in, Out(out)});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_THAT(r.err, HasSubstr(input.named));
      EXPECT_THAT(r.err, HasSubstr("The workbook has no worksheet: an empty sheet \"Sheet1\" is written."));
      int32_t sheets = 0;
      EXPECT_TRUE(FirstSheet(Out(out), &sheets).empty());
      EXPECT_EQ(sheets, 1);
    }
  }
}

TEST_F(OrlaConvert, FailedWriteKeepsTheOldFile) {
  // The file-size limit makes the write fail part way (SIGXFSZ ignored, so the write reports
  // EFBIG instead of killing the program).
  for (const char* name : {"old.xlsx", "old.csv"}) {
    SCOPED_TRACE(name);
    const std::string out = Out(name);
    const std::string old = "the old file\n";
    WriteFile(out, old);
    const std::string in = Out("wide.csv");
    WriteFile(in, std::string(4000, 'x') + ",1\n");
    const RunResult r = ConvertProgram({in, out}, "trap '' XFSZ; ulimit -f 2; exec ");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_THAT(r.err, HasSubstr("cannot write " + out));
    EXPECT_EQ(ReadFile(out), old);
    // Nothing is left of the attempt beside it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 3u);  // the input, the output and the captured stderr
    fs::remove(out);
  }
}

TEST_F(OrlaConvert, SheetChoiceAndOneFilePerSheet) {
  const std::string ods = In("convert.ods");
  struct {
    std::vector<std::string> args;
    const char* firstCell;
  } cases[] = {
      {{ods, Out("first.csv")}, "Item"},
      {{"--sheet", "Notes", ods, Out("byname.csv")}, "second sheet"},
      {{"--sheet", "notes", ods, Out("foldedname.csv")}, "second sheet"},
      {{"--sheet", "2", ods, Out("bynumber.csv")}, "second sheet"},
      {{"--sheet", "2", ods, Out("second.html")}, "second sheet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    const RunResult r = Convert(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstSheet(c.args.back()).at(0), std::string("A1=") + c.firstCell);
  }
  // The wiki table, written only, has the chosen sheet's text and not the other's.
  ASSERT_EQ(Convert({"--sheet", "Notes", ods, Out("notes.wiki")}).status, 0);
  EXPECT_THAT(ReadFile(Out("notes.wiki")), HasSubstr("second sheet"));
  EXPECT_THAT(ReadFile(Out("notes.wiki")), Not(HasSubstr("pen")));

  const RunResult all = Convert({"--all-sheets", ods, Out("book.csv")});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_FALSE(fs::exists(dir / "book.csv"));
  EXPECT_EQ(FirstSheet(Out("book_Data.csv")), kFixtureCells);
  EXPECT_EQ(FirstSheet(Out("book_Notes.csv")),
            (std::vector<std::string>{"A1=second sheet", "B1=7"}));
}

TEST_F(OrlaConvert, CsvOptionsReachTheWriter) {
  const std::string in = Out("in.csv");
  WriteFile(in, "name,share,when,amount\n=cmd,12.5%,2024-03-01,\"1,234.5\"\n+x,3%,13:30,7\n");
  const struct {
    std::vector<std::string> options;
    const char* expected;
  } cases[] = {
      {{}, "name,share,when,amount\n=cmd,12.50%,2024-03-01,\"1,234.5\"\n+x,3%,13:30,7\n"},
      {{"--csv-values"},
       "name,share,when,amount\n=cmd,0.125,2024-03-01,1234.5\n+x,0.03,13:30:00,7\n"},
      {{"--csv-safe", "--csv-separator", ";"},
       "name;share;when;amount\n'=cmd;12.50%;2024-03-01;1,234.5\n'+x;3%;13:30;7\n"},
      {{"--csv-quote-all", "--csv-separator", "tab"},
       "\"name\"\t\"share\"\t\"when\"\t\"amount\"\n\"=cmd\"\t\"12.50%\"\t\"2024-03-01\"\t\"1,234."
       "5\"\n"
       "\"+x\"\t\"3%\"\t\"13:30\"\t\"7\"\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(in);
    args.push_back(Out("out.csv"));
    const RunResult r = Convert(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Out("out.csv")), c.expected) << ::testing::PrintToString(c.options);
  }
  // A formula written as such, and an encoding other than UTF-8.
  ASSERT_EQ(Convert({"--csv-formulas", In("convert.ods"), Out("f.csv")}).status, 0);
  EXPECT_THAT(ReadFile(Out("f.csv")), HasSubstr("total,=SUM(B2:B3)\n"));
  WriteFile(Out("latin.html"),
            "<meta charset=utf-8><table><tr><td>caf\xC3\xA9</td><td>1</td></tr></table>");
  ASSERT_EQ(Convert({"--csv-encoding", "latin1", Out("latin.html"), Out("latin1.csv")}).status, 0);
  EXPECT_EQ(ReadFile(Out("latin1.csv")), "caf\xE9,1\n");
}

TEST_F(OrlaConvert, InformationOptionsAndTheLog) {
  const RunResult version = Convert({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, ::testing::StartsWith("orla-convert "));
  const RunResult help = Convert({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--sheet", "--all-sheets", "--recalc", "--csv-safe", "--csv-values",
                             "--repeat-budget", "--list-formats", "Exit status"})
    EXPECT_THAT(help.out, HasSubstr(option));
  const RunResult list = Convert({"--list-formats"});
  EXPECT_EQ(list.status, 0);
  for (const TsToolFormat& f : ToolFormats())
    EXPECT_THAT(list.out, HasSubstr("\n" + std::string(f.Name) + " ")) << f.Name;

  // A read that logs: the count by default, the lines with --log, nothing with --quiet.
  const std::string page = Out("wide.html");
  WriteFile(page, "<table><tr><td colspan=20000>a</td><td>b</td></tr></table>");
  const std::string skipped = "Cells outside the sheet limits were skipped";
  const RunResult plain = Convert({page, Out("a.csv")});
  EXPECT_EQ(plain.status, 0);
  EXPECT_THAT(plain.err, HasSubstr("--log prints"));
  const RunResult logged = Convert({"--log", page, Out("b.csv")});
  EXPECT_THAT(logged.err, HasSubstr(skipped));
  const RunResult quiet = Convert({"--quiet", page, Out("c.csv")});
  EXPECT_EQ(quiet.err, "");
}

TEST_F(OrlaConvert, RecalcCalculatesBeforeWriting) {
  // A formula saved without its result: written as read, calculated with --recalc.
  TsWorkbook book;
  TsWorksheet* sheet = book.AddWorksheet("S");
  sheet->WriteNumberAt(0, 0, 2);
  sheet->WriteFormulaAt(0, 1, "A1*10");
  book.WriteToFile(Out("calc.ods"), sfidOpenDocument, true);
  ASSERT_EQ(Convert({Out("calc.ods"), Out("plain.csv")}).status, 0);
  EXPECT_NE(ReadFile(Out("plain.csv")), "2,20\n");
  ASSERT_EQ(Convert({"--recalc", Out("calc.ods"), Out("calc.csv")}).status, 0);
  EXPECT_EQ(ReadFile(Out("calc.csv")), "2,20\n");
}

// A workbook of two cells, at A1 and XFD1048576: as CSV, gigabytes of commas.
void WriteFarCells(const std::string& path) {
  TsWorkbook book;
  TsWorksheet* sh = book.AddWorksheet("S");
  sh->WriteNumberAt(0, 0, 1);
  sh->WriteNumberAt(1048575, 16383, 2);
  book.WriteToFile(path, sfidOOXML, true);
}

// A conversion killed by SIGTERM, SIGINT or SIGHUP ends by that signal and leaves no
// temporary file beside its output; past the file size limit (SIGXFSZ) the write fails with
// status 3 and no temporary file either. The input's two cells far apart make a CSV of
// gigabytes, still being written when the signal comes.
TEST_F(OrlaConvert, StoppedConversionLeavesNoTemporaryFile) {
  WriteFarCells(Out("far.xlsx"));
  auto temporaries = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
      n += e.path().filename().string().rfind(".out.csv.", 0) == 0;
    return n;
  };
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string in = Out("far.xlsx"), out = Out("out.csv");
      execl(ORLA_CONVERT, ORLA_CONVERT, "--quiet", in.c_str(), out.c_str(), (char*)nullptr);
      _exit(127);
    }
    // Reading the input under the sanitizers on a loaded machine can take long: up to 3 min.
    bool writing = false;
    for (int i = 0; i < 180000 && !writing; ++i) {
      writing = temporaries() > 0;
      if (!writing) usleep(1000);
    }
    EXPECT_TRUE(writing) << "the conversion never began to write";
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(temporaries(), 0);
    EXPECT_FALSE(fs::exists(Out("out.csv")));
  }
  const RunResult limited = ConvertProgram({Out("far.xlsx"), Out("out.csv")}, "ulimit -f 200; ");
  EXPECT_EQ(limited.status, 3) << limited.err;
  EXPECT_THAT(limited.err, HasSubstr("cannot write"));
  // Before such a write, one line says how large the file will be.
  EXPECT_THAT(limited.err, HasSubstr("out.csv will be about 16.0 GB (the sheet spans to XFD1048576)"));
  EXPECT_EQ(temporaries(), 0);
}

// --max-output stops a write whose estimate passes the size before it begins, and one that
// passes it while writing (a long text after the rows the estimate looks at); the old file
// stays, no temporary file is left, and the process's file size limit is put back.
TEST_F(OrlaConvert, MaxOutputStopsLargeWrites) {
  WriteFarCells(Out("far.xlsx"));
  {
    TsWorkbook late;
    TsWorksheet* l = late.AddWorksheet("S");
    for (uint32_t r = 0; r < 1100; ++r) l->WriteNumberAt(r, 0, r);
    for (uint32_t c = 1; c <= 5; ++c) l->WriteTextAt(1099, c, std::string(30000, 'x'));
    late.WriteToFile(Out("late.xlsx"), sfidOOXML, true);
  }
  WriteFile(Out("out.csv"), "old");
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--max-output", "1M", Out("far.xlsx"), Out("out.csv")}, "would be about 16.0 GB"},
      {{"--max-output", "100K", Out("late.xlsx"), Out("out.csv")}, "passed the size"},
      {{"--max-output", "100K", "--to", "html", Out("late.xlsx"), Out("out.csv")}, "passed the size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const RunResult r = Convert(c.args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_TRUE(ReadFile(Out("out.csv")) == "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
    rlimit after{};
    getrlimit(RLIMIT_FSIZE, &after);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  }
  // Within the size, the write is done.
  EXPECT_EQ(Convert({"--max-output", "1M", Out("late.xlsx"), Out("out.csv")}).status, 0);
  EXPECT_GT(fs::file_size(Out("out.csv")), 150000u);
  for (const char* bad : {"0", "12Q", "-5", ""})
    EXPECT_EQ(Convert({"--max-output", bad, Out("late.xlsx"), Out("out.csv")}).status, 2) << bad;
}

// A .tcd file (read only) is told by its content like any other: the converter and orla-dump
// read it, formula and sheet name (the file's) included.
TEST_F(OrlaConvert, TcdFilesConvertAndDump) {
  const RunResult csv = ConvertProgram({In("convert.tcd"), Out("tcd.csv")});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(ReadFile(Out("tcd.csv")), "Item,Amount\npen,2.5\nbook,12\ntotal,14.5\n");
  const std::string copy = Out("copy-without-extension");
  fs::copy_file(In("convert.tcd"), copy);
  ASSERT_EQ(Convert({"--quiet", copy, Out("tcd.xlsx")}).status, 0);
  int32_t sheets = 0;
  std::string formula;
  EXPECT_EQ(FirstSheet(Out("tcd.xlsx"), &sheets, &formula), kFixtureCells);
  EXPECT_EQ(formula, "SUM(B2:B3)");
  const RunResult dump = Dump({In("convert.tcd")});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_THAT(dump.out, HasSubstr("convert.tcd"));
  EXPECT_THAT(dump.out, HasSubstr("SUM(B2:B3)"));
  EXPECT_THAT(Convert({"--list-formats"}).out, HasSubstr("(.tcd)"));
  // A file cut short is read up to the cut, and the log says so.
  const std::string cut = Out("cut.tcd");
  WriteFile(cut, ReadFile(In("convert.tcd")).substr(0, 150));
  const RunResult logged = Convert({"--log", cut, Out("cut.csv")});
  ASSERT_EQ(logged.status, 0) << logged.err;
  EXPECT_THAT(logged.err, HasSubstr("The file ends early"));
  EXPECT_EQ(ReadFile(Out("cut.csv")), "Item,Amount\npen,2.5\nbook,12\n");
}

TEST_F(OrlaConvert, TheProgram) {
  const RunResult version = ConvertProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, ::testing::StartsWith("orla-convert "));
  const RunResult done = ConvertProgram({In("convert.xlsx"), Out("a.ods")});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(FirstSheet(Out("a.ods")), kFixtureCells);
  const RunResult usage = ConvertProgram({"--to", "pdf", In("convert.xlsx"), Out("a.pdf")});
  EXPECT_EQ(usage.status, 2);
  EXPECT_THAT(usage.err, HasSubstr("unknown format"));
  const RunResult unread = ConvertProgram({Out("missing.xlsx"), Out("b.ods")});
  EXPECT_EQ(unread.status, 1);
  EXPECT_THAT(unread.err, HasSubstr("cannot read"));
}

TEST_F(OrlaConvert, DumpListsItsOptionsAndRefusesUnknownOnes) {
  const RunResult help = Dump({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--convert", "--shown", "--tables", "--records", "--to", "--partial"})
    EXPECT_THAT(help.out, HasSubstr(option));
  const struct {
    std::vector<std::string> args;
    const char* says;
  } bad[] = {
      {{"--bogus", In("convert.ods")}, "unknown option --bogus"},
      {{"--shown", "--bogus"}, "unknown option --bogus"},
      {{"--to", "pdf", "--convert", In("convert.ods"), Out("a.xls")}, "unknown format"},
      {{"--convert", In("convert.ods")}, "usage"},
  };
  for (const auto& c : bad) {
    const RunResult r = Dump(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  // --to chooses among the formats of one extension: BIFF2 starts with its own BOF record.
  ASSERT_EQ(Dump({"--to", "xls2", "--convert", In("convert.ods"), Out("two.xls")}).status, 0);
  const std::string two = ReadFile(Out("two.xls"));
  ASSERT_GE(two.size(), 2u);
  EXPECT_EQ(two.substr(0, 2), std::string("\x09\x00", 2));
}

}  // namespace

namespace {

// A conversion keeps the view a file gives its sheets: the zoom, frozen panes, cursor, hidden
// grid and the active sheet, into every workbook format that has a place for them.
TEST_F(OrlaConvert, KeepsTheViewSettings) {
  const std::string source = Out("view.xlsx");
  {
    TsWorkbook book;
    TsWorksheet* one = book.AddWorksheet("One");
    TsWorksheet* two = book.AddWorksheet("Two");
    one->WriteNumberAt(0, 0, 1);
    one->SetZoomFactor(0.8);
    one->Options.Include(soHasFrozenPanes);
    one->TopPaneHeight = 1;
    one->Options.Exclude(soShowGridLines);
    two->SetZoomFactor(1.25);
    two->SelectCell(9, 3);
    book.SelectSheet(two);
    book.WriteToFile(source, sfidOOXML, true);
  }
  for (const char* to : {"xlsx", "ods", "xls", "xls5", "xml"}) {
    SCOPED_TRACE(to);
    const std::string out = Out(std::string("view_") + to + (std::string(to) == "xls5" ? ".xls" : std::string(".") + to));
    const RunResult r = Convert({"--quiet", "--to", to, source, out});
    ASSERT_EQ(r.status, 0) << r.err;
    TsWorkbook back;
    back.ReadFromFile(out);
    ASSERT_EQ(back.GetWorksheetCount(), 2);
    const TsWorksheet* one = back.GetWorksheetByIndex(0);
    const TsWorksheet* two = back.GetWorksheetByIndex(1);
    EXPECT_EQ(back.ActiveWorksheet(), two);
    EXPECT_DOUBLE_EQ(one->ZoomFactor, 0.8);
    EXPECT_DOUBLE_EQ(two->ZoomFactor, 1.25);
    EXPECT_TRUE(one->Options.Contains(soHasFrozenPanes));
    EXPECT_EQ(one->TopPaneHeight, 1);
    EXPECT_FALSE(one->Options.Contains(soShowGridLines));
    EXPECT_EQ(two->ActiveRow, 9u);
    EXPECT_EQ(two->ActiveCol, 3u);
  }
}

}  // namespace
