// The editing commands on a document without a window: clear, fill, rows, columns and cells,
// sort, cut and paste, each one undo step; a refusal changes nothing.
#include "orla/document/edit_commands.h"
#include "orla/document/sheet_commands.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/io/csv.h"
#include "orla/model/helpers.h"

namespace orla {
namespace {

// The document's sheet with cells (row, col) -> value r*10 + c + 1 over 4 x 4 cells.
struct Fixture {
  TsDocument doc;
  TsWorksheet* ws = doc.Sheet();
  explicit Fixture(bool grid = true) {
    if (grid)
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) ws->WriteNumberAt(r, c, r * 10 + c + 1);
    doc.SetModified(false);
  }
  // The block (r1, c1)..(r2, c2), the current cell its first.
  TsSelection Sel(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) const {
    TsSelection s;
    s.Sheet = ws;
    s.Row = r1;
    s.Col = c1;
    s.Ranges = {{r1, c1, r2, c2}};
    return s;
  }
  std::string Text(uint32_t r, uint32_t c) const { return ws->ReadAsTextAt(r, c); }
  std::string Formula(uint32_t r, uint32_t c) const {
    const TCell* cell = ws->FindCell(r, c);
    return cell && HasFormula(cell) ? ws->ReadFormula(cell) : std::string();
  }
  // Every stored cell's text, row by row.
  std::string All() const {
    std::string out;
    for (TCell* cell : ws->Cells.GetEnumerator())
      out += std::to_string(cell->Row) + "," + std::to_string(cell->Col) + "=" + ws->ReadAsText(cell) + ";";
    return out;
  }
};

// ---- Clear -------------------------------------------------------------------------------------

TEST(ClearCells, BlanksWhatShowsAndDropsWhatDoesNot) {
  Fixture f(false);
  TsWorksheet* ws = f.ws;
  ws->WriteFontStyleAt(0, 0, TsFontStyles{fssBold});                         // A1 bold, empty
  ws->WriteFontStyle(ws->WriteTextAt(1, 0, "x"), TsFontStyles{fssBold});     // A2 bold with text
  ws->WriteFormulaAt(2, 0, "=1+1");                                          // A3
  ws->WriteCommentAt(2, 1, "note");                                          // B3: a comment only
  ws->WriteNumberAt(0, 1, 5);                                                // B1
  ws->WriteNumberAt(5, 5, 9);                                                // F6, outside
  ws->WriteFormulaAt(6, 6, "=SUM(A1:B3)+F6");
  f.doc.SetModified(false);
  const std::string before = f.All();
  const uint64_t calculated = f.doc.Workbook()->FormulasCalculated();

  ClearCells(f.doc, f.Sel(0, 0, 2, 1));
  EXPECT_EQ(f.doc.Workbook()->FormulasCalculated(), calculated + 1);  // one recalculation
  // What showed nothing is a plain blank: its format and comment went with it.
  for (const auto& [r, c] : {std::pair{0u, 0u}, std::pair{2u, 1u}}) {
    const TCell* cell = ws->FindCell(r, c);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->ContentType, ctEmpty);
    EXPECT_EQ(cell->FormatIndex, 0);
    EXPECT_FALSE(ws->HasComment(cell));
  }
  EXPECT_EQ(ws->FindCell(3, 0), nullptr);  // no cell is made where there was none
  const TCell* a2 = ws->FindCell(1, 0);
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(a2->ContentType, ctEmpty);
  EXPECT_TRUE(ws->ReadCellFont(a2)->Style.Contains(fssBold));
  EXPECT_EQ(f.Formula(2, 0), "");
  EXPECT_EQ(f.Text(2, 0), "");
  EXPECT_EQ(f.Text(0, 1), "");
  EXPECT_EQ(f.Text(5, 5), "9");
  EXPECT_EQ(f.Text(6, 6), "9");
  EXPECT_TRUE(f.doc.Modified());

