/*
 * Runs worksheet operations on a small in-memory workbook and checks the cells, the stores beside
 * them and the workbook's locks afterwards. Rows and columns count from zero, so (0, 1) is B1.
 * Formulas, comments, hyperlinks and merged ranges live in stores searched by position, while
 * marks such as cfMerged sit on the cell. Several tests therefore check both sides, since an
 * operation that updates just one leaves them out of step.
 */
#include <gtest/gtest.h>

#include <string>

#include "orla/formula/exceptions.h"
#include "orla/formula/formula.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// A new fixture is built for each test, so no state carries over. The workbook must be declared
// before the pointer that is initialised from it.
class SheetOpsTest : public ::testing::Test {
 protected:
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
};

// ---------------------------------------------------------------------------------------------
// Formulas and calculation

TEST_F(SheetOpsTest, CalculationWritesResults) {
  ws->WriteNumberAt(0, 0, 2);
  TCell* f = ws->WriteFormulaAt(0, 1, "=A1*3");
  ws->CalcSheet();
  EXPECT_EQ(f->ContentType, ctNumber);
  EXPECT_EQ(f->NumberValue, 6);
  EXPECT_TRUE(HasFormula(f));

  // A result that refers to an empty cell is a blank cell that keeps its formula.
  TCell* g = ws->WriteFormulaAt(1, 1, "=C9");
  ws->CalcFormula(ws->Formulas.FindFormula(g));
  EXPECT_EQ(g->ContentType, ctEmpty);
  EXPECT_TRUE(HasFormula(g));

  // A circular reference: #REF! and one log line.
  TCell* h = ws->WriteFormulaAt(2, 1, "=B3+1");
  // Row 2, column 1 is B3, so the formula reads its own cell. The calculation must end in an error
  // value instead of recursing, and release both locks on that path too.
  ws->CalcFormula(ws->Formulas.FindFormula(h));
  EXPECT_EQ(h->ContentType, ctError);
  EXPECT_EQ(h->ErrorValue, errIllegalRef);
  EXPECT_EQ(wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(wb.CalculationLock, 0);
  EXPECT_EQ(wb.FormulaLock, 0);
}

// One calculated formula brings what it reads up to date first, also when the cells were
// written without automatic calculation.
TEST_F(SheetOpsTest, SingleFormulaCalculationSeesEarlierWrites) {
  wb.Options.Exclude(boAutoCalc);
  ws->WriteNumberAt(0, 0, 1);
  ws->WriteFormulaAt(0, 1, "=A1*2");
  TCell* c1 = ws->WriteFormulaAt(0, 2, "=B1+1");
  wb.CalcFormulas();
  EXPECT_EQ(c1->NumberValue, 3);
  ws->WriteNumberAt(0, 0, 5);
  // B1 still holds 2 although A1 is now 5, so it has to be refreshed first: 5*2 = 10, then 10+1 =
  // 11. Reading the stale B1 would give 3 again.
  ws->CalcFormula(ws->Formulas.FindFormula(c1));
  EXPECT_EQ(ws->FindCell(0, 1)->NumberValue, 10);
  EXPECT_EQ(c1->NumberValue, 11);
}

// Exchanged cells take their formulas along; a later calculation writes each result into
// the cell whose formula it is. The merged mark stays with the position, as the ranges do.
TEST_F(SheetOpsTest, ExchangedCellsKeepTheirFormulas) {
  ws->WriteNumberAt(0, 1, 4);
  ws->WriteFormulaAt(0, 0, "=B1*2");
  ws->WriteNumberAt(0, 2, 7);
  wb.CalcFormulas();
  // A1 holds the formula, with result 4*2 = 8, and C1 the number 7. The record must move to C1, or
  // the next calculation would overwrite the 7. Unlike a copy, an exchange does not shift relative
  // references.
  ws->ExchangeCells(0, 0, 0, 2);
  EXPECT_EQ(ws->Formulas.FindFormula(0, 0), nullptr);
  ASSERT_NE(ws->Formulas.FindFormula(0, 2), nullptr);
  EXPECT_TRUE(HasFormula(ws->FindCell(0, 2)));
  EXPECT_FALSE(HasFormula(ws->FindCell(0, 0)));
  wb.CalcFormulas();
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "7");
  EXPECT_EQ(ws->ReadAsTextAt(0, 2), "8");
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 2)), "B1*2");

  ws->MergeCells(3, 0, 3, 1);
  ws->WriteNumberAt(5, 5, 1);
  ws->ExchangeCells(3, 0, 5, 5);
  EXPECT_TRUE(ws->FindCell(3, 0)->Flags.Contains(cfMerged));
  EXPECT_FALSE(ws->FindCell(5, 5)->Flags.Contains(cfMerged));
  EXPECT_EQ(ws->ReadAsTextAt(3, 0), "1");
}

