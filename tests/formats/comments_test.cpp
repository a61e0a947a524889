// Comments with their authors and dates: kept by each format that carries them, read from files
// another program made, and the .xls comments ORLA writes read back by other programs (where
// they are installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../io/orla_dump_run.h"
#include "soffice_oracle.h"

namespace orla {
namespace {

struct TSample {
  int sheet;
  uint32_t row, col;
  std::string text, author;
  const char* date;  // nullptr: none
};

std::vector<TSample> Samples() {
  return {
      {0, 0, 0, "Check the price", "Ana Lima", "2026-03-04T05:06:07Z"},
      {0, 0, 1, "First line\nGr\xC3\xB6\xC3\x9F" "e \xC3\xBC" "ber \xE2\x82\xAC 100", "Jo Ng",
       nullptr},
      {0, 4, 2, "Nobody's", "", "2025-01-02T03:04:05Z"},
      {0, 9, 3, std::string(9000, 'L') + "\xE2\x82\xAC", "Jos\xC3\xA9 <&> \"Q\"", nullptr},
      {1, 1, 1, "On the second sheet", "Jo Ng", nullptr},
  };
}

// Gnumeric writes authors into .xlsx unescaped: its samples have no markup in them.
std::vector<TSample> PeerSamples() {
  std::vector<TSample> samples = Samples();
  samples[3].author = "Jos\xC3\xA9 Q";
  return samples;
}

void BuildSamples(TsWorkbook& wb, const std::vector<TSample>& samples) {
  wb.AddWorksheet("Plan");
  wb.AddWorksheet("Notes");
  for (const TSample& s : samples) {
    TsWorksheet* sheet = wb.GetWorksheetByIndex(s.sheet);
    sheet->WriteNumberAt(s.row, s.col, 1);
    TsComment* c = sheet->WriteComment(sheet->GetCell(s.row, s.col), s.text);
    ASSERT_TRUE(c);
    c->Author = s.author;
    if (s.date) c->Date = *ParseIsoTimeStamp(s.date);
  }
}

enum TAuthors { kAuthorsKept, kAuthorsNone, kAuthorsUnchecked };

// Every sample comment in wb, with the author as the format keeps authors and the date when it
// keeps dates.
void ExpectSamples(const TsWorkbook& wb, const std::vector<TSample>& samples, TAuthors authors,
                   bool dates, const std::string& what) {
  size_t count[2] = {0, 0};
  for (const TSample& s : samples) {
    ++count[s.sheet];
    const TsComment* c = wb.GetWorksheetByIndex(s.sheet)->Comments.FindComment(s.row, s.col);
    ASSERT_TRUE(c) << what << " " << s.text.substr(0, 20);
    EXPECT_EQ(c->Text, s.text) << what;
    if (authors != kAuthorsUnchecked) {
      EXPECT_EQ(c->Author, authors == kAuthorsKept ? s.author : "")
          << what << " " << s.text.substr(0, 20);
    }
    const int64_t date = dates && s.date ? *ParseIsoTimeStamp(s.date) : 0;
    EXPECT_EQ(c->Date, date) << what << " " << s.text.substr(0, 20);
  }
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(wb.GetWorksheetByIndex(i)->Comments.Count(), count[i]) << what;
}

TEST(Comments, AuthorsAndDatesSurviveEachFormat) {
  const struct {
    TsSpreadFormatID id;
    bool authors, dates;
  } formats[] = {{sfidOOXML, true, false},
                 {sfidOpenDocument, true, true},
                 {sfidBIFF8, true, false},
                 {sfidBIFF5, false, false}};
  for (const auto& f : formats) {
    TsWorkbook wb;
    BuildSamples(wb, Samples());
    TMemoryStream m;
    wb.WriteToStream(m, f.id);
    TsWorkbook back;
    m.SetPosition(0);
    back.ReadFromStream(m, f.id);
    ExpectSamples(back, Samples(), f.authors ? kAuthorsKept : kAuthorsNone, f.dates,
                  "format " + std::to_string(f.id));
    // A copied cell takes its comment's author and date along.
    TsWorksheet* plan = back.GetWorksheetByIndex(0);
    plan->CopyCellAt(0, 0, 20, 0);
    const TsComment* copy = plan->Comments.FindComment(20, 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Author, f.authors ? "Ana Lima" : "");
    EXPECT_EQ(copy->Date, plan->Comments.FindComment(0, 0)->Date);
  }
}

// A comment without text is a comment: kept on an empty cell and on a cell with a value,
// through the formats that read it back, beside one with text.
TEST(Comments, EmptyCommentsAreKept) {
  for (TsSpreadFormatID id : {sfidOOXML, sfidOpenDocument}) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    s->Comments.AddComment(1, 1, {})->Author = "Ana";
    s->GetCell(1, 1)->Flags.Include(cfHasComment);
    s->WriteNumberAt(2, 0, 5);
    s->Comments.AddComment(2, 0, {});
    s->GetCell(2, 0)->Flags.Include(cfHasComment);
    s->WriteComment(s->GetCell(3, 0), "said");
    TMemoryStream m;
    wb.WriteToStream(m, id);
    TsWorkbook back;
    m.SetPosition(0);
    back.ReadFromStream(m, id);
    TsWorksheet* b = back.GetWorksheetByIndex(0);
    for (auto [row, col, text] : {std::tuple{1u, 1u, ""}, {2u, 0u, ""}, {3u, 0u, "said"}}) {
      const TCell* cell = b->FindCell(row, col);
      ASSERT_NE(cell, nullptr) << id << " " << row;
      const TsComment* c = b->FindComment(cell);
      ASSERT_NE(c, nullptr) << id << " " << row;
      EXPECT_EQ(c->Text, text) << id;
    }
    EXPECT_EQ(b->Comments.Count(), 3u) << id;
    EXPECT_EQ(b->Comments.FindComment(1, 1)->Author, "Ana") << id;
    EXPECT_EQ(b->ReadAsTextAt(2, 0), "5") << id;
  }
}

// Comments by two authors on two sheets, made by LibreOffice (from comments_lo.fods) in each
// format; the .ods keeps the dates (LibreOffice keeps only the day of them).
TEST(Comments, ReadFromAnotherProgramsFiles) {
  for (const char* ext : {"ods", "xlsx", "xls"}) {
    const std::string base = std::string(ORLA_TEST_DIR) + "/formats/data/comments_lo";
    int status;
    const std::string dump = test::RunOrlaDump("--meta " + base + "." + ext, status);
    EXPECT_EQ(status, 0) << ext;
    std::ifstream f(base + "_" + ext + ".meta", std::ios::binary);
    std::stringstream expected;
    expected << f.rdbuf();
    EXPECT_EQ(dump, expected.str()) << ext;
  }
}

// What other programs read of the .xls ORLA writes: each sheet's comments with text and author.
class CommentsPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("orla-comments-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    TsWorkbook wb;
    BuildSamples(wb, PeerSamples());
    xls_ = (dir_ / "comments.xls").string();
    wb.WriteToFile(xls_, sfidBIFF8, true);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static bool Have(const std::string& check) {
    return std::system((check + " >/dev/null 2>&1").c_str()) == 0;
  }
  // An .xlsx another program made of ORLA's .xls, read by ORLA: its comments and authors (the
  // format has no dates).
  static void ExpectInXlsx(const std::string& path, TAuthors authors, const std::string& who) {
    TsWorkbook back;
    back.ReadFromFile(path, sfidOOXML);
    ASSERT_EQ(back.GetWorksheetCount(), 2) << who;
    ExpectSamples(back, PeerSamples(), authors, false, who);
  }
  std::filesystem::path dir_;
  std::string xls_;
};

TEST_F(CommentsPeers, LibreOffice) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  std::ifstream f(xls_, std::ios::binary);
  std::stringstream bytes;
  bytes << f.rdbuf();
  const std::string xlsx = test::SofficeConvert(bytes.str(), "comments.xls", "xlsx");
  ASSERT_FALSE(xlsx.empty());
  const std::string path = (dir_ / "lo.xlsx").string();
  std::ofstream(path, std::ios::binary) << xlsx;
  // LibreOffice drops the authors of every .xls it reads, its own files' too.
  ExpectInXlsx(path, kAuthorsUnchecked, "LibreOffice");
}

