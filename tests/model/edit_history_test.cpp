// Undo and redo: each kind of edit, done, undone and redone, leaves the workbook's dump (every
// mode of orla-dump over the saved file) as it was before and after the edit, byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/model/conditional_format.h"
#include "orla/model/data_validation.h"
#include "orla/model/edit_history.h"
#include "orla/model/search.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

namespace fs = std::filesystem;

// A validation of the kind over the ranges, with its formulas, added to the sheet.
void AddValidation(TsWorksheet* sheet, TsCellRangeArray ranges, TsValidationKind kind, std::string formula1,
                   std::string formula2 = {}) {
  TsDataValidation v;
  v.Ranges = std::move(ranges);
  v.Kind = kind;
  v.Formula1 = std::move(formula1);
  v.Formula2 = std::move(formula2);
  sheet->DataValidations.Add(v);
}

// Everything orla-dump prints of the workbook's cells, formats and structure, the workbook
// saved as a package. The modes run side by side.
std::string Dump(TsWorkbook& wb, bool sheetExtras = false) {
  static int serial = 0;
  const fs::path file = fs::path(::testing::TempDir()) /
                        ("undo_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".xlsx");
  wb.WriteToFile(file.string(), sfidOOXML, true);
  const char* modes[] = {"", "--styles ", "--meta ", "--filters ", "--conditional ",
                         "--validations "};
  const int kModes = sheetExtras ? 6 : 3;
  FILE* pipes[kModes];
  for (int i = 0; i < kModes; ++i) pipes[i] = popen((std::string(ORLA_DUMP) + " " + modes[i] + file.string()).c_str(), "r");
  std::string all;
  for (int i = 0; i < kModes; ++i) {
    all += std::string("## ") + modes[i] + "\n";
    if (!pipes[i]) {
      ADD_FAILURE() << "orla-dump did not start";
      continue;
    }
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipes[i])) > 0;) all.append(buf, n);
    EXPECT_EQ(pclose(pipes[i]), 0) << modes[i];
  }
  fs::remove(file);
  return all;
}

// A small workbook with something of every kind on it.
std::unique_ptr<TsWorkbook> MakeBook() {
  auto wb = std::make_unique<TsWorkbook>();
  wb->Options.Include(boAutoCalc);
  TsWorksheet* a = wb->AddWorksheet("Data");
  TsWorksheet* b = wb->AddWorksheet("Other");
  for (uint32_t r = 0; r < 6; ++r) {
    a->WriteNumberAt(r, 0, 10.0 - r);
    a->WriteTextAt(r, 1, std::string(1, char('f' - r)) + "ruit");
  }
  a->WriteFormulaAt(0, 2, "=SUM(A1:A6)");
  a->WriteFormulaAt(1, 2, "=B2&\"!\"");
  a->WriteBackgroundColorAt(2, 0, scGreen);
  a->WriteFontStyleAt(3, 1, TsFontStyles{fssBold});
  a->WriteCommentAt(4, 0, "a note");
  a->WriteHyperlinkAt(5, 3, "https://example.org/x", "tip");
  a->MergeCells(7, 0, 7, 2);
  a->WriteTextAt(7, 0, "merged");
  a->WriteColWidth(1, 30, suMillimeters);
  a->WriteRowHeight(2, 9, suMillimeters);
  b->WriteFormulaAt(0, 0, "=Data!A1*2");
  b->WriteTextAt(1, 1, "kept");
  wb->SelectSheet(a);
  return wb;
}

using Edit = std::function<void(TsWorkbook&, TsEditHistory&)>;

struct Case {
  const char* name;
  Edit edit;
  std::function<void(TsWorkbook&)> setup = nullptr;  // before the first dump
  bool sheetExtras = false;  // the dump holds filters, rule formats and validations too
};

TsWorksheet* Data(TsWorkbook& wb) { return wb.GetWorksheetByIndex(0); }