  ASSERT_TRUE(f.doc.CanUndo());
  EXPECT_EQ(f.doc.History()->UndoName(), "Clear");
  EXPECT_TRUE(f.doc.Undo());
  EXPECT_EQ(f.All(), before);
  EXPECT_TRUE(ws->ReadCellFont(ws->FindCell(0, 0))->Style.Contains(fssBold));
  EXPECT_EQ(f.Formula(2, 0), "1+1");
  EXPECT_EQ(f.Text(6, 6), "16");
}

// Whole columns are cleared by their stored cells: no cell is made for the empty ones.
TEST(ClearCells, WholeColumnsAndTheCurrentCellAlone) {
  Fixture f;
  ClearCells(f.doc, f.Sel(0, 1, kMaxArrayRow, 2));
  EXPECT_EQ(f.Text(0, 0), "1");
  EXPECT_EQ(f.Text(3, 1), "");
  EXPECT_EQ(f.Text(3, 2), "");
  EXPECT_EQ(f.Text(3, 3), "34");
  EXPECT_EQ(f.ws->GetCellCount(), 16u);  // blanks, no new cells
  // No ranges: the current cell.
  TsSelection one;
  one.Sheet = f.ws;
  one.Row = 2;
  one.Col = 3;
  ClearCells(f.doc, one);
  EXPECT_EQ(f.Text(2, 3), "");
  EXPECT_EQ(f.Text(2, 0), "21");
  EXPECT_EQ(f.doc.History()->UndoCount(), 2u);
}

// ---- Fill --------------------------------------------------------------------------------------