TEST_F(SheetOpsTest, AutoCalcOnWrites) {
  wb.Options.Include(boAutoCalc);
  TCell* f = ws->WriteFormulaAt(0, 1, "=A1+1");
  ws->WriteNumberAt(0, 0, 41);
  EXPECT_EQ(f->NumberValue, 42);
  // The string is read as the mixed fraction 1.5, and the write alone must trigger the calculation
  // 1.5+1 = 2.5.
  ws->WriteCellValueAsStringAt(0, 0, "1 1/2");
  EXPECT_EQ(f->NumberValue, 2.5);
}

TEST_F(SheetOpsTest, ReadFormulaInDialects) {
  TCell* d = ws->WriteFormulaAt(2, 2, "=SUM(A1:B2,2)");
  EXPECT_EQ(ws->ReadFormulaAsString(d, fdExcelA1), "SUM(A1:B2,2)");
  EXPECT_EQ(ws->ReadFormulaAsString(d, fdExcelR1C1), "SUM(R[-2]C[-2]:R[-1]C[-1],2)");
  EXPECT_EQ(ws->ReadFormulaAsString(d, fdOpenDocument), "SUM([.A1:.B2];2)");
  EXPECT_EQ(ws->ReadFormulaAsString(ws->GetCell(9, 9), fdExcelA1), "");
  // Building for D4 instead of C3 shifts relative references by one row and one column, so A1:B2
  // becomes B2:C3. Operands precede their function in RPN order, which puts the range at index 0.
  TsRPNFormula rpn = ws->BuildRPNFormula(d, ws->GetCell(3, 3));
  ASSERT_FALSE(rpn.empty());
  EXPECT_EQ(rpn[0].ElementKind, fkCellRange);
  EXPECT_EQ(rpn[0].Row, 1);
  EXPECT_EQ(rpn[0].Col, 1);
}

TEST_F(SheetOpsTest, FormulaRecordsAndCells) {
  TCell* c = ws->WriteFormulaAt(0, 0, "=2+3");
  // A record of another position is bound as a copy; the store stays keyed by position.
  TCell* d = ws->GetCell(4, 4);
  ws->UseFormulaInCell(d, ws->Formulas.FindFormula(c));
  EXPECT_TRUE(HasFormula(d));
  EXPECT_EQ(ws->ReadFormula(d), "2+3");
  EXPECT_EQ(ws->Formulas.FindFormula(0, 0)->Row, 0u);
  EXPECT_EQ(ws->Formulas.FindFormula(4, 4)->Row, 4u);
  ws->UseFormulaInCell(d, nullptr);
  EXPECT_FALSE(HasFormula(d));
  EXPECT_EQ(d->ContentType, ctFormula);  // deleting a formula leaves the content type

  // Deleting is ignored while formulas are locked and is not made up for on unlocking, so the cell
  // keeps its formula.
  wb.LockFormulas();
  ws->DeleteFormula(c);
  wb.UnlockFormulas();
  EXPECT_TRUE(HasFormula(c));
  EXPECT_EQ(ws->ReadFormula(ws->GetCell(9, 9)), "");
}