const Case kCases[] = {
    {"typing over a formatted cell",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsEditStepGuard step(&h, "Typing", Data(wb), {{2, 0, 2, 0}});
       Data(wb)->WriteCellValueAsStringAt(2, 0, "12%");
     }},
    {"typing a formula over a number its dependents read",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsEditStepGuard step(&h, "Typing", Data(wb), {{0, 0, 0, 0}});
       Data(wb)->WriteFormulaAt(0, 0, "=A2*100");
     }},
    {"typing into an empty cell",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsEditStepGuard step(&h, "Typing", Data(wb), {{20, 5, 20, 5}});
       Data(wb)->WriteTextAt(20, 5, "far away");
     }},
    {"clearing cells with comment, hyperlink and formula",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsEditStepGuard step(&h, "Clear", Data(wb), {{0, 0, 5, 3}});
       for (uint32_t r = 0; r <= 5; ++r)
         for (uint32_t c = 0; c <= 3; ++c)
           if (TCell* cell = Data(wb)->FindCell(r, c)) Data(wb)->DeleteCell(cell);
     }},
    {"paste of a block over cells",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsWorksheet* s = Data(wb);
       TsEditStepGuard step(&h, "Paste", s, {{1, 1, 3, 3}});
       s->SetSelection({{1, 1, 1, 1}});
       s->SelectCell(1, 1);
       TMemoryStream csv(std::string("1;2;3\nx;y;z\n=A1;4;5\n"));
       wb.PasteFromClipboardStream(&csv, sfidCSV, coCopyCell);
     }},
    {"cell formats: fill, font, borders, number format",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsWorksheet* s = Data(wb);
       TsEditStepGuard step(&h, "Format Cells", s, {{0, 0, 3, 2}});
       for (uint32_t r = 0; r <= 3; ++r) {
         s->WriteBackgroundColorAt(r, 1, scRed);
         s->WriteFontStyleAt(r, 0, TsFontStyles{fssItalic});
         s->WriteBordersAt(r, 2, TsCellBorders{cbNorth, cbSouth});
         s->WriteNumberFormatAt(r, 0, nfPercentage);
       }
     }},
    {"whole columns formatted where a formatted row crosses them",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsWorksheet* s = Data(wb);
       TsEditStepGuard step(&h, "Format Cells", s, {{0, 1, kMaxArrayRow, 2}}, {}, {{1, 2}});
       s->ChangeColFormats(1, 2, s->FontStyleEdit(fssBold, true));
     },
     [](TsWorkbook& wb) {
       TsWorksheet* s = Data(wb);
       s->WriteRowHeight(4, 12, suMillimeters);
       s->ChangeRowFormats(4, 4, s->BackgroundColorEdit(scBlue));
     }},
    {"sort of a block with formulas",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsWorksheet* s = Data(wb);
       TsSortParams p;
       p.Keys = {TsSortKey{0, {}}};
       TsEditStepGuard step(&h, "Sort", s, {{0, 0, 5, 1}});
       s->Sort(p, 0, 0, 5, 1);
     }},
    {"replace all over the workbook",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsSearchEngine engine(&wb);
       TsSearchParams p;
       p.FindText = "ruit";
       p.Flags.Include(sfFromStart);
       p.Scope = ssWorkbook;
       TsReplaceParams r;
       r.ReplaceWith = "RUITS";
       r.Flags.Include(rpReplaceAll);
       TsEditStepGuard step(&h, "Replace", Data(wb), {{0, 1, 5, 1}});
       TsWorksheet* sheet = nullptr;
       uint32_t row = 0, col = 0;
       ASSERT_TRUE(engine.ReplaceFirst(p, r, sheet, row, col));
     }},
    {"merge over text and unmerge of an old range",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsWorksheet* s = Data(wb);
       TsEditStepGuard step(&h, "Merge Cells", s, {{0, 1, 1, 2}, {7, 1, 7, 1}});
       s->MergeCells(0, 1, 1, 2);
       s->UnmergeCells(7, 0);
     }},
    {"column width and row height",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsWorksheet* s = Data(wb);
       TsEditStepGuard step(&h, "Column Width", s, {}, {{0, 3}}, {{0, 3}});
       s->WriteColWidth(1, 55, suMillimeters);
       s->WriteColWidth(3, 5, suMillimeters);
       s->WriteRowHeight(2, 20, suMillimeters);
       s->WriteRowHeight(0, 4, suMillimeters);
     }},
    {"array formula over a block",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsWorksheet* s = Data(wb);
       TsEditStepGuard step(&h, "Typing", s, {{10, 0, 12, 0}});
       s->WriteArrayFormula(10, 0, 12, 0, "=A1:A3*2");
     }},
    {"a cell of an existing array cleared with the whole array",
     [](TsWorkbook& wb, TsEditHistory& h) {
       // Only one cell declared: the step keeps the whole array.
       TsEditStepGuard step(&h, "Clear", Data(wb), {{11, 0, 11, 0}});
       Data(wb)->RemoveArrayFormula(11, 0);
     },
     [](TsWorkbook& wb) { Data(wb)->WriteArrayFormula(10, 0, 12, 0, "=A1:A3*2"); }},
    {"rename sheet",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsWorksheet* s = wb.GetWorksheetByIndex(1);
       const std::string old = s->GetName();
       s->SetName("Renamed");
       h.RecordRenameSheet("Rename Sheet", s, old);
     }},
    {"add sheet",
     [](TsWorkbook& wb, TsEditHistory& h) {
       h.RecordAddSheet("Add Sheet", wb.AddWorksheet("Added"));
     }},
    {"remove the last sheet that another sheet's formula reads",
     [](TsWorkbook& wb, TsEditHistory& h) {
       TsWorksheet* other = wb.GetWorksheetByIndex(1);
       h.BeginRemoveSheet("Remove Sheet", other);
       wb.RemoveWorksheet(other);
       h.EndStep();
     },
     [](TsWorkbook& wb) {
       TsWorksheet* other = wb.GetWorksheetByIndex(1);
       Data(wb)->WriteFormulaAt(9, 0, "=Other!B2");
       other->WriteCommentAt(1, 1, "gone with the sheet");
       other->MergeCells(3, 0, 4, 1);
     }},
    {"remove a middle sheet with its page layout, filter, rules and names",
     [](TsWorkbook& wb, TsEditHistory& h) {
       h.MoveSheet = [&wb](int32_t from, int32_t to) { wb.MoveWorksheet(from, to); };
       TsWorksheet* other = wb.GetWorksheetByIndex(1);
       h.BeginRemoveSheet("Remove Sheet", other);
       wb.RemoveWorksheet(other);
       h.EndStep();
     },
     [](TsWorkbook& wb) {
       TsWorksheet* other = wb.GetWorksheetByIndex(1);
       wb.AddWorksheet("Last")->WriteFormulaAt(0, 0, "=Other!B2&Data!A1");
       other->PageLayout.AddPrintRange(0, 0, 9, 3);
       other->PageLayout.SetRepeatedRows(0, 1);
       other->PageLayout.SetRepeatedCols(0, 0);
       other->PageLayout.LeftMargin = 31.5;
       other->PageLayout.TopMargin = 12;
       other->AutoFilter.SetRange({0, 0, 9, 2});
       TsFilterColumn criteria;
       criteria.Col = 1;
       criteria.Values = {"kept"};
       other->AutoFilter.SetColumn(criteria);
       TsConditionalFormat format;
       format.Ranges = {{0, 0, 5, 1}};
       TsCFRule rule;
       rule.Kind = cfrExpression;
       rule.Formulas = {"$A1>Data!$A$2"};
       rule.Format.Fields.Include(dffBold);
       rule.Format.FontStyle.Include(fssBold);
       format.Rules.push_back(rule);
       other->ConditionalFormats.Add(*other, format);
       AddValidation(other, {{2, 2, 4, 2}}, TsValidationKind::WholeNumber, "1", "Data!$A$1");
       wb.AddDefinedName("OtherCell", "Other!$B$2");
       wb.AddDefinedName("Local", "Other!$A$1:$A$3", 1);
       wb.AddDefinedName("LastLocal", "Last!$A$1", 2);
     },
     true},
};

