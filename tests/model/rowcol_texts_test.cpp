// Formula texts after inserting and deleting rows and columns, as another spreadsheet program
// writes them into the workbook file after the same change of the same workbook. A departure
// from that program is marked where it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// One edit of the workbook, run on a freshly built copy. Its position in kChanges is the position
// of its expected result in each "after" array and in kMerged, so an entry added, removed or moved
// here needs the same move in those tables.
struct Change {
  const char* what;
  // Index into Book::sheets: 0 is Sheet1. References to the edited sheet must follow the edit even
  // when the formula stands on another sheet.
  int sheet;
  // These two flags choose among InsertRows, DeleteRows, InsertCols and DeleteCols; rows false
  // means columns, insert false means delete.
  bool rows, insert;
  // The index is zero-based while the label is not: "delete rows 3:4" is index 2, count 2, and
  // column B is index 1.
  uint32_t index, count;
};

// The columns of the tables below, in this order.
constexpr Change kChanges[] = {
    {"delete row 3", 0, true, false, 2, 1},     {"delete rows 3:4", 0, true, false, 2, 2},
    {"insert 2 rows at 3", 0, true, true, 2, 2}, {"delete column B", 0, false, false, 1, 1},
    {"insert column B", 0, false, true, 1, 1},   {"delete Sheet2 row 3", 1, true, false, 2, 1},
    {"delete Sheet3 row 3", 2, true, false, 2, 1}, {"delete row 1", 0, true, false, 0, 1},
    {"insert row 1", 0, true, true, 0, 1},       {"delete row 5", 0, true, false, 4, 1},
};
// Sizes the result arrays below. Too many results in a row fail to compile, but too few compile
// and leave null pointers or empty lists at the end.
constexpr size_t kChangeCount = std::size(kChanges);

// A formula as typed and its text after each change. The test pairs results with cases by their
// order within a sheet, not by cell address, because the formula cells move too: deleting row 3
// takes the one in AE101 to AE100.
struct FormulaCase {
  // The sixth character is read as the sheet number, so the name must be "Sheet1" or "Sheet2"; the
  // counters and text lists that it indexes have two elements.
  const char* sheet;  // the sheet that holds the formula, in column AE from row 101 on
  const char* formula;
  // Array cases must follow the plain cases of their sheet. The formulas are read back by column,
  // and AE sorts before AG and AH.
  bool array;  // Sheet1's array formulas, in AG101:AG102 and AH101:AH102
  // A null entry means that the text must equal the original formula, so an empty list {} stands
  // for "unchanged by all the changes".
  const char* after[kChangeCount];
};

