// The format commands of a document without any window: what each changes, what it leaves,
// the undo step it makes, and what it refuses.
#include "orla/document/format_commands.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orla/base/exceptions.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"

namespace orla {
namespace {

// Builds a one-range selection whose current cell is the block's top-left corner. Rows and columns
// count from 0 and both corners belong to the block, so (1, 1, 2, 2) is B2:C3. The tests that need
// a full line or a second range fill TsSelection by hand instead.
TsSelection Block(TsWorksheet* sheet, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
  TsSelection sel;
  sel.Sheet = sheet;
  sel.Row = r1;
  sel.Col = c1;
  sel.Ranges = {{r1, c1, r2, c2}};
  return sel;
}

// The format a position shows (its cell's, else its row's or column's).
const TsCellFormat& FormatAt(TsWorksheet* s, uint32_t row, uint32_t col) {
  // A null result means that neither a cell, a row nor a column gives this position a format. It
  // then falls back to the workbook's format 0, so positions without a stored cell can be checked
  // like the others.
  const TsCellFormat* f = s->GetPointerToEffectiveCellFormat(row, col);
  return f ? *f : *s->Workbook->GetPointerToCellFormat(0);
}
// Goes through FormatAt, so a font that comes from a row or column format is seen too. A font
// index that finds no font falls back to the workbook's default font.
const TsFont& FontAt(TsWorksheet* s, uint32_t row, uint32_t col) {
  const TsFont* f = s->Workbook->GetFont(FormatAt(s, row, col).FontIndex);
  return f ? *f : *s->Workbook->GetDefaultFont();
}

// ---- Cell formats --------------------------------------------------------------------------

// Each command changes every cell of the block B2:C3 and nothing outside it, as one step of
// its name that undo takes back whole, and marks the document modified.
TEST(FormatCommands, EachCommandChangesTheSelectionOnlyAsOneStep) {
  using Run = std::function<void(TsDocument&, const TsSelection&)>;
  using Has = std::function<bool(TsWorksheet*, uint32_t, uint32_t)>;
  // One command under test. The predicate `has` is asked three ways: it must hold in all four
  // cells after `run`, fail at E5 outside the block, and fail again in the block after undo. A new
  // case therefore needs a value that differs from the default look, or the last two checks would
  // fail.
  struct Case {
    const char* step;
    Run run;
    Has has;
  } cases[] = {
      {"Format Cells", [](TsDocument& d, const TsSelection& s) { WrapText(d, s, true); },
       [](TsWorksheet* s, uint32_t r, uint32_t c) { return FormatAt(s, r, c).UsedFormattingFields.Contains(uffWordWrap); }},
      {"Format Cells", [](TsDocument& d, const TsSelection& s) { AlignVertically(d, s, vaTop); },
       [](TsWorksheet* s, uint32_t r, uint32_t c) {
         // The used-field flag is checked along with the value, because the alignment alone does
         // not show that the format puts it to use.
         const TsCellFormat& f = FormatAt(s, r, c);
         return f.UsedFormattingFields.Contains(uffVertAlign) && f.VertAlignment == vaTop;
       }},
      {"Alignment", [](TsDocument& d, const TsSelection& s) { AlignHorizontally(d, s, haRight); },
       [](TsWorksheet* s, uint32_t r, uint32_t c) { return FormatAt(s, r, c).HorAlignment == haRight; }},
      {"Format Cells", [](TsDocument& d, const TsSelection& s) { EXPECT_TRUE(SetFontName(d, s, " DejaVu Serif ")); },
       [](TsWorksheet* s, uint32_t r, uint32_t c) { return FontAt(s, r, c).FontName == "DejaVu Serif"; }},
      // Half points, as the files keep them.
      {"Format Cells", [](TsDocument& d, const TsSelection& s) { SetFontSize(d, s, 13.3); },
       [](TsWorksheet* s, uint32_t r, uint32_t c) { return FontAt(s, r, c).Size == 13.5f; }},
      {"Bold", [](TsDocument& d, const TsSelection& s) { SetFontStyle(d, s, fssBold, true); },
       [](TsWorksheet* s, uint32_t r, uint32_t c) { return FontAt(s, r, c).Style.Contains(fssBold); }},
      {"Font Color", [](TsDocument& d, const TsSelection& s) { SetFontColor(d, s, 0x0000FF); },
       [](TsWorksheet* s, uint32_t r, uint32_t c) { return FontAt(s, r, c).Color == 0x0000FFu; }},
      {"Background Color", [](TsDocument& d, const TsSelection& s) { SetBackgroundColor(d, s, 0x00FF00); },
       [](TsWorksheet* s, uint32_t r, uint32_t c) {
         // Asks by effective format index, in the same spirit as FormatAt, so the colour is read
         // the way the position shows it.
         return s->ReadBackgroundColorOfFormat(s->GetEffectiveCellFormatIndex(s->FindCell(r, c))) == 0x00FF00u;
       }},
      {"Format Cells", [](TsDocument& d, const TsSelection& s) { SetNumberFormat(d, s, nfPercentage, "0.00%"); },
       [](TsWorksheet* s, uint32_t r, uint32_t c) {
         const TsNumFormatParams* p = s->Workbook->GetNumberFormat(FormatAt(s, r, c).NumberFormatIndex);
         // Only B2 holds a number, so only there is the shown text compared: 0.5 under "0.00%"
         // reads "50.00%". The other three positions pass on the format string alone.
         return p && p->GetNumFormatStr() == "0.00%" && (r != 1 || c != 1 || s->ReadAsText(s->FindCell(r, c)) == "50.00%");
       }},
  };
  // Each case gets its own document, so the undo count of 1 below belongs to that one command.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    TsDocument doc;
    TsWorksheet* s = doc.Sheet();
    // B2 is the one stored cell in the block. The other three positions start without a cell, so
    // the command has to reach both kinds.
    s->WriteNumberAt(1, 1, 0.5);
    s->WriteTextAt(4, 4, "out");
    // The setup writes directly to the sheet. Clearing the flag here means that a modified
    // document further down is the command's doing.
    doc.SetModified(false);
    c.run(doc, Block(s, 1, 1, 2, 2));
    for (uint32_t r : {1u, 2u})
      for (uint32_t col : {1u, 2u}) EXPECT_TRUE(c.has(s, r, col)) << r << "," << col;
    EXPECT_FALSE(c.has(s, 4, 4));
    EXPECT_TRUE(doc.Modified());
    // Four cells changed but one step is expected, and the direct setup writes must not have added
    // steps of their own.
    ASSERT_EQ(doc.History()->UndoCount(), 1u);
    EXPECT_EQ(doc.History()->UndoName(), c.step);
    ASSERT_TRUE(doc.Undo());
    for (uint32_t r : {1u, 2u})
      for (uint32_t col : {1u, 2u}) EXPECT_FALSE(c.has(s, r, col)) << "undone " << r << "," << col;
    // The text is "0.5" again, which shows that the value survived and that the percentage case
    // left no number format behind.
    EXPECT_EQ(s->ReadAsText(s->FindCell(1, 1)), "0.5");
  }
}

// A style button changes its own style only: a bold cell stays bold when italic comes.
TEST(FormatCommands, FontStyleKeepsTheOtherStyles) {
  TsDocument doc;
  TsWorksheet* s = doc.Sheet();
  // A1 starts bold and A2 has no cell. After italic is set on both, A1 must show bold and italic
  // but A2 italic alone, so the style is worked out per cell and not copied from the first one.
  s->WriteFontStyle(s->WriteTextAt(0, 0, "b"), TsFontStyles{fssBold});
  SetFontStyle(doc, Block(s, 0, 0, 1, 0), fssItalic, true);
  EXPECT_EQ(FontAt(s, 0, 0).Style, (TsFontStyles{fssBold, fssItalic}));
  EXPECT_EQ(FontAt(s, 1, 0).Style, (TsFontStyles{fssItalic}));
  // Switching a style off follows the same rule: bold leaves A1 and the italic set before it
  // stays.
  SetFontStyle(doc, Block(s, 0, 0, 0, 0), fssBold, false);
  EXPECT_EQ(FontAt(s, 0, 0).Style, (TsFontStyles{fssItalic}));
}

// Whole columns and rows change as lines: the empty positions of the line show the format,
// no cell is written for them, the stored cells in them change too; one step undoes it.
TEST(FormatCommands, WholeLinesAreFormattedAsLines) {
  // A range counts as whole columns when it runs from row 0 to kMaxArrayRow, and as whole rows
  // when it runs from column 0 to kMaxArrayCol.
  struct Case {
    const char* name;
    TsCellRange range;
    uint32_t farRow, farCol;  // a position of the lines far from the stored cell
  } cases[] = {
      {"column C", {0, 2, kMaxArrayRow, 2}, 500000, 2},
      {"rows 3-4", {2, 0, 3, kMaxArrayCol}, 3, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TsDocument doc;
    TsWorksheet* s = doc.Sheet();
    // Puts a stored cell inside the lines. For column C, 2 + 1 is past Col2, so the column stays 2
    // and the cell is C2. For rows 3-4 it is row 3, column 1, which is B4.
    s->WriteTextAt(c.range.Row1 + 1, c.range.Col1 + 1 > c.range.Col2 ? c.range.Col1 : c.range.Col1 + 1, "in");
    s->WriteTextAt(c.range.Row1 == 0 && c.range.Row2 < kMaxArrayRow ? 20 : 1, 0, "elsewhere");
    // The baseline for the check that formatting a line does not write a cell for each of its
    // empty positions.
    const uint32_t cells = s->GetCellCount();
    TsSelection sel;
    sel.Sheet = s;
    sel.Ranges = {c.range};
    SetFontStyle(doc, sel, fssBold, true);
    // There is no cell this far out, so bold can only be seen here through the format of the row
    // or column.
    EXPECT_TRUE(FontAt(s, c.farRow, c.farCol).Style.Contains(fssBold));
    EXPECT_LE(s->GetCellCount(), cells + 1);  // at most where a row's format meets a column
    EXPECT_EQ(doc.History()->UndoName(), "Format Cells");
    EXPECT_TRUE(doc.Modified());
    ASSERT_TRUE(doc.Undo());
    EXPECT_FALSE(FontAt(s, c.farRow, c.farCol).Style.Contains(fssBold));
  }
  // The whole sheet is rows, as Select All gives; a block is no line.
  TsDocument doc;
  TsSelection sheet;
  sheet.Sheet = doc.Sheet();
  sheet.Ranges = {{0, 0, kMaxArrayRow, kMaxArrayCol}};
  // Starting at 9 shows that SelectionRows really writes both results, since 0 is one of the
  // expected values.
  uint32_t a = 9, b = 9;
  EXPECT_FALSE(SelectionColumns(sheet, a, b));
  ASSERT_TRUE(SelectionRows(sheet, a, b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, kMaxArrayRow);
  // A second range ends the match, even though A1 already lies inside the first one.
  sheet.Ranges.push_back({0, 0, 0, 0});
  EXPECT_FALSE(SelectionRows(sheet, a, b));
  // For a plain block the function returns false and does nothing, neither a step nor a modified
  // mark, so a caller can tell that the cells are still to be formatted.
  EXPECT_FALSE(FormatWholeLines(doc, Block(doc.Sheet(), 0, 0, 5, 5), doc.Sheet()->BackgroundColorEdit(scRed)));
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.Modified());
}

// Covers two kinds of refusal. Bad input throws with an exact message, while a request with
// nothing to do returns false, which the lambdas check themselves. Both must leave the document as
// it was.
TEST(FormatCommands, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(TsDocument&, const TsSelection&)> run;
    const char* message;  // nullptr: no refusal, just nothing done
  } cases[] = {
      {"size 0", [](TsDocument& d, const TsSelection& s) { SetFontSize(d, s, 0); }, "The font size must be a number from 1 to 409."},
      {"size 410", [](TsDocument& d, const TsSelection& s) { SetFontSize(d, s, 410); }, "The font size must be a number from 1 to 409."},
      {"size NaN", [](TsDocument& d, const TsSelection& s) { SetFontSize(d, s, NAN); }, "The font size must be a number from 1 to 409."},
      {"empty font", [](TsDocument& d, const TsSelection& s) { EXPECT_FALSE(SetFontName(d, s, "  ")); }, nullptr},
      {"bad code", [](TsDocument& d, const TsSelection& s) { SetNumberFormat(d, s, nfCustom, "0.0\"unclosed"); },
       "Invalid number format: 0.0\"unclosed"},
      {"width 0", [](TsDocument& d, const TsSelection& s) { SetColumnWidths(d, s, 0); },
       "The column width must be a number of characters above 0 and at most 255."},
      {"width 256", [](TsDocument& d, const TsSelection& s) { SetColumnWidths(d, s, 256); },
       "The column width must be a number of characters above 0 and at most 255."},
      {"width inf", [](TsDocument& d, const TsSelection& s) { SetColumnWidths(d, s, INFINITY); },
       "The column width must be a number of characters above 0 and at most 255."},
      {"height -3", [](TsDocument& d, const TsSelection& s) { SetRowHeights(d, s, -3); },
       "The row height must be a number of points above 0 and at most 409."},
      {"height 410", [](TsDocument& d, const TsSelection& s) { SetRowHeights(d, s, 410); },
       "The row height must be a number of points above 0 and at most 409."},
      {"size NaN", [](TsDocument& d, const TsSelection& s) { SetLineSizes(d, s.Sheet, false, {{1, NAN, false}}); },
       "A row height must be a number of 0 or more."},
      {"width -1", [](TsDocument& d, const TsSelection& s) { SetLineSizes(d, s.Sheet, true, {{0, 0, true}, {1, -1, false}}); },
       "A column width must be a number of 0 or more."},
      {"show none hidden", [](TsDocument& d, const TsSelection& s) { EXPECT_FALSE(SetLinesHidden(d, s, true, false)); }, nullptr},
      {"unmerge none", [](TsDocument& d, const TsSelection& s) { EXPECT_FALSE(UnmergeCells(d, s)); }, nullptr},
      {"freeze at A1", [](TsDocument& d, const TsSelection& s) { EXPECT_FALSE(FreezePanes(d, Block(s.Sheet, 0, 0, 0, 0))); }, nullptr},
      {"unfreeze none", [](TsDocument& d, const TsSelection& s) { EXPECT_FALSE(UnfreezePanes(d, s.Sheet)); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TsDocument doc;
    TsWorksheet* s = doc.Sheet();
    s->WriteTextAt(1, 1, "007");
    doc.SetModified(false);
    // A refused command must not leave an unused format in the workbook's list either, so the
    // count is taken before the call.
    const uint32_t formats = doc.Workbook()->GetNumCellFormats();
    const float width = s->GetColWidth(1, suChars), height = s->GetRowHeight(1, suPoints);
    if (c.message) {
      try {
        c.run(doc, Block(s, 1, 1, 2, 2));
        // Reached only when the command did not throw. An exception of another type is not caught
        // here and fails the test as well.
        ADD_FAILURE() << "not refused";
      } catch (const EReVuriradedoz& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    } else {
      c.run(doc, Block(s, 1, 1, 2, 2));
    }
    // These checks also cover a list that is good at first and bad later. In "width -1" the entry
    // for column 0 is valid and the one for column 1 is not, yet no step or modified mark may
    // remain.
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_FALSE(doc.Modified());
    EXPECT_EQ(doc.Workbook()->GetNumCellFormats(), formats);
    EXPECT_EQ(s->GetCellCount(), 1u);
    // Compared exactly, without a tolerance, because the size must not have been written at all.
    EXPECT_EQ(s->GetColWidth(1, suChars), width);
    EXPECT_EQ(s->GetRowHeight(1, suPoints), height);
  }
}

// ---- Borders ---------------------------------------------------------------------------------

TEST(FormatCommands, BordersOfABlockAndTheirNeighbours) {
  TsDocument doc;
  TsWorksheet* s = doc.Sheet();
  // All 25 cells of A1:E5 start with four sides, so each side that a command removes shows up as a
  // difference.
  for (uint32_t r = 0; r < 5; ++r)
    for (uint32_t c = 0; c < 5; ++c) s->WriteBordersAt(r, c, TsCellBorders{cbNorth, cbSouth, cbEast, cbWest});
  const std::string before = s->ReadAsText(s->FindCell(0, 0));
  // B2:C3 outlined: every inner side goes, the outline stays, the neighbours face it.
  TsBlockBorders outline;
  outline.Left = outline.Right = outline.Top = outline.Bottom = true;
  SetBorders(doc, Block(s, 1, 1, 2, 2), outline);
  // B2 is the top-left corner of the block, so it keeps north and west and loses south and east,
  // which face C2 and B3. The next two lines follow the same rule for C3 and C2.
  EXPECT_EQ(s->ReadCellBorders(s->FindCell(1, 1)), (TsCellBorders{cbNorth, cbWest}));
  EXPECT_EQ(s->ReadCellBorders(s->FindCell(2, 2)), (TsCellBorders{cbSouth, cbEast}));
  EXPECT_EQ(s->ReadCellBorders(s->FindCell(1, 2)), (TsCellBorders{cbNorth, cbEast}));
  EXPECT_TRUE(s->ReadCellBorders(s->FindCell(1, 0)).Contains(cbEast));   // A2 faces B2's west
  EXPECT_TRUE(s->ReadCellBorders(s->FindCell(3, 1)).Contains(cbNorth));  // B4 faces B3's south
  EXPECT_EQ(doc.History()->UndoName(), "Borders");
  ASSERT_TRUE(doc.Undo());
  // Undo is checked on the whole 5 x 5 area, since the step must also hold the neighbours outside
  // B2:C3 that SetBorders may touch.
  for (uint32_t r = 0; r < 5; ++r)
    for (uint32_t c = 0; c < 5; ++c)
      EXPECT_EQ(s->ReadCellBorders(s->FindCell(r, c)), (TsCellBorders{cbNorth, cbSouth, cbEast, cbWest})) << r << c;
  EXPECT_EQ(s->ReadAsText(s->FindCell(0, 0)), before);

  // Only stored neighbours take the facing side, with its style; none is created for it.
  TsDocument one;
  TsWorksheet* t = one.Sheet();
  // C2 is the stored neighbour to the east of B2. B3, to the south, has no cell, so this one block
  // tests both outcomes.
  t->WriteTextAt(1, 2, "c2");
  // Gives B2's east side a style of its own, so that the style found later on C2's west side must
  // have come from B2.
  t->WriteBorderStyleAt(1, 1, cbEast, {lsDouble, scRed});
  SetCellBorders(one, Block(t, 1, 1, 1, 1), TsCellBorders{cbEast, cbSouth});
  EXPECT_TRUE(t->ReadCellBorders(t->FindCell(1, 2)).Contains(cbWest));
  EXPECT_EQ(t->ReadCellBorderStyle(t->FindCell(1, 2), cbWest), (TsCellBorderStyle{lsDouble, scRed}));
  EXPECT_EQ(t->FindCell(2, 1), nullptr);
  // Clearing B2's borders has to clear the facing side on C2 too, or the line between the two
  // cells would still be there.
  SetCellBorders(one, Block(t, 1, 1, 1, 1), TsCellBorders{});
  EXPECT_FALSE(t->ReadCellBorders(t->FindCell(1, 2)).Contains(cbWest));
  // Each call is one step, with the change to the neighbour inside it.
  EXPECT_EQ(one.History()->UndoCount(), 2u);
}

// ---- Merging ---------------------------------------------------------------------------------

TEST(FormatCommands, MergeChecksDropsAndUndoes) {
  // `check` is what CheckMerge must answer: None when the block is a single cell, Merge when no
  // value would be lost, DropsValues when a cell other than the top-left one holds something.
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> filled;  // cells of B2:D3 with a value
    TsCellRange block;
    TsMergeCheck check;
  } cases[] = {
      {"one cell", {{1, 1}}, {1, 1, 1, 1}, TsMergeCheck::None},
      {"empty", {}, {1, 1, 2, 3}, TsMergeCheck::Merge},
      {"top-left only", {{1, 1}}, {1, 1, 2, 3}, TsMergeCheck::Merge},
      {"two", {{1, 1}, {2, 3}}, {1, 1, 2, 3}, TsMergeCheck::DropsValues},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TsDocument doc;
    TsWorksheet* s = doc.Sheet();
    // The value encodes the position: B2 gets 11 and D3 gets 23. After undo, each number can then
    // be matched to its own cell.
    for (const auto& [r, col] : c.filled) s->WriteNumberAt(r, col, r * 10 + col);
    s->WriteFormulaAt(2, 2, "A1+1");  // a formula among the dropped
    // The cases that expect Merge must have nothing to lose, so the formula in C3 is blanked. The
    // cell stays stored but empty, and such a cell does not count as a value.
    if (c.check == TsMergeCheck::Merge) s->WriteBlank(s->FindCell(2, 2));
    doc.SetModified(false);
    const TsSelection sel = Block(s, c.block.Row1, c.block.Col1, c.block.Row2, c.block.Col2);
    const TsMergeCheck check = CheckMerge(doc, sel);
    EXPECT_EQ(check, c.check);
    // MergeCells agrees with the check: it returns false and leaves the document unmodified for
    // None, and it goes ahead for DropsValues without asking. The `true` asks for centring, which
    // the alignment and step name below confirm.
    EXPECT_EQ(MergeCells(doc, sel, true), check != TsMergeCheck::None);
    EXPECT_EQ(doc.Modified(), check != TsMergeCheck::None);
    if (check == TsMergeCheck::None) continue;
    const TCell* base = s->FindCell(1, 1);
    ASSERT_TRUE(base && s->IsMergeBase(base));
    EXPECT_EQ(s->ReadHorAlignment(base), haCenter);
    EXPECT_EQ(doc.History()->UndoName(), "Merge and Centre");
    // The covered cells may stay stored after the merge, but they must hold no content.
    for (TCell* cell : s->Cells.Enumerate(1, 1, 2, 3))
      if (cell != base) {
        EXPECT_EQ(cell->ContentType, ctEmpty) << cell->Row << "," << cell->Col;
      }
    ASSERT_TRUE(doc.Undo());
    EXPECT_FALSE(s->IsMerged(s->FindCell(1, 1)));
    // Undo has to bring back the dropped values as well as take the merge away.
    for (const auto& [r, col] : c.filled) EXPECT_EQ(s->ReadAsNumberAt(r, col), r * 10 + col);
  }
}

TEST(FormatCommands, MergeRefusesPartOfAnArrayAndUnmergeMeetsTheBlock) {
  TsDocument doc;
  TsWorksheet* s = doc.Sheet();
  // The array fills B2:B3. The block B3:C3 used below holds just its lower half, which is what
  // gets refused.
  s->WriteArrayFormula(1, 1, 2, 1, "{1;2}");
  doc.SetModified(false);
  // The check and the merge itself are run through the same expectation, so a caller that skips
  // CheckMerge is still stopped with the same message.
  for (auto run : {std::function<void()>([&] { CheckMerge(doc, Block(s, 2, 1, 2, 2)); }),
                   std::function<void()>([&] { MergeCells(doc, Block(s, 2, 1, 2, 2), false); })}) {
    try {
      run();
      ADD_FAILURE() << "not refused";
    } catch (const EReVuriradedoz& e) {
      EXPECT_STREQ(e.what(), "Cells that hold part of an array formula cannot be merged.");
    }
  }
  EXPECT_EQ(s->MergedCells.Count(), 0u);
  EXPECT_FALSE(doc.Modified());

  // Three ranges merged directly on the sheet: A6:B7, F11:G12 and F1:H1. The block A1:F7 covers
  // the first and touches the third only at F1, and one shared cell is enough to unmerge a range.
  s->MergeCells(5, 0, 6, 1);
  s->MergeCells(10, 5, 11, 6);
  s->MergeCells(0, 5, 0, 7);
  // A block meeting two ranges in part: both go, the third (F11:G12) stays.
  ASSERT_TRUE(UnmergeCells(doc, Block(s, 0, 0, 6, 5)));
  EXPECT_EQ(s->MergedCells.Count(), 1u);
  EXPECT_EQ(doc.History()->UndoName(), "Unmerge Cells");
  // The direct merges made no steps, so this undoes the unmerge and brings both ranges back at
  // once.
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(s->MergedCells.Count(), 3u);
}

// ---- Sizes, hidden lines, panes ----------------------------------------------------------------

TEST(FormatCommands, LineSizesAsOneStep) {
  TsDocument doc;
  TsWorksheet* s = doc.Sheet();
  // Column 5 and row 5 are not resized in this test, so their sizes serve as the defaults to
  // compare with.
  const float defWidth = s->GetColWidth(5, suChars), defHeight = s->GetRowHeight(5, suPoints);
  // For widths only the block's columns matter, here B and C. Its rows 3 to 9 play no part, just
  // as the column plays none for the heights below.
  SetColumnWidths(doc, Block(s, 3, 1, 9, 2), 20);
  EXPECT_NEAR(s->GetColWidth(1, suChars), 20, 0.01);
  EXPECT_NEAR(s->GetColWidth(2, suChars), 20, 0.01);
  EXPECT_NEAR(s->GetColWidth(3, suChars), defWidth, 0.01);
  EXPECT_EQ(doc.History()->UndoName(), "Column Width");
  SetRowHeights(doc, Block(s, 3, 1, 4, 1), 12.5);
  EXPECT_NEAR(s->GetRowHeight(3, suPoints), 12.5, 0.01);
  EXPECT_NEAR(s->GetRowHeight(4, suPoints), 12.5, 0.01);
  EXPECT_NEAR(s->GetRowHeight(5, suPoints), defHeight, 0.01);
  EXPECT_EQ(doc.History()->UndoName(), "Row Height");
  EXPECT_TRUE(doc.Modified());

  // Sizes of lines apart and back to the default, one step.
  SetLineSizes(doc, s, true, {{1, 0, true}, {7, 30, false}, {8, 31, false}});
  // The entry {1, 0, true} asks for the default, so its size of 0 is neither refused nor used as a
  // width. The column keeps its record and just changes its width type.
  EXPECT_EQ(s->FindCol(1)->ColWidthType, cwtDefault);
  EXPECT_NEAR(s->GetColWidth(1, suChars), defWidth, 0.01);
  EXPECT_NEAR(s->GetColWidth(8, suChars), 31, 0.01);
  ASSERT_TRUE(doc.Undo());
  EXPECT_NEAR(s->GetColWidth(1, suChars), 20, 0.01);
  EXPECT_NEAR(s->GetColWidth(8, suChars), defWidth, 0.01);
  // The remaining two undos take back the row heights and then the first column widths. Three
  // commands made three steps, so nothing is left to undo after them.
  ASSERT_TRUE(doc.Undo());
  ASSERT_TRUE(doc.Undo());
  EXPECT_NEAR(s->GetColWidth(1, suChars), defWidth, 0.01);
  EXPECT_FALSE(doc.CanUndo());
}

TEST(FormatCommands, HideAndShowLines) {
  TsDocument doc;
  TsWorksheet* s = doc.Sheet();
  // The first flag picks columns over rows and the second hides instead of showing. The block
  // spans C to E.
  ASSERT_TRUE(SetLinesHidden(doc, Block(s, 0, 2, 0, 4), true, true));
  for (uint32_t c : {2u, 3u, 4u}) EXPECT_TRUE(s->ColHidden(c));
  EXPECT_FALSE(s->ColHidden(5));
  EXPECT_EQ(doc.History()->UndoName(), "Hide Columns");
  // Showing the whole sheet's columns visits the hidden ones only.
  TsSelection all;
  all.Sheet = s;
  all.Ranges = {{0, 0, kMaxArrayRow, kMaxArrayCol}};
  ASSERT_TRUE(SetLinesHidden(doc, all, true, false));
  EXPECT_FALSE(s->ColHidden(3));
  // Still the three records made by hiding: showing all columns must not create records for those
  // that were visible.
  EXPECT_EQ(s->ColRecords().size(), 3u);
  EXPECT_EQ(doc.History()->UndoName(), "Show Columns");
  ASSERT_TRUE(doc.Undo());
  EXPECT_TRUE(s->ColHidden(3));

  // With the first flag false, the same command works on the block's rows, here rows 4 and 5.
  ASSERT_TRUE(SetLinesHidden(doc, Block(s, 4, 0, 5, 0), false, true));
  EXPECT_TRUE(s->FindRow(5)->Hidden);
  EXPECT_EQ(doc.History()->UndoName(), "Hide Rows");
}

TEST(FormatCommands, FreezeAndUnfreezePanes) {
  TsDocument doc;
  TsWorksheet* s = doc.Sheet();
  ASSERT_TRUE(FreezePanes(doc, Block(s, 2, 1, 2, 1)));  // B3: one column, two rows
  EXPECT_TRUE(s->Options.Contains(soHasFrozenPanes));
  // The frozen part ends just before the chosen cell, so B3, at row 2 and column 1, gives one
  // column on the left and two rows on top.
  EXPECT_EQ(s->LeftPaneWidth, 1);
  EXPECT_EQ(s->TopPaneHeight, 2);
  EXPECT_TRUE(doc.Modified());
  // Cleared so that unfreezing must mark the document by itself.
  doc.SetModified(false);
  ASSERT_TRUE(UnfreezePanes(doc, s));
  EXPECT_FALSE(s->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(s->LeftPaneWidth, 0);
  EXPECT_TRUE(doc.Modified());
  // Both are steps; undo and redo put the panes back and show their sheet.
  EXPECT_EQ(doc.UndoName(), "Unfreeze Panes");
  // Another sheet is shown before the undo, so doc.Sheet() can equal `s` afterwards only if undo
  // switched back to it.
  TsWorksheet* other = doc.Workbook()->AddWorksheet("Other");
  doc.ShowSheet(other);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.Sheet(), s);
  EXPECT_TRUE(s->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(s->LeftPaneWidth, 1);
  EXPECT_EQ(s->TopPaneHeight, 2);
  EXPECT_EQ(doc.UndoName(), "Freeze Panes");
  ASSERT_TRUE(doc.Undo());
  EXPECT_FALSE(s->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(s->TopPaneHeight, 0);
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(s->TopPaneHeight, 2);
  // Freezing where the panes are already frozen is no step.
  EXPECT_FALSE(FreezePanes(doc, Block(s, 2, 1, 2, 1)));
  // The freeze that changed nothing also left the redo list alone: the unfreeze undone earlier can
  // still be redone.
  EXPECT_EQ(doc.RedoName(), "Unfreeze Panes");
}

// Leaving the text format reads a text cell again as typed text; other cells keep their type.
TEST(FormatCommands, LeavingTheTextFormat) {
  TsDocument doc;
  TsWorksheet* s = doc.Sheet();
  TsSelection sel = Block(s, 0, 0, 1, 0);
  // The text format has to be in place before "12" is entered, because it is what makes the entry
  // stay text instead of becoming a number.
  SetNumberFormat(doc, sel, nfText, "@");
  s->WriteCellValueAsString(s->GetCell(0, 0), "12");
  s->WriteTextAt(1, 0, "words");
  ASSERT_EQ(s->FindCell(0, 0)->ContentType, ctText);
  SetNumberFormat(doc, sel, nfFixed, "0.00");
  // "12" is read again and becomes the number 12, shown as "12.00" under the new format. "words"
  // does not read as a number, so A2 stays text.
  EXPECT_EQ(s->FindCell(0, 0)->ContentType, ctNumber);
  EXPECT_EQ(s->ReadAsText(s->FindCell(0, 0)), "12.00");
  EXPECT_EQ(s->ReadAsText(s->FindCell(1, 0)), "words");
  ASSERT_TRUE(doc.Undo());
  // The step holds the cell's content as well as its format, so undo turns the number back into
  // text.
  EXPECT_EQ(s->FindCell(0, 0)->ContentType, ctText);
}

}  // namespace
}  // namespace orla