class EditHistoryCase : public ::testing::TestWithParam<Case> {};

TEST_P(EditHistoryCase, UndoAndRedoRestoreTheDump) {
  auto wb = MakeBook();
  TsEditHistory history(wb.get());
  // A step recorded and undone before: the case's step lands on a history with a past.
  {
    TsEditStepGuard warm(&history, "Typing", Data(*wb), {{30, 0, 30, 0}});
    Data(*wb)->WriteNumberAt(30, 0, 1);
  }
  if (GetParam().setup) GetParam().setup(*wb);
  const bool extras = GetParam().sheetExtras;
  const std::string before = Dump(*wb, extras);
  GetParam().edit(*wb, history);
  const std::string after = Dump(*wb, extras);
  ASSERT_NE(before, after) << "the edit changed nothing";
  ASSERT_TRUE(history.CanUndo());
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Dump(*wb, extras), before);
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(Dump(*wb, extras), after);
}

INSTANTIATE_TEST_SUITE_P(Edits, EditHistoryCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// Formula results follow an undo at once: the dependents are recalculated.
TEST(EditHistory, UndoRecalculatesDependents) {
  auto wb = MakeBook();
  TsEditHistory history(wb.get());
  TsWorksheet* s = Data(*wb);
  const double sum = s->ReadAsNumberAt(0, 2);
  {
    TsEditStepGuard step(&history, "Typing", s, {{0, 0, 0, 0}});
    s->WriteNumberAt(0, 0, 1000);
  }
  EXPECT_DOUBLE_EQ(s->ReadAsNumberAt(0, 2), sum + 990);
  EXPECT_DOUBLE_EQ(wb->GetWorksheetByIndex(1)->ReadAsNumberAt(0, 0), 2000);
  history.Undo();
  EXPECT_DOUBLE_EQ(s->ReadAsNumberAt(0, 2), sum);
  EXPECT_DOUBLE_EQ(wb->GetWorksheetByIndex(1)->ReadAsNumberAt(0, 0), 20);
  history.Redo();
  EXPECT_DOUBLE_EQ(s->ReadAsNumberAt(0, 2), sum + 990);
}

// A trial rolled back leaves no trace: the cell and its dependents are as before, nothing is
// recorded and what could be redone stays. A step joined to an outer one is not rolled back
// alone.
TEST(EditHistory, RollBackLeavesNoTrace) {
  auto wb = MakeBook();
  TsEditHistory history(wb.get());
  TsWorksheet* s = Data(*wb);
  {
    TsEditStepGuard step(&history, "Typing", s, {{40, 0, 40, 0}});
    s->WriteTextAt(40, 0, "redo me");
  }
  history.Undo();
  const std::string before = Dump(*wb);
  const double sum = s->ReadAsNumberAt(0, 2);
  history.BeginStep("Typing", s, {{0, 0, 0, 0}});
  s->WriteNumberAt(0, 0, 1000);
  s->WriteCommentAt(0, 0, "trial");
  EXPECT_DOUBLE_EQ(s->ReadAsNumberAt(0, 2), sum + 990);
  history.RollBackStep();
  EXPECT_FALSE(history.InStep());
  EXPECT_DOUBLE_EQ(s->ReadAsNumberAt(0, 2), sum);
  EXPECT_EQ(Dump(*wb), before);
  EXPECT_EQ(history.UndoCount(), 0u);
  ASSERT_EQ(history.RedoCount(), 1u);
  history.Redo();
  EXPECT_EQ(s->ReadAsTextAt(40, 0), "redo me");

  history.BeginStep("Cut", s, {{0, 0, 2, 1}});
  history.BeginStep("Typing", s, {{0, 0, 0, 0}});
  EXPECT_THROW(history.RollBackStep(), EReVuriradedoz);
  EXPECT_TRUE(history.InStep());
  history.CancelStep();
  history.RollBackStep();  // no open step: nothing
  EXPECT_EQ(history.UndoCount(), 1u);
}

// The history outlives a save: the file written between the edit and the undo changes nothing
// of what undo puts back. Names follow the steps; a new step drops what could be redone.
TEST(EditHistory, SurvivesSaveAndNamesItsSteps) {
  auto wb = MakeBook();
  TsEditHistory history(wb.get());
  TsWorksheet* s = Data(*wb);
  EXPECT_EQ(history.UndoName(), "");
  const std::string before = Dump(*wb);
  {
    TsEditStepGuard step(&history, "Paste", s, {{0, 0, 1, 1}});
    s->WriteTextAt(0, 0, "p");
    s->WriteTextAt(1, 1, "q");
  }
  {
    TsEditStepGuard step(&history, "Clear", s, {{4, 0, 4, 0}});
    s->DeleteCell(s->FindCell(4, 0));
  }
  const std::string file = ::testing::TempDir() + "undo_saved_" + std::to_string(::getpid()) + ".ods";
  wb->WriteToFile(file, sfidOpenDocument, true);
  std::remove(file.c_str());
  EXPECT_EQ(history.UndoName(), "Clear");
  history.Undo();
  EXPECT_EQ(history.UndoName(), "Paste");
  EXPECT_EQ(history.RedoName(), "Clear");
  history.Undo();
  EXPECT_EQ(Dump(*wb), before);
  EXPECT_FALSE(history.Undo()) << "undo past the start";
  history.Redo();
  {
    TsEditStepGuard step(&history, "Typing", s, {{9, 9, 9, 9}});
    s->WriteNumberAt(9, 9, 1);
  }
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(history.UndoCount(), 2u);
}

// A step of one cell keeps about one cell, whatever the sheet holds; the bounds drop the
// oldest steps, by count and by bytes, and always keep the newest.
TEST(EditHistory, CostAndBounds) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Big");
  {
    TsCellWriteBatch batch(s);
    for (uint32_t r = 0; r < 20000; ++r) s->WriteTextAt(r, 0, "some text of a cell " + std::to_string(r));
  }
  TsEditHistory history(&wb);
  {
    TsEditStepGuard step(&history, "Typing", s, {{500, 0, 500, 0}});
    s->WriteTextAt(500, 0, "a new text that is longer than the small-string buffer");
  }
  EXPECT_LE(history.NewestStepBytes(), 1024u);
  EXPECT_EQ(history.BytesUsed(), history.NewestStepBytes());

  history.MaxSteps = 100;
  for (uint32_t i = 0; i < 10000; ++i) {
    TsEditStepGuard step(&history, "Typing " + std::to_string(i), s, {{i % 50, 1, i % 50, 1}});
    s->WriteNumberAt(i % 50, 1, i);
  }
  EXPECT_EQ(history.UndoCount(), 100u);
  EXPECT_LE(history.BytesUsed(), 100 * 1024u);
  // The 100 kept are the newest: undoing all of them leaves what step 9899 wrote.
  while (history.Undo()) {
  }
  EXPECT_DOUBLE_EQ(s->ReadAsNumberAt(49, 1), 9899);

  TsEditHistory small(&wb);
  small.MaxBytes = 4096;
  {
    TsEditStepGuard step(&small, "Clear", s, {{0, 0, 999, 0}});
    for (uint32_t r = 0; r < 1000; ++r) s->DeleteCell(s->FindCell(r, 0));
  }
  EXPECT_EQ(small.UndoCount(), 1u) << "the newest step stays, however large";
  {
    TsEditStepGuard step(&small, "Typing", s, {{0, 5, 0, 5}});
    s->WriteNumberAt(0, 5, 1);
  }
  EXPECT_EQ(small.UndoCount(), 1u);
  EXPECT_EQ(small.UndoName(), "Typing");
  EXPECT_LE(small.BytesUsed(), 4096u);
}

