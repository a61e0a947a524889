// Files saved by other spreadsheet programs, each beside the dumps of what ORLA reads from it
// (their values are the ones those programs show), and recalculation of their formulas.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

std::string Data(const std::string& name) { return std::string(ORLA_TEST_DIR) + "/formats/ooxml/data/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(OOXMLFixtures, DumpsMatch) {
  for (const char* name : {"libreoffice", "gnumeric", "openpyxl"}) {
    const std::string file = Data(std::string(name) + ".xlsx");
    int status;
    EXPECT_EQ(test::RunOrlaDump(file, status), ReadFile(Data(std::string(name) + ".dump"))) << name;
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(test::RunOrlaDump("--meta " + file, status), ReadFile(Data(std::string(name) + ".meta")))
        << name;
  }
}

// What the reader leaves out is logged once per kind, in orla-dump's "log" lines. losses.xlsx
// (openpyxl): a sheet with data validation (read), a conditional format (read) and a chart
// (read), a chart sheet (read) between it and the last sheet, which is the active one: nothing
// is left out.
TEST(OOXMLFixtures, LossesAreLogged) {
  int status;
  EXPECT_EQ(test::RunOrlaDump(Data("losses.xlsx"), status), ReadFile(Data("losses.dump")));
  EXPECT_EQ(status, 0);
  TsWorkbook wb;
  wb.ReadFromFile(Data("losses.xlsx"));
  EXPECT_EQ(wb.DroppedKinds, std::vector<std::string>{});
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->Charts.Count(), 1u);
  ASSERT_EQ(wb.ChartSheets.size(), 1u);
  EXPECT_EQ(wb.ChartSheets[0].Position, 1);
  ASSERT_EQ(wb.GetWorksheetCount(), 2);
  EXPECT_EQ(wb.ActiveWorksheet(), wb.GetWorksheetByIndex(1));  // activeTab 2 of the file
}

// orla-dump --meta tells a very hidden sheet from a hidden one.
TEST(OOXMLFixtures, MetaShowsSheetStates) {
  TsWorkbook wb;
  wb.AddWorksheet("Shown");
  wb.AddWorksheet("Hidden")->Options.Include(soHidden);
  TsWorksheet* v = wb.AddWorksheet("Very");
  v->Options.Include(soHidden);
  v->Options.Include(soVeryHidden);
  char tmpl[] = "/tmp/orla-ooxml-states-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string file = std::string(tmpl) + ".xlsx";
  std::rename(tmpl, file.c_str());
  wb.WriteToFile(file, sfidOOXML, true);
  int status;
  const std::string meta = test::RunOrlaDump("--meta " + file, status);
  std::remove(file.c_str());
  EXPECT_NE(meta.find("sheet \"Hidden\" hidden\n"), std::string::npos) << meta;
  EXPECT_NE(meta.find("sheet \"Very\" hidden veryhidden\n"), std::string::npos) << meta;
}

// The same styled sheet saved by each program (made by openpyxl, then opened and saved by the
// others): fonts, fills, borders, alignment, protection, number formats, widths, heights, panes
// and page setup as each of them shows it.
TEST(OOXMLFixtures, StyledDumpsMatch) {
  for (const char* name : {"openpyxl_styles", "libreoffice_styles", "gnumeric_styles"}) {
    const std::string file = Data(std::string(name) + ".xlsx");
    int status;
    EXPECT_EQ(test::RunOrlaDump("--styles " + file, status), ReadFile(Data(std::string(name) + ".styles"))) << name;
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(test::RunOrlaDump("--meta " + file, status), ReadFile(Data(std::string(name) + ".meta"))) << name;
  }
}

// The recalculated values are the cached ones (a date sum comes back as a number: the
// formula engine gives plain numbers).
TEST(OOXMLFixtures, RecalculationGivesTheCachedValues) {
  for (const char* name : {"libreoffice", "gnumeric"}) {
    const std::string file = Data(std::string(name) + ".xlsx");
    int status;
    std::string recalc = test::RunOrlaDump("--recalc " + file, status);
    std::string cached = ReadFile(Data(std::string(name) + ".dump"));
    for (std::string* s : {&recalc, &cached})
      for (size_t p; (p = s->find("\tdatetime\t")) != std::string::npos;) s->replace(p, 10, "\tnumber\t");
    EXPECT_EQ(recalc, cached) << name;
  }
}

TEST(OOXMLFixtures, FalsifiedCachedValueIsRecalculated) {
  // The package rebuilt with a wrong cached value for =SUM(A1:A3).
  TMemoryStream in(ReadFile(Data("libreoffice.xlsx")));
  TStreamUnzipper unzip(in);
  TStreamZipper zip;
  for (const std::string& name : unzip.EntryNames()) {
    TMemoryStream part;
    unzip.UnzipFile(name, part);
    std::string data = part.TakeData();
    if (name == "xl/worksheets/sheet1.xml") {
      size_t p = data.find("<v>6.75</v>");
      ASSERT_NE(p, std::string::npos);
      data.replace(p, 11, "<v>99</v>");
    }
    zip.AddEntry(name, data);
  }
  char tmpl[] = "/tmp/orla-ooxml-fix-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string file = std::string(tmpl) + ".xlsx";
  std::rename(tmpl, file.c_str());
  {
    TMemoryStream out;
    zip.SaveToStream(out);
    out.SaveToFile(file);
  }
  int status;
  const std::string plain = test::RunOrlaDump(file, status);
  const std::string recalc = test::RunOrlaDump("--recalc " + file, status);
  std::remove(file.c_str());
  EXPECT_NE(plain.find("D1\tnumber\t99\t=SUM(A1:A3)"), std::string::npos);
  EXPECT_NE(recalc.find("D1\tnumber\t6.75\t=SUM(A1:A3)"), std::string::npos);
}

}  // namespace
}  // namespace orla