// ---------------------------------------------------------------------------------------------
// Comments and hyperlinks

TEST_F(SheetOpsTest, Comments) {
  TCell* c = ws->WriteCommentAt(0, 0, "note");
  EXPECT_TRUE(ws->HasComment(c));
  EXPECT_EQ(ws->ReadComment(c), "note");
  ws->WriteComment(c, "");
  EXPECT_FALSE(ws->HasComment(c));
  EXPECT_EQ(ws->Comments.FindComment(0, 0), nullptr);
  EXPECT_EQ(ws->ReadComment(c), "");
}

TEST_F(SheetOpsTest, HyperlinkDisplayAndFont) {
  // The shown text is derived from the target: the leading "#" of an internal link is dropped, and
  // a file URI loses its scheme and has %20 decoded to a space.
  struct Case {
    const char* target;
    const char* shown;
  } cases[] = {
      {"report.html#top", "report.html#top"},
      {"#Sheet2!A1", "Sheet2!A1"},
      {"https://example.com", "https://example.com"},
      {"file:///tmp/a%20b.ods#Sheet1", "/tmp/a b.ods#Sheet1"},
  };
  uint32_t row = 0;
  for (const Case& k : cases) {
    TCell* c = ws->WriteHyperlinkAt(row++, 0, k.target);
    EXPECT_EQ(c->ContentType, ctText) << k.target;
    EXPECT_EQ(c->TextValue(), k.shown);
    EXPECT_EQ(ws->ReadCellFormat(c).FontIndex, 1);
  }

  // A cell showing its old target shows the new one; other text stays.
  TCell* c = ws->FindCell(0, 0);
  ws->WriteHyperlink(c, "other.html");
  EXPECT_EQ(c->TextValue(), "other.html");
  ws->WriteText(c, "Click");
  ws->WriteHyperlink(c, "third.html", "tip");
  EXPECT_EQ(c->TextValue(), "Click");
  EXPECT_EQ(ws->ReadHyperlink(c).Tooltip, "tip");

  // Unlinking restores the default font.
  ws->WriteHyperlink(c, "");
  EXPECT_FALSE(ws->HasHyperlink(c));
  EXPECT_EQ(ws->ReadCellFormat(c).FontIndex, 0);
  EXPECT_EQ(ws->Hyperlinks.FindHyperlink(0, 0), nullptr);
  EXPECT_EQ(ws->ReadHyperlink(c).Target, "");
}

// ---------------------------------------------------------------------------------------------
// Merged cells

TEST_F(SheetOpsTest, MergeCells) {
  ws->MergeCells(1, 1, 3, 2);
  EXPECT_EQ(ws->MergedCells.Count(), 1u);
  int merged = 0;
  for (TCell* c : ws->Cells.GetEnumerator()) merged += ws->IsMerged(c) ? 1 : 0;
  EXPECT_EQ(merged, 6);
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(3, 2)), ws->FindCell(1, 1));
  EXPECT_TRUE(ws->IsMergeBase(ws->FindCell(1, 1)));
  EXPECT_TRUE(ws->InSameMergedRange(ws->FindCell(2, 1), ws->FindCell(3, 2)));

  ws->MergeCells(2, 2, 2, 2);  // one cell is no range
  EXPECT_EQ(ws->MergedCells.Count(), 1u);

  ws->UnmergeCells(2, 2);
  EXPECT_EQ(ws->MergedCells.Count(), 0u);
  EXPECT_FALSE(ws->IsMerged(ws->FindCell(1, 1)));
  ws->UnmergeCells(50, 50);  // in no range: only notifies
}

