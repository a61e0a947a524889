// Formulas calling functions the engine does not know, in files made by another program
// (.xlsx, .ods and .xls, each saved from the same sheet): read with their text and cached
// values, kept by recalculation, logged once, and written back to every format.
//
// And one workbook saved by another program as .ods, .xlsx and .xls (from keep_lo.fods): global,
// sheet-local and formula names, array formulas, a function the engine does not know, a whole
// column of another sheet and a (very) hidden sheet. Each file reads to the expected dump,
// recalculates to the values the other program saved, and keeps all of it when written to
// every format and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../io/orla_dump_run.h"

namespace orla {
namespace {

std::string Data(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/data/" + name;
}

// A full recalculation asked for gives #NAME? where an unknown function is called: the lines
// of a dump (tab-separated, the type and value third and fourth) or of Cells (the type and
// the value after the position) whose formula calls GROWTH or FORECAST.ETS.
std::string WithNameErrors(const std::string& text, bool dump) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find("GROWTH(") != std::string::npos ||
        line.find("FORECAST.ETS(") != std::string::npos) {
      const size_t eq = line.find(dump ? "\t=" : " =");
      if (dump) {
        size_t p = line.find('\t');
        p = line.find('\t', p + 1);
        line = line.substr(0, p + 1) + "error\t#NAME?" + line.substr(eq);
      } else {
        line = line.substr(0, line.find(' ') + 1) + "6 #NAME?" + line.substr(eq);
      }
    }
    out += line + '\n';
  }
  return out;
}

// The other program's .xls keeps no text results (0 stands there): recalculated, the
// IFERROR cell shows its text again.
std::string WithTextResult(std::string text, bool dump) {
  const std::string from = dump ? "B2\tnumber\t0\t" : "1,1 2 0 ";
  const std::string to = dump ? "B2\ttext\tnone\t" : "1,1 3 none ";
  if (size_t p = text.find(from); p != std::string::npos) text.replace(p, from.size(), to);
  return text;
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
      {"xlsx", sfidOOXML, "GROWTH, _xlfn.FORECAST.ETS"},
      {"ods", sfidOpenDocument, "COM.MICROSOFT.FORECAST.ETS, GROWTH"},
      {"xls", sfidBIFF8, "GROWTH, _xlfn.FORECAST.ETS"},
  };
  for (const auto& f : files) {
    const std::string file = Data(std::string("kept.") + f.ext);
    const std::string expected = ReadFile(Data(std::string("kept_") + f.ext + ".dump"));
    int status;
    // Recalculation keeps the rest: =B1*2 computes to what was cached; the calls of unknown
    // functions give #NAME?.
    EXPECT_EQ(test::RunOrlaDump(file, status), expected) << f.ext;
    const bool xls = f.id == sfidBIFF8;
    const std::string recalculated = xls ? WithTextResult(expected, true) : expected;
    EXPECT_EQ(test::RunOrlaDump("--recalc " + file, status), WithNameErrors(recalculated, true))
        << f.ext;

    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.ReadFromFile(file, f.id);
    int lines = 0;
    for (const std::string& m : wb.ErrorMsgList)
      if (m.find("cannot be calculated") != std::string::npos) {
        ++lines;
        EXPECT_EQ(m, std::string("2 formulas cannot be calculated here and keep the values read: "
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
      // The binary format and OOXML know IFNA by its "_xlfn." name, OpenDocument without it.
      std::string want = xls ? WithTextResult(cells, false) : cells;
      if (out == sfidBIFF8 || out == sfidOOXML)
        for (size_t p; (p = want.find("=IFNA(")) != std::string::npos;) want.insert(p + 1, "_xlfn.");
      if (out == sfidOpenDocument)
        for (size_t p; (p = want.find("_xlfn.")) != std::string::npos;) want.erase(p, 6);
      EXPECT_EQ(got, WithNameErrors(want, false)) << f.ext << " -> " << out;
    }
  }
}

std::string Dump(const std::string& args) {
  int status = 0;
  std::string out = test::RunOrlaDump(args, status);
  EXPECT_EQ(status, 0) << args;
  return out;
}

// The sheets' states and the defined names of a --meta dump (what the cell dump leaves out),
// sorted: formats list local and global names in their own orders.
std::string SheetsAndNames(const std::string& file) {
  std::istringstream in(Dump("--meta " + file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("sheet ", 0) == 0 || line.rfind("name ", 0) == 0) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + '\n';
  return out;
}

// Very hidden exists in .xlsx and .xls only: OpenDocument keeps the sheet hidden.
std::string WithoutVeryHidden(std::string s) {
  for (size_t p; (p = s.find(" veryhidden")) != std::string::npos;) s.erase(p, 11);
  return s;
}

TEST(KeepWorkbook, FilesOfAnotherProgramKeepNamesArraysAndFormulas) {
  const std::string cells = ReadFile(Data("keep_lo.dump"));
  const std::string names = ReadFile(Data("keep_lo.names"));
  ASSERT_FALSE(cells.empty());
  for (const char* ext : {"xlsx", "ods", "xls"}) {
    const std::string file = Data(std::string("keep_lo.") + ext);
    const bool veryHidden = std::string(ext) != "ods";
    EXPECT_EQ(Dump(file), cells) << ext;
    // The other program's values are what ORLA calculates (the unknown function keeps its own).
    EXPECT_EQ(Dump("--recalc " + file), cells) << ext;
    EXPECT_EQ(SheetsAndNames(file), veryHidden ? names : WithoutVeryHidden(names)) << ext;
    for (const char* to : {"xlsx", "ods", "xls"}) {
      const std::string out = ::testing::TempDir() + "keep_" + ext + "." + to;
      std::remove(out.c_str());
      Dump("--convert " + file + " " + out);
      EXPECT_EQ(Dump(out), cells) << ext << " -> " << to;
      EXPECT_EQ(Dump("--recalc " + out), cells) << ext << " -> " << to;
      const bool keepsVery = veryHidden && std::string(to) != "ods";
      EXPECT_EQ(SheetsAndNames(out), keepsVery ? names : WithoutVeryHidden(names))
          << ext << " -> " << to;
      std::remove(out.c_str());
    }
  }
}

}  // namespace
}  // namespace orla
