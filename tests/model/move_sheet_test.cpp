// Moving a sheet within its workbook: the sheet order, the active sheet, and every formula's
// and name's references following the sheets they name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/model/edit_history.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Sheets F, Jan, Feb, Mar, Apr; the months hold 1, 10, 100, 1000 in A1 and F the formulas.
class MoveSheetTest : public ::testing::Test {
 protected:
  MoveSheetTest() {
    f = wb.AddWorksheet("F");
    double v = 1;
    for (const char* name : {"Jan", "Feb", "Mar", "Apr"}) {
      wb.AddWorksheet(name)->WriteNumberAt(0, 0, v);
      v *= 10;
    }
    one = f->WriteFormulaAt(0, 0, "=Mar!A1");
    range = f->WriteFormulaAt(1, 0, "=SUM(Jan:Mar!A1)");
    own = f->WriteFormulaAt(2, 0, "=A1+F!A1");
  }
  std::vector<std::string> Order() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < wb.GetWorksheetCount(); ++i) names.push_back(wb.GetWorksheetByIndex(i)->GetName());
    return names;
  }

  TsWorkbook wb;
  TsWorksheet* f = nullptr;
  TCell *one = nullptr, *range = nullptr, *own = nullptr;
};

// The sums are those the common spreadsheet programs give after the same moves: a range keeps
// its end sheets and covers whatever lies between them.
TEST_F(MoveSheetTest, ReferencesFollowTheirSheetsAndRangesCoverWhatLiesBetweenTheirEnds) {
  struct Case {
    int32_t from, to;
    std::vector<std::string> order;
    const char* rangeText;
    double rangeSum;
  } cases[] = {
      // A sheet put before the range, into it, out of it past its end.
      {4, 1, {"F", "Apr", "Jan", "Feb", "Mar"}, "SUM(Jan:Mar!A1)", 111},
      {4, 2, {"F", "Jan", "Apr", "Feb", "Mar"}, "SUM(Jan:Mar!A1)", 1111},
      {2, 4, {"F", "Jan", "Mar", "Apr", "Feb"}, "SUM(Jan:Mar!A1)", 101},
      // The last end moves past Apr: Apr is now inside.
      {3, 4, {"F", "Jan", "Feb", "Apr", "Mar"}, "SUM(Jan:Mar!A1)", 1111},
      // The first end moves past the last: the ends change order.
      {1, 4, {"F", "Feb", "Mar", "Apr", "Jan"}, "SUM(Mar:Jan!A1)", 1101},
      // The formulas' own sheet moves.
      {0, 4, {"Jan", "Feb", "Mar", "Apr", "F"}, "SUM(Jan:Mar!A1)", 111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    TsWorksheet* jan = wb.GetWorksheetByName("Jan");
    wb.MoveWorksheet(c.from, c.to);
    EXPECT_EQ(Order(), c.order);
    EXPECT_EQ(f->ReadFormula(one), "Mar!A1");
    EXPECT_EQ(f->ReadFormula(range), c.rangeText);
    EXPECT_EQ(f->ReadFormula(own), "A1+F!A1");
    wb.CalcFormulas();
    EXPECT_EQ(one->NumberValue, 100);
    EXPECT_EQ(range->NumberValue, c.rangeSum);
    EXPECT_EQ(own->NumberValue, 200);
    EXPECT_EQ(wb.GetWorksheetByName("Jan"), jan);
    // Back to where it was: everything as before.
    wb.MoveWorksheet(c.to, c.from);
    EXPECT_EQ(Order(), (std::vector<std::string>{"F", "Jan", "Feb", "Mar", "Apr"}));
    EXPECT_EQ(f->ReadFormula(range), "SUM(Jan:Mar!A1)");
  }
}

TEST_F(MoveSheetTest, NamesFollowAndLocalNamesGoWithTheirSheet) {
  wb.AddDefinedName("Total", "SUM(Jan:Feb!$A$1)");
  wb.AddDefinedName("Here", "Feb!$A$1", 2);  // local to Feb
  wb.AddDefinedName("Here", "Mar!$A$1", 3);  // local to Mar
  TsWorksheet* feb = wb.GetWorksheetByName("Feb");
  TCell* local = feb->WriteFormulaAt(5, 5, "=Here*2");
  TCell* total = f->WriteFormulaAt(4, 0, "=Total");
  wb.MoveWorksheet(2, 0);  // Feb F Jan Mar Apr: Feb now precedes Jan
  EXPECT_EQ(wb.FindDefinedName("Total")->Formula, "SUM(Feb:Jan!$A$1)");
  const TsDefinedName* here = wb.FindDefinedName("Here", 0);
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(here->Scope, 0);
  EXPECT_EQ(here->Formula, "Feb!$A$1");
  EXPECT_EQ(wb.FindDefinedName("Here", 3)->Formula, "Mar!$A$1");
  EXPECT_EQ(wb.FindDefinedName("Here", 2), nullptr);  // Jan has none
  wb.CalcFormulas();
  EXPECT_EQ(local->NumberValue, 20);
  EXPECT_EQ(total->NumberValue, 111);  // Feb, F (whose A1 shows Mar's 100) and Jan
}

// With automatic calculation a move calculates only what it can alter: the range over sheets
// when it covers other sheets now, and the sheet numbers; the rest keeps its values.
TEST_F(MoveSheetTest, AMoveCalculatesOnlyWhatItAlters) {
  wb.Options.Include(boAutoCalc);
  TCell* numbers = f->WriteFormulaAt(3, 0, "=SHEET(Mar!A1)*10+SHEET()");
  wb.CalcFormulas();
  ASSERT_EQ(range->NumberValue, 111);
  struct Case {
    const char* what;
    int32_t from, to;
    double rangeSum, numbers;
    uint64_t calculated;
  } cases[] = {
      {"Apr into the range", 4, 2, 1111, 51, 2},
      {"Feb out of the range", 2, 4, 101, 31, 2},
      {"the last end before the first", 3, 1, 101, 21, 2},
      {"Apr before everything", 4, 0, 111, 52, 1},
      {"the formulas' sheet past everything", 0, 4, 111, 35, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t before = wb.FormulasCalculated();
    wb.MoveWorksheet(c.from, c.to);
    EXPECT_EQ(wb.FormulasCalculated() - before, c.calculated);
    EXPECT_EQ(range->NumberValue, c.rangeSum);
    EXPECT_EQ(numbers->NumberValue, c.numbers);
    EXPECT_EQ(one->NumberValue, 100);
    EXPECT_EQ(own->NumberValue, 200);
    // Edits after the move reach the formulas through the renumbered index.
    wb.GetWorksheetByName("Mar")->WriteNumberAt(0, 0, 7);
    EXPECT_EQ(one->NumberValue, 7);
    EXPECT_EQ(own->NumberValue, 14);
    wb.GetWorksheetByName("Mar")->WriteNumberAt(0, 0, 100);
    wb.MoveWorksheet(c.to, c.from);
    EXPECT_EQ(range->NumberValue, 111);
    EXPECT_EQ(numbers->NumberValue, 41);
  }
}

// Names over sheets and sheet-local names keep calculating as their sheets move; undoing and
// redoing a move through the history gives the values back.
TEST_F(MoveSheetTest, NamesAndUndoAfterIncrementalMoves) {
  wb.Options.Include(boAutoCalc);
  wb.AddDefinedName("Total", "SUM(Jan:Feb!$A$1)");
  wb.AddDefinedName("Here", "Feb!$A$1", 2);  // local to Feb
  TsWorksheet* feb = wb.GetWorksheetByName("Feb");
  TCell* local = feb->WriteFormulaAt(5, 5, "=Here*2");
  TCell* total = f->WriteFormulaAt(4, 0, "=Total");
  wb.CalcFormulas();
  TsEditHistory history(&wb);
  history.MoveSheet = [&](int32_t from, int32_t to) { wb.MoveWorksheet(from, to); };
  auto check = [&](double rangeSum, double totalSum) {
    EXPECT_EQ(range->NumberValue, rangeSum);
    EXPECT_EQ(total->NumberValue, totalSum);
    EXPECT_EQ(local->NumberValue, 2 * feb->ReadAsNumberAt(0, 0));
  };
  check(111, 11);
  wb.MoveWorksheet(2, 0);  // Feb F Jan Mar Apr: Total covers Feb..Jan, the range Jan..Mar
  history.RecordMoveSheet("Move Sheet", 2, 0);
  check(101, 11 + f->ReadAsNumberAt(0, 0));
  feb->WriteNumberAt(0, 0, 30);
  check(101, 31 + 100);
  wb.MoveWorksheet(4, 2);  // Feb F Apr Jan Mar: Apr joins Total
  history.RecordMoveSheet("Move Sheet", 4, 2);
  check(101, 30 + 100 + 1000 + 1);
  ASSERT_TRUE(history.Undo());
  check(101, 131);
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Order(), (std::vector<std::string>{"F", "Jan", "Feb", "Mar", "Apr"}));
  check(131, 31);
  ASSERT_TRUE(history.Redo());
  check(101, 131);
  feb->WriteNumberAt(0, 0, 10);
  check(101, 111);
}

// A sheet added after the others counts in SHEETS() at once; nothing else is calculated, and
// moving it into a range over sheets brings it in.
TEST_F(MoveSheetTest, AnAddedSheetCalculatesOnlyTheSheetCount) {
  wb.Options.Include(boAutoCalc);
  TCell* count = f->WriteFormulaAt(3, 0, "=SHEETS()");
  wb.CalcFormulas();
  const uint64_t before = wb.FormulasCalculated();
  TsWorksheet* may = wb.AddWorksheet("May");
  EXPECT_EQ(wb.FormulasCalculated() - before, 1u);
  EXPECT_EQ(count->NumberValue, 6);
  may->WriteNumberAt(0, 0, 5000);
  EXPECT_EQ(range->NumberValue, 111);
  wb.MoveWorksheet(5, 2);
  EXPECT_EQ(range->NumberValue, 5111);
}

TEST_F(MoveSheetTest, ActiveSheetEventAndBadIndexes) {
  TsWorksheet* mar = wb.GetWorksheetByName("Mar");
  wb.SelectSheet(mar);
  std::vector<std::pair<int32_t, int32_t>> events;
  wb.OnMoveWorksheet = [&](TsWorkbook*, int32_t from, int32_t to) { events.emplace_back(from, to); };
  wb.MoveWorksheet(3, 0);
  EXPECT_EQ(wb.ActiveWorksheet(), mar);
  EXPECT_EQ(wb.GetWorksheetIndex(mar), 0);
  EXPECT_EQ(wb.GetWorksheetIndexByName("mar"), 0);  // the name index follows
  EXPECT_EQ(wb.GetWorksheetIndexByName("F"), 1);
  wb.MoveWorksheet(2, 2);  // no move, no event
  EXPECT_EQ(events, (std::vector<std::pair<int32_t, int32_t>>{{3, 0}}));
  for (auto [from, to] : {std::pair{-1, 0}, {0, 5}, {5, 0}}) {
    try {
      wb.MoveWorksheet(from, to);
      ADD_FAILURE() << from << " -> " << to;
    } catch (const EReVuriradedoz& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot move sheet " + std::to_string(from + 1) + " to position " +
                                           std::to_string(to + 1) + ": the workbook has 5 sheets.");
    }
  }
  EXPECT_EQ(Order(), (std::vector<std::string>{"Mar", "F", "Jan", "Feb", "Apr"}));
}

}  // namespace
}  // namespace orla
