// Formulas a reader cannot parse: kept with the file's own text (for .xls its token bytes) and
// the value read, written back unchanged to a file of the same format, and written as their
// values, with a line per sheet in the log, to the other formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

std::string Data(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/data/" + name;
}

bool Logged(const TsWorkbook& wb, const std::string& start) {
  return std::any_of(wb.ErrorMsgList.begin(), wb.ErrorMsgList.end(),
                     [&](const std::string& m) { return m.rfind(start, 0) == 0; });
}

std::string Write(TsWorkbook& wb, TsSpreadFormatID id) {
  TMemoryStream m;
  wb.WriteToStream(m, id);
  return m.DataString();
}

void Read(TsWorkbook& wb, const std::string& bytes, TsSpreadFormatID id) {
  wb.Options.Include(boReadFormulas);
  TMemoryStream m(bytes);
  wb.ReadFromStream(m, id);
}

// The fixtures hold, on Sheet1: A1 5, B1 =A1+*2 (7), C1 =B1*10 (70), A2 =A1 && "x" ("five"),
// B2 =SUM(A1:A1) (5); B1 and A2 do not parse.
TEST(UnreadFormulas, KeptForTheirOwnFormatAndValuesForOthers) {
  const struct {
    const char* file;
    TsSpreadFormatID id;
    const char* b1;
    const char* a2;
  } files[] = {
      {"unread_formulas.xlsx", sfidOOXML, "A1+*2", "A1 && \"x\""},
      {"unread_formulas.ods", sfidOpenDocument, "[.A1]+*2", "[.A1] && \"x\""},
  };
  for (const auto& f : files) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.Options.Include(boAutoCalc);
    wb.ReadFromFile(Data(f.file), f.id);
    TsWorksheet* sh = wb.GetWorksheetByIndex(0);
    EXPECT_TRUE(Logged(wb, "2 formulas could not be read (Sheet1!B1, Sheet1!A2) and keep the "
                           "values read"))
        << f.file;
    wb.CalcFormulas();
    auto check = [&](TsWorksheet* s, bool formulas, const std::string& where) {
      EXPECT_EQ(s->ReadAsNumberAt(0, 1), 7) << where;
      EXPECT_EQ(s->ReadAsNumberAt(0, 2), 70) << where;
      EXPECT_EQ(s->ReadAsText(s->FindCell(1, 0)), "five") << where;
      EXPECT_EQ(s->ReadFormula(s->FindCell(0, 1)), formulas ? f.b1 : "") << where;
      EXPECT_EQ(s->ReadFormula(s->FindCell(1, 0)), formulas ? f.a2 : "") << where;
      EXPECT_EQ(HasFormula(s->FindCell(0, 1)), formulas) << where;
      EXPECT_TRUE(HasFormula(s->FindCell(0, 2))) << where;
    };
    check(sh, true, f.file);
    for (TsSpreadFormatID to : {sfidOOXML, sfidOpenDocument, sfidBIFF8, sfidBIFF5}) {
      const std::string where = std::string(f.file) + " -> " + std::to_string(to);
      const std::string bytes = Write(wb, to);
      const bool same = to == f.id;
      EXPECT_EQ(Logged(wb, "Sheet \"Sheet1\": 2 formulas kept as read from another format "
                           "saved as their values (B1, A2)."),
                !same)
          << where;
      TsWorkbook back;
      Read(back, bytes, to);
      back.CalcFormulas();
      check(back.GetWorksheetByIndex(0), same, where);
    }
  }
}

// An .xls whose FORMULA record calls a function number no program defines: written by ORLA
// with =1+2, then its tokens replaced.
std::string XlsWithUnknownFunction(TsSpreadFormatID id) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteNumberAt(0, 0, 5);
  sh->WriteFormulaAt(0, 1, "1+2");
  wb.CalcFormulas();
  std::string bytes = Write(wb, id);
  // The token array: its size, tInt 1, tInt 2, tAdd; then tInt 1 and a call of function 0x1F0.
  const std::string plain("\x07\x00\x1E\x01\x00\x1E\x02\x00\x03", 9);
  const size_t at = bytes.find(plain);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos)
    bytes.replace(at, plain.size(), std::string("\x07\x00\x1E\x01\x00\x42\x01\xF0\x01", 9));
  return bytes;
}

TEST(UnreadFormulas, XlsTokensWrittenBackByteForByte) {
  const std::string tokens("\x07\x00\x1E\x01\x00\x42\x01\xF0\x01", 9);
  for (TsSpreadFormatID id : {sfidBIFF8, sfidBIFF5}) {
    TsWorkbook wb;
    Read(wb, XlsWithUnknownFunction(id), id);
    TsWorksheet* sh = wb.GetWorksheetByIndex(0);
    const TCell* b1 = sh->FindCell(0, 1);
    ASSERT_TRUE(HasFormula(b1)) << id;
    EXPECT_EQ(sh->Formulas.FindFormula(b1)->Kept, id == sfidBIFF8 ? kfBIFF8 : kfBIFF5);
    EXPECT_EQ(sh->ReadAsNumberAt(0, 1), 3) << id;
    EXPECT_TRUE(Logged(wb, "1 formula could not be read (Sheet1!B1)")) << id;
    wb.CalcFormulas();
    EXPECT_EQ(sh->ReadAsNumberAt(0, 1), 3) << id;
    for (TsSpreadFormatID to : {sfidBIFF8, sfidBIFF5, sfidOOXML}) {
      const std::string bytes = Write(wb, to);
      const bool same = to == id;
      EXPECT_EQ(bytes.find(tokens) != std::string::npos, same) << id << " -> " << to;
      EXPECT_EQ(Logged(wb, "Sheet \"Sheet1\": 1 formula kept as read from another format "
                           "saved as its value (B1)."),
                !same)
          << id << " -> " << to;
      TsWorkbook back;
      Read(back, bytes, to);
      EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsNumberAt(0, 1), 3) << id << " -> " << to;
      EXPECT_EQ(HasFormula(back.GetWorksheetByIndex(0)->FindCell(0, 1)), same);
    }
  }
}

// Tokens that name the file's own lists (here a defined name) cannot go into a file that
// numbers them afresh: such a formula is not kept, and the log says so.
TEST(UnreadFormulas, XlsTokensNamingTheFilesListsAreNotKept) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteFormulaAt(0, 1, "1+2");
  wb.CalcFormulas();
  std::string bytes = Write(wb, sfidBIFF8);
  const std::string plain("\x07\x00\x1E\x01\x00\x1E\x02\x00\x03", 9);
  const size_t at = bytes.find(plain);
  ASSERT_NE(at, std::string::npos);
  // A name token of NAME record 0 (there is none) in brackets: 7 bytes as well.
  bytes.replace(at, plain.size(), std::string("\x07\x00\x23\x00\x00\x00\x00\x15\x15", 9));
  TsWorkbook back;
  Read(back, bytes, sfidBIFF8);
  EXPECT_FALSE(HasFormula(back.GetWorksheetByIndex(0)->FindCell(0, 1)));
  EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsNumberAt(0, 1), 3);
  EXPECT_TRUE(Logged(back, "The formula in cell B1 could not be read; its value was kept."));
}

}  // namespace
}  // namespace orla
