// Defined names through the file formats: every name (global, sheet-local, built-in ones
// other than the print area) is written and read back with the formulas that use them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

void BuildNamedBook(TsWorkbook& wb) {
  TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
  TsWorksheet* s2 = wb.AddWorksheet("Other Sheet");
  for (uint32_t r = 0; r < 4; ++r) s1->WriteNumberAt(r, 0, r + 1.0);
  s2->WriteNumberAt(0, 0, 7);
  wb.AddDefinedName("Total", "Sheet1!$A$1:$A$4");
  wb.AddDefinedName("Rate", "0.2");
  wb.AddDefinedName("Here", "'Other Sheet'!$A$1", 1);
  wb.AddDefinedName("Doubled", "Total*2+Rate");
  s1->WriteFormulaAt(0, 1, "SUM(Total)");
  s1->WriteFormulaAt(1, 1, "A2*Rate");
  s2->WriteFormulaAt(0, 1, "Here*2");
  s1->PageLayout.AddPrintRange(0, 0, 3, 1);
  wb.CalcFormulas();
}

// The names in alphabetical order (formats store global and local names apart).
std::string Names(const TsWorkbook& wb) {
  std::vector<std::string> items;
  for (const TsDefinedName& n : wb.DefinedNames().Items()) {
    std::string item = n.Name + "@" + std::to_string(n.Scope) + "=" + n.Formula;
    if (n.Hidden) item += " hidden";
    if (!n.Comment.empty()) item += " /" + n.Comment;
    items.push_back(item + ";");
  }
  std::sort(items.begin(), items.end());
  std::string out;
  for (const std::string& i : items) out += i;
  return out;
}

void RoundTrip(TsWorkbook& wb, TsSpreadFormatID format, TsWorkbook& back) {
  TMemoryStream stream;
  wb.WriteToStream(stream, format);
  for (const std::string& m : wb.ErrorMsgList) ADD_FAILURE() << "writing: " << m;
  stream.SetPosition(0);
  back.Options.Include(boReadFormulas);
  back.ReadFromStream(stream, format);
}

TEST(NamesRoundTrip, EveryFormatKeepsNamesAndTheirFormulas) {
  const struct {
    TsSpreadFormatID format;
    const char* label;
  } formats[] = {{sfidOOXML, "xlsx"}, {sfidOpenDocument, "ods"}, {sfidBIFF8, "xls"},
                 {sfidBIFF5, "xls5"}};
  for (const auto& f : formats) {
    TsWorkbook wb;
    BuildNamedBook(wb);
    TsWorkbook back;
    RoundTrip(wb, f.format, back);
    EXPECT_EQ(Names(back),
              "Doubled@-1=Total*2+Rate;Here@1='Other Sheet'!$A$1;Rate@-1=0.2;"
              "Total@-1=Sheet1!$A$1:$A$4;")
        << f.label;
    TsWorksheet* s1 = back.GetWorksheetByIndex(0);
    TsWorksheet* s2 = back.GetWorksheetByIndex(1);
    ASSERT_TRUE(s1 && s2) << f.label;
    EXPECT_EQ(s1->ReadFormula(s1->FindCell(0, 1)), "SUM(Total)") << f.label;
    EXPECT_EQ(s1->ReadFormula(s1->FindCell(1, 1)), "A2*Rate") << f.label;
    EXPECT_EQ(s2->ReadFormula(s2->FindCell(0, 1)), "Here*2") << f.label;
    EXPECT_EQ(s1->PageLayout.NumPrintRanges(), 1) << f.label;
    back.CalcFormulas();
    EXPECT_EQ(s1->ReadAsTextAt(0, 1), "10") << f.label;
    EXPECT_EQ(s1->ReadAsTextAt(1, 1), "0.4") << f.label;
    EXPECT_EQ(s2->ReadAsTextAt(0, 1), "14") << f.label;
    for (const std::string& m : back.ErrorMsgList) ADD_FAILURE() << f.label << ": " << m;
  }
}

TEST(NamesRoundTrip, XlsxKeepsHiddenNamesCommentsAndBuiltIns) {
  TsWorkbook wb;
  BuildNamedBook(wb);
  wb.AddDefinedName("_xlnm._FilterDatabase", "Sheet1!$A$1:$A$4", 0, true);
  wb.AddDefinedName("Note", "Rate*100", -1, false, "a <commented> name");
  wb.AddDefinedName("Loose", "SUM(1,", -1);  // kept as written
  TsWorkbook back;
  RoundTrip(wb, sfidOOXML, back);
  EXPECT_EQ(Names(back),
            "Doubled@-1=Total*2+Rate;Here@1='Other Sheet'!$A$1;Loose@-1=SUM(1,;"
            "Note@-1=Rate*100 /a <commented> name;Rate@-1=0.2;Total@-1=Sheet1!$A$1:$A$4;"
            "_xlnm._FilterDatabase@0=Sheet1!$A$1:$A$4 hidden;");
}

// Relative references in names point from the cell using the name: "Left" (B1 -> A1) in C5
// reads B5, "Up" ($B4 from D5) in D5 reads $B4, "Col" ($A1:$A5 from row 5) sums A1:A5. Files
// by LibreOffice (.ods with base cells, .xls with wrapped offsets) and by openpyxl (.xlsx,
// relative to A1), each read, recalculated and written to every format.
TEST(NamesRoundTrip, RelativeReferencesPointFromTheUsingCell) {
  const char* const files[] = {"relative_names_lo.ods", "relative_names_lo.xls",
                               "relative_names_openpyxl.xlsx"};
  const struct {
    TsSpreadFormatID format;
    const char* label;
  } formats[] = {{sfidOOXML, "xlsx"}, {sfidOpenDocument, "ods"}, {sfidBIFF8, "xls"},
                 {sfidBIFF5, "xls5"}};
  auto values = [](TsWorkbook& wb) {
    wb.CalcFormulas();
    TsWorksheet* s = wb.GetWorksheetByIndex(0);
    if (!s) return std::string("no sheet");
    return s->ReadAsTextAt(4, 2) + " " + s->ReadAsTextAt(4, 3) + " " + s->ReadAsTextAt(4, 4);
  };
  for (const char* file : files) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.ReadFromFile(std::string(ORLA_TEST_DIR) + "/formats/data/" + file);
    EXPECT_EQ(values(wb), "50 40 15") << file;
    const TsDefinedName* left = wb.FindDefinedName("Left", 0);
    ASSERT_TRUE(left) << file;
    EXPECT_EQ(left->Formula, "Sheet1!XFD1") << file;
    for (const auto& f : formats) {
      TsWorkbook back;
      RoundTrip(wb, f.format, back);
      // A value changed after the round trip is read through the name.
      TsWorksheet* s = back.GetWorksheetByIndex(0);
      ASSERT_TRUE(s) << file << " " << f.label;
      s->WriteNumberAt(4, 1, 7);
      EXPECT_EQ(values(back), "7 40 15") << file << " -> " << f.label;
    }
  }
}

}  // namespace
}  // namespace orla