TEST_F(SheetOpsTest, MergeNormalisesAndUnmergesOverlaps) {
  ws->MergeCells(3, 2, 1, 1);  // corners in any order
  uint32_t r1, c1, r2, c2;
  ASSERT_TRUE(ws->FindMergedRange(ws->FindCell(2, 2), r1, c1, r2, c2));
  EXPECT_EQ((TsCellRange{r1, c1, r2, c2}), (TsCellRange{1, 1, 3, 2}));

  ws->MergeCells(5, 5, 6, 6);
  // C3:F6 shares C3:C4 with the first range and F6 with the second. Both are dissolved whole, so
  // their cells outside the new range, such as B2 and G7, lose the merged mark as well.
  ws->MergeCellsByRangeString("C3:F6");  // overlaps both
  EXPECT_EQ(ws->MergedCells.Count(), 1u);
  EXPECT_FALSE(ws->IsMerged(ws->FindCell(1, 1)));
  EXPECT_FALSE(ws->IsMerged(ws->FindCell(6, 6)));
  EXPECT_TRUE(ws->IsMerged(ws->FindCell(2, 2)));
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(4, 4)), ws->FindCell(2, 2));
  ws->MergeCellsByRangeString("no range");
  EXPECT_EQ(ws->MergedCells.Count(), 1u);

  // Ranges stored directly (as a reader may) are found too.
  ws->MergedCells.AddRange(200, 10, 230, 40);
  EXPECT_EQ(ws->FindMergeBase(ws->GetCell(200, 10)), nullptr);  // not flagged yet
  TCell* inside = ws->GetCell(229, 39);
  inside->Flags.Include(cfMerged);
  ws->GetCell(200, 10)->Flags.Include(cfMerged);
  EXPECT_EQ(ws->FindMergeBase(inside), ws->FindCell(200, 10));
  ws->MergeCells(225, 35, 240, 45);  // overlaps the stored range
  EXPECT_FALSE(ws->IsMerged(ws->FindCell(200, 10)));

  // A huge range does not fill the sheet with cells.
  ws->WriteNumberAt(100, 100, 1);
  const uint32_t cells = ws->GetCellCount();
  // Cells that already exist, such as (100, 100), are marked, and the base A51 is created.
  // Creating the rest would mean about two billion rows of cells.
  ws->MergeCells(50, 0, 0x7FFFFFFF, 16383);
  EXPECT_LE(ws->GetCellCount(), cells + 1);  // the base only
  EXPECT_TRUE(ws->IsMerged(ws->FindCell(100, 100)));
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(100, 100)), ws->FindCell(50, 0));
}

// ---------------------------------------------------------------------------------------------
// Copying

TEST_F(SheetOpsTest, CopyFormulaMovesRelativeReferences) {
  wb.AddWorksheet("Sheet2");
  TCell* src = ws->WriteFormulaAt(1, 1, "=A1+Sheet2!B1+$A$1");
  // From B2 to C3 is one row down and one column right. Relative references move by that distance,
  // also behind a sheet name, while $A$1 stays.
  TCell* dst = ws->CopyFormulaAt(src, 2, 2);
  EXPECT_EQ(ws->ReadFormula(dst), "B2+Sheet2!C2+$A$1");
  EXPECT_TRUE(dst->Flags.Contains(cf3dFormula));
  // Moved off the sheet's top: the reference breaks.
  TCell* up = ws->CopyFormulaAt(src, 0, 1);
  EXPECT_EQ(ws->ReadFormula(up), "#REF!+#REF!+$A$1");
}

TEST_F(SheetOpsTest, CopyFormulaIntoAnotherWorkbook) {
  wb.AddWorksheet("Sheet2");
  wb.AddWorksheet("Data");
  TCell* src = ws->WriteFormulaAt(1, 1, "=A1+Data!B1+SUM(Sheet2:Data!A1:A2)");
  TsWorkbook other;
  TsWorksheet* os = other.AddWorksheet("Data");
  other.AddWorksheet("Target");
  TsWorksheet* target = other.GetWorksheetByName("Target");
  TCell* dst = target->GetCell(2, 2);
  // The destination has no Sheet2, so the copy adds it at the end, giving the order Data, Target,
  // Sheet2. The range Sheet2:Data would then run backwards and is written Data:Sheet2. Relative
  // references move from B2 to C3 as usual.
  target->CopyFormula(src, dst);
  // Sheets are matched by name; the range spans the destination's sheets in their order.
  EXPECT_EQ(target->ReadFormula(dst), "B2+Data!C2+SUM(Data:Sheet2!B2:B3)");
  EXPECT_EQ(other.GetWorksheetCount(), 3);
  EXPECT_NE(other.GetWorksheetByName("Sheet2"), nullptr);
  (void)os;
}

