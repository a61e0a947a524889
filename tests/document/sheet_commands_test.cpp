// The sheet commands without a window: each is one undo step, the shown sheet follows, and a
// refusal changes nothing.
#include "orla/document/sheet_commands.h"

#include <string>

#include <gtest/gtest.h>

#include "orla/base/exceptions.h"

namespace orla {
namespace {

std::string Names(const TsDocument& doc) {
  std::string out;
  for (int32_t i = 0; i < doc.SheetCount(); ++i)
    out += (i ? "," : "") + doc.Workbook()->GetWorksheetByIndex(i)->GetName();
  return out;
}

TsSelection On(TsWorksheet* sheet) { return TsSelection{sheet, 0, 0, {}}; }

TEST(SheetCommands, AddAndRemoveFollowTheShownSheet) {
  TsDocument doc;
  TsWorksheet* first = doc.Sheet();
  TsWorksheet* added = AddSheet(doc);
  AddSheet(doc);
  EXPECT_EQ(Names(doc), "My Worksheet,New Worksheet,New Worksheet1");
  EXPECT_EQ(doc.SheetIndex(), 2);
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(doc.History()->UndoName(), "Add Sheet");

  added->WriteTextAt(0, 0, "kept");
  doc.ShowSheet(added);
  doc.SetModified(false);
  ASSERT_TRUE(RemoveSheet(doc, On(added)));
  EXPECT_EQ(Names(doc), "My Worksheet,New Worksheet1");
  EXPECT_EQ(doc.Sheet(), first);  // the first sheet shows after a removal
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(doc.History()->UndoName(), "Remove Sheet");

  // Undo puts the sheet back in its place with its cells.
  TsWorksheet* back = nullptr;
  ASSERT_TRUE(doc.Undo(&back));
  EXPECT_EQ(Names(doc), "My Worksheet,New Worksheet,New Worksheet1");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ReadAsTextAt(0, 0), "kept");
  ASSERT_TRUE(doc.Undo());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Names(doc), "My Worksheet");
  EXPECT_FALSE(doc.CanUndo());
}

TEST(SheetCommands, TheOnlySheetStays) {
  TsDocument doc;
  EXPECT_FALSE(RemoveSheet(doc, On(doc.Sheet())));
  EXPECT_FALSE(RemoveSheet(doc, TsSelection{}));
  // A sheet of another workbook is none of this one's.
  TsDocument other;
  AddSheet(doc);
  doc.SetModified(false);
  EXPECT_FALSE(RemoveSheet(doc, On(other.Sheet())));
  EXPECT_EQ(doc.SheetCount(), 2);
  EXPECT_FALSE(doc.Modified());
  EXPECT_EQ(doc.History()->UndoName(), "Add Sheet");
}

TEST(SheetCommands, Rename) {
  TsDocument doc;
  TsWorksheet* sheet = doc.Sheet();
  AddSheet(doc);  // "New Worksheet"
  doc.History()->Clear();
  doc.SetModified(false);
  struct Case {
    const char* name;
    bool refused, changed;
    const char* after;
  } cases[] = {
      {"Data", false, true, "Data"},
      {"Data", false, false, "Data"},  // the same name: no step
      {"DATA", false, true, "DATA"},   // its own name in another case
      {"", true, false, "DATA"},
      {"a/b", true, false, "DATA"},
      {"new worksheet", true, false, "DATA"},  // another sheet's name
  };
  size_t steps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) {
      EXPECT_THROW(RenameSheet(doc, On(sheet), c.name), EReVuriradedoz);
    } else {
      EXPECT_EQ(RenameSheet(doc, On(sheet), c.name), c.changed);
    }
    if (c.changed) ++steps;
    EXPECT_EQ(sheet->GetName(), c.after);
    EXPECT_EQ(doc.History()->UndoCount(), steps);
    EXPECT_EQ(doc.Modified(), steps > 0);
  }
  EXPECT_EQ(doc.History()->UndoName(), "Rename Sheet");
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(sheet->GetName(), "Data");
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(sheet->GetName(), "My Worksheet");
}

