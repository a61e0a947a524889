// Data validations read from files another program made, written to each format that carries
// them and read back, and hostile validation content read within bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../io/orla_dump_run.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "ods/ods_package.h"
#include "ooxml/ooxml_test_util.h"
#include "soffice_oracle.h"

namespace orla {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/data/" + name;
}

// Made by LibreOffice: every kind (list inline, list from a range of the sheet and of another
// sheet, whole number, decimal, date, time, text length, custom), input and error messages,
// each error style, a validation over two ranges.
TEST(DataValidationFiles, FixturesDumpAsExpected) {
  for (const char* ext : {"ods", "xlsx", "xls"}) {
    const std::string path = Fixture(std::string("validations_lo.") + ext);
    int status = 0;
    EXPECT_EQ(test::RunOrlaDump("--validations " + path, status),
              test::ReadExpectedDump(path + ".validations"))
        << ext;
    EXPECT_EQ(status, 0) << ext;
  }
}

std::vector<TsDataValidation> Sample() {
  using K = TsValidationKind;
  using O = TsValidationOperator;
  std::vector<TsDataValidation> out;
  auto add = [&out](std::vector<TsCellRange> ranges, K kind, O op, std::string f1,
                    std::string f2 = "") {
    TsDataValidation v;
    v.Ranges = std::move(ranges);
    v.Kind = kind;
    v.Operator = op;
    v.Formula1 = std::move(f1);
    v.Formula2 = std::move(f2);
    out.push_back(v);
    return &out.back();
  };
  TsDataValidation* l = add({{0, 1, 4, 1}, {7, 1, 7, 3}}, K::List, O::Between, "");
  l->ListItems = {"one", "say \"two\"", "three & four"};
  l->InputTitle = "Pick";
  l->InputMessage = "One of three\nor nothing";
  l->ShowInputMessage = true;
  l->ErrorTitle = "No";
  l->ErrorMessage = "Not <listed>";
  TsDataValidation* r = add({{0, 2, 9, 2}}, K::List, O::Between, "Other!$A$1:$A$3");
  r->ShowDropdown = false;
  r->AllowBlank = false;
  r->ErrorStyle = TsValidationErrorStyle::Warning;
  add({{0, 3, 0, 3}}, K::WholeNumber, O::NotBetween, "1", "$A$1+10")->ErrorStyle =
      TsValidationErrorStyle::Information;
  add({{1, 4, 5, 4}}, K::Decimal, O::LessOrEqual, "0.25");
  add({{1, 5, 5, 5}}, K::Date, O::Greater, "DATE(2024,2,29)");
  add({{1, 6, 5, 6}}, K::Time, O::Between, "TIME(8,0,0)", "TIME(17,30,0)");
  add({{1, 7, 5, 7}}, K::TextLength, O::Equal, "4");
  add({{2, 8, 6, 8}}, K::Custom, O::Between, "AND(I3>0,I3<J3)");
  add({{0, 10, 1048575, 10}}, K::Any, O::Between, "")->ShowErrorMessage = false;
  return out;
}

