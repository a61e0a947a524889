// Dynamic formulas in .xlsx: the "cm" cell attribute pointing at the dynamic-array properties
// of xl/metadata.xml marks them; their spill range is the <f t="array"> ref and the spilled
// cells hold cached values. A fixture made as the file format describes is read, a saved one
// is read back and by openpyxl and LibreOffice; .ods and .xls write an array formula instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../../model/sheet_probes.h"
#include "../save_load.h"
#include "../soffice_oracle.h"
#include "ooxml_test_util.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

using test::MakePackage;
using test::PartOf;

using test::LogOf;
using test::NumberAt;

const char kMetadata[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
    // A type before XLDAPR, so that t="2" is the one that counts.
    "<metadataTypes count=\"2\"><metadataType name=\"XLRICHVALUE\" minSupportedVersion=\"120000\"/>"
    "<metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" copy=\"1\" pasteAll=\"1\" "
    "pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" clearFormats=\"1\" "
    "clearComments=\"1\" assign=\"1\" coerce=\"1\" cellMeta=\"1\"/></metadataTypes>"
    "<futureMetadata name=\"XLDAPR\" count=\"2\">"
    "<bk><extLst><ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\">"
    "<xda:dynamicArrayProperties fDynamic=\"0\" fCollapsed=\"0\"/></ext></extLst></bk>"
    "<bk><extLst><ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\">"
    "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk>"
    "</futureMetadata>"
    // cm="1": the properties that say not dynamic; cm="2": dynamic.
    "<cellMetadata count=\"2\"><bk><rc t=\"2\" v=\"0\"/></bk><bk><rc t=\"2\" v=\"1\"/></bk>"
    "</cellMetadata></metadata>";

std::string Fixture() {
  const std::string ns = "http://schemas.openxmlformats.org/";
  return MakePackage({
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"" + ns +
           "package/2006/content-types\"><Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "<Override PartName=\"/xl/metadata.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + ns +
           "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + ns +
           "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
           "</Relationships>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + ns +
           "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
           "officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" "
           "r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + ns +
           "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + ns +
           "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"" + ns +
           "officeDocument/2006/relationships/sheetMetadata\" Target=\"metadata.xml\"/>"
           "</Relationships>"},
      {"xl/metadata.xml", kMetadata},
      {"xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + ns +
           "spreadsheetml/2006/main\"><sheetData>"
           "<row r=\"1\"><c r=\"A1\"><v>1</v></c>"
           "<c r=\"C1\" cm=\"2\"><f t=\"array\" ref=\"C1:C3\">A1:A3*2</f><v>2</v></c>"
           "<c r=\"E1\"><f>SUM(_xlfn.ANCHORARRAY(C1))</f><v>12</v></c></row>"
           "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"C2\"><v>4</v></c>"
           // The same text without the mark, and with the mark that says not dynamic.
           "<c r=\"D2\"><f>A1:A3*2</f><v>4</v></c>"
           "<c r=\"F2\" cm=\"1\"><f>A1:A3*2</f><v>4</v></c></row>"
           "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"C3\"><v>6</v></c>"
           "<c r=\"G3\" cm=\"2\"><f>_xlfn.SINGLE(A1:A3)*2</f><v>6</v></c></row>"
           "</sheetData></worksheet>"},
  });
}

TEST(OOXMLSpill, TheMarkMakesAFormulaSpillAndItsCachedCellsItsSpill) {
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  test::LoadXlsx(wb, Fixture());
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  ASSERT_NE(sh, nullptr);
  const TsFormula* c1 = sh->Formulas.FindFormula(0, 2);
  ASSERT_NE(c1, nullptr);
  EXPECT_TRUE(c1->Dynamic);
  EXPECT_FALSE(c1->IsArray());
  TsCellRange g;
  ASSERT_TRUE(sh->FindSpillRange(2, 2, g));
  EXPECT_EQ(g, (TsCellRange{0, 2, 2, 2}));
  EXPECT_TRUE(sh->FindCell(1, 2)->Flags.Contains(cfSpill));
  EXPECT_EQ(NumberAt(sh, 2, 2), 6);
  EXPECT_FALSE(sh->Formulas.FindFormula(1, 3)->Dynamic);
  EXPECT_FALSE(sh->Formulas.FindFormula(1, 5)->Dynamic);
  EXPECT_TRUE(sh->Formulas.FindFormula(2, 6)->Dynamic);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 4)), "SUM(C1#)");
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(2, 6)), "@A1:A3*2");
  // Calculated, the spill stays where it is (its cells are no blockers), the formulas without
  // the mark keep the intersection with their row, and an input change reaches the spill.
  wb.Options.Include(boAutoCalc);
  wb.CalcFormulas();
  EXPECT_EQ(NumberAt(sh, 1, 2), 4);
  EXPECT_EQ(NumberAt(sh, 1, 3), 4);
  EXPECT_EQ(NumberAt(sh, 1, 5), 4);
  EXPECT_EQ(NumberAt(sh, 2, 6), 6);
  EXPECT_EQ(NumberAt(sh, 0, 4), 12);
  sh->WriteNumberAt(2, 0, 10);
  EXPECT_EQ(NumberAt(sh, 2, 2), 20);
  EXPECT_EQ(NumberAt(sh, 0, 4), 26);
}

void Build(TsWorkbook& wb) {
  wb.Options.Include(boAutoCalc);
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (uint32_t r = 0; r < 3; ++r) sh->WriteNumberAt(r, 0, r + 1);
  sh->WriteFormulaAt(0, 2, "A1:A3*2", false, true);    // C1:C3 2 4 6
  sh->WriteFormulaAt(0, 4, "SUM(C1#)", false, true);   // E1 12
  sh->WriteFormulaAt(1, 5, "@A1:A3+1", false, true);   // F2 3
}