// A range shrinks while a part of it survives and becomes #REF! only when all of it goes: A3:A4 is
// A3:A3 without row 3 and #REF! without rows 3:4. The sheet prefix goes with it. A range that ends
// on row 1048576 keeps that end when rows are inserted, whereas the single cell A1048576 is pushed
// off and becomes #REF!. The quoted 'Sheet1' case expects the quotes gone even after changes to
// other sheets.
const FormulaCase kFormulas[] = {
    // clang-format off
    {"Sheet1", "A1", false,
     {"A1", "A1", "A1", "A1", "A1", "A1", "A1", "#REF!", "A2", "A1"}},
    {"Sheet1", "A5", false,
     {"A4", "A3", "A7", "A5", "A5", "A5", "A5", "A4", "A6", "#REF!"}},
    {"Sheet1", "A3", false,
     {"#REF!", "#REF!", "A5", "A3", "A3", "A3", "A3", "A2", "A4", "A3"}},
    {"Sheet1", "$A$5", false,
     {"$A$4", "$A$3", "$A$7", "$A$5", "$A$5", "$A$5", "$A$5", "$A$4", "$A$6", "#REF!"}},
    {"Sheet1", "A$3", false,
     {"#REF!", "#REF!", "A$5", "A$3", "A$3", "A$3", "A$3", "A$2", "A$4", "A$3"}},
    {"Sheet1", "SUM(A1:A10)", false,
     {"SUM(A1:A9)", "SUM(A1:A8)", "SUM(A1:A12)", "SUM(A1:A10)", "SUM(A1:A10)", "SUM(A1:A10)",
      "SUM(A1:A10)", "SUM(A1:A9)", "SUM(A2:A11)", "SUM(A1:A9)"}},
    {"Sheet1", "SUM(A3:A4)", false,
     {"SUM(A3:A3)", "SUM(#REF!)", "SUM(A5:A6)", "SUM(A3:A4)", "SUM(A3:A4)", "SUM(A3:A4)",
      "SUM(A3:A4)", "SUM(A2:A3)", "SUM(A4:A5)", "SUM(A3:A4)"}},
    {"Sheet1", "SUM(A2:A3)", false,
     {"SUM(A2:A2)", "SUM(A2:A2)", "SUM(A2:A5)", "SUM(A2:A3)", "SUM(A2:A3)", "SUM(A2:A3)",
      "SUM(A2:A3)", "SUM(A1:A2)", "SUM(A3:A4)", "SUM(A2:A3)"}},
    {"Sheet1", "SUM(A3:A6)", false,
     {"SUM(A3:A5)", "SUM(A3:A4)", "SUM(A5:A8)", "SUM(A3:A6)", "SUM(A3:A6)", "SUM(A3:A6)",
      "SUM(A3:A6)", "SUM(A2:A5)", "SUM(A4:A7)", "SUM(A3:A5)"}},
    {"Sheet1", "SUM(A:A)", false,
     {"SUM(A:A)", "SUM(A:A)", "SUM(A:A)", "SUM(A:A)", "SUM(A:A)", "SUM(A:A)", "SUM(A:A)",
      "SUM(A:A)", "SUM(A:A)", "SUM(A:A)"}},
    {"Sheet1", "SUM(3:3)", false,
     {"SUM(#REF!)", "SUM(#REF!)", "SUM(5:5)", "SUM(3:3)", "SUM(3:3)", "SUM(3:3)", "SUM(3:3)",
      "SUM(2:2)", "SUM(4:4)", "SUM(3:3)"}},
    {"Sheet1", "SUM(2:5)", false,
     {"SUM(2:4)", "SUM(2:3)", "SUM(2:7)", "SUM(2:5)", "SUM(2:5)", "SUM(2:5)", "SUM(2:5)",
      "SUM(1:4)", "SUM(3:6)", "SUM(2:4)"}},
    {"Sheet1", "B5", false,
     {"B4", "B3", "B7", "#REF!", "C5", "B5", "B5", "B4", "B6", "#REF!"}},
    {"Sheet1", "$B$2", false,
     {"$B$2", "$B$2", "$B$2", "#REF!", "$C$2", "$B$2", "$B$2", "$B$1", "$B$3", "$B$2"}},
    {"Sheet1", "SUM(B1:D1)", false,
     {"SUM(B1:D1)", "SUM(B1:D1)", "SUM(B1:D1)", "SUM(B1:C1)", "SUM(C1:E1)", "SUM(B1:D1)",
      "SUM(B1:D1)", "SUM(#REF!)", "SUM(B2:D2)", "SUM(B1:D1)"}},
    {"Sheet1", "SUM(B:B)", false,
     {"SUM(B:B)", "SUM(B:B)", "SUM(B:B)", "SUM(#REF!)", "SUM(C:C)", "SUM(B:B)", "SUM(B:B)",
      "SUM(B:B)", "SUM(B:B)", "SUM(B:B)"}},
    {"Sheet1", "SUM(A:C)", false,
     {"SUM(A:C)", "SUM(A:C)", "SUM(A:C)", "SUM(A:B)", "SUM(A:D)", "SUM(A:C)", "SUM(A:C)",
      "SUM(A:C)", "SUM(A:C)", "SUM(A:C)"}},
    {"Sheet1", "SUM(B3:C4)", false,
     {"SUM(B3:C3)", "SUM(#REF!)", "SUM(B5:C6)", "SUM(B3:B4)", "SUM(C3:D4)", "SUM(B3:C4)",
      "SUM(B3:C4)", "SUM(B2:C3)", "SUM(B4:C5)", "SUM(B3:C4)"}},
    {"Sheet1", "Sheet2!A5", false,
     {"Sheet2!A5", "Sheet2!A5", "Sheet2!A5", "Sheet2!A5", "Sheet2!A5", "Sheet2!A4", "Sheet2!A5",
      "Sheet2!A5", "Sheet2!A5", "Sheet2!A5"}},
    {"Sheet1", "Sheet2!A3", false,
     {"Sheet2!A3", "Sheet2!A3", "Sheet2!A3", "Sheet2!A3", "Sheet2!A3", "#REF!", "Sheet2!A3",
      "Sheet2!A3", "Sheet2!A3", "Sheet2!A3"}},
    {"Sheet1", "Sheet1!A5", false,
     {"Sheet1!A4", "Sheet1!A3", "Sheet1!A7", "Sheet1!A5", "Sheet1!A5", "Sheet1!A5", "Sheet1!A5",
      "Sheet1!A4", "Sheet1!A6", "#REF!"}},
    {"Sheet1", "Nm", false,
     {"Nm", "Nm", "Nm", "Nm", "Nm", "Nm", "Nm", "Nm", "Nm", "Nm"}},
    {"Sheet1", "NmFive", false,
     {"NmFive", "NmFive", "NmFive", "NmFive", "NmFive", "NmFive", "NmFive", "NmFive", "NmFive",
      "NmFive"}},
    {"Sheet1", "OFFSET(A5,1,1)", false,
     {"OFFSET(A4,1,1)", "OFFSET(A3,1,1)", "OFFSET(A7,1,1)", "OFFSET(A5,1,1)", "OFFSET(A5,1,1)",
      "OFFSET(A5,1,1)", "OFFSET(A5,1,1)", "OFFSET(A4,1,1)", "OFFSET(A6,1,1)", "OFFSET(#REF!,1,1)"}},
    {"Sheet1", "A1048576", false,
     {"A1048575", "A1048574", "#REF!", "A1048576", "A1048576", "A1048576", "A1048576", "A1048575",
      "#REF!", "A1048575"}},
    {"Sheet1", "SUM(A5:A1048576)", false,
     {"SUM(A4:A1048576)", "SUM(A3:A1048576)", "SUM(A7:A1048576)", "SUM(A5:A1048576)",
      "SUM(A5:A1048576)", "SUM(A5:A1048576)", "SUM(A5:A1048576)", "SUM(A4:A1048576)",
      "SUM(A6:A1048576)", "SUM(A5:A1048576)"}},
    {"Sheet1", "SUM($A$3:$B$5)", false,
     {"SUM($A$3:$B$4)", "SUM($A$3:$B$3)", "SUM($A$5:$B$7)", "SUM($A$3:$A$5)", "SUM($A$3:$C$5)",
      "SUM($A$3:$B$5)", "SUM($A$3:$B$5)", "SUM($A$2:$B$4)", "SUM($A$4:$B$6)", "SUM($A$3:$B$4)"}},
    // Ranges over several sheets stay as they are (nullptr: unchanged). Here the other
    // program departs: it moves none of them either, but cuts one whose rows are deleted on
    // any one of its sheets (SUM(Sheet1:Sheet3!A3:A4) becomes A3:A3 after row 3 of Sheet2 goes,
    // SUM(Sheet1:Sheet3!A5) becomes SUM(#REF!) after row 5 of Sheet1 goes), so that it no longer
    // names what it named on the other sheets. It writes a one-cell one as "A5:A5".
    {"Sheet1", "SUM(Sheet1:Sheet3!A5)", false, {}},
    {"Sheet1", "SUM(Sheet1:Sheet3!A3:A4)", false, {}},
    {"Sheet1", "SUM(Sheet2:Sheet3!A3)", false, {}},
    {"Sheet1", "A5:A6*2", true,
     {"A4:A5*2", "A3:A4*2", "A7:A8*2", "A5:A6*2", "A5:A6*2", "A5:A6*2", "A5:A6*2", "A4:A5*2",
      "A6:A7*2", "A5:A5*2"}},
    {"Sheet1", "A3:A4*2", true,
     {"A3:A3*2", "#REF!*2", "A5:A6*2", "A3:A4*2", "A3:A4*2", "A3:A4*2", "A3:A4*2", "A2:A3*2",
      "A4:A5*2", "A3:A4*2"}},
    {"Sheet2", "Sheet1!A3", false,
     {"#REF!", "#REF!", "Sheet1!A5", "Sheet1!A3", "Sheet1!A3", "Sheet1!A3", "Sheet1!A3",
      "Sheet1!A2", "Sheet1!A4", "Sheet1!A3"}},
    {"Sheet2", "Sheet1!A5", false,
     {"Sheet1!A4", "Sheet1!A3", "Sheet1!A7", "Sheet1!A5", "Sheet1!A5", "Sheet1!A5", "Sheet1!A5",
      "Sheet1!A4", "Sheet1!A6", "#REF!"}},
    {"Sheet2", "SUM(Sheet1!A1:A10)", false,
     {"SUM(Sheet1!A1:A9)", "SUM(Sheet1!A1:A8)", "SUM(Sheet1!A1:A12)", "SUM(Sheet1!A1:A10)",
      "SUM(Sheet1!A1:A10)", "SUM(Sheet1!A1:A10)", "SUM(Sheet1!A1:A10)", "SUM(Sheet1!A1:A9)",
      "SUM(Sheet1!A2:A11)", "SUM(Sheet1!A1:A9)"}},
    {"Sheet2", "SUM(Sheet1!A3:A4)", false,
     {"SUM(Sheet1!A3:A3)", "SUM(#REF!)", "SUM(Sheet1!A5:A6)", "SUM(Sheet1!A3:A4)",
      "SUM(Sheet1!A3:A4)", "SUM(Sheet1!A3:A4)", "SUM(Sheet1!A3:A4)", "SUM(Sheet1!A2:A3)",
      "SUM(Sheet1!A4:A5)", "SUM(Sheet1!A3:A4)"}},
    {"Sheet2", "Sheet1!B5", false,
     {"Sheet1!B4", "Sheet1!B3", "Sheet1!B7", "#REF!", "Sheet1!C5", "Sheet1!B5", "Sheet1!B5",
      "Sheet1!B4", "Sheet1!B6", "#REF!"}},
    {"Sheet2", "SUM(Sheet1!B:B)", false,
     {"SUM(Sheet1!B:B)", "SUM(Sheet1!B:B)", "SUM(Sheet1!B:B)", "SUM(#REF!)", "SUM(Sheet1!C:C)",
      "SUM(Sheet1!B:B)", "SUM(Sheet1!B:B)", "SUM(Sheet1!B:B)", "SUM(Sheet1!B:B)",
      "SUM(Sheet1!B:B)"}},
    {"Sheet2", "A3", false,
     {"A3", "A3", "A3", "A3", "A3", "#REF!", "A3", "A3", "A3", "A3"}},
    {"Sheet2", "SUM(Sheet1:Sheet3!A3)", false, {}},  // the other program: SUM(#REF!) at times
    {"Sheet2", "'Sheet1'!$A$3:$B$4", false,
     {"Sheet1!$A$3:$B$3", "#REF!", "Sheet1!$A$5:$B$6", "Sheet1!$A$3:$A$4", "Sheet1!$A$3:$C$4",
      "Sheet1!$A$3:$B$4", "Sheet1!$A$3:$B$4", "Sheet1!$A$2:$B$3", "Sheet1!$A$4:$B$5",
      "Sheet1!$A$3:$B$4"}},
    // clang-format on
};