// A cut clears its cells through the typing path: the inner step joins the outer one, and the
// undo puts back what was there before the cut, not the half-cleared state.
TEST(EditHistory, NestedStepsAreOneStep) {
  auto wb = MakeBook();
  TsEditHistory history(wb.get());
  TsWorksheet* s = Data(*wb);
  const std::string before = Dump(*wb);
  {
    TsEditStepGuard cut(&history, "Cut", s, {{0, 0, 2, 1}});
    s->DeleteCell(s->FindCell(0, 0));
    TsEditStepGuard typing(&history, "Typing", s, {{0, 0, 0, 0}});
    s->WriteTextAt(0, 0, "");
    TsEditStepGuard other(&history, "Typing", s, {{40, 0, 40, 0}});
    s->WriteTextAt(40, 0, "outside the cut");
  }
  EXPECT_EQ(history.UndoCount(), 1u);
  EXPECT_EQ(history.UndoName(), "Cut");
  history.Undo();
  EXPECT_EQ(Dump(*wb), before);
}

// Rows and columns inserted and deleted: the deleted lines come back with everything on them
// and formulas the deletion made #REF! read as before.
TEST(EditHistory, RowsAndColumns) {
  struct RowColCase {
    const char* name;
    bool rows, insert;
    uint32_t index, count;
  } cases[] = {
      {"insert rows", true, true, 1, 2},
      {"delete rows", true, false, 2, 3},
      {"insert columns", false, true, 0, 1},
      {"delete columns", false, false, 3, 2},  // D:E (B and C hold part of a merged range)
  };
  for (const RowColCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto wb = MakeBook();
    TsWorksheet* s = Data(*wb);
    s->WriteFormulaAt(12, 4, "=A3+B2");
    // Ranges that start at the point lose their first line: inserting it again would move
    // them, not grow them. Names that break come back with their definitions.
    s->WriteFormulaAt(13, 6, "=SUM(A3:A6)+SUM(D1:F1)");
    wb->GetWorksheetByIndex(1)->WriteFormulaAt(5, 5, "=SUM(Data!A3:A8)+Data!B3");
    wb->AddDefinedName("Span", "Data!$A$3:$A$6");
    wb->AddDefinedName("SpanCols", "Data!$D$1:$F$2");
    wb->AddDefinedName("GoneRow", "Data!$A$4");
    wb->AddDefinedName("GoneCol", "Data!$D$1:$E$9", 1);
    TsEditHistory history(wb.get());
    const std::string before = Dump(*wb);
    history.BeginRowColStep(c.name, s, c.rows, c.insert, c.index, c.count);
    try {
      if (c.rows)
        c.insert ? s->InsertRows(c.index, c.count) : s->DeleteRows(c.index, c.count);
      else
        c.insert ? s->InsertCols(c.index, c.count) : s->DeleteCols(c.index, c.count);
    } catch (const EReVuriradedoz& e) {
      history.CancelStep();
      FAIL() << "refused: " << e.what();
    }
    history.EndStep();
    const std::string after = Dump(*wb);
    ASSERT_NE(before, after);
    history.Undo();
    EXPECT_EQ(Dump(*wb), before);
    history.Redo();
    EXPECT_EQ(Dump(*wb), after);
  }
}

