// What the model holds survives a write and a read in each .xls generation: whole-column and
// whole-row references, very hidden sheets, numbers in text-formatted cells.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <regex>

#include "orla/base/streams.h"
#include "biff_fixture_util.h"
#include "biff_soffice_util.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

std::unique_ptr<TsWorkbook> WriteAndRead(TsWorkbook& wb, TsSpreadFormatID format) {
  TMemoryStream m;
  wb.WriteToStream(m, format);
  m.SetPosition(0);
  auto back = std::make_unique<TsWorkbook>();
  back->Options.Include(boReadFormulas);
  back->ReadFromStream(m, format);
  return back;
}

TEST(BiffRoundTrip, WholeColumnsAndRows) {
  struct Case {
    TsSpreadFormatID format;
    const char* formula;
    const char* back;
  } cases[] = {
      {sfidBIFF8, "=SUM(Data!A:A)", "SUM(Data!A:A)"},
      {sfidBIFF8, "=SUM(Data!$B:$C)", "SUM(Data!$B:$C)"},
      {sfidBIFF8, "=SUM(Data!2:3)", "SUM(Data!2:3)"},
      {sfidBIFF8, "=SUM(A:A)+SUM($4:$4)", "SUM(A:A)+SUM($4:$4)"},
      // Rows 1-65536 are every row the format has.
      {sfidBIFF8, "=SUM(Data!A1:A65536)", "SUM(Data!A:A)"},
      {sfidBIFF8, "=SUM(Data!A2:A65536)", "SUM(Data!A2:A65536)"},
      {sfidBIFF8, "=Data!B1:B5", "Data!B1:B5"},
      {sfidBIFF5, "=SUM(Data!A:A)", "SUM(Data!A:A)"},
      {sfidBIFF5, "=SUM(Data!2:3)", "SUM(Data!2:3)"},
      {sfidBIFF5, "=SUM(A1:A16384)", "SUM(A:A)"},
      {sfidBIFF2, "=SUM(A:A)", "SUM(A:A)"},
      {sfidBIFF2, "=SUM($2:$3)", "SUM($2:$3)"},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S1");
    if (c.format != sfidBIFF2) wb.AddWorksheet("Data")->WriteNumberAt(0, 0, 1.0);
    s->WriteFormulaAt(0, 0, c.formula);
    auto back = WriteAndRead(wb, c.format);
    TsWorksheet* b = back->GetWorksheetByIndex(0);
    EXPECT_EQ(b->ReadFormula(b->FindCell(0, 0)), c.back) << c.formula << " " << c.format;
  }
}

// References over several sheets are written through an extern sheet spanning them, in both
// generations, and read back so; LibreOffice reads the same sums from the files.
TEST(BiffRoundTrip, ReferencesOverSeveralSheets) {
  const struct {
    const char* formula;
    const char* sum;
  } cases[] = {
      {"SUM(Jan:Mar!A1)", "66"},
      {"SUM(Feb:Mar!$A$1)", "55"},
      {"SUM(Jan:Mar!A1:B2)", "72"},
      {"SUM(Mar!A1,Jan:Feb!B2)", "36"},
  };
  const char* const kNames[] = {"Jan", "Feb", "Mar"};
  for (TsSpreadFormatID format : {sfidBIFF5, sfidBIFF8}) {
    TsWorkbook wb;
    for (int i = 0; i < 3; ++i) {
      TsWorksheet* s = wb.AddWorksheet(kNames[i]);
      s->WriteNumberAt(0, 0, 11.0 * (i + 1));
      s->WriteNumberAt(1, 1, i + 1.0);
    }
    TsWorksheet* s1 = wb.GetWorksheetByIndex(0);
    for (uint32_t i = 0; i < std::size(cases); ++i) s1->WriteFormulaAt(i, 3, cases[i].formula);
    wb.CalcFormulas();
    auto back = WriteAndRead(wb, format);
    back->CalcFormulas();
    TsWorksheet* b = back->GetWorksheetByIndex(0);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(b->ReadFormula(b->FindCell(i, 3)), cases[i].formula) << format;
      EXPECT_EQ(b->ReadAsTextAt(i, 3), cases[i].sum) << cases[i].formula << " " << format;
    }
    if (!test::HaveSoffice()) continue;
    TMemoryStream m;
    wb.WriteToStream(m, format);
    const std::string fods = test::SofficeConvert(m.DataString(), "sheets3d.xls", "fods");
    ASSERT_FALSE(fods.empty());
    EXPECT_NE(fods.find("of:=SUM([$Jan.A1:$Mar.A1])"), std::string::npos) << format;
    EXPECT_NE(fods.find("of:=SUM([$Feb.$A$1:$Mar.$A$1])"), std::string::npos) << format;
    EXPECT_NE(fods.find("of:=SUM([$Jan.A1:$Mar.B2])"), std::string::npos) << format;
  }
}