// A defined name and its definition after each change. Cases are looked up by name, so their order
// is free.
struct NameCase {
  const char* name;
  // Unlike the formula table there is no fallback for null here: each change needs its text
  // written out.
  const char* after[kChangeCount];
};

// Formulas that use a name keep their text, so the effect of a change shows up only in these
// definitions. For NmR, $A$3:$A$6 without rows 3:4 leaves the old rows 5 and 6, which are now
// $A$3:$A$4.
const NameCase kNames[] = {
    // clang-format off
    {"Nm",
     {"#REF!", "#REF!", "Sheet1!$A$5", "Sheet1!$A$3", "Sheet1!$A$3", "Sheet1!$A$3", "Sheet1!$A$3",
      "Sheet1!$A$2", "Sheet1!$A$4", "Sheet1!$A$3"}},
    {"NmR",
     {"Sheet1!$A$3:$A$5", "Sheet1!$A$3:$A$4", "Sheet1!$A$5:$A$8", "Sheet1!$A$3:$A$6",
      "Sheet1!$A$3:$A$6", "Sheet1!$A$3:$A$6", "Sheet1!$A$3:$A$6", "Sheet1!$A$2:$A$5",
      "Sheet1!$A$4:$A$7", "Sheet1!$A$3:$A$5"}},
    {"NmFive",
     {"Sheet1!$A$4", "Sheet1!$A$3", "Sheet1!$A$7", "Sheet1!$A$5", "Sheet1!$A$5", "Sheet1!$A$5",
      "Sheet1!$A$5", "Sheet1!$A$4", "Sheet1!$A$6", "#REF!"}},
    {"NmCols",
     {"Sheet1!$B:$C", "Sheet1!$B:$C", "Sheet1!$B:$C", "Sheet1!$B:$B", "Sheet1!$C:$D",
      "Sheet1!$B:$C", "Sheet1!$B:$C", "Sheet1!$B:$C", "Sheet1!$B:$C", "Sheet1!$B:$C"}},
    // clang-format on
};