// Cells of a range inserted or deleted, shifting their band: one step, the deleted cells come
// back with what was on them and formulas the deletion made #REF! read as before.
TEST(EditHistory, CellsShifted) {
  struct ShiftCase {
    const char* name;
    TsCellRange range;
    bool vertical, insert;
  } cases[] = {
      {"insert cells down, a merged range in the band", {1, 0, 2, 2}, true, true},
      {"delete cells up, formats and a formula's cell", {2, 0, 3, 2}, true, false},
      {"insert cells right beside a comment", {4, 1, 5, 1}, false, true},
      {"delete cells left under a sum and another sheet's reference", {0, 0, 1, 0}, false, false},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto wb = MakeBook();
    TsWorksheet* s = Data(*wb);
    s->WriteFormulaAt(12, 4, "=A3+B2");
    // A range that loses its first lines comes back whole, not moved down.
    s->WriteFormulaAt(12, 5, "=SUM(A3:A6)+SUM(A3:E4)");
    TsEditHistory history(wb.get());
    const std::string before = Dump(*wb);
    const std::string name = c.insert ? "Insert Cells" : "Delete Cells";
    history.BeginCellShiftStep(name, s, c.range, c.vertical, c.insert);
    if (c.insert) s->InsertCells(c.range, c.vertical);
    else s->DeleteCells(c.range, c.vertical);
    history.EndStep();
    EXPECT_EQ(history.UndoCount(), 1u);
    EXPECT_EQ(history.UndoName(), name);
    const std::string after = Dump(*wb);
    ASSERT_NE(before, after);
    history.Undo();
    EXPECT_EQ(Dump(*wb), before);
    history.Redo();
    EXPECT_EQ(Dump(*wb), after);
  }
}