TEST(OOXMLSpill, SavedWithTheMarkAndReadBack) {
  TsWorkbook wb;
  Build(wb);
  const std::string xlsx = test::SaveXlsx(wb);
  const std::string sheet = PartOf(xlsx, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<c r=\"C1\" cm=\"1\"><f t=\"array\" ref=\"C1:C3\">A1:A3*2</f><v>2</v></c>"),
            std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<f t=\"array\" ref=\"E1\">SUM(_xlfn.ANCHORARRAY(C1))</f>"), std::string::npos);
  EXPECT_NE(sheet.find("_xlfn.SINGLE(A1:A3)+1"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"C2\"><v>4</v></c>"), std::string::npos);
  EXPECT_NE(PartOf(xlsx, "xl/metadata.xml").find("fDynamic=\"1\""), std::string::npos);
  EXPECT_NE(PartOf(xlsx, "[Content_Types].xml").find("sheetMetadata+xml"), std::string::npos);
  EXPECT_NE(PartOf(xlsx, "xl/_rels/workbook.xml.rels").find("relationships/sheetMetadata"),
            std::string::npos);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  test::LoadXlsx(back, xlsx);
  TsWorksheet* sh = back.GetWorksheetByIndex(0);
  TsCellRange g;
  ASSERT_TRUE(sh->FindSpillRange(1, 2, g));
  EXPECT_EQ(g, (TsCellRange{0, 2, 2, 2}));
  EXPECT_TRUE(sh->Formulas.FindFormula(0, 2)->Dynamic);
  EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 4)), "SUM(C1#)");
  EXPECT_EQ(NumberAt(sh, 0, 4), 12);
  EXPECT_EQ(NumberAt(sh, 1, 5), 3);
  // A workbook without dynamic formulas gets no metadata part.
  TsWorkbook plain;
  plain.AddWorksheet("S")->WriteFormulaAt(0, 0, "1+1");
  EXPECT_EQ(PartOf(test::SaveXlsx(plain), "xl/metadata.xml"), "<missing>");
}

std::string TempFile(const std::string& name, const std::string& data) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orla-spill-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

// openpyxl reads the saved file: the formula as an array over the spill range, the cached
// values, and the cm attribute and metadata part are in the package it read.
TEST(OOXMLSpill, OpenpyxlReadsTheSavedFile) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  TsWorkbook wb;
  Build(wb);
  const std::string path = TempFile("s.xlsx", test::SaveXlsx(wb));
  const std::string script = TempFile("s.py",
      "import sys, zipfile, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "f = ws['C1'].value\n"
      "if hasattr(f, 'ref'): print(type(f).__name__, f.ref, f.text)\n"
      "else:\n"  // before openpyxl 3.1 an array formula is its text, its kind and ref aside
      "  a = getattr(ws, 'formula_attributes', {}).get('C1', {})\n"
      "  print('ArrayFormula' if a.get('t') == 'array' else type(f).__name__, a.get('ref', ''), f)\n"
      "v = openpyxl.load_workbook(sys.argv[1], data_only=True).active\n"
      "print(v['C1'].value, v['C2'].value, v['C3'].value, v['E1'].value)\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print('cm=\"1\"' in z.read('xl/worksheets/sheet1.xml').decode(), 'xl/metadata.xml' in z.namelist())\n");
  int status = 0;
  const std::string out =
      test::RunCommandOutput("/usr/bin/python3 '" + script + "' '" + path + "' 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ArrayFormula C1:C3 =A1:A3*2\n2 4 6 12\nTrue True\n");
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// LibreOffice 7.4 reads the values of a spill of old functions.
TEST(OOXMLSpill, LibreOfficeReadsTheValues) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  wb.Options.Include(boAutoCalc);
  for (uint32_t r = 0; r < 3; ++r) sh->WriteNumberAt(r, 0, r + 1);
  sh->WriteFormulaAt(0, 1, "A1:A3*2", false, true);
  const std::string path = TempFile("lo.xlsx", test::SaveXlsx(wb));
  const std::string csv = test::SofficeConvertFile(path, "csv");
  EXPECT_EQ(csv, "1,2\n2,4\n3,6\n");
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// .ods and .xls have no spill: the formula goes as an array formula over its spill range,
// with the cached values, and the log says so.
TEST(OOXMLSpill, OtherFormatsWriteAnArrayFormulaAndSaySo) {
  for (const TsSpreadFormatID format : {sfidOpenDocument, sfidBIFF8}) {
    TsWorkbook wb;
    Build(wb);
    TsWorkbook back;
    test::SaveAndReadFormulas(wb, back, format);
    EXPECT_NE(LogOf(wb).find("Saved as array formula: the spilling formulas of sheet "
                                 "\"Sheet1\" (C1:C3)."),
              std::string::npos)
        << format << ": " << LogOf(wb);
    TsWorksheet* sh = back.GetWorksheetByIndex(0);
    TsCellRange g;
    ASSERT_TRUE(sh->FindArrayRange(2, 2, g)) << format;
    EXPECT_EQ(g, (TsCellRange{0, 2, 2, 2}));
    EXPECT_EQ(NumberAt(sh, 1, 2), 4) << format;
    EXPECT_EQ(NumberAt(sh, 2, 2), 6) << format;
    EXPECT_EQ(sh->ReadFormula(sh->FindCell(0, 2)), "A1:A3*2") << format;
  }
}

}  // namespace
}  // namespace orla