// The definitions before any change. Each name in kNames needs an entry here, since the test
// dereferences the result of the lookup.
const char* const kNameDefinitions[][2] = {
    {"Nm", "Sheet1!$A$3"},
    {"NmR", "Sheet1!$A$3:$A$6"},
    {"NmFive", "Sheet1!$A$5"},
    {"NmCols", "Sheet1!$B:$C"},
};

// Merged ranges of Sheet1 (F3:G3 and F10:G11 before), in order of their text.
const std::vector<std::string> kMerged[kChangeCount] = {
    {"F9:G10"},          {"F8:G9"},           {"F12:G13", "F5:G5"}, {"E10:F11", "E3:F3"},
    {"G10:H11", "G3:H3"}, {"F10:G11", "F3:G3"}, {"F10:G11", "F3:G3"}, {"F2:G2", "F9:G10"},
    {"F11:G12", "F4:G4"}, {"F3:G3", "F9:G10"},
};

// The workbook in its state before a change: numbers, names, formulas and merged ranges. The test
// builds one for each change so that no edit sees the effects of another.
struct Book {
  // Must be declared before the sheets: members are initialized in declaration order, and the
  // initializers of the sheets call it.
  TsWorkbook wb;
  // A braced list is evaluated from left to right, so Sheet1 gets index 0, as Change::sheet and
  // the formula loops expect.
  TsWorksheet* sheets[3] = {wb.AddWorksheet("Sheet1"), wb.AddWorksheet("Sheet2"),
                            wb.AddWorksheet("Sheet3")};