// MakeBook with what sheets carry beside their cells, every piece reaching the lines and
// cells the structural edits below cut: rule formats and validations whose formulas name
// cells of their own and of the other sheet, an autofilter with criteria, outline groups,
// print ranges, frozen panes, an image and links into the workbook.
std::unique_ptr<TsWorkbook> MakeRuleBook() {
  auto wb = MakeBook();
  TsWorksheet* a = Data(*wb);
  TsWorksheet* b = wb->GetWorksheetByIndex(1);
  a->UnmergeCells(7, 0);  // column deletions through A:C are allowed
  auto expression = [](const std::string& formula) {
    TsCFRule rule;
    rule.Kind = cfrExpression;
    rule.Formulas = {formula};
    rule.Format.Fields.Include(dffBold);
    rule.Format.FontStyle.Include(fssBold);
    return rule;
  };
  TsConditionalFormat wide;
  wide.Ranges = {{1, 0, 5, 1}, {1, 3, 2, 3}};
  wide.Rules.push_back(expression("$A2>Data!$A$3"));
  TsCFRule between;
  between.Kind = cfrCellValue;
  between.Operator = cfoBetween;
  between.Formulas = {"$B$3", "Other!$A$1+C4"};
  between.Format.Fields.Include(dffFontColor);
  between.Format.FontColor = scRed;
  wide.Rules.push_back(between);
  a->ConditionalFormats.Add(*a, wide);
  TsConditionalFormat small;  // goes with rows 3:4 or column C
  small.Ranges = {{2, 2, 3, 2}};
  small.Rules.push_back(expression("C3<>\"\""));
  a->ConditionalFormats.Add(*a, small);
  TsConditionalFormat scale;
  scale.Ranges = {{0, 0, 5, 0}};
  TsCFRule colors;
  colors.Kind = cfrColorScale;
  colors.Stops = {{{cfvMin, "", true}, scWhite},
                  {{cfvFormula, "$A$4", true}, scBlue},
                  {{cfvMax, "", true}, scGreen}};
  scale.Rules.push_back(colors);
  a->ConditionalFormats.Add(*a, scale);

  AddValidation(a, {{1, 1, 5, 1}}, TsValidationKind::List, "$B$3:$B$5");
  AddValidation(a, {{2, 2, 3, 2}}, TsValidationKind::WholeNumber, "A4", "Other!$B$2");
  AddValidation(a, {{0, 4, 0, 4}}, TsValidationKind::Custom, "SUM($A$3:$A$4)>0");

  a->AutoFilter.SetRange({0, 0, 5, 3});
  TsFilterColumn values;
  values.Col = 1;
  values.Values = {"druit", "eruit"};
  a->AutoFilter.SetColumn(values);
  TsFilterColumn greater;
  greater.Col = 3;
  greater.Kind = fkCustom;
  greater.Custom = {{foGreater, "5"}};
  a->AutoFilter.SetColumn(greater);

  TRow group;
  group.OutlineLevel = 1;
  for (uint32_t r = 2; r <= 4; ++r) a->WriteRowInfo(r, group);
  TCol colGroup;
  colGroup.OutlineLevel = 2;
  for (uint32_t c = 1; c <= 3; ++c) a->WriteColInfo(c, colGroup);

  a->PageLayout.AddPrintRange(1, 0, 5, 3);
  a->PageLayout.SetRepeatedRows(2, 3);
  a->PageLayout.SetRepeatedCols(1, 2);
  a->Options.Include(soHasFrozenPanes);
  a->TopPaneHeight = 3;
  a->LeftPaneWidth = 2;
  static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                      'I', 'H', 'D', 'R', 0, 0, 0, 96, 0, 0, 0, 48};
  TMemoryStream pic(std::string(reinterpret_cast<const char*>(png), sizeof png));
  a->WriteImage(3, 2, wb->AddEmbeddedObj(pic, "pic.png"));
  a->WriteHyperlinkAt(9, 1, "#A4", "");
  b->WriteHyperlinkAt(2, 2, "#Data!A3:B5", "");
  b->WriteHyperlinkAt(3, 2, "#Data!C4", "");

  TsConditionalFormat reader;  // on the other sheet, naming Data
  reader.Ranges = {{0, 0, 2, 0}};
  reader.Rules.push_back(expression("Data!$A3>Other!$B$1"));
  b->ConditionalFormats.Add(*b, reader);
  TsDataValidation fromData;
  fromData.Ranges = {{4, 1, 4, 1}};
  fromData.Kind = TsValidationKind::Decimal;
  fromData.Operator = TsValidationOperator::Greater;
  fromData.Formula1 = "Data!$A$4";
  b->DataValidations.Add(fromData);

  TsWorksheet* last = wb->AddWorksheet("Last");  // reads across the sheets
  last->WriteFormulaAt(0, 0, "=SUM(Data:Other!A1:A3)");
  last->WriteFormulaAt(1, 0, "=Other!B2&Data!B3");
  return wb;
}

