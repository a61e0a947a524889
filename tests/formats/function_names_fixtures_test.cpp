// One sheet that calls each of the functions the formats name in their own ways (lookups,
// conditional aggregates, the newer math and text functions, dates, information), made by
// another program and saved by it as .ods, .xlsx and .xls. Each file reads to the expected
// dump (regenerate with "orla-dump FILE > DUMP" when a function comes to be calculated),
// what the engine calculates recalculates to the values the other program saved, and every
// formula survives being written to each format and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "orla/base/streams.h"
#include "orla/formula/formula.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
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

const struct {
  const char* ext;
  TsSpreadFormatID id;
} kFiles[] = {{"ods", sfidOpenDocument}, {"xlsx", sfidOOXML}, {"xls", sfidBIFF8}};

// A function the engine does not calculate yet is kept as written, with the prefix of the
// format it came from: formulas compare without it.
std::string Plain(std::string s) {
  for (size_t p; (p = s.find("_xlfn.")) != std::string::npos;) s.erase(p, 6);
  return s;
}

// The formula of every formula cell of the first sheet.
std::map<std::pair<uint32_t, uint32_t>, std::string> Formulas(TsWorkbook& wb) {
  std::map<std::pair<uint32_t, uint32_t>, std::string> out;
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  for (TCell* c : sh->Cells.GetEnumerator())
    if (c->Flags.Contains(cfHasFormula)) out[{c->Row, c->Col}] = Plain(sh->ReadFormula(c));
  return out;
}

// The workbooks made by the other program, each saved as .ods, .xlsx and .xls: BASE.EXT beside
// its expected dump BASE_EXT.dump. One line per family of functions.
const char* const kFixtures[] = {
    "functions_lo",
    "functions3_dist",
    "functions3_eng",
    "functions3_stats",
    "functions3_fin",
};

class FunctionFixtures : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Families, FunctionFixtures, testing::ValuesIn(kFixtures));

TEST_P(FunctionFixtures, FilesReadAsExpected) {
  for (const auto& f : kFiles) {
    const std::string file = Data(std::string(GetParam()) + "." + f.ext);
    int status = 0;
    EXPECT_EQ(test::RunOrlaDump(file, status),
              ReadFile(Data(std::string(GetParam()) + "_" + f.ext + ".dump")))
        << f.ext;
    EXPECT_EQ(status, 0) << f.ext;
  }
}

// The values the other program saved, for the formulas the engine calculates. (Its .xls keeps
// no text results: 0 stands there for each, and is not compared.)
TEST_P(FunctionFixtures, RecalculationGivesTheSavedValues) {
  for (const auto& f : kFiles) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.ReadFromFile(Data(std::string(GetParam()) + "." + f.ext), f.id);
    TsWorksheet* sh = wb.GetWorksheetByIndex(0);
    struct Saved {
      TCellContentType type;
      double number;
      std::string text;
    };
    auto numberOf = [](const TCell& c) {
      return c.ContentType == ctDateTime ? c.DateTimeValue
             : c.ContentType == ctBoolean ? (c.BoolValue ? 1.0 : 0.0)
                                          : c.NumberValue;
    };
    std::map<std::pair<uint32_t, uint32_t>, Saved> saved;
    for (TCell* c : sh->Cells.GetEnumerator())
      if (c->Flags.Contains(cfHasFormula))
        saved[{c->Row, c->Col}] = {c->ContentType, numberOf(*c), sh->ReadAsText(c)};
    wb.CalcFormulas();
    int compared = 0;
    for (const auto& [at, was] : saved) {
      const TCell* c = sh->FindCell(at.first, at.second);
      const TsFormula* rec = sh->Formulas.FindFormula(at.first, at.second);
      ASSERT_TRUE(c && rec && rec->Parser);
      if (!rec->Parser->Computable()) continue;
      const std::string where = std::string(f.ext) + " " + GetCellString(at.first, at.second) +
                                " =" + sh->ReadFormula(c);
      if (c->ContentType == ctText) {
        if (was.type != ctText && std::string(f.ext) == "xls") continue;
        EXPECT_EQ(sh->ReadAsText(c), was.text) << where;
      } else {
        ASSERT_NE(was.type, ctText) << where;
        EXPECT_NEAR(numberOf(*c), was.number, 1e-9 * std::max(1.0, std::fabs(was.number)))
            << where;
      }
      ++compared;
    }
    EXPECT_GT(compared, 0) << f.ext;
  }
}