  Book() {
    // Fills A1:D11 of each sheet with numbers that tell their place: row times ten plus column, so
    // C5 holds 53.
    for (int s = 0; s < 3; ++s)
      for (uint32_t r = 0; r < 11; ++r)
        for (uint32_t c = 0; c < 4; ++c) sheets[s]->WriteNumberAt(r, c, (r + 1) * 10 + c + 1);
    for (const auto& [name, formula] : kNameDefinitions) wb.AddDefinedName(name, formula);
    // The next free formula row of Sheet1 and Sheet2, zero-based, so 100 is row 101. That lies
    // below every row the changes insert or delete, so the formulas shift together and keep their
    // order.
    uint32_t next[2] = {100, 100};
    uint32_t arrayCol = 32;  // AG
    for (const FormulaCase& f : kFormulas) {
      // "Sheet1" gives 0 and "Sheet2" gives 1.
      const int s = f.sheet[5] - '1';
      if (f.array) {
        // Two rows by one column. Each further array takes the next column, which keeps the arrays
        // in table order when sorted by column.
        sheets[s]->WriteArrayFormula(100, arrayCol, 101, arrayCol, f.formula);
        ++arrayCol;
      } else {
        sheets[s]->WriteFormulaAt(next[s]++, 30, f.formula);
      }
    }
    // Lies wholly in row 3, so deleting that row must remove the merge, while inserting rows at 3
    // moves it to F5:G5.
    sheets[0]->MergeCells(2, 5, 2, 6);    // F3:G3
    sheets[0]->MergeCells(9, 5, 10, 6);  // F10:G11
  }