TEST_F(CommentsPeers, Gnumeric) {
  if (!Have("command -v ssconvert")) GTEST_SKIP() << "ssconvert is not installed";
  const std::string path = (dir_ / "gnumeric.xlsx").string();
  ASSERT_TRUE(Have("timeout 120 ssconvert '" + xls_ + "' '" + path + "'"));
  ExpectInXlsx(path, kAuthorsKept, "Gnumeric");
}

TEST_F(CommentsPeers, Xlrd) {
  if (!Have("python3 -c 'import xlrd'")) GTEST_SKIP() << "python3-xlrd is not installed";
  // One line per comment: sheet, row, column, then text and author as UTF-8 in hex.
  const std::string script =
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
      "for i, s in enumerate(b.sheets()):\n"
      "  for (r, c), n in sorted(s.cell_note_map.items()):\n"
      "    print(i, r, c, n.text.encode().hex(), n.author.encode().hex())\n";
  const std::string py = (dir_ / "notes.py").string();
  std::ofstream(py) << script;
  FILE* p = popen(("python3 '" + py + "' '" + xls_ + "' 2>&1").c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << out;
  auto hex = [](const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
      h += d[c >> 4];
      h += d[c & 15];
    }
    return h;
  };
  std::string want;
  for (const TSample& s : PeerSamples())
    want += std::to_string(s.sheet) + " " + std::to_string(s.row) + " " + std::to_string(s.col) +
            " " + hex(s.text) + " " + hex(s.author) + "\n";
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace orla