TEST(BiffRoundTrip, VeryHiddenSheets) {
  for (TsSpreadFormatID format : {sfidBIFF5, sfidBIFF8}) {
    TsWorkbook wb;
    wb.AddWorksheet("Shown");
    wb.AddWorksheet("Hidden")->Options.Include(soHidden);
    TsWorksheet* v = wb.AddWorksheet("Very");
    v->Options.Include(soHidden);
    v->Options.Include(soVeryHidden);
    auto back = WriteAndRead(wb, format);
    ASSERT_EQ(back->GetWorksheetCount(), 3u);
    const TsSheetOptions& shown = back->GetWorksheetByIndex(0)->Options;
    const TsSheetOptions& hidden = back->GetWorksheetByIndex(1)->Options;
    const TsSheetOptions& very = back->GetWorksheetByIndex(2)->Options;
    EXPECT_FALSE(shown.Contains(soHidden) || shown.Contains(soVeryHidden)) << format;
    EXPECT_TRUE(hidden.Contains(soHidden) && !hidden.Contains(soVeryHidden)) << format;
    EXPECT_TRUE(very.Contains(soHidden) && very.Contains(soVeryHidden)) << format;
  }
}

// A text format ("@", built-in 49) says how a number is shown: it stays a number, and sums.
TEST(BiffRoundTrip, NumbersInTextFormattedCells) {
  for (TsSpreadFormatID format : {sfidBIFF2, sfidBIFF5, sfidBIFF8}) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S1");
    for (uint32_t row : {0u, 1u}) {
      s->WriteNumberFormatAt(row, 0, nfText, "@");
      s->WriteNumberAt(row, 0, row == 0 ? 41.0 : 1.5);
      ASSERT_EQ(s->FindCell(row, 0)->ContentType, ctNumber);
    }
    auto back = WriteAndRead(wb, format);
    TsWorksheet* b = back->GetWorksheetByIndex(0);
    for (uint32_t row : {0u, 1u}) {
      const TCell* c = b->FindCell(row, 0);
      ASSERT_TRUE(c) << format;
      EXPECT_EQ(c->ContentType, ctNumber) << format;
      EXPECT_EQ(b->ReadCellFormat(c).NumberFormat, nfText) << format;
    }
    EXPECT_EQ(b->ReadAsNumberAt(0, 0) + b->ReadAsNumberAt(1, 0), 42.5) << format;
  }
}

// Every sheet (name, hidden states) and cell (shown value, formula) of a workbook as text.
std::string Contents(TsWorkbook& wb) {
  std::string out;
  for (int32_t i = 0; i < wb.GetWorksheetCount(); ++i) {
    TsWorksheet* s = wb.GetWorksheetByIndex(i);
    out += "sheet " + s->GetName();
    if (s->Options.Contains(soHidden)) out += " hidden";
    if (s->Options.Contains(soVeryHidden)) out += " veryhidden";
    out += "\n";
    for (TCell* c : s->Cells.GetEnumerator())
      out += std::to_string(c->Row) + "," + std::to_string(c->Col) + " " +
             std::to_string(c->ContentType) + " " + s->ReadAsText(c) + " =" + s->ReadFormula(c) +
             "\n";
  }
  return out;
}

