// Links to places of the workbook follow the rows, columns and name of the sheet they name.
#include <gtest/gtest.h>

#include <string>

#include "orla/model/hyperlink_targets.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

TsRowColChange Change(bool rows, bool insert, uint32_t index, uint32_t count) {
  return {0, rows, insert, index, count, rows ? kMaxArrayRow : kMaxArrayCol};
}

// Cells shifted within the columns (rows) first..last only.
TsRowColChange Band(bool rows, bool insert, uint32_t index, uint32_t count, uint32_t first,
                    uint32_t last) {
  TsRowColChange c = Change(rows, insert, index, count);
  c.BandFirst = first;
  c.BandLast = last;
  return c;
}

TEST(InternalLinks, TargetsFollowTheirSheetsLines) {
  const struct {
    const char* target;
    const char* own;  // the sheet the link stands on
    TsRowColChange change;  // of "Data"
    const char* after;      // nullptr: unchanged
  } cases[] = {
      {"#Data!A5", "Other", Change(true, true, 0, 2), "#Data!A7"},
      {"#data!$B$5", "Other", Change(true, false, 1, 2), "#data!$B$3"},
      {"#A5", "Data", Change(true, true, 4, 1), "#A6"},
      {"#A5", "Other", Change(true, true, 4, 1), nullptr},  // a place on its own sheet
      {"#Other!A5", "Data", Change(true, true, 0, 1), nullptr},
      {"#'Data'!B2:C3", "Other", Change(false, true, 0, 1), "#'Data'!C2:D3"},
      {"#Data!B2:C3", "Other", Change(true, true, 2, 4), "#Data!B2:C7"},  // grows inside
      {"#Data!B2:C6", "Other", Change(true, false, 1, 2), "#Data!B2:C4"},
      {"#Data!A5", "Other", Change(true, false, 4, 1), nullptr},  // deleted: still on Data
      {"#Data!A5", "Other", Change(true, true, 5, 3), nullptr},   // behind it
      {"#Total", "Data", Change(true, true, 0, 1), nullptr},      // a defined name
      {"https://example.org/#A5", "Data", Change(true, true, 0, 1), nullptr},
      {"file.xlsx#Data!A5", "Other", Change(true, true, 0, 1), nullptr},
      {"#Data:Other!A5", "Other", Change(true, true, 0, 1), nullptr},
      {"#'Data!A5", "Other", Change(true, true, 0, 1), nullptr},
      {"#", "Data", Change(true, true, 0, 1), nullptr},
      {"#Data!B5", "Other", Band(true, true, 0, 1, 1, 2), "#Data!B6"},  // B:C shifted down
      {"#Data!D5", "Other", Band(true, true, 0, 1, 1, 2), nullptr},     // beside the band
      {"#Data!B5:C6", "Other", Band(true, true, 0, 1, 1, 2), "#Data!B6:C7"},
      {"#Data!B5:D6", "Other", Band(true, true, 0, 1, 1, 2), nullptr},  // partly in it
      {"#Data!E2", "Other", Band(false, false, 0, 2, 1, 1), "#Data!C2"},  // row 2 shifted left
      {"#Data!E3", "Other", Band(false, false, 0, 2, 1, 1), nullptr},
  };
  for (const auto& c : cases) {
    std::string t = c.target;
    const bool changed = MoveInternalLinkTarget(t, c.own, "Data", c.change);
    EXPECT_EQ(t, c.after ? c.after : c.target) << c.target << " on " << c.own;
    EXPECT_EQ(changed, c.after != nullptr) << c.target;
  }
}

TEST(InternalLinks, TargetsFollowRenames) {
  const struct {
    const char* target;
    const char* oldName;
    const char* newName;
    const char* after;
  } cases[] = {
      {"#Data!A5", "Data", "Figures", "#Figures!A5"},
      {"#'Data'!A5:B6", "data", "My sheet", "#'My sheet'!A5:B6"},
      {"#'It''s'!A1", "It's", "Plain", "#Plain!A1"},
      {"#Data!A1", "Data", "Bob's", "#'Bob''s'!A1"},
      {"#Data!A1", "Other", "Bob", nullptr},
      {"#A1", "Data", "Bob", nullptr},
      {"#Database!A1", "Data", "Bob", nullptr},
  };
  for (const auto& c : cases) {
    std::string t = c.target;
    RenameInternalLinkTarget(t, c.oldName, c.newName);
    EXPECT_EQ(t, c.after ? c.after : c.target) << c.target;
  }
}

// Through the workbook: links on every sheet, in a cell and in runs of a cell's text.
TEST(InternalLinks, WorkbookChangesMoveAndRenameThem) {
  TsWorkbook wb;
  TsWorksheet* data = wb.AddWorksheet("Data");
  TsWorksheet* other = wb.AddWorksheet("Other");
  data->WriteHyperlinkAt(0, 0, "#A10");
  other->WriteHyperlinkAt(0, 0, "#Data!B10:C12");
  other->WriteHyperlinkAt(1, 0, "#A10");
  TsHyperlink* runs = other->Hyperlinks.FindHyperlink(0, 0);
  ASSERT_NE(runs, nullptr);
  runs->Spans = {{0, 2, "#Data!B10:C12", ""}, {3, 2, "#Data!D20", ""}};

  data->InsertRows(2, 3);
  EXPECT_EQ(data->Hyperlinks.FindHyperlink(0, 0)->Target, "#A13");
  EXPECT_EQ(other->Hyperlinks.FindHyperlink(0, 0)->Target, "#Data!B13:C15");
  EXPECT_EQ(other->Hyperlinks.FindHyperlink(0, 0)->Spans[1].Target, "#Data!D23");
  EXPECT_EQ(other->Hyperlinks.FindHyperlink(1, 0)->Target, "#A10");

  data->DeleteCols(0, 1);
  EXPECT_EQ(other->Hyperlinks.FindHyperlink(0, 0)->Target, "#Data!A13:B15");
  EXPECT_EQ(data->Hyperlinks.FindHyperlink(0, 0), nullptr);  // went with column A

  data->SetName("My data");
  EXPECT_EQ(other->Hyperlinks.FindHyperlink(0, 0)->Target, "#'My data'!A13:B15");
  EXPECT_EQ(other->Hyperlinks.FindHyperlink(0, 0)->Spans[1].Target, "#'My data'!C23");
}

}  // namespace
}  // namespace orla