TEST_F(SheetOpsTest, CopyCellBringsEverythingAndClearsDestination) {
  TCell* src = ws->WriteTextAt(0, 0, "abc", {{2, 2, 0}});
  ws->WriteCommentAt(0, 0, "note");
  ws->WriteHorAlignment(src, haCenter);

  // The destination had extras of its own.
  TCell* dst = ws->WriteTextAt(5, 5, "old");
  ws->WriteComment(dst, "old note");
  ws->WriteHyperlink(dst, "http://old");
  ws->WriteFormula(dst, "=1+1");

  // The comment must be replaced, and the link and formula removed from the cell and from their
  // stores. A leftover formula record would overwrite the copied text at the next calculation.
  ws->CopyCell(src, dst);
  EXPECT_EQ(dst->TextValue(), "abc");
  EXPECT_EQ(dst->RichTextParams().size(), 1u);
  EXPECT_EQ(ws->ReadComment(dst), "note");
  EXPECT_FALSE(ws->HasHyperlink(dst));
  EXPECT_EQ(ws->Hyperlinks.FindHyperlink(5, 5), nullptr);
  EXPECT_FALSE(HasFormula(dst));
  EXPECT_EQ(ws->Formulas.FindFormula(5, 5), nullptr);
  EXPECT_EQ(dst->FormatIndex, src->FormatIndex);

  // A merged cell that is no base does not make the destination merged.
  ws->MergeCells(10, 0, 11, 1);
  TCell* inner = ws->FindCell(11, 1);
  TCell* d2 = ws->GetCell(20, 0);
  ws->CopyCell(inner, d2);
  EXPECT_FALSE(ws->IsMerged(d2));
  // The base carries its range along.
  ws->CopyCell(ws->FindCell(10, 0), ws->GetCell(30, 3));
  uint32_t r1, c1, r2, c2;
  ASSERT_TRUE(ws->FindMergedRange(ws->FindCell(31, 4), r1, c1, r2, c2));
  EXPECT_EQ((TsCellRange{r1, c1, r2, c2}), (TsCellRange{30, 3, 31, 4}));

  // Copying a value drops stale runs.
  TCell* v = ws->WriteTextAt(40, 0, "xyz", {{1, 3, 0}});
  ws->CopyValue(ws->WriteNumberAt(40, 1, 3), v);
  EXPECT_EQ(v->ContentType, ctNumber);
  EXPECT_TRUE(v->RichTextParams().empty());
}

TEST_F(SheetOpsTest, CopyCellAcrossWorkbooksMapsFontsAndFormats) {
  TCell* src = ws->WriteNumberAt(0, 0, 0.5);
  ws->WriteNumberFormat(src, nfPercentage);
  const int32_t font = ws->WriteFont(src, "Courier", 12, {fssBold}, scRed);
  ASSERT_GE(font, 4);
  TsWorkbook other;
  TsWorksheet* os = other.AddWorksheet("X");
  TCell* dst = os->CopyCellAt(0, 0, 3, 3, ws);
  EXPECT_EQ(dst->NumberValue, 0.5);
  EXPECT_EQ(os->ReadAsText(dst), "50.00%");
  // A font index counts within one workbook's list, so the copy is judged by the font read through
  // the destination.
  const TsFont* f = os->ReadCellFont(dst);
  EXPECT_EQ(f->FontName, "Courier");
  EXPECT_TRUE(f->Style.Contains(fssBold));
  // A missing source gives an empty destination.
  TCell* empty = os->CopyCellAt(50, 50, 1, 1, ws);
  EXPECT_EQ(empty->ContentType, ctEmpty);
}