void ExpectSameValidations(const TsDataValidations& got, const std::vector<TsDataValidation>& want,
                           const char* what) {
  ASSERT_EQ(got.Count(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    const TsDataValidation& g = got.At(i);
    EXPECT_EQ(g.Ranges, want[i].Ranges) << what << " " << i;
    EXPECT_TRUE(g.SameRules(want[i])) << what << " " << i << ": " << ValidationKindName(g.Kind)
                                      << " " << g.Formula1 << " " << g.Formula2;
  }
}

TEST(DataValidationFiles, RoundTrip) {
  for (const TsSpreadFormatID format : {sfidOOXML, sfidOpenDocument, sfidBIFF8}) {
    TsWorkbook wb;
    TsWorksheet* sh = wb.AddWorksheet("Data");
    wb.AddWorksheet("Other");
    const std::vector<TsDataValidation> sample = Sample();
    for (const TsDataValidation& v : sample) sh->DataValidations.Add(v);
    TMemoryStream out;
    wb.WriteToStream(out, format);
    TsWorkbook back;
    TMemoryStream in(out.TakeData());
    back.ReadFromStream(in, format);
    // A cell of .ods names one validation: C8, under the list of B8:D8 too, goes to the list
    // added first.
    std::vector<TsDataValidation> want = sample;
    if (format == sfidOpenDocument) want[1].Ranges = {{0, 2, 6, 2}, {8, 2, 9, 2}};
    // .xls sheets end at row 65536.
    if (format == sfidBIFF8) want[8].Ranges = {{0, 10, 65535, 10}};
    ExpectSameValidations(back.GetWorksheetByIndex(0)->DataValidations, want,
                          format == sfidOOXML ? "xlsx" : format == sfidBIFF8 ? "xls" : "ods");
  }
}

// LibreOffice reads ORLA's .ods and .xls validations: its .xlsx of each shows what ORLA read
// from LibreOffice's own file. (From .xls it shows no input message without a text.)
TEST(DataValidationFiles, LibreOfficeReadsThem) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice not installed";
  TsWorkbook wb;
  wb.ReadFromFile(Fixture("validations_lo.xlsx"), sfidOOXML);
  const TsDataValidations& want = wb.GetWorksheetByIndex(0)->DataValidations;
  ASSERT_EQ(want.Count(), 9u);
  for (const auto& [ext, id] : {std::pair<const char*, TsSpreadFormatID>{"ods", sfidOpenDocument},
                                {"xls", sfidBIFF8}}) {
    TMemoryStream out;
    wb.WriteToStream(out, id);
    const std::string lo = test::SofficeConvert(out.TakeData(), std::string("v.") + ext, "xlsx");
    ASSERT_FALSE(lo.empty()) << ext;
    TsWorkbook back;
    TMemoryStream in(lo);
    back.ReadFromStream(in, sfidOOXML);
    const TsDataValidations& got = back.GetWorksheetByIndex(0)->DataValidations;
    ASSERT_EQ(got.Count(), want.Count()) << ext;
    for (size_t i = 0; i < got.Count(); ++i) {
      TsDataValidation g = got.At(i);
      if (id == sfidBIFF8) g.ShowInputMessage = want.At(i).ShowInputMessage;
      EXPECT_EQ(g.Ranges, want.At(i).Ranges) << ext << " " << i;
      EXPECT_TRUE(g.SameRules(want.At(i))) << ext << " " << i << ": " << g.Formula1;
    }
  }
}

// The formats that do not keep validations yet say so when they are written.
TEST(DataValidationFiles, FormatsWithoutValidationsSaySo) {
  for (const TsSpreadFormatID format : {sfidBIFF5, sfidCSV}) {
    TsWorkbook wb;
    TsWorksheet* sh = wb.AddWorksheet("Data");
    sh->DataValidations.Add(Sample().front());
    TMemoryStream out;
    wb.WriteToStream(out, format);
    EXPECT_EQ(wb.ErrorMsgList, std::vector<std::string>{"Data validations are not written to this format."})
        << format;
  }
}

