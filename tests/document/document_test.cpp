// The open document without a window: new, load, save, undo and redo, the modified flag and
// the events a window listens to.
#include "orla/document/document.h"
#include "orla/document/sheet_commands.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace orla {
namespace {

namespace fs = std::filesystem;

struct Events {
  int replaced = 0, modified = 0, history = 0, cells = 0;
  void Listen(TsDocument& doc) {
    doc.OnReplaced = [this] { ++replaced; };
    doc.OnModifiedChanged = [this] { ++modified; };
    doc.OnHistoryChanged = [this] { ++history; };
    doc.OnCellChanged = [this](TsWorksheet*, uint32_t, uint32_t) { ++cells; };
  }
};

fs::path TempFile(const std::string& name) {
  return fs::temp_directory_path() / ("orla_document_test_" + std::to_string(::getpid()) + name);
}

TEST(Document, NewEditUndoRedo) {
  TsDocument doc;
  Events ev;
  ev.Listen(doc);
  ASSERT_NE(doc.Sheet(), nullptr);
  EXPECT_FALSE(doc.Modified());
  EXPECT_FALSE(doc.CanUndo());

  TsWorksheet* sheet = doc.Sheet();
  {
    TsEditStepGuard step(doc.History(), "Typing", sheet, {TsCellRange{0, 0, 0, 0}});
    sheet->WriteNumberAt(0, 0, 42);
  }
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(ev.modified, 1);
  EXPECT_GE(ev.cells, 1);
  EXPECT_GE(ev.history, 1);
  ASSERT_TRUE(doc.CanUndo());

  doc.SetModified(false);
  TsWorksheet* changed = nullptr;
  EXPECT_TRUE(doc.Undo(&changed));
  EXPECT_EQ(changed, sheet);
  EXPECT_EQ(sheet->FindCell(0, 0), nullptr);
  EXPECT_TRUE(doc.Modified());  // undo changes the document too
  EXPECT_TRUE(doc.Redo());
  ASSERT_NE(sheet->FindCell(0, 0), nullptr);
  EXPECT_EQ(sheet->FindCell(0, 0)->NumberValue, 42);
  EXPECT_FALSE(doc.Redo());

  doc.New();
  EXPECT_EQ(ev.replaced, 1);
  EXPECT_FALSE(doc.Modified());
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_EQ(doc.SheetCount(), 1);
}

// Undo and redo of an edit inside the ranges of running totals reach every total below it:
// tall enough that the totals are found through the index of growing ranges and each sums
// on from the one above.
TEST(Document, UndoReachesRunningTotals) {
  TsDocument doc;
  TsWorksheet* sheet = doc.Sheet();
  constexpr uint32_t rows = 400;
  for (uint32_t i = 0; i < rows; ++i) {
    sheet->WriteNumberAt(i, 0, 0.1 * i);
    sheet->WriteFormulaAt(i, 1, "SUM($A$1:A" + std::to_string(i + 1) + ")");
  }
  auto check = [&](double at200, const char* what) {
    double sum = 0;
    for (uint32_t i = 0; i < rows; ++i) {
      sum += i == 200 ? at200 : 0.1 * i;
      ASSERT_EQ(sheet->ReadAsNumberAt(i, 1), sum) << what << " row " << i + 1;
    }
  };
  check(0.1 * 200, "as written");
  {
    TsEditStepGuard step(doc.History(), "Typing", sheet, {TsCellRange{200, 0, 200, 0}});
    sheet->WriteNumberAt(200, 0, 1000.5);
  }
  check(1000.5, "edited");
  ASSERT_TRUE(doc.Undo());
  check(0.1 * 200, "undone");
  ASSERT_TRUE(doc.Redo());
  check(1000.5, "redone");
}

// A step of the window's own state sits among the document's steps: undo and redo run its
// two functions in turn and leave the workbook alone; the menus read the steps' names.
TEST(Document, OwnStepsAmongTheDocumentsSteps) {
  TsDocument doc;
  TsWorksheet* sheet = doc.Sheet();
  {
    TsEditStepGuard step(doc.History(), "Typing", sheet, {TsCellRange{0, 0, 0, 0}});
    sheet->WriteNumberAt(0, 0, 1);
  }
  doc.SetModified(false);
  Events ev;
  ev.Listen(doc);
  int size = 40;
  doc.RecordOwnStep("Set Size", [&] { size = 40; }, [&] { size = 60; });
  size = 60;
  EXPECT_FALSE(doc.Modified());
  EXPECT_EQ(ev.history, 1);
  EXPECT_EQ(doc.UndoName(), "Set Size");
  EXPECT_EQ(doc.RedoName(), "");

  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(size, 40);
  EXPECT_EQ(sheet->ReadAsNumberAt(0, 0), 1);  // the workbook's step is still to come
  EXPECT_EQ(doc.UndoName(), "Typing");
  EXPECT_EQ(doc.RedoName(), "Set Size");
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(sheet->FindCell(0, 0), nullptr);
  EXPECT_EQ(size, 40);
  EXPECT_EQ(doc.UndoName(), "");

  ASSERT_TRUE(doc.Redo());
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(size, 60);
  EXPECT_EQ(sheet->ReadAsNumberAt(0, 0), 1);
  EXPECT_EQ(doc.RedoName(), "");
}

TEST(Document, SaveAndLoad) {
  const fs::path file = TempFile(".xlsx");
  TsDocument doc;
  doc.Sheet()->WriteNumberAt(1, 1, 7);
  doc.Sheet()->WriteFormulaAt(2, 1, "B2*6");
  // Without a file name nothing is written and the document stays modified.
  doc.Save();
  EXPECT_TRUE(doc.Modified());
  doc.Save(file.string());
  EXPECT_FALSE(doc.Modified());
  EXPECT_EQ(doc.FileName(), file.string());

  TsDocument other;
  Events ev;
  ev.Listen(other);
  other.Load(file.string());
  EXPECT_EQ(ev.replaced, 1);
  EXPECT_FALSE(other.Modified());
  EXPECT_EQ(other.FileName(), file.string());
  ASSERT_NE(other.Sheet(), nullptr);
  const TCell* cell = other.Sheet()->FindCell(2, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(other.Sheet()->ReadFormula(cell), "B2*6");
  fs::remove(file);
}

// A failed load leaves an empty, unmodified document without a file name; a failed save
// keeps the name and the modified flag.
TEST(Document, FailedLoadAndSave) {
  TsDocument doc;
  doc.Sheet()->WriteNumberAt(0, 0, 1);
  EXPECT_ANY_THROW(doc.Load("/nonexistent/dir/book.xlsx"));
  EXPECT_TRUE(doc.FileName().empty());
  EXPECT_FALSE(doc.Modified());
  EXPECT_FALSE(doc.CanUndo());

  doc.New();
  doc.Sheet()->WriteNumberAt(0, 0, 1);
  EXPECT_ANY_THROW(doc.Save("/nonexistent/dir/book.xlsx"));
  EXPECT_TRUE(doc.FileName().empty());
  EXPECT_TRUE(doc.Modified());
}

// Undoing the adding of the shown sheet, or redoing its removal, must not leave the document
// showing a sheet that is gone.
TEST(Document, UndoNeverLeavesAGoneSheetShown) {
  TsDocument doc;
  TsWorksheet* first = doc.Sheet();
  TsWorksheet* added = AddSheet(doc);
  ASSERT_EQ(doc.Sheet(), added);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.SheetCount(), 1);
  EXPECT_EQ(doc.Sheet(), first);
  ASSERT_TRUE(doc.Redo());
  ASSERT_EQ(doc.SheetCount(), 2);
  doc.ShowSheet(1);
  TsWorksheet* shown = doc.Sheet();
  ASSERT_TRUE(RemoveSheet(doc, TsSelection{shown, 0, 0, {}}));
  ASSERT_TRUE(doc.Undo());
  ASSERT_EQ(doc.SheetCount(), 2);
  doc.ShowSheet(1);
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(doc.SheetCount(), 1);
  ASSERT_NE(doc.Sheet(), nullptr);
  EXPECT_EQ(doc.SheetIndex(), 0);
  doc.Sheet()->WriteNumberAt(0, 0, 1);  // a live sheet
}

TEST(Document, SelectionCellsAndBlock) {
  TsDocument doc;
  TsSelection sel{doc.Sheet(), 4, 2, {}};
  ASSERT_EQ(sel.Cells().size(), 1u);
  EXPECT_EQ(sel.Cells()[0], (TsCellRange{4, 2, 4, 2}));
  sel.Ranges = {{1, 1, 2, 3}, {6, 0, 7, 0}};
  EXPECT_EQ(sel.Block(), (TsCellRange{1, 0, 7, 3}));
  EXPECT_TRUE(TsSelection{}.Cells().empty());
}

}  // namespace
}  // namespace orla
