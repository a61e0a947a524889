#include <gtest/gtest.h>

#include <string>

#include "orla/model/external_links.h"

namespace orla {
namespace {

TEST(ExternalLinks, LookupAndLimits) {
  TsExternalLinks links;
  EXPECT_EQ(links.Find("b.xlsx"), -1);
  EXPECT_EQ(links.FindOrAdd("b.xlsx"), 0);
  EXPECT_EQ(links.FindOrAdd("b.xlsx"), 0);
  EXPECT_EQ(links.Add("b.xlsx"), 1) << "the formats index by position: equal targets stay apart";
  EXPECT_EQ(links.FindOrAddSheet(0, "Data"), 0);
  EXPECT_EQ(links.FindOrAddSheet(0, "DATA"), 0);
  EXPECT_EQ(links.FindOrAddSheet(0, "Other"), 1);
  EXPECT_EQ(links.FindOrAddSheet(5, "Data"), -1);
  EXPECT_EQ(links.SheetName(0, 1) ? *links.SheetName(0, 1) : "", "Other");
  EXPECT_EQ(links.SheetName(0, 2), nullptr);
  EXPECT_EQ(links.SheetName(-1, 0), nullptr);
  EXPECT_EQ(links.Document(2), nullptr);
  // A hostile file cannot grow the lists without bound.
  for (size_t i = links.Count(); i < TsExternalLinks::kMaxDocuments; ++i)
    ASSERT_GE(links.Add("x" + std::to_string(i)), 0);
  EXPECT_EQ(links.Add("one more"), -1);
  EXPECT_EQ(links.FindOrAdd("one more"), -1);
  for (size_t i = 2; i < TsExternalLinks::kMaxSheets; ++i)
    ASSERT_GE(links.FindOrAddSheet(0, "s" + std::to_string(i)), 0);
  EXPECT_EQ(links.FindOrAddSheet(0, "one more"), -1);
  EXPECT_EQ(links.FindOrAddSheet(0, "data"), 0);
  // Sheets appended directly (as readers do) are found; the first of equal names wins.
  links.Document(1)->Sheets.push_back(TsExternalSheet{"Z", {}});
  links.Document(1)->Sheets.push_back(TsExternalSheet{"z", {}});
  EXPECT_EQ(links.FindOrAddSheet(1, "Z"), 0);
  // A changed target is found under its new text only.
  links.SetTarget(0, "c.xlsx");
  EXPECT_EQ(links.Find("c.xlsx"), 0);
  EXPECT_EQ(links.Find("b.xlsx"), 1) << "the other document of the old target";
  links.Clear();
  EXPECT_EQ(links.Find("c.xlsx"), -1);
  EXPECT_TRUE(links.Empty());
}

}  // namespace
}  // namespace orla
