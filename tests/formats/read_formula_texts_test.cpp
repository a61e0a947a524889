// Formulas read from a file: their text is printed when first asked for, not at the load.
// What needs it later (the text shown, a save in another format, the sheets a binary file
// must list for its references into other sheets) gets the same text as before.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Sheet "Main" reads "Other" (A1 = 5, A2 = 7): B1 = Other!A1*2, B2 = SUM(Other!A1:A2),
// B3 = A3+1 (A3 = 1), saved in format from and read back with its formulas.
void LoadSaved(TsWorkbook& back, TsSpreadFormatID from) {
  TsWorkbook wb;
  TsWorksheet* main = wb.AddWorksheet("Main");
  TsWorksheet* other = wb.AddWorksheet("Other");
  other->WriteNumberAt(0, 0, 5);
  other->WriteNumberAt(1, 0, 7);
  main->WriteNumberAt(2, 0, 1);
  main->WriteFormulaAt(0, 1, "Other!A1*2");
  main->WriteFormulaAt(1, 1, "SUM(Other!A1:A2)");
  main->WriteFormulaAt(2, 1, "A3+1");
  wb.CalcFormulas();
  TMemoryStream out;
  wb.WriteToStream(out, from);
  TMemoryStream in(out.TakeData());
  back.Options.Include(boReadFormulas);
  back.ReadFromStream(in, from);
}

std::string Texts(TsWorksheet& s) {
  std::string out;
  for (uint32_t r = 0; r < 3; ++r)
    out += s.ReadFormula(s.FindCell(r, 1)) + "=" + s.ReadAsTextAt(r, 1) + ";";
  return out;
}

TEST(ReadFormulaTexts, ShownAndSavedInEveryFormatAsWritten) {
  const std::string want = "Other!A1*2=10;SUM(Other!A1:A2)=12;A3+1=2;";
  for (const TsSpreadFormatID from : {sfidOOXML, sfidOpenDocument, sfidBIFF8}) {
    for (const TsSpreadFormatID to : {sfidOOXML, sfidOpenDocument, sfidBIFF8, sfidBIFF5}) {
      TsWorkbook loaded;
      LoadSaved(loaded, from);
      // Saved before anything asked for a text.
      TMemoryStream out;
      loaded.WriteToStream(out, to);
      TsWorkbook again;
      again.Options.Include(boReadFormulas);
      TMemoryStream in(out.TakeData());
      again.ReadFromStream(in, to);
      again.CalcFormulas();
      EXPECT_EQ(Texts(*again.GetWorksheetByIndex(0)), want) << from << " -> " << to;
      loaded.CalcFormulas();
      EXPECT_EQ(Texts(*loaded.GetWorksheetByIndex(0)), want) << from;
    }
  }
}

// A loaded formula's text follows what changed after the load: the renamed sheet it names.
TEST(ReadFormulaTexts, FollowARenamedSheet) {
  TsWorkbook wb;
  LoadSaved(wb, sfidOOXML);
  wb.GetWorksheetByIndex(1)->SetName("Renamed");
  TsWorksheet& s = *wb.GetWorksheetByIndex(0);
  EXPECT_EQ(s.ReadFormula(s.FindCell(0, 1)), "Renamed!A1*2");
  EXPECT_EQ(s.ReadFormula(s.FindCell(1, 1)), "SUM(Renamed!A1:A2)");
}

}  // namespace
}  // namespace orla