  // The formula texts of a sheet by column, then row: the order of the table.
  std::vector<std::string> Formulas(int s) const {
    // The column comes first in the tuple because tuples compare from left to right; the sort
    // below then yields AE from top to bottom, then AG, then AH.
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> all;
    // An array formula has to come up once, not once per cell, or the cases after it would be
    // compared with the wrong text.
    sheets[s]->Formulas.ForEach(
        [&](const TsFormula* f) { all.emplace_back(f->Col, f->Row, f->Text); });
    std::sort(all.begin(), all.end());
    std::vector<std::string> texts;
    for (auto& [c, r, t] : all) texts.push_back(t);
    return texts;
  }
};

TEST(RowColTexts, FormulasNamesAndMergesAsTheOtherProgramWritesThem) {
  for (size_t k = 0; k < kChangeCount; ++k) {
    const Change& c = kChanges[k];
    // Adds the label of the change to each failure message of this round, since the checks below
    // name only the formula or the defined name.
    SCOPED_TRACE(c.what);
    Book b;
    TsWorksheet* ws = b.sheets[c.sheet];
    if (c.rows)
      c.insert ? ws->InsertRows(c.index, c.count) : ws->DeleteRows(c.index, c.count);
    else
      c.insert ? ws->InsertCols(c.index, c.count) : ws->DeleteCols(c.index, c.count);
    // Sheet3 is left out because it holds no formulas; it serves only as an end of the multi-sheet
    // ranges and as a sheet to edit.
    const std::vector<std::string> texts[2] = {b.Formulas(0), b.Formulas(1)};
    // One read position per sheet, advanced in table order just as the constructor handed out the
    // cells.
    size_t at[2] = {0, 0};
    for (const FormulaCase& f : kFormulas) {
      const int s = f.sheet[5] - '1';
      // If a formula got lost, this ends the whole test instead of reading past the end of the
      // list.
      ASSERT_LT(at[s], texts[s].size());
      EXPECT_EQ(texts[s][at[s]++], f.after[k] ? f.after[k] : f.formula)
          << f.sheet << "!" << f.formula;
    }
    for (const NameCase& n : kNames)
      EXPECT_EQ(b.wb.FindDefinedName(n.name)->Formula, n.after[k]) << n.name;
    std::vector<std::string> merged;
    b.sheets[0]->MergedCells.ForEach([&](const TsCellRange* r) {
      merged.push_back(GetCellString(r->Row1, r->Col1) + ":" + GetCellString(r->Row2, r->Col2));
    });
    // Sorted as plain text, not by position: "F12:G13" comes before "F5:G5" because '1' is less
    // than '5'. The lists in kMerged must be written in that order.
    std::sort(merged.begin(), merged.end());
    // Compares whole lists, so a merge that should have vanished fails as surely as one that is
    // missing.
    EXPECT_EQ(merged, kMerged[k]);
  }
}

}  // namespace
}  // namespace orla