// Every formula survives being written to each format and read back.
TEST_P(FunctionFixtures, FormulasSurviveEveryFormat) {
  for (const auto& f : kFiles) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.ReadFromFile(Data(std::string(GetParam()) + "." + f.ext), f.id);
    const auto want = Formulas(wb);
    ASSERT_FALSE(want.empty()) << f.ext;
    for (const auto& out : kFiles) {
      TMemoryStream m;
      wb.WriteToStream(m, out.id);
      TsWorkbook back;
      back.Options.Include(boReadFormulas);
      m.SetPosition(0);
      back.ReadFromStream(m, out.id);
      const auto got = Formulas(back);
      for (const auto& [at, text] : want) {
        auto it = got.find(at);
        EXPECT_EQ(it == got.end() ? std::string("(none)") : it->second, text)
            << f.ext << " -> " << out.ext << " " << GetCellString(at.first, at.second);
      }
    }
  }
}

// The file carries each format's own names for the functions.
TEST(FunctionNamesFixtures, FilesCarryTheFormatsNames) {
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(Data("functions_lo.ods"), sfidOpenDocument);
  ASSERT_EQ(Formulas(wb).size(), 88u);
  for (const auto& out : kFiles) {
    TMemoryStream m;
    wb.WriteToStream(m, out.id);
    TMemoryStream part;
    if (out.id == sfidOOXML && UnzipToStream(m, "xl/worksheets/sheet1.xml", part)) {
      const std::string& x = part.DataString();
      EXPECT_NE(x.find(">_xlfn.DAYS(D2,D1)<"), std::string::npos);
      EXPECT_NE(x.find(">NETWORKDAYS.INTL(D1,D2,11)<"), std::string::npos);
      EXPECT_NE(x.find(">_xlfn.FORMULATEXT(D1)<"), std::string::npos);
      EXPECT_NE(x.find(">_xlfn.IFS(A1&gt;1,"), std::string::npos);
    } else if (out.id == sfidOpenDocument && UnzipToStream(m, "content.xml", part)) {
      const std::string& x = part.DataString();
      EXPECT_NE(x.find("\"of:=COM.MICROSOFT.NETWORKDAYS.INTL([.D1];[.D2];11)\""),
                std::string::npos);
      EXPECT_NE(x.find("\"of:=FORMULA([.D1])\""), std::string::npos);
      EXPECT_NE(x.find("\"of:=COM.MICROSOFT.IFS("), std::string::npos);
      EXPECT_NE(x.find("\"of:=DAYS([.D2];[.D1])\""), std::string::npos);
    } else {
      // A function without a number is called by a NAME: "_xlfn." before the newer ones,
      // the plain name for those of the former add-ins.
      ASSERT_EQ(out.id, sfidBIFF8);
      const std::string& x = m.DataString();
      EXPECT_NE(x.find("_xlfn.DAYS"), std::string::npos);
      EXPECT_NE(x.find("_xlfn.NETWORKDAYS.INTL"), std::string::npos);
      EXPECT_NE(x.find("EDATE"), std::string::npos);
      EXPECT_EQ(x.find("_xlfn.EDATE"), std::string::npos);
      EXPECT_EQ(x.find("_xlfn.DAYS360"), std::string::npos);
    }
  }
}

// The older binary format has no NAMEs for functions: such a formula keeps its value, and
// the log says which functions were left out.
TEST(FunctionNamesFixtures, OlderBinaryFormatKeepsValues) {
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(Data("functions_lo.ods"), sfidOpenDocument);
  wb.ErrorMsgList.clear();
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF5);
  std::string log;
  for (const std::string& line : wb.ErrorMsgList) log += line + "\n";
  EXPECT_NE(log.find("DAYS()"), std::string::npos) << log;
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  m.SetPosition(0);
  back.ReadFromStream(m, sfidBIFF5);
  TsWorksheet* sh = back.GetWorksheetByIndex(0);
  const TCell* days = sh->FindCell(75, 5);  // =DAYS(D2,D1)
  ASSERT_TRUE(days);
  EXPECT_FALSE(days->Flags.Contains(cfHasFormula));
  EXPECT_EQ(sh->ReadAsText(days), "44");
  const TCell* days360 = sh->FindCell(76, 5);  // =DAYS360(D1,D2): the format has it
  ASSERT_TRUE(days360);
  EXPECT_EQ(sh->ReadFormula(days360), "DAYS360(D1,D2)");
}

}  // namespace
}  // namespace orla