TEST_F(SheetOpsTest, CopyCellNotifiesOnce) {
  wb.Options.Include(boAutoCalc);
  ws->WriteFormulaAt(0, 0, "=1+1");
  int calcs = 0;
  // The hook is set after the formula was written, so that calculation is not counted. A copy
  // changes several things in the cell, yet its notifications must end in a single calculation.
  wb.OnCalcWorkbook = [&](TsWorkbook*) { ++calcs; };
  ws->CopyCellAt(0, 0, 4, 4);
  EXPECT_EQ(calcs, 1);
  EXPECT_EQ(wb.NotificationLock, 0);
}

TEST_F(SheetOpsTest, FailedCopyLeavesNoLocksBehind) {
  // The option lets a malformed formula into the cell unparsed. It is switched off again before
  // the copy, which then has to parse the text and throws partway.
  wb.Options.Include(boIgnoreFormulas);
  TCell* src = ws->WriteFormulaAt(0, 0, "=1+");  // kept as text, not parsed
  wb.Options.Exclude(boIgnoreFormulas);
  EXPECT_THROW(ws->CopyCell(src, ws->GetCell(1, 1)), EExprParser);
  EXPECT_EQ(wb.NotificationLock, 0);
  EXPECT_EQ(wb.CalculationLock, 0);
  int events = 0;
  ws->OnChangeCell = [&](TsWorksheet*, uint32_t, uint32_t) { ++events; };
  ws->WriteNumberAt(2, 2, 1);
  EXPECT_EQ(events, 1);
}

// ---------------------------------------------------------------------------------------------
// Sheets removed and renamed

TEST_F(SheetOpsTest, RemovingASheetRemapsReferences) {
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  TsWorksheet* s3 = wb.AddWorksheet("Sheet3");
  s3->WriteNumberAt(0, 0, 7);
  TCell* toS3 = ws->WriteFormulaAt(0, 0, "=Sheet3!A1+1");
  TCell* toS2 = ws->WriteFormulaAt(1, 0, "=Sheet2!A1+1");
  TCell* range = ws->WriteFormulaAt(2, 0, "=SUM(Sheet1:Sheet3!A1)");
  (void)s2;
  // Sheet3 moves from index 2 to 1, and parsed nodes hold sheet indexes, so they must be
  // renumbered although the text stays the same. The range keeps its text because both of its end
  // sheets remain.
  wb.RemoveWorksheet(s2);
  ASSERT_EQ(wb.GetWorksheetCount(), 2);
  const TsFormula* f3 = ws->Formulas.FindFormula(toS3);
  EXPECT_EQ(f3->Text, "Sheet3!A1+1");
  EXPECT_EQ(f3->Parser->Nodes()[0].Cell.Sheet, 1);
  const TsFormula* f2 = ws->Formulas.FindFormula(toS2);
  EXPECT_EQ(f2->Parser->Nodes()[0].Error, errIllegalRef);
  EXPECT_EQ(f2->Text, "#REF!+1");
  EXPECT_EQ(ws->ReadFormula(range), "SUM(Sheet1:Sheet3!A1)");
  ws->CalcSheet();
  EXPECT_EQ(toS3->NumberValue, 8);
}

TEST_F(SheetOpsTest, RenamingASheetRebuildsFormulaTexts) {
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  TCell* c = ws->WriteFormulaAt(0, 0, "=Sheet2!A1*2");
  s2->SetName("Data 2");
  EXPECT_EQ(ws->ReadFormula(c), "'Data 2'!A1*2");
}

// ---------------------------------------------------------------------------------------------
// Images