// A validation over a whole sheet and one over a whole column of an otherwise empty sheet
// cost a row element or two, not a run per row or column; a list of a million items is cut to
// what readers take, logged. Cells with values under a validation keep it.
TEST(DataValidationFiles, OdsWholeSheetAndHugeListsBounded) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  TsWorksheet* t = wb.AddWorksheet("T");
  TsDataValidation all;
  all.Ranges = {{0, 0, 1048575, 16383}};
  all.Kind = TsValidationKind::WholeNumber;
  all.Operator = TsValidationOperator::Greater;
  all.Formula1 = "0";
  s->DataValidations.Add(all);
  TsDataValidation list;
  list.Ranges = {{0, 1, 1048575, 1}};
  list.Kind = TsValidationKind::List;
  for (int i = 0; i < 1000000; ++i) list.ListItems.push_back(std::to_string(i));
  t->DataValidations.Add(list);
  t->WriteNumberAt(4, 1, 7);
  t->WriteNumberAt(4, 3, 8);
  TMemoryStream out;
  wb.WriteToStream(out, sfidOpenDocument);
  const std::string package = out.TakeData();
  const std::string content = test::Part(package, "content.xml");
  EXPECT_LT(content.size(), 1000000u);
  size_t rows = 0;
  for (size_t at = 0; (at = content.find("<table:table-row ", at)) != std::string::npos; ++at) ++rows;
  EXPECT_LE(rows, 6u);
  EXPECT_EQ(wb.ErrorMsgList, std::vector<std::string>{
                                 "A data validation list has more than 32767 items: the rest was not written."});
  TsWorkbook back;
  TMemoryStream in(package);
  back.ReadFromStream(in, sfidOpenDocument);
  const TsDataValidations& a = back.GetWorksheetByIndex(0)->DataValidations;
  ASSERT_EQ(a.Count(), 1u);
  EXPECT_EQ(a.At(size_t{0}).Ranges, all.Ranges);
  const TsDataValidations& b = back.GetWorksheetByIndex(1)->DataValidations;
  ASSERT_EQ(b.Count(), 1u);
  EXPECT_EQ(b.At(size_t{0}).Ranges, list.Ranges);
  EXPECT_EQ(b.At(size_t{0}).ListItems.size(), kMaxValidationListItems);
  EXPECT_EQ(back.GetWorksheetByIndex(1)->ReadAsNumberAt(4, 3), 8);
}

// Oversized lists, ranges off the sheet and validations that name none of it: bounded, logged.
TEST(DataValidationFiles, HostileXlsxIsBoundedAndLogged) {
  std::string list = "&quot;";
  for (int i = 0; i < 1000000; ++i) list += (i ? "," : "") + std::to_string(i);
  list += "&quot;";
  const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string sheet =
      "<worksheet xmlns=\"" + kMain + "\"><sheetData/><dataValidations count=\"99999999\">"
      "<dataValidation type=\"list\" sqref=\"A1:A3\"><formula1>" + list + "</formula1></dataValidation>"
      "<dataValidation type=\"whole\" sqref=\"B2:XFE9 A2000000\"><formula1>1</formula1></dataValidation>"
      "<dataValidation type=\"whole\" sqref=\"A2000000 nonsense\"><formula1>1</formula1></dataValidation>"
      "<dataValidation type=\"bogus\" sqref=\"C1\"/>"
      "</dataValidations></worksheet>";
  const std::string package = test::MakePackage(
      {{"xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"http://schemas.openxmlformats.org/"
                           "officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                           "r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/worksheets/sheet1.xml", sheet}});
  TsWorkbook wb;
  test::LoadXlsx(wb, package);
  const TsDataValidations& dvs = wb.GetWorksheetByIndex(0)->DataValidations;
  ASSERT_EQ(dvs.Count(), 3u);
  EXPECT_EQ(dvs.At(size_t{0}).ListItems.size(), kMaxValidationListItems);
  EXPECT_EQ(dvs.At(size_t{1}).Ranges, (TsCellRangeArray{{1, 1, 8, 16383}}));
  EXPECT_EQ(dvs.At(size_t{2}).Kind, TsValidationKind::Any);
  const std::vector<std::string> log = {
      "A data validation list has more than 32767 items: the rest was dropped.",
      "Data validation range \"B2:XFE9 A2000000\" lies partly outside the sheet: clipped.",
      "Data validation range \"A2000000 nonsense\" lies partly outside the sheet: clipped.",
      "Unknown data validation type \"bogus\" was read as any value."};
  EXPECT_EQ(wb.ErrorMsgList, log);
}

}  // namespace
}  // namespace orla
