// The built-in number formats 0-49, which .xlsx and .xls files name by id alone: read as the
// other programs show them, and written as those ids so that the other programs show them so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../io/soffice_run.h"
#include "../formats/ooxml/ooxml_test_util.h"
#include "orla/base/streams.h"
#include "orla/formats/common/shared_tables.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

TEST(BuiltinNumFormats, TableOfTheIds) {
  // "" is General. The currency and short-date ids follow the format settings (here the
  // defaults); the others are fixed.
  const char* const want[50] = {
      "",                                                         // 0
      "0",                                                        // 1
      "0.00",                                                     // 2
      "#,##0",                                                    // 3
      "#,##0.00",                                                 // 4
      "[$$]#,##0_);([$$]#,##0);[$$]0_)",                          // 5
      "[$$]#,##0_);[red]([$$]#,##0);[$$]0_)",                     // 6
      "[$$]#,##0.00_);([$$]#,##0.00);[$$]0.00_)",                 // 7
      "[$$]#,##0.00_);[red]([$$]#,##0.00);[$$]0.00_)",            // 8
      "0%",                                                       // 9
      "0.00%",                                                    // 10
      "0.00E+00",                                                 // 11
      "# ?/?",                                                    // 12
      "# ?\?/?\?",                                                // 13
      "M/d/yyyy",                                                 // 14
      "d-mmm-yy",                                                 // 15
      "d-mmm",                                                    // 16
      "mmm-yy",                                                   // 17
      "h:mm AM/PM",                                               // 18
      "h:mm:ss AM/PM",                                            // 19
      "h:mm",                                                     // 20
      "h:mm:ss",                                                  // 21
      "M/d/yyyy h:mm",                                            // 22
      "", "", "", "",                                             // 23-26
      "M/d/yyyy", "M/d/yyyy", "M/d/yyyy", "M/d/yyyy", "M/d/yyyy",  // 27-31
      "h:mm:ss", "h:mm:ss", "h:mm:ss", "h:mm:ss",                 // 32-35
      "M/d/yyyy",                                                 // 36
      "#,##0_);(#,##0)",                                          // 37
      "#,##0_);[Red](#,##0)",                                     // 38
      "#,##0.00_);(#,##0.00)",                                    // 39
      "#,##0.00_);[Red](#,##0.00)",                               // 40
      "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",                // 41
      "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)",  // 42
      "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)",        // 43
      "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)",  // 44
      "mm:ss",                                                    // 45
      "[h]:mm:ss",                                                // 46
      "mm:ss.0",                                                  // 47
      "##0.0E+0",                                                 // 48
      "@",                                                        // 49
  };
  std::vector<std::string> list;
  AddBuiltinBiffFormats(list, DefaultFormatSettings(), 163);
  ASSERT_EQ(list.size(), 164u);
  for (size_t id = 0; id < 50; ++id) EXPECT_EQ(list[id], want[id]) << "id " << id;
  for (size_t id = 50; id < 164; ++id) EXPECT_EQ(list[id], "") << "id " << id;
}

const std::string kDir = std::string(ORLA_TEST_DIR) + "/formats/data/";

// Cell name -> shown text of every non-empty cell of the first sheet.
std::vector<std::pair<std::string, std::string>> Shown(TsWorkbook& wb) {
  std::vector<std::pair<std::string, std::string>> out;
  TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
  for (TCell* cell : sheet->Cells.GetEnumerator())
    out.emplace_back(GetCellString(cell->Row, cell->Col), sheet->ReadAsText(cell));
  return out;
}

std::vector<std::pair<std::string, std::string>> ShownInCsv(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto rows = test::ReadCsvRows(path);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].empty())
        out.emplace_back(GetCellString(static_cast<uint32_t>(r), static_cast<uint32_t>(c)),
                         rows[r][c]);
  return out;
}

// builtin-numfmts.xlsx names each id 0-49 on a row of values; LibreOffice saved what it shows
// (text cells are left out: the text section of 41-44 pads them, which the model does not).
TEST(BuiltinNumFormats, XlsxIdsShowAsLibreOfficeShowsThem) {
  TsWorkbook wb;
  wb.ReadFromFile(kDir + "builtin-numfmts.xlsx");
  EXPECT_EQ(Shown(wb), ShownInCsv(kDir + "builtin-numfmts.csv"));
}

struct WrittenFormat {
  TsSpreadFormatID format;
  const char* ext;
};
constexpr WrittenFormat kWritten[] = {{sfidOOXML, "xlsx"}, {sfidBIFF8, "xls"}, {sfidBIFF5, "xls"}};

// Formats read from the ids go out as the same ids (.xlsx: no numFmt of its own) and read back
// alike in every format that names them by id.
TEST(BuiltinNumFormats, WrittenAsTheirIdsAndReadBack) {
  TsWorkbook wb;
  wb.ReadFromFile(kDir + "builtin-numfmts.xlsx");
  const auto want = Shown(wb);
  {
    const std::string styles = test::PartOf(test::SaveXlsx(wb), "xl/styles.xml");
    EXPECT_EQ(styles.find("<numFmt "), std::string::npos) << styles;
    for (int id : {14, 15, 16, 17, 22, 45, 46, 47, 48})
      EXPECT_NE(styles.find(FormatText("numFmtId=\"%d\"", {id})), std::string::npos) << id;
  }
  for (const WrittenFormat& f : kWritten) {
    SCOPED_TRACE(f.format);
    TMemoryStream stream;
    wb.WriteToStream(stream, f.format);
    stream.SetPosition(0);
    TsWorkbook back;
    back.ReadFromStream(stream, f.format);
    EXPECT_EQ(Shown(back), want);
  }
}

// LibreOffice shows ORLA's files as it shows the source (in .xls, it knows the currency ids
// only from the file's own FORMAT records).
TEST(BuiltinNumFormats, LibreOfficeShowsWrittenFilesAlike) {
  ORLA_NEED_SOFFICE();
  const std::string dir = test::SofficeWorkDir("builtin-numfmts");
  TsWorkbook wb;
  wb.ReadFromFile(kDir + "builtin-numfmts.xlsx");
  std::vector<std::string> files;
  for (const WrittenFormat& f : kWritten) {
    files.push_back(FormatText("%s/orla%d.%s", {dir, static_cast<int>(f.format), f.ext}));
    wb.WriteToFile(files.back(), f.format, true);
  }
  ASSERT_TRUE(test::SofficeConvert(files, test::kSofficeShownCsv, dir));
  const auto want = ShownInCsv(kDir + "builtin-numfmts.csv");
  for (const WrittenFormat& f : kWritten)
    EXPECT_EQ(ShownInCsv(FormatText("%s/orla%d.csv", {dir, static_cast<int>(f.format)})), want)
        << f.ext << " " << static_cast<int>(f.format);
}

}  // namespace
}  // namespace orla
