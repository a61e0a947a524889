// CEILING and FLOOR as each format means them, in files another program made and calculated:
// an .ods with OpenDocument's CEILING and FLOOR (a mode, the number's sign) beside the
// COM.MICROSOFT forms, and an .xlsx with the other formats' forms. Column A holds the formula
// as text, column B the formula with the value the other program saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

std::string Data(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/data/" + name;
}

const struct {
  const char* file;
  TsSpreadFormatID id;
} kFiles[] = {{"ceiling_floor_lo.ods", sfidOpenDocument}, {"ceiling_floor_lo.xlsx", sfidOOXML}};

// Recalculated, every formula gives the number the other program saved, or an error where it
// saved one (which error differs between programs: #NUM! here, its own code there).
TEST(CeilingFloorFixtures, RecalculationGivesTheSavedValues) {
  for (const auto& f : kFiles) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.ReadFromFile(Data(f.file), f.id);
    TsWorksheet* sh = wb.GetWorksheetByIndex(0);
    struct Saved {
      uint32_t row;
      bool number;
      double value;
    };
    std::vector<Saved> saved;
    for (TCell* c : sh->Cells.GetEnumerator())
      if (c->Flags.Contains(cfHasFormula))
        saved.push_back({c->Row, c->ContentType == ctNumber, c->NumberValue});
    ASSERT_GT(saved.size(), 20u) << f.file;
    wb.CalcFormulas();
    for (const Saved& s : saved) {
      const TCell* c = sh->FindCell(s.row, 1);
      const TCell* text = sh->FindCell(s.row, 0);
      ASSERT_TRUE(c && text);
      const std::string where = std::string(f.file) + " " + sh->ReadAsText(text);
      if (s.number) {
        ASSERT_EQ(c->ContentType, ctNumber) << where;
        EXPECT_NEAR(c->NumberValue, s.value, 1e-12 * std::max(1.0, std::fabs(s.value))) << where;
      } else {
        EXPECT_EQ(c->ContentType, ctError) << where;
      }
    }
  }
}

// Each format's CEILING and FLOOR are written under the other format's names for them: the
// OOXML forms as COM.MICROSOFT.* in OpenDocument, OpenDocument's as CEILING.MATH and
// FLOOR.MATH in OOXML; read back in their own format they are what they were.
TEST(CeilingFloorFixtures, EachFormatWritesTheOthersFormsByTheirNames) {
  TsWorkbook ods;
  ods.Options.Include(boReadFormulas);
  ods.ReadFromFile(Data("ceiling_floor_lo.ods"), sfidOpenDocument);
  TMemoryStream m, part;
  ods.WriteToStream(m, sfidOOXML);
  ASSERT_TRUE(UnzipToStream(m, "xl/worksheets/sheet1.xml", part));
  std::string x = part.DataString();
  EXPECT_NE(x.find(">_xlfn.CEILING.MATH(-11,-2,1)<"), std::string::npos);
  EXPECT_NE(x.find(">_xlfn.FLOOR.MATH(-11,-2)<"), std::string::npos);
  EXPECT_NE(x.find(">CEILING(-11,-2)<"), std::string::npos);  // COM.MICROSOFT.CEILING

  TMemoryStream back;
  ods.WriteToStream(back, sfidOpenDocument);
  TsWorkbook again;
  again.Options.Include(boReadFormulas);
  back.SetPosition(0);
  again.ReadFromStream(back, sfidOpenDocument);
  TsWorksheet* a = ods.GetWorksheetByIndex(0);
  TsWorksheet* b = again.GetWorksheetByIndex(0);
  for (TCell* c : a->Cells.GetEnumerator())
    if (c->Flags.Contains(cfHasFormula)) {
      const TCell* d = b->FindCell(c->Row, c->Col);
      ASSERT_TRUE(d);
      EXPECT_EQ(b->ReadFormula(d), a->ReadFormula(c));
    }

  TsWorkbook xlsx;
  xlsx.Options.Include(boReadFormulas);
  xlsx.ReadFromFile(Data("ceiling_floor_lo.xlsx"), sfidOOXML);
  TMemoryStream o, content;
  xlsx.WriteToStream(o, sfidOpenDocument);
  ASSERT_TRUE(UnzipToStream(o, "content.xml", content));
  x = content.DataString();
  EXPECT_NE(x.find("\"of:=COM.MICROSOFT.CEILING(-11;-2)\""), std::string::npos);
  EXPECT_NE(x.find("\"of:=COM.MICROSOFT.FLOOR(-11;-2)\""), std::string::npos);
  EXPECT_NE(x.find("\"of:=COM.MICROSOFT.ISO.CEILING(-4.3)\""), std::string::npos);
}

// In .xls OpenDocument's CEILING goes by the NAME of its twin CEILING.MATH: a sheet calling
// both writes that NAME once, and both read back as CEILING.MATH with their values.
TEST(CeilingFloorFixtures, BinaryFileNamesTwinsOnce) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteFormulaAt(0, 0, "CEILING.ODF(-11,-2,1)");
  sh->WriteFormulaAt(1, 0, "CEILING.MATH(-11,-2,1)");
  sh->WriteFormulaAt(2, 0, "FLOOR.ODF(-5.5)");
  wb.CalcFormulas();
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF8);
  const std::string& bytes = m.DataString();
  size_t first = bytes.find("_xlfn.CEILING.MATH");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(bytes.find("_xlfn.CEILING.MATH", first + 1), std::string::npos);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  m.SetPosition(0);
  back.ReadFromStream(m, sfidBIFF8);
  back.CalcFormulas();
  TsWorksheet* b = back.GetWorksheetByIndex(0);
  const struct {
    uint32_t row;
    const char* formula;
    double value;
  } want[] = {{0, "CEILING.MATH(-11,-2,1)", -12},
              {1, "CEILING.MATH(-11,-2,1)", -12},
              {2, "FLOOR.MATH(-5.5)", -6}};
  for (const auto& w : want) {
    const TCell* c = b->FindCell(w.row, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(b->ReadFormula(c), w.formula);
    EXPECT_EQ(c->NumberValue, w.value);
  }
}

}  // namespace
}  // namespace orla
