/*
 * Pins the state in which basic worksheets and workbooks start, and how option and protection
 * flags, a cell's hyperlink flag and the error log change what they report.
 */
#include "orla/model/basic.h"

#include <gtest/gtest.h>

namespace orla {
namespace {

// Stores the name directly, with no check, so the tests can use a worksheet without a workbook.
class Sheet : public TsBasicWorksheet {
 public:
  void SetName(const std::string& name) override { FName = name; }
};

TEST(TsBasicWorksheet, Defaults) {
  Sheet s;
  EXPECT_TRUE(s.Options.Empty());
  EXPECT_EQ(s.Protection.Bits(), 0x7FFu);  // everything through spObjects
  EXPECT_TRUE(s.Protection.Contains(spObjects));
  EXPECT_FALSE(s.Protection.Contains(spSelectLockedCells));
  EXPECT_FALSE(s.IsProtected());
  s.Options.Include(soProtected);
  EXPECT_TRUE(s.IsProtected());
  s.SetName("Data");
  EXPECT_EQ(s.Name(), "Data");
  // A null cell is a valid argument and has no hyperlink; otherwise the answer follows the cell's
  // cfHyperlink flag.
  EXPECT_FALSE(s.HasHyperlink(nullptr));
  TsScratchCell scratch;
  TCell& c = *scratch;
  EXPECT_FALSE(s.HasHyperlink(&c));
  c.Flags.Include(cfHyperlink);
  EXPECT_TRUE(s.HasHyperlink(&c));
}

TEST(TsBasicWorkbook, DefaultsAndErrorLog) {
  TsBasicWorkbook b;
  EXPECT_EQ(b.FormatID, -1);
  EXPECT_EQ(b.Units, suMillimeters);
  EXPECT_FALSE(b.IsProtected());
  EXPECT_EQ(b.FormatSettings.DecimalSeparator, DefaultFormatSettings().DecimalSeparator);
  EXPECT_EQ(b.FormatSettings.LongMonthNames[0], "January");
  b.AddErrorMsg("first");
  b.AddErrorMsgFmt("Cell %s: %d", {"A1", 3});
  EXPECT_EQ(b.ErrorMsgList, (std::vector<std::string>{"first", "Cell A1: 3"}));
  b.Protection.Include(bpLockStructure);
  EXPECT_TRUE(b.IsProtected());
}

}  // namespace
}  // namespace orla
