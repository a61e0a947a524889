// Formulas calling functions the engine does not know, in files made by another program
// (.xlsx, .ods and .xls, each saved from the same sheet): read with their text and cached
// values, kept by recalculation, logged once, and written back to every format.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/streams.h"
#include "model/workbook.h"
#include "model/worksheet.h"
#include "../io/orla_dump_run.h"

namespace orla {
namespace {

std::string Data(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/data/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Content type, shown value and formula text of each stored cell of the first sheet.
std::string Cells(TsWorkbook& wb) {
  std::string out;
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  for (TCell* c : sh->Cells.GetEnumerator()) {
    out += std::to_string(c->Row) + "," + std::to_string(c->Col) + " " +
           std::to_string(static_cast<int>(c->ContentType)) + " " + sh->ReadAsText(c);
    if (c->Flags.Contains(cfHasFormula)) out += " =" + sh->ReadFormula(c);
    out += '\n';
  }
  return out;
}

TEST(KeptFormulas, FilesOfAnotherProgramKeepTheirFormulas) {
  const struct {
    const char* ext;
    TsSpreadFormatID id;
    const char* log;
  } files[] = {
      {"xlsx", sfidOOXML, "IFERROR, SUMPRODUCT, VLOOKUP, _xlfn.IFNA"},
      {"ods", sfidOpenDocument, "IFERROR, IFNA, SUMPRODUCT, VLOOKUP"},
      {"xls", sfidBIFF8, "IFERROR, SUMPRODUCT, VLOOKUP, _xlfn.IFNA"},
  };
  for (const auto& f : files) {
    const std::string file = Data(std::string("kept.") + f.ext);
    const std::string expected = ReadFile(Data(std::string("kept_") + f.ext + ".dump"));
    int status;
    // Recalculation changes nothing: kept values stay, =B1*2 computes to what was cached.
    EXPECT_EQ(test::RunOrlaDump(file, status), expected) << f.ext;
    EXPECT_EQ(test::RunOrlaDump("--recalc " + file, status), expected) << f.ext;

    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.ReadFromFile(file, f.id);
    int lines = 0;
    for (const std::string& m : wb.ErrorMsgList)
      if (m.find("cannot be calculated") != std::string::npos) {
        ++lines;
        EXPECT_EQ(m, std::string("4 formulas cannot be calculated here and keep the values read: "
                                 "unknown functions ") + f.log + ".")
            << f.ext;
      }
    EXPECT_EQ(lines, 1) << f.ext;
    const std::string cells = Cells(wb);
    for (TsSpreadFormatID out : {sfidOOXML, sfidOpenDocument, sfidBIFF8}) {
      TMemoryStream m;
      wb.WriteToStream(m, out);
      TsWorkbook back;
      back.Options.Include(boReadFormulas);
      m.SetPosition(0);
      back.ReadFromStream(m, out);
      back.CalcFormulas();
      std::string got = Cells(back);
      // The binary format knows IFNA by its "_xlfn." name, OpenDocument without it.
      std::string want = cells;
      if (out == sfidBIFF8)
        for (size_t p; (p = want.find("=IFNA(")) != std::string::npos;) want.insert(p + 1, "_xlfn.");
      if (out == sfidOpenDocument)
        for (size_t p; (p = want.find("_xlfn.")) != std::string::npos;) want.erase(p, 6);
      EXPECT_EQ(got, want) << f.ext << " -> " << out;
    }
  }
}

}  // namespace
}  // namespace orla