// The fixtures made by LibreOffice and Gnumeric, written in either generation and read again,
// give the same sheets, values and formulas.
TEST(BiffRoundTrip, FixturesWrittenBack) {
  struct Case {
    const char* name;
    TsSpreadFormatID read;
  } cases[] = {{"lo_refs.xls", sfidBIFF8}, {"gnumeric_sheets.xls", sfidBIFF8},
               {"gnumeric5_refs.xls", sfidBIFF5}, {"gnumeric5_sheets.xls", sfidBIFF5}};
  for (const Case& c : cases) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    TMemoryStream in(test::ReadFile(test::BiffData(c.name)));
    wb.ReadFromStream(in, c.read);
    const std::string before = Contents(wb);
    ASSERT_GT(wb.GetWorksheetCount(), 1) << c.name;
    for (TsSpreadFormatID format : {sfidBIFF5, sfidBIFF8}) {
      auto back = WriteAndRead(wb, format);
      EXPECT_EQ(Contents(*back), before) << c.name << " as " << format;
    }
  }
}

// Run starts are characters in the model and UTF-16 units in a BIFF8 file (bytes of the code
// page in BIFF5): an accent or a character outside the basic plane before a run must not move
// it. Short texts are LABEL/RSTRING records, long ones go to the shared-string table.
TEST(BiffRoundTrip, RichTextRunsStayOnTheirCharacters) {
  const std::string tail(300, 'x');
  struct Case {
    TsSpreadFormatID format;
    std::string text;
    int32_t first;  // of the bold run, 1-based
  } cases[] = {
      {sfidBIFF8, "caf\xC3\xA9 \xC3\xA9 bold end", 8},
      {sfidBIFF8, "\xF0\x9F\x98\x80\xC3\xA9 \xF0\x9F\x98\x80 bold end", 6},
      {sfidBIFF8, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 bold " + tail, 4},
      {sfidBIFF8, "caf\xC3\xA9 \xC3\xA9 bold " + tail, 8},
      {sfidBIFF5, "caf\xC3\xA9 \xC3\xA9 bold end", 8},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    const int32_t bold = wb.AddFont("Arial", 10, {fssBold}, scBlack);
    TCell* cell = s->WriteTextAt(0, 0, c.text);
    cell->SetRichTextParams({{c.first, bold, 0}, {c.first + 4, 0, 0}});
    auto back = WriteAndRead(wb, c.format);
    const TCell* r = back->GetWorksheetByIndex(0)->FindCell(0, 0);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->TextValue(), c.text);
    const TsRichTextParams& runs = r->RichTextParams();
    ASSERT_EQ(runs.size(), 2u) << c.text;
    EXPECT_EQ(runs[0].FirstIndex, c.first) << c.text;
    EXPECT_TRUE(back->GetFont(runs[0].FontIndex)->Style.Contains(fssBold)) << c.text;
    EXPECT_EQ(runs[1].FirstIndex, c.first + 4) << c.text;
  }
}

// LibreOffice shows the bold part of such a text where the model has it.
TEST(BiffRoundTrip, RichTextRunsAsLibreOfficeReadsThem) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  const std::string text = "\xF0\x9F\x98\x80\xC3\xA9 \xF0\x9F\x98\x80 bold end";
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  const int32_t bold = wb.AddFont("Arial", 10, {fssBold}, scBlack);
  s->WriteTextAt(0, 0, text)->SetRichTextParams({{6, bold, 0}, {10, 0, 0}});
  const std::string path =
      (std::filesystem::temp_directory_path() / ("orla-runs-" + std::to_string(getpid()) + ".xls"))
          .string();
  wb.WriteToFile(path, sfidBIFF8, true);
  const std::string fods = test::SofficeConvertFile(path, "fods");
  std::filesystem::remove(path);
  ASSERT_FALSE(fods.empty());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      fods, m,
      std::regex(">\xF0\x9F\x98\x80\xC3\xA9 \xF0\x9F\x98\x80 (</text:span>)?<text:span "
                 "text:style-name=\"(T[0-9]+)\">bold</text:span>")));
  EXPECT_TRUE(std::regex_search(
      fods, std::regex("<style:style style:name=\"" + m[2].str() +
                       "\" style:family=\"text\">\\s*<style:text-properties[^>]*"
                       "fo:font-weight=\"bold\"")));
}

}  // namespace
}  // namespace orla