// Every structural edit on that workbook: undo gives back everything the edit moved, cut or
// rewrote, byte for byte, and redo gives the edit's result again.
TEST(EditHistory, StructuralEditsKeepRulesFiltersAndLinks) {
  using Edit = std::function<void(TsWorkbook&, TsEditHistory&)>;
  auto lines = [](bool rows, bool insert, uint32_t index, uint32_t count) -> Edit {
    return [=](TsWorkbook& wb, TsEditHistory& h) {
      TsWorksheet* s = Data(wb);
      h.BeginRowColStep("Lines", s, rows, insert, index, count);
      if (rows)
        insert ? s->InsertRows(index, count) : s->DeleteRows(index, count);
      else
        insert ? s->InsertCols(index, count) : s->DeleteCols(index, count);
      h.EndStep();
    };
  };
  auto cells = [](TsCellRange range, bool vertical, bool insert) -> Edit {
    return [=](TsWorkbook& wb, TsEditHistory& h) {
      TsWorksheet* s = Data(wb);
      h.BeginCellShiftStep("Cells", s, range, vertical, insert);
      insert ? s->InsertCells(range, vertical) : s->DeleteCells(range, vertical);
      h.EndStep();
    };
  };
  auto removeSheet = [](int32_t index) -> Edit {
    return [=](TsWorkbook& wb, TsEditHistory& h) {
      TsWorksheet* s = wb.GetWorksheetByIndex(index);
      h.BeginRemoveSheet("Remove Sheet", s);
      wb.RemoveWorksheet(s);
      h.EndStep();
    };
  };
  const struct {
    const char* name;
    Edit edit;
  } cases[] = {
      {"delete rows 3:4, the ranges' inside", lines(true, false, 2, 2)},
      {"delete row 1, the filter's header and a range's first line", lines(true, false, 0, 1)},
      {"delete rows 2:7, every range's lower part", lines(true, false, 1, 6)},
      {"insert rows inside the ranges", lines(true, true, 2, 3)},
      {"delete column C", lines(false, false, 2, 1)},
      {"delete columns A:B, the anchors' columns", lines(false, false, 0, 2)},
      {"insert columns at B", lines(false, true, 1, 2)},
      {"delete cells up in A3:B4", cells({2, 0, 3, 1}, true, false)},
      {"delete cells left in B2:D3", cells({1, 1, 2, 3}, false, false)},
      {"delete cells up through the whole filter", cells({0, 0, 5, 3}, true, false)},
      {"insert cells down in A2:D2", cells({1, 0, 1, 3}, true, true)},
      {"insert cells right in C3:C4", cells({2, 2, 3, 2}, false, true)},
      {"remove the sheet the other's rules name", removeSheet(0)},
      {"remove the sheet whose cells the rules name", removeSheet(1)},
      {"rename the sheet the rules and links name",
       [](TsWorkbook& wb, TsEditHistory& h) {
         Data(wb)->SetName("Data 2");
         h.RecordRenameSheet("Rename Sheet", Data(wb), "Data");
       }},
      {"move the first sheet of a 3D range to the end",
       [](TsWorkbook& wb, TsEditHistory& h) {
         wb.MoveWorksheet(0, 2);
         h.RecordMoveSheet("Move Sheet", 0, 2);
       }},
      {"move the last sheet before the 3D range",
       [](TsWorkbook& wb, TsEditHistory& h) {
         wb.MoveWorksheet(2, 0);
         h.RecordMoveSheet("Move Sheet", 2, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wb = MakeRuleBook();
    TsEditHistory history(wb.get());
    history.MoveSheet = [&wb](int32_t from, int32_t to) { wb->MoveWorksheet(from, to); };
    const std::string before = Dump(*wb, true);
    c.edit(*wb, history);
    const std::string after = Dump(*wb, true);
    ASSERT_NE(before, after);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Dump(*wb, true), before);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Dump(*wb, true), after);
  }
}

// Pictures and charts lying over the lines a step inserts or deletes: undo gives back each
// anchor exactly (corners, offsets) and every series reference, also those the deletion cut
// or turned to #REF!, on the changed sheet, on another and on a chart sheet; redo gives the
// step's result again. Removing the sheet of the data: undo brings its own charts back and the
// references of the others to it.
TEST(EditHistory, RowsAndColumnsGiveDrawingsBackExactly) {
  auto drawings = [](TsWorkbook& wb) {
    std::string out;
    for (int32_t s = 0; s < wb.GetWorksheetCount(); ++s) {
      TsWorksheet* sheet = wb.GetWorksheetByIndex(s);
      for (int32_t i = 0; i < sheet->GetImageCount(); ++i) {
        const TsImage img = sheet->GetImage(i);
        out += "picture " + std::to_string(img.Row) + ":" + std::to_string(img.Col) + " +" +
               std::to_string(img.OffsetX) + "," + std::to_string(img.OffsetY) + "\n";
      }
      for (size_t i = 0; i < sheet->Charts.Count(); ++i) {
        TsChart& c = sheet->Charts.At(i);
        const TsChartAnchor& a = c.Anchor;
        out += "chart " + std::to_string(a.Row1) + ":" + std::to_string(a.Col1) + " +" + std::to_string(a.OffsetX1) +
               "," + std::to_string(a.OffsetY1) + " to " + std::to_string(a.Row2) + ":" + std::to_string(a.Col2) +
               " +" + std::to_string(a.OffsetX2) + "," + std::to_string(a.OffsetY2);
        c.ForEachRef([&](std::string& ref) { out += " " + ref; });
        out += "\n";
      }
    }
    for (TsChartSheet& cs : wb.ChartSheets) {
      out += "chart sheet " + cs.Name;
      cs.Chart.ForEachRef([&](std::string& ref) { out += " " + ref; });
      out += "\n";
    }
    return out;
  };
  auto makeBook = [] {
    auto wb = std::make_unique<TsWorkbook>();
    TsWorksheet* data = wb->AddWorksheet("Data");
    TsWorksheet* other = wb->AddWorksheet("Other");
    for (uint32_t r = 0; r < 12; ++r) data->WriteNumberAt(r, 1, r + 1.0);
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                        'I', 'H', 'D', 'R', 0, 0, 0, 96, 0, 0, 0, 48};
    TMemoryStream pic(std::string(reinterpret_cast<const char*>(png), sizeof png));
    data->WriteImage(4, 3, wb->AddEmbeddedObj(pic, "pic.png"), 3.5, 2.25);
    TsChart chart;
    chart.Anchor = {2, 2, 9, 6, 1.5, 2.5, 3.5, 4.5};
    TsChartSeries series;
    series.Name.Ref = "Data!$A$1";
    series.Values.Ref = "Data!$B$3:$B$6";
    series.Categories.Ref = "Data!$C$3:$C$6";
    chart.Series.push_back(series);
    data->Charts.Add(chart);
    TsChart reader;  // on the other sheet, reading Data
    reader.Series.push_back(series);
    reader.Series[0].Values.Ref = "Data!$B$8:$B$9";
    other->Charts.Add(reader);
    TsChartSheet sheetChart;  // a chart sheet, reading Data too
    sheetChart.Name = "Chart1";
    sheetChart.Chart.Series.push_back(series);
    sheetChart.Chart.Series[0].Values.Ref = "Data!$B$4:$B$11";
    wb->ChartSheets.push_back(sheetChart);
    return wb;
  };
  // The step changed the drawings; undo gives them back as they were, redo as it left them.
  auto undoneAndRedone = [&drawings](TsEditHistory& history, TsWorkbook& wb,
                                     const std::string& before) {
    const std::string after = drawings(wb);
    ASSERT_NE(before, after);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(drawings(wb), before);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(drawings(wb), after);
  };
  const struct {
    const char* name;
    bool rows, insert;
    uint32_t index, count;
  } cases[] = {
      {"delete rows 4:5, inside the chart, the picture's row and the values", true, false, 3, 2},
      {"delete rows 1:4, the chart's top corner and the values' start", true, false, 0, 4},
      {"delete rows 3:10, the chart's every row and all values", true, false, 2, 8},
      {"delete columns C:E, the chart's left corner and the picture's column", false, false, 2, 3},
      {"insert rows at 3, above the chart and inside the values", true, true, 2, 2},
      {"insert columns at D, inside the chart", false, true, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wb = makeBook();
    TsEditHistory history(wb.get());
    TsWorksheet* s = wb->GetWorksheetByIndex(0);
    const std::string before = drawings(*wb);
    history.BeginRowColStep("Lines", s, c.rows, c.insert, c.index, c.count);
    if (c.rows)
      c.insert ? s->InsertRows(c.index, c.count) : s->DeleteRows(c.index, c.count);
    else
      c.insert ? s->InsertCols(c.index, c.count) : s->DeleteCols(c.index, c.count);
    history.EndStep();
    undoneAndRedone(history, *wb, before);
  }
  {
    SCOPED_TRACE("remove the sheet Data");
    auto wb = makeBook();
    wb->AddWorksheet("Last");  // Data is not the first sheet: every text names it
    wb->MoveWorksheet(2, 0);
    TsEditHistory history(wb.get());
    history.MoveSheet = [&wb](int32_t from, int32_t to) { wb->MoveWorksheet(from, to); };
    const std::string before = drawings(*wb);
    TsWorksheet* data = wb->GetWorksheetByName("Data");
    history.BeginRemoveSheet("Delete Sheet", data);
    wb->RemoveWorksheet(data);
    history.EndStep();
    undoneAndRedone(history, *wb, before);
  }
}

// Rule formulas name sheets in their text: a renamed sheet's new name shows in them; removing
// a sheet breaks what names it, as in cell formulas, and what names the sheets after it still
// names them. Texts that do not name the changed sheet stay as they were written.
TEST(EditHistory, RuleTextsFollowRenamedAndRemovedSheets) {
  TsWorkbook wb;
  TsWorksheet* gone = wb.AddWorksheet("Gone");
  TsWorksheet* kept = wb.AddWorksheet("Kept");
  wb.AddWorksheet("Last");
  TsConditionalFormat format;
  format.Ranges = {{0, 0, 3, 0}};
  TsCFRule rule;
  rule.Kind = cfrExpression;
  rule.Formulas = {"Gone!$A1>Last!$B$1+A1"};
  format.Rules.push_back(rule);
  kept->ConditionalFormats.Add(*kept, format);
  AddValidation(kept, {{0, 1, 0, 1}}, TsValidationKind::Decimal, "SUM(Gone!A1:A3)", "Last!C3");
  AddValidation(kept, {{5, 1, 5, 1}}, TsValidationKind::Custom, "kept!b1 >0");

  wb.GetWorksheetByIndex(2)->SetName("The End");
  EXPECT_EQ(kept->ConditionalFormats.Items[0].Rules[0].Formulas[0],
            "Gone!$A1>'The End'!$B$1+A1");
  EXPECT_EQ(kept->DataValidations.At(0).Formula2, "'The End'!C3");
  EXPECT_EQ(kept->DataValidations.At(0).Formula1, "SUM(Gone!A1:A3)");
  wb.GetWorksheetByIndex(2)->SetName("Last");
  EXPECT_EQ(kept->DataValidations.At(1).Formula1, "kept!b1 >0");

  wb.RemoveWorksheet(gone);
  EXPECT_EQ(kept->ConditionalFormats.Items[0].Rules[0].Formulas[0], "#REF!>Last!$B$1+A1");
  EXPECT_EQ(kept->DataValidations.At(0).Formula1, "SUM(#REF!)");
  EXPECT_EQ(kept->DataValidations.At(0).Formula2, "Last!C3");
  EXPECT_EQ(kept->DataValidations.At(1).Formula1, "kept!b1 >0");
}

// Steps the history cannot take back without the workbook's sheet move say so and leave the
// history as it was.
TEST(EditHistory, SheetMoveWithoutMoverIsRefused) {
  auto wb = MakeBook();
  TsEditHistory history(wb.get());
  history.RecordMoveSheet("Move Sheet", 0, 1);
  EXPECT_THROW(history.Undo(), EReVuriradedoz);
  EXPECT_TRUE(history.CanUndo());
  std::vector<std::pair<int32_t, int32_t>> moves;
  history.MoveSheet = [&](int32_t from, int32_t to) { moves.emplace_back(from, to); };
  EXPECT_TRUE(history.Undo());
  EXPECT_TRUE(history.Redo());
  EXPECT_EQ(moves, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {0, 1}}));
}

}  // namespace
}  // namespace orla