// Moving a sheet keeps the shown sheet and the references to it; undo moves it back.
TEST(SheetCommands, MoveAndUndo) {
  TsDocument doc;
  TsWorksheet* a = doc.Sheet();
  TsWorksheet* b = AddSheet(doc);
  AddSheet(doc);
  b->WriteNumberAt(0, 0, 7);
  a->WriteFormulaAt(0, 0, "'New Worksheet'!A1*2");
  doc.ShowSheet(b);
  doc.SetModified(false);

  ASSERT_TRUE(MoveSheet(doc, 1, 2));
  EXPECT_EQ(Names(doc), "My Worksheet,New Worksheet1,New Worksheet");
  EXPECT_EQ(doc.Sheet(), b);
  EXPECT_EQ(doc.SheetIndex(), 2);
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(doc.History()->UndoName(), "Move Sheet");
  EXPECT_EQ(a->ReadAsTextAt(0, 0), "14");

  const size_t steps = doc.History()->UndoCount();
  EXPECT_FALSE(MoveSheet(doc, 1, 1));
  EXPECT_THROW(MoveSheet(doc, 0, 3), EReVuriradedoz);
  EXPECT_THROW(MoveSheet(doc, -1, 0), EReVuriradedoz);
  EXPECT_EQ(doc.History()->UndoCount(), steps);
  EXPECT_EQ(Names(doc), "My Worksheet,New Worksheet1,New Worksheet");

  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Names(doc), "My Worksheet,New Worksheet,New Worksheet1");
  EXPECT_EQ(doc.SheetIndex(), 1);
  EXPECT_EQ(a->ReadAsTextAt(0, 0), "14");
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Hiding the shown sheet shows the next visible one; undo shows it again, and the step holds
// across a move of other sheets before it is undone. The last visible sheet stays.
TEST(SheetCommands, HideAndShowASheetAsOneStep) {
  TsDocument doc;
  TsWorksheet* first = doc.Sheet();
  TsWorksheet* second = AddSheet(doc);
  TsWorksheet* third = AddSheet(doc);
  doc.ShowSheet(first);
  doc.SetModified(false);
  ASSERT_TRUE(SetSheetHidden(doc, first, true));
  EXPECT_TRUE(SheetHidden(first));
  EXPECT_EQ(doc.Sheet(), second);
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(doc.History()->UndoName(), "Hide Sheet");
  EXPECT_FALSE(SetSheetHidden(doc, first, true));  // already hidden: no step
  EXPECT_EQ(doc.History()->UndoCount(), 3u);

  ASSERT_TRUE(SetSheetHidden(doc, second, true));
  EXPECT_EQ(doc.Sheet(), third);
  // The last visible sheet: refused, nothing changes.
  EXPECT_THROW(SetSheetHidden(doc, third, true), EReVuriradedoz);
  EXPECT_FALSE(SheetHidden(third));
  EXPECT_EQ(doc.History()->UndoName(), "Hide Sheet");
  // A negative index shows the first sheet not hidden.
  EXPECT_EQ(doc.ShowSheet(-1), third);

  ASSERT_TRUE(doc.Undo());
  EXPECT_FALSE(SheetHidden(second));
  EXPECT_EQ(doc.Sheet(), second);
  ASSERT_TRUE(doc.Redo());
  EXPECT_TRUE(SheetHidden(second));
  EXPECT_EQ(doc.Sheet(), third);
  ASSERT_TRUE(doc.Undo());
  ASSERT_TRUE(doc.Undo());
  EXPECT_FALSE(SheetHidden(first));
  EXPECT_EQ(doc.Sheet(), first);

  ASSERT_TRUE(SetSheetHidden(doc, third, true));
  ASSERT_TRUE(SetSheetHidden(doc, third, false));
  EXPECT_EQ(doc.History()->UndoName(), "Show Sheet");
  EXPECT_EQ(doc.Sheet(), third);
  // A very hidden sheet shown is shown.
  second->Options.Include(soHidden);
  second->Options.Include(soVeryHidden);
  ASSERT_TRUE(SetSheetHidden(doc, second, false));
  EXPECT_FALSE(SheetHidden(second));
}

}  // namespace
}  // namespace orla
