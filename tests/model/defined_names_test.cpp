// Defined names of a workbook: which names are valid, lookup by scope, and what sheet renames
// and removals do to them.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/exceptions.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Each test builds its own workbook, adds names through AddDefinedName and checks what
// FindDefinedName gives back. A scope of -1 means the whole workbook and any other scope is a
// sheet's zero-based index, so removing a sheet renumbers the scopes behind it. Formulas are
// compared as text, which is where sheet renames and removals show. Refused calls are expected to
// throw EReVuriradedoz.
TEST(DefinedNames, ValidAndInvalidNames) {
  // Names that read as a cell reference in A1 or R1C1 style are refused in either case: xfd100 is
  // a cell in column XFD. One trailing letter makes a plain name again, as in A1B and r2d2x.
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"Total", true},           {"_xlnm._FilterDatabase", true}, {"Tax.Rate", true},
      {"\\back", true},          {"r2d2x", true},                 {"Größe", true},
      {"A1B", true},             {"", false},                     {"A1", false},
      {"$A$1", false},           {"xfd100", false},               {"R1C1", false},
      {"r", false},              {"C", false},                    {"RC3", false},
      {"My Name", false},        {"1st", false},                  {".dot", false},
      {"a-b", false},            {"TRUE", false},                 {"Sheet1!A", false},
  };
  for (const auto& c : cases) {
    // A fresh workbook per case lets the refusal branch demand an empty list.
    TsWorkbook wb;
    wb.AddWorksheet("Sheet1");
    if (c.valid) {
      EXPECT_NO_THROW(wb.AddDefinedName(c.name, "1")) << c.name;
      EXPECT_NE(wb.FindDefinedName(c.name), nullptr) << c.name;
    } else {
      EXPECT_THROW(wb.AddDefinedName(c.name, "1"), EReVuriradedoz) << c.name;
      EXPECT_TRUE(wb.DefinedNames().Empty()) << c.name;
    }
  }
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  EXPECT_THROW(wb.AddDefinedName(std::string(1 << 20, 'n'), "1"), EReVuriradedoz);
  // The limit is inclusive: exactly kMaxDefinedNameLength characters still pass.
  EXPECT_NO_THROW(wb.AddDefinedName(std::string(kMaxDefinedNameLength, 'n'), "1"));
}

TEST(DefinedNames, DuplicatesPerScopeAndLookupOrder) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  wb.AddWorksheet("Sheet2");
  // The leading equals sign is not kept; the formula reads back as 0.2 below.
  wb.AddDefinedName("Rate", "=0.2");
  wb.AddDefinedName("rate", "0.5", 1, true, "second sheet's own");
  // Duplicates are judged within one scope and without regard to case, so RATE collides with the
  // global Rate while the sheet's own rate could join it.
  EXPECT_THROW(wb.AddDefinedName("RATE", "1"), EReVuriradedoz);
  EXPECT_THROW(wb.AddDefinedName("Rate", "1", 1), EReVuriradedoz);
  EXPECT_THROW(wb.AddDefinedName("Other", "1", 2), EReVuriradedoz);  // no third sheet

  // Sheet 0 has no such name, so the lookup falls back to the global one; on sheet 1 the local
  // name hides it.
  const TsDefinedName* g = wb.FindDefinedName("RATE", 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Scope, -1);
  EXPECT_EQ(g->Formula, "0.2");
  const TsDefinedName* l = wb.FindDefinedName("Rate", 1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Scope, 1);
  EXPECT_TRUE(l->Hidden);
  EXPECT_EQ(l->Comment, "second sheet's own");
  EXPECT_EQ(wb.FindDefinedName("Rate")->Scope, -1);
  EXPECT_EQ(wb.FindDefinedName("Missing", 1), nullptr);

  wb.ChangeDefinedName("RATE", -1, "0.25");
  EXPECT_EQ(wb.FindDefinedName("Rate")->Formula, "0.25");
  // Changing does not fall back as lookup does: scope 0 holds no Rate, so this throws.
  EXPECT_THROW(wb.ChangeDefinedName("Rate", 0, "1"), EReVuriradedoz);
  EXPECT_TRUE(wb.RemoveDefinedName("rate", -1));
  EXPECT_FALSE(wb.RemoveDefinedName("rate", -1));
  // The global one gone, the first sheet finds nothing; the second its own.
  EXPECT_EQ(wb.FindDefinedName("Rate", 0), nullptr);
  EXPECT_EQ(wb.FindDefinedName("Rate", 1)->Formula, "0.5");
}

TEST(DefinedNames, InvalidFormulaTextIsKept) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  const TsDefinedName& n = wb.AddDefinedName("Broken", "SUM(A1:A3");
  EXPECT_EQ(n.Formula, "SUM(A1:A3");
  // Unparsable text raises no error, so code using Parsed must expect null.
  EXPECT_EQ(n.Parsed, nullptr);
}

TEST(DefinedNames, SheetRenameAndRemoval) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  TsWorksheet* data = wb.AddWorksheet("Data");
  TsWorksheet* third = wb.AddWorksheet("Third");
  wb.AddDefinedName("Total", "SUM(Data!$A$1:$A$4)+Third!B2");
  wb.AddDefinedName("Span", "Sheet1:Third!$A$1");
  wb.AddDefinedName("Here", "Data!$C$3", 1);
  wb.AddDefinedName("Later", "Third!$C$3", 2);

  data->SetName("Input Values");
  // The new name contains a space, so the rewritten reference gains quotes.
  EXPECT_EQ(wb.FindDefinedName("Total")->Formula, "SUM('Input Values'!$A$1:$A$4)+Third!B2");

  wb.RemoveWorksheet(data);
  EXPECT_EQ(wb.FindDefinedName("Total")->Formula, "SUM(#REF!)+Third!B2");
  // Both end sheets of the span remain, so its text is untouched.
  EXPECT_EQ(wb.FindDefinedName("Span")->Formula, "Sheet1:Third!$A$1");
  // The removed sheet's own names go; the later sheet's move with it.
  EXPECT_EQ(wb.FindDefinedName("Here", 1), nullptr);
  EXPECT_EQ(wb.DefinedNames().Count(), 3u);
  const TsDefinedName* later = wb.FindDefinedName("Later", 1);
  ASSERT_NE(later, nullptr);
  // Third moved from index 2 to 1, and the scope followed.
  EXPECT_EQ(later->Scope, 1);
  EXPECT_EQ(wb.GetWorksheetByIndex(1), third);
}

TEST(DefinedNames, ManyNamesLoadAndResolve) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  const int kCount = 20000;
  // The _x suffix keeps names such as N1 from reading as cells.
  for (int i = 0; i < kCount; ++i)
    wb.AddDefinedName("N" + std::to_string(i) + "_x", "Sheet1!$A$" + std::to_string(i % 100 + 1));
  for (int i = 0; i < kCount; i += 997) {
    const TsDefinedName* n = wb.FindDefinedName("n" + std::to_string(i) + "_X", 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Formula, "Sheet1!$A$" + std::to_string(i % 100 + 1));
  }
}

}  // namespace
}  // namespace orla