TEST_F(SheetOpsTest, Images) {
  EXPECT_EQ(ws->WriteImage(2, 3, -1, 1.5, 2.5), 0);
  EXPECT_EQ(ws->WriteImage(0, 0, -1), 1);
  EXPECT_EQ(ws->GetImage(0).Col, 3u);
  EXPECT_EQ(ws->GetImage(0).OffsetY, 2.5);
  ws->RemoveImage(0);
  EXPECT_EQ(ws->GetImageCount(), 1);
  EXPECT_THROW(ws->GetImage(5), EReVuriradedoz);
}

TEST_F(SheetOpsTest, ImagePlacement) {
  // 96 x 48 pixels at 96 dpi: 25.4 x 12.7 mm, one default column wide.
  static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                      'I', 'H', 'D', 'R', 0, 0, 0, 96, 0, 0, 0, 48};
  // The length is passed explicitly because the data contain zero bytes, at which a string built
  // from the pointer alone would end.
  TMemoryStream s(std::string(reinterpret_cast<const char*>(png), sizeof png));
  ASSERT_EQ(wb.AddEmbeddedObj(s, "pic.png"), 0);
  const double rowH = 15 * 25.4 / 72;

  uint32_t row, col;
  double rowOff, colOff, sx, sy;
  // Turns a position in millimetres into a cell and an offset within it: 30 - 25.4 leaves 4.6 in
  // column 1, and 6 - 5.2917 leaves 0.7083 in row 1. The scales are wanted size over own size,
  // 12.7 / 25.4 = 0.5 and 12.7 / 12.7 = 1.
  ws->CalcImageCell(0, 30, 6, 12.7, 12.7, row, col, rowOff, colOff, sx, sy);
  EXPECT_EQ(col, 1u);
  EXPECT_EQ(row, 1u);
  EXPECT_NEAR(colOff, 4.6, 1e-4);
  EXPECT_NEAR(rowOff, 6 - rowH, 1e-4);
  EXPECT_NEAR(sx, 0.5, 1e-9);
  EXPECT_NEAR(sy, 1.0, 1e-9);

  ws->WriteImage(1, 1, 0);
  uint32_t r1, c1, r2, c2;
  double ro1, co1, ro2, co2, x, y, w, h;
  // Works the other way, from the start cell B2 to the end cell. Of the 48 pixels, 40 fill rows 1
  // and 2, and the remaining 8, or 6 points, reach into row 3.
  ws->CalcImageExtent(0, true, r1, c1, r2, c2, ro1, co1, ro2, co2, x, y, w, h);
  EXPECT_EQ(r1, 1u);
  EXPECT_EQ(c1, 1u);
  EXPECT_EQ(c2, 2u);  // ends exactly at the column's border
  EXPECT_NEAR(co2, 0.0, 1e-9);
  EXPECT_EQ(r2, 3u);  // 48 px over rows of 20 px
  EXPECT_NEAR(ro2, 6 * 25.4 / 72, 1e-3);
  EXPECT_NEAR(x, 25.4, 1e-4);
  EXPECT_NEAR(y, rowH, 1e-4);
  EXPECT_NEAR(w, 25.4, 1e-9);
  EXPECT_NEAR(h, 12.7, 1e-9);

  // The other flag value must agree: 12.7 - 2 * 5.2917 = 2.1167 mm, which equals 6 points.
  ws->CalcImageExtent(0, false, r1, c1, r2, c2, ro1, co1, ro2, co2, x, y, w, h);
  EXPECT_EQ(r2, 3u);
  EXPECT_NEAR(ro2, 12.7 - 2 * rowH, 1e-4);

  // Zero-width columns cannot make the placement walk endlessly.
  for (uint32_t c = 0; c < 4; ++c) ws->WriteColWidth(c, 0, suMillimeters);
  // At the default width this would be about 3.9e10 columns, more than a uint32_t can count, so
  // only a lower bound is checked.
  ws->CalcImageCell(0, 1e12, 0, 1, 1, row, col, rowOff, colOff, sx, sy);
  EXPECT_GT(col, 4u);
}

}  // namespace
}  // namespace orla