TEST(FillFromSelection, ExtendsTheSeriesAndNamesTheFilledBlock) {
  struct Case {
    const char* name;
    std::vector<std::pair<TsCellRange, const char*>> seeds;  // cell -> typed text
    TsCellRange block;
    TsFillDirection direction;
    uint32_t count;
    TsCellRange filled;
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, const char*>> want;  // (row, col) -> text
  } cases[] = {
      {"numbers down", {{{0, 0, 0, 0}, "1"}, {{1, 0, 1, 0}, "2"}}, {0, 0, 1, 0}, fdDown, 3, {0, 0, 4, 0},
       {{{2, 0}, "3"}, {{4, 0}, "5"}, {{5, 0}, ""}}},
      {"numbers up", {{{4, 0, 4, 0}, "1"}, {{5, 0, 5, 0}, "2"}}, {4, 0, 5, 0}, fdUp, 2, {2, 0, 5, 0},
       {{{3, 0}, "0"}, {{2, 0}, "-1"}, {{1, 0}, ""}}},
      {"days left", {{{1, 2, 1, 2}, "Tue"}, {{1, 3, 1, 3}, "Wed"}}, {1, 2, 1, 3}, fdLeft, 2, {1, 0, 1, 3},
       {{{1, 1}, "Mon"}, {{1, 0}, "Sun"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(false);
    for (const auto& [cell, text] : c.seeds) f.ws->WriteCellValueAsStringAt(cell.Row1, cell.Col1, text);
    f.doc.SetModified(false);
    const TsCellRange filled =
        FillFromSelection(f.doc, f.Sel(c.block.Row1, c.block.Col1, c.block.Row2, c.block.Col2), c.direction, c.count);
    EXPECT_EQ(filled.Row1, c.filled.Row1);
    EXPECT_EQ(filled.Col1, c.filled.Col1);
    EXPECT_EQ(filled.Row2, c.filled.Row2);
    EXPECT_EQ(filled.Col2, c.filled.Col2);
    for (const auto& [cell, text] : c.want) EXPECT_EQ(f.Text(cell.first, cell.second), text) << cell.first << "," << cell.second;
    EXPECT_TRUE(f.doc.Modified());
    EXPECT_EQ(f.doc.History()->UndoName(), "Fill");
    const std::string after = f.All();
    ASSERT_TRUE(f.doc.Undo());
    for (const auto& [cell, text] : c.seeds) EXPECT_EQ(f.Text(cell.Row1, cell.Col1), text);
    EXPECT_EQ(f.ws->GetCellCount(), c.seeds.size());
    ASSERT_TRUE(f.doc.Redo());
    EXPECT_EQ(f.All(), after);
  }
}

TEST(FillFromSelection, NothingToFill) {
  Fixture f;
  const TsCellRange r = FillFromSelection(f.doc, f.Sel(1, 1, 2, 2), fdDown, 0);
  EXPECT_EQ(r.Row1, 1u);
  EXPECT_EQ(r.Row2, 2u);
  EXPECT_FALSE(f.doc.CanUndo());
  EXPECT_FALSE(f.doc.Modified());
}

TEST(FillSelection, FirstLineIntoTheOthers) {
  struct Case {
    const char* name;
    TsCellRange block;
    bool down;
    bool done;
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, const char*>> want;  // (row, col) -> formula or text
  } cases[] = {
      {"down over three rows", {1, 1, 3, 1}, true, true, {{{2, 1}, "A3*2"}, {{3, 1}, "A4*2"}}},
      {"one cell takes the cell above", {1, 2, 1, 2}, true, true, {{{1, 2}, "first"}}},
      {"right over three columns", {0, 1, 0, 3}, false, true, {{{0, 2}, "B1*2"}, {{0, 3}, "C1*2"}}},
      {"one cell takes the cell left", {0, 3, 0, 3}, false, true, {{{0, 3}, "first"}}},
      {"nothing above the first row", {0, 1, 0, 1}, true, false, {{{0, 1}, "A1*2"}}},
      {"nothing left of column A", {2, 0, 2, 0}, false, false, {{{2, 0}, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(false);
    f.ws->WriteFormulaAt(1, 1, "=A2*2");  // B2
    f.ws->WriteFormulaAt(0, 1, "=A1*2");  // B1
    f.ws->WriteTextAt(0, 2, "first");     // C1
    f.doc.SetModified(false);
    EXPECT_EQ(FillSelection(f.doc, f.Sel(c.block.Row1, c.block.Col1, c.block.Row2, c.block.Col2), c.down), c.done);
    for (const auto& [cell, want] : c.want) {
      const std::string got = f.Formula(cell.first, cell.second);
      EXPECT_EQ(got.empty() ? f.Text(cell.first, cell.second) : got, want) << cell.first << "," << cell.second;
    }
    EXPECT_EQ(f.doc.Modified(), c.done);
    EXPECT_EQ(f.doc.CanUndo(), c.done);
    if (c.done) {
      EXPECT_EQ(f.doc.History()->UndoName(), c.down ? "Fill Down" : "Fill Right");
    }
  }
}

TEST(FillSelection, RefusalChangesNothing) {
  Fixture f(false);
  f.ws->WriteTextAt(0, 0, "top");
  f.ws->WriteArrayFormula(2, 0, 3, 0, "=B1:B2");
  f.doc.SetModified(false);
  const std::string before = f.All();
  EXPECT_THROW(FillSelection(f.doc, f.Sel(0, 0, 2, 0), true), EReVuriradedoz);
  EXPECT_EQ(f.All(), before);
  EXPECT_FALSE(f.doc.Modified());
  EXPECT_FALSE(f.doc.CanUndo());
}

// ---- Rows, columns and cells --------------------------------------------------------------------

TEST(Lines, InsertAndDeleteWhatTheBlockSpans) {
  struct Case {
    const char* name;
    TsCellRange block;
    bool columns, deletion;
    const char* step;
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, const char*>> want;  // (row, col) -> text
  } cases[] = {
      {"two rows before row 2", {1, 1, 2, 2}, false, false, "Insert Rows",
       {{{0, 0}, "1"}, {{1, 0}, ""}, {{2, 0}, ""}, {{3, 0}, "11"}, {{5, 3}, "34"}}},
      {"one column before B", {2, 1, 2, 1}, true, false, "Insert Columns", {{{0, 0}, "1"}, {{0, 1}, ""}, {{0, 2}, "2"}}},
      {"rows 1 and 2", {0, 0, 1, 0}, false, true, "Delete Rows", {{{0, 0}, "21"}, {{1, 1}, "32"}, {{2, 0}, ""}}},
      {"columns A and B", {0, 0, 3, 1}, true, true, "Delete Columns", {{{0, 0}, "3"}, {{1, 1}, "14"}, {{0, 2}, ""}}},
      // Whole rows named past any stored cell count as well.
      {"rows past the data", {2, 0, 99999, kMaxArrayCol}, false, true, "Delete Rows", {{{1, 3}, "14"}, {{2, 0}, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string before = f.All();
    const TsSelection sel = f.Sel(c.block.Row1, c.block.Col1, c.block.Row2, c.block.Col2);
    if (c.deletion) DeleteLines(f.doc, sel, c.columns);
    else InsertLines(f.doc, sel, c.columns);
    for (const auto& [cell, text] : c.want) EXPECT_EQ(f.Text(cell.first, cell.second), text) << cell.first << "," << cell.second;
    EXPECT_TRUE(f.doc.Modified());
    EXPECT_EQ(f.doc.History()->UndoName(), c.step);
    ASSERT_TRUE(f.doc.Undo());
    EXPECT_EQ(f.All(), before);
  }
}

TEST(Lines, RefusalChangesNothing) {
  Fixture f;
  f.ws->WriteTextAt(kMaxArrayRow, 0, "last");
  f.doc.SetModified(false);
  const std::string before = f.All();
  EXPECT_THROW(InsertLines(f.doc, f.Sel(0, 0, 0, 0), false), EReVuriradedoz);
  EXPECT_EQ(f.All(), before);
  EXPECT_FALSE(f.doc.Modified());
  EXPECT_FALSE(f.doc.CanUndo());
  // The history takes the next step as usual.
  InsertLines(f.doc, f.Sel(0, 0, 0, 0), true);
  EXPECT_EQ(f.doc.History()->UndoName(), "Insert Columns");
}

TEST(Cells, ShiftAroundTheBlock) {
  struct Case {
    const char* name;
    TsCellRange block;
    bool vertical, deletion;
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, const char*>> want;  // (row, col) -> text
  } cases[] = {
      {"insert down", {1, 1, 1, 2}, true, false, {{{1, 1}, ""}, {{1, 2}, ""}, {{2, 1}, "12"}, {{4, 2}, "33"}, {{1, 0}, "11"}, {{1, 3}, "14"}}},
      {"insert right", {1, 1, 2, 1}, false, false, {{{1, 1}, ""}, {{1, 2}, "12"}, {{2, 4}, "24"}, {{0, 1}, "2"}}},
      {"delete up", {0, 1, 0, 2}, true, true, {{{0, 1}, "12"}, {{0, 2}, "13"}, {{0, 3}, "4"}, {{3, 1}, ""}}},
      {"delete left", {1, 1, 1, 1}, false, true, {{{1, 1}, "13"}, {{1, 2}, "14"}, {{1, 3}, ""}, {{0, 1}, "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.ws->WriteFormulaAt(6, 1, "=B2+B3");  // below every band
    f.doc.SetModified(false);
    const std::string before = f.All();
    const TsSelection sel = f.Sel(c.block.Row1, c.block.Col1, c.block.Row2, c.block.Col2);
    if (c.deletion) DeleteCells(f.doc, sel, c.vertical);
    else InsertCells(f.doc, sel, c.vertical);
    for (const auto& [cell, text] : c.want) EXPECT_EQ(f.Text(cell.first, cell.second), text) << cell.first << "," << cell.second;
    EXPECT_TRUE(f.doc.Modified());
    EXPECT_EQ(f.doc.History()->UndoName(), c.deletion ? "Delete Cells" : "Insert Cells");
    ASSERT_TRUE(f.doc.Undo());
    EXPECT_EQ(f.All(), before);
    EXPECT_EQ(f.Formula(6, 1), "B2+B3");
  }
}

TEST(Cells, RefusedShiftChangesNothing) {
  Fixture f(false);
  f.ws->MergeCells(2, 0, 3, 1);  // A3:B4
  f.ws->WriteTextAt(2, 0, "merged");
  f.doc.SetModified(false);
  try {
    InsertCells(f.doc, f.Sel(0, 1, 0, 1), true);  // B1 down would cut the merged range
    FAIL() << "no refusal";
  } catch (const EReVuriradedoz& e) {
    EXPECT_NE(std::string(e.what()).find("A3:B4"), std::string::npos) << e.what();
  }
  EXPECT_EQ(f.Text(2, 0), "merged");
  EXPECT_FALSE(f.doc.Modified());
  EXPECT_FALSE(f.doc.CanUndo());
}

// ---- Sort --------------------------------------------------------------------------------------

TEST(SortCells, SortsTheBlockAsOneStep) {
  Fixture f;
  TsSortParams params;
  TsSortKey key;
  key.ColRowIndex = 1;  // column B, descending
  key.Options.Include(ssoDescending);
  params.Keys.push_back(key);
  const std::string before = f.All();
  SortCells(f.doc, f.Sel(0, 0, 3, 1), params);
  EXPECT_EQ(f.Text(0, 0), "31");
  EXPECT_EQ(f.Text(0, 1), "32");
  EXPECT_EQ(f.Text(3, 0), "1");
  EXPECT_EQ(f.Text(0, 2), "3");  // outside the block
  EXPECT_TRUE(f.doc.Modified());
  EXPECT_EQ(f.doc.History()->UndoName(), "Sort");
  ASSERT_TRUE(f.doc.Undo());
  EXPECT_EQ(f.All(), before);
}

// The region a one-cell sort works on: non-empty cells touching at sides or corners, empty
// cells with a format left out.
TEST(SortCells, DataRegionAroundACell) {
  TsDocument doc;
  TsWorksheet& s = *doc.Sheet();
  // Rows 2-5 of B:D with a gap in C4; E6 touches D5 at its corner; G2 stands apart; H10 is
  // only formatted.
  for (uint32_t r = 1; r <= 4; ++r)
    for (uint32_t c = 1; c <= 3; ++c)
      if (r != 3 || c != 2) s.WriteNumberAt(r, c, r * 10 + c);
  s.WriteTextAt(5, 4, "corner");
  s.WriteTextAt(1, 6, "apart");
  s.WriteBackgroundColorAt(9, 7, 0x00FF00);
  s.WriteBackgroundColorAt(6, 4, 0x00FF00);
  struct Case {
    uint32_t row, col;
    TsCellRange want;
  } cases[] = {
      {1, 1, {1, 1, 5, 4}},  // B2: the block and its corner cell
      {3, 2, {1, 1, 5, 4}},  // the gap inside belongs to it
      {0, 0, {0, 0, 5, 4}},  // A1 touches B2 at a corner: the region takes its row and column in
      {5, 4, {1, 1, 5, 4}},
      {1, 6, {1, 6, 1, 6}},  // G2 alone
      {9, 7, {9, 7, 9, 7}},  // a formatted empty cell is no data
      {0, 16383, {0, 16383, 0, 16383}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    const TsCellRange r = DataRegion(s, c.row, c.col);
    EXPECT_EQ(r.Row1, c.want.Row1);
    EXPECT_EQ(r.Col1, c.want.Col1);
    EXPECT_EQ(r.Row2, c.want.Row2);
    EXPECT_EQ(r.Col2, c.want.Col2);
  }
}

// ---- Cut and paste -----------------------------------------------------------------------------

// A copy leaves the document as it was, but for the sheet's selection and the selected sheet
// that a file keeps; its package pastes the block's values, formulas and merged ranges back.
TEST(CopyCells, PackageOfTheBlockWithoutAStep) {
  Fixture f;
  f.ws->WriteFormulaAt(1, 3, "=A1+B1");
  f.ws->MergeCells(2, 0, 3, 1);
  AddSheet(f.doc);  // shown and selected now
  f.doc.History()->Clear();
  f.doc.SetModified(false);
  const std::string before = f.All();

  const std::string package = CopyCells(f.doc, f.Sel(1, 0, 3, 3));
  ASSERT_FALSE(package.empty());
  EXPECT_EQ(f.All(), before);
  EXPECT_FALSE(f.doc.Modified());
  EXPECT_FALSE(f.doc.CanUndo());
  ASSERT_EQ(f.ws->Selection.size(), 1u);
  EXPECT_EQ(f.ws->Selection[0].Row1, 1u);
  EXPECT_EQ(f.ws->Selection[0].Col2, 3u);
  EXPECT_EQ(f.doc.Workbook()->ActiveWorksheet(), f.ws);

  // Pasted at row 10 of the same sheet: the block arrives as it was copied.
  ASSERT_TRUE(PasteCells(f.doc, f.Sel(10, 0, 10, 0), {package, ""}));
  EXPECT_EQ(f.Text(10, 0), "11");
  EXPECT_EQ(f.Text(10, 2), "13");
  EXPECT_EQ(f.Formula(10, 3), "A10+B10");
  EXPECT_TRUE(f.ws->IsMergeBase(f.ws->FindCell(11, 0)));

  TsSelection none;
  EXPECT_EQ(CopyCells(f.doc, none), "");
}

TEST(CutCells, CopiesInsideTheStepThenTheCellsGo) {
  Fixture f;
  f.ws->WriteCommentAt(1, 1, "note");
  f.ws->WriteFontStyleAt(2, 2, TsFontStyles{fssBold});
  f.ws->WriteFormulaAt(6, 0, "=SUM(A1:D4)");
  f.ws->SetSelection({{0, 0, 0, 0}});
  f.doc.SetModified(false);
  const std::string before = f.All();
  const uint64_t calculated = f.doc.Workbook()->FormulasCalculated();
  bool copied = false;
  CutCells(f.doc, f.Sel(1, 1, 2, 2), [&] {
    // The clipboard's copy sees the cells and may move the sheet's selection.
    EXPECT_TRUE(f.doc.History()->InStep());
    EXPECT_EQ(f.Text(1, 1), "12");
    f.ws->SetSelection({{1, 1, 2, 2}});
    copied = true;
  });
  EXPECT_TRUE(copied);
  for (uint32_t r = 1; r <= 2; ++r)
    for (uint32_t c = 1; c <= 2; ++c) {
      const TCell* cell = f.ws->FindCell(r, c);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->ContentType, ctEmpty);
      EXPECT_EQ(cell->FormatIndex, 0);  // a plain blank: the bold went with the cell
      EXPECT_FALSE(f.ws->HasComment(cell));
    }
  EXPECT_EQ(f.Text(1, 0), "11");
  EXPECT_EQ(f.doc.Workbook()->FormulasCalculated(), calculated + 1);
  EXPECT_EQ(f.Text(6, 0), std::to_string(280 - 12 - 13 - 22 - 23));
  EXPECT_TRUE(f.doc.Modified());
  EXPECT_EQ(f.doc.History()->UndoName(), "Cut");
  ASSERT_TRUE(f.doc.Undo());
  EXPECT_EQ(f.All(), before);
  EXPECT_TRUE(f.ws->HasComment(f.ws->FindCell(1, 1)));
  EXPECT_TRUE(f.ws->ReadCellFont(f.ws->FindCell(2, 2))->Style.Contains(fssBold));
  ASSERT_EQ(f.ws->Selection.size(), 1u);
  EXPECT_EQ(f.ws->Selection[0].Row2, 0u);
}

// The package of a block copied in another workbook, as the program puts it on the clipboard.
std::string PackageOf(const std::vector<std::pair<std::pair<uint32_t, uint32_t>, const char*>>& cells,
                      const TsCellRange& block) {
  TsWorkbook book;
  TsWorksheet* s = book.AddWorksheet("clip");
  for (const auto& [cell, text] : cells) {
    if (text[0] == '=') s->WriteFormulaAt(cell.first, cell.second, text);
    else s->WriteCellValueAsStringAt(cell.first, cell.second, text);
  }
  s->SetSelection({block});
  book.SelectSheet(s);
  TMemoryStream stream;
  book.CopyToClipboardStream(&stream, sfidOOXML);
  return stream.TakeData();
}

TEST(PasteCells, TextAndPackagesAsOneStep) {
  const std::string package = PackageOf({{{0, 0}, "p"}, {{0, 1}, "=1+2"}}, {0, 0, 0, 1});
  struct Case {
    const char* name;
    TsPasteContent content;
    TsCellRange target;
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, const char*>> want;  // (row, col) -> text
  } cases[] = {
      // Tab-separated: a "," stays in its value; the block reaches past the one target cell.
      {"text into one cell", {"", "7\tx,y\n8\t9\n"}, {5, 2, 5, 2},
       {{{5, 2}, "7"}, {{5, 3}, "x,y"}, {{6, 2}, "8"}, {{6, 3}, "9"}}},
      {"text ends at a zero byte", {"", std::string("1\t2\n\0junk", 10)}, {5, 0, 5, 0}, {{{5, 0}, "1"}, {{5, 1}, "2"}, {{6, 0}, ""}}},
      {"package into one cell", {package, ""}, {6, 1, 6, 1}, {{{6, 1}, "p"}, {{6, 2}, "3"}}},
      {"package repeated over a block", {package, "ignored"}, {5, 0, 6, 3},
       {{{5, 0}, "p"}, {{5, 1}, "3"}, {{5, 2}, "p"}, {{6, 3}, "3"}, {{7, 0}, ""}}},
      {"unreadable package gives way to text", {"not a package", "a\tb"}, {5, 0, 5, 0}, {{{5, 0}, "a"}, {{5, 1}, "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string before = f.All();
    const char delimiter = CSVParams().Delimiter;
    EXPECT_TRUE(PasteCells(f.doc, f.Sel(c.target.Row1, c.target.Col1, c.target.Row2, c.target.Col2), c.content));
    EXPECT_EQ(CSVParams().Delimiter, delimiter);
    for (const auto& [cell, text] : c.want) EXPECT_EQ(f.Text(cell.first, cell.second), text) << cell.first << "," << cell.second;
    EXPECT_TRUE(f.doc.Modified());
    EXPECT_EQ(f.doc.History()->UndoName(), "Paste");
    EXPECT_EQ(f.doc.History()->UndoCount(), 1u);
    // The step covers every cell the block reached.
    ASSERT_TRUE(f.doc.Undo());
    EXPECT_EQ(f.All(), before);
  }
}

TEST(PasteCells, NothingOrAnUnreadablePackageChangesNothing) {
  Fixture f;
  const std::string before = f.All();
  EXPECT_FALSE(PasteCells(f.doc, f.Sel(0, 0, 0, 0), {}));
  EXPECT_THROW(PasteCells(f.doc, f.Sel(0, 0, 0, 0), {"not a package", ""}), EReVuriradedozReader);
  EXPECT_EQ(f.All(), before);
  EXPECT_FALSE(f.doc.Modified());
  EXPECT_FALSE(f.doc.CanUndo());
}

}  // namespace
}  // namespace orla
